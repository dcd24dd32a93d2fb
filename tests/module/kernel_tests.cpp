// The pixel kernels called directly, the way a host's iterate calls them, on a hand-filled context.
#include "kernels/kernel_context.h"
#include "kernels/kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tilvane {
namespace {

// An unrotated frame with the centre at buffer (0, 0) and tiles of 10: u = x, v = y, the pixel's
// offset in its tile is x mod 10, and its distance from the tile centre |x mod 10 - 5|.
KernelContext Unrotated(double front, double back, double edge_gain = 1.0) {
	KernelContext k{};
	k.center_x = 0;
	k.center_y = 0;
	k.front = front;
	k.back = back;
	k.inv_band = 1 / (front - back);
	k.tile_size = 10;
	k.half_tile = 5;
	k.cos_a = 1;
	k.sin_a = 0;
	k.scale_x = 1;
	k.scale_y = 1;
	k.edge_gain = edge_gain;
	return k;
}

template <class Pixel>
Pixel Apply(A_long shape, bool reverse, KernelContext k, A_long x, A_long y, Pixel in) {
	Pixel out{};
	EXPECT_EQ(ChooseKernel<Pixel>(shape, reverse)(&k, x, y, &in, &out), PF_Err_NONE);
	return out;
}

constexpr PF_Pixel OPAQUE_8 = {255, 10, 20, 30};
constexpr PF_Pixel16 OPAQUE_16 = {32768, 1000, 2000, 3000};
constexpr PF_PixelFloat OPAQUE_FLOAT = {1.0f, 0.25f, -0.5f, 2.0f};

// Points placed exactly on an edge for each shape's measure: Doors |v|, Radial u*u + v*v,
// Rectangular max(|u|, |v|).
struct EdgeCase {
	const char* name;
	A_long shape;
	double edge;  // the distance (squared for Radial) of pixel (x, y)
	A_long x, y;
};
const EdgeCase EDGE_CASES[] = {
    {"doors", SHAPE_DOORS, 7, 123, -7},
    {"radial", SHAPE_RADIAL, 25, 3, -4},
    {"rectangular", SHAPE_RECTANGULAR, 6, -6, 2},
};

TEST(Kernels, ExactlyAtFrontIsBeyondAndExactlyAtBackIsInside) {
	for (const EdgeCase& c : EDGE_CASES) {
		SCOPED_TRACE(c.name);
		const KernelContext at_front = Unrotated(c.edge, c.edge - 100);
		const KernelContext at_back = Unrotated(c.edge + 100, c.edge);
		EXPECT_EQ(Apply(c.shape, false, at_front, c.x, c.y, OPAQUE_8).alpha, 255);
		EXPECT_EQ(Apply(c.shape, true, at_front, c.x, c.y, OPAQUE_8).alpha, 0);
		EXPECT_EQ(Apply(c.shape, false, at_back, c.x, c.y, OPAQUE_8).alpha, 0);
		EXPECT_EQ(Apply(c.shape, true, at_back, c.x, c.y, OPAQUE_8).alpha, 255);
		EXPECT_EQ(Apply(c.shape, false, at_front, c.x, c.y, OPAQUE_16).alpha, 32768);
		EXPECT_EQ(Apply(c.shape, true, at_back, c.x, c.y, OPAQUE_FLOAT).alpha, 1.0f);
	}
}

TEST(Kernels, TileCentreInTheBandIsFullyCovered) {
	// (5, 5) and (-5, 15) are tile centres: a = b = 0, so c = 1 whatever the band position.
	const KernelContext k = Unrotated(100, -100);
	for (A_long shape : {SHAPE_DOORS, SHAPE_RADIAL, SHAPE_RECTANGULAR}) {
		for (auto [x, y] : {std::pair{5, 5}, std::pair{-5, 15}}) {
			EXPECT_EQ(Apply(shape, false, k, x, y, OPAQUE_8).alpha, 255) << shape;
			EXPECT_EQ(Apply(shape, true, k, x, y, OPAQUE_8).alpha, 0) << shape;
			EXPECT_EQ(Apply(shape, false, k, x, y, OPAQUE_FLOAT).alpha, 1.0f) << shape;
			EXPECT_EQ(Apply(shape, true, k, x, y, OPAQUE_16).alpha, 0) << shape;
		}
	}
}

// Doors with back 0, front 10 and gain 0.5: a pixel in row 4 has h = 4, s = 4 * 0.1 * 5 = 2 and
// b = |4 - 5| = 1 (no ramp across rows); in column 2 (mod 10) a = 3, so e_a = (3 - 2) * 0.5 and
// c = 0.5, in both directions.
TEST(Kernels, HalfCoverageTruncatesIntegerAlphas) {
	const KernelContext k = Unrotated(10, 0, 0.5);
	for (bool reverse : {false, true}) {
		EXPECT_EQ(Apply(SHAPE_DOORS, reverse, k, 2, 4, OPAQUE_8).alpha, 127);  // 127.5, not 128
		EXPECT_EQ(Apply(SHAPE_DOORS, reverse, k, 2, 4, OPAQUE_16).alpha, 16384);
		EXPECT_EQ(Apply(SHAPE_DOORS, reverse, k, 2, 4, PF_Pixel16{32767, 0, 0, 0}).alpha, 16383);
		EXPECT_EQ(Apply(SHAPE_DOORS, reverse, k, 2, 4, OPAQUE_FLOAT).alpha, 0.5f);
	}
}

TEST(Kernels, NegativeCoordinatesFallInTheSameTilePosition) {
	// Columns 2, 12, -8 and -18 are all 2 from a tile corner; rows 4 and -6 are both 4 from one.
	const KernelContext k = Unrotated(10, 0, 0.5);
	for (A_long x : {2, 12, -8, -18}) {
		EXPECT_EQ(Apply(SHAPE_DOORS, false, k, x, 4, OPAQUE_8).alpha, 127) << x;
	}
	// Row -6: h = 6, s = 3, b = |4 - 5| = 1; column 2: a = 3, e_a = 0, so c = 1.
	EXPECT_EQ(Apply(SHAPE_DOORS, false, k, 2, -6, OPAQUE_8).alpha, 255);
}

TEST(Kernels, OutsideTheVisibleSquareClearsForwardAndKeepsReverse) {
	// Row 4 as above; column 0 gives a = 5, e_a = (5 - 2) * 0.5 = 1.5 > 1.
	const KernelContext k = Unrotated(10, 0, 0.5);
	EXPECT_EQ(Apply(SHAPE_DOORS, false, k, 0, 4, OPAQUE_8).alpha, 0);
	EXPECT_EQ(Apply(SHAPE_DOORS, true, k, 0, 4, OPAQUE_8).alpha, 255);
}

TEST(Kernels, ColourChannelsAreCopiedUnchanged) {
	const KernelContext k = Unrotated(40, 0, 0.3);
	for (A_long shape : {SHAPE_DOORS, SHAPE_RADIAL, SHAPE_RECTANGULAR}) {
		for (bool reverse : {false, true}) {
			for (A_long x = -30; x <= 30; x += 7) {
				for (A_long y = -30; y <= 30; y += 5) {
					const PF_Pixel p8 = Apply(shape, reverse, k, x, y, OPAQUE_8);
					EXPECT_EQ((p8.red << 16) | (p8.green << 8) | p8.blue, (10 << 16) | (20 << 8) | 30);
					const PF_PixelFloat pf = Apply(shape, reverse, k, x, y, OPAQUE_FLOAT);
					EXPECT_TRUE(pf.red == 0.25f && pf.green == -0.5f && pf.blue == 2.0f);
				}
			}
		}
	}
}

TEST(Kernels, RotationAndScaleMoveThePixelIntoKernelSpace) {
	// A quarter turn (cos 0, sin 1) with scale_x 2 and the centre at x = 4: u = -y, v = 2x - 4.
	// Pixels (4, -2) and (4, 8) land where (2, 4) lands unrotated: h = 4, a = 3, c = 0.5.
	KernelContext k = Unrotated(10, 0, 0.5);
	k.cos_a = 0;
	k.sin_a = 1;
	k.scale_x = 2;
	k.center_x = 4;
	EXPECT_EQ(Apply(SHAPE_DOORS, false, k, 4, -2, OPAQUE_8).alpha, 127);
	EXPECT_EQ(Apply(SHAPE_DOORS, false, k, 4, 8, OPAQUE_8).alpha, 127);
}

TEST(Kernels, UnknownShapeHasNoKernel) {
	for (A_long shape : {0, 4, -1}) {
		EXPECT_EQ(ChooseKernel<PF_Pixel>(shape, false), nullptr);
		EXPECT_EQ(ChooseKernel<PF_PixelFloat>(shape, true), nullptr);
	}
}

}  // namespace
}  // namespace tilvane
