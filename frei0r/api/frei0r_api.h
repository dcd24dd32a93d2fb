// The frei0r plug-in interface (version 1.2) as a plug-in sees it: the info records, the parameter
// value types, the constants and the types of the f0r_* functions a plug-in exports. Declared here
// from the interface's published definition; the shipped plug-ins never include the system's
// frei0r.h. Constants and records sit in a namespace so that a translation unit can see both
// declarations side by side.
#pragma once

#include <cstdint>

namespace tilvane::frei0r {

constexpr int FREI0R_MAJOR_VERSION = 1;
constexpr int FREI0R_MINOR_VERSION = 2;

// f0r_plugin_info_t::plugin_type
constexpr int F0R_PLUGIN_TYPE_FILTER = 0;
constexpr int F0R_PLUGIN_TYPE_SOURCE = 1;
constexpr int F0R_PLUGIN_TYPE_MIXER2 = 2;
constexpr int F0R_PLUGIN_TYPE_MIXER3 = 3;

// f0r_plugin_info_t::color_model. RGBA8888 is four bytes per pixel in memory order red, green,
// blue, alpha, straight (unpremultiplied) alpha; rows follow each other without padding.
constexpr int F0R_COLOR_MODEL_BGRA8888 = 0;
constexpr int F0R_COLOR_MODEL_RGBA8888 = 1;
constexpr int F0R_COLOR_MODEL_PACKED32 = 2;

// f0r_param_info_t::type
constexpr int F0R_PARAM_BOOL = 0;
constexpr int F0R_PARAM_DOUBLE = 1;
constexpr int F0R_PARAM_COLOR = 2;
constexpr int F0R_PARAM_POSITION = 3;
constexpr int F0R_PARAM_STRING = 4;

struct f0r_plugin_info {
	const char* name;
	const char* author;
	int plugin_type;
	int color_model;
	int frei0r_version;  // FREI0R_MAJOR_VERSION the plug-in was written for
	int major_version;   // the plug-in's own version
	int minor_version;
	int num_params;
	const char* explanation;
};
using f0r_plugin_info_t = f0r_plugin_info;

struct f0r_param_info {
	const char* name;
	int type;  // F0R_PARAM_*
	const char* explanation;
};
using f0r_param_info_t = f0r_param_info;

// What an f0r_param_t points to, by parameter type. A bool is a double, true at 0.5 and above.
using f0r_param_bool = double;
using f0r_param_double = double;
struct f0r_param_color {
	float r, g, b;
};
using f0r_param_color_t = f0r_param_color;
struct f0r_param_position {
	double x, y;
};
using f0r_param_position_t = f0r_param_position;
// A string parameter's f0r_param_t points to a char* (set: the host's string, which the plug-in
// copies; get: the plug-in writes a pointer to its own copy, valid until the next call).
using f0r_param_string = char*;

using f0r_instance_t = void*;
using f0r_param_t = void*;

// The exported functions' types. A frame is width * height uint32_t pixels in the colour model's
// byte order; time is in seconds.
using f0r_init_f = int();
using f0r_deinit_f = void();
using f0r_get_plugin_info_f = void(f0r_plugin_info_t* info);
using f0r_get_param_info_f = void(f0r_param_info_t* info, int param_index);
using f0r_construct_f = f0r_instance_t(unsigned int width, unsigned int height);
using f0r_destruct_f = void(f0r_instance_t instance);
using f0r_set_param_value_f = void(f0r_instance_t instance, f0r_param_t param, int param_index);
using f0r_get_param_value_f = void(f0r_instance_t instance, f0r_param_t param, int param_index);
using f0r_update_f = void(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe);
using f0r_update2_f = void(f0r_instance_t instance, double time, const uint32_t* inframe1,
                           const uint32_t* inframe2, const uint32_t* inframe3, uint32_t* outframe);

}  // namespace tilvane::frei0r
