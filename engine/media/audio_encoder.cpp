// Encoding the output's sound: the encoder's rate, layout and sample format chosen from what it
// takes, samples converted to its format by libswresample, frames of the encoder's size.
#include "engine/media/audio_encoder.h"

#include "engine/errors.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/muxer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

namespace tilvane::engine {
namespace {

// Bits per second per channel: 192 kbit/s stereo AAC, 128 kbit/s stereo Opus.
constexpr int64_t MEDIA_AAC_CHANNEL_RATE = 96000;
constexpr int64_t MEDIA_OPUS_CHANNEL_RATE = 64000;
// The frame size for encoders that take any.
constexpr int MEDIA_AUDIO_FRAME = 1024;

struct SwrFree {
	void operator()(SwrContext* s) const { swr_free(&s); }
};

// The supported list ends in a 0, and a null list means that the encoder names no limits. Without
// an exact match, the lowest rate above `wanted` wins, and the highest rate is used if none is
// above. From 48000, 24000 and 16000, a wanted 44100 gives 48000, and so does a wanted 96000.
int ChooseRate(const AVCodec* codec, int wanted) {
	if (!codec->supported_samplerates) return wanted;
	int above = 0, highest = 0;
	for (const int* r = codec->supported_samplerates; *r; ++r) {
		if (*r == wanted) return wanted;
		if (*r > wanted && (!above || *r < above)) above = *r;
		highest = std::max(highest, *r);
	}
	return above ? above : highest;
}

// `wanted` is a copy that is changed and returned; its rate passes through untouched, for the
// caller to settle with ChooseRate.
AudioFormat ChooseLayout(const AVCodec* codec, AudioFormat wanted) {
	if (!codec->ch_layouts) return wanted;
	const AVChannelLayout* same_count = nullptr;
	const AVChannelLayout* stereo = nullptr;
	for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
		// Only native-order layouts carry a meaningful `u.mask`, so the comparisons below skip the
		// others.
		if (l->order != AV_CHANNEL_ORDER_NATIVE) continue;
		if (l->nb_channels == wanted.channels && l->u.mask == wanted.mask) return wanted;
		if (l->nb_channels == wanted.channels && !same_count) same_count = l;
		if (l->u.mask == AV_CH_LAYOUT_STEREO) stereo = l;
	}
	// With neither a layout of as many channels nor stereo, the encoder's first layout is taken.
	// If that one isn't native its mask becomes 0, and the AudioEncoder constructor then falls
	// back to the default layout for the channel count.
	const AVChannelLayout* pick = same_count ? same_count : stereo ? stereo : codec->ch_layouts;
	wanted.channels = pick->nb_channels;
	wanted.mask = pick->order == AV_CHANNEL_ORDER_NATIVE ? pick->u.mask : 0;
	return wanted;
}

// The encoder's sample format nearest to the mixer's float samples.
AVSampleFormat ChooseSampleFormat(const AVCodec* codec) {
	if (!codec->sample_fmts) return AV_SAMPLE_FMT_FLTP;
	constexpr AVSampleFormat ORDER[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32,
	                                    AV_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16};
	// The outer loop runs over our preferences, so the order of the encoder's own list doesn't
	// matter: one that lists S16 before FLT still gets FLT.
	for (const AVSampleFormat want : ORDER) {
		for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
			if (*f == want) return want;
		}
	}
	return codec->sample_fmts[0];
}

}  // namespace

AudioEncoding ChooseAudioEncoding(const std::string& path, const std::string& codec_name, const AudioFormat& wanted) {
	const AVCodec* codec = avcodec_find_encoder_by_name(codec_name.c_str());
	if (!codec) throw FileError(path, "this FFmpeg has no encoder " + QuotePath(codec_name) + " (see ffmpeg -encoders)");
	if (codec->type != AVMEDIA_TYPE_AUDIO) throw FileError(path, "encoder " + QuotePath(codec_name) + " is not an audio encoder");
	AudioEncoding e;
	e.codec = codec_name;
	e.format = ChooseLayout(codec, wanted);
	e.format.rate = ChooseRate(codec, wanted.rate);
	// Scaled by the channels ChooseLayout settled on, not those asked for: six channels of AAC get
	// 576000. For other codecs `bit_rate` keeps its 0.
	if (codec->id == AV_CODEC_ID_AAC) e.bit_rate = MEDIA_AAC_CHANNEL_RATE * e.format.channels;
	if (codec->id == AV_CODEC_ID_OPUS) e.bit_rate = MEDIA_OPUS_CHANNEL_RATE * e.format.channels;
	return e;
}

// Between calls, `read` equals `sent` plus `filled`: each sample read has either gone to the
// encoder or waits in `samples`. This holds until Finish pads the last frame with silence, which
// counts as sent but was never read.
struct AudioEncoder::State {
	AvCodecPtr encoder;
	AVStream* stream = nullptr;
	std::unique_ptr<SwrContext, SwrFree> convert;  // float planes to the encoder's samples
	AvFramePtr frame;
	AvPacketPtr packet;
	int frame_size = MEDIA_AUDIO_FRAME;
	std::vector<float> samples;  // the frame being filled, plane after plane
	int filled = 0;              // samples in it
	int64_t read = 0;            // samples read from the source
	int64_t sent = 0;            // samples given to the encoder
};

// The order matters: the context is filled in before avcodec_open2, and the frame size and codec
// parameters are read only after it. The stream is added once the encoder and converter are ready,
// so a failure in either leaves no stream behind in the muxer.
AudioEncoder::AudioEncoder(Muxer& muxer, AudioTrack track) : path_(muxer.path()), track_(std::move(track)), state_(std::make_unique<State>()) {
	const std::string& path = path_;
	const AudioEncoding& enc = track_.encoding;
	const AVCodec* codec = avcodec_find_encoder_by_name(enc.codec.c_str());
	if (!codec) throw FileError(path, "this FFmpeg has no encoder " + QuotePath(enc.codec));
	if (muxer.Holds(codec->id) != 1) {
		const size_t dot = path.find_last_of('.');
		const std::string kind = dot == std::string::npos ? std::string("this") : "a " + path.substr(dot);
		throw FileError(path, kind + " file cannot hold " + codec->name + " sound");
	}
	State& st = *state_;
	st.encoder.reset(avcodec_alloc_context3(codec));
	if (!st.encoder) throw std::bad_alloc();
	AVCodecContext* e = st.encoder.get();
	e->sample_rate = enc.format.rate;
	AVChannelLayout layout{};
	// A mask is used only if its set bits match the channel count; otherwise the usual layout for
	// that count stands in.
	if (enc.format.mask && av_popcount64(enc.format.mask) == enc.format.channels) {
		av_channel_layout_from_mask(&layout, enc.format.mask);
	} else {
		av_channel_layout_default(&layout, enc.format.channels);
	}
	av_channel_layout_copy(&e->ch_layout, &layout);
	e->sample_fmt = ChooseSampleFormat(codec);
	// 24 bits from 32-bit integer samples, as PCM in a .mov and FLAC carry them.
	if (e->sample_fmt == AV_SAMPLE_FMT_S32 || e->sample_fmt == AV_SAMPLE_FMT_S32P) e->bits_per_raw_sample = 24;
	e->time_base = AVRational{1, enc.format.rate};
	if (enc.bit_rate) e->bit_rate = enc.bit_rate;
	e->flags |= AV_CODEC_FLAG_BITEXACT;
	if (muxer.GlobalHeader()) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	if (const int err = avcodec_open2(e, codec, nullptr); err < 0) {
		av_channel_layout_uninit(&layout);
		throw FileError(path, "cannot open audio encoder " + QuotePath(enc.codec) + " for " + std::to_string(enc.format.rate) +
		                                     " Hz, " + std::to_string(enc.format.channels) + " channels: " + AvErrorText(err));
	}
	// Encoders that take any frame size, such as PCM, report 0 here or have the variable-size
	// capability, and keep MEDIA_AUDIO_FRAME.
	if (e->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) st.frame_size = e->frame_size;

	SwrContext* raw = nullptr;
	// Rate and layout are the same on both sides, so only the sample format changes. With no rate
	// conversion nothing is held back, and SendFrame gets as many samples out as it puts in.
	const int made = swr_alloc_set_opts2(&raw, &e->ch_layout, e->sample_fmt, e->sample_rate, &layout, AV_SAMPLE_FMT_FLTP,
	                                     e->sample_rate, 0, nullptr);
	av_channel_layout_uninit(&layout);
	st.convert.reset(raw);
	if (made < 0 || !st.convert || swr_init(st.convert.get()) < 0) throw std::bad_alloc();

	st.stream = muxer.AddStream();
	if (avcodec_parameters_from_context(st.stream->codecpar, e) < 0) throw std::bad_alloc();
	st.stream->time_base = e->time_base;
	st.frame.reset(av_frame_alloc());
	st.packet.reset(av_packet_alloc());
	if (!st.frame || !st.packet) throw std::bad_alloc();
	// Channel c starts at c x frame_size: with stereo frames of 1024, the second channel begins at
	// index 1024.
	st.samples.assign(size_t(st.frame_size) * size_t(enc.format.channels), 0.0f);
}

AudioEncoder::~AudioEncoder() = default;

void AudioEncoder::Fail(const char* what, int err) const {
	throw FileError(path_, std::string(what) + ": " + AvErrorText(err));
}

const AVCodecContext& AudioEncoder::context() const { return *state_->encoder; }
AVStream* AudioEncoder::stream() const { return state_->stream; }

// Uses `samples` as a scratch buffer, which would overwrite a partly filled frame; hence it has to
// come before any encoding.
void AudioEncoder::SkipTo(int64_t sample) {
	State& st = *state_;
	const int channels = track_.encoding.format.channels;
	std::vector<float*> planes(static_cast<size_t>(channels));
	for (int c = 0; c < channels; ++c) planes[size_t(c)] = st.samples.data() + size_t(c) * size_t(st.frame_size);
	while (st.read < sample) {
		const int n = int(std::min<int64_t>(sample - st.read, st.frame_size));
		track_.source->Read(planes.data(), n);
		st.read += n;
	}
	// The next frame's pts comes from `sent`, so after SkipTo(5000) the first frame is stamped
	// 5000 rather than 0.
	st.sent = st.read;
}

// `total` is a position in the track, not an amount to add, and a total already reached does
// nothing. With frames of 1024, EncodeTo(1600) sends one frame and keeps 576 samples;
// EncodeTo(3200) then reads 448 to complete the second, sends a third and keeps 128.
void AudioEncoder::EncodeTo(int64_t total) {
	State& st = *state_;
	const int channels = track_.encoding.format.channels;
	std::vector<float*> planes(static_cast<size_t>(channels));
	while (st.read < total) {
		const int n = int(std::min<int64_t>(total - st.read, st.frame_size - st.filled));
		for (int c = 0; c < channels; ++c) planes[size_t(c)] = st.samples.data() + size_t(c) * size_t(st.frame_size) + size_t(st.filled);
		track_.source->Read(planes.data(), n);
		st.filled += n;
		st.read += n;
		if (st.filled == st.frame_size) SendFrame(st.frame_size);
	}
}

// Call it once, last: the null frame sent at the end puts the encoder into draining, after which
// it accepts no more frames.
void AudioEncoder::Finish() {
	State& st = *state_;
	if (st.filled > 0) {
		// A shorter last frame where the encoder takes one; else the frame is filled with silence.
		const bool small_last = st.encoder->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
		if (!small_last) {
			const int channels = track_.encoding.format.channels;
			for (int c = 0; c < channels; ++c) {
				float* plane = st.samples.data() + size_t(c) * size_t(st.frame_size);
				std::fill(plane + st.filled, plane + st.frame_size, 0.0f);
			}
		}
		SendFrame(small_last ? st.filled : st.frame_size);
	}
	Send(true);
}

// The filled samples as one frame of the encoder's format.
void AudioEncoder::SendFrame(int count) {
	State& st = *state_;
	AVFrame* f = st.frame.get();
	// Drops our reference to the previous buffer, which the encoder may still hold, and resets the
	// fields. Format, sample count and layout must therefore be set again before
	// av_frame_get_buffer, which sizes the new buffer from them.
	av_frame_unref(f);
	f->format = st.encoder->sample_fmt;
	f->sample_rate = st.encoder->sample_rate;
	f->nb_samples = count;
	if (av_channel_layout_copy(&f->ch_layout, &st.encoder->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) throw std::bad_alloc();
	const int channels = track_.encoding.format.channels;
	std::vector<const uint8_t*> planes(static_cast<size_t>(channels));
	// Planes lie `frame_size` apart even when `count` is smaller, as in a short last frame.
	for (int c = 0; c < channels; ++c) planes[size_t(c)] = reinterpret_cast<const uint8_t*>(st.samples.data() + size_t(c) * size_t(st.frame_size));
	if (const int err = swr_convert(st.convert.get(), f->extended_data, count, planes.data(), count); err < 0) Fail("the audio encoder failed", err);
	// The time base is one tick per sample, so the count of samples sent so far is the timestamp.
	f->pts = st.sent;
	st.sent += count;
	st.filled = 0;
	Send(false);
}

// Hands the frame (or, last, the end) to the encoder and writes the packets that come out.
void AudioEncoder::Send(bool last) {
	State& st = *state_;
	if (const int err = avcodec_send_frame(st.encoder.get(), last ? nullptr : st.frame.get()); err < 0) Fail("the audio encoder failed", err);
	// One frame may yield no packet or several. Emptying the encoder each time leaves it ready to
	// accept the next frame.
	for (;;) {
		const int got = avcodec_receive_packet(st.encoder.get(), st.packet.get());
		// EAGAIN means that the encoder wants more input; EOF comes once the delayed packets are
		// out after the null frame.
		if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
		if (got < 0) Fail("the audio encoder failed", got);
		// `out_` must be set by now, since calling an empty std::function throws.
		out_(st.packet.get());
		av_packet_unref(st.packet.get());
	}
}

}  // namespace tilvane::engine
