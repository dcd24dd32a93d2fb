// The effect's seven controls as the host stores them in projects: indices, types, names, ranges,
// defaults and the shape values. One table, read by the module's declaration and by every host,
// tool, test and benchmark that sets or checks a control.
#pragma once

#include "hostapi/pf_effect.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tilvane {

enum ParamIndex : PF_ParamIndex {
	PARAM_INPUT = 0,  // the host's input layer; not declared by the effect
	PARAM_COMPLETION,
	PARAM_CENTER,
	PARAM_ROTATION,
	PARAM_BORDER,
	PARAM_TILES,
	PARAM_SHAPE,
	PARAM_REVERSE,
	PARAM_COUNT
};

// Popup values are 1-based.
enum Shape : A_long { SHAPE_DOORS = 1, SHAPE_RADIAL = 2, SHAPE_RECTANGULAR = 3 };

constexpr PF_Fixed FIXED_ONE = 0x10000;

// A value in a control's units as the raw PF_Fixed every host here sets: the nearest, ties away from
// zero (lround's rounding). The caller keeps the value within what a PF_Fixed holds.
inline PF_Fixed NearestFixed(double v) { return PF_Fixed(std::lround(v * 65536.0)); }

// One declared control. Raw values are PF_Fixed for sliders, the angle and the point, plain
// integers for the popup and the check box.
struct ControlSpec {
	ParamIndex index;
	PF_ParamType type;
	const char* name;
	A_long value;
	A_long dephault;
	PF_Fixed valid_min = 0, valid_max = 0;    // fixed sliders
	PF_Fixed slider_min = 0, slider_max = 0;  // fixed sliders
	A_short precision = 0;
	A_short display_flags = 0;
	const char* text = nullptr;  // the popup's choices or the check box's label
	A_short num_choices = 0;
};

// In index order, PARAM_COMPLETION first.
inline constexpr ControlSpec CONTROLS[] = {
    {PARAM_COMPLETION, PF_Param_FIX_SLIDER, "Completion", 0, 0, 0, FIXED_ONE, 0, FIXED_ONE, 1,
     PF_ValueDisplayFlag_PERCENT},
    // The host reads a point's default as a percentage of the layer: 50, 50 is its centre.
    {PARAM_CENTER, PF_Param_POINT, "Center", 50 * FIXED_ONE, 50 * FIXED_ONE},
    {PARAM_ROTATION, PF_Param_ANGLE, "Rotation", 45 * FIXED_ONE, 45 * FIXED_ONE},
    {PARAM_BORDER, PF_Param_FIX_SLIDER, "Border", 75 * FIXED_ONE, 75 * FIXED_ONE, 30 * FIXED_ONE,
     200 * FIXED_ONE, 40 * FIXED_ONE, 100 * FIXED_ONE, 1, PF_ValueDisplayFlag_NONE},
    {PARAM_TILES, PF_Param_FIX_SLIDER, "Tiles", 10 * FIXED_ONE, 10 * FIXED_ONE, 1 * FIXED_ONE,
     25 * FIXED_ONE, 1 * FIXED_ONE, 20 * FIXED_ONE, 1, PF_ValueDisplayFlag_NONE},
    {PARAM_SHAPE, PF_Param_POPUP, "Shape", SHAPE_RADIAL, SHAPE_RADIAL, 0, 0, 0, 0, 0, 0,
     "Doors|Radial|Rectangular", 3},
    // The check box's name is empty; the host shows its label beside it.
    {PARAM_REVERSE, PF_Param_CHECKBOX, "", 0, 0, 0, 0, 0, 0, 0, 0, "Reverse Transition"},
};
inline constexpr size_t CONTROL_COUNT = sizeof CONTROLS / sizeof CONTROLS[0];
static_assert(CONTROL_COUNT == PARAM_COUNT - 1);

// The control at `index` (PARAM_COMPLETION .. PARAM_REVERSE).
constexpr const ControlSpec& Control(ParamIndex index) { return CONTROLS[size_t(index) - 1]; }

constexpr bool ControlsInIndexOrder() {
	for (size_t i = 0; i < CONTROL_COUNT; ++i) {
		if (size_t(CONTROLS[i].index) != i + 1) return false;
	}
	return true;
}
static_assert(ControlsInIndexOrder());

// The controls as raw host values, as a shell that hosts the effect sets them: PF_Fixed for the
// sliders, the angle and the point (in buffer pixels at the current downsampling, as the host
// delivers a point), the popup's value (1-based) and the check box's 0 or 1.
struct RawControls {
	int32_t completion, center_x, center_y, rotation, border, tiles;
	int32_t shape;
	int32_t reverse;
};

// ---- Each host's units -------------------------------------------------------------------------
// Hosts other than an After Effects-compatible one (which stores the raw values above) keep the
// controls in units of their own. A host parameter is one value such a host stores: the point
// control is two of them (x and y), every other control one. Each row holds, beside each other,
// what the command line, frei0r, MLT and Kdenlive call it and how their values map onto the
// control; the descriptions those hosts load are checked against it by tests
// (tests/frei0r/description_tests.cpp for frei0r's MLT descriptions).
//
// - natural units, also MLT's: Completion 0..1, the centre as a fraction of the frame's width or
//   height (0.5 its middle), Rotation in degrees, Border 30..200, Tiles 1..25, Shape by name (value
//   1..3, the popup's), Reverse 0 or 1. `mlt_min`, `mlt_max` and `mlt_default` are in these units;
//   the defaults are the module's declared ones.
// - the command line: `cli_flag`, in natural units except the centre (`--center X,Y`, both axes one
//   option, in layer pixels) and Reverse (a flag without a value); the ranges it checks are the
//   ones the module declares, read at set-up.
// - frei0r: `f0r_name`; a NUMBER is an f0r double from 0 to 1, natural = f0r_offset + f0r_span x
//   value (F0rToNatural, F0rFromNatural), a NAME an f0r string (SHAPE_NAMES, any case), a SWITCH an
//   f0r bool (true from 0.5).
// - Kdenlive: `default` in MLT units, `min` and `max` in display units, display = MLT value x
//   `kdenlive_factor` (KdenliveMin, KdenliveMax); `kdenlive_suffix` and `kdenlive_decimals` for the
//   panel. A keyframed default keeps only its first key in Kdenlive and a keyframe string is cut
//   when the composition is resized, so a row that `follows_transition` (Completion) gets no
//   default there.
// - `follows_transition`: a host that knows the transition's position (MLT's native transition)
//   runs the value from mlt_min at the transition's first frame to mlt_max at its last when the
//   property is not set.

enum HostParamId : int {
	HOST_COMPLETION = 0,
	HOST_CENTER_X,
	HOST_CENTER_Y,
	HOST_ROTATION,
	HOST_BORDER,
	HOST_TILES,
	HOST_SHAPE,
	HOST_REVERSE,
	HOST_PARAM_COUNT
};

enum class HostValue {
	NUMBER,  // a number in natural units
	NAME,    // a shape by name (SHAPE_NAMES)
	SWITCH,  // 0 or 1
};

struct HostParam {
	HostParamId id;
	ParamIndex control;
	int axis;  // the point's 0 (x) or 1 (y); 0 for the other controls
	HostValue kind;
	const char* title;        // as hosts list it
	const char* description;  // one sentence, for hosts' descriptions
	// Natural units (MLT's).
	const char* mlt_name;
	double mlt_min, mlt_max, mlt_default;
	bool follows_transition;
	// The command line.
	const char* cli_flag;
	// frei0r.
	const char* f0r_name;
	double f0r_offset, f0r_span;  // NUMBER: natural = f0r_offset + f0r_span x value
	// Kdenlive.
	double kdenlive_factor;
	const char* kdenlive_suffix;
	int kdenlive_decimals;
};

// The shape names hosts use, lower case, in the order of the "Shape" popup (value = position + 1).
inline constexpr const char* SHAPE_NAMES[] = {"doors", "radial", "rectangular"};

// The popup value of a shape named in any case ("Doors", "radial"); 0 for a null or unknown name.
inline A_long ShapeFromName(const char* name) {
	if (!name) return 0;
	for (size_t i = 0; i < std::size(SHAPE_NAMES); ++i) {
		const char* a = name;
		const char* b = SHAPE_NAMES[i];
		while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == *b) ++a, ++b;
		if (!*a && !*b) return A_long(i + 1);
	}
	return 0;
}

// In HostParamId order; the order of the frei0r parameters.
inline constexpr HostParam HOST_PARAMS[] = {
    {HOST_COMPLETION, PARAM_COMPLETION, 0, HostValue::NUMBER, "Completion",
     "Completion, 0 to 1: 0 shows the outgoing clip whole, 1 has wiped it away.", "completion", 0.0, 1.0, 0.0, true,
     "--completion", "completion", 0.0, 1.0, 100.0, "%", 1},
    {HOST_CENTER_X, PARAM_CENTER, 0, HostValue::NUMBER, "Center X", "Center x as a fraction of the frame's width.",
     "center_x", 0.0, 1.0, 0.5, false, "--center", "center_x", 0.0, 1.0, 100.0, "%", 1},
    {HOST_CENTER_Y, PARAM_CENTER, 1, HostValue::NUMBER, "Center Y", "Center y as a fraction of the frame's height.",
     "center_y", 0.0, 1.0, 0.5, false, "--center", "center_y", 0.0, 1.0, 100.0, "%", 1},
    {HOST_ROTATION, PARAM_ROTATION, 0, HostValue::NUMBER, "Rotation", "Rotation of the tile grid in degrees.",
     "rotation", 0.0, 360.0, 45.0, false, "--rotation", "rotation", 0.0, 360.0, 1.0, "°", 1},
    {HOST_BORDER, PARAM_BORDER, 0, HostValue::NUMBER, "Border",
     "Width of the band of tiles, as a percentage of the frame's width.", "border", 30.0, 200.0, 75.0, false,
     "--border", "border", 30.0, 170.0, 1.0, "", 1},
    {HOST_TILES, PARAM_TILES, 0, HostValue::NUMBER, "Tiles", "Tiles across the frame's width.", "tiles", 1.0, 25.0,
     10.0, false, "--tiles", "tiles", 1.0, 24.0, 1.0, "", 1},
    {HOST_SHAPE, PARAM_SHAPE, 0, HostValue::NAME, "Shape", "Shape of the front: doors, radial or rectangular.",
     "shape", 1.0, 3.0, 2.0, false, "--shape", "shape", 0.0, 1.0, 1.0, "", 0},
    {HOST_REVERSE, PARAM_REVERSE, 0, HostValue::SWITCH, "Reverse Transition",
     "The front travels inwards from beyond the farthest corner.", "reverse", 0.0, 1.0, 0.0, false, "--reverse",
     "reverse", 0.0, 1.0, 1.0, "", 0},
};
inline constexpr size_t HOST_PARAM_TABLE_SIZE = sizeof HOST_PARAMS / sizeof HOST_PARAMS[0];
static_assert(HOST_PARAM_TABLE_SIZE == HOST_PARAM_COUNT);

constexpr const HostParam& HostParamOf(HostParamId id) { return HOST_PARAMS[size_t(id)]; }

// frei0r's 0..1 value of a NUMBER row and back. F0rFromNatural of a default is exact where the
// division is (Border 75 is 45/170: 30 + 170 x (45.0 / 170.0) rounds back to 75.0).
constexpr double F0rToNatural(const HostParam& p, double value) { return p.f0r_offset + p.f0r_span * value; }
constexpr double F0rFromNatural(const HostParam& p, double natural) { return (natural - p.f0r_offset) / p.f0r_span; }
// frei0r's default: the 0..1 value of a NUMBER, the popup value of the NAME, 0 or 1 for a SWITCH.
constexpr double F0rDefault(const HostParam& p) {
	return p.kind == HostValue::NUMBER ? F0rFromNatural(p, p.mlt_default) : p.mlt_default;
}

// Kdenlive's range in display units.
constexpr double KdenliveMin(const HostParam& p) { return p.mlt_min * p.kdenlive_factor; }
constexpr double KdenliveMax(const HostParam& p) { return p.mlt_max * p.kdenlive_factor; }

// The module's declared default in natural units, from the declaration (a PF_Fixed, the point's as a
// percentage, the popup's and check box's values as they are).
constexpr double DeclaredDefault(const HostParam& p) {
	const ControlSpec& c = Control(p.control);
	switch (c.type) {
		case PF_Param_POINT: return c.dephault / 65536.0 / 100.0;
		case PF_Param_POPUP:
		case PF_Param_CHECKBOX: return double(c.dephault);
		default: return c.dephault / 65536.0;
	}
}

constexpr bool SameLowerCase(const char* lower, const char* any, size_t n) {
	for (size_t i = 0; i < n; ++i) {
		const char c = any[i] >= 'A' && any[i] <= 'Z' ? char(any[i] - 'A' + 'a') : any[i];
		if (c != lower[i] || c == 0) return false;
	}
	return true;
}

// The popup's choices are SHAPE_NAMES in another case, joined by '|'.
constexpr bool ShapeNamesArePopupChoices() {
	const char* choices = Control(PARAM_SHAPE).text;
	for (const char* name : SHAPE_NAMES) {
		size_t n = 0;
		while (name[n]) ++n;
		if (!SameLowerCase(name, choices, n)) return false;
		choices += n;
		if (*choices == '|') ++choices;
	}
	return *choices == 0;
}

constexpr bool HostParamsMatchDeclaration() {
	for (size_t i = 0; i < HOST_PARAM_TABLE_SIZE; ++i) {
		const HostParam& p = HOST_PARAMS[i];
		if (size_t(p.id) != i) return false;
		if (p.mlt_default != DeclaredDefault(p)) return false;
		if (p.mlt_default < p.mlt_min || p.mlt_default > p.mlt_max) return false;
		if (p.kind == HostValue::NUMBER &&
		    (F0rToNatural(p, 0.0) != p.mlt_min || F0rToNatural(p, 1.0) != p.mlt_max ||
		     F0rToNatural(p, F0rDefault(p)) != p.mlt_default)) {
			return false;
		}
		const ControlSpec& c = Control(p.control);
		// A fixed slider's host range is the one it declares as valid.
		if (c.type == PF_Param_FIX_SLIDER && (p.mlt_min * 65536.0 != c.valid_min || p.mlt_max * 65536.0 != c.valid_max)) {
			return false;
		}
	}
	return Control(PARAM_SHAPE).num_choices == A_short(sizeof SHAPE_NAMES / sizeof SHAPE_NAMES[0]) &&
	       HostParamOf(HOST_SHAPE).mlt_max == double(Control(PARAM_SHAPE).num_choices) && ShapeNamesArePopupChoices();
}
static_assert(HostParamsMatchDeclaration());


}  // namespace tilvane
