// A progress bar on standard error, drawn only when standard error is a terminal and there is more
// than one frame; otherwise it stays silent.
#pragma once

namespace tilvane::cli {

class ProgressBar {
public:
	explicit ProgressBar(int total);
	~ProgressBar();
	ProgressBar(const ProgressBar&) = delete;
	ProgressBar& operator=(const ProgressBar&) = delete;

	void Done(int frames);  // frames completed so far
	// Ends the bar's line, so that a message that follows starts on a fresh one.
	void Finish();

private:
	int total_;
	bool shown_;
	bool open_ = false;
};

}  // namespace tilvane::cli
