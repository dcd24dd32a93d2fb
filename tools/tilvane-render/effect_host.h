// The command's side of the host: loads the module by path through its exported entry points,
// registers it, runs global and parameter setup, and renders frames through MainEntry.
#pragma once

#include "options.h"
#include "pixel_convert.h"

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

	// Sets up the layer (full resolution, at the settings' depth), the host settings and the
	// control values or keyframes for a sequence of settings.frames frames.
	void Prepare(const RenderSettings& settings, HostImage layer);

	// The buffer size at the current downsampling: ceil(width / f) by ceil(height / f).
	int buffer_width() const;
	int buffer_height() const;

	// Renders frame `index` (0-based) and returns the output buffer; `seconds`, when given, receives
	// the time spent in the render calls alone. A failing MainEntry call is a RunError naming the
	// command and its PF_Err (and return_msg when the module set one).
	HostImage Render(int index, double* seconds = nullptr);

private:
	struct State;
	std::unique_ptr<State> state_;
};

}  // namespace tilvane::cli
