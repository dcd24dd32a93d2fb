// The transition's controls in MLT's natural units, and their mapping onto the effect's raw
// control values as an After Effects host sets them for a layer of the profile's size shown at the
// frame's size (downsampled) with the profile's pixel aspect.
#pragma once

#include "hostapi/pf_effect.h"
#include "tilvane/controls.h"

#include <cstdint>
#include <optional>

namespace tilvane::mlt {

// The values of one frame, each already within its range (see Clamp*), in MLT's units.
struct NaturalControls {
	std::optional<double> completion;  // 0..1; none: the transition's own progress
	// The table's defaults, the module's declared ones.
	double center_x = HostParamOf(HOST_CENTER_X).mlt_default;  // fractions of the profile's width
	double center_y = HostParamOf(HOST_CENTER_Y).mlt_default;  // and height
	double rotation = HostParamOf(HOST_ROTATION).mlt_default;  // degrees
	double border = HostParamOf(HOST_BORDER).mlt_default;      // percent of the width, 30..200
	double tiles = HostParamOf(HOST_TILES).mlt_default;        // across the width, 1..25
	A_long shape = A_long(HostParamOf(HOST_SHAPE).mlt_default);  // the popup's value, 1..3
	bool reverse = HostParamOf(HOST_REVERSE).mlt_default != 0;
};

// The layer as the effect sees it: the profile's size at full resolution, the frame's pixels as the
// layer's buffer, the profile's sample aspect.
struct LayerGeometry {
	int frame_width = 0, frame_height = 0;
	int layer_width = 0, layer_height = 0;
	A_long aspect_num = 1;
	A_u_long aspect_den = 1;
	// The downsampling, frame over layer in lowest terms (1/2 for a half-size preview).
	PF_RationalScale downsample_x{1, 1}, downsample_y{1, 1};
};

// Fills the downsampling from the sizes; sizes below 1 and a non-positive aspect become 1 (1:1).
LayerGeometry MakeGeometry(int frame_width, int frame_height, int layer_width, int layer_height, int aspect_num,
                           int aspect_den);

// The transition's progress at `position` of a transition of `length` frames: 0 at its first frame
// and 1 at its last; 0.5 for a transition of one frame (the half-way picture between the clips).
double Progress(long position, long length);

RawControls ToRaw(const NaturalControls& controls, double progress, const LayerGeometry& layer);

// Clamping of a value read from a property: NaN and infinities give `dephault`, the rest is held
// within [lo, hi].
double ClampControl(double value, double lo, double hi, double dephault);

}  // namespace tilvane::mlt
