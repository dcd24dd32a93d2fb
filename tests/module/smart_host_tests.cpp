// The smart path against the host's behaviour, not only its layouts: region buffers with their
// origin in layer coordinates and outputs that are not cleared, the orderings of pre-render and
// render the host may choose, and a pre-render whose result comes out empty.
#include "module_fixture.h"
#include "support/test_layer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tilvane::testing {
namespace {

using host_testing::TestHost;
using host_testing::UNWRITTEN_OUTPUT_BYTE;
using hostcore::Image;
using hostcore::PixelBytes;
using hostcore::PixelDepth;
using test_support::MakeLayer;

constexpr PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};
const char* const DEPTH_NAMES[] = {"8-bit", "16-bit", "float"};

bool SamePixels(const Image& a, const Image& b) {
	const size_t row = size_t(a.Width()) * PixelBytes(a.Depth());
	for (A_long y = 0; y < a.Height(); ++y) {
		if (std::memcmp(a.Row(y), b.Row(y), row) != 0) return false;
	}
	return a.Width() == b.Width() && a.Height() == b.Height();
}

// An output whose every byte holds `byte`, so that what a render writes and leaves shows.
Image Filled(const Image& like, uint8_t byte) {
	Image out(like.Width(), like.Height(), like.Depth());
	for (A_long y = 0; y < out.Height(); ++y) std::memset(out.Row(y), byte, size_t(out.Width()) * PixelBytes(out.Depth()));
	return out;
}

struct HostSetup {
	const char* name;
	A_long width, height;  // the layer at full resolution
	A_long fx, fy;         // downsampling
	A_long par_num;
	A_u_long par_den;
	A_long origin_x, origin_y;  // of the layer's buffer
};

const HostSetup SETUPS[] = {
    {"full resolution", 61, 45, 1, 1, 1, 1, 0, 0},
    {"downsampled, non-square pixels", 122, 135, 2, 3, 10, 11, 0, 0},
    {"buffer off the origin", 57, 40, 1, 2, 2, 1, -9, 14},
};

// A frame drawn whole equals the same frame drawn as four quadrant requests and as bands of odd
// height, each through its own pre-render and smart render on region buffers: every kernel, every
// depth, downsampled and with non-square pixels. The module's use of the input's origin and of the
// stored extent decides it.
TEST_F(ModuleTest, RegionRequestsAssembleTheWholeFrame) {
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	for (const HostSetup& s : SETUPS) {
		host.SetDownsample(s.fx, s.fy);
		host.SetPixelAspect(s.par_num, s.par_den);
		for (size_t d = 0; d < 3; ++d) {
			Image input = host.LayerBuffer(MakeLayer(s.width, s.height, DEPTHS[d]));
			input.SetOrigin(s.origin_x, s.origin_y);
			const PF_LRect layer = hostcore::Host::LayerRect(input);
			const A_long mx = layer.left + input.Width() / 2 + 1, my = layer.top + input.Height() / 2 - 1;
			const std::vector<std::vector<PF_LRect>> tilings = {
			    {{layer.left, layer.top, mx, my}, {mx, layer.top, layer.right, my},
			     {layer.left, my, mx, layer.bottom}, {mx, my, layer.right, layer.bottom}},
			    {{layer.left, layer.top, layer.right, layer.top + 7},
			     {layer.left - 5, layer.top + 7, layer.right + 5, layer.top + 16},  // reaching past the layer
			     {layer.left, layer.top + 16, layer.right, layer.bottom}},
			};
			for (A_long shape : {SHAPE_DOORS, SHAPE_RADIAL, SHAPE_RECTANGULAR}) {
				for (bool reverse : {false, true}) {
					SCOPED_TRACE(::testing::Message() << s.name << ", " << DEPTH_NAMES[d] << ", shape " << shape
					                                  << (reverse ? ", reverse" : ""));
					host.SetParam(PARAM_COMPLETION, FIXED(0.45));
					host.SetParam(PARAM_SHAPE, shape);
					host.SetParam(PARAM_REVERSE, reverse);
					host.SetParam(PARAM_TILES, FIXED(6.5));
					Image whole(input.Width(), input.Height(), DEPTHS[d]);
					ASSERT_EQ(host.SmartFrame(input, whole), PF_Err_NONE);
					for (const auto& tiles : tilings) {
						Image assembled = Filled(whole, 0xEE);
						for (const PF_LRect& tile : tiles) ASSERT_EQ(host.SmartFrame(input, assembled, tile), PF_Err_NONE);
						EXPECT_TRUE(SamePixels(assembled, whole)) << tiles.size() << " regions";
						EXPECT_TRUE(assembled.GuardsIntact());
					}
					EXPECT_EQ(host.OutData().return_msg[0], 0);
				}
			}
		}
	}
}

// A smart render draws its output region and nothing else, and draws every pixel of it: the
// host's region is filled with a pattern beforehand (it is not cleared), the rest of the caller's
// image keeps its bytes.
TEST_F(ModuleTest, SmartRenderWritesEveryPixelOfItsRegionAndNothingElse) {
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	host.SetParam(PARAM_COMPLETION, FIXED(0.3));
	for (size_t d = 0; d < 3; ++d) {
		SCOPED_TRACE(DEPTH_NAMES[d]);
		const Image input = host.LayerBuffer(MakeLayer(40, 30, DEPTHS[d]));
		Image whole(40, 30, DEPTHS[d]);
		ASSERT_EQ(host.SmartFrame(input, whole), PF_Err_NONE);
		Image out = Filled(whole, 0xEE);
		const PF_LRect region = {5, 4, 23, 19};
		ASSERT_EQ(host.SmartFrame(input, out, region), PF_Err_NONE);
		const size_t pixel = PixelBytes(DEPTHS[d]);
		for (A_long y = 0; y < 30; ++y) {
			for (A_long x = 0; x < 40; ++x) {
				const bool inside = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
				const uint8_t* got = out.Row(y) + size_t(x) * pixel;
				if (inside) {
					ASSERT_EQ(std::memcmp(got, whole.Row(y) + size_t(x) * pixel, pixel), 0) << x << ", " << y;
				} else {
					ASSERT_EQ(got[0], 0xEE) << x << ", " << y;
				}
			}
		}
	}
}

// A request outside the layer (the Why case of the host's SDK guide: (100, 100)-(164, 164) on a 64
// x 64 layer) leaves the pre-render's result empty. The host may send the smart render anyway,
// with the layer's region: it draws it, returns PF_Err_NONE and leaves no message for the host
// to show.
TEST_F(ModuleTest, SmartRenderAfterAnEmptyPreRenderResultDrawsWithoutAMessage) {
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	const Image input = host.LayerBuffer(MakeLayer(64, 64, PixelDepth::U8));
	Image expected(64, 64, PixelDepth::U8);
	ASSERT_EQ(host.SmartFrame(input, expected), PF_Err_NONE);

	host.OutData().return_msg[0] = 0;
	ASSERT_EQ(host.SmartPreRender(input, PF_LRect{100, 100, 164, 164}), PF_Err_NONE);
	const PF_LRect& produced = host.PreRenderOutput().result_rect;
	EXPECT_TRUE(produced.left >= produced.right || produced.top >= produced.bottom);
	EXPECT_TRUE(host.PreRenderDataPending());
	Image output(64, 64, PixelDepth::U8);
	EXPECT_EQ(host.SmartRender(input, output), PF_Err_NONE);
	EXPECT_EQ(host.OutData().return_msg[0], 0) << host.OutData().return_msg;
	EXPECT_TRUE(SamePixels(output, expected));
	// The same request in the smart render: an empty region, nothing written.
	Image untouched = Filled(expected, 0xEE);
	const Image before = untouched;
	EXPECT_EQ(host.SmartFrame(input, untouched, PF_LRect{100, 100, 164, 164}), PF_Err_NONE);
	EXPECT_EQ(host.OutData().return_msg[0], 0);
	EXPECT_TRUE(SamePixels(untouched, before));
	EXPECT_FALSE(host.PreRenderDataPending());
	EXPECT_EQ(host.LiveHandles(), 0);
}

// One frame the host's way (Host::RenderFrame), as every caller renders it: the smart render only
// when the pre-render produced something; otherwise the output cleared inside the request and
// nowhere else, no smart render sent, and the pre-render's data given back, also when it fails.
TEST_F(ModuleTest, OneFrameTheHostsWay) {
	using hostcore::FrameResult;
	using hostcore::RenderPath;
	struct Case {
		const char* what;
		RenderPath path;
		double completion;
		std::optional<PF_LRect> request;
		PF_Err checkout_layer_error;
		FrameResult expected;
		PF_LRect cleared;  // the pixels set to 0 when nothing is drawn
	};
	const Case cases[] = {
	    {"complete, the whole layer", RenderPath::SMART, 1.0, std::nullopt, PF_Err_NONE,
	     {PF_Err_NONE, PF_Cmd_SMART_PRE_RENDER, false}, {0, 0, 40, 30}},
	    {"complete, a request of part of the layer", RenderPath::SMART, 1.0, PF_LRect{5, 4, 25, 30}, PF_Err_NONE,
	     {PF_Err_NONE, PF_Cmd_SMART_PRE_RENDER, false}, {5, 4, 25, 30}},
	    {"complete, a request over the layer's corner", RenderPath::SMART, 1.0, PF_LRect{30, -10, 90, 12}, PF_Err_NONE,
	     {PF_Err_NONE, PF_Cmd_SMART_PRE_RENDER, false}, {30, 0, 40, 12}},
	    {"a request beside the layer (data handed over, result empty)", RenderPath::SMART, 0.5,
	     PF_LRect{100, 100, 164, 164}, PF_Err_NONE, {PF_Err_NONE, PF_Cmd_SMART_PRE_RENDER, false}, {}},
	    {"a failing pre-render", RenderPath::SMART, 0.5, std::nullopt, PF_Err_OUT_OF_MEMORY,
	     {PF_Err_OUT_OF_MEMORY, PF_Cmd_SMART_PRE_RENDER, false}, {}},
	    {"drawn", RenderPath::SMART, 0.5, std::nullopt, PF_Err_NONE, {PF_Err_NONE, PF_Cmd_SMART_RENDER, true}, {}},
	    {"classic", RenderPath::CLASSIC, 0.5, std::nullopt, PF_Err_NONE, {PF_Err_NONE, PF_Cmd_RENDER, true}, {}},
	};
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
	for (const PixelDepth depth : {PixelDepth::U8, PixelDepth::F32}) {
		const Image input = host.LayerBuffer(MakeLayer(40, 30, depth));
		for (const Case& c : cases) {
			SCOPED_TRACE(::testing::Message() << c.what << ", " << (depth == PixelDepth::U8 ? "8-bit" : "float"));
			host.SetParam(PARAM_COMPLETION, FIXED(c.completion));
			Image expected(40, 30, depth);
			if (c.expected.drawn) {
				ASSERT_EQ(c.path == RenderPath::CLASSIC ? host.Render(input, expected) : host.SmartFrame(input, expected),
				          PF_Err_NONE);
			}
			Image output = Filled(input, 0xEE);
			host.faults.checkout_layer_error = c.checkout_layer_error;
			host.ClearLog();
			const FrameResult got = host.RenderFrame(c.path, input, output, c.request);
			host.faults = {};
			EXPECT_EQ(got.err, c.expected.err);
			EXPECT_EQ(got.cmd, c.expected.cmd);
			EXPECT_EQ(got.drawn, c.expected.drawn);
			EXPECT_FALSE(host.PreRenderDataPending());
			EXPECT_EQ(host.LiveHandles(), 0);
			if (c.expected.drawn) {
				EXPECT_TRUE(SamePixels(output, expected));
				continue;
			}
			EXPECT_EQ(host.Log().output_checkouts, 0) << "a smart render was sent";
			const size_t pixel = PixelBytes(depth);
			for (A_long y = 0; y < 30; ++y) {
				for (A_long x = 0; x < 40; ++x) {
					const bool inside = x >= c.cleared.left && x < c.cleared.right && y >= c.cleared.top && y < c.cleared.bottom;
					const uint8_t* got_pixel = output.Row(y) + size_t(x) * pixel;
					const bool all = std::all_of(got_pixel, got_pixel + pixel, [&](uint8_t b) { return b == (inside ? 0 : 0xEE); });
					ASSERT_TRUE(all) << x << ", " << y;
				}
			}
		}
	}
}

// Orderings the host may choose: each returns PF_Err_NONE, leaves no message, writes nothing
// outside its region and leaves no handle behind once the host is done with the frames.
TEST_F(ModuleTest, TheHostsOrderingsOfPreRenderAndRender) {
	struct Case {
		const char* name;
		// Runs the frame on `out`, which starts filled with 0xEE, and returns its output region
		// (empty when the host hands out none).
		PF_LRect (*run)(TestHost& h, const Image& in, Image& out, PF_Err* err);
		bool drawn;  // the region holds the frame; otherwise it is left as the host handed it out
	};
	const Case cases[] = {
	    {"two pre-renders before one render",
	     [](TestHost& h, const Image& in, Image& out, PF_Err* err) {
		     *err = h.SmartPreRender(in, PF_LRect{0, 0, 20, 10});
		     if (!*err) *err = h.SmartPreRender(in);
		     if (!*err) *err = h.SmartRender(in, out);
		     return hostcore::Host::LayerRect(in);
	     },
	     true},
	    {"a pre-render without a render",
	     [](TestHost& h, const Image& in, Image&, PF_Err* err) {
		     *err = h.SmartPreRender(in);
		     h.AbandonFrame();
		     return PF_LRect{};
	     },
	     false},
	    {"a render whose output rectangle is empty",
	     [](TestHost& h, const Image& in, Image& out, PF_Err* err) {
		     *err = h.SmartFrame(in, out, PF_LRect{12, 9, 12, 20});
		     return PF_LRect{};
	     },
	     false},
	    {"an input the host checks out as null (a layer turned off)",
	     [](TestHost& h, const Image& in, Image& out, PF_Err* err) {
		     h.faults.checkout_layer_pixels_null = true;
		     *err = h.SmartFrame(in, out);
		     h.faults.checkout_layer_pixels_null = false;
		     return hostcore::Host::LayerRect(in);
	     },
	     false},
	};
	for (const Case& c : cases) {
		for (size_t d = 0; d < 3; ++d) {
			SCOPED_TRACE(::testing::Message() << c.name << ", " << DEPTH_NAMES[d]);
			TestHost h(LoadedModule());
			ASSERT_EQ(h.ParamsSetup(), PF_Err_NONE);
			h.SetParam(PARAM_COMPLETION, FIXED(0.4));
			const Image input = h.LayerBuffer(MakeLayer(32, 24, DEPTHS[d]));
			Image whole(32, 24, DEPTHS[d]);
			ASSERT_EQ(h.SmartFrame(input, whole), PF_Err_NONE);
			Image out = Filled(whole, 0xEE);
			PF_Err err = PF_Err_NONE;
			const PF_LRect region = c.run(h, input, out, &err);
			EXPECT_EQ(err, PF_Err_NONE);
			EXPECT_EQ(h.OutData().return_msg[0], 0) << h.OutData().return_msg;
			EXPECT_TRUE(out.GuardsIntact());
			const size_t pixel = PixelBytes(DEPTHS[d]);
			for (A_long y = 0; y < 24; ++y) {
				for (A_long x = 0; x < 32; ++x) {
					const bool inside = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
					const uint8_t* got = out.Row(y) + size_t(x) * pixel;
					if (inside && c.drawn) {
						ASSERT_EQ(std::memcmp(got, whole.Row(y) + size_t(x) * pixel, pixel), 0) << x << ", " << y;
					} else if (inside) {
						ASSERT_TRUE(got[0] == UNWRITTEN_OUTPUT_BYTE || got[0] == 0xEE) << x << ", " << y;
					} else {
						ASSERT_EQ(got[0], 0xEE) << x << ", " << y;
					}
				}
			}
			EXPECT_FALSE(h.PreRenderDataPending());
			EXPECT_EQ(h.LiveHandles(), 0);
			EXPECT_EQ(h.StaleDisposals(), 0);
			EXPECT_TRUE(h.SuitesBalanced());
		}
	}
}

}  // namespace
}  // namespace tilvane::testing
