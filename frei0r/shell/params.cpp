// Clamping and mapping of the frei0r parameters onto the effect's raw control values.
#include "frei0r/shell/params.h"

#include <cmath>

namespace tilvane::frei0r {

// The loop stops before F0R_SHAPE, so it fills only the doubles, completion to tiles. The shape's
// table row holds a 0.0 that is no popup value, hence F0R_SHAPE_DEFAULT.
F0rValues DefaultValues() {
	F0rValues v;
	for (int i = 0; i < F0R_SHAPE; ++i) v.fraction[i] = F0R_PARAMS[i].dephault;
	v.shape = F0R_SHAPE_DEFAULT;
	v.reverse = F0R_PARAMS[F0R_REVERSE].dephault >= 0.5;
	v.swap = F0R_PARAMS[F0R_SWAP].dephault >= 0.5;
	return v;
}

double ClampFraction(double value, double dephault) {
	// NaN is tested first because both comparisons below are false for it and would let it
	// through.
	if (std::isnan(value)) return dephault;
	return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
}

bool ToBool(double value, bool dephault) { return std::isnan(value) ? dephault : value >= 0.5; }

void SetParam(F0rValues& values, int count, const void* param, int index) {
	// The filter's count equals F0R_SWAP, so a swap index is ignored there and its swap keeps the
	// default.
	if (!param || index < 0 || index >= count) return;
	const F0rParamRow& row = F0R_PARAMS[index];
	switch (row.type) {
		case F0R_PARAM_DOUBLE:
			values.fraction[index] = ClampFraction(*static_cast<const f0r_param_double*>(param), row.dephault);
			break;
		case F0R_PARAM_BOOL: {
			// The table has two bool rows, so an index other than F0R_REVERSE is the swap.
			bool& flag = index == F0R_REVERSE ? values.reverse : values.swap;
			flag = ToBool(*static_cast<const f0r_param_bool*>(param), row.dephault >= 0.5);
			break;
		}
		case F0R_PARAM_STRING:
			// An unknown or missing name keeps the shape as it was.
			if (const int shape = ShapeFromName(*static_cast<const f0r_param_string*>(param))) values.shape = shape;
			break;
	}
}

void GetParam(const F0rValues& values, int count, void* param, int index) {
	// A rejected index leaves the host's variable unwritten.
	if (!param || index < 0 || index >= count) return;
	switch (F0R_PARAMS[index].type) {
		// Reads back the clamped value: 1.5 set earlier returns 1.0.
		case F0R_PARAM_DOUBLE: *static_cast<f0r_param_double*>(param) = values.fraction[index]; break;
		case F0R_PARAM_BOOL:
			*static_cast<f0r_param_bool*>(param) = (index == F0R_REVERSE ? values.reverse : values.swap) ? 1.0 : 0.0;
			break;
		case F0R_PARAM_STRING:
			// The names are constant text: the pointer stays valid for the plug-in's lifetime.
			*static_cast<const char**>(param) = F0R_SHAPE_NAMES[values.shape - 1];
			break;
	}
}

// Each fraction is mapped to its natural range, then rounded to PF_Fixed (65536 per unit):
// rotation 0.125 is 45 degrees, stored as 2949120.
ControlValues ToControls(const F0rValues& values, unsigned width, unsigned height) {
	const double* f = values.fraction;
	ControlValues c{};
	c.completion = NearestFixed(F0rToNatural(HostParamOf(HOST_COMPLETION), f[F0R_COMPLETION]));
	// The centre in the frame's pixels.
	c.center_x = NearestFixed(F0rToNatural(HostParamOf(HOST_CENTER_X), f[F0R_CENTER_X]) * double(width));
	// Scaled to pixels before rounding; rounding the fraction first would multiply its error by
	// the frame's height.
	c.center_y = NearestFixed(F0rToNatural(HostParamOf(HOST_CENTER_Y), f[F0R_CENTER_Y]) * double(height));
	c.rotation = NearestFixed(F0rToNatural(HostParamOf(HOST_ROTATION), f[F0R_ROTATION]));
	c.border = NearestFixed(F0rToNatural(HostParamOf(HOST_BORDER), f[F0R_BORDER]));
	c.tiles = NearestFixed(F0rToNatural(HostParamOf(HOST_TILES), f[F0R_TILES]));
	c.shape = values.shape;
	c.reverse = values.reverse ? 1 : 0;
	return c;
}

}  // namespace tilvane::frei0r
