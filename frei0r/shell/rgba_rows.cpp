// Channel reordering between the frei0r hosts' byte order and the effect's.
#include "frei0r/shell/rgba_rows.h"

namespace tilvane::frei0r {

void RgbaToArgb(const uint8_t* rgba, PF_Pixel* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i, rgba += 4) out[i] = PF_Pixel{rgba[3], rgba[0], rgba[1], rgba[2]};
}

void ArgbToRgba(const PF_Pixel* argb, uint8_t* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i, out += 4) {
		out[0] = argb[i].red;
		out[1] = argb[i].green;
		out[2] = argb[i].blue;
		out[3] = argb[i].alpha;
	}
}

}  // namespace tilvane::frei0r

#include <cmath>

namespace tilvane::frei0r {

void OverRgba(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i, top += 4, bottom += 4, out += 4) {
		const uint8_t ta = top[3];
		if (ta == 255) {
			for (int c = 0; c < 4; ++c) out[c] = top[c];
			continue;
		}
		if (ta == 0) {
			for (int c = 0; c < 4; ++c) out[c] = bottom[3] == 0 ? 0 : bottom[c];
			continue;
		}
		const double at = ta / 255.0;
		const double under = bottom[3] / 255.0 * (1.0 - at);
		const double alpha = at + under;
		uint8_t result[4];
		for (int c = 0; c < 3; ++c) result[c] = uint8_t(std::lround((top[c] * at + bottom[c] * under) / alpha));
		result[3] = uint8_t(std::lround(alpha * 255.0));
		for (int c = 0; c < 4; ++c) out[c] = result[c];
	}
}

}  // namespace tilvane::frei0r
