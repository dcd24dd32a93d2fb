// The per-frame record every pixel kernel reads; filled once per frame, read-only while the host
// iterates. Kernel space is the layer's plane in full-resolution, square-pixel units, x to the
// right and y down.
#pragma once

namespace tilvane {

struct KernelContext {
	double center_x;   // wipe centre, as seen from buffer column 0
	double center_y;   // wipe centre, as seen from buffer row 0
	double front;      // the band's outer edge; squared for Radial
	double tile_size;  // side of one tile
	double half_tile;  // tile_size * 0.5
	double back;       // the band's inner edge; for Radial its signed square, value * |value|
	double inv_band;   // 1 / (front - back)
	double cos_a;      // of angle = -Rotation in radians
	double sin_a;
	double scale_x;    // kernel-space units per buffer column
	double scale_y;    // kernel-space units per buffer row
	double edge_gain;  // 0.71 / mean scale: reciprocal of the anti-aliasing ramp width
};

}  // namespace tilvane
