// The images the command reads and writes: straight (unpremultiplied) RGBA in the file's own sample
// type, rows top to bottom, four samples per pixel in the order red, green, blue, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilvane::engine {

// Sample types of the files: 8- and 16-bit PNG samples (white 255 and 65535) and EXR floats (1.0).
enum class SampleKind { U8, U16, F32 };

struct RgbaImage {
	int width = 0;
	int height = 0;
	SampleKind kind = SampleKind::U8;
	std::vector<uint8_t> u8;    // filled when kind is U8, 4 * width * height samples
	std::vector<uint16_t> u16;  // filled when kind is U16
	std::vector<float> f32;     // filled when kind is F32

	static RgbaImage Make(int width, int height, SampleKind kind);
	size_t SampleCount() const { return size_t(width) * size_t(height) * 4; }
};

inline RgbaImage RgbaImage::Make(int width, int height, SampleKind kind) {
	RgbaImage image;
	image.width = width;
	image.height = height;
	image.kind = kind;
	const size_t n = image.SampleCount();
	switch (kind) {
		case SampleKind::U8: image.u8.assign(n, 0); break;
		case SampleKind::U16: image.u16.assign(n, 0); break;
		case SampleKind::F32: image.f32.assign(n, 0.0f); break;
	}
	return image;
}

// The largest layer side the command accepts, in pixels.
constexpr int PIXELS_MAX_LAYER_SIDE = 30000;

}  // namespace tilvane::engine
