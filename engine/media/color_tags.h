// Colour tags of YUV video: what a stream and its pictures say about their matrix, range, primaries
// and transfer, and the one rule by which a decoded picture's colour is read from them (by the
// conversion to the host's pixels and by the encoder taking the picture as it is alike).
#pragma once

#include "engine/media/ffmpeg_util.h"

namespace tilvane::engine {

// A YUV stream's matrix and range, and the primaries and transfer tags carried along unchanged.
struct ColorTags {
	AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
	AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
	AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
	AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// The matrix for YUV <-> RGB where the stream names none: BT.709 for HD sizes, BT.601 for SD.
inline AVColorSpace DefaultMatrix(int width, int height) {
	return (width >= 1280 || height >= 720) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

// libswscale's coefficient table for a matrix (unknown matrices as BT.601, swscale's default).
const int* SwsCoefficients(AVColorSpace matrix);

// The colour a decoded picture is in.
struct PictureColor {
	AVColorSpace matrix = AVCOL_SPC_BT709;
	bool full_range = false;
	AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
	AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// The rule: the picture's own tags first, then its stream's; a matrix that neither names is the
// default for the picture's size. Full range where the picture says so or its format is one of
// the yuvj formats (which are full range by definition).
PictureColor ColorOf(const AVFrame& picture, const ColorTags& stream);

// What a decoded picture is: its format, size and colour.
struct PictureFormat {
	AVPixelFormat format = AV_PIX_FMT_NONE;
	int width = 0, height = 0;
	PictureColor color;
};
PictureFormat FormatOf(const AVFrame& picture, const ColorTags& stream);

}  // namespace tilvane::engine
