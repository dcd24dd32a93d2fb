// Output names for sequences: a run of '#' in the file name stands for the frame number, padded
// with zeros to the run's length ("out/wipe_####.png" gives out/wipe_0000.png, out/wipe_0001.png...).
#pragma once

#include "engine/errors.h"

#include <optional>
#include <string>

namespace tilvane::engine {

class FramePattern {
public:
	// A UsageError naming `setting` when the file name holds more than one run of '#'. '#' in
	// folder names is kept.
	explicit FramePattern(const std::string& path, Setting setting = Setting::OUTPUT);

	bool numbered() const { return digits_ > 0; }
	// The name of frame `index` (counted from 0); the path itself when it is not numbered.
	std::string Name(int index) const;
	// The frame number a file name (folder included) stands for: the digits in place of the run,
	// exactly as many as the run or more without a leading zero. None when the name does not fit.
	std::optional<long> NumberOf(const std::string& path) const;
	// The folder part, "" when the name has none.
	std::string Folder() const;

private:
	std::string head_, tail_;
	size_t digits_ = 0;
};

}  // namespace tilvane::engine
