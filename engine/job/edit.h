// The joined edit: which frames of clip A (the effect's layer) and clip B (beneath it) make each
// output frame. A pure plan, worked out once from the clips' lengths and the options.
#pragma once

#include <optional>
#include <string>

namespace tilvane::engine {

// What one output frame is made of.
enum class FrameKind {
	A_ONLY,      // A's frame a_index, unchanged
	TRANSITION,  // the effect on A's frame a_index at transition frame k, over B's frame b_index
	B_ONLY,      // B's frame b_index, unchanged
};

struct OutputFrame {
	FrameKind kind = FrameKind::TRANSITION;
	int a_index = 0;
	int b_index = 0;
	int k = 0;  // TRANSITION: 0 .. transition_frames - 1, the host's frame of the effect
};

// A clip as the plan sees it: its name for messages and its length (none for a still).
struct ClipExtent {
	std::string path;
	std::optional<int> length;
};

struct EditPlan {
	int transition_frames = 1;  // N
	int offset = 0;             // A's frame under transition frame 0
	bool with_under = false;
	int head = 0;   // A-only frames before the transition (0 with --transition-only)
	int tail = 0;   // B-only frames after it
	int total() const { return head + transition_frames + tail; }

	// Output frame `index`, 0 <= index < total().
	OutputFrame At(int index) const;
};

// The plan for N transition frames at `offset` (default: A's length - N, or 0 for a still A).
// Without B the output is the N frames of the effect alone, as with `transition_only` or two
// stills. A RunError naming the clip and both counts when a clip is shorter than the plan needs.
EditPlan MakeEditPlan(const ClipExtent& a, const std::optional<ClipExtent>& b, int transition_frames,
                      std::optional<int> offset, bool transition_only);

}  // namespace tilvane::engine
