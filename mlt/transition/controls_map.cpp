// The mapping of the transition's controls onto raw values, rounded as a host rounds typed values
// (the nearest PF_Fixed, halves away from zero), the centre in the frame's buffer coordinates.
#include "mlt/transition/controls_map.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tilvane::mlt {
namespace {

// The largest magnitude of a PF_Fixed coordinate, in pixels.
constexpr double FIXED_LOW = -32768.0, FIXED_HIGH = 32767.0;

PF_RationalScale Reduced(int part, int whole) {
	const int g = std::gcd(part, whole);
	return {A_long(part / g), A_u_long(whole / g)};
}

// A centre coordinate in full-resolution layer pixels to buffer coordinates at a downsampling of
// num / den, held to what a PF_Fixed holds: X * 65536 / f at a whole factor f (num 1), as the render
// command computes it.
int32_t CentreRaw(double pixels, const PF_RationalScale& scale) {
	const double raw = pixels * 65536.0 * double(scale.num) / double(scale.den);
	return int32_t(std::lround(std::clamp(raw, FIXED_LOW * 65536.0, FIXED_HIGH * 65536.0)));
}

}  // namespace

LayerGeometry MakeGeometry(int frame_width, int frame_height, int layer_width, int layer_height, int aspect_num,
                           int aspect_den) {
	LayerGeometry g;
	g.frame_width = frame_width < 1 ? 1 : frame_width;
	g.frame_height = frame_height < 1 ? 1 : frame_height;
	g.layer_width = layer_width < 1 ? g.frame_width : layer_width;
	g.layer_height = layer_height < 1 ? g.frame_height : layer_height;
	if (aspect_num > 0 && aspect_den > 0) {
		const PF_RationalScale aspect = Reduced(aspect_num, aspect_den);
		g.aspect_num = aspect.num;
		g.aspect_den = aspect.den;
	}
	g.downsample_x = Reduced(g.frame_width, g.layer_width);
	g.downsample_y = Reduced(g.frame_height, g.layer_height);
	return g;
}

double Progress(long position, long length) {
	if (length <= 1) return 0.5;
	if (position <= 0) return 0.0;
	if (position >= length - 1) return 1.0;
	return double(position) / double(length - 1);
}

RawControls ToRaw(const NaturalControls& c, double progress, const LayerGeometry& layer) {
	RawControls r{};
	r.completion = NearestFixed(c.completion ? *c.completion : progress);
	r.center_x = CentreRaw(c.center_x * double(layer.layer_width), layer.downsample_x);
	r.center_y = CentreRaw(c.center_y * double(layer.layer_height), layer.downsample_y);
	r.rotation = NearestFixed(c.rotation);
	r.border = NearestFixed(c.border);
	r.tiles = NearestFixed(c.tiles);
	r.shape = c.shape;
	r.reverse = c.reverse ? 1 : 0;
	return r;
}

double ClampControl(double value, double lo, double hi, double dephault) {
	if (!std::isfinite(value)) return dephault;
	return value < lo ? lo : value > hi ? hi : value;
}

}  // namespace tilvane::mlt
