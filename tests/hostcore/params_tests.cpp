// Parameters on the host: definitions copied as declared, values sampled at the checkout's time
// (keyframes, defaults, the point's centre default), and checkout faults.
#include "hostcore/host.h"
#include "testing/test_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tilvane::hostcore {
namespace {

using host_testing::TestHost;

constexpr PF_Fixed ONE = 0x10000;

enum : PF_ParamIndex { SLIDER = 1, ANGLE, POPUP, CHECKBOX, POINT };

// Declares one parameter of each valued type, as a module would, through add_param. The popup and
// check-box strings live in buffers the test overwrites afterwards.
struct Declared {
	char popup_names[32] = "One|Two|Three";
	char checkbox_label[32] = "Label";
};

PF_Err Declare(TestHost& host, Declared& strings) {
	return host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		PF_ParamDef defs[5];
		std::memset(defs, 0, sizeof defs);
		defs[0].param_type = PF_Param_FIX_SLIDER;
		std::strcpy(defs[0].name, "Slider");
		defs[0].u.fd.value = ONE / 2;
		defs[0].u.fd.valid_max = ONE;
		defs[0].u.fd.precision = 1;
		defs[1].param_type = PF_Param_ANGLE;
		defs[1].u.ad.value = 45 * ONE;
		defs[2].param_type = PF_Param_POPUP;
		defs[2].u.pd.value = 2;
		defs[2].u.pd.num_choices = 3;
		defs[2].u.pd.u.namesptr = strings.popup_names;
		defs[3].param_type = PF_Param_CHECKBOX;
		defs[3].u.bd.u.nameptr = strings.checkbox_label;
		defs[4].param_type = PF_Param_POINT;
		defs[4].u.td.x_dephault = 50 * ONE;
		defs[4].u.td.y_dephault = 25 * ONE;
		for (PF_ParamDef& def : defs) {
			def.uu.id = A_long(&def - defs) + 1;
			if (const PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
		}
		return PF_Err_NONE;
	});
}

// The definition checkout_param hands out at `time`, through the callback itself.
PF_ParamDef Checkout(TestHost& host, PF_ParamIndex index, A_long time, PF_Err* err = nullptr) {
	PF_ParamDef def;
	const PF_Err e = host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		const PF_Err result = in->inter.checkout_param(in->effect_ref, index, time, in->time_step, in->time_scale, &def);
		in->inter.checkin_param(in->effect_ref, &def);
		return result;
	});
	if (err) *err = e;
	return def;
}

TEST(Params, DefinitionsAreCopiedAsDeclared) {
	TestHost host;
	Declared strings;
	ASSERT_EQ(Declare(host, strings), PF_Err_NONE);
	std::strcpy(strings.popup_names, "changed");
	std::strcpy(strings.checkbox_label, "changed");

	const std::vector<DeclaredParam>& params = host.Params();
	ASSERT_EQ(params.size(), 6u);
	EXPECT_EQ(params[0].def.param_type, PF_Param_LAYER);
	EXPECT_EQ(params[SLIDER].index_arg, -1);
	EXPECT_EQ(params[SLIDER].name, "Slider");
	EXPECT_EQ(params[SLIDER].def.uu.id, 1);
	EXPECT_EQ(params[SLIDER].def.u.fd.valid_max, ONE);
	EXPECT_EQ(params[SLIDER].def.u.fd.precision, 1);
	EXPECT_EQ(params[POPUP].popup_choices, "One|Two|Three");
	EXPECT_EQ(params[CHECKBOX].checkbox_label, "Label");
	EXPECT_EQ(params[CHECKBOX].name, "");
	// Checked-out definitions point at the host's copies, not at the module's buffers.
	EXPECT_STREQ(Checkout(host, POPUP, 0).u.pd.u.namesptr, "One|Two|Three");
	EXPECT_STREQ(Checkout(host, CHECKBOX, 0).u.bd.u.nameptr, "Label");
	EXPECT_EQ(host.Log().add_param_calls, 5);
}

TEST(Params, KeyframesInterpolateLinearlyAndDiscreteTypesHold) {
	TestHost host;
	Declared strings;
	ASSERT_EQ(Declare(host, strings), PF_Err_NONE);
	host.SetParamKeyframes(SLIDER, {{10, ONE}, {0, 0}, {20, -ONE}});  // given out of order
	host.SetParamKeyframes(ANGLE, {{0, 0}, {3, 10}});
	host.SetParamKeyframes(POPUP, {{0, 1}, {10, 3}});
	host.SetParamKeyframes(POINT, {{0, 0, 0}, {4, 100 * ONE, -100 * ONE}});
	struct Case {
		PF_ParamIndex index;
		A_long time;
		A_long raw;  // x for the point
		A_long raw_y = 0;
	};
	const Case cases[] = {
	    {SLIDER, -5, 0},          // before the first key
	    {SLIDER, 0, 0},
	    {SLIDER, 5, ONE / 2},
	    {SLIDER, 10, ONE},
	    {SLIDER, 15, 0},          // falling
	    {SLIDER, 19, -52429},     // 65536 - 2 * 65536 * 0.9 = -52428.8, rounded
	    {SLIDER, 99, -ONE},       // after the last key
	    {ANGLE, 1, 3},            // 3.33 rounds down
	    {ANGLE, 2, 7},            // 6.67 rounds up
	    {POPUP, 9, 1},            // holds until the next key
	    {POPUP, 10, 3},
	    {POINT, 1, 25 * ONE, -25 * ONE},
	};
	for (const Case& c : cases) {
		const PF_ParamDef def = Checkout(host, c.index, c.time);
		SCOPED_TRACE(testing::Message() << "index " << c.index << " at " << c.time);
		switch (c.index) {
			case SLIDER: EXPECT_EQ(def.u.fd.value, c.raw); break;
			case ANGLE: EXPECT_EQ(def.u.ad.value, c.raw); break;
			case POPUP: EXPECT_EQ(def.u.pd.value, c.raw); break;
			case POINT:
				EXPECT_EQ(def.u.td.x_value, c.raw);
				EXPECT_EQ(def.u.td.y_value, c.raw_y);
				break;
		}
	}
	// Every checkout is logged with the time the module asked for.
	ASSERT_EQ(host.Log().param_checkouts.size(), std::size(cases));
	EXPECT_EQ(host.Log().param_checkouts[1].what_time, 0);
	EXPECT_EQ(host.Log().param_checkouts[2].what_time, 5);
	EXPECT_EQ(host.Log().param_checkins, int(std::size(cases)));

	// A constant replaces the track; clearing returns to the declared value.
	host.SetParam(SLIDER, 123);
	EXPECT_EQ(Checkout(host, SLIDER, 7).u.fd.value, 123);
	host.ClearParam(SLIDER);
	EXPECT_EQ(Checkout(host, SLIDER, 7).u.fd.value, ONE / 2);
}

TEST(Params, PointDefaultIsItsPercentageOfTheLayerInBufferCoordinates) {
	struct Case {
		A_long width, height, fx, fy;
		double x, y;  // x = width * 50% / fx, y = height * 25% / fy
	};
	const Case cases[] = {
	    {200, 100, 1, 1, 100.0, 25.0},
	    {200, 100, 2, 4, 50.0, 6.25},
	    {101, 50, 2, 1, 25.25, 12.5},
	};
	for (const Case& c : cases) {
		TestHost host;
		Declared strings;
		ASSERT_EQ(Declare(host, strings), PF_Err_NONE);
		host.SetLayerSize(c.width, c.height);
		host.SetDownsample(c.fx, c.fy);
		const PF_ParamDef def = Checkout(host, POINT, 0);
		EXPECT_EQ(def.u.td.x_value, A_long(c.x * ONE)) << c.width << " by " << c.fx;
		EXPECT_EQ(def.u.td.y_value, A_long(c.y * ONE)) << c.height << " by " << c.fy;
	}
}

TEST(Params, FailedCheckoutsAnswerAnErrorAndAZeroedDefinition) {
	TestHost host;
	Declared strings;
	ASSERT_EQ(Declare(host, strings), PF_Err_NONE);
	PF_Err err = PF_Err_NONE;
	EXPECT_EQ(Checkout(host, 6, 0, &err).param_type, 0);
	EXPECT_EQ(err, PF_Err_INVALID_INDEX);
	Checkout(host, -1, 0, &err);
	EXPECT_EQ(err, PF_Err_INVALID_INDEX);

	host.faults.checkout_param_error = PF_Err_OUT_OF_MEMORY;
	host.faults.checkout_param_index = ANGLE;
	const PF_ParamDef failed = Checkout(host, ANGLE, 0, &err);
	EXPECT_EQ(err, PF_Err_OUT_OF_MEMORY);
	const PF_ParamDef zero{};
	EXPECT_EQ(std::memcmp(&failed, &zero, sizeof zero), 0);
	EXPECT_EQ(Checkout(host, SLIDER, 0, &err).u.fd.value, ONE / 2);  // other indices still answer
	EXPECT_EQ(err, PF_Err_NONE);
}

TEST(Params, NthAddParamFailsWithTheChosenCode) {
	TestHost host;
	host.faults.add_param_fail_at = 3;
	host.faults.add_param_error = PF_Err_INTERNAL_STRUCT_DAMAGED;
	Declared strings;
	EXPECT_EQ(Declare(host, strings), PF_Err_INTERNAL_STRUCT_DAMAGED);
	EXPECT_EQ(host.Params().size(), 3u);  // the layer and the two that succeeded
	EXPECT_EQ(host.Log().add_param_calls, 3);
}

}  // namespace
}  // namespace tilvane::hostcore
