// The frei0r parameters: what a host's values become (clamped, NaN to the default, unknown shape
// names kept out) and the raw control values the effect receives for them.
#include "frei0r/shell/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tilvane::frei0r {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// NaN compares false with every number, so ordinary range comparisons do not catch it and it needs
// cases of its own.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(Frei0rParams, DoublesAreClampedAndNanGivesTheDefault) {
	struct Case {
		int index;
		double given;
		double expected;
	};
	// The odd defaults are positions within a control's range: 0.125 of 360 degrees is 45, 45/170
	// of the way from 30 to 200 is 75, and 0.375 of the way from 1 to 25 is 10. The 1e-300 row
	// shows that a tiny value inside the range is kept and not rounded to zero.
	const Case cases[] = {
	    {F0R_COMPLETION, 0.3, 0.3},  {F0R_COMPLETION, NaN, 0.0},    {F0R_COMPLETION, -INF, 0.0},
	    {F0R_COMPLETION, INF, 1.0},  {F0R_COMPLETION, 1e300, 1.0},  {F0R_COMPLETION, -1e300, 0.0},
	    {F0R_COMPLETION, -0.0, 0.0}, {F0R_CENTER_X, NaN, 0.5},      {F0R_CENTER_Y, 2.0, 1.0},
	    {F0R_ROTATION, NaN, 0.125},  {F0R_BORDER, NaN, 45.0 / 170}, {F0R_TILES, NaN, 0.375},
	    {F0R_TILES, 1e-300, 1e-300},
	};
	for (const Case& c : cases) {
		F0rValues v = DefaultValues();
		// 0.9 is no row's expected result, so a call that left the old value in place would fail,
		// including the NaN rows, which must write the default.
		v.fraction[c.index] = 0.9;
		SetParam(v, F0R_PARAM_COUNT, &c.given, c.index);
		// -1 lies outside the range, so a read that writes nothing is noticed.
		double read = -1;
		GetParam(v, F0R_PARAM_COUNT, &read, c.index);
		EXPECT_EQ(read, c.expected) << F0R_PARAMS[c.index].name << " set to " << c.given;
	}
}

TEST(Frei0rParams, BoolsAreTrueFromOneHalfAndNanGivesTheDefault) {
	// The threshold includes 0.5 itself. Infinities follow their sign, and large values count as
	// true without being clamped first.
	const std::pair<double, double> cases[] = {{0.0, 0.0}, {0.49, 0.0}, {0.5, 1.0}, {1.0, 1.0},
	                                           {INF, 1.0}, {-INF, 0.0}, {NaN, 0.0}, {1e300, 1.0}};
	for (int index : {int(F0R_REVERSE), int(F0R_SWAP)}) {
		for (const auto& [given, expected] : cases) {
			F0rValues v = DefaultValues();
			SetParam(v, F0R_PARAM_COUNT, &given, index);
			double read = -1;
			GetParam(v, F0R_PARAM_COUNT, &read, index);
			EXPECT_EQ(read, expected) << F0R_PARAMS[index].name << " set to " << given;
		}
	}
}

TEST(Frei0rParams, ShapeNamesIgnoreCaseAndAnythingElseKeepsTheShape) {
	// Starts with the same letter as two real names but matches neither, at a length far beyond
	// any of them.
	const std::string long_name(100000, 'r');
	struct Case {
		const char* given;
		const char* expected;  // after the shape was "rectangular"
	};
	// "radialx" and "radia" show that the whole name has to match: neither a longer string nor a
	// prefix is accepted.
	const Case cases[] = {
	    {"doors", "doors"},        {"DOORS", "doors"},          {"Radial", "radial"},
	    {"rectangular", "rectangular"}, {"tiles", "rectangular"}, {"", "rectangular"},
	    {"radialx", "rectangular"}, {"radia", "rectangular"},   {nullptr, "rectangular"},
	    {long_name.c_str(), "rectangular"},
	};
	for (const Case& c : cases) {
		F0rValues v = DefaultValues();
		// Rectangular is not the default, so a rejected name that reset the shape to radial would
		// be caught.
		v.shape = 3;
		const char* given = c.given;
		// A string parameter is passed as the address of a char pointer. The nullptr row therefore
		// sends a valid address holding a null string, unlike the null address in the next test.
		SetParam(v, F0R_PARAM_COUNT, &given, F0R_SHAPE);
		const char* read = nullptr;
		GetParam(v, F0R_PARAM_COUNT, &read, F0R_SHAPE);
		EXPECT_STREQ(read, c.expected) << (c.given ? c.given : "(null)");
	}
	// The name is read after the temporary values are gone, so GetParam must return text that does
	// not live inside them.
	EXPECT_STREQ([] {
		const char* read = nullptr;
		GetParam(DefaultValues(), F0R_PARAM_COUNT, &read, F0R_SHAPE);
		return read;
	}(), "radial");
}

TEST(Frei0rParams, NullPointersAndIndicesOutOfRangeChangeNothing) {
	const F0rValues before = DefaultValues();
	F0rValues v = before;
	const double one = 1.0;
	SetParam(v, F0R_PARAM_COUNT, nullptr, F0R_COMPLETION);
	SetParam(v, F0R_PARAM_COUNT, &one, -1);
	// The count is one past the last valid index.
	SetParam(v, F0R_PARAM_COUNT, &one, F0R_PARAM_COUNT);
	SetParam(v, F0R_FILTER_PARAM_COUNT, &one, F0R_SWAP);  // the filter has no swap
	GetParam(v, F0R_PARAM_COUNT, nullptr, F0R_COMPLETION);
	double untouched = 7.0;
	// Reading a parameter beyond the given count must leave the caller's variable as it was.
	GetParam(v, F0R_FILTER_PARAM_COUNT, &untouched, F0R_SWAP);
	EXPECT_EQ(untouched, 7.0);
	EXPECT_FALSE(v.swap);
	// The fractions occupy the indices below F0R_SHAPE, so a parameter's index is also its place
	// in the array.
	for (int i = 0; i < F0R_SHAPE; ++i) EXPECT_EQ(v.fraction[i], before.fraction[i]);
}

// Raw values worked out by hand: PF_Fixed is value * 65536.
TEST(Frei0rParams, ControlsAreTheNearestFixedValuesWithTheCentreInFramePixels) {
	struct Case {
		const char* what;
		double fraction[F0R_SHAPE];
		// Frame size in pixels; of the controls, the centre is the one that scales with it.
		unsigned width, height;
		ControlValues expected;
	};
	// The defaults row gives 0.5 * 640 = 320 and 30 + 170 * 45/170 = 75. Halving the frame halves
	// the centre and leaves border and tiles alone. At the upper end the centre equals the full
	// width, 642, and not the last pixel's index.
	const Case cases[] = {
	    {"defaults: 0, centre, 45 degrees, 75, 10", {0.0, 0.5, 0.5, 0.125, 45.0 / 170, 0.375}, 640, 360,
	     {0, 320 << 16, 180 << 16, 45 << 16, 75 << 16, 10 << 16, 2, 0}},
	    {"the same wipe at a preview size", {0.0, 0.5, 0.5, 0.125, 45.0 / 170, 0.375}, 320, 180,
	     {0, 160 << 16, 90 << 16, 45 << 16, 75 << 16, 10 << 16, 2, 0}},
	    {"upper ends", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 642, 362,
	     {1 << 16, 642 << 16, 362 << 16, 360 << 16, 200 << 16, 25 << 16, 2, 0}},
	    {"lower ends", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 1, 1, {0, 0, 0, 0, 30 << 16, 1 << 16, 2, 0}},
	    // 65536/3 = 21845.33; 641/2 = 320.5 px; 360 * 0.3 = 108 degrees; 30 + 170 * 0.5 = 115;
	    // 1 + 24 * 0.1 = 3.4 (222822.4).
	    {"in between, rounded to the nearest", {1.0 / 3, 0.5, 0.25, 0.3, 0.5, 0.1}, 641, 100,
	     {21845, 21004288, 25 << 16, 108 << 16, 115 << 16, 222822, 2, 0}},
	};
	for (const Case& c : cases) {
		F0rValues v = DefaultValues();
		for (int i = 0; i < F0R_SHAPE; ++i) v.fraction[i] = c.fraction[i];
		const ControlValues got = ToControls(v, c.width, c.height);
		// Raw integers are compared exactly, so an error of 1/65536 fails.
		EXPECT_EQ(got.completion, c.expected.completion) << c.what;
		EXPECT_EQ(got.center_x, c.expected.center_x) << c.what;
		EXPECT_EQ(got.center_y, c.expected.center_y) << c.what;
		EXPECT_EQ(got.rotation, c.expected.rotation) << c.what;
		EXPECT_EQ(got.border, c.expected.border) << c.what;
		EXPECT_EQ(got.tiles, c.expected.tiles) << c.what;
		EXPECT_EQ(got.shape, c.expected.shape) << c.what;
	}
	F0rValues v = DefaultValues();
	// The shape passes through as its number, and reverse becomes 1; the table above keeps both at
	// their defaults.
	v.shape = 1;
	v.reverse = true;
	EXPECT_EQ(ToControls(v, 8, 8).shape, 1);
	EXPECT_EQ(ToControls(v, 8, 8).reverse, 1);
}

}  // namespace
}  // namespace tilvane::frei0r
