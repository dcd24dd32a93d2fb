// A module made from entry points linked into the test program answers as the built module file
// does: the same registration and the same frames.
#include "entry/entry_points.h"
#include "hostcore/host.h"
#include "hostcore/module.h"
#include "support/test_layer.h"
#include "tilvane/controls.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tilvane::hostcore {
namespace {

using test_support::MakeLayer;

// Both modules are driven through identical registration and frames, with the loaded file as the
// reference for the linked one.
TEST(InProcessModule, AnswersAsTheModuleFile) {
	const Module file(TILVANE_MODULE_PATH);
	const Module linked(MainEntry, PluginDataEntryFunction2, "linked Tilvane");
	EXPECT_EQ(linked.Path(), "linked Tilvane");
	EXPECT_NE(linked.MainEntry(), file.MainEntry());  // really the program's own copy

	const RegistrationResult a = file.Register(), b = linked.Register();
	ASSERT_EQ(a.calls.size(), 1u);
	ASSERT_EQ(b.calls.size(), 1u);
	EXPECT_EQ(b.returned, a.returned);
	EXPECT_EQ(b.calls[0].name, a.calls[0].name);
	EXPECT_EQ(b.calls[0].match_name, a.calls[0].match_name);
	EXPECT_EQ(b.calls[0].entry_point, a.calls[0].entry_point);

	for (PixelDepth depth : {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32}) {
		Image outputs[2];
		const Module* modules[2] = {&file, &linked};
		for (int i = 0; i < 2; ++i) {
			// A new host for each module and depth, so neither run can inherit state from the
			// other.
			Host host(*modules[i]);
			ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
			const Image input = host.LayerBuffer(MakeLayer(45, 31, depth));
			// 0x6000 / 0x10000 is a completion of 0.375, part way through the transition, with the
			// same shape for both.
			host.SetParam(PARAM_COMPLETION, 0x6000);
			host.SetParam(PARAM_SHAPE, SHAPE_DOORS);
			// Sized from the buffer the host returned and not from the 45 x 31 layer.
			outputs[i] = Image(input.Width(), input.Height(), depth);
			ASSERT_EQ(host.SmartFrame(input, outputs[i]), PF_Err_NONE);
		}
		for (A_long y = 0; y < outputs[0].Height(); ++y) {
			// Compares only the pixel bytes of each row, so anything between rows is ignored.
			ASSERT_EQ(std::memcmp(outputs[0].Row(y), outputs[1].Row(y), size_t(outputs[0].Width()) * PixelBytes(depth)), 0);
		}
	}
	// A module built from entry points has no module file to read these bytes from, so it throws.
	// The constructor also refuses a null for either entry point.
	EXPECT_THROW(linked.PiplBytes(), ModuleError);
	EXPECT_THROW(Module(nullptr, PluginDataEntryFunction2, "x"), ModuleError);
	EXPECT_THROW(Module(MainEntry, nullptr, "x"), ModuleError);
}

}  // namespace
}  // namespace tilvane::hostcore
