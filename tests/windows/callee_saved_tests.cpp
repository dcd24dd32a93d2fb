// Runs under Wine: every call the host makes into Tilvane.aex (MainEntry for every command it
// answers, and the pre-render data's deletion function) goes through a trampoline that loads
// canaries into the registers the Windows x64 convention makes the callee preserve, and checks them
// afterwards. The host core writes its records at the host's full sizes, so a record the module
// declares too short overwrites saved registers here as it would in the real host.
// Usage: windows_callee_saved_tests <Tilvane.aex> [gtest flags]
#include "hostcore/host.h"
#include "testing/test_host.h"
#include "hostcore/module.h"
#include "support/test_layer.h"
#include "tilvane/controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
intptr_t tilvane_checked_call(const void* target, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                              intptr_t a5, intptr_t a6);
extern uint32_t tilvane_clobbered_registers;
int tilvane_abi_violator(void);
}

namespace {

using namespace tilvane::hostcore;
using tilvane::host_testing::TestHost;
using tilvane::test_support::MakeLayer;
using tilvane::PARAM_COMPLETION;

std::string g_module_path;

constexpr uint32_t BIT_RBX = 1u << 0;
constexpr uint32_t BIT_XMM7 = 1u << 9;

std::string Clobbered(uint32_t mask) {
	static const char* const NAMES[] = {"rbx",  "rbp",   "rdi",   "rsi",   "r12",   "r13",
	                                    "r14",  "r15",   "xmm6",  "xmm7",  "xmm8",  "xmm9",
	                                    "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};
	std::string names;
	for (int bit = 0; bit < 18; ++bit) {
		if (mask & (1u << bit)) names += std::string(names.empty() ? "" : " ") + NAMES[bit];
	}
	return names.empty() ? "none" : names;
}

// Routes the host's calls into the module through the trampoline.
void GateCalls(TestHost& host) {
	host.module_calls.main_entry = [](PF_MainEntryFunc entry, PF_Cmd cmd, PF_InData* in_data,
	                                  PF_OutData* out_data, PF_ParamDef** params, PF_LayerDef* output,
	                                  void* extra) {
		return PF_Err(tilvane_checked_call(reinterpret_cast<const void*>(entry), cmd,
		                                   reinterpret_cast<intptr_t>(in_data),
		                                   reinterpret_cast<intptr_t>(out_data),
		                                   reinterpret_cast<intptr_t>(params),
		                                   reinterpret_cast<intptr_t>(output),
		                                   reinterpret_cast<intptr_t>(extra)));
	};
	host.module_calls.delete_pre_render_data = [](PF_DeletePreRenderDataFunc func, void* data) {
		tilvane_checked_call(reinterpret_cast<const void*>(func), reinterpret_cast<intptr_t>(data), 0, 0,
		                     0, 0, 0);
	};
}

TEST(CalleeSaved, TheTrampolineSeesAViolation) {
	tilvane_clobbered_registers = 0;
	EXPECT_EQ(tilvane_checked_call(reinterpret_cast<const void*>(&tilvane_abi_violator), 0, 0, 0, 0, 0, 0), 0);
	EXPECT_EQ(tilvane_clobbered_registers, BIT_RBX | BIT_XMM7) << Clobbered(tilvane_clobbered_registers);
}

TEST(CalleeSaved, ArgumentsAndResultPassThrough) {
	const Module module(g_module_path);
	TestHost host(module);
	GateCalls(host);
	host.ResetOutData();
	tilvane_clobbered_registers = 0;
	ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
	EXPECT_EQ(host.OutData().my_version, 755200u);  // reached out_data, the third argument
	host.faults.no_basic_suite = true;
	const Image input = MakeLayer(8, 8, PixelDepth::U8);
	Image output(8, 8, PixelDepth::U8);
	EXPECT_EQ(host.Render(input, output), PF_Err_BAD_CALLBACK_PARAM);  // a result other than 0
	EXPECT_EQ(tilvane_clobbered_registers, 0u) << Clobbered(tilvane_clobbered_registers);
}

// Every command the module answers, at every depth and on its error paths (an exception thrown and
// caught inside MainEntry), and the deletion function after each way a smart frame ends.
TEST(CalleeSaved, EveryCallIntoTheModulePreservesThem) {
	const Module module(g_module_path);
	struct Case {
		const char* what;
		PixelDepth depth;
		PF_Err (*run)(TestHost& host, const Image& input, Image& output);
	};
	const Case cases[] = {
	    {"about", PixelDepth::U8, [](TestHost& h, const Image&, Image&) { return h.About(); }},
	    {"global setup", PixelDepth::U8, [](TestHost& h, const Image&, Image&) { return h.GlobalSetup(); }},
	    {"params setup", PixelDepth::U8, [](TestHost& h, const Image&, Image&) { return h.ParamsSetup(); }},
	    {"unanswered command", PixelDepth::U8, [](TestHost& h, const Image&, Image&) { return h.Send(PF_Cmd(2)); }},
	    {"render 8-bit", PixelDepth::U8, [](TestHost& h, const Image& in, Image& out) { return h.Render(in, out); }},
	    {"render 16-bit", PixelDepth::U16, [](TestHost& h, const Image& in, Image& out) { return h.Render(in, out); }},
	    {"render float", PixelDepth::F32, [](TestHost& h, const Image& in, Image& out) { return h.Render(in, out); }},
	    {"pre-render and smart render 8-bit", PixelDepth::U8,
	     [](TestHost& h, const Image& in, Image& out) { return h.SmartFrame(in, out); }},
	    {"pre-render and smart render 16-bit", PixelDepth::U16,
	     [](TestHost& h, const Image& in, Image& out) { return h.SmartFrame(in, out); }},
	    {"pre-render and smart render float", PixelDepth::F32,
	     [](TestHost& h, const Image& in, Image& out) { return h.SmartFrame(in, out); }},
	    {"pre-render replaced unused", PixelDepth::U8,
	     [](TestHost& h, const Image& in, Image&) {
		     const PF_Err first = h.SmartPreRender(in);
		     return first ? first : h.SmartPreRender(in);
	     }},
	    {"pre-render, frame abandoned", PixelDepth::U8,
	     [](TestHost& h, const Image& in, Image&) {
		     const PF_Err err = h.SmartPreRender(in);
		     h.AbandonFrame();
		     return err;
	     }},
	    {"pre-render of a finished transition", PixelDepth::U8,
	     [](TestHost& h, const Image& in, Image&) {
		     h.SetParam(PARAM_COMPLETION, 0x10000);
		     return h.SmartPreRender(in);
	     }},
	    {"render without iterate suites", PixelDepth::U8,
	     [](TestHost& h, const Image& in, Image& out) {
		     h.faults.refused_suites = {kPFIterate8Suite};
		     return h.Render(in, out) == PF_Err_BAD_CALLBACK_PARAM ? PF_Err_NONE : PF_Err(-1);
	     }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		tilvane_clobbered_registers = 0;
		{
			TestHost host(module);
			host.SetThreads(1);
			GateCalls(host);
			host.SetLayerSize(40, 24);
			host.SetPixelAspect(10, 11);
			ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
			ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
			host.SetParam(PARAM_COMPLETION, 0x6000);
			const Image input = MakeLayer(40, 24, c.depth);
			Image output(40, 24, c.depth);
			EXPECT_EQ(c.run(host, input, output), PF_Err_NONE);
			host.faults = {};
			EXPECT_EQ(host.LiveHandles(), host.PreRenderDataPending() ? 1 : 0);
		}  // the Host gives any pending data back through the trampoline as it goes
		EXPECT_EQ(tilvane_clobbered_registers, 0u) << "changed: " << Clobbered(tilvane_clobbered_registers);
	}
}

}  // namespace

int main(int argc, char** argv) {
	testing::InitGoogleTest(&argc, argv);
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s <Tilvane.aex> [gtest flags]\n", argv[0]);
		return 2;
	}
	g_module_path = argv[1];
	return RUN_ALL_TESTS();
}
