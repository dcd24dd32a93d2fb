// Images: the world they expose, guard detection, and point-sampled downsampling.
#include "headless/host.h"
#include "headless/image.h"

#include <gtest/gtest.h>

namespace tilvane::headless {
namespace {

// A pixel that names its own position, so a sampled pixel shows where it came from.
PF_Pixel16 Tag(A_long x, A_long y) { return {A_u_short(x), A_u_short(y), A_u_short(x ^ y), 7}; }

TEST(Image, WorldDescribesTheBuffer) {
	struct Case {
		PixelDepth depth;
		A_long padding;
		A_long rowbytes;  // for a width of 5
		PF_WorldFlags flags;
		PF_PixelFormat format;
	};
	// Row bytes are the width times the pixel size plus the padding: 5 * 4 + 0 = 20, 5 * 8 + 6 =
	// 46 and 5 * 16 + 12 = 92. Only the U16 world carries DEEP, so the flags cannot tell a float
	// world from an 8-bit one; the format has to.
	const Case cases[] = {
	    {PixelDepth::U8, 0, 20, PF_WorldFlag_WRITEABLE, PF_PixelFormat_ARGB32},
	    {PixelDepth::U16, 6, 46, PF_WorldFlag_WRITEABLE | PF_WorldFlag_DEEP, PF_PixelFormat_ARGB64},
	    {PixelDepth::F32, 12, 92, PF_WorldFlag_WRITEABLE, PF_PixelFormat_ARGB128},
	};
	for (const Case& c : cases) {
		Image image(5, 3, c.depth, c.padding);
		const PF_EffectWorld& w = *image.World();
		EXPECT_EQ(w.rowbytes, c.rowbytes);
		EXPECT_EQ(w.world_flags, c.flags);
		EXPECT_EQ(WorldPixelFormat(w), c.format);
		EXPECT_EQ(w.extent_hint.right, 5);
		EXPECT_EQ(w.extent_hint.bottom, 3);
		// Row 2 is the last of the three, so a stride that differed from rowbytes would show up
		// here doubled.
		EXPECT_EQ(reinterpret_cast<uint8_t*>(w.data) + 2 * w.rowbytes, image.Row(2));
		EXPECT_TRUE(image.GuardsIntact());
	}
	EXPECT_THROW(Image(4, 4, PixelDepth::F32, 2), std::invalid_argument);  // rows would misalign floats

	// A copy owns its own pixels; a world without the host's mark falls back to the DEEP flag.
	Image a(2, 2, PixelDepth::U16);
	Image b = a;
	b.At<PF_Pixel16>(1, 1).alpha = 9;
	// Nothing has written to a, so this also relies on a new image starting out zeroed.
	EXPECT_EQ(a.At<PF_Pixel16>(1, 1).alpha, 0);
	EXPECT_NE(a.World()->data, b.World()->data);
	PF_EffectWorld bare{};
	EXPECT_EQ(WorldPixelFormat(bare), PF_PixelFormat_ARGB32);
	bare.world_flags = PF_WorldFlag_DEEP;
	EXPECT_EQ(WorldPixelFormat(bare), PF_PixelFormat_ARGB64);
}

TEST(Image, GuardsNoticeWritesIntoPaddingAndAroundTheBuffer) {
	Image image(3, 2, PixelDepth::U8, 4);
	image.Row(0)[3 * 4] = 0;  // first padding byte of row 0
	EXPECT_FALSE(image.GuardsIntact());
	// Each region gets a fresh image, since guards that are already broken would make the next
	// check pass for the wrong reason.
	Image before(3, 2, PixelDepth::U8);
	before.Row(0)[-1] = 0;
	EXPECT_FALSE(before.GuardsIntact());
	Image after(3, 2, PixelDepth::U8);
	// With no padding, offset 12 in the last row is the first byte past the pixels.
	after.Row(1)[3 * 4] = 0;
	EXPECT_FALSE(after.GuardsIntact());
}

TEST(Downsample, BufferPixelIsLayerPixelAtFactorTimesPosition) {
	struct Case {
		A_long w, h, fx, fy;
		A_long bw, bh;  // ceil(w / fx), ceil(h / fy)
	};
	// Sizes that do not divide evenly round up: 11 by 2 gives columns 0, 2, 4, 6, 8 and 10, so
	// six, and 7 by 3 gives rows 0, 3 and 6.
	const Case cases[] = {
	    {10, 10, 1, 1, 10, 10}, {10, 10, 2, 2, 5, 5}, {11, 7, 2, 3, 6, 3},
	    {1, 1, 4, 4, 1, 1},     {5, 9, 5, 4, 1, 3},   {16, 3, 3, 1, 6, 3},
	};
	for (const Case& c : cases) {
		Image layer(c.w, c.h, PixelDepth::U16);
		for (A_long y = 0; y < c.h; ++y) {
			for (A_long x = 0; x < c.w; ++x) layer.At<PF_Pixel16>(x, y) = Tag(x, y);
		}
		Host host;
		host.SetDownsample(c.fx, c.fy);
		const Image buffer = host.LayerBuffer(layer);
		SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " by " << c.fx << "x" << c.fy);
		// The effect is told the full layer size even when the buffer it gets is smaller.
		EXPECT_EQ(host.InData().width, c.w);
		EXPECT_EQ(host.InData().height, c.h);
		EXPECT_EQ(host.BufferWidth(), c.bw);
		EXPECT_EQ(host.BufferHeight(), c.bh);
		// These stop the test on a mismatch because the loops below index the buffer by bw and bh.
		ASSERT_EQ(buffer.Width(), c.bw);
		ASSERT_EQ(buffer.Height(), c.bh);
		for (A_long y = 0; y < c.bh; ++y) {
			for (A_long x = 0; x < c.bw; ++x) {
				// For 11x7 by 2x3, buffer pixel (5, 2) must hold layer pixel (10, 6). Blue is not
				// compared, being 7 in every tagged pixel.
				const PF_Pixel16 want = Tag(x * c.fx, y * c.fy);
				const PF_Pixel16 got = buffer.At<PF_Pixel16>(x, y);
				EXPECT_TRUE(got.alpha == want.alpha && got.red == want.red && got.green == want.green)
				    << "buffer (" << x << ", " << y << ") holds layer (" << got.alpha << ", " << got.red << ")";
			}
		}
	}
	EXPECT_THROW(Downsample(Image(2, 2, PixelDepth::U8), 0, 1), std::invalid_argument);
}

}  // namespace
}  // namespace tilvane::headless
