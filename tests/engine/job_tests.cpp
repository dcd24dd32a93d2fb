// The render library's job without the command: the edit plan worked out from the clips' lengths,
// the one decision on every frame (passed through, converted or rendered) and the thread plan that
// reads it, and the errors a job reports while it is planned. Clips are made here: PNG files by
// libpng directly, videos by the ffmpeg command.
#include "cli/cli_support.h"

#include "engine/errors.h"
#include "engine/job/edit.h"
#include "engine/job/effect_host.h"
#include "engine/job/transition_job.h"
#include "tools/tilvane-render/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Frames are the program's only cache-aligned allocations: each comes filled with 0xA5 here, so a
// pixel that no stage writes shows in a test instead of depending on what the allocator hands out.
void* operator new(std::size_t bytes, std::align_val_t alignment) {
	const std::size_t a = std::size_t(alignment);
	void* p = std::aligned_alloc(a, (bytes + a - 1) / a * a);
	if (!p) throw std::bad_alloc();
	return std::memset(p, 0xA5, bytes);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tilvane::engine {
namespace {

namespace fs = std::filesystem;
using clitest::RunProgram;
using ::testing::HasSubstr;

constexpr int W = 32, H = 16;

// ---- The edit plan -------------------------------------------------------------------------------

// At full size the host's view of a frame is the frame itself; downsampled, pixel (x f, y f).
TEST(HostImageViews, DownsamplingPointSamplesAndFullSizeIsTheFrameItself) {
	auto frame = std::make_shared<HostImage>(HostImage::Uninitialized(5, 3, Depth::D8));
	for (int i = 0; i < 15; ++i) frame->Pixels<PF_Pixel>()[size_t(i)] = PF_Pixel{255, uint8_t(i), 0, 0};
	const SharedFrame shared = frame;
	const HostImage full = PointSample(shared, 1);
	EXPECT_EQ(full.data(), shared->data());
	EXPECT_TRUE(full.read_only());
	EXPECT_THROW(HostImage(PointSample(shared, 1)).Pixels<PF_Pixel>(), std::logic_error);

	const HostImage half = PointSample(shared, 2);
	ASSERT_EQ(half.width(), 3);
	ASSERT_EQ(half.height(), 2);
	const int want[] = {0, 2, 4, 10, 12, 14};
	for (int i = 0; i < 6; ++i) EXPECT_EQ(half.Pixels<PF_Pixel>()[size_t(i)].red, want[i]);
}

TEST(EditPlan, JoinsTheClipsAroundTheTransition) {
	struct Case {
		const char* name;
		std::optional<int> a_length;  // none: a still
		bool with_b;
		std::optional<int> b_length;
		int n;
		std::optional<int> offset;
		bool transition_only;
		int head, tail, offset_out;
	};
	const Case cases[] = {
	    {"two videos, default offset", 10, true, 8, 3, std::nullopt, false, 7, 5, 7},
	    {"offset given", 10, true, 8, 3, 2, false, 2, 5, 2},
	    {"transition only", 10, true, 8, 3, std::nullopt, true, 0, 0, 7},
	    {"no clip B", 10, false, std::nullopt, 3, std::nullopt, false, 0, 0, 7},
	    {"still A over a video", std::nullopt, true, 6, 4, std::nullopt, false, 0, 2, 0},
	    {"two stills", std::nullopt, true, std::nullopt, 4, std::nullopt, false, 0, 0, 0},
	    {"A exactly as long as the transition", 3, true, 3, 3, std::nullopt, false, 0, 0, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		std::optional<ClipExtent> b;
		if (c.with_b) b = ClipExtent{"b", c.b_length};
		const EditPlan plan = MakeEditPlan({"a", c.a_length}, b, c.n, c.offset, c.transition_only);
		EXPECT_EQ(plan.head, c.head);
		EXPECT_EQ(plan.tail, c.tail);
		EXPECT_EQ(plan.offset, c.offset_out);
		EXPECT_EQ(plan.total(), c.head + c.n + c.tail);
	}
}

TEST(EditPlan, EveryOutputFrameNamesItsSources) {
	// A of 6 frames, B of 5, a transition of 2 at A's frame 4: A0..A3, A4/B0, A5/B1, B2..B4.
	const EditPlan plan = MakeEditPlan({"a", 6}, ClipExtent{"b", 5}, 2, std::nullopt, false);
	struct Expected {
		FrameKind kind;
		int a_index, b_index, k;
	};
	const Expected expected[] = {
	    {FrameKind::A_ONLY, 0, 0, 0},     {FrameKind::A_ONLY, 1, 0, 0},     {FrameKind::A_ONLY, 2, 0, 0},
	    {FrameKind::A_ONLY, 3, 0, 0},     {FrameKind::TRANSITION, 4, 0, 0}, {FrameKind::TRANSITION, 5, 1, 1},
	    {FrameKind::B_ONLY, 0, 2, 0},     {FrameKind::B_ONLY, 0, 3, 0},     {FrameKind::B_ONLY, 0, 4, 0},
	};
	ASSERT_EQ(plan.total(), 9);
	for (int i = 0; i < plan.total(); ++i) {
		SCOPED_TRACE(i);
		const OutputFrame f = plan.At(i);
		EXPECT_EQ(f.kind, expected[i].kind);
		if (f.kind != FrameKind::B_ONLY) {
			EXPECT_EQ(f.a_index, expected[i].a_index);
		}
		if (f.kind != FrameKind::A_ONLY) {
			EXPECT_EQ(f.b_index, expected[i].b_index);
		}
		EXPECT_EQ(f.k, expected[i].k);
	}
}

TEST(EditPlan, ClipsTooShortAreErrorsNamingTheClipAndTheCounts) {
	struct Case {
		std::optional<int> a_length, b_length, offset;
		const char* message;
	};
	const Case cases[] = {
	    {2, 8, std::nullopt, "'a': clip A has 2 frames; a transition of 3 frames needs 3"},
	    {10, 8, 8, "'a': clip A has 10 frames; --offset 8 and a transition of 3 frames need 11"},
	    {10, 2, std::nullopt, "'b': clip B has 2 frames; a transition of 3 frames needs 3"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.message);
		try {
			MakeEditPlan({"a", c.a_length}, ClipExtent{"b", c.b_length}, 3, c.offset, false);
			ADD_FAILURE() << "no error";
		} catch (const RunError& e) {
			// Worded as the command line words the setting it names.
			EXPECT_EQ(cli::WithFlags(e.what()), c.message);
		}
	}
}

// ---- Jobs on clips made here -----------------------------------------------------------------------

class Job : public ::testing::Test {
protected:
	void SetUp() override { dir_ = clitest::MakeScratchFolder(clitest::ScratchName()); }

	std::string In(const std::string& name) const { return (dir_ / name).string(); }

	// An opaque W x H still of one colour.
	std::string Still(const std::string& name, uint16_t red) const {
		clitest::TestImage image;
		image.width = W;
		image.height = H;
		image.rgba.assign(size_t(W) * H * 4, 255);
		for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = red;
		clitest::WriteRgbaPng(In(name), image);
		return In(name);
	}

	// A video of `frames` W x H frames at 25 per second, made by the ffmpeg command.
	std::string Video(const std::string& name, int frames, const std::vector<std::string>& codec) const {
		std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
		                                  "testsrc2=size=" + std::to_string(W) + "x" + std::to_string(H) + ":rate=25",
		                                  "-frames:v", std::to_string(frames)};
		args.insert(args.end(), codec.begin(), codec.end());
		args.push_back(In(name));
		const clitest::CommandResult r = RunProgram(args);
		if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
		return In(name);
	}
	std::string H264(const std::string& name, int frames) const {
		return Video(name, frames, {"-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p"});
	}

	// Settings for a join of `a` and `b` with a transition of `n` frames, written to `output`.
	TransitionSettings Join(const std::string& a, const std::string& b, int n, const std::string& output) const {
		TransitionSettings s;
		s.input = a;
		s.under = b;
		s.frames = n;
		s.effect.completion = ControlValue{0, 1, true};
		s.output = output;
		s.video = VideoContainerOf(output);
		s.threads = 4;
		return s;
	}

	static std::unique_ptr<TransitionJob> Plan(const TransitionSettings& s) {
		return std::make_unique<TransitionJob>(s, std::make_unique<EffectHost>(TILVANE_MODULE_PATH), TILVANE_MODULE_PATH);
	}

	fs::path dir_;
};

// Whether each frame passes, is converted or is rendered is decided once per clip when the job is
// planned: the frames the edit writes unchanged pass where the video output takes the clip's
// pictures as they are, whichever way its encoder was named.
TEST_F(Job, FramesOfAClipPassOnlyWhereTheOutputTakesItsPictures) {
	const std::string a = H264("a.mp4", 6), b = H264("b.mp4", 5);
	const std::string png_a = Still("still.png", 40);
	struct Case {
		const char* name;
		std::string a, output, codec, sheet;
		int downsample;
		bool a_passes, b_passes;
	};
	const Case cases[] = {
	    {"H.264 into .mp4", a, "out.mp4", "", "", 1, true, true},
	    {"the same encoder named", a, "named.mp4", "libx264", "", 1, true, true},
	    // FFV1 keeps YUV clips in their YUV (it took them through RGB before they stayed YUV).
	    {"FFV1 in the clips' YUV", a, "out.mkv", "", "", 1, true, true},
	    {"an RGB encoder named", a, "rgb.mkv", "libx264rgb", "", 1, false, false},
	    {"a contact sheet needs the host's pixels", a, "sheet.mp4", "", "sheet.png", 1, false, false},
	    {"downsampled", a, "half.mp4", "", "", 2, false, false},
	    {"a still A", png_a, "still.mp4", "", "", 1, false, true},
	    {"image files", a, "out_#.png", "", "", 1, false, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		TransitionSettings s = Join(c.a, b, 2, In(c.output));
		s.codec = c.codec;
		if (!c.sheet.empty()) s.contact_sheet = In(c.sheet);
		s.effect.downsample = c.downsample;
		if (c.a == png_a) s.offset = 1;  // a still A shows before the transition too
		const auto job = Plan(s);
		const JobPlan& plan = job->plan();
		EXPECT_EQ(plan.routes.a_passes, c.a_passes);
		EXPECT_EQ(plan.routes.b_passes, c.b_passes);
		for (int p = 0; p < plan.count; ++p) {
			const PlannedFrame f = plan.At(p);
			const bool passes = f.frame.kind == FrameKind::A_ONLY ? c.a_passes : c.b_passes;
			const FrameRoute want = f.frame.kind == FrameKind::TRANSITION ? FrameRoute::RENDER
			                        : passes                              ? FrameRoute::PASS_THROUGH
			                                                              : FrameRoute::CONVERT;
			EXPECT_EQ(f.route, want) << "frame " << f.index;
		}
		EXPECT_EQ(plan.PassesUnchanged(), c.a_passes && c.b_passes);
	}
}

// The thread plan shares the budget by the same decision: with every unchanged frame passed
// through, the render and the conversions serve the transition alone and the encoder gets more.
TEST_F(Job, TheThreadPlanReadsTheDecision) {
	const std::string a = H264("a.mp4", 6), b = H264("b.mp4", 5);
	TransitionSettings s = Join(a, b, 2, In("out.mp4"));
	s.threads = 15;
	const auto passing = Plan(s);
	s.contact_sheet = In("sheet.png");
	const auto converting = Plan(s);
	ASSERT_TRUE(passing->plan().PassesUnchanged());
	ASSERT_FALSE(converting->plan().PassesUnchanged());
	EXPECT_EQ(passing->plan().threads.encoder, PlanThreads({15, OutputKind::VIDEO, false, 2, 2, 11, {}, true}).encoder);
	EXPECT_EQ(converting->plan().threads.encoder, PlanThreads({15, OutputKind::VIDEO, false, 2, 2, 11, {}, false}).encoder);
	EXPECT_GT(passing->plan().threads.encoder, converting->plan().threads.encoder);
}

// A range of output frames: numbered as in the whole output, and a range of one frame may go to a
// single file name, as may a single frame; more frames need a pattern.
TEST_F(Job, RangesAndFileNames) {
	const std::string a = Still("a.png", 10), b = H264("b.mp4", 6);
	TransitionSettings s = Join(a, b, 4, In("one.png"));
	s.range_first = s.range_last = 5;
	const auto one = Plan(s);
	EXPECT_EQ(one->plan().first, 5);
	EXPECT_EQ(one->plan().count, 1);
	EXPECT_EQ(one->plan().At(0).frame.kind, FrameKind::B_ONLY);
	EXPECT_EQ(one->plan().At(0).frame.b_index, 5);

	struct Case {
		std::optional<int> first, last;
		const char* message;
	};
	const Case errors[] = {
	    {std::nullopt, std::nullopt, "--output: 6 frames need a frame pattern such as out/wipe_####.png"},
	    {4, 5, "--output: 2 frames need a frame pattern"},
	    {3, 6, "--range: 3-6 is beyond the output's 6 frames (0-5)"},
	};
	for (const Case& c : errors) {
		SCOPED_TRACE(c.message);
		s.range_first = c.first;
		s.range_last = c.last;
		EXPECT_THROW(
		    {
			    try {
				    Plan(s);
			    } catch (const UsageError& e) {
				    EXPECT_THAT(cli::WithFlags(e.what()), HasSubstr(c.message));
				    EXPECT_EQ(e.setting, std::string(c.message).rfind("--range", 0) == 0 ? Setting::RANGE : Setting::OUTPUT);
				    throw;
			    }
		    },
		    UsageError);
	}
}

TEST_F(Job, ClipsOfTwoSizesAreAnErrorNamingBoth) {
	const std::string a = Still("a.png", 10);
	const std::string b = Video("b.mkv", 3, {"-c:v", "ffv1", "-vf", "scale=16:8"});
	try {
		Plan(Join(a, b, 2, In("out_#.png")));
		ADD_FAILURE() << "no error";
	} catch (const RunError& e) {
		EXPECT_EQ(std::string(e.what()), "'" + b + "': clip B is 16x8 but clip A '" + a + "' is 32x16; both clips must have one size");
		EXPECT_EQ(e.file, b);
	}
	EXPECT_EQ(clitest::ListFolder(dir_), (std::vector<std::string>{"a.png", "b.mkv"}));
}

// A clip's own errors carry its file, as every file error does: here a display matrix that turns
// the picture by 45 degrees, which no player shows upright.
TEST_F(Job, AClipsErrorsCarryItsFile) {
	std::string file = clitest::ReadBytes(H264("plain.mov", 2));
	auto be32 = [](int32_t v) {
		const uint32_t u = uint32_t(v);
		return std::string{char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
	};
	auto matrix = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
		return be32(a) + be32(b) + be32(0) + be32(c) + be32(d) + be32(0) + be32(0) + be32(0) + be32(0x40000000);
	};
	const std::string identity = matrix(0x10000, 0, 0, 0x10000);
	const size_t at = file.find(identity, file.find("tkhd"));
	ASSERT_NE(at, std::string::npos);
	file.replace(at, identity.size(), matrix(46341, 46341, -46341, 46341));
	const std::string skewed = In("skewed.mov");
	clitest::WriteBytes(skewed, file);
	try {
		Plan(Join(skewed, Still("b.png", 10), 2, In("out_#.png")));
		ADD_FAILURE() << "no error";
	} catch (const RunError& e) {
		EXPECT_THAT(e.what(), HasSubstr("the video's display matrix turns the picture by 45.0 degrees"));
		EXPECT_EQ(e.file, skewed);
	}
}

// A job runs without the command: every frame reported once, in output order, and the files written.
TEST_F(Job, RunsAndReportsEveryFrameInOrder) {
	const std::string a = H264("a.mp4", 4), b = H264("b.mp4", 4);
	TransitionSettings s = Join(a, b, 2, In("out_##.png"));
	// Without a loaded module the job loads its own.
	const auto job = std::make_unique<TransitionJob>(s, nullptr, TILVANE_MODULE_PATH);
	std::vector<int> seen;
	const JobResult result = job->Run([&](const FrameDone& f) {
		seen.push_back(f.frame.index);
		EXPECT_EQ(f.done, int(seen.size()));
	});
	EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
	EXPECT_EQ(result.rendered, 2);
	EXPECT_EQ(clitest::ListFolder(dir_).size(), 2u + 6u);
}

// ---- The effect host -----------------------------------------------------------------------------

// The output frame is not cleared before the render: the module writes all of it. A finished
// transition (Completion 1; the smart pre-render produces nothing) still comes out transparent
// black, in a frame allocated full of 0xA5 bytes.
TEST(EffectHostFrames, AFinishedTransitionIsTransparentBlack) {
	for (const bool smart : {true, false}) {
		SCOPED_TRACE(smart ? "smart" : "classic");
		EffectHost host(TILVANE_MODULE_PATH);
		EffectSettings settings;
		settings.smart = smart;
		settings.completion = ControlValue{0, 1, true};  // frame 0 the layer itself, frame 1 empty
		host.Configure(settings, 2, 1, W, H, Rational{25, 1});
		HostImage layer = HostImage::Make(W, H, Depth::D8);
		for (PF_Pixel& p : layer.Pixels<PF_Pixel>()) p = {255, 200, 100, 50};
		const auto shared = std::make_shared<const HostImage>(std::move(layer));
		const HostImage first = host.Render(0, shared);
		EXPECT_EQ(first.Pixels<PF_Pixel>()[W * H - 1].blue, 50);  // the layer, drawn over the 0xA5 bytes
		const HostImage done = host.Render(1, shared);
		for (const PF_Pixel& p : done.Pixels<PF_Pixel>()) {
			ASSERT_TRUE(p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0);
		}
	}
}

// A shape the module does not declare would leave the output undrawn: the host refuses it.
TEST(EffectHostFrames, AnUndeclaredShapeIsAnError) {
	EffectHost host(TILVANE_MODULE_PATH);
	for (const int shape : {-1, int(host.controls().shapes.size()) + 1}) {
		EffectSettings settings;
		settings.shape = shape;
		EXPECT_THROW(host.Configure(settings, 1, 1, W, H, Rational{25, 1}), RunError) << shape;
	}
}

// The effect host's failures carry the module's file, as every file error does: a module that
// cannot be loaded, a setting it does not declare, a render call that fails.
TEST(EffectHostFrames, ErrorsCarryTheModuleFile) {
	auto file_of = [](const std::function<void()>& call) {
		try {
			call();
		} catch (const RunError& e) {
			return e.file;
		}
		return std::string("no error");
	};
	const std::string missing = (fs::path(TILVANE_CLI_SCRATCH) / "no_module.so").string();
	EXPECT_EQ(file_of([&] { EffectHost host(missing); }), missing);

	const std::string fake = TILVANE_FAKE_MODULE_PATH;  // fails every render call
	EffectHost host(fake);
	EffectSettings settings;
	settings.shape = int(host.controls().shapes.size()) + 1;
	EXPECT_EQ(file_of([&] { host.Configure(settings, 1, 1, W, H, Rational{25, 1}); }), fake);
	settings.shape = 0;
	host.Configure(settings, 1, 1, W, H, Rational{25, 1});
	const auto layer = std::make_shared<const HostImage>(HostImage::Make(W, H, Depth::D8));
	EXPECT_EQ(file_of([&] { host.Render(0, layer); }), fake);
}

}  // namespace
}  // namespace tilvane::engine
