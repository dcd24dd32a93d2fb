// Parsing and checking the option values.
#include "options.h"

#include "engine/errors.h"
#include "tilvane/controls.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tilvane::cli {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Lower(std::string s) {
	std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	return s;
}

// Only the tail of s is lowered, so end must be given in lower case: "Clip.PNG" matches ".png".
// The size test comes first because the subtraction would wrap around for a shorter s.
bool EndsWith(const std::string& s, const std::string& end) {
	return s.size() >= end.size() && Lower(s.substr(s.size() - end.size())) == end;
}

std::string Shown(const std::string& text) { return QuotePath(text); }

std::string RangeText(const ValueRange& range) {
	return FormatNumber(range.min) + " to " + FormatNumber(range.max);
}

// The names are shown in lower case because CheckControls matches shapes without regard to case.
std::string JoinChoices(const std::vector<std::string>& choices) {
	std::string joined;
	for (const std::string& c : choices) joined += (joined.empty() ? "" : ", ") + Lower(c);
	return joined;
}

// The sound's options: only for a video output, and not with --no-audio.
void CheckAudio(const CommandLine& line, TransitionSettings& s) {
	s.audio.enabled = !line.no_audio;
	s.audio.codec = line.audio_codec;
	if (!line.audio_stream.empty()) s.audio.stream = int(ParseWhole("--audio-stream", line.audio_stream, 0, 1000));
	// Picks the option to name in the messages, --audio-stream first when both were given. Null
	// means neither was asked for, and then no sound check applies.
	const char* asked = s.audio.stream ? "--audio-stream" : !s.audio.codec.empty() ? "--audio-codec" : nullptr;
	if (!asked) return;
	if (!s.audio.enabled) throw UsageError(std::string("--no-audio cannot be used with ") + asked);
	// Relies on s.video, which CheckOutputs sets, so that check has to run before this one.
	if (!s.video) throw UsageError(std::string(asked) + " needs a video --output (" + VideoExtensions() + "); PNG and EXR files have no sound");
}

}  // namespace

std::string FormatNumber(double v) {
	char text[32];
	// Ten significant digits without trailing zeros, so 1.0 prints as "1". The longest result,
	// with sign, point and exponent, is well under 32 characters.
	std::snprintf(text, sizeof text, "%.10g", v);
	return text;
}

double ParseNumber(const std::string& option, const std::string& text) {
	double value = 0;
	const char* begin = text.data();
	const char* end = begin + text.size();
	// std::from_chars does not accept a leading plus sign, so it is stepped over here; "+5" reads
	// as 5.
	if (begin != end && *begin == '+') ++begin;
	const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
	// Success needs the whole text consumed, so "12px" fails on ptr != end. The isfinite test is
	// needed because from_chars accepts "inf" and "nan". An empty text or a lone "+" leaves begin
	// equal to end.
	if (begin == end || ec != std::errc() || ptr != end || !std::isfinite(value)) {
		throw UsageError(option + ": " + Shown(text) + " is not a number");
	}
	return value;
}

ControlValue ParseControl(const std::string& option, const std::string& text) {
	// Splits at the first "..": "0..1" gives first 0, last 1 and the animated mark, while "0.5"
	// gives the same number at both ends without it. "1..1" still counts as animated.
	const size_t dots = text.find("..");
	if (dots == std::string::npos) {
		const double v = ParseNumber(option, text);
		return {v, v, false};
	}
	const std::string a = text.substr(0, dots), b = text.substr(dots + 2);
	// Caught here so that "..5" or "5.." is answered with the range form instead of ParseNumber's
	// plainer message about an empty text.
	if (a.empty() || b.empty()) throw UsageError(option + ": " + Shown(text) + " is not a number or a range A..B");
	return {ParseNumber(option, a), ParseNumber(option, b), true};
}

long ParseWhole(const std::string& option, const std::string& text, long min, long max) {
	long value = 0;
	const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
	// Handles malformed text only. A number too large for long passes this test, since from_chars
	// still moves ptr past all its digits, and is reported as out of range below.
	if (text.empty() || ec == std::errc::invalid_argument || ptr != text.data() + text.size()) {
		throw UsageError(option + ": " + Shown(text) + " is not a whole number (" + std::to_string(min) +
		                 " to " + std::to_string(max) + ")");
	}
	// On overflow from_chars leaves value at 0, which may lie within the limits, so ec must be
	// tested as well. The text can be printed unquoted because by now it is known to be digits
	// with at most a leading minus.
	if (ec == std::errc::result_out_of_range || value < min || value > max) {
		throw UsageError(option + ": " + text + " is out of range (" + std::to_string(min) + " to " +
		                 std::to_string(max) + ")");
	}
	return value;
}

void ParseSize(const std::string& text, int* width, int* height) {
	// Either case of x separates the sides. Only the first one splits, so in "1x2x3" the height
	// text is "2x3" and ParseWhole refuses it.
	const size_t x = text.find_first_of("xX");
	if (x == std::string::npos) throw UsageError("--size: " + Shown(text) + " is not WxH (for example 1280x720)");
	*width = int(ParseWhole("--size width", text.substr(0, x), 1, PIXELS_MAX_LAYER_SIDE));
	*height = int(ParseWhole("--size height", text.substr(x + 1), 1, PIXELS_MAX_LAYER_SIDE));
}

void ParseAspect(const std::string& text, A_long* num, A_u_long* den) {
	const size_t colon = text.find(':');
	if (colon == std::string::npos) throw UsageError("--pixel-aspect: " + Shown(text) + " is not N:D (for example 1:1)");
	*num = A_long(ParseWhole("--pixel-aspect N", text.substr(0, colon), 1, 2147483647L));
	*den = A_u_long(ParseWhole("--pixel-aspect D", text.substr(colon + 1), 1, 2147483647L));
}

void ParseCenter(const std::string& text, ControlValue* x, ControlValue* y) {
	// Both halves are reported under the flag held by the X entry, with " X" or " Y" added. Each
	// half goes through ParseControl, so "0..100,360" animates X alone.
	const std::string option = HostParamOf(HOST_CENTER_X).cli_flag;
	const size_t comma = text.find(',');
	if (comma == std::string::npos) throw UsageError(option + ": " + Shown(text) + " is not X,Y (for example 640,360)");
	*x = ParseControl(option + " X", text.substr(0, comma));
	*y = ParseControl(option + " Y", text.substr(comma + 1));
}

Rational ParseRate(const std::string& option, const std::string& text) {
	// The rate is built as an exact fraction from whole numbers, never through a double: "30"
	// becomes 30/1 and "29.97" becomes 2997/100.
	long num = 0, den = 1;
	const size_t slash = text.find('/');
	if (slash != std::string::npos) {
		num = ParseWhole(option + " N", text.substr(0, slash), 1, 1000000);
		den = ParseWhole(option + " D", text.substr(slash + 1), 1, 1000000);
	} else {
		const size_t point = text.find('.');
		const std::string whole = text.substr(0, point);
		const std::string places = point == std::string::npos ? std::string() : text.substr(point + 1);
		if (whole.empty() && places.empty()) throw UsageError(option + ": " + Shown(text) + " is not a rate (30, 29.97 or 30000/1001)");
		// Digits only, so signs and exponents are refused. The length limits keep std::stol from
		// overflowing and den at 1000000 or less. One side of the point may be empty: ".5" and
		// "30." both pass.
		if (places.size() > 6 || places.find_first_not_of("0123456789") != std::string::npos ||
		    whole.find_first_not_of("0123456789") != std::string::npos || whole.size() > 4) {
			throw UsageError(option + ": " + Shown(text) + " is not a rate (30, 29.97 or 30000/1001, at most six decimal places)");
		}
		for (size_t i = 0; i < places.size(); ++i) den *= 10;
		// The whole part is scaled by den before the places are added. For "23.976", den is 1000
		// and num is 23 * 1000 + 976 = 23976. Leading zeros survive because den counts the places:
		// "29.05" gives 2905 over 100.
		num = (whole.empty() ? 0 : std::stol(whole)) * den + (places.empty() ? 0 : std::stol(places));
	}
	// Euclid's algorithm leaves the greatest common divisor in a: 23976/1000 has 8 and reduces to
	// 2997/125. Since den is at least 1, a cannot end as 0, even for a rate of "0".
	long a = num, b = den;
	while (b) a = std::exchange(b, a % b);
	num /= a;
	den /= a;
	// The limits apply to the quotient, since the N/D form admits pairs such as 1000000/1 whose
	// parts are each allowed. A decimal zero also ends here.
	if (num == 0 || double(num) / den > 1000.0 || double(num) / den < 0.001 || num > 2147483647L) {
		throw UsageError(option + ": " + Shown(text) + " is out of range (0.001 to 1000 frames per second)");
	}
	return Rational{int(num), int(den)};
}

void ParseFrameRange(const std::string& text, int* first, int* last) {
	// The first dash is the separator, so a leading minus leaves FIRST empty and ParseWhole
	// refuses it. Equal ends such as "5-5" are accepted.
	const size_t dash = text.find('-');
	if (dash == std::string::npos) throw UsageError("--range: " + Shown(text) + " is not FIRST-LAST (for example 0-99)");
	*first = int(ParseWhole("--range FIRST", text.substr(0, dash), 0, CLI_MAX_FRAMES * 3L));
	*last = int(ParseWhole("--range LAST", text.substr(dash + 1), 0, CLI_MAX_FRAMES * 3L));
	if (*last < *first) throw UsageError("--range: " + Shown(text) + " ends before it starts");
}

void CheckRange(const std::string& option, const ControlValue& value, const ValueRange& range) {
	// Testing both ends also bounds everything between them. The ends may come in either order, so
	// "1..0" passes where 0 and 1 are both allowed.
	for (const double v : {value.first, value.last}) {
		if (v < range.min || v > range.max) {
			throw UsageError(option + ": " + FormatNumber(v) + " is out of range (" + RangeText(range) + ")");
		}
	}
}

namespace {

// --depth, --render, --downsample and --pixel-aspect.
void CheckRenderOptions(const CommandLine& line, EffectSettings& e) {
	if (!line.depth.empty()) {
		// The text is compared exactly, so "08" is refused; 0 stands for no match.
		const long d = line.depth == "8" ? 8 : line.depth == "16" ? 16 : line.depth == "32" ? 32 : 0;
		if (!d) throw UsageError("--depth: " + Shown(line.depth) + " is not one of 8, 16, 32");
		e.depth = Depth(d);
	}
	if (!line.render.empty()) {
		const std::string r = Lower(line.render);
		if (r != "classic" && r != "smart") throw UsageError("--render: " + Shown(line.render) + " is not one of classic, smart");
		e.smart = r == "smart";
	}
	// CheckControls scales the centre's limits by this value, so it has to be stored before that
	// check runs.
	if (!line.downsample.empty()) e.downsample = int(ParseWhole("--downsample", line.downsample, 1, PIXELS_MAX_LAYER_SIDE));
	if (!line.pixel_aspect.empty()) ParseAspect(line.pixel_aspect, &e.aspect_num, &e.aspect_den);
}

// The controls' values against the ranges the module declared.
void CheckControls(const CommandLine& line, const DeclaredControls& controls, EffectSettings& e) {
	// One row per single-value control. The members are references into the arguments, so
	// assigning slider.value writes straight into e.
	struct Slider {
		const char* option;
		const std::string& text;
		const ValueRange& range;
		std::optional<ControlValue>& value;
	};
	const Slider sliders[] = {
	    {HostParamOf(HOST_COMPLETION).cli_flag, line.completion, controls.completion, e.completion},
	    {HostParamOf(HOST_ROTATION).cli_flag, line.rotation, controls.rotation, e.rotation},
	    {HostParamOf(HOST_BORDER).cli_flag, line.border, controls.border, e.border},
	    {HostParamOf(HOST_TILES).cli_flag, line.tiles, controls.tiles, e.tiles},
	};
	for (const Slider& slider : sliders) {
		// A control that was not typed leaves its optional untouched; CheckJoin depends on this to
		// tell whether completion was given.
		if (slider.text.empty()) continue;
		slider.value = ParseControl(slider.option, slider.text);
		CheckRange(slider.option, *slider.value, slider.range);
	}
	// The centre is kept out of the table because it holds two values and its limits follow the
	// downsample factor: at 2 they reach twice as far as at 1.
	if (!line.center.empty()) {
		ControlValue x, y;
		ParseCenter(line.center, &x, &y);
		// The centre reaches the effect in buffer pixels, X / downsample, as a PF_Fixed.
		const ValueRange reach = {JOB_FIXED_RANGE.min * e.downsample, JOB_FIXED_RANGE.max * e.downsample};
		const std::string center = HostParamOf(HOST_CENTER_X).cli_flag;
		CheckRange(center + " X", x, reach);
		CheckRange(center + " Y", y, reach);
		e.center_x = x;
		e.center_y = y;
	}
	if (!line.shape.empty()) {
		const std::string wanted = Lower(line.shape);
		// Shapes are numbered from 1, so a match on the second name stores 2. The loop does not
		// stop at a match, so the last of several equal names would win.
		for (size_t i = 0; i < controls.shapes.size(); ++i) {
			if (Lower(controls.shapes[i]) == wanted) e.shape = int(i) + 1;
		}
		if (!e.shape) {
			throw UsageError(std::string(HostParamOf(HOST_SHAPE).cli_flag) + ": " + Shown(line.shape) + " is not one of " +
			                 JoinChoices(controls.shapes));
		}
	}
}

// The join: clip B, the offset, the range, the rate, and the values animated over the frames.
void CheckJoin(const CommandLine& line, TransitionSettings& s) {
	s.under = line.under;
	s.transition_only = line.transition_only;
	if (!line.offset.empty()) s.offset = int(ParseWhole("--offset", line.offset, 0, CLI_MAX_FRAMES));
	if (!line.range.empty()) {
		// Parsed into locals so the settings receive the range only once both ends and their order
		// have been accepted.
		int first = 0, last = 0;
		ParseFrameRange(line.range, &first, &last);
		s.range_first = first;
		s.range_last = last;
	}
	if (!line.fps.empty()) s.fps = ParseRate("--fps", line.fps);
	s.codec = line.codec;
	if (!line.crf.empty()) s.crf = ParseNumber("--crf", line.crf);
	if (s.transition_only && s.under.empty()) throw UsageError("--transition-only needs --under, the clip beneath the transition");
	// The default completion is added only for two or more frames, so it cannot itself set off the
	// animation error below. With a single frame, completion stays unset.
	EffectSettings& e = s.effect;
	// A transition runs from untouched to gone unless told otherwise.
	if (!s.under.empty() && !e.completion && s.frames >= 2) e.completion = ControlValue{0.0, 1.0, true};
	auto animated = [](const std::optional<ControlValue>& v) { return v && v->animated; };
	if ((animated(e.completion) || animated(e.rotation) || animated(e.border) || animated(e.tiles) || animated(e.center_x) ||
	     animated(e.center_y)) &&
	    s.frames < 2) {
		throw UsageError("an animated value A..B needs --frames 2 or more");
	}
}

// What is written: the output's kind by its extension, and what needs which output.
void CheckOutputs(const CommandLine& line, RenderSettings& settings) {
	TransitionSettings& s = settings.job;
	if (!s.input.empty() && !line.size.empty()) throw UsageError("--size sets the built-in card's size; it cannot be used with --input");
	if (settings.benchmark && (!s.output.empty() || !s.contact_sheet.empty())) {
		throw UsageError("--benchmark writes nothing; it cannot be used with --output or --contact-sheet");
	}
	if (!settings.benchmark && s.output.empty() && s.contact_sheet.empty()) {
		throw UsageError("nothing to do: give --output, --contact-sheet or --benchmark");
	}
	// The extension decides the kind. s.video is assigned in the last condition, so only names
	// ending in neither .png nor .exr reach it; the checks below and CheckAudio read it to learn
	// whether the output is a video.
	if (!s.output.empty()) {
		if (EndsWith(s.output, ".png")) {
			// Depth 16 and 32 both write 16-bit PNG. The depth must already have been read by
			// CheckRenderOptions.
			s.output_format = s.effect.depth == Depth::D8 ? FileFormat::PNG8 : FileFormat::PNG16;
		} else if (EndsWith(s.output, ".exr")) {
			s.output_format = FileFormat::EXR;
		} else if (!(s.video = VideoContainerOf(s.output))) {
			throw UsageError("--output: " + Shown(s.output) + " does not end in .png, .exr, " + VideoExtensions());
		}
	}
	s.reencode = line.reencode;
	if (!s.video && s.reencode) throw UsageError("--reencode needs a video --output (" + VideoExtensions() + ")");
	// With both options given, the message names --codec.
	if (!s.video && (!s.codec.empty() || s.crf)) {
		throw UsageError(std::string(s.codec.empty() ? "--crf" : "--codec") + " needs a video --output (" + VideoExtensions() + ")");
	}
}

ExrCompression ParseExrCompression(const std::string& text) {
	struct Name {
		const char* name;
		ExrCompression value;
	};
	constexpr Name EXR_NAMES[] = {{"none", ExrCompression::NONE}, {"zip", ExrCompression::ZIP},   {"zips", ExrCompression::ZIPS},
	                              {"piz", ExrCompression::PIZ},   {"dwaa", ExrCompression::DWAA}, {"dwab", ExrCompression::DWAB}};
	// Only the typed text is lowered, so the table's names must stay in lower case. A new entry
	// also has to be added to the message below.
	for (const Name& n : EXR_NAMES) {
		if (Lower(text) == n.name) return n.value;
	}
	throw UsageError("--exr-compression: " + Shown(text) + " is not one of none, zip, zips, piz, dwaa, dwab");
}

// The image files' compression, and the contact sheet's kind by its extension.
void CheckImageFiles(const CommandLine& line, TransitionSettings& s) {
	// True when either the output or the contact sheet has the extension, so a compression option
	// is accepted for a sheet alone.
	auto writes = [&](const char* extension) {
		return (!s.output.empty() && EndsWith(s.output, extension)) || (!s.contact_sheet.empty() && EndsWith(s.contact_sheet, extension));
	};
	if (!line.png_compression.empty()) {
		s.compression.png = PngCompressionLevel(int(ParseWhole("--png-compression", line.png_compression, 0, 9)));
		if (!writes(".png")) throw UsageError("--png-compression needs a .png --output or --contact-sheet");
	}
	if (!line.exr_compression.empty()) {
		s.compression.exr = ParseExrCompression(line.exr_compression);
		if (!writes(".exr")) throw UsageError("--exr-compression needs an .exr --output or --contact-sheet");
	}
	// The sheet's sample kind follows its own extension, independent of --depth.
	if (!s.contact_sheet.empty()) {
		if (EndsWith(s.contact_sheet, ".png")) {
			s.sheet_kind = SampleKind::U8;
		} else if (EndsWith(s.contact_sheet, ".exr")) {
			s.sheet_kind = SampleKind::F32;
		} else {
			throw UsageError("--contact-sheet: " + Shown(s.contact_sheet) + " does not end in .png or .exr");
		}
	}
}

}  // namespace

// The checks in the order the options' faults are reported.
RenderSettings CheckCommandLine(const CommandLine& line, const DeclaredControls& controls) {
	// The order also carries data: CheckJoin needs the frame count and the parsed completion,
	// CheckOutputs needs the depth, codec and crf, and CheckAudio needs s.video from CheckOutputs.
	// Moving a call can make a later check read a value not yet set.
	RenderSettings s;
	s.job.input = line.input;
	s.job.output = line.output;
	s.job.contact_sheet = line.contact_sheet;
	s.job.effect.reverse = line.reverse;
	s.benchmark = line.benchmark;
	if (!line.size.empty()) ParseSize(line.size, &s.job.card_width, &s.job.card_height);
	if (!line.frames.empty()) s.job.frames = int(ParseWhole("--frames", line.frames, 1, 1000000));
	CheckRenderOptions(line, s.job.effect);
	// Records that a ratio was typed, which the stored numbers alone could not show if they
	// equalled the defaults.
	s.job.pixel_aspect_given = !line.pixel_aspect.empty();
	if (!line.threads.empty()) s.job.threads = int(ParseWhole("--threads", line.threads, 1, 1024));
	CheckControls(line, controls, s.job.effect);
	CheckJoin(line, s.job);
	CheckOutputs(line, s);
	CheckAudio(line, s.job);
	CheckImageFiles(line, s.job);
	return s;
}

}  // namespace tilvane::cli
