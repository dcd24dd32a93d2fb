// tilvane-render on footage as players and compositors show it, with fixtures made here: OpenEXR
// files written by OpenEXR's own library (display and data windows, a sequence whose data window
// moves and grows, luminance/chroma images), and the messages for inputs and outputs the command
// cannot take. Each case compares with what OpenEXR's reader or the ffmpeg command gives.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <stdexcept>
#include <string>

namespace tilvane::clitest {
namespace {

namespace fs = std::filesystem;

// Runs the ffmpeg command (quiet, never asking) and fails the test on any error.
void Ffmpeg(std::vector<std::string> args) {
	args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
	const CommandResult r = RunProgram(args);
	if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
}

// `bytes` with every `from` replaced by `to` (of the same length).
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
	for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) bytes.replace(at, from.size(), to);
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
