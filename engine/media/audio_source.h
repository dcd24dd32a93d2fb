// A clip's sound: one audio stream of a video file, decoded, resampled and remixed by libswresample
// to the output's rate and layout, and placed on the clip's own timeline, where sample 0 is the
// moment of its first video frame (start times and edit lists as the demuxer gives them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::engine {

// A rate and a channel layout, as FFmpeg's native channel masks (a layout of unknown order is the
// usual one for its number of channels).
struct AudioFormat {
	int rate = 0;      // samples per second
	int channels = 0;
	uint64_t mask = 0;  // AV_CH_* bits, one per channel
	bool operator==(const AudioFormat&) const = default;
};

// Samples in planar float, one plane per channel of the format they were made for.
class AudioInput {
public:
	virtual ~AudioInput() = default;
	// The next `count` samples of every channel into planes[0 .. channels-1]; silence where the
	// sound has ended. A RunError naming the file and the stream when the sound cannot be decoded.
	virtual void Read(float* const* planes, int count) = 0;
};

// An audio stream of a file, opened and checked; nothing is decoded before Start().
class AudioSource : public AudioInput {
public:
	virtual const std::string& path() const = 0;
	// The stream's own rate and layout.
	virtual const AudioFormat& format() const = 0;
	// "audio stream 1 (aac)": the stream as messages name it, counted among the file's audio streams.
	virtual std::string name() const = 0;
	// Read() gives the stream as samples in `out`, from sample `first` of the clip's timeline at
	// out's rate (negative: silence before the clip's first frame). Call once, before Read().
	virtual void Start(const AudioFormat& out, int64_t first) = 0;
};

// The audio streams of the video file `path` as messages name them ("audio stream 1 (aac, 2
// channels)"), in order; empty when it has none. A RunError naming the file when it cannot be read.
std::vector<std::string> AudioStreamNames(const std::string& path);

// Audio stream `number` of the video file `path` (counted from 0 among its audio streams; none
// given: the first), on the timeline that starts at `start`, the clip's first frame's time in
// seconds; null when the file has no audio stream. A RunError naming the file when it has audio
// but not that stream, or a stream FFmpeg cannot decode.
std::unique_ptr<AudioSource> OpenAudio(const std::string& path, std::optional<int> number, double start);

}  // namespace tilvane::engine
