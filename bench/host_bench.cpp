// The host core's side: its per-pixel dispatch of a copy-only kernel through iterate (the
// ceiling of the per-pixel interface) and whole frames through MainEntry of the built module,
// classic and smart, on one thread and on every thread of the host's pool.
#include "bench/bench_common.h"

#include "hostcore/host.h"
#include "support/loaded_module.h"
#include "testing/test_host.h"
#include "tilvane/controls.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace tilvane::bench {
namespace {

using host_testing::TestHost;
using hostcore::Image;
using hostcore::PixelDepth;

using test_support::LoadedModule;

// Any format other than the two integer ones counts as float, so a new format would need its own
// branch here.
PixelDepth DepthOf(PF_PixelFormat format) {
	return format == PF_PixelFormat_ARGB32 ? PixelDepth::U8
	       : format == PF_PixelFormat_ARGB64 ? PixelDepth::U16
	                                         : PixelDepth::F32;
}

// The host's own images (with its guard bytes), the input holding the benchmarks' test pattern.
struct HostImages {
	HostImages(PF_PixelFormat format, const FrameSize& size)
	    : input(size.width, size.height, DepthOf(format)), output(size.width, size.height, DepthOf(format)) {
		// The pattern is drawn in a temporary Frame and then copied row by row, because the two
		// buffers may pad their rows differently. Only pixel bytes are taken: an 8-bit row of 1920
		// pixels is 1920 * 4 = 7680 bytes.
		Frame pattern(format, size.width, size.height);
		pattern.FillPattern(1);
		const size_t bytes = size_t(size.width) * pattern.PixelBytes();
		for (A_long y = 0; y < size.height; ++y) std::memcpy(input.Row(y), pattern.Row(y), bytes);
	}
	Image input;
	Image output;
};

// Builds the pair on the first request for a format and size, under the lock, and keeps it until
// the program exits. The map holds pointers, so a returned reference stays valid as entries are
// added. The lock covers the lookup alone, not later use of the images.
HostImages& SharedImages(PF_PixelFormat format, const FrameSize& size) {
	static std::mutex mutex;
	static std::map<std::tuple<PF_PixelFormat, A_long, A_long>, std::unique_ptr<HostImages>> images;
	const std::lock_guard lock(mutex);
	auto& slot = images[{format, size.width, size.height}];
	if (!slot) slot = std::make_unique<HostImages>(format, size);
	return *slot;
}

// A host with the module set up for a layer of `size`, its pool of `threads` made by a first frame.
std::unique_ptr<TestHost> MakeHost(const FrameSize& size, int threads) {
	auto host = std::make_unique<TestHost>(LoadedModule());
	host->fill_unwritten_output = false;  // the host core leaves the output as it is
	host->SetThreads(unsigned(threads));
	host->SetLayerSize(size.width, size.height);
	// The || stops at the first failure, so the parameters are set up only after a successful
	// global set-up. Callers must check for null.
	if (host->GlobalSetup() != PF_Err_NONE || host->ParamsSetup() != PF_Err_NONE) return nullptr;
	return host;
}

template <class Pixel>
PF_Err CopyOnlyKernel(void*, A_long, A_long, Pixel* in, Pixel* out) {
	*out = *in;
	return PF_Err_NONE;
}

// The kernel's type is erased so that one struct serves three pixel types; the suite named beside
// it must be the one for that pixel type.
struct IterateSuite {
	const char* name;
	const void* kernel;
};

IterateSuite CopySuiteOf(PF_PixelFormat format) {
	switch (format) {
		case PF_PixelFormat_ARGB32:
			return {kPFIterate8Suite, reinterpret_cast<const void*>(&CopyOnlyKernel<PF_Pixel>)};
		case PF_PixelFormat_ARGB64:
			return {kPFIterate16Suite, reinterpret_cast<const void*>(&CopyOnlyKernel<PF_Pixel16>)};
		default:
			return {kPFIterateFloatSuite, reinterpret_cast<const void*>(&CopyOnlyKernel<PF_PixelFloat>)};
	}
}

// One frame of the copy-only kernel through the host's iterate, acquired and released per frame as
// the module does. The three suites share one layout; only the pixel type of the kernel differs.
PF_Err IterateCopy(TestHost& host, PF_PixelFormat format, HostImages& images) {
	const IterateSuite which = CopySuiteOf(format);
	return host.CallAsModule([&](PF_InData* in_data, PF_OutData*) {
		const void* table = nullptr;
		if (in_data->pica_basicP->AcquireSuite(which.name, 1, &table) != kSPNoError || !table) {
			// The cast gives both returns of the lambda the same type, which its deduced return
			// type requires.
			return PF_Err(PF_Err_BAD_CALLBACK_PARAM);
		}
		const auto* suite = static_cast<const PF_Iterate8Suite1*>(table);
		// The null area asks for the whole frame, and the null refcon is fine because the copy
		// kernel ignores it.
		const PF_Err err = suite->iterate(in_data, 0, images.output.Height(), images.input.World(), nullptr,
		                                  nullptr, reinterpret_cast<PF_IteratePixel8Func>(which.kernel),
		                                  images.output.World());
		// The error is held in a variable so that the suite is released after a failed iterate
		// too.
		in_data->pica_basicP->ReleaseSuite(which.name, 1);
		return err;
	});
}

void BM_HostCopy(benchmark::State& state, PF_PixelFormat format, FrameSize size, int threads) {
	HostImages& images = SharedImages(format, size);
	const std::unique_ptr<TestHost> host = MakeHost(size, threads);
	// This untimed first pass creates the pool, so the loop measures dispatch and copying without
	// thread start-up.
	if (!host || IterateCopy(*host, format, images) != PF_Err_NONE) {
		state.SkipWithError("host set-up failed");
		return;
	}
	for (auto _ : state) {
		if (IterateCopy(*host, format, images) != PF_Err_NONE) {
			state.SkipWithError("iterate failed");
			break;
		}
	}
	// Items are pixels: 1920 * 1080 = 2,073,600 per iteration. The table reporter reads the
	// resulting items_per_second and divides it by 1e6 for Mpix/s; without this call the run would
	// be missing from the table.
	state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
}

struct FrameKind {
	bool smart;
	PF_Fixed completion;
	A_long shape;
	bool reverse;
};

void BM_Frame(benchmark::State& state, PF_PixelFormat format, FrameSize size, int threads, FrameKind kind) {
	HostImages& images = SharedImages(format, size);
	const std::unique_ptr<TestHost> host = MakeHost(size, threads);
	if (!host) {
		state.SkipWithError("host set-up failed");
		return;
	}
	host->SetParam(PARAM_COMPLETION, kind.completion);
	host->SetParam(PARAM_SHAPE, kind.shape);
	host->SetParam(PARAM_REVERSE, kind.reverse ? 1 : 0);
	auto frame = [&] {
		const auto path = kind.smart ? hostcore::RenderPath::SMART : hostcore::RenderPath::CLASSIC;
		return host->RenderFrame(path, images.input, images.output).err;
	};
	if (frame() != PF_Err_NONE) {  // also makes the pool
		state.SkipWithError("frame failed");
		return;
	}
	host->ClearLog();
	// Read after the first frame, so that allocations made by set-up and pool creation stay out of
	// the per-frame figure.
	const uint64_t allocations = AllocationCount();
	for (auto _ : state) {
		if (frame() != PF_Err_NONE) {
			state.SkipWithError("frame failed");
			break;
		}
	}
	// The count is process-wide, so it is a difference over the loop divided by its iterations:
	// 300 calls in 100 frames give 3.
	state.counters["allocs_per_frame"] =
	    benchmark::Counter(double(AllocationCount() - allocations) / double(state.iterations()));
	state.SetItemsProcessed(state.iterations() * int64_t(size.width) * size.height);
}

// Indexed by shape - SHAPE_DOORS, so the order must follow the values of the shape constants.
const char* const SHAPE_NAMES[] = {"doors", "radial", "rectangular"};

}  // namespace

// Registers 25 benchmarks for each size, depth and thread count: one host_copy and 2 paths * 2
// completions * 3 shapes * 2 directions = 24 frames. The names are also data for the table
// reporter, which splits them at the slashes, so changing their form means changing the reporter.
void RegisterHostBenchmarks() {
	const struct {
		PF_PixelFormat format;
		const char* name;
	} depths[] = {{PF_PixelFormat_ARGB32, "8bit"}, {PF_PixelFormat_ARGB64, "16bit"}, {PF_PixelFormat_ARGB128, "float"}};
	const struct {
		PF_Fixed raw;
		const char* name;
	} completions[] = {{0x8000, "c0.50"}, {3277, "c0.05"}};  // 3277 / 65536 = 0.0500

	const std::vector<int> thread_counts = ThreadCounts();
	for (const FrameSize& size : FRAME_SIZES) {
		for (const auto& depth : depths) {
			const std::string group = std::string(depth.name) + "/" + size.Name();
			for (int threads : thread_counts) {
				// The thread count belongs to the host's pool; the benchmark itself runs on one
				// benchmark thread. The reporter cuts the name at "/threads:" and takes the number
				// after it as the thread count.
				const std::string suffix = "/threads:" + std::to_string(threads);
				// Registered for every thread count because a frame's ceiling ratio is looked up
				// under the same depth, size and threads. Wall-clock time is used since pool
				// threads do work that the calling thread's CPU time would miss.
				benchmark::RegisterBenchmark(("host_copy/" + group + suffix).c_str(), BM_HostCopy, depth.format,
				                             size, threads)
				    ->UseRealTime()
				    ->Unit(benchmark::kMillisecond);
				for (bool smart : {false, true}) {
					for (const auto& completion : completions) {
						for (A_long shape = SHAPE_DOORS; shape <= SHAPE_RECTANGULAR; ++shape) {
							for (bool reverse : {false, true}) {
								// Without the suffix the name has exactly six parts, such as
								// frame/8bit/1920x1080/smart/c0.50/doors-forward. The range table
								// skips names with any other number of parts and reads the
								// completion from the fifth.
								const std::string name = "frame/" + group + "/" + (smart ? "smart/" : "classic/") +
								                         completion.name + "/" + SHAPE_NAMES[shape - SHAPE_DOORS] +
								                         (reverse ? "-reverse" : "-forward") + suffix;
								const FrameKind kind{smart, completion.raw, shape, reverse};
								benchmark::RegisterBenchmark(name.c_str(), BM_Frame, depth.format, size, threads, kind)
								    ->UseRealTime()
								    ->Unit(benchmark::kMillisecond);
							}
						}
					}
				}
			}
		}
	}
}

}  // namespace tilvane::bench
