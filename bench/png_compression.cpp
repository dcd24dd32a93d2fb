// Time against size of PNG compression settings on real frames, through tilvane-render's own PNG
// writer: every zlib level with each row-filter choice and zlib strategy. The figures chose the
// settings of --png-compression 0..9.
//
//     png_compression_bench [--repeat N] [--levels 0,1,2] FRAME.png...
//
// Prints, per setting, the frames' total bytes and the CPU milliseconds per frame of the writing
// thread (the best of N repetitions, so other work on the machine counts as little as possible),
// then the Pareto front: the settings no other setting beats on both.
#include "engine/media/image_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tilvane::engine;

double ThreadSeconds() {
	timespec t{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct Filter {
	const char* name;
	int mask;
};
constexpr Filter FILTERS[] = {
    {"none", MEDIA_PNG_FILTER_NONE}, {"sub", MEDIA_PNG_FILTER_SUB},     {"up", MEDIA_PNG_FILTER_UP},
    {"avg", MEDIA_PNG_FILTER_AVG},   {"paeth", MEDIA_PNG_FILTER_PAETH}, {"all", MEDIA_PNG_FILTER_ALL},
};
struct Strategy {
	const char* name;
	ZlibStrategy strategy;
};
constexpr Strategy STRATEGIES[] = {
    {"default", ZlibStrategy::DEFAULT}, {"filtered", ZlibStrategy::FILTERED}, {"rle", ZlibStrategy::RLE},
    {"huffman", ZlibStrategy::HUFFMAN_ONLY},
};

struct Result {
	std::string name;
	long long bytes;
	double ms_per_frame;
};

}  // namespace

int main(int argc, char** argv) {
	int repeat = 3;
	std::vector<int> levels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
	std::vector<std::string> paths;
	for (int i = 1; i < argc; ++i) {
		const std::string a = argv[i];
		if (a == "--repeat" && i + 1 < argc) {
			repeat = std::max(1, std::atoi(argv[++i]));
		} else if (a == "--levels" && i + 1 < argc) {
			levels.clear();
			for (const char* p = argv[++i]; *p;) {
				levels.push_back(std::atoi(p));
				while (*p && *p != ',') ++p;
				if (*p == ',') ++p;
			}
		} else {
			paths.push_back(a);
		}
	}
	if (paths.empty()) {
		std::fprintf(stderr, "usage: png_compression_bench [--repeat N] [--levels 0,1,...] FRAME.png...\n");
		return 2;
	}
	std::vector<RgbaImage> frames;
	for (const std::string& p : paths) frames.push_back(ReadImage(p));
	const std::string out = (std::filesystem::temp_directory_path() / ("png_compression_bench." + std::to_string(getpid()))).string();

	std::vector<Result> results;
	std::printf("%-22s %12s %10s\n", "level/filter/strategy", "bytes", "ms/frame");
	for (const int level : levels) {
		for (const Filter& f : FILTERS) {
			for (const Strategy& s : STRATEGIES) {
				// At level 0 nothing is compressed: the strategy changes nothing.
				if (level == 0 && s.strategy != ZlibStrategy::DEFAULT) continue;
				const PngCompression c{level, f.mask, s.strategy};
				long long bytes = 0;
				double best = 1e30;
				for (int r = 0; r < repeat; ++r) {
					double seconds = 0;
					bytes = 0;
					for (const RgbaImage& frame : frames) {
						const double start = ThreadSeconds();
						WritePng(out, out, frame, c);
						seconds += ThreadSeconds() - start;
						struct stat st{};
						stat(out.c_str(), &st);
						bytes += st.st_size;
					}
					best = std::min(best, seconds);
				}
				Result r{std::to_string(level) + "/" + f.name + "/" + s.name, bytes, best / double(frames.size()) * 1e3};
				std::printf("%-22s %12lld %10.2f\n", r.name.c_str(), r.bytes, r.ms_per_frame);
				std::fflush(stdout);
				results.push_back(r);
			}
		}
	}
	std::remove(out.c_str());

	std::sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.ms_per_frame < b.ms_per_frame; });
	std::printf("\nPareto front (no other setting both smaller and faster):\n");
	long long smallest = -1;
	for (const Result& r : results) {
		if (smallest < 0 || r.bytes < smallest) {
			smallest = r.bytes;
			std::printf("%-22s %12lld %10.2f\n", r.name.c_str(), r.bytes, r.ms_per_frame);
		}
	}
	return 0;
}
