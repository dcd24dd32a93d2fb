// Frame-numbered output names.
#include "engine/media/frame_pattern.h"

#include "engine/errors.h"

namespace tilvane::engine {

// Splits an output path once, around the run of '#' in its file name, into head, tail and run
// length; the other methods join or match those parts. A length of 0 marks an unnumbered path,
// kept whole as the head. Name() builds a path from a number, and NumberOf() reverses it.
FramePattern::FramePattern(const std::string& path, Setting setting) {
	const size_t slash = path.find_last_of('/');
	const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
	const size_t first = path.find('#', name_start);
	if (first == std::string::npos) {
		head_ = path;
		return;
	}
	const size_t end = path.find_first_not_of('#', first);
	const size_t last = end == std::string::npos ? path.size() : end;
	if (path.find('#', last) != std::string::npos) {
		throw UsageError(Named(setting) + ": " + QuotePath(path) + " has more than one run of '#'; use one run for the frame number", setting,
		                 path);
	}
	head_ = path.substr(0, first);
	// For "a_##.png", first is 2 and last is 4: head "a_", tail ".png", two digits.
	tail_ = path.substr(last);
	digits_ = last - first;
}

std::string FramePattern::Name(int index) const {
	if (!numbered()) return head_;
	std::string number = std::to_string(index);
	if (number.size() < digits_) number.insert(0, digits_ - number.size(), '0');
	return head_ + number + tail_;
}

std::optional<long> FramePattern::NumberOf(const std::string& path) const {
	// Tested first, so that head and tail cannot overlap in the compares below and the
	// subtractions cannot wrap.
	if (!numbered() || path.size() < head_.size() + tail_.size() + digits_) return std::nullopt;
	if (path.compare(0, head_.size(), head_) != 0) return std::nullopt;
	if (path.compare(path.size() - tail_.size(), tail_.size(), tail_) != 0) return std::nullopt;
	const std::string number = path.substr(head_.size(), path.size() - head_.size() - tail_.size());
	// Nine digits fit even a 32-bit long, so std::stol cannot overflow.
	if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
	// With a run of four, "0012" is 12 and "12345" is 12345, but "00012" is refused: Name() would
	// never produce it.
	if (number.size() > digits_ && number[0] == '0') return std::nullopt;
	return std::stol(number);
}

std::string FramePattern::Folder() const {
	const size_t slash = head_.find_last_of('/');
	return slash == std::string::npos ? std::string() : head_.substr(0, slash + 1);
}

}  // namespace tilvane::engine
