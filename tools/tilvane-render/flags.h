// The command line's words for the library's settings and failures: each setting a message names
// as its flag, and each kind of failure as the exit status.
#pragma once

#include "engine/errors.h"

#include <string>

namespace tilvane::cli {

// Exit status: 1 for a failure while running (the message names the file), 2 for a usage error.
constexpr int CLI_EXIT_FAILURE = 1;
constexpr int CLI_EXIT_USAGE = 2;

// The flag that gives setting `s`.
inline std::string FlagOf(engine::Setting s) {
	using engine::Setting;
	switch (s) {
		case Setting::NONE: return "";
		case Setting::CLIPS: return "--input/--under";
		case Setting::OFFSET: return "--offset";
		case Setting::FRAMES: return "--frames";
		case Setting::RANGE: return "--range";
		case Setting::OUTPUT: return "--output";
		case Setting::PIXEL_ASPECT: return "--pixel-aspect";
		case Setting::DEPTH: return "--depth";
		case Setting::CODEC: return "--codec";
		case Setting::CRF: return "--crf";
		case Setting::REENCODE: return "--reencode";
		case Setting::DOWNSAMPLE: return "--downsample";
		case Setting::AUDIO_STREAM: return "--audio-stream";
	}
	return "";
}

// A message of the library as the command line shows it: every setting named by its flag.
inline std::string WithFlags(const std::string& message) { return engine::Worded(message, FlagOf); }

}  // namespace tilvane::cli
