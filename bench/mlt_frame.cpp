// One 1920x1080 frame of the MLT transition's own work, as melt hands it two opaque yuv422 clips
// (the coverage rendered on its card and the Y'CbCr composite) or two RGBA clips (the effect on A
// and the composite over B), at three points of the wipe (the band widest at 0.5) and with one
// thread or the transition's default of one per processor. scripts/bench-mlt.sh times whole melt
// jobs against melt's own wipe.
#include "mlt/transition/renderer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace tm = tilvane::mlt;

constexpr int MLT_BENCH_WIDTH = 1920, MLT_BENCH_HEIGHT = 1080;

template <bool YUV>
void Frame(benchmark::State& state) {
	const tm::LayerGeometry layer =
	    tm::MakeGeometry(MLT_BENCH_WIDTH, MLT_BENCH_HEIGHT, MLT_BENCH_WIDTH, MLT_BENCH_HEIGHT, 1, 1);
	tm::Renderer renderer(layer, unsigned(state.range(1)));
	tm::NaturalControls controls;
	controls.completion = double(state.range(0)) / 100.0;
	const tilvane::RawControls raw = tm::ToRaw(controls, 0.0, layer);
	const size_t bytes = size_t(MLT_BENCH_WIDTH) * MLT_BENCH_HEIGHT * (YUV ? 2 : 4);
	// Opaque clips, as decoded video arrives (in RGBA every fourth byte is the alpha).
	std::vector<uint8_t> a(bytes, 0xC0), b(bytes, 0x40);
	if constexpr (!YUV) {
		for (size_t i = 3; i < bytes; i += 4) a[i] = b[i] = 0xFF;
	}
	std::vector<uint8_t> frame(bytes);
	for (auto _ : state) {
		state.PauseTiming();
		frame = a;  // melt's A, composited in place
		state.ResumeTiming();
		if constexpr (YUV) renderer.CompositeYuv422(frame.data(), b.data(), raw);
		else renderer.CompositeRgba(frame.data(), b.data(), raw);
		benchmark::DoNotOptimize(frame.data());
	}
	state.counters["Mpix/s"] = benchmark::Counter(double(MLT_BENCH_WIDTH) * MLT_BENCH_HEIGHT,
	                                              benchmark::Counter::kIsIterationInvariantRate);
}

void Cases(benchmark::internal::Benchmark* b) {
	for (int threads : {1, 0}) {
		for (int completion : {10, 50, 90}) b->Args({completion, threads});
	}
	b->ArgNames({"completion_percent", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(Frame<true>)->Name("mlt/yuv422/1920x1080")->Apply(Cases);
BENCHMARK(Frame<false>)->Name("mlt/rgba/1920x1080")->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
