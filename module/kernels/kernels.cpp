// One template per behaviour, instantiated per pixel type. A kernel copies its pixel, measures the
// pixel's distance from the wipe centre in the rotated frame, and scales only the alpha.
#include "kernels/kernels.h"

#include "kernels/kernel_context.h"

#include "kernels/double_pair.h"

#include <cmath>
#include <cstdint>

namespace tilvane {
namespace {

// Alpha rules of each pixel type: integer alphas are scaled in double and truncated toward zero
// (TruncToInt32; c is within [0, 1], so the product always has its integer), float alphas are
// widened, scaled and rounded back.
template <class Pixel>
struct AlphaRules;

template <>
struct AlphaRules<PF_Pixel> {
	static A_u_char Scale(A_u_char alpha, double c) { return A_u_char(TruncToInt32(alpha * c)); }
};

template <>
struct AlphaRules<PF_Pixel16> {
	static A_u_short Scale(A_u_short alpha, double c) { return A_u_short(TruncToInt32(alpha * c)); }
};

template <>
struct AlphaRules<PF_PixelFloat> {
	static PF_FpShort Scale(PF_FpShort alpha, double c) { return PF_FpShort(double(alpha) * c); }
};

// The two axes are evaluated side by side in a DoublePair: lane 0 holds x, dx, u or the tile
// position a, lane 1 y, dy, v or b. Each lane operation is the IEEE double operation the formula
// names, on the same operands in the same order, so each lane holds exactly the double a scalar
// evaluation gives; the pair only halves the instructions.

// Each shape's distance h of a pixel from (u, v). Doors measures |v| alone, so its kernels work out
// v first in scalar form and leave u to the pixels in the band (ONLY_V); the other shapes need
// both axes before the first test and evaluate them as a pair.
struct DoorsDistance {
	static constexpr bool ONLY_V = true;
	static double Of(double v) { return std::fabs(v); }
};
struct RadialDistance {  // squared, compared with squared edges
	static constexpr bool ONLY_V = false;
	static double Of(DoublePair uv) {
		const DoublePair sq = uv * uv;
		return (sq + High(sq))[0];  // u * u + v * v
	}
};
struct RectangularDistance {
	static constexpr bool ONLY_V = false;
	// |u| >= |v| ? |u| : |v|, written as |v| > |u| ? |v| : |u|: the same choice, and where either is
	// NaN the answer is |u|, as x86's maxsd(|v|, |u|) gives it (one instruction there).
	static double Of(DoublePair uv) {
		const DoublePair a = Abs(uv);
		const double au = a[0], av = High(a)[0];
		return av > au ? av : au;
	}
};

// Distance from the centre of its tile along each axis; the grid has a tile corner at the wipe
// centre, and negative coordinates are brought into [0, tile_size) first:
// a = w - trunc(w / m) * m, plus m where a < 0, then |a - half_tile|. The quotient is truncated as
// TruncToInt32 does, INT32_MIN where it has no 32-bit value.
inline DoublePair FromTileCentre(DoublePair w, const KernelContext& k) {
	const DoublePair m = Splat(k.tile_size);
	const DoublePair zero = Splat(0.0);
	DoublePair a = w - TruncToInt32Doubles(w / m) * m;
	// Adding +0.0 where a >= 0 can only turn -0.0 into +0.0, a difference the absolute value of
	// a - half_tile removes.
	a = a + Select(a < zero, m, zero);
	return Abs(a - Splat(k.half_tile));
}

// h >= front. A forward kernel has nothing left to do there, and most of a frame early in the
// transition is there, so its exit is laid out as the straight path; reverse kernels measured
// faster with the band's path straight. Only the code layout depends on this, never a result.
template <bool REVERSE>
inline bool BeyondFront(double h, const KernelContext& k) {
	return __builtin_expect(h >= k.front, !REVERSE);
}

// Each kernel starts on a 64-byte line, so that the early exits fit in the fewest instruction
// fetch lines whatever else the module holds: the same code ran up to a tenth slower when a build
// happened to place it mid-line.
template <class Pixel, class Distance, bool REVERSE>
__attribute__((aligned(64))) PF_Err TileWipe(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out) {
	const KernelContext& k = *static_cast<const KernelContext*>(refcon);
	const Pixel pixel = *in;
	*out = pixel;

	// (dx, dy) = (x * scale_x - center_x, y * scale_y - center_y), then
	// (u, v) = (cos_a * dx - sin_a * dy, sin_a * dx + cos_a * dy). In the pair, u's subtraction is
	// the addition of (-sin_a) * dy: negating a factor negates the product exactly, and a - b is
	// a + (-b).
	DoublePair uv;
	double h;
	if constexpr (Distance::ONLY_V) {
		const double dx = x * k.scale_x - k.center_x;
		const double dy = y * k.scale_y - k.center_y;
		const double v = k.sin_a * dx + k.cos_a * dy;
		h = Distance::Of(v);
		if (BeyondFront<REVERSE>(h, k)) {  // the common case early in the transition, decided before u
			if (REVERSE) out->alpha = 0;
			return PF_Err_NONE;
		}
		const double u = k.cos_a * dx - k.sin_a * dy;
		uv = DoublePair{u, v};
	} else {
		const DoublePair d = ToDoubles(x, y) * DoublePair{k.scale_x, k.scale_y} -
		                     DoublePair{k.center_x, k.center_y};
		uv = DoublePair{k.cos_a, k.sin_a} * Splat(d[0]) + DoublePair{-k.sin_a, k.cos_a} * Splat(d[1]);
		h = Distance::Of(uv);
	}

	// Not yet reached (at or beyond front) and wiped (at or inside back).
	if (BeyondFront<REVERSE>(h, k)) {
		if (REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}
	if (h <= k.back) {
		if (!REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}

	const DoublePair ab = FromTileCentre(uv, k);
	const double s = (h - k.back) * k.inv_band * k.half_tile;  // visible half-side of the tile
	const DoublePair e = (ab - Splat(s)) * Splat(k.edge_gain);  // (e_a, e_b)
	const DoublePair one = Splat(1.0);
	if (AnyLane(e > one)) {  // outside the tile's visible square
		if (!REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}
	// e > 0 ? 1 - e : 1 is 1 - (e > 0 ? e : 0), also for NaN, and 1 - 0 is exactly 1.
	const DoublePair ramp = one - PositivePart(e);
	const double c = ramp[0] * ramp[1];  // ramp_a * ramp_b
	out->alpha = REVERSE ? AlphaRules<Pixel>::Scale(pixel.alpha, 1 - c)
	                     : AlphaRules<Pixel>::Scale(pixel.alpha, c);
	return PF_Err_NONE;
}

}  // namespace

template <class Pixel>
PixelKernel<Pixel> ChooseKernel(A_long shape, bool reverse) {
	static constexpr PixelKernel<Pixel> TABLE[3][2] = {
	    {TileWipe<Pixel, DoorsDistance, false>, TileWipe<Pixel, DoorsDistance, true>},
	    {TileWipe<Pixel, RadialDistance, false>, TileWipe<Pixel, RadialDistance, true>},
	    {TileWipe<Pixel, RectangularDistance, false>, TileWipe<Pixel, RectangularDistance, true>},
	};
	if (shape < SHAPE_DOORS || shape > SHAPE_RECTANGULAR) return nullptr;
	return TABLE[shape - SHAPE_DOORS][reverse ? 1 : 0];
}

template PixelKernel<PF_Pixel> ChooseKernel<PF_Pixel>(A_long, bool);
template PixelKernel<PF_Pixel16> ChooseKernel<PF_Pixel16>(A_long, bool);
template PixelKernel<PF_PixelFloat> ChooseKernel<PF_PixelFloat>(A_long, bool);

}  // namespace tilvane
