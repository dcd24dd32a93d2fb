// The iterate suites: every pixel of the area inside both worlds exactly once, with the right
// pointers, never a byte outside either world, on one thread and on several.
#include "hostcore/host.h"
#include "testing/test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

namespace tilvane::hostcore {
namespace {

using host_testing::TestHost;

// What the kernel sees, checked pixel by pixel from any thread.
struct Probe {
	// Both worlds are borrowed from images that must outlive the iterate call.
	const PF_EffectWorld* src;
	const PF_EffectWorld* dst;
	// Stored row by row with no padding, at y * width + x. The counters are atomic because kernels
	// on several threads share one probe, and a count rather than a flag lets a repeated visit
	// show.
	std::unique_ptr<std::atomic<int>[]> hits;  // per dst pixel
	std::atomic<int> wrong_pointers{0};
	std::atomic<int> outside{0};
	// The default of -1 matches no pixel, since the kernel turns negative coordinates away before
	// it compares.
	A_long fail_x = -1, fail_y = -1;  // this pixel returns an error
};

// The kernel records mismatches in counters instead of asserting, so the test thread can judge
// them once the call has returned.
template <class Pixel>
PF_Err Kernel(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out) {
	Probe& p = *static_cast<Probe*>(refcon);
	// This has to come first: a coordinate outside dst would index past the hit counters, and one
	// outside src has no valid input pixel.
	if (x < 0 || y < 0 || x >= p.dst->width || y >= p.dst->height || x >= p.src->width || y >= p.src->height) {
		++p.outside;
		return PF_Err_NONE;
	}
	// The expected addresses come from each world's own base and rowbytes. The area test pads src
	// and dst differently, so using one world's stride for the other gives a wrong pointer from
	// row 1 on.
	const auto* want_in = reinterpret_cast<const uint8_t*>(p.src->data) + size_t(y) * size_t(p.src->rowbytes) + x * sizeof(Pixel);
	const auto* want_out = reinterpret_cast<const uint8_t*>(p.dst->data) + size_t(y) * size_t(p.dst->rowbytes) + x * sizeof(Pixel);
	if (reinterpret_cast<uint8_t*>(in) != want_in || reinterpret_cast<uint8_t*>(out) != want_out) ++p.wrong_pointers;
	// Counted before the error is returned, so the failing pixel is part of the total.
	++p.hits[size_t(y) * size_t(p.dst->width) + size_t(x)];
	*out = *in;
	return (x == p.fail_x && y == p.fail_y) ? PF_Err_INTERNAL_STRUCT_DAMAGED : PF_Err_NONE;
}

// Runs one iterate call through the host's suite the way a module does.
template <class Pixel, class Suite>
PF_Err RunIterate(TestHost& host, const char* suite_name, Image& src, Image& dst, const PF_LRect* area, Probe& probe) {
	return host.CallAsModule([&](PF_InData* in, PF_OutData*) -> PF_Err {
		const void* suite = nullptr;
		// A suite that cannot be acquired becomes an error code, which the callers' checks on the
		// result then report.
		if (in->pica_basicP->AcquireSuite(suite_name, 1, &suite) != kSPNoError) return PF_Err_BAD_CALLBACK_PARAM;
		const PF_Err err = static_cast<const Suite*>(suite)->iterate(in, 0, 0, src.World(), area, &probe,
		                                                             Kernel<Pixel>, dst.World());
		// Released before err is returned, so a failing iterate call still balances its acquire.
		in->pica_basicP->ReleaseSuite(suite_name, 1);
		return err;
	});
}

struct Size {
	A_long w, h;
};

TEST(Iterate, HostileAreasStayInsideBothWorlds) {
	constexpr A_long W = 100, H = 300;  // several chunks of rows with four threads
	// The second source is smaller than dst and must cut the area short; the third is larger, and
	// its surplus columns and rows must never be visited.
	const Size sizes[][2] = {  // {src, dst}
	    {{W, H}, {W, H}},
	    {{60, 200}, {W, H}},
	    {{120, 320}, {W, H}},
	};
	struct Area {
		const char* what;
		bool given;
		PF_LRect rect;
	};
	// Rectangles are half-open, so the inverted and zero-width ones are empty and must succeed
	// without a kernel call. For the INT_MIN to INT_MAX one, right minus left does not fit in 32
	// bits, so it has to be clipped before any size is computed.
	const Area areas[] = {
	    {"null: whole dst", false, {}},
	    {"whole", true, {0, 0, W, H}},
	    {"over the top left", true, {-5, -7, 10, 12}},
	    {"over the bottom right", true, {W - 3, H - 2, W + 50, H + 50}},
	    {"everything", true, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
	    {"inverted", true, {10, 10, 5, 5}},
	    {"zero width", true, {3, 3, 3, 10}},
	    {"right of both", true, {W + 30, 0, W + 40, H}},
	    {"above both", true, {-10, -10, -1, -1}},
	};
	for (unsigned threads : {1u, 4u}) {
		for (const auto& size : sizes) {
			for (const Area& a : areas) {
				SCOPED_TRACE(testing::Message() << a.what << ", src " << size[0].w << "x" << size[0].h
				                                << ", " << threads << " threads");
				TestHost host;
				host.SetThreads(threads);
				Image src(size[0].w, size[0].h, PixelDepth::U8, 12);
				Image dst(size[1].w, size[1].h, PixelDepth::U8, 8);
				Probe probe;
				probe.src = src.World();
				probe.dst = dst.World();
				// W * H counters suffice because dst has that size in each case; make_unique
				// starts them at zero.
				probe.hits = std::make_unique<std::atomic<int>[]>(size_t(W) * H);
				// The extra parentheses keep the commas between template arguments from splitting
				// the macro's arguments.
				ASSERT_EQ((RunIterate<PF_Pixel, PF_Iterate8Suite1>(host, kPFIterate8Suite, src, dst,
				                                                   a.given ? &a.rect : nullptr, probe)),
				          PF_Err_NONE);
				EXPECT_TRUE(src.GuardsIntact());
				EXPECT_TRUE(dst.GuardsIntact());
				EXPECT_EQ(probe.outside.load(), 0);
				EXPECT_EQ(probe.wrong_pointers.load(), 0);
				// Expected by membership: inside the area (or dst when none) and inside src.
				int misses = 0;
				for (A_long y = 0; y < H; ++y) {
					for (A_long x = 0; x < W; ++x) {
						const PF_LRect& r = a.rect;
						const bool in_area = !a.given || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
						const bool want = in_area && x < size[0].w && y < size[0].h;
						// Exactly one hit is required where wanted, so a pixel visited twice is a
						// miss as well. Over the bottom right, columns 97 to 99 of rows 298 and
						// 299 give six hits with equal worlds, and none with the 60x200 source.
						// Summing the misses avoids one failure message per pixel.
						misses += probe.hits[size_t(y) * W + x].load() != (want ? 1 : 0);
					}
				}
				EXPECT_EQ(misses, 0);
			}
		}
	}
}

TEST(Iterate, EachDepthsSuiteServesItsPixelType) {
	TestHost host;
	Image src16(7, 5, PixelDepth::U16, 2), dst16(7, 5, PixelDepth::U16, 6);
	Image srcF(7, 5, PixelDepth::F32, 4), dstF(7, 5, PixelDepth::F32, 8);
	Probe p16, pF;
	p16.src = src16.World(), p16.dst = dst16.World(), p16.hits = std::make_unique<std::atomic<int>[]>(35);
	pF.src = srcF.World(), pF.dst = dstF.World(), pF.hits = std::make_unique<std::atomic<int>[]>(35);
	// Clipped to the 7x5 worlds this leaves columns 0 to 6 of rows 2 and 3, so 7 * 2 = 14 pixels.
	const PF_LRect area = {-1, 2, 9, 4};
	EXPECT_EQ((RunIterate<PF_Pixel16, PF_iterate16Suite1>(host, kPFIterate16Suite, src16, dst16, &area, p16)), 0);
	EXPECT_EQ((RunIterate<PF_PixelFloat, PF_iterateFloatSuite1>(host, kPFIterateFloatSuite, srcF, dstF, &area, pF)), 0);
	for (const Probe* p : {&p16, &pF}) {
		int hits = 0;
		for (int i = 0; i < 35; ++i) hits += p->hits[size_t(i)].load();
		EXPECT_EQ(hits, 14);  // rows 2 and 3, all seven columns
		EXPECT_EQ(p->wrong_pointers.load(), 0);
	}
	EXPECT_TRUE(dst16.GuardsIntact() && dstF.GuardsIntact());

	// The 8-bit suite on float worlds would address pixels of the wrong size: refused untouched.
	Probe wrong;
	wrong.src = srcF.World(), wrong.dst = dstF.World(), wrong.hits = std::make_unique<std::atomic<int>[]>(35);
	EXPECT_EQ((RunIterate<PF_Pixel, PF_Iterate8Suite1>(host, kPFIterate8Suite, srcF, dstF, nullptr, wrong)),
	          PF_Err_BAD_CALLBACK_PARAM);
	// A refused call is logged too, with the format the suite serves, not the ARGB128 of the
	// worlds it was given.
	EXPECT_EQ(host.Log().iterate_calls.back().result, PF_Err_BAD_CALLBACK_PARAM);
	EXPECT_EQ(host.Log().iterate_calls.back().format, PF_PixelFormat_ARGB32);
}

TEST(Iterate, FirstKernelErrorEndsTheCall) {
	for (unsigned threads : {1u, 4u}) {
		TestHost host;
		host.SetThreads(threads);
		Image src(64, 400, PixelDepth::U8), dst(64, 400, PixelDepth::U8);
		Probe probe;
		probe.src = src.World(), probe.dst = dst.World();
		probe.hits = std::make_unique<std::atomic<int>[]>(64 * 400);
		probe.fail_x = 7, probe.fail_y = 3;
		EXPECT_EQ((RunIterate<PF_Pixel, PF_Iterate8Suite1>(host, kPFIterate8Suite, src, dst, nullptr, probe)),
		          PF_Err_INTERNAL_STRUCT_DAMAGED);
		int hits = 0;
		for (int i = 0; i < 64 * 400; ++i) hits += probe.hits[size_t(i)].load();
		// Only one thread gives a fixed count: three full rows and columns 0 to 7 of row 3, so
		// 200.
		if (threads == 1) {
			EXPECT_EQ(hits, 3 * 64 + 8);  // raster order up to and including (7, 3)
		}
		// Other threads may finish rows after the failure, so with four it is only known that some
		// of the 25600 pixels were skipped.
		EXPECT_LT(hits, 64 * 400);
	}
	// Injected: the kernel is never called.
	TestHost host;
	host.faults.iterate_error = PF_Err_OUT_OF_MEMORY;
	Image src(4, 4, PixelDepth::U8), dst(4, 4, PixelDepth::U8);
	Probe probe;
	probe.src = src.World(), probe.dst = dst.World(), probe.hits = std::make_unique<std::atomic<int>[]>(16);
	EXPECT_EQ((RunIterate<PF_Pixel, PF_Iterate8Suite1>(host, kPFIterate8Suite, src, dst, nullptr, probe)),
	          PF_Err_OUT_OF_MEMORY);
	// With a null area, pixel (0, 0) would have been counted had the call gone ahead.
	EXPECT_EQ(probe.hits[0].load(), 0);
}

}  // namespace
}  // namespace tilvane::hostcore
