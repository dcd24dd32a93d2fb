// The composite of the effect's output over the clip it reveals, in the host's pixels: Porter-Duff
// "over" with straight (unpremultiplied) colour, worked in double.
#pragma once

#include "engine/pixels/host_image.h"

#include <cstddef>
#include <cstdint>

namespace tilvane::engine {

// top over bottom, pixel by pixel:
//   alpha = aT + aB (1 - aT),  colour = (cT aT + cB aB (1 - aT)) / alpha, 0 where alpha is 0,
// with alphas as fractions of the depth's white (255, 32768, 1.0) and every step in double; 8- and
// 16-bit results are rounded to the nearest value (halves away from zero), float results are the
// nearest float.
//
// In place, in one pass: `top` becomes top over `bottom` (when given) as the host sees it at
// downsampling f (pixel (x, y) of the bottom's pixel (x f, y f); top is ceil(w / f) by
// ceil(h / f) of bottom's w x h), and then, with `onto_black`, over opaque black (colour times
// alpha, alpha white: an RGB movie's frame). Both of one depth.
void OverInPlace(HostImage& top, const HostImage* bottom, int f, bool onto_black);

// `image` over opaque black, in one pass into a new frame (for a read-only view).
HostImage OverBlack(const HostImage& image);

// The same over for 8-bit RGBA rows (bytes red, green, blue, alpha; 255 white): `pixels` pixels
// of top over bottom into out, which may be either of them. The same values as the 8-bit host
// pixels' composite, byte for byte.
void OverRgba8(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels);

}  // namespace tilvane::engine
