// One plug-in instance: the effect module hosted in process by the host core for frames of one
// size, the parameter values the frei0r host set, and the frame update of either plug-in.
#pragma once

#include "frei0r/shell/params.h"

#include <cstdint>
#include <memory>

namespace tilvane::frei0r {

enum class PluginKind {
	MIXER2,  // tilvane: the wipe on clip A, composited over clip B
	FILTER,  // tilvane_alpha: the wipe alone
};

// The largest frame side the effect's coordinates hold (a PF_Fixed centre of up to 30000 pixels).
constexpr unsigned F0R_MAX_SIDE = 30000;

class Instance {
public:
	// Sets the module up for frames of width x height (1 .. F0R_MAX_SIDE each); throws on failure.
	Instance(PluginKind kind, unsigned width, unsigned height);
	~Instance();
	Instance(const Instance&) = delete;
	Instance& operator=(const Instance&) = delete;

	PluginKind Kind() const { return kind_; }
	int ParamCount() const { return kind_ == PluginKind::MIXER2 ? F0R_PARAM_COUNT : F0R_FILTER_PARAM_COUNT; }
	F0rValues& Values() { return values_; }
	const F0rValues& Values() const { return values_; }

	// One frame: `in1` (and `in2` for the mixer) are width x height RGBA8888 pixels, `out` the same.
	// The mixer writes clip A with the wipe over clip B (A is in1, or in2 when swapped); the filter
	// writes in1 with the wipe. Throws when the module fails.
	void Update(const uint32_t* in1, const uint32_t* in2, uint32_t* out);

	// What Update writes when the module has failed: clip A over clip B (the mixer) or in1 (the
	// filter), as at Completion 0.
	void PassThrough(const uint32_t* in1, const uint32_t* in2, uint32_t* out) const;

private:
	struct Host;
	PluginKind kind_;
	unsigned width_, height_;
	F0rValues values_ = DefaultValues();
	std::unique_ptr<Host> host_;
};

}  // namespace tilvane::frei0r
