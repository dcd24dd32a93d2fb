// The frame pipeline end to end: every output is the same bytes whatever the thread budget, from a
// one-frame-at-a-time run (--threads 1) to every processor, for PNG and EXR sequences and FFV1
// video (also joining two videos decoded ahead); and a failing frame leaves exactly the files
// before it, as a one-frame-at-a-time run does.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tilvane::clitest {
namespace {

class CliPipeline : public ::testing::Test {
protected:
	void SetUp() override { dir_ = MakeScratchFolder(ScratchName()); }

	// Runs the command with `args` plus --threads `threads` (none: the default) writing into a
	// fresh folder; every file's bytes, by name.
	std::vector<std::pair<std::string, std::string>> Outputs(const std::vector<std::string>& args, const std::string& threads,
	                                                         const std::string& output) {
		const std::filesystem::path out = dir_ / ("out-" + (threads.empty() ? std::string("all") : threads));
		std::filesystem::remove_all(out);
		std::filesystem::create_directories(out);
		std::vector<std::string> full = args;
		full.insert(full.end(), {"--output", (out / output).string()});
		if (!threads.empty()) full.insert(full.end(), {"--threads", threads});
		const CommandResult r = RunRender(full);
		EXPECT_EQ(r.exit_code, 0) << r.err;
		std::vector<std::pair<std::string, std::string>> files;
		for (const std::string& name : ListFolder(out)) files.emplace_back(name, ReadBytes(out / name));
		return files;
	}

	std::filesystem::path dir_;
};

struct IdentityCase {
	const char* name;
	std::vector<std::string> args;  // besides --output and --threads
	const char* output;             // file name in the output folder
	size_t files;                   // files expected
};

TEST_F(CliPipeline, OutputBytesDoNotDependOnTheThreadBudget) {
	// A clip to decode ahead: 20 frames of the card's transition in FFV1, made by the command.
	const std::string clip = (dir_ / "clip.mkv").string();
	ASSERT_EQ(RunRender({"--size", "160x90", "--frames", "20", "--completion", "0.1..0.7", "--shape", "doors", "--output", clip}).exit_code, 0);
	const std::string under = (dir_ / "under.mkv").string();
	ASSERT_EQ(RunRender({"--size", "160x90", "--frames", "16", "--completion", "0.6..0", "--reverse", "--output", under}).exit_code, 0);

	const IdentityCase cases[] = {
	    {"png8", {"--size", "192x108", "--frames", "24", "--completion", "0..1"}, "f_##.png", 24},
	    {"png16_level6", {"--size", "192x108", "--frames", "16", "--completion", "0..1", "--depth", "16", "--png-compression", "6"}, "f_##.png", 16},
	    {"exr_zip", {"--size", "192x108", "--frames", "16", "--completion", "0..1", "--depth", "32"}, "f_##.exr", 16},
	    {"exr_piz_classic", {"--size", "192x108", "--frames", "12", "--completion", "1..0", "--depth", "32", "--exr-compression", "piz", "--render", "classic"}, "f_##.exr", 12},
	    {"ffv1_8", {"--size", "192x108", "--frames", "24", "--completion", "0..1", "--shape", "rectangular"}, "v.mkv", 1},
	    {"ffv1_16_join", {"--input", clip, "--under", under, "--frames", "8", "--offset", "6", "--depth", "16"}, "v.mkv", 1},
	    {"png_join_range", {"--input", clip, "--under", under, "--frames", "8", "--offset", "6", "--range", "3-17"}, "f_##.png", 15},
	};
	for (const IdentityCase& c : cases) {
		SCOPED_TRACE(c.name);
		const auto one_at_a_time = Outputs(c.args, "1", c.output);
		ASSERT_EQ(one_at_a_time.size(), c.files);
		for (const std::string threads : {"3", ""}) {
			SCOPED_TRACE("--threads " + (threads.empty() ? std::string("default") : threads));
			const auto pipelined = Outputs(c.args, threads, c.output);
			ASSERT_EQ(pipelined.size(), one_at_a_time.size());
			for (size_t i = 0; i < pipelined.size(); ++i) {
				EXPECT_EQ(pipelined[i].first, one_at_a_time[i].first);
				EXPECT_TRUE(pipelined[i].second == one_at_a_time[i].second) << pipelined[i].first << " differs";
			}
		}
	}
}

// Frame 7 of the sequence cannot be read: the frames before it are written, complete, in every
// budget; nothing after it and no temporary file is left, and the one message names the file.
TEST_F(CliPipeline, AFailingFrameLeavesTheFramesBeforeIt) {
	const std::filesystem::path seq = dir_ / "seq";
	std::filesystem::create_directories(seq);
	TestImage frame;
	frame.width = 64;
	frame.height = 36;
	for (int i = 0; i < 64 * 36; ++i) frame.rgba.insert(frame.rgba.end(), {uint16_t(i % 256), 30, 60, 255});
	for (int i = 0; i < 16; ++i) {
		char name[32];
		std::snprintf(name, sizeof name, "a_%02d.png", i);
		if (i == 7) {
			WriteBytes(seq / name, "\x89PNG\r\n\x1a\n-not-a-png");
		} else {
			WriteRgbaPng(seq / name, frame);
		}
	}
	for (const std::string threads : {"1", "4", ""}) {
		SCOPED_TRACE("--threads " + (threads.empty() ? std::string("default") : threads));
		const std::filesystem::path out = dir_ / ("out-" + (threads.empty() ? std::string("all") : threads));
		std::filesystem::remove_all(out);
		std::filesystem::create_directories(out);
		std::vector<std::string> args = {"--input", (seq / "a_##.png").string(), "--frames", "16", "--completion", "0..1",
		                                 "--output", (out / "f_##.png").string()};
		if (!threads.empty()) args.insert(args.end(), {"--threads", threads});
		const CommandResult r = RunRender(args);
		EXPECT_EQ(r.exit_code, 1);
		EXPECT_NE(r.err.find("a_07.png"), std::string::npos) << r.err;
		EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
		const std::vector<std::string> written = ListFolder(out);
		std::vector<std::string> expected;
		for (int i = 0; i < 7; ++i) expected.push_back("f_0" + std::to_string(i) + ".png");
		EXPECT_EQ(written, expected);
	}
}

}  // namespace
}  // namespace tilvane::clitest
