// The command line: the options as typed, the parsers for their values, and the checks that turn a
// bad value into a one-line usage error naming the option and what it accepts.
#pragma once

#include "engine/job/effect_host.h"
#include "engine/job/transition_job.h"

#include <optional>
#include <string>
#include <vector>

namespace tilvane::cli {

using namespace tilvane::engine;

// The options as typed; empty strings where an option was not given.
struct CommandLine {
	std::string input, output, contact_sheet, module;
	std::string size, completion, center, rotation, border, tiles, shape;
	std::string depth, render, downsample, pixel_aspect, threads, frames;
	std::string under, offset, range, fps, codec, crf;
	std::string png_compression, exr_compression;
	std::string audio_stream, audio_codec;
	bool no_audio = false;
	bool transition_only = false;
	bool reverse = false;
	bool benchmark = false;
	bool reencode = false;
};

// The command line checked and converted: the job's settings and the command's own.
struct RenderSettings {
	TransitionSettings job;
	bool benchmark = false;  // render in memory and report the time per frame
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

}  // namespace tilvane::cli
