// The composite of the effect's output over the clip it reveals, in the host's pixels: Porter-Duff
// "over" with straight (unpremultiplied) colour, worked in double.
#pragma once

#include "engine/pixels/pixel_convert.h"

namespace tilvane::engine {

// top over bottom, both of one size and depth:
//   alpha = aT + aB (1 - aT),  colour = (cT aT + cB aB (1 - aT)) / alpha, 0 where alpha is 0,
// with alphas as fractions of the depth's white (255, 32768, 1.0) and every step in double; 8- and
// 16-bit results are rounded to the nearest value (halves away from zero), float results are the
// nearest float.
HostImage Over(const HostImage& top, const HostImage& bottom);

// `image` over opaque black (colour times alpha, alpha white): an RGB movie's frame.
HostImage OverBlack(const HostImage& image);

// The layer at downsampling f as the host sees it: pixel (x, y) is pixel (x f, y f), the result
// ceil(w / f) by ceil(h / f). f = 1 answers a copy.
HostImage PointSample(const HostImage& image, int f);

}  // namespace tilvane::engine
