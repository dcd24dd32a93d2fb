// The host core's images: a pixel buffer in one of the host's three depths, owned (with guard bytes
// around it and in the row padding, so that a write outside the pixels shows) or a view over a
// caller's memory, exposed to the module as a PF_EffectWorld.
#pragma once

#include "hostapi/pf_effect.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tilvane::hostcore {

enum class PixelDepth { U8, U16, F32 };  // PF_Pixel, PF_Pixel16, PF_PixelFloat

PF_PixelFormat PixelFormatOf(PixelDepth depth);  // 'argb', 'ae16', 'ae32'
size_t PixelBytes(PixelDepth depth);             // 4, 8, 16

// The format of any world. Worlds made by this host carry their format in `reserved_long1` (the
// host's own field); a world without that mark is 'ae16' when PF_WorldFlag_DEEP is set, else 'argb'.
PF_PixelFormat WorldPixelFormat(const PF_EffectWorld& world);
size_t WorldPixelBytes(const PF_EffectWorld& world);  // 4, 8 or 16 by WorldPixelFormat

// The byte pattern of guard and padding bytes.
constexpr uint8_t IMAGE_GUARD_BYTE = 0xA5;

class Image {
public:
	Image() : Image(0, 0, PixelDepth::U8) {}
	// Pixels start transparent black. `row_padding` bytes follow every row (so rowbytes =
	// width * PixelBytes + row_padding); it must be a multiple of the channel size (1, 2 or 4) so
	// every row stays aligned. Throws std::invalid_argument for negative sizes or bad padding.
	Image(A_long width, A_long height, PixelDepth depth, A_long row_padding = 0);

	// A view over pixels the image does not own (a caller's frame buffer): `rowbytes` bytes from one
	// row to the next, at least width * PixelBytes and a multiple of the channel size, with `data`
	// aligned to the channel size. Nothing is copied or cleared and there are no guards; the memory
	// must outlive the view and every world handed out from it. A copy of a view owns a copy of its
	// pixels; a move keeps the view. Throws std::invalid_argument for sizes, rowbytes or alignment
	// that do not fit, or null data with pixels to show.
	static Image View(void* data, A_long width, A_long height, A_long rowbytes, PixelDepth depth);
	bool IsView() const { return external_ != nullptr; }

	Image(const Image& other);
	Image& operator=(const Image& other);
	Image(Image&& other) noexcept;
	Image& operator=(Image&& other) noexcept;

	A_long Width() const { return world_.width; }
	A_long Height() const { return world_.height; }
	A_long RowBytes() const { return world_.rowbytes; }
	PixelDepth Depth() const { return depth_; }

	// The world handed to the module. world_flags: PF_WorldFlag_WRITEABLE, plus PF_WorldFlag_DEEP
	// for 16-bit; extent_hint the whole buffer; origin (0, 0); pixel aspect 1/1. Tests may change
	// its fields (keep data, rowbytes, width, height and reserved_long1 as they are).
	PF_EffectWorld* World() { return &world_; }
	const PF_EffectWorld* World() const { return &world_; }

	void SetOrigin(A_long x, A_long y) { world_.origin_x = x, world_.origin_y = y; }
	void SetExtentHint(const PF_LRect& r) { world_.extent_hint = r; }

	uint8_t* Row(A_long y) { return data_ + size_t(y) * size_t(world_.rowbytes); }
	const uint8_t* Row(A_long y) const { return data_ + size_t(y) * size_t(world_.rowbytes); }

	// Checked pixel access: throws std::logic_error when Pixel does not match the depth and
	// std::out_of_range outside the buffer.
	template <class Pixel>
	Pixel& At(A_long x, A_long y) {
		Check(sizeof(Pixel), x, y);
		return reinterpret_cast<Pixel*>(Row(y))[x];
	}
	template <class Pixel>
	const Pixel& At(A_long x, A_long y) const {
		Check(sizeof(Pixel), x, y);
		return reinterpret_cast<const Pixel*>(Row(y))[x];
	}

	void Clear();  // every pixel to transparent black; guards and padding untouched
	void Clear(const PF_LRect& rect);  // the pixels of `rect` (inside the buffer) to transparent black

	// True while the guard bytes before and after the buffer and every row's padding still hold
	// IMAGE_GUARD_BYTE; always true for a view, which has none.
	bool GuardsIntact() const;

	static constexpr size_t GUARD_BYTES = 64;  // before and after the pixel rows

private:
	struct ViewTag {};
	Image(ViewTag, uint8_t* data, A_long width, A_long height, A_long rowbytes, PixelDepth depth);
	void CopyFrom(const Image& other);
	void Check(size_t pixel_bytes, A_long x, A_long y) const;
	void Attach();  // points world_.data at the storage
	void BecomeEmpty() noexcept;

	PixelDepth depth_ = PixelDepth::U8;
	A_long row_padding_ = 0;
	std::vector<uint8_t> storage_;  // guard, rows, guard (empty for a view)
	uint8_t* external_ = nullptr;   // a view's pixels
	uint8_t* data_ = nullptr;
	PF_EffectWorld world_{};
};

// The buffer a host renders from for a layer at a downsampling of fx by fy: ceil(w / fx) by
// ceil(h / fy) pixels, buffer pixel (x, y) being layer pixel (x * fx, y * fy) (point sampling).
// Same depth, no row padding, origin (0, 0). Throws std::invalid_argument for factors below 1.
Image Downsample(const Image& layer, A_long fx, A_long fy);
// The same into `buffer` (owned or a view over a caller's frame) of that size and the layer's
// depth; throws std::invalid_argument when it is not.
void DownsampleInto(const Image& layer, A_long fx, A_long fy, Image& buffer);
// ceil(size / f): a side of the buffer at a downsampling of f (>= 1).
constexpr A_long DownsampledSide(A_long size, A_long f) { return size / f + (size % f != 0); }

}  // namespace tilvane::hostcore
