// The transition's MLT properties at one frame: each control read in its natural unit (plain or
// keyframed, as MLT animates properties), checked and clamped, and the threads asked for.
#pragma once

#include "mlt/transition/controls_map.h"

#include <framework/mlt.h>

#include <string>

namespace tilvane::mlt {

struct FrameSettings {
	NaturalControls controls;
	unsigned threads = 0;  // 0: one per processor
	std::string unknown_shape;  // a `shape` that names none of the three (the default is used)
};

// The properties' values at `position` of a transition of `length` frames. Never fails: a value
// that is no number (or NaN, or infinite) gives the control's default, one outside its range is
// held to it, an unknown shape gives the default shape.
FrameSettings ReadSettings(mlt_properties properties, int position, int length);

// The largest `threads` taken; more are held to it.
constexpr unsigned MLT_MAX_THREADS = 64;

}  // namespace tilvane::mlt
