// Renders through tilvane-render checked pixel by pixel against values worked out by hand: the end
// points, the two sides of the doors and radial fronts, downsampling, animated controls, the contact
// sheet's layout and checkerboard, and the benchmark's report.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tilvane::clitest {
namespace {

// 100 x 100, every pixel a different colour, alpha between 192 and 255 (255 where x + y is a
// multiple of 64), so copies, cleared alpha and untouched colour can all be seen.
TestImage Gradient8(int width = 100, int height = 100) {
	TestImage image;
	image.width = width;
	image.height = height;
	for (int y = 0; y < height; ++y) {
		for (int x = 0; x < width; ++x) {
			image.rgba.insert(image.rgba.end(), {uint16_t((x * 2) % 256), uint16_t((y * 2) % 256),
			                                     uint16_t((x + y) % 256), uint16_t(255 - (x + y) % 64)});
		}
	}
	return image;
}

// An 8-bit sample as the output file holds it after a pass through the host at `depth`, by the
// command's documented rules: 8-bit unchanged; 16-bit v = (257p * 32768 + 32767) / 65535, written
// as (v * 65535 + 16384) / 32768; float p / 255.0f written as lround(v * 65535).
uint16_t Through(int depth, uint16_t p) {
	if (depth == 8) return p;
	if (depth == 16) {
		const uint32_t v = (uint32_t(p) * 257u * 32768u + 32767u) / 65535u;
		return uint16_t((v * 65535u + 16384u) / 32768u);
	}
	return uint16_t(std::lround(double(p / 255.0f) * 65535.0));
}

class CliRender : public ::testing::Test {
protected:
	void SetUp() override {
		dir_ = MakeScratchFolder(ScratchName());
		input_ = (dir_ / "in.png").string();
		WriteRgbaPng(input_, Gradient8());
	}
	std::filesystem::path dir_;
	std::string input_;
};

enum class Expect { COPY, TRANSPARENT, FRONT };

struct PixelCase {
	const char* name;
	std::vector<std::string> args;  // besides --input and --output
	int depth;
	int downsample;
	Expect expect;
	int keep_row = -1;   // FRONT: the buffer row that keeps its alpha
	int clear_row = -1;  // FRONT: the buffer row whose alpha is 0
};

// Doors at rotation 0 around the centre (50, 50) of the 100 x 100 layer, border 50: the reach is 50
// (the corners' distance from the centre line), the band 100 * 0.5 = 50 wide, so at completion 0.5
// the front is at (50 + 50) * 0.5 = 50 and the back at 0. Row 0 (distance 50) is at the front and
// keeps its alpha; row 50 (distance 0) is at the back and loses it. Reverse swaps the two. At a
// downsample of 2 buffer row 25 is layer row 50.
const std::vector<std::string> DOORS_HALF = {"--shape", "doors", "--rotation", "0", "--border", "50", "--completion", "0.5"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

const PixelCase PIXEL_CASES[] = {
    {"copy_classic_8", {"--completion", "0", "--shape", "rectangular", "--reverse", "--render", "classic"}, 8, 1, Expect::COPY},
    {"copy_smart_16", {"--completion", "0", "--rotation", "30", "--tiles", "3"}, 16, 1, Expect::COPY},
    {"copy_smart_32", {"--completion", "0", "--border", "200"}, 32, 1, Expect::COPY},
    {"clear_smart_8_reverse", {"--completion", "1", "--reverse"}, 8, 1, Expect::TRANSPARENT},
    {"clear_classic_16", {"--completion", "1", "--render", "classic"}, 16, 1, Expect::TRANSPARENT},
    {"clear_smart_32_downsampled", {"--completion", "1", "--downsample", "3"}, 32, 3, Expect::TRANSPARENT},
    {"doors_smart_8", DOORS_HALF, 8, 1, Expect::FRONT, 0, 50},
    {"doors_classic_16_reverse", With(DOORS_HALF, {"--reverse", "--render", "classic"}), 16, 1, Expect::FRONT, 50, 0},
    {"doors_smart_32_downsampled", With(DOORS_HALF, {"--downsample", "2"}), 32, 2, Expect::FRONT, 0, 25},
    {"doors_classic_8_downsampled", With(DOORS_HALF, {"--downsample", "2", "--render", "classic", "--threads", "1"}), 8, 2,
     Expect::FRONT, 0, 25},
};

TEST_F(CliRender, PixelsAgainstHandWorkedValues) {
	const TestImage in = ReadRgbaPng(input_);
	for (const PixelCase& c : PIXEL_CASES) {
		SCOPED_TRACE(c.name);
		const std::string out = (dir_ / (std::string(c.name) + ".png")).string();
		const CommandResult r = RunRender(
		    With({"--input", input_, "--output", out, "--depth", std::to_string(c.depth)}, c.args));
		ASSERT_EQ(r.exit_code, 0) << r.err;
		const TestImage frame = ReadRgbaPng(out);
		const int size = (100 + c.downsample - 1) / c.downsample;  // ceil(100 / f)
		ASSERT_EQ(frame.width, size);
		ASSERT_EQ(frame.height, size);
		ASSERT_EQ(frame.bits, c.depth == 8 ? 8 : 16);
		int failures = 0;
		for (int y = 0; y < size && failures < 5; ++y) {
			for (int x = 0; x < size && failures < 5; ++x) {
				const uint16_t* src = in.At(x * c.downsample, y * c.downsample);  // point sampling
				const uint16_t* got = frame.At(x, y);
				uint16_t want[4];
				for (int i = 0; i < 4; ++i) want[i] = c.expect == Expect::TRANSPARENT ? 0 : Through(c.depth, src[i]);
				if (c.expect == Expect::FRONT && y == c.clear_row) want[3] = 0;
				const bool checked = c.expect != Expect::FRONT || y == c.keep_row || y == c.clear_row;
				// Colour is never altered; alpha only ever shrinks.
				const bool ok = checked ? std::equal(want, want + 4, got)
				                        : std::equal(want, want + 3, got) && got[3] <= want[3];
				if (!ok) {
					++failures;
					ADD_FAILURE() << "pixel " << x << "," << y << " is " << got[0] << " " << got[1] << " " << got[2] << " "
					              << got[3] << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
				}
			}
		}
	}
}

// Radial around the corner (0, 0) of the 100 x 100 layer, border 50, completion 0.5: the reach is
// the far corner's distance 141.42, the band 50, so the front is at (141.42 + 50) * 0.5 = 95.71 and
// the back at 45.71. Pixels nearer than 45 lose their alpha; pixels farther than 96 keep it.
TEST_F(CliRender, RadialFrontSeparatesKeptFromCleared) {
	const std::string out = (dir_ / "radial.png").string();
	const CommandResult r = RunRender({"--input", input_, "--output", out, "--shape", "radial", "--center", "0,0",
	                                   "--border", "50", "--completion", "0.5"});
	ASSERT_EQ(r.exit_code, 0) << r.err;
	const TestImage in = ReadRgbaPng(input_), frame = ReadRgbaPng(out);
	int kept = 0, cleared = 0;
	for (int y = 0; y < 100; ++y) {
		for (int x = 0; x < 100; ++x) {
			const int r2 = x * x + y * y;
			if (r2 < 45 * 45) {
				EXPECT_EQ(frame.At(x, y)[3], 0) << x << "," << y;
				++cleared;
			} else if (r2 > 96 * 96) {
				EXPECT_EQ(frame.At(x, y)[3], in.At(x, y)[3]) << x << "," << y;
				++kept;
			}
		}
	}
	EXPECT_GT(kept, 1000);
	EXPECT_GT(cleared, 1000);
}

// Three frames: the host samples each control at each frame's time between keyframes at the first
// and the last frame. Completion 0..1 gives the layer, the doors at 0.5 (as above), and nothing.
// Centre y 0..100 at completion 0.5 moves the doors' centre line from row 0 through row 50 to row
// 100. With the line at row 0 or 100 the reach is 100, the front (100 + 50) * 0.5 = 75 and the back
// 25: the row on the line loses its alpha and the far edge keeps it.
TEST_F(CliRender, AnimatedControlsAreSampledPerFrame) {
	struct FrameCase {
		int frame;
		Expect expect;
		int keep_row, clear_row;
	};
	struct SequenceCase {
		const char* name;
		std::vector<std::string> args;
		std::vector<FrameCase> frames;
	};
	const SequenceCase cases[] = {
	    {"completion",
	     {"--shape", "doors", "--rotation", "0", "--border", "50", "--completion", "0..1"},
	     {{0, Expect::COPY, -1, -1}, {1, Expect::FRONT, 0, 50}, {2, Expect::TRANSPARENT, -1, -1}}},
	    {"center",
	     {"--shape", "doors", "--rotation", "0", "--border", "50", "--completion", "0.5", "--center", "50,0..100"},
	     {{0, Expect::FRONT, 99, 0}, {1, Expect::FRONT, 0, 50}, {2, Expect::FRONT, 0, 99}}},
	};
	const TestImage in = ReadRgbaPng(input_);
	for (const SequenceCase& c : cases) {
		SCOPED_TRACE(c.name);
		const std::filesystem::path folder = dir_ / c.name;
		std::filesystem::create_directory(folder);
		const CommandResult r = RunRender(With({"--input", input_, "--frames", "3", "--output", (folder / "wipe_###.png").string()}, c.args));
		ASSERT_EQ(r.exit_code, 0) << r.err;
		EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal
		EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"wipe_000.png", "wipe_001.png", "wipe_002.png"}));
		for (const FrameCase& f : c.frames) {
			SCOPED_TRACE(f.frame);
			const TestImage frame = ReadRgbaPng(folder / ("wipe_00" + std::to_string(f.frame) + ".png"));
			for (const int y : {0, 50, 99}) {
				for (const int x : {0, 37, 99}) {
					const uint16_t* src = in.At(x, y);
					const uint16_t* got = frame.At(x, y);
					if (f.expect == Expect::TRANSPARENT) {
						EXPECT_EQ(got[0] + got[1] + got[2] + got[3], 0);
						continue;
					}
					EXPECT_TRUE(std::equal(src, src + 3, got)) << x << "," << y;
					if (f.expect == Expect::COPY || y == f.keep_row) {
						EXPECT_EQ(got[3], src[3]) << x << "," << y;
					}
					if (f.expect == Expect::FRONT && y == f.clear_row) {
						EXPECT_EQ(got[3], 0) << x << "," << y;
					}
				}
			}
		}
	}
}

// Sizes from the layout rule: frames reduced by the smallest whole k that brings both sides to 256
// or less, ceil(sqrt(n)) columns, 8-pixel gaps around and between the cells.
TEST_F(CliRender, ContactSheetSize) {
	struct SheetCase {
		int width, height, frames;
		int sheet_width, sheet_height;
	};
	const SheetCase cases[] = {
	    {100, 100, 3, 2 * 100 + 3 * 8, 2 * 100 + 3 * 8},  // k = 1, 2 x 2 cells
	    {600, 300, 1, 200 + 2 * 8, 100 + 2 * 8},          // k = 3
	    {257, 10, 5, 3 * 129 + 4 * 8, 2 * 5 + 3 * 8},     // k = 2, 3 x 2 cells
	};
	for (const SheetCase& c : cases) {
		const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
		SCOPED_TRACE(size);
		const std::string sheet = (dir_ / ("sheet_" + size + ".png")).string();
		const CommandResult r = RunRender({"--size", size, "--frames", std::to_string(c.frames), "--completion",
		                                   c.frames > 1 ? "0..1" : "0.5", "--contact-sheet", sheet});
		ASSERT_EQ(r.exit_code, 0) << r.err;
		const TestImage image = ReadRgbaPng(sheet);
		EXPECT_EQ(image.width, c.sheet_width);
		EXPECT_EQ(image.height, c.sheet_height);
	}
}

// Frames 0..2 of completion 0..1 in a 2 x 2 grid of 100 x 100 cells: frame 2 is fully transparent
// and shows the bare checkerboard of 8-pixel squares, 204 grey at the cell's corner and 153 beside
// it; the gaps and the unused fourth cell are 32 grey; an opaque pixel of frame 0 shows its own
// colour.
TEST_F(CliRender, ContactSheetShowsCheckerboardUnderTransparency) {
	const std::string sheet = (dir_ / "sheet.png").string();
	const CommandResult r = RunRender({"--input", input_, "--frames", "3", "--completion", "0..1", "--contact-sheet", sheet});
	ASSERT_EQ(r.exit_code, 0) << r.err;
	const TestImage image = ReadRgbaPng(sheet);
	ASSERT_EQ(image.width, 224);
	for (int y = 0; y < 100; ++y) {
		for (int x = 0; x < 100; ++x) {
			const uint16_t want = ((x / 8 + y / 8) % 2 == 0) ? 204 : 153;
			const uint16_t* got = image.At(8 + x, 116 + y);
			ASSERT_TRUE(got[0] == want && got[1] == want && got[2] == want && got[3] == 255)
			    << "pixel " << x << "," << y << " of frame 2 is " << got[0];
		}
	}
	for (const auto& [x, y] : {std::pair{0, 0}, std::pair{110, 50}, std::pair{50, 110}, std::pair{223, 223}, std::pair{116, 116},
	                           std::pair{170, 170}}) {
		EXPECT_EQ(image.At(x, y)[0], 32) << x << "," << y;
	}
	const TestImage in = ReadRgbaPng(input_);
	ASSERT_EQ(in.At(0, 0)[3], 255);
	EXPECT_TRUE(std::equal(in.At(0, 0), in.At(0, 0) + 3, image.At(8, 8)));
}

// The built-in card: the requested size, transparent at the corner (the soft edge), opaque and
// coloured inside.
TEST_F(CliRender, BuiltInCard) {
	const std::string out = (dir_ / "card.png").string();
	const CommandResult r = RunRender({"--size", "320x180", "--output", out});
	ASSERT_EQ(r.exit_code, 0) << r.err;
	const TestImage card = ReadRgbaPng(out);
	ASSERT_EQ(card.width, 320);
	ASSERT_EQ(card.height, 180);
	EXPECT_EQ(card.At(0, 0)[3], 0);
	EXPECT_EQ(card.At(40, 90)[3], 255);
	int partly = 0;
	for (int x = 0; x < 20; ++x) partly += card.At(x, 90)[3] > 0 && card.At(x, 90)[3] < 255;
	EXPECT_GE(partly, 3);  // the edge ramps over several pixels
}

TEST_F(CliRender, BenchmarkWritesNothingAndReportsThroughput) {
	const CommandResult r = RunRender({"--benchmark", "--frames", "3", "--size", "64x48", "--completion", "0.2..0.8"}, dir_);
	ASSERT_EQ(r.exit_code, 0) << r.err;
	// The last line ends in "<number> Mpix/s".
	const std::string suffix = " Mpix/s\n";
	ASSERT_GT(r.out.size(), suffix.size());
	ASSERT_EQ(r.out.substr(r.out.size() - suffix.size()), suffix) << r.out;
	const std::string head = r.out.substr(0, r.out.size() - suffix.size());
	const std::string number = head.substr(head.find_last_of(' ') + 1);
	EXPECT_GT(std::stod(number), 0.0) << r.out;
	EXPECT_EQ(ListFolder(dir_), std::vector<std::string>{"in.png"});
}

}  // namespace
}  // namespace tilvane::clitest
