// Image files per frame, and the table of video containers.
#include "frame_sink.h"

#include "errors.h"
#include "frame_pattern.h"
#include "image_io.h"
#include "output_file.h"

#include <algorithm>
#include <cctype>

namespace tilvane::cli {
namespace {

// Each Write produces a complete file of its own, so Finish has nothing left to do. Without a '#'
// run the pattern gives the same name for every index.
class ImageFileSink : public FrameSink {
public:
	ImageFileSink(const std::string& pattern, FileFormat format) : pattern_(pattern), format_(format) {}
	void Write(int index, const HostImage& frame) override { WriteImageFile(pattern_.Name(index), FromHost(frame, format_)); }
	void Finish() override {}

private:
	FramePattern pattern_;
	FileFormat format_;
};

}  // namespace

void WriteImageFile(const std::string& path, const RgbaImage& image) {
	StagedFile staged(path);
	// The sample kind picks the writer, not the extension of path, so the caller must convert the
	// image to the kind that suits the file name.
	if (image.kind == SampleKind::F32) {
		WriteExr(staged.temp_path(), path, image);
	} else {
		WritePng(staged.temp_path(), path, image);
	}
	// Reached only when the writer did not throw, so a failed write is never renamed to path.
	staged.Commit();
}

std::unique_ptr<FrameSink> ImageSink(const std::string& pattern, FileFormat format) {
	return std::make_unique<ImageFileSink>(pattern, format);
}

std::optional<VideoContainer> VideoContainerOf(const std::string& path) {
	const size_t dot = path.find_last_of('.');
	const size_t slash = path.find_last_of('/');
	// A dot before the last slash belongs to a folder: "takes.mov/frame" has no extension and so
	// no container.
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
	std::string ext = path.substr(dot + 1);
	std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	if (ext == "mov") return VideoContainer::MOV;
	if (ext == "mkv") return VideoContainer::MKV;
	if (ext == "mp4") return VideoContainer::MP4;
	if (ext == "webm") return VideoContainer::WEBM;
	return std::nullopt;
}

}  // namespace tilvane::cli
