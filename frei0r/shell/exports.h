// Defines the eight f0r_* functions of one plug-in, forwarding to the shell, for the plug-in
// described by `plugin` (a PluginDescription constant in the including file). Include once, in the
// plug-in's own source; these are the only symbols a plug-in file exports (exports.map).
#pragma once

#include "frei0r/shell/plugin.h"

#include <type_traits>

// Generates a plug-in's C entry points as thin forwards to the shell. The information calls and
// f0r_construct pass on the description named by the including file, while the later calls carry
// only the instance handle, so whatever f0r_construct returned must already identify the plug-in.
// f0r_init reports success with 1 and f0r_deinit does nothing, so neither sets up shared state. C
// linkage keeps the names unmangled for a host that looks them up by name, and default visibility
// keeps them exported even when the build hides other symbols.
#define TILVANE_F0R_EXPORT extern "C" __attribute__((visibility("default")))

// Expand this at namespace scope and once per plug-in, since a second expansion in the same binary
// would define the same C symbols again. `plugin` is pasted as text into three function bodies, so
// it must name something visible at that point and is evaluated on each call. The assertion at the
// end compares every generated signature with its type in frei0r_api.h: C symbols carry no
// parameter types, so changing param_index to unsigned, say, would still link, but here it stops
// the build. f0r_update and f0r_update2 are neither defined nor checked by this macro. The
// expansion ends with its own semicolon.
#define TILVANE_F0R_DEFINE_EXPORTS(plugin)                                                                     \
	TILVANE_F0R_EXPORT int f0r_init() { return 1; }                                                             \
	TILVANE_F0R_EXPORT void f0r_deinit() {}                                                                     \
	TILVANE_F0R_EXPORT void f0r_get_plugin_info(tilvane::frei0r::f0r_plugin_info_t* info) {                     \
		tilvane::frei0r::GetPluginInfo(plugin, info);                                                           \
	}                                                                                                           \
	TILVANE_F0R_EXPORT void f0r_get_param_info(tilvane::frei0r::f0r_param_info_t* info, int param_index) {      \
		tilvane::frei0r::GetParamInfo(plugin, info, param_index);                                               \
	}                                                                                                           \
	TILVANE_F0R_EXPORT tilvane::frei0r::f0r_instance_t f0r_construct(unsigned int width, unsigned int height) { \
		return tilvane::frei0r::Construct(plugin, width, height);                                               \
	}                                                                                                           \
	TILVANE_F0R_EXPORT void f0r_destruct(tilvane::frei0r::f0r_instance_t instance) {                            \
		tilvane::frei0r::Destruct(instance);                                                                    \
	}                                                                                                           \
	TILVANE_F0R_EXPORT void f0r_set_param_value(tilvane::frei0r::f0r_instance_t instance,                       \
	                                            tilvane::frei0r::f0r_param_t param, int param_index) {          \
		tilvane::frei0r::SetParamValue(instance, param, param_index);                                           \
	}                                                                                                           \
	TILVANE_F0R_EXPORT void f0r_get_param_value(tilvane::frei0r::f0r_instance_t instance,                       \
	                                            tilvane::frei0r::f0r_param_t param, int param_index) {          \
		tilvane::frei0r::GetParamValue(instance, param, param_index);                                           \
	}                                                                                                           \
	static_assert(std::is_same_v<decltype(f0r_init), tilvane::frei0r::f0r_init_f> &&                            \
	              std::is_same_v<decltype(f0r_deinit), tilvane::frei0r::f0r_deinit_f> &&                        \
	              std::is_same_v<decltype(f0r_get_plugin_info), tilvane::frei0r::f0r_get_plugin_info_f> &&      \
	              std::is_same_v<decltype(f0r_get_param_info), tilvane::frei0r::f0r_get_param_info_f> &&        \
	              std::is_same_v<decltype(f0r_construct), tilvane::frei0r::f0r_construct_f> &&                  \
	              std::is_same_v<decltype(f0r_destruct), tilvane::frei0r::f0r_destruct_f> &&                    \
	              std::is_same_v<decltype(f0r_set_param_value), tilvane::frei0r::f0r_set_param_value_f> &&      \
	              std::is_same_v<decltype(f0r_get_param_value), tilvane::frei0r::f0r_get_param_value_f>);
