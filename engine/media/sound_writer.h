// The output's sound as the muxer writes it beside the pictures: encoded on a thread of its own
// while the pictures are made (never after them), and in a join that copies the pictures, A's and
// B's sound packets copied outside the crossfade where the codec allows (sound_copy.h).
#pragma once

#include "engine/media/audio_encoder.h"
#include "engine/media/sound_copy.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tilvane::engine {

class Muxer;

class SoundWriter {
public:
	// Opens the encoder and adds the sound's stream to `muxer`, which is not started yet. With
	// `copying_join` and the clips' streams in `track.copy`, plans the copy (see sound_copy.h). A
	// RunError naming the file as AudioEncoder's.
	SoundWriter(Muxer& muxer, AudioTrack track, bool copying_join);
	~SoundWriter();
	SoundWriter(const SoundWriter&) = delete;
	SoundWriter& operator=(const SoundWriter&) = delete;

	// Starts the encoder's thread; once the muxer has started.
	void Start();
	// Writes the sound up to the end of output frame `frame` (counted as in the whole edit), waiting
	// for the encoder where it has not come so far. Called as the pictures are muxed.
	void WriteThrough(int frame);
	// Writes the rest and joins the encoder's thread; its failure, if any, is thrown here.
	void Finish();

	// Whether A's packets, and B's, are copied.
	bool CopiesA() const { return copy_.has_value(); }
	bool CopiesB() const { return copy_ && copy_->copies_b; }

private:
	enum class Part { A, ENCODED, B, END };
	void Encode();
	void Keep(AVPacket* packet);
	AVPacket* Peek();
	AVPacket* PeekEncoded();
	void WriteBefore(int64_t limit);

	Muxer& muxer_;
	AudioEncoder encoder_;
	std::optional<SoundCopyPlan> copy_;
	std::unique_ptr<SoundPackets> a_, b_;
	int64_t begin_ = 0, end_ = 0;  // the track's samples, in the whole edit's count

	// The encoder's packets, from its thread to the muxer's.
	std::mutex mutex_;
	std::condition_variable changed_;
	std::deque<AvPacketPtr> queue_;
	int64_t queued_bytes_ = 0;
	bool encoded_ = false;  // the encoder's thread has ended
	bool stop_ = false;     // the sink is destroyed before Finish
	std::exception_ptr error_;
	std::thread thread_;

	Part part_ = Part::ENCODED;
	AvPacketPtr next_;  // the next packet to write, once peeked
	bool has_next_ = false;
};

}  // namespace tilvane::engine
