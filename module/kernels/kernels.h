// The eighteen pixel kernels: three shapes, two directions, three pixel depths, each in the host's
// iterate-callback form, chosen from a table once per frame.
#pragma once

#include "hostapi/pf_effect.h"
#include "params/params.h"

namespace tilvane {

template <class Pixel>
using PixelKernel = PF_Err (*)(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out);

// The kernel of one depth for (shape, reverse), or null for an unknown shape. Defined for
// PF_Pixel, PF_Pixel16 and PF_PixelFloat.
template <class Pixel>
PixelKernel<Pixel> ChooseKernel(A_long shape, bool reverse);

}  // namespace tilvane
