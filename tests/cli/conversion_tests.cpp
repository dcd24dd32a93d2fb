// The file-to-host conversions through the command, each rendered at completion 0 (a copy): round
// trips that must be exact, the documented formulas, and the expansion of every PNG colour type.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstring>

namespace tilvane::clitest {
namespace {

class CliConversion : public ::testing::Test {
protected:
	void SetUp() override { dir_ = MakeScratchFolder(ScratchName()); }

	// Renders `input` at completion 0 and `depth` into `output`, both in the scratch folder.
	void Copy(const std::string& input, const std::string& output, int depth) {
		const CommandResult r = RunRender({"--input", (dir_ / input).string(), "--output", (dir_ / output).string(),
		                                   "--depth", std::to_string(depth), "--completion", "0"});
		ASSERT_EQ(r.exit_code, 0) << r.err;
	}
	std::filesystem::path dir_;
};

// Every 8-bit value in every channel (64 x 4 pixels = 256 samples per channel).
TestImage AllBytes() {
	TestImage image;
	image.width = 64;
	image.height = 4;
	for (int i = 0; i < 256; ++i) {
		image.rgba.insert(image.rgba.end(), {uint16_t(i), uint16_t(255 - i), uint16_t((i * 7) % 256), uint16_t((i * 13) % 256)});
	}
	return image;
}

// Every 16-bit value, once in each channel (256 x 64 pixels = 16384 pixels, 65536 samples).
TestImage AllWords() {
	TestImage image;
	image.width = 256;
	image.height = 64;
	image.bits = 16;
	for (uint32_t i = 0; i < 65536; ++i) image.rgba.push_back(uint16_t((i * 40503u) & 0xffff));  // odd: a permutation
	return image;
}

TEST_F(CliConversion, RoundTripsAreExact) {
	const TestImage bytes = AllBytes(), words = AllWords();
	WriteRgbaPng(dir_ / "bytes.png", bytes);
	WriteRgbaPng(dir_ / "words.png", words);

	// 8-bit PNG through the 8-bit host: unchanged.
	Copy("bytes.png", "bytes8.png", 8);
	EXPECT_EQ(ReadRgbaPng(dir_ / "bytes8.png").rgba, bytes.rgba);

	// 16-bit PNG through the float host: q / 65535.0f and back by lround(v * 65535) is exact.
	Copy("words.png", "words32.png", 32);
	EXPECT_EQ(ReadRgbaPng(dir_ / "words32.png").rgba, words.rgba);

	// 16-bit PNG through the 16-bit host keeps 32769 levels, each within 1 of the original; those
	// levels survive a second pass unchanged.
	Copy("words.png", "words16.png", 16);
	const TestImage once = ReadRgbaPng(dir_ / "words16.png");
	for (size_t i = 0; i < once.rgba.size(); ++i) {
		ASSERT_LE(std::abs(int(once.rgba[i]) - int(words.rgba[i])), 1) << "sample " << words.rgba[i];
	}
	Copy("words16.png", "words16_again.png", 16);
	EXPECT_EQ(ReadRgbaPng(dir_ / "words16_again.png").rgba, once.rgba);

	// EXR through the float host: bit for bit, values outside 0..1 included.
	TestImage floats;
	floats.width = 3;
	floats.height = 2;
	floats.bits = 32;
	floats.rgba_f = {0.0f, 1.0f, 0.5f, 1.0f, 1.0f / 3, 2.5f, -0.25f, 0.75f, 1e-8f, 65504.0f, 0.1f, 0.0f,
	                 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.5f, -1.0f, 3.0f, 0.25f};
	WriteFloatExr(dir_ / "floats.exr", floats);
	Copy("floats.exr", "floats32.exr", 32);
	const TestImage back = ReadFloatExr(dir_ / "floats32.exr");
	ASSERT_EQ(back.rgba_f.size(), floats.rgba_f.size());
	EXPECT_EQ(std::memcmp(back.rgba_f.data(), floats.rgba_f.data(), floats.rgba_f.size() * sizeof(float)), 0);
}

// The one-way rules, evaluated here from their written form.
TEST_F(CliConversion, DocumentedFormulas) {
	const TestImage bytes = AllBytes(), words = AllWords();
	WriteRgbaPng(dir_ / "bytes.png", bytes);
	WriteRgbaPng(dir_ / "words.png", words);
	Copy("bytes.png", "bytes16.png", 16);
	Copy("bytes.png", "bytes32.png", 32);
	Copy("bytes.png", "bytes8.exr", 8);
	Copy("words.png", "words16.exr", 16);
	Copy("words.png", "words8.png", 8);
	const TestImage b16 = ReadRgbaPng(dir_ / "bytes16.png"), b32 = ReadRgbaPng(dir_ / "bytes32.png");
	const TestImage b8f = ReadFloatExr(dir_ / "bytes8.exr"), w16f = ReadFloatExr(dir_ / "words16.exr");
	const TestImage w8 = ReadRgbaPng(dir_ / "words8.png");
	for (size_t i = 0; i < bytes.rgba.size(); ++i) {
		const uint32_t p = bytes.rgba[i];
		const uint32_t v = (p * 257 * 32768 + 32767) / 65535;  // the 16-bit host's value
		ASSERT_EQ(b16.rgba[i], (v * 65535 + 16384) / 32768) << "p " << p;
		ASSERT_EQ(b32.rgba[i], p * 257) << "p " << p;  // lround(p / 255.0f * 65535) lands on 257p
		ASSERT_EQ(b8f.rgba_f[i], float(p) / 255.0f) << "p " << p;
	}
	for (size_t i = 0; i < words.rgba.size(); ++i) {
		const uint32_t q = words.rgba[i];
		const uint32_t v = (q * 32768 + 32767) / 65535;
		ASSERT_EQ(w16f.rgba_f[i], float(v) / 32768.0f) << "q " << q;  // the host's white 32768 is 1.0
		ASSERT_EQ(w8.rgba[i], uint16_t(std::lround(q / 257.0))) << "q " << q;  // the nearest 8-bit value
	}
}

// Every colour type and bit depth reaches the host as RGBA: grey copied into red, green and blue,
// palettes looked up, transparency chunks turned into alpha, a missing alpha opaque.
TEST_F(CliConversion, PngColourTypesExpandToRgba) {
	struct TypeCase {
		const char* name;
		int bit_depth, color_type;
		std::vector<uint8_t> row;  // one row, packed as stored
		int width;
		std::vector<uint8_t> palette, trns;
		std::vector<uint16_t> want;  // RGBA per pixel
	};
	const TypeCase cases[] = {
	    {"grey1", 1, PNG_COLOR_TYPE_GRAY, {0b10000000}, 2, {}, {}, {255, 255, 255, 255, 0, 0, 0, 255}},
	    {"grey4", 4, PNG_COLOR_TYPE_GRAY, {0x5f}, 2, {}, {}, {85, 85, 85, 255, 255, 255, 255, 255}},
	    {"grey8_trns", 8, PNG_COLOR_TYPE_GRAY, {7, 8}, 2, {}, {7}, {7, 7, 7, 0, 8, 8, 8, 255}},
	    {"grey_alpha8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {100, 50}, 1, {}, {}, {100, 100, 100, 50}},
	    {"palette2_trns", 2, PNG_COLOR_TYPE_PALETTE, {0b00010000}, 2, {10, 20, 30, 40, 50, 60}, {128}, {10, 20, 30, 128, 40, 50, 60, 255}},
	    {"rgb8", 8, PNG_COLOR_TYPE_RGB, {1, 2, 3}, 1, {}, {}, {1, 2, 3, 255}},
	    {"rgb16", 16, PNG_COLOR_TYPE_RGB, {0x80, 0x80, 0xc8, 0xc8, 0x00, 0x7f}, 1, {}, {}, {128, 200, 0, 255}},
	};
	for (const TypeCase& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string in = std::string(c.name) + ".png", out = std::string(c.name) + "_out.png";
		WriteRawPng(dir_ / in, c.width, 1, c.bit_depth, c.color_type, {c.row}, c.palette, c.trns);
		Copy(in, out, 8);
		EXPECT_EQ(ReadRgbaPng(dir_ / out).rgba, c.want);
	}
}

}  // namespace
}  // namespace tilvane::clitest
