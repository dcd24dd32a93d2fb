// Rows of the plug-in hosts' RGBA8888 pixels (bytes red, green, blue, alpha; straight alpha: frei0r's
// and MLT's) to and from the effect's 8-bit pixels (alpha, red, green, blue).
#pragma once

#include "hostapi/pf_effect.h"

#include <cstddef>
#include <cstdint>

namespace tilvane::hostcore {

void RgbaToArgb(const uint8_t* rgba, PF_Pixel* out, size_t pixels);
void ArgbToRgba(const PF_Pixel* argb, uint8_t* out, size_t pixels);

}  // namespace tilvane::hostcore
