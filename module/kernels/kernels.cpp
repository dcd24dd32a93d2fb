// One template per behaviour, instantiated per pixel type. A kernel copies its pixel, measures the
// pixel's distance from the wipe centre in the rotated frame, and scales only the alpha.
#include "kernels/kernels.h"

#include "kernels/kernel_context.h"

#include <cmath>
#include <cstdint>

#include <emmintrin.h>  // SSE2: part of every x86-64 target, Windows and Linux alike

namespace tilvane {
namespace {

// Conversion of a double to a signed 32-bit integer toward zero. Where the value has no 32-bit
// integer (or is NaN) the result is INT32_MIN: cvttsd2si's own answer, so every build computes the
// same pixels without a range test.
inline int32_t TruncToInt32(double q) { return _mm_cvttsd_si32(_mm_set_sd(q)); }

// Alpha rules of each pixel type: integer alphas are scaled in double and truncated toward zero,
// float alphas are widened, scaled and rounded back.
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

// The two axes are evaluated side by side in the lanes of one SSE2 register: lane 0 holds x, dx, u
// or the tile position a, lane 1 y, dy, v or b. Every lane operation is the IEEE double operation
// the formula names, on the same operands in the same order, so each lane holds exactly the double
// a scalar evaluation gives; the pair only halves the instructions.
inline __m128d Splat(double v) { return _mm_set1_pd(v); }
inline __m128d Abs(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
inline double Low(__m128d v) { return _mm_cvtsd_f64(v); }
inline __m128d High(__m128d v) { return _mm_unpackhi_pd(v, v); }

// Each shape's distance h of a pixel from (u, v). Doors measures |v| alone, so its kernels work out
// v first in scalar form and leave u to the pixels in the band (ONLY_V); the other shapes need
// both axes before the first test and evaluate them as a pair.
struct DoorsDistance {
	static constexpr bool ONLY_V = true;
	static double Of(double v) { return std::fabs(v); }
};
struct RadialDistance {  // squared, compared with squared edges
	static constexpr bool ONLY_V = false;
	static double Of(__m128d uv) {
		const __m128d sq = _mm_mul_pd(uv, uv);
		return Low(_mm_add_sd(sq, High(sq)));  // u * u + v * v
	}
};
struct RectangularDistance {
	static constexpr bool ONLY_V = false;
	// |u| >= |v| ? |u| : |v|. maxsd(|v|, |u|) answers |v| if |v| > |u| and |u| otherwise (also when
	// either is NaN), which is the same choice.
	static double Of(__m128d uv) {
		const __m128d a = Abs(uv);
		return Low(_mm_max_sd(High(a), a));
	}
};

// Distance from the centre of its tile along each axis; the grid has a tile corner at the wipe
// centre, and negative coordinates are brought into [0, tile_size) first:
// a = w - trunc(w / m) * m, plus m where a < 0, then |a - half_tile|. The quotient is truncated by
// cvttpd2dq, which answers INT32_MIN where it has no 32-bit value, as TruncToInt32 does.
inline __m128d FromTileCentre(__m128d w, const KernelContext& k) {
	const __m128d m = Splat(k.tile_size);
	const __m128d index = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_div_pd(w, m)));
	__m128d a = _mm_sub_pd(w, _mm_mul_pd(index, m));
	// Adding +0.0 where a >= 0 can only turn -0.0 into +0.0, a difference the absolute value of
	// a - half_tile removes.
	a = _mm_add_pd(a, _mm_and_pd(_mm_cmplt_pd(a, _mm_setzero_pd()), m));
	return Abs(_mm_sub_pd(a, Splat(k.half_tile)));
}

template <class Pixel, class Distance, bool REVERSE>
PF_Err TileWipe(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out) {
	const KernelContext& k = *static_cast<const KernelContext*>(refcon);
	const Pixel pixel = *in;
	*out = pixel;

	// (dx, dy) = (x * scale_x - center_x, y * scale_y - center_y), then
	// (u, v) = (cos_a * dx - sin_a * dy, sin_a * dx + cos_a * dy). In the pair, u's subtraction is
	// the addition of (-sin_a) * dy: negating a factor negates the product exactly, and a - b is
	// a + (-b).
	__m128d uv;
	double h;
	if constexpr (Distance::ONLY_V) {
		const double dx = x * k.scale_x - k.center_x;
		const double dy = y * k.scale_y - k.center_y;
		const double v = k.sin_a * dx + k.cos_a * dy;
		h = Distance::Of(v);
		if (h >= k.front) {  // the common case early in the transition, decided before u
			if (REVERSE) out->alpha = 0;
			return PF_Err_NONE;
		}
		const double u = k.cos_a * dx - k.sin_a * dy;
		uv = _mm_unpacklo_pd(_mm_set_sd(u), _mm_set_sd(v));
	} else {
		const __m128d d = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_setr_epi32(x, y, 0, 0)),
		                                        _mm_setr_pd(k.scale_x, k.scale_y)),
		                             _mm_setr_pd(k.center_x, k.center_y));
		uv = _mm_add_pd(_mm_mul_pd(_mm_setr_pd(k.cos_a, k.sin_a), _mm_unpacklo_pd(d, d)),
		                _mm_mul_pd(_mm_setr_pd(-k.sin_a, k.cos_a), High(d)));
		h = Distance::Of(uv);
	}

	// Not yet reached (at or beyond front) and wiped (at or inside back).
	if (h >= k.front) {
		if (REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}
	if (h <= k.back) {
		if (!REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}

	const __m128d ab = FromTileCentre(uv, k);
	const double s = (h - k.back) * k.inv_band * k.half_tile;  // visible half-side of the tile
	const __m128d e = _mm_mul_pd(_mm_sub_pd(ab, Splat(s)), Splat(k.edge_gain));  // (e_a, e_b)
	const __m128d one = Splat(1.0);
	if (_mm_movemask_pd(_mm_cmpgt_pd(e, one))) {  // outside the tile's visible square
		if (!REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}
	// e > 0 ? 1 - e : 1 is 1 - max(e, 0): maxpd answers its second operand, 0, unless e > 0 (so
	// also for NaN), and 1 - 0 is exactly 1.
	const __m128d ramp = _mm_sub_pd(one, _mm_max_pd(e, _mm_setzero_pd()));
	const double c = Low(_mm_mul_sd(ramp, High(ramp)));  // ramp_a * ramp_b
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
