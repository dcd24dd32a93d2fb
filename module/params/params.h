// The effect's controls: their indices (stored by the host in projects), their declaration, and
// the readers that sample a control at the frame being rendered.
#pragma once

#include "hostapi/pf_effect.h"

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

struct PointValue {
	PF_Fixed x;  // raw, buffer coordinates at the current downsampling
	PF_Fixed y;
};

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);

// Each reader checks the control out at in_data->current_time and checks it back in. A failed
// check-out reads as a zero-cleared definition: 0, false or (0, 0).
double ReadFixedParam(PF_InData* in_data, PF_ParamIndex index);  // slider or angle, raw / 65536
bool ReadCheckboxParam(PF_InData* in_data, PF_ParamIndex index);
PointValue ReadPointParam(PF_InData* in_data, PF_ParamIndex index);
A_long ReadPopupParam(PF_InData* in_data, PF_ParamIndex index);

}  // namespace tilvane
