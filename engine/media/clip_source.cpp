// Stills and image sequences, and the choice between them and a video file.
#include "engine/media/clip_source.h"

#include "engine/errors.h"
#include "engine/media/frame_pattern.h"
#include "engine/media/image_io.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tilvane::engine {
namespace {

// Picks a source by looking at what a path names: a folder is refused, a path that does not exist
// is tried as a numbered pattern, and an existing file goes by its first four bytes to the still
// or the video reader. A still is read when opened, converted on the first Decode() and shared
// from then on. A sequence reads its first file for the size, then reads a frame's file inside
// Get(). PendingFrame carries both results: its copies share one state, whose once flag lets the
// conversion succeed one time and keeps the frame for later calls.
constexpr unsigned char MEDIA_PNG_HEAD[4] = {0x89, 'P', 'N', 'G'};
constexpr unsigned char MEDIA_EXR_HEAD[4] = {0x76, 0x2f, 0x31, 0x01};

// One image for every frame. The file's samples are dropped once the host's pixels are made.
class StillSource : public ClipSource {
public:
	StillSource(std::string name, RgbaImage image) : image_(std::move(image)) {
		// The size is copied out because Decode() empties image_ after the first conversion.
		path_ = std::move(name);
		width_ = image_.width;
		height_ = image_.height;
	}
	ClipKind kind() const override { return ClipKind::STILL; }
	void ReadFrom(const std::string& file) { files_ = {file}; }
	PendingFrame Decode(int, Depth depth) override {
		if (!frame_) {
			try {
				frame_ = std::make_shared<const HostImage>(ToHost(image_, depth));
			} catch (const std::bad_alloc&) {
				// Four channels of `depth` bits are depth / 2 bytes a pixel, so 8 bits give 4. The
				// throw leaves frame_ null and image_ whole, so another call converts again.
				throw RunError(AllocationFailure(path_, width_, height_, size_t(width_) * size_t(height_) * size_t(depth) / 2), Setting::NONE, path_);
			}
			image_ = RgbaImage();
		}
		return PendingFrame(frame_);
	}

private:
	RgbaImage image_;
	SharedFrame frame_;
};

// Files numbered without a gap from the lowest number on disk; each file is read when its frame
// is asked for.
class SequenceSource : public ClipSource {
public:
	// `files` must not be empty, since the first one is read here for the size the others are held
	// to; OpenSequence() refuses an empty list beforehand.
	SequenceSource(const std::string& pattern_text, std::vector<std::string> files) {
		files_ = std::move(files);
		path_ = pattern_text;
		length_ = int(files_.size());
		const RgbaImage first = ReadImage(files_[0]);
		width_ = first.width;
		height_ = first.height;
	}
	ClipKind kind() const override { return ClipKind::SEQUENCE; }
	// Files are read and decoded where the frame is used, several at once.
	PendingFrame Decode(int index, Depth depth) override {
		const std::string file = files_.at(size_t(index));
		// The lambda owns its copy of the file name but holds the source by bare pointer, so the
		// source must outlive a pending frame that has not been converted yet.
		return PendingFrame(std::function<SharedFrame()>([this, file, index, depth] { return Read(file, index, depth); }));
	}

private:
	SharedFrame Read(const std::string& file, int index, Depth depth) const {
		const RgbaImage image = ReadImage(file);
		if (image.width != width_ || image.height != height_) {
			throw FileError(file, "frame " + std::to_string(index) + " of " + QuotePath(path_) + " is " +
			                                     SizeText(image.width, image.height) + ", not the sequence's " +
			                                     SizeText(width_, height_));
		}
		return std::make_shared<const HostImage>(ToHost(image, depth));
	}
};

std::unique_ptr<ClipSource> OpenSequence(const std::string& path, const FramePattern& pattern) {
	const std::string folder = pattern.Folder();
	const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
	std::error_code ec;
	if (!std::filesystem::is_directory(dir, ec)) {
		throw FileError(path, "folder " + QuotePath(dir.string()) + " of the image sequence does not exist");
	}
	std::vector<long> numbers;
	for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
		// The folder is put back as the pattern spells it, not as `dir`, because an empty folder
		// is listed as "." and that prefix is not part of the pattern.
		if (const std::optional<long> n = pattern.NumberOf(folder + it->path().filename().string())) numbers.push_back(*n);
	}
	// An error ends the loop just as the last entry does, so it is checked first; otherwise a
	// failed listing could pass for a folder without matches.
	if (ec) throw FileError(path, "cannot list folder " + QuotePath(dir.string()) + ": " + ec.message());
	if (numbers.empty()) throw FileError(path, "no file matches the image sequence");
	std::sort(numbers.begin(), numbers.end());
	// Two names that give the same number count once. Left in, 1, 1, 2 would look like a gap: the
	// second entry should be 2 but is 1.
	numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
	std::vector<std::string> files;
	for (size_t i = 0; i < numbers.size(); ++i) {
		const long want = numbers[0] + long(i);
		// With 5, 6, 9 on disk, i = 2 wants 7 and finds 9, so file 7 is reported missing between
		// frames 6 and 9. The first entry always matches, so want - 1 is a frame that exists.
		if (numbers[i] != want) {
			throw FileError(pattern.Name(int(want)), "missing from the image sequence " + QuotePath(path) +
			                                                         " (a gap between frame " + std::to_string(want - 1) +
			                                                         " and frame " + std::to_string(numbers[i]) + ")");
		}
		files.push_back(pattern.Name(int(want)));
	}
	if (files.size() > 1000000) throw FileError(path, "the image sequence has more than 1000000 frames");
	return std::make_unique<SequenceSource>(path, std::move(files));
}

}  // namespace

struct PendingFrame::State {
	std::once_flag once;
	std::function<SharedFrame()> convert;
	SharedFrame frame;
	std::shared_ptr<const AVFrame> picture;  // set once, before the state is shared
	ColorTags color;
};

PendingFrame::PendingFrame(SharedFrame ready) : state_(std::make_shared<State>()) {
	state_->frame = std::move(ready);
	// Spends the flag, so that Get() goes straight to the frame and does not call `convert`, which
	// is empty here.
	std::call_once(state_->once, [] {});
}

PendingFrame::PendingFrame(std::function<SharedFrame()> convert) : state_(std::make_shared<State>()) {
	state_->convert = std::move(convert);
}

PendingFrame::PendingFrame(std::function<SharedFrame()> convert, std::shared_ptr<const AVFrame> picture, const ColorTags& color)
    : PendingFrame(std::move(convert)) {
	state_->picture = std::move(picture);
	state_->color = color;
}

const AVFrame* PendingFrame::picture() const { return state_ ? state_->picture.get() : nullptr; }

const ColorTags& PendingFrame::color() const {
	// The function returns a reference, so a frame without a state needs tags that outlive the
	// call.
	static const ColorTags none;
	return state_ ? state_->color : none;
}

// Callers that arrive during a conversion wait for it and then share its frame.
SharedFrame PendingFrame::Get() const {
	if (!state_) return nullptr;
	// A conversion that throws leaves the flag unset, and the error goes to the caller.
	std::call_once(state_->once, [this] {
		state_->frame = state_->convert();
		state_->convert = nullptr;  // the decoded picture is released with it
	});
	return state_->frame;
}

// files() stays empty for this still; StillFile() is what records a path.
std::unique_ptr<ClipSource> StillClip(const std::string& name, RgbaImage image) {
	return std::make_unique<StillSource>(name, std::move(image));
}

namespace {

// A still read from `path`.
std::unique_ptr<ClipSource> StillFile(const std::string& path) {
	auto still = std::make_unique<StillSource>(path, ReadImage(path));
	still->ReadFrom(path);
	return still;
}

}  // namespace

std::unique_ptr<ClipSource> OpenClip(const std::string& path, int decode_threads) {
	std::error_code ec;
	// With `ec` passed, a failed query does not throw; its status counts as not existing and takes
	// the branch below.
	const std::filesystem::file_status status = std::filesystem::status(path, ec);
	if (std::filesystem::is_directory(status)) throw FileError(path, "is a folder, not an image or a video");
	if (!std::filesystem::exists(status)) {
		const FramePattern pattern(path, Setting::CLIPS);
		if (pattern.numbered()) return OpenSequence(path, pattern);
		return StillFile(path);  // reports the missing file
	}
	unsigned char head[4] = {};
	std::ifstream probe(path, std::ios::binary);
	probe.read(reinterpret_cast<char*>(head), sizeof head);
	const bool image = probe.gcount() == sizeof head &&
	                   (std::memcmp(head, MEDIA_PNG_HEAD, 4) == 0 || std::memcmp(head, MEDIA_EXR_HEAD, 4) == 0);
	// An empty or unreadable file gets ReadImage's message.
	if (image || !probe || probe.gcount() == 0) return StillFile(path);
	return OpenVideoClip(path, decode_threads);
}

}  // namespace tilvane::engine
