// The command's side of the host: loads the module by path through its exported entry points,
// registers it, runs global and parameter setup, and renders frames through MainEntry.
#pragma once

#include "options.h"
#include "engine/pixels/pixel_convert.h"

#include <memory>
#include <string>

namespace tilvane::cli {

// The module beside the running command (Tilvane.so in the same folder).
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

	// Sets up the host for a layer of width x height at full resolution, at the settings' depth:
	// downsampling, pixel aspect, threads, the time (frame k at current_time k * rate.den, time
	// scale rate.num) and the control values or keyframes over settings.frames frames.
	void Configure(const RenderSettings& settings, int layer_width, int layer_height, Rational rate);

	// The buffer size at the current downsampling: ceil(width / f) by ceil(height / f).
	int buffer_width() const;
	int buffer_height() const;

	// Renders the effect's frame `k` (0-based) on `layer` (full resolution, the configured size and
	// depth) and returns the output buffer; `seconds`, when given, receives the time spent in the
	// render calls alone. The same layer as the last call is not copied again. A failing MainEntry
	// call is a RunError naming the command and its PF_Err (and return_msg when the module set one).
	HostImage Render(int k, const SharedFrame& layer, double* seconds = nullptr);

private:
	struct State;
	std::unique_ptr<State> state_;
};

}  // namespace tilvane::cli
