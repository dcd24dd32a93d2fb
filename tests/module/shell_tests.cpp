// The module's shell through its exported entry points: dispatch, about text, global setup, the
// error mapping, the declared controls, the readers, registration and the PiPL resource.
#include "module_fixture.h"

#include "hostcore/pipl.h"
#include "hostapi/pf_pipl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace tilvane::testing {
namespace {

using hostcore::DeclaredParam;

// The text is 107 characters long, with carriage returns between its lines. The truncation cases
// depend on that length: of the 255 characters that fit, 148 are left for the host's message.
const std::string ABOUT_TEXT =
    "Velquor 1.9.1\rTilvane, v1.7  (Win x64)\r"
    "A tile wipe transition.\rCopyright 2026 Tilvane. All rights reserved.";

TEST_F(ModuleTest, UnlistedSelectorsSucceedAndTouchNothing) {
	const PF_Cmd unlisted[] = {2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 17, 20, 21, 22, 25, 26, 1000,
	                           INT_MAX, -1, -24, INT_MIN};
	for (PF_Cmd cmd : unlisted) {
		// Filling the block with a nonzero byte makes a stray write visible even when it writes
		// zero. The selectors include negative and extreme values, so a dispatch that used the
		// command as an unchecked index would be caught too.
		std::memset(&host.OutData(), 0x5C, sizeof(PF_OutData));
		const PF_OutData before = host.OutData();
		EXPECT_EQ(host.Send(cmd), PF_Err_NONE) << cmd;
		EXPECT_EQ(std::memcmp(&before, &host.OutData(), sizeof before), 0) << cmd;
	}
}

TEST_F(ModuleTest, AboutTextIsExactAndAppendsTheHostMessage) {
	struct Case {
		std::string previous;
		std::string expected;
	};
	const std::string long_tail(300, 'x');
	const Case cases[] = {
	    {"", ABOUT_TEXT},
	    {"(host note)", ABOUT_TEXT + "(host note)"},
	    // 255 characters already in return_msg: the text is cut at 255 characters.
	    {std::string(255, 'm'), (ABOUT_TEXT + std::string(255, 'm')).substr(0, 255)},
	};
	for (const Case& c : cases) {
		host.ResetOutData();
		// The copy includes the terminator, so the 255-character case fills all 256 bytes of
		// return_msg. The old message has to be read before the about text overwrites it, because
		// it is appended after that text.
		std::memcpy(host.OutData().return_msg, c.previous.c_str(), c.previous.size() + 1);
		ASSERT_EQ(host.About(), PF_Err_NONE);
		EXPECT_EQ(std::string(host.OutData().return_msg), c.expected);
	}
}

TEST_F(ModuleTest, AboutStaysInsideTheMessageWhenItHasNoTerminator) {
	host.ResetOutData();
	// With no terminator, a plain string read would run on past the array into start_sampL. The
	// known value placed there shows whether the module wrote beyond the message.
	std::memset(host.OutData().return_msg, 'z', sizeof host.OutData().return_msg);
	host.OutData().start_sampL = 0x13579BDF;  // the field after return_msg
	ASSERT_EQ(host.About(), PF_Err_NONE);
	EXPECT_EQ(host.OutData().return_msg[255], 0);
	EXPECT_EQ(std::strlen(host.OutData().return_msg), 255u);
	EXPECT_EQ(std::string(host.OutData().return_msg).substr(0, ABOUT_TEXT.size()), ABOUT_TEXT);
	EXPECT_EQ(host.OutData().start_sampL, 0x13579BDF);
}

TEST_F(ModuleTest, GlobalSetupOrsItsFlagsIntoTheHosts) {
	host.OutData().out_flags = 0x1;
	host.OutData().out_flags2 = 0x80000000;
	host.OutData().my_version = 42;
	// The second round shows that repeating the setup changes nothing. The host's bits survive:
	// 0x1 stays in 0x02000041 and 0x80000000 in 0x88001400. The version is assigned instead, so
	// the 42 disappears.
	for (int round = 0; round < 2; ++round) {
		ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
		EXPECT_EQ(host.OutData().my_version, 755200u);
		EXPECT_EQ(A_u_long(host.OutData().out_flags), 0x02000041u);
		EXPECT_EQ(A_u_long(host.OutData().out_flags2), 0x88001400u);
	}
}

// Failures of the host's callbacks reach MainEntry's catch-all region as exceptions thrown inside
// checkout_param; the About command never calls it, so a render is used.
TEST_F(ModuleTest, ExceptionsBecomeErrorCodes) {
	struct Case {
		const char* name;
		std::function<void()> thrower;
		PF_Err expected;
	};
	// Handlers match on the thrown type without numeric conversion. A thrown A_long comes back as
	// the error code itself, while the double 2.5 isn't taken for a code and ends in the general
	// case.
	const Case cases[] = {
	    {"allocation failure", [] { throw std::bad_alloc(); }, PF_Err_OUT_OF_MEMORY},
	    {"thrown code", [] { throw A_long{PF_Err_INVALID_INDEX}; }, PF_Err_INVALID_INDEX},
	    {"anything else", [] { throw std::runtime_error("host failure"); }, PF_Err_BAD_CALLBACK_PARAM},
	    {"not even an exception", [] { throw 2.5; }, PF_Err_BAD_CALLBACK_PARAM},
	};
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	hostcore::Image layer(4, 4, hostcore::PixelDepth::U8);
	hostcore::Image input = host.LayerBuffer(layer);
	hostcore::Image output(4, 4, hostcore::PixelDepth::U8);
	for (const Case& c : cases) {
		// The hook is installed after ParamsSetup, so the exception is raised during the render.
		// The balance check below then covers suites that were acquired before the throw and must
		// be released while the stack unwinds.
		host.faults.checkout_param_hook = c.thrower;
		EXPECT_EQ(host.Render(input, output), c.expected) << c.name;
		EXPECT_TRUE(host.SuitesBalanced()) << c.name;
	}
}

TEST_F(ModuleTest, RenderWithoutBasicSuiteFailsCleanly) {
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	hostcore::Image input = host.LayerBuffer(hostcore::Image(8, 8, hostcore::PixelDepth::U8));
	hostcore::Image output(8, 8, hostcore::PixelDepth::U8);
	// The suite is withdrawn after the setup and after the input buffer is made, so the three
	// calls below are the ones that meet the fault.
	host.faults.no_basic_suite = true;
	EXPECT_EQ(host.Render(input, output), PF_Err_BAD_CALLBACK_PARAM);
	EXPECT_EQ(host.SmartPreRender(input), PF_Err_BAD_CALLBACK_PARAM);
	EXPECT_EQ(host.SmartRender(input, output), PF_Err_BAD_CALLBACK_PARAM);
}

// Every field of every declared control; anything not listed must be zero.
TEST_F(ModuleTest, DeclaresTheSevenControls) {
	host.OutData().num_params = 0;
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	// Eight parameters for seven controls: index 0 is the input layer, which the host supplies, so
	// the comparisons below start at 1.
	EXPECT_EQ(host.OutData().num_params, 8);
	const std::vector<DeclaredParam>& params = host.Params();
	ASSERT_EQ(params.size(), 8u);

	// Expected definitions, written out field by field.
	PF_ParamDef expected[8] = {};
	// Fills in a fixed-point slider, with lo and hi as the valid range and slo and shi as the
	// narrower or equal range of the slider itself. The current value starts at the default.
	auto slider = [](PF_ParamDef& d, const char* name, double lo, double hi, double slo, double shi,
	                 double dflt, A_short flags) {
		d.param_type = PF_Param_FIX_SLIDER;
		std::strcpy(d.name, name);
		d.u.fd.value = d.u.fd.dephault = FIXED(dflt);
		d.u.fd.valid_min = FIXED(lo);
		d.u.fd.valid_max = FIXED(hi);
		d.u.fd.slider_min = FIXED(slo);
		d.u.fd.slider_max = FIXED(shi);
		d.u.fd.precision = 1;
		d.u.fd.display_flags = flags;
	};
	slider(expected[1], "Completion", 0, 1, 0, 1, 0, 1);
	expected[2].param_type = PF_Param_POINT;
	std::strcpy(expected[2].name, "Center");
	// In 16.16 fixed point 0x00320000 is 50, the middle of the layer in percent on both axes. The
	// angle's 0x002D0000 below is 45 degrees.
	expected[2].u.td.x_value = expected[2].u.td.y_value = 0x00320000;
	expected[2].u.td.x_dephault = expected[2].u.td.y_dephault = 0x00320000;
	expected[3].param_type = PF_Param_ANGLE;
	std::strcpy(expected[3].name, "Rotation");
	expected[3].u.ad.value = expected[3].u.ad.dephault = 0x002D0000;
	slider(expected[4], "Border", 30, 200, 40, 100, 75, 0);
	slider(expected[5], "Tiles", 1, 25, 1, 20, 10, 0);
	expected[6].param_type = PF_Param_POPUP;
	std::strcpy(expected[6].name, "Shape");
	expected[6].u.pd.value = 2;
	expected[6].u.pd.dephault = 2;
	expected[6].u.pd.num_choices = 3;
	expected[7].param_type = PF_Param_CHECKBOX;

	for (int i = 1; i < 8; ++i) {
		SCOPED_TRACE(i);
		// Working on a copy lets the string pointers be cleared without touching the host's
		// record. Their addresses can't be predicted and would make the byte comparison fail.
		PF_ParamDef got = params[i].def;
		EXPECT_EQ(params[i].index_arg, -1);
		EXPECT_EQ(got.uu.id, i);
		expected[i].uu.id = i;
		// The string pointers are compared through their copies below.
		if (got.param_type == PF_Param_POPUP) got.u.pd.u.namesptr = nullptr;
		if (got.param_type == PF_Param_CHECKBOX) got.u.bd.u.nameptr = nullptr;
		EXPECT_EQ(std::memcmp(&got, &expected[i], sizeof got), 0) << params[i].name;
	}
	EXPECT_EQ(params[6].popup_choices, "Doors|Radial|Rectangular");
	EXPECT_EQ(params[7].name, "");
	EXPECT_EQ(params[7].checkbox_label, "Reverse Transition");
}

TEST_F(ModuleTest, FailingAddParamEndsTheSetupWithItsCode) {
	// The 77 is a marker: num_params must stay untouched when the setup stops early. The third
	// call fails and the count of 3 shows that no further control is added after it.
	host.OutData().num_params = 77;
	host.faults.add_param_fail_at = 3;
	host.faults.add_param_error = PF_Err_INVALID_CALLBACK;
	EXPECT_EQ(host.ParamsSetup(), PF_Err_INVALID_CALLBACK);
	EXPECT_EQ(host.Log().add_param_calls, 3);
	EXPECT_EQ(host.OutData().num_params, 77);
}

// The readers sample every control at in_data->current_time and check each one back in; a
// keyframed Completion of 0 at t = 0 and 1 at t = 30 is 0.5 at t = 15, and a default frame renders
// with Radial, Reverse off, Rotation 45 and the centre in the middle of the layer.
TEST_F(ModuleTest, ReadersSampleAtTheFramesTime) {
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	// The fixed-point value 0x10000 is 1.0, so halfway between the keys the reader should get 0.5.
	host.SetParamKeyframes(PARAM_COMPLETION, {{0, 0}, {30, 0x10000}});
	host.SetParam(PARAM_TILES, FIXED(2.5));  // fractional tiles reach the renderer unrounded
	hostcore::Image layer(40, 20, hostcore::PixelDepth::U8);
	hostcore::Image input = host.LayerBuffer(layer);
	hostcore::Image output(40, 20, hostcore::PixelDepth::U8);

	KernelContextProbe probe(host);
	host.SetTime(15);
	host.ClearLog();
	ASSERT_EQ(host.Render(input, output), PF_Err_NONE);
	const auto& checkouts = host.Log().param_checkouts;
	ASSERT_EQ(checkouts.size(), 7u);
	for (const auto& c : checkouts) {
		EXPECT_EQ(c.what_time, 15);
		EXPECT_EQ(c.time_step, host.InData().time_step);
		EXPECT_EQ(c.time_scale, host.InData().time_scale);
	}
	EXPECT_EQ(host.Log().param_checkins, 7);

	// Completion 0.5, radial: reach = distance to a corner = sqrt(20^2 + 10^2); W = 40, band 30.
	ASSERT_EQ(probe.calls, 1);
	const double reach = std::sqrt(500.0);
	// The radial front is kept squared so that the kernel can compare u*u + v*v without a square
	// root. Here (22.36 + 30) * 0.5 = 26.18, and its square is about 685.4.
	EXPECT_DOUBLE_EQ(probe.k.front, ((reach + 30) * 0.5) * ((reach + 30) * 0.5));
	// The layer's width of 40 divided by 2.5 tiles is 16. Rounding the tiles to 2 or 3 would give
	// 20 or 13.3.
	EXPECT_DOUBLE_EQ(probe.k.tile_size, 16.0);
	EXPECT_DOUBLE_EQ(probe.k.center_x, 20.0);
	EXPECT_DOUBLE_EQ(probe.k.center_y, 10.0);
	EXPECT_NEAR(probe.k.cos_a, std::sqrt(0.5), 1e-15);
	// The sine is negative for a rotation of +45 degrees: the pixel is turned back by the angle to
	// reach the kernel's unrotated space.
	EXPECT_NEAR(probe.k.sin_a, -std::sqrt(0.5), 1e-15);
}

TEST_F(ModuleTest, RegistersThroughTheCallbackOnce) {
	const hostcore::RegistrationResult r = LoadedModule().Register();
	EXPECT_EQ(r.returned, PF_Err_NONE);
	ASSERT_EQ(r.calls.size(), 1u);
	const hostcore::RegistrationCall& c = r.calls[0];
	EXPECT_EQ(c.plugin_data, r.plugin_data);
	EXPECT_EQ(c.name, "Tilvane");
	EXPECT_EQ(c.match_name, "Tilvane");
	EXPECT_EQ(c.category, "$$$/MediaCore/FiltersAndEffects/Category/Transition=Transition");
	EXPECT_EQ(c.entry_point, "MainEntry");
	EXPECT_EQ(c.kind, 1699105620);
	EXPECT_EQ(c.api_major, 13);
	EXPECT_EQ(c.api_minor, 28);
	EXPECT_EQ(c.reserved_info, 8);
	EXPECT_EQ(c.support_url, "https://www.tilvane.com/help/tilvane");

	// Whatever the callback returns comes back unchanged, including -7, and a failure leads to no
	// second attempt.
	for (PF_Err failure : {PF_Err(PF_Err_OUT_OF_MEMORY), PF_Err(PF_Err_INVALID_CALLBACK), PF_Err(-7)}) {
		const hostcore::RegistrationResult f = LoadedModule().Register(failure);
		EXPECT_EQ(f.returned, failure);
		EXPECT_EQ(f.calls.size(), 1u);
	}
}

// The resource beside the module, byte by byte, and its numbers against global setup.
TEST_F(ModuleTest, PiplCarriesTheRegistrationAndGlobalSetup) {
	const std::vector<uint8_t> bytes = LoadedModule().PiplBytes();
	const std::vector<hostcore::PiplProperty> props = hostcore::ParsePipl(bytes);
	ASSERT_EQ(props.size(), 13u);
	const char* keys[] = {"kind", "name", "catg", "8664", "ePVR", "eSVR", "eVER",
	                      "eINF", "eGLO", "eGL2", "eMNA", "aeFL", "eURL"};
	for (size_t i = 0; i < 13; ++i) {
		EXPECT_EQ(hostcore::FourCCText(props[i].key), keys[i]);
		EXPECT_EQ(hostcore::FourCCText(props[i].vendor), "8BIM");
		EXPECT_EQ(props[i].id, 0u);
		// Lengths count the value's padding, except the lone 16-bit eINF's, as the vendor's tools
		// write them.
		EXPECT_EQ(props[i].length % 4, i == 7 ? 2u : 0u) << keys[i];
	}
	// eINF, byte for byte: header, length 2, the value 0 and two padding bytes; the properties after
	// it start where a 4-byte length would put them.
	const uint8_t info[] = {'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
	const auto at = std::search(bytes.begin(), bytes.end(), info, info + 8);
	ASSERT_NE(at, bytes.end());
	// The size check comes before the two reads below, which would otherwise run past the end of
	// the bytes if the property sat at the very end.
	ASSERT_GE(bytes.end() - at, std::ptrdiff_t(sizeof info + 8));
	EXPECT_TRUE(std::equal(info, info + sizeof info, at));
	EXPECT_EQ(std::string(at + sizeof info, at + sizeof info + 8), "MIB8OLGe");
	EXPECT_EQ(bytes[0], 1);  // reserved word
	EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 14), "MIB8");
	// This is the same number as the kind passed at registration, 1699105620 in decimal. The two
	// must stay equal, as must the 13 and 28 checked below.
	EXPECT_EQ(hostcore::PiplU32(props[0]), 0x65464B54u);
	EXPECT_EQ(hostcore::PiplPascalString(props[1]), "Tilvane");
	EXPECT_EQ(hostcore::PiplPascalString(props[2]),
	          "$$$/MediaCore/FiltersAndEffects/Category/Transition=Transition");
	EXPECT_EQ(hostcore::PiplCString(props[3]), "MainEntry");
	// The name has 9 characters and a terminator, 10 bytes, which padding brings up to 12.
	EXPECT_EQ(props[3].length, 12u);
	EXPECT_EQ(hostcore::PiplU16(props[4], 0), 2);
	EXPECT_EQ(hostcore::PiplU16(props[4], 2), 0);
	EXPECT_EQ(hostcore::PiplU16(props[5], 0), 13);
	EXPECT_EQ(hostcore::PiplU16(props[5], 2), 28);
	EXPECT_EQ(hostcore::PiplU16(props[7]), 0);
	EXPECT_EQ(hostcore::PiplPascalString(props[10]), "Tilvane");
	EXPECT_EQ(hostcore::PiplU32(props[11]), 0u);
	EXPECT_EQ(hostcore::PiplPascalString(props[12]), "https://www.tilvane.com/help/tilvane");

	// Global setup ORs its flags into what is already there, so the output block is reset first to
	// keep bits from elsewhere out of the comparison with the resource.
	host.ResetOutData();
	ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
	EXPECT_EQ(hostcore::PiplU32(props[6]), host.OutData().my_version);
	EXPECT_EQ(hostcore::PiplU32(props[8]), A_u_long(host.OutData().out_flags));
	EXPECT_EQ(hostcore::PiplU32(props[9]), A_u_long(host.OutData().out_flags2));
}

}  // namespace
}  // namespace tilvane::testing
