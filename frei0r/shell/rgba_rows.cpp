// Channel reordering between the frei0r hosts' byte order and the effect's, and the composite.
// Pixels are handled as 32-bit words: on a little-endian processor the RGBA bytes r, g, b, a are
// the word a<<24 | b<<16 | g<<8 | r, and the effect's a, r, g, b are that word rotated left by 8.
#include "frei0r/shell/rgba_rows.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tilvane::frei0r {
namespace {

static_assert(std::endian::native == std::endian::little, "the pixel words assume a little-endian processor");
static_assert(sizeof(PF_Pixel) == 4);

uint32_t Load(const void* p) {
	uint32_t w;
	std::memcpy(&w, p, 4);
	return w;
}
void Store(void* p, uint32_t w) { std::memcpy(p, &w, 4); }

}  // namespace

void RgbaToArgb(const uint8_t* rgba, PF_Pixel* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i) Store(out + i, std::rotl(Load(rgba + 4 * i), 8));
}

void ArgbToRgba(const PF_Pixel* argb, uint8_t* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i) Store(out + 4 * i, std::rotr(Load(argb + i), 8));
}

void OverRgba(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i) {
		const uint8_t* t = top + 4 * i;
		const uint8_t* b = bottom + 4 * i;
		const uint8_t ta = t[3];
		// An opaque top is itself; a clear one shows the bottom (transparent black where that is
		// clear too): what the formula below gives for them, without its divisions and roundings.
		if (ta == 255) {
			Store(out + 4 * i, Load(t));
			continue;
		}
		if (ta == 0) {
			Store(out + 4 * i, b[3] == 0 ? 0u : Load(b));
			continue;
		}
		const double at = ta / 255.0;
		const double under = b[3] / 255.0 * (1.0 - at);
		const double alpha = at + under;
		uint8_t result[4];
		for (int c = 0; c < 3; ++c) result[c] = uint8_t(std::lround((t[c] * at + b[c] * under) / alpha));
		result[3] = uint8_t(std::lround(alpha * 255.0));
		std::memcpy(out + 4 * i, result, 4);
	}
}

}  // namespace tilvane::frei0r
