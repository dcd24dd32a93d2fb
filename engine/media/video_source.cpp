// Video files through libavformat and libavcodec: frames in presentation order, conformed by their
// timestamps to the output's rate, turned upright as the display matrix asks, and converted by
// libswscale to RGBA with the stream's own matrix and range, alpha kept where the codec carries it.
#include "engine/media/clip_source.h"

#include "engine/errors.h"
#include "engine/media/input_file.h"
#include "engine/media/scaler_pool.h"
#include "engine/media/whole_chroma.h"
#include "engine/pixels/orientation.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace tilvane::engine {
namespace {

// Output frames further ahead than this are reached by seeking rather than by decoding every frame.
constexpr int MEDIA_SEEK_AHEAD = 48;
// A display matrix within this of a quarter turn (the sine of 1 degree) is that quarter turn.
constexpr double MEDIA_QUARTER_TURN_TOLERANCE = 0.0175;

// A codec as a message names it: FFmpeg's name, or the container's tag where FFmpeg does not know it.
std::string CodecName(const AVCodecParameters& par) {
	if (par.codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(par.codec_id);
	char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
	av_fourcc_make_string(tag, par.codec_tag);
	return par.codec_tag ? "the codec tagged " + QuotePath(tag) : std::string("a codec the container does not name");
}

// The stream's display matrix as quarter turns and mirrors, as players (and the ffmpeg command's
// autorotate) show the picture; any other matrix is a RunError naming the file. The matrix maps a
// coded pixel (p, q) to the shown (a p + c q, b p + d q) plus a translation, with a, b, c, d its
// entries 0, 1, 3 and 4; a scale along either axis is the sample aspect, which the demuxer reports.
Orientation OrientationOf(const AVStream& stream, const std::string& path) {
	const auto* m = reinterpret_cast<const int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
	if (!m) return {};
	const double a = m[0], b = m[1], c = m[3], d = m[4];
	const double sx = std::hypot(a, c), sy = std::hypot(b, d);
	auto axis = [](double v, double scale) { return std::abs(std::abs(v) / scale - 1.0) < MEDIA_QUARTER_TURN_TOLERANCE; };
	auto zero = [](double v, double scale) { return std::abs(v) / scale < MEDIA_QUARTER_TURN_TOLERANCE; };
	Orientation o;
	bool ok = sx > 0 && sy > 0 && m[2] == 0 && m[5] == 0 && m[8] != 0;
	if (ok && axis(a, sx) && zero(c, sx) && axis(d, sy) && zero(b, sy)) {
		o.flip_x = a < 0;
		o.flip_y = d < 0;
	} else if (ok && axis(c, sx) && zero(a, sx) && axis(b, sy) && zero(d, sy)) {
		o.transpose = true;
		o.flip_x = c < 0;
		o.flip_y = b < 0;
	} else {
		ok = false;
	}
	if (!ok) {
		char angle[32];
		std::snprintf(angle, sizeof angle, "%.1f", -av_display_rotation_get(m));
		throw FileError(path, std::string("the video's display matrix turns the picture by ") + angle +
		                          " degrees or skews it; only quarter turns, with or without a mirror, can be shown");
	}
	return o;
}

// Rates players and cameras use, which a rate worked out from rounded timestamps is taken as when
// it is within half a percent of one (the nearest).
constexpr Rational MEDIA_COMMON_RATES[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {48, 1}, {50, 1},
                                           {60000, 1001}, {60, 1}, {100, 1}, {120000, 1001}, {120, 1}};

// The rate the frames' times show, where the rate the container states is implausible for them:
// hardly a frame comes within half a stated frame of one stated frame after the one before (a
// Matroska default duration of 1/60 s over frames 33 ms apart, which would show every frame
// twice). None where the stated rate fits the times, or they are too few to tell. `sorted`: the
// frames' times in the time base `tb`, ascending.
std::optional<Rational> RateOfTimes(const std::vector<int64_t>& sorted, AVRational tb, const Rational& stated) {
	std::vector<int64_t> apart;
	for (size_t i = 1; i < sorted.size(); ++i) {
		if (sorted[i] > sorted[i - 1]) apart.push_back(sorted[i] - sorted[i - 1]);
	}
	if (apart.size() < 4) return std::nullopt;
	std::sort(apart.begin(), apart.end());
	// The shortest steps the clip keeps taking (a twentieth of its frames come this close or closer).
	const double shortest = double(apart[apart.size() / 20]);
	const double frame = double(tb.den) * stated.den / (double(tb.num) * stated.num);
	if (shortest >= frame / 1.5 && shortest <= frame * 1.5) return std::nullopt;
	// The mean of the steps near the median: gaps and repeated times left out.
	const double median = double(apart[apart.size() / 2]);
	double sum = 0;
	long count = 0;
	for (const int64_t a : apart) {
		if (a >= median / 1.5 && a <= median * 1.5) {
			sum += double(a);
			++count;
		}
	}
	const double fps = double(count) * tb.den / (sum * tb.num);
	const Rational* nearest = nullptr;
	for (const Rational& common : MEDIA_COMMON_RATES) {
		if (!nearest || std::abs(fps / common.value() - 1) < std::abs(fps / nearest->value() - 1)) nearest = &common;
	}
	if (std::abs(fps / nearest->value() - 1) < 0.005) return *nearest;
	AVRational q = av_d2q(fps, 1001);
	if (q.num <= 0 || q.den <= 0) return std::nullopt;
	return Rational{q.num, q.den};
}

// A decoded frame of the stream and its presentation time in the stream's time base.
struct TimedFrame {
	AvFramePtr frame;
	int64_t pts = 0;
	long serial = -1;  // counts every frame decoded, so that a frame chosen twice is converted once
	explicit operator bool() const { return serial >= 0; }
};

class VideoSource : public ClipSource {
public:
	VideoSource(const std::string& path, int decode_threads) : decode_threads_(std::max(decode_threads, 1)) {
		path_ = path;
		files_ = {path};
		Open();
		const AVStream* st = input_->streams[stream_];
		const AVCodecParameters* par = st->codecpar;
		if (par->width <= 0 || par->height <= 0) throw FileError(path_, "not a PNG or OpenEXR image, nor a video FFmpeg can read (no frame size)");
		if (par->width > PIXELS_MAX_LAYER_SIDE || par->height > PIXELS_MAX_LAYER_SIDE) {
			throw FileError(path_, "the video is " + SizeText(par->width, par->height) +
			                           " pixels; a layer may be at most " + std::to_string(PIXELS_MAX_LAYER_SIDE) +
			                           " pixels on a side");
		}
		coded_width_ = par->width;
		coded_height_ = par->height;
		orientation_ = OrientationOf(*st, path_);
		width_ = ShownWidth(orientation_, coded_width_, coded_height_);
		height_ = ShownHeight(orientation_, coded_width_, coded_height_);
		const AVRational rate = av_guess_frame_rate(input_.get(), input_->streams[stream_], nullptr);
		if (rate.num > 0 && rate.den > 0) {
			int num = 0, den = 0;
			av_reduce(&num, &den, rate.num, rate.den, 1000000);
			rate_ = Rational{num, den};
		}
		// Until the clip is conformed, frames are named at its own rate.
		out_rate_ = rate_ ? *rate_ : Rational{25, 1};
		const AVRational sar = av_guess_sample_aspect_ratio(input_.get(), input_->streams[stream_], nullptr);
		if (sar.num > 0 && sar.den > 0) {
			int num = 0, den = 0;
			av_reduce(&num, &den, sar.num, sar.den, 1000000);
			// A quarter turn turns the pixels' shape with them.
			aspect_ = orientation_.transpose ? Rational{den, num} : Rational{num, den};
		}
		if (par->format >= 0) picture_format_ = AVPixelFormat(par->format);
		color_.matrix = par->color_space;
		color_.range = par->color_range;
		color_.primaries = par->color_primaries;
		color_.transfer = par->color_trc;
		time_base_ = st->time_base;
		frame_step_ = std::max<int64_t>(1, av_rescale_q(1, AVRational{out_rate_.den, out_rate_.num}, time_base_));
		// Scanning reopens the file: par and st are gone after this.
		OpenDecoder();
		ScanTimes();
		if (rate_) frame_step_ = std::max<int64_t>(1, av_rescale_q(1, AVRational{rate_->den, rate_->num}, time_base_));
		Conform(rate_ ? *rate_ : Rational{25, 1});
	}

	ClipKind kind() const override { return ClipKind::VIDEO; }

	void Conform(Rational rate) override {
		out_rate_ = rate;
		// Output frames whose time falls within the clip, less a tick of the time base for the
		// rounding of the timestamps that mark its end (half an output frame at most, where the
		// ticks are whole frames: an AVI's 1/24 s).
		const __int128 step = OutputStep();
		const __int128 span = Scaled(end_pts_) - std::min<__int128>(__int128(time_base_.num) * out_rate_.num, step / 2);
		const __int128 frames = span <= 0 ? 1 : (span + step - 1) / step;
		if (frames > 1000000) throw FileError(path_, "the video is longer than 1000000 frames at the output's rate");
		length_ = int(std::max<__int128>(frames, 1));
	}

	PendingFrame Decode(int index, Depth depth) override {
		const TimedFrame& chosen = Choose(index);
		if (chosen.serial == last_serial_ && last_pending_) return last_pending_;
		// The decoder's picture, kept by reference until a worker converts it.
		std::shared_ptr<AVFrame> picture(av_frame_clone(chosen.frame.get()), [](AVFrame* f) { av_frame_free(&f); });
		if (!picture) throw std::bad_alloc();
		std::function<SharedFrame()> convert = [this, picture, depth] { return ConvertPicture(*picture, depth); };
		// A turned picture reaches an encoder only through the host's pixels, upright.
		last_pending_ = orientation_.identity() ? PendingFrame(std::move(convert), picture, color_) : PendingFrame(std::move(convert));
		last_serial_ = chosen.serial;
		return last_pending_;
	}

	// None for a turned picture, which reaches an encoder only through the host's pixels.
	std::optional<PictureFormat> PictureAt(int index) override {
		const TimedFrame& chosen = Choose(index);
		if (!orientation_.identity()) return std::nullopt;
		return FormatOf(*chosen.frame, color_);
	}

private:
	// Times as exact integers: a stream time t (time base n/d) from the clip's start is
	// (t - start) * n * rate.num, and output frame k is at k * d * rate.den, in one unit.
	__int128 Scaled(int64_t pts) const { return __int128(pts - start_pts_) * time_base_.num * out_rate_.num; }
	__int128 OutputStep() const { return __int128(time_base_.den) * out_rate_.den; }
	__int128 Target(int index) const { return __int128(index) * OutputStep(); }

	// The decoded frame shown at output frame `index`: of the frames either side of its time, the
	// nearer, the earlier where both are as near (within the rounding of their timestamps).
	const TimedFrame& Choose(int index) {
		if (index < 0 || index >= *length_) {
			throw FileError(path_, "frame " + std::to_string(index) + " is beyond the video's " +
			                           std::to_string(*length_) + " frames");
		}
		const __int128 target = Target(index);
		const bool behind_target = behind_ && Scaled(behind_.pts) > target && behind_.pts > start_pts_;
		const __int128 reached = ahead_ ? Scaled(ahead_.pts) : behind_ ? Scaled(behind_.pts) : 0;
		const bool far_ahead = !ended_ && target - reached > MEDIA_SEEK_AHEAD * OutputStep();
		if (behind_target || far_ahead) SeekTo(index);
		while (!ended_ && (!ahead_ || Scaled(ahead_.pts) <= target)) {
			if (ahead_) behind_ = std::move(ahead_);
			ahead_ = TimedFrame();
			if (!DecodeNext(ahead_)) ended_ = true;
		}
		if (!behind_ && !ahead_) throw FileError(path_, "the video has no frame that can be decoded");
		if (!behind_) return ahead_;
		if (!ahead_) return behind_;
		// Each timestamp is rounded to the time base, so two within a tick of as near are a tie.
		const __int128 tick = __int128(time_base_.num) * out_rate_.num;
		return target - Scaled(behind_.pts) <= Scaled(ahead_.pts) - target + tick ? behind_ : ahead_;
	}

	void Open() {
		input_ = OpenInputFile(path_);
		stream_ = TakeVideoStream(input_.get(), path_);
	}

	// The clip's first and end times: from the packets' timestamps, read once through without
	// decoding, where every packet has one; otherwise by decoding every frame. A packet that shows
	// no frame (a hidden reference frame of VP8 or VP9) falls within the clip and changes neither.
	void ScanTimes() {
		AvPacketPtr packet(av_packet_alloc());
		if (!packet) throw std::bad_alloc();
		std::vector<int64_t> times;
		int64_t last_duration = 0;  // of the packet shown last
		int64_t last_shown = 0;
		bool timed = true;
		int err = 0;
		while ((err = av_read_frame(input_.get(), packet.get())) >= 0) {
			if (packet->stream_index == stream_ && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
				if (packet->pts == AV_NOPTS_VALUE) timed = false;
				if (times.size() > 1000000) throw FileError(path_, "the video has more than 1000000 frames");
				if (timed) {
					if (times.empty() || packet->pts > last_shown) {
						last_shown = packet->pts;
						last_duration = packet->duration;
					}
					times.push_back(packet->pts);
				}
				++packets_;
			}
			av_packet_unref(packet.get());
		}
		if (err != AVERROR_EOF) throw FileError(path_, "cannot read the video: " + AvErrorText(err));
		if (packets_ == 0) throw FileError(path_, "the video stream has no frames");
		Reopen();
		if (!timed) {
			DecodeTimes(times, last_duration);
			Rewind();
		}
		std::sort(times.begin(), times.end());
		if (timed) SkipLeadIn(times);
		if (rate_) {
			if (const std::optional<Rational> shown = RateOfTimes(times, time_base_, *rate_)) rate_ = shown;
		}
		start_pts_ = times.front();
		start_seconds_ = double(start_pts_) * time_base_.num / time_base_.den;
		// The last frame lasts as its packet says, else as the frames before it did.
		if (last_duration <= 0) last_duration = times.size() > 1 ? times.back() - times[times.size() - 2] : 0;
		if (last_duration <= 0) last_duration = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 25}, time_base_));
		end_pts_ = times.back() + last_duration;
	}

	// A stream recorded from part-way through (a broadcast's capture, a cut .ts) starts with
	// pictures that refer to others it does not hold: the decoder gives none of them, and players
	// show none. The clip starts at its first decoded frame, kept for the first one asked for.
	void SkipLeadIn(std::vector<int64_t>& times) {
		TimedFrame first;
		if (!DecodeNext(first)) return;  // no frame at all, which Choose reports
		const int64_t shown = first.frame->best_effort_timestamp;
		if (shown != AV_NOPTS_VALUE && shown > times.front()) {
			const auto from = std::lower_bound(times.begin(), times.end(), shown);
			if (from != times.end()) times.erase(times.begin(), from);
		}
		ahead_ = std::move(first);
	}

	// Every decoded frame's time, where the packets carry none. A frame without a time of its own
	// (an MPEG-4 stream's last in an AVI, flushed from the decoder) comes a frame after the one
	// before; a stream without any follows its rate from 0.
	void DecodeTimes(std::vector<int64_t>& times, int64_t& last_duration) {
		times.clear();
		const Rational rate = rate_ ? *rate_ : Rational{25, 1};
		const int64_t step = std::max<int64_t>(1, av_rescale_q(1, AVRational{rate.den, rate.num}, time_base_));
		synthetic_step_ = 0;
		frame_step_ = step;
		TimedFrame f;
		bool timed = false;  // a frame that has a time of its own; the others follow the one before
		while (DecodeNext(f)) {
			timed = timed || f.frame->best_effort_timestamp != AV_NOPTS_VALUE;
			times.push_back(f.pts);
		}
		if (times.empty()) throw FileError(path_, "the video has no frame that can be decoded");
		if (!timed) {
			synthetic_step_ = step;
			for (size_t i = 0; i < times.size(); ++i) times[i] = int64_t(i) * step;
		}
		last_duration = step;
	}

	// Seeks to the key frame before output frame `index`'s time, so that decoding on from there
	// reaches it. Where the key frame the container finds shows after that time (an index of decoding
	// times), it seeks earlier; after a few tries, or where the stream cannot seek, it decodes from
	// the start.
	void SeekTo(int index) {
		const int64_t target = start_pts_ + int64_t(Target(index) / (__int128(time_base_.num) * out_rate_.num));
		int64_t at = target;
		const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, time_base_));
		for (int attempt = 0; attempt < 4 && synthetic_step_ == 0; ++attempt) {
			if (av_seek_frame(input_.get(), stream_, at, AVSEEK_FLAG_BACKWARD) < 0) break;
			Restart();
			if (!DecodeNext(ahead_)) break;
			if (ahead_.pts <= target || ahead_.pts <= start_pts_) return;
			at -= second << attempt;
		}
		Rewind();
	}

	void Reopen() {
		input_.reset();
		Open();
	}

	void OpenDecoder() {
		const AVCodecParameters* par = input_->streams[stream_]->codecpar;
		const AVCodec* codec = nullptr;
		// FFmpeg's own VP8 and VP9 decoders drop the alpha that WebM carries beside the picture;
		// libvpx's keep it.
		if (par->codec_id == AV_CODEC_ID_VP9) codec = avcodec_find_decoder_by_name("libvpx-vp9");
		if (par->codec_id == AV_CODEC_ID_VP8) codec = avcodec_find_decoder_by_name("libvpx");
		if (!codec) codec = avcodec_find_decoder(par->codec_id);
		if (!codec) throw FileError(path_, "this FFmpeg has no decoder for " + CodecName(*par));
		decoder_.reset(avcodec_alloc_context3(codec));
		if (!decoder_) throw std::bad_alloc();
		if (const int e = avcodec_parameters_to_context(decoder_.get(), par); e < 0) {
			throw FileError(path_, "cannot set up the decoder: " + AvErrorText(e));
		}
		decoder_->pkt_timebase = input_->streams[stream_]->time_base;
		// Slice threads, not frame threads: a decoder on frame threads does not pass on that it had
		// to conceal errors in a frame, which a damaged clip must be refused for.
		decoder_->thread_count = decode_threads_;
		decoder_->thread_type = FF_THREAD_SLICE;
		if (const int e = avcodec_open2(decoder_.get(), codec, nullptr); e < 0) {
			throw FileError(path_, std::string("cannot open the ") + codec->name + " decoder: " + AvErrorText(e));
		}
		packet_.reset(av_packet_alloc());
		if (!packet_) throw std::bad_alloc();
	}

	// The decoder emptied and the frames held dropped, after a seek.
	void Restart() {
		avcodec_flush_buffers(decoder_.get());
		draining_ = false;
		ended_ = false;
		behind_ = TimedFrame();
		ahead_ = TimedFrame();
		decoded_since_start_ = 0;
	}

	void Rewind() {
		Reopen();
		Restart();
	}

	// The next frame in presentation order into `f`; false at the end of the stream.
	bool DecodeNext(TimedFrame& f) {
		if (!f.frame) f.frame.reset(av_frame_alloc());
		if (!f.frame) throw std::bad_alloc();
		for (;;) {
			const int got = avcodec_receive_frame(decoder_.get(), f.frame.get());
			if (got == 0) {
				Stamp(f);
				return true;
			}
			if (got == AVERROR_EOF) return false;
			if (got != AVERROR(EAGAIN)) throw FileError(path_, NextFrame() + " cannot be decoded: " + AvErrorText(got));
			if (draining_) return false;
			const int read = av_read_frame(input_.get(), packet_.get());
			if (read == AVERROR_EOF) {
				draining_ = true;
				avcodec_send_packet(decoder_.get(), nullptr);
				continue;
			}
			if (read < 0) throw FileError(path_, "cannot read the video: " + AvErrorText(read));
			if (packet_->stream_index == stream_) {
				const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
				if (sent < 0 && sent != AVERROR(EAGAIN)) {
					const int64_t at = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
					av_packet_unref(packet_.get());
					throw FileError(path_, (at != AV_NOPTS_VALUE ? FrameAt(at) : NextFrame()) + " cannot be decoded: " +
					                           AvErrorText(sent));
				}
			}
			av_packet_unref(packet_.get());
		}
	}

	// A decoded frame's time (a frame after the last where the stream gives none, a tick after
	// where it goes back) and serial, checked: its size against the stream's, and that the decoder
	// did not have to conceal errors in it (a damaged frame, which players would show smeared or
	// blocky).
	void Stamp(TimedFrame& f) {
		const AVFrame& frame = *f.frame;
		const int64_t previous = decoded_since_start_ > 0 ? last_pts_ : INT64_MIN;
		int64_t pts = synthetic_step_ ? decoded_since_start_ * synthetic_step_ : frame.best_effort_timestamp;
		if (pts == AV_NOPTS_VALUE) {
			pts = previous == INT64_MIN ? start_pts_ : previous + frame_step_;
		} else if (previous != INT64_MIN && pts <= previous) {
			pts = previous + 1;
		}
		if (frame.width != coded_width_ || frame.height != coded_height_) {
			char at[32];
			std::snprintf(at, sizeof at, "%.3f", double(pts - start_pts_) * av_q2d(time_base_));
			throw FileError(path_, std::string("the frame at ") + at + " s is " + SizeText(frame.width, frame.height) +
			                           ", not the video's " + SizeText(coded_width_, coded_height_));
		}
		if (frame.decode_error_flags || (frame.flags & AV_FRAME_FLAG_CORRUPT)) {
			throw FileError(path_, FrameAt(pts) + " is damaged: parts of its picture cannot be decoded");
		}
		f.pts = pts;
		f.serial = serial_++;
		last_pts_ = pts;
		++decoded_since_start_;
	}

	// The frame at stream time `pts` as messages name it: its number at the rate the clip is
	// conformed to, and its time from the clip's first frame.
	std::string FrameAt(int64_t pts) const {
		const double seconds = double(pts - start_pts_) * av_q2d(time_base_);
		char text[64];
		std::snprintf(text, sizeof text, "frame %ld (at %.3f s)", std::max(0L, std::lround(seconds * out_rate_.value())), seconds);
		return text;
	}
	// The frame after the last one decoded, which a decoder's failure is taken to concern.
	std::string NextFrame() const { return FrameAt(decoded_since_start_ > 0 ? last_pts_ + frame_step_ : start_pts_); }

	// `picture` as host pixels, upright.
	SharedFrame ConvertPicture(const AVFrame& picture, Depth depth) const {
		SharedFrame coded = PictureToHost(picture, color_, depth, scalers_, path_);
		if (orientation_.identity()) return coded;
		return std::make_shared<const HostImage>(Orient(*coded, orientation_));
	}

	InputPtr input_;
	int stream_ = -1;
	AvCodecPtr decoder_;
	AvPacketPtr packet_;
	int decode_threads_ = 1;
	int coded_width_ = 0, coded_height_ = 0;  // as decoded, before the display matrix turns it
	AVRational time_base_{1, 1};
	int64_t start_pts_ = 0;  // the first frame's time
	int64_t end_pts_ = 1;    // the end of the last frame
	long packets_ = 0;
	int64_t synthetic_step_ = 0;  // frames without timestamps: the n-th decoded is at n * step
	int64_t frame_step_ = 1;      // a frame at the stream's rate, in its time base
	Rational out_rate_{25, 1};
	bool draining_ = false;
	bool ended_ = false;           // the decoder has given its last frame
	TimedFrame behind_, ahead_;    // the last frame decoded at or before the time asked for, and the next
	long serial_ = 0;
	int64_t last_pts_ = 0;
	long decoded_since_start_ = 0;  // frames since the start or the last seek
	long last_serial_ = -1;         // the frame last handed out
	PendingFrame last_pending_;
	mutable ScalerPool scalers_;  // for the conversions to the host's pixels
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
		const ConversionSize whole = WholeChromaSize(from, to, width, height);
		SwsPtr made(sws_getContext(whole.width, whole.height, from, whole.width, whole.height, to, MEDIA_SWS_FLAGS, nullptr, nullptr, nullptr));
		if (!made) throw FileError(path, std::string("cannot convert ") + av_get_pix_fmt_name(from) + " frames to RGBA");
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
		ScaleWholeChroma(sws.get(), from, picture.data, picture.linesize, to, planes, strides, width, height);
		return host;
	}
	// RGBA samples as libswscale writes them (every one), then the host's pixels from them.
	const size_t samples = size_t(width) * size_t(height) * 4;
	const std::unique_ptr<uint16_t[]> wide(deep ? new uint16_t[samples] : nullptr);
	const std::unique_ptr<uint8_t[]> narrow(deep ? nullptr : new uint8_t[samples]);
	uint8_t* planes[4] = {deep ? reinterpret_cast<uint8_t*>(wide.get()) : narrow.get(), nullptr, nullptr, nullptr};
	const int strides[4] = {width * 4 * (deep ? 2 : 1), 0, 0, 0};
	ScaleWholeChroma(sws.get(), from, picture.data, picture.linesize, to, planes, strides, width, height);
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
