// The cut points of a copied join.
#include "engine/job/copy_plan.h"

#include "engine/errors.h"

namespace tilvane::engine {

namespace {

// Decides whether a join can reuse its clips' packets and which frames that covers. RefuseCopy
// judges the settings and the plan alone, the first reason found winning and an empty string
// meaning no objection; PlanCopy then searches the packet indexes for cut points. PlanCopy relies
// on a plan that RefuseCopy accepts: in a transition-only plan the head is 0 while the offset may
// not be, and A's frames before the offset are not in the output.
std::string RefusalReason(const CopyRequest& r, const EditPlan& plan) {
	if (!r.video_output) return "the output is not a video";
	if (r.reencode) return Named(Setting::REENCODE) + " was given";
	if (r.range) return Named(Setting::RANGE) + " writes part of the edit";
	if (r.contact_sheet) return "a contact sheet needs every frame";
	if (r.downsampled) return Named(Setting::DOWNSAMPLE) + " makes the output smaller than the clips";
	// A missing clip B returns here, so the dereferences of b_kind below are valid.
	if (!r.b_kind || plan.head + plan.tail == 0) return "every frame is a transition frame";
	auto kind = [](ClipKind k) { return k == ClipKind::STILL ? "a still" : "an image sequence"; };
	if (r.a_kind != ClipKind::VIDEO) return std::string("clip A is ") + kind(r.a_kind) + ", not a video";
	if (*r.b_kind != ClipKind::VIDEO) return std::string("clip B is ") + kind(*r.b_kind) + ", not a video";
	return {};
}

}  // namespace

std::optional<CopyRefusal> RefuseCopy(const CopyRequest& r, const EditPlan& plan) {
	std::string why = RefusalReason(r, plan);
	if (why.empty()) return std::nullopt;
	return CopyRefusal{std::move(why)};
}

CopyChoice PlanCopy(const EditPlan& plan, const PacketIndex& a, const PacketIndex& b) {
	CopyChoice choice;
	for (const auto& [clip, index] : {std::pair{"clip A", &a}, std::pair{"clip B", &b}}) {
		if (!index->problem.empty()) {
			choice.refusal.reason = std::string(clip) + "'s frames cannot be copied as they are: " + index->problem;
			return choice;
		}
	}
	CopySpan span;
	span.total = plan.total();
	// A's frames from plan.offset on are under the transition; B's frames before N are.
	span.head_frames = a.EndAtOrBefore(plan.offset).value_or(0);
	// With 60 head frames, 100 frames in B, a start at 48 and a total of 175, the tail is 52
	// frames from output frame 123 on, and 60 to 122 are encoded.
	if (const std::optional<CopyStart> start = b.StartAtOrAfter(plan.transition_frames)) {
		span.tail_first = start->frame;
		span.tail_frames = b.frames() - start->frame;
		span.tail_packet = start->packet;
		span.tail_leading = start->leading;
	}
	if (span.copied() == 0) {
		choice.refusal.reason = "clip A has no key frame to cut at before the transition after its first, nor clip B after the transition";
		return choice;
	}
	choice.span = span;
	return choice;
}

}  // namespace tilvane::engine
