// Planning a join's copied sound and reading the clips' sound packets for it.
#include "engine/media/sound_copy.h"

#include "engine/errors.h"
#include "engine/media/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace tilvane::engine {
namespace {

// AAC's frame: every packet decodes to this many samples.
constexpr int64_t MEDIA_AAC_FRAME = 1024;
// Frames of the clip's own sound between a seam and the crossfade, beyond the frame whose transform
// reaches into the fade: the seam is never heard where the sound changes.
constexpr int64_t MEDIA_SOUND_SEAM_MARGIN = 1;
// Frames the encoder is given before the first packet kept, so that its first kept packet is made as
// within a stream (its transforms, window and bit reservoir settled), not as a stream's first.
constexpr int64_t MEDIA_SOUND_PREROLL = 3;

// The floor of x / d for d > 0, also for negative x.
int64_t FloorDiv(int64_t x, int64_t d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }

// Why AAC stream parameters `par` cannot share a track with the encoder's packets: both must be
// AAC-LC at the encoder's rate and channels in one channel configuration, 1024-sample frames (the
// AudioSpecificConfig's first 16 bits: object type, rate index, channel configuration and
// frame-length flag); empty when they can.
std::string StreamDiffers(const AVCodecParameters& par, const AVCodecContext& encoder) {
	if (par.codec_id != AV_CODEC_ID_AAC) return std::string("its sound is ") + avcodec_get_name(par.codec_id) + ", not AAC";
	if (par.sample_rate != encoder.sample_rate || par.ch_layout.nb_channels != encoder.ch_layout.nb_channels) {
		return "its sound's rate or channels differ from the output's";
	}
	if (par.extradata_size < 2 || encoder.extradata_size < 2 || std::memcmp(par.extradata, encoder.extradata, 2) != 0) {
		return "its sound's AAC configuration differs from the encoder's";
	}
	const int object_type = par.extradata[0] >> 3, channel_config = (par.extradata[1] >> 3) & 0x0f;
	if (object_type != 2 || channel_config == 0) return "its sound is not AAC-LC of a standard channel configuration";
	return "";
}

}  // namespace

struct SoundPackets::State {
	std::string path;
	InputPtr input;
	int stream = -1;
	AVRational time_base{1, 1};
	int rate = 0;
	double video_start = 0;
	int64_t shift = 0;
};

SoundPackets::SoundPackets(const SoundClip& clip, int64_t shift) : state_(std::make_unique<State>()) {
	State& st = *state_;
	st.path = clip.path;
	st.input = OpenInputFile(clip.path);
	// The stream OpenAudio reads: the number-th audio stream.
	int seen = 0;
	for (unsigned i = 0; i < st.input->nb_streams; ++i) {
		if (st.input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && seen++ == clip.number.value_or(0)) st.stream = int(i);
	}
	if (st.stream < 0) throw FileError(clip.path, "the file has no such audio stream");
	for (unsigned i = 0; i < st.input->nb_streams; ++i) {
		if (int(i) != st.stream) st.input->streams[i]->discard = AVDISCARD_ALL;
	}
	st.time_base = st.input->streams[st.stream]->time_base;
	st.rate = st.input->streams[st.stream]->codecpar->sample_rate;
	st.video_start = clip.video_start;
	st.shift = shift;
}

SoundPackets::~SoundPackets() = default;

const AVCodecParameters& SoundPackets::parameters() const { return *state_->input->streams[state_->stream]->codecpar; }

bool SoundPackets::Next(AVPacket* packet) {
	State& st = *state_;
	for (;;) {
		av_packet_unref(packet);
		const int read = av_read_frame(st.input.get(), packet);
		if (read == AVERROR_EOF) return false;
		if (read < 0) throw FileError(st.path, "cannot read the sound: " + AvErrorText(read));
		if (packet->stream_index != st.stream) continue;
		if (packet->pts == AV_NOPTS_VALUE || st.rate <= 0) throw FileError(st.path, "a piece of its sound has no time in the file");
		// Placed as the sound's reader places its decoded samples: by time from the first video frame,
		// to the nearest sample.
		const double seconds = double(packet->pts) * st.time_base.num / st.time_base.den;
		packet->pts = packet->dts = std::llround((seconds - st.video_start) * st.rate) + st.shift;
		packet->duration = av_rescale_q(packet->duration, st.time_base, AVRational{1, st.rate});
		// The demuxer's priming note: the output's edit list says the same from the first packet's time.
		av_packet_free_side_data(packet);
		return true;
	}
}

std::optional<SoundCopyPlan> PlanSoundCopy(const SoundCopyClips& clips, const AVCodecContext& encoder, const char* muxer_name,
                                           std::string* why_not) {
	const auto refuse = [&](const std::string& why) -> std::optional<SoundCopyPlan> {
		*why_not = why;
		return std::nullopt;
	};
	if (std::strcmp(muxer_name, "mp4") != 0 && std::strcmp(muxer_name, "mov") != 0) return refuse("the container keeps no sample-exact times");
	if (encoder.codec_id != AV_CODEC_ID_AAC || encoder.frame_size != MEDIA_AAC_FRAME) return refuse("the sound is not encoded as AAC");
	const AudioEditPlan& plan = clips.plan;
	if (!clips.a || plan.begin != 0) return refuse("clip A has no sound file");

	SoundCopyPlan out;
	out.end = plan.end;
	AvPacketPtr packet(av_packet_alloc());
	if (!packet) throw std::bad_alloc();

	// A's head: packets 1024 samples apart from its first, which starts the sound at or before the
	// first frame (its priming, which the output's edit list skips as A's does).
	SoundPackets a(*clips.a, 0);
	if (const std::string why = StreamDiffers(a.parameters(), encoder); !why.empty()) return refuse("clip A: " + why);
	if (!a.Next(packet.get()) || packet->pts > 0) return refuse("clip A's sound starts after its first frame");
	const int64_t first = packet->pts;
	// The last frame on A's grid whose transform ends a margin before the fade, or, where A's sound
	// ends before that, its last whole frame: the encoder goes on from there with A's last samples
	// and the silence after them, as A's own encoder did.
	out.seam_in = first + MEDIA_AAC_FRAME * FloorDiv(plan.fade_begin - (1 + MEDIA_SOUND_SEAM_MARGIN) * MEDIA_AAC_FRAME - first, MEDIA_AAC_FRAME);
	for (int64_t expected = first;; expected += MEDIA_AAC_FRAME) {
		if (packet->pts != expected) return refuse("clip A's sound has a gap or an overlap");
		const bool whole = packet->duration == MEDIA_AAC_FRAME;
		const bool more = a.Next(packet.get());
		if (!whole && more) return refuse("clip A's sound has a gap or an overlap");
		if (!whole || !more) {
			out.seam_in = std::min(out.seam_in, expected + (whole ? MEDIA_AAC_FRAME : 0));
			break;
		}
		if (expected + MEDIA_AAC_FRAME == out.seam_in) break;
	}
	out.encode_from = out.seam_in - MEDIA_SOUND_PREROLL * MEDIA_AAC_FRAME;
	if (out.encode_from < 0) return refuse("too little of clip A's sound before the transition");
	out.par.reset(avcodec_parameters_alloc());
	if (!out.par || avcodec_parameters_copy(out.par.get(), &a.parameters()) < 0) throw std::bad_alloc();

	// B's tail, where its packets lie on A's grid in the edit, start a margin after the fade and run
	// without a gap to the edit's end.
	out.seam_out = out.end;
	if (!clips.b) return out;
	SoundPackets b(*clips.b, plan.fade_begin);
	if (!StreamDiffers(b.parameters(), encoder).empty()) return out;
	const int64_t earliest = plan.fade_end + (1 + MEDIA_SOUND_SEAM_MARGIN) * MEDIA_AAC_FRAME;
	bool found = false;
	int64_t expected = 0;
	while (b.Next(packet.get())) {
		if (!found) {
			if (packet->pts < earliest) continue;
			if ((packet->pts - first) % MEDIA_AAC_FRAME != 0 || packet->pts >= out.end) return out;
			found = true;
			out.seam_out = expected = packet->pts;
		}
		if (packet->pts != expected) break;
		if (packet->pts + packet->duration >= out.end) {
			out.copies_b = true;
			return out;
		}
		if (packet->duration != MEDIA_AAC_FRAME) break;
		expected += MEDIA_AAC_FRAME;
	}
	out.seam_out = out.end;
	return out;
}

}  // namespace tilvane::engine
