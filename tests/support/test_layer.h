// A test layer for the suites that drive the module through the host core, native and under
// Wine alike.
#pragma once

#include "hostcore/image.h"

namespace tilvane::test_support {

using hostcore::Image;
using hostcore::PixelDepth;

// A layer whose every pixel has a distinct colour and an alpha that varies across it, so that a
// wrong or missing pixel shows. Alphas stay above zero: a kernel's copy of a pixel is never black.
inline Image MakeLayer(A_long width, A_long height, PixelDepth depth) {
	Image layer(width, height, depth);
	for (A_long y = 0; y < height; ++y) {
		for (A_long x = 0; x < width; ++x) {
			const unsigned a = 40 + unsigned(x * 7 + y * 13) % 216;
			const unsigned r = unsigned(x * 5 + 1) % 256, g = unsigned(y * 3 + 2) % 256, b = unsigned(x ^ y) % 256;
			switch (depth) {
				case PixelDepth::U8:
					layer.At<PF_Pixel>(x, y) = {A_u_char(a), A_u_char(r), A_u_char(g), A_u_char(b)};
					break;
				case PixelDepth::U16:
					layer.At<PF_Pixel16>(x, y) = {A_u_short(a * 128), A_u_short(r * 128 + 1), A_u_short(g * 128),
					                              A_u_short(b * 128)};
					break;
				case PixelDepth::F32:
					layer.At<PF_PixelFloat>(x, y) = {float(a) / 255.0f, float(r) / 255.0f, float(g) / 255.0f,
					                                 float(b) / 255.0f + 0.125f};
					break;
			}
		}
	}
	return layer;
}

}  // namespace tilvane::test_support
