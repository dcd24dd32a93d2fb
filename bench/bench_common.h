// Shared pieces of the benchmark program: frame sizes and depths, the frames every benchmark of a
// run shares, the row slice of one benchmark thread, and the result table printed after the run.
#pragma once

#include "bench/frame_driver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tilvane::bench {

struct FrameSize {
	A_long width, height;
	std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
inline const FrameSize FRAME_SIZES[] = {{1920, 1080}, {3840, 2160}};

// Thread counts measured: one and every hardware thread, or the list in TILVANE_BENCH_THREADS.
std::vector<int> ThreadCounts();

// An input frame with the test pattern and an output frame, shared by every benchmark that asks
// for the same depth and size; made on first use (safe to call from every benchmark thread).
struct FramePair {
	FramePair(PF_PixelFormat format, A_long width, A_long height);
	Frame input;
	Frame output;
};
FramePair& SharedFrames(PF_PixelFormat format, const FrameSize& size);

// Rows [begin, end) of this benchmark thread: the frame's rows split evenly across the threads.
struct RowSlice {
	A_long begin, end;
};
RowSlice SliceOf(const benchmark::State& state, A_long height);

// Benchmarks registered by each file of the program.
void RegisterCopyAndKernelBenchmarks();
void RegisterHostBenchmarks();

// Calls of operator new in the whole process so far (the program replaces the global allocation
// functions to count them).
uint64_t AllocationCount();

// Prints the usual console lines and, once every benchmark has run, a table of Mpix/s with the
// ratios to the copy limit of the same depth, size and thread count.
class TableReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run>& runs) override;
	void Finalize() override;

private:
	struct Result {
		std::string name;  // the registered name, without the thread and timing suffixes
		int threads;
		double mpix_per_s;
	};
	std::vector<Result> results_;
};

}  // namespace tilvane::bench
