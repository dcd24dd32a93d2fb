// The bar redraws one line in place with a carriage return, at most ten times a second.
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace tilvane::cli {

constexpr int CLI_BAR_WIDTH = 30;

ProgressBar::ProgressBar(int total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO)) { Done(0); }

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Done(int frames) {
	if (!shown_) return;
	const auto now = std::chrono::steady_clock::now();
	if (frames > 0 && frames < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
	drawn_ = now;
	const int filled = int((long long)frames * CLI_BAR_WIDTH / total_);
	char bar[CLI_BAR_WIDTH + 1];
	for (int i = 0; i < CLI_BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
	bar[CLI_BAR_WIDTH] = 0;
	const double seconds = std::chrono::duration<double>(now - start_).count();
	char rate[64] = "";
	if (frames > 0 && seconds > 0) {
		const double fps = frames / seconds;
		const long left = long((total_ - frames) / fps + 0.5);
		std::snprintf(rate, sizeof rate, ", %.1f fps, %ld:%02ld:%02ld left", fps, left / 3600, left / 60 % 60, left % 60);
	}
	// Trailing spaces clear what a longer line drew before.
	std::fprintf(stderr, "\rrendering [%s] %d/%d%s    ", bar, frames, total_, rate);
	std::fflush(stderr);
	open_ = true;
}

void ProgressBar::Finish() {
	if (!open_) return;
	std::fputc('\n', stderr);
	open_ = false;
}

}  // namespace tilvane::cli
