// Bad inputs, bad option values, unwritable outputs and failing modules: the exit code, the one-line
// message naming the file or option and the reason, and no partial or replaced output left behind.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <png.h>
#include <algorithm>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace tilvane::clitest {
namespace {

// Runs the tilvane-render command on bad inputs, bad options, unwritable folders, outputs that
// would replace a source, and a failing module, then checks the exit code, the message and what is
// left on disk. The fixture builds a scratch folder with one valid PNG and a separate output
// folder. Most failing runs go through one helper, which plants an old output first and requires
// it to survive unchanged. Exit code 2 stands for a usage error and 1 for a file, folder or module
// that fails. A few runs must succeed, to show that the checks do not refuse too much.
TestImage Small() {
	TestImage image;
	image.width = image.height = 16;
	// Red is 16 * row + column, so each of the 256 pixels has its own value, and a shifted or
	// swapped pixel fails the exact comparison made after a successful render.
	for (int i = 0; i < 16 * 16; ++i) image.rgba.insert(image.rgba.end(), {uint16_t(i % 256), 40, 80, 255});
	return image;
}

// A grey 1-bit image `width` pixels wide and one row high: a few bytes for any width.
void WriteWidePng(const std::filesystem::path& path, int width) {
	// Eight pixels share a byte, rounded up: 30001 pixels need 30008 / 8 = 3751 bytes, 30000 need
	// 3750.
	WriteRawPng(path, width, 1, 1, PNG_COLOR_TYPE_GRAY, {std::vector<uint8_t>(size_t(width + 7) / 8, 0)});
}

// Finds out by creating a file, since permission bits alone do not settle it for root or on a
// read-only file system. The probe is removed again, because a test later requires the folder to
// be empty.
bool CanCreateIn(const std::filesystem::path& folder) {
	const std::filesystem::path probe = folder / ".probe";
	FILE* f = std::fopen(probe.c_str(), "w");
	if (!f) return false;
	std::fclose(f);
	std::filesystem::remove(probe);
	return true;
}

class CliErrors : public ::testing::Test {
protected:
	void SetUp() override {
		dir_ = MakeScratchFolder(ScratchName());
		// Outputs get a folder of their own, so that listing it shows only what a run left there,
		// not the inputs beside it.
		std::filesystem::create_directory(dir_ / "out");
		good_ = (dir_ / "good.png").string();
		WriteRgbaPng(good_, Small());
	}
	std::string In(const char* name) const { return (dir_ / name).string(); }
	std::string Out() const { return (dir_ / "out" / "x.png").string(); }

	// Runs with an existing output that must survive the failure, and checks the result.
	void ExpectFailure(const std::vector<std::string>& args, int exit_code, const std::string& message) {
		// Planted anew for each call, so one case cannot affect the next. Cases whose arguments
		// name another output still prove that this one is untouched.
		WriteBytes(Out(), "old");
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, exit_code) << r.err;
		// A substring match: callers give only the telling part and can leave out the scratch path
		// in front of it.
		EXPECT_NE(r.err.find(message), std::string::npos) << "message: " << r.err;
		// The first newline must also be the last character. With empty output both sides are the
		// largest size_t and agree, so it is the message check above that catches silence.
		EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
		// An exact listing, so a temporary file left beside the old output fails too.
		EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{"x.png"});
		EXPECT_EQ(ReadBytes(Out()), "old");
	}
	std::filesystem::path dir_;
	std::string good_;
};

TEST_F(CliErrors, BadInputFiles) {
	const std::string good_bytes = ReadBytes(good_);
	std::string damaged = good_bytes;
	// XOR with a non-zero value changes every byte it touches. The PNG signature and IHDR (33
	// bytes) and the closing IEND (12 bytes) stay intact, so the file still looks like a PNG and
	// only its data is bad. The size is unsigned: the file must be longer than 20 bytes, or the
	// bound wraps.
	for (size_t i = 60; i < damaged.size() - 20; i += 7) damaged[i] = char(damaged[i] ^ 0x5a);  // inside IDAT
	WriteBytes(In("corrupt.png"), damaged);
	// The first half keeps the signature, so the file is recognised as a PNG and reported as
	// truncated, not as an unknown format.
	WriteBytes(In("truncated.png"), good_bytes.substr(0, good_bytes.size() / 2));
	WriteBytes(In("text.png"), "this is not an image\n");
	WriteBytes(In("empty.png"), "");
	// One pixel over the limit of 30000; the 30000-pixel image at the end of this test shows that
	// the limit itself is allowed.
	WriteWidePng(In("wide.png"), 30001);
	TestImage exr;
	exr.width = 30001;
	exr.height = 1;
	exr.rgba_f.assign(size_t(exr.width) * 4, 0.5f);
	WriteFloatExr(In("wide.exr"), exr);
	exr.width = 64;
	exr.height = 64;
	exr.rgba_f.assign(64 * 64 * 4, 0.25f);
	for (size_t i = 0; i < exr.rgba_f.size(); ++i) exr.rgba_f[i] = float(i % 977) / 977;  // not compressible
	WriteFloatExr(In("full.exr"), exr);
	const std::string exr_bytes = ReadBytes(In("full.exr"));
	// The start of the file is kept, so it still counts as OpenEXR and gets a different message
	// from the text file's.
	WriteBytes(In("truncated.exr"), exr_bytes.substr(0, exr_bytes.size() * 3 / 4));

	struct InputCase {
		const char* file;
		const char* message;
	};
	// Most messages start at the file's name and include the quote that closes its path, so they
	// also check that the right file is named. The "out" case uses the output folder itself as the
	// input.
	const InputCase cases[] = {
	    {"missing.png", "missing.png': cannot open: No such file or directory"},
	    {"corrupt.png", "corrupt.png': corrupt PNG data"},
	    {"truncated.png", "truncated.png': truncated"},
	    {"text.png", "text.png': not a PNG or OpenEXR image"},
	    {"empty.png", "empty.png': the file is empty"},
	    {"out", "out': is a folder"},
	    {"wide.png", "wide.png': the image is 30001x1 pixels; a layer may be at most 30000 pixels on a side"},
	    {"wide.exr", "wide.exr': the image is 30001x1 pixels; a layer may be at most 30000 pixels on a side"},
	    {"truncated.exr", "truncated.exr': not a readable OpenEXR image"},
	};
	for (const InputCase& c : cases) {
		SCOPED_TRACE(c.file);
		ExpectFailure({"--input", In(c.file), "--output", Out()}, 1, c.message);
	}
	// The largest accepted side still renders.
	WriteWidePng(In("widest.png"), 30000);
	const CommandResult r = RunRender({"--input", In("widest.png"), "--output", Out(), "--completion", "0.5"});
	EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(CliErrors, BadOptionValues) {
	struct OptionCase {
		std::vector<std::string> args;
		const char* message;
	};
	// Some of these values are valid alone and fail only in combination: piz with a .png output,
	// three frames without a frame pattern, 0..1 without --frames, and --benchmark together with
	// --output.
	const OptionCase cases[] = {
	    {{"--completion", "1.5"}, "--completion: 1.5 is out of range (0 to 1)"},
	    {{"--completion", "-0.5..1", "--frames", "2"}, "--completion: -0.5 is out of range (0 to 1)"},
	    {{"--border", "20"}, "--border: 20 is out of range (30 to 200)"},
	    {{"--tiles", "26"}, "--tiles: 26 is out of range (1 to 25)"},
	    {{"--tiles", "abc"}, "--tiles: 'abc' is not a number"},
	    {{"--rotation", "1e9"}, "--rotation: 1000000000 is out of range (-32768 to 32767)"},
	    {{"--center", "10"}, "--center: '10' is not X,Y"},
	    {{"--center", "10,y"}, "--center Y: 'y' is not a number"},
	    {{"--shape", "hexagon"}, "--shape: 'hexagon' is not one of doors, radial, rectangular"},
	    {{"--depth", "12"}, "--depth: '12' is not one of 8, 16, 32"},
	    {{"--render", "fast"}, "--render: 'fast' is not one of classic, smart"},
	    {{"--downsample", "0"}, "--downsample: 0 is out of range (1 to 30000)"},
	    {{"--downsample", "1.5"}, "--downsample: '1.5' is not a whole number"},
	    {{"--pixel-aspect", "2"}, "--pixel-aspect: '2' is not N:D"},
	    {{"--threads", "0"}, "--threads: 0 is out of range (1 to 1024)"},
	    {{"--png-compression", "10"}, "--png-compression: 10 is out of range (0 to 9)"},
	    {{"--exr-compression", "lzma"}, "--exr-compression: 'lzma' is not one of none, zip, zips, piz, dwaa, dwab"},
	    {{"--exr-compression", "piz"}, "--exr-compression needs an .exr --output or --contact-sheet"},
	    {{"--frames", "0"}, "--frames: 0 is out of range (1 to 1000000)"},
	    {{"--frames", "3"}, "--output: 3 frames need a frame pattern"},
	    {{"--completion", "0..1"}, "an animated value A..B needs --frames 2 or more"},
	    {{"--size", "0x10"}, "--size width: 0 is out of range (1 to 30000)"},
	    {{"--size", "30001x10"}, "--size width: 30001 is out of range (1 to 30000)"},
	    {{"--benchmark"}, "--benchmark writes nothing"},
	    {{"--bogus"}, "--bogus"},
	};
	for (const OptionCase& c : cases) {
		SCOPED_TRACE(c.message);
		std::vector<std::string> args = {"--size", "16x16", "--output", Out()};
		// The --size cases bring their own value, so the usual 16x16 is left out and the option
		// appears once.
		if (c.args[0] == "--size") args = {"--output", Out()};
		args.insert(args.end(), c.args.begin(), c.args.end());
		ExpectFailure(args, 2, c.message);
	}
	ExpectFailure({"--input", good_, "--size", "8x8", "--output", Out()}, 2, "--size sets the built-in card's size");
	// The refused name lies in the output folder, so the listing in ExpectFailure would show it if
	// it were created.
	ExpectFailure({"--size", "8x8", "--output", In("out/x.jpg")}, 2, "does not end in .png, .exr, .mov, .mkv, .mp4 or .webm");
	ExpectFailure({"--size", "8x8"}, 2, "nothing to do");
	ExpectFailure({"--size", "8x8", "--output", In("out/x.exr"), "--png-compression", "3"}, 2, "--png-compression needs a .png --output");
}

TEST_F(CliErrors, UnwritableOutputFolders) {
	WriteBytes(In("plain"), "a file");
	std::filesystem::create_directory(dir_ / "locked");
	// Read and search permission without write: the folder can be entered, but nothing can be
	// created in it.
	chmod((dir_ / "locked").c_str(), 0555);
	// Root writes into a read-only folder regardless; a read-only file system stops it.
	std::string locked = In("locked");
	// Three outcomes: the chmod is enough and the folder is used; it is not, and /sys is used; or
	// /sys can be written as well, and the empty string drops the case below.
	if (CanCreateIn(locked)) locked = CanCreateIn("/sys") ? "" : "/sys";

	struct FolderCase {
		std::vector<std::string> args;
		const char* message;
	};
	std::vector<FolderCase> cases = {
	    {{"--output", In("nowhere/x.png")}, "nowhere' does not exist"},
	    {{"--output", In("plain/x.png")}, "plain' is not a folder"},
	    {{"--contact-sheet", In("nowhere/sheet.png")}, "sheet.png': folder '"},
	};
	if (!locked.empty()) cases.push_back({{"--output", locked + "/x.png"}, "is not writable"});
	for (const FolderCase& c : cases) {
		SCOPED_TRACE(c.args[1]);
		std::vector<std::string> args = {"--size", "16x16"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		ExpectFailure(args, 1, c.message);
	}
	// A missing folder must be reported, not created.
	EXPECT_FALSE(std::filesystem::exists(In("nowhere")));
	// Write permission is needed again before anything inside the folder could be deleted.
	chmod((dir_ / "locked").c_str(), 0755);
	EXPECT_TRUE(std::filesystem::is_empty(dir_ / "locked"));
}

// An output that is a clip's file, under its name, through a link to it or to its folder, or as
// another name of the same file, is a usage error before anything is written: every source and
// folder is as it was.
TEST_F(CliErrors, OutputNeverReplacesASource) {
	namespace fs = std::filesystem;
	fs::create_directories(dir_ / "in" / "seq");
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=25", "-frames:v", "4", "-c:v", "ffv1", In("in/a.mkv")});
	Ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=32x18:r=25", "-frames:v", "4", "-vf", "hue=h=90", "-c:v", "ffv1", In("in/b.mkv")});
	for (int i = 0; i < 3; ++i) WriteRgbaPng(dir_ / "in" / "seq" / ("s_0" + std::to_string(i) + ".png"), Small());
	// A relative link target is resolved from the link's own folder, so this points to in/a.mkv.
	fs::create_symlink("a.mkv", dir_ / "in" / "link.mkv");
	fs::create_directory_symlink("in", dir_ / "via");
	// A hard link has no target to follow: its path resolves to itself, so only the identity of
	// the file shows that it is clip B.
	fs::create_hard_link(dir_ / "in" / "b.mkv", dir_ / "in" / "hard.mkv");
	const std::vector<std::string> join = {"--input", In("in/a.mkv"), "--under", In("in/b.mkv"), "--frames", "2"};
	struct Case {
		std::vector<std::string> args;
		std::string message;
	};
	// Takes the first list by value, so the shared join arguments stay unchanged from case to
	// case.
	auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
		args.insert(args.end(), more.begin(), more.end());
		return args;
	};
	const std::string a_file = "the output is clip A's file";
	// Where the output reaches the clip under another name, the message must also give the clip's
	// own path. For sequences, the pattern must be expanded first: the clash is reported for frame
	// s_00.png.
	const Case cases[] = {
	    {with(join, {"--output", In("in/a.mkv")}), "in/a.mkv': " + a_file + "; writing it would replace the clip"},
	    {with(join, {"--output", In("in/b.mkv")}), "in/b.mkv': the output is clip B's file;"},
	    {with(join, {"--output", In("in/link.mkv")}), "link.mkv': " + a_file + " '" + In("in/a.mkv") + "'"},
	    {with(join, {"--output", In("via/a.mkv")}), "via/a.mkv': " + a_file + " '" + In("in/a.mkv") + "'"},
	    {with(join, {"--output", In("in/hard.mkv")}), "hard.mkv': the output is clip B's file '" + In("in/b.mkv") + "'"},
	    {with(join, {"--transition-only", "--output", In("in/a.mkv")}), "in/a.mkv': " + a_file},
	    {{"--input", In("in/seq/s_##.png"), "--frames", "3", "--completion", "0..1", "--output", In("in/seq/s_##.png")},
	     "s_00.png': " + a_file},
	    {{"--input", In("in/seq/s_##.png"), "--frames", "2", "--output", In("via/seq/s_##.png")},
	     "via/seq/s_00.png': " + a_file + " '" + In("in/seq/s_00.png") + "'"},
	    {{"--input", good_, "--contact-sheet", good_}, "good.png': " + a_file},
	};
	std::vector<std::pair<std::string, std::string>> before;
	// The iterator does not follow directory links by default, so "via" is listed but not entered.
	// A file link is read through to its target, and anything that is not a regular file is
	// recorded with empty contents.
	for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_)) {
		before.emplace_back(e.path().string(), e.is_regular_file() ? ReadBytes(e.path()) : "");
	}
	// Directory order is unspecified, so both snapshots are sorted before they are compared.
	std::sort(before.begin(), before.end());
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		// Run directly, because ExpectFailure writes an output of its own, which would differ from
		// the snapshot.
		const CommandResult r = RunRender(c.args);
		EXPECT_EQ(r.exit_code, 2) << r.err;
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
		std::vector<std::pair<std::string, std::string>> after;
		for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_)) {
			after.emplace_back(e.path().string(), e.is_regular_file() ? ReadBytes(e.path()) : "");
		}
		std::sort(after.begin(), after.end());
		// Compared as a bool, so a failure does not print the contents of whole clips.
		EXPECT_TRUE(after == before) << "a file changed, appeared or went";
	}
	// Another name in the clip's folder is fine.
	const CommandResult r = RunRender(with(join, {"--output", In("in/joined.mkv")}));
	EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(CliErrors, SuccessReplacesAnExistingOutputWhole) {
	WriteBytes(Out(), "old");
	const CommandResult r = RunRender({"--input", good_, "--output", Out(), "--completion", "0"});
	// Stops here on failure, since the output could still be the text "old", which is no PNG to
	// read.
	ASSERT_EQ(r.exit_code, 0) << r.err;
	EXPECT_EQ(ReadRgbaPng(Out()).rgba, Small().rgba);
	EXPECT_EQ(ListFolder(dir_ / "out"), std::vector<std::string>{"x.png"});
}

// The stand-in module declares Tiles from 2 to 9 (default 3) and fails every render call.
TEST_F(CliErrors, ModuleDecidesRangesAndFailuresAreReported) {
	const std::string fake = TILVANE_FAKE_MODULE_PATH;
	// The default module allows 1 to 25 tiles, so refusing 10 shows that the range is read from
	// the module given.
	ExpectFailure({"--module", fake, "--size", "8x8", "--tiles", "10", "--output", Out()}, 2,
	              "--tiles: 10 is out of range (2 to 9)");
	const CommandResult help = RunRender({"--module", fake, "--help"});
	EXPECT_EQ(help.exit_code, 0);
	EXPECT_NE(help.out.find("2 to 9 (default 3)"), std::string::npos) << help.out;

	// 9 is the top of the module's range, so it passes the option check and the run gets as far as
	// the failing call. Without --render that is the smart pre-render; the classic run below fails
	// in the plain render command instead.
	ExpectFailure({"--module", fake, "--size", "8x8", "--tiles", "9", "--output", Out()}, 1,
	              "MainEntry(PF_Cmd_SMART_PRE_RENDER) failed with PF_Err 512: the fake module always fails");
	ExpectFailure({"--module", fake, "--size", "8x8", "--render", "classic", "--output", Out()}, 1,
	              "MainEntry(PF_Cmd_RENDER) failed with PF_Err 512: the fake module always fails");
	ExpectFailure({"--module", In("no_module.so"), "--size", "8x8", "--output", Out()}, 1, "no_module.so");
}

TEST_F(CliErrors, HelpAndVersion) {
	const CommandResult help = RunRender({"--help"});
	EXPECT_EQ(help.exit_code, 0);
	for (const char* text : {"--input", "--output", "--size", "--contact-sheet", "--completion", "0 to 1 (default 0)",
	                         "--center", "--rotation", "--border", "30 to 200 (default 75)", "--tiles",
	                         "1 to 25 (default 10)", "--shape doors|radial|rectangular", "default radial", "--reverse",
	                         "--depth", "--render", "--downsample", "--pixel-aspect", "--threads", "--frames",
	                         "--module", "--benchmark", "ties away from zero"}) {
		EXPECT_NE(help.out.find(text), std::string::npos) << text;
	}
	const CommandResult version = RunRender({"--version"});
	EXPECT_EQ(version.exit_code, 0);
	// The whole output must match. The literals are joined at compile time, so the version macro
	// has to expand to a string literal.
	EXPECT_EQ(version.out, "tilvane-render " TILVANE_VERSION_TEXT "\n");
}

}  // namespace
}  // namespace tilvane::clitest
