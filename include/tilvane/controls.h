// The effect's seven controls as the host stores them in projects: indices, types, names, ranges,
// defaults and the shape values. One table, read by the module's declaration and by every host,
// tool, test and benchmark that sets or checks a control.
#pragma once

#include "hostapi/pf_effect.h"

#include <cstddef>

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

}  // namespace tilvane
