// The plug-ins' parameters as the frei0r hosts see them (fractions from 0 to 1, a shape name and
// two switches), and their mapping onto the effect's controls as a host sets them.
#pragma once

#include "frei0r/api/frei0r_api.h"
#include "tilvane/controls.h"

#include <cstdint>

namespace tilvane::frei0r {

// The effect's host parameters (include/tilvane/controls.h) in their order, then the mixer's own.
enum F0rParam : int {
	F0R_COMPLETION = HOST_COMPLETION,
	F0R_CENTER_X = HOST_CENTER_X,
	F0R_CENTER_Y = HOST_CENTER_Y,
	F0R_ROTATION = HOST_ROTATION,
	F0R_BORDER = HOST_BORDER,
	F0R_TILES = HOST_TILES,
	F0R_SHAPE = HOST_SHAPE,
	F0R_REVERSE = HOST_REVERSE,
	F0R_SWAP = HOST_PARAM_COUNT,  // the mixer only
	F0R_PARAM_COUNT
};
constexpr int F0R_FILTER_PARAM_COUNT = F0R_SWAP;

struct F0rParamRow {
	F0rParam index;
	const char* name;
	int type;  // F0R_PARAM_*
	const char* explanation;
	double dephault;  // doubles and bools; the shape's default is F0R_SHAPE_DEFAULT
};

// frei0r's type for a host parameter's kind.
constexpr int F0rType(HostValue kind) {
	switch (kind) {
		case HostValue::NUMBER: return F0R_PARAM_DOUBLE;
		case HostValue::NAME: return F0R_PARAM_STRING;
		case HostValue::SWITCH: return F0R_PARAM_BOOL;
	}
	return F0R_PARAM_DOUBLE;
}

// A row of the control table as frei0r declares it; the explanation is frei0r's own text.
constexpr F0rParamRow F0rRow(HostParamId id, const char* explanation) {
	const HostParam& p = HostParamOf(id);
	return {F0rParam(id), p.f0r_name, F0rType(p.kind), explanation, p.kind == HostValue::NAME ? 0.0 : F0rDefault(p)};
}

inline constexpr F0rParamRow F0R_PARAMS[F0R_PARAM_COUNT] = {
    F0rRow(HOST_COMPLETION, "Completion, 0 to 1"),
    F0rRow(HOST_CENTER_X, "Center x as a fraction of the frame's width"),
    F0rRow(HOST_CENTER_Y, "Center y as a fraction of the frame's height"),
    F0rRow(HOST_ROTATION, "Rotation = 360 x value degrees (0.125 is 45)"),
    F0rRow(HOST_BORDER, "Border = 30 + 170 x value (45/170 is 75)"),
    F0rRow(HOST_TILES, "Tiles = 1 + 24 x value (0.375 is 10)"),
    F0rRow(HOST_SHAPE, "doors, radial or rectangular"),
    F0rRow(HOST_REVERSE, "Reverse Transition"),
    {F0R_SWAP, "swap", F0R_PARAM_BOOL, "Input 2 is the outgoing clip and input 1 the incoming one", 0.0},
};
// 45/170 is Border 75 exactly: 30 + 170 * (45.0 / 170.0) rounds to 75.0, where a decimal such as
// 0.264706 would give 75.00002.
static_assert(F0R_PARAMS[F0R_BORDER].dephault == 45.0 / 170.0);

// The shape names, in the order of the effect's "Shape" popup (value = position + 1).
inline constexpr const auto& F0R_SHAPE_NAMES = SHAPE_NAMES;
constexpr int F0R_SHAPE_DEFAULT = int(HostParamOf(HOST_SHAPE).mlt_default);  // radial

// An instance's parameter values as the host last set them, each within its range.
struct F0rValues {
	double fraction[F0R_SHAPE] = {};  // completion .. tiles, each 0..1
	int shape = F0R_SHAPE_DEFAULT;    // popup value, 1..3
	bool reverse = false;
	bool swap = false;
};

F0rValues DefaultValues();

// A host's double or bool clamped to 0..1 (bools: 0 or 1, true from 0.5), NaN giving the default.
double ClampFraction(double value, double dephault);
bool ToBool(double value, bool dephault);

// Applies a host's f0r_set_param_value; `param` as the host passed it (null is ignored). Indices
// outside 0..count-1 are ignored.
void SetParam(F0rValues& values, int count, const void* param, int index);
// Answers f0r_get_param_value: doubles and bools as double, the shape as a pointer to its name.
void GetParam(const F0rValues& values, int count, void* param, int index);

// The effect's controls as raw host values for a frame of width x height pixels: PF_Fixed for the
// sliders, the angle and the centre (in the frame's pixels), the popup value and the check box.
using ControlValues = RawControls;
ControlValues ToControls(const F0rValues& values, unsigned width, unsigned height);

}  // namespace tilvane::frei0r
