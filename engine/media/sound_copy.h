// Copying the clips' sound outside the crossfade: a join's AAC track made of A's packets up to a
// seam before the fade, packets encoded from there through the fade, and B's packets after it where
// they fall on the same grid of 1024-sample frames. Encoding two minutes of AAC costs far more than
// copying two minutes of pictures; copying the packets also spares them a generation of loss.
//
// Why it is sample-exact and click-free: an AAC frame's decoded samples are the overlap of two
// transforms, its own and its predecessor's, each over 2048 samples of the encoder's input. The
// encoder starts a few frames before the seam on A's grid, from A's decoded sound, and its packets
// before the seam are dropped; so the copied and the encoded frame on either side of a seam both
// transformed the same sound over their overlap, and their aliasing cancels as it does within one
// stream. A track has one grid (its packets follow each other 1024 samples apart from the first),
// so B's packets are copied only where B's frames lie on A's grid in the edit; otherwise the
// encoder goes on to the end, as for the whole track today.
#pragma once

#include "engine/media/audio_edit.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/packet_copy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tilvane::engine {

// A clip's sound stream as a copy reads it: audio stream `number` of the file (none: the first), on
// the timeline whose sample 0 is the clip's first video frame at `video_start` seconds.
struct SoundClip {
	std::string path;
	std::optional<int> number;
	double video_start = 0;
};

// What a join hands the sound's writer so that it may copy: the clips' streams and the edit's plan
// in samples of the output's rate.
struct SoundCopyClips {
	std::optional<SoundClip> a, b;
	AudioEditPlan plan;
};

// Where the copied and the encoded packets meet, in samples of the edit (packet times: a packet at
// t decodes to samples t .. t+1023 together with the one before it).
struct SoundCopyPlan {
	CodecParametersPtr par;  // A's stream's parameters, the output stream's
	int64_t seam_in = 0;     // A's packets before it are copied; the encoded ones start there
	int64_t encode_from = 0; // the encoder's first sample: a few frames before seam_in, on its grid
	int64_t seam_out = 0;    // the encoded packets end there; B's packets from it on are copied
	bool copies_b = false;   // false: seam_out is the edit's end, and the encoder goes to it
	int64_t end = 0;         // the edit's last sample + 1
};

// The plan for a join's sound encoded by `encoder` (opened) into muxer `muxer_name`, or none (with
// `why_not`) where the codec, the container or the clips' streams do not allow a copy. Reads the
// packets' times of A's head and B's tail, not their samples.
std::optional<SoundCopyPlan> PlanSoundCopy(const SoundCopyClips& clips, const AVCodecContext& encoder, const char* muxer_name,
                                           std::string* why_not);

// A clip's sound packets in order, each stamped in samples of the edit: its time on the clip's
// timeline plus `shift` (0 for A, the fade's first sample for B), dts equal to pts.
class SoundPackets {
public:
	SoundPackets(const SoundClip& clip, int64_t shift);
	~SoundPackets();
	SoundPackets(const SoundPackets&) = delete;
	SoundPackets& operator=(const SoundPackets&) = delete;

	const AVCodecParameters& parameters() const;
	// The next packet into `packet`, stamped in samples (time base 1/rate); false at the end. A
	// RunError naming the file when it cannot be read.
	bool Next(AVPacket* packet);

private:
	struct State;
	std::unique_ptr<State> state_;
};

}  // namespace tilvane::engine
