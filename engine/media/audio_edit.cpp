// Working out and mixing the joined edit's sound.
#include "engine/media/audio_edit.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tilvane::engine {

int64_t SampleOfFrame(int64_t frame, int rate, const Rational& fps) {
	return av_rescale_rnd(frame, int64_t(rate) * fps.den, fps.num, AV_ROUND_NEAR_INF);
}

AudioEditPlan MakeAudioEditPlan(const AudioEditFrames& edit, int rate, const Rational& fps, int first, int last) {
	AudioEditPlan plan;
	plan.begin = SampleOfFrame(first, rate, fps);
	plan.end = SampleOfFrame(int64_t(last) + 1, rate, fps);
	plan.fade_begin = SampleOfFrame(edit.head, rate, fps);
	plan.fade_end = SampleOfFrame(int64_t(edit.head) + edit.transition_frames, rate, fps);
	// The edit's frame `head` shows A's frame `offset`: A's timeline runs that much ahead.
	plan.a_shift = SampleOfFrame(edit.offset - edit.head, rate, fps);
	return plan;
}

double FadeOutGain(int64_t i, int64_t length) {
	return std::sin(std::numbers::pi / 2 * double(length - 1 - i) / double(length));
}

double FadeInGain(int64_t i, int64_t length) { return std::sin(std::numbers::pi / 2 * double(i) / double(length)); }

int64_t FirstSampleOfA(const AudioEditPlan& plan) { return plan.begin + plan.a_shift; }
int64_t FirstSampleOfB(const AudioEditPlan& plan) { return std::max(plan.begin, plan.fade_begin) - plan.fade_begin; }

AudioEdit::AudioEdit(const AudioEditPlan& plan, int channels, std::unique_ptr<AudioInput> a, std::unique_ptr<AudioInput> b)
    : plan_(plan), channels_(channels), a_(std::move(a)), b_(std::move(b)), next_(plan.begin) {}

void AudioEdit::Read(float* const* planes, int count) {
	int done = 0;
	while (done < count) {
		// One stretch at a time: before the fade, in it, after it.
		const int64_t s = next_;
		const int64_t stop = s < plan_.fade_begin ? plan_.fade_begin : s < plan_.fade_end ? plan_.fade_end : INT64_MAX;
		const int n = int(std::min<int64_t>(count - done, stop - s));
		Mix(planes, done, n);
		done += n;
		next_ += n;
	}
}

// Samples next_ .. next_ + count - 1, all in one stretch, into planes at `at`.
void AudioEdit::Mix(float* const* planes, int at, int count) {
	std::vector<float*> into(static_cast<size_t>(channels_));
	for (int c = 0; c < channels_; ++c) into[size_t(c)] = planes[c] + at;
	const bool hears_a = next_ < plan_.fade_end, hears_b = next_ >= plan_.fade_begin;
	if (hears_a && a_) {
		a_->Read(into.data(), count);
	} else {
		for (float* p : into) std::fill_n(p, count, 0.0f);
	}
	if (!hears_b) return;
	if (!hears_a) {
		if (b_) b_->Read(into.data(), count);
		return;
	}
	// The crossfade: A's samples are in place; B's are mixed in.
	b_samples_.assign(size_t(count) * size_t(channels_), 0.0f);
	std::vector<float*> b_planes(static_cast<size_t>(channels_));
	for (int c = 0; c < channels_; ++c) b_planes[size_t(c)] = b_samples_.data() + size_t(c) * size_t(count);
	if (b_) b_->Read(b_planes.data(), count);
	const int64_t length = plan_.fade_end - plan_.fade_begin;
	for (int i = 0; i < count; ++i) {
		const int64_t k = next_ - plan_.fade_begin + i;
		const double out = FadeOutGain(k, length), in = FadeInGain(k, length);
		for (int c = 0; c < channels_; ++c) {
			into[size_t(c)][i] = float(double(into[size_t(c)][i]) * out + double(b_planes[size_t(c)][i]) * in);
		}
	}
}

}  // namespace tilvane::engine
