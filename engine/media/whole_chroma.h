// Conversions of pictures whose width or height is not a whole number of chroma samples (an odd
// size in 4:2:0 or 4:2:2). libswscale spreads such a picture's chroma over its width and height as
// if it covered them exactly, so that colour slides against the luma by up to a sample across the
// picture (an edge of a 65x37 picture shifted by 7 levels on average, 173 at most, against the
// same picture cut from a larger one). These conversions run at the next whole size instead: the
// source copied with its last column and row repeated, the picture's own part of the result kept.
#pragma once

#include "engine/media/ffmpeg_util.h"

namespace tilvane::engine {

struct ConversionSize {
	int width = 0, height = 0;
};

// The size a conversion of a width x height picture between `from` and `to` runs at: rounded up
// to whole chroma samples of either planar format; the picture's own size otherwise.
ConversionSize WholeChromaSize(AVPixelFormat from, AVPixelFormat to, int width, int height);

// sws_scale on a width x height picture, `sws` made for WholeChromaSize(from, to, width, height).
// Throws std::bad_alloc when the whole-size copies cannot be allocated.
void ScaleWholeChroma(SwsContext* sws, AVPixelFormat from, const uint8_t* const src[], const int src_stride[], AVPixelFormat to,
                      uint8_t* const dst[], const int dst_stride[], int width, int height);

}  // namespace tilvane::engine
