// Input files told apart by their signatures rather than by their names.
#include "engine/media/image_io.h"

#include "engine/errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tilvane::engine {
namespace {

// Recognises an image by its leading bytes and hands it to the PNG or EXR reader, whatever its
// name says. Folders, unreadable files, empty files and unknown signatures each end in an error of
// their own. A picture that cannot be allocated becomes an error giving its dimensions and memory
// need.
constexpr unsigned char MEDIA_PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char MEDIA_EXR_SIGNATURE[4] = {0x76, 0x2f, 0x31, 0x01};

struct FileCloser {
	void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string AllocationFailure(const std::string& path, int width, int height, size_t bytes) {
	// Adding one byte less than a MiB before the shift rounds up: 8294400 bytes (1920x1080, 8-bit
	// RGBA) show as 8 MiB.
	return FileMessage(path, "cannot allocate memory for the " + std::to_string(width) + "x" + std::to_string(height) +
	                             " picture (" + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB)");
}

RgbaImage AllocatePicture(const std::string& path, int width, int height, SampleKind kind) {
	try {
		return RgbaImage::Make(width, height, kind);
	} catch (const std::bad_alloc&) {
		const size_t sample = kind == SampleKind::U8 ? 1 : kind == SampleKind::U16 ? 2 : 4;
		// Widened before multiplying, as int could overflow: 32768x32768 in F32 is 2^34 bytes,
		// 16384 MiB.
		throw RunError(AllocationFailure(path, width, height, size_t(width) * size_t(height) * 4 * sample), Setting::NONE, path);
	}
}

RgbaImage ReadImage(const std::string& path) {
	std::error_code ec;
	// With `ec` a failed lookup does not throw but counts as no folder, leaving fopen to report
	// the reason.
	if (std::filesystem::is_directory(path, ec)) throw FileError(path, "is a folder, not an image");
	std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
	if (!file) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	unsigned char head[8] = {};
	const size_t got = std::fread(head, 1, sizeof head, file.get());
	// Comes before the empty test, because a failed read can also return 0 bytes.
	if (std::ferror(file.get())) throw FileError(path, std::string("read failed: ") + std::strerror(errno));
	if (got == 0) throw FileError(path, "the file is empty");
	if (got == sizeof head && std::memcmp(head, MEDIA_PNG_SIGNATURE, sizeof MEDIA_PNG_SIGNATURE) == 0) {
		// The signature test consumed eight bytes, and the PNG reader needs the file at its start.
		std::rewind(file.get());
		return ReadPngFile(file.get(), path);
	}
	if (got >= sizeof MEDIA_EXR_SIGNATURE && std::memcmp(head, MEDIA_EXR_SIGNATURE, sizeof MEDIA_EXR_SIGNATURE) == 0) {
		// The EXR reader takes the path rather than this handle, so the handle is closed first.
		file.reset();
		return ReadExrFile(path);
	}
	throw FileError(path, "not a PNG or OpenEXR image");
}

}  // namespace tilvane::engine
