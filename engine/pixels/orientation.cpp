// Quarter turns and mirrors of host pixels.
#include "engine/pixels/orientation.h"

namespace tilvane::engine {
namespace {

template <class Pixel>
void OrientPixels(const HostImage& coded, const Orientation& o, HostImage& shown) {
	const std::span<const Pixel> from = coded.Pixels<Pixel>();
	const std::span<Pixel> to = shown.Pixels<Pixel>();
	const int width = shown.width(), height = shown.height();
	const long long coded_width = coded.width();
	// Stepping x in the shown picture steps one coded axis by +-1: the coded index of the row's first
	// pixel and the step along the row, worked out once per row.
	const long long along = o.transpose ? (o.flip_x ? -1LL : 1LL) * coded_width : (o.flip_x ? -1LL : 1LL);
	for (int y = 0; y < height; ++y) {
		const int yy = o.flip_y ? height - 1 - y : y;
		const int x0 = o.flip_x ? width - 1 : 0;
		long long at = o.transpose ? (long long)x0 * coded_width + yy : (long long)yy * coded_width + x0;
		Pixel* out = to.data() + size_t(y) * size_t(width);
		for (int x = 0; x < width; ++x, at += along) out[x] = from[size_t(at)];
	}
}

}  // namespace

HostImage Orient(const HostImage& coded, const Orientation& o) {
	const int width = ShownWidth(o, coded.width(), coded.height()), height = ShownHeight(o, coded.width(), coded.height());
	HostImage shown = HostImage::Uninitialized(width, height, coded.depth());  // written in full
	switch (coded.depth()) {
		case Depth::D8: OrientPixels<PF_Pixel>(coded, o, shown); break;
		case Depth::D16: OrientPixels<PF_Pixel16>(coded, o, shown); break;
		case Depth::D32: OrientPixels<PF_PixelFloat>(coded, o, shown); break;
	}
	return shown;
}

}  // namespace tilvane::engine
