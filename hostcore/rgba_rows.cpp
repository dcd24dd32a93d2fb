// Channel reordering between the plug-in hosts' byte order and the effect's.
// Pixels are handled as 32-bit words: on a little-endian processor the RGBA bytes r, g, b, a are
// the word a<<24 | b<<16 | g<<8 | r, and the effect's a, r, g, b are that word rotated left by 8.
#include "hostcore/rgba_rows.h"

#include <bit>
#include <cstring>

namespace tilvane::hostcore {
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

}  // namespace tilvane::hostcore
