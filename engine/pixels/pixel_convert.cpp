// Whole-image conversions between file samples and host pixels.
#include "engine/pixels/pixel_convert.h"

#include <stdexcept>

namespace tilvane::engine {
namespace {

// Sample rules from one file sample type to one host pixel type.
struct ToHost8 {
	// The overload is picked from the file's sample type at compile time, so FillHost needs no
	// branch per sample. A byte is already on the 0..255 scale and passes unchanged.
	static uint8_t From(uint8_t p) { return p; }
	// Rounds to the nearest byte: 128 gives (32640 + 32767) / 65535 = 0, while 129 gives 65662 /
	// 65535 = 1.
	static uint8_t From(uint16_t q) { return Sample16ToHost8(q); }
	static uint8_t From(float v) { return FloatToHost8(v); }
};
struct ToHost16 {
	// Widens to 16 bits first (p * 257), then rescales to white 32768: 255 becomes 65535 and then
	// 32768, and 128 becomes 32896 and then 16448.
	static uint16_t From(uint8_t p) { return Sample8ToHost16(p); }
	static uint16_t From(uint16_t q) { return Sample16ToHost16(q); }
	static uint16_t From(float v) { return FloatToHost16(v); }
};
struct ToHostFloat {
	static float From(uint8_t p) { return Sample8ToFloat(p); }
	static float From(uint16_t q) { return Sample16ToFloat(q); }
	// Floats are not clamped here, so negative values, values above 1 and NaN reach a 32-bit layer
	// as they are. The two integer rules clamp to 0..1 and turn NaN into 0.
	static float From(float v) { return v; }
};

// Rule comes first because it cannot be deduced and must be named by the caller; Sample and Pixel
// follow from the spans. Channels are assigned by field name, so the order of the fields inside
// Pixel does not matter.
template <class Rule, class Sample, class Pixel>
void FillHost(std::span<const Sample> rgba, std::span<Pixel> argb) {
	for (size_t i = 0; i < argb.size(); ++i) {
		const Sample* s = &rgba[4 * i];
		argb[i].red = Rule::From(s[0]);
		argb[i].green = Rule::From(s[1]);
		argb[i].blue = Rule::From(s[2]);
		argb[i].alpha = Rule::From(s[3]);
	}
}

template <class Sample>
void FillHostFrom(std::span<const Sample> rgba, HostImage& host) {
	// FillHost runs over the host's pixels and indexes `rgba` unchecked, so a shorter span would
	// be read past its end. The test is for the exact size, so a longer span is refused too.
	if (rgba.size() != 4 * host.PixelCount()) throw std::logic_error("SamplesToHost: samples of another size");
	switch (host.depth()) {
		case Depth::D8: FillHost<ToHost8>(rgba, host.Pixels<PF_Pixel>()); break;
		case Depth::D16: FillHost<ToHost16>(rgba, host.Pixels<PF_Pixel16>()); break;
		case Depth::D32: FillHost<ToHostFloat>(rgba, host.Pixels<PF_PixelFloat>()); break;
	}
}

// The reverse of FillHost, with the rule passed as a callable. It checks no sizes: callers must
// supply 4 samples per pixel, by a test as in HostToSamples16 or by allocating with
// RgbaImage::Make as in FromHost.
template <class Pixel, class Sample, class Convert>
void FillFile(std::span<const Pixel> argb, std::span<Sample> rgba, Convert convert) {
	for (size_t i = 0; i < argb.size(); ++i) {
		Sample* s = &rgba[4 * i];
		s[0] = convert(argb[i].red);
		s[1] = convert(argb[i].green);
		s[2] = convert(argb[i].blue);
		s[3] = convert(argb[i].alpha);
	}
}

}  // namespace

void SamplesToHost(std::span<const uint8_t> rgba, HostImage& host) { FillHostFrom(rgba, host); }
void SamplesToHost(std::span<const uint16_t> rgba, HostImage& host) { FillHostFrom(rgba, host); }

void HostToSamples16(const HostImage& frame, std::span<uint16_t> rgba) {
	if (rgba.size() != 4 * frame.PixelCount()) throw std::logic_error("HostToSamples16: samples of another size");
	switch (frame.depth()) {
		// 16384, half of the host's white, becomes (16384 * 65535 + 16384) / 32768 = 32768. The
		// handled depths return, so only D8 reaches the throw below.
		case Depth::D16: FillFile(frame.Pixels<PF_Pixel16>(), rgba, Host16ToSample16); return;
		case Depth::D32: FillFile(frame.Pixels<PF_PixelFloat>(), rgba, FloatToSample16); return;
		case Depth::D8: break;
	}
	throw std::logic_error("HostToSamples16: an 8-bit frame");
}

HostImage ToHost(const RgbaImage& image, Depth depth) {
	HostImage host = HostImage::Uninitialized(image.width, image.height, depth);  // every pixel written below
	// Only the vector that matches `kind` is read. If its length disagrees with width and height,
	// FillHostFrom throws before the uninitialized host is returned.
	switch (image.kind) {
		case SampleKind::U8: SamplesToHost(std::span<const uint8_t>(image.u8), host); break;
		case SampleKind::U16: SamplesToHost(std::span<const uint16_t>(image.u16), host); break;
		case SampleKind::F32: FillHostFrom(std::span<const float>(image.f32), host); break;
	}
	return host;
}

RgbaImage FromHost(const HostImage& frame, FileFormat format) {
	const int w = frame.width(), h = frame.height();
	switch (format) {
		case FileFormat::PNG8: {
			// A depth that the format cannot take breaks out of the outer switch to the throw at
			// the end, before an output image is allocated.
			if (frame.depth() != Depth::D8) break;
			RgbaImage out = RgbaImage::Make(w, h, SampleKind::U8);
			FillFile(frame.Pixels<PF_Pixel>(), std::span<uint8_t>(out.u8), [](uint8_t p) { return p; });
			return out;
		}
		case FileFormat::PNG16: {
			if (frame.depth() == Depth::D8) break;
			RgbaImage out = RgbaImage::Make(w, h, SampleKind::U16);
			HostToSamples16(frame, out.u16);
			return out;
		}
		case FileFormat::EXR: {
			RgbaImage out = RgbaImage::Make(w, h, SampleKind::F32);
			switch (frame.depth()) {
				case Depth::D8: FillFile(frame.Pixels<PF_Pixel>(), std::span<float>(out.f32), Sample8ToFloat); break;
				// Divides by 32768 without the cap that Host16ToSample16 applies, so a value above
				// the host's white stays above 1.0 in an EXR but becomes 65535 in a PNG16.
				case Depth::D16: FillFile(frame.Pixels<PF_Pixel16>(), std::span<float>(out.f32), Host16ToFloat); break;
				case Depth::D32: FillFile(frame.Pixels<PF_PixelFloat>(), std::span<float>(out.f32), [](float v) { return v; }); break;
			}
			return out;
		}
	}
	throw std::logic_error("no file format for this depth");
}

}  // namespace tilvane::engine
