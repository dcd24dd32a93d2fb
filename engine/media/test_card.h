// The built-in layer used when no input is given: colour, a soft alpha edge and fine detail, so
// that what the effect does to alpha is visible in every part of the frame.
#pragma once

#include "engine/pixels/image.h"

namespace tilvane::engine {

// A card of width x height, 16-bit samples. Its content scales with the size: a hue sweep darkening
// downwards, colour bars along the bottom, a zone plate in the middle reaching one cycle per two
// pixels at its rim, a strip of 1- to 4-pixel line pairs near the top, and an alpha that rises
// smoothly from 0 at the border to 1 a few percent of the shorter side inside it.
// Made on `threads` threads, the same pixels on any number.
RgbaImage MakeTestCard(int width, int height, int threads = 1);

}  // namespace tilvane::engine
