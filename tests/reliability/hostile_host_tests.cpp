// Values a host may hand the module that no sensible frame has: scale factors of zero, extent
// rectangles spanning the whole 32-bit range, controls far outside their ranges. Each must come
// back as a result code with nothing written outside the output's pixels and extent. Several rows
// are inputs the host-interface fuzzer turned up; under the asan preset any undefined behaviour on
// these paths stops the test.
#include "frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace tilvane::reliability {
namespace {

struct HostileCase {
	const char* name;
	std::function<void(TestHost&)> set_up;  // after the controls of a mid-transition frame are set
	PF_LRect extent;                    // of the output
	bool origin_far = false;            // the smart input's origin near the end of the 32-bit range
};

const PF_LRect WHOLE = {0, 0, 16, 12};

const HostileCase HOSTILE_CASES[] = {
    {"extent spanning every row", [](TestHost&) {}, {0, INT_MIN, 16, INT_MAX}},
    {"extent upside down across the range", [](TestHost&) {}, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}},
    {"extent outside the buffer", [](TestHost&) {}, {-50, 30, -10, 90}},
    {"downsample 0/0", [](TestHost& h) { h.InData().downsample_x = {0, 0}, h.InData().downsample_y = {0, 0}; }, WHOLE},
    {"downsample negative", [](TestHost& h) { h.InData().downsample_x = {-1, 3}, h.InData().downsample_y = {INT_MIN, 1}; }, WHOLE},
    {"pixel aspect 0/0", [](TestHost& h) { h.InData().pixel_aspect_ratio = {0, 0}; }, WHOLE},
    {"pixel aspect extreme", [](TestHost& h) { h.InData().pixel_aspect_ratio = {INT_MAX, UINT32_MAX}; }, WHOLE},
    {"layer size extreme", [](TestHost& h) { h.InData().width = INT_MIN, h.InData().height = INT_MAX; }, WHOLE},
    {"centre far outside", [](TestHost& h) { h.SetParamPoint(PARAM_CENTER, INT_MIN, INT_MAX); }, WHOLE},
    {"no tiles", [](TestHost& h) { h.SetParam(PARAM_TILES, 0); }, WHOLE},
    {"negative tiles and border", [](TestHost& h) { h.SetParam(PARAM_TILES, -(3 << 16)), h.SetParam(PARAM_BORDER, -(50 << 16)); }, WHOLE},
    {"no border", [](TestHost& h) { h.SetParam(PARAM_BORDER, 0); }, WHOLE},
    {"completion outside 0..1", [](TestHost& h) { h.SetParam(PARAM_COMPLETION, INT_MIN); }, WHOLE},
    {"completion far past 1", [](TestHost& h) { h.SetParam(PARAM_COMPLETION, INT_MAX); }, WHOLE},
    {"rotation extreme", [](TestHost& h) { h.SetParam(PARAM_ROTATION, INT_MIN); }, WHOLE},
    {"unknown shape", [](TestHost& h) { h.SetParam(PARAM_SHAPE, INT_MIN); }, WHOLE},
    {"input origin near the 32-bit limit", [](TestHost&) {}, WHOLE, true},
};

bool KnownResult(PF_Err err) {
	return err == PF_Err_NONE || err == PF_Err_OUT_OF_MEMORY || err == PF_Err_INTERNAL_STRUCT_DAMAGED ||
	       err == PF_Err_BAD_CALLBACK_PARAM;
}

// Pixels of `image` outside `area` equal those of `before`.
bool SameOutside(const Image& image, const Image& before, const PF_LRect& area) {
	const size_t pixel = hostcore::PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height(); ++y) {
		for (A_long x = 0; x < image.Width(); ++x) {
			if (y >= area.top && y < area.bottom && x >= area.left && x < area.right) continue;
			if (std::memcmp(image.Row(y) + size_t(x) * pixel, before.Row(y) + size_t(x) * pixel, pixel)) return false;
		}
	}
	return true;
}

TEST(HostileHost, EveryValueComesBackAsAResultAndStaysInsideTheBuffers) {
	constexpr PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};
	for (const HostileCase& c : HOSTILE_CASES) {
		for (PixelDepth depth : DEPTHS) {
			for (bool smart : {false, true}) {
				SCOPED_TRACE(::testing::Message() << c.name << ", depth " << int(depth) << (smart ? ", smart" : ", classic"));
				TestHost host(LoadedModule());
				host.SetThreads(2);
				host.GlobalSetup();
				host.ParamsSetup();
				FrameSettings f;
				f.depth = depth;
				f.width = WHOLE.right, f.height = WHOLE.bottom;
				SetFrame(host, f);
				const Image layer = MakeLayer(f.width, f.height, depth);
				Image input = host.LayerBuffer(layer);
				c.set_up(host);
				if (c.origin_far) input.SetOrigin(INT_MAX - 4, INT_MAX - 2);
				const Image input_before = input;

				const A_long pad = A_long(hostcore::PixelBytes(depth) / 4) * 2;
				Image output(input.Width(), input.Height(), depth, pad);
				// A classic render draws on what the output held; a smart render on a cleared output.
				const Image pattern = MakeLayer(output.Width(), output.Height(), depth);
				for (A_long y = 0; y < output.Height() && !smart; ++y) {
					std::memcpy(output.Row(y), pattern.Row(y), size_t(output.Width()) * hostcore::PixelBytes(depth));
				}
				output.SetExtentHint(c.extent);
				const Image output_before = smart ? Image(output.Width(), output.Height(), depth, pad) : output;

				const PF_Err err = smart ? host.SmartFrame(input, output) : host.Render(input, output);
				EXPECT_TRUE(KnownResult(err)) << err;
				EXPECT_TRUE(host.SuitesBalanced());
				EXPECT_TRUE(input.GuardsIntact() && output.GuardsIntact());
				EXPECT_EQ(PixelData(input), PixelData(input_before));
				if (host.Log().util_calls.empty()) {  // copy and fill cover the whole world
					EXPECT_TRUE(SameOutside(output, output_before, c.extent));
				}
				for (const auto& call : host.Log().iterate_calls) {
					// The progress total is the extent's height, saturated where it has no 32-bit value.
					// A smart render's region buffer of a layer that ends past the 32-bit range reaches
					// only to its end, INT_MAX: 2 rows of the layer at INT_MAX - 2.
					const int64_t rows = smart && c.origin_far ? 2 : int64_t(c.extent.bottom) - c.extent.top;
					EXPECT_EQ(call.progress_final, A_long(std::clamp<int64_t>(rows, INT32_MIN, INT32_MAX)));
				}
			}
		}
	}
}

}  // namespace
}  // namespace tilvane::reliability
