// The effect's controls: their declaration and the readers that sample a control at the frame
// being rendered. Indices, names and ranges are the published table (tilvane/controls.h).
#pragma once

#include "hostapi/pf_effect.h"
#include "tilvane/controls.h"

namespace tilvane {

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
