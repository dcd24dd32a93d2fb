// Two doubles side by side for the pixel kernels, on x86-64 and AArch64 alike. GCC's vector
// extension carries the arithmetic. A few operations have an SSE2 form beside the portable one:
// the truncations, whose out-of-range answers differ between processors, and three that SSE2 does
// in fewer instructions than GCC finds. Both forms give the same bits for every input.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>  // part of every x86-64 target, Windows and Linux alike
#endif

namespace tilvane {

// Lane 0 and lane 1. Every operator on a pair is the IEEE double operation on each lane, with the
// operands in the order written; the build contracts nothing into fused multiply-adds
// (-ffp-contract=off), so each lane holds exactly the double a scalar evaluation gives.
using DoublePair = double __attribute__((vector_size(16)));
// What a comparison of two pairs answers: all ones in a lane where it holds, zero elsewhere.
using LaneMask = decltype(DoublePair{} < DoublePair{});

inline DoublePair Splat(double v) { return DoublePair{v, v}; }
inline DoublePair Abs(DoublePair v) {
	return DoublePair(LaneMask(v) & ~LaneMask(Splat(-0.0)));  // clears the sign bits
}
// Lane 1 in both lanes.
inline DoublePair High(DoublePair v) { return __builtin_shufflevector(v, v, 1, 1); }
// a where the mask is set, b elsewhere.
inline DoublePair Select(LaneMask mask, DoublePair a, DoublePair b) { return mask ? a : b; }

// The forms for every processor; x86 has its own below, and the tests run both.
namespace portable {

// (a, b) as doubles, exactly: every 32-bit integer is a double.
inline DoublePair ToDoubles(int32_t a, int32_t b) { return DoublePair{double(a), double(b)}; }
// Whether the mask is set in either lane.
inline bool AnyLane(LaneMask mask) { return (mask[0] | mask[1]) != 0; }
// v > 0 ? v : 0 in each lane: +0.0 for NaN, -0.0 and everything below zero.
inline DoublePair PositivePart(DoublePair v) { return Select(v > Splat(0.0), v, Splat(0.0)); }

// Truncation toward zero to a signed 32-bit integer, where a value with no 32-bit integer (or NaN)
// gives INT32_MIN: x86's own answer (cvttsd2si, cvttpd2dq). AArch64's conversions saturate and give
// 0 for NaN, so everywhere else the range is tested first. The bounds are exact doubles: every q
// strictly between them truncates to an integer in [INT32_MIN, INT32_MAX].
constexpr double TRUNC_BELOW = -2147483649.0;  // INT32_MIN - 1
constexpr double TRUNC_ABOVE = 2147483648.0;   // INT32_MAX + 1
constexpr double TRUNC_NONE = -2147483648.0;   // INT32_MIN

inline int32_t TruncToInt32(double q) {
	return int32_t(q > TRUNC_BELOW && q < TRUNC_ABOVE ? q : TRUNC_NONE);
}

// Both lanes' TruncToInt32, as doubles. Out-of-range lanes are replaced before the conversion, so
// the conversion itself only ever sees values it holds.
inline DoublePair TruncToInt32Doubles(DoublePair q) {
	const DoublePair held = Select((q > Splat(TRUNC_BELOW)) & (q < Splat(TRUNC_ABOVE)), q, Splat(TRUNC_NONE));
	return __builtin_convertvector(__builtin_convertvector(held, LaneMask), DoublePair);
}

}  // namespace portable

#if defined(__SSE2__)
inline DoublePair ToDoubles(int32_t a, int32_t b) {
	return _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)));
}
inline bool AnyLane(LaneMask mask) { return _mm_movemask_pd(DoublePair(mask)) != 0; }
// maxpd answers its second operand, 0, unless v > 0.
inline DoublePair PositivePart(DoublePair v) { return _mm_max_pd(v, _mm_setzero_pd()); }
inline int32_t TruncToInt32(double q) { return _mm_cvttsd_si32(_mm_set_sd(q)); }
inline DoublePair TruncToInt32Doubles(DoublePair q) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(q)); }
#else
using portable::AnyLane;
using portable::PositivePart;
using portable::ToDoubles;
using portable::TruncToInt32;
using portable::TruncToInt32Doubles;
#endif

}  // namespace tilvane
