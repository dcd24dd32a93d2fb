// The pixels wing on its own: the straight-alpha composite against values worked out by hand, the
// 8-bit RGBA rows giving the host pixels' bytes, and frames viewed rather than copied at full size.
#include "engine/pixels/composite.h"
#include "engine/pixels/host_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tilvane::engine {
namespace {

template <class Pixel>
HostImage OnePixel(const Pixel& p) {
	HostImage image = HostImage::Uninitialized(1, 1, DepthOf<Pixel>());
	image.Pixels<Pixel>()[0] = p;
	return image;
}

template <class Pixel>
Pixel Composite(const Pixel& top, const Pixel* bottom, bool onto_black) {
	HostImage t = OnePixel(top);
	const HostImage b = bottom ? OnePixel(*bottom) : HostImage();
	OverInPlace(t, bottom ? &b : nullptr, 1, onto_black);
	return t.Pixels<Pixel>()[0];
}

bool Same(const PF_Pixel& x, const PF_Pixel& y) {
	return x.alpha == y.alpha && x.red == y.red && x.green == y.green && x.blue == y.blue;
}

// Pixels are alpha, red, green, blue.
TEST(Composite, EightBitOverAgainstValuesWorkedByHand) {
	struct Case {
		const char* name;
		PF_Pixel top;
		bool with_bottom;
		PF_Pixel bottom;
		bool onto_black;
		PF_Pixel want;
	};
	const Case cases[] = {
	    // aT = 128/255: red 200 aT = 100.39, blue 100 (1 - aT) = 49.80.
	    {"half over opaque", {128, 200, 0, 0}, true, {255, 0, 0, 100}, false, {255, 100, 0, 50}},
	    // alpha 0.502 + 0.502 * 0.498 = 0.752 (191.75); red 255 aT / 0.752 = 170.2, green 84.8.
	    {"half over half", {128, 255, 0, 0}, true, {128, 0, 255, 0}, false, {192, 170, 85, 0}},
	    {"opaque top", {255, 1, 2, 3}, true, {255, 9, 9, 9}, false, {255, 1, 2, 3}},
	    {"clear top shows the bottom", {0, 7, 7, 7}, true, {10, 1, 2, 3}, false, {10, 1, 2, 3}},
	    {"clear over clear is transparent black", {0, 7, 7, 7}, true, {0, 9, 9, 9}, false, {0, 0, 0, 0}},
	    {"half over black", {128, 200, 0, 0}, false, {}, true, {255, 100, 0, 0}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const PF_Pixel got = Composite(c.top, c.with_bottom ? &c.bottom : nullptr, c.onto_black);
		EXPECT_TRUE(Same(got, c.want)) << int(got.alpha) << " " << int(got.red) << " " << int(got.green) << " " << int(got.blue);
	}
}

TEST(Composite, DeepPixelsUseTheirOwnWhite) {
	const PF_Pixel16 b16{32768, 0, 32768, 0};
	const PF_Pixel16 p16 = Composite(PF_Pixel16{16384, 32768, 0, 0}, &b16, false);
	EXPECT_EQ(p16.alpha, 32768);
	EXPECT_EQ(p16.red, 16384);
	EXPECT_EQ(p16.green, 16384);
	const PF_PixelFloat bf{1.0f, 0, 0, 0.5f};
	const PF_PixelFloat pf = Composite(PF_PixelFloat{0.25f, 1.0f, 0, 0}, &bf, false);
	EXPECT_FLOAT_EQ(pf.alpha, 1.0f);
	EXPECT_FLOAT_EQ(pf.red, 0.25f);
	EXPECT_FLOAT_EQ(pf.blue, 0.375f);
}

// The rows a frei0r plug-in composites give the bytes the host pixels' composite gives, for every
// alpha pair over a spread of colours.
TEST(Composite, RgbaRowsEqualTheHostPixels) {
	std::vector<uint8_t> top, bottom;
	for (int at = 0; at < 256; at += 5) {
		for (int ab = 0; ab < 256; ab += 3) {
			top.insert(top.end(), {uint8_t(at * 7), uint8_t(255 - at), uint8_t(ab), uint8_t(at)});
			bottom.insert(bottom.end(), {uint8_t(ab * 3), uint8_t(at + ab), uint8_t(255 - ab), uint8_t(ab)});
		}
	}
	const size_t n = top.size() / 4;
	std::vector<uint8_t> rows(top.size());
	OverRgba8(top.data(), bottom.data(), rows.data(), n);
	HostImage t = HostImage::Uninitialized(int(n), 1, Depth::D8), b = HostImage::Uninitialized(int(n), 1, Depth::D8);
	for (size_t i = 0; i < n; ++i) {
		const uint8_t* x = &top[4 * i];
		const uint8_t* y = &bottom[4 * i];
		t.Pixels<PF_Pixel>()[i] = PF_Pixel{x[3], x[0], x[1], x[2]};
		b.Pixels<PF_Pixel>()[i] = PF_Pixel{y[3], y[0], y[1], y[2]};
	}
	OverInPlace(t, &b, 1, false);
	for (size_t i = 0; i < n; ++i) {
		const PF_Pixel& p = t.Pixels<PF_Pixel>()[i];
		ASSERT_TRUE(Same(p, PF_Pixel{rows[4 * i + 3], rows[4 * i], rows[4 * i + 1], rows[4 * i + 2]})) << "pixel " << i;
	}
	// In place, out being the top row.
	OverRgba8(top.data(), bottom.data(), top.data(), n);
	EXPECT_EQ(top, rows);
}

// Downsampled, the composite reads the bottom as the host samples the layer: pixel (x f, y f)
// (the host's sampling itself: DownsamplingPointSamplesAndFullSizeIsTheFrameItself in the job's
// tests).
TEST(HostImageViews, TheCompositeReadsTheBottomAsTheHostSamplesIt) {
	auto frame = std::make_shared<HostImage>(HostImage::Uninitialized(5, 3, Depth::D8));
	for (int i = 0; i < 15; ++i) frame->Pixels<PF_Pixel>()[size_t(i)] = PF_Pixel{255, uint8_t(i), 0, 0};
	const SharedFrame shared = frame;
	const int want[] = {0, 2, 4, 10, 12, 14};
	HostImage clear = HostImage::Make(3, 2, Depth::D8);  // transparent: shows the bottom
	OverInPlace(clear, shared.get(), 2, false);
	for (int i = 0; i < 6; ++i) EXPECT_EQ(clear.Pixels<PF_Pixel>()[size_t(i)].red, want[i]);
}

}  // namespace
}  // namespace tilvane::engine
