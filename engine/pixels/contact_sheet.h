// The contact sheet: every frame reduced to a thumbnail and laid out in a grid, each over a
// checkerboard so that transparency shows.
#pragma once

#include "engine/pixels/image.h"
#include "engine/pixels/pixel_convert.h"

namespace tilvane::engine {

// Layout, in sheet pixels. Frames are reduced by the smallest whole factor k that brings both sides
// to at most PIXELS_SHEET_THUMB_MAX (each thumbnail pixel the mean of a k x k block, partial blocks at
// the right and bottom edges averaging what they hold); columns = ceil(sqrt(frames)), rows =
// ceil(frames / columns), in reading order; PIXELS_SHEET_GAP pixels of PIXELS_SHEET_BACKGROUND around and
// between cells. Under each thumbnail a checkerboard of PIXELS_SHEET_CHECK-pixel squares, light in the
// cell's top-left corner.
constexpr int PIXELS_SHEET_THUMB_MAX = 256;
constexpr int PIXELS_SHEET_GAP = 8;
constexpr int PIXELS_SHEET_CHECK = 8;
constexpr double PIXELS_SHEET_LIGHT = 204 / 255.0;
constexpr double PIXELS_SHEET_DARK = 153 / 255.0;
constexpr double PIXELS_SHEET_BACKGROUND = 32 / 255.0;

class ContactSheet {
public:
	ContactSheet(int frame_count, int frame_width, int frame_height);

	// Composites frame `index` (of the size given above) over its cell's checkerboard.
	void Add(int index, const HostImage& frame);

	// The sheet as 8-bit (for PNG) or float (for EXR) RGBA, opaque.
	RgbaImage Image(SampleKind kind) const;

	int width() const { return width_; }
	int height() const { return height_; }

private:
	int factor_, thumb_width_, thumb_height_, columns_, width_, height_;
	std::vector<float> rgb_;  // 3 floats per sheet pixel, 0..1
};

}  // namespace tilvane::engine
