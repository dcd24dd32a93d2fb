// One plug-in instance: the effect module hosted in process by the host core for frames of one
// size, the parameter values the frei0r host set, and the frame update of either plug-in.
#pragma once

#include "frei0r/shell/params.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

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

	// A host may call one instance from several threads at once (MLT's `threads` property sends
	// each band of a frame through the same instance on a thread of its own): every call below
	// takes the instance's lock, so calls run one at a time.

	// f0r_set_param_value and f0r_get_param_value (see SetParam and GetParam in params.h).
	void SetParamValue(const void* param, int index);
	void GetParamValue(void* param, int index) const;

	// One frame at `time`: `in1` (and `in2` for the mixer) are width x height RGBA8888 pixels, `out`
	// the same. The mixer writes clip A with the wipe over clip B (A is in1, or in2 when swapped);
	// the filter writes in1 with the wipe; when the module fails, what PassThrough writes, and the
	// reason on stderr. A host that renders a frame in bands through this instance (two calls at
	// once, or two of one time with no value set between them whose frames lie whole bands apart) does not say where
	// a band lies in its frame: each band is rendered as a frame of its own, and stderr says why
	// once.
	void Update(double time, const uint32_t* in1, const uint32_t* in2, uint32_t* out);

private:
	struct Host;
	void Render(const uint32_t* in1, const uint32_t* in2, uint32_t* out);
	// Clip A over clip B (the mixer) or in1 (the filter), as at Completion 0.
	void PassThrough(const uint32_t* in1, const uint32_t* in2, uint32_t* out) const;
	// Whether this call shows a frame rendered in bands (see Update).
	bool InBands(double time, const uint32_t* in1, bool overlapped);

	PluginKind kind_;
	unsigned width_, height_;
	mutable std::mutex mutex_;
	F0rValues values_ = DefaultValues();
	std::unique_ptr<Host> host_;
	// The last update's time and first input, for telling bands of one frame apart from frames.
	double last_time_ = std::numeric_limits<double>::quiet_NaN();
	const uint32_t* last_in1_ = nullptr;
	bool told_bands_ = false;
};

}  // namespace tilvane::frei0r
