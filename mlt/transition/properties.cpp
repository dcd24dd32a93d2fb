// Properties to controls. A keyframed value ("0=0;-1=1", "00:00:01.000=45") is MLT's own
// interpolation at the frame; a plain one is read as MLT reads numbers (also "50%").
#include "mlt/transition/properties.h"

#include "tilvane/controls.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace tilvane::mlt {
namespace {

double Fixed(PF_Fixed v) { return v / 65536.0; }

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
	if (const std::optional<double> v = ReadNumber(p, "completion", position, length)) {
		c.completion = ClampControl(*v, Fixed(Control(PARAM_COMPLETION).valid_min),
		                            Fixed(Control(PARAM_COMPLETION).valid_max), 0.0);
	}
	// The centre may lie outside the frame; ToRaw holds it to what the effect's coordinates hold.
	c.center_x = ReadControl(p, "center_x", position, length, -1e6, 1e6, defaults.center_x);
	c.center_y = ReadControl(p, "center_y", position, length, -1e6, 1e6, defaults.center_y);
	c.rotation = ReadControl(p, "rotation", position, length, -32768.0, 32767.0, defaults.rotation);
	c.border = ReadControl(p, "border", position, length, Fixed(Control(PARAM_BORDER).valid_min),
	                       Fixed(Control(PARAM_BORDER).valid_max), defaults.border);
	c.tiles = ReadControl(p, "tiles", position, length, Fixed(Control(PARAM_TILES).valid_min),
	                      Fixed(Control(PARAM_TILES).valid_max), defaults.tiles);

	if (const char* text = mlt_properties_get(p, "shape"); text && *text) {
		const char* name = Keyframed(text) ? mlt_properties_anim_get(p, "shape", position, length) : text;
		const A_long shape = ShapeFromName(name);
		if (shape) c.shape = shape;
		else s.unknown_shape = true;
	}
	if (const char* text = mlt_properties_get(p, "reverse"); text && *text) {
		const std::optional<double> v = ReadNumber(p, "reverse", position, length);
		c.reverse = v ? *v >= 0.5 : defaults.reverse;
	}
	const std::optional<double> threads = ReadNumber(p, "threads", position, length);
	s.threads = threads && *threads >= 1 ? unsigned(std::fmin(*threads, double(MLT_MAX_THREADS))) : 0;
	return s;
}

}  // namespace tilvane::mlt
