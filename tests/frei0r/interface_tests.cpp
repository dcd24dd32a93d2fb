// The project's declaration of the frei0r interface against the system's frei0r.h (frei0r-plugins-dev):
// the same constants, record layouts, value types and function signatures. The system header is
// included here only, never by the plug-ins.
#include "frei0r/api/frei0r_api.h"

#include <cstddef>
#include <type_traits>

namespace ours = tilvane::frei0r;

namespace {
// Taken before the system header defines macros of the same names.
struct Constant {
	// Printed when a comparison fails, so the message names the constant and not just its
	// position.
	const char* name;
	int value;
};
// The initialisers have to be evaluated before frei0r.h is included. Once its macros exist, the
// preprocessor would replace the name after "ours::" with a number and the line would no longer
// compile. Entries pair by position with the system array in the test below, so both lists keep
// the same order.
constexpr Constant OUR_CONSTANTS[] = {
    {"FREI0R_MAJOR_VERSION", ours::FREI0R_MAJOR_VERSION},
    {"FREI0R_MINOR_VERSION", ours::FREI0R_MINOR_VERSION},
    {"F0R_PLUGIN_TYPE_FILTER", ours::F0R_PLUGIN_TYPE_FILTER},
    {"F0R_PLUGIN_TYPE_SOURCE", ours::F0R_PLUGIN_TYPE_SOURCE},
    {"F0R_PLUGIN_TYPE_MIXER2", ours::F0R_PLUGIN_TYPE_MIXER2},
    {"F0R_PLUGIN_TYPE_MIXER3", ours::F0R_PLUGIN_TYPE_MIXER3},
    {"F0R_COLOR_MODEL_BGRA8888", ours::F0R_COLOR_MODEL_BGRA8888},
    {"F0R_COLOR_MODEL_RGBA8888", ours::F0R_COLOR_MODEL_RGBA8888},
    {"F0R_COLOR_MODEL_PACKED32", ours::F0R_COLOR_MODEL_PACKED32},
    {"F0R_PARAM_BOOL", ours::F0R_PARAM_BOOL},
    {"F0R_PARAM_DOUBLE", ours::F0R_PARAM_DOUBLE},
    {"F0R_PARAM_COLOR", ours::F0R_PARAM_COLOR},
    {"F0R_PARAM_POSITION", ours::F0R_PARAM_POSITION},
    {"F0R_PARAM_STRING", ours::F0R_PARAM_STRING},
};
}  // namespace

#include <frei0r.h>

#include <gtest/gtest.h>

namespace {

TEST(Frei0rInterface, ConstantsEqualTheSystemHeaders) {
	// Here the bare names are the system header's macros, listed in the order of OUR_CONSTANTS.
	const int system[] = {
	    FREI0R_MAJOR_VERSION,     FREI0R_MINOR_VERSION,     F0R_PLUGIN_TYPE_FILTER,   F0R_PLUGIN_TYPE_SOURCE,
	    F0R_PLUGIN_TYPE_MIXER2,   F0R_PLUGIN_TYPE_MIXER3,   F0R_COLOR_MODEL_BGRA8888, F0R_COLOR_MODEL_RGBA8888,
	    F0R_COLOR_MODEL_PACKED32, F0R_PARAM_BOOL,           F0R_PARAM_DOUBLE,         F0R_PARAM_COLOR,
	    F0R_PARAM_POSITION,       F0R_PARAM_STRING,
	};
	// A constant added to one list alone stops the build, so the loop cannot run past the shorter
	// one.
	static_assert(std::size(system) == std::size(OUR_CONSTANTS));
	for (size_t i = 0; i < std::size(system); ++i) EXPECT_EQ(OUR_CONSTANTS[i].value, system[i]) << OUR_CONSTANTS[i].name;
}

// Offset and size are both compared because either can match alone: a first field declared float
// instead of double still sits at offset 0, and only its size differs. The macro expands to two
// statements, so use it as a statement of its own, never as the unbraced body of an if.
#define EXPECT_SAME_FIELD(ours_type, system_type, field)                            \
	EXPECT_EQ(offsetof(ours_type, field), offsetof(system_type, field)) << #field;  \
	EXPECT_EQ(sizeof(ours_type::field), sizeof(system_type::field)) << #field

TEST(Frei0rInterface, RecordsHaveTheSystemHeadersLayout) {
	// The whole-record size also catches an extra field at the end, which none of the per-field
	// checks would name.
	EXPECT_EQ(sizeof(ours::f0r_plugin_info_t), sizeof(::f0r_plugin_info_t));
	EXPECT_EQ(alignof(ours::f0r_plugin_info_t), alignof(::f0r_plugin_info_t));
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, name);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, author);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, plugin_type);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, color_model);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, frei0r_version);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, major_version);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, minor_version);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, num_params);
	EXPECT_SAME_FIELD(ours::f0r_plugin_info_t, ::f0r_plugin_info_t, explanation);

	// On a 64-bit build the int between the two pointers is followed by padding, so the offset of
	// explanation depends on alignment as well as on the fields before it.
	EXPECT_EQ(sizeof(ours::f0r_param_info_t), sizeof(::f0r_param_info_t));
	EXPECT_SAME_FIELD(ours::f0r_param_info_t, ::f0r_param_info_t, name);
	EXPECT_SAME_FIELD(ours::f0r_param_info_t, ::f0r_param_info_t, type);
	EXPECT_SAME_FIELD(ours::f0r_param_info_t, ::f0r_param_info_t, explanation);

	EXPECT_EQ(sizeof(ours::f0r_param_color_t), sizeof(::f0r_param_color_t));
	EXPECT_SAME_FIELD(ours::f0r_param_color_t, ::f0r_param_color_t, r);
	EXPECT_SAME_FIELD(ours::f0r_param_color_t, ::f0r_param_color_t, g);
	EXPECT_SAME_FIELD(ours::f0r_param_color_t, ::f0r_param_color_t, b);
	EXPECT_EQ(sizeof(ours::f0r_param_position_t), sizeof(::f0r_param_position_t));
	EXPECT_SAME_FIELD(ours::f0r_param_position_t, ::f0r_param_position_t, x);
	EXPECT_SAME_FIELD(ours::f0r_param_position_t, ::f0r_param_position_t, y);
}

// The record types differ by name only; every other type must be the very same.
static_assert(std::is_same_v<ours::f0r_param_bool, ::f0r_param_bool>);
// is_same looks through typedefs, so a differently spelled alias passes as long as the underlying
// type is identical.
static_assert(std::is_same_v<ours::f0r_param_double, ::f0r_param_double>);
static_assert(std::is_same_v<ours::f0r_param_string, ::f0r_param_string>);
static_assert(std::is_same_v<ours::f0r_instance_t, ::f0r_instance_t>);
static_assert(std::is_same_v<ours::f0r_param_t, ::f0r_param_t>);
// decltype of a function name gives its function type without calling it, so no definition of the
// f0r_ functions has to be linked into this test. Return type and parameter types must all match.
static_assert(std::is_same_v<decltype(::f0r_init), ours::f0r_init_f>);
static_assert(std::is_same_v<decltype(::f0r_deinit), ours::f0r_deinit_f>);
static_assert(std::is_same_v<decltype(::f0r_construct), ours::f0r_construct_f>);
static_assert(std::is_same_v<decltype(::f0r_destruct), ours::f0r_destruct_f>);
static_assert(std::is_same_v<decltype(::f0r_set_param_value), ours::f0r_set_param_value_f>);
static_assert(std::is_same_v<decltype(::f0r_get_param_value), ours::f0r_get_param_value_f>);
static_assert(std::is_same_v<decltype(::f0r_update), ours::f0r_update_f>);
static_assert(std::is_same_v<decltype(::f0r_update2), ours::f0r_update2_f>);
// The two record types are distinct to the compiler, so comparing both signatures directly would
// fail even with equal layouts. Each side is instead checked against the same signature written
// with its own record.
static_assert(std::is_same_v<decltype(::f0r_get_plugin_info), void(::f0r_plugin_info_t*)>);
static_assert(std::is_same_v<ours::f0r_get_plugin_info_f, void(ours::f0r_plugin_info_t*)>);
// The same pairing as for the plug-in info, with the parameter index as a plain int.
static_assert(std::is_same_v<decltype(::f0r_get_param_info), void(::f0r_param_info_t*, int)>);
static_assert(std::is_same_v<ours::f0r_get_param_info_f, void(ours::f0r_param_info_t*, int)>);

}  // namespace
