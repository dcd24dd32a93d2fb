// Reading and writing the command's image files: PNG of any colour type and bit depth, and OpenEXR.
// Every failure is a RunError whose one-line message names the file and the reason.
#pragma once

#include "image.h"

#include <cstdio>
#include <string>

namespace tilvane::cli {

// Reads a PNG or OpenEXR file, told apart by its first bytes. A PNG becomes 8-bit RGBA (bit depths
// 1 to 8, palettes, grey, transparency chunks expanded) or 16-bit RGBA; an EXR becomes float RGBA
// (missing colour channels read as 0, a missing alpha as 1, a grey-only image's Y as all three).
// Samples are taken as stored: no gamma, colour management or premultiplication is applied.
RgbaImage ReadImage(const std::string& path);

// The two readers behind ReadImage, given the file opened at its start.
RgbaImage ReadPngFile(std::FILE* file, const std::string& path);
RgbaImage ReadExrFile(const std::string& path);

// Writes `image` to `file` (a staged temporary file; `shown` is the name used in messages).
// WritePng takes U8 or U16 samples and writes 8- or 16-bit RGBA; WriteExr takes F32 and writes
// 32-bit float RGBA.
void WritePng(const std::string& file, const std::string& shown, const RgbaImage& image);
void WriteExr(const std::string& file, const std::string& shown, const RgbaImage& image);

}  // namespace tilvane::cli
