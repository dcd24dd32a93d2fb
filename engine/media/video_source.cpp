// Video files through libavformat and libavcodec: frames in presentation order, converted by
// libswscale to RGBA with the stream's own matrix and range, alpha kept where the codec carries it.
#include "engine/media/clip_source.h"

#include "engine/errors.h"
#include "engine/media/scaler_pool.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tilvane::engine {
namespace {

// Frames further ahead than this are reached by seeking rather than by decoding every one.
constexpr int CLI_SEEK_AHEAD = 48;

struct InputCloser {
	void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// A codec as a message names it: FFmpeg's name, or the container's tag where FFmpeg does not know it.
std::string CodecName(const AVCodecParameters& par) {
	if (par.codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(par.codec_id);
	char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
	av_fourcc_make_string(tag, par.codec_tag);
	return par.codec_tag ? "the codec tagged " + QuotePath(tag) : std::string("a codec the container does not name");
}

class VideoSource : public ClipSource {
public:
	VideoSource(const std::string& path, int decode_threads) : decode_threads_(std::max(decode_threads, 1)) {
		path_ = path;
		Open();
		const AVStream* st = input_->streams[stream_];
		const AVCodecParameters* par = st->codecpar;
		if (par->width <= 0 || par->height <= 0) throw RunError(FileMessage(path_, "not a PNG or OpenEXR image, nor a video FFmpeg can read (no frame size)"));
		if (par->width > CLI_MAX_LAYER_SIDE || par->height > CLI_MAX_LAYER_SIDE) {
			throw RunError(FileMessage(path_, "the video is " + SizeText(par->width, par->height) +
			                                      " pixels; a layer may be at most " + std::to_string(CLI_MAX_LAYER_SIDE) +
			                                      " pixels on a side"));
		}
		width_ = par->width;
		height_ = par->height;
		const AVRational rate = av_guess_frame_rate(input_.get(), input_->streams[stream_], nullptr);
		if (rate.num > 0 && rate.den > 0) {
			int num = 0, den = 0;
			av_reduce(&num, &den, rate.num, rate.den, 1000000);
			rate_ = Rational{num, den};
		}
		color_.matrix = par->color_space;
		color_.range = par->color_range;
		color_.primaries = par->color_primaries;
		color_.transfer = par->color_trc;
		// Counting reopens the file: par and st are gone after this.
		length_ = CountFrames();
		if (*length_ == 0) throw RunError(FileMessage(path_, "the video stream has no frames"));
		OpenDecoder();
	}

	const char* kind() const override { return "video"; }

	PendingFrame Decode(int index, Depth depth) override {
		CheckIndex(index);
		if (index == next_ - 1 && last_pending_) return last_pending_;
		Position(index);
		// The decoder's picture, kept by reference until a worker converts it.
		std::shared_ptr<AVFrame> picture(av_frame_clone(frame_.get()), [](AVFrame* f) { av_frame_free(&f); });
		if (!picture) throw std::bad_alloc();
		av_frame_unref(frame_.get());
		last_pending_ = PendingFrame(std::function<SharedFrame()>([this, picture, depth] { return PictureToHost(*picture, color_, depth, scalers_, path_); }),
		                             picture, color_);
		return last_pending_;
	}

	std::optional<PictureFormat> PictureAt(int index) override {
		CheckIndex(index);
		if (index == next_ - 1 && last_pending_) return FormatOf(*last_pending_.picture(), color_);
		Position(index);
		return FormatOf(*frame_, color_);
	}

private:
	void CheckIndex(int index) const {
		if (index < 0 || index >= *length_) {
			throw RunError(FileMessage(path_, "frame " + std::to_string(index) + " is beyond the video's " +
			                                      std::to_string(*length_) + " frames"));
		}
	}

	// Decodes up to frame `index`, which is then in frame_ (next_ = index + 1); a frame decoded and
	// not yet handed out is there already.
	void Position(int index) {
		if (index == next_ - 1 && frame_->buf[0]) return;
		// Behind or far ahead: from the key frame before it, where the stream's timestamps allow.
		bool found = (index < next_ || index > next_ + CLI_SEEK_AHEAD) && SeekTo(index);
		if (!found && index < next_) Rewind();
		while (!found) {
			if (!Decode()) {
				throw RunError(FileMessage(path_, "the video ends after " + std::to_string(next_) + " frames; its stream lists " +
				                                      std::to_string(*length_)));
			}
			found = next_ == index + 1;
		}
	}

	void Open() {
		AVFormatContext* raw = nullptr;
		AVDictionary* options = nullptr;
		// Only local files, also for containers that name other resources.
		av_dict_set(&options, "protocol_whitelist", "file", 0);
		const int err = avformat_open_input(&raw, FileUrl(path_).c_str(), nullptr, &options);
		av_dict_free(&options);
		// A container that ends right after its header has nothing to show.
		if (err == AVERROR_EOF) throw RunError(FileMessage(path_, "the video has no frames (the file ends after its header)"));
		if (err < 0) throw RunError(FileMessage(path_, "not a PNG or OpenEXR image, nor a video FFmpeg can read: " + AvErrorText(err)));
		input_.reset(raw);
		if (const int e = avformat_find_stream_info(input_.get(), nullptr); e < 0) {
			throw RunError(FileMessage(path_, "cannot read the video's streams: " + AvErrorText(e)));
		}
		const int s = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
		if (s < 0) throw RunError(FileMessage(path_, "no video stream"));
		stream_ = s;
		for (unsigned i = 0; i < input_->nb_streams; ++i) {
			if (int(i) != stream_) input_->streams[i]->discard = AVDISCARD_ALL;
		}
	}

	// The frames the stream holds: its packets, read once through without decoding. Their
	// timestamps in presentation order are kept for seeking when every packet has its own.
	int CountFrames() {
		AvPacketPtr packet(av_packet_alloc());
		long count = 0;
		int err = 0;
		bool timed = true;
		while ((err = av_read_frame(input_.get(), packet.get())) >= 0) {
			if (packet->stream_index == stream_ && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
				++count;
				if (packet->pts == AV_NOPTS_VALUE) timed = false;
				if (timed && count <= 1000000) frame_pts_.push_back(packet->pts);
			}
			av_packet_unref(packet.get());
		}
		if (err != AVERROR_EOF) throw RunError(FileMessage(path_, "cannot read the video: " + AvErrorText(err)));
		if (count > 1000000) throw RunError(FileMessage(path_, "the video has more than 1000000 frames"));
		std::sort(frame_pts_.begin(), frame_pts_.end());
		if (!timed || std::adjacent_find(frame_pts_.begin(), frame_pts_.end()) != frame_pts_.end()) frame_pts_.clear();
		Reopen();
		return int(count);
	}

	// Seeks to the key frame at or before frame `index` and decodes on to it: true with frame_
	// holding it. False, with the decoder back at the start, when the stream cannot seek or its
	// frames' timestamps do not match the packets counted.
	bool SeekTo(int index) {
		if (frame_pts_.empty()) return false;
		if (av_seek_frame(input_.get(), stream_, frame_pts_[size_t(index)], AVSEEK_FLAG_BACKWARD) >= 0) {
			avcodec_flush_buffers(decoder_.get());
			draining_ = false;
			last_pending_ = PendingFrame();
			while (Decode()) {
				const auto at = std::lower_bound(frame_pts_.begin(), frame_pts_.end(), frame_->best_effort_timestamp);
				if (at == frame_pts_.end() || *at != frame_->best_effort_timestamp || at - frame_pts_.begin() > index) break;
				next_ = int(at - frame_pts_.begin()) + 1;
				if (next_ == index + 1) return true;
			}
		}
		Rewind();
		return false;
	}

	void Reopen() {
		input_.reset();
		Open();
	}

	void OpenDecoder() {
		const AVCodecParameters* par = input_->streams[stream_]->codecpar;
		const AVCodec* codec = nullptr;
		// FFmpeg's own VP9 decoder drops the alpha that WebM carries beside the picture; libvpx's keeps it.
		if (par->codec_id == AV_CODEC_ID_VP9) codec = avcodec_find_decoder_by_name("libvpx-vp9");
		if (!codec) codec = avcodec_find_decoder(par->codec_id);
		if (!codec) throw RunError(FileMessage(path_, "this FFmpeg has no decoder for " + CodecName(*par)));
		decoder_.reset(avcodec_alloc_context3(codec));
		if (!decoder_) throw std::bad_alloc();
		if (const int e = avcodec_parameters_to_context(decoder_.get(), par); e < 0) {
			throw RunError(FileMessage(path_, "cannot set up the decoder: " + AvErrorText(e)));
		}
		decoder_->pkt_timebase = input_->streams[stream_]->time_base;
		// Frame threads decode ahead; frames still come out one by one in presentation order.
		decoder_->thread_count = decode_threads_;
		if (const int e = avcodec_open2(decoder_.get(), codec, nullptr); e < 0) {
			throw RunError(FileMessage(path_, std::string("cannot open the ") + codec->name + " decoder: " + AvErrorText(e)));
		}
		packet_.reset(av_packet_alloc());
		frame_.reset(av_frame_alloc());
		if (!packet_ || !frame_) throw std::bad_alloc();
	}

	void Rewind() {
		Reopen();
		avcodec_flush_buffers(decoder_.get());
		next_ = 0;
		draining_ = false;
		last_pending_ = PendingFrame();
	}

	// Decodes the next frame into frame_; false at the end of the stream.
	bool Decode() {
		for (;;) {
			const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
			if (got == 0) {
				if (frame_->width != width_ || frame_->height != height_) {
					throw RunError(FileMessage(path_, "frame " + std::to_string(next_) + " is " +
					                                      SizeText(frame_->width, frame_->height) + ", not the video's " +
					                                      SizeText(width_, height_)));
				}
				++next_;
				last_pending_ = PendingFrame();
				return true;
			}
			if (got == AVERROR_EOF) return false;
			if (got != AVERROR(EAGAIN)) {
				throw RunError(FileMessage(path_, "frame " + std::to_string(next_) + " cannot be decoded: " + AvErrorText(got)));
			}
			if (draining_) return false;
			const int read = av_read_frame(input_.get(), packet_.get());
			if (read == AVERROR_EOF) {
				draining_ = true;
				avcodec_send_packet(decoder_.get(), nullptr);
				continue;
			}
			if (read < 0) throw RunError(FileMessage(path_, "cannot read the video: " + AvErrorText(read)));
			if (packet_->stream_index == stream_) {
				const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
				if (sent < 0 && sent != AVERROR(EAGAIN)) {
					av_packet_unref(packet_.get());
					throw RunError(FileMessage(path_, "frame " + std::to_string(next_) + " cannot be decoded: " + AvErrorText(sent)));
				}
			}
			av_packet_unref(packet_.get());
		}
	}

	InputPtr input_;
	int stream_ = -1;
	AvCodecPtr decoder_;
	AvPacketPtr packet_;
	AvFramePtr frame_;
	int decode_threads_ = 1;
	int next_ = 0;  // index of the frame the decoder gives next
	bool draining_ = false;
	PendingFrame last_pending_;  // frame next_ - 1, as Decode() handed it out
	mutable ScalerPool scalers_;  // for the conversions to the host's pixels
	std::vector<int64_t> frame_pts_;  // every frame's timestamp, in order; empty: no seeking
};

}  // namespace

SharedFrame PictureToHost(const AVFrame& picture, const ColorTags& stream, Depth depth, ScalerPool& scalers, const std::string& path) {
	const int width = picture.width, height = picture.height;
	const AVPixelFormat from = AVPixelFormat(picture.format);
	const bool deep = FormatBits(from) > 8;
	// An 8-bit picture for the 8-bit host goes straight into the host's ARGB pixels: the same
	// samples as through RGBA, whose conversion to the host only reorders them.
	const bool direct = !deep && depth == Depth::D8;
	const AVPixelFormat to = deep ? AV_PIX_FMT_RGBA64LE : direct ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGBA;
	const ScalerPool::Lease sws = scalers.Borrow(long(from) << 16 | long(to), [&] {
		SwsPtr made(sws_getContext(width, height, from, width, height, to, CLI_SWS_FLAGS, nullptr, nullptr, nullptr));
		if (!made) throw RunError(FileMessage(path, std::string("cannot convert ") + av_get_pix_fmt_name(from) + " frames to RGBA"));
		return made;
	});
	if (!IsRgbFormat(from)) {
		const PictureColor color = ColorOf(picture, stream);
		sws_setColorspaceDetails(sws.get(), SwsCoefficients(color.matrix), color.full_range ? 1 : 0, SwsCoefficients(AVCOL_SPC_BT709),
		                         1, 0, 1 << 16, 1 << 16);
	}
	if (direct) {
		static_assert(sizeof(PF_Pixel) == 4 && offsetof(PF_Pixel, alpha) == 0 && offsetof(PF_Pixel, blue) == 3);
		auto host = std::make_shared<HostImage>(HostImage::Uninitialized(width, height, Depth::D8));  // written in full
		uint8_t* planes[4] = {host->mutable_data(), nullptr, nullptr, nullptr};
		const int strides[4] = {width * 4, 0, 0, 0};
		sws_scale(sws.get(), picture.data, picture.linesize, 0, height, planes, strides);
		return host;
	}
	// RGBA samples as libswscale writes them (every one), then the host's pixels from them.
	const size_t samples = size_t(width) * size_t(height) * 4;
	const std::unique_ptr<uint16_t[]> wide(deep ? new uint16_t[samples] : nullptr);
	const std::unique_ptr<uint8_t[]> narrow(deep ? nullptr : new uint8_t[samples]);
	uint8_t* planes[4] = {deep ? reinterpret_cast<uint8_t*>(wide.get()) : narrow.get(), nullptr, nullptr, nullptr};
	const int strides[4] = {width * 4 * (deep ? 2 : 1), 0, 0, 0};
	sws_scale(sws.get(), picture.data, picture.linesize, 0, height, planes, strides);
	auto host = std::make_shared<HostImage>(HostImage::Uninitialized(width, height, depth));
	if (deep) {
		SamplesToHost(std::span<const uint16_t>(wide.get(), samples), *host);
	} else {
		SamplesToHost(std::span<const uint8_t>(narrow.get(), samples), *host);
	}
	return host;
}

std::unique_ptr<ClipSource> OpenVideoClip(const std::string& path, int decode_threads) {
	return std::make_unique<VideoSource>(path, decode_threads);
}

}  // namespace tilvane::engine
