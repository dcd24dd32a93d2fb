// Joins that copy the clips' compressed frames, on small clips the ffmpeg command makes: H.264 with
// a key frame every 2 s and B-frames, HEVC, ProRes 4444 with alpha, FFV1, DNxHR and VP9. Each copied join is
// checked as players see it: the frame count, rising timestamps one frame apart, a full decode by
// the ffmpeg command without a warning and by the decoders nobody here wrote (the ffmpeg command
// with -xerror, GStreamer, and Chromium for H.264), every copied frame decoding to its source's bytes
// (framemd5), and the encoded frames within the encoder's loss of the full path's. Each fallback
// gives the full path and says why; the sound goes along with copied frames.
#include "cli_support.h"
#include "outside_decoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

// 256x128 (DNxHR takes nothing smaller) at 10 frames per second: a key frame every 2 s is every 20 frames.
constexpr int W = 256, H = 128;
constexpr int FRAMES = 6;  // the transition's

CommandResult FfmpegResult(std::vector<std::string> args) {
	args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-y"});
	return RunProgram(args);
}

void MakeClip(const fs::path& file, const std::string& source, double seconds, const std::vector<std::string>& encode, const std::string& rate) {
	std::vector<std::string> args = {"-loglevel", "error", "-f", "lavfi", "-i",
	                                 source + "=s=" + std::to_string(W) + "x" + std::to_string(H) + ":r=" + rate + ":d=" + std::to_string(seconds)};
	args.insert(args.end(), encode.begin(), encode.end());
	args.push_back(file.string());
	const CommandResult r = FfmpegResult(args);
	if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed making " + file.string() + ": " + r.err);
}

// `file` given a display matrix that turns it by `rotate` degrees as the ffmpeg command writes it
// when copying: 270 is the usual portrait phone's (ffprobe says -90).
void MakeTurned(const fs::path& file, const std::string& rotate) {
	const fs::path coded = file.string() + ".coded.mp4";
	fs::rename(file, coded);
	const CommandResult r = FfmpegResult({"-loglevel", "error", "-i", coded.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + rotate, file.string()});
	if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed turning " + file.string() + ": " + r.err);
}

// The md5 of each decoded frame, in order; VP9 through libvpx, which keeps WebM's alpha.
std::vector<std::string> FrameMd5(const fs::path& file) {
	std::vector<std::string> args = {"-loglevel", "error"};
	if (file.extension() == ".webm") args.insert(args.end(), {"-c:v", "libvpx-vp9"});
	args.insert(args.end(), {"-i", file.string(), "-map", "0:v:0", "-f", "framemd5", "-"});
	const CommandResult r = FfmpegResult(args);
	EXPECT_EQ(r.exit_code, 0) << r.err;
	std::vector<std::string> md5;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);) {
		if (!line.empty() && line[0] != '#') md5.push_back(line.substr(line.rfind(',') + 2));
	}
	return md5;
}

// Every frame decoded to 8-bit RGBA, or (`luma_matrix` given) to the luma of 8-bit YUV of that
// matrix: a YUV video of that matrix gives its own luma unconverted, an RGB one its luma.
std::vector<std::string> DecodeFrames(const fs::path& file, const std::string& luma_matrix = "") {
	const fs::path raw = file.string() + ".raw";
	const bool luma = !luma_matrix.empty();
	std::vector<std::string> args = {"-loglevel", "error", "-i", file.string()};
	if (luma) args.insert(args.end(), {"-vf", "scale=out_color_matrix=" + luma_matrix + ":out_range=tv"});
	args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", luma ? "yuv444p" : "rgba", raw.string()});
	const CommandResult r = FfmpegResult(args);
	EXPECT_EQ(r.exit_code, 0) << r.err;
	const std::string bytes = ReadBytes(raw);
	const size_t plane = size_t(W) * H, frame = plane * (luma ? 3 : 4);
	std::vector<std::string> frames;
	for (size_t at = 0; at + frame <= bytes.size(); at += frame) frames.push_back(bytes.substr(at, luma ? plane : frame));
	return frames;
}

// The matrix a clip's YUV is converted with: its tag, else BT.601 (for a picture this small).
std::string MatrixOf(const fs::path& file) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=color_space", "-of",
	                                    "default=nw=1:nk=1", file.string()});
	return r.out.rfind("bt709", 0) == 0 ? "bt709" : "bt601";
}

double MeanDifference(const std::string& x, const std::string& y) {
	double sum = 0;
	for (size_t i = 0; i < x.size(); ++i) sum += std::abs(int(static_cast<unsigned char>(x[i])) - int(static_cast<unsigned char>(y[i])));
	return sum / double(x.size());
}

struct Packet {
	double pts, dts, duration;
};

std::vector<Packet> Packets(const fs::path& file) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,dts_time,duration_time",
	                                    "-of", "csv=p=0", file.string()});
	std::vector<Packet> packets;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);) {
		Packet p{};
		if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &p.pts, &p.dts, &p.duration) == 3) packets.push_back(p);
	}
	return packets;
}

// The rotation ffprobe reads from a video's display matrix ("" without one).
std::string Rotation(const fs::path& file) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation", "-of",
	                                    "default=nw=1:nk=1", file.string()});
	return r.out;
}

// What a player needs of a joined file: `total` frames shown `frame` seconds apart from 0, each
// packet that long, decode times rising, and a full decode without an error or a warning.
void ExpectPlays(const fs::path& file, int total, double frame = 0.1) {
	const std::vector<Packet> packets = Packets(file);
	ASSERT_EQ(int(packets.size()), total);
	std::vector<double> shown;
	for (size_t i = 0; i < packets.size(); ++i) {
		EXPECT_NEAR(packets[i].duration, frame, 1e-6) << "packet " << i;
		if (i > 0) {
			EXPECT_GT(packets[i].dts, packets[i - 1].dts) << "packet " << i;
		}
		EXPECT_LE(packets[i].dts, packets[i].pts + 1e-9) << "packet " << i;
		shown.push_back(packets[i].pts);
	}
	std::sort(shown.begin(), shown.end());
	for (int i = 0; i < total; ++i) EXPECT_NEAR(shown[size_t(i)], frame * i, 1e-6) << "frame " << i;
	const CommandResult decode = FfmpegResult({"-v", "warning", "-i", file.string(), "-f", "null", "-"});
	EXPECT_EQ(decode.exit_code, 0);
	EXPECT_EQ(decode.err, "") << file;
}

// The clips, by name: made on first use in the test's own folder (tests run in parallel).
struct Recipe {
	const char* name;
	const char* source;  // the ffmpeg command's test pattern
	double seconds;
	std::vector<std::string> encode;
	const char* rate = "10";
	const char* rotate = nullptr;  // given a display matrix that turns it so (see MakeTurned)
};

std::vector<Recipe> Recipes() {
	const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-g", "20", "-bf", "3", "-pix_fmt", "yuv420p"};
	std::vector<std::string> open_gop = h264, other_crf = h264;
	// Fixed B-frames: every I frame after the first has leading B-frames.
	open_gop.insert(open_gop.end(), {"-x264-params", "open-gop=1:b-adapt=0"});
	other_crf[5] = "30";
	std::vector<std::string> sound_a = {"-f", "lavfi", "-i", "sine=f=440:d=4"}, sound_b = {"-f", "lavfi", "-i", "sine=f=660:d=4"};
	for (auto* sound : {&sound_a, &sound_b}) {
		sound->insert(sound->end(), h264.begin(), h264.end());
		sound->insert(sound->end(), {"-c:a", "aac", "-shortest"});
	}
	const std::vector<std::string> hevc = {"-c:v", "libx265", "-x265-params", "keyint=20:open-gop=0:log-level=error", "-pix_fmt", "yuv420p"};
	// ProRes 4444 with alpha that varies over the frame.
	const std::vector<std::string> prores = {"-vf", "format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'",
	                                         "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
	const std::vector<std::string> ffv1 = {"-c:v", "ffv1", "-g", "5", "-pix_fmt", "bgra"};
	const std::vector<std::string> dnxhr = {"-c:v", "dnxhd", "-profile:v", "dnxhr_hq", "-pix_fmt", "yuv422p"};
	const std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-g", "5", "-crf", "24", "-b:v", "0", "-pix_fmt", "yuva420p"};
	// Footage as phones and other encoders make it, 90 frames at 29.97 fps, a key frame every 30:
	// x264 at veryfast with two B-frames; Android-like Baseline without B-frames, full-range BT.709;
	// iPhone-like High in four slices, BT.709 tagged; x265 Main 10 at veryfast with open GOPs (CRA
	// key frames, each after four leading B-frames in decode order).
	const std::vector<std::string> fixed = {"-frames:v", "90", "-g", "30", "-sc_threshold", "0"};
	auto with = [&](std::vector<std::string> more) {
		more.insert(more.begin(), fixed.begin(), fixed.end());
		return more;
	};
	const std::vector<std::string> phone = with({"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-pix_fmt", "yuv420p"});
	const std::vector<std::string> android = with({"-c:v", "libx264", "-profile:v", "baseline", "-level", "4.0", "-pix_fmt", "yuv420p",
	                                               "-color_range", "pc", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
	const std::vector<std::string> iphone = with({"-c:v", "libx264", "-profile:v", "high", "-level", "4.0", "-bf", "0", "-slices", "4",
	                                              "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
	const std::vector<std::string> hevc10 = with({"-c:v", "libx265", "-preset", "veryfast", "-profile:v", "main10", "-pix_fmt", "yuv420p10le",
	                                              "-x265-params", "keyint=30:min-keyint=30:scenecut=0:log-level=error"});
	// HEVC from an encoder whose settings are not known (no options line) and are not x265's own.
	const std::vector<std::string> hevc_unknown = {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params",
	                                               "keyint=20:open-gop=0:ctu=32:info=0:log-level=error"};
	return {
	    {"a-phone.mp4", "testsrc2", 3, phone, "30000/1001"},     {"b-phone.mp4", "testsrc", 3, phone, "30000/1001"},
	    {"a-android.mp4", "testsrc2", 3, android, "30000/1001"}, {"b-android.mp4", "testsrc", 3, android, "30000/1001"},
	    {"a-iphone.mp4", "testsrc2", 3, iphone, "30000/1001"},   {"b-iphone.mp4", "testsrc", 3, iphone, "30000/1001"},
	    {"a-hevc10.mp4", "testsrc2", 3, hevc10, "30000/1001"},   {"b-hevc10.mp4", "testsrc", 3, hevc10, "30000/1001"},
	    {"a-hevc-unknown.mp4", "testsrc2", 4, hevc_unknown},      {"b-hevc-unknown.mp4", "testsrc", 4, hevc_unknown},
	    {"a-portrait.mp4", "testsrc2", 3, phone, "30000/1001", "270"},  {"b-portrait.mp4", "testsrc", 3, phone, "30000/1001", "270"},
	    {"b-portrait-90.mp4", "testsrc", 3, phone, "30000/1001", "90"},
	    {"a.mp4", "testsrc2", 4, h264},          {"b.mp4", "testsrc", 4, h264},          {"b-crf30.mp4", "testsrc", 4, other_crf},
	    {"a-open.mp4", "testsrc2", 4, open_gop}, {"b-open.mp4", "testsrc", 4, open_gop}, {"a-hevc.mp4", "testsrc2", 4, hevc},
	    {"b-hevc.mp4", "testsrc", 4, hevc},      {"a.mov", "testsrc2", 2, prores},       {"b.mov", "testsrc", 2, prores},
	    {"a.mkv", "testsrc2", 2, ffv1},          {"b.mkv", "testsrc", 2, ffv1},          {"b.png", "testsrc", 0.1, {"-frames:v", "1"}},
	    {"a-dnxhr.mov", "testsrc2", 2, dnxhr},   {"b-dnxhr.mov", "testsrc", 2, dnxhr},   {"a.webm", "testsrc2", 2, vp9},
	    {"b.webm", "testsrc", 2, vp9},           {"a-sound.mp4", "testsrc2", 4, sound_a}, {"b-sound.mp4", "testsrc", 4, sound_b},
	};
}

class CopyJoin : public ::testing::Test {
protected:
	void SetUp() override { dir_ = MakeScratchFolder(ScratchName()); }
	// The test's H.264 outputs, played in one browser run.
	void TearDown() override { decoders_.PlayInChromium(dir_); }

	fs::path Clip(const std::string& name) const {
		const fs::path file = dir_ / name;
		if (fs::exists(file)) return file;
		for (const Recipe& r : Recipes()) {
			if (name != r.name) continue;
			MakeClip(file, r.source, r.seconds, r.encode, r.rate);
			if (r.rotate) MakeTurned(file, r.rotate);
		}
		return file;
	}

	// Joins a over b with a transition of FRAMES frames into `output`; the run's standard output.
	std::string Join(const std::string& a, const std::string& b, const std::string& output, std::vector<std::string> extra = {}) const {
		std::vector<std::string> args = {"--input", Clip(a).string(), "--under", Clip(b).string(), "--frames", std::to_string(FRAMES),
		                                 "--shape", "radial", "--output", (dir_ / output).string(), "--threads", "4"};
		args.insert(args.end(), extra.begin(), extra.end());
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, 0) << r.err;
		return r.out;
	}

	fs::path dir_;
	OutsideDecoders decoders_;  // every copied output goes through them
};

TEST_F(CopyJoin, UntouchedFramesAreCopiedBitForBit) {
	struct Case {
		const char* name;
		const char* a;
		const char* b;
		const char* output;
		std::vector<std::string> extra;
		int clip_frames;
		int head;        // A's frames copied: 0 .. head-1
		int tail_first;  // B's frames copied: tail_first .. the end
		double loss;     // the encoder's loss: the most an encoded frame may differ from the full path's pixels (mean, 8-bit levels)
		// Compared in luma alone: the chroma-subsampled codecs' RGB as the ffmpeg command converts it
		// differs from the full path's conversion by more than the encoder loses.
		bool grey = false;
		double frame = 0.1;  // seconds
	};
	constexpr double NTSC = 1001.0 / 30000;
	// x265's CRA of frame 60 comes after 56 packets in decode order (frames 56-59 are its leading
	// pictures, encoded with the transition): A's copy ends there; B's starts at its CRA of frame 30,
	// its leading pictures encoded and left out of the copy.
	constexpr int HEVC10_HEAD = 56;
	const Case cases[] = {
	    // A's last key frame before the transition (at frame 34) is frame 20; B's first after it (6) is 20.
	    {"H.264, key frame every 2 s, B-frames", "a.mp4", "b.mp4", "joined.mp4", {}, 40, 20, 20, 3, true},
	    {"HEVC", "a-hevc.mp4", "b-hevc.mp4", "joined-hevc.mp4", {"--codec", "libx265"}, 40, 20, 20, 5, true},
	    // Every frame is a key frame: only the transition is encoded.
	    {"ProRes 4444 with alpha", "a.mov", "b.mov", "joined.mov", {}, 20, 14, 6, 1},
	    // A key frame every 5 frames: A's last at or before 14 is 10, B's first at or after 6 is 10.
	    // Lossless: the encoded frames are the full path's pixels.
	    {"FFV1", "a.mkv", "b.mkv", "joined.mkv", {}, 20, 10, 10, 0},
	    {"DNxHR HQ", "a-dnxhr.mov", "b-dnxhr.mov", "joined-dnxhr.mov", {"--codec", "dnxhd"}, 20, 14, 6, 2, true},
	    {"VP9 with alpha", "a.webm", "b.webm", "joined.webm", {}, 20, 10, 10, 4, true},
	    // The span's parameter sets stand beside the clips' under ids of their own.
	    {"H.264 at --crf 23, not the clips'", "a.mp4", "b.mp4", "joined-crf.mp4", {"--crf", "23"}, 40, 20, 20, 4, true},
	    // A's last key frame at or before frame 84 is 60, B's first at or after 6 is 30.
	    {"phone-like H.264", "a-phone.mp4", "b-phone.mp4", "joined-phone.mp4", {}, 90, 60, 30, 4, true, NTSC},
	    {"Android-like H.264", "a-android.mp4", "b-android.mp4", "joined-android.mp4", {}, 90, 60, 30, 4, true, NTSC},
	    {"iPhone-like H.264", "a-iphone.mp4", "b-iphone.mp4", "joined-iphone.mp4", {}, 90, 60, 30, 4, true, NTSC},
	    // Shown upright by the ffmpeg command as by players: the span rendered as the clips are shown,
	    // encoded as they are coded, under their display matrix.
	    {"portrait phone-like H.264", "a-portrait.mp4", "b-portrait.mp4", "joined-portrait.mp4", {}, 90, 60, 30, 4, true, NTSC},
	    // x265 cannot give these clips' sets: its own stand beside them, renumbered, and so its slices.
	    {"HEVC from an encoder whose settings are not known", "a-hevc-unknown.mp4", "b-hevc-unknown.mp4", "joined-hevc-unknown.mp4",
	     {"--codec", "libx265"}, 40, 20, 20, 5, true},
	    {"HEVC Main 10, open GOPs", "a-hevc10.mp4", "b-hevc10.mp4", "joined-hevc10.mp4", {"--codec", "libx265"}, 90, HEVC10_HEAD, 30, 5, true, NTSC},
	};
	// The fixture's own facts first: where x265 put its key frames in decode order.
	{
		const std::vector<Packet> packets = Packets(Clip("a-hevc10.mp4"));
		ASSERT_EQ(packets.size(), 90u);
		EXPECT_NEAR(packets[HEVC10_HEAD].pts, 60 * NTSC, 1e-6);
		for (int n = HEVC10_HEAD + 1; n <= HEVC10_HEAD + 4; ++n) EXPECT_LT(packets[size_t(n)].pts, 60 * NTSC - 1e-6) << "packet " << n;
	}
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const int total = 2 * c.clip_frames - FRAMES;
		const int tail = c.clip_frames - c.tail_first;
		const int copied = c.head + tail;
		const std::string summary = Join(c.a, c.b, c.output, c.extra);
		EXPECT_NE(summary.find(std::to_string(copied) + " frames copied, " + std::to_string(total - copied) + " encoded"), std::string::npos)
		    << summary;
		EXPECT_EQ(Rotation(Clip(c.output)), Rotation(Clip(c.a)));
		ExpectPlays(Clip(c.output), total, c.frame);
		decoders_.Check(Clip(c.output), total);

		const std::vector<std::string> a = FrameMd5(Clip(c.a)), b = FrameMd5(Clip(c.b)), joined = FrameMd5(Clip(c.output));
		ASSERT_EQ(int(joined.size()), total);
		for (int f = 0; f < c.head; ++f) EXPECT_EQ(joined[size_t(f)], a[size_t(f)]) << "A's frame " << f;
		for (int f = c.tail_first; f < c.clip_frames; ++f) EXPECT_EQ(joined[size_t(total - c.clip_frames + f)], b[size_t(f)]) << "B's frame " << f;

		// The encoded frames: the full path's pixels (the same join written losslessly, as FFV1) through
		// the clips' encoder, within that encoder's loss.
		const std::string reference = std::string("reference-") + c.output + ".mkv";
		Join(c.a, c.b, reference, {"--reencode"});
		const std::string matrix = c.grey ? MatrixOf(Clip(c.a)) : "";
		const std::vector<std::string> copied_frames = DecodeFrames(Clip(c.output), matrix), exact = DecodeFrames(Clip(reference), matrix);
		ASSERT_EQ(copied_frames.size(), exact.size());
		for (int f = c.head; f < total - tail; ++f) {
			EXPECT_LE(MeanDifference(copied_frames[size_t(f)], exact[size_t(f)]), c.loss) << "encoded frame " << f;
		}
	}
}

// Matroska holds the same copied joins as MP4 (its timestamps in milliseconds, no decode times): the
// same frames copied and encoded, decoding to the same pictures.
TEST_F(CopyJoin, MatroskaHoldsTheSameJoins) {
	struct Case {
		const char* name;
		const char* a;
		const char* b;
		const char* output;
		const char* codec;
		int total;
	};
	const Case cases[] = {
	    {"phone-like H.264", "a-phone.mp4", "b-phone.mp4", "joined-phone", "libx264", 174},
	    {"HEVC Main 10, open GOPs", "a-hevc10.mp4", "b-hevc10.mp4", "joined-hevc10", "libx265", 174},
	    {"HEVC, x265's sets beside the clips'", "a-hevc-unknown.mp4", "b-hevc-unknown.mp4", "joined-hevc-unknown", "libx265", 74},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string mp4 = Join(c.a, c.b, std::string(c.output) + ".mp4", {"--codec", c.codec});
		const std::string mkv = Join(c.a, c.b, std::string(c.output) + ".mkv", {"--codec", c.codec});
		ASSERT_NE(mp4.find(" copied, "), std::string::npos) << mp4;
		EXPECT_EQ(mkv.substr(mkv.find(": ")), mp4.substr(mp4.find(": ")));
		const fs::path file = dir_ / (std::string(c.output) + ".mkv");
		EXPECT_EQ(FrameMd5(file), FrameMd5(dir_ / (std::string(c.output) + ".mp4")));
		decoders_.Check(file, c.total);
	}
}

// x265 refuses 16 frame threads or more: a budget of more threads still opens it.
TEST_F(CopyJoin, X265OpensWithAnyThreadBudget) {
	const CommandResult r = RunRender({"--input", Clip("a-hevc.mp4").string(), "--under", Clip("b-hevc.mp4").string(), "--frames", "6", "--codec",
	                                   "libx265", "--threads", "64", "--output", (dir_ / "threads.mp4").string()});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("40 frames copied, 34 encoded"), std::string::npos) << r.out;
	decoders_.Check(dir_ / "threads.mp4", 74);
}

// The sound of a copied join runs the whole edit beside the frames, as in the full path.
TEST_F(CopyJoin, SoundGoesAlongWithCopiedFrames) {
	const std::string summary = Join("a-sound.mp4", "b-sound.mp4", "joined-sound.mp4");
	EXPECT_NE(summary.find("40 frames copied, 34 encoded"), std::string::npos) << summary;
	ExpectPlays(dir_ / "joined-sound.mp4", 74);
	decoders_.Check(dir_ / "joined-sound.mp4", 74);
	const CommandResult audio = RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of",
	                                        "default=nw=1:nk=1", (dir_ / "joined-sound.mp4").string()});
	ASSERT_FALSE(audio.out.empty());
	EXPECT_NEAR(std::atof(audio.out.c_str()), 7.4, 0.05);
	const std::vector<std::string> a = FrameMd5(Clip("a-sound.mp4")), joined = FrameMd5(dir_ / "joined-sound.mp4");
	ASSERT_EQ(joined.size(), 74u);
	for (int f = 0; f < 20; ++f) EXPECT_EQ(joined[size_t(f)], a[size_t(f)]) << "A's frame " << f;
}

TEST_F(CopyJoin, FallsBackToTheFullPathAndSaysWhy) {
	struct Case {
		const char* name;
		const char* a;
		const char* b;
		const char* output;
		std::vector<std::string> extra;
		const char* reason;
		int total = 74;  // A's 34 frames before the transition, its 6, B's 34 after it
	};
	const Case cases[] = {
	    {"--reencode", "a.mp4", "b.mp4", "f-reencode.mp4", {"--reencode"}, "--reencode was given"},
	    {"clips turned differently", "a-portrait.mp4", "b-portrait-90.mp4", "f-turned.mp4", {}, "the clips' display matrices differ", 174},
	    {"a display matrix Matroska cannot carry", "a-portrait.mp4", "b-portrait.mp4", "f-turned.mkv", {"--codec", "libx264"},
	     "a .mkv file cannot carry the clips' display matrix", 174},
	    {"--range", "a.mp4", "b.mp4", "f-range.mp4", {"--range", "0-73"}, "--range"},
	    {"open GOPs", "a-open.mp4", "b-open.mp4", "f-open.mp4", {}, "no key frame to cut at"},
	    {"different codecs", "a.mp4", "b-hevc.mp4", "f-codecs.mp4", {}, "clip B is hevc, clip A h264"},
	    {"clips encoded with other settings", "a.mp4", "b-crf30.mp4", "f-settings.mp4", {}, "the clips' parameter sets differ"},
	    {"another codec for the container", "a.mp4", "b.mp4", "f-codec.mov", {}, "the output's codec prores_ks is not the clips' h264"},
	    {"--codec other than the clips'", "a.mp4", "b.mp4", "f-codec.mp4", {"--codec", "libx265"}, "the output's codec libx265 is not the clips' h264"},
	    {"a still", "a.mp4", "b.png", "f-still.mp4", {}, "clip B is a still"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string summary = Join(c.a, c.b, c.output, c.extra);
		EXPECT_NE(summary.find("encoded, none copied: "), std::string::npos) << summary;
		EXPECT_NE(summary.find(c.reason), std::string::npos) << summary;
		// Every frame written (none of B's after the transition for a still).
		EXPECT_EQ(int(FrameMd5(Clip(c.output)).size()), std::string(c.b) == "b.png" ? 40 : c.total);
	}
}

}  // namespace
}  // namespace tilvane::clitest
