// The declared controls as data: one row per control, in index order.
#pragma once

#include "params/params.h"

namespace tilvane {

constexpr PF_Fixed FIXED_ONE = 0x10000;

struct ParamSpec {
	ParamIndex index;
	PF_ParamType type;
	const char* name;
	A_long value;    // raw: PF_Fixed for sliders, angle and point; plain integer for popup and check box
	A_long dephault;
	PF_Fixed valid_min = 0, valid_max = 0;    // fixed sliders
	PF_Fixed slider_min = 0, slider_max = 0;  // fixed sliders
	A_short precision = 0;
	A_short display_flags = 0;
	const char* text = nullptr;  // the popup's choices or the check box's label
	A_short num_choices = 0;
};

inline constexpr ParamSpec PARAM_TABLE[] = {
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
static_assert(sizeof PARAM_TABLE / sizeof PARAM_TABLE[0] == PARAM_COUNT - 1);

}  // namespace tilvane
