// The video sink: the encoder's packets, and a copied join's copied ones around them, through one
// muxer into the staged file, which is renamed into place when the trailer is written; the sound,
// where there is any, through its writer into the same muxer (encoded on its own thread, and in a
// copied join copied outside the crossfade where the codec allows).
#include "engine/media/frame_sink.h"

#include "engine/errors.h"
#include "engine/media/muxer.h"
#include "engine/media/packet_copier.h"
#include "engine/media/sound_writer.h"
#include "engine/media/span_options.h"
#include "engine/media/video_encoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace tilvane::engine {
namespace {

struct Picture : PreparedFrame {
	AvFramePtr frame;
};

std::unique_ptr<PreparedFrame> Prepared(AvFramePtr frame) {
	if (!frame) return nullptr;
	auto prepared = std::make_unique<Picture>();
	prepared->frame = std::move(frame);
	return prepared;
}

class VideoFileSink : public FrameSink {
public:
	// `copy`: a join that copies the clips' packets around the frames it is given (see CopiedParts).
	// `encoding`: ChooseVideoEncoding's for `s`, or ClipsEncoding's for `copy`.
	VideoFileSink(const std::string& path, const VideoSettings& s, const VideoEncoding& encoding, std::optional<AudioTrack> audio,
	              const CopiedParts* copy = nullptr)
	    : encoding_(encoding),
	      muxer_(path, TraitsOf(s.container).muxer),
	      copy_(copy) {
		const AVCodec& codec = FindVideoEncoder(path, encoding_.codec);
		if (muxer_.Holds(codec.id) == 0) {
			throw FileError(path, std::string("a ") + TraitsOf(s.container).extension + " file cannot hold " + codec.name + " video");
		}
		encoder_.emplace(path, s, encoding_, muxer_.GlobalHeader(), copy ? copy->a->par.get() : nullptr);
		AVStream* stream = muxer_.AddStream();
		const AVCodecContext& e = encoder_->context();
		if (copy_) {
			TakeStreamParameters(*copy_->a, muxer_.format(), stream);
			TakeSpanSets(*stream->codecpar, e);
			muxer_.StampOnTimeline();
		} else if (avcodec_parameters_from_context(stream->codecpar, &e) < 0) {
			throw std::bad_alloc();
		}
		stream->time_base = e.time_base;
		stream->avg_frame_rate = e.framerate;
		stream->sample_aspect_ratio = e.sample_aspect_ratio;
		muxer_.SetPictureStream(stream);
		stream_ = stream;
		if (audio) {
			sound_ = std::make_unique<SoundWriter>(muxer_, std::move(*audio), copy != nullptr);
			muxer_.FollowPictures([this](int frame) { sound_->WriteThrough(frame); });
		}
		muxer_.Start();
		if (sound_) sound_->Start();
		if (copy_) delay_ = std::max(copy_->a->index.reorder, copy_->b->index.reorder);
		if (copy_ && !Reorders()) StartHead();
	}

	~VideoFileSink() override {
		// A join that failed or was dropped: A's copy stops at its next packet.
		stop_head_ = true;
		if (head_thread_.joinable()) head_thread_.join();
	}

	bool FlattensAlpha() const override { return !encoding_.alpha; }

	// Conversion to the encoder's pixels, on any thread.
	std::unique_ptr<PreparedFrame> Prepare(int, HostImage&& frame) const override { return Prepared(encoder_->Convert(std::move(frame))); }

	std::unique_ptr<PreparedFrame> PreparePicture(int, const AVFrame& source, const ColorTags& tags) const override {
		return Prepared(encoder_->ConvertPicture(source, tags));
	}

	void Write(int index, std::unique_ptr<PreparedFrame> prepared) override {
		if (first_index_ < 0) first_index_ = index;
		AVFrame* picture = static_cast<Picture&>(*prepared).frame.get();
		// A copied join's encoded frames keep their place in the whole output.
		picture->pts = copy_ ? index : index - first_index_;
		Send(picture);
	}

	void Finish() override {
		Send(nullptr);
		if (copy_) FinishJoin();
		if (sound_) sound_->Finish();
		muxer_.Finish();
	}

private:
	// Hands a frame (or the end, null) to the encoder and its packets to the muxer: the frame each
	// shows is its place in the output, and its place in the stream's decode order follows the
	// copied packets before it. A copied join's packets are stamped on its timeline as the muxer
	// writes them; the others as the encoder stamped them.
	void Send(AVFrame* picture) {
		encoder_->Send(picture, [&](AVPacket* packet) {
			const AVRational frame_time = encoder_->context().time_base;
			if (!copy_) {
				const int frame = int(packet->pts) + first_index_;
				av_packet_rescale_ts(packet, frame_time, stream_->time_base);
				muxer_.WritePicture(packet, frame, encoded_++);
				return;
			}
			if (head_done_) JoinHead();
			const int frame = int(packet->pts);
			const int64_t position = copy_->head_frames + encoded_++;
			delay_ = std::max<int64_t>(delay_, position - frame);
			muxer_.WritePicture(packet, frame, position);
		});
	}

	// Whether the encoded packets may be written as they come: for a codec that never reorders its
	// frames (ProRes, DNxHR, FFV1, PNG, QTRLE, VP9), whose packets may be large and whose span may be
	// long (FFV1's or QTRLE's key frames far apart), no packet decoded later shows earlier, and the
	// timeline's delay is known before the first. Others' packets (H.264, HEVC) wait in the muxer
	// until the span's deepest reordering is known.
	bool Reorders() const {
		const AVCodecDescriptor* d = avcodec_descriptor_get(copy_->a->par->codec_id);
		return !d || (d->props & AV_CODEC_PROP_REORDER);
	}

	PacketCopier Head() const { return PacketCopier(*copy_->a, 0, copy_->head_frames, 0, 0); }
	PacketCopier Tail() const {
		const CopiedParts& parts = *copy_;
		return PacketCopier(*parts.b, parts.tail_packet, parts.b->index.frames(), parts.tail_first, parts.tail_output, parts.head_frames + encoded_);
	}

	// Where the encoded packets go out as they come, A's copy is written on a thread of its own from
	// the start, while the job sets up and the first frames are rendered; the encoded packets wait
	// in the muxer behind it.
	struct HeadStopped {};
	void StartHead() {
		muxer_.SetTimeline(JoinTimeline(encoder_->context().time_base, int(delay_)));
		head_on_thread_ = true;
		head_thread_ = std::thread([this] {
			try {
				Head().Copy([&](AVPacket* packet, int frame, int64_t position) {
					if (stop_head_) throw HeadStopped();
					muxer_.WritePicture(packet, frame, position);
				});
			} catch (const HeadStopped&) {
			} catch (...) {
				head_error_ = std::current_exception();
			}
			head_done_ = true;
		});
	}

	// A's copy's thread joined, and its failure, if any, as this thread's.
	void JoinHead() {
		if (head_thread_.joinable()) head_thread_.join();
		if (head_error_) std::rethrow_exception(std::exchange(head_error_, nullptr));
	}

	// What is left of the join once the encoder is drained: A's packets (on this thread when the
	// encoded ones waited for the span's reordering, which then sets the timeline), and B's.
	void FinishJoin() {
		if (head_on_thread_) {
			JoinHead();
		} else {
			muxer_.SetTimeline(JoinTimeline(encoder_->context().time_base, int(delay_)));
			Head().Copy([&](AVPacket* packet, int frame, int64_t position) { muxer_.WritePicture(packet, frame, position); });
		}
		Tail().Copy([&](AVPacket* packet, int frame, int64_t position) { muxer_.WritePicture(packet, frame, position); });
	}

	VideoEncoding encoding_;
	Muxer muxer_;                         // declared before the encoders: the file outlives them
	std::optional<VideoEncoder> encoder_;
	AVStream* stream_ = nullptr;
	std::unique_ptr<SoundWriter> sound_;
	int first_index_ = -1;
	int64_t encoded_ = 0;                 // the encoder's packets so far
	const CopiedParts* copy_ = nullptr;   // a join that copies: the clips' packets around the encoded ones
	int64_t delay_ = 0;                   // a copied join's timeline delay: every part's deepest reordering
	bool head_on_thread_ = false;
	std::thread head_thread_;             // writing A's copy (see StartHead)
	std::atomic<bool> head_done_{false};
	std::atomic<bool> stop_head_{false};
	std::exception_ptr head_error_;  // A's copy's failure, read once head_done_
};

}  // namespace

std::unique_ptr<FrameSink> VideoSink(const std::string& path, const VideoSettings& settings, std::optional<AudioTrack> audio) {
	return VideoSink(path, settings, ChooseVideoEncoding(path, settings), std::move(audio));
}

std::unique_ptr<FrameSink> VideoSink(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding,
                                     std::optional<AudioTrack> audio) {
	return std::make_unique<VideoFileSink>(path, settings, encoding, std::move(audio));
}

std::variant<VideoEncoding, CopyRefusal> CopyVideoEncoding(const std::string& path, const VideoSettings& settings,
                                                           const CopiedParts& parts) {
	try {
		return ClipsEncoding(path, settings, *parts.a->par);
	} catch (const CopyRefusal& refusal) {
		return refusal;
	}
}

std::optional<CopyRefusal> RefuseCopyEncoder(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding,
                                             const CopiedParts& parts) {
	try {
		const VideoEncoder trial(path, settings, encoding, MuxerKeepsHeaders(TraitsOf(settings.container).muxer), parts.a->par.get());
		return std::nullopt;
	} catch (const CopyRefusal& refusal) {
		return refusal;
	}
}

std::unique_ptr<FrameSink> CopyingVideoSink(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding,
                                            const CopiedParts& parts, std::optional<AudioTrack> audio) {
	try {
		return std::make_unique<VideoFileSink>(path, settings, encoding, std::move(audio), &parts);
	} catch (const CopyRefusal& refusal) {
		throw FileError(path, refusal.reason);  // the encoder was accepted when the join was planned
	}
}

}  // namespace tilvane::engine
