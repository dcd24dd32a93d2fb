// Golden frames: the render driver and the eighteen kernels over a fixed set of frames, compared by
// digest with the output the straightforward kernels produced before any speed work. Any change to
// the kernels or the driver must leave every byte of every frame as it was.
#include "bench/frame_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace tilvane::bench {
namespace {

constexpr PF_Fixed Fixed(double v) { return PF_Fixed(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// One frame kind: the layer, the controls and the host's set-up, rendered for every shape, both
// directions and all three depths (18 frames). `digest` folds the 18 frames' digests of one depth.
struct GoldenCase {
	const char* name;
	A_long layer_width, layer_height;
	WipeSettings settings;
	bool partial;        // in some frame a pixel's alpha is scaled to neither 0 nor its own value
	uint64_t digest[3];  // 8-bit, 16-bit, float
};

WipeSettings With(void (*edit)(WipeSettings&)) {
	WipeSettings s;
	edit(s);
	return s;
}

const GoldenCase CASES[] = {
    // The defaults halfway through: the band covers the whole frame.
    {"defaults_half", 257, 143, With([](WipeSettings& s) { s.completion = 0x8000; }), true,
     {0x534dca6112f87ebeull, 0xc49028c6891f4412ull, 0x0160c2cc4ac1e851ull}},
    {"defaults_early", 257, 143, With([](WipeSettings& s) { s.completion = Fixed(0.05); }), true,
     {0xecc997d0e48ff287ull, 0xaf726adb1b6312cfull, 0x0ffdcefedbb982ecull}},
    {"late", 257, 143, With([](WipeSettings& s) { s.completion = Fixed(0.93); }), true,
     {0x5bf732d50f774be9ull, 0xbc6512dbad82bf5aull, 0xadb2f7608a4cb9e7ull}},
    // Whole-pixel tiles on an unrotated grid from an integer centre: pixels fall exactly on tile
    // edges, tile centres and the band's edges.
    {"exact_grid", 240, 120, With([](WipeSettings& s) {
	     s.completion = Fixed(0.4);
	     s.rotation = 0;
	     s.tiles = Fixed(8);
	     s.border = Fixed(50);
	     s.center_given = true;
	     s.center_x = Fixed(60);
	     s.center_y = Fixed(45);
     }), true,
     {0x88810fd64ae4df6full, 0xde36c960100f8c6eull, 0x1cca122f25a91182ull}},
    {"odd_rotation_off_layer_centre", 200, 150, With([](WipeSettings& s) {
	     s.completion = Fixed(0.61);
	     s.rotation = Fixed(33.3);
	     s.border = Fixed(30);
	     s.tiles = Fixed(25);
	     s.center_given = true;
	     s.center_x = Fixed(-50.37);
	     s.center_y = Fixed(211.71);
     }), true,
     {0xa6f009245c2a1a84ull, 0xb5f0e49bdd7ec591ull, 0x8752e538ef432083ull}},
    {"downsampled_non_square", 300, 180, With([](WipeSettings& s) {
	     s.completion = Fixed(0.37);
	     s.rotation = Fixed(-120.7);
	     s.tiles = Fixed(6.5);
	     s.downsample_x = 2;
	     s.downsample_y = 3;
	     s.par_num = 2;
	     s.par_den = 1;
     }), true,
     {0x969001b0226999e7ull, 0xa0dd431cc8712f83ull, 0xd20fbc706d6feefeull}},
    {"smart_origin", 220, 160, With([](WipeSettings& s) {
	     s.completion = Fixed(0.52);
	     s.rotation = Fixed(90);
	     s.tiles = Fixed(13.25);
	     s.border = Fixed(110);
	     s.par_num = 10;
	     s.par_den = 11;
	     s.smart = true;
	     s.origin_x = -10;
	     s.origin_y = -20;
	     s.center_given = true;
	     s.center_x = Fixed(97.5);
	     s.center_y = Fixed(71.25);
     }), true,
     {0xea3fcb6d0a6e1e31ull, 0xa989777518b26802ull, 0xf1f68667a9722549ull}},
    {"smart_downsampled_extent", 260, 170, With([](WipeSettings& s) {
	     s.completion = Fixed(0.27);
	     s.rotation = Fixed(17);
	     s.tiles = Fixed(9);
	     s.downsample_x = 2;
	     s.downsample_y = 2;
	     s.smart = true;
	     s.origin_x = 7;
	     s.origin_y = -3;
	     s.extent_given = true;
	     s.extent = {-40, -30, 170, 120};
     }), true,
     {0x528cedcf17941790ull, 0xbdd79b4cf126dac6ull, 0xca1ad9a3e0adb083ull}},
    {"half_turn_wide_border_one_tile", 180, 180, With([](WipeSettings& s) {
	     s.completion = Fixed(0.71);
	     s.rotation = Fixed(180);
	     s.border = Fixed(200);
	     s.tiles = Fixed(1);
     }), true,
     {0x48b81701da1c19ccull, 0x7616dce237453c0aull, 0x1b02a3514abb5ed8ull}},
    {"tiny_and_nearly_complete", 150, 90, With([](WipeSettings& s) {
	     s.completion = 0xFFFF;
	     s.rotation = Fixed(-7.77);
	     s.tiles = Fixed(3.1);
     }), true,
     {0x61425202a5454d1dull, 0x48709052f078f551ull, 0x13a65848daab4628ull}},
    {"barely_started", 150, 90, With([](WipeSettings& s) {
	     s.completion = 1;
	     s.border = Fixed(40);
     }), true,
     {0x2722ab3217da4dc5ull, 0xe2f73921fe4746cbull, 0x3d9429e58e3cf707ull}},
    // Controls outside their declared ranges, as a host may still deliver them: no band (border
    // 0), tiles of infinite size (0 tiles), a mirrored grid (negative tiles), tiny tiles far away.
    {"no_border", 160, 100, With([](WipeSettings& s) { s.border = 0; }), false,
     {0x787d27dd1ad4ff0cull, 0xed8fd66fe8ed0660ull, 0x349c0a48a19ab7e1ull}},
    {"zero_tiles", 160, 100, With([](WipeSettings& s) { s.tiles = 0; }), false,
     {0x53bb14fab2e4972bull, 0x39da41d2f574a9fdull, 0x1affa5b54bdd1519ull}},
    {"negative_tiles", 160, 100, With([](WipeSettings& s) {
	     s.tiles = Fixed(-7);
	     s.rotation = Fixed(12.5);
     }), false,
     {0x2c956985513b459full, 0x7aa75a81f0724345ull, 0x526d620c0097a9f8ull}},
    {"many_tiles_far_centre", 160, 100, With([](WipeSettings& s) {
	     s.completion = Fixed(0.9932);
	     s.tiles = 0x7FFFFFFF;
	     s.border = Fixed(150);
	     s.center_given = true;
	     s.center_x = Fixed(-32000);
	     s.center_y = Fixed(31000);
     }), true,
     {0x206b41d947e19ac7ull, 0xee1075e19d48c043ull, 0x6e1470aa8f4088c1ull}},
    // Tile quotients beyond 32 bits: a sliver of a layer with a tiny pixel aspect ratio.
    {"overflowing_tile_index", 3, 200, With([](WipeSettings& s) {
	     s.completion = Fixed(0.995);
	     s.tiles = 0x7FFFFFFF;
	     s.border = 0x7FFFFFFF;
	     s.rotation = 0;
	     s.par_num = 1;
	     s.par_den = 100;
	     s.center_given = true;
	     s.center_x = Fixed(1);
	     s.center_y = Fixed(-32000);
     }), false,
     {0x90be04167730997cull, 0x4fb024b4af380a65ull, 0xead6d251a6f49d2aull}},
};

const PF_PixelFormat FORMATS[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128};
const char* const FORMAT_NAMES[] = {"8-bit", "16-bit", "float"};

uint64_t Fold(uint64_t h, uint64_t v) {
	for (int i = 0; i < 8; ++i) {
		h ^= (v >> (8 * i)) & 0xFF;
		h *= 0x100000001b3ull;
	}
	return h;
}

// Pixels whose alpha is neither 0 nor the input's: the band's anti-aliased and shrinking tiles.
template <class Pixel>
long CountPartial(const Frame& input, const Frame& output) {
	long n = 0;
	for (A_long y = 0; y < input.Height(); ++y) {
		const Pixel* in = reinterpret_cast<const Pixel*>(input.Row(y));
		const Pixel* out = reinterpret_cast<const Pixel*>(output.Row(y));
		for (A_long x = 0; x < input.Width(); ++x) n += out[x].alpha != 0 && out[x].alpha != in[x].alpha;
	}
	return n;
}

long CountPartial(const Frame& input, const Frame& output) {
	switch (input.Format()) {
		case PF_PixelFormat_ARGB32: return CountPartial<PF_Pixel>(input, output);
		case PF_PixelFormat_ARGB64: return CountPartial<PF_Pixel16>(input, output);
		default: return CountPartial<PF_PixelFloat>(input, output);
	}
}

A_long BufferSize(A_long size, A_long factor) { return (size + factor - 1) / factor; }

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenFrames : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenFrames, EveryShapeDirectionAndDepthMatchesItsDigest) {
	const GoldenCase& c = GetParam();
	const A_long width = BufferSize(c.layer_width, c.settings.downsample_x);
	const A_long height = BufferSize(c.layer_height, c.settings.downsample_y);
	long partial = 0;
	for (int d = 0; d < 3; ++d) {
		Frame input(FORMATS[d], width, height);
		Frame output(FORMATS[d], width, height);
		input.FillPattern(uint32_t(c.layer_width * 31 + c.layer_height));
		uint64_t folded = 0xcbf29ce484222325ull;
		for (A_long shape : {SHAPE_DOORS, SHAPE_RADIAL, SHAPE_RECTANGULAR}) {
			for (bool reverse : {false, true}) {
				WipeSettings s = c.settings;
				s.shape = shape;
				s.reverse = reverse;
				output.Clear();
				Capture capture;
				ASSERT_EQ(RunDriver(s, c.layer_width, c.layer_height, input, output, &capture), PF_Err_NONE);
				ASSERT_TRUE(capture.iterated) << "shape " << shape << " reverse " << reverse;
				folded = Fold(folded, output.Digest());
				partial += CountPartial(input, output);
			}
		}
		char text[32];
		std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(folded));
		EXPECT_EQ(folded, c.digest[d]) << FORMAT_NAMES[d] << " frames differ; their digest is " << text;
	}
	EXPECT_EQ(partial > 0, c.partial) << partial << " partly covered pixels";
}

INSTANTIATE_TEST_SUITE_P(FrameSet, GoldenFrames, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
	                         return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tilvane::bench
