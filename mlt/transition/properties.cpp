// Properties to controls. A keyframed value ("0=0;-1=1", "00:00:01.000=45") is MLT's own
// interpolation at the frame; a plain one is read as MLT reads numbers (also "50%").
#include "mlt/transition/properties.h"

#include "tilvane/controls.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace tilvane::mlt {
namespace {

// What a PF_Fixed holds, in degrees; a centre's fraction beyond any frame.
constexpr double MLT_FIXED_LOW = -32768.0, MLT_FIXED_HIGH = 32767.0;
constexpr double MLT_CENTRE_REACH = 1e6;

bool Keyframed(const char* text) { return std::strchr(text, '=') != nullptr; }

// A plain value MLT would read as a number: it starts with one (after spaces).
bool StartsLikeNumber(const char* text) {
	while (std::isspace(static_cast<unsigned char>(*text))) ++text;
	if (*text == '+' || *text == '-') ++text;
	if (*text == '.') ++text;
	return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

// The value at the frame, or nothing when the property is unset, empty or no number.
std::optional<double> ReadNumber(mlt_properties p, const char* name, int position, int length) {
	const char* text = mlt_properties_get(p, name);
	if (!text || !*text) return std::nullopt;
	if (!Keyframed(text) && !StartsLikeNumber(text)) return std::nullopt;
	const double v = mlt_properties_anim_get_double(p, name, position, length);
	if (!std::isfinite(v)) return std::nullopt;
	return v;
}

double ReadControl(mlt_properties p, const char* name, int position, int length, double lo, double hi,
                   double dephault) {
	return ClampControl(ReadNumber(p, name, position, length).value_or(dephault), lo, hi, dephault);
}

}  // namespace

FrameSettings ReadSettings(mlt_properties p, int position, int length) {
	FrameSettings s;
	NaturalControls& c = s.controls;
	const NaturalControls defaults;
	auto read = [&](HostParamId id, double lo, double hi, double dephault) {
		return ReadControl(p, HostParamOf(id).mlt_name, position, length, lo, hi, dephault);
	};
	auto in_range = [&](HostParamId id, double dephault) {
		return read(id, HostParamOf(id).mlt_min, HostParamOf(id).mlt_max, dephault);
	};
	const HostParam& completion = HostParamOf(HOST_COMPLETION);
	if (const std::optional<double> v = ReadNumber(p, completion.mlt_name, position, length)) {
		c.completion = ClampControl(*v, completion.mlt_min, completion.mlt_max, completion.mlt_default);
	}
	// The centre may lie outside the frame (ToRaw holds it to what the effect's coordinates hold),
	// and the angle turn any number of times.
	c.center_x = read(HOST_CENTER_X, -MLT_CENTRE_REACH, MLT_CENTRE_REACH, defaults.center_x);
	c.center_y = read(HOST_CENTER_Y, -MLT_CENTRE_REACH, MLT_CENTRE_REACH, defaults.center_y);
	c.rotation = read(HOST_ROTATION, MLT_FIXED_LOW, MLT_FIXED_HIGH, defaults.rotation);
	c.border = in_range(HOST_BORDER, defaults.border);
	c.tiles = in_range(HOST_TILES, defaults.tiles);

	const char* shape_name = HostParamOf(HOST_SHAPE).mlt_name;
	if (const char* text = mlt_properties_get(p, shape_name); text && *text) {
		const char* name = Keyframed(text) ? mlt_properties_anim_get(p, shape_name, position, length) : text;
		if (const A_long shape = ShapeFromName(name)) c.shape = shape;
		else s.unknown_shape = name ? name : "";
	}
	if (const std::optional<double> v = ReadNumber(p, HostParamOf(HOST_REVERSE).mlt_name, position, length)) {
		c.reverse = *v >= 0.5;
	}
	const std::optional<double> threads = ReadNumber(p, "threads", position, length);
	s.threads = threads && *threads >= 1 ? unsigned(std::fmin(*threads, double(MLT_MAX_THREADS))) : 0;
	return s;
}

}  // namespace tilvane::mlt
