// The two-stage render: pre-render tells the host what the effect needs and produces, and carries
// the input's extent to the smart render, which checks out the buffers and runs the driver.
#include "host/suite_handler.h"
#include "params/params.h"
#include "render/render_context.h"

namespace tilvane {
namespace {

bool IsEmpty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

A_long Clamp(A_long v, A_long lo, A_long hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The host calls this exactly once for each pre-render output that carries data, when it is done
// with it (after the smart render, or when the frame is dropped), possibly on another thread. It
// works only from what the handle holds and the host's suites; nothing may escape it.
void DeletePreRenderData(void* pre_render_data) {
	const PF_Handle handle = static_cast<PF_Handle>(pre_render_data);
	if (!handle || !*handle) return;
	try {
		SuiteHandler suites(static_cast<const PreRenderData*>(*handle)->basic);
		const PF_HandleSuite1* handles = suites.HandleSuite1();
		handles->host_unlock_handle(handle);
		handles->host_dispose_handle(handle);
	} catch (...) {
		// Without a handle suite the handle cannot be given back; the host keeps it.
	}
}

// Stores the extent in a new handle, given to the host together with its deletion function.
PF_Err StoreExtent(PF_InData* in_data, PF_PreRenderOutput* output, const PF_LRect& extent) {
	SuiteHandler suites(in_data->pica_basicP);
	const PF_HandleSuite1* handles = suites.HandleSuite1();
	const PF_Handle handle = handles->host_new_handle(sizeof(PreRenderData));
	if (!handle) return PF_Err_OUT_OF_MEMORY;
	void* data = handles->host_lock_handle(handle);
	if (!data) {
		handles->host_dispose_handle(handle);
		return PF_Err_OUT_OF_MEMORY;
	}
	*static_cast<PreRenderData*>(data) = {{extent.left, extent.top, extent.right, extent.bottom},
	                                      in_data->pica_basicP};
	output->pre_render_data = handle;
	output->delete_pre_render_data_func = DeletePreRenderData;
	return PF_Err_NONE;
}

}  // namespace

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_PreRenderExtra* extra) {
	const PF_LRect wanted = extra->input->output_request.rect;
	PF_RenderRequest request = extra->input->output_request;
	const double completion = ReadFixedParam(in_data, PARAM_COMPLETION);
	const bool complete = completion >= 1.0;

	// A finished transition needs no input: ask for an empty rectangle inside the request.
	if (complete && !IsEmpty(wanted)) {
		const A_long x = Clamp(0, wanted.left, wanted.right);
		const A_long y = Clamp(0, wanted.top, wanted.bottom);
		request.rect = {x, y, x, y};
	}
	request.preserve_rgb_of_zero_alpha = false;

	PF_CheckoutResult result = {};
	if (const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, PARAM_INPUT, 0, &request,
	                                                  in_data->current_time, in_data->time_step,
	                                                  in_data->time_scale, &result)) {
		return err;
	}

	PF_PreRenderOutput* output = extra->output;
	if (complete) {
		output->result_rect = output->max_result_rect = {0, 0, 0, 0};
	} else {
		output->result_rect = result.result_rect;
		output->max_result_rect = result.max_result_rect;
	}

	PF_LRect& produced = output->result_rect;
	if (IsEmpty(wanted)) {
		produced = wanted;
	} else {
		produced.left = Clamp(produced.left, wanted.left, wanted.right);
		produced.right = Clamp(produced.right, wanted.left, wanted.right);
		produced.top = Clamp(produced.top, wanted.top, wanted.bottom);
		produced.bottom = Clamp(produced.bottom, wanted.top, wanted.bottom);
	}

	// The extent goes with every frame that may still be drawn, also when the result comes out
	// empty (a request outside the layer): the host may send the smart render all the same, and it
	// must then draw its region rather than report the frame's data as corrupt. A finished
	// transition draws nothing and needs none.
	if (complete) return PF_Err_NONE;
	return StoreExtent(in_data, output, result.max_result_rect);
}

PF_Err SmartRender(RenderContext& ctx, PF_SmartRenderExtra* extra) {
	PF_InData* in_data = ctx.in_data;
	PF_EffectWorld* input_world = nullptr;
	PF_EffectWorld* output_world = nullptr;
	if (const PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input_world)) {
		return err;
	}
	if (const PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output_world)) return err;
	if (!input_world || !output_world) return PF_Err_NONE;

	ctx.input = input_world;
	ctx.output = output_world;
	ctx.extra = extra;

	if (IsEmpty(extra->input->output_request.rect)) {
		return in_data->utils->fill(in_data->effect_ref, nullptr, nullptr, output_world);
	}
	if (input_world->width > 0 && input_world->height > 0 && output_world->width > 0 &&
	    output_world->height > 0) {
		return RenderFrame(ctx);
	}
	return PF_Err_NONE;
}

}  // namespace tilvane
