// The joined edit's sound through tilvane-render, on clips the ffmpeg command makes (A with a
// 440 Hz tone, B with 880 Hz, mono and stereo, 44.1 and 48 kHz, some without sound) and outputs
// read back by the ffmpeg command: against its own acrossfade=c1=qsin:c2=qsin, the tones alone and
// together with the curves' gains, seams to the sample, start times and edit lists, lengths, each
// container's codec, ranges, and the errors.
#include "cli_support.h"
#include "outside_decoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

// ffprobe's values of the first audio stream's entries, such as "codec_name", one per line.
std::string ProbeAudio(const std::string& file, const std::string& entries) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + entries, "-of",
	                                    "default=nw=1:nk=1", file});
	std::string v = r.out;
	while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
	return v;
}

// Sound as the ffmpeg command decodes it: samples as doubles, one vector per channel.
struct Sound {
	int rate = 0;
	std::vector<std::vector<double>> ch;
	int64_t length() const { return ch.empty() ? 0 : int64_t(ch[0].size()); }
};

// The ffmpeg command's sound for `inputs_and_filters` (everything before the output), at `rate` Hz
// with `channels` channels as they come.
Sound FfmpegSound(std::vector<std::string> args, int rate, int channels, const fs::path& raw) {
	args.insert(args.end(), {"-f", "f64le", raw.string()});
	Ffmpeg(args);
	const std::string bytes = ReadBytes(raw);
	Sound s;
	s.rate = rate;
	s.ch.assign(size_t(channels), {});
	const size_t frames = bytes.size() / 8 / size_t(channels);
	for (size_t i = 0; i < frames; ++i) {
		for (int c = 0; c < channels; ++c) {
			double v;
			std::memcpy(&v, bytes.data() + (i * size_t(channels) + size_t(c)) * 8, 8);
			s.ch[size_t(c)].push_back(v);
		}
	}
	return s;
}

// A file's first audio stream, decoded.
Sound ReadSound(const std::string& file) {
	const std::string info = ProbeAudio(file, "sample_rate,channels");
	const int rate = std::atoi(info.c_str());
	const int channels = std::atoi(info.c_str() + info.find('\n') + 1);
	if (rate <= 0 || channels <= 0) throw std::runtime_error(file + " has no sound");
	return FfmpegSound({"-i", file, "-map", "0:a:0"}, rate, channels, file + ".raw");
}

// The amplitude of `hz` in `x` around sample `centre`, over 20 ms under a Hann window (which keeps
// a tone an octave away out of it).
double Amplitude(const std::vector<double>& x, int64_t centre, double hz, int rate) {
	const int64_t half = rate / 100;
	std::complex<double> sum = 0;
	double weights = 0;
	for (int64_t n = centre - half; n < centre + half; ++n) {
		const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(n - centre + half) / double(2 * half));
		const double v = n >= 0 && n < int64_t(x.size()) ? x[size_t(n)] : 0.0;
		sum += w * v * std::polar(1.0, -2 * M_PI * hz * double(n) / rate);
		weights += w;
	}
	return 2 * std::abs(sum) / weights;
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

constexpr int FPS = 24;

class CliAudio : public ::testing::Test {
protected:
	void SetUp() override {
		dir_ = MakeScratchFolder(ScratchName());
		fs::create_directories(dir_ / "out");
	}
	struct ClipSpec {
		std::string name;       // with the container's extension
		double seconds = 2;     // of video, 24 frames a second, 64x36
		int hz = 0;             // the tone; 0: no sound
		int rate = 48000;
		int channels = 1;
		std::string audio_codec = "pcm_s16le";
		std::string video_codec = "ffv1";
		double audio_delay = 0;  // seconds the sound starts after the first frame
		double video_delay = 0;  // seconds the first frame comes after the sound's start
		double sound_seconds = 0;  // of sound; 0: as long as the video
	};
	std::string Clip(const ClipSpec& c) {
		const std::string path = (dir_ / c.name).string();
		const std::string seconds = std::to_string(c.seconds);
		std::vector<std::string> args;
		if (c.video_delay > 0) args = {"-itsoffset", std::to_string(c.video_delay)};
		args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=s=64x36:r=24:d=" + seconds});
		if (c.hz) {
			if (c.audio_delay > 0) args.insert(args.end(), {"-itsoffset", std::to_string(c.audio_delay)});
			args.insert(args.end(), {"-f", "lavfi", "-i",
			                         "sine=f=" + std::to_string(c.hz) + ":r=" + std::to_string(c.rate) +
			                             ":d=" + std::to_string(c.sound_seconds > 0 ? c.sound_seconds : c.seconds),
			                         "-ac", std::to_string(c.channels), "-c:a", c.audio_codec});
		}
		args.insert(args.end(), {"-c:v", c.video_codec, path});
		Ffmpeg(args);
		return path;
	}
	std::string Out(const std::string& name) const { return (dir_ / "out" / name).string(); }
	void Render(std::vector<std::string> args) {
		const CommandResult r = RunRender(args);
		ASSERT_EQ(r.exit_code, 0) << r.err;
	}
	fs::path dir_;
};

TEST_F(CliAudio, AsTheFfmpegCommandsCrossfade) {
	// The edit's sound is the ffmpeg command's acrossfade of A up to the transition's end with B, B
	// resampled and remixed to A's rate and channels first. A is 2 s at 24 frames a second, the
	// transition 12 frames (0.5 s) at A's end.
	struct Case {
		const char* name;
		ClipSpec a, b;
		std::string a_from;  // the ffmpeg command's filters that start A's sound at its first frame
		std::string b_to_a;  // the ffmpeg command's filters that bring B to A's format, in floats as here
		int64_t onset;       // where B's sound starts late, in the output: -1, none
	};
	const Case cases[] = {
	    {"AAC in .mp4 (edit lists): mono 48 kHz, then stereo 44.1 kHz",
	     {"a.mp4", 2, 440, 48000, 1, "aac", "libx264"},
	     {"b.mp4", 2, 880, 44100, 2, "aac", "libx264"},
	     "",
	     "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono", -1},
	    {"PCM in .mkv: stereo 44.1 kHz, then mono 48 kHz starting 0.25 s after its first frame",
	     {"a.mkv", 2, 440, 44100, 2},
	     {"b.mkv", 2, 880, 48000, 1, "pcm_s16le", "ffv1", 0.25},
	     "",
	     "aformat=sample_fmts=fltp,adelay=delays=12000S:all=1,aresample=44100,aformat=sample_fmts=fltp:channel_layouts=stereo",
	     66150 + 11025},
	    {"PCM in .mkv: A's first frame 0.25 s after its sound starts",
	     {"a.mkv", 2, 440, 48000, 1, "pcm_s16le", "ffv1", 0, 0.25, 2.25},
	     {"b.mkv", 2, 880, 48000, 1},
	     "atrim=start_sample=12000,asetpts=PTS-STARTPTS,",
	     "aformat=sample_fmts=fltp", -1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string a = Clip(c.a), b = Clip(c.b);
		Render({"--input", a, "--under", b, "--frames", "12", "--output", Out("j.mov")});
		const Sound out = ReadSound(Out("j.mov"));
		EXPECT_EQ(out.rate, c.a.rate);
		ASSERT_EQ(int(out.ch.size()), c.a.channels);
		// 36 + 12 + 36 frames: 3.5 s.
		EXPECT_EQ(out.length(), c.a.rate * 7 / 2);
		const int64_t fade = c.a.rate / 2;
		const Sound want = FfmpegSound({"-i", a, "-i", b, "-filter_complex",
		                                "[0:a]" + c.a_from + "aformat=sample_fmts=fltp,atrim=end_sample=" + std::to_string(2 * c.a.rate) + "[a];[1:a]" + c.b_to_a +
		                                    "[b];[a][b]acrossfade=ns=" + std::to_string(fade) + ":c1=qsin:c2=qsin"},
		                               c.a.rate, c.a.channels, dir_ / "want.raw");
		ASSERT_GE(want.length(), out.length());
		for (size_t ch = 0; ch < out.ch.size(); ++ch) {
			double worst = 0;
			int64_t at = 0;
			for (int64_t n = 0; n < out.length(); ++n) {
				// The ffmpeg command resamples B's late start with the silence before it; the
				// resampler's filter rings differently for a few samples around a sudden start
				// (a sample too early or late would differ by 0.015 at this tone and level).
				const double d = std::abs(out.ch[ch][size_t(n)] - want.ch[ch][size_t(n)]) * (std::abs(n - c.onset) < 64 ? 0.001 : 1);
				if (d > worst) worst = d, at = n;
			}
			// The output's 24-bit PCM.
			EXPECT_LT(worst, 2.0 / (1 << 23)) << "channel " << ch << ", sample " << at;
		}
	}
}

TEST_F(CliAudio, TonesCurvesAndSeams) {
	// A: 440 Hz, B: 880 Hz, both lossless at the output's rate and channels, so that every sample of
	// the output can be told from the clips' own: A's before the transition, B's after it.
	for (const int rate : {48000, 44100}) {
		for (const int channels : {1, 2}) {
			SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
			const std::string tag = std::to_string(rate) + "_" + std::to_string(channels);
			const std::string a = Clip({"a" + tag + ".mkv", 2, 440, rate, channels});
			const std::string b = Clip({"b" + tag + ".mkv", 2, 880, rate, channels});
			Render({"--input", a, "--under", b, "--frames", "12", "--output", Out("j" + tag + ".mov")});
			const Sound out = ReadSound(Out("j" + tag + ".mov")), sa = ReadSound(a), sb = ReadSound(b);
			ASSERT_EQ(out.rate, rate);
			ASSERT_EQ(int(out.ch.size()), channels);
			ASSERT_EQ(out.length(), int64_t(rate) * 7 / 2);
			const int64_t begin = int64_t(rate) * 3 / 2, end = int64_t(rate) * 2;  // frames 36 and 48
			for (int c = 0; c < channels; ++c) {
				const auto& o = out.ch[size_t(c)];
				int64_t wrong = -1;
				for (int64_t n = 0; n < begin && wrong < 0; ++n) {
					if (std::abs(o[size_t(n)] - sa.ch[size_t(c)][size_t(n)]) > 1e-6) wrong = n;
				}
				EXPECT_EQ(wrong, -1) << "A's sample differs at " << wrong;
				for (int64_t n = end; n < out.length() && wrong < 0; ++n) {
					if (std::abs(o[size_t(n)] - sb.ch[size_t(c)][size_t(n - begin)]) > 1e-6) wrong = n;
				}
				EXPECT_EQ(wrong, -1) << "B's sample differs at " << wrong;

				// The tones' levels, from the clips themselves.
				const double a_level = Amplitude(sa.ch[size_t(c)], rate / 2, 440, rate);
				const double b_level = Amplitude(sb.ch[size_t(c)], rate / 2, 880, rate);
				EXPECT_LT(Db(Amplitude(o, begin / 2, 880, rate) / b_level), -40) << "B's tone before the transition";
				EXPECT_LT(Db(Amplitude(o, (end + out.length()) / 2, 440, rate) / a_level), -40) << "A's tone after it";
				// At the transition's start, middle and end: A at 0, -3 and -inf dB, B the other way
				// round (20 ms around the point: about -30 dB where a curve starts from silence).
				struct Point {
					const char* name;
					int64_t at;
					double a_db, b_db;
				};
				const Point points[] = {{"start", begin, 0, -36}, {"middle", (begin + end) / 2, Db(std::sqrt(0.5)), Db(std::sqrt(0.5))},
				                        {"end", end, -36, 0}};
				for (const Point& p : points) {
					const double a_db = Db(Amplitude(o, p.at, 440, rate) / a_level), b_db = Db(Amplitude(o, p.at, 880, rate) / b_level);
					if (p.a_db > -20) {
						EXPECT_NEAR(a_db, p.a_db, 0.5) << "A at the " << p.name;
					} else {
						EXPECT_LT(a_db, -20) << "A at the " << p.name;
					}
					if (p.b_db > -20) {
						EXPECT_NEAR(b_db, p.b_db, 0.5) << "B at the " << p.name;
					} else {
						EXPECT_LT(b_db, -20) << "B at the " << p.name;
					}
				}
			}
		}
	}
}

TEST_F(CliAudio, ConformedClipsKeepTheirSoundInTime) {
	// Clips conformed to another rate keep their frames' times, and their sound with them: the
	// output's sample n is A's sample n before the transition and B's sample n - (transition's
	// start) after it, at 48 kHz, whatever the rates.
	const std::string a = Clip({"a.mkv", 2, 440, 48000, 1});
	const std::string b = (dir_ / "b25.mkv").string();
	Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=25:d=2", "-f", "lavfi", "-i", "sine=f=880:r=48000:d=2", "-c:v", "ffv1", "-c:a",
	        "pcm_s16le", b});
	const Sound sa = ReadSound(a), sb = ReadSound(b);
	struct Case {
		std::vector<std::string> args;
		int64_t begin, end, length;  // the transition's samples and the output's
	};
	const Case cases[] = {
	    {{}, 72000, 96000, 168000},              // at A's 24 frames a second, B's 25 conformed
	    {{"--fps", "30"}, 76800, 96000, 172800},  // 60 + 60 frames at 30, 12 of them the transition
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.args.empty() ? "A's rate" : "--fps 30");
		std::vector<std::string> args = {"--input", a, "--under", b, "--frames", "12", "--output", Out("j.mov")};
		args.insert(args.end(), c.args.begin(), c.args.end());
		Render(args);
		const Sound out = ReadSound(Out("j.mov"));
		ASSERT_EQ(out.length(), c.length);
		int64_t wrong = -1;
		for (int64_t n = 0; n < c.length && wrong < 0; ++n) {
			if (n >= c.begin && n < c.end) continue;
			const double want = n < c.begin ? sa.ch[0][size_t(n)] : sb.ch[0][size_t(n - c.begin)];
			if (std::abs(out.ch[0][size_t(n)] - want) > 1e-6) wrong = n;
		}
		EXPECT_EQ(wrong, -1) << "the sound differs at sample " << wrong;
	}
}

TEST_F(CliAudio, EachContainersCodecAndLength) {
	const std::string a = Clip({"a.mov", 2, 440, 44100, 2, "aac", "libx264"});
	const std::string b = Clip({"b.mkv", 2, 880, 48000, 1});
	struct Case {
		std::string output;
		std::vector<std::string> args;
		const char* codec;  // "": no sound
		int rate;
	};
	const Case cases[] = {
	    {"j.mp4", {}, "aac", 44100},
	    {"j.mov", {}, "pcm_s24le", 44100},
	    {"j.mkv", {}, "flac", 44100},
	    {"j.webm", {}, "opus", 48000},  // Opus runs at 48 kHz
	    {"c.mov", {"--audio-codec", "pcm_s16le"}, "pcm_s16le", 44100},
	    {"c.mkv", {"--audio-codec", "libopus"}, "opus", 48000},
	    {"n.mp4", {"--no-audio"}, "", 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.output);
		std::vector<std::string> args = {"--input", a, "--under", b, "--frames", "12", "--output", Out(c.output)};
		args.insert(args.end(), c.args.begin(), c.args.end());
		Render(args);
		if (!*c.codec) {
			EXPECT_EQ(ProbeAudio(Out(c.output), "codec_name"), "");
			continue;
		}
		EXPECT_EQ(ProbeAudio(Out(c.output), "codec_name,sample_rate,channels"), std::string(c.codec) + "\n" + std::to_string(c.rate) + "\n2");
		// As long as the video's 84 frames, to the sample. (FFmpeg's reader does not trim the last
		// AAC frame of an .mp4; the container's duration is the length.)
		const int64_t length = int64_t(c.rate) * 7 / 2;
		if (c.output == "j.mp4") {
			EXPECT_EQ(ProbeAudio(Out(c.output), "duration_ts"), std::to_string(length));
		} else {
			EXPECT_EQ(ReadSound(Out(c.output)).length(), length);
		}
	}
	if (::testing::Test::HasFailure()) return;
	// The lossy codecs keep the tones: B's alone at the end, at its level within 1 dB.
	const Sound sb = ReadSound(b);
	const double b_level = Amplitude(sb.ch[0], 24000, 880, 48000);
	for (const char* lossy : {"j.mp4", "j.webm"}) {
		const Sound out = ReadSound(Out(lossy));
		const int64_t at = out.rate * 3;
		EXPECT_NEAR(Db(Amplitude(out.ch[0], at, 880, out.rate) / b_level), Db(std::sqrt(0.5)), 1.0) << lossy << ": B, mono to stereo";
		EXPECT_LT(Db(Amplitude(out.ch[0], at, 440, out.rate) / b_level), -30) << lossy;
	}
}

TEST_F(CliAudio, ClipsWithoutSound) {
	const std::string loud = Clip({"loud.mkv", 2, 880, 44100, 2});
	const std::string silent = Clip({"silent.mkv", 2});
	Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=24", "-frames:v", "1", (dir_ / "still.png").string()});
	const std::string still = (dir_ / "still.png").string();
	const Sound sl = ReadSound(loud);
	struct Case {
		const char* name;
		std::vector<std::string> args;
		int64_t fade_begin;  // at 44.1 kHz; -1: no sound at all
		int64_t length;
	};
	const Case cases[] = {
	    {"a silent A: B's format, silence before the transition", {"--input", silent, "--under", loud}, 66150, 154350},
	    {"a still A: B's sound from the first frame", {"--input", still, "--under", loud}, 0, 88200},
	    {"a silent B: A's sound fades out", {"--input", loud, "--under", silent}, 66150, 154350},
	    {"no B: the effect's frames, A's sound fading out", {"--input", loud}, 0, 22050},
	    {"no clip has sound", {"--input", silent, "--under", still}, -1, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"--frames", "12", "--output", Out("o.mov")});
		Render(args);
		if (c.fade_begin < 0) {
			EXPECT_EQ(ProbeAudio(Out("o.mov"), "codec_name"), "");
			continue;
		}
		const Sound out = ReadSound(Out("o.mov"));
		ASSERT_EQ(out.rate, 44100);
		ASSERT_EQ(out.ch.size(), 2u);
		ASSERT_EQ(out.length(), c.length);
		const bool loud_a = c.args[1] == loud;
		const int64_t fade = 22050;
		for (int64_t n = 0; n < out.length(); ++n) {
			double want;
			const int64_t k = n - c.fade_begin;
			if (loud_a) {
				// A's sound from its frame `offset` (36, or 12 frames before its end alone).
				const int64_t from = c.fade_begin > 0 ? 0 : 66150;
				want = n < c.fade_begin ? sl.ch[0][size_t(n)] : k < fade ? sl.ch[0][size_t(n + from)] * std::sin(M_PI / 2 * double(fade - 1 - k) / fade) : 0;
			} else {
				want = n < c.fade_begin ? 0 : k < fade ? sl.ch[0][size_t(k)] * std::sin(M_PI / 2 * double(k) / fade) : sl.ch[0][size_t(k)];
			}
			if (std::abs(out.ch[0][size_t(n)] - want) > 2e-6) {
				ADD_FAILURE() << "sample " << n << ": " << out.ch[0][size_t(n)] << ", not " << want;
				break;
			}
		}
	}
}

TEST_F(CliAudio, AudioStreamPicksEachClipsStream) {
	// Clips with two audio streams each: 440 and 660 Hz in A, 880 and 1320 Hz in B.
	auto two_streams = [&](const std::string& name, int first_hz, int second_hz) {
		const std::string path = (dir_ / name).string();
		Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=24:d=2", "-f", "lavfi", "-i", "sine=f=" + std::to_string(first_hz) + ":r=48000:d=2",
		        "-f", "lavfi", "-i", "sine=f=" + std::to_string(second_hz) + ":r=48000:d=2", "-map", "0", "-map", "1", "-map", "2", "-c:v",
		        "ffv1", "-c:a", "pcm_s16le", path});
		return path;
	};
	const std::string a = two_streams("a.mkv", 440, 660), b = two_streams("b.mkv", 880, 1320);
	struct Case {
		std::vector<std::string> args;
		int a_hz, b_hz;
	};
	const Case cases[] = {{{}, 440, 880}, {{"--audio-stream", "1"}, 660, 1320}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.a_hz);
		std::vector<std::string> args = {"--input", a, "--under", b, "--frames", "12", "--output", Out("j.mov")};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CommandResult r = RunRender(args);
		ASSERT_EQ(r.exit_code, 0) << r.err;
		// The stream left out is said, unless the user chose.
		for (const std::string& clip : {a, b}) {
			const std::string note = "note: '" + clip + "': has 2 audio streams; its sound is audio stream 0 (pcm_s16le, 1 channel), and "
			                         "audio stream 1 (pcm_s16le, 1 channel) is left out (choose one with --audio-stream)";
			EXPECT_EQ(r.err.find(note) != std::string::npos, c.args.empty()) << r.err;
		}
		const Sound out = ReadSound(Out("j.mov"));
		// ffmpeg's sine source is at 1/8 of full scale; the other stream's tone is absent.
		EXPECT_NEAR(Amplitude(out.ch[0], 36000, c.a_hz, 48000), 0.125, 0.005) << "A's stream";
		EXPECT_NEAR(Amplitude(out.ch[0], 132000, c.b_hz, 48000), 0.125, 0.005) << "B's stream";
		EXPECT_LT(Amplitude(out.ch[0], 36000, c.a_hz == 440 ? 660 : 440, 48000), 0.001);
		EXPECT_LT(Amplitude(out.ch[0], 132000, c.b_hz == 880 ? 1320 : 880, 48000), 0.001);
	}
}

// The MD5 of each packet of the first audio stream, in order.
std::vector<std::string> AudioPackets(const std::string& file) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=data_hash",
	                                    "-show_data_hash", "MD5", "-of", "csv=p=0", file});
	std::vector<std::string> hashes;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);) {
		if (const size_t at = line.find("MD5:"); at != std::string::npos) hashes.push_back(line.substr(at + 4));
	}
	return hashes;
}

TEST_F(CliAudio, CopiedJoinCopiesTheSoundOutsideTheCrossfade) {
	// H.264 clips the join copies around the transition, with AAC sound that goes on a second past
	// the pictures (so that the edit's end is no edge of the sound), or stops a second before. A's packets are copied up to a
	// seam at most three AAC frames (1024 samples) before the fade; B's from a seam at most three
	// after it where B's frames fall on A's grid in the edit (one track has one grid), else the
	// encoder goes on to the end. Either way the sound is the fully encoded join's within the
	// encoder's noise (no click at a seam, nothing shifted by a sample), as long as the video to
	// the sample, and it decodes clean outside.
	const auto clip = [&](const std::string& name, const char* pattern, int hz, int rate, int seconds = 5) {
		const std::string sine = "sine=f=" + std::to_string(hz) + ":r=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
		Ffmpeg({"-f", "lavfi", "-i", std::string(pattern) + "=s=64x36:r=25:d=4", "-f", "lavfi", "-i", sine, "-c:v", "libx264", "-preset",
		        "medium", "-crf", "18", "-g", "20", "-bf", "3", "-pix_fmt", "yuv420p", "-c:a", "aac", (dir_ / name).string()});
		return (dir_ / name).string();
	};
	const std::string a44 = clip("a44.mp4", "testsrc2", 440, 44100), a48 = clip("a48.mp4", "testsrc2", 440, 48000),
	                  a48_short = clip("a48-short.mp4", "testsrc2", 440, 48000, 3), b48 = clip("b48.mp4", "testsrc", 880, 48000),
	                  b48_short = clip("b48-short.mp4", "testsrc", 880, 48000, 3);
	struct Case {
		const char* name;
		const std::string& a;
		int frames;     // the transition's; A's 100 frames less these go before it
		int rate;       // A's, the output's
		bool copies_b;  // 1920 samples a frame at 48 kHz: B's frames fall on A's grid when A's head is 8k frames
		int a_sound = 5;  // seconds of A's sound
		bool b_short = false;  // B's sound 3 s, its pictures 4 s
	};
	const Case cases[] = {
	    {"B resampled to A's 44.1 kHz: encoded", a44, 12, 44100, false},
	    {"B's frames on A's grid: both copied", a48, 12, 48000, true},
	    {"B's frames off A's grid by 768 samples: encoded", a48, 10, 48000, false},
	    // The seam at A's last whole frame; from there the encoder has A's last samples and silence.
	    {"A's sound ending 0.52 s before the transition", a48_short, 12, 48000, true, 3},
	    // B's sound must reach the edit's end to be copied; after it, silence, encoded.
	    {"B's sound ending before the edit", a48, 12, 48000, false, 5, true},
	};
	OutsideDecoders decoders;
	for (const Case& c : cases) {
		const std::string& b = c.b_short ? b48_short : b48;
		const std::vector<std::string> b_packets = AudioPackets(b);
		SCOPED_TRACE(c.name);
		const std::string tag = std::to_string(c.rate) + "-" + std::to_string(c.frames) + "-" + std::to_string(c.a_sound) + "-" +
		                        fs::path(b).stem().string();
		const std::string copied = Out("copied-" + tag + ".mp4"), encoded = Out("encoded-" + tag + ".mp4");
		const std::vector<std::string> join = {"--input", c.a, "--under", b, "--frames", std::to_string(c.frames)};
		std::vector<std::string> args = join;
		args.insert(args.end(), {"--output", copied});
		const CommandResult r = RunRender(args);
		ASSERT_EQ(r.exit_code, 0) << r.err;
		ASSERT_NE(r.out.find("copied"), std::string::npos) << r.out;
		ASSERT_EQ(r.out.find("none copied"), std::string::npos) << r.out;
		args = join;
		args.insert(args.end(), {"--reencode", "--output", encoded});
		Render(args);

		const int total = 200 - c.frames, per_frame = c.rate / 25;
		const int64_t fade_begin = int64_t(100 - c.frames) * per_frame, fade_end = int64_t(100) * per_frame, end = int64_t(total) * per_frame;
		EXPECT_EQ(ProbeAudio(copied, "duration_ts"), std::to_string(end));

		// The packets: A's first ones (its priming packet, at -1024, and those up to the seam), and B's
		// last ones (B's packet at t is the edit's at fade_begin + t; the last is cut at the edit's end).
		const std::vector<std::string> out_packets = AudioPackets(copied), a_packets = AudioPackets(c.a);
		size_t head = 0;
		while (head < out_packets.size() && head < a_packets.size() && out_packets[head] == a_packets[head]) ++head;
		EXPECT_GE(int64_t(head), (std::min<int64_t>(fade_begin - 3 * 1024, int64_t(c.a_sound) * c.rate - 2048)) / 1024 + 1) << "A's packets copied";
		size_t tail = 0;  // B's packets before the edit's end that the output ends with
		const size_t b_end = std::min(b_packets.size(), size_t((end - fade_begin + 1024 + 1023) / 1024));
		while (tail < out_packets.size() && tail < b_end && out_packets[out_packets.size() - 1 - tail] == b_packets[b_end - 1 - tail]) ++tail;
		if (c.copies_b) {
			EXPECT_GE(int64_t(tail), (end - fade_end - 3 * 1024) / 1024) << "B's packets copied";
		} else {
			EXPECT_EQ(tail, 0u) << "B's sound encoded";
		}

		// The samples: as the full path's, which encodes them all, within the encoder's noise (the
		// first and last two frames aside, where the tone starts or is cut abruptly, which two
		// encodings smear differently).
		const Sound out = ReadSound(copied), full = ReadSound(encoded);
		ASSERT_GE(out.length(), end);
		ASSERT_GE(full.length(), end);
		double worst = 0;
		int64_t worst_at = 0;
		for (int64_t n = 2048; n < end - 2048; ++n) {
			for (size_t ch = 0; ch < out.ch.size(); ++ch) {
				const double d = std::abs(out.ch[ch][size_t(n)] - full.ch[ch][size_t(n)]);
				if (d > worst) worst = d, worst_at = n;
			}
		}
		EXPECT_LT(worst, 0.01) << "at sample " << worst_at << " (the fade is " << fade_begin << " to " << fade_end << ")";
		decoders.Check(copied, total);
	}
	decoders.PlayInChromium(dir_);
}

TEST_F(CliAudio, GapsInTheSoundAreSilence) {
	// B's sound jumps 12000 samples (0.25 s) ahead at its sample 24576: the samples after the jump
	// keep their timestamps' place, with silence before them.
	const std::string a = Clip({"a.mkv", 2, 440, 48000, 1});
	const std::string b = (dir_ / "gap.mkv").string();
	Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=24:d=2", "-f", "lavfi", "-i", "sine=f=880:r=48000:d=2", "-af",
	        "asetpts='if(gte(N,24576),PTS+12000,PTS)'", "-c:v", "ffv1", "-c:a", "pcm_s16le", b});
	Render({"--input", a, "--under", b, "--frames", "12", "--output", Out("j.mov")});
	const Sound out = ReadSound(Out("j.mov")), sb = ReadSound(b);  // the ffmpeg command's decoding closes the gap
	ASSERT_EQ(out.length(), 168000);
	for (int64_t n = 96000; n < out.length(); ++n) {
		const int64_t t = n - 72000;  // B's own timeline
		const double want = t < 24576 ? sb.ch[0][size_t(t)] : t < 36576 ? 0.0 : sb.ch[0][size_t(t - 12000)];
		if (std::abs(out.ch[0][size_t(n)] - want) > 1e-6) {
			ADD_FAILURE() << "B's sample " << t << ": " << out.ch[0][size_t(n)] << ", not " << want;
			break;
		}
	}
}

TEST_F(CliAudio, TransitionOnlyAndRangesAreStretchesOfTheWhole) {
	const std::string a = Clip({"a.mkv", 2, 440, 48000, 1});
	const std::string b = Clip({"b.mkv", 2, 880, 44100, 2});
	const std::vector<std::string> edit = {"--input", a, "--under", b, "--frames", "12"};
	auto with = [&](std::vector<std::string> more) {
		more.insert(more.begin(), edit.begin(), edit.end());
		return more;
	};
	Render(with({"--output", Out("whole.mov")}));
	const Sound whole = ReadSound(Out("whole.mov"));
	struct Case {
		std::vector<std::string> args;
		int64_t from, to;  // the whole edit's samples
	};
	const Case cases[] = {
	    {{"--transition-only"}, 72000, 96000},
	    {{"--range", "0-40"}, 0, 82000},
	    {{"--range", "41-83"}, 82000, 168000},
	    {{"--range", "40-40"}, 80000, 82000},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.args.back());
		std::vector<std::string> args = with(c.args);
		args.insert(args.end(), {"--output", Out("part.mov")});
		Render(args);
		const Sound part = ReadSound(Out("part.mov"));
		ASSERT_EQ(part.length(), c.to - c.from);
		const std::vector<double> stretch(whole.ch[0].begin() + c.from, whole.ch[0].begin() + c.to);
		EXPECT_TRUE(part.ch[0] == stretch) << "not the whole edit's samples " << c.from << " to " << c.to;
	}
}

TEST_F(CliAudio, Errors) {
	const std::string a = Clip({"a.mov", 1, 440, 48000, 1, "aac"});
	const std::string b = Clip({"b.mkv", 1, 880, 48000, 1});
	// A damaged audio stream: some of A's AAC packets overwritten where the file keeps them.
	const CommandResult packets = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size",
	                                          "-of", "csv=p=0", a});
	std::string damaged = ReadBytes(a);
	int n = 0;
	for (size_t at = 0; at < packets.out.size(); ++n) {
		const long size = std::atol(packets.out.c_str() + at), pos = std::atol(packets.out.c_str() + packets.out.find(',', at) + 1);
		if (n >= 20 && n < 30) {
			for (long i = 0; i < size; ++i) damaged[size_t(pos + i)] = char((i * 151 + n * 89) & 0xff);
		}
		at = packets.out.find('\n', at);
		at = at == std::string::npos ? packets.out.size() : at + 1;
	}
	ASSERT_GT(n, 30);
	WriteBytes(dir_ / "damaged.mov", damaged);
	const std::string bad = (dir_ / "damaged.mov").string();
	// A sound that drops from two channels to one part-way: two MPEG-TS files end to end.
	for (const int channels : {2, 1}) {
		Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x36:r=24:d=1", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=1", "-ac", std::to_string(channels),
		        "-c:v", "libx264", "-c:a", "aac", "-output_ts_offset", std::to_string(2 - channels), (dir_ / ("part" + std::to_string(channels) + ".ts")).string()});
	}
	WriteBytes(dir_ / "change.ts", ReadBytes(dir_ / "part2.ts") + ReadBytes(dir_ / "part1.ts"));
	const std::string change = (dir_ / "change.ts").string();

	struct Case {
		std::vector<std::string> args;
		const char* output;
		int exit_code;
		const char* message;
	};
	const Case cases[] = {
	    {{"--audio-codec", "aac"}, "x.png", 2, "--audio-codec needs a video --output"},
	    {{"--audio-stream", "0"}, "x_#.exr", 2, "--audio-stream needs a video --output"},
	    {{"--no-audio", "--audio-codec", "aac"}, "x.mov", 2, "--no-audio cannot be used with --audio-codec"},
	    {{"--audio-stream", "x"}, "x.mov", 2, "--audio-stream: 'x' is not a whole number"},
	    {{"--audio-stream", "1"}, "x.mov", 1, "a.mov': --audio-stream 1: the file has 1 audio stream (0 to 0)"},
	    {{"--audio-codec", "nosuch"}, "x.mov", 1, "x.mov': this FFmpeg has no encoder 'nosuch'"},
	    {{"--audio-codec", "ffv1"}, "x.mov", 1, "x.mov': encoder 'ffv1' is not an audio encoder"},
	    {{"--audio-codec", "pcm_s24le"}, "x.mp4", 1, "x.mp4': a .mp4 file cannot hold pcm_s24le sound"},
	    {{"--audio-codec", "aac"}, "x.webm", 1, "x.webm': a .webm file cannot hold aac sound"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		std::vector<std::string> args = {"--input", a, "--under", b, "--frames", "4", "--output", Out(c.output)};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_TRUE(ListFolder(dir_ / "out").empty());
	}
	// Found part-way, after frames and sound have been written: an error naming the file and the
	// stream, and nothing left.
	struct PartWay {
		std::string input, output;
		const char* message;
	};
	const PartWay part_way[] = {
	    {bad, "d.mov", "damaged.mov': audio stream 0 (aac) cannot be decoded"},
	    {bad, "d.mp4", "damaged.mov': audio stream 0 (aac) cannot be decoded"},
	    {change, "c.mov", "change.ts': audio stream 0 (aac) changes from 48000 Hz, 2 channels to 48000 Hz, 1 channel part-way"},
	};
	for (const PartWay& c : part_way) {
		SCOPED_TRACE(c.message);
		const CommandResult r = RunRender({"--input", c.input, "--under", b, "--frames", "4", "--output", Out(c.output)});
		EXPECT_EQ(r.exit_code, 1) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_TRUE(ListFolder(dir_ / "out").empty());
	}
}

}  // namespace
}  // namespace tilvane::clitest
