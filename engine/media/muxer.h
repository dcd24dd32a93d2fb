// The one road of every packet into a video file: the staged file, its streams, and the muxing
// step that every packet takes, encoded or copied, picture or sound, as FFmpeg's own transcoder
// hands stream copy and encoding to one muxer. The picture stream's packets are written in decode
// order through one queue: a packet handed over before those ahead of it (a join's encoded packets
// while clip A's copied ones are still being read) waits there, and a join's packets are stamped on
// its timeline as they leave it. After each picture packet the sound follows, up to that frame's end,
// so that the streams interleave by time; libavformat interleaves them by their times as they go.
#pragma once

#include "engine/media/ffmpeg_util.h"
#include "engine/media/output_file.h"
#include "engine/media/packet_copy.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tilvane::engine {

struct OutputCloser {
	void operator()(AVFormatContext* f) const {
		if (f->pb) avio_closep(&f->pb);
		avformat_free_context(f);
	}
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

// Whether FFmpeg's muxer `muxer_name` keeps codec headers out of the packets (an encoder then
// writes its header as extradata).
bool MuxerKeepsHeaders(const char* muxer_name);

class Muxer {
public:
	// A file of FFmpeg's muxer `muxer_name` ("mov", "matroska", "mp4", "webm") for `path`, written
	// under a temporary name. Streams are added before Start(); nothing is written before it. The
	// same packets give the same file: no random segment id, date or library version.
	Muxer(const std::string& path, const char* muxer_name);
	~Muxer();
	Muxer(const Muxer&) = delete;
	Muxer& operator=(const Muxer&) = delete;

	const std::string& path() const { return staged_.path(); }
	const AVOutputFormat& format() const { return *output_->oformat; }
	// Whether the container keeps codec headers out of the packets (an encoder then writes its
	// header as extradata).
	bool GlobalHeader() const { return output_->oformat->flags & AVFMT_GLOBALHEADER; }
	// Whether the container can hold a stream of `codec`: 1 yes, 0 no, < 0 unknown (libavformat's
	// answer).
	int Holds(AVCodecID codec) const { return avformat_query_codec(output_->oformat, codec, FF_COMPLIANCE_NORMAL); }

	// A new stream, before Start().
	AVStream* AddStream();
	// The picture stream: its packets go through WritePicture, each with the sound up to its frame.
	void SetPictureStream(AVStream* stream) { picture_ = stream; }
	// What follows each picture packet: the sound up to the end of the packet's output frame.
	void FollowPictures(std::function<void(int frame)> follow) { follow_ = std::move(follow); }

	// Opens the temporary file and writes the header.
	void Start();

	// A packet of a stream other than the pictures', stamped in its stream's time base: written now.
	void Write(AVPacket* packet);

	// The picture stream's packet at place `position` of its decode order (0, 1, ...), showing
	// output frame `frame`. Taken over (the caller's packet is left empty) and written once every
	// packet before it is, and, for a stream stamped on a timeline (see StampOnTimeline), once its
	// timeline is set; else it is written as stamped, in the stream's time base. Safe to call from
	// two threads that hand over disjoint places.
	void WritePicture(AVPacket* packet, int frame, int64_t position);
	// The picture packets are stamped on a join's timeline as they leave the queue, not by their
	// maker; they wait until SetTimeline() gives it. Before Start().
	void StampOnTimeline() { awaits_timeline_ = true; }
	void SetTimeline(JoinTimeline timeline);

	// The trailer, the file closed and renamed into place. Every picture packet must have been written.
	void Finish();

private:
	void WriteReady();
	void WriteNow(AVPacket* packet, int frame);
	[[noreturn]] void Fail(const char* what, int err) const;

	struct Waiting {
		AvPacketPtr packet;
		int frame = 0;
	};

	StagedFile staged_;  // declared before output_: the file is closed before its temporary name goes
	OutputPtr output_;
	AVStream* picture_ = nullptr;
	std::function<void(int)> follow_;
	std::recursive_mutex mutex_;         // the file, the queue and the timeline (the sound writes under it)
	std::map<int64_t, Waiting> queue_;   // picture packets waiting for those before them
	int64_t next_ = 0;                   // the picture stream's next place to write
	bool awaits_timeline_ = false;
	std::optional<JoinTimeline> timeline_;
};

}  // namespace tilvane::engine
