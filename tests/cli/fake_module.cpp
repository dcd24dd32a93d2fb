// A stand-in effect module for the command's tests: it declares the same seven controls as
// Tilvane but with Tiles valid from 2 to 9, and fails every render call with PF_Err 512 and a
// message that holds the host's time, so the tests can see that ranges come from the module, that
// failures are reported and where the host's time stands.
#include "hostapi/pf_effect.h"
#include "hostapi/pf_suites.h"

#include <cstdio>
#include <cstring>

namespace {

// Answers the host's setup commands like a working effect and then refuses to render. MainEntry
// dispatches each command: parameter setup registers the controls one by one through Declare, and
// the three render commands share Fail. PluginDataEntryFunction2 tells the host the name of that
// entry point. The module keeps no state between calls.
PF_Err Declare(PF_InData* in_data, PF_ParamType type, const char* name, A_long id, void (*fill)(PF_ParamDef&)) {
	PF_ParamDef def;
	std::memset(&def, 0, sizeof def);
	def.param_type = type;
	// Copies at most one byte less than the field holds; the cleared struct supplies the
	// terminating zero.
	std::strncpy(def.name, name, sizeof def.name - 1);
	def.uu.id = id;
	fill(def);
	return in_data->inter.add_param(in_data->effect_ref, -1, &def);
}

void Slider(PF_ParamDef& d, double lo, double hi, double dephault) {
	// Values are 16.16 fixed point, so a default of 75 is stored as 75 * 65536 = 4915200. The
	// valid range and the slider range are set alike.
	d.u.fd.valid_min = d.u.fd.slider_min = PF_Fixed(lo * 65536);
	d.u.fd.valid_max = d.u.fd.slider_max = PF_Fixed(hi * 65536);
	d.u.fd.value = d.u.fd.dephault = PF_Fixed(dephault * 65536);
	d.u.fd.precision = 1;
}

PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
	PF_Err err = PF_Err_NONE;
	if (!err) err = Declare(in, PF_Param_FIX_SLIDER, "Completion", 1, [](PF_ParamDef& d) { Slider(d, 0, 1, 0); });
	if (!err) {
		err = Declare(in, PF_Param_POINT, "Center", 2, [](PF_ParamDef& d) {
			d.u.td.x_value = d.u.td.y_value = d.u.td.x_dephault = d.u.td.y_dephault = 50 << 16;
		});
	}
	if (!err) err = Declare(in, PF_Param_ANGLE, "Rotation", 3, [](PF_ParamDef& d) { d.u.ad.value = d.u.ad.dephault = 45 << 16; });
	if (!err) err = Declare(in, PF_Param_FIX_SLIDER, "Border", 4, [](PF_ParamDef& d) { Slider(d, 30, 200, 75); });
	if (!err) err = Declare(in, PF_Param_FIX_SLIDER, "Tiles", 5, [](PF_ParamDef& d) { Slider(d, 2, 9, 3); });
	if (!err) {
		err = Declare(in, PF_Param_POPUP, "Shape", 6, [](PF_ParamDef& d) {
			d.u.pd.num_choices = 3;
			// Popup choices count from 1, so 2 selects Radial.
			d.u.pd.value = d.u.pd.dephault = 2;
			d.u.pd.u.namesptr = "Doors|Radial|Rectangular";
		});
	}
	if (!err) err = Declare(in, PF_Param_CHECKBOX, "", 7, [](PF_ParamDef& d) { d.u.bd.u.nameptr = "Reverse Transition"; });
	// Seven controls are declared, and the host's count also includes the input layer as parameter
	// 0, which makes 8. It is set only when all declarations succeeded.
	if (!err) out->num_params = 8;
	return err;
}

PF_Err Fail(const PF_InData* in, PF_OutData* out) {
	// The tests match the start of this text, so new values belong after "always fails". The casts
	// make the arguments fit the long formats whatever width the host's types have.
	std::snprintf(out->return_msg, sizeof out->return_msg,
	              "the fake module always fails (time %ld, step %ld, scale %lu) (pixel aspect %ld:%lu)", long(in->current_time),
	              long(in->time_step), (unsigned long)in->time_scale, long(in->pixel_aspect_ratio.num),
	              (unsigned long)in->pixel_aspect_ratio.den);
	return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                                                   PF_ParamDef*[], PF_LayerDef*, void*) {
	switch (cmd) {
		case PF_Cmd_GLOBAL_SETUP:
			out_data->my_version = PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 0);
			out_data->out_flags |= PF_OutFlag_DEEP_COLOR_AWARE;
			// Announcing smart rendering is what lets the host send the two smart commands below;
			// error_tests.cpp expects the pre-render to be the one that fails.
			out_data->out_flags2 |= PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
			return PF_Err_NONE;
		case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
		case PF_Cmd_RENDER:
		case PF_Cmd_SMART_PRE_RENDER:
		case PF_Cmd_SMART_RENDER: return Fail(in_data, out_data);
		default: return PF_Err_NONE;
	}
}

extern "C" __attribute__((visibility("default"))) PF_Err PluginDataEntryFunction2(
    PF_PluginDataPtr data, PF_PluginDataCB2 callback, SPBasicSuite*, const char*, const char*) {
	// The "MainEntry" string must match the exported function's name, which extern "C" keeps
	// unmangled for lookup.
	return callback(data, reinterpret_cast<const A_u_char*>("Fake Tilvane"), reinterpret_cast<const A_u_char*>("FAKE Tilvane"),
	                reinterpret_cast<const A_u_char*>("Transition"), reinterpret_cast<const A_u_char*>("MainEntry"),
	                0x65464b54, 13, 28, 0, reinterpret_cast<const A_u_char*>(""));
}
