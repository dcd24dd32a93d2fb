// Reading and writing the command's image files: PNG of any colour type and bit depth, and OpenEXR.
// Every failure is a RunError whose one-line message names the file and the reason.
#pragma once

#include "engine/pixels/image.h"

#include <cstdio>
#include <string>

namespace tilvane::engine {

// Reads a PNG or OpenEXR file, told apart by its first bytes. A PNG becomes 8-bit RGBA (bit depths
// 1 to 8, palettes, grey, transparency chunks expanded) or 16-bit RGBA; an EXR becomes float RGBA
// of its display window, the data window placed in it and transparent black around it (missing
// colour channels read as 0, a missing alpha as 1, a grey-only image's Y as all three, Y/RY/BY
// converted to RGB as OpenEXR's RGBA interface does; no colour channel at all is an error).
// Samples are taken as stored: no gamma, colour management or premultiplication is applied.
RgbaImage ReadImage(const std::string& path);

// A picture of file `path` (zeroed: transparent black), or a RunError naming the file and the size
// where it cannot be allocated; AllocationFailure is that message for a picture of `bytes`.
RgbaImage AllocatePicture(const std::string& path, int width, int height, SampleKind kind);
std::string AllocationFailure(const std::string& path, int width, int height, size_t bytes);

// The two readers behind ReadImage, given the file opened at its start.
RgbaImage ReadPngFile(std::FILE* file, const std::string& path);
RgbaImage ReadExrFile(const std::string& path);

// How a PNG is compressed: zlib's level (0 stores, 1 fastest .. 9 smallest) and strategy, and the
// row filters libpng may choose from (a mask of MEDIA_PNG_FILTER_*; with more than one it picks per
// row by its own heuristic).
enum : int {
	MEDIA_PNG_FILTER_NONE = 0x08,
	MEDIA_PNG_FILTER_SUB = 0x10,
	MEDIA_PNG_FILTER_UP = 0x20,
	MEDIA_PNG_FILTER_AVG = 0x40,
	MEDIA_PNG_FILTER_PAETH = 0x80,
	MEDIA_PNG_FILTER_ALL = 0xf8,
};
enum class ZlibStrategy { DEFAULT, FILTERED, HUFFMAN_ONLY, RLE };
struct PngCompression {
	int zlib_level;
	int filters;
	ZlibStrategy strategy;
};

// --png-compression 0..9: the settings of each level, chosen by measuring time against size on
// rendered frames (bench/png_compression.cpp); MEDIA_PNG_COMPRESSION_DEFAULT is the default level.
constexpr int MEDIA_PNG_COMPRESSION_DEFAULT = 2;
PngCompression PngCompressionLevel(int level);

// EXR compression, --exr-compression; zip is the default.
enum class ExrCompression { NONE, ZIP, ZIPS, PIZ, DWAA, DWAB };

// Writes `image` to `file` (a staged temporary file; `shown` is the name used in messages).
// WritePng takes U8 or U16 samples and writes 8- or 16-bit RGBA; WriteExr takes F32 and writes
// 32-bit float RGBA, one scan-line block at a time on OpenEXR's global thread pool (see
// SetExrThreads).
void WritePng(const std::string& file, const std::string& shown, const RgbaImage& image,
              const PngCompression& compression = PngCompressionLevel(MEDIA_PNG_COMPRESSION_DEFAULT));
// The same file from 8-bit ARGB pixels (the host's PF_Pixel order), which are 8-bit PNG samples
// unchanged: no converted copy of the frame is made.
void WritePngArgb8(const std::string& file, const std::string& shown, int width, int height, const uint8_t* argb,
                   const PngCompression& compression = PngCompressionLevel(MEDIA_PNG_COMPRESSION_DEFAULT));
void WriteExr(const std::string& file, const std::string& shown, const RgbaImage& image,
              ExrCompression compression = ExrCompression::ZIP);

// Threads of OpenEXR's global pool, shared by every file being written (0: the writing thread does
// all the work).
void SetExrThreads(int threads);

}  // namespace tilvane::engine
