// Frames rendered at the same time through one loaded module: each render thread has its own host,
// each host runs the kernels on a pool of its own, and every output must equal the same frame
// rendered alone on one thread. Run under ThreadSanitizer by the tsan preset.
#include "frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tilvane::reliability {
namespace {

// Every depth, both render paths and every shape, each with its own completion, direction,
// rotation, scale and centre, so that frames running side by side share nothing but the module.
std::vector<FrameSettings> Frames() {
	constexpr PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};
	std::vector<FrameSettings> frames;
	int i = 0;
	for (PixelDepth depth : DEPTHS) {
		for (bool smart : {false, true}) {
			for (A_long shape : {SHAPE_DOORS, SHAPE_RADIAL, SHAPE_RECTANGULAR}) {
				for (bool reverse : {false, true}) {
					FrameSettings f;
					f.depth = depth;
					f.smart = smart;
					f.shape = shape;
					f.reverse = reverse;
					// Large enough that the host splits each iterate call over its pool.
					f.width = 96 + 8 * (i % 3);
					f.height = 80 + 4 * (i % 4);
					f.completion = 0x1000 + (i * 0x0B00) % 0xE000;
					f.rotation = (i * 37 - 90) << 16;
					f.border = (30 + (i * 11) % 120) << 16;
					f.tiles = (1 + i % 20) << 16;
					f.fx = 1 + (i % 5 == 4);
					f.fy = 1 + (i % 7 == 6);
					f.par_num = 1 + (i % 6 == 5);
					if (i % 4 == 1) f.center_x = (i * 3) << 16, f.center_y = (50 - i) << 16;
					if (smart && i % 3 == 2) f.origin_x = -10, f.origin_y = -20;
					frames.push_back(f);
					++i;
				}
			}
		}
	}
	return frames;
}

struct Rendered {
	PF_Err result;
	std::vector<uint8_t> pixels;
};

// The frame on a host of its own whose iterate pool has `threads` threads.
Rendered RenderAlone(const FrameSettings& f, unsigned threads = 1) {
	TestHost host(LoadedModule());
	host.SetThreads(threads);
	host.GlobalSetup();
	host.ParamsSetup();
	PF_Err result = PF_Err_NONE;
	const Image output = RenderOn(host, MakeLayer(f.width, f.height, f.depth), f, &result);
	return {result, PixelData(output)};
}

TEST(Concurrency, FramesRenderedTogetherEqualFramesRenderedAlone) {
	const std::vector<FrameSettings> frames = Frames();
	std::vector<Rendered> alone;
	for (const FrameSettings& f : frames) {
		alone.push_back(RenderAlone(f));
		ASSERT_EQ(alone.back().result, PF_Err_NONE);
	}

	// Each thread walks the whole list from its own starting point, so the same frame and different
	// frames are in flight at once; one host per thread serves all of that thread's frames.
	constexpr int THREADS = 8;
	std::vector<Image> layers;
	for (const FrameSettings& f : frames) layers.push_back(MakeLayer(f.width, f.height, f.depth));
	std::atomic<int> mismatches{0}, failures{0};
	std::atomic<bool> go{false};
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; ++t) {
		threads.emplace_back([&, t] {
			TestHost host(LoadedModule());
			host.SetThreads(3);
			host.GlobalSetup();
			host.ParamsSetup();
			while (!go.load()) std::this_thread::yield();
			for (size_t n = 0; n < frames.size(); ++n) {
				const size_t i = (n + size_t(t) * 5) % frames.size();
				PF_Err result = PF_Err_NONE;
				const Image output = RenderOn(host, layers[i], frames[i], &result);
				if (result != alone[i].result) ++failures;
				if (PixelData(output) != alone[i].pixels) ++mismatches;
				if (!host.SuitesBalanced()) ++failures;
				host.ClearLog();
			}
		});
	}
	go = true;
	for (std::thread& thread : threads) thread.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(mismatches.load(), 0) << "of " << THREADS * frames.size() << " frames";
}

// The kernels of one frame spread over many pool threads give the pixels of one thread.
TEST(Concurrency, OneFrameOnManyPoolThreadsEqualsOneThread) {
	for (const FrameSettings& base : Frames()) {
		FrameSettings f = base;
		f.width = 160, f.height = 120, f.fx = f.fy = 1;
		const Rendered alone = RenderAlone(f);
		const Rendered pooled = RenderAlone(f, 6);
		ASSERT_EQ(pooled.result, alone.result);
		ASSERT_EQ(pooled.pixels, alone.pixels) << "shape " << f.shape << " smart " << f.smart;
	}
}

}  // namespace
}  // namespace tilvane::reliability
