// Shared by the reliability tests: the loaded module, a frame's settings as data, and the helpers
// that fill a layer, set a frame's controls on a host and compare buffers byte for byte.
#pragma once

#include "hostcore/host.h"
#include "testing/test_host.h"
#include "hostcore/image.h"
#include "hostcore/module.h"
#include "tilvane/controls.h"
#include "support/loaded_module.h"
#include "support/test_layer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tilvane::reliability {

using host_testing::TestHost;
using hostcore::Image;
using hostcore::PixelDepth;
using test_support::LoadedModule;
using test_support::MakeLayer;

// One frame: the layer, the host's scale factors and every control, as raw values.
struct FrameSettings {
	PixelDepth depth = PixelDepth::U8;
	bool smart = false;
	A_long width = 64, height = 48;  // the layer at full resolution
	A_long fx = 1, fy = 1;           // downsample factors
	A_long par_num = 1;
	A_u_long par_den = 1;
	A_long completion = 0x8000;     // PF_Fixed
	A_long center_x = 0, center_y = 0;  // PF_Fixed, buffer coordinates; both 0: the layer centre
	A_long rotation = 45 << 16;
	A_long border = 75 << 16;
	A_long tiles = 10 << 16;
	A_long shape = SHAPE_RADIAL;
	bool reverse = false;
	A_long origin_x = 0, origin_y = 0;  // of the input buffer, smart path only
};

// Sets the frame's scale factors and controls; the host must have run PF_Cmd_PARAMS_SETUP.
inline void SetFrame(TestHost& host, const FrameSettings& f) {
	host.SetDownsample(f.fx, f.fy);
	host.SetPixelAspect(f.par_num, f.par_den);
	host.SetParam(PARAM_COMPLETION, f.completion);
	if (f.center_x || f.center_y) {
		host.SetParamPoint(PARAM_CENTER, f.center_x, f.center_y);
	} else {
		host.ClearParam(PARAM_CENTER);
	}
	host.SetParam(PARAM_ROTATION, f.rotation);
	host.SetParam(PARAM_BORDER, f.border);
	host.SetParam(PARAM_TILES, f.tiles);
	host.SetParam(PARAM_SHAPE, f.shape);
	host.SetParam(PARAM_REVERSE, f.reverse ? 1 : 0);
}

// Renders one frame on `host` (set up already) from `layer` and returns the output buffer.
inline Image RenderOn(TestHost& host, const Image& layer, const FrameSettings& f, PF_Err* result) {
	SetFrame(host, f);
	Image input = host.LayerBuffer(layer);
	Image output(input.Width(), input.Height(), f.depth);
	if (f.smart) {
		input.SetOrigin(f.origin_x, f.origin_y);
		*result = host.SmartFrame(input, output);
	} else {
		*result = host.Render(input, output);
	}
	return output;
}

// The pixel bytes of an image, row padding left out.
inline std::vector<uint8_t> PixelData(const Image& image) {
	std::vector<uint8_t> bytes;
	const size_t row = size_t(image.Width()) * hostcore::PixelBytes(image.Depth());
	for (A_long y = 0; y < image.Height(); ++y) bytes.insert(bytes.end(), image.Row(y), image.Row(y) + row);
	return bytes;
}

}  // namespace tilvane::reliability
