// A picture turned by quarter turns and mirrored, as a video's display matrix asks: the coded
// picture becomes the one players show.
#pragma once

#include "engine/pixels/host_image.h"

namespace tilvane::engine {

// Shown pixel (x, y) of a shown picture w x h comes from the coded picture's pixel (cx, cy): with
// x' = flip_x ? w - 1 - x : x and y' = flip_y ? h - 1 - y : y, (cx, cy) is (y', x') when
// `transpose`, else (x', y'). The eight combinations are the four quarter turns with and without a
// mirror.
struct Orientation {
	bool transpose = false;
	bool flip_x = false;
	bool flip_y = false;
	bool identity() const { return !transpose && !flip_x && !flip_y; }
};

// The shown size of a coded picture `width` x `height`.
inline int ShownWidth(const Orientation& o, int width, int height) { return o.transpose ? height : width; }
inline int ShownHeight(const Orientation& o, int width, int height) { return o.transpose ? width : height; }

// `coded` as shown; the same depth.
HostImage Orient(const HostImage& coded, const Orientation& o);

}  // namespace tilvane::engine
