// OpenEXR reading and writing: float RGBA; the display window is the picture, the data window
// placed in it.
#include "engine/errors.h"
#include "engine/media/image_io.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace tilvane::engine {
namespace {

constexpr size_t MEDIA_EXR_PIXEL_BYTES = 4 * sizeof(float);

Imf::Slice FloatSlice(float* first_of_window, const Imath::Box2i& window, int channel, double fill = 0.0) {
	return Imf::Slice::Make(Imf::FLOAT, first_of_window + channel, window, MEDIA_EXR_PIXEL_BYTES,
	                        MEDIA_EXR_PIXEL_BYTES * size_t(window.max.x - window.min.x + 1), 1, 1, fill);
}

Imf::Compression ExrCode(ExrCompression c) {
	switch (c) {
		case ExrCompression::NONE: return Imf::NO_COMPRESSION;
		case ExrCompression::ZIPS: return Imf::ZIPS_COMPRESSION;
		case ExrCompression::PIZ: return Imf::PIZ_COMPRESSION;
		case ExrCompression::DWAA: return Imf::DWAA_COMPRESSION;
		case ExrCompression::DWAB: return Imf::DWAB_COMPRESSION;
		case ExrCompression::ZIP: default: return Imf::ZIP_COMPRESSION;
	}
}


// What the file's channels give as colour: R, G and B (any of them; a missing one reads as 0),
// luminance with chroma (Y with RY or BY), luminance alone (Y for all three), or nothing to show.
enum class ExrColour { RGB, LUMA_CHROMA, GREY, NONE };

ExrColour ColourOf(const Imf::ChannelList& channels) {
	if (channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B")) return ExrColour::RGB;
	if (!channels.findChannel("Y")) return ExrColour::NONE;
	if (channels.findChannel("RY") || channels.findChannel("BY")) return ExrColour::LUMA_CHROMA;
	return ExrColour::GREY;
}

std::string ChannelNames(const Imf::ChannelList& channels) {
	std::string names;
	for (auto it = channels.begin(); it != channels.end(); ++it) names += (names.empty() ? "" : ", ") + std::string(it.name());
	return names.empty() ? "none" : names;
}

Imath::Box2i Intersection(const Imath::Box2i& a, const Imath::Box2i& b) {
	return Imath::Box2i(Imath::V2i(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)),
	                    Imath::V2i(std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)));
}

// Rows of the data window are read this many at a time where they go through a buffer of their own.
constexpr int MEDIA_EXR_BAND_ROWS = 64;

// The rows and columns `shown` (data window within the display window) into `image`, whose pixel
// (0, 0) is the display window's corner. A data window within the picture's columns is read in
// place; a wider one band by band through a buffer of its whole width.
void ReadChannels(Imf::InputFile& file, const Imath::Box2i& display, const Imath::Box2i& shown, bool grey,
                  RgbaImage& image) {
	const Imath::Box2i data = file.header().dataWindow();
	auto insert = [grey](Imf::FrameBuffer& frame, float* first, const Imath::Box2i& origin) {
		frame.insert(grey ? "Y" : "R", FloatSlice(first, origin, 0));
		if (!grey) {
			frame.insert("G", FloatSlice(first, origin, 1));
			frame.insert("B", FloatSlice(first, origin, 2));
		}
		frame.insert("A", FloatSlice(first, origin, 3, 1.0));
	};
	const size_t row = size_t(image.width) * 4;
	if (data.min.x >= display.min.x && data.max.x <= display.max.x) {
		Imf::FrameBuffer frame;
		insert(frame, image.f32.data(), display);
		file.setFrameBuffer(frame);
		file.readPixels(shown.min.y, shown.max.y);
	} else {
		const size_t data_width = size_t(data.max.x - data.min.x + 1);
		std::vector<float> band(data_width * 4 * MEDIA_EXR_BAND_ROWS);
		for (int y0 = shown.min.y; y0 <= shown.max.y; y0 += MEDIA_EXR_BAND_ROWS) {
			const int y1 = std::min(shown.max.y, y0 + MEDIA_EXR_BAND_ROWS - 1);
			Imf::FrameBuffer frame;
			insert(frame, band.data(), Imath::Box2i(Imath::V2i(data.min.x, y0), Imath::V2i(data.max.x, y1)));
			file.setFrameBuffer(frame);
			file.readPixels(y0, y1);
			for (int y = y0; y <= y1; ++y) {
				const float* from = band.data() + (size_t(y - y0) * data_width + size_t(shown.min.x - data.min.x)) * 4;
				float* to = image.f32.data() + size_t(y - display.min.y) * row + size_t(shown.min.x - display.min.x) * 4;
				std::copy(from, from + size_t(shown.max.x - shown.min.x + 1) * 4, to);
			}
		}
	}
	if (grey) {
		for (size_t i = 0; i < image.f32.size(); i += 4) image.f32[i + 1] = image.f32[i + 2] = image.f32[i];
	}
}

// A luminance/chroma image (Y, RY, BY, as B44 and DWA files often hold) as RGB through OpenEXR's
// RGBA interface, which filters the subsampled chroma and converts with the file's chromaticities;
// its half samples become floats exactly.
void ReadLumaChroma(Imf::RgbaInputFile& file, const Imath::Box2i& display, const Imath::Box2i& shown, RgbaImage& image) {
	const Imath::Box2i data = file.dataWindow();
	const size_t data_width = size_t(data.max.x - data.min.x + 1);
	const size_t row = size_t(image.width) * 4;
	std::vector<Imf::Rgba> band(data_width * MEDIA_EXR_BAND_ROWS);
	for (int y0 = shown.min.y; y0 <= shown.max.y; y0 += MEDIA_EXR_BAND_ROWS) {
		const int y1 = std::min(shown.max.y, y0 + MEDIA_EXR_BAND_ROWS - 1);
		// The library addresses pixel (x, y) as base + x + y * width: base is the band's start moved
		// back to the data window's (0, 0), as an address rather than through pointer arithmetic.
		const intptr_t back = (intptr_t(data.min.x) + intptr_t(y0) * intptr_t(data_width)) * intptr_t(sizeof(Imf::Rgba));
		file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(reinterpret_cast<intptr_t>(band.data()) - back), 1, data_width);
		file.readPixels(y0, y1);
		for (int y = y0; y <= y1; ++y) {
			const Imf::Rgba* from = band.data() + size_t(y - y0) * data_width + size_t(shown.min.x - data.min.x);
			float* to = image.f32.data() + size_t(y - display.min.y) * row + size_t(shown.min.x - display.min.x) * 4;
			for (int x = shown.min.x; x <= shown.max.x; ++x, ++from, to += 4) {
				to[0] = from->r;
				to[1] = from->g;
				to[2] = from->b;
				to[3] = from->a;
			}
		}
	}
}

}  // namespace

void SetExrThreads(int threads) { Imf::setGlobalThreadCount(std::max(threads, 0)); }

RgbaImage ReadExrFile(const std::string& path) {
	try {
		Imf::InputFile file(path.c_str());
		const Imath::Box2i display = file.header().displayWindow();
		const Imath::Box2i data = file.header().dataWindow();
		const long long width = (long long)display.max.x - display.min.x + 1;
		const long long height = (long long)display.max.y - display.min.y + 1;
		if (width < 1 || height < 1) throw FileError(path, "the image has no pixels");
		if (width > PIXELS_MAX_LAYER_SIDE || height > PIXELS_MAX_LAYER_SIDE) {
			throw FileError(path, "the image is " + std::to_string(width) + "x" + std::to_string(height) +
			                                     " pixels; a layer may be at most " + std::to_string(PIXELS_MAX_LAYER_SIDE) +
			                                     " pixels on a side");
		}
		const long long data_width = (long long)data.max.x - data.min.x + 1;
		const long long data_height = (long long)data.max.y - data.min.y + 1;
		if (data_width > PIXELS_MAX_LAYER_SIDE || data_height > PIXELS_MAX_LAYER_SIDE) {
			throw FileError(path, "the data window is " + std::to_string(data_width) + "x" +
			                                     std::to_string(data_height) + " pixels; at most " +
			                                     std::to_string(PIXELS_MAX_LAYER_SIDE) + " pixels on a side are read");
		}
		const ExrColour colour = ColourOf(file.header().channels());
		if (colour == ExrColour::NONE) {
			throw FileError(path, "no colour channel (R, G, B or Y) to show; its channels: " +
			                                     ChannelNames(file.header().channels()));
		}
		RgbaImage image = AllocatePicture(path, int(width), int(height), SampleKind::F32);
		const Imath::Box2i shown = Intersection(display, data);
		if (shown.isEmpty()) return image;  // nothing of the data window is in the picture
		if (colour == ExrColour::LUMA_CHROMA) {
			Imf::RgbaInputFile yca(path.c_str());
			ReadLumaChroma(yca, display, shown, image);
			if (!yca.isComplete()) throw FileError(path, "truncated: some pixels are missing");
		} else {
			ReadChannels(file, display, shown, colour == ExrColour::GREY, image);
			if (!file.isComplete()) throw FileError(path, "truncated: some pixels are missing");
		}
		return image;
	} catch (const RunError&) {
		throw;
	} catch (const std::bad_alloc&) {
		throw FileError(path, "out of memory while reading the image");
	} catch (const std::exception& e) {
		throw FileError(path, std::string("not a readable OpenEXR image: ") + e.what());
	}
}

void WriteExr(const std::string& file, const std::string& shown, const RgbaImage& image, ExrCompression compression) {
	try {
		Imf::Header header(image.width, image.height);
		for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
		header.compression() = ExrCode(compression);
		Imf::OutputFile out(file.c_str(), header);
		const Imath::Box2i window = header.dataWindow();
		float* data = const_cast<float*>(image.f32.data());
		Imf::FrameBuffer frame;
		frame.insert("R", FloatSlice(data, window, 0));
		frame.insert("G", FloatSlice(data, window, 1));
		frame.insert("B", FloatSlice(data, window, 2));
		frame.insert("A", FloatSlice(data, window, 3));
		out.setFrameBuffer(frame);
		out.writePixels(image.height);
	} catch (const std::exception& e) {
		throw FileError(shown, std::string("cannot write: ") + e.what());
	}
}

}  // namespace tilvane::engine
