// PNG reading and writing through libpng. libpng reports errors by longjmp, so each libpng stage
// runs in a function of its own that holds no C++ objects across its setjmp.
#include "engine/errors.h"
#include "engine/media/image_io.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace tilvane::engine {
namespace {

// What the libpng callbacks share with the reader and writer; outlives every setjmp region.
struct PngIo {
	FILE* file = nullptr;
	std::string error;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
	PngIo* io = static_cast<PngIo*>(png_get_error_ptr(png));
	if (io->error.empty()) io->error = message;
	std::longjmp(png_jmpbuf(png), 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
	PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
	if (std::fread(data, 1, length, io->file) != length) {
		io->error = std::ferror(io->file) ? std::string("read failed: ") + std::strerror(errno)
		                                  : std::string("truncated: the file ends early");
		png_error(png, "read");
	}
}

void WriteBytes(png_structp png, png_bytep data, size_t length) {
	PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
	if (std::fwrite(data, 1, length, io->file) != length) {
		io->error = std::string("write failed: ") + std::strerror(errno);
		png_error(png, "write");
	}
}

void FlushBytes(png_structp png) {
	PngIo* io = static_cast<PngIo*>(png_get_io_ptr(png));
	std::fflush(io->file);
}

struct PngHeader {
	png_uint_32 width = 0, height = 0;
	bool sixteen = false;
	int stored_pixel_bits = 0;  // as the file stores a pixel, before the expansion to RGBA
};

// Reads the header and sets up the expansion to RGBA of the stored bit depth.
bool ReadHeader(png_structp png, png_infop info, PngHeader* header) {
	if (setjmp(png_jmpbuf(png))) return false;
	// The layer-size check below gives the clearer message, so libpng's own limit is lifted.
	png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
	png_read_info(png, info);
	const int bit_depth = png_get_bit_depth(png, info);
	const int color_type = png_get_color_type(png, info);
	header->width = png_get_image_width(png, info);
	header->height = png_get_image_height(png, info);
	header->sixteen = bit_depth == 16;
	header->stored_pixel_bits = bit_depth * png_get_channels(png, info);
	if (header->width > png_uint_32(PIXELS_MAX_LAYER_SIDE) || header->height > png_uint_32(PIXELS_MAX_LAYER_SIDE)) {
		return true;  // the caller rejects it before anything is allocated
	}
	png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
	if (!(color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
	if (!(color_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
		png_set_add_alpha(png, header->sixteen ? 0xffff : 0xff, PNG_FILLER_AFTER);
	}
	if (header->sixteen) png_set_swap(png);  // to the machine's byte order (x86-64 only)
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytep* rows) {
	if (setjmp(png_jmpbuf(png))) return false;
	png_read_image(png, rows);
	png_read_end(png, info);
	return true;
}

static_assert(MEDIA_PNG_FILTER_NONE == PNG_FILTER_NONE && MEDIA_PNG_FILTER_SUB == PNG_FILTER_SUB &&
              MEDIA_PNG_FILTER_UP == PNG_FILTER_UP && MEDIA_PNG_FILTER_AVG == PNG_FILTER_AVG &&
              MEDIA_PNG_FILTER_PAETH == PNG_FILTER_PAETH && MEDIA_PNG_FILTER_ALL == PNG_ALL_FILTERS);

int ZlibStrategyCode(ZlibStrategy s) {
	switch (s) {
		case ZlibStrategy::FILTERED: return Z_FILTERED;
		case ZlibStrategy::HUFFMAN_ONLY: return Z_HUFFMAN_ONLY;
		case ZlibStrategy::RLE: return Z_RLE;
		case ZlibStrategy::DEFAULT: default: return Z_DEFAULT_STRATEGY;
	}
}

bool WriteRows(png_structp png, png_infop info, const PngHeader& header, const PngCompression& compression,
               png_bytep* rows) {
	if (setjmp(png_jmpbuf(png))) return false;
	png_set_IHDR(png, info, header.width, header.height, header.sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA,
	             PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filters);
	png_set_compression_level(png, compression.zlib_level);
	png_set_compression_strategy(png, ZlibStrategyCode(compression.strategy));
	// Larger blocks for zlib's output: fewer calls per frame than the default 8 KiB.
	png_set_compression_buffer_size(png, 1 << 17);
	png_write_info(png, info);
	if (header.sixteen) png_set_swap(png);
	png_write_image(png, rows);
	png_write_end(png, info);
	return true;
}

struct FileCloser {
	void operator()(FILE* f) const { std::fclose(f); }
};


// Deflate codes at most 258 bytes in 2 bits, so a zlib stream never inflates to more than 1032
// times its size.
constexpr unsigned long long MEDIA_DEFLATE_MAX_RATIO = 1032;

// A header that claims more pixels than the whole file could inflate to is refused before anything
// of that size is allocated (a 69-byte file claiming 30000x30000 pixels would otherwise take 3.5 GB).
void CheckFileCanHold(FILE* file, const std::string& path, const PngHeader& header) {
	struct stat st = {};
	if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return;
	const unsigned long long width = header.width, height = header.height;
	// The samples, before filtering and compression.
	const unsigned long long stored = width * height * (unsigned long long)header.stored_pixel_bits / 8;
	if (stored > MEDIA_DEFLATE_MAX_RATIO * (unsigned long long)st.st_size) {
		throw FileError(path, "the header claims " + std::to_string(width) + "x" + std::to_string(height) +
		                                     " pixels, more than the file's " + std::to_string(st.st_size) +
		                                     " bytes can hold: the file is damaged or truncated");
	}
}

}  // namespace

RgbaImage ReadPngFile(FILE* file, const std::string& path) {
	PngIo io;
	io.file = file;
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info) {
		png_destroy_read_struct(&png, nullptr, nullptr);
		throw FileError(path, "out of memory");
	}
	struct Destroy {
		png_structp* png;
		png_infop* info;
		~Destroy() { png_destroy_read_struct(png, info, nullptr); }
	} destroy{&png, &info};
	png_set_read_fn(png, &io, ReadBytes);

	PngHeader header;
	if (!ReadHeader(png, info, &header)) throw FileError(path, "not a valid PNG image: " + io.error);
	if (header.width > png_uint_32(PIXELS_MAX_LAYER_SIDE) || header.height > png_uint_32(PIXELS_MAX_LAYER_SIDE)) {
		throw FileError(path, "the image is " + std::to_string(header.width) + "x" +
		                                     std::to_string(header.height) + " pixels; a layer may be at most " +
		                                     std::to_string(PIXELS_MAX_LAYER_SIDE) + " pixels on a side");
	}
	CheckFileCanHold(file, path, header);
	RgbaImage image = AllocatePicture(path, int(header.width), int(header.height), header.sixteen ? SampleKind::U16 : SampleKind::U8);
	std::unique_ptr<png_bytep[]> rows(new png_bytep[header.height]);
	const size_t row_samples = size_t(header.width) * 4;
	for (png_uint_32 y = 0; y < header.height; ++y) {
		rows[y] = header.sixteen ? reinterpret_cast<png_bytep>(image.u16.data() + y * row_samples)
		                         : image.u8.data() + y * row_samples;
	}
	if (png_get_rowbytes(png, info) != row_samples * (header.sixteen ? 2 : 1)) {
		throw FileError(path, "not a valid PNG image: unexpected row layout");
	}
	if (!ReadRows(png, info, rows.get())) {
		const bool short_file = io.error.rfind("truncated", 0) == 0;
		throw FileError(path, short_file ? io.error : "corrupt PNG data: " + io.error);
	}
	return image;
}

namespace {

// Writes packed rows of 4 samples per pixel, RGBA (or ARGB, which libpng turns into RGBA as it
// writes each row), 8 or 16 bits.
void WritePngPixels(const std::string& file, const std::string& shown, int width, int height, const uint8_t* pixels,
                    bool sixteen, bool argb, const PngCompression& compression) {
	std::unique_ptr<FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
	if (!out) throw FileError(shown, std::string("cannot write: ") + std::strerror(errno));
	PngIo io;
	io.file = out.get();
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info) {
		png_destroy_write_struct(&png, nullptr);
		throw FileError(shown, "out of memory");
	}
	struct Destroy {
		png_structp* png;
		png_infop* info;
		~Destroy() { png_destroy_write_struct(png, info); }
	} destroy{&png, &info};
	png_set_write_fn(png, &io, WriteBytes, FlushBytes);
	if (argb) png_set_swap_alpha(png);

	PngHeader header;
	header.width = png_uint_32(width);
	header.height = png_uint_32(height);
	header.sixteen = sixteen;
	std::unique_ptr<png_bytep[]> rows(new png_bytep[size_t(height)]);
	const size_t row_bytes = size_t(width) * 4 * (sixteen ? 2 : 1);
	for (int y = 0; y < height; ++y) rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * row_bytes);
	if (!WriteRows(png, info, header, compression, rows.get())) throw FileError(shown, io.error);
	FILE* f = out.release();
	if (std::fclose(f) != 0) throw FileError(shown, std::string("write failed: ") + std::strerror(errno));
}

}  // namespace

void WritePng(const std::string& file, const std::string& shown, const RgbaImage& image,
              const PngCompression& compression) {
	const bool sixteen = image.kind == SampleKind::U16;
	const uint8_t* pixels = sixteen ? reinterpret_cast<const uint8_t*>(image.u16.data()) : image.u8.data();
	WritePngPixels(file, shown, image.width, image.height, pixels, sixteen, false, compression);
}

void WritePngArgb8(const std::string& file, const std::string& shown, int width, int height, const uint8_t* argb,
                   const PngCompression& compression) {
	WritePngPixels(file, shown, width, height, argb, false, true, compression);
}

PngCompression PngCompressionLevel(int level) {
	// Measured with bench/png_compression.cpp on eight frames of a 48-frame transition of the
	// 1920x1080 card (8-bit; ms of one thread per frame, total bytes of the eight):
	//   zlib 1 up 31.5 ms 5.33 MB, 2 up 33.3 ms 5.04 MB, 3 up 47.6 ms 4.81 MB, 6 up 87.6 ms
	//   4.21 MB, 9 all 435 ms 3.91 MB; stored 15.8 ms 66.4 MB.
	// The "up" filter alone is on the front of time against size from level 1 to 7: libpng's choice
	// among all five filters costs two to three times the time for 1-3 % less. Only at 8 and 9,
	// where time no longer counts, does that choice come in. Z_FILTERED, Z_RLE and Huffman-only
	// coding were never on the front.
	constexpr PngCompression LEVELS[10] = {
	    {0, MEDIA_PNG_FILTER_NONE, ZlibStrategy::DEFAULT}, {1, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},
	    {2, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},   {3, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},
	    {4, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},   {5, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},
	    {6, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},   {7, MEDIA_PNG_FILTER_UP, ZlibStrategy::DEFAULT},
	    {8, MEDIA_PNG_FILTER_ALL, ZlibStrategy::DEFAULT},  {9, MEDIA_PNG_FILTER_ALL, ZlibStrategy::DEFAULT},
	};
	return LEVELS[std::clamp(level, 0, 9)];
}

}  // namespace tilvane::engine
