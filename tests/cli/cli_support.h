// Helpers for the end-to-end tests of tilvane-render: running the command, and writing and reading
// the PNG and EXR files it consumes and produces, with libpng and OpenEXR used directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tilvane::clitest {

struct CommandResult {
	int exit_code = -1;
	std::string out;  // standard output
	std::string err;  // standard error
};

// Runs tilvane-render with `args` (no shell involved), in folder `cwd` when one is given.
CommandResult RunRender(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// Runs any program found on PATH (`argv[0]`), such as the ffmpeg command, the same way.
CommandResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});
// Runs the ffmpeg command (quiet, never asking) and throws on any error.
void Ffmpeg(std::vector<std::string> args);

// An image as the tests see it: RGBA samples, 8- or 16-bit (all stored in uint16_t) or float.
struct TestImage {
	int width = 0, height = 0;
	int bits = 8;                 // 8 or 16 for PNG; 32 for EXR float
	std::vector<uint16_t> rgba;   // PNG samples, 4 per pixel
	std::vector<float> rgba_f;    // EXR samples, 4 per pixel

	const uint16_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
	const float* AtF(int x, int y) const { return &rgba_f[(size_t(y) * width + x) * 4]; }
};

// Writes an RGBA PNG of 8 or 16 bits from `image.rgba`.
void WriteRgbaPng(const std::filesystem::path& path, const TestImage& image);

// Writes a PNG of any colour type and bit depth from rows already packed as the format stores them
// (samples big-endian for 16 bits); `palette` (RGB triples) and `trns` are added when not empty
// (`trns`: alpha per palette entry, or the transparent grey value or RGB triple).
void WriteRawPng(const std::filesystem::path& path, int width, int height, int bit_depth, int color_type,
                 const std::vector<std::vector<uint8_t>>& rows, const std::vector<uint8_t>& palette = {},
                 const std::vector<uint8_t>& trns = {});

// Reads an RGBA PNG of 8 or 16 bits as written by the command (no other layout is accepted).
TestImage ReadRgbaPng(const std::filesystem::path& path);

void WriteFloatExr(const std::filesystem::path& path, const TestImage& image);
TestImage ReadFloatExr(const std::filesystem::path& path);

// A fresh empty folder under the build tree, emptied first (kept afterwards for inspection).
std::filesystem::path MakeScratchFolder(const std::string& name);
// "Suite.Test" of the running test, a name no other test shares.
std::string ScratchName();

// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tilvane::clitest
