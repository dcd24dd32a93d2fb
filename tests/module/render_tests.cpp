// The renderer through MainEntry on the host core: end points, hand-worked frames, the frame
// geometry the driver hands its kernels, the depth dispatch, and the smart render path.
#include "module_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace tilvane::testing {
namespace {

using hostcore::Image;
using hostcore::PixelDepth;


// A layer whose every pixel differs from its neighbours, with alpha everywhere above zero.
Image Pattern(A_long w, A_long h, PixelDepth depth) {
	Image img(w, h, depth);
	for (A_long y = 0; y < h; ++y) {
		for (A_long x = 0; x < w; ++x) {
			// Moving one column changes n by 7 and moving one row by 13, so alpha, which is n mod
			// 128 plus 128, differs between direct neighbours. Pixel (0, 0) has n = 0 and alpha
			// 128; pixel (1, 0) has n = 7 and alpha 135. A copy shifted by one pixel therefore
			// can't compare equal.
			const unsigned n = unsigned(x * 7 + y * 13);
			const unsigned a = 128 + n % 128, r = n % 251, g = (n * 3) % 256, b = (x ^ y) & 0xFF;
			switch (depth) {
				case PixelDepth::U8: img.At<PF_Pixel>(x, y) = {A_u_char(a), A_u_char(r), A_u_char(g), A_u_char(b)}; break;
				case PixelDepth::U16:
					// The factor 128 takes 8-bit values into the 16-bit range, whose full value is
					// 32768: alpha runs from 16384 to 32640, so it stays both nonzero and below
					// full.
					img.At<PF_Pixel16>(x, y) = {A_u_short(a * 128), A_u_short(r * 128), A_u_short(g * 128), A_u_short(b * 128)};
					break;
				case PixelDepth::F32:
					img.At<PF_PixelFloat>(x, y) = {a / 255.0f, r / 255.0f, g / 255.0f, b / 255.0f};
					break;
			}
		}
	}
	return img;
}

// Alpha is the full value of the depth, 255, 32768 or 1.0, so a rendered alpha reads directly as
// the kernel's coverage. The colours are constant so that a change to them shows up at once.
Image Opaque(A_long w, A_long h, PixelDepth depth) {
	Image img(w, h, depth);
	for (A_long y = 0; y < h; ++y) {
		for (A_long x = 0; x < w; ++x) {
			switch (depth) {
				case PixelDepth::U8: img.At<PF_Pixel>(x, y) = {255, 200, 100, 50}; break;
				case PixelDepth::U16: img.At<PF_Pixel16>(x, y) = {32768, 200, 100, 50}; break;
				case PixelDepth::F32: img.At<PF_PixelFloat>(x, y) = {1.0f, 0.8f, 0.4f, 0.2f}; break;
			}
		}
	}
	return img;
}

// The comparison is by bytes, so float images must match bit for bit, without a tolerance. It goes
// row by row over width times pixel size, which leaves bytes that may follow a row's pixels out of
// the result.
bool SamePixels(const Image& a, const Image& b) {
	if (a.Width() != b.Width() || a.Height() != b.Height() || a.Depth() != b.Depth()) return false;
	const size_t row = size_t(a.Width()) * hostcore::PixelBytes(a.Depth());
	for (A_long y = 0; y < a.Height(); ++y) {
		if (std::memcmp(a.Row(y), b.Row(y), row) != 0) return false;
	}
	return true;
}

// Colour bytes count as well as alpha: a pixel with alpha 0 that kept its colour, as the kernels
// leave it, makes this false.
bool AllTransparentBlack(const Image& img) {
	const size_t row = size_t(img.Width()) * hostcore::PixelBytes(img.Depth());
	for (A_long y = 0; y < img.Height(); ++y) {
		for (size_t i = 0; i < row; ++i) {
			if (img.Row(y)[i] != 0) return false;
		}
	}
	return true;
}

// The alpha comes back in the depth's own range, up to 255, 32768 or 1.0, not normalised. Callers
// that add alphas up to 1 must therefore use float images.
double AlphaOf(const Image& img, A_long x, A_long y) {
	switch (img.Depth()) {
		case PixelDepth::U8: return img.At<PF_Pixel>(x, y).alpha;
		case PixelDepth::U16: return img.At<PF_Pixel16>(x, y).alpha;
		case PixelDepth::F32: return img.At<PF_PixelFloat>(x, y).alpha;
	}
	return -1;
}

class RenderTest : public ModuleTest {
protected:
	// The controls have to be declared before a test body sets them. A fatal failure here makes
	// the framework skip the body.
	void SetUp() override { ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE); }

	enum class Path { CLASSIC, SMART };

	// Renders `layer` (full resolution) at the host's current settings through one path.
	PF_Err Render(const Image& layer, Image& output, Path path) {
		// The output takes its size from the host's buffer and not from the layer, since the two
		// differ once a test sets a downsample factor. Whatever image the caller passed as output
		// is replaced.
		const Image input = host.LayerBuffer(layer);
		output = Image(input.Width(), input.Height(), input.Depth());
		return path == Path::CLASSIC ? host.Render(input, output) : host.SmartFrame(input, output);
	}

	void Set(A_long shape, bool reverse, double completion) {
		host.SetParam(PARAM_SHAPE, shape);
		host.SetParam(PARAM_REVERSE, reverse);
		// FIXED truncates to 1/65536 steps. Values such as 0.25, 0.5 and 0.75 survive exactly, but
		// 0.8 becomes 52428 / 65536, slightly below 0.8, and exact expectations have to allow for
		// that.
		host.SetParam(PARAM_COMPLETION, FIXED(completion));
	}
};

const PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};
const A_long SHAPES[] = {SHAPE_DOORS, SHAPE_RADIAL, SHAPE_RECTANGULAR};

// Completion 0 must give the layer back byte for byte and Completion 1 must clear it, for Reverse
// on and off alike. Reverse mirrors the progress between the end points but doesn't swap the end
// points themselves.
TEST_F(RenderTest, EndPointsCopyAndClearWhateverTheDirection) {
	for (PixelDepth depth : DEPTHS) {
		const Image layer = Pattern(37, 23, depth);
		for (A_long shape : SHAPES) {
			for (bool reverse : {false, true}) {
				for (Path path : {Path::CLASSIC, Path::SMART}) {
					SCOPED_TRACE(::testing::Message() << "depth " << int(depth) << " shape " << shape
					                                  << " reverse " << reverse << " smart " << int(path));
					Image out;
					Set(shape, reverse, 0.0);
					ASSERT_EQ(Render(layer, out, path), PF_Err_NONE);
					EXPECT_TRUE(SamePixels(out, layer));
					Set(shape, reverse, 1.0);
					out = Pattern(37, 23, depth);
					ASSERT_EQ(Render(layer, out, path), PF_Err_NONE);
					// The clear zeroes the colours too. That sets it apart from a kernel that
					// finds a pixel fully uncovered, which drops the alpha and keeps the colour.
					EXPECT_TRUE(AllTransparentBlack(out));
				}
			}
		}
	}
	EXPECT_TRUE(host.SuitesBalanced());
}

// Doors, no rotation, 100 x 100, centre (50, 50), Tiles 10, Border 75, Completion 0.5:
// reach 50, band 75, front 62.5, back -12.5, tiles of 10. A pixel's h is |y - 50|, its visible
// half-side s = (h + 12.5) / 75 * 5 and its distances from the tile centre |x mod 10 - 5| and
// |y mod 10 - 5|, each ramp being (distance - s) * 0.71.
TEST_F(RenderTest, DoorsFrameMatchesHandWorkedAlphas) {
	// The default Rotation is 45 degrees, so it has to be set to 0 for the hand-worked geometry.
	// Front is (reach + band) * Completion = (50 + 75) * 0.5 = 62.5, and back is one band behind
	// it, 62.5 - 75 = -12.5.
	host.SetParam(PARAM_ROTATION, 0);
	Set(SHAPE_DOORS, false, 0.5);
	struct Case {
		A_long x, y;
		int forward, reverse;
	};
	// Integer alphas are truncated separately in the two directions, so a partly covered pixel's
	// pair can add up to 254. For (51, 95), 0.8817 * 255 = 224.8 gives 224, and 0.1183 * 255 =
	// 30.2 gives 30. Fully covered or cleared pixels still add up to 255.
	const Case cases[] = {
	    {55, 55, 255, 0},    // tile centre: c = 1
	    {50, 50, 0, 255},    // a tile corner on the centre line: ramp 2.96 > 1
	    {53, 95, 255, 0},    // h 45, s 3.833, a 2, b 0: inside the visible square
	    {51, 95, 224, 30},   // a 4: c = 1 - 0.1667 * 0.71 = 0.8817
	    {0, 0, 42, 212},     // h 50, s 4.167, a = b = 5: c = (1 - 0.5917)^2 = 0.1667
	};
	const Image layer = Opaque(100, 100, PixelDepth::U8);
	for (bool reverse : {false, true}) {
		host.SetParam(PARAM_REVERSE, reverse);
		for (Path path : {Path::CLASSIC, Path::SMART}) {
			Image out;
			ASSERT_EQ(Render(layer, out, path), PF_Err_NONE);
			for (const Case& c : cases) {
				const PF_Pixel p = out.At<PF_Pixel>(c.x, c.y);
				EXPECT_EQ(p.alpha, reverse ? c.reverse : c.forward) << c.x << "," << c.y << " reverse " << reverse;
				// Red and blue are checked at cleared pixels too, such as (50, 50) forward,
				// because the kernels change the alpha and leave the colour alone.
				EXPECT_EQ(p.red, 200);
				EXPECT_EQ(p.blue, 50);
			}
		}
	}
}

// Reverse at 0.25 runs the forward geometry of 0.75 with the reverse kernels, which keep what the
// forward ones clear: in float the two alphas of every pixel add up to the layer's.
TEST_F(RenderTest, ReverseAtAQuarterComplementsForwardAtThreeQuarters) {
	// Float pixels are needed here: with integer depths both alphas are truncated and their sum
	// can fall one short of full.
	const Image layer = Opaque(64, 48, PixelDepth::F32);
	host.SetParam(PARAM_ROTATION, FIXED(30));
	for (A_long shape : SHAPES) {
		Image forward, reverse;
		Set(shape, false, 0.75);
		KernelContextProbe forward_probe(host);
		ASSERT_EQ(Render(layer, forward, Path::CLASSIC), PF_Err_NONE);
		Set(shape, true, 0.25);
		// The host has one observer slot, so this probe takes it over from forward_probe, which
		// keeps the context it copied during the first render. Creating it before that render
		// would leave forward_probe.k all zero.
		KernelContextProbe reverse_probe(host);
		ASSERT_EQ(Render(layer, reverse, Path::CLASSIC), PF_Err_NONE);
		// Exact equality is possible because 0.25 and 0.75 have exact fixed-point and double
		// values, so 1 - 0.25 is 0.75 without rounding. A pair like 0.2 and 0.8 would need a
		// tolerance.
		EXPECT_EQ(forward_probe.k.front, reverse_probe.k.front);
		EXPECT_EQ(forward_probe.k.back, reverse_probe.k.back);
		int partial = 0;
		for (A_long y = 0; y < 48; ++y) {
			for (A_long x = 0; x < 64; ++x) {
				const double f = AlphaOf(forward, x, y), r = AlphaOf(reverse, x, y);
				EXPECT_NEAR(f + r, 1.0, 1e-6) << shape << " at " << x << "," << y;
				// Counts pixels inside a ramp. Without some of these the sums could hold merely
				// because the whole frame was either kept or cleared, and the ramps would go
				// untested.
				partial += f > 0 && f < 1;
			}
		}
		EXPECT_GT(partial, 0) << "the band should cross the frame";
	}
}

TEST_F(RenderTest, OnePixelLayerStillHasAReachOfOne) {
	// Centre (0.5, 0.5): every corner is 0.71 away, yet the reach is 1. Doors at 0.8: front
	// (1 + 0.75) * 0.8 = 1.4, back 0.65, so the pixel (h = 0.5) is behind the band.
	host.SetParam(PARAM_ROTATION, 0);
	Set(SHAPE_DOORS, false, 0.8);
	KernelContextProbe probe(host);
	Image out;
	ASSERT_EQ(Render(Opaque(1, 1, PixelDepth::U8), out, Path::CLASSIC), PF_Err_NONE);
	// The expectation repeats the fixed-point truncation: 0.8 arrives as 52428 / 65536, so front
	// is about 1.39998. A literal 1.4 would fail this comparison.
	EXPECT_DOUBLE_EQ(probe.k.front, 1.75 * (FIXED(0.8) / 65536.0));
	EXPECT_EQ(out.At<PF_Pixel>(0, 0).alpha, 0);
}

// The kernel space stays full-resolution and square: a buffer column is the pixel aspect ratio
// times the horizontal factor wide, a row the vertical factor high, and the ramp width follows.
TEST_F(RenderTest, DownsamplingAndPixelAspectScaleTheKernelSpace) {
	struct Case {
		A_long fx, fy;
		A_long par_num;
		A_u_long par_den;
		double scale_x, scale_y, edge_gain;
	};
	// The edge gain is 0.71 divided by the mean of the two scales. In the last row scale_x is 4 *
	// 3 / 2 = 6 and scale_y is 2, so the mean is 4; in the third row the scales 2 and 1 give 1.5.
	// That keeps the ramp's width roughly constant in buffer pixels.
	const Case cases[] = {
	    {1, 1, 1, 1, 1, 1, 0.71},
	    {2, 2, 1, 1, 2, 2, 0.355},
	    {1, 1, 2, 1, 2, 1, 0.71 / 1.5},
	    {4, 2, 3, 2, 6, 2, 0.71 / 4},  // pixel aspect 1.5 times the factor 4; factor 2
	};
	Set(SHAPE_RADIAL, false, 0.4);
	const Image layer = Opaque(120, 80, PixelDepth::U8);
	for (const Case& c : cases) {
		SCOPED_TRACE(::testing::Message() << c.fx << "x" << c.fy << " par " << c.par_num << "/" << c.par_den);
		host.SetDownsample(c.fx, c.fy);
		host.SetPixelAspect(c.par_num, c.par_den);
		// A new probe per case starts with a zeroed context, so values left from the previous case
		// can't satisfy the checks when the host makes no iterate call.
		KernelContextProbe probe(host);
		Image out;
		ASSERT_EQ(Render(layer, out, Path::CLASSIC), PF_Err_NONE);
		EXPECT_DOUBLE_EQ(probe.k.scale_x, c.scale_x);
		EXPECT_DOUBLE_EQ(probe.k.scale_y, c.scale_y);
		EXPECT_DOUBLE_EQ(probe.k.edge_gain, c.edge_gain);
		// The default centre is the middle of the buffer, at the same place in kernel space.
		EXPECT_DOUBLE_EQ(probe.k.center_x, out.Width() * 0.5 * c.scale_x);
		EXPECT_DOUBLE_EQ(probe.k.center_y, out.Height() * 0.5 * c.scale_y);
		// The width in kernel units is divided by the default Tiles of 10. For example, a buffer
		// 30 pixels wide at scale_x 6 is 180 units wide, which gives tiles of 18 and a centre at
		// 90.
		EXPECT_DOUBLE_EQ(probe.k.tile_size, out.Width() * c.scale_x / 10);
	}
}

TEST_F(RenderTest, DownsampledBufferPixelsLandOnTheirFullResolutionPositions) {
	// Far from the band, a downsampled pixel (x, y) keeps or loses its alpha with layer pixel (2x, 2y).
	Set(SHAPE_RECTANGULAR, false, 0.3);
	const Image layer = Opaque(96, 64, PixelDepth::U8);
	Image full, half;
	ASSERT_EQ(Render(layer, full, Path::CLASSIC), PF_Err_NONE);
	host.SetDownsample(2, 2);
	ASSERT_EQ(Render(layer, half, Path::CLASSIC), PF_Err_NONE);
	int compared = 0;
	for (A_long y = 0; y < half.Height(); ++y) {
		for (A_long x = 0; x < half.Width(); ++x) {
			const int a = full.At<PF_Pixel>(2 * x, 2 * y).alpha;
			// Partly covered pixels are left out on both sides: the ramp is twice as wide in
			// kernel units at half resolution, so their alphas may rightly differ.
			if (a == 0 || a == 255) {
				const int b = half.At<PF_Pixel>(x, y).alpha;
				if (b == 0 || b == 255) {
					EXPECT_EQ(a, b) << x << "," << y;
					++compared;
				}
			}
		}
	}
	// Halving 96 x 64 leaves 48 x 32 = 1536 pixels, so about two thirds of them must be
	// comparable. The bound stops the test from passing on a handful of pixels.
	EXPECT_GT(compared, 1000);
}

TEST_F(RenderTest, DepthFollowsTheWorldSuiteOrTheDeepFlag) {
	struct Case {
		bool refuse_world_suite;
		PixelDepth depth;
		bool deep_flag;
		PF_PixelFormat iterated;
	};
	// The world suite's answer decides while the suite is available: the float row has no deep
	// flag and still gets the float format. With the suite refused the flag is what remains, and
	// it distinguishes 8 from 16 bits but can't name float, so there is no refused float row.
	const Case cases[] = {
	    {false, PixelDepth::U8, false, PF_PixelFormat_ARGB32},
	    {false, PixelDepth::U16, true, PF_PixelFormat_ARGB64},
	    {false, PixelDepth::F32, false, PF_PixelFormat_ARGB128},
	    {true, PixelDepth::U16, true, PF_PixelFormat_ARGB64},
	    {true, PixelDepth::U8, false, PF_PixelFormat_ARGB32},
	};
	Set(SHAPE_RADIAL, false, 0.5);
	for (const Case& c : cases) {
		// Faults stay set in the host until they are cleared, so a refusal from one row would
		// otherwise carry over into the next.
		host.faults.refused_suites.clear();
		if (c.refuse_world_suite) host.faults.refused_suites.insert(kPFWorldSuite);
		const Image input = host.LayerBuffer(Opaque(16, 16, c.depth));
		Image output(16, 16, c.depth);
		output.World()->world_flags = c.deep_flag ? PF_WorldFlag_DEEP | PF_WorldFlag_WRITEABLE : PF_WorldFlag_WRITEABLE;
		host.ClearLog();
		ASSERT_EQ(host.Render(input, output), PF_Err_NONE);
		ASSERT_EQ(host.Log().iterate_calls.size(), 1u);
		EXPECT_EQ(host.Log().iterate_calls[0].format, c.iterated);
		EXPECT_TRUE(host.SuitesBalanced());
	}
}

TEST_F(RenderTest, UnknownFormatsAndShapesDrawNothing) {
	const Image input = host.LayerBuffer(Opaque(16, 16, PixelDepth::U8));
	Set(SHAPE_RADIAL, false, 0.5);
	// An unknown format is an error, while an unknown shape further down succeeds without an
	// iterate call. Both leave the output as it was, which is why the pattern put there once can
	// serve all the checks.
	host.faults.pixel_format_answer = A_long(0x31323334);
	Image output = Pattern(16, 16, PixelDepth::U8);
	EXPECT_EQ(host.Render(input, output), PF_Err_BAD_CALLBACK_PARAM);
	EXPECT_TRUE(SamePixels(output, Pattern(16, 16, PixelDepth::U8)));

	host.faults.pixel_format_answer.reset();
	for (A_long shape : {0, 4, -3}) {
		host.SetParam(PARAM_SHAPE, shape);
		host.ClearLog();
		EXPECT_EQ(host.Render(input, output), PF_Err_NONE) << shape;
		EXPECT_TRUE(host.Log().iterate_calls.empty()) << shape;
		EXPECT_TRUE(SamePixels(output, Pattern(16, 16, PixelDepth::U8))) << shape;
	}
	EXPECT_TRUE(host.SuitesBalanced());
}

TEST_F(RenderTest, ClassicAndSmartPathsAgree) {
	// Negative rotation, fractional tiles and an off-centre point keep the frame free of symmetry,
	// so a swapped axis or a lost sign in one of the two paths changes pixels.
	host.SetParam(PARAM_ROTATION, FIXED(-17.5));
	host.SetParam(PARAM_TILES, FIXED(7.25));
	host.SetParamPoint(PARAM_CENTER, FIXED(21.5), FIXED(40));
	for (PixelDepth depth : DEPTHS) {
		const Image layer = Pattern(70, 50, depth);
		for (A_long shape : SHAPES) {
			for (bool reverse : {false, true}) {
				for (double completion : {0.2, 0.55}) {
					Set(shape, reverse, completion);
					Image classic, smart;
					ASSERT_EQ(Render(layer, classic, Path::CLASSIC), PF_Err_NONE);
					ASSERT_EQ(Render(layer, smart, Path::SMART), PF_Err_NONE);
					EXPECT_TRUE(SamePixels(classic, smart))
					    << "depth " << int(depth) << " shape " << shape << " reverse " << reverse << " at " << completion;
				}
			}
		}
	}
}

// ---- Smart pre-render ----------------------------------------------------------------------------

TEST_F(RenderTest, FinishedTransitionAsksForNoInput) {
	struct Case {
		PF_LRect request, input_request;
	};
	// Each axis collapses to the point of the request nearest to 0, which keeps the empty
	// rectangle inside the request. The range 100 to 300 becomes 100, -40 to 60 becomes 0, and
	// -300 to -100 becomes -100.
	const Case cases[] = {
	    {{100, 50, 300, 200}, {100, 50, 100, 50}},
	    {{-40, -30, 60, 70}, {0, 0, 0, 0}},
	    {{-300, -200, -100, -50}, {-100, -50, -100, -50}},
	    {{10, 10, 10, 40}, {10, 10, 10, 40}},  // an empty request stays as it was
	};
	host.SetParam(PARAM_COMPLETION, FIXED(1));
	const Image input = host.LayerBuffer(Opaque(400, 300, PixelDepth::U8));
	for (const Case& c : cases) {
		host.ClearLog();
		// The count is of handles created, not of live ones, so a handle that was allocated and
		// freed again during the pre-render would also be noticed.
		const A_long handles = host.HandlesCreated();
		ASSERT_EQ(host.SmartPreRender(input, c.request), PF_Err_NONE);
		ASSERT_EQ(host.Log().layer_checkouts.size(), 1u);
		const PF_RenderRequest& asked = host.Log().layer_checkouts[0].request;
		EXPECT_EQ(std::memcmp(&asked.rect, &c.input_request, sizeof(PF_LRect)), 0)
		    << asked.rect.left << "," << asked.rect.top << "," << asked.rect.right << "," << asked.rect.bottom;
		EXPECT_FALSE(asked.preserve_rgb_of_zero_alpha);
		const PF_PreRenderOutput& out = host.PreRenderOutput();
		const PF_LRect zero = {0, 0, 0, 0};
		EXPECT_EQ(std::memcmp(&out.max_result_rect, &zero, sizeof zero), 0);
		EXPECT_EQ(out.pre_render_data, nullptr);
		EXPECT_EQ(host.HandlesCreated(), handles);
	}
}

TEST_F(RenderTest, PreRenderClipsTheResultAndKeepsTheFullExtent) {
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	const Image input = host.LayerBuffer(Opaque(400, 300, PixelDepth::U8));
	// The request overhangs the 400 x 300 layer on the left and at the bottom. Clipping moves left
	// from -20 to 0 and bottom from 700 to 300, while top 20 and right 110 lie inside and stay.
	ASSERT_EQ(host.SmartPreRender(input, PF_LRect{-20, 20, 110, 700}), PF_Err_NONE);
	const PF_PreRenderOutput& out = host.PreRenderOutput();
	EXPECT_EQ(out.result_rect.left, 0);
	EXPECT_EQ(out.result_rect.top, 20);
	EXPECT_EQ(out.result_rect.right, 110);
	EXPECT_EQ(out.result_rect.bottom, 300);
	EXPECT_EQ(out.max_result_rect.right, 400);
	EXPECT_EQ(out.max_result_rect.bottom, 300);
	ASSERT_NE(out.pre_render_data, nullptr);
	// A handle is a pointer to the block's pointer, hence the extra dereference. The block starts
	// with four longs holding the full extent of the layer, not the clipped result.
	const A_long* stored = static_cast<const A_long*>(*static_cast<PF_Handle>(out.pre_render_data));
	EXPECT_EQ(stored[0], 0);
	EXPECT_EQ(stored[1], 0);
	EXPECT_EQ(stored[2], 400);
	EXPECT_EQ(stored[3], 300);
	EXPECT_NE(out.delete_pre_render_data_func, nullptr);
	EXPECT_TRUE(host.SuitesBalanced());
}

TEST_F(RenderTest, PreRenderWithoutAHandleReportsOutOfMemory) {
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	const Image input = host.LayerBuffer(Opaque(40, 30, PixelDepth::U8));
	// The first pass gets no handle at all. The second gets one that can't be locked, so the
	// pre-render has to free it again before it reports the error; the live count of 0 checks
	// that.
	for (bool lock_fails : {false, true}) {
		host.faults.new_handle_null = !lock_fails;
		host.faults.lock_handle_null = lock_fails;
		EXPECT_EQ(host.SmartPreRender(input), PF_Err_OUT_OF_MEMORY) << lock_fails;
		EXPECT_EQ(host.LiveHandles(), 0) << lock_fails;
		EXPECT_TRUE(host.SuitesBalanced());
	}
	// The last loop pass left new_handle_null false, and the lock fault is switched off below, so
	// the refused suite is the sole cause of the different error code.
	host.faults.refused_suites.insert(kPFHandleSuite);
	host.faults.lock_handle_null = false;
	EXPECT_EQ(host.SmartPreRender(input), PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(RenderTest, PreRenderCheckoutFailureIsReturned) {
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	const Image input = host.LayerBuffer(Opaque(40, 30, PixelDepth::U8));
	host.faults.checkout_layer_error = PF_Err_INVALID_INDEX;
	EXPECT_EQ(host.SmartPreRender(input), PF_Err_INVALID_INDEX);
	EXPECT_EQ(host.LiveHandles(), 0);
}

// ---- Smart render --------------------------------------------------------------------------------

TEST_F(RenderTest, SmartRenderEarlyExits) {
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	const Image input = host.LayerBuffer(Opaque(40, 30, PixelDepth::U8));
	Image output(40, 30, PixelDepth::U8);

	ASSERT_EQ(host.SmartPreRender(input), PF_Err_NONE);
	host.ClearLog();
	// The rectangle has left = right = 5, so it is empty although it is 25 rows high. The fill is
	// made without a rectangle and so covers the whole output, not just the request.
	ASSERT_EQ(host.SmartRender(input, output, PF_LRect{5, 5, 5, 30}), PF_Err_NONE);
	ASSERT_EQ(host.Log().util_calls.size(), 1u);  // an empty request is filled transparent
	EXPECT_EQ(host.Log().util_calls[0].kind, hostcore::UtilCall::FILL);
	EXPECT_FALSE(host.Log().util_calls[0].rect_given);
	EXPECT_TRUE(AllTransparentBlack(output));

	struct Fault {
		const char* name;
		void (*apply)(host_testing::HostFaults&);
		PF_Err expected;
	};
	// A check-out that succeeds but yields no world counts as nothing to draw and returns no
	// error. A check-out that fails passes its own code through unchanged, as 517 shows.
	const Fault faults[] = {
	    {"no input world", [](host_testing::HostFaults& f) { f.checkout_layer_pixels_null = true; }, PF_Err_NONE},
	    {"no output world", [](host_testing::HostFaults& f) { f.checkout_output_null = true; }, PF_Err_NONE},
	    {"input check-out fails", [](host_testing::HostFaults& f) { f.checkout_layer_pixels_error = 517; }, 517},
	    {"output check-out fails", [](host_testing::HostFaults& f) { f.checkout_output_error = PF_Err_OUT_OF_MEMORY; },
	     PF_Err_OUT_OF_MEMORY},
	};
	for (const Fault& f : faults) {
		// Faults are reset before one is applied, so the rows don't add up. The pre-render runs
		// again for each row, and the log is cleared after it so that it holds the render's calls
		// alone.
		host.faults = {};
		f.apply(host.faults);
		ASSERT_EQ(host.SmartPreRender(input), PF_Err_NONE) << f.name;
		host.ClearLog();
		EXPECT_EQ(host.SmartRender(input, output), f.expected) << f.name;
		EXPECT_TRUE(host.Log().iterate_calls.empty()) << f.name;
		EXPECT_TRUE(host.Log().util_calls.empty()) << f.name;
		EXPECT_TRUE(host.SuitesBalanced()) << f.name;
	}

	// A zero-sized input draws nothing.
	host.faults = {};
	const Image empty(0, 0, PixelDepth::U8);
	host.ClearLog();
	EXPECT_EQ(host.SmartRender(empty, output), PF_Err_NONE);
	EXPECT_TRUE(host.Log().iterate_calls.empty());
}

TEST_F(RenderTest, SmartRenderWithoutFrameDataFailsVisibly) {
	const Image input = host.LayerBuffer(Opaque(40, 30, PixelDepth::U8));
	Image output(40, 30, PixelDepth::U8);
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	host.ResetOutData();
	// No pre-render has run, so there is no frame data to read the extent from. Besides the error
	// code the module leaves a message in return_msg, which was reset above so the text can be
	// compared whole.
	EXPECT_EQ(host.SmartRender(input, output), PF_Err_INTERNAL_STRUCT_DAMAGED);
	EXPECT_EQ(std::string(host.OutData().return_msg), "Tilvane\rSmartFX render call with corrupt frame data");
	EXPECT_TRUE(host.Log().iterate_calls.empty());

	// The end points come first and need no frame data.
	host.SetParam(PARAM_COMPLETION, 0);
	EXPECT_EQ(host.SmartRender(input, output), PF_Err_NONE);
	EXPECT_TRUE(SamePixels(output, input));
}

TEST_F(RenderTest, SmartCentreIsMeasuredFromTheInputBuffersOrigin) {
	host.SetParam(PARAM_COMPLETION, FIXED(0.5));
	Image input = host.LayerBuffer(Opaque(40, 30, PixelDepth::U8));
	Image output(40, 30, PixelDepth::U8);
	KernelContextProbe at_zero(host);
	ASSERT_EQ(host.SmartFrame(input, output), PF_Err_NONE);
	// The centre passed to the kernels is relative to the buffer's own corner, so the origin is
	// subtracted: the default centre (20, 15) becomes (20 + 10, 15 + 20) = (30, 35).
	input.SetOrigin(-10, -20);
	KernelContextProbe shifted(host);
	ASSERT_EQ(host.SmartFrame(input, output), PF_Err_NONE);
	EXPECT_DOUBLE_EQ(shifted.k.center_x, at_zero.k.center_x + 10);
	EXPECT_DOUBLE_EQ(shifted.k.center_y, at_zero.k.center_y + 20);
}

}  // namespace
}  // namespace tilvane::testing
