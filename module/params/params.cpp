// Declaration of the controls from the published control table, and the readers.
#include "params/params.h"

#include <cstring>

namespace tilvane {
namespace {

// Fills only the union member that the control's type selects. The memset leaves every other field
// at zero, and a type without a case keeps just its type, name and id.
PF_ParamDef MakeDefinition(const ControlSpec& control) {
	PF_ParamDef def;
	std::memset(&def, 0, sizeof def);
	def.param_type = control.type;
	std::strncpy(def.name, control.name, sizeof def.name - 1);  // the last byte stays 0 from the memset
	switch (control.type) {
		case PF_Param_FIX_SLIDER:
			def.u.fd.value = control.value;
			def.u.fd.dephault = control.dephault;
			def.u.fd.valid_min = control.valid_min;
			def.u.fd.valid_max = control.valid_max;
			def.u.fd.slider_min = control.slider_min;
			def.u.fd.slider_max = control.slider_max;
			def.u.fd.precision = control.precision;
			def.u.fd.display_flags = control.display_flags;
			break;
		case PF_Param_POINT:
			def.u.td.x_value = def.u.td.y_value = control.value;
			def.u.td.x_dephault = def.u.td.y_dephault = control.dephault;
			break;
		case PF_Param_ANGLE:
			def.u.ad.value = control.value;
			def.u.ad.dephault = control.dephault;
			break;
		case PF_Param_POPUP:
			def.u.pd.value = control.value;
			def.u.pd.dephault = A_short(control.dephault);
			def.u.pd.num_choices = control.num_choices;
			// Only the pointer is stored, so the text must outlive the host's use of the
			// definition.
			def.u.pd.u.namesptr = control.text;
			break;
		case PF_Param_CHECKBOX:
			def.u.bd.value = control.value;
			def.u.bd.dephault = PF_Boolean(control.dephault);
			def.u.bd.u.nameptr = control.text;
			break;
	}
	// The host matches saved values to controls by this id, so renumbering an index would break
	// existing projects.
	def.uu.id = control.index;
	return def;
}

// Checks the control out at the frame's own time and back in; the host's results are not examined.
PF_ParamDef Sample(PF_InData* in_data, PF_ParamIndex index) {
	PF_ParamDef def;
	std::memset(&def, 0, sizeof def);
	in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
	                              in_data->time_step, in_data->time_scale, &def);
	// Copied before the check-in hands def back to the host, after which its contents must not be
	// relied on.
	PF_ParamDef kept = def;
	in_data->inter.checkin_param(in_data->effect_ref, &def);
	return kept;
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
	for (const ControlSpec& control : CONTROLS) {
		PF_ParamDef def = MakeDefinition(control);
		// Index -1 appends, so the order of CONTROLS fixes each control's index. The first error
		// ends the setup with num_params unset.
		if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;
	}
	// The count includes the input layer, which the host adds itself at index 0.
	out_data->num_params = PARAM_COUNT;
	return PF_Err_NONE;
}

double ReadFixedParam(PF_InData* in_data, PF_ParamIndex index) {
	const PF_ParamDef def = Sample(in_data, index);
	// Angles and sliders keep their value in different union members. A raw 2949120 reads as 45.0,
	// and 32768 as 0.5.
	const PF_Fixed raw = def.param_type == PF_Param_ANGLE ? def.u.ad.value : def.u.fd.value;
	return raw / 65536.0;
}

bool ReadCheckboxParam(PF_InData* in_data, PF_ParamIndex index) {
	return Sample(in_data, index).u.bd.value != 0;
}

PointValue ReadPointParam(PF_InData* in_data, PF_ParamIndex index) {
	const PF_ParamDef def = Sample(in_data, index);
	return {def.u.td.x_value, def.u.td.y_value};
}

A_long ReadPopupParam(PF_InData* in_data, PF_ParamIndex index) {
	// The host numbers popup choices from 1, so the 0 of a failed check-out matches no choice.
	return Sample(in_data, index).u.pd.value;
}

}  // namespace tilvane
