// The joined edit's sound without files: where each frame's sound starts, the plan of an edit in
// samples, the mixer's seams and curves (against the gains the ffmpeg command's acrossfade with
// c1=qsin:c2=qsin gives, read from its output), and the encoders' formats.
#include "engine/errors.h"
#include "engine/media/audio_edit.h"
#include "engine/media/audio_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tilvane::engine {
namespace {

TEST(AudioEdit, SampleOfFrame) {
	struct Case {
		int64_t frame;
		int rate;
		Rational fps;
		int64_t sample;
	};
	const Case cases[] = {
	    {0, 48000, {24, 1}, 0},
	    {1, 48000, {24, 1}, 2000},
	    {1, 44100, {24, 1}, 1838},         // 1837.5, a half away from zero
	    {1, 44100, {30000, 1001}, 1471},   // 1471.47
	    {3, 44100, {30000, 1001}, 4414},   // 4414.41
	    {10, 48000, {30000, 1001}, 16016},
	    {1000000, 48000, {30000, 1001}, 1601600000},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(SampleOfFrame(c.frame, c.rate, c.fps), c.sample) << c.frame << " at " << c.rate << ", " << c.fps.num << "/" << c.fps.den;
	}
}

TEST(AudioEdit, PlanInSamples) {
	struct Case {
		const char* name;
		AudioEditFrames frames;
		int first, last;
		AudioEditPlan plan;
	};
	// 48 kHz at 24 frames per second: 2000 samples a frame.
	const Case cases[] = {
	    {"joined edit", {36, 12, 36}, 0, 83, {0, 168000, 72000, 96000, 0}},
	    {"transition only: A runs ahead by its offset", {0, 12, 36}, 0, 11, {0, 24000, 0, 24000, 72000}},
	    {"a range inside the fade", {36, 12, 36}, 40, 50, {80000, 102000, 72000, 96000, 0}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const AudioEditPlan p = MakeAudioEditPlan(c.frames, 48000, Rational{24, 1}, c.first, c.last);
		EXPECT_EQ(p.begin, c.plan.begin);
		EXPECT_EQ(p.end, c.plan.end);
		EXPECT_EQ(p.fade_begin, c.plan.fade_begin);
		EXPECT_EQ(p.fade_end, c.plan.fade_end);
		EXPECT_EQ(p.a_shift, c.plan.a_shift);
	}
}

// A clip's sound as a ramp, so that every output sample tells which clip's sample it is: channel c
// of the clip's sample n is sign x (n + 1 + 1000 c), read on from `first`; silence where `length`
// ends it.
class Ramp : public AudioInput {
public:
	Ramp(float sign, int channels, int64_t first, int64_t length = INT64_MAX) : sign_(sign), channels_(channels), next_(first), length_(length) {}
	void Read(float* const* planes, int count) override {
		for (int i = 0; i < count; ++i, ++next_) {
			for (int c = 0; c < channels_; ++c) planes[c][i] = next_ < length_ ? sign_ * float(next_ + 1 + 1000 * c) : 0.0f;
		}
	}

private:
	float sign_;
	int channels_;
	int64_t next_, length_;
};

// A constant, for the gains alone.
class Level : public AudioInput {
public:
	explicit Level(float v) : v_(v) {}
	void Read(float* const* planes, int count) override { std::fill_n(planes[0], count, v_); }

private:
	float v_;
};

// The edit's samples, read in blocks of `block`.
std::vector<std::vector<float>> Mix(AudioEdit& edit, int channels, int64_t length, int block) {
	std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
	for (int64_t at = 0; at < length; at += block) {
		const int n = int(std::min<int64_t>(block, length - at));
		std::vector<float*> planes;
		for (auto& ch : out) planes.push_back(ch.data() + at);
		edit.Read(planes.data(), n);
	}
	return out;
}

TEST(AudioEdit, SeamsSampleForSample) {
	// 10 samples a frame: A alone for 3 frames, the fade over 2, then B; A's frame 5 under the
	// fade's first (offset 5, head 3), so A runs 20 samples ahead. Read in odd blocks across seams.
	const AudioEditPlan plan = MakeAudioEditPlan({3, 2, 5}, 100, Rational{10, 1}, 0, 7);
	ASSERT_EQ(plan.fade_begin, 30);
	ASSERT_EQ(plan.fade_end, 50);
	ASSERT_EQ(plan.a_shift, 20);
	AudioEdit edit(plan, 2, std::make_unique<Ramp>(1.0f, 2, FirstSampleOfA(plan)), std::make_unique<Ramp>(-1.0f, 2, FirstSampleOfB(plan)));
	const auto out = Mix(edit, 2, plan.length(), 7);
	for (int c = 0; c < 2; ++c) {
		for (int s = 0; s < 30; ++s) EXPECT_EQ(out[size_t(c)][size_t(s)], float(s + 20 + 1 + 1000 * c)) << "A's sample, at " << s;
		for (int s = 50; s < 80; ++s) EXPECT_EQ(out[size_t(c)][size_t(s)], -float(s - 30 + 1 + 1000 * c)) << "B's sample, at " << s;
		// In the fade, A's sample s + 20 and B's s - 30 with the curves' gains.
		for (int s = 30; s < 50; ++s) {
			const double a = s + 20 + 1 + 1000 * c, b = -(s - 30 + 1 + 1000 * c);
			const double want = a * std::sin(M_PI / 2 * (19 - (s - 30)) / 20) + b * std::sin(M_PI / 2 * (s - 30) / 20);
			EXPECT_NEAR(out[size_t(c)][size_t(s)], want, 1e-3) << "at " << s;
		}
	}
}

TEST(AudioEdit, CurvesAsTheFfmpegCommandsCrossfade) {
	// The ffmpeg command's acrossfade=ns=8:c1=qsin:c2=qsin of a constant 1 and silence, and of
	// silence and a constant 1 (read from its output as doubles).
	const double fade_out[8] = {0.9807852804032304, 0.9238795325112867, 0.8314696123025452, 0.7071067811865475,
	                            0.5555702330196022, 0.3826834323650898, 0.19509032201612825, 0.0};
	const double fade_in[8] = {0.0, 0.19509032201612825, 0.3826834323650898, 0.5555702330196022,
	                           0.7071067811865475, 0.8314696123025452, 0.9238795325112867, 0.9807852804032304};
	for (int i = 0; i < 8; ++i) {
		EXPECT_NEAR(FadeOutGain(i, 8), fade_out[i], 1e-15) << i;
		EXPECT_NEAR(FadeInGain(i, 8), fade_in[i], 1e-15) << i;
	}
	// Through the mixer: A alone gives the fade-out curve, B alone the fade-in one, and A's sound
	// is whole before the fade and gone after it (and B's the other way round).
	AudioEditPlan plan;
	plan.begin = 0;
	plan.end = 12;
	plan.fade_begin = 2;
	plan.fade_end = 10;
	for (const bool a_side : {true, false}) {
		AudioEdit edit(plan, 1, a_side ? std::make_unique<Level>(1.0f) : nullptr, a_side ? nullptr : std::make_unique<Level>(1.0f));
		const auto out = Mix(edit, 1, 12, 5);
		for (int s = 0; s < 12; ++s) {
			const double want = s < 2 ? (a_side ? 1 : 0) : s >= 10 ? (a_side ? 0 : 1) : (a_side ? fade_out : fade_in)[s - 2];
			EXPECT_FLOAT_EQ(out[0][size_t(s)], float(want)) << (a_side ? "A" : "B") << " at " << s;
		}
	}
}

TEST(AudioEdit, RangesJoinIntoTheWhole) {
	// The sound of frames 0-6 followed by that of 7-11 is the sound of 0-11, also across the fade,
	// at a rate whose frames are not whole numbers of samples.
	const AudioEditFrames frames{4, 5, 4};
	const Rational fps{30000, 1001};
	const AudioEditPlan whole = MakeAudioEditPlan(frames, 44100, fps, 0, 11);
	AudioEdit all(whole, 1, std::make_unique<Ramp>(1.0f, 1, FirstSampleOfA(whole)), std::make_unique<Ramp>(-1.0f, 1, FirstSampleOfB(whole)));
	const auto expected = Mix(all, 1, whole.length(), 1000);
	std::vector<float> joined;
	for (const auto& [first, last] : {std::pair{0, 6}, std::pair{7, 11}}) {
		const AudioEditPlan part = MakeAudioEditPlan(frames, 44100, fps, first, last);
		AudioEdit edit(part, 1, std::make_unique<Ramp>(1.0f, 1, FirstSampleOfA(part)), std::make_unique<Ramp>(-1.0f, 1, FirstSampleOfB(part)));
		const auto out = Mix(edit, 1, part.length(), 333);
		joined.insert(joined.end(), out[0].begin(), out[0].end());
	}
	EXPECT_EQ(joined, expected[0]);
	EXPECT_EQ(int64_t(joined.size()), SampleOfFrame(12, 44100, fps));
}

TEST(AudioEdit, ShorterSoundEndsInSilence) {
	// B's sound ends 5 samples into the fade; A has none.
	AudioEditPlan plan;
	plan.end = 20;
	plan.fade_begin = 0;
	plan.fade_end = 10;
	AudioEdit edit(plan, 1, nullptr, std::make_unique<Ramp>(1.0f, 1, 0, 5));
	const auto out = Mix(edit, 1, 20, 4);
	for (int s = 0; s < 5; ++s) EXPECT_FLOAT_EQ(out[0][size_t(s)], float((s + 1) * std::sin(M_PI / 2 * s / 10))) << s;
	for (int s = 5; s < 20; ++s) EXPECT_EQ(out[0][size_t(s)], 0.0f) << s;
}

TEST(AudioEncoding, ContainersCodecsAndFormats) {
	struct Case {
		const char* codec;
		AudioFormat wanted;
		AudioFormat format;
		int64_t bit_rate;
	};
	const uint64_t MONO = AV_CH_LAYOUT_MONO, STEREO = AV_CH_LAYOUT_STEREO, SURROUND = AV_CH_LAYOUT_5POINT1;
	const Case cases[] = {
	    {"aac", {48000, 2, STEREO}, {48000, 2, STEREO}, 192000},
	    {"aac", {44100, 1, MONO}, {44100, 1, MONO}, 96000},
	    {"aac", {48000, 6, SURROUND}, {48000, 6, SURROUND}, 576000},
	    {"libopus", {44100, 2, STEREO}, {48000, 2, STEREO}, 128000},  // Opus runs at 48 kHz
	    {"libopus", {22050, 1, MONO}, {24000, 1, MONO}, 64000},
	    {"pcm_s24le", {44100, 2, STEREO}, {44100, 2, STEREO}, 0},
	    {"flac", {96000, 1, MONO}, {96000, 1, MONO}, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.wanted.rate) + " Hz, " + std::to_string(c.wanted.channels) + " channels");
		const AudioEncoding e = ChooseAudioEncoding("out.file", c.codec, c.wanted);
		EXPECT_EQ(e.codec, c.codec);
		EXPECT_EQ(e.format.rate, c.format.rate);
		EXPECT_EQ(e.format.channels, c.format.channels);
		EXPECT_EQ(e.format.mask, c.format.mask);
		EXPECT_EQ(e.bit_rate, c.bit_rate);
	}
	for (const char* bad : {"no-such-encoder", "libx264"}) {
		try {
			ChooseAudioEncoding("out.mp4", bad, {48000, 2, STEREO});
			ADD_FAILURE() << bad << " was taken";
		} catch (const RunError& e) {
			EXPECT_NE(std::string(e.what()).find("'out.mp4'"), std::string::npos) << e.what();
			EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
		}
	}
}

}  // namespace
}  // namespace tilvane::engine
