// The instance's frame: clip A reordered into the effect's pixels, one frame of the linked effect
// (smart render, through the module's MainEntry on the host core), and the result written back in
// the host's byte order (composited over clip B by the mixer).
#include "frei0r/shell/instance.h"

#include "frei0r/shell/rgba_rows.h"

#include "engine/pixels/composite.h"
#include "hostcore/linked_effect.h"

#include <cstring>
#include <stdexcept>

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

void Instance::Update(const uint32_t* in1, const uint32_t* in2, uint32_t* out) {
	const bool swapped = kind_ == PluginKind::MIXER2 && values_.swap;
	const auto* a = reinterpret_cast<const uint8_t*>(swapped ? in2 : in1);
	const auto* b = reinterpret_cast<const uint8_t*>(swapped ? in1 : in2);
	auto* o = reinterpret_cast<uint8_t*>(out);
	const size_t row = size_t(width_);
	Host& h = *host_;
	for (A_long y = 0; y < A_long(height_); ++y) {
		RgbaToArgb(a + size_t(y) * row * 4, reinterpret_cast<PF_Pixel*>(h.layer.Row(y)), row);
	}
	h.effect.SetControls(ToControls(values_, width_, height_));
	h.effect.Render(h.layer, h.output);
	for (A_long y = 0; y < A_long(height_); ++y) {
		uint8_t* line = o + size_t(y) * row * 4;
		ArgbToRgba(reinterpret_cast<const PF_Pixel*>(h.output.Row(y)), line, row);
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
