// Working out the joined edit.
#include "engine/job/edit.h"

#include "engine/errors.h"

namespace tilvane::engine {

// Lays out the joined edit as head, transition and tail, and maps an output frame back to the
// clips' frames. MakeEditPlan checks the lengths and fixes the counts; At does no range check of
// its own. With head and offset 75 and 25 transition frames, output frame 80 is k 5, A's frame 80
// over B's frame 5, and output frame 110 is B's frame 35.
OutputFrame EditPlan::At(int index) const {
	if (index < head) return {FrameKind::A_ONLY, index, 0, 0};
	const int k = index - head;
	if (k < transition_frames) return {FrameKind::TRANSITION, offset + k, k, k};
	return {FrameKind::B_ONLY, 0, transition_frames + (k - transition_frames), 0};
}

EditPlan MakeEditPlan(const ClipExtent& a, const std::optional<ClipExtent>& b, int transition_frames,
                      std::optional<int> offset, bool transition_only) {
	EditPlan plan;
	plan.transition_frames = transition_frames;
	plan.with_under = b.has_value();
	const int n = transition_frames;
	if (offset) {
		plan.offset = *offset;
	} else if (a.length) {
		// Tested before the subtraction, which would otherwise give a negative offset.
		if (*a.length < n) {
			throw FileError(a.path, "clip A has " + std::to_string(*a.length) + " frames; a transition of " +
			                                       std::to_string(n) + " frames needs " + std::to_string(n));
		}
		plan.offset = *a.length - n;
	}
	// A still has no length, so any offset passes for it.
	if (a.length && *a.length < plan.offset + n) {
		throw FileError(a.path, "clip A has " + std::to_string(*a.length) + " frames; " + Named(Setting::OFFSET) + " " +
		                            std::to_string(plan.offset) + " and a transition of " + std::to_string(n) + " frames need " +
		                            std::to_string(plan.offset + n),
		                Setting::OFFSET);
	}
	if (b && b->length && *b->length < n) {
		throw FileError(b->path, "clip B has " + std::to_string(*b->length) + " frames; a transition of " +
		                                        std::to_string(n) + " frames needs " + std::to_string(n));
	}
	// Two stills leave head and tail at 0, but a single still beside a video does not.
	const bool both_stills = !a.length && (!b || !b->length);
	if (b && !transition_only && !both_stills) {
		plan.head = plan.offset;
		plan.tail = b->length ? *b->length - n : 0;
	}
	return plan;
}

}  // namespace tilvane::engine
