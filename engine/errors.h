// The library's two kinds of failure: bad settings (a usage error, the command's exit code 2) and a
// failure while running, such as an unreadable input or an unwritable output (exit code 1).
// Messages are one line.
#pragma once

#include <stdexcept>
#include <string>

namespace tilvane::engine {

constexpr int ENGINE_EXIT_FAILURE = 1;
constexpr int ENGINE_EXIT_USAGE = 2;

struct UsageError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

struct RunError : std::runtime_error {
	using std::runtime_error::runtime_error;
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

}  // namespace tilvane::engine
