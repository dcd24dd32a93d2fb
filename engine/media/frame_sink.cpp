// Image files per frame.
#include "engine/media/frame_sink.h"

#include "engine/errors.h"
#include "engine/media/frame_pattern.h"
#include "engine/media/image_io.h"
#include "engine/media/output_file.h"

#include <cstddef>

namespace tilvane::engine {
namespace {

// A complete image file under its temporary name.
struct StagedImage : PreparedFrame {
	// Carries the written but uncommitted file from Prepare to Write.
	std::unique_ptr<StagedFile> file;
};

// The sample kind, not the path's extension, picks the writer: F32 goes to EXR, the rest to PNG.
// The result keeps its temporary name until the caller commits it.
std::unique_ptr<StagedFile> WriteStaged(const std::string& path, const RgbaImage& image, const ImageCompression& compression) {
	auto staged = std::make_unique<StagedFile>(path);
	if (image.kind == SampleKind::F32) {
		WriteExr(staged->temp_path(), path, image, compression.exr);
	} else {
		WritePng(staged->temp_path(), path, image, compression.png);
	}
	return staged;
}

// Prepare changes no member and returns its work in an object of its own, so several frames can be
// encoded at once. Write merely commits, which makes the files appear in output order. Each file
// is complete by itself, so Finish has nothing to do.
class ImageFileSink : public FrameSink {
public:
	ImageFileSink(const std::string& pattern, FileFormat format, const ImageCompression& compression)
	    : pattern_(pattern), format_(format), compression_(compression) {}
	std::unique_ptr<PreparedFrame> Prepare(int index, HostImage&& frame) const override {
		auto prepared = std::make_unique<StagedImage>();
		const std::string name = pattern_.Name(index);
		if (format_ == FileFormat::PNG8 && frame.depth() == Depth::D8) {
			// The host's 8-bit samples are the file's; libpng moves alpha last as it writes.
			prepared->file = std::make_unique<StagedFile>(name);
			// The pixels are handed over as raw bytes, so a PF_Pixel of another size, or with
			// alpha or blue elsewhere, must stop the build.
			static_assert(sizeof(PF_Pixel) == 4 && offsetof(PF_Pixel, alpha) == 0 && offsetof(PF_Pixel, blue) == 3);
			WritePngArgb8(prepared->file->temp_path(), name, frame.width(), frame.height(), frame.data(), compression_.png);
			return prepared;
		}
		RgbaImage image = FromHost(frame, format_);
		frame = HostImage();  // the host's pixels are no longer needed while the file is written
		prepared->file = WriteStaged(name, image, compression_);
		return prepared;
	}
	// The cast is unchecked: `prepared` must come from this class's Prepare.
	void Write(int, std::unique_ptr<PreparedFrame> prepared) override { static_cast<StagedImage&>(*prepared).file->Commit(); }
	void Finish() override {}

private:
	FramePattern pattern_;
	FileFormat format_;
	ImageCompression compression_;
};

}  // namespace

void WriteImageFile(const std::string& path, const RgbaImage& image, const ImageCompression& compression) {
	// There is no frame order to keep here, so the commit follows at once; if the writer throws,
	// it is not reached.
	WriteStaged(path, image, compression)->Commit();
}

std::unique_ptr<FrameSink> ImageSink(const std::string& pattern, FileFormat format, const ImageCompression& compression) {
	return std::make_unique<ImageFileSink>(pattern, format, compression);
}

}  // namespace tilvane::engine
