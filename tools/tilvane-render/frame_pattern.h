// Output names for sequences: a run of '#' in the file name stands for the frame number, padded
// with zeros to the run's length ("out/wipe_####.png" gives out/wipe_0000.png, out/wipe_0001.png...).
#pragma once

#include <string>

namespace tilvane::cli {

class FramePattern {
public:
	// A UsageError when the file name holds more than one run of '#'. '#' in folder names is kept.
	explicit FramePattern(const std::string& path);

	bool numbered() const { return digits_ > 0; }
	// The name of frame `index` (counted from 0); the path itself when it is not numbered.
	std::string Name(int index) const;

private:
	std::string head_, tail_;
	size_t digits_ = 0;
};

}  // namespace tilvane::cli
