// The instance's frame: clip A reordered into the effect's pixels, one smart render through the
// module's MainEntry on the host core, and the result written back in the host's byte order
// (composited over clip B by the mixer).
#include "frei0r/shell/instance.h"

#include "frei0r/shell/rgba_rows.h"

#include "engine/pixels/composite.h"
#include "entry/entry_points.h"
#include "hostcore/host.h"
#include "hostcore/module.h"
#include "tilvane/controls.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace tilvane::frei0r {
namespace {

namespace hc = tilvane::hostcore;

// The effect is given a still layer: every frame is rendered at time 0.
constexpr A_long F0R_TIME_STEP = 1;
constexpr A_u_long F0R_TIME_SCALE = 25;

}  // namespace

struct Instance::Host {
	hc::Module module{&MainEntry, &PluginDataEntryFunction2, "tilvane"};
	hc::Host host{module};
	hc::Image layer;   // clip A in the effect's pixels
	hc::Image output;  // the effect's result

	Host(unsigned width, unsigned height)
	    : layer(A_long(width), A_long(height), hc::PixelDepth::U8),
	      output(A_long(width), A_long(height), hc::PixelDepth::U8) {
		// One thread: threads inside one update saved at most a quarter of it, and nothing once the
		// host runs one instance per thread (docs/performance.md).
		host.SetThreads(1);
		host.SetTimeStep(F0R_TIME_STEP, F0R_TIME_SCALE);
		host.SetLayerSize(A_long(width), A_long(height));
		Expect(host.GlobalSetup(), "PF_Cmd_GLOBAL_SETUP");
		Expect(host.ParamsSetup(), "PF_Cmd_PARAMS_SETUP");
	}

	static void Expect(PF_Err err, const char* command) {
		if (err) throw std::runtime_error(std::string("tilvane: ") + command + " failed with PF_Err " + std::to_string(err));
	}

	void SetControls(const ControlValues& c) {
		host.SetParam(PARAM_COMPLETION, c.completion);
		host.SetParamPoint(PARAM_CENTER, c.center_x, c.center_y);
		host.SetParam(PARAM_ROTATION, c.rotation);
		host.SetParam(PARAM_BORDER, c.border);
		host.SetParam(PARAM_TILES, c.tiles);
		host.SetParam(PARAM_SHAPE, c.shape);
		host.SetParam(PARAM_REVERSE, c.reverse);
	}

	// The pre-render reports an empty result once the transition is complete: the output is then
	// transparent black, without a smart render (which draws every pixel of its region otherwise).
	void Render() {
		host.SetTime(0);
		Expect(host.SmartPreRender(layer), "PF_Cmd_SMART_PRE_RENDER");
		const PF_LRect& r = host.PreRenderOutput().result_rect;
		if (r.left < r.right && r.top < r.bottom) {
			Expect(host.SmartRender(layer, output), "PF_Cmd_SMART_RENDER");
		} else {
			host.AbandonFrame();
			output.Clear();
		}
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
	h.SetControls(ToControls(values_, width_, height_));
	h.Render();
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
