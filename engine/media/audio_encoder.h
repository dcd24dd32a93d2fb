// The output's sound: an audio encoder beside a video encoder in one file, fed from the edit's
// sound and writing its packets to the same muxer, which interleaves them by time.
#pragma once

#include "engine/media/audio_source.h"
#include "engine/media/clip_source.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVStream;

namespace tilvane::engine {

class Muxer;

// How the sound is encoded.
struct AudioEncoding {
	std::string codec;     // an FFmpeg encoder's name
	AudioFormat format;    // the rate and layout it encodes
	int64_t bit_rate = 0;  // 0: the encoder's own choice
};

// Encoder `codec` for a sound of `wanted`'s rate and layout: that rate and layout where the encoder
// takes them, else the nearest it does (the next higher rate, a layout of as many channels, or
// stereo). AAC at 192 kbit/s and Opus at 128 kbit/s for stereo, in proportion to the channels.
// A RunError naming `path` when this FFmpeg has no such audio encoder.
AudioEncoding ChooseAudioEncoding(const std::string& path, const std::string& codec, const AudioFormat& wanted);

// The sound of a video output: how it is encoded and where its samples come from (the first
// sample of the output's first frame on), and the frames it lies under.
struct AudioTrack {
	AudioEncoding encoding;
	std::unique_ptr<AudioInput> source;
	Rational fps{30, 1};
	int first_frame = 0;  // the output's first frame, counted as in the whole edit (a range's first)
};

class AudioEncoder {
public:
	// Opens the encoder and adds its stream to `muxer`, which is not started yet; its packets go
	// there. A RunError naming the file when the container cannot hold the codec or the encoder
	// cannot open.
	AudioEncoder(Muxer& muxer, AudioTrack track);
	~AudioEncoder();
	AudioEncoder(const AudioEncoder&) = delete;
	AudioEncoder& operator=(const AudioEncoder&) = delete;

	// Encodes the sound up to the end of output frame `frame` (counted as in the whole edit, as
	// FrameSink::Write counts it), writing what comes out; nothing for a frame already covered.
	// Called as the frames are muxed, so that the two streams interleave by time.
	void EncodeThrough(int frame);
	// Encodes what is left of the last frame and the encoder's delayed packets.
	void Finish();

private:
	void EncodeTo(int64_t total);
	void SendFrame(int count);
	void Send(bool last);
	[[noreturn]] void Fail(const char* what, int err) const;

	struct State;
	std::string path_;
	Muxer& muxer_;
	AudioTrack track_;
	std::unique_ptr<State> state_;
};

}  // namespace tilvane::engine
