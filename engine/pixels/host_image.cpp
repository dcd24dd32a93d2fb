// Frame storage: one allocation per frame, aligned to cache lines, zeroed only when asked.
#include "engine/pixels/host_image.h"

#include <cstring>
#include <new>

namespace tilvane::engine {
namespace {

// Allocates, views and copies frames, with `keep_` owning whatever `data_` points into. Make,
// Uninitialized and Clone go through the private constructor for fresh storage, while ViewOf
// borrows another frame's pixels and marks itself read-only.
constexpr std::align_val_t PIXELS_FRAME_ALIGNMENT{64};

struct AlignedFree {
	// Memory from the aligned operator new must be released with the same alignment.
	void operator()(const void* p) const { ::operator delete(const_cast<void*>(p), PIXELS_FRAME_ALIGNMENT); }
};

}  // namespace

HostImage::HostImage(int width, int height, Depth depth) : width_(width), height_(height), depth_(depth) {
	// Tested before PixelCount casts to size_t, where a negative side would become a huge count.
	if (width < 0 || height < 0) throw std::invalid_argument("HostImage: a negative size");
	const size_t bytes = PixelCount() * PixelBytes(depth);
	// An empty frame keeps a null `data_`, hence the null tests before memset and memcpy.
	if (bytes == 0) return;
	uint8_t* storage = static_cast<uint8_t*>(::operator new(bytes, PIXELS_FRAME_ALIGNMENT));
	keep_ = std::shared_ptr<const void>(storage, AlignedFree{});
	data_ = storage;
}

HostImage HostImage::Make(int width, int height, Depth depth) {
	HostImage image(width, height, depth);
	if (image.data_) std::memset(image.data_, 0, image.PixelCount() * PixelBytes(depth));
	return image;
}

HostImage HostImage::Uninitialized(int width, int height, Depth depth) { return HostImage(width, height, depth); }

HostImage HostImage::ViewOf(std::shared_ptr<const HostImage> frame) {
	HostImage view;
	view.width_ = frame->width_;
	view.height_ = frame->height_;
	view.depth_ = frame->depth_;
	view.data_ = frame->data_;
	view.read_only_ = true;
	// Moved last, as the lines above still read through `frame`.
	view.keep_ = std::move(frame);
	return view;
}

HostImage HostImage::Clone() const {
	// The copy owns its storage and is writable, even when this is a view.
	HostImage copy(width_, height_, depth_);
	if (data_) std::memcpy(copy.data_, data_, PixelCount() * PixelBytes(depth_));
	return copy;
}

uint8_t* HostImage::mutable_data() {
	if (read_only_) throw std::logic_error("HostImage: a read-only view");
	return data_;
}

}  // namespace tilvane::engine
