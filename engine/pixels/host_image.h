// The library's one frame type in the host's pixels: width x height pixels of one depth, rows
// packed (rowbytes = width * pixel size), in storage of its own or as a read-only view of another
// frame's pixels (no copy), kept alive by the view.
#pragma once

#include "hostapi/pf_effect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace tilvane::engine {

enum class Depth { D8 = 8, D16 = 16, D32 = 32 };

// 4, 8 or 16 bytes: PF_Pixel, PF_Pixel16, PF_PixelFloat.
constexpr size_t PixelBytes(Depth depth) { return depth == Depth::D8 ? 4 : depth == Depth::D16 ? 8 : 16; }

template <class Pixel>
constexpr Depth DepthOf();
template <>
constexpr Depth DepthOf<PF_Pixel>() { return Depth::D8; }
template <>
constexpr Depth DepthOf<PF_Pixel16>() { return Depth::D16; }
template <>
constexpr Depth DepthOf<PF_PixelFloat>() { return Depth::D32; }

class HostImage {
public:
	HostImage() = default;
	HostImage(HostImage&&) noexcept = default;
	HostImage& operator=(HostImage&&) noexcept = default;
	// Frames are moved or viewed, never copied by accident: Clone() is the copy.
	HostImage(const HostImage&) = delete;
	HostImage& operator=(const HostImage&) = delete;

	// Every pixel transparent black.
	static HostImage Make(int width, int height, Depth depth);
	// Pixels left as the allocator gives them, for a caller that writes every one.
	static HostImage Uninitialized(int width, int height, Depth depth);
	// The pixels of `frame` without a copy, read-only; `frame` lives as long as the view.
	static HostImage ViewOf(std::shared_ptr<const HostImage> frame);
	HostImage Clone() const;

	int width() const { return width_; }
	int height() const { return height_; }
	Depth depth() const { return depth_; }
	size_t PixelCount() const { return size_t(width_) * size_t(height_); }
	size_t RowBytes() const { return size_t(width_) * PixelBytes(depth_); }
	bool read_only() const { return read_only_; }

	const uint8_t* data() const { return data_; }
	// std::logic_error for a read-only view.
	uint8_t* mutable_data();

	// The pixels as the depth's type; std::logic_error for another type (or, mutable, a view).
	template <class Pixel>
	std::span<const Pixel> Pixels() const {
		CheckType(DepthOf<Pixel>());
		return {reinterpret_cast<const Pixel*>(data_), PixelCount()};
	}
	template <class Pixel>
	std::span<Pixel> Pixels() {
		CheckType(DepthOf<Pixel>());
		return {reinterpret_cast<Pixel*>(mutable_data()), PixelCount()};
	}

private:
	HostImage(int width, int height, Depth depth);  // uninitialised storage of its own
	void CheckType(Depth wanted) const {
		if (wanted != depth_) throw std::logic_error("HostImage: pixels of another depth");
	}

	int width_ = 0, height_ = 0;
	Depth depth_ = Depth::D8;
	std::shared_ptr<const void> keep_;  // the storage: this frame's own, or the viewed frame
	uint8_t* data_ = nullptr;
	bool read_only_ = false;
};

// A frame shared read-only between the stages that use it: a still hands out the same frame for
// every index.
using SharedFrame = std::shared_ptr<const HostImage>;

}  // namespace tilvane::engine
