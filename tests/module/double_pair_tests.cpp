// The kernels' pair layer: the form this processor uses and the portable form (the one AArch64
// uses, run here on every build) against answers worked out by hand, bit for bit.
#include "kernels/double_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tilvane {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Toward zero where the truncated value is a 32-bit integer, INT32_MIN for everything else.
struct TruncCase {
	double q;
	int32_t expected;
};
const TruncCase TRUNC_CASES[] = {
    {0.0, 0},
    {-0.0, 0},
    {-0.75, 0},  // its double is +0.0, as the integer's is
    {4.9e-324, 0},
    {1.5, 1},
    {-1.5, -1},
    {2147483647.0, INT32_MAX},
    {2147483647.999999, INT32_MAX},
    {-2147483648.999999, INT32_MIN},  // truncates to INT32_MIN itself
    {2147483648.0, INT32_MIN},        // no 32-bit value from here on
    {-2147483649.0, INT32_MIN},
    {4294967296.0, INT32_MIN},
    {1e300, INT32_MIN},
    {-1e300, INT32_MIN},
    {INF, INT32_MIN},
    {-INF, INT32_MIN},
    {NAN_VALUE, INT32_MIN},
    {-NAN_VALUE, INT32_MIN},
};

TEST(DoublePair, TruncationAnswersInt32MinWhereThereIsNo32BitValue) {
	for (const TruncCase& c : TRUNC_CASES) {
		SCOPED_TRACE(testing::Message() << "q = " << c.q);
		EXPECT_EQ(TruncToInt32(c.q), c.expected);
		EXPECT_EQ(portable::TruncToInt32(c.q), c.expected);
		// Each case in either lane, beside a plain one.
		for (const DoublePair q : {DoublePair{c.q, 2.5}, DoublePair{-7.5, c.q}}) {
			const bool first = SameBits(q[0], c.q);
			for (const DoublePair got : {TruncToInt32Doubles(q), portable::TruncToInt32Doubles(q)}) {
				EXPECT_TRUE(SameBits(got[first ? 0 : 1], double(c.expected)));
				EXPECT_TRUE(SameBits(got[first ? 1 : 0], first ? 2.0 : -7.0));
			}
		}
	}
}

TEST(DoublePair, PositivePartIsPlusZeroForNaNNegativeZeroAndBelow) {
	const struct {
		double v, expected;
	} cases[] = {{0.5, 0.5}, {INF, INF},   {4.9e-324, 4.9e-324}, {0.0, 0.0},       {-0.0, 0.0},
	             {-1.0, 0.0}, {-INF, 0.0}, {NAN_VALUE, 0.0},     {-NAN_VALUE, 0.0}};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "v = " << c.v);
		const DoublePair v{c.v, -2.0};
		for (const DoublePair got : {PositivePart(v), portable::PositivePart(v)}) {
			EXPECT_TRUE(SameBits(got[0], c.expected));
			EXPECT_TRUE(SameBits(got[1], 0.0));
		}
	}
}

TEST(DoublePair, AnyLaneAndIntegerPairs) {
	const DoublePair one{1.0, 1.0};
	const struct {
		DoublePair e;
		bool any;
	} cases[] = {{{0.5, 1.0}, false}, {{1.5, 0.0}, true}, {{0.0, 1.5}, true}, {{2.0, 2.0}, true}, {{NAN_VALUE, NAN_VALUE}, false}};
	for (const auto& c : cases) {
		EXPECT_EQ(AnyLane(c.e > one), c.any);
		EXPECT_EQ(portable::AnyLane(c.e > one), c.any);
	}
	for (const DoublePair got : {ToDoubles(INT32_MIN, INT32_MAX), portable::ToDoubles(INT32_MIN, INT32_MAX)}) {
		EXPECT_EQ(got[0], -2147483648.0);
		EXPECT_EQ(got[1], 2147483647.0);
	}
}

}  // namespace
}  // namespace tilvane
