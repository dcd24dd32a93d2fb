// The built-in test card, computed per pixel in double and stored as 16-bit samples.
#include "engine/media/test_card.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace tilvane::engine {
namespace {

constexpr double MEDIA_PI = 3.14159265358979323846;

struct Rgb {
	double r, g, b;
};

Rgb FromHue(double hue, double saturation, double value) {  // hue in turns
	const double h = (hue - std::floor(hue)) * 6.0;
	const int sector = int(h) % 6;
	const double f = h - std::floor(h);
	const double p = value * (1 - saturation), q = value * (1 - saturation * f),
	             t = value * (1 - saturation * (1 - f));
	switch (sector) {
		case 0: return {value, t, p};
		case 1: return {q, value, p};
		case 2: return {p, value, t};
		case 3: return {p, q, value};
		case 4: return {t, p, value};
		default: return {value, p, q};
	}
}

double SmoothStep(double edge0, double edge1, double x) {
	const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
	return t * t * (3 - 2 * t);
}

uint16_t ToSample(double v) { return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb MEDIA_CARD_BARS[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

void FillRows(RgbaImage& card, int width, int height, int first_row, int end_row) {
	const double w = width, h = height, side = std::min(w, h);
	const double plate_radius = 0.28 * side;
	const double margin = 0.015 * side, ramp = 0.05 * side;  // the soft edge, in pixels
	const double strip_top = 0.10 * h, strip_bottom = 0.17 * h;
	const double bars_top = 0.80 * h, bars_bottom = 0.90 * h;
	for (int y = first_row; y < end_row; ++y) {
		for (int x = 0; x < width; ++x) {
			const double px = x + 0.5, py = y + 0.5;  // pixel centre
			const double u = px / w, v = py / h;
			Rgb c = FromHue(u, 0.85, 1.0 - 0.6 * v);
			if (py >= strip_top && py < strip_bottom && u > 0.1 && u < 0.9) {
				const int pair = 1 + int((u - 0.1) / 0.8 * 4);  // 1..4 pixels per line
				const double level = (x / pair) % 2 ? 0.05 : 0.95;
				c = {level, level, level};
			}
			if (py >= bars_top && py < bars_bottom && u > 0.1 && u < 0.9) {
				c = MEDIA_CARD_BARS[std::min(7, int((u - 0.1) / 0.8 * 8))];
			}
			const double dx = px - 0.5 * w, dy = py - 0.5 * h;
			const double r2 = dx * dx + dy * dy;
			if (r2 < plate_radius * plate_radius) {
				// Phase pi * r^2 / (2 R): the local frequency r / (2 R) cycles per pixel reaches 0.5 at R.
				const double level = 0.5 + 0.5 * std::cos(MEDIA_PI * r2 / (2 * plate_radius));
				c = {level, level, level};
			}
			const double border = std::min(std::min(px, w - px), std::min(py, h - py));
			const double alpha = SmoothStep(margin, margin + ramp, border);
			uint16_t* s = &card.u16[(size_t(y) * width + x) * 4];
			s[0] = ToSample(c.r);
			s[1] = ToSample(c.g);
			s[2] = ToSample(c.b);
			s[3] = ToSample(alpha);
		}
	}
}

}  // namespace

RgbaImage MakeTestCard(int width, int height, int threads) {
	RgbaImage card = RgbaImage::Make(width, height, SampleKind::U16);
	// Rows in bands, one per thread: each pixel depends on its position alone.
	const int bands = std::clamp(threads, 1, std::max(1, height / 16));
	std::vector<std::thread> helpers;
	for (int band = 1; band < bands; ++band) {
		helpers.emplace_back([&card, width, height, band, bands] {
			FillRows(card, width, height, height * band / bands, height * (band + 1) / bands);
		});
	}
	FillRows(card, width, height, 0, height / bands);
	for (std::thread& t : helpers) t.join();
	return card;
}

}  // namespace tilvane::engine
