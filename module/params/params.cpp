// Declaration of the controls from the parameter table, and the readers.
#include "params/params.h"

#include "params/param_table.h"

#include <cstring>

namespace tilvane {
namespace {

PF_ParamDef MakeDefinition(const ParamSpec& spec) {
	PF_ParamDef def;
	std::memset(&def, 0, sizeof def);
	def.param_type = spec.type;
	std::strncpy(def.name, spec.name, sizeof def.name - 1);  // the last byte stays 0 from the memset
	switch (spec.type) {
		case PF_Param_FIX_SLIDER:
			def.u.fd.value = spec.value;
			def.u.fd.dephault = spec.dephault;
			def.u.fd.valid_min = spec.valid_min;
			def.u.fd.valid_max = spec.valid_max;
			def.u.fd.slider_min = spec.slider_min;
			def.u.fd.slider_max = spec.slider_max;
			def.u.fd.precision = spec.precision;
			def.u.fd.display_flags = spec.display_flags;
			break;
		case PF_Param_POINT:
			def.u.td.x_value = def.u.td.y_value = spec.value;
			def.u.td.x_dephault = def.u.td.y_dephault = spec.dephault;
			break;
		case PF_Param_ANGLE:
			def.u.ad.value = spec.value;
			def.u.ad.dephault = spec.dephault;
			break;
		case PF_Param_POPUP:
			def.u.pd.value = spec.value;
			def.u.pd.dephault = A_short(spec.dephault);
			def.u.pd.num_choices = spec.num_choices;
			def.u.pd.u.namesptr = spec.text;
			break;
		case PF_Param_CHECKBOX:
			def.u.bd.value = spec.value;
			def.u.bd.dephault = PF_Boolean(spec.dephault);
			def.u.bd.u.nameptr = spec.text;
			break;
	}
	def.uu.id = spec.index;
	return def;
}

// Checks the control out at the frame's own time and back in; the host's results are not examined.
PF_ParamDef Sample(PF_InData* in_data, PF_ParamIndex index) {
	PF_ParamDef def;
	std::memset(&def, 0, sizeof def);
	in_data->inter.checkout_param(in_data->effect_ref, index, in_data->current_time,
	                              in_data->time_step, in_data->time_scale, &def);
	PF_ParamDef kept = def;
	in_data->inter.checkin_param(in_data->effect_ref, &def);
	return kept;
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
	for (const ParamSpec& spec : PARAM_TABLE) {
		PF_ParamDef def = MakeDefinition(spec);
		if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) return err;
	}
	out_data->num_params = PARAM_COUNT;
	return PF_Err_NONE;
}

double ReadFixedParam(PF_InData* in_data, PF_ParamIndex index) {
	const PF_ParamDef def = Sample(in_data, index);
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
	return Sample(in_data, index).u.pd.value;
}

}  // namespace tilvane
