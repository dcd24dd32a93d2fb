// The Y'CbCr composite, in integers: the nearest of (A a + B (255 - a)) / 255 for luma and of
// (A s + B (510 - s)) / 510 for chroma, s the sum of the pair's alphas.
#include "mlt/transition/yuv422.h"

namespace tilvane::mlt {
namespace {

uint8_t Mix255(unsigned a, unsigned b, unsigned alpha) { return uint8_t((a * alpha + b * (255u - alpha) + 127u) / 255u); }
uint8_t Mix510(unsigned a, unsigned b, unsigned sum) { return uint8_t((a * sum + b * (510u - sum) + 255u) / 510u); }

}  // namespace

void CompositeYuv422Row(uint8_t* a, const uint8_t* b, const PF_Pixel* coverage, int width) {
	int x = 0;
	for (; x + 1 < width; x += 2, a += 4, b += 4) {
		const unsigned a0 = coverage[x].alpha, a1 = coverage[x + 1].alpha;
		if ((a0 & a1) == 255u) continue;  // A whole
		if ((a0 | a1) == 0u) {            // B whole
			a[0] = b[0], a[1] = b[1], a[2] = b[2], a[3] = b[3];
			continue;
		}
		const unsigned sum = a0 + a1;
		a[0] = Mix255(a[0], b[0], a0);
		a[1] = Mix510(a[1], b[1], sum);
		a[2] = Mix255(a[2], b[2], a1);
		a[3] = Mix510(a[3], b[3], sum);
	}
	if (x < width) {
		const unsigned alpha = coverage[x].alpha;
		a[0] = Mix255(a[0], b[0], alpha);
		a[1] = Mix255(a[1], b[1], alpha);
	}
}

}  // namespace tilvane::mlt
