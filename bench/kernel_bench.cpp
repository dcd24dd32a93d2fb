// The copy limit (a plain copy of a frame's bytes) and the eighteen kernels driven one call per
// pixel through the kernel pointer, the way a host's iterate drives them, on contexts captured from
// the render driver for a real frame.
#include "bench/bench_common.h"

#include "kernels/kernels.h"

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace tilvane::bench {
namespace {

// Completion 0.5 with the default controls: the band covers the whole frame for every shape, the
// kernels' slowest case.
constexpr PF_Fixed BENCH_COMPLETION = 0x8000;

struct ShapeName {
	A_long shape;
	const char* name;
};
const ShapeName SHAPES[] = {{SHAPE_DOORS, "doors"}, {SHAPE_RADIAL, "radial"}, {SHAPE_RECTANGULAR, "rectangular"}};

// The context and kernel the driver hands to iterate for this frame, captured once per frame kind.
const Capture& FrameCapture(PF_PixelFormat format, const FrameSize& size, A_long shape, bool reverse) {
	static std::mutex mutex;
	static std::map<std::tuple<PF_PixelFormat, A_long, A_long, A_long, bool>, Capture> captures;
	FramePair& frames = SharedFrames(format, size);
	const std::lock_guard lock(mutex);
	const auto key = std::make_tuple(format, size.width, size.height, shape, reverse);
	auto it = captures.find(key);
	if (it == captures.end()) {
		WipeSettings settings;
		settings.completion = BENCH_COMPLETION;
		settings.shape = shape;
		settings.reverse = reverse;
		Capture capture;
		RunDriver(settings, size.width, size.height, frames.input, frames.output, &capture);
		it = captures.emplace(key, capture).first;
	}
	return it->second;
}

template <class Pixel>
PF_Err CopyOnlyKernel(void*, A_long, A_long, Pixel* in, Pixel* out) {
	*out = *in;
	return PF_Err_NONE;
}

// One call per pixel over rows [slice.begin, slice.end), stopping at a kernel's error as a host does.
template <class Pixel>
PF_Err DriveRows(PixelKernel<Pixel> kernel, void* refcon, FramePair& frames, RowSlice slice) {
	const A_long width = frames.output.Width();
	for (A_long y = slice.begin; y < slice.end; ++y) {
		Pixel* in = reinterpret_cast<Pixel*>(frames.input.Row(y));
		Pixel* out = reinterpret_cast<Pixel*>(frames.output.Row(y));
		for (A_long x = 0; x < width; ++x) {
			if (const PF_Err err = kernel(refcon, x, y, in + x, out + x)) return err;
		}
	}
	return PF_Err_NONE;
}

void BM_Copy(benchmark::State& state, PF_PixelFormat format, FrameSize size) {
	FramePair& frames = SharedFrames(format, size);
	const RowSlice slice = SliceOf(state, size.height);
	const size_t bytes = size_t(slice.end - slice.begin) * size_t(frames.output.RowBytes());
	for (auto _ : state) {
		std::memcpy(frames.output.Row(slice.begin), frames.input.Row(slice.begin), bytes);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * int64_t(slice.end - slice.begin) * size.width);
	state.SetBytesProcessed(state.iterations() * int64_t(bytes) * 2);  // read and written
}

template <class Pixel>
constexpr PF_PixelFormat FORMAT_OF = PF_PixelFormat_ARGB32;
template <>
constexpr PF_PixelFormat FORMAT_OF<PF_Pixel16> = PF_PixelFormat_ARGB64;
template <>
constexpr PF_PixelFormat FORMAT_OF<PF_PixelFloat> = PF_PixelFormat_ARGB128;

// shape 0: the copy-only kernel.
template <class Pixel>
void BM_Kernel(benchmark::State& state, FrameSize size, A_long shape, bool reverse) {
	FramePair& frames = SharedFrames(FORMAT_OF<Pixel>, size);
	PixelKernel<Pixel> kernel = &CopyOnlyKernel<Pixel>;
	KernelContext context{};
	if (shape != 0) {
		const Capture& capture = FrameCapture(FORMAT_OF<Pixel>, size, shape, reverse);
		kernel = reinterpret_cast<PixelKernel<Pixel>>(capture.kernel);
		context = capture.context;
	}
	const RowSlice slice = SliceOf(state, size.height);
	benchmark::DoNotOptimize(kernel);  // called through the pointer, as a host must
	for (auto _ : state) {
		if (DriveRows<Pixel>(kernel, &context, frames, slice) != PF_Err_NONE) {
			state.SkipWithError("kernel failed");
			break;
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * int64_t(slice.end - slice.begin) * size.width);
}

template <class Pixel>
void RegisterDepth(const char* depth) {
	const PF_PixelFormat format = FORMAT_OF<Pixel>;
	const std::vector<int> threads = ThreadCounts();
	for (const FrameSize& size : FRAME_SIZES) {
		const std::string group = std::string(depth) + "/" + size.Name();
		auto* copy = benchmark::RegisterBenchmark(("copy/" + group).c_str(), BM_Copy, format, size);
		auto* pointer_copy = benchmark::RegisterBenchmark(("pointer_copy/" + group).c_str(), BM_Kernel<Pixel>,
		                                                  size, A_long(0), false);
		std::vector<benchmark::internal::Benchmark*> all = {copy, pointer_copy};
		for (const ShapeName& shape : SHAPES) {
			for (bool reverse : {false, true}) {
				const std::string name = "kernel/" + group + "/" + shape.name + (reverse ? "-reverse" : "-forward");
				all.push_back(benchmark::RegisterBenchmark(name.c_str(), BM_Kernel<Pixel>, size, shape.shape, reverse));
			}
		}
		for (auto* b : all) {
			b->UseRealTime()->Unit(benchmark::kMillisecond);
			for (int t : threads) b->Threads(t);
		}
	}
}

}  // namespace

void RegisterCopyAndKernelBenchmarks() {
	RegisterDepth<PF_Pixel>("8bit");
	RegisterDepth<PF_Pixel16>("16bit");
	RegisterDepth<PF_PixelFloat>("float");
}

}  // namespace tilvane::bench
