// Thumbnails are averaged with alpha weighting (premultiplied), then laid over the checkerboard.
#include "engine/pixels/contact_sheet.h"

#include <algorithm>
#include <cmath>

namespace tilvane::engine {
namespace {

// Builds a grid of reduced frames in one float RGB buffer that already includes the checkerboard.
// The constructor fixes the layout, fills the background and draws each cell bare by calling Add
// with an empty frame. Later Add calls overwrite a cell with the alpha-weighted mean of the
// frame's blocks, read through PixelAt as 0..1 doubles. Image can be called at any point after
// that and converts the buffer without changing it.
struct Straight {
	double r, g, b, a;  // 0..1
};

// NaN is caught first because clamp would pass it through, and one such sample would spoil its
// whole block's mean.
double Unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

Straight PixelAt(const HostImage& frame, size_t i) {
	switch (frame.depth()) {
		case Depth::D8: {
			const PF_Pixel& p = frame.Pixels<PF_Pixel>()[i];
			return {p.red / 255.0, p.green / 255.0, p.blue / 255.0, p.alpha / 255.0};
		}
		case Depth::D16: {
			const PF_Pixel16& p = frame.Pixels<PF_Pixel16>()[i];
			return {Unit(p.red / 32768.0), Unit(p.green / 32768.0), Unit(p.blue / 32768.0), Unit(p.alpha / 32768.0)};
		}
		case Depth::D32:
		default: {
			const PF_PixelFloat& p = frame.Pixels<PF_PixelFloat>()[i];
			return {Unit(p.red), Unit(p.green), Unit(p.blue), Unit(p.alpha)};
		}
	}
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

ContactSheet::ContactSheet(int frame_count, int frame_width, int frame_height) {
	// The longer side decides: 1920 x 1080 gives max(8, 5) = 8 and thumbnails of 240 x 135. Small
	// frames get a factor of 1 and are not enlarged.
	factor_ = std::max(CeilDiv(frame_width, PIXELS_SHEET_THUMB_MAX), CeilDiv(frame_height, PIXELS_SHEET_THUMB_MAX));
	thumb_width_ = CeilDiv(frame_width, factor_);
	thumb_height_ = CeilDiv(frame_height, factor_);
	columns_ = int(std::ceil(std::sqrt(double(frame_count))));
	while (columns_ * columns_ < frame_count) ++columns_;  // guard against sqrt rounding down
	while (columns_ > 1 && (columns_ - 1) * (columns_ - 1) >= frame_count) --columns_;
	// Ten frames take 4 columns and 3 rows; with 240 x 135 thumbnails the sheet is 4 * 240 + 5 * 8
	// = 1000 wide and 3 * 135 + 4 * 8 = 437 high.
	const int rows = CeilDiv(frame_count, columns_);
	width_ = columns_ * thumb_width_ + (columns_ + 1) * PIXELS_SHEET_GAP;
	height_ = rows * thumb_height_ + (rows + 1) * PIXELS_SHEET_GAP;
	rgb_.assign(size_t(width_) * height_ * 3, float(PIXELS_SHEET_BACKGROUND));
	// Every cell starts as bare checkerboard, so a missing or fully transparent frame shows it.
	for (int cell = 0; cell < frame_count; ++cell) Add(cell, HostImage());
}

// Replaces the cell rather than blending with what it held, so adding an index twice keeps the
// last frame. The index is not checked and must be below the constructor's frame count.
void ContactSheet::Add(int index, const HostImage& frame) {
	const int left = PIXELS_SHEET_GAP + (index % columns_) * (thumb_width_ + PIXELS_SHEET_GAP);
	const int top = PIXELS_SHEET_GAP + (index / columns_) * (thumb_height_ + PIXELS_SHEET_GAP);
	const bool empty = frame.PixelCount() == 0;
	for (int ty = 0; ty < thumb_height_; ++ty) {
		for (int tx = 0; tx < thumb_width_; ++tx) {
			double r = 0, g = 0, b = 0, a = 0;
			if (!empty) {
				const int x0 = tx * factor_, y0 = ty * factor_;
				// Cuts the last block at the frame's edge: at width 1921 and factor 8, thumbnail
				// column 240 covers only source column 1920.
				const int x1 = std::min(x0 + factor_, frame.width()), y1 = std::min(y0 + factor_, frame.height());
				for (int y = y0; y < y1; ++y) {
					for (int x = x0; x < x1; ++x) {
						const Straight p = PixelAt(frame, size_t(y) * frame.width() + x);
						// Weighting by alpha keeps the hidden colour of clear pixels out of the
						// mean: opaque red beside clear green averages to red 0.5, green 0, alpha
						// 0.5.
						r += p.r * p.a;
						g += p.g * p.a;
						b += p.b * p.a;
						a += p.a;
					}
				}
				const double n = double(x1 - x0) * (y1 - y0);
				r /= n, g /= n, b /= n, a /= n;
			}
			const bool light = ((tx / PIXELS_SHEET_CHECK) + (ty / PIXELS_SHEET_CHECK)) % 2 == 0;
			// The sums are already premultiplied, so only the checkerboard is scaled: red 0.5 at
			// alpha 0.5 over a light square (0.8) gives 0.9, 0.4, 0.4.
			const double under = (light ? PIXELS_SHEET_LIGHT : PIXELS_SHEET_DARK) * (1 - a);
			float* out = &rgb_[(size_t(top + ty) * width_ + left + tx) * 3];
			out[0] = float(r + under);
			out[1] = float(g + under);
			out[2] = float(b + under);
		}
	}
}

RgbaImage ContactSheet::Image(SampleKind kind) const {
	// Any kind other than F32 yields 8-bit samples, so the loop tests the image's own kind, not
	// the argument.
	RgbaImage image = RgbaImage::Make(width_, height_, kind == SampleKind::F32 ? SampleKind::F32 : SampleKind::U8);
	const size_t n = size_t(width_) * height_;
	for (size_t i = 0; i < n; ++i) {
		for (int c = 0; c < 4; ++c) {
			const float v = c < 3 ? rgb_[i * 3 + c] : 1.0f;
			if (image.kind == SampleKind::F32) {
				image.f32[i * 4 + c] = v;
			} else {
				image.u8[i * 4 + c] = uint8_t(std::lround(std::clamp(double(v), 0.0, 1.0) * 255.0));
			}
		}
	}
	return image;
}

}  // namespace tilvane::engine
