// The state of one render call, on the stack of MainEntry for exactly as long as the call.
#pragma once

#include "host/suite_handler.h"
#include "hostapi/pf_suites.h"

#include <cstddef>

namespace tilvane {

struct RenderContext {
	// A null basic suite throws PF_Err_BAD_CALLBACK_PARAM (through the suite handler).
	RenderContext(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
	              PF_EffectWorld* output)
	    : in_data(in_data), out_data(out_data), params(params), output(output),
	      suites(in_data->pica_basicP) {}

	PF_InData* in_data;
	PF_OutData* out_data;
	PF_ParamDef** params;
	PF_EffectWorld* output;
	PF_EffectWorld* input = nullptr;
	PF_SmartRenderExtra* extra = nullptr;  // set only in the smart path
	SuiteHandler suites;
	PF_PixelFormat pixel_format = PF_PixelFormat_INVALID;
};

// The input layer's full extent in buffer coordinates at the current downsampling, carried in a
// host handle from the smart pre-render to the smart render of the same frame.
struct PreRenderRect {
	int32_t left, top, right, bottom;
};
static_assert(sizeof(PreRenderRect) == 16);

// What the pre-render's handle holds: the PreRenderRect first (the smart render reads only that),
// then the host's basic suite, through which the deletion function reaches the handle suite. The
// deletion function is called with nothing but the handle, on any thread, after the pre-render has
// returned; the basic suite lives as long as the module is loaded.
struct PreRenderData {
	PreRenderRect extent;
	SPBasicSuite* basic;
};
static_assert(offsetof(PreRenderData, extent) == 0);

// Finds the output's pixel format and renders the frame at that depth.
PF_Err RenderFrame(RenderContext& ctx);

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
PF_Err SmartRender(RenderContext& ctx, PF_SmartRenderExtra* extra);

}  // namespace tilvane
