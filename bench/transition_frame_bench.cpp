// One 1920x1080 transition frame of a video join, from the decoded pictures of A and B to the
// encoder's input, through the render library's own stages: A and B converted to the host's
// pixels, the effect rendered on A, the composite over B, and the conversion to an .mp4's YUV
// pixels (the encoding itself is the encoder's and not measured). Each stage also on its own; the
// times are per frame.
#include "engine/job/effect_host.h"
#include "engine/media/clip_source.h"
#include "engine/media/frame_sink.h"
#include "engine/media/scaler_pool.h"
#include "engine/pixels/composite.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace tilvane::engine {
namespace {

constexpr int W = 1920, H = 1080;

// A yuv420p picture of smooth gradients, tagged BT.709 limited range as a camera's would be.
AvFramePtr MakePicture(int seed) {
	AvFramePtr f(av_frame_alloc());
	f->format = AV_PIX_FMT_YUV420P;
	f->width = W;
	f->height = H;
	if (!f || av_frame_get_buffer(f.get(), 0) < 0) throw std::bad_alloc();
	for (int y = 0; y < H; ++y) {
		for (int x = 0; x < W; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(16 + (x + y + seed) % 220);
	}
	for (int p = 1; p <= 2; ++p) {
		for (int y = 0; y < H / 2; ++y) {
			for (int x = 0; x < W / 2; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(16 + (x * p + y + seed) % 224);
		}
	}
	f->colorspace = AVCOL_SPC_BT709;
	f->color_range = AVCOL_RANGE_MPEG;
	return f;
}

struct Join {
	Depth depth;
	AvFramePtr a = MakePicture(0), b = MakePicture(77);
	ColorTags tags;
	ScalerPool scalers;
	EffectHost host{TILVANE_MODULE_PATH};
	std::string output = (std::filesystem::temp_directory_path() / ("transition_frame_bench_" + std::to_string(getpid()) + ".mp4")).string();
	std::unique_ptr<FrameSink> sink;

	Join(Depth d, int threads) : depth(d) {
		EffectSettings effect;
		effect.depth = d;
		effect.completion = ControlValue{0.5, 0.5, false};
		host.Configure(effect, 1, threads, W, H, Rational{25, 1});
		VideoSettings video;
		video.container = VideoContainer::MP4;
		video.depth = d;
		video.width = W;
		video.height = H;
		video.rate = Rational{25, 1};
		sink = VideoSink(output, video);  // opened, never written: removed when the sink goes
	}
	SharedFrame In(const AVFrame& picture) { return PictureToHost(picture, tags, depth, scalers, "bench"); }
	// As the job composites a transition frame: in place over B, and over black for the .mp4.
	HostImage Composite(HostImage&& effect, const SharedFrame& under) {
		OverInPlace(effect, under.get(), 1, sink->FlattensAlpha());
		return std::move(effect);
	}
};

Depth DepthOf(int64_t bits) { return bits == 8 ? Depth::D8 : bits == 16 ? Depth::D16 : Depth::D32; }

void BM_TransitionFrame(benchmark::State& state) {
	Join join(DepthOf(state.range(0)), int(state.range(1)));
	for (auto _ : state) {
		const SharedFrame a = join.In(*join.a), b = join.In(*join.b);
		HostImage frame = join.Composite(join.host.Render(0, a), b);
		benchmark::DoNotOptimize(join.sink->Prepare(0, std::move(frame)));
	}
}

void BM_ConvertIn(benchmark::State& state) {
	Join join(DepthOf(state.range(0)), 1);
	for (auto _ : state) benchmark::DoNotOptimize(join.In(*join.a));
}

void BM_Render(benchmark::State& state) {
	Join join(DepthOf(state.range(0)), int(state.range(1)));
	const SharedFrame layer = join.In(*join.a);
	for (auto _ : state) {
		state.PauseTiming();
		const auto a = std::make_shared<const HostImage>(layer->Clone());  // a new layer every frame, as in a join
		state.ResumeTiming();
		benchmark::DoNotOptimize(join.host.Render(0, a));
	}
}

void BM_CompositeAndConvertOut(benchmark::State& state) {
	Join join(DepthOf(state.range(0)), 1);
	const SharedFrame a = join.In(*join.a), b = join.In(*join.b);
	const HostImage effect = join.host.Render(0, a);
	for (auto _ : state) {
		state.PauseTiming();
		HostImage frame = effect.Clone();  // the effect's frame, fresh for every composite
		state.ResumeTiming();
		benchmark::DoNotOptimize(join.sink->Prepare(0, join.Composite(std::move(frame), b)));
	}
}

// Depth, then the render's iterate threads.
BENCHMARK(BM_TransitionFrame)->ArgsProduct({{8, 16}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertIn)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Render)->ArgsProduct({{8, 16}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeAndConvertOut)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tilvane::engine

BENCHMARK_MAIN();
