// The linked module's set-up, its controls as the host's parameter values, and its frames.
#include "hostcore/linked_effect.h"

#include "entry/entry_points.h"

#include <stdexcept>
#include <string>

namespace tilvane::hostcore {
namespace {

// A shell's frames are stills to the effect: every frame is rendered at time 0.
constexpr A_long LINKED_TIME_STEP = 1;
constexpr A_u_long LINKED_TIME_SCALE = 25;

}  // namespace

// `name` is kept as a pointer, not copied, and Expect reads it on later failures, so the string
// must outlive this object. module_ must stay declared before host_, which is built from it.
LinkedEffect::LinkedEffect(const char* name)
    : name_(name), module_(&MainEntry, &PluginDataEntryFunction2, name), host_(module_) {
	host_.SetThreads(1);
	host_.SetTimeStep(LINKED_TIME_STEP, LINKED_TIME_SCALE);
	Expect(host_.GlobalSetup(), PF_Cmd_GLOBAL_SETUP);
	Expect(host_.ParamsSetup(), PF_Cmd_PARAMS_SETUP);
}

void LinkedEffect::Expect(PF_Err err, PF_Cmd cmd) const {
	if (err) throw std::runtime_error(std::string(name_) + ": " + CommandName(cmd) + " failed with PF_Err " + std::to_string(err));
}

void LinkedEffect::SetLayer(A_long width, A_long height, A_long fx, A_long fy, A_long aspect_num, A_u_long aspect_den) {
	host_.SetDownsample(fx, fy);
	host_.SetPixelAspect(aspect_num, aspect_den);
	host_.SetLayerSize(width, height);
}

// Values go through unconverted and unchecked: half completion is 32768 (0.5 x 65536), while the
// radial shape is plain 2. The centre is in buffer pixels, so it must be worked out again when
// SetLayer changes the downsampling.
void LinkedEffect::SetControls(const RawControls& c) {
	host_.SetParam(PARAM_COMPLETION, c.completion);
	host_.SetParamPoint(PARAM_CENTER, c.center_x, c.center_y);
	host_.SetParam(PARAM_ROTATION, c.rotation);
	host_.SetParam(PARAM_BORDER, c.border);
	host_.SetParam(PARAM_TILES, c.tiles);
	host_.SetParam(PARAM_SHAPE, c.shape);
	host_.SetParam(PARAM_REVERSE, c.reverse);
}

bool LinkedEffect::Render(const Image& input, Image& output, RenderPath path) {
	// Set for each frame because CoreHost() lets a caller move the host's time.
	host_.SetTime(0);
	const FrameResult result = host_.RenderFrame(path, input, output);
	// Throws before `drawn` is read, so false never stands for an error.
	Expect(result.err, result.cmd);
	return result.drawn;
}

}  // namespace tilvane::hostcore
