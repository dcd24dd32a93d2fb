// One template over the three pixel types for the composite and the point sampling.
#include "engine/pixels/composite.h"

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace tilvane::engine {
namespace {

// Left without a definition, so a pixel type that has no specialization below fails to compile.
template <class Pixel>
struct Traits;
template <>
struct Traits<PF_Pixel> {
	static constexpr double WHITE = 255.0;
	static constexpr PF_Pixel BLACK{255, 0, 0, 0};
	static A_u_char Store(double v) { return A_u_char(std::lround(v)); }
};
template <>
struct Traits<PF_Pixel16> {
	static constexpr double WHITE = 32768.0;
	static constexpr PF_Pixel16 BLACK{32768, 0, 0, 0};
	static A_u_short Store(double v) { return A_u_short(std::lround(v)); }
};
template <>
struct Traits<PF_PixelFloat> {
	static constexpr double WHITE = 1.0;
	static constexpr PF_PixelFloat BLACK{1.0f, 0, 0, 0};
	static PF_FpShort Store(double v) { return PF_FpShort(v); }
};

template <class Pixel>
Pixel OverPixel(const Pixel& t, const Pixel& b) {
	using T = Traits<Pixel>;
	// Float pixels always take the formula, whatever their alpha.
	if constexpr (!std::is_same_v<Pixel, PF_PixelFloat>) {
		// Exactly what the formula below gives for whole-number samples, without its divisions and
		// roundings: an opaque top is itself, and a clear top shows the bottom (transparent black
		// where that is clear too).
		if (t.alpha == T::WHITE) return t;
		if (t.alpha == 0) return b.alpha == 0 ? Pixel{} : b;
	}
	const double at = t.alpha / T::WHITE;
	const double ab = b.alpha / T::WHITE;
	// The share of the bottom that shows through. In 8 bits, red 200 at alpha 128 over opaque red
	// 100 gives at = 0.502 and under = 0.498, so red is 100.39 + 49.80 = 150.2, stored as 150.
	const double under = ab * (1.0 - at);
	const double alpha = at + under;
	Pixel out{};
	// Guards the divisions by alpha below.
	if (alpha == 0.0) return out;  // transparent black
	out.alpha = T::Store(alpha * T::WHITE);
	out.red = T::Store((t.red * at + b.red * under) / alpha);
	out.green = T::Store((t.green * at + b.green * under) / alpha);
	out.blue = T::Store((t.blue * at + b.blue * under) / alpha);
	return out;
}

// `out` (of top's size; top itself or another frame) = top over bottom at f, then over black.
template <class Pixel>
void OverRows(const HostImage& top, const HostImage* bottom, int f, bool onto_black, HostImage& out) {
	// Rows are addressed as width pixels apart, with no padding between them, in all three images.
	const Pixel* t = top.Pixels<Pixel>().data();
	Pixel* o = out.Pixels<Pixel>().data();
	const int w = top.width(), h = top.height();
	const Pixel* b = bottom ? bottom->Pixels<Pixel>().data() : nullptr;
	const size_t bottom_row = bottom ? size_t(bottom->width()) : 0;
	for (int y = 0; y < h; ++y) {
		const size_t row = size_t(y) * size_t(w);
		// Taking each f-th row and column stays inside the bottom because top's size is rounded
		// up: a bottom 65 wide at f = 2 gives w = 33, whose last column reads 32 * 2 = 64.
		const Pixel* under = b ? b + size_t(y) * size_t(f) * bottom_row : nullptr;
		for (int x = 0; x < w; ++x) {
			// The pixel is copied before its place in `out` is written, which lets `out` be top
			// itself.
			Pixel p = t[row + size_t(x)];
			if (under) p = OverPixel(p, under[size_t(x) * size_t(f)]);
			// Works on the result of the first composite, already rounded to the pixel type, so
			// integer depths round twice when both steps run.
			if (onto_black) p = OverPixel(p, Traits<Pixel>::BLACK);
			o[row + size_t(x)] = p;
		}
	}
}

void OverInto(const HostImage& top, const HostImage* bottom, int f, bool onto_black, HostImage& out) {
	// f must be at least 1, as it divides here. The size test is a ceiling: 1921 wide at f = 2
	// needs a top of (1921 + 1) / 2 = 961.
	if (bottom && (bottom->depth() != top.depth() || (bottom->width() + f - 1) / f != top.width() ||
	               (bottom->height() + f - 1) / f != top.height())) {
		throw std::logic_error("Over: a bottom of another size or depth");
	}
	// The depths were matched above, so top's depth picks the pixel type for the bottom as well;
	// `out` must share it.
	switch (top.depth()) {
		case Depth::D8: OverRows<PF_Pixel>(top, bottom, f, onto_black, out); break;
		case Depth::D16: OverRows<PF_Pixel16>(top, bottom, f, onto_black, out); break;
		case Depth::D32: OverRows<PF_PixelFloat>(top, bottom, f, onto_black, out); break;
	}
}

}  // namespace

void OverInPlace(HostImage& top, const HostImage* bottom, int f, bool onto_black) {
	// With no bottom and no black there is nothing to do, and the frame keeps its exact values.
	if (bottom || onto_black) OverInto(top, bottom, f, onto_black, top);
}

HostImage OverBlack(const HostImage& image) {
	// Needs no clearing, since OverRows writes every pixel of it.
	HostImage out = HostImage::Uninitialized(image.width(), image.height(), image.depth());
	OverInto(image, nullptr, 1, true, out);
	return out;
}

void OverRgba8(const uint8_t* top, const uint8_t* bottom, uint8_t* out, size_t pixels) {
	for (size_t i = 0; i < pixels; ++i) {
		const uint8_t* t = top + 4 * i;
		const uint8_t* b = bottom + 4 * i;
		// PF_Pixel holds alpha first and the rows hold it last, hence the reordering here and
		// below. Both inputs are read in full before the first byte is written, so `out` may be
		// either row.
		const PF_Pixel p = OverPixel(PF_Pixel{t[3], t[0], t[1], t[2]}, PF_Pixel{b[3], b[0], b[1], b[2]});
		uint8_t* o = out + 4 * i;
		o[0] = p.red;
		o[1] = p.green;
		o[2] = p.blue;
		o[3] = p.alpha;
	}
}

}  // namespace tilvane::engine
