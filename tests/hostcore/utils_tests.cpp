// The utility callbacks: copy and fill clipped to their worlds whatever the rectangles, fill's
// colour conversion, and sprintf bounded when it writes the host's return message.
#include "hostcore/host.h"
#include "testing/test_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace tilvane::hostcore {
namespace {

using host_testing::HostFaults;
using host_testing::TestHost;

struct Size {
	A_long w, h;
};

// Alpha holds x and red holds y, so a copied pixel tells where it came from. Green is always 1,
// which sets even the pixel from (0, 0) apart from an untouched zero one. Coordinates wrap at 256,
// far beyond the sizes used here.
PF_Pixel Tag8(A_long x, A_long y) { return {A_u_char(x), A_u_char(y), 1, 2}; }

// For 8-bit images only, since it writes through PF_Pixel.
void Paint(Image& image) {
	for (A_long y = 0; y < image.Height(); ++y) {
		for (A_long x = 0; x < image.Width(); ++x) image.At<PF_Pixel>(x, y) = Tag8(x, y);
	}
}

TEST(Utils, CopyClipsToBothWorlds) {
	struct Case {
		const char* what;
		Size src, dst;
		bool rects;
		PF_LRect src_r, dst_r;
		// dst pixel (x, y) holds src (x - dx, y - dy) inside [x0, x1) x [y0, y1), else stays zero.
		A_long dx, dy, x0, y0, x1, y1;
	};
	// The offset is the destination corner minus the source corner. In "rects past the edges" that
	// is 1 - (-3) = 4 both ways: source pixel 0 lands on 4, and the far edge at 9 is cut to 8
	// across and 6 down. In "hostile rects" the source width does not fit in 32 bits and the
	// destination starts beyond the world, so nothing may be written.
	const Case cases[] = {
	    {"same size", {8, 6}, {8, 6}, false, {}, {}, 0, 0, 0, 0, 8, 6},
	    {"src larger", {12, 9}, {8, 6}, false, {}, {}, 0, 0, 0, 0, 8, 6},
	    {"src smaller", {5, 4}, {8, 6}, false, {}, {}, 0, 0, 0, 0, 5, 4},
	    {"offset rects", {8, 6}, {8, 6}, true, {1, 1, 4, 3}, {5, 2, 8, 4}, 4, 1, 5, 2, 8, 4},
	    {"rects past the edges", {8, 6}, {8, 6}, true, {-3, -3, 5, 5}, {1, 1, 9, 9}, 4, 4, 4, 4, 8, 6},
	    {"hostile rects", {8, 6}, {8, 6}, true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX - 1, 0, INT_MAX, 1},
	     0, 0, 0, 0, 0, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		TestHost host;
		Image src(c.src.w, c.src.h, PixelDepth::U8, 4), dst(c.dst.w, c.dst.h, PixelDepth::U8, 4);
		Paint(src);
		PF_LRect src_r = c.src_r, dst_r = c.dst_r;
		ASSERT_EQ(host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
			return in->utils->copy(in->effect_ref, src.World(), dst.World(), c.rects ? &src_r : nullptr,
			                       c.rects ? &dst_r : nullptr);
		}),
		          PF_Err_NONE);
		// Catches writes outside the pixels, which the loop below cannot see.
		EXPECT_TRUE(dst.GuardsIntact());
		for (A_long y = 0; y < c.dst.h; ++y) {
			for (A_long x = 0; x < c.dst.w; ++x) {
				const bool copied = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
				const PF_Pixel want = copied ? Tag8(x - c.dx, y - c.dy) : PF_Pixel{0, 0, 0, 0};
				const PF_Pixel got = dst.At<PF_Pixel>(x, y);
				EXPECT_TRUE(got.alpha == want.alpha && got.red == want.red && got.green == want.green)
				    << "(" << x << ", " << y << ")";
			}
		}
	}
}

TEST(Utils, FillHonoursColourAndRectangleAtEveryDepth) {
	// 8-bit 255 / 128 / 0 is 16-bit 32768 / 16448 / 0 (v * 32768 / 255 rounded) and float v / 255.
	const PF_Pixel colour = {255, 128, 0, 255};
	// Clipped to the 4 x 3 world this leaves x from 0 to 3 and y from 1 to 3, ends excluded: six
	// pixels, the same ones that inside selects below.
	PF_LRect rect = {-2, 1, 3, 99};
	TestHost host;
	Image u8(4, 3, PixelDepth::U8, 4), u16(4, 3, PixelDepth::U16, 2), f32(4, 3, PixelDepth::F32, 4);
	// The colour is given in 8 bits whatever the world's depth, so the conversion is the
	// callback's work.
	for (Image* image : {&u8, &u16, &f32}) {
		ASSERT_EQ(host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
			return in->utils->fill(in->effect_ref, &colour, &rect, image->World());
		}),
		          PF_Err_NONE);
		EXPECT_TRUE(image->GuardsIntact());
	}
	for (A_long y = 0; y < 3; ++y) {
		for (A_long x = 0; x < 4; ++x) {
			const bool inside = x < 3 && y >= 1;
			EXPECT_EQ(u8.At<PF_Pixel>(x, y).red, inside ? 128 : 0);
			const PF_Pixel16 p16 = u16.At<PF_Pixel16>(x, y);
			EXPECT_EQ(p16.alpha, inside ? 32768 : 0);
			// 128 * 32768 / 255 is 16448.25, which rounds to 16448.
			EXPECT_EQ(p16.red, inside ? 16448 : 0);
			EXPECT_EQ(f32.At<PF_PixelFloat>(x, y).red, inside ? float(128 / 255.0) : 0.0f);
		}
	}

	// No colour and no rectangle: the whole world transparent black.
	ASSERT_EQ(host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		// This world still holds the six opaque pixels from the first fill, so zero alpha
		// everywhere shows that they were overwritten.
		return in->utils->fill(in->effect_ref, nullptr, nullptr, u16.World());
	}),
	          PF_Err_NONE);
	for (A_long y = 0; y < 3; ++y) {
		for (A_long x = 0; x < 4; ++x) EXPECT_EQ(u16.At<PF_Pixel16>(x, y).alpha, 0);
	}
	EXPECT_EQ(host.Log().util_calls.back().kind, UtilCall::FILL);
	// The log tells a null colour apart from an explicit one, even where the resulting pixels
	// would be equal.
	EXPECT_FALSE(host.Log().util_calls.back().color_given);
}

TEST(Utils, InjectedFailuresLeaveThePixels) {
	TestHost host;
	host.faults.copy_error = PF_Err_OUT_OF_MEMORY;
	host.faults.fill_error = PF_Err_INTERNAL_STRUCT_DAMAGED;
	Image src(3, 3, PixelDepth::U8), dst(3, 3, PixelDepth::U8);
	Paint(src);
	Paint(dst);
	const PF_Pixel colour = {9, 9, 9, 9};
	EXPECT_EQ(host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		return in->utils->copy(in->effect_ref, src.World(), dst.World(), nullptr, nullptr);
	}),
	          PF_Err_OUT_OF_MEMORY);
	EXPECT_EQ(host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		return in->utils->fill(in->effect_ref, &colour, nullptr, dst.World());
	}),
	          PF_Err_INTERNAL_STRUCT_DAMAGED);
	// Alpha is the x that Paint stored there. A fill that went ahead despite the injected error
	// would have left 9.
	EXPECT_EQ(dst.At<PF_Pixel>(2, 1).alpha, 2);
	// Worlds of different depths cannot be copied into each other.
	host.faults = HostFaults{};
	Image deep(3, 3, PixelDepth::U16);
	EXPECT_EQ(host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		return in->utils->copy(in->effect_ref, src.World(), deep.World(), nullptr, nullptr);
	}),
	          PF_Err_BAD_CALLBACK_PARAM);
}

TEST(Utils, SprintfIntoTheReturnMessageIsBoundedToIt) {
	TestHost host;
	// A marker: text running past the end of the message would change it.
	host.OutData().start_sampL = 0x5A5A5A5A;  // the field after return_msg
	const std::string long_text(1000, 'x');
	int written = 0;
	host.CallAsModule([&](PF_InData* in, PF_OutData* out) -> PF_Err {
		written = in->utils->ansi.sprintf(out->return_msg, "%s", long_text.c_str());
		return PF_Err_NONE;
	});
	// The message keeps 255 characters and the terminating zero. The return value counts the
	// characters stored, unlike snprintf, which would report the full 1000.
	EXPECT_EQ(written, 255);
	EXPECT_EQ(std::string(host.OutData().return_msg), std::string(255, 'x'));
	EXPECT_EQ(host.OutData().start_sampL, 0x5A5A5A5A);

	// An ordinary buffer that is not the return message: the text takes 13 characters and a zero,
	// well inside the 32 bytes.
	char local[32];
	host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		in->utils->ansi.sprintf(local, "%s, v%d.%d", "Tilvane", 1, 7);
		return PF_Err_NONE;
	});
	EXPECT_STREQ(local, "Tilvane, v1.7");
}

}  // namespace
}  // namespace tilvane::hostcore
