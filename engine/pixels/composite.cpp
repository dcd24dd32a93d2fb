// One template over the three pixel types for the composite and the point sampling.
#include "engine/pixels/composite.h"

#include <cmath>
#include <type_traits>
#include <stdexcept>

namespace tilvane::engine {
namespace {

template <class Pixel>
struct Traits;
template <>
struct Traits<PF_Pixel> {
	static constexpr double WHITE = 255.0;
	static A_u_char Store(double v) { return A_u_char(std::lround(v)); }
	static std::vector<PF_Pixel>& Of(HostImage& i) { return i.p8; }
	static const std::vector<PF_Pixel>& Of(const HostImage& i) { return i.p8; }
};
template <>
struct Traits<PF_Pixel16> {
	static constexpr double WHITE = 32768.0;
	static A_u_short Store(double v) { return A_u_short(std::lround(v)); }
	static std::vector<PF_Pixel16>& Of(HostImage& i) { return i.p16; }
	static const std::vector<PF_Pixel16>& Of(const HostImage& i) { return i.p16; }
};
template <>
struct Traits<PF_PixelFloat> {
	static constexpr double WHITE = 1.0;
	static PF_FpShort Store(double v) { return PF_FpShort(v); }
	static std::vector<PF_PixelFloat>& Of(HostImage& i) { return i.p32; }
	static const std::vector<PF_PixelFloat>& Of(const HostImage& i) { return i.p32; }
};

template <class Pixel>
Pixel OverPixel(const Pixel& t, const Pixel& b) {
	using T = Traits<Pixel>;
	if constexpr (!std::is_same_v<Pixel, PF_PixelFloat>) {
		// Exactly what the formula below gives for whole-number samples, without its divisions and
		// roundings: an opaque top is itself, and a clear top shows the bottom (transparent black
		// where that is clear too).
		if (t.alpha == T::WHITE) return t;
		if (t.alpha == 0) return b.alpha == 0 ? Pixel{} : b;
	}
	const double at = t.alpha / T::WHITE;
	const double ab = b.alpha / T::WHITE;
	const double under = ab * (1.0 - at);
	const double alpha = at + under;
	Pixel out{};
	if (alpha == 0.0) return out;  // transparent black
	out.alpha = T::Store(alpha * T::WHITE);
	out.red = T::Store((t.red * at + b.red * under) / alpha);
	out.green = T::Store((t.green * at + b.green * under) / alpha);
	out.blue = T::Store((t.blue * at + b.blue * under) / alpha);
	return out;
}

template <class Pixel>
void OverAll(const HostImage& top, const HostImage& bottom, HostImage& out) {
	const auto& t = Traits<Pixel>::Of(top);
	const auto& b = Traits<Pixel>::Of(bottom);
	auto& o = Traits<Pixel>::Of(out);
	for (size_t i = 0; i < o.size(); ++i) o[i] = OverPixel(t[i], b[i]);
}

template <class Pixel>
void Sample(const HostImage& in, int f, HostImage& out) {
	const auto& from = Traits<Pixel>::Of(in);
	auto& to = Traits<Pixel>::Of(out);
	for (int y = 0; y < out.height; ++y) {
		for (int x = 0; x < out.width; ++x) to[size_t(y) * out.width + x] = from[size_t(y) * f * in.width + size_t(x) * f];
	}
}

}  // namespace

HostImage Over(const HostImage& top, const HostImage& bottom) {
	if (top.width != bottom.width || top.height != bottom.height || top.depth != bottom.depth) {
		throw std::logic_error("Over: images of different sizes or depths");
	}
	HostImage out = HostImage::Make(top.width, top.height, top.depth);
	switch (top.depth) {
		case Depth::D8: OverAll<PF_Pixel>(top, bottom, out); break;
		case Depth::D16: OverAll<PF_Pixel16>(top, bottom, out); break;
		case Depth::D32: OverAll<PF_PixelFloat>(top, bottom, out); break;
	}
	return out;
}

HostImage OverBlack(const HostImage& image) {
	HostImage out = image;
	switch (image.depth) {
		case Depth::D8: for (PF_Pixel& p : out.p8) p = OverPixel(p, PF_Pixel{255, 0, 0, 0}); break;
		case Depth::D16: for (PF_Pixel16& p : out.p16) p = OverPixel(p, PF_Pixel16{32768, 0, 0, 0}); break;
		case Depth::D32: for (PF_PixelFloat& p : out.p32) p = OverPixel(p, PF_PixelFloat{1.0f, 0, 0, 0}); break;
	}
	return out;
}

HostImage PointSample(const HostImage& image, int f) {
	if (f <= 1) return image;
	HostImage out = HostImage::Make((image.width + f - 1) / f, (image.height + f - 1) / f, image.depth);
	switch (image.depth) {
		case Depth::D8: Sample<PF_Pixel>(image, f, out); break;
		case Depth::D16: Sample<PF_Pixel16>(image, f, out); break;
		case Depth::D32: Sample<PF_PixelFloat>(image, f, out); break;
	}
	return out;
}

}  // namespace tilvane::engine
