// One f0r_update2 of the transition plug-in at 1920x1080, loaded as a frei0r host loads it: the
// plug-in's own share of a melt frame, at three points of the wipe (the band widest at 0.5).
#include "frei0r/api/frei0r_api.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace f0r = tilvane::frei0r;

template <class F>
F* Symbol(void* handle, const char* name) {
	auto* f = reinterpret_cast<F*>(dlsym(handle, name));
	if (!f) {
		std::fprintf(stderr, "%s: no %s\n", TILVANE_FREI0R_MIXER_PATH, name);
		std::exit(1);
	}
	return f;
}

void Update(benchmark::State& state) {
	void* handle = dlopen(TILVANE_FREI0R_MIXER_PATH, RTLD_NOW | RTLD_LOCAL);
	if (!handle) {
		state.SkipWithError(dlerror());
		return;
	}
	auto* construct = Symbol<f0r::f0r_construct_f>(handle, "f0r_construct");
	auto* destruct = Symbol<f0r::f0r_destruct_f>(handle, "f0r_destruct");
	auto* set = Symbol<f0r::f0r_set_param_value_f>(handle, "f0r_set_param_value");
	auto* update2 = Symbol<f0r::f0r_update2_f>(handle, "f0r_update2");
	const unsigned w = 1920, h = 1080;
	// Opaque clips, as decoded video arrives: RGBA bytes in memory order.
	std::vector<uint32_t> a(size_t(w) * h, 0xff336699u), b(size_t(w) * h, 0xff996633u), out(size_t(w) * h);
	f0r::f0r_instance_t instance = construct(w, h);
	double completion = double(state.range(0)) / 100.0;
	set(instance, &completion, 0);
	for (auto _ : state) {
		update2(instance, 0.0, a.data(), b.data(), nullptr, out.data());
		benchmark::DoNotOptimize(out.data());
	}
	state.counters["Mpix/s"] = benchmark::Counter(double(w) * h, benchmark::Counter::kIsIterationInvariantRate);
	destruct(instance);
	dlclose(handle);
}
BENCHMARK(Update)->Name("frei0r/update2/1920x1080/completion_percent")->Arg(10)->Arg(50)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
