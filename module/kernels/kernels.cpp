// One template per behaviour, instantiated per pixel type. A kernel copies its pixel, measures the
// pixel's distance from the wipe centre in the rotated frame, and scales only the alpha.
#include "kernels/kernels.h"

#include "kernels/kernel_context.h"

#include <cmath>
#include <cstdint>

namespace tilvane {
namespace {

// Conversion of a double to a signed 32-bit integer toward zero. Where the quotient has no 32-bit
// value (or is NaN) the result is INT32_MIN, the value x86-64's truncating conversion gives, made
// defined here so that every build computes the same pixels.
inline int32_t TruncToInt32(double q) {
	if (q > -2147483649.0 && q < 2147483648.0) return int32_t(q);
	return INT32_MIN;
}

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

struct DoorsDistance {
	static double Of(double, double v) { return std::fabs(v); }
};
struct RadialDistance {  // squared, compared with squared edges
	static double Of(double u, double v) { return u * u + v * v; }
};
struct RectangularDistance {
	static double Of(double u, double v) {
		const double au = std::fabs(u), av = std::fabs(v);
		return au >= av ? au : av;
	}
};

// Distance from the centre of its tile along one axis; the grid has a tile corner at the wipe
// centre, and negative coordinates are brought into [0, tile_size) first.
inline double FromTileCentre(double w, const KernelContext& k) {
	double a = w - TruncToInt32(w / k.tile_size) * k.tile_size;
	if (a < 0) a += k.tile_size;
	return std::fabs(a - k.half_tile);
}

template <class Pixel, class Distance, bool REVERSE>
PF_Err TileWipe(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out) {
	const KernelContext& k = *static_cast<const KernelContext*>(refcon);
	*out = *in;

	const double dx = x * k.scale_x - k.center_x;
	const double dy = y * k.scale_y - k.center_y;
	const double u = k.cos_a * dx - k.sin_a * dy;
	const double v = k.sin_a * dx + k.cos_a * dy;
	const double h = Distance::Of(u, v);

	// Not yet reached (at or beyond front) and wiped (at or inside back).
	if (h >= k.front) {
		if (REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}
	if (h <= k.back) {
		if (!REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}

	const double a = FromTileCentre(u, k);
	const double b = FromTileCentre(v, k);
	const double s = (h - k.back) * k.inv_band * k.half_tile;  // visible half-side of the tile
	const double e_a = (a - s) * k.edge_gain;
	const double e_b = (b - s) * k.edge_gain;
	if (e_a > 1 || e_b > 1) {
		if (!REVERSE) out->alpha = 0;
		return PF_Err_NONE;
	}
	const double c = (e_a > 0 ? 1 - e_a : 1) * (e_b > 0 ? 1 - e_b : 1);
	out->alpha = REVERSE ? AlphaRules<Pixel>::Scale(in->alpha, 1 - c)
	                     : AlphaRules<Pixel>::Scale(in->alpha, c);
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
