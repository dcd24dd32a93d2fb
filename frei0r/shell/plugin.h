// The frei0r shell shared by both plug-ins: what each exported f0r_* function does, given the
// plug-in's description. No exception leaves these functions; a plug-in's exports forward to them.
#pragma once

#include "frei0r/api/frei0r_api.h"
#include "frei0r/shell/instance.h"

namespace tilvane::frei0r {

struct PluginDescription {
	PluginKind kind;
	const char* name;         // as the hosts list it: "Tilvane", "Tilvane alpha"
	const char* explanation;
};

void GetPluginInfo(const PluginDescription& plugin, f0r_plugin_info_t* info);
void GetParamInfo(const PluginDescription& plugin, f0r_param_info_t* info, int param_index);
// Null for a size of 0 or above F0R_MAX_SIDE, or when the module cannot be set up.
f0r_instance_t Construct(const PluginDescription& plugin, unsigned width, unsigned height);
void Destruct(f0r_instance_t instance);
void SetParamValue(f0r_instance_t instance, f0r_param_t param, int param_index);
void GetParamValue(f0r_instance_t instance, f0r_param_t param, int param_index);
// in2 is ignored by the filter. A null instance or frame does nothing. Safe to call from several
// threads at once on one instance, as every call here is.
void Update(f0r_instance_t instance, double time, const uint32_t* in1, const uint32_t* in2, uint32_t* out);

}  // namespace tilvane::frei0r
