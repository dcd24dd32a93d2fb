// tilvane-render on footage as players and compositors show it, with fixtures made here: OpenEXR
// files written by OpenEXR's own library (display and data windows, a sequence whose data window
// moves and grows, luminance/chroma images), and the messages for inputs and outputs the command
// cannot take. Each case compares with what OpenEXR's reader or the ffmpeg command gives.
#include "cli_support.h"
#include "outside_decoders.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <stdexcept>
#include <string>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

// `bytes` with every `from` replaced by `to` (of the same length).
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
	for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) bytes.replace(at, from.size(), to);
	return bytes;
}

// ffprobe's value of one entry of the first video stream (with -count_frames and -count_packets),
// such as "nb_read_frames" or "sample_aspect_ratio".
std::string Probe(const fs::path& file, const std::string& entry) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams", "v:0",
	                                    "-show_entries", "stream=" + entry, "-of", "default=nw=1:nk=1", file.string()});
	std::string v = r.out;
	while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
	return v.substr(0, v.find('\n'));
}

// The file's duration in seconds as ffprobe reports it (the container's).
double Duration(const fs::path& file) {
	const CommandResult r = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()});
	return std::atof(r.out.c_str());
}

// The frames of a video as the ffmpeg command decodes them (autorotated, as it does by default),
// RGBA, `frame_bytes` each; `before` holds options ahead of the input, `filter` a filter graph.
std::vector<std::string> DecodeRgba(const fs::path& file, size_t frame_bytes, const std::vector<std::string>& before = {},
                                    const std::string& filter = "") {
	const fs::path raw = file.string() + ".rgba";
	std::vector<std::string> args = before;
	args.insert(args.end(), {"-i", file.string()});
	if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
	args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", raw.string()});
	Ffmpeg(args);
	const std::string bytes = ReadBytes(raw);
	std::vector<std::string> frames;
	for (size_t at = 0; at + frame_bytes <= bytes.size(); at += frame_bytes) frames.push_back(bytes.substr(at, frame_bytes));
	return frames;
}

// An 8-bit PNG's RGBA samples as bytes, as the ffmpeg command's rawvideo gives them.
std::string RgbaBytes(const TestImage& image) {
	std::string bytes;
	for (const uint16_t v : image.rgba) bytes += char(v);
	return bytes;
}

using Box = Imath::Box2i;
Box MakeBox(int x0, int y0, int x1, int y1) { return Box(Imath::V2i(x0, y0), Imath::V2i(x1, y1)); }

// The sample of channel c at file pixel (x, y): distinct everywhere, alpha in 0.25..1.
float Sample(int x, int y, int c, int frame = 0) {
	if (c == 3) return 0.25f + float((x * 3 + y * 5 + frame) % 16) / 20.0f;
	return float(x * 7 + y * 13 + c * 101 + frame * 17) / 512.0f;
}

// A float RGBA file with these windows, every pixel of the data window from Sample().
void WriteWindowedExr(const fs::path& path, const Box& display, const Box& data, int frame = 0) {
	Imf::Header header(display, data);
	for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
	const int w = data.max.x - data.min.x + 1, h = data.max.y - data.min.y + 1;
	std::vector<float> pixels(size_t(w) * h * 4);
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			for (int c = 0; c < 4; ++c) pixels[(size_t(y) * w + x) * 4 + c] = Sample(data.min.x + x, data.min.y + y, c, frame);
		}
	}
	Imf::FrameBuffer frame_buffer;
	const char* names[4] = {"R", "G", "B", "A"};
	for (int c = 0; c < 4; ++c) {
		frame_buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, data, 4 * sizeof(float), size_t(w) * 4 * sizeof(float)));
	}
	Imf::OutputFile out(path.c_str(), header);
	out.setFrameBuffer(frame_buffer);
	out.writePixels(h);
}

// What a compositor shows of such a file: the display window, the data window's samples where it
// reaches and transparent black elsewhere.
TestImage Shown(const Box& display, const Box& data, int frame = 0) {
	TestImage image;
	image.width = display.max.x - display.min.x + 1;
	image.height = display.max.y - display.min.y + 1;
	image.bits = 32;
	for (int y = display.min.y; y <= display.max.y; ++y) {
		for (int x = display.min.x; x <= display.max.x; ++x) {
			const bool inside = x >= data.min.x && x <= data.max.x && y >= data.min.y && y <= data.max.y;
			for (int c = 0; c < 4; ++c) image.rgba_f.push_back(inside ? Sample(x, y, c, frame) : 0.0f);
		}
	}
	return image;
}

class CliFootage : public ::testing::Test {
protected:
	void SetUp() override {
		dir_ = MakeScratchFolder(ScratchName());
		fs::create_directories(dir_ / "out");
	}
	std::string In(const std::string& name) const { return (dir_ / name).string(); }
	std::string Out(const std::string& name) const { return (dir_ / "out" / name).string(); }
	void Render(const std::vector<std::string>& args) {
		const CommandResult r = RunRender(args);
		ASSERT_EQ(r.exit_code, 0) << r.err;
	}
	fs::path dir_;
};

// The display window is the picture; the data window is placed in it (inside it, overlapping its
// edges, or outside it altogether).
TEST_F(CliFootage, ExrDisplayWindowIsThePicture) {
	const Box display = MakeBox(-10, 4, 29, 27);  // 40 x 24, its corner off the origin
	struct Case {
		const char* name;
		Box data;
	};
	const Case cases[] = {
	    {"inside", MakeBox(-2, 9, 17, 20)},
	    {"over every edge", MakeBox(-16, 0, 35, 31)},
	    {"the same", display},
	    {"outside", MakeBox(40, 40, 47, 45)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		WriteWindowedExr(In("w.exr"), display, c.data);
		Render({"--input", In("w.exr"), "--depth", "32", "--completion", "0", "--output", Out("w.exr")});
		const TestImage out = ReadFloatExr(Out("w.exr"));
		const TestImage want = Shown(display, c.data);
		ASSERT_EQ(out.width, want.width);
		ASSERT_EQ(out.height, want.height);
		EXPECT_EQ(out.rgba_f, want.rgba_f);
	}
}

// A render's sequence whose bounding box moves and grows frame by frame is one clip of the display
// window's size, each frame's pixels where its data window puts them.
TEST_F(CliFootage, ExrSequenceWithMovingDataWindows) {
	const Box display = MakeBox(0, 0, 31, 19);
	const Box data[3] = {MakeBox(2, 3, 10, 9), MakeBox(6, 5, 30, 17), MakeBox(-3, -2, 34, 21)};
	fs::create_directories(dir_ / "seq");
	for (int f = 0; f < 3; ++f) WriteWindowedExr(dir_ / "seq" / ("s_" + std::to_string(f) + ".exr"), display, data[f], f);
	Render({"--input", (dir_ / "seq" / "s_#.exr").string(), "--frames", "3", "--depth", "32", "--completion", "0", "--output",
	        Out("s_#.exr")});
	for (int f = 0; f < 3; ++f) {
		SCOPED_TRACE("frame " + std::to_string(f));
		const TestImage out = ReadFloatExr(Out("s_" + std::to_string(f) + ".exr"));
		ASSERT_EQ(out.width, 32);
		ASSERT_EQ(out.height, 20);
		EXPECT_EQ(out.rgba_f, Shown(display, data[f], f).rgba_f);
	}
}

// Luminance/chroma files (Y, RY, BY with subsampled chroma, here B44 as renderers write them) come
// out in colour, as OpenEXR's RGBA interface reads them.
TEST_F(CliFootage, ExrLuminanceChromaAsTheRgbaInterfaceReadsIt) {
	const int w = 24, h = 16;
	const Box display = MakeBox(0, 0, w - 1, h - 1);
	const Box data = MakeBox(2, 2, w - 3, h - 1);  // chroma is sampled on even pixels
	std::vector<Imf::Rgba> source;
	for (int y = data.min.y; y <= data.max.y; ++y) {
		for (int x = data.min.x; x <= data.max.x; ++x) source.emplace_back(0.1f + x / 30.0f, 0.8f - y / 24.0f, 0.3f + (x * y % 7) / 10.0f, 1.0f);
	}
	const int dw = data.max.x - data.min.x + 1;
	{
		Imf::Header header(display, data);
		header.compression() = Imf::B44_COMPRESSION;
		Imf::RgbaOutputFile out(In("yc.exr").c_str(), header, Imf::WRITE_YCA);
		out.setFrameBuffer(source.data() - data.min.x - data.min.y * dw, 1, size_t(dw));
		out.writePixels(data.max.y - data.min.y + 1);
	}
	Imf::RgbaInputFile reader(In("yc.exr").c_str());
	ASSERT_TRUE(reader.channels() & Imf::WRITE_C);
	std::vector<Imf::Rgba> read(source.size());
	reader.setFrameBuffer(read.data() - data.min.x - data.min.y * dw, 1, size_t(dw));
	reader.readPixels(data.min.y, data.max.y);

	Render({"--input", In("yc.exr"), "--depth", "32", "--completion", "0", "--output", Out("yc.exr")});
	const TestImage out = ReadFloatExr(Out("yc.exr"));
	ASSERT_EQ(out.width, w);
	ASSERT_EQ(out.height, h);
	double chroma = 0;
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			const bool inside = x >= data.min.x && x <= data.max.x && y >= data.min.y;
			const Imf::Rgba* p = inside ? &read[size_t(y - data.min.y) * dw + size_t(x - data.min.x)] : nullptr;
			const float want[4] = {p ? float(p->r) : 0.0f, p ? float(p->g) : 0.0f, p ? float(p->b) : 0.0f, p ? float(p->a) : 0.0f};
			for (int c = 0; c < 4; ++c) ASSERT_EQ(out.AtF(x, y)[c], want[c]) << "at " << x << "," << y << " channel " << c;
			chroma += std::abs(out.AtF(x, y)[0] - out.AtF(x, y)[2]);
		}
	}
	EXPECT_GT(chroma, 1.0) << "the image came out grey";
}

// A display matrix of quarter turns, with or without a mirror, is applied as the ffmpeg command's
// autorotate applies it: the frames come out upright at their shown size. The matrix is written
// into a QuickTime file's track header; any other matrix is refused.
TEST_F(CliFootage, DisplayMatrixTurnsThePictureUpright) {
	// A lossless RGB codec, so that both readers give the same samples.
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=48x20:r=25", "-frames:v", "2", "-c:v", "qtrle", In("plain.mov")});
	const std::string plain = ReadBytes(In("plain.mov"));
	auto be32 = [](int32_t v) {
		const uint32_t u = uint32_t(v);
		return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
	};
	auto matrix = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
		return be32(a) + be32(b) + be32(0) + be32(c) + be32(d) + be32(0) + be32(0) + be32(0) + be32(0x40000000);
	};
	const int32_t one = 0x10000;
	const std::string identity = matrix(one, 0, 0, one);
	const size_t track = plain.find("tkhd");
	ASSERT_NE(track, std::string::npos);
	const size_t at = plain.find(identity, track);
	ASSERT_NE(at, std::string::npos);
	struct Case {
		const char* name;
		int32_t a, b, c, d;
		bool turned;  // a quarter turn: the shown size is 20 x 48
	};
	const Case cases[] = {
	    {"clockwise", 0, one, -one, 0, true},       {"anticlockwise", 0, -one, one, 0, true},
	    {"half turn", -one, 0, 0, -one, false},    {"mirrored", -one, 0, 0, one, false},
	    {"upside down", one, 0, 0, -one, false},   {"transposed", 0, one, one, 0, true},
	    {"anti-transposed", 0, -one, -one, 0, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::string file = plain;
		file.replace(at, identity.size(), matrix(c.a, c.b, c.c, c.d));
		WriteBytes(In("turned.mov"), file);
		Render({"--input", In("turned.mov"), "--completion", "0", "--output", Out("turned.png")});
		const TestImage out = ReadRgbaPng(Out("turned.png"));
		EXPECT_EQ(out.width, c.turned ? 20 : 48);
		EXPECT_EQ(out.height, c.turned ? 48 : 20);
		const auto shown = DecodeRgba(In("turned.mov"), size_t(out.width) * out.height * 4);
		ASSERT_FALSE(shown.empty());
		EXPECT_TRUE(RgbaBytes(out) == shown[0]) << "not the picture the ffmpeg command shows";
	}
	// A turned clip's unchanged frames in a joined YUV video are upright too: they go through the
	// host's pixels rather than straight from the decoded picture.
	{
		Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=48x20:r=25", "-frames:v", "2", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p",
		        In("yuv.mov")});
		std::string file = ReadBytes(In("yuv.mov"));
		const size_t yuv_at = file.find(identity, file.find("tkhd"));
		ASSERT_NE(yuv_at, std::string::npos);
		file.replace(yuv_at, identity.size(), matrix(-one, 0, 0, -one));
		WriteBytes(In("half.mov"), file);
		Render({"--input", In("half.mov"), "--completion", "0", "--output", Out("half.png")});
		Render({"--input", In("half.mov"), "--under", In("half.mov"), "--frames", "1", "--crf", "0", "--output", Out("half.mp4")});
		const auto joined = DecodeRgba(Out("half.mp4"), 48 * 20 * 4);
		ASSERT_EQ(joined.size(), 3u);
		const std::string upright = RgbaBytes(ReadRgbaPng(Out("half.png")));
		long long off = 0;
		for (size_t i = 0; i < upright.size(); ++i) off += std::abs(int(static_cast<unsigned char>(joined[0][i])) - int(static_cast<unsigned char>(upright[i])));
		EXPECT_LT(double(off) / double(upright.size()), 8.0) << "A's frame is not upright";
	}
	// A join of H.264 clips turned alike copies their packets under their display matrix, and its
	// encoded frames are turned as theirs: shown upright.
	{
		Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "40", "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-g",
		        "20", "-bf", "3", "-pix_fmt", "yuv420p", In("h264.mp4")});
		std::string file = ReadBytes(In("h264.mp4"));
		const size_t h264_at = file.find(identity, file.find("tkhd"));
		ASSERT_NE(h264_at, std::string::npos);
		file.replace(h264_at, identity.size(), matrix(-one, 0, 0, -one));
		WriteBytes(In("half.mp4"), file);
		const CommandResult r = RunRender({"--input", In("half.mp4"), "--under", In("half.mp4"), "--frames", "4", "--output", Out("copy.mp4")});
		ASSERT_EQ(r.exit_code, 0) << r.err;
		EXPECT_NE(r.out.find("40 frames copied, 36 encoded"), std::string::npos) << r.out;
		OutsideDecoders decoders;
		decoders.Check(Out("copy.mp4"), 76);
		decoders.PlayInChromium(dir_);
		const auto joined = DecodeRgba(Out("copy.mp4"), 64 * 36 * 4), shown = DecodeRgba(In("half.mp4"), 64 * 36 * 4);
		ASSERT_FALSE(joined.empty());
		ASSERT_FALSE(shown.empty());
		long long off = 0;
		for (size_t i = 0; i < shown[0].size(); ++i) off += std::abs(int(static_cast<unsigned char>(joined[0][i])) - int(static_cast<unsigned char>(shown[0][i])));
		EXPECT_LT(double(off) / double(shown[0].size()), 8.0) << "A's frame is not upright";
	}
	std::string skewed = plain;
	skewed.replace(at, identity.size(), matrix(46341, 46341, -46341, 46341));  // 45 degrees
	WriteBytes(In("skewed.mov"), skewed);
	const CommandResult r = RunRender({"--input", In("skewed.mov"), "--output", Out("skewed.png")});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.err.find("skewed.mov': the video's display matrix turns the picture by 45.0 degrees or skews it"), std::string::npos) << r.err;
	EXPECT_FALSE(fs::exists(Out("skewed.png")));
}

// A video's sample aspect reaches the host as the layer's pixel aspect (the stand-in module reports
// it) and is written into every video output; clips of different aspects are refused, unless they
// differ only by the rounding of the shown width.
TEST_F(CliFootage, SampleAspectReachesTheHostAndEveryVideo) {
	auto clip = [&](const std::string& name, const std::string& sar) {
		Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "3", "-vf", "setsar=" + sar, "-c:v", "ffv1", In(name)});
		return In(name);
	};
	const std::string a = clip("a.mkv", "12/11"), square = clip("square.mkv", "1/1"), pal = clip("pal.mkv", "64/45"),
	                  rounded = clip("rounded.mkv", "1137/800");
	const CommandResult fake = RunRender({"--module", TILVANE_FAKE_MODULE_PATH, "--input", a, "--output", Out("f.png")});
	EXPECT_NE(fake.err.find("(pixel aspect 12:11)"), std::string::npos) << fake.err;
	const CommandResult given =
	    RunRender({"--module", TILVANE_FAKE_MODULE_PATH, "--input", a, "--pixel-aspect", "1:1", "--output", Out("f.png")});
	EXPECT_NE(given.err.find("(pixel aspect 1:1)"), std::string::npos) << "--pixel-aspect is the layer's: " << given.err;
	for (const char* video : {"x.mov", "x.mkv", "x.mp4", "x.webm"}) {
		SCOPED_TRACE(video);
		Render({"--input", a, "--frames", "3", "--output", Out(video)});
		// WebM holds the shown size in whole pixels: 70 x 36 for 64 x 12/11 = 69.8 by 36.
		const bool whole_pixels = std::string(video) == "x.webm";
		EXPECT_EQ(Probe(Out(video), "sample_aspect_ratio"), whole_pixels ? "35:32" : "12:11");
	}
	Render({"--input", pal, "--under", rounded, "--frames", "2", "--output", Out("pal.mkv")});
	EXPECT_EQ(Probe(Out("pal.mkv"), "sample_aspect_ratio"), "64:45");
	const CommandResult differ = RunRender({"--input", a, "--under", square, "--frames", "2", "--output", Out("y.mkv")});
	EXPECT_EQ(differ.exit_code, 1);
	EXPECT_NE(differ.err.find("square.mkv': clip B has pixels of 1:1 (width to height) but clip A '" + a + "' has 12:11"),
	          std::string::npos)
	    << differ.err;
	EXPECT_FALSE(fs::exists(Out("y.mkv")));
}

// Clips are conformed by their timestamps to the output's rate: a 30 fps B keeps its speed under a
// 24 fps A, each output frame showing B's frame nearest its time; a variable-rate clip keeps its
// duration, frame for frame as the ffmpeg command's fps filter conforms it.
TEST_F(CliFootage, ClipsAreConformedToTheOutputRate) {
	// B: 30 frames at 30 fps, frame i all red 8 * i, so that each output frame names its source.
	fs::create_directories(dir_ / "b");
	for (int i = 0; i < 30; ++i) {
		TestImage image;
		image.width = 32;
		image.height = 18;
		for (int p = 0; p < 32 * 18; ++p) image.rgba.insert(image.rgba.end(), {uint16_t(8 * i), 100, 50, 255});
		WriteRgbaPng(dir_ / "b" / ("b_" + std::to_string(100 + i) + ".png"), image);
	}
	Ffmpeg({"-framerate", "30", "-start_number", "100", "-i", (dir_ / "b" / "b_%d.png").string(), "-c:v", "ffv1", In("b30.mkv")});
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=24", "-frames:v", "24", "-c:v", "ffv1", In("a24.mkv")});
	// A for 1 s (18 frames alone), 6 transition frames, then B's 24 conformed frames less those 6.
	Render({"--input", In("a24.mkv"), "--under", In("b30.mkv"), "--frames", "6", "--output", Out("join.mkv")});
	EXPECT_EQ(Probe(Out("join.mkv"), "nb_read_frames"), "42");
	EXPECT_EQ(Probe(Out("join.mkv"), "r_frame_rate"), "24/1");
	EXPECT_NEAR(Duration(Out("join.mkv")), 1.75, 0.01);
	const auto frames = DecodeRgba(Out("join.mkv"), 32 * 18 * 4);
	ASSERT_EQ(frames.size(), 42u);
	for (int j = 6; j < 24; ++j) {
		// B's frame i is shown at output frame 18 + j, at j / 24 s into B: the nearest of B's frames
		// to that time, the earlier where two are as near (times in 1/720 s: i * 24 against j * 30).
		// (The join is YUV, as A is: red 8 * i comes back within a step or two.)
		const int i = (static_cast<unsigned char>(frames[size_t(18 + j)][0]) + 4) / 8;
		const int apart = i * 24 - j * 30;
		EXPECT_TRUE(apart > -12 && apart <= 12 ? apart != 12 : apart == -12) << "output frame " << 18 + j << " shows B's frame " << i;
	}

	// 1 s at 24 fps, then 2 s at 12 fps: 48 frames over 3 s less the last frame's second half (its
	// packet, as the ffmpeg command writes it, lasts 1/24 s): 71 frames at 24 fps, where one frame
	// for each of its 48 would make 2 s.
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=24:d=3", "-vf", "select='lt(n\\,24)+not(mod(n\\,2))'", "-fps_mode", "vfr", "-c:v",
	        "ffv1", "-pix_fmt", "bgra", In("vfr.mkv")});
	ASSERT_EQ(Probe(In("vfr.mkv"), "nb_read_frames"), "48");
	const auto conformed = DecodeRgba(In("vfr.mkv"), 32 * 18 * 4, {}, "fps=24");
	ASSERT_EQ(conformed.size(), 71u);
	Render({"--input", In("vfr.mkv"), "--frames", "71", "--offset", "0", "--completion", "0", "--output", Out("vfr.mkv")});
	EXPECT_EQ(Probe(Out("vfr.mkv"), "nb_read_frames"), "71");
	EXPECT_NEAR(Duration(Out("vfr.mkv")), Duration(In("vfr.mkv")), 1 / 24.0);
	const auto out = DecodeRgba(Out("vfr.mkv"), 32 * 18 * 4);
	ASSERT_EQ(out.size(), 71u);
	for (size_t k = 0; k < 71; ++k) EXPECT_TRUE(out[k] == conformed[k]) << "frame " << k;
	// One frame more than the clip covers is refused, naming both counts.
	const CommandResult longer = RunRender({"--input", In("vfr.mkv"), "--frames", "72", "--offset", "0", "--output", Out("x.mkv")});
	EXPECT_NE(longer.err.find("clip A has 71 frames"), std::string::npos) << longer.err;
}

// A clip's length is what its decoder delivers: VP9 whose hidden reference frames are packets of
// their own (split out of their superframes) has more packets than frames, and reads whole; a
// stream without timestamps is counted by decoding. VP8's alpha, beside the picture in WebM, is
// kept as VP9's is.
TEST_F(CliFootage, LengthAsDecodedAndVp8Alpha) {
	for (int pass = 1; pass <= 2; ++pass) {
		std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "40", "-c:v", "libvpx-vp9", "-b:v", "300k",
		                                 "-auto-alt-ref", "1", "-lag-in-frames", "25", "-pass", std::to_string(pass), "-passlogfile",
		                                 In("vp9")};
		if (pass == 1) args.insert(args.end(), {"-f", "null", "-"});
		else args.push_back(In("vp9.webm"));
		Ffmpeg(args);
	}
	// NUT keeps the packets as split; WebM's muxer would join them again.
	Ffmpeg({"-i", In("vp9.webm"), "-c", "copy", "-bsf:v", "vp9_superframe_split", In("split.nut")});
	const int frames = std::atoi(Probe(In("split.nut"), "nb_read_frames").c_str());
	ASSERT_EQ(frames, 40);
	ASSERT_GT(std::atoi(Probe(In("split.nut"), "nb_read_packets").c_str()), frames) << "no hidden frame to show the case";
	Render({"--input", In("split.nut"), "--frames", "40", "--offset", "0", "--completion", "0", "--output", Out("split.mkv")});
	EXPECT_EQ(Probe(Out("split.mkv"), "nb_read_frames"), "40");

	// A raw H.264 stream's packets carry no timestamps: its frames are counted by decoding it, and
	// come out in order (frame i all red 12 * i).
	fs::create_directories(dir_ / "flat");
	for (int i = 0; i < 20; ++i) {
		TestImage image;
		image.width = 32;
		image.height = 18;
		for (int p = 0; p < 32 * 18; ++p) image.rgba.insert(image.rgba.end(), {uint16_t(12 * i), 80, 40, 255});
		WriteRgbaPng(dir_ / "flat" / ("f_" + std::to_string(i) + ".png"), image);
	}
	Ffmpeg({"-framerate", "25", "-i", (dir_ / "flat" / "f_%d.png").string(), "-c:v", "libx264", "-qp", "0", "-bf", "2", "-pix_fmt",
	        "yuv444p", "-f", "h264", In("raw.h264")});
	Render({"--input", In("raw.h264"), "--frames", "20", "--offset", "0", "--completion", "0", "--output", Out("raw_##.png")});
	for (int k = 0; k < 20; ++k) EXPECT_NEAR(ReadRgbaPng(Out("raw_" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".png")).At(5, 5)[0], 12 * k, 3) << "frame " << k;
	EXPECT_FALSE(fs::exists(Out("raw_20.png")));

	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'", "-frames:v", "3",
	        "-c:v", "libvpx", "-auto-alt-ref", "0", "-b:v", "1M", In("alpha.webm")});
	Render({"--input", In("alpha.webm"), "--completion", "0", "--output", Out("alpha.png")});
	const TestImage out = ReadRgbaPng(Out("alpha.png"));
	const auto decoded = DecodeRgba(In("alpha.webm"), 64 * 36 * 4, {"-c:v", "libvpx"});
	ASSERT_FALSE(decoded.empty());
	int worst = 0, translucent = 0;
	for (size_t p = 0; p < size_t(64 * 36); ++p) {
		worst = std::max(worst, std::abs(int(out.rgba[p * 4 + 3]) - int(static_cast<unsigned char>(decoded[0][p * 4 + 3]))));
		translucent += out.rgba[p * 4 + 3] < 128;
	}
	EXPECT_LE(worst, 1) << "alpha as libvpx decodes it";
	EXPECT_GT(translucent, 64 * 36 / 4) << "the alpha was lost";
}

// A PNG sequence of `count` frames of w x h, frame i all red 4 * i, so that each output frame names
// its source; returns the ffmpeg command's input pattern for it.
std::string RedRamp(const fs::path& folder, int count, int w = 32, int h = 18) {
	fs::create_directories(folder);
	for (int i = 0; i < count; ++i) {
		TestImage image;
		image.width = w;
		image.height = h;
		for (int p = 0; p < w * h; ++p) image.rgba.insert(image.rgba.end(), {uint16_t(4 * i), 100, 50, 255});
		WriteRgbaPng(folder / ("r_" + std::to_string(i) + ".png"), image);
	}
	return (folder / "r_%d.png").string();
}

// Faults found on outside files, each on a clip the ffmpeg command makes the same way: every frame
// of an AVI whose timestamps are whole frames (MJPEG), also the last one of an MPEG-4 stream with
// B-frames, which its decoder gives without a time; a Matroska clip whose default duration states
// 60 fps over frames 33 ms apart is the 30 fps a player shows, each frame once.
TEST_F(CliFootage, TimingOfOutsideFiles) {
	const std::string ramp = RedRamp(dir_ / "ramp", 48);
	struct Case {
		const char* name;
		std::vector<std::string> codec;
	};
	const Case cases[] = {
	    {"mjpeg.avi", {"-c:v", "mjpeg", "-q:v", "2"}},
	    {"bframes.avi", {"-c:v", "mpeg4", "-q:v", "2", "-bf", "2"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::string> args = {"-framerate", "24", "-i", ramp};
		args.insert(args.end(), c.codec.begin(), c.codec.end());
		args.push_back(In(c.name));
		Ffmpeg(args);
		ASSERT_EQ(Probe(In(c.name), "nb_read_frames"), "48");
		fs::remove_all(dir_ / "out");
		fs::create_directories(dir_ / "out");
		Render({"--input", In(c.name), "--frames", "48", "--offset", "0", "--completion", "0", "--output", Out("f_##.png")});
		for (int k = 0; k < 48; ++k) {
			const std::string name = Out("f_" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".png");
			ASSERT_TRUE(fs::exists(name)) << "frame " << k;
			EXPECT_NEAR(ReadRgbaPng(name).At(5, 5)[0], 4 * k, 4) << "frame " << k;
		}
	}

	// Every other frame of a 60 fps pan: x264's stream and Matroska's default duration say 60 fps.
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=60", "-frames:v", "40", "-vf", "select='not(mod(n\\,2))'", "-fps_mode", "vfr", "-c:v",
	        "libx264", "-pix_fmt", "yuv420p", In("stated60.mkv")});
	ASSERT_EQ(Probe(In("stated60.mkv"), "r_frame_rate"), "60/1") << "the container states no implausible rate";
	const std::string frames = Probe(In("stated60.mkv"), "nb_read_frames");
	Render({"--input", In("stated60.mkv"), "--under", In("stated60.mkv"), "--frames", "1", "--output", Out("stated.mkv")});
	EXPECT_EQ(Probe(Out("stated.mkv"), "r_frame_rate"), "30/1");
	EXPECT_EQ(Probe(Out("stated.mkv"), "nb_read_frames"), std::to_string(2 * std::atoi(frames.c_str()) - 1));
}

// An odd-size 4:2:0 picture is read, and written, as the same picture cut from a larger one:
// colour stays on its luma across the picture, in the frames that go through the host's pixels as
// in those copied.
TEST_F(CliFootage, OddSizesKeepTheirColourInPlace) {
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=66x38:r=25", "-frames:v", "4", "-pix_fmt", "yuv420p", "-c:v", "ffv1", "-g", "1", In("even.mkv")});
	Ffmpeg({"-i", In("even.mkv"), "-vf", "crop=65:37:0:0:exact=1", "-c:v", "ffv1", "-g", "1", In("odd.mkv")});
	ASSERT_EQ(Probe(In("odd.mkv"), "width"), "65");
	Render({"--input", In("even.mkv"), "--completion", "0", "--output", Out("even.png")});
	Render({"--input", In("odd.mkv"), "--completion", "0", "--output", Out("odd.png")});
	const TestImage even = ReadRgbaPng(Out("even.png")), odd = ReadRgbaPng(Out("odd.png"));
	int worst = 0;
	// The last column and row of the odd picture are filtered against a neighbour the cut took away.
	for (int y = 0; y < 35; ++y) {
		for (int x = 0; x < 63; ++x) {
			for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(even.At(x, y)[c]) - int(odd.At(x, y)[c])));
		}
	}
	EXPECT_LE(worst, 1) << "the odd picture's colour moved";
	// The join copies the clips' frames and encodes the transition's in their yuv420p.
	for (const char* name : {"even", "odd"}) {
		const CommandResult r = RunRender({"--input", In(std::string(name) + ".mkv"), "--under", In(std::string(name) + ".mkv"), "--frames",
		                                   "2", "--completion", "0", "--output", Out(std::string(name) + ".mkv")});
		ASSERT_EQ(r.exit_code, 0) << r.err;
		ASSERT_NE(r.out.find("4 frames copied, 2 encoded"), std::string::npos) << r.out;
		OutsideDecoders().Check(Out(std::string(name) + ".mkv"), 6);
		// FFV1 has alpha; fed the opaque clips' own pixels, it loses none: nothing to say.
		EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
	}
	auto planes = [&](const std::string& file, int w, int h) {
		const fs::path raw = file + ".yuv";
		Ffmpeg({"-i", file, "-fps_mode", "passthrough", "-f", "rawvideo", raw.string()});
		const std::string bytes = ReadBytes(raw);
		const size_t frame = size_t(w) * h + 2 * size_t((w + 1) / 2) * size_t((h + 1) / 2);
		return std::make_pair(bytes, frame);
	};
	const auto [even_yuv, even_frame] = planes(Out("even.mkv"), 66, 38);
	const auto [odd_yuv, odd_frame] = planes(Out("odd.mkv"), 65, 37);
	ASSERT_EQ(odd_yuv.size(), 6 * odd_frame);
	for (size_t k = 4; k < 6; ++k) {  // the transition's frames
		SCOPED_TRACE("frame " + std::to_string(k));
		int luma = 0, chroma = 0;
		for (int y = 0; y < 35; ++y) {
			for (int x = 0; x < 63; ++x) {
				luma = std::max(luma, std::abs(int(uint8_t(even_yuv[k * even_frame + size_t(y) * 66 + size_t(x)])) -
				                               int(uint8_t(odd_yuv[k * odd_frame + size_t(y) * 65 + size_t(x)]))));
			}
		}
		for (int plane = 0; plane < 2; ++plane) {
			for (int y = 0; y < 17; ++y) {
				for (int x = 0; x < 31; ++x) {
					const size_t at = size_t(plane) * 33 * 19 + size_t(y) * 33 + size_t(x);
					chroma = std::max(chroma, std::abs(int(uint8_t(even_yuv[k * even_frame + 66 * 38 + at])) -
					                                   int(uint8_t(odd_yuv[k * odd_frame + 65 * 37 + at]))));
				}
			}
		}
		EXPECT_LE(luma, 1);
		EXPECT_LE(chroma, 1);
	}
}

// Depth and colour are kept: 10-bit clips give 10-bit outputs in every container's own codec that
// has 10 bits and in an encoder named, YUV stays YUV (also FFV1 in .mkv, which takes the clips'
// sampling), and the transfer and primaries (PQ and HLG over BT.2020, BT.709) are carried. An
// opaque join may be written with an encoder without alpha in a container that keeps alpha, with
// a note. Each transition frame at Completion 0 shows A's frame as the ffmpeg command decodes it.
TEST_F(CliFootage, DepthAndColourKept) {
	auto pair = [&](const std::string& name, const std::vector<std::string>& codec) {
		for (const char* clip : {"a", "b"}) {
			std::vector<std::string> args = {"-f", "lavfi", "-i", std::string("testsrc2=s=128x72:r=25:d=1,gblur=sigma=1.5") + (clip[0] == 'b' ? ",hue=h=90" : "")};
			args.insert(args.end(), codec.begin(), codec.end());
			args.push_back(In(name + "_" + clip + ".mp4"));
			Ffmpeg(args);
		}
		return std::make_pair(In(name + "_a.mp4"), In(name + "_b.mp4"));
	};
	const auto pq = pair("pq", {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error:keyint=25", "-color_primaries",
	                            "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
	const auto hlg = pair("hlg", {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-g", "25", "-color_primaries", "bt2020", "-color_trc",
	                              "arib-std-b67", "-colorspace", "bt2020nc"});
	const auto sdr = pair("sdr", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-color_primaries", "bt709", "-color_trc", "bt709",
	                              "-colorspace", "bt709"});
	struct Case {
		const char* output;
		std::pair<std::string, std::string> clips;
		std::vector<std::string> args;
		const char* codec;
		const char* pix_fmt;
		const char* transfer;
		const char* primaries;
		const char* note = "";
	};
	const Case cases[] = {
	    {"x265.mp4", pq, {"--codec", "libx265", "--reencode", "--crf", "8"}, "hevc", "yuv420p10le", "smpte2084", "bt2020"},
	    {"h264.mp4", pq, {"--crf", "8"}, "h264", "yuv420p10le", "smpte2084", "bt2020"},
	    {"ffv1.mkv", pq, {}, "ffv1", "yuva420p10le", "smpte2084", "bt2020"},
	    // ProRes 4444 is encoded from 10 bits; its decoder reports 12.
	    {"prores.mov", hlg, {}, "prores", "yuva444p12le", "arib-std-b67", "bt2020"},
	    {"x264.mov", hlg, {"--codec", "libx264"}, "h264", "yuv420p10le", "arib-std-b67", "bt2020",
	     "encoder 'libx264' keeps no alpha, which a .mov file could hold; the clips are opaque, and the output is flattened over black"},
	    {"sdr.mkv", sdr, {}, "ffv1", "yuva420p", "bt709", "bt709"},
	    // VP9 has 10 bits without alpha, which an opaque join does not need.
	    {"vp9.webm", pq, {}, "vp9", "yuv420p10le", "smpte2084", "bt2020"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.output);
		std::vector<std::string> args = {"--input", c.clips.first, "--under", c.clips.second, "--frames", "5", "--completion", "0",
		                                 "--output", Out(c.output)};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const CommandResult r = RunRender(args);
		ASSERT_EQ(r.exit_code, 0) << r.err;
		if (*c.note) EXPECT_NE(r.err.find("note: '" + Out(c.output) + "': " + c.note), std::string::npos) << r.err;
		else EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
		const CommandResult probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
		                                        "stream=codec_name,pix_fmt,color_transfer,color_primaries", "-of", "csv=p=0", Out(c.output)});
		EXPECT_EQ(probe.out, std::string(c.codec) + "," + c.pix_fmt + "," + c.transfer + "," + c.primaries + "\n");
		// Output frame 20, the first of the transition, against A's frame 20, both as the ffmpeg
		// command shows them.
		const size_t bytes = 128 * 72 * 4;
		const auto shown = DecodeRgba(c.clips.first, bytes), joined = DecodeRgba(Out(c.output), bytes);
		ASSERT_EQ(joined.size(), 45u);
		long long off = 0;
		for (size_t i = 0; i < bytes; ++i) off += std::abs(int(uint8_t(joined[20][i])) - int(uint8_t(shown[20][i])));
		EXPECT_LT(double(off) / double(bytes), 2.0) << "the colours moved";
	}
	// Without clip B the effect's alpha is the output's point: an encoder without it is refused.
	const CommandResult alone = RunRender({"--input", hlg.first, "--codec", "libx264", "--output", Out("alone.mov")});
	EXPECT_EQ(alone.exit_code, 1);
	EXPECT_NE(alone.err.find("encoder 'libx264' cannot carry alpha, which a .mov output keeps"), std::string::npos) << alone.err;
}

// A frame the decoder can only conceal is an error naming the file, the frame and its time, with
// nothing written, where the ffmpeg command (one thread, -xerror) also stops; a stream that starts
// part-way through, whose first pictures cannot be decoded and players skip, is not damaged and
// starts where its pictures do. An
// MP4 cut before its index was written is named for what it is.
TEST_F(CliFootage, DamagedVideosAreRefused) {
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30", "-t", "4", "-c:v", "libx264", "-g", "30", "-f", "mpegts", In("whole.ts")});
	const std::string ts = ReadBytes(In("whole.ts"));
	WriteBytes(In("cut.ts"), ts.substr(0, ts.size() * 6 / 10));
	WriteBytes(In("late.ts"), ts.substr(ts.size() / 2 / 188 * 188));
	auto xerror = [&](const std::string& file) {
		return RunProgram({"ffmpeg", "-v", "error", "-threads", "1", "-xerror", "-i", file, "-f", "null", "-"}).exit_code;
	};
	ASSERT_NE(xerror(In("cut.ts")), 0) << "the cut left no damaged frame";
	ASSERT_EQ(xerror(In("late.ts")), 0);
	const CommandResult cut = RunRender({"--input", In("cut.ts"), "--under", In("whole.ts"), "--frames", "24", "--output", Out("cut.mp4")});
	EXPECT_EQ(cut.exit_code, 1) << cut.err;
	const size_t named = cut.err.find("cut.ts': frame ");
	ASSERT_NE(named, std::string::npos) << cut.err;
	int frame = -1;
	double seconds = -1;
	ASSERT_EQ(std::sscanf(cut.err.c_str() + named, "cut.ts': frame %d (at %lf s) is damaged", &frame, &seconds), 2) << cut.err;
	// The cut is 60 % into 4 s; a damaged frame stands where it is.
	EXPECT_GT(seconds, 1.5) << cut.err;
	EXPECT_LT(seconds, 2.8) << cut.err;
	EXPECT_NEAR(frame, seconds * 30, 0.51);
	EXPECT_FALSE(fs::exists(Out("cut.mp4")));
	Render({"--input", In("late.ts"), "--under", In("whole.ts"), "--frames", "4", "--output", Out("late.mp4")});
	// That clip starts at the first picture it shows: it has the frames the ffmpeg command decodes,
	// not a frozen first one for every picture before it.
	const std::string shown = Probe(In("late.ts"), "nb_read_frames");
	ASSERT_LT(std::atoi(shown.c_str()), std::atoi(Probe(In("late.ts"), "nb_read_packets").c_str())) << "no lead-in to show the case";
	const CommandResult longer = RunRender({"--input", In("late.ts"), "--frames", std::to_string(std::atoi(shown.c_str()) + 1), "--offset",
	                                        "0", "--output", Out("late.mkv")});
	EXPECT_NE(longer.err.find("clip A has " + shown + " frames"), std::string::npos) << longer.err;

	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=30", "-t", "2", "-c:v", "libx264", In("whole.mp4")});
	const std::string mp4 = ReadBytes(In("whole.mp4"));
	WriteBytes(In("unfinished.mp4"), mp4.substr(0, mp4.find("moov") - 4));
	const CommandResult unfinished = RunRender({"--input", In("unfinished.mp4"), "--output", Out("x.png")});
	EXPECT_EQ(unfinished.exit_code, 1);
	EXPECT_NE(unfinished.err.find("unfinished.mp4': an MP4 or QuickTime video whose index (its 'moov' box) is missing"), std::string::npos)
	    << unfinished.err;
}

// Inputs the command cannot show and outputs it cannot write: one line naming the file and the
// reason, exit status 1, nothing written.
TEST_F(CliFootage, ClearErrors) {
	{
		Imf::Header header(8, 8);
		header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
		std::vector<float> z(64, 1.5f);
		Imf::FrameBuffer frame;
		frame.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(z.data()), sizeof(float), 8 * sizeof(float)));
		Imf::OutputFile out(In("depth.exr").c_str(), header);
		out.setFrameBuffer(frame);
		out.writePixels(8);
	}
	// FFV1 in AVI with its tag changed to one no FFmpeg knows.
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x36:r=25", "-frames:v", "3", "-c:v", "ffv1", In("ffv1.avi")});
	WriteBytes(In("unknown.avi"), Replaced(ReadBytes(In("ffv1.avi")), "FFV1", "ZQ12"));
	struct Case {
		std::vector<std::string> args;
		std::string named;
		const char* message;
		const char* output = "x.png";
	};
	const Case cases[] = {
	    {{"--input", In("depth.exr")}, In("depth.exr"), "no colour channel (R, G, B or Y) to show; its channels: Z"},
	    {{"--input", In("unknown.avi")}, In("unknown.avi"), "this FFmpeg has no decoder for the codec tagged 'ZQ12'"},
	    // Refused before libx264 is opened (it would fail with "Generic error in an external library").
	    {{"--size", "161x91"}, Out("x.mp4"), "encoder 'libx264' needs an even width and height for yuv420p, and the output is 161x91; write .mov or .mkv", "x.mp4"},
	    {{"--size", "100x41", "--downsample", "2", "--codec", "libx264", "--depth", "8"}, Out("x.mp4"), "needs an even height for yuv420p, and the output is 50x21; choose an encoder", "x.mp4"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		std::vector<std::string> args = c.args;
		args.insert(args.end(), {"--output", Out(c.output)});
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, 1) << r.err;
		EXPECT_NE(r.err.find("'" + c.named + "'"), std::string::npos) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
		EXPECT_TRUE(ListFolder(dir_ / "out").empty());
	}
}

}  // namespace
}  // namespace tilvane::clitest
