// Images: the world they expose, guard detection, views over a caller's memory, and point-sampled
// downsampling.
#include "hostcore/host.h"
#include "hostcore/image.h"
#include "support/loaded_module.h"
#include "tilvane/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tilvane::hostcore {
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
		EXPECT_EQ(reinterpret_cast<uint8_t*>(w.data) + 2 * w.rowbytes, image.Row(2));
		EXPECT_TRUE(image.GuardsIntact());
	}
	EXPECT_THROW(Image(4, 4, PixelDepth::F32, 2), std::invalid_argument);  // rows would misalign floats

	// A copy owns its own pixels; a world without the host's mark falls back to the DEEP flag.
	Image a(2, 2, PixelDepth::U16);
	Image b = a;
	b.At<PF_Pixel16>(1, 1).alpha = 9;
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
	Image before(3, 2, PixelDepth::U8);
	before.Row(0)[-1] = 0;
	EXPECT_FALSE(before.GuardsIntact());
	Image after(3, 2, PixelDepth::U8);
	after.Row(1)[3 * 4] = 0;
	EXPECT_FALSE(after.GuardsIntact());
}

// A view is the caller's memory as a world: no copy, its rowbytes, nothing written outside the
// pixels; copying one gives an owned image.
TEST(ImageView, WrapsTheCallersRowsWithoutCopying) {
	constexpr A_long W = 5, H = 3, ROWBYTES = W * 4 + 12;
	std::vector<uint8_t> frame(size_t(ROWBYTES) * H, 0x3C);
	Image view = Image::View(frame.data(), W, H, ROWBYTES, PixelDepth::U8);
	EXPECT_TRUE(view.IsView());
	EXPECT_EQ(view.World()->data, reinterpret_cast<PF_PixelPtr>(frame.data()));
	EXPECT_EQ(view.World()->rowbytes, ROWBYTES);
	EXPECT_EQ(WorldPixelFormat(*view.World()), PF_PixelFormat_ARGB32);
	EXPECT_EQ(view.Row(2), frame.data() + 2 * ROWBYTES);
	EXPECT_EQ(view.At<PF_Pixel>(4, 2).red, 0x3C);  // not cleared
	view.At<PF_Pixel>(1, 1) = {1, 2, 3, 4};
	EXPECT_EQ(frame[size_t(ROWBYTES) + 4 + 1], 2);
	view.Clear();
	for (A_long y = 0; y < H; ++y) {
		for (A_long i = 0; i < ROWBYTES; ++i) EXPECT_EQ(frame[size_t(y * ROWBYTES + i)], i < W * 4 ? 0 : 0x3C);
	}

	frame[0] = 77;
	Image copy = view;
	EXPECT_FALSE(copy.IsView());
	EXPECT_EQ(copy.RowBytes(), ROWBYTES);
	EXPECT_EQ(copy.At<PF_Pixel>(0, 0).alpha, 77);
	copy.At<PF_Pixel>(0, 0).alpha = 1;
	EXPECT_EQ(frame[0], 77);
	EXPECT_TRUE(copy.GuardsIntact());

	Image moved = std::move(view);
	EXPECT_TRUE(moved.IsView());
	EXPECT_EQ(moved.World()->data, reinterpret_cast<PF_PixelPtr>(frame.data()));

	struct Bad {
		A_long width, rowbytes;
		size_t offset;
		PixelDepth depth;
	};
	const Bad bad[] = {
	    {5, 19, 0, PixelDepth::U8},    // rows shorter than the pixels
	    {2, 17, 0, PixelDepth::U16},   // rows not a whole number of channels
	    {1, 16, 2, PixelDepth::F32},   // floats off their alignment
	    {-1, 16, 0, PixelDepth::U8},
	};
	alignas(16) uint8_t memory[64] = {};
	for (const Bad& b : bad) {
		EXPECT_THROW(Image::View(memory + b.offset, b.width, 1, b.rowbytes, b.depth), std::invalid_argument) << b.rowbytes;
	}
	EXPECT_THROW(Image::View(nullptr, 2, 2, 8, PixelDepth::U8), std::invalid_argument);
	EXPECT_NO_THROW(Image::View(nullptr, 0, 0, 0, PixelDepth::U8));
}

// The module renders straight from and into a caller's 8-bit ARGB frames of any rowbytes, with the
// same pixels as through owned images and the caller's row padding untouched.
TEST(ImageView, ModuleRendersBetweenCallerFrames) {
	constexpr A_long W = 37, H = 23, IN_ROWBYTES = W * 4 + 20, OUT_ROWBYTES = W * 4 + 4;
	std::vector<uint8_t> in_frame(size_t(IN_ROWBYTES) * H, 0xEE), out_frame(size_t(OUT_ROWBYTES) * H, 0xEE);
	Image owned_in(W, H, PixelDepth::U8);
	for (A_long y = 0; y < H; ++y) {
		for (A_long x = 0; x < W; ++x) {
			const PF_Pixel p = {A_u_char(60 + (x * 7 + y * 3) % 190), A_u_char(x * 5), A_u_char(y * 9), A_u_char(x ^ y)};
			owned_in.At<PF_Pixel>(x, y) = p;
			std::memcpy(&in_frame[size_t(y * IN_ROWBYTES + x * 4)], &p, 4);
		}
	}
	const Image in_view = Image::View(in_frame.data(), W, H, IN_ROWBYTES, PixelDepth::U8);
	Image out_view = Image::View(out_frame.data(), W, H, OUT_ROWBYTES, PixelDepth::U8);
	for (bool smart : {false, true}) {
		SCOPED_TRACE(smart ? "smart" : "classic");
		Host host(test_support::LoadedModule());
		host.SetThreads(2);
		ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);
		host.SetLayerSize(W, H);
		host.SetParam(PARAM_COMPLETION, 0x8000);
		Image owned_out(W, H, PixelDepth::U8);
		ASSERT_EQ(smart ? host.SmartFrame(owned_in, owned_out) : host.Render(owned_in, owned_out), PF_Err_NONE);
		ASSERT_EQ(smart ? host.SmartFrame(in_view, out_view) : host.Render(in_view, out_view), PF_Err_NONE);
		for (A_long y = 0; y < H; ++y) {
			ASSERT_EQ(std::memcmp(out_view.Row(y), owned_out.Row(y), size_t(W) * 4), 0) << "row " << y;
			for (A_long i = W * 4; i < OUT_ROWBYTES; ++i) ASSERT_EQ(out_frame[size_t(y * OUT_ROWBYTES + i)], 0xEE);
		}
	}
}

TEST(Downsample, BufferPixelIsLayerPixelAtFactorTimesPosition) {
	struct Case {
		A_long w, h, fx, fy;
		A_long bw, bh;  // ceil(w / fx), ceil(h / fy)
	};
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
		EXPECT_EQ(host.InData().width, c.w);
		EXPECT_EQ(host.InData().height, c.h);
		EXPECT_EQ(host.BufferWidth(), c.bw);
		EXPECT_EQ(host.BufferHeight(), c.bh);
		ASSERT_EQ(buffer.Width(), c.bw);
		ASSERT_EQ(buffer.Height(), c.bh);
		for (A_long y = 0; y < c.bh; ++y) {
			for (A_long x = 0; x < c.bw; ++x) {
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
}  // namespace tilvane::hostcore
