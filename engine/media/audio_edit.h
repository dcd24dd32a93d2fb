// The joined edit's sound, sample for sample: A's sound up to the transition, A fading out while B
// fades in over exactly the transition's frames (equal-power quarter-sine curves), then B's sound.
// A pure plan in samples, worked out once from the edit's frames, and the mixer that follows it.
#pragma once

#include "engine/media/audio_source.h"
#include "engine/media/clip_source.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tilvane::engine {

// The first sample of output frame `frame` at `rate` samples per second and `fps` frames per
// second: frame x rate / fps, to the nearest sample. Every frame's sound starts here, so that the
// sound of a range of frames is exactly that stretch of the whole edit's sound.
int64_t SampleOfFrame(int64_t frame, int rate, const Rational& fps);

// The edit in samples of the output's rate, counted from the whole edit's first sample.
struct AudioEditPlan {
	int64_t begin = 0, end = 0;            // the samples written: the range's frames
	int64_t fade_begin = 0, fade_end = 0;  // the transition's samples
	int64_t a_shift = 0;                   // A's sample under edit sample s is s + a_shift
	// B's sample under edit sample s is s - fade_begin.
	int64_t length() const { return end - begin; }
};

// The edit's frames as the sound follows them: `head` frames of A alone, then `transition_frames`
// frames of the transition, whose first shows A's frame `offset` over B's frame 0.
struct AudioEditFrames {
	int head = 0;
	int transition_frames = 1;
	int offset = 0;
};

// The plan for output frames `first` .. `last` of the edit at `rate` and `fps`.
AudioEditPlan MakeAudioEditPlan(const AudioEditFrames& edit, int rate, const Rational& fps, int first, int last);

// The gains of A (fading out) and B (fading in) at sample `i` of a crossfade of `length` samples:
// sin(pi/2 x (length-1-i)/length) and sin(pi/2 x i/length), the ffmpeg command's acrossfade with
// c1=qsin:c2=qsin.
double FadeOutGain(int64_t i, int64_t length);
double FadeInGain(int64_t i, int64_t length);

// The edit's sound from the plan's first sample on, each clip's sound read only where the edit
// hears it. A clip without sound (null) is silence.
class AudioEdit : public AudioInput {
public:
	// `a` and `b` start at FirstSampleOfA and FirstSampleOfB of their own timelines.
	AudioEdit(const AudioEditPlan& plan, int channels, std::unique_ptr<AudioInput> a, std::unique_ptr<AudioInput> b);
	void Read(float* const* planes, int count) override;

private:
	void Mix(float* const* planes, int at, int count);

	AudioEditPlan plan_;
	int channels_;
	std::unique_ptr<AudioInput> a_, b_;
	int64_t next_;  // the edit's sample Read gives next
	std::vector<float> b_samples_;
};

// The first sample of A's and of B's own timelines the edit reads (B's may be past samples the
// range never hears: reading starts there, where the range first hears B).
int64_t FirstSampleOfA(const AudioEditPlan& plan);
int64_t FirstSampleOfB(const AudioEditPlan& plan);

}  // namespace tilvane::engine
