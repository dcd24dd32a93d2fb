// Reading a picture's colour from its tags and its stream's.
#include "engine/media/color_tags.h"

#include <cstring>

namespace tilvane::engine {

// Settles which matrix, range, primaries and transfer a decoded picture has. ColorOf lets the
// picture's own tags win over its stream's, and FormatOf joins that answer to the pixel format and
// size. SwsCoefficients separately maps a matrix to libswscale's table for it.
const int* SwsCoefficients(AVColorSpace matrix) {
	switch (matrix) {
		case AVCOL_SPC_BT709: return sws_getCoefficients(SWS_CS_ITU709);
		case AVCOL_SPC_FCC: return sws_getCoefficients(SWS_CS_FCC);
		case AVCOL_SPC_SMPTE240M: return sws_getCoefficients(SWS_CS_SMPTE240M);
		case AVCOL_SPC_BT2020_NCL:
		case AVCOL_SPC_BT2020_CL: return sws_getCoefficients(SWS_CS_BT2020);
		default: return sws_getCoefficients(SWS_CS_ITU601);
	}
}

PictureColor ColorOf(const AVFrame& picture, const ColorTags& stream) {
	PictureColor c;
	// With neither tag set, a 1920x1080 picture gets BT.709 and a 720x576 one SMPTE170M, which
	// SwsCoefficients serves through its default case.
	c.matrix = picture.colorspace != AVCOL_SPC_UNSPECIFIED ? picture.colorspace
	           : stream.matrix != AVCOL_SPC_UNSPECIFIED    ? stream.matrix
	                                                       : DefaultMatrix(picture.width, picture.height);
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
	const bool jpeg_format = d && std::strncmp(d->name, "yuvj", 4) == 0;
	c.full_range = picture.color_range == AVCOL_RANGE_JPEG || jpeg_format;
	// Unlike the matrix, primaries and transfer have no fallback by size, so they may stay
	// unspecified.
	c.primaries = picture.color_primaries != AVCOL_PRI_UNSPECIFIED ? picture.color_primaries : stream.primaries;
	c.transfer = picture.color_trc != AVCOL_TRC_UNSPECIFIED ? picture.color_trc : stream.transfer;
	return c;
}

PictureFormat FormatOf(const AVFrame& picture, const ColorTags& stream) {
	return {AVPixelFormat(picture.format), picture.width, picture.height, ColorOf(picture, stream)};
}

}  // namespace tilvane::engine
