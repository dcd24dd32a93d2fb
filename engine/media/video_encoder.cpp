// Video encoding through libavcodec: the encoder's codec and pixels chosen, opened with the
// container's settings for it (or the clips' of a copied join), frames converted by libswscale from
// the host's RGBA or from decoded YUV pictures with the output's matrix and range.
#include "engine/media/video_encoder.h"

#include "engine/errors.h"
#include "engine/media/packet_copy.h"
#include "engine/media/parameter_sets.h"
#include "engine/media/span_options.h"
#include "engine/media/whole_chroma.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace tilvane::engine {
namespace {

std::string FormatList(const AVPixelFormat* formats) {
	std::string text;
	for (; formats && *formats != AV_PIX_FMT_NONE; ++formats) text += (text.empty() ? "" : " ") + std::string(av_get_pix_fmt_name(*formats));
	return text;
}

// Found before the encoder is opened: libx264 leaks its own allocations when it refuses to open.
void CheckSize(const std::string& path, const std::string& codec_name, AVPixelFormat format, const VideoSettings& s) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	if (!d || !SettingsOfEncoder(codec_name).whole_chroma) return;
	const bool width_ok = s.width % (1 << d->log2_chroma_w) == 0, height_ok = s.height % (1 << d->log2_chroma_h) == 0;
	if (width_ok && height_ok) return;
	const std::string needs = !width_ok && !height_ok ? "an even width and height" : !width_ok ? "an even width" : "an even height";
	const std::string advice = s.codec.empty() ? "write .mov or .mkv, which take any size"
	                                           : "choose an encoder that takes any size, or clips of an even size";
	throw FileError(path, "encoder " + QuotePath(codec_name) + " needs " + needs + " for " + d->name + ", and the output is " +
	                                     std::to_string(s.width) + "x" + std::to_string(s.height) + "; " + advice);
}

// The YUV format of `like`'s sampling with at least `bits` a sample, with alpha or without (such as
// yuva420p10le for yuv420p at 10 bits with alpha); `like` itself where FFmpeg has no such format.
AVPixelFormat YuvFormat(AVPixelFormat like, int bits, bool alpha) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(like);
	if (!d) return like;
	for (const int depth : {8, 9, 10, 12, 14, 16}) {
		if (depth < bits) continue;
		for (int i = 0; const AVPixFmtDescriptor* f = av_pix_fmt_desc_get(AVPixelFormat(i)); ++i) {
			const bool yuv = !(f->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM |
			                               AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BAYER)) &&
			                 (f->flags & AV_PIX_FMT_FLAG_PLANAR) && f->nb_components == (alpha ? 4 : 3) && f->comp[0].plane == 0 &&
			                 f->comp[1].plane == 1 && f->comp[2].plane == 2;
			if (yuv && f->comp[0].depth == depth && f->log2_chroma_w == d->log2_chroma_w && f->log2_chroma_h == d->log2_chroma_h &&
			    std::strncmp(f->name, "yuvj", 4) != 0) {
				return AVPixelFormat(i);
			}
		}
	}
	return like;
}

// The encoder's pixel format. Clips that are YUV video stay YUV at no fewer bits a sample than
// theirs, where the encoder has them: the container's own codec in its own sampling (H.264 in .mp4
// as 4:2:0 at 8 or 10 bits, ProRes 4444 at 10) or, where its own pixels are RGB (FFV1 in .mkv), in
// the clips' sampling; another encoder its format closest to the clips'. Other clips go from the
// host's RGBA: the container's own pixels, or the encoder's closest to RGBA. A deeper host (16 or
// 32 bits) asks for more than 8 bits of an encoder other than the container's, and a container
// that keeps alpha for an encoder with it, except where every frame is opaque.
AVPixelFormat ChooseFormat(const std::string& path, const VideoSettings& s, const AVCodec& codec) {
	const ContainerTraits& traits = TraitsOf(s.container);
	const bool deep = s.depth != Depth::D8;
	const bool own = codec.name == std::string(traits.video_codec);
	const AVPixelFormat table = deep ? traits.format_deep : traits.format8;
	const std::optional<AVPixelFormat> yuv = s.source_format;
	const int bits = yuv ? FormatBits(*yuv) : 8;
	auto best = [&](AVPixelFormat wanted, bool alpha) {
		return codec.pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, wanted, alpha, nullptr) : wanted;
	};
	if (own && !yuv) return table;
	if (own && !IsRgbFormat(table)) {
		// Deeper only where the clips are and the codec has it, alpha kept unless every frame is
		// opaque (VP9 has 10 bits, but not with alpha).
		if (bits <= FormatBits(table)) return table;
		const bool alpha = HasAlpha(table) && !s.opaque;
		const AVPixelFormat deeper = best(YuvFormat(table, bits, alpha), alpha);
		return (HasAlpha(deeper) || !alpha) && FormatBits(deeper) > FormatBits(table) ? deeper : table;
	}
	if (own) return best(YuvFormat(*yuv, std::max(bits, deep ? 16 : 8), traits.alpha), traits.alpha);
	const std::string name = QuotePath(codec.name);
	const bool alpha = traits.alpha && !s.opaque;
	const AVPixelFormat wanted = yuv ? YuvFormat(*yuv, std::max(bits, deep ? 10 : 8), alpha)
	                             : alpha ? (deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA)
	                                     : (deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24);
	const AVPixelFormat format = best(wanted, alpha);
	if (format == AV_PIX_FMT_NONE) throw FileError(path, "encoder " + name + " takes no pixel format FFmpeg can convert to");
	if (alpha && !HasAlpha(format)) {
		throw FileError(path, "encoder " + name + " cannot carry alpha, which a " + traits.extension +
		                                     " output keeps (its pixel formats: " + FormatList(codec.pix_fmts) +
		                                     "); write .mp4 for a movie without alpha");
	}
	if (deep && FormatBits(format) <= 8) {
		throw FileError(path, "encoder " + name + " cannot carry more than 8 bits per sample, which " + Named(Setting::DEPTH) + " " +
		                          std::to_string(int(s.depth)) + " asks for (its pixel formats: " + FormatList(codec.pix_fmts) + "); use " +
		                          Named(Setting::DEPTH) + " 8",
		                Setting::DEPTH);
	}
	return format;
}

// The encoder's quality: --crf, or its own default.
void SetQuality(const std::string& path, const VideoSettings& s, AVCodecContext* e) {
	const std::string codec = e->codec->name;
	const EncoderSettings& own = SettingsOfEncoder(codec);
	const std::optional<double> crf = s.crf ? s.crf : own.crf;
	if (!crf) return;
	if (!av_opt_find(e->priv_data, "crf", nullptr, 0, 0)) {
		throw FileError(path, "encoder " + QuotePath(codec) + " has no " + Named(Setting::CRF) + " quality setting", Setting::CRF);
	}
	if (av_opt_set_double(e->priv_data, "crf", *crf, 0) < 0) {
		throw FileError(path, "encoder " + QuotePath(codec) + " does not take " + Named(Setting::CRF) + " " + std::to_string(*crf), Setting::CRF);
	}
	if (own.crf_without_bit_rate) e->bit_rate = 0;
}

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


}  // namespace

const AVCodec& FindVideoEncoder(const std::string& path, const std::string& name) {
	const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
	if (!codec) throw FileError(path, "this FFmpeg has no encoder " + QuotePath(name) + " (see ffmpeg -encoders)");
	if (codec->type != AVMEDIA_TYPE_VIDEO) throw FileError(path, "encoder " + QuotePath(name) + " is not a video encoder");
	return *codec;
}

VideoEncoding ChooseVideoEncoding(const std::string& path, const VideoSettings& s) {
	VideoEncoding v;
	v.codec = s.codec.empty() ? TraitsOf(s.container).video_codec : s.codec;
	v.format = ChooseFormat(path, s, FindVideoEncoder(path, v.codec));
	return Completed(path, s, v, s.color);
}

VideoEncoding ClipsEncoding(const std::string& path, const VideoSettings& s, const AVCodecParameters& clips) {
	VideoEncoding v;
	v.codec = s.codec.empty() ? TraitsOf(s.container).video_codec : s.codec;
	const AVCodec& codec = FindVideoEncoder(path, v.codec);
	if (codec.id != clips.codec_id) {
		throw CopyRefusal{"the output's codec " + v.codec + " is not the clips' " + avcodec_get_name(clips.codec_id) +
		                  (s.codec.empty() ? " (give " + Named(Setting::CODEC) + " to choose an encoder for it)" : "")};
	}
	const AVPixelFormat clip_format = AVPixelFormat(clips.format);
	v.format = codec.pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, clip_format, HasAlpha(clip_format), nullptr) : clip_format;
	if (v.format == AV_PIX_FMT_NONE) throw CopyRefusal{"encoder " + v.codec + " takes no pixel format near the clips'"};
	return Completed(path, s, v, {clips.color_space, clips.color_range, clips.color_primaries, clips.color_trc});
}

// A decoded YUV picture goes to the encoder's YUV pixels converted (by libswscale, between YUV
// formats alone: no matrix, the same range) only where the formats differ, so that a frame the edit
// writes unchanged skips the two RGB conversions; only where that changes nothing the host's pixels
// would keep: the same size, matrix, range, primaries and transfer, no fewer bits per sample, and
// alpha only where the output keeps it (a source without alpha is opaque; a picture with alpha for
// an output without is flattened over black through the host's pixels).
bool TakesPicture(const VideoEncoding& v, const PictureFormat& source) {
	if (IsRgbFormat(v.format) || !IsPlainYuvFormat(source.format) || !IsPlainYuvFormat(v.format)) return false;
	if (source.width != v.width || source.height != v.height) return false;
	if (FormatBits(source.format) > FormatBits(v.format)) return false;
	if (HasAlpha(source.format) && !v.alpha) return false;
	const PictureColor& c = source.color;
	return c.matrix == v.matrix && c.full_range == v.full_range && c.primaries == v.primaries && c.transfer == v.transfer;
}

VideoEncoder::VideoEncoder(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding, bool global_header,
                           const AVCodecParameters* clips)
    : path_(path), settings_(settings), encoding_(encoding), clips_(clips) {
	Open(FindVideoEncoder(path, encoding_.codec), global_header);
	packet_.reset(av_packet_alloc());
	framed_.reset(av_packet_alloc());
	if (!packet_ || !framed_) throw std::bad_alloc();
}

void VideoEncoder::Open(const AVCodec& codec, bool global_header) {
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
	if (clips_) TakeClipsTags();
	if (global_header) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	for (const EncoderOption& option : SettingsOfEncoder(encoding_.codec).options) {
		if (option.name) av_opt_set(e->priv_data, option.name, option.value, 0);
	}
	if (clips_) SetClipsProfile();
	if (clips_) SetSpanOptions();
	// The encoder's own threads (frame or slice threads, as the codec has them), from the job's
	// budget.
	e->thread_count = std::max(s.threads, 1);
	const EncoderSettings& own = SettingsOfEncoder(encoding_.codec);
	if (own.max_threads > 0) e->thread_count = std::min(e->thread_count, own.max_threads);
	SetQuality(path_, s, e);
	if (const int err = avcodec_open2(e, &codec, nullptr); err < 0) {
		throw FileError(path_, "cannot open encoder " + QuotePath(encoding_.codec) + " for " + SizeText(s.width, s.height) + " " +
		                                      av_get_pix_fmt_name(encoding_.format) + ": " + AvErrorText(err));
	}
	if (clips_) {
		if (const std::string why = EncoderDiffers(*clips_, *e); !why.empty()) {
			// x264 numbers its sets apart from the clips' where they differ, and the track holds both.
			if (span_set_id_ < 0 && own.numbers_sets_apart && (span_set_id_ = FreeSpanSetId(*clips_)) >= 0) return Open(codec, global_header);
			throw CopyRefusal{why + (s.crf ? " at " + Named(Setting::CRF) + " " + FormatCrf(*s.crf) : std::string(" (the clips were encoded with other settings)"))};
		}
		// x265's sets beside the clips' are renumbered, and so its slices' references to them.
		renumber_ = clips_->codec_id == AV_CODEC_ID_HEVC &&
		            !SameParameterSets(clips_->codec_id, clips_->extradata, clips_->extradata_size, e->extradata, e->extradata_size);
	}
}

// The clips' sample aspect, field order and colour tags, as the copied packets carry them (not
// the chroma siting, which decoders report where the stream leaves it to its default and which an
// encoder told it writes into its parameter sets). The conversions keep the encoding's matrix and
// range, the clips' own (see ClipsEncoding).
void VideoEncoder::TakeClipsTags() {
	AVCodecContext* e = encoder_.get();
	const AVCodecParameters& clips = *clips_;
	e->sample_aspect_ratio = clips.sample_aspect_ratio.num > 0 ? clips.sample_aspect_ratio : AVRational{0, 1};
	e->field_order = clips.field_order;
	e->colorspace = clips.color_space;
	e->color_range = clips.color_range;
	e->color_primaries = clips.color_primaries;
	e->color_trc = clips.color_trc;
}

// The clips' profile and level, where the encoder is told them.
void VideoEncoder::SetClipsProfile() {
	AVCodecContext* e = encoder_.get();
	const AVCodecParameters& clips = *clips_;
	for (const ProfileName& p : MEDIA_ENCODER_PROFILES) {
		if (p.codec == clips.codec_id && p.profile == clips.profile) av_opt_set(e->priv_data, "profile", p.name, 0);
	}
	if (clips.codec_id == AV_CODEC_ID_DNXHD && clips.profile == FF_PROFILE_DNXHD) e->bit_rate = clips.bit_rate;
	if (clips.codec_id == AV_CODEC_ID_H264 && clips.level > 0) e->level = clips.level;
}

// The clips' profile, VUI and settings as the span's encoder takes them (see SpanEncoderOptions).
void VideoEncoder::SetSpanOptions() {
	AVCodecContext* e = encoder_.get();
	const SpanOptions options = SpanEncoderOptions(encoding_.codec, *clips_, span_set_id_, settings_.crf);
	if (!options.profile.empty()) av_opt_set(e->priv_data, "profile", options.profile.c_str(), 0);
	if (!options.params_key.empty() && !options.params.empty()) av_opt_set(e->priv_data, options.params_key.c_str(), options.params.c_str(), 0);
}

// A fresh picture in the encoder's format and size, tagged as the output is written.
AvFramePtr VideoEncoder::NewPicture() const {
	const AVCodecContext* e = encoder_.get();
	AvFramePtr picture(av_frame_alloc());
	if (!picture) throw std::bad_alloc();
	picture->format = e->pix_fmt;
	picture->width = e->width;
	picture->height = e->height;
	if (av_frame_get_buffer(picture.get(), 0) < 0) throw std::bad_alloc();
	picture->color_range = e->color_range;
	picture->colorspace = e->colorspace;
	picture->color_primaries = e->color_primaries;
	picture->color_trc = e->color_trc;
	return picture;
}

// A scaler from the YUV format `from` to the encoder's, in the output's range on both sides.
SwsPtr VideoEncoder::PictureScaler(AVPixelFormat from) const {
	const AVCodecContext* e = encoder_.get();
	const ConversionSize whole = WholeChromaSize(from, e->pix_fmt, e->width, e->height);
	SwsPtr sws(sws_getContext(whole.width, whole.height, from, whole.width, whole.height, e->pix_fmt, MEDIA_SWS_FLAGS, nullptr, nullptr, nullptr));
	if (!sws) throw FileError(path_, std::string("cannot convert ") + av_get_pix_fmt_name(from) + " to " + av_get_pix_fmt_name(e->pix_fmt));
	const int range = encoding_.full_range ? 1 : 0;
	sws_setColorspaceDetails(sws.get(), SwsCoefficients(encoding_.matrix), range, SwsCoefficients(encoding_.matrix), range, 0, 1 << 16, 1 << 16);
	return sws;
}

// A scaler from the host's pixels (`from`, ARGB or RGBA64) to the encoder's.
SwsPtr VideoEncoder::HostScaler(AVPixelFormat from) const {
	const AVCodecContext* e = encoder_.get();
	const ConversionSize whole = WholeChromaSize(from, e->pix_fmt, e->width, e->height);
	SwsPtr sws(sws_getContext(whole.width, whole.height, from, whole.width, whole.height, e->pix_fmt, MEDIA_SWS_FLAGS, nullptr, nullptr, nullptr));
	if (!sws) throw FileError(path_, std::string("cannot convert RGBA to ") + av_get_pix_fmt_name(e->pix_fmt));
	if (!IsRgbFormat(e->pix_fmt)) {
		sws_setColorspaceDetails(sws.get(), SwsCoefficients(AVCOL_SPC_BT709), 1, SwsCoefficients(encoding_.matrix), encoding_.full_range ? 1 : 0, 0,
		                         1 << 16, 1 << 16);
	}
	return sws;
}

namespace {

// The orientation that turns a picture shown by `o` back into its coded picture: the same flips
// without a transpose; with one, each flip moves to the other axis.
Orientation Inverse(const Orientation& o) { return o.transpose ? Orientation{true, o.flip_y, o.flip_x} : o; }

}  // namespace

AvFramePtr VideoEncoder::Convert(HostImage&& frame) const {
	if (!settings_.turn.identity()) frame = Orient(frame, Inverse(settings_.turn));
	// 8-bit host pixels are the encoder's input as they are (ARGB); deeper ones go through 16-bit
	// RGBA, as for a PNG.
	const bool deep = settings_.depth != Depth::D8;
	std::unique_ptr<uint16_t[]> rgba;  // every sample written
	if (deep) {
		const size_t samples = frame.PixelCount() * 4;
		rgba.reset(new uint16_t[samples]);
		HostToSamples16(frame, std::span<uint16_t>(rgba.get(), samples));
		frame = HostImage();
	}
	const AVCodecContext* e = encoder_.get();
	AvFramePtr picture = NewPicture();
	const AVPixelFormat from = deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_ARGB;
	// Kinds of the pool: the host's pixels below 0, decoded pictures by their format.
	const ScalerPool::Lease sws = scalers_.Borrow(-1 - long(from), [&] { return HostScaler(from); });
	const uint8_t* planes[4] = {deep ? reinterpret_cast<const uint8_t*>(rgba.get()) : frame.data(), nullptr, nullptr, nullptr};
	const int strides[4] = {e->width * 4 * (deep ? 2 : 1), 0, 0, 0};
	ScaleWholeChroma(sws.get(), from, planes, strides, e->pix_fmt, picture->data, picture->linesize, e->width, e->height);
	return picture;
}

AvFramePtr VideoEncoder::ConvertPicture(const AVFrame& source, const ColorTags& tags) const {
	if (!TakesPicture(encoding_, FormatOf(source, tags))) return nullptr;
	const AVCodecContext* e = encoder_.get();
	const AVPixelFormat from = AVPixelFormat(source.format);
	AvFramePtr picture = NewPicture();
	if (from == e->pix_fmt) {
		av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(source.data), source.linesize, from, e->width, e->height);
	} else {
		const ScalerPool::Lease sws = scalers_.Borrow(from, [&] { return PictureScaler(from); });
		ScaleWholeChroma(sws.get(), from, source.data, source.linesize, e->pix_fmt, picture->data, picture->linesize, e->width, e->height);
	}
	return picture;
}

void VideoEncoder::Fail(const char* what, int err) const { throw FileError(path_, std::string(what) + ": " + AvErrorText(err)); }

// The encoder's packet in the clips' NAL framing (length-prefixed where their track keeps its
// parameter sets apart), from packet_.
AVPacket* VideoEncoder::InClipsFraming() {
	const int length_size = NalLengthSize(clips_->codec_id, clips_->extradata, clips_->extradata_size);
	if (length_size <= 0) return packet_.get();
	const std::string data = ToLengthPrefixed(clips_->codec_id, packet_->data, packet_->size, length_size, renumber_);
	av_packet_unref(framed_.get());
	if (av_new_packet(framed_.get(), int(data.size())) < 0 || av_packet_copy_props(framed_.get(), packet_.get()) < 0) throw std::bad_alloc();
	std::memcpy(framed_->data, data.data(), data.size());
	av_packet_unref(packet_.get());
	return framed_.get();
}

void VideoEncoder::Send(AVFrame* picture, const std::function<void(AVPacket*)>& take) {
	if (const int err = avcodec_send_frame(encoder_.get(), picture); err < 0) Fail("the encoder failed", err);
	for (;;) {
		const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
		if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
		if (got < 0) Fail("the encoder failed", got);
		take(clips_ ? InClipsFraming() : packet_.get());
		av_packet_unref(packet_.get());
		av_packet_unref(framed_.get());
	}
}

}  // namespace tilvane::engine
