// The command line: the options as typed, the parsers for their values, and the checks that turn a
// bad value into a one-line usage error naming the option and what it accepts.
#pragma once

#include "engine/media/clip_source.h"
#include "engine/media/frame_sink.h"
#include "engine/pixels/pixel_convert.h"

#include <optional>
#include <string>
#include <vector>

namespace tilvane::cli {

// A numeric control over a sequence: V (constant) or A..B (first frame A, last frame B, linear).
struct ControlValue {
	double first = 0;
	double last = 0;
	bool animated = false;
};

// A fixed-point control's accepted values; an angle with no declared range accepts what a PF_Fixed
// holds.
struct ValueRange {
	double min;
	double max;
};

// What the module declared for its controls, read back from parameter setup.
struct DeclaredControls {
	ValueRange completion, border, tiles, rotation;
	double completion_default, border_default, tiles_default, rotation_default;
	double center_default_x, center_default_y;  // percent of the layer's width and height
	std::vector<std::string> shapes;            // popup choices in order; value = position + 1
	int shape_default;                          // 1-based
	bool reverse_default;
	std::string reverse_label;
};

// The options as typed; empty strings where an option was not given.
struct CommandLine {
	std::string input, output, contact_sheet, module;
	std::string size, completion, center, rotation, border, tiles, shape;
	std::string depth, render, downsample, pixel_aspect, threads, frames;
	std::string under, offset, range, fps, codec, crf;
	std::string png_compression, exr_compression;
	bool transition_only = false;
	bool reverse = false;
	bool benchmark = false;
};

// The command line checked and converted.
struct RenderSettings {
	std::string input;  // empty: the built-in card
	int card_width = 1280, card_height = 720;
	std::string output, contact_sheet, module;
	std::optional<ControlValue> completion, rotation, border, tiles;
	std::optional<ControlValue> center_x, center_y;  // layer pixels at full resolution
	int shape = 0;                                   // 1-based; 0: the module's default
	bool reverse = false;
	Depth depth = Depth::D8;
	bool smart = true;
	int downsample = 1;
	A_long aspect_num = 1;
	A_u_long aspect_den = 1;
	int threads = 0;  // 0: one per processor
	int frames = 1;
	bool benchmark = false;
	FileFormat output_format = FileFormat::PNG8;
	SampleKind sheet_kind = SampleKind::U8;

	// Clips and the join.
	std::string under;               // clip B; empty: none
	std::optional<int> offset;       // A's frame under transition frame 0; default A's length - N
	bool transition_only = false;    // the N transition frames alone
	std::optional<int> range_first;  // output frames range_first .. range_last, inclusive
	std::optional<int> range_last;
	std::optional<Rational> fps;     // default: A's rate, B's, or 30
	// Video output.
	std::optional<VideoContainer> video;  // set when --output is a video
	std::string codec;
	std::optional<double> crf;
	// Image files.
	int png_compression = CLI_PNG_COMPRESSION_DEFAULT;  // --png-compression 0..9
	ExrCompression exr_compression = ExrCompression::ZIP;
};

// ---- Value parsers (UsageError on failure, naming `option`) --------------------------------------
double ParseNumber(const std::string& option, const std::string& text);
ControlValue ParseControl(const std::string& option, const std::string& text);
long ParseWhole(const std::string& option, const std::string& text, long min, long max);
void ParseSize(const std::string& text, int* width, int* height);
void ParseAspect(const std::string& text, A_long* num, A_u_long* den);
void ParseCenter(const std::string& text, ControlValue* x, ControlValue* y);
// A rate as N/D or a decimal (at most six places), 0.001 to 1000 frames per second.
Rational ParseRate(const std::string& option, const std::string& text);
void ParseFrameRange(const std::string& text, int* first, int* last);
void CheckRange(const std::string& option, const ControlValue& value, const ValueRange& range);
std::string FormatNumber(double v);

// Checks every option against the module's declared controls; UsageError on the first fault.
RenderSettings CheckCommandLine(const CommandLine& line, const DeclaredControls& controls);

// The most frames of any clip or output.
constexpr int CLI_MAX_FRAMES = 1000000;

// The extent of a PF_Fixed, in the value's units.
constexpr ValueRange CLI_FIXED_RANGE = {-32768.0, 32767.0};

}  // namespace tilvane::cli
