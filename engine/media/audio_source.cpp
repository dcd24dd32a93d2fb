// Reading a clip's audio stream: libavformat and libavcodec for the samples, libswresample for the
// rate, layout and sample format, an AVAudioFifo between the resampler and the reader.
#include "engine/media/audio_source.h"

#include "engine/errors.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/input_file.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tilvane::engine {
namespace {

// Frames that start this far from where the previous one ended are placed by their timestamp,
// with silence in a gap and samples dropped in an overlap; closer ones are taken as contiguous,
// so that timestamps rounded to a coarse time base cause no clicks.
constexpr double MEDIA_AUDIO_JITTER_SECONDS = 0.01;
// The farthest a frame's time is taken from the clip's first frame.
constexpr double MEDIA_AUDIO_FARTHEST_SECONDS = 366.0 * 24 * 3600;
// A gap's silence goes to the resampler this many samples at a time.
constexpr int MEDIA_SILENCE_CHUNK = 8192;

struct SwrFree {
	void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
struct FifoFree {
	void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// The layout for `format`: its mask, or the usual one for its channels.
AVChannelLayout LayoutOf(const AudioFormat& format) {
	AVChannelLayout layout{};
	if (format.mask && av_popcount64(format.mask) == format.channels) {
		av_channel_layout_from_mask(&layout, format.mask);
	} else {
		av_channel_layout_default(&layout, format.channels);
	}
	return layout;
}

AudioFormat FormatOf(int rate, const AVChannelLayout& layout) {
	AudioFormat f;
	f.rate = rate;
	f.channels = layout.nb_channels;
	if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
		f.mask = layout.u.mask;
	} else {
		AVChannelLayout usual{};
		av_channel_layout_default(&usual, layout.nb_channels);
		f.mask = usual.order == AV_CHANNEL_ORDER_NATIVE ? usual.u.mask : 0;
		av_channel_layout_uninit(&usual);
	}
	return f;
}

// "48000 Hz, 2 channels", for messages.
std::string FormatText(int rate, int channels) {
	return std::to_string(rate) + " Hz, " + std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

class FileAudio;

// The decoded stream, resampled into a FIFO and read from `first` on.
class FileAudioInput : public AudioInput {
public:
	FileAudioInput(FileAudio& file, const AudioFormat& out, int64_t first);
	void Read(float* const* planes, int count) override;

private:
	bool Pump();
	bool Flush();
	void Place(const AVFrame& frame);
	void Convert(const uint8_t** data, int count);
	void Store(const uint8_t** data, int count, int room);
	[[noreturn]] void Fail(int err) const;

	FileAudio& file_;
	AudioFormat out_;
	// The samples the resampler was set up for: every decoded frame must have them.
	int in_rate_ = 0;
	AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
	int in_channels_ = 0;
	SwrPtr swr_;
	FifoPtr fifo_;
	AvPacketPtr packet_;
	AvFramePtr frame_;
	int64_t want_;                // the clip's sample (at the output rate) that Read gives next
	int64_t fifo_at_ = 0;         // the clip's sample at the FIFO's head, once placed
	bool placed_ = false;         // the first frame has set fifo_at_
	int64_t in_end_ = 0;          // the clip's sample (at the stream's rate) after the last one placed
	int64_t silence_ = 0;         // samples of a gap still to convert before the held frame
	bool held_ = false;           // frame_ is placed and waits to be converted
	int64_t fed_ = 0;             // samples given to the resampler, less overlaps dropped
	int64_t out_made_ = 0;        // samples the resampler has given
	bool draining_ = false, flushed_ = false, ended_ = false;
	double seconds_ = 0;          // of the last frame decoded, for messages
	std::vector<float> scratch_;  // the resampler's output before the FIFO
	std::vector<uint8_t*> silent_;  // a chunk of silence in the stream's own format
	struct SamplesFree {
		void operator()(uint8_t** p) const {
			av_freep(&p[0]);
			av_freep(&p);
		}
	};
	std::unique_ptr<uint8_t*, SamplesFree> silent_owner_;
};

class FileAudio : public AudioSource {
public:
	FileAudio(InputPtr input, std::string path, int stream, int number, double video_start)
	    : input_(std::move(input)), path_(std::move(path)), stream_(stream), number_(number), video_start_(video_start) {
		const AVCodecParameters* par = input_->streams[stream_]->codecpar;
		const AVCodec* codec = avcodec_find_decoder(par->codec_id);
		if (!codec) throw FileError(path_, name() + ": this FFmpeg has no decoder for it");
		decoder_.reset(avcodec_alloc_context3(codec));
		if (!decoder_) throw std::bad_alloc();
		if (const int e = avcodec_parameters_to_context(decoder_.get(), par); e < 0) {
			throw FileError(path_, name() + " cannot be decoded: " + AvErrorText(e));
		}
		decoder_->pkt_timebase = input_->streams[stream_]->time_base;
		if (const int e = avcodec_open2(decoder_.get(), codec, nullptr); e < 0) {
			throw FileError(path_, name() + " cannot be decoded: " + AvErrorText(e));
		}
		if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0) {
			throw FileError(path_, name() + " has no sample rate or no channels");
		}
		format_ = FormatOf(decoder_->sample_rate, decoder_->ch_layout);
	}

	const std::string& path() const override { return path_; }
	const AudioFormat& format() const override { return format_; }
	std::string name() const override {
		return "audio stream " + std::to_string(number_) + " (" + avcodec_get_name(input_->streams[stream_]->codecpar->codec_id) + ")";
	}
	void Start(const AudioFormat& out, int64_t first) override { reading_ = std::make_unique<FileAudioInput>(*this, out, first); }
	void Read(float* const* planes, int count) override { reading_->Read(planes, count); }

private:
	friend class FileAudioInput;
	InputPtr input_;
	std::string path_;
	int stream_;
	int number_;
	double video_start_;  // seconds: the clip's first video frame, sample 0 of its timeline
	AvCodecPtr decoder_;
	AudioFormat format_;
	std::unique_ptr<FileAudioInput> reading_;
};

FileAudioInput::FileAudioInput(FileAudio& file, const AudioFormat& out, int64_t first) : file_(file), out_(out), want_(first) {
	const AVCodecContext* d = file_.decoder_.get();
	AVChannelLayout out_layout = LayoutOf(out_);
	// The stream's layout as its mask says (of unknown order: the usual one for its channels).
	AVChannelLayout in_layout = LayoutOf(file_.format_);
	SwrContext* raw = nullptr;
	in_rate_ = d->sample_rate;
	in_format_ = d->sample_fmt;
	in_channels_ = in_layout.nb_channels;
	const int err = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_FLTP, out_.rate, &in_layout, in_format_, in_rate_, 0, nullptr);
	av_channel_layout_uninit(&out_layout);
	av_channel_layout_uninit(&in_layout);
	swr_.reset(raw);
	if (err < 0 || !swr_) throw std::bad_alloc();
	if (const int e = swr_init(swr_.get()); e < 0) {
		throw FileError(file_.path_, file_.name() + " cannot be converted to " + FormatText(out_.rate, out_.channels) + ": " +
		                                 AvErrorText(e));
	}
	fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, out_.channels, 4096));
	packet_.reset(av_packet_alloc());
	frame_.reset(av_frame_alloc());
	if (!fifo_ || !packet_ || !frame_) throw std::bad_alloc();
}

void FileAudioInput::Fail(int err) const {
	char at[32];
	std::snprintf(at, sizeof at, "%.3f", seconds_);
	throw FileError(file_.path_, file_.name() + " cannot be decoded (at " + at + " s): " + AvErrorText(err));
}

void FileAudioInput::Read(float* const* planes, int count) {
	int done = 0;
	while (done < count) {
		// Silence before the sound starts, or after it ends.
		const int64_t fifo_end = fifo_at_ + av_audio_fifo_size(fifo_.get());
		if (placed_ && want_ < fifo_at_) {
			const int n = int(std::min<int64_t>(count - done, fifo_at_ - want_));
			for (int c = 0; c < out_.channels; ++c) std::fill_n(planes[c] + done, n, 0.0f);
			done += n;
			want_ += n;
			continue;
		}
		if (placed_ && want_ < fifo_end) {
			// Samples before want_ were read past or lie before the range.
			if (want_ > fifo_at_) {
				av_audio_fifo_drain(fifo_.get(), int(want_ - fifo_at_));
				fifo_at_ = want_;
			}
			const int n = int(std::min<int64_t>(count - done, fifo_end - want_));
			std::vector<void*> into(static_cast<size_t>(out_.channels));
			for (int c = 0; c < out_.channels; ++c) into[size_t(c)] = planes[c] + done;
			av_audio_fifo_read(fifo_.get(), into.data(), n);
			fifo_at_ += n;
			done += n;
			want_ += n;
			continue;
		}
		if (placed_) {  // everything before want_ is of no use
			av_audio_fifo_reset(fifo_.get());
			fifo_at_ = fifo_end;
		}
		if (!ended_ && Pump()) continue;
		ended_ = true;
		for (int c = 0; c < out_.channels; ++c) std::fill_n(planes[c] + done, count - done, 0.0f);
		want_ += count - done;
		done = count;
	}
}

// Converts the next piece of sound: a gap's silence (a chunk at a time, so that a long gap costs no
// memory), a decoded frame, or the resampler's last samples. False at the end.
bool FileAudioInput::Pump() {
	AVCodecContext* d = file_.decoder_.get();
	if (silence_ > 0) {
		const int n = int(std::min<int64_t>(silence_, MEDIA_SILENCE_CHUNK));
		if (silent_.empty()) {
			uint8_t** buffers = nullptr;
			int linesize = 0;
			if (av_samples_alloc_array_and_samples(&buffers, &linesize, in_channels_, MEDIA_SILENCE_CHUNK, in_format_, 0) < 0) {
				throw std::bad_alloc();
			}
			av_samples_set_silence(buffers, 0, MEDIA_SILENCE_CHUNK, in_channels_, in_format_);
			const int planes = av_sample_fmt_is_planar(in_format_) ? in_channels_ : 1;
			silent_.assign(buffers, buffers + planes);
			silent_owner_.reset(buffers);
		}
		Convert(const_cast<const uint8_t**>(silent_.data()), n);
		silence_ -= n;
		return true;
	}
	if (held_) {
		Convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
		av_frame_unref(frame_.get());
		held_ = false;
		return true;
	}
	for (;;) {
		const int got = avcodec_receive_frame(d, frame_.get());
		if (got == 0) {
			Place(*frame_);
			held_ = true;
			return Pump();
		}
		if (got == AVERROR_EOF) return Flush();
		if (got != AVERROR(EAGAIN)) Fail(got);
		if (draining_) return Flush();
		const int read = av_read_frame(file_.input_.get(), packet_.get());
		if (read == AVERROR_EOF) {
			draining_ = true;
			avcodec_send_packet(d, nullptr);
			continue;
		}
		if (read < 0) Fail(read);
		const bool ours = packet_->stream_index == file_.stream_;
		const int sent = ours ? avcodec_send_packet(d, packet_.get()) : 0;
		av_packet_unref(packet_.get());
		if (sent < 0 && sent != AVERROR(EAGAIN)) Fail(sent);
	}
}

// The resampler's last samples, up to the length the stream's samples make at the output rate
// (not its filter's tail beyond them). False: nothing more.
bool FileAudioInput::Flush() {
	if (!placed_ || flushed_) return false;
	flushed_ = true;
	const int64_t expected = av_rescale_rnd(fed_, out_.rate, in_rate_, AV_ROUND_NEAR_INF);
	const int64_t rest = std::min<int64_t>(expected - out_made_, swr_get_out_samples(swr_.get(), 0));
	if (rest <= 0) return false;
	Store(nullptr, 0, int(rest));
	return true;
}

// Where a decoded frame's samples go, by its timestamp on the clip's timeline: the first frame
// sets where the resampler's output lies; a later one after a gap waits for the gap's silence,
// one that overlaps what came before loses the overlap.
void FileAudioInput::Place(const AVFrame& frame) {
	// A stream whose samples change part-way (as a broadcast's may) would be read as what it was.
	if (frame.sample_rate != in_rate_ || frame.format != in_format_ || frame.ch_layout.nb_channels != in_channels_) {
		throw FileError(file_.path_, file_.name() + " changes from " + FormatText(in_rate_, in_channels_) + " to " +
		                                 FormatText(frame.sample_rate, frame.ch_layout.nb_channels) +
		                                 " part-way, which is not supported");
	}
	const int rate = in_rate_;
	const AVRational tb = file_.input_->streams[file_.stream_]->time_base;
	std::optional<int64_t> at;  // the frame's first sample on the clip's timeline, at the stream's rate
	if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
		seconds_ = double(frame.best_effort_timestamp) * tb.num / tb.den;
		// A time beyond a year either way (a damaged or hostile stamp) is held there: far enough to be
		// silence or gone, near enough for whole-number samples.
		at = std::llround(std::clamp(seconds_ - file_.video_start_, -MEDIA_AUDIO_FARTHEST_SECONDS, MEDIA_AUDIO_FARTHEST_SECONDS) * rate);
	} else {
		seconds_ = double(in_end_) / rate + file_.video_start_;
	}
	if (!placed_) {
		in_end_ = at.value_or(0);
		fifo_at_ = av_rescale_rnd(in_end_, out_.rate, rate, AV_ROUND_NEAR_INF);
		placed_ = true;
	} else if (at && std::abs(*at - in_end_) > MEDIA_AUDIO_JITTER_SECONDS * rate) {
		if (*at > in_end_) {
			silence_ = *at - in_end_;
		} else {
			const int64_t overlap = in_end_ - *at;
			if (swr_drop_output(swr_.get(), int(std::min<int64_t>(av_rescale_rnd(overlap, out_.rate, rate, AV_ROUND_NEAR_INF), INT32_MAX))) < 0) {
				throw std::bad_alloc();
			}
			fed_ -= overlap;
			in_end_ = *at;
		}
	}
	in_end_ += silence_ + frame.nb_samples;
}

void FileAudioInput::Convert(const uint8_t** data, int count) {
	fed_ += count;
	Store(data, count, swr_get_out_samples(swr_.get(), count));
}

// Runs the resampler on `count` samples (none: its last ones) into the FIFO, `room` at most.
void FileAudioInput::Store(const uint8_t** data, int count, int room) {
	if (room < 0) Fail(room);
	scratch_.resize(size_t(room) * size_t(out_.channels) + 1);
	std::vector<uint8_t*> planes(static_cast<size_t>(out_.channels));
	for (int c = 0; c < out_.channels; ++c) planes[size_t(c)] = reinterpret_cast<uint8_t*>(scratch_.data() + size_t(c) * size_t(room));
	const int made = swr_convert(swr_.get(), planes.data(), room, data, count);
	if (made < 0) Fail(made);
	if (made > 0) {
		if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes.data()), made) < made) throw std::bad_alloc();
		out_made_ += made;
	}
}

}  // namespace

std::vector<std::string> AudioStreamNames(const std::string& path) {
	const InputPtr input = OpenInputFile(path);
	std::vector<std::string> names;
	for (unsigned i = 0; i < input->nb_streams; ++i) {
		const AVCodecParameters* par = input->streams[i]->codecpar;
		if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
		const int channels = par->ch_layout.nb_channels;
		names.push_back("audio stream " + std::to_string(names.size()) + " (" + avcodec_get_name(par->codec_id) +
		                (channels > 0 ? ", " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") : "") + ")");
	}
	return names;
}

std::unique_ptr<AudioSource> OpenAudio(const std::string& path, std::optional<int> number, double start) {
	InputPtr input = OpenInputFile(path);
	std::vector<int> audio;
	for (unsigned i = 0; i < input->nb_streams; ++i) {
		if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(int(i));
	}
	if (audio.empty()) return nullptr;
	const int wanted = number.value_or(0);
	if (wanted >= int(audio.size())) {
		throw FileError(path, Named(Setting::AUDIO_STREAM) + " " + std::to_string(wanted) + ": the file has " + std::to_string(audio.size()) +
		                          " audio stream" + (audio.size() == 1 ? "" : "s") + " (0 to " + std::to_string(audio.size() - 1) + ")",
		                Setting::AUDIO_STREAM);
	}
	const int stream = audio[size_t(wanted)];
	for (unsigned i = 0; i < input->nb_streams; ++i) {
		if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
	}
	return std::make_unique<FileAudio>(std::move(input), path, stream, wanted, start);
}

}  // namespace tilvane::engine
