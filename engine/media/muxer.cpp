// Writing packets into the output file, in one order.
#include "engine/media/muxer.h"

#include "engine/errors.h"

#include <new>
#include <utility>

namespace tilvane::engine {

// Gathers packets into one staged media file: streams are added, Start() writes the header,
// packets follow, and Finish() writes the trailer and commits. Picture packets may arrive out of
// order and wait in a map keyed by decode position until their turn; each is then stamped if a
// timeline is set, written, and followed by the callback. Packets of other streams go straight to
// libavformat's interleaver.
bool MuxerKeepsHeaders(const char* muxer_name) {
	const AVOutputFormat* format = av_guess_format(muxer_name, nullptr, nullptr);
	return format && (format->flags & AVFMT_GLOBALHEADER);
}

Muxer::Muxer(const std::string& path, const char* muxer_name) : staged_(path) {
	AVFormatContext* raw = nullptr;
	if (avformat_alloc_output_context2(&raw, nullptr, muxer_name, nullptr) < 0 || !raw) throw std::bad_alloc();
	output_.reset(raw);
	output_->flags |= AVFMT_FLAG_BITEXACT;
}

Muxer::~Muxer() = default;

AVStream* Muxer::AddStream() {
	AVStream* stream = avformat_new_stream(output_.get(), nullptr);
	if (!stream) throw std::bad_alloc();
	return stream;
}

void Muxer::Start() {
	if (const int err = avio_open(&output_->pb, FileUrl(staged_.temp_path()).c_str(), AVIO_FLAG_WRITE); err < 0) {
		throw FileError(path(), "cannot write: " + AvErrorText(err));
	}
	if (const int err = avformat_write_header(output_.get(), nullptr); err < 0) {
		throw FileError(path(), "cannot write the header: " + AvErrorText(err));
	}
}

void Muxer::Fail(const char* what, int err) const { throw FileError(path(), std::string(what) + ": " + AvErrorText(err)); }

void Muxer::Write(AVPacket* packet) {
	// The mutex is recursive because the callback in WriteNow() runs with it held and may write
	// sound through here on the same thread.
	const std::lock_guard lock(mutex_);
	if (const int err = av_interleaved_write_frame(output_.get(), packet); err < 0) Fail("write failed", err);
}

void Muxer::WritePicture(AVPacket* packet, int frame, int64_t position) {
	const std::lock_guard lock(mutex_);
	Waiting& waiting = queue_[position];
	waiting.packet.reset(av_packet_alloc());
	if (!waiting.packet) throw std::bad_alloc();
	av_packet_move_ref(waiting.packet.get(), packet);
	waiting.frame = frame;
	WriteReady();
}

void Muxer::SetTimeline(JoinTimeline timeline) {
	const std::lock_guard lock(mutex_);
	timeline_.emplace(timeline);
	// Packets may have queued up while the timeline was awaited, and no later one need arrive to
	// release them.
	WriteReady();
}

// The waiting picture packets that are next in decode order, written in that order.
void Muxer::WriteReady() {
	if (awaits_timeline_ && !timeline_) return;
	// Stops at the first gap: with 0 and 2 queued, 0 is written and 2 stays; once 1 arrives, both
	// 1 and 2 leave.
	for (auto next = queue_.find(next_); next != queue_.end(); next = queue_.find(next_)) {
		Waiting waiting = std::move(next->second);
		// Removed and counted before the write, so that a nested call could not meet the same
		// packet again.
		queue_.erase(next);
		++next_;
		WriteNow(waiting.packet.get(), waiting.frame);
	}
}

void Muxer::WriteNow(AVPacket* packet, int frame) {
	packet->stream_index = picture_->index;
	// Stamped before the write, since the interleaver orders packets by their times.
	if (timeline_) timeline_->Stamp(packet, frame, picture_->time_base);
	if (const int err = av_interleaved_write_frame(output_.get(), packet); err < 0) Fail("write failed", err);
	if (follow_) follow_(frame);
}

void Muxer::Finish() {
	const std::lock_guard lock(mutex_);
	if (const int err = av_write_trailer(output_.get()); err < 0) Fail("write failed", err);
	if (const int err = avio_closep(&output_->pb); err < 0) Fail("write failed", err);
	// Reached only after the trailer and the close succeed, as Fail() throws; closing flushes
	// buffered data and can still report a write error.
	staged_.Commit();
}

}  // namespace tilvane::engine
