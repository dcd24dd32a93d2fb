// The module against a host that writes its records at their full size and owns nothing of the
// pre-render data: every command with full records (run under AddressSanitizer, this catches a
// module that keeps a shorter copy of a record), and the pre-render data given back through the
// module's deletion function exactly once, whichever way the frame ends.
#include "module_fixture.h"
#include "support/test_layer.h"

#include <cstring>
#include <thread>
#include <vector>

namespace tilvane::testing {
namespace {

using host_testing::TestHost;
using hostcore::Image;
using hostcore::PixelDepth;
using test_support::MakeLayer;

constexpr PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};

std::vector<uint8_t> PixelData(const Image& image) {
	std::vector<uint8_t> bytes;
	const size_t row = size_t(image.Width()) * hostcore::PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height(); ++y) bytes.insert(bytes.end(), image.Row(y), image.Row(y) + row);
	return bytes;
}

class HostRecordsTest : public ModuleTest {
protected:
	void SetUp() override {
		host.SetLayerSize(48, 32);
		host.SetPixelAspect(10, 11);
		ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
		ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
		host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	}
};

// The records the host fills, read at the host's offsets rather than through the declarations.
TEST_F(HostRecordsTest, TheHostFillsItsRecordsAsTheHostLaysThemOut) {
	const auto* in = reinterpret_cast<const unsigned char*>(&host.InData());
	A_short major, minor;
	std::memcpy(&major, in + 196, 2);
	std::memcpy(&minor, in + 198, 2);
	EXPECT_EQ(major, 13);
	EXPECT_EQ(minor, 28);

	const Image input = MakeLayer(48, 32, PixelDepth::U8);
	ASSERT_EQ(host.SmartPreRender(input), PF_Err_NONE);
	ASSERT_EQ(host.Log().layer_checkouts.size(), 1u);
	unsigned char result[76];
	static_assert(sizeof result == sizeof(PF_CheckoutResult));
	std::memcpy(result, &host.Log().layer_checkouts[0].result, sizeof result);
	A_long fields[5];  // par.num, par.den, solid and reservedB, ref_width, ref_height
	std::memcpy(fields, result + 32, sizeof fields);
	EXPECT_EQ(fields[0], 10);
	EXPECT_EQ(fields[1], 11);
	EXPECT_EQ(fields[2], 0);
	EXPECT_EQ(fields[3], 48);
	EXPECT_EQ(fields[4], 32);
	const unsigned char zeros[24] = {};
	EXPECT_EQ(std::memcmp(result + 52, zeros, sizeof zeros), 0);
}

// Every command the module answers, at every depth, with the host writing whole records into the
// module's memory. A declaration shorter than the host's record fails here under AddressSanitizer.
TEST_F(HostRecordsTest, EveryCommandTakesRecordsWrittenAtTheHostsSize) {
	EXPECT_EQ(host.About(), PF_Err_NONE);
	for (PixelDepth depth : DEPTHS) {
		const Image input = MakeLayer(48, 32, depth);
		Image classic(48, 32, depth), smart(48, 32, depth);
		EXPECT_EQ(host.Render(input, classic), PF_Err_NONE);
		EXPECT_EQ(host.SmartFrame(input, smart), PF_Err_NONE);
		EXPECT_TRUE(classic.GuardsIntact() && smart.GuardsIntact());
	}
	EXPECT_EQ(host.Send(PF_Cmd(99)), PF_Err_NONE);  // not answered: succeeds doing nothing
	EXPECT_TRUE(host.SuitesBalanced());
}

TEST_F(HostRecordsTest, PreRenderRegistersTheDeletionFunctionWithItsData) {
	const Image input = MakeLayer(48, 32, PixelDepth::U8);
	ASSERT_EQ(host.SmartPreRender(input), PF_Err_NONE);
	const PF_PreRenderOutput& out = host.PreRenderOutput();
	ASSERT_NE(out.pre_render_data, nullptr);
	EXPECT_NE(out.delete_pre_render_data_func, nullptr);
	host.SetParam(PARAM_COMPLETION, FIXED(1));  // no input asked for, no data
	ASSERT_EQ(host.SmartPreRender(input), PF_Err_NONE);
	EXPECT_EQ(host.PreRenderOutput().pre_render_data, nullptr);
	EXPECT_EQ(host.PreRenderOutput().delete_pre_render_data_func, nullptr);
}

// However the frame ends, the data goes back exactly once, and nothing is left behind.
TEST(PreRenderDataRelease, EveryWayAFrameEndsGivesTheDataBackOnce) {
	struct Case {
		const char* what;
		void (*end)(TestHost& host, const Image& input, Image& output);
		A_long deleted_before_destroy;
		A_long pre_renders;  // that set data
	};
	const Case cases[] = {
	    {"after the smart render that used it",
	     [](TestHost& h, const Image& in, Image& out) { EXPECT_EQ(h.SmartRender(in, out), PF_Err_NONE); }, 1, 1},
	    {"replaced unused by a new pre-render",
	     [](TestHost& h, const Image& in, Image&) { EXPECT_EQ(h.SmartPreRender(in), PF_Err_NONE); }, 1, 2},
	    {"the frame abandoned", [](TestHost& h, const Image&, Image&) { h.AbandonFrame(); }, 1, 1},
	    {"abandoned on another thread",
	     [](TestHost& h, const Image&, Image&) { std::thread([&h] { h.AbandonFrame(); }).join(); }, 1, 1},
	    {"a failing smart render",
	     [](TestHost& h, const Image& in, Image& out) {
		     h.faults.checkout_output_error = PF_Err_OUT_OF_MEMORY;
		     EXPECT_EQ(h.SmartRender(in, out), PF_Err_OUT_OF_MEMORY);
	     },
	     1, 1},
	    {"the host destroyed", [](TestHost&, const Image&, Image&) {}, 0, 1},
	};
	for (const Case& c : cases) {
		A_long left_at_end = -1, deleted_before = -1, deleted_at_end = -1, stale = -1;
		{
			TestHost host(LoadedModule());
			host.on_destroy = [&](A_long live) {
				left_at_end = live;
				deleted_at_end = host.PreRenderDataDeleted();
				stale = host.StaleDisposals();
			};
			host.SetLayerSize(40, 30);
			ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
			ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
			host.SetParam(PARAM_COMPLETION, FIXED(0.25));
			const Image input = MakeLayer(40, 30, PixelDepth::U8);
			Image output(40, 30, PixelDepth::U8);
			ASSERT_EQ(host.SmartPreRender(input), PF_Err_NONE) << c.what;
			ASSERT_EQ(host.LiveHandles(), 1) << c.what;
			c.end(host, input, output);
			host.faults = {};
			deleted_before = host.PreRenderDataDeleted();
			// Only a replacement's data (or the data of a frame still open) is pending now.
			EXPECT_EQ(host.LiveHandles(), host.PreRenderDataPending() ? 1 : 0) << c.what;
			EXPECT_TRUE(host.SuitesBalanced()) << c.what;
		}
		EXPECT_EQ(deleted_before, c.deleted_before_destroy) << c.what;
		EXPECT_EQ(deleted_at_end, c.pre_renders) << c.what;
		EXPECT_EQ(stale, 0) << c.what;
		EXPECT_EQ(left_at_end, 0) << c.what;
	}
}

// The host hands the data back on a thread of its own, at once or only after the next frame: the
// module's deletion works from the handle and the suites alone, gives every handle back once and
// leaves the frames as they were. Under ThreadSanitizer this shows a deletion that shares state
// with the call that made the data.
TEST(PreRenderDataRelease, DeletionOnAnotherThreadAndAfterTheNextFrame) {
	using Deletion = host_testing::ModuleCalls::Deletion;
	constexpr int FRAMES = 6;
	std::vector<Image> reference;
	for (Deletion mode : {Deletion::AT_ONCE, Deletion::OTHER_THREAD, Deletion::AFTER_NEXT_FRAME}) {
		SCOPED_TRACE(int(mode));
		std::vector<std::thread::id> threads;
		A_long left_at_end = -1, deleted_at_end = -1;
		{
			TestHost host(LoadedModule());
			host.module_calls.deletion = mode;
			host.module_calls.delete_pre_render_data = [&](PF_DeletePreRenderDataFunc func, void* data) {
				threads.push_back(std::this_thread::get_id());
				func(data);
			};
			host.on_destroy = [&](A_long live) {
				left_at_end = live;
				deleted_at_end = host.PreRenderDataDeleted();
			};
			ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
			for (int frame = 0; frame < FRAMES; ++frame) {
				const PixelDepth depth = DEPTHS[frame % 3];
				const Image input = host.LayerBuffer(MakeLayer(40, 30, depth));
				Image output(40, 30, depth);
				host.SetParam(PARAM_COMPLETION, FIXED(0.1 + 0.12 * frame));
				ASSERT_EQ(host.SmartFrame(input, output), PF_Err_NONE);
				EXPECT_EQ(host.PreRenderDataDeleted(), mode == Deletion::AFTER_NEXT_FRAME ? frame : frame + 1);
				EXPECT_EQ(host.LiveHandles(), mode == Deletion::AFTER_NEXT_FRAME ? 1 : 0);
				if (mode == Deletion::AT_ONCE) {
					reference.push_back(output);
				} else {
					EXPECT_EQ(PixelData(output), PixelData(reference[size_t(frame)])) << frame;
				}
			}
			EXPECT_EQ(host.StaleDisposals(), 0);
			EXPECT_TRUE(host.SuitesBalanced());
		}
		EXPECT_EQ(left_at_end, 0);
		EXPECT_EQ(deleted_at_end, FRAMES);
		ASSERT_EQ(threads.size(), size_t(FRAMES));
		for (const std::thread::id& id : threads) {
			EXPECT_EQ(id == std::this_thread::get_id(), mode == Deletion::AT_ONCE);
		}
	}
}

}  // namespace
}  // namespace tilvane::testing
