// Resources over a long run: 10,000 small smart-render frames in one process, some pre-renders
// left without their render, some host faults among them. Handles, suites and the heap must stay
// flat, and the module must write only inside the output's extent rectangle.
#include "frames.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TILVANE_SANITIZED 1
// The sanitizers' allocators count live bytes themselves (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tilvane::reliability {
namespace {

// Bytes the process has allocated and not freed.
size_t HeapInUse() {
#if defined(TILVANE_SANITIZED)
	return __sanitizer_get_current_allocated_bytes();
#else
	const struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
#endif
}

// Resident set size in bytes (/proc/self/statm counts pages).
size_t ResidentBytes() {
	std::ifstream statm("/proc/self/statm");
	size_t pages = 0, resident = 0;
	statm >> pages >> resident;
	return resident * size_t(sysconf(_SC_PAGESIZE));
}

// True when every pixel of `image` outside `area` is transparent black (all bytes zero).
bool ZeroOutside(const Image& image, const PF_LRect& area) {
	const size_t pixel = hostcore::PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height(); ++y) {
		for (A_long x = 0; x < image.Width(); ++x) {
			if (y >= area.top && y < area.bottom && x >= area.left && x < area.right) continue;
			const uint8_t* p = image.Row(y) + size_t(x) * pixel;
			for (size_t i = 0; i < pixel; ++i) {
				if (p[i]) return false;
			}
		}
	}
	return true;
}

// What one frame of the run does; chosen from the frame number so that every kind recurs often.
enum class FrameKind { FULL, PRE_RENDER_ONLY, COMPLETE, NO_ITERATE_SUITE, NO_HANDLE, NO_LOCK };

FrameKind KindOf(int frame) {
	if (frame % 7 == 3) return FrameKind::PRE_RENDER_ONLY;
	if (frame % 13 == 5) return FrameKind::COMPLETE;
	if (frame % 29 == 11) return FrameKind::NO_ITERATE_SUITE;
	if (frame % 31 == 7) return FrameKind::NO_HANDLE;
	if (frame % 37 == 9) return FrameKind::NO_LOCK;
	return FrameKind::FULL;
}

TEST(Resources, TenThousandSmartFramesLeaveHandlesSuitesAndMemoryFlat) {
	constexpr int FRAMES = 10000;
	constexpr int WARM_UP = 1000;  // frames before the memory baseline: caches and pools settle
	constexpr PixelDepth DEPTHS[] = {PixelDepth::U8, PixelDepth::U16, PixelDepth::F32};

	TestHost host(LoadedModule());
	host.SetThreads(2);
	host.SetLayerSize(12, 10);
	ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
	ASSERT_EQ(host.ParamsSetup(), PF_Err_NONE);

	// Buffers made once, with row padding so a write past a row's end lands in checked bytes; the
	// output's extent rectangle leaves a border the kernels must not touch.
	std::vector<Image> inputs, outputs, before;
	for (PixelDepth depth : DEPTHS) {
		const A_long pad = A_long(hostcore::PixelBytes(depth) / 4) * 3;
		const Image layer = MakeLayer(12, 10, depth);
		inputs.emplace_back(12, 10, depth, pad);
		for (A_long y = 0; y < 10; ++y) {
			std::memcpy(inputs.back().Row(y), layer.Row(y), size_t(12) * hostcore::PixelBytes(depth));
		}
		outputs.emplace_back(12, 10, depth, pad);
		outputs.back().SetExtentHint({2, 1, 10, 8});
		before.push_back(inputs.back());
	}

	long suite_acquisitions = 0;
	A_long handles_expected = 0;
	A_long data_expected = 0;  // pre-render outputs that set data
	size_t heap_baseline = 0, resident_baseline = 0;
	for (int frame = 0; frame < FRAMES; ++frame) {
		const size_t d = size_t(frame % 3);
		const FrameKind kind = KindOf(frame);
		host.faults = {};
		if (kind == FrameKind::NO_ITERATE_SUITE) {
			host.faults.refused_suites = {kPFIterate8Suite, kPFIterate16Suite, kPFIterateFloatSuite};
		}
		host.faults.new_handle_null = kind == FrameKind::NO_HANDLE;
		host.faults.lock_handle_null = kind == FrameKind::NO_LOCK;
		host.SetParam(PARAM_COMPLETION, kind == FrameKind::COMPLETE ? 0x10000 : 1 + (frame * 331) % 0xFFFE);
		host.SetParam(PARAM_SHAPE, 1 + frame % 3);
		host.SetParam(PARAM_REVERSE, (frame / 3) % 2);
		host.SetParam(PARAM_ROTATION, (frame % 360) << 16);
		host.SetTime(frame);

		PF_Err err;
		if (kind == FrameKind::PRE_RENDER_ONLY) {
			err = host.SmartPreRender(inputs[d]);
		} else {
			err = host.SmartFrame(inputs[d], outputs[d]);
		}
		// A handle is made for every pre-render that asks for pixels, unless the host has none.
		if (kind != FrameKind::COMPLETE && kind != FrameKind::NO_HANDLE) ++handles_expected;
		// Of those, the one whose lock fails the module disposes of itself; the others carry data.
		if (kind != FrameKind::COMPLETE && kind != FrameKind::NO_HANDLE && kind != FrameKind::NO_LOCK) {
			++data_expected;
		}

		switch (kind) {
			case FrameKind::NO_ITERATE_SUITE: ASSERT_EQ(err, PF_Err_BAD_CALLBACK_PARAM) << frame; break;
			case FrameKind::NO_HANDLE:
			case FrameKind::NO_LOCK: ASSERT_EQ(err, PF_Err_OUT_OF_MEMORY) << frame; break;
			default: ASSERT_EQ(err, PF_Err_NONE) << frame; break;
		}
		ASSERT_TRUE(host.SuitesBalanced()) << frame;
		ASSERT_LE(host.LiveHandles(), kind == FrameKind::PRE_RENDER_ONLY ? 1 : 0) << frame;
		ASSERT_TRUE(inputs[d].GuardsIntact() && outputs[d].GuardsIntact()) << frame;
		ASSERT_EQ(PixelData(inputs[d]), PixelData(before[d])) << frame;
		ASSERT_TRUE(ZeroOutside(outputs[d], outputs[d].World()->extent_hint)) << frame;
		for (const auto& [suite, count] : host.Log().suites) suite_acquisitions += count.acquired;
		host.ClearLog();  // the host's own record of calls would grow otherwise

		if (frame + 1 == WARM_UP) heap_baseline = HeapInUse(), resident_baseline = ResidentBytes();
	}

	EXPECT_EQ(host.HandlesCreated(), handles_expected);
	EXPECT_EQ(host.LiveHandles(), KindOf(FRAMES - 1) == FrameKind::PRE_RENDER_ONLY ? 1 : 0);
	// Every handle went back through the module's deletion function, once, but a pending last one.
	EXPECT_EQ(host.PreRenderDataDeleted(), data_expected - host.LiveHandles());
	EXPECT_EQ(host.StaleDisposals(), 0);
	EXPECT_GE(suite_acquisitions, long(FRAMES));
	// Any block left behind per frame, even 8 bytes, adds more than 64 KiB over 9,000 frames; the
	// margin leaves room for a one-off allocation of the runtime (seen under ThreadSanitizer).
	const size_t heap_now = HeapInUse();
	EXPECT_LE(heap_now, heap_baseline + 64 * 1024) << "heap grew from " << heap_baseline << " to " << heap_now;
#if !defined(TILVANE_SANITIZED)
	// The sanitizers' allocators hold freed memory back, so resident size means nothing there.
	EXPECT_LE(ResidentBytes(), resident_baseline + 512 * 1024);
#else
	(void)resident_baseline;
#endif
}

}  // namespace
}  // namespace tilvane::reliability
