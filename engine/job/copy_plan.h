// Whether a join copies the compressed packets of the frames it leaves unchanged, and which: worked
// out once, before any frame is rendered. A copied join writes A's packets up to A's last cut
// point at or before the transition, encodes the frames from there to B's first cut point (or
// open key frame, its leading pictures encoded) after the transition, and copies B's packets from
// there on.
#pragma once

#include "engine/job/edit.h"
#include "engine/media/clip_source.h"
#include "engine/media/packet_copy.h"
#include "engine/media/packet_index.h"

#include <optional>
#include <string>

namespace tilvane::engine {

struct CopySpan {
	int head_frames = 0;  // A's frames 0 .. head_frames-1, copied as output frames 0 .. head_frames-1
	int tail_first = 0;   // B's frames tail_first .. B's end, copied ...
	int tail_frames = 0;  // ... (this many) as output frames tail_output() on
	int tail_packet = 0;  // B's packets from this decode index on, ...
	int tail_leading = 0;  // ... these right after it left out (an open key frame's leading pictures)
	int total = 0;        // output frames
	int tail_output() const { return total - tail_frames; }
	int copied() const { return head_frames + tail_frames; }
	// The output frames encoded: head_frames .. tail_output()-1.
	int encoded() const { return total - copied(); }
};

struct CopyChoice {
	std::optional<CopySpan> span;  // none: every frame is encoded
	CopyRefusal refusal;           // why, when span is none
};

// What a join's copy depends on besides the clips' packets.
struct CopyRequest {
	bool video_output = false;   // the output is one video file
	bool reencode = false;       // every frame encoded, as asked
	bool range = false;          // part of the output only
	bool contact_sheet = false;  // the host's pixels of every frame are needed
	bool downsampled = false;    // the output is smaller than the clips
	ClipKind a_kind = ClipKind::VIDEO;
	std::optional<ClipKind> b_kind;  // none: no clip B
};

// Why a join asked for as `request` copies nothing, whatever its clips' packets; none when it may.
std::optional<CopyRefusal> RefuseCopy(const CopyRequest& request, const EditPlan& plan);

// The copy of a join `plan` of clip A (indexed `a`) over clip B (indexed `b`), both video files
// whose packets can be joined into one stream. None, with the refusal, when neither clip has a cut
// point that leaves a frame to copy.
CopyChoice PlanCopy(const EditPlan& plan, const PacketIndex& a, const PacketIndex& b);

}  // namespace tilvane::engine
