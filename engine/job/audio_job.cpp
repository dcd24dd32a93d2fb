// Setting up the joined edit's sound.
#include "engine/job/audio_job.h"

#include "engine/media/audio_edit.h"
#include "engine/media/sound_copy.h"

namespace tilvane::engine {

// Opens the sound of each clip that has a start time, settles one output format and hands both
// sources to a mixer for output frames first to last. The encoder is asked for A's format, or B's
// where A gave no source, and the plan and both sources then follow the format it takes. Without
// any source there is no track.
std::optional<AudioTrack> MakeAudioTrack(const AudioRequest& request, const std::string& output, VideoContainer container,
                                         const AudioClip& a, const std::optional<AudioClip>& b, const EditPlan& plan,
                                         const Rational& fps, int first, int last) {
	if (!request.enabled) return std::nullopt;
	std::unique_ptr<AudioSource> a_sound = a.start ? OpenAudio(a.path, request.stream, *a.start) : nullptr;
	std::unique_ptr<AudioSource> b_sound = b && b->start ? OpenAudio(b->path, request.stream, *b->start) : nullptr;
	if (!a_sound && !b_sound) return std::nullopt;
	const AudioFormat wanted = a_sound ? a_sound->format() : b_sound->format();
	AudioTrack track;
	track.encoding = ChooseAudioEncoding(output, request.codec.empty() ? DefaultAudioCodec(container) : request.codec, wanted);
	const AudioFormat& out = track.encoding.format;
	// Sample positions are counted at the encoder's rate, which may differ from the clip's, so the
	// encoding is chosen before the plan is made.
	const AudioEditPlan sound = MakeAudioEditPlan({plan.head, plan.transition_frames, plan.offset}, out.rate, fps, first, last);
	// Both sources are started before the moves into AudioEdit below, which leave these pointers
	// null.
	if (a_sound) a_sound->Start(out, FirstSampleOfA(sound));
	if (b_sound) b_sound->Start(out, FirstSampleOfB(sound));
	track.source = std::make_unique<AudioEdit>(sound, out.channels, std::move(a_sound), std::move(b_sound));
	track.fps = fps;
	track.first_frame = first;
	track.last_frame = last;
	// The clips' streams, for a join that copies their packets outside the crossfade.
	if (a.start) {
		auto clips = std::make_shared<SoundCopyClips>();
		clips->a = SoundClip{a.path, request.stream, *a.start};
		if (b && b->start) clips->b = SoundClip{b->path, request.stream, *b->start};
		clips->plan = sound;
		track.copy = std::move(clips);
	}
	return track;
}

}  // namespace tilvane::engine
