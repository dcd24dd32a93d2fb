// Conversions at whole chroma sizes: padded copies in and out of libswscale.
#include "engine/media/whole_chroma.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <new>

namespace tilvane::engine {
namespace {

// Planar formats whose chroma planes are subsampled; packed ones (YUYV) keep their own size.
bool SubsampledPlanar(const AVPixFmtDescriptor* d) {
	// The null test comes first because av_pix_fmt_desc_get returns null for an unknown format.
	// Three components are required, so grey formats, which have no chroma planes, are left out,
	// while NV12 with its shared chroma plane passes.
	return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
	       (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components >= 3 && (d->log2_chroma_w > 0 || d->log2_chroma_h > 0);
}

// A log2 of 0 leaves v as it is; RoundUp(65, 1) is (66 >> 1) << 1 = 66.
int RoundUp(int v, int log2) { return ((v + (1 << log2) - 1) >> log2) << log2; }
// Negating before and after the shift rounds up instead of down: Samples(65, 1) is -(-65 >> 1) =
// 33.
int Samples(int v, int log2) { return -((-v) >> log2); }

// Images of av_image_alloc, freed on every way out.
struct Image {
	uint8_t* data[4] = {};
	int stride[4] = {};
	Image(AVPixelFormat format, ConversionSize size) {
		if (av_image_alloc(data, stride, size.width, size.height, format, 64) < 0) throw std::bad_alloc();
	}
	// av_image_alloc makes one buffer that the other plane pointers point into, so freeing data[0]
	// releases them all.
	~Image() { av_freep(&data[0]); }
	Image(const Image&) = delete;
	Image& operator=(const Image&) = delete;
};

// Fills the columns and rows of `image` beyond width x height with its last ones, plane by plane.
void RepeatEdges(Image& image, AVPixelFormat format, int width, int height, ConversionSize whole) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	int steps[4] = {};
	// The step is the byte distance between neighbouring samples of a plane. For interleaved
	// chroma (NV12) it is 2, so U and V are repeated as a pair.
	av_image_fill_max_pixsteps(steps, nullptr, d);
	for (int p = 0; p < av_pix_fmt_count_planes(format); ++p) {
		// A fourth plane is alpha, which has luma's full size.
		const bool chroma = p == 1 || p == 2;
		const int lw = chroma ? d->log2_chroma_w : 0, lh = chroma ? d->log2_chroma_h : 0;
		const int w = Samples(width, lw), h = Samples(height, lh), to_w = Samples(whole.width, lw), to_h = Samples(whole.height, lh);
		const size_t step = size_t(steps[p]);
		uint8_t* plane = image.data[p];
		for (int y = 0; y < h; ++y) {
			uint8_t* row = plane + ptrdiff_t(y) * image.stride[p];
			for (int x = w; x < to_w; ++x) std::memcpy(row + size_t(x) * step, row + size_t(w - 1) * step, step);
		}
		// Runs after the columns are filled: each copy takes the last row at its padded width,
		// which also fills the corner.
		for (int y = h; y < to_h; ++y) {
			std::memcpy(plane + ptrdiff_t(y) * image.stride[p], plane + ptrdiff_t(h - 1) * image.stride[p], size_t(to_w) * step);
		}
	}
}

}  // namespace

ConversionSize WholeChromaSize(AVPixelFormat from, AVPixelFormat to, int width, int height) {
	int lw = 0, lh = 0;
	for (const AVPixelFormat format : {from, to}) {
		const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
		if (!SubsampledPlanar(d)) continue;
		// Taking the larger shift of the two formats gives a size that is whole for both: 65x37
		// from 4:2:0 to RGB becomes 66x38.
		lw = std::max(lw, int(d->log2_chroma_w));
		lh = std::max(lh, int(d->log2_chroma_h));
	}
	return {RoundUp(width, lw), RoundUp(height, lh)};
}

void ScaleWholeChroma(SwsContext* sws, AVPixelFormat from, const uint8_t* const src[], const int src_stride[], AVPixelFormat to,
                      uint8_t* const dst[], const int dst_stride[], int width, int height) {
	const ConversionSize whole = WholeChromaSize(from, to, width, height);
	if (whole.width == width && whole.height == height) {
		sws_scale(sws, src, src_stride, 0, height, dst, dst_stride);
		return;
	}
	Image in(from, whole), out(to, whole);
	av_image_copy(in.data, in.stride, const_cast<const uint8_t**>(src), src_stride, from, width, height);
	RepeatEdges(in, from, width, height, whole);
	sws_scale(sws, in.data, in.stride, 0, whole.height, out.data, out.stride);
	// Only width x height is copied back, so the padding never reaches dst.
	av_image_copy(const_cast<uint8_t**>(dst), const_cast<int*>(dst_stride), const_cast<const uint8_t**>(out.data), out.stride, to, width,
	              height);
}

}  // namespace tilvane::engine
