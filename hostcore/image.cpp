// Image storage, world set-up, guard checks and point-sampled downsampling.
#include "hostcore/image.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tilvane::hostcore {

// Backs a PF_EffectWorld with pixel memory, either a guarded vector or a caller's buffer.
// Constructors, copies and moves set the fields and then call Attach, which derives data_ and
// world_.data from external_ or storage_. Row computes addresses from data_ and rowbytes, and
// Clear, GuardsIntact and Downsample go through it, so Attach must follow a change of storage
// before rows are touched. The depth picks pixel size and format, and the format is stamped into
// reserved_long1 so that WorldPixelFormat can read it from a bare world.
PF_PixelFormat PixelFormatOf(PixelDepth depth) {
	switch (depth) {
		case PixelDepth::U8: return PF_PixelFormat_ARGB32;
		case PixelDepth::U16: return PF_PixelFormat_ARGB64;
		case PixelDepth::F32: return PF_PixelFormat_ARGB128;
	}
	return PF_PixelFormat_INVALID;
}

size_t PixelBytes(PixelDepth depth) {
	switch (depth) {
		case PixelDepth::U8: return sizeof(PF_Pixel);
		case PixelDepth::U16: return sizeof(PF_Pixel16);
		case PixelDepth::F32: return sizeof(PF_PixelFloat);
	}
	return 0;
}

PF_PixelFormat WorldPixelFormat(const PF_EffectWorld& world) {
	switch (world.reserved_long1) {
		case PF_PixelFormat_ARGB32:
		case PF_PixelFormat_ARGB64:
		case PF_PixelFormat_ARGB128: return world.reserved_long1;
		// The flag separates only deep from not deep, so a float world is recognised by its mark
		// alone.
		default: return (world.world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
	}
}

size_t WorldPixelBytes(const PF_EffectWorld& world) {
	switch (WorldPixelFormat(world)) {
		case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
		case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
		default: return sizeof(PF_Pixel);
	}
}

Image::Image(A_long width, A_long height, PixelDepth depth, A_long row_padding)
    : depth_(depth), row_padding_(row_padding) {
	// A pixel has four channels, so 4, 8 or 16 bytes give an alignment unit of 1, 2 or 4.
	const size_t channel = PixelBytes(depth) / 4;
	if (width < 0 || height < 0) throw std::invalid_argument("image size must not be negative");
	if (row_padding < 0 || size_t(row_padding) % channel != 0) {
		throw std::invalid_argument("row padding " + std::to_string(row_padding) +
		                            " is not a non-negative multiple of " + std::to_string(channel));
	}
	// Ten U16 pixels with 6 bytes of padding give 10 * 8 + 6 = 86; three such rows need 2 * 64 +
	// 258 = 386 bytes of storage.
	const size_t rowbytes = size_t(width) * PixelBytes(depth) + size_t(row_padding);
	// world_.rowbytes is a signed A_long, so a longer row could not be stored in it.
	if (rowbytes > size_t(INT32_MAX)) throw std::invalid_argument("image rows too wide");
	// Everything gets the guard pattern first; Clear then zeroes just the pixels, which leaves
	// guards and padding marked.
	storage_.assign(2 * GUARD_BYTES + rowbytes * size_t(height), IMAGE_GUARD_BYTE);

	world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == PixelDepth::U16 ? PF_WorldFlag_DEEP : 0);
	world_.rowbytes = A_long(rowbytes);
	world_.width = width;
	world_.height = height;
	world_.extent_hint = {0, 0, width, height};
	world_.pix_aspect_ratio = {1, 1};
	world_.reserved_long1 = PixelFormatOf(depth);
	// Must precede Clear, whose Row calls start from data_.
	Attach();
	Clear();
}

Image Image::View(void* data, A_long width, A_long height, A_long rowbytes, PixelDepth depth) {
	return Image(ViewTag{}, static_cast<uint8_t*>(data), width, height, rowbytes, depth);
}

Image::Image(ViewTag, uint8_t* data, A_long width, A_long height, A_long rowbytes, PixelDepth depth)
    : depth_(depth) {
	const size_t channel = PixelBytes(depth) / 4;
	if (width < 0 || height < 0) throw std::invalid_argument("image size must not be negative");
	const size_t pixels = size_t(width) * PixelBytes(depth);
	// The sign is tested first because a negative value cast to size_t would pass as a huge row.
	// For ten U16 pixels, 86 is accepted (padding 6), 79 is too short and 81 is misaligned.
	if (rowbytes < 0 || size_t(rowbytes) < pixels || size_t(rowbytes) % channel != 0) {
		throw std::invalid_argument("rowbytes " + std::to_string(rowbytes) + " do not hold " + std::to_string(width) +
		                            " pixels in rows aligned to " + std::to_string(channel) + " bytes");
	}
	if (reinterpret_cast<uintptr_t>(data) % channel != 0) {
		throw std::invalid_argument("pixels not aligned to " + std::to_string(channel) + " bytes");
	}
	// Null is accepted when there are no pixels; external_ then stays null and IsView() returns
	// false.
	if (!data && width > 0 && height > 0) throw std::invalid_argument("a view of pixels needs their memory");
	row_padding_ = A_long(size_t(rowbytes) - pixels);
	external_ = data;
	world_.world_flags = PF_WorldFlag_WRITEABLE | (depth == PixelDepth::U16 ? PF_WorldFlag_DEEP : 0);
	world_.rowbytes = rowbytes;
	world_.width = width;
	world_.height = height;
	world_.extent_hint = {0, 0, width, height};
	world_.pix_aspect_ratio = {1, 1};
	world_.reserved_long1 = PixelFormatOf(depth);
	Attach();
}

// An owned image's storage is copied whole (guards and padding included); a view's pixels are
// copied into storage of the same size, rowbytes and padding.
void Image::CopyFrom(const Image& other) {
	depth_ = other.depth_;
	row_padding_ = other.row_padding_;
	// This also copies the data pointer, which refers to the other image's pixels until Attach
	// replaces it.
	world_ = other.world_;
	// Attach prefers external_ to storage_, so a target that was a view must drop its pointer
	// first.
	external_ = nullptr;
	if (!other.IsView()) {
		storage_ = other.storage_;
		Attach();
		return;
	}
	const size_t rowbytes = size_t(other.world_.rowbytes);
	storage_.assign(2 * GUARD_BYTES + rowbytes * size_t(other.world_.height), IMAGE_GUARD_BYTE);
	Attach();
	// Only pixels are copied; the new padding keeps the guard pattern whatever the caller's
	// padding held.
	const size_t row = size_t(world_.width) * PixelBytes(depth_);
	for (A_long y = 0; y < world_.height; ++y) std::memcpy(Row(y), other.Row(y), row);
}

Image::Image(const Image& other) { CopyFrom(other); }

Image& Image::operator=(const Image& other) {
	// Self-assignment of a view would otherwise clear external_ before its pixels were copied.
	if (this != &other) CopyFrom(other);
	return *this;
}

// A moved vector keeps its buffer, so the moved world stays valid; the source becomes an empty
// image without storage (moves allocate nothing).
Image::Image(Image&& other) noexcept
    : depth_(other.depth_), row_padding_(other.row_padding_), storage_(std::move(other.storage_)),
      external_(other.external_), world_(other.world_) {
	Attach();
	// Without this the source's world would still point at pixels that now belong to this image.
	other.BecomeEmpty();
}

Image& Image::operator=(Image&& other) noexcept {
	if (this != &other) {
		depth_ = other.depth_;
		row_padding_ = other.row_padding_;
		storage_ = std::move(other.storage_);
		external_ = other.external_;
		world_ = other.world_;
		Attach();
		other.BecomeEmpty();
	}
	return *this;
}

// The depth survives and its format is stamped again. With zero width and height, row loops do
// nothing and Check rejects every coordinate.
void Image::BecomeEmpty() noexcept {
	storage_.clear();
	external_ = nullptr;
	row_padding_ = 0;
	world_ = PF_EffectWorld{};
	world_.reserved_long1 = PixelFormatOf(depth_);
	data_ = nullptr;
}

// A view's pointer wins; otherwise pixels begin after the leading guard. An owned image of zero
// size still has its two guards, so its pointer is not null, while empty storage gives null.
void Image::Attach() {
	if (external_) data_ = external_;
	else data_ = storage_.empty() ? nullptr : storage_.data() + GUARD_BYTES;
	world_.data = reinterpret_cast<PF_PixelPtr>(data_);
}

void Image::Clear() { Clear({0, 0, world_.width, world_.height}); }

void Image::Clear(const PF_LRect& rect) {
	const A_long left = std::max<A_long>(rect.left, 0), right = std::min(rect.right, world_.width);
	const A_long top = std::max<A_long>(rect.top, 0), bottom = std::min(rect.bottom, world_.height);
	if (left >= right) return;
	const size_t bytes = PixelBytes(depth_);
	for (A_long y = top; y < bottom; ++y) std::memset(Row(y) + size_t(left) * bytes, 0, size_t(right - left) * bytes);
}

bool Image::GuardsIntact() const {
	auto intact = [](const uint8_t* p, size_t n) {
		return std::all_of(p, p + n, [](uint8_t b) { return b == IMAGE_GUARD_BYTE; });
	};
	if (storage_.empty()) return true;  // a view, or moved from
	if (!intact(storage_.data(), GUARD_BYTES)) return false;
	// Found from the end of the storage, so it does not depend on the world's fields; the padding
	// loop below does rely on width, height and rowbytes.
	if (!intact(storage_.data() + storage_.size() - GUARD_BYTES, GUARD_BYTES)) return false;
	const size_t row = size_t(world_.width) * PixelBytes(depth_);
	for (A_long y = 0; y < world_.height; ++y) {
		if (!intact(Row(y) + row, size_t(row_padding_))) return false;
	}
	return true;
}

void Image::Check(size_t pixel_bytes, A_long x, A_long y) const {
	// The match is by size alone: any 8-byte type is accepted for a U16 image.
	if (pixel_bytes != PixelBytes(depth_)) throw std::logic_error("pixel type does not match the image depth");
	if (x < 0 || y < 0 || x >= world_.width || y >= world_.height) {
		throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside a " +
		                        std::to_string(world_.width) + " x " + std::to_string(world_.height) + " image");
	}
}

Image Downsample(const Image& layer, A_long fx, A_long fy) {
	if (fx < 1 || fy < 1) throw std::invalid_argument("downsample factors must be at least 1");
	Image buffer(DownsampledSide(layer.Width(), fx), DownsampledSide(layer.Height(), fy), layer.Depth());
	DownsampleInto(layer, fx, fy, buffer);
	return buffer;
}

void DownsampleInto(const Image& layer, A_long fx, A_long fy, Image& buffer) {
	if (fx < 1 || fy < 1) throw std::invalid_argument("downsample factors must be at least 1");
	const A_long w = DownsampledSide(layer.Width(), fx);
	const A_long h = DownsampledSide(layer.Height(), fy);
	if (buffer.Width() != w || buffer.Height() != h || buffer.Depth() != layer.Depth()) {
		throw std::invalid_argument("a downsampled buffer of another size or depth");
	}
	const size_t bytes = PixelBytes(layer.Depth());
	for (A_long y = 0; y < h; ++y) {
		const uint8_t* src = layer.Row(y * fy);
		uint8_t* dst = buffer.Row(y);
		if (fx == 1) {
			std::memcpy(dst, src, size_t(w) * bytes);
			continue;
		}
		for (A_long x = 0; x < w; ++x) std::memcpy(dst + size_t(x) * bytes, src + size_t(x) * size_t(fx) * bytes, bytes);
	}
}

}  // namespace tilvane::hostcore
