// Opaque clips composited in their own Y'CbCr 4:2:2 (MLT's yuv422: bytes Y0 Cb Y1 Cr, 8 bits) by
// the effect's coverage: what "over" gives when both are opaque, A x alpha + B x (1 - alpha), on
// each sample instead of each RGB channel.
#pragma once

#include "hostapi/pf_effect.h"

#include <cstdint>

namespace tilvane::mlt {

// One row of `width` pixels: `a` becomes A over `b` where `coverage[x].alpha` (0..255) is A's alpha
// at pixel x. Each luma sample takes its pixel's alpha; each chroma pair, shared by pixels 2i and
// 2i + 1, the mean of theirs (the last pixel of an odd width keeps its own). Rounded to the nearest.
void CompositeYuv422Row(uint8_t* a, const uint8_t* b, const PF_Pixel* coverage, int width);

}  // namespace tilvane::mlt
