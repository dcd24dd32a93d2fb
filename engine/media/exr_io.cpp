// OpenEXR reading and writing: float RGBA, the data window as the layer.
#include "engine/errors.h"
#include "engine/media/image_io.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <exception>

namespace tilvane::engine {
namespace {

constexpr size_t CLI_PIXEL_BYTES = 4 * sizeof(float);

Imf::Slice FloatSlice(float* first_of_window, const Imath::Box2i& window, int channel, double fill = 0.0) {
	return Imf::Slice::Make(Imf::FLOAT, first_of_window + channel, window, CLI_PIXEL_BYTES,
	                        CLI_PIXEL_BYTES * size_t(window.max.x - window.min.x + 1), 1, 1, fill);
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

}  // namespace

void SetExrThreads(int threads) { Imf::setGlobalThreadCount(std::max(threads, 0)); }

RgbaImage ReadExrFile(const std::string& path) {
	try {
		Imf::InputFile file(path.c_str());
		const Imath::Box2i window = file.header().dataWindow();
		const long long width = (long long)window.max.x - window.min.x + 1;
		const long long height = (long long)window.max.y - window.min.y + 1;
		if (width < 1 || height < 1) throw RunError(FileMessage(path, "the image has no pixels"));
		if (width > CLI_MAX_LAYER_SIDE || height > CLI_MAX_LAYER_SIDE) {
			throw RunError(FileMessage(path, "the image is " + std::to_string(width) + "x" +
			                                     std::to_string(height) + " pixels; a layer may be at most " +
			                                     std::to_string(CLI_MAX_LAYER_SIDE) + " pixels on a side"));
		}
		RgbaImage image = RgbaImage::Make(int(width), int(height), SampleKind::F32);
		const Imf::ChannelList& channels = file.header().channels();
		const bool grey = !channels.findChannel("R") && !channels.findChannel("G") &&
		                  !channels.findChannel("B") && channels.findChannel("Y");
		Imf::FrameBuffer frame;
		float* data = image.f32.data();
		frame.insert(grey ? "Y" : "R", FloatSlice(data, window, 0));
		if (!grey) {
			frame.insert("G", FloatSlice(data, window, 1));
			frame.insert("B", FloatSlice(data, window, 2));
		}
		frame.insert("A", FloatSlice(data, window, 3, 1.0));
		file.setFrameBuffer(frame);
		file.readPixels(window.min.y, window.max.y);
		if (!file.isComplete()) throw RunError(FileMessage(path, "truncated: some pixels are missing"));
		if (grey) {
			for (size_t i = 0; i < image.f32.size(); i += 4) image.f32[i + 1] = image.f32[i + 2] = image.f32[i];
		}
		return image;
	} catch (const RunError&) {
		throw;
	} catch (const std::bad_alloc&) {
		throw RunError(FileMessage(path, "out of memory"));
	} catch (const std::exception& e) {
		throw RunError(FileMessage(path, std::string("not a readable OpenEXR image: ") + e.what()));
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
		throw RunError(FileMessage(shown, std::string("cannot write: ") + e.what()));
	}
}

}  // namespace tilvane::engine
