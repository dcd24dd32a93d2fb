// Progress on standard error, drawn only when standard error is a terminal and there is more than
// one frame; otherwise it stays silent.
#pragma once

#include <chrono>

namespace tilvane::cli {

class ProgressBar {
public:
	explicit ProgressBar(int total);
	~ProgressBar();
	ProgressBar(const ProgressBar&) = delete;
	ProgressBar& operator=(const ProgressBar&) = delete;

	// Frames completed so far: the bar, "done/total", frames per second and the time left.
	void Done(int frames);
	// Ends the bar's line, so that a message that follows starts on a fresh one.
	void Finish();

private:
	int total_;
	bool shown_;
	bool open_ = false;
	std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
	std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace tilvane::cli
