// Writing the output's sound: the encoder's thread, the copied parts around its packets, and the
// order in which they reach the muxer.
#include "engine/media/sound_writer.h"

#include "engine/media/audio_edit.h"
#include "engine/media/muxer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace tilvane::engine {
namespace {

// The encoder's packets held for the muxer at most: a copied join muxes its pictures at the end,
// when the encoder has long finished; a long PCM track would otherwise be held whole.
constexpr int64_t MEDIA_SOUND_QUEUE_BYTES = int64_t(64) << 20;
// Samples encoded between two looks at whether the sink is gone.
constexpr int64_t MEDIA_SOUND_CHUNK = 48000;
// Frames encoded past the last packet kept before B's copied packets, so that it is made as within a
// stream, not as a stream's last.
constexpr int64_t MEDIA_SOUND_POSTROLL = 3;

AvPacketPtr NewPacket() {
	AvPacketPtr packet(av_packet_alloc());
	if (!packet) throw std::bad_alloc();
	return packet;
}

}  // namespace

SoundWriter::SoundWriter(Muxer& muxer, AudioTrack track, bool copying_join) : muxer_(muxer), encoder_(muxer, std::move(track)) {
	const AudioTrack& t = encoder_.track();
	const int rate = t.encoding.format.rate;
	begin_ = SampleOfFrame(t.first_frame, rate, t.fps);
	end_ = SampleOfFrame(int64_t(t.last_frame) + 1, rate, t.fps) - begin_;
	if (copying_join && t.copy) {
		std::string why_not;
		copy_ = PlanSoundCopy(*t.copy, encoder_.context(), muxer.format().name, &why_not);
	}
	if (copy_) {
		// The track is A's stream, which the copied and the encoded packets both decode under.
		AVCodecParameters* par = encoder_.stream()->codecpar;
		if (avcodec_parameters_copy(par, copy_->par.get()) < 0) throw std::bad_alloc();
		par->codec_tag = 0;
		a_ = std::make_unique<SoundPackets>(*t.copy->a, 0);
		if (copy_->copies_b) b_ = std::make_unique<SoundPackets>(*t.copy->b, t.copy->plan.fade_begin);
		part_ = Part::A;
	}
	encoder_.SendPacketsTo([this](AVPacket* packet) { Keep(packet); });
	next_ = NewPacket();
}

SoundWriter::~SoundWriter() {
	{
		const std::lock_guard lock(mutex_);
		stop_ = true;
	}
	changed_.notify_all();
	if (thread_.joinable()) thread_.join();
}

void SoundWriter::Start() {
	thread_ = std::thread([this] {
		try {
			Encode();
		} catch (...) {
			const std::lock_guard lock(mutex_);
			error_ = std::current_exception();
		}
		{
			const std::lock_guard lock(mutex_);
			encoded_ = true;
		}
		changed_.notify_all();
	});
}

// On the encoder's thread: the whole track, or, for a copy, from a few frames before the first seam
// to a few frames past the second (or to the end).
void SoundWriter::Encode() {
	int64_t stop = end_;
	if (copy_) {
		encoder_.SkipTo(copy_->encode_from);
		if (copy_->copies_b) stop = std::min(end_, copy_->seam_out + MEDIA_SOUND_POSTROLL * encoder_.context().frame_size);
	}
	for (int64_t at = copy_ ? copy_->encode_from : 0; at < stop;) {
		{
			const std::lock_guard lock(mutex_);
			if (stop_) return;
		}
		at = std::min(stop, at + MEDIA_SOUND_CHUNK);
		encoder_.EncodeTo(at);
	}
	encoder_.Finish();
}

// On the encoder's thread: a packet it made, held for the muxer.
void SoundWriter::Keep(AVPacket* packet) {
	AvPacketPtr held = NewPacket();
	av_packet_move_ref(held.get(), packet);
	std::unique_lock lock(mutex_);
	changed_.wait(lock, [&] { return stop_ || queued_bytes_ < MEDIA_SOUND_QUEUE_BYTES; });
	queued_bytes_ += held->size;
	queue_.push_back(std::move(held));
	lock.unlock();
	changed_.notify_all();
}

// The next encoded packet in the track, waiting for the encoder; null once it has ended.
AVPacket* SoundWriter::PeekEncoded() {
	for (;;) {
		std::unique_lock lock(mutex_);
		changed_.wait(lock, [&] { return !queue_.empty() || encoded_; });
		if (queue_.empty()) {
			if (error_) std::rethrow_exception(error_);
			return nullptr;
		}
		AvPacketPtr packet = std::move(queue_.front());
		queue_.pop_front();
		queued_bytes_ -= packet->size;
		lock.unlock();
		changed_.notify_all();
		// A copy keeps the packets between the seams; the pre-roll's and post-roll's are dropped.
		if (copy_ && packet->pts < copy_->seam_in) continue;
		if (copy_ && copy_->copies_b && packet->pts >= copy_->seam_out) continue;
		av_packet_unref(next_.get());
		av_packet_move_ref(next_.get(), packet.get());
		return next_.get();
	}
}

// The track's next packet, stamped in samples of the track; null at its end.
AVPacket* SoundWriter::Peek() {
	if (has_next_) return next_.get();
	for (;;) {
		switch (part_) {
			case Part::A:
				if (a_->Next(next_.get()) && next_->pts < copy_->seam_in) {
					has_next_ = true;
					return next_.get();
				}
				part_ = Part::ENCODED;
				break;
			case Part::ENCODED:
				if (PeekEncoded()) {
					has_next_ = true;
					return next_.get();
				}
				part_ = b_ ? Part::B : Part::END;
				break;
			case Part::B:
				while (b_->Next(next_.get())) {
					if (next_->pts < copy_->seam_out) continue;
					if (next_->pts >= copy_->end) break;
					// The last packet lasts to the edit's end, as the encoder's last would.
					next_->duration = std::min(next_->duration, copy_->end - next_->pts);
					has_next_ = true;
					return next_.get();
				}
				part_ = Part::END;
				break;
			case Part::END:
				return nullptr;
		}
	}
}

void SoundWriter::WriteBefore(int64_t limit) {
	const AVRational samples{1, encoder_.track().encoding.format.rate};
	AVStream* stream = encoder_.stream();
	for (AVPacket* packet = Peek(); packet && packet->pts < limit; packet = Peek()) {
		packet->stream_index = stream->index;
		av_packet_rescale_ts(packet, samples, stream->time_base);
		muxer_.Write(packet);
		av_packet_unref(packet);
		has_next_ = false;
	}
}

void SoundWriter::WriteThrough(int frame) {
	const AudioTrack& t = encoder_.track();
	WriteBefore(SampleOfFrame(int64_t(frame) + 1, t.encoding.format.rate, t.fps) - begin_);
}

void SoundWriter::Finish() {
	WriteBefore(std::numeric_limits<int64_t>::max());
	if (thread_.joinable()) thread_.join();
	if (error_) std::rethrow_exception(error_);
}

}  // namespace tilvane::engine
