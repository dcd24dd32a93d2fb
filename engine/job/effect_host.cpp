// The job's host glue over the host core: module loading and set-up, the controls the
// module declared, the conversion of control values into raw parameter values, and one render per
// frame through the classic or the smart path.
#include "engine/job/effect_host.h"

#include "engine/errors.h"

#include "hostcore/host.h"
#include "hostcore/module.h"
#include "tilvane/controls.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace tilvane::engine {
namespace {

namespace hc = tilvane::hostcore;

// Before Configure, frames are one time step apart at 30 per second.
constexpr A_long JOB_TIME_STEP = 1;
constexpr A_u_long JOB_TIME_SCALE = 30;

double FromFixed(PF_Fixed raw) { return raw / 65536.0; }

// The controls a job sets as a number, each wired once: where the declaration's range and default
// go, and the job's value (constant or A..B). Sliders and the angle; the centre, the popup and the
// check box have their own.
struct NumberControl {
	ParamIndex index;
	ValueRange DeclaredControls::*range;
	double DeclaredControls::*dephault;
	std::optional<ControlValue> EffectSettings::*value;
};
constexpr NumberControl NUMBER_CONTROLS[] = {
    {PARAM_COMPLETION, &DeclaredControls::completion, &DeclaredControls::completion_default, &EffectSettings::completion},
    {PARAM_ROTATION, &DeclaredControls::rotation, &DeclaredControls::rotation_default, &EffectSettings::rotation},
    {PARAM_BORDER, &DeclaredControls::border, &DeclaredControls::border_default, &EffectSettings::border},
    {PARAM_TILES, &DeclaredControls::tiles, &DeclaredControls::tiles_default, &EffectSettings::tiles},
};
constexpr bool NumberControlsAreTheNumbers() {
	size_t n = 0;
	for (const ControlSpec& c : CONTROLS) n += c.type == PF_Param_FIX_SLIDER || c.type == PF_Param_ANGLE;
	for (const NumberControl& c : NUMBER_CONTROLS) {
		if (Control(c.index).type != PF_Param_FIX_SLIDER && Control(c.index).type != PF_Param_ANGLE) return false;
	}
	return n == std::size(NUMBER_CONTROLS);
}
static_assert(NumberControlsAreTheNumbers());

hc::PixelDepth CoreDepth(Depth depth) {
	switch (depth) {
		case Depth::D8: return hc::PixelDepth::U8;
		case Depth::D16: return hc::PixelDepth::U16;
		case Depth::D32: default: return hc::PixelDepth::F32;
	}
}

// The host's world over a frame's own memory: no copy. The module only reads its input layer, so
// a read-only frame may be shown as one.
hc::Image WorldOver(const HostImage& frame) {
	return hc::Image::View(const_cast<uint8_t*>(frame.data()), frame.width(), frame.height(), A_long(frame.RowBytes()),
	                       CoreDepth(frame.depth()));
}

}  // namespace

HostImage PointSample(const SharedFrame& image, int f) {
	if (f <= 1) return HostImage::ViewOf(image);
	HostImage out = HostImage::Uninitialized(int(hc::DownsampledSide(image->width(), f)),
	                                         int(hc::DownsampledSide(image->height(), f)), image->depth());
	hc::Image buffer = hc::Image::View(out.mutable_data(), out.width(), out.height(), A_long(out.RowBytes()),
	                                   CoreDepth(out.depth()));
	hc::DownsampleInto(WorldOver(*image), f, f, buffer);
	return out;
}

struct EffectHost::State {
	std::string path;
	std::unique_ptr<hc::Module> module;
	std::unique_ptr<hc::Host> host;
	DeclaredControls controls{};
	bool smart = true;
	Depth depth = Depth::D8;
	A_long time_step = JOB_TIME_STEP;
	int width = 0, height = 0;  // the layer's buffer at the current downsampling
	HostImage input_frame;      // the layer's buffer at the current downsampling (the layer itself at full size)
	hc::Image input;            // the host's world over it
	SharedFrame input_of;       // the layer `input` was made from (and, at full size, shows)

	[[noreturn]] void Fail(PF_Cmd cmd, PF_Err err) {
		std::string message = FileMessage(path, std::string("MainEntry(") + hc::CommandName(cmd) + ") failed with PF_Err " +
		                                            std::to_string(err));
		const PF_OutData& out = host->OutData();
		const size_t length = strnlen(out.return_msg, sizeof out.return_msg);
		if (length) message += ": " + std::string(out.return_msg, length);
		throw RunError(message, Setting::NONE, path);
	}

	void Send(PF_Cmd cmd) {
		host->OutData().return_msg[0] = 0;
		if (const PF_Err err = host->Send(cmd)) Fail(cmd, err);
	}

	void ReadControls();
};

std::string DefaultModulePath() {
	std::error_code ec;
	const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
	if (ec) return "Tilvane.so";
	return (self.parent_path() / "Tilvane.so").string();
}

EffectHost::EffectHost(const std::string& module_path) : state_(std::make_unique<State>()) {
	State& s = *state_;
	s.path = module_path;
	try {
		s.module = std::make_unique<hc::Module>(module_path);
	} catch (const std::exception& e) {
		throw RunError(std::string("cannot load the effect module: ") + e.what(), Setting::NONE, module_path);
	}
	const hc::RegistrationResult registration = s.module->Register();
	if (registration.returned != PF_Err_NONE) {
		throw FileError(module_path,
		                "PluginDataEntryFunction2 failed with PF_Err " + std::to_string(registration.returned));
	}
	if (registration.calls.empty()) throw FileError(module_path, "the module registered no effect");
	s.host = std::make_unique<hc::Host>(*s.module);
	s.host->SetTimeStep(JOB_TIME_STEP, JOB_TIME_SCALE);
	s.Send(PF_Cmd_GLOBAL_SETUP);
	s.Send(PF_Cmd_PARAMS_SETUP);
	s.ReadControls();
}

EffectHost::~EffectHost() = default;

void EffectHost::State::ReadControls() {
	const std::vector<hc::DeclaredParam>& params = host->Params();
	if (params.size() < size_t(PARAM_COUNT)) {
		throw FileError(path, "the module declares " + std::to_string(params.size() - 1) + " controls, not the tile wipe's " +
		                          std::to_string(PARAM_COUNT - 1));
	}
	// The check box is known by its type alone: the host shows its label, not its name.
	for (const ControlSpec& e : CONTROLS) {
		const hc::DeclaredParam& p = params[size_t(e.index)];
		const bool named = e.type != PF_Param_CHECKBOX;
		if (p.def.param_type != e.type || (named && p.name != e.name)) {
			throw FileError(path, "control " + std::to_string(e.index) + " is not the tile wipe's " +
			                          (named ? std::string("\"") + e.name + "\"" : std::string("check box")));
		}
	}
	for (const NumberControl& n : NUMBER_CONTROLS) {
		const PF_ParamDef& def = params[size_t(n.index)].def;
		if (def.param_type == PF_Param_ANGLE) {
			// An angle declared without a range accepts any value a PF_Fixed holds.
			const PF_AngleDef& ad = def.u.ad;
			controls.*n.range = ad.valid_max > ad.valid_min ? ValueRange{FromFixed(ad.valid_min), FromFixed(ad.valid_max)}
			                                                : JOB_FIXED_RANGE;
			controls.*n.dephault = FromFixed(ad.dephault);
		} else {
			const PF_FixedSliderDef& fd = def.u.fd;
			controls.*n.range = {FromFixed(fd.valid_min), FromFixed(fd.valid_max)};
			controls.*n.dephault = FromFixed(fd.dephault);
		}
	}
	const PF_PointDef& td = params[PARAM_CENTER].def.u.td;
	controls.center_default_x = FromFixed(td.x_dephault);
	controls.center_default_y = FromFixed(td.y_dephault);

	const hc::DeclaredParam& popup = params[PARAM_SHAPE];
	std::string choices = popup.popup_choices;
	for (size_t start = 0; controls.shapes.size() < size_t(std::max<A_short>(popup.def.u.pd.num_choices, 0));) {
		const size_t bar = choices.find('|', start);
		controls.shapes.push_back(choices.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
		if (bar == std::string::npos) break;
		start = bar + 1;
	}
	controls.shape_default = popup.def.u.pd.dephault;
	if (controls.shapes.empty() || controls.shape_default < 1 || size_t(controls.shape_default) > controls.shapes.size()) {
		throw FileError(path, "the \"Shape\" control declares no usable choices");
	}
	const hc::DeclaredParam& box = params[PARAM_REVERSE];
	controls.reverse_default = box.def.u.bd.dephault != 0;
	controls.reverse_label = box.checkbox_label;
}

const DeclaredControls& EffectHost::controls() const { return state_->controls; }

int EffectHost::buffer_width() const { return state_->width; }
int EffectHost::buffer_height() const { return state_->height; }

void EffectHost::Configure(const EffectSettings& settings, int frames, int threads, int layer_width, int layer_height,
                           Rational rate) {
	State& s = *state_;
	hc::Host& host = *s.host;
	s.smart = settings.smart;
	s.depth = settings.depth;
	host.SetThreads(unsigned(threads));
	host.SetDownsample(settings.downsample, settings.downsample);
	host.SetPixelAspect(settings.aspect_num, settings.aspect_den);
	host.SetLayerSize(layer_width, layer_height);
	s.width = int(host.BufferWidth());
	s.height = int(host.BufferHeight());
	// Frame k is at time k * time_step: one frame of the output's rate.
	s.time_step = A_long(rate.den);
	host.SetTimeStep(s.time_step, A_u_long(rate.num));
	s.input_of.reset();

	const A_long last_time = A_long(frames - 1) * s.time_step;
	// A constant is one raw value; A..B two keyframes, at the first and the last frame's time.
	auto set = [&](PF_ParamIndex index, const std::optional<ControlValue>& given, double dephault) {
		const ControlValue v = given ? *given : ControlValue{dephault, dephault, false};
		if (!v.animated) {
			host.SetParam(index, NearestFixed(v.first));
		} else {
			host.SetParamKeyframes(index, {{0, NearestFixed(v.first), 0}, {last_time, NearestFixed(v.last), 0}});
		}
	};
	const DeclaredControls& c = s.controls;
	for (const NumberControl& n : NUMBER_CONTROLS) set(n.index, settings.*n.value, c.*n.dephault);

	// The centre in buffer coordinates at the current downsampling: raw = nearest PF_Fixed of
	// X * 65536 / f, in double. Without --center it is the declared default, a percentage of the
	// layer's size.
	const double f = settings.downsample;
	auto centre_or_default = [](const std::optional<ControlValue>& given, double size, double percent) {
		return given ? *given : ControlValue{size * percent / 100, size * percent / 100, false};
	};
	const ControlValue x = centre_or_default(settings.center_x, layer_width, c.center_default_x);
	const ControlValue y = centre_or_default(settings.center_y, layer_height, c.center_default_y);
	auto raw = [f](double v) { return A_long(std::lround(v * 65536.0 / f)); };
	if (!x.animated && !y.animated) {
		host.SetParamPoint(PARAM_CENTER, raw(x.first), raw(y.first));
	} else {
		host.SetParamKeyframes(PARAM_CENTER, {{0, raw(x.first), raw(y.first)}, {last_time, raw(x.last), raw(y.last)}});
	}
	// A shape the module does not declare would leave the output undrawn: refused here.
	if (settings.shape < 0 || size_t(settings.shape) > c.shapes.size()) {
		throw FileError(s.path, "shape " + std::to_string(settings.shape) + " is not one of the " +
		                            std::to_string(c.shapes.size()) + " declared choices");
	}
	host.SetParam(PARAM_SHAPE, settings.shape ? settings.shape : c.shape_default);
	host.SetParam(PARAM_REVERSE, settings.reverse || c.reverse_default ? 1 : 0);
}

// The layer's buffer: the layer itself at full size, point-sampled as the host does when
// downsampled. The output is a new frame of the buffer's size, not cleared: the module writes every
// pixel of it in both paths (a declared shape is required, see Configure), and the one frame it does
// not draw, a smart pre-render that produces nothing, the host core clears.
HostImage EffectHost::Render(int k, const SharedFrame& layer, double* seconds) {
	State& s = *state_;
	hc::Host& host = *s.host;
	if (layer != s.input_of) {
		s.input_frame = PointSample(layer, int(host.DownsampleX()));
		s.input = WorldOver(s.input_frame);
		s.input_of = layer;
	}
	host.SetTime(A_long(k) * s.time_step);
	HostImage frame = HostImage::Uninitialized(int(s.input.Width()), int(s.input.Height()), s.depth);
	hc::Image output = WorldOver(frame);
	host.OutData().return_msg[0] = 0;
	const auto start = std::chrono::steady_clock::now();
	const hc::FrameResult result =
	    host.RenderFrame(s.smart ? hc::RenderPath::SMART : hc::RenderPath::CLASSIC, s.input, output);
	const auto stop = std::chrono::steady_clock::now();
	if (result.err) s.Fail(result.cmd, result.err);
	if (seconds) *seconds = std::chrono::duration<double>(stop - start).count();
	return frame;
}

}  // namespace tilvane::engine
