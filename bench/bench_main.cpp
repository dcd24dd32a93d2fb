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
#include <initializer_list>
#include <tuple>

namespace tilvane::bench {

std::vector<int> ThreadCounts() {
	if (const char* list = std::getenv("TILVANE_BENCH_THREADS")) {  // e.g. "1,4,8,15"
		std::vector<int> counts;
		for (const char* p = list; *p;) {
			char* end = nullptr;
			const long n = std::strtol(p, &end, 10);
			if (end == p) break;
			if (n > 0) counts.push_back(int(n));
			p = *end == ',' ? end + 1 : end;
		}
		if (!counts.empty()) return counts;
	}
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

// With repetitions the console shows each benchmark's median line; the table uses every repetition.
void TableReporter::ReportRuns(const std::vector<Run>& runs) {
	std::vector<Run> shown;
	for (const Run& run : runs) {
		const bool repeated = run.repetitions > 1;
		if (!repeated || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) shown.push_back(run);
	}
	if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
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

namespace {

int Rank(const std::string& word, std::initializer_list<const char*> order) {
	int rank = 0;
	for (const char* w : order) {
		if (word == w) return rank;
		++rank;
	}
	return rank;
}

// Table order: size, depth, kind, the rest of the name, threads.
bool TableOrder(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
	const std::vector<std::string> pa = Split(a.first), pb = Split(b.first);
	if (pa.size() < 3 || pb.size() < 3) return a < b;
	const auto key = [](const std::vector<std::string>& p, const std::pair<std::string, int>& r) {
		const size_t rest = p[0].size() + p[1].size() + p[2].size() + 3;
		return std::make_tuple(p[2], Rank(p[1], {"8bit", "16bit", "float"}),
		                       Rank(p[0], {"copy", "pointer_copy", "kernel", "host_copy", "frame"}),
		                       rest < r.first.size() ? r.first.substr(rest) : std::string(), r.second);
	};
	return key(pa, a) < key(pb, b);
}

}  // namespace

// Each kind is compared with the copy limit and with the copy-only kernel driven the same way:
// kernels called by the benchmark's own loop with "pointer_copy", frames through the host core
// with "host_copy", the ceiling of the per-pixel interface. Scaling is the all-thread rate as a
// share of linear scaling from one thread, linear stopping at the copy limit of that thread count.
void TableReporter::Finalize() {
	ConsoleReporter::Finalize();
	std::map<std::pair<std::string, int>, std::vector<double>> samples;  // (name, threads) -> Mpix/s
	for (const Result& r : results_) samples[{r.name, r.threads}].push_back(r.mpix_per_s);
	std::map<std::pair<std::string, int>, double> mpix;
	std::vector<std::pair<std::string, int>> order;
	for (const auto& [key, v] : samples) {
		mpix[key] = Best(v);
		order.push_back(key);
	}
	std::sort(order.begin(), order.end(), TableOrder);
	auto find = [&mpix](const std::string& name, int threads) {
		const auto it = mpix.find({name, threads});
		return it == mpix.end() ? 0.0 : it->second;
	};

	struct Ratios {
		double copy = 0, ceiling = 0, scaling = 0;  // 0 where there is nothing to compare with
	};
	auto ratios = [&](const std::string& name, int threads) {
		Ratios r;
		const std::vector<std::string> parts = Split(name);
		if (parts.size() < 3) return r;
		const std::string& kind = parts[0];
		const std::string group = parts[1] + "/" + parts[2];  // depth/size
		const double value = find(name, threads);
		const double copy = find("copy/" + group, threads);
		const char* ceiling_kind = kind == "kernel" ? "pointer_copy" : kind == "frame" ? "host_copy" : nullptr;
		const double ceiling = ceiling_kind ? find(std::string(ceiling_kind) + "/" + group, threads) : 0.0;
		if (copy > 0 && kind != "copy") r.copy = value / copy;
		if (ceiling > 0) r.ceiling = value / ceiling;
		const double single = find(name, 1);
		if (threads > 1 && single > 0 && kind != "copy") {
			double linear = single * threads;
			if (copy > 0 && copy < linear) linear = copy;
			r.scaling = value / linear;
		}
		return r;
	};

	std::FILE* out = stdout;
	std::fprintf(out, "\n%-58s %7s %10s %8s %8s %8s\n", "benchmark", "threads", "Mpix/s", "/copy",
	             "/ceiling", "scaling");
	for (const auto& [name, threads] : order) {
		const Ratios r = ratios(name, threads);
		char copy[16] = "", ceiling[16] = "", scaling[16] = "";
		if (r.copy > 0) std::snprintf(copy, sizeof copy, "%.3f", r.copy);
		if (r.ceiling > 0) std::snprintf(ceiling, sizeof ceiling, "%.3f", r.ceiling);
		if (r.scaling > 0) std::snprintf(scaling, sizeof scaling, "%.2f", r.scaling);
		std::fprintf(out, "%-58s %7d %10.1f %8s %8s %8s\n", name.c_str(), threads, find(name, threads), copy,
		             ceiling, scaling);
	}

	// The frames' range per depth, size, completion and thread count over both paths, every shape
	// and direction: the ratio to the host's copy-only kernel and, for all threads, the scaling.
	struct Range {
		double low = 1e9, high = 0;
		void Add(double v) { low = std::min(low, v), high = std::max(high, v); }
	};
	std::map<std::tuple<std::string, int, std::string, std::string, int>, std::pair<Range, Range>> ranges;
	for (const auto& [name, threads] : order) {
		const std::vector<std::string> p = Split(name);  // frame/depth/size/path/completion/shape
		if (p.size() != 6 || p[0] != "frame") continue;
		const Ratios r = ratios(name, threads);
		auto& range = ranges[{p[2], Rank(p[1], {"8bit", "16bit", "float"}), p[1], p[4], threads}];
		if (r.ceiling > 0) range.first.Add(r.ceiling);
		if (r.scaling > 0) range.second.Add(r.scaling);
	}
	if (!ranges.empty()) {
		std::fprintf(out, "\n%-28s %7s %19s %17s\n", "frames (all shapes, both paths)", "threads",
		             "/ceiling min..max", "scaling min..max");
		for (const auto& [key, range] : ranges) {
			const auto& [size, rank, depth, completion, threads] = key;
			const std::string label = depth + "/" + size + "/" + completion;
			char scaling[32] = "";
			if (range.second.high > 0) {
				std::snprintf(scaling, sizeof scaling, "%.2f..%.2f", range.second.low, range.second.high);
			}
			std::fprintf(out, "%-28s %7d %8.3f..%-8.3f %17s\n", label.c_str(), threads, range.first.low,
			             range.first.high, scaling);
		}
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
