// The benchmark program's entry point, its shared frames and the result table. Names of the
// benchmarks are "<kind>/<depth>/<size>[/<more>]"; the table groups runs by depth, size and threads.
#include "bench/bench_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace tilvane::bench {

std::vector<int> ThreadCounts() {
	const int all = int(std::max(1u, std::thread::hardware_concurrency()));
	return all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
}

FramePair::FramePair(PF_PixelFormat format, A_long width, A_long height)
    : input(format, width, height), output(format, width, height) {
	input.FillPattern(1);
}

FramePair& SharedFrames(PF_PixelFormat format, const FrameSize& size) {
	static std::mutex mutex;
	static std::map<std::tuple<PF_PixelFormat, A_long, A_long>, std::unique_ptr<FramePair>> frames;
	const std::lock_guard lock(mutex);
	auto& slot = frames[{format, size.width, size.height}];
	if (!slot) slot = std::make_unique<FramePair>(format, size.width, size.height);
	return *slot;
}

RowSlice SliceOf(const benchmark::State& state, A_long height) {
	const long long t = state.thread_index(), n = state.threads();
	return {A_long(height * t / n), A_long(height * (t + 1) / n)};
}

// ---- The table ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> Split(const std::string& name) {
	std::vector<std::string> parts;
	size_t start = 0;
	for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
		parts.push_back(name.substr(start, slash - start));
	}
	parts.push_back(name.substr(start));
	return parts;
}

// The best of the repetitions: on a machine shared with other work, interference only ever slows
// a run down, so the fastest repetition is the one closest to the code's own speed.
double Best(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
	ConsoleReporter::ReportRuns(runs);
	for (const Run& run : runs) {
		if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
		const auto it = run.counters.find("items_per_second");
		if (it == run.counters.end()) continue;
		// Host benchmarks name their pool's thread count; the others run benchmark threads.
		std::string name = run.run_name.function_name;
		int threads = int(run.threads);
		const size_t at = name.find("/threads:");
		if (at != std::string::npos) {
			threads = std::atoi(name.c_str() + at + 9);
			name.erase(at);
		}
		results_.push_back({name, threads, it->second.value / 1e6});
	}
}

// Each kind is compared with the copy limit and with the copy-only kernel driven the same way:
// kernels called by the benchmark's own loop with "pointer_copy", frames through the headless host
// with "host_copy", the ceiling of the per-pixel interface.
void TableReporter::Finalize() {
	ConsoleReporter::Finalize();
	// (name, threads) -> best Mpix/s over repetitions
	std::map<std::pair<std::string, int>, std::vector<double>> samples;
	std::vector<std::pair<std::string, int>> order;
	for (const Result& r : results_) {
		auto& v = samples[{r.name, r.threads}];
		if (v.empty()) order.push_back({r.name, r.threads});
		v.push_back(r.mpix_per_s);
	}
	std::map<std::pair<std::string, int>, double> mpix;
	for (const auto& [key, v] : samples) mpix[key] = Best(v);
	auto find = [&mpix](const std::string& name, int threads) {
		const auto it = mpix.find({name, threads});
		return it == mpix.end() ? 0.0 : it->second;
	};

	std::FILE* out = stdout;
	std::fprintf(out, "\n%-58s %7s %10s %8s %8s %9s\n", "benchmark", "threads", "Mpix/s", "/copy",
	             "/ceiling", "scaling");
	for (const auto& [name, threads] : order) {
		const std::vector<std::string> parts = Split(name);
		if (parts.size() < 3) continue;
		const std::string& kind = parts[0];
		const std::string group = parts[1] + "/" + parts[2];  // depth/size
		const double value = find(name, threads);
		const double copy = find("copy/" + group, threads);
		const char* ceiling_kind = kind == "kernel" ? "pointer_copy" : kind == "frame" ? "host_copy" : nullptr;
		const double ceiling = ceiling_kind ? find(std::string(ceiling_kind) + "/" + group, threads) : 0.0;

		char ratio_copy[16] = "", ratio_ceiling[16] = "", scaling[16] = "";
		if (copy > 0 && kind != "copy") std::snprintf(ratio_copy, sizeof ratio_copy, "%.3f", value / copy);
		if (ceiling > 0) std::snprintf(ratio_ceiling, sizeof ratio_ceiling, "%.3f", value / ceiling);
		// Scaling: the all-thread rate as a share of linear scaling from one thread, where linear
		// stops at the copy limit of that thread count.
		const double single = find(name, 1);
		const double copy_all = find("copy/" + group, threads);
		if (threads > 1 && single > 0) {
			double linear = single * threads;
			if (copy_all > 0 && copy_all < linear) linear = copy_all;
			std::snprintf(scaling, sizeof scaling, "%.2f", value / linear);
		}
		std::fprintf(out, "%-58s %7d %10.1f %8s %8s %9s\n", name.c_str(), threads, value, ratio_copy,
		             ratio_ceiling, scaling);
	}
	std::fflush(out);
}

}  // namespace tilvane::bench

int main(int argc, char** argv) {
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
	tilvane::bench::RegisterCopyAndKernelBenchmarks();
	tilvane::bench::RegisterHostBenchmarks();
	tilvane::bench::TableReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
