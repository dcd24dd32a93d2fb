// MainEntry: command dispatch, the about and global-setup answers, and the one place where
// exceptions are caught and turned into the host's error codes.
#include "entry/entry_points.h"
#include "entry/export.h"
#include "host/host_error.h"
#include "params/params.h"
#include "render/render_context.h"
#include "resources/plugin_identity.h"

#include <cstdio>
#include <new>

namespace tilvane {
namespace {

// The text is bounded to the host's 256-byte message whatever return_msg already holds (it is
// appended, and may fill all 256 bytes without a terminator); the host's sprintf then only copies it.
PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
	char text[PF_MAX_EFFECT_MSG_LEN + 1];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"  // truncation to 255 characters is the point
#endif
	std::snprintf(text, sizeof text, "%s\r%s, v%d.%d  (%s)\r%s%.*s", PRODUCT_BANNER, EFFECT_NAME,
	              int(EFFECT_MAJOR_VERSION), int(EFFECT_MINOR_VERSION), PLATFORM_NAME,
	              EFFECT_DESCRIPTION, int(sizeof out_data->return_msg), out_data->return_msg);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
	text[sizeof text - 1] = 0;
	in_data->utils->ansi.sprintf(out_data->return_msg, "%s", text);
	return PF_Err_NONE;
}

// Flags are ORed into what the host passed; the host's version fields are not examined.
PF_Err GlobalSetup(PF_OutData* out_data) {
	out_data->my_version = EFFECT_VERSION;
	out_data->out_flags |= EFFECT_OUT_FLAGS;
	out_data->out_flags2 |= EFFECT_OUT_FLAGS2;
	return PF_Err_NONE;
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
	switch (cmd) {
		case PF_Cmd_ABOUT: return About(in_data, out_data);
		case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(out_data);
		case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
		case PF_Cmd_RENDER: {
			RenderContext ctx(in_data, out_data, params, output);
			ctx.input = &params[PARAM_INPUT]->u.ld;
			return RenderFrame(ctx);
		}
		case PF_Cmd_SMART_PRE_RENDER:
			return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
		case PF_Cmd_SMART_RENDER: {
			RenderContext ctx(in_data, out_data, params, output);
			return SmartRender(ctx, static_cast<PF_SmartRenderExtra*>(extra));
		}
		default: return PF_Err_NONE;
	}
}

}  // namespace
}  // namespace tilvane

TILVANE_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
	try {
		return tilvane::Dispatch(cmd, in_data, out_data, params, output, extra);
	} catch (const std::bad_alloc&) {
		return PF_Err_OUT_OF_MEMORY;
	} catch (tilvane::ThrownError err) {
		return err;
	} catch (...) {
		return PF_Err_BAD_CALLBACK_PARAM;
	}
}
