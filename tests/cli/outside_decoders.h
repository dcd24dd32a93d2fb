// Checks that a written video decodes clean in decoders nobody here wrote: the ffmpeg command,
// GStreamer's decodebin and, for H.264 in MP4, Chromium as a browser plays it.
#pragma once

#include <filesystem>
#include <vector>

namespace tilvane::clitest {

// One test's outside decoders. Check() decodes a file with the ffmpeg command (`-v error -xerror`:
// exit 0, nothing on standard error) and with GStreamer (exit 0, no warning, and exactly `frames`
// video frames: decodebin drops a frame it cannot decode without a word), at once; an H.264 .mp4
// is also kept for Chromium. PlayInChromium() plays every file kept so far in one run of Debian's
// headless `chromium` (a run costs a second or two): each, muted at 4x speed, must reach `ended`
// with no media error. Failures are GoogleTest failures naming the file and the decoder.
class OutsideDecoders {
public:
	void Check(const std::filesystem::path& file, int frames);
	// `folder` holds the page and the browser's profile for the run.
	void PlayInChromium(const std::filesystem::path& folder);

private:
	std::vector<std::filesystem::path> for_chromium_;
};

}  // namespace tilvane::clitest
