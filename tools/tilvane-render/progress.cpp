// The bar redraws one line in place with a carriage return.
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace tilvane::cli {

constexpr int CLI_BAR_WIDTH = 40;

ProgressBar::ProgressBar(int total) : total_(total), shown_(total > 1 && isatty(STDERR_FILENO)) {
	Done(0);
}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Done(int frames) {
	if (!shown_) return;
	const int filled = int((long long)frames * CLI_BAR_WIDTH / total_);
	char bar[CLI_BAR_WIDTH + 1];
	for (int i = 0; i < CLI_BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
	bar[CLI_BAR_WIDTH] = 0;
	std::fprintf(stderr, "\rrendering [%s] %d/%d", bar, frames, total_);
	std::fflush(stderr);
	open_ = true;
}

void ProgressBar::Finish() {
	if (!open_) return;
	std::fputc('\n', stderr);
	open_ = false;
}

}  // namespace tilvane::cli
