// The output's sound: an audio encoder beside a video encoder in one file, fed from the edit's
// sound; its packets go to the sound's writer (sound_writer.h), which hands them to the muxer.
#pragma once

#include "engine/media/audio_source.h"
#include "engine/media/clip_source.h"

#include <cstdint>
#include <functional>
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

struct SoundCopyClips;  // sound_copy.h

// The sound of a video output: how it is encoded and where its samples come from (the first
// sample of the output's first frame on), and the frames it lies under.
struct AudioTrack {
	AudioEncoding encoding;
	std::unique_ptr<AudioInput> source;
	Rational fps{30, 1};
	int first_frame = 0;  // the output's first frame, counted as in the whole edit (a range's first)
	int last_frame = 0;   // and its last
	// The clips' sound streams, for a join that may copy their packets outside the crossfade; none
	// where only the encoded sound will do (a range, a clip without a sound file).
	std::shared_ptr<const SoundCopyClips> copy;
};

class AudioEncoder {
public:
	// Opens the encoder and adds its stream to `muxer`, which is not started yet. A RunError naming
	// the file when the container cannot hold the codec or the encoder cannot open.
	AudioEncoder(Muxer& muxer, AudioTrack track);
	~AudioEncoder();
	AudioEncoder(const AudioEncoder&) = delete;
	AudioEncoder& operator=(const AudioEncoder&) = delete;

	const AVCodecContext& context() const;
	AVStream* stream() const;
	const AudioTrack& track() const { return track_; }

	// Where the packets go, in the encoder's time base (one tick a sample, pts counted from the
	// track's first sample, less the encoder's priming), each taken over or left to be freed. Set
	// before the first packet comes out.
	void SendPacketsTo(std::function<void(AVPacket*)> out) { out_ = std::move(out); }
	// The source's samples up to `sample` of the track read and dropped: the first frame encoded
	// starts there, its samples stamped with their place in the track. Before anything is encoded.
	void SkipTo(int64_t sample);
	// Encodes the source's samples up to `total` samples from the track's start.
	void EncodeTo(int64_t total);
	// Encodes what is left of the last frame and the encoder's delayed packets.
	void Finish();

private:
	void SendFrame(int count);
	void Send(bool last);
	[[noreturn]] void Fail(const char* what, int err) const;

	struct State;
	std::string path_;
	AudioTrack track_;
	std::unique_ptr<State> state_;
	std::function<void(AVPacket*)> out_;
};

}  // namespace tilvane::engine
