// The instance's frame: clip A reordered into the effect's pixels, one frame of the linked effect
// (smart render, through the module's MainEntry on the host core), and the result written back in
// the host's byte order (composited over clip B by the mixer).
#include "frei0r/shell/instance.h"


#include "engine/pixels/composite.h"
#include "hostcore/linked_effect.h"
#include "hostcore/rgba_rows.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tilvane::frei0r {

namespace hc = tilvane::hostcore;

// One thread: threads inside one update saved at most a quarter of it, and nothing once the host
// runs one instance per thread (docs/performance.md).
struct Instance::Host {
	hc::LinkedEffect effect{"tilvane"};
	hc::Image layer;   // clip A in the effect's pixels
	hc::Image output;  // the effect's result

	Host(unsigned width, unsigned height)
	    : layer(A_long(width), A_long(height), hc::PixelDepth::U8),
	      output(A_long(width), A_long(height), hc::PixelDepth::U8) {
		effect.SetLayer(A_long(width), A_long(height));
	}
};

Instance::Instance(PluginKind kind, unsigned width, unsigned height) : kind_(kind), width_(width), height_(height) {
	if (width < 1 || height < 1 || width > F0R_MAX_SIDE || height > F0R_MAX_SIDE) {
		throw std::invalid_argument("tilvane: frame size out of range");
	}
	host_ = std::make_unique<Host>(width, height);
}

Instance::~Instance() = default;

// A value set between two updates makes them two frames (bands of one frame come without one).
void Instance::SetParamValue(const void* param, int index) {
	std::lock_guard<std::mutex> lock(mutex_);
	SetParam(values_, ParamCount(), param, index);
	last_in1_ = nullptr;
}

void Instance::GetParamValue(void* param, int index) const {
	std::lock_guard<std::mutex> lock(mutex_);
	GetParam(values_, ParamCount(), param, index);
}

void Instance::Update(double time, const uint32_t* in1, const uint32_t* in2, uint32_t* out) {
	std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
	const bool overlapped = !lock.owns_lock();
	if (overlapped) lock.lock();
	if (InBands(time, in1, overlapped) && !told_bands_) {
		told_bands_ = true;
		std::fprintf(stderr,
		             "tilvane: the host renders each frame in bands of %ux%u pixels without saying where each lies (MLT's "
		             "threads property); each band shows a wipe of its own: leave threads unset (real_time=-N renders "
		             "whole frames on N threads)\n",
		             width_, height_);
	}
	try {
		Render(in1, in2, out);
		return;
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tilvane: frame not rendered, passed through: %s\n", e.what());
	} catch (...) {
		std::fprintf(stderr, "tilvane: frame not rendered, passed through\n");
	}
	PassThrough(in1, in2, out);
}

// Bands of one frame come at once, or one after the other with the same time and no value set
// between them, each a whole number of bands from the first in the frame's buffer. Separate
// buffers lie apart by their allocator's headers as well, so a host that renders a frame again (a
// preview refreshed) is hardly ever taken for one rendering in bands; if it is, the only effect is
// the line on stderr.
bool Instance::InBands(double time, const uint32_t* in1, bool overlapped) {
	const uint32_t* previous = std::exchange(last_in1_, in1);
	const bool same_time = time == std::exchange(last_time_, time);
	if (overlapped) return true;
	if (!same_time || !previous || previous == in1) return false;
	const uintptr_t a = reinterpret_cast<uintptr_t>(previous), b = reinterpret_cast<uintptr_t>(in1);
	const uintptr_t band = uintptr_t(width_) * height_ * 4;
	return (a > b ? a - b : b - a) % band == 0;
}

void Instance::Render(const uint32_t* in1, const uint32_t* in2, uint32_t* out) {
	const bool swapped = kind_ == PluginKind::MIXER2 && values_.swap;
	const auto* a = reinterpret_cast<const uint8_t*>(swapped ? in2 : in1);
	const auto* b = reinterpret_cast<const uint8_t*>(swapped ? in1 : in2);
	auto* o = reinterpret_cast<uint8_t*>(out);
	const size_t row = size_t(width_);
	Host& h = *host_;
	for (A_long y = 0; y < A_long(height_); ++y) {
		hc::RgbaToArgb(a + size_t(y) * row * 4, reinterpret_cast<PF_Pixel*>(h.layer.Row(y)), row);
	}
	h.effect.SetControls(ToControls(values_, width_, height_));
	h.effect.Render(h.layer, h.output);
	for (A_long y = 0; y < A_long(height_); ++y) {
		uint8_t* line = o + size_t(y) * row * 4;
		hc::ArgbToRgba(reinterpret_cast<const PF_Pixel*>(h.output.Row(y)), line, row);
		if (kind_ == PluginKind::MIXER2) engine::OverRgba8(line, b + size_t(y) * row * 4, line, row);
	}
}

void Instance::PassThrough(const uint32_t* in1, const uint32_t* in2, uint32_t* out) const {
	const size_t bytes = size_t(width_) * size_t(height_) * 4;
	if (kind_ == PluginKind::FILTER) {
		std::memmove(out, in1, bytes);
		return;
	}
	const bool swapped = values_.swap;
	const auto* a = reinterpret_cast<const uint8_t*>(swapped ? in2 : in1);
	const auto* b = reinterpret_cast<const uint8_t*>(swapped ? in1 : in2);
	engine::OverRgba8(a, b, reinterpret_cast<uint8_t*>(out), size_t(width_) * size_t(height_));
}

}  // namespace tilvane::frei0r
