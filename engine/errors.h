// The library's two kinds of failure: bad settings (a usage error) and a failure while running, such
// as an unreadable input or an unwritable output. Each names the setting it is about, if any, and
// the file; a message names a setting by a mark that the caller words as its own (the command line
// as its flag, with the exit status of the failure's kind). Messages are one line.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tilvane::engine {

// The settings of a job that its messages name.
enum class Setting {
	NONE,
	CLIPS,           // clip A or clip B, where one rule covers both
	OFFSET,          // A's frame under the first transition frame
	FRAMES,          // the transition's frames
	RANGE,           // the output frames written
	OUTPUT,          // the output file or pattern
	PIXEL_ASPECT,    // the layer's pixel aspect
	DEPTH,           // the host's pixel depth
	CODEC,           // the video encoder
	CRF,             // the video encoder's quality
	REENCODE,        // every frame encoded
	DOWNSAMPLE,      // the downsampling factor
	AUDIO_STREAM,    // which audio stream is a clip's sound
};

// Setting `s` in a message: a mark that Worded() replaces by the caller's name for it.
inline std::string Named(Setting s) { return std::string("\x1f") + char('A' + int(s)) + "\x1f"; }

// `message` with every setting it names worded by `name`.
inline std::string Worded(const std::string& message, const std::function<std::string(Setting)>& name) {
	std::string text;
	for (size_t i = 0; i < message.size(); ++i) {
		if (message[i] == '\x1f' && i + 2 < message.size() && message[i + 2] == '\x1f') {
			text += name(Setting(message[i + 1] - 'A'));
			i += 2;
		} else {
			text += message[i];
		}
	}
	return text;
}

// A failure of the library: its message (see Named), the setting and the file it is about.
struct EngineError : std::runtime_error {
	explicit EngineError(const std::string& message, Setting setting = Setting::NONE, std::string file = {})
	    : std::runtime_error(message), setting(setting), file(std::move(file)) {}
	Setting setting;
	std::string file;
};

// A setting that cannot be used: nothing is rendered.
struct UsageError : EngineError {
	using EngineError::EngineError;
};

// A failure while planning or running.
struct RunError : EngineError {
	using EngineError::EngineError;
};

// A path as shown in a message: quoted, control characters replaced so the message stays one line.
inline std::string QuotePath(const std::string& path) {
	std::string shown = "'";
	for (const char c : path) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
	return shown + "'";
}

// A picture's size as messages show it: "1920x1080".
inline std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// "'path': reason", the form every file error takes.
inline std::string FileMessage(const std::string& path, const std::string& reason) {
	return QuotePath(path) + ": " + reason;
}

// A failure while running about `path`, with its message in the form every file error takes.
inline RunError FileError(const std::string& path, const std::string& reason, Setting setting = Setting::NONE) {
	return RunError(FileMessage(path, reason), setting, path);
}

}  // namespace tilvane::engine
