// The command's frame pipeline on synthetic frames: order at ordered stages and the sink, the bound
// on frames in flight, the first error stopping every stage with nothing left behind, and output
// bytes that do not depend on the number of workers or the window.
#include "engine/job/pipeline.h"
#include "engine/job/thread_plan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tilvane::engine {
namespace {

// Counts the frames alive, to see the bound and that a stopped pipeline releases every frame.
struct Census {
	std::atomic<int> alive{0};
	std::atomic<int> peak{0};
	std::atomic<int> made{0};
};

// A move-only frame: its pixels are owned by one stage at a time.
class Frame {
public:
	Frame(Census& census, int index) : census_(&census), pixels_(std::make_unique<std::vector<uint8_t>>(64)) {
		for (size_t k = 0; k < pixels_->size(); ++k) (*pixels_)[k] = uint8_t(index * 31 + k);
		const int now = ++census_->alive;
		for (int seen = census_->peak; now > seen && !census_->peak.compare_exchange_weak(seen, now);) {
		}
		++census_->made;
	}
	Frame(Frame&& other) noexcept : census_(std::exchange(other.census_, nullptr)), pixels_(std::move(other.pixels_)) {}
	Frame& operator=(Frame&&) = delete;
	Frame(const Frame&) = delete;
	~Frame() {
		if (census_) --census_->alive;
	}
	std::vector<uint8_t>& pixels() { return *pixels_; }

private:
	Census* census_;
	std::unique_ptr<std::vector<uint8_t>> pixels_;
};

// A stand-in for an image encoder: bytes of a length and content that depend on the frame alone.
std::string Encode(Frame& frame, int index) {
	std::string bytes;
	uint32_t h = 2166136261u;
	for (uint8_t p : frame.pixels()) h = (h ^ p) * 16777619u;
	for (int k = 0; k < 1 + index % 7; ++k) bytes += std::to_string(h + k) + ";";
	return bytes;
}

// Work of uneven length, so that frames overtake each other in a stage with several workers.
void Jitter(int index, int worker) {
	thread_local std::minstd_rand random(unsigned(index * 7919 + worker));
	std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
}

struct Shape {
	int frames;
	int window;
	int workers;
};

// Source -> ordered render -> encoders in any order -> ordered sink; the bytes the sink wrote.
std::string RunJob(const Shape& shape, Census& census, std::vector<int>* render_order = nullptr,
                   int* peak_in_flight = nullptr) {
	std::string written;
	FramePipeline pipe(shape.frames, shape.window);
	auto made = pipe.Source<Frame>([&](int i) { return Frame(census, i); });
	auto rendered = pipe.Stage<Frame, Frame>(made, 4, ORDERED, [&](int, int i, Frame&& f) {
		if (render_order) render_order->push_back(i);
		for (uint8_t& p : f.pixels()) p = uint8_t(p ^ 0x5a);
		return std::move(f);
	});
	auto encoded = pipe.Stage<Frame, std::string>(rendered, shape.workers, ANY_ORDER, [&](int w, int i, Frame&& f) {
		Jitter(i, w);
		return Encode(f, i);
	});
	pipe.Sink<std::string>(encoded, [&](int i, std::string&& bytes) { written += std::to_string(i) + ":" + bytes + "\n"; });
	pipe.Run();
	if (peak_in_flight) *peak_in_flight = pipe.peak_in_flight();
	return written;
}

TEST(FramePipeline, BytesAndOrderDoNotDependOnWorkersOrWindow) {
	// The reference: one frame at a time, written by a plain loop.
	Census reference_census;
	std::string reference;
	for (int i = 0; i < 60; ++i) {
		Frame f(reference_census, i);
		for (uint8_t& p : f.pixels()) p = uint8_t(p ^ 0x5a);
		reference += std::to_string(i) + ":" + Encode(f, i) + "\n";
	}
	const Shape shapes[] = {{60, 1, 1}, {60, 2, 1}, {60, 3, 8}, {60, 16, 8}, {60, 40, 15}, {60, 100, 3}};
	for (const Shape& shape : shapes) {
		SCOPED_TRACE("window " + std::to_string(shape.window) + ", workers " + std::to_string(shape.workers));
		Census census;
		std::vector<int> render_order;
		EXPECT_EQ(RunJob(shape, census, &render_order), reference);
		std::vector<int> increasing(60);
		for (int i = 0; i < 60; ++i) increasing[size_t(i)] = i;
		EXPECT_EQ(render_order, increasing);  // the ordered stage saw 0, 1, 2, ...
		EXPECT_EQ(census.alive, 0);
	}
}

TEST(FramePipeline, OrderedStageAfterOutOfOrderWorkersGetsIncreasingFrames) {
	FramePipeline pipe(80, 12);
	auto made = pipe.Source<int>([](int i) { return i; });
	auto shuffled = pipe.Stage<int, int>(made, 6, ANY_ORDER, [](int w, int i, int&& v) {
		Jitter(i, w);
		return v * 3;
	});
	std::vector<int> seen;
	auto ordered = pipe.Stage<int, int>(shuffled, 1, ORDERED, [&](int, int i, int&& v) {
		seen.push_back(i);
		EXPECT_EQ(v, i * 3);
		return v;
	});
	std::vector<int> sunk;
	pipe.Sink<int>(ordered, [&](int i, int&&) { sunk.push_back(i); });
	pipe.Run();
	ASSERT_EQ(seen.size(), 80u);
	for (int i = 0; i < 80; ++i) {
		EXPECT_EQ(seen[size_t(i)], i);
		EXPECT_EQ(sunk[size_t(i)], i);
	}
}

TEST(FramePipeline, FramesInFlightNeverExceedTheWindow) {
	for (const int window : {1, 2, 5, 9}) {
		SCOPED_TRACE("window " + std::to_string(window));
		Census census;
		int made_while_held = -1;
		FramePipeline pipe(200, window);
		auto made = pipe.Source<Frame>([&](int i) { return Frame(census, i); });
		auto passed = pipe.Stage<Frame, Frame>(made, 8, ANY_ORDER, [](int w, int i, Frame&& f) {
			Jitter(i, w);
			return std::move(f);
		});
		pipe.Sink<Frame>(passed, [&](int i, Frame&&) {
			if (i != 0) return;
			// Hold the first frame until the source has filled the window (or for 5 s at most),
			// then give it time to run past the window if it could.
			for (int waited = 0; census.made < window && waited < 5000; ++waited) {
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			made_while_held = census.made;
		});
		pipe.Run();
		EXPECT_EQ(made_while_held, window);  // filled, and held there
		EXPECT_LE(census.peak, window);
		EXPECT_EQ(pipe.peak_in_flight(), window);
		EXPECT_EQ(census.made, 200);
		EXPECT_EQ(census.alive, 0);
	}
}

TEST(FramePipeline, SlowSinkHoldsTheSourceBack) {
	std::atomic<int> made{0};
	std::atomic<int> max_ahead{0};
	std::atomic<int> sunk{0};
	FramePipeline pipe(40, 4);
	auto source = pipe.Source<int>([&](int i) {
		++made;
		max_ahead = std::max<int>(max_ahead, i - sunk);
		return i;
	});
	auto mid = pipe.Stage<int, int>(source, 3, ANY_ORDER, [](int, int, int&& v) { return v; });
	pipe.Sink<int>(mid, [&](int, int&&) {
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
		++sunk;
	});
	pipe.Run();
	EXPECT_EQ(made, 40);
	EXPECT_LE(max_ahead, 4);
}

enum class Where { SOURCE, RENDER, ENCODE, SINK };

struct ErrorCase {
	const char* name;
	Where where;
	int at;  // the frame that fails
};

const ErrorCase ERROR_CASES[] = {
    {"source_first_frame", Where::SOURCE, 0}, {"source_later", Where::SOURCE, 17},
    {"render", Where::RENDER, 9},             {"encode", Where::ENCODE, 23},
    {"encode_last", Where::ENCODE, 99},       {"sink", Where::SINK, 31},
};

TEST(FramePipeline, FirstErrorStopsEveryStageAndIsReportedOnce) {
	for (const ErrorCase& c : ERROR_CASES) {
		SCOPED_TRACE(c.name);
		constexpr int WINDOW = 6;
		Census census;
		std::vector<int> sunk;
		std::atomic<int> thrown{0};
		auto fail_at = [&](Where where, int i) {
			if (where == c.where && i == c.at) {
				++thrown;
				throw std::runtime_error("frame " + std::to_string(i) + " failed");
			}
		};
		FramePipeline pipe(100, WINDOW);
		auto made = pipe.Source<Frame>([&](int i) {
			fail_at(Where::SOURCE, i);
			return Frame(census, i);
		});
		auto rendered = pipe.Stage<Frame, Frame>(made, 1, ORDERED, [&](int, int i, Frame&& f) {
			fail_at(Where::RENDER, i);
			return std::move(f);
		});
		auto encoded = pipe.Stage<Frame, Frame>(rendered, 5, ANY_ORDER, [&](int w, int i, Frame&& f) {
			Jitter(i, w);
			fail_at(Where::ENCODE, i);
			return std::move(f);
		});
		pipe.Sink<Frame>(encoded, [&](int i, Frame&&) {
			fail_at(Where::SINK, i);
			sunk.push_back(i);
		});
		try {
			pipe.Run();
			ADD_FAILURE() << "no error";
		} catch (const std::runtime_error& e) {
			EXPECT_EQ(std::string(e.what()), "frame " + std::to_string(c.at) + " failed");
		}
		EXPECT_EQ(thrown, 1);
		// The sink finished exactly the frames before the failing one, in order.
		ASSERT_EQ(sunk.size(), size_t(c.at));
		for (int i = 0; i < c.at; ++i) EXPECT_EQ(sunk[size_t(i)], i);
		// Nothing ran on far beyond the failure, and every frame in flight was released.
		EXPECT_LE(census.made, c.at + WINDOW);
		EXPECT_EQ(census.alive, 0);
	}
}

// Every frame fails: the error reported is frame 0's, the one a run of one frame at a time meets.
TEST(FramePipeline, ErrorsOnSeveralWorkersAtOnceReportTheEarliestFrame) {
	std::atomic<int> thrown{0};
	FramePipeline pipe(50, 8);
	auto made = pipe.Source<int>([](int i) { return i; });
	auto encoded = pipe.Stage<int, int>(made, 8, ANY_ORDER, [&](int, int i, int&&) -> int {
		++thrown;
		throw std::runtime_error("worker failed on frame " + std::to_string(i));
	});
	int sunk = 0;
	pipe.Sink<int>(encoded, [&](int, int&&) { ++sunk; });
	try {
		pipe.Run();
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_EQ(std::string(e.what()), "worker failed on frame 0");
	}
	EXPECT_GE(thrown, 1);
	EXPECT_LE(thrown, 8);
	EXPECT_EQ(sunk, 0);
}

TEST(FramePipeline, NoFramesRunsNothing) {
	FramePipeline pipe(0, 4);
	int calls = 0;
	auto made = pipe.Source<int>([&](int i) {
		++calls;
		return i;
	});
	pipe.Sink<int>(made, [&](int, int&&) { ++calls; });
	pipe.Run();
	EXPECT_EQ(calls, 0);
}

// The budget's shares: the threads that compute never add up to more than --threads once every
// stage can have one, a budget of 1 is one frame at a time, and the window lets every worker,
// converter and host hold a frame.
TEST(ThreadPlan, SharesStayWithinTheBudget) {
	struct Job {
		const char* name;
		OutputKind kind;
		bool heavy, pass_through;
		bool waiting = false;  // x264, whose frame threads keep about half a processor busy each
		bool exr = false;
	};
	const Job jobs[] = {{"png", OutputKind::IMAGES, false, false},
	                    {"exr", OutputKind::IMAGES, false, false, false, true},
	                    {"ffv1", OutputKind::VIDEO, false, false},
	                    {"x264", OutputKind::VIDEO, false, false, true},
	                    {"prores", OutputKind::VIDEO, true, false},
	                    {"x264 passing frames through", OutputKind::VIDEO, false, true, true},
	                    {"prores passing frames through", OutputKind::VIDEO, true, true}};
	struct Sources {
		int video, moving;
	};
	const Sources sources[] = {{0, 0}, {0, 1}, {1, 1}, {2, 2}, {1, 2}};
	for (const Job& job : jobs) {
		for (const Sources& src : sources) {
			for (const int n : {1, 2, 3, 5, 8, 15, 16, 32, 64, 1024}) {
				SCOPED_TRACE(std::string(job.name) + ", " + std::to_string(src.video) + " video of " + std::to_string(src.moving) +
				             " moving sources, budget " + std::to_string(n));
				const ThreadPlan p = PlanThreads({n, job.kind, job.exr, src.video, src.moving, 48, {job.heavy, job.waiting}, job.pass_through});
				if (n == 1) {
					EXPECT_EQ(p.window, 1);
					EXPECT_EQ(p.render_hosts * p.render, 1);
					EXPECT_EQ(p.encoder, 1);
					EXPECT_EQ(p.encoder_threads, 1);
					EXPECT_EQ(p.decode, 1);
					continue;
				}
				const bool video = job.kind == OutputKind::VIDEO;
				// The budget counts processors kept busy: a waiting encoder's threads two to a processor.
				if (video) {
					EXPECT_EQ(p.encoder_threads, job.waiting ? 2 * p.encoder : p.encoder);
				}
				const int decoding = p.decode <= 1 ? std::min(src.video, 1) : p.decode * src.video;
				const int used = p.render_hosts * p.render + p.workers + p.exr + (src.moving ? p.convert : 0) + decoding +
				                 (video ? p.encoder : 0);
				if (n >= 5) {
					EXPECT_LE(used, n);
				}
				EXPECT_GE(used, std::min(n, 4));
				EXPECT_GE(p.window, std::min(128, p.workers + p.render_hosts + (src.moving ? p.convert : 0) + 1));
				EXPECT_LE(p.window, 128);
			}
		}
	}
}

// The encoders as the thread plan sees them, from FFmpeg's capability flags and the table: the
// thread counts of the codecs whose streams depend on them (x264, VP9) must not move.
TEST(ThreadPlan, EncoderLoadsFromTheirCapabilities) {
	struct Case {
		const char* encoder;
		bool heavy, waiting;
	};
	const Case cases[] = {{"prores_ks", true, false}, {"dnxhd", true, false}, {"libx264", false, true}, {"libx265", false, true},
	                      {"libvpx-vp9", false, false}, {"ffv1", false, false}, {"png", false, false}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.encoder);
		const AVCodec* codec = avcodec_find_encoder_by_name(c.encoder);
		if (!codec) continue;  // not in this FFmpeg
		const EncoderLoad load = LoadOf(*codec);
		EXPECT_EQ(load.heavy, c.heavy);
		EXPECT_EQ(load.waiting, c.waiting);
	}
	// The containers' own encoders are all in the table's FFmpeg.
	for (const ContainerTraits& t : MEDIA_CONTAINERS) EXPECT_NE(avcodec_find_encoder_by_name(t.video_codec), nullptr) << t.extension;
}

}  // namespace
}  // namespace tilvane::engine
