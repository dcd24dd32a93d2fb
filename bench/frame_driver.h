// Runs the module's render driver (its code linked into the program) on the host core and captures
// what it hands to the iterate suite: the kernel and the frame's KernelContext. Benchmarks use it to
// drive kernels with the contexts of real frames, and the golden-frame check to render frames.
#pragma once

#include "hostapi/pf_suites.h"
#include "kernels/kernel_context.h"
#include "tilvane/controls.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tilvane::bench {

// One image buffer of one depth, rows 64-byte aligned (rowbytes a multiple of 64), as a host world.
class Frame {
public:
	Frame(PF_PixelFormat format, A_long width, A_long height);
	Frame(const Frame&) = delete;
	Frame& operator=(const Frame&) = delete;

	PF_PixelFormat Format() const { return format_; }
	A_long Width() const { return world_.width; }
	A_long Height() const { return world_.height; }
	A_long RowBytes() const { return world_.rowbytes; }
	size_t PixelBytes() const;  // 4, 8 or 16
	std::byte* Row(A_long y) { return data_.get() + size_t(y) * size_t(world_.rowbytes); }
	const std::byte* Row(A_long y) const { return data_.get() + size_t(y) * size_t(world_.rowbytes); }
	PF_EffectWorld& World() { return world_; }

	// A deterministic pattern: every colour value and a spread of alphas (0, full, in between, and
	// for float some above 1 and below 0), seeded so that different seeds give different frames.
	void FillPattern(uint32_t seed);
	void Clear();
	// FNV-1a over the pixels of every row (padding excluded).
	uint64_t Digest() const;

private:
	struct Free {
		void operator()(std::byte* p) const;
	};
	PF_PixelFormat format_;
	std::unique_ptr<std::byte[], Free> data_;
	PF_EffectWorld world_{};
};

// The controls and the host's frame set-up for one render, as raw host values.
struct WipeSettings {
	PF_Fixed completion = 0x8000;  // 0..0x10000
	bool center_given = false;     // otherwise the layer's centre
	PF_Fixed center_x = 0;         // buffer coordinates at the current downsampling
	PF_Fixed center_y = 0;
	PF_Fixed rotation = 45 << 16;  // degrees
	PF_Fixed border = 75 << 16;
	PF_Fixed tiles = 10 << 16;
	A_long shape = SHAPE_RADIAL;
	bool reverse = false;
	A_long downsample_x = 1;  // factor: buffer pixel x is layer pixel x * factor
	A_long downsample_y = 1;
	A_long par_num = 1;  // pixel aspect ratio
	A_u_long par_den = 1;
	// Smart path: the input buffer's origin in layer coordinates and the layer's extent, which the
	// pre-render stores (defaults to the buffer's own rectangle).
	bool smart = false;
	A_long origin_x = 0;
	A_long origin_y = 0;
	bool extent_given = false;
	PF_LRect extent{};
};

// What the driver passed to iterate, copied out.
struct Capture {
	bool iterated = false;
	PF_PixelFormat format = 0;  // of the iterate suite called
	void* kernel = nullptr;     // the PF_IteratePixel*Func, by depth
	KernelContext context{};
	PF_LRect area{};
};

// Runs one frame through MainEntry on the host core (one thread), the module's code linked into the
// program. `layer_width` x `layer_height` is the layer's full-resolution size; `input` and `output`
// are its buffer at the downsampling of `settings`, of one depth, used in place. In the smart path
// the input's origin is settings' origin; an extent given there is the layer's buffer, of which the
// input is the region at that origin. Returns the frame's result; `capture`, when given, receives
// what the driver passed to iterate.
PF_Err RunDriver(const WipeSettings& settings, A_long layer_width, A_long layer_height, Frame& input,
                 Frame& output, Capture* capture);

}  // namespace tilvane::bench
