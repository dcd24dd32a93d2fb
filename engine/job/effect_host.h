// The job's side of the host: loads the module by path through its exported entry points,
// registers it, runs global and parameter setup, and renders frames through MainEntry.
#pragma once

#include "engine/media/clip_source.h"
#include "engine/pixels/pixel_convert.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::engine {

// A numeric control over a sequence: V (constant) or A..B (first frame A, last frame B, linear).
struct ControlValue {
	double first = 0;
	double last = 0;
	bool animated = false;
};

// A fixed-point control's accepted values; an angle with no declared range accepts what a PF_Fixed
// holds.
struct ValueRange {
	double min;
	double max;
};

// The extent of a PF_Fixed, in the value's units.
constexpr ValueRange JOB_FIXED_RANGE = {-32768.0, 32767.0};

// What the module declared for its controls, read back from parameter setup.
struct DeclaredControls {
	ValueRange completion, border, tiles, rotation;
	double completion_default, border_default, tiles_default, rotation_default;
	double center_default_x, center_default_y;  // percent of the layer's width and height
	std::vector<std::string> shapes;            // popup choices in order; value = position + 1
	int shape_default;                          // 1-based
	bool reverse_default;
	std::string reverse_label;
};

// How the effect renders: its control values (none: the module's default) and the host's render
// settings.
struct EffectSettings {
	std::optional<ControlValue> completion, rotation, border, tiles;
	std::optional<ControlValue> center_x, center_y;  // layer pixels at full resolution
	int shape = 0;                                   // 1-based; 0: the module's default
	bool reverse = false;
	Depth depth = Depth::D8;
	bool smart = true;
	int downsample = 1;
	A_long aspect_num = 1;
	A_u_long aspect_den = 1;
};

// `image` at downsampling f as the host sees it (pixel (x, y) is pixel (x f, y f)), ceil(w / f)
// by ceil(h / f), sampled by the host core; at f = 1 the frame itself, read-only and not copied.
HostImage PointSample(const SharedFrame& image, int f);

// The module beside the running program (Tilvane.so in the same folder).
std::string DefaultModulePath();

class EffectHost {
public:
	// RunError when the module cannot be loaded, registered or set up.
	explicit EffectHost(const std::string& module_path);
	~EffectHost();
	EffectHost(const EffectHost&) = delete;
	EffectHost& operator=(const EffectHost&) = delete;

	// The controls as the module declared them in parameter setup.
	const DeclaredControls& controls() const;

	// Sets up the host for a layer of width x height at full resolution: downsampling, pixel
	// aspect, `threads` iterate threads, the time (frame k at current_time k * rate.den, time scale
	// rate.num) and the control values or keyframes over `frames` frames.
	void Configure(const EffectSettings& settings, int frames, int threads, int layer_width, int layer_height, Rational rate);

	// The buffer size at the current downsampling: ceil(width / f) by ceil(height / f).
	int buffer_width() const;
	int buffer_height() const;

	// Renders the effect's frame `k` (0-based) on `layer` (full resolution, the configured size and
	// depth) and returns the output buffer; `seconds`, when given, receives the time spent in the
	// render calls alone. The same layer as the last call is not copied again. A failing MainEntry
	// call is a RunError naming the module and its PF_Err (and return_msg when the module set one).
	HostImage Render(int k, const SharedFrame& layer, double* seconds = nullptr);

private:
	struct State;
	std::unique_ptr<State> state_;
};

}  // namespace tilvane::engine
