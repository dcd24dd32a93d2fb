// Video files through libavcodec and libavformat: the container's codec (or --codec), frames
// converted by libswscale from the host's RGBA with the output's matrix and range, written to a
// staged file that is renamed into place when the trailer is written; the sound, where there is any,
// written beside the frames.
#include "engine/media/frame_sink.h"

#include "engine/errors.h"
#include "engine/media/output_file.h"
#include "engine/media/packet_copy.h"
#include "engine/media/parameter_sets.h"
#include "engine/media/scaler_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace tilvane::engine {
namespace {

// The container table: muxer, codec, pixel format at 8 bits and at 16 and float, alpha kept.
struct ContainerChoice {
	VideoContainer container;
	const char* muxer;
	const char* extension;
	const char* codec;
	AVPixelFormat format8, format_deep;
	bool alpha;
};
constexpr ContainerChoice MEDIA_CONTAINERS[] = {
    {VideoContainer::MOV, "mov", ".mov", "prores_ks", AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P10LE, true},
    {VideoContainer::MKV, "matroska", ".mkv", "ffv1", AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA64LE, true},
    {VideoContainer::MP4, "mp4", ".mp4", "libx264", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false},
    {VideoContainer::WEBM, "webm", ".webm", "libvpx-vp9", AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA420P, true},
};

// The containers' default qualities: x264's crf 18 is visually lossless; VP9 at crf 24 is
// constant quality (with no bit rate cap) good enough to master from.
constexpr double MEDIA_X264_CRF = 18;
constexpr double MEDIA_VP9_CRF = 24;

const ContainerChoice& ChoiceOf(VideoContainer c) {
	for (const ContainerChoice& choice : MEDIA_CONTAINERS) {
		if (choice.container == c) return choice;
	}
	return MEDIA_CONTAINERS[0];
}

struct OutputCloser {
	void operator()(AVFormatContext* f) const {
		if (f->pb) avio_closep(&f->pb);
		avformat_free_context(f);
	}
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

std::string FormatList(const AVPixelFormat* formats) {
	std::string text;
	for (; formats && *formats != AV_PIX_FMT_NONE; ++formats) text += (text.empty() ? "" : " ") + std::string(av_get_pix_fmt_name(*formats));
	return text;
}

// Encoders that refuse a picture whose width or height is not a whole number of chroma samples
// (an odd size in 4:2:0); others, such as VP9, HEVC and ProRes, take any size.
constexpr const char* MEDIA_WHOLE_CHROMA_ENCODERS[] = {"libx264", "libsvtav1"};

// Found before the encoder is opened: libx264 leaks its own allocations when it refuses to open.
void CheckSize(const std::string& path, const std::string& codec_name, AVPixelFormat format, const VideoSettings& s) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	if (!d || std::none_of(std::begin(MEDIA_WHOLE_CHROMA_ENCODERS), std::end(MEDIA_WHOLE_CHROMA_ENCODERS),
	                       [&](const char* name) { return codec_name == name; })) {
		return;
	}
	const bool width_ok = s.width % (1 << d->log2_chroma_w) == 0, height_ok = s.height % (1 << d->log2_chroma_h) == 0;
	if (width_ok && height_ok) return;
	const std::string needs = !width_ok && !height_ok ? "an even width and height" : !width_ok ? "an even width" : "an even height";
	const std::string advice = s.codec.empty() ? "write .mov or .mkv, which take any size"
	                                           : "choose an encoder that takes any size, or clips of an even size";
	throw RunError(FileMessage(path, "encoder " + QuotePath(codec_name) + " needs " + needs + " for " + d->name + ", and the output is " +
	                                     std::to_string(s.width) + "x" + std::to_string(s.height) + "; " + advice));
}

// The encoder's pixel format: the container's own for its own codec; for another encoder, its
// format closest to the host's RGBA, which must keep what the container's own codec keeps.
AVPixelFormat ChooseFormat(const std::string& path, const VideoSettings& s, const AVCodec& codec) {
	const ContainerChoice& choice = ChoiceOf(s.container);
	const bool deep = s.depth != Depth::D8;
	if (codec.name == std::string(choice.codec)) return deep ? choice.format_deep : choice.format8;
	const std::string name = QuotePath(codec.name);
	const AVPixelFormat wanted = choice.alpha ? (deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA) : (deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24);
	const AVPixelFormat format = codec.pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, wanted, choice.alpha, nullptr) : wanted;
	if (format == AV_PIX_FMT_NONE) throw RunError(FileMessage(path, "encoder " + name + " takes no pixel format FFmpeg can convert to"));
	if (choice.alpha && !HasAlpha(format)) {
		throw RunError(FileMessage(path, "encoder " + name + " cannot carry alpha, which a " + choice.extension +
		                                     " output keeps (its pixel formats: " + FormatList(codec.pix_fmts) +
		                                     "); write .mp4 for a movie without alpha"));
	}
	if (deep && FormatBits(format) <= 8) {
		throw RunError(FileMessage(path, "encoder " + name + " cannot carry more than 8 bits per sample, which --depth " +
		                                     std::to_string(int(s.depth)) + " asks for (its pixel formats: " +
		                                     FormatList(codec.pix_fmts) + "); use --depth 8"));
	}
	return format;
}

const AVCodec& FindEncoder(const std::string& path, const std::string& name) {
	const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
	if (!codec) throw RunError(FileMessage(path, "this FFmpeg has no encoder " + QuotePath(name) + " (see ffmpeg -encoders)"));
	if (codec->type != AVMEDIA_TYPE_VIDEO) throw RunError(FileMessage(path, "encoder " + QuotePath(name) + " is not a video encoder"));
	return *codec;
}

// The encoder's quality: --crf, or the container codec's default.
void SetQuality(const std::string& path, const VideoSettings& s, AVCodecContext* e) {
	const std::string codec = e->codec->name;
	std::optional<double> crf = s.crf;
	if (!crf && codec == "libx264") crf = MEDIA_X264_CRF;
	if (!crf && codec == "libvpx-vp9") crf = MEDIA_VP9_CRF;
	if (!crf) return;
	if (!av_opt_find(e->priv_data, "crf", nullptr, 0, 0)) {
		throw RunError(FileMessage(path, "encoder " + QuotePath(codec) + " has no --crf quality setting"));
	}
	if (av_opt_set_double(e->priv_data, "crf", *crf, 0) < 0) {
		throw RunError(FileMessage(path, "encoder " + QuotePath(codec) + " does not take --crf " + std::to_string(*crf)));
	}
	if (codec == "libvpx-vp9") e->bit_rate = 0;  // constant quality, no bit rate target
}

// Why a join cannot copy: the encoder cannot make packets that join the clips' into one stream.
struct CopyRefusal : std::runtime_error {
	using std::runtime_error::runtime_error;
};

// The prores_ks and dnxhd profiles by the profile numbers their decoders report.
struct ProfileName {
	AVCodecID codec;
	int profile;
	const char* name;
};
constexpr ProfileName MEDIA_ENCODER_PROFILES[] = {
    {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_PROXY, "proxy"},     {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_LT, "lt"},
    {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_STANDARD, "standard"}, {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_HQ, "hq"},
    {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_4444, "4444"},       {AV_CODEC_ID_PRORES, FF_PROFILE_PRORES_XQ, "4444xq"},
    {AV_CODEC_ID_DNXHD, FF_PROFILE_DNXHD, "dnxhd"},             {AV_CODEC_ID_DNXHD, FF_PROFILE_DNXHR_LB, "dnxhr_lb"},
    {AV_CODEC_ID_DNXHD, FF_PROFILE_DNXHR_SQ, "dnxhr_sq"},       {AV_CODEC_ID_DNXHD, FF_PROFILE_DNXHR_HQ, "dnxhr_hq"},
    {AV_CODEC_ID_DNXHD, FF_PROFILE_DNXHR_HQX, "dnxhr_hqx"},     {AV_CODEC_ID_DNXHD, FF_PROFILE_DNXHR_444, "dnxhr_444"},
};

std::string FormatCrf(double crf) {
	char text[32];
	std::snprintf(text, sizeof text, "%g", crf);
	return text;
}

// An encoding whose codec and pixel format are chosen, completed: its alpha, its size (checked
// against what the encoder takes) and, for YUV, the matrix and range it is converted with (the
// tags' own, else by size) and the tags carried along; RGB is tagged RGB.
VideoEncoding Completed(const std::string& path, const VideoSettings& s, VideoEncoding v, const ColorTags& color) {
	v.alpha = HasAlpha(v.format);
	CheckSize(path, v.codec, v.format, s);
	v.width = s.width;
	v.height = s.height;
	if (IsRgbFormat(v.format)) {
		v.matrix = AVCOL_SPC_RGB;
		return v;
	}
	v.matrix = color.matrix != AVCOL_SPC_UNSPECIFIED && color.matrix != AVCOL_SPC_RGB ? color.matrix : DefaultMatrix(s.width, s.height);
	v.full_range = color.range == AVCOL_RANGE_JPEG;
	v.primaries = color.primaries;
	v.transfer = color.transfer;
	return v;
}

// The encoding of a join that copies packets of streams with `clips`' parameters: the output's
// encoder (the container's or --codec), which must make the clips' codec, in the clips' pixel
// format where it takes it, else its closest (ProRes is encoded from 10 bits and decoded to 12),
// converted with the matrix and range the clips' pictures are converted with. A CopyRefusal when
// the encoder makes another codec.
VideoEncoding ClipsEncoding(const std::string& path, const VideoSettings& s, const AVCodecParameters& clips) {
	VideoEncoding v;
	v.codec = s.codec.empty() ? ChoiceOf(s.container).codec : s.codec;
	const AVCodec& codec = FindEncoder(path, v.codec);
	if (codec.id != clips.codec_id) {
		throw CopyRefusal("the output's codec " + v.codec + " is not the clips' " + avcodec_get_name(clips.codec_id) +
		                  (s.codec.empty() ? " (give --codec to choose an encoder for it)" : ""));
	}
	const AVPixelFormat clip_format = AVPixelFormat(clips.format);
	v.format = codec.pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, clip_format, HasAlpha(clip_format), nullptr) : clip_format;
	if (v.format == AV_PIX_FMT_NONE) throw CopyRefusal("encoder " + v.codec + " takes no pixel format near the clips'");
	return Completed(path, s, v, {clips.color_space, clips.color_range, clips.color_primaries, clips.color_trc});
}

// YUV with three or four planes of integer samples (not RGB, palette, grey, Bayer or float).
bool IsPlainYuv(AVPixelFormat format) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	return d && d->nb_components >= 3 &&
	       !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT));
}

class VideoFileSink : public FrameSink {
public:
	// `copy`: a join that copies the clips' packets around the frames it is given (see CopiedParts).
	VideoFileSink(const std::string& path, const VideoSettings& s, std::optional<AudioTrack> audio, const CopiedParts* copy = nullptr)
	    : path_(path),
	      settings_(s),
	      encoding_(copy ? ClipsEncoding(path, s, *copy->a->par) : ChooseVideoEncoding(path, s)),
	      staged_(path),
	      copy_(copy) {
		const AVCodec& codec = FindEncoder(path, encoding_.codec);
		const ContainerChoice& choice = ChoiceOf(s.container);
		AVFormatContext* raw = nullptr;
		if (avformat_alloc_output_context2(&raw, nullptr, choice.muxer, nullptr) < 0 || !raw) throw std::bad_alloc();
		output_.reset(raw);
		// The same frames give the same file: no random segment id, date or library version.
		output_->flags |= AVFMT_FLAG_BITEXACT;
		if (avformat_query_codec(output_->oformat, codec.id, FF_COMPLIANCE_NORMAL) == 0) {
			throw RunError(FileMessage(path, std::string("a ") + choice.extension + " file cannot hold " + codec.name + " video"));
		}
		OpenEncoder(codec);
		OpenFile(std::move(audio));
		if (copy_ && StreamsEncoded()) StartHead();
	}

	~VideoFileSink() override {
		// A join that failed or was dropped: A's copy stops at its next packet.
		stop_head_ = true;
		if (head_thread_.joinable()) head_thread_.join();
	}

	bool FlattensAlpha() const override { return !encoding_.alpha; }

	// Conversion to the encoder's pixels, on any thread: each call borrows a scaler of its own.
	std::unique_ptr<PreparedFrame> Prepare(int, HostImage&& frame) const override {
		// 8-bit host pixels are the encoder's input as they are (ARGB); deeper ones go through
		// 16-bit RGBA, as for a PNG.
		const bool deep = settings_.depth != Depth::D8;
		std::unique_ptr<uint16_t[]> rgba;  // every sample written
		if (deep) {
			const size_t samples = frame.PixelCount() * 4;
			rgba.reset(new uint16_t[samples]);
			HostToSamples16(frame, std::span<uint16_t>(rgba.get(), samples));
			frame = HostImage();
		}
		const AVCodecContext* e = encoder_.get();
		auto prepared = NewPicture();
		AVFrame* picture = prepared->frame.get();
		const AVPixelFormat from = deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_ARGB;
		// Kinds of the pool: the host's pixels below 0, decoded pictures by their format.
		const ScalerPool::Lease sws = scalers_.Borrow(-1 - long(from), [&] { return HostScaler(from); });
		const uint8_t* planes[4] = {deep ? reinterpret_cast<const uint8_t*>(rgba.get()) : frame.data(),
		                            nullptr, nullptr, nullptr};
		const int strides[4] = {e->width * 4 * (deep ? 2 : 1), 0, 0, 0};
		sws_scale(sws.get(), planes, strides, 0, e->height, picture->data, picture->linesize);
		return prepared;
	}

	std::unique_ptr<PreparedFrame> PreparePicture(int, const AVFrame& source, const ColorTags& tags) const override {
		if (!TakesPicture(encoding_, FormatOf(source, tags))) return nullptr;
		const AVCodecContext* e = encoder_.get();
		const AVPixelFormat from = AVPixelFormat(source.format);
		auto prepared = NewPicture();
		AVFrame* picture = prepared->frame.get();
		if (from == e->pix_fmt) {
			av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(source.data), source.linesize, from, e->width,
			              e->height);
		} else {
			const ScalerPool::Lease sws = scalers_.Borrow(from, [&] { return PictureScaler(from); });
			sws_scale(sws.get(), source.data, source.linesize, 0, e->height, picture->data, picture->linesize);
		}
		return prepared;
	}

	void Write(int index, std::unique_ptr<PreparedFrame> prepared) override {
		if (first_index_ < 0) first_index_ = index;
		AVFrame* picture = static_cast<Picture&>(*prepared).frame.get();
		// A copied join's encoded frames keep their place in the whole output; their packets, and the
		// sound beside them, are written with the copied ones in Finish.
		picture->pts = copy_ ? index : index - first_index_;
		Send(picture);
		// The frame's sound, up to the frame's end.
		if (audio_ && !copy_) audio_->EncodeThrough(index);
	}

	void Finish() override {
		if (copy_) {
			Send(nullptr);
			WriteCopiedJoin();
			if (audio_) audio_->Finish();
		} else {
			if (audio_) audio_->Finish();
			Send(nullptr);
		}
		if (const int err = av_write_trailer(output_.get()); err < 0) Fail("write failed", err);
		if (const int err = avio_closep(&output_->pb); err < 0) Fail("write failed", err);
		staged_.Commit();
	}

private:
	void OpenEncoder(const AVCodec& codec) {
		const VideoSettings& s = settings_;
		encoder_.reset(avcodec_alloc_context3(&codec));
		if (!encoder_) throw std::bad_alloc();
		AVCodecContext* e = encoder_.get();
		e->width = s.width;
		e->height = s.height;
		e->pix_fmt = encoding_.format;
		e->time_base = AVRational{s.rate.den, s.rate.num};
		e->framerate = AVRational{s.rate.num, s.rate.den};
		e->sample_aspect_ratio = AVRational{s.aspect.num, s.aspect.den};
		e->colorspace = encoding_.matrix;
		if (!IsRgbFormat(encoding_.format)) {
			e->color_range = encoding_.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
			e->color_primaries = encoding_.primaries;
			e->color_trc = encoding_.transfer;
		}
		if (copy_) TakeClipsTags(e);
		if (output_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
		if (encoding_.codec == "prores_ks") av_opt_set(e->priv_data, "profile", "4444", 0);
		if (encoding_.codec == "libx264") av_opt_set(e->priv_data, "preset", "medium", 0);
		// x265 logs on its own, past the libraries' quiet log; failures still reach the command.
		if (encoding_.codec == "libx265") av_opt_set(e->priv_data, "x265-params", "log-level=error", 0);
		if (copy_) SetClipsProfile(e);
		// The encoder's own threads (frame or slice threads, as the codec has them), from the
		// job's budget.
		e->thread_count = std::max(s.threads, 1);
		SetQuality(path_, s, e);
		if (const int err = avcodec_open2(e, &codec, nullptr); err < 0) {
			throw RunError(FileMessage(path_, "cannot open encoder " + QuotePath(encoding_.codec) + " for " + SizeText(s.width, s.height) +
			                                      " " + av_get_pix_fmt_name(encoding_.format) + ": " + AvErrorText(err)));
		}
		if (copy_) {
			if (const std::string why = EncoderDiffers(*copy_->a->par, *e); !why.empty()) {
				throw CopyRefusal(why + (s.crf ? " at --crf " + FormatCrf(*s.crf) : std::string(" (the clips were encoded with other settings)")));
			}
		}
	}

	void OpenFile(std::optional<AudioTrack> audio) {
		stream_ = avformat_new_stream(output_.get(), nullptr);
		if (!stream_) throw std::bad_alloc();
		if (copy_) {
			CopyClipsParameters();
		} else if (avcodec_parameters_from_context(stream_->codecpar, encoder_.get()) < 0) {
			throw std::bad_alloc();
		}
		stream_->time_base = encoder_->time_base;
		stream_->avg_frame_rate = encoder_->framerate;
		stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
		if (audio) audio_ = std::make_unique<AudioEncoder>(path_, output_.get(), std::move(*audio));
		if (const int err = avio_open(&output_->pb, FileUrl(staged_.temp_path()).c_str(), AVIO_FLAG_WRITE); err < 0) {
			throw RunError(FileMessage(path_, "cannot write: " + AvErrorText(err)));
		}
		if (const int err = avformat_write_header(output_.get(), nullptr); err < 0) {
			throw RunError(FileMessage(path_, "cannot write the header: " + AvErrorText(err)));
		}
		packet_.reset(av_packet_alloc());
		if (!packet_) throw std::bad_alloc();
	}

	struct Picture : PreparedFrame {
		AvFramePtr frame;
	};

	// A fresh picture in the encoder's format and size, tagged as the output is written.
	std::unique_ptr<Picture> NewPicture() const {
		const AVCodecContext* e = encoder_.get();
		auto prepared = std::make_unique<Picture>();
		prepared->frame.reset(av_frame_alloc());
		AVFrame* picture = prepared->frame.get();
		if (!picture) throw std::bad_alloc();
		picture->format = e->pix_fmt;
		picture->width = e->width;
		picture->height = e->height;
		if (av_frame_get_buffer(picture, 0) < 0) throw std::bad_alloc();
		picture->color_range = e->color_range;
		picture->colorspace = e->colorspace;
		picture->color_primaries = e->color_primaries;
		picture->color_trc = e->color_trc;
		return prepared;
	}

	// A scaler from the YUV format `from` to the encoder's, in the output's range on both sides.
	SwsPtr PictureScaler(AVPixelFormat from) const {
		const AVCodecContext* e = encoder_.get();
		SwsPtr sws(sws_getContext(e->width, e->height, from, e->width, e->height, e->pix_fmt, MEDIA_SWS_FLAGS, nullptr, nullptr, nullptr));
		if (!sws) throw RunError(FileMessage(path_, std::string("cannot convert ") + av_get_pix_fmt_name(from) + " to " + av_get_pix_fmt_name(e->pix_fmt)));
		const int range = encoding_.full_range ? 1 : 0;
		sws_setColorspaceDetails(sws.get(), SwsCoefficients(encoding_.matrix), range, SwsCoefficients(encoding_.matrix), range, 0, 1 << 16, 1 << 16);
		return sws;
	}

	// A scaler from the host's pixels (`from`, ARGB or RGBA64) to the encoder's.
	SwsPtr HostScaler(AVPixelFormat from) const {
		const AVCodecContext* e = encoder_.get();
		SwsPtr sws(sws_getContext(e->width, e->height, from, e->width, e->height, e->pix_fmt, MEDIA_SWS_FLAGS, nullptr, nullptr, nullptr));
		if (!sws) throw RunError(FileMessage(path_, std::string("cannot convert RGBA to ") + av_get_pix_fmt_name(e->pix_fmt)));
		if (!IsRgbFormat(e->pix_fmt)) {
			sws_setColorspaceDetails(sws.get(), SwsCoefficients(AVCOL_SPC_BT709), 1, SwsCoefficients(encoding_.matrix), encoding_.full_range ? 1 : 0, 0,
			                         1 << 16, 1 << 16);
		}
		return sws;
	}

	// ---- A join that copies the clips' packets --------------------------------------------------

	// The clips' sample aspect, field order and colour tags, as the copied packets carry them (not
	// the chroma siting, which decoders report where the stream leaves it to its default and which an
	// encoder told it writes into its parameter sets). The conversions keep the encoding's matrix and
	// range, the clips' own (see ClipsEncoding).
	void TakeClipsTags(AVCodecContext* e) {
		const AVCodecParameters& clips = *copy_->a->par;
		e->sample_aspect_ratio = clips.sample_aspect_ratio.num > 0 ? clips.sample_aspect_ratio : AVRational{0, 1};
		e->field_order = clips.field_order;
		e->colorspace = clips.color_space;
		e->color_range = clips.color_range;
		e->color_primaries = clips.color_primaries;
		e->color_trc = clips.color_trc;
	}

	// The clips' profile and level, where the encoder is told them.
	void SetClipsProfile(AVCodecContext* e) {
		const AVCodecParameters& clips = *copy_->a->par;
		for (const ProfileName& p : MEDIA_ENCODER_PROFILES) {
			if (p.codec == clips.codec_id && p.profile == clips.profile) av_opt_set(e->priv_data, "profile", p.name, 0);
		}
		if (clips.codec_id == AV_CODEC_ID_DNXHD && clips.profile == FF_PROFILE_DNXHD) e->bit_rate = clips.bit_rate;
		if (clips.codec_id == AV_CODEC_ID_H264 && clips.level > 0) e->level = clips.level;
	}

	// The output stream as clip A's: its codec tag (where the container knows it) and its global
	// header, which the copied packets were made for.
	void CopyClipsParameters() {
		const AVCodecParameters& clips = *copy_->a->par;
		if (avcodec_parameters_copy(stream_->codecpar, &clips) < 0) throw std::bad_alloc();
		const AVCodecTag* const* tags = output_->oformat->codec_tag;
		if (!tags || av_codec_get_id(tags, clips.codec_tag) != clips.codec_id) stream_->codecpar->codec_tag = 0;
	}

	// The encoder's packet in the clips' NAL framing, taken from packet_.
	AvPacketPtr KeepEncoded() {
		const AVCodecParameters& clips = *copy_->a->par;
		const int length_size = NalLengthSize(clips.codec_id, clips.extradata, clips.extradata_size);
		AvPacketPtr kept(av_packet_alloc());
		if (!kept) throw std::bad_alloc();
		if (length_size > 0) {
			const std::string data = ToLengthPrefixed(clips.codec_id, packet_->data, packet_->size, length_size);
			if (av_new_packet(kept.get(), int(data.size())) < 0 || av_packet_copy_props(kept.get(), packet_.get()) < 0) throw std::bad_alloc();
			std::memcpy(kept->data, data.data(), data.size());
			av_packet_unref(packet_.get());
		} else {
			av_packet_move_ref(kept.get(), packet_.get());
		}
		return kept;
	}

	// Whether the encoded packets go out as they come: for a codec that never reorders its frames
	// (ProRes, DNxHR, FFV1, PNG, QTRLE, VP9), whose packets may be large and whose span may be long
	// (FFV1's or QTRLE's key frames far apart), no packet decoded later shows earlier, and the
	// timeline's delay is known before the first. Others' packets (H.264, HEVC) are kept until the
	// span's deepest reordering is known.
	bool StreamsEncoded() const {
		const AVCodecDescriptor* d = avcodec_descriptor_get(copy_->a->par->codec_id);
		return d && !(d->props & AV_CODEC_PROP_REORDER);
	}

	// A packet of the joined stream, showing output frame `frame`, stamped on the timeline and
	// written, with the sound up to the frame's end, so that the streams interleave by time.
	void MuxJoined(AVPacket* packet, int frame) {
		packet->stream_index = stream_->index;
		timeline_->Stamp(packet, frame, stream_->time_base);
		if (const int err = av_interleaved_write_frame(output_.get(), packet); err < 0) Fail("write failed", err);
		if (audio_) audio_->EncodeThrough(frame);
	}

	// A's copied packets, on a timeline of `delay` (at least every part's deepest reordering).
	void WriteHead(int delay) {
		timeline_.emplace(encoder_->time_base, delay);
		ReadCopiedPackets(*copy_->a, 0, copy_->head_frames, [&](AVPacket* packet, int frame) { MuxJoined(packet, frame); });
	}

	// Where the encoded packets go out as they come, A's copy is written on a thread of its own from
	// the start, while the job sets up and the first frames are rendered; the file is that thread's
	// until head_done_, and the encoded packets wait in encoded_ till then.
	struct HeadStopped {};
	void StartHead() {
		timeline_.emplace(encoder_->time_base, std::max(copy_->a->index.reorder, copy_->b->index.reorder));
		head_thread_ = std::thread([this] {
			try {
				ReadCopiedPackets(*copy_->a, 0, copy_->head_frames, [&](AVPacket* packet, int frame) {
					if (stop_head_) throw HeadStopped();
					MuxJoined(packet, frame);
				});
			} catch (const HeadStopped&) {
			} catch (...) {
				head_error_ = std::current_exception();
			}
			head_done_ = true;
		});
	}

	// The file back from A's copy, and its failure, if any, as this thread's.
	void JoinHead() {
		if (head_thread_.joinable()) head_thread_.join();
		if (head_error_) std::rethrow_exception(std::exchange(head_error_, nullptr));
	}

	// B's copied packets, after the encoded ones.
	void WriteTail() {
		const CopiedParts& parts = *copy_;
		ReadCopiedPackets(*parts.b, parts.tail_first, parts.tail_first + parts.tail_frames,
		                  [&](AVPacket* packet, int frame) { MuxJoined(packet, parts.tail_output + frame - parts.tail_first); });
	}

	// The encoder's packet (in the clips' NAL framing): written at once where the codec never
	// reorders (A's packets first), else kept for WriteCopiedJoin.
	void TakeEncoded() {
		AvPacketPtr kept = KeepEncoded();
		if (!StreamsEncoded() || !head_done_) {
			encoded_.push_back(std::move(kept));
			return;
		}
		JoinHead();
		WriteKept();
		MuxJoined(kept.get(), int(kept->pts));
	}

	// What is left of the join once the encoder is drained: A's packets (when none was encoded yet
	// or the encoded ones were kept), the kept packets, and B's.
	void WriteCopiedJoin() {
		const CopiedParts& parts = *copy_;
		if (timeline_) {
			JoinHead();
		} else {
			int delay = std::max(parts.a->index.reorder, parts.b->index.reorder);
			for (size_t n = 0; n < encoded_.size(); ++n) delay = std::max(delay, int(parts.head_frames + int64_t(n) - encoded_[n]->pts));
			WriteHead(delay);
		}
		WriteKept();
		WriteTail();
	}

	// The encoded packets kept so far, in order.
	void WriteKept() {
		for (AvPacketPtr& packet : encoded_) {
			MuxJoined(packet.get(), int(packet->pts));
			packet.reset();
		}
		encoded_.clear();
	}

	[[noreturn]] void Fail(const char* what, int err) { throw RunError(FileMessage(path_, std::string(what) + ": " + AvErrorText(err))); }

	// Hands a frame (or the end, null) to the encoder and writes what comes out.
	void Send(AVFrame* picture) {
		if (const int err = avcodec_send_frame(encoder_.get(), picture); err < 0) Fail("the encoder failed", err);
		for (;;) {
			const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
			if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
			if (got < 0) Fail("the encoder failed", got);
			if (copy_) {
				TakeEncoded();
				continue;
			}
			packet_->stream_index = stream_->index;
			av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
			if (const int err = av_interleaved_write_frame(output_.get(), packet_.get()); err < 0) Fail("write failed", err);
		}
	}

	std::string path_;
	VideoSettings settings_;
	VideoEncoding encoding_;
	StagedFile staged_;  // declared before output_: the file is closed before its temporary name goes
	OutputPtr output_;
	AvCodecPtr encoder_;
	AVStream* stream_ = nullptr;
	AvPacketPtr packet_;
	mutable ScalerPool scalers_;  // from the host's pixels and from decoded pictures
	int first_index_ = -1;
	std::unique_ptr<AudioEncoder> audio_;  // declared after output_: closed before the file
	const CopiedParts* copy_ = nullptr;    // a join that copies: the clips' packets around the encoded ones
	std::vector<AvPacketPtr> encoded_;     // a copied join's encoded packets kept until Finish (see StreamsEncoded)
	std::optional<JoinTimeline> timeline_;  // a copied join's, from A's first packet on
	std::thread head_thread_;               // writing A's copy (see StartHead)
	std::atomic<bool> head_done_{false};
	std::atomic<bool> stop_head_{false};
	std::exception_ptr head_error_;  // A's copy's failure, read once head_done_
};

}  // namespace

VideoEncoding ChooseVideoEncoding(const std::string& path, const VideoSettings& s) {
	VideoEncoding v;
	v.codec = s.codec.empty() ? ChoiceOf(s.container).codec : s.codec;
	v.format = ChooseFormat(path, s, FindEncoder(path, v.codec));
	return Completed(path, s, v, s.color);
}

// A decoded YUV picture goes to the encoder's YUV pixels converted (by libswscale, between YUV
// formats alone: no matrix, the same range) only where the formats differ, so that a frame the edit
// writes unchanged skips the two RGB conversions; only where that changes nothing the host's pixels
// would keep: the same size, matrix, range, primaries and transfer, no fewer bits per sample, and
// alpha only where the output keeps it (a source without alpha is opaque; a picture with alpha for
// an output without is flattened over black through the host's pixels).
bool TakesPicture(const VideoEncoding& v, const PictureFormat& source) {
	if (IsRgbFormat(v.format) || !IsPlainYuv(source.format) || !IsPlainYuv(v.format)) return false;
	if (source.width != v.width || source.height != v.height) return false;
	if (FormatBits(source.format) > FormatBits(v.format)) return false;
	if (HasAlpha(source.format) && !v.alpha) return false;
	const PictureColor& c = source.color;
	return c.matrix == v.matrix && c.full_range == v.full_range && c.primaries == v.primaries && c.transfer == v.transfer;
}

std::unique_ptr<FrameSink> VideoSink(const std::string& path, const VideoSettings& settings, std::optional<AudioTrack> audio) {
	return std::make_unique<VideoFileSink>(path, settings, std::move(audio));
}

std::optional<VideoEncoding> CopyVideoEncoding(const std::string& path, const VideoSettings& settings, const CopiedParts& parts,
                                               std::string* refusal) {
	try {
		return ClipsEncoding(path, settings, *parts.a->par);
	} catch (const CopyRefusal& e) {
		*refusal = e.what();
		return std::nullopt;
	}
}

std::unique_ptr<FrameSink> CopyingVideoSink(const std::string& path, const VideoSettings& settings, const CopiedParts& parts,
                                            std::optional<AudioTrack> audio, std::string* refusal) {
	try {
		return std::make_unique<VideoFileSink>(path, settings, std::move(audio), &parts);
	} catch (const CopyRefusal& e) {
		*refusal = e.what();
		return nullptr;
	}
}

}  // namespace tilvane::engine
