// tilvane-render on clips the tests make themselves: image sequences written here, videos written by
// the ffmpeg command, outputs read back both by the ffmpeg command and by tilvane-render. The joined
// edit's length, timing and pixels (the composite worked out here in exact integers), lossless FFV1
// round trips, alpha through ProRes 4444 and VP9, YUV matrices and ranges, ranges of a render, and
// the errors, each leaving no partial file.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

constexpr int W = 64, H = 36;

// ffprobe's value of one stream entry (with -count_frames), such as "nb_read_frames".
std::string Probe(const fs::path& file, const std::string& entry) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
	                                    "stream=" + entry + ":stream_tags=" + entry, "-of", "default=nw=1:nk=1", file.string()});
	std::string v = r.out;
	while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
	return v;
}

// Every frame of a video decoded by the ffmpeg command to RGBA samples, 8 or 16 bits, one vector
// per frame. `decoder` names a decoder to use ("libvpx-vp9" keeps VP9's alpha).
std::vector<std::vector<uint16_t>> Decode(const fs::path& file, int bits, const std::string& decoder = "") {
	const fs::path raw = file.string() + ".raw";
	std::vector<std::string> args;
	if (!decoder.empty()) args = {"-c:v", decoder};
	args.insert(args.end(), {"-i", file.string(), "-f", "rawvideo", "-pix_fmt", bits == 16 ? "rgba64le" : "rgba", raw.string()});
	Ffmpeg(args);
	const std::string bytes = ReadBytes(raw);
	const size_t samples = size_t(W) * H * 4, frame_bytes = samples * (bits == 16 ? 2 : 1);
	std::vector<std::vector<uint16_t>> frames;
	for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) {
		std::vector<uint16_t> f(samples);
		for (size_t i = 0; i < samples; ++i) {
			const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
			f[i] = bits == 16 ? uint16_t(p[2 * i] | p[2 * i + 1] << 8) : p[i];
		}
		frames.push_back(std::move(f));
	}
	return frames;
}

// Clip A's frame f: colour changing with x, y and f; alpha 128..255 so the composite shows.
TestImage FrameA(int f, int w = W, int h = H) {
	TestImage image;
	image.width = w;
	image.height = h;
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			image.rgba.insert(image.rgba.end(), {uint16_t((x * 4 + f * 20) % 256), uint16_t(y * 7 % 256),
			                                     uint16_t((x + y + f * 30) % 256), uint16_t(128 + (x * 2 + y) % 128)});
		}
	}
	return image;
}

// Clip B's frame f: other colours, alpha 160..255.
TestImage FrameB(int f) {
	TestImage image;
	image.width = W;
	image.height = H;
	for (int y = 0; y < H; ++y) {
		for (int x = 0; x < W; ++x) {
			image.rgba.insert(image.rgba.end(), {uint16_t(255 - f * 15), uint16_t(x * 3 % 256), uint16_t((y * 5 + f) % 256),
			                                     uint16_t(160 + (x + y) % 96)});
		}
	}
	return image;
}

std::string Numbered(const fs::path& folder, const std::string& stem, int n, int digits = 4) {
	std::string number = std::to_string(n);
	number.insert(0, size_t(std::max(0, digits - int(number.size()))), '0');
	return (folder / (stem + number + ".png")).string();
}

// v is the nearest whole number to n / d (n, d >= 0, d > 0); at an exact half either neighbour.
bool Nearest(long long n, long long d, int v) {
	const long long floor = n / d, twice_rem = 2 * (n % d);
	if (twice_rem < d) return v == floor;
	if (twice_rem > d) return v == floor + 1;
	return v == floor || v == floor + 1;
}

// The 8-bit "over" of t on b in exact integers: alpha*255 = (At*255 + Ab*(255-At)) / 255 and
// colour = (cT*At*255 + cB*Ab*(255-At)) / (At*255 + Ab*(255-At)); transparent black where
// nothing covers.
::testing::AssertionResult IsOver(const uint16_t* out, const uint16_t* t, const uint16_t* b) {
	const long long at = t[3], ab = b[3];
	const long long weight = at * 255 + ab * (255 - at);
	if (weight == 0) {
		if (out[0] || out[1] || out[2] || out[3]) return ::testing::AssertionFailure() << "not transparent black";
		return ::testing::AssertionSuccess();
	}
	if (!Nearest(weight, 255, out[3])) return ::testing::AssertionFailure() << "alpha " << out[3];
	for (int c = 0; c < 3; ++c) {
		if (!Nearest(t[c] * at * 255 + b[c] * ab * (255 - at), weight, out[c])) {
			return ::testing::AssertionFailure() << "channel " << c << ": " << out[c] << " from " << t[c] << "/" << at << " over "
			                                     << b[c] << "/" << ab;
		}
	}
	return ::testing::AssertionSuccess();
}

class CliClips : public ::testing::Test {
protected:
	void SetUp() override {
		dir_ = MakeScratchFolder(ScratchName());
		fs::create_directories(dir_ / "a");
		fs::create_directories(dir_ / "b");
		fs::create_directories(dir_ / "out");
	}
	// Clip A: `frames` PNG files numbered from 1001.
	std::string SequenceA(int frames = 10) {
		for (int f = 0; f < frames; ++f) WriteRgbaPng(Numbered(dir_ / "a", "a_", 1001 + f), FrameA(f));
		return (dir_ / "a" / "a_####.png").string();
	}
	// Clip B: `frames` frames at 25 per second, FFV1 in Matroska (lossless RGBA) by the ffmpeg command.
	std::string VideoB(int frames = 8, const std::string& name = "b") {
		fs::create_directories(dir_ / name);
		for (int f = 0; f < frames; ++f) WriteRgbaPng(Numbered(dir_ / name, "b_", f, 2), FrameB(f));
		const std::string out = (dir_ / (name + ".mkv")).string();
		Ffmpeg({"-framerate", "25", "-i", (dir_ / name / "b_%02d.png").string(), "-c:v", "ffv1", "-pix_fmt", "bgra", out});
		return out;
	}
	std::string Out(const std::string& name) const { return (dir_ / "out" / name).string(); }
	void Render(const std::vector<std::string>& args) {
		const CommandResult r = RunRender(args);
		ASSERT_EQ(r.exit_code, 0) << r.err;
	}
	fs::path dir_;
};

TEST_F(CliClips, JoinedEditFramesAndComposite) {
	const std::string a = SequenceA(10), b = VideoB(8);
	// 3 frames of A, 4 transition frames over B's 0..3, then B's 4..7.
	Render({"--input", a, "--under", b, "--frames", "4", "--offset", "3", "--output", Out("j_####.png")});
	std::vector<std::string> expected;
	for (int i = 0; i < 11; ++i) expected.push_back("j_" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".png");
	ASSERT_EQ(ListFolder(dir_ / "out"), expected);
	for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadRgbaPng(Out(expected[size_t(i)])).rgba, FrameA(i).rgba) << "A's frame " << i;
	for (int i = 7; i < 11; ++i) EXPECT_EQ(ReadRgbaPng(Out(expected[size_t(i)])).rgba, FrameB(i - 3).rgba) << "B's frame " << i - 3;

	// Transition frame k: the effect alone on A's frame 3 + k at frame k of 4 (Completion 0..1),
	// composited here.
	for (int k = 0; k < 4; ++k) {
		SCOPED_TRACE("transition frame " + std::to_string(k));
		const std::string effect = (dir_ / ("effect_" + std::to_string(k) + "_#.png")).string();
		Render({"--input", Numbered(dir_ / "a", "a_", 1004 + k), "--frames", "4", "--completion", "0..1", "--range",
		        std::to_string(k) + "-" + std::to_string(k), "--output", effect});
		const TestImage top = ReadRgbaPng((dir_ / ("effect_" + std::to_string(k) + "_" + std::to_string(k) + ".png")).string());
		const TestImage under = FrameB(k);
		const TestImage out = ReadRgbaPng(Out(expected[size_t(3 + k)]));
		const TestImage layer = FrameA(3 + k);
		int partly = 0;
		for (int y = 0; y < H; ++y) {
			for (int x = 0; x < W; ++x) {
				ASSERT_TRUE(IsOver(out.At(x, y), top.At(x, y), under.At(x, y))) << "at " << x << "," << y;
				partly += top.At(x, y)[3] != 0 && top.At(x, y)[3] != layer.At(x, y)[3];
			}
		}
		if (k == 1 || k == 2) {
			EXPECT_GT(partly, 0) << "the transition should be under way";
		}
	}

	// The same edit as a lossless video: B's rate, 11 frames at i / 25 s, read by the ffmpeg command.
	Render({"--input", a, "--under", b, "--frames", "4", "--offset", "3", "--output", Out("j.mkv")});
	EXPECT_EQ(Probe(Out("j.mkv"), "r_frame_rate"), "25/1");
	EXPECT_EQ(Probe(Out("j.mkv"), "nb_read_frames"), "11");
	const CommandResult times = RunProgram({"ffprobe", "-v", "error", "-show_entries", "frame=best_effort_timestamp_time", "-of",
	                                        "csv=p=0", Out("j.mkv")});
	double t = 0;
	int n = 0;
	for (size_t at = 0; at < times.out.size(); ++n) {
		t = std::atof(times.out.c_str() + at);
		EXPECT_NEAR(t, n / 25.0, 1e-3) << "frame " << n;
		at = times.out.find('\n', at);
		at = at == std::string::npos ? times.out.size() : at + 1;
	}
	EXPECT_EQ(n, 11);
	const auto decoded = Decode(Out("j.mkv"), 8);
	ASSERT_EQ(decoded.size(), 11u);
	for (int i = 0; i < 11; ++i) EXPECT_EQ(decoded[size_t(i)], ReadRgbaPng(Out(expected[size_t(i)])).rgba) << "frame " << i;
}

TEST_F(CliClips, OutputLengths) {
	const std::string a = SequenceA(10), b = VideoB(8);
	WriteRgbaPng(dir_ / "still_a.png", FrameA(0));
	WriteRgbaPng(dir_ / "still_b.png", FrameB(0));
	const std::string still_a = (dir_ / "still_a.png").string(), still_b = (dir_ / "still_b.png").string();
	struct Case {
		const char* name;
		std::vector<std::string> args;
		size_t frames;
	};
	const Case cases[] = {
	    {"two stills: the transition alone", {"--input", still_a, "--under", still_b, "--frames", "5"}, 5},
	    {"default offset: A's length - N", {"--input", a, "--under", b, "--frames", "4"}, 6 + 4 + 4},
	    {"transition only", {"--input", a, "--under", b, "--frames", "4", "--transition-only"}, 4},
	    {"still A: the transition first", {"--input", still_a, "--under", b, "--frames", "4"}, 4 + 4},
	    {"still B: nothing after the transition", {"--input", a, "--under", still_b, "--frames", "4"}, 6 + 4},
	    {"no B: the effect's frames", {"--input", a, "--frames", "4"}, 4},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		fs::remove_all(dir_ / "out");
		fs::create_directories(dir_ / "out");
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"--output", Out("f_####.png")});
		Render(args);
		EXPECT_EQ(ListFolder(dir_ / "out").size(), c.frames);
	}
}

// FFV1 keeps every sample at 8 and 16 bits: the ffmpeg command reads back what the PNG output holds,
// and so does tilvane-render reading its own file.
TEST_F(CliClips, Ffv1RoundTripsAreLossless) {
	for (const int bits : {8, 16}) {
		SCOPED_TRACE(std::to_string(bits) + " bits");
		fs::remove_all(dir_ / "out");
		fs::create_directories(dir_ / "out");
		for (int f = 0; f < 3; ++f) {
			TestImage image = FrameA(f);
			image.bits = bits;
			// 16-bit samples that no 8-bit value gives.
			if (bits == 16) {
				for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = uint16_t(image.rgba[i] * 251 + i % 97);
			}
			WriteRgbaPng(Numbered(dir_ / "a", "r_", f), image);
		}
		const std::string depth = std::to_string(bits);
		const std::vector<std::string> common = {"--input", (dir_ / "a" / "r_####.png").string(), "--depth", depth, "--frames", "3",
		                                         "--offset", "0", "--completion", "0.2..0.6"};
		auto with = [&](std::vector<std::string> more) {
			std::vector<std::string> args = common;
			args.insert(args.end(), more.begin(), more.end());
			return args;
		};
		Render(with({"--output", Out("r.mkv")}));
		Render(with({"--output", Out("r_####.png")}));
		EXPECT_EQ(Probe(Out("r.mkv"), "codec_name"), "ffv1");
		const auto decoded = Decode(Out("r.mkv"), bits);
		ASSERT_EQ(decoded.size(), 3u);
		for (int f = 0; f < 3; ++f) {
			const TestImage png = ReadRgbaPng(Numbered(dir_ / "out", "r_", f));
			EXPECT_EQ(decoded[size_t(f)], png.rgba) << "frame " << f;
		}
		Render({"--input", Out("r.mkv"), "--depth", depth, "--frames", "3", "--offset", "0", "--output", Out("back_####.png")});
		for (int f = 0; f < 3; ++f) {
			EXPECT_EQ(ReadRgbaPng(Numbered(dir_ / "out", "back_", f)).rgba, ReadRgbaPng(Numbered(dir_ / "out", "r_", f)).rgba)
			    << "frame " << f;
		}
	}
}

// Alpha through the lossy codecs, within each one's precision, as the ffmpeg command decodes it.
TEST_F(CliClips, AlphaSurvivesProResAndVp9) {
	const std::string a = SequenceA(3);
	struct Case {
		const char* file;
		const char* decoder;
		int max_alpha_error;  // 8-bit levels
		double mean_alpha_error, mean_colour_error;  // colour where alpha is above 32
	};
	const Case cases[] = {
	    {"x.mov", "", 1, 0.5, 1.0},
	    {"x.webm", "libvpx-vp9", 24, 3.0, 12.0},
	};
	Render({"--input", a, "--frames", "3", "--completion", "0.5", "--output", Out("x_####.png")});
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file);
		Render({"--input", a, "--frames", "3", "--completion", "0.5", "--output", Out(c.file)});
		const auto decoded = Decode(Out(c.file), 8, c.decoder);
		ASSERT_EQ(decoded.size(), 3u);
		for (int f = 0; f < 3; ++f) {
			const TestImage png = ReadRgbaPng(Numbered(dir_ / "out", "x_", f));
			double alpha_error = 0, colour_error = 0;
			int worst_alpha = 0, coloured = 0;
			for (size_t i = 0; i < png.rgba.size(); i += 4) {
				const int da = std::abs(int(decoded[size_t(f)][i + 3]) - int(png.rgba[i + 3]));
				alpha_error += da;
				worst_alpha = std::max(worst_alpha, da);
				if (png.rgba[i + 3] > 32) {
					++coloured;
					for (int ch = 0; ch < 3; ++ch) colour_error += std::abs(int(decoded[size_t(f)][i + ch]) - int(png.rgba[i + ch])) / 3.0;
				}
			}
			EXPECT_LE(worst_alpha, c.max_alpha_error) << "frame " << f;
			EXPECT_LE(alpha_error / double(png.rgba.size() / 4), c.mean_alpha_error) << "frame " << f;
			ASSERT_GT(coloured, 0);
			EXPECT_LE(colour_error / coloured, c.mean_colour_error) << "frame " << f;
		}
	}
	EXPECT_EQ(Probe(Out("x.mov"), "codec_tag_string"), "ap4h");
	EXPECT_EQ(Probe(Out("x.webm"), "alpha_mode"), "1");
	// Without alpha, a frame is flattened over black.
	Render({"--input", a, "--frames", "3", "--completion", "0.5", "--output", Out("x.mp4")});
	EXPECT_EQ(Probe(Out("x.mp4"), "pix_fmt"), "yuv420p");
	const auto flat = Decode(Out("x.mp4"), 8);
	ASSERT_EQ(flat.size(), 3u);
	const TestImage png = ReadRgbaPng(Numbered(dir_ / "out", "x_", 0));
	double error = 0;
	for (size_t i = 0; i < png.rgba.size(); i += 4) error += std::abs(int(flat[0][i]) - std::lround(png.rgba[i] * png.rgba[i + 3] / 255.0));
	EXPECT_LE(error / (png.rgba.size() / 4), 10.0);
}

// Every frame of a video decoded by the ffmpeg command to raw samples of `pix_fmt`, `frame_bytes`
// each, one string per frame.
std::vector<std::string> DecodeRaw(const fs::path& file, const std::string& pix_fmt, size_t frame_bytes) {
	const fs::path raw = file.string() + "." + pix_fmt + ".raw";
	Ffmpeg({"-i", file.string(), "-f", "rawvideo", "-pix_fmt", pix_fmt, raw.string()});
	const std::string bytes = ReadBytes(raw);
	std::vector<std::string> frames;
	for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) frames.push_back(bytes.substr(at, frame_bytes));
	return frames;
}

// A-only and B-only frames of a joined video go from the decoded YUV picture to the encoder, without
// the round trip through RGB: exact through lossless H.264 (which no round trip through RGB gives),
// within ProRes's precision and opaque in a .mov; a source with alpha is still flattened over black
// in an .mp4.
TEST_F(CliClips, UnchangedFramesSkipTheRoundTripThroughRgb) {
	const std::string seq_a = SequenceA(10), seq_b = VideoB(8);
	const std::string a = (dir_ / "a420.mkv").string(), b = (dir_ / "b420.mkv").string();
	Ffmpeg({"-framerate", "25", "-start_number", "1001", "-i", (dir_ / "a" / "a_%04d.png").string(), "-c:v", "ffv1", "-pix_fmt", "yuv420p", a});
	Ffmpeg({"-i", seq_b, "-c:v", "ffv1", "-pix_fmt", "yuv420p", b});
	// 6 frames of A, 4 transition frames, then B's 4..7.
	const std::vector<std::string> join = {"--input", a, "--under", b, "--frames", "4"};
	const size_t yuv420 = size_t(W) * H * 3 / 2;
	const auto frames_a = DecodeRaw(a, "yuv420p", yuv420), frames_b = DecodeRaw(b, "yuv420p", yuv420);
	ASSERT_EQ(frames_a.size(), 10u);
	ASSERT_EQ(frames_b.size(), 8u);

	auto args = join;
	args.insert(args.end(), {"--crf", "0", "--output", Out("lossless.mp4")});
	Render(args);
	const auto lossless = DecodeRaw(Out("lossless.mp4"), "yuv420p", yuv420);
	ASSERT_EQ(lossless.size(), 14u);
	for (int i = 0; i < 6; ++i) EXPECT_TRUE(lossless[size_t(i)] == frames_a[size_t(i)]) << "A's frame " << i;
	for (int i = 10; i < 14; ++i) EXPECT_TRUE(lossless[size_t(i)] == frames_b[size_t(i - 6)]) << "B's frame " << i - 6;

	// ProRes 4444: luma within the codec's precision of the source's (10-bit levels), alpha opaque.
	args = join;
	args.insert(args.end(), {"--output", Out("x.mov")});
	Render(args);
	const size_t plane = size_t(W) * H;
	const auto prores = DecodeRaw(Out("x.mov"), "yuva444p10le", plane * 8);
	ASSERT_EQ(prores.size(), 14u);
	for (int i : {0, 5, 10, 13}) {
		SCOPED_TRACE("output frame " + std::to_string(i));
		const std::string& source = i < 6 ? frames_a[size_t(i)] : frames_b[size_t(i - 6)];
		const auto* out = reinterpret_cast<const unsigned char*>(prores[size_t(i)].data());
		auto sample = [&](size_t p) { return int(out[2 * p] | out[2 * p + 1] << 8); };
		int worst_luma = 0;
		long long alpha_off = 0;
		for (size_t p = 0; p < plane; ++p) {
			worst_luma = std::max(worst_luma, std::abs(sample(p) - int(static_cast<unsigned char>(source[p])) * 4));
			alpha_off += sample(3 * plane + p) != 1023;
		}
		EXPECT_LE(worst_luma, 6);
		EXPECT_EQ(alpha_off, 0);
	}

	// A source with alpha (ProRes 4444 of A's RGBA frames) to an .mp4: A's frames over black.
	const std::string alpha_a = (dir_ / "alpha.mov").string();
	Ffmpeg({"-framerate", "25", "-start_number", "1001", "-i", (dir_ / "a" / "a_%04d.png").string(), "-c:v", "prores_ks", "-profile:v",
	        "4444", "-pix_fmt", "yuva444p10le", alpha_a});
	Render({"--input", alpha_a, "--under", b, "--frames", "4", "--output", Out("flat.mp4")});
	const auto flat = Decode(Out("flat.mp4"), 8);
	ASSERT_EQ(flat.size(), 14u);
	const TestImage first = FrameA(0);
	double error = 0;
	for (size_t i = 0; i < first.rgba.size(); i += 4) error += std::abs(int(flat[0][i]) - std::lround(first.rgba[i] * first.rgba[i + 3] / 255.0));
	EXPECT_LE(error / double(first.rgba.size() / 4), 10.0);
}

// A range is exactly those frames of the whole output, as images (keeping the whole output's
// numbers), as a video of just those frames, and a range of one frame as a single file name.
TEST_F(CliClips, RangeGivesThoseFramesOfTheWholeRun) {
	const std::string a = SequenceA(10), b = VideoB(8);
	const std::vector<std::string> join = {"--input", a, "--under", b, "--frames", "4"};
	auto with = [&](std::vector<std::string> more) {
		std::vector<std::string> args = join;
		args.insert(args.end(), more.begin(), more.end());
		return args;
	};
	fs::create_directories(dir_ / "out" / "whole");
	fs::create_directories(dir_ / "out" / "part");
	Render(with({"--output", Out("whole/j_####.png")}));
	Render(with({"--range", "5-8", "--output", Out("part/j_####.png")}));
	EXPECT_EQ(ListFolder(dir_ / "out" / "part"), (std::vector<std::string>{"j_0005.png", "j_0006.png", "j_0007.png", "j_0008.png"}));
	for (int i = 5; i <= 8; ++i) EXPECT_EQ(ReadBytes(Numbered(dir_ / "out" / "part", "j_", i)), ReadBytes(Numbered(dir_ / "out" / "whole", "j_", i)));
	Render(with({"--range", "5-8", "--output", Out("part.mkv")}));
	const auto decoded = Decode(Out("part.mkv"), 8);
	ASSERT_EQ(decoded.size(), 4u);
	for (int i = 5; i <= 8; ++i) EXPECT_EQ(decoded[size_t(i - 5)], ReadRgbaPng(Numbered(dir_ / "out" / "whole", "j_", i)).rgba);
	Render(with({"--range", "6-6", "--output", Out("one.png")}));
	EXPECT_EQ(ReadBytes(Out("one.png")), ReadBytes(Numbered(dir_ / "out" / "whole", "j_", 6)));
	EXPECT_EQ(RunRender(with({"--range", "10-14", "--output", Out("x.mkv")})).exit_code, 2);
}

// Frames far into a video are reached by seeking to the key frame before them; they equal the
// same frames decoded from the start, for H.264 with B-frames and for ProRes.
TEST_F(CliClips, SeekingGivesTheSameFrames) {
	for (const char* codec : {"libx264", "prores_ks"}) {
		SCOPED_TRACE(codec);
		const std::string file = (dir_ / (std::string("long_") + codec + ".mov")).string();
		Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "70", "-c:v", codec, "-g", "6", "-bf", "2", file});
		const std::string all = (dir_ / "out" / (std::string("all_") + codec + "_####.png")).string();
		const std::string late = (dir_ / "out" / (std::string("late_") + codec + "_####.png")).string();
		Render({"--input", file, "--frames", "70", "--offset", "0", "--output", all});
		Render({"--input", file, "--frames", "70", "--offset", "0", "--range", "61-65", "--output", late});
		for (int i = 61; i <= 65; ++i) {
			EXPECT_TRUE(ReadBytes(Numbered(dir_ / "out", std::string("late_") + codec + "_", i)) ==
			            ReadBytes(Numbered(dir_ / "out", std::string("all_") + codec + "_", i)))
			    << "frame " << i;
		}
	}
}

// YUV sources are read with their own matrix and range (BT.709 for HD, BT.601 for SD where the
// stream names none), and a YUV output carries the source's tags.
TEST_F(CliClips, YuvMatricesAndRanges) {
	struct Case {
		const char* name;
		int width, height;
		const char* matrix;  // used by the ffmpeg command to make the file
		const char* range;
		bool tagged;
		const char* written_matrix;  // ffprobe's color_space of an .mp4 made from it
	};
	const Case cases[] = {
	    {"bt709 limited", 64, 36, "bt709", "tv", true, "bt709"},
	    {"bt601 limited", 64, 36, "bt470bg", "tv", true, "bt470bg"},
	    {"bt709 full", 64, 36, "bt709", "pc", true, "bt709"},
	    {"untagged SD", 64, 36, "bt601", "tv", false, "smpte170m"},
	    {"untagged HD", 1280, 720, "bt709", "tv", false, "bt709"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string file = (dir_ / (std::string(c.name) + ".mkv")).string();
		const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
		std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=0xC8285A:s=" + size + ":r=25", "-frames:v", "2", "-vf",
		                                 std::string("format=rgb24,scale=out_color_matrix=") + c.matrix + ":out_range=" + c.range + ",format=yuv444p"};
		if (c.tagged) args.insert(args.end(), {"-colorspace", c.matrix, "-color_range", c.range});
		args.insert(args.end(), {"-c:v", "ffv1", file});
		Ffmpeg(args);
		const std::string png = Out(std::string(c.name) + ".png");
		Render({"--input", file, "--frames", "1", "--output", png});
		const TestImage image = ReadRgbaPng(png);
		const uint16_t* p = image.At(c.width / 2, c.height / 2);
		EXPECT_NEAR(p[0], 200, 2);
		EXPECT_NEAR(p[1], 40, 2);
		EXPECT_NEAR(p[2], 90, 2);
		EXPECT_EQ(p[3], 255);
		if (c.width == W) {
			const std::string mp4 = Out(std::string(c.name) + ".mp4");
			Render({"--input", file, "--frames", "2", "--output", mp4});
			EXPECT_EQ(Probe(mp4, "color_space"), c.written_matrix);
			EXPECT_EQ(Probe(mp4, "color_range"), c.tagged ? c.range : "tv");
		}
	}
}

// A 10-bit source keeps its steps at --depth 16; at --depth 8 four of them make one.
TEST_F(CliClips, TenBitSourcesKeepTheirPrecision) {
	TestImage ramp;
	ramp.width = W;
	ramp.height = H;
	ramp.bits = 16;
	for (int y = 0; y < H; ++y) {
		for (int x = 0; x < W; ++x) ramp.rgba.insert(ramp.rgba.end(), {uint16_t((512 + x) << 6), uint16_t(600 << 6), 0, 65535});
	}
	WriteRgbaPng(dir_ / "ramp.png", ramp);
	const std::string file = (dir_ / "ramp.mkv").string();
	Ffmpeg({"-i", (dir_ / "ramp.png").string(), "-c:v", "ffv1", "-pix_fmt", "gbrp10le", file});
	for (const auto& [depth, distinct] : {std::pair{"16", 64u}, std::pair{"8", 16u}}) {
		SCOPED_TRACE(depth);
		const std::string png = Out(std::string("ramp") + depth + ".png");
		Render({"--input", file, "--depth", depth, "--output", png});
		const TestImage image = ReadRgbaPng(png);
		std::set<uint16_t> reds;
		for (int x = 0; x < W; ++x) reds.insert(image.At(x, 0)[0]);
		EXPECT_EQ(reds.size(), distinct);
	}
}

// H.264 with B-frames comes out in presentation order; a file whose name looks like an FFmpeg
// protocol is still the file.
TEST_F(CliClips, VideoFramesInPresentationOrder) {
	for (int f = 0; f < 12; ++f) {
		TestImage image = FrameA(0);
		for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = uint16_t(f * 20), image.rgba[i + 3] = 255;
		WriteRgbaPng(Numbered(dir_ / "a", "p_", f, 2), image);
	}
	const std::string file = (dir_ / "concat:order.mp4").string();
	Ffmpeg({"-framerate", "24", "-i", (dir_ / "a" / "p_%02d.png").string(), "-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p",
	        "-f", "mp4", "file:" + file});
	Render({"--input", file, "--frames", "12", "--offset", "0", "--output", Out("p_####.png")});
	for (int f = 0; f < 12; ++f) EXPECT_NEAR(ReadRgbaPng(Numbered(dir_ / "out", "p_", f)).At(10, 10)[0], f * 20, 4) << "frame " << f;
}

// The host's time follows the rate: frame k at k * D, time scale N for N/D (the stand-in module
// reports it in its failure).
TEST_F(CliClips, HostTimeFollowsTheRate) {
	const std::string b = VideoB(4);
	struct Case {
		std::vector<std::string> args;
		const char* time;
	};
	const Case cases[] = {
	    {{"--size", "8x8", "--frames", "3", "--range", "2-2"}, "(time 2, step 1, scale 30)"},
	    {{"--size", "8x8", "--frames", "3", "--range", "2-2", "--fps", "30000/1001"}, "(time 2002, step 1001, scale 30000)"},
	    {{"--size", "8x8", "--frames", "3", "--range", "1-1", "--fps", "23.976"}, "(time 125, step 125, scale 2997)"},
	    {{"--input", b, "--frames", "3", "--offset", "0", "--range", "1-1"}, "(time 1, step 1, scale 25)"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.time);
		std::vector<std::string> args = {"--module", TILVANE_FAKE_MODULE_PATH, "--output", Out("t_####.png")};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, 1);
		EXPECT_NE(r.err.find(c.time), std::string::npos) << r.err;
	}
}

// Each error is one line naming the file and the reason, exit status 1, and leaves no partial file
// and an earlier output as it was, also when it is found part-way through a render.
TEST_F(CliClips, ErrorsLeaveNothingPartial) {
	const std::string a = SequenceA(8), b = VideoB(8);
	WriteBytes(dir_ / "junk.mp4", std::string(4000, '\x5a'));
	Ffmpeg({"-f", "lavfi", "-i", "anullsrc", "-t", "0.1", (dir_ / "audio.wav").string()});
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "0", "-c:v", "ffv1", (dir_ / "zero.mkv").string()});
	Ffmpeg({"-f", "lavfi", "-i", "color=s=30002x2:r=25", "-frames:v", "1", "-c:v", "ffv1", (dir_ / "wide.mkv").string()});
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=25", "-frames:v", "8", "-c:v", "ffv1", (dir_ / "small.mkv").string()});
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "3", "-c:v", "libx264", (dir_ / "p1.ts").string()});
	// Its timestamps follow p1's, so that the two make one clip of 6 frames.
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=25", "-frames:v", "3", "-c:v", "libx264", "-output_ts_offset", "0.2",
	        (dir_ / "p2.ts").string()});
	WriteBytes(dir_ / "change.ts", ReadBytes(dir_ / "p1.ts") + ReadBytes(dir_ / "p2.ts"));
	fs::create_directories(dir_ / "gap");
	for (const int n : {0, 1, 3}) WriteRgbaPng(Numbered(dir_ / "gap", "g_", n), FrameA(n));
	fs::create_directories(dir_ / "resized");
	for (int n = 0; n < 4; ++n) WriteRgbaPng(Numbered(dir_ / "resized", "s_", n), n == 2 ? FrameA(n, 32, 18) : FrameA(n));
	auto in = [&](const std::string& name) { return (dir_ / name).string(); };

	struct Case {
		std::vector<std::string> args;
		const char* message;
	};
	const Case cases[] = {
	    {{"--input", in("junk.mp4")}, "junk.mp4': not a PNG or OpenEXR image, nor a video FFmpeg can read"},
	    {{"--input", in("audio.wav")}, "audio.wav': no video stream"},
	    {{"--input", in("zero.mkv")}, "zero.mkv': the video has no frames"},
	    {{"--input", in("gap/g_####.png"), "--frames", "2"}, "g_0002.png': missing from the image sequence"},
	    {{"--input", a, "--under", b, "--frames", "4", "--offset", "6"}, "clip A has 8 frames; --offset 6 and a transition of 4 frames need 10"},
	    {{"--input", a, "--under", VideoB(2, "short"), "--frames", "4"}, "short.mkv': clip B has 2 frames; a transition of 4 frames needs 4"},
	    {{"--input", a, "--under", in("small.mkv"), "--frames", "4"}, "small.mkv': clip B is 32x18 but clip A"},
	    {{"--input", in("wide.mkv")}, "wide.mkv': the video is 30002x2 pixels; a layer may be at most 30000 pixels on a side"},
	    {{"--input", a, "--codec", "nosuch"}, "x.mov': this FFmpeg has no encoder 'nosuch'"},
	    {{"--input", a, "--codec", "libx264"}, "x.mov': encoder 'libx264' cannot carry alpha"},
	    {{"--input", a, "--codec", "qtrle", "--depth", "16"}, "x.mov': encoder 'qtrle' cannot carry more than 8 bits per sample"},
	    // Found part-way, after frames have been encoded.
	    {{"--input", in("change.ts"), "--frames", "6", "--offset", "0"}, "change.ts': the frame at 0.120 s is 32x18, not the video's 64x36"},
	    {{"--input", in("resized/s_####.png"), "--frames", "4"}, "s_0002.png': frame 2 of"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		WriteBytes(Out("x.mov"), "old");
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"--output", Out("x.mov")});
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, 1) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
		EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{"x.mov"});
		EXPECT_TRUE(ReadBytes(Out("x.mov")) == "old") << "the earlier file was replaced";
	}
}

TEST_F(CliClips, UsageErrors) {
	const std::string a = SequenceA(3);
	struct Case {
		std::vector<std::string> args;
		const char* message;
		const char* output = "x.mkv";
	};
	const Case cases[] = {
	    {{"--fps", "0"}, "--fps: '0' is out of range"},
	    {{"--fps", "30/x"}, "--fps D: 'x' is not a whole number"},
	    {{"--fps", "2e3"}, "--fps: '2e3' is not a rate"},
	    {{"--range", "5"}, "--range: '5' is not FIRST-LAST"},
	    {{"--range", "4-2"}, "--range: '4-2' ends before it starts"},
	    {{"--range", "0-3", "--frames", "2"}, "--range: 0-3 is beyond the output's 2 frames (0-1)"},
	    {{"--transition-only"}, "--transition-only needs --under"},
	    {{"--crf", "20"}, "--crf needs a video --output", "y.png"},
	    {{"--reencode"}, "--reencode needs a video --output", "y.png"},
	    {{}, "does not end in .png, .exr, .mov, .mkv, .mp4 or .webm", "y.avi"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		std::vector<std::string> args = {"--input", a, "--output", Out(c.output)};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, 2) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
	}
	EXPECT_TRUE(ListFolder(dir_ / "out").empty());
}

}  // namespace
}  // namespace tilvane::clitest
