// Frame-numbered output names.
#include "frame_pattern.h"

#include "errors.h"

namespace tilvane::cli {

FramePattern::FramePattern(const std::string& path) {
	const size_t slash = path.find_last_of('/');
	const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
	// Searching from name_start keeps a '#' in a folder name as plain text.
	const size_t first = path.find('#', name_start);
	if (first == std::string::npos) {
		head_ = path;
		return;
	}
	// In "out/wipe_####.png" first is 9 and last is 13, so digits_ is 4. A run that ends the name
	// leaves end at npos and the tail empty.
	const size_t end = path.find_first_not_of('#', first);
	const size_t last = end == std::string::npos ? path.size() : end;
	if (path.find('#', last) != std::string::npos) {
		throw UsageError("--output: " + QuotePath(path) + " has more than one run of '#'; use one run for the frame number");
	}
	head_ = path.substr(0, first);
	tail_ = path.substr(last);
	digits_ = last - first;
}

std::string FramePattern::Name(int index) const {
	if (!numbered()) return head_;
	std::string number = std::to_string(index);
	// The run's length is only a minimum: "##" gives 07 for 7 but 100 for 100.
	if (number.size() < digits_) number.insert(0, digits_ - number.size(), '0');
	return head_ + number + tail_;
}

}  // namespace tilvane::cli
