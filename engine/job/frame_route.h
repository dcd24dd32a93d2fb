// What becomes of an output frame on its way from the clips to the outputs: decided once for every
// frame when the job is planned, carried with the frame through the pipeline, and read by the
// thread plan.
#pragma once

#include "engine/job/edit.h"

namespace tilvane::engine {

enum class FrameRoute {
	PASS_THROUGH,  // a frame the edit writes unchanged: its decoded picture straight to the encoder
	CONVERT,       // a frame the edit writes unchanged, through the host's pixels
	RENDER,        // a transition frame: the effect, over B's frame where there is one
};

// Whose decoded pictures pass, decided per clip (a clip's pictures are all alike).
struct FrameRoutes {
	bool a_passes = false;
	bool b_passes = false;

	FrameRoute Of(FrameKind kind) const {
		switch (kind) {
			case FrameKind::A_ONLY: return a_passes ? FrameRoute::PASS_THROUGH : FrameRoute::CONVERT;
			case FrameKind::B_ONLY: return b_passes ? FrameRoute::PASS_THROUGH : FrameRoute::CONVERT;
			case FrameKind::TRANSITION: break;
		}
		return FrameRoute::RENDER;
	}
};

}  // namespace tilvane::engine
