// The render driver: pixel-format query, the frame's wipe geometry, and the iterate call.
#include "host/host_error.h"
#include "kernels/kernel_context.h"
#include "kernels/kernels.h"
#include "params/params.h"
#include "render/render_context.h"
#include "resources/plugin_identity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tilvane {
namespace {

struct ScaleInfo {
	double inv_par;
	double scale_x;  // pixel aspect ratio / horizontal downsample factor
	double scale_y;  // 1 / vertical downsample factor
	double mean_scale;
};

ScaleInfo ComputeScale(const PF_InData* in) {
	ScaleInfo s;
	s.inv_par = double(in->pixel_aspect_ratio.den) / in->pixel_aspect_ratio.num;
	s.scale_x = 1 / (in->downsample_x.num * s.inv_par / in->downsample_x.den);
	s.scale_y = 1 / (double(in->downsample_y.num) / in->downsample_y.den);
	s.mean_scale = (s.scale_y + s.scale_x) * 0.5;
	return s;
}

// The outcome of a frame setup: either the call's result is already known (an end point, missing
// frame data, an unknown shape), or the kernel context is ready for the iterate call.
struct FrameSetup {
	bool done;
	PF_Err result;
	KernelContext kernel;
	A_long shape;
	bool reverse;
};

FrameSetup Finished(PF_Err result) { return {true, result, {}, 0, false}; }

// The frame's geometry, each formula evaluated as plain IEEE doubles in the order written.
FrameSetup SetUpFrame(RenderContext& ctx) {
	PF_InData* in_data = ctx.in_data;
	const PF_ANSICallbacks& ansi = in_data->utils->ansi;
	const ScaleInfo scale = ComputeScale(in_data);

	double completion = ReadFixedParam(in_data, PARAM_COMPLETION);
	const double border = ReadFixedParam(in_data, PARAM_BORDER);
	const double tiles = ReadFixedParam(in_data, PARAM_TILES);
	const double rotation = ReadFixedParam(in_data, PARAM_ROTATION);
	const PointValue center = ReadPointParam(in_data, PARAM_CENTER);
	const A_long shape = ReadPopupParam(in_data, PARAM_SHAPE);
	const bool reverse = ReadCheckboxParam(in_data, PARAM_REVERSE);

	double cx = (center.x / 65536.0) * scale.scale_x;
	double cy = (center.y / 65536.0) * scale.scale_y;

	// The end points ignore Reverse Transition: the first frame is the layer, the last is empty.
	if (completion == 0.0) {
		return Finished(in_data->utils->copy(in_data->effect_ref, ctx.input, ctx.output, nullptr, nullptr));
	}
	if (completion == 1.0) {
		return Finished(in_data->utils->fill(in_data->effect_ref, nullptr, nullptr, ctx.output));
	}

	double left, top, right, bottom, ref_width;
	if (!ctx.extra) {
		left = 0;
		top = 0;
		right = ctx.input->width * scale.scale_x;
		bottom = ctx.input->height * scale.scale_y;
		ref_width = right;
	} else {
		ref_width = in_data->width / scale.inv_par;
		const PF_Handle handle = static_cast<PF_Handle>(ctx.extra->input->pre_render_data);
		if (!handle || !*handle) {
			// Without the extent the frame cannot be drawn; the host must not keep it as rendered.
			ansi.sprintf(ctx.out_data->return_msg, "%s\rSmartFX render call with corrupt frame data",
			             EFFECT_NAME);
			return Finished(PF_Err_INTERNAL_STRUCT_DAMAGED);
		}
		const PreRenderRect extent = *static_cast<const PreRenderRect*>(*handle);
		left = extent.left * scale.scale_x;
		top = extent.top * scale.scale_y;
		right = extent.right * scale.scale_x;
		bottom = extent.bottom * scale.scale_y;
	}

	if (reverse) completion = 1 - completion;
	const double border_frac = border * 0.01;
	const double angle = -rotation * 0.017453292519943295;
	const double cos_a = ansi.cos(angle);
	const double sin_a = ansi.sin(angle);

	// Reach: the farthest any corner of the layer lies from the centre (line), at least 1.
	const double corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
	double reach = 1.0;
	for (const auto& corner : corners) {
		double d;
		if (shape == SHAPE_DOORS) {
			d = std::fabs((corner[0] - cx) * sin_a + (corner[1] - cy) * cos_a);
		} else if (shape == SHAPE_RADIAL || shape == SHAPE_RECTANGULAR) {
			const double ex = corner[0] - cx;
			const double ey = corner[1] - cy;
			d = ansi.sqrt(ex * ex + ey * ey);
		} else {
			return Finished(PF_Err_NONE);  // unknown shape: no kernel, nothing drawn
		}
		if (d > reach) reach = d;
	}

	if (ctx.extra) {
		cx = cx - ctx.input->origin_x * scale.scale_x;
		cy = cy - ctx.input->origin_y * scale.scale_y;
	}

	KernelContext k;
	k.center_x = cx;
	k.center_y = cy;
	k.tile_size = ref_width / tiles;  // tiles are counted across the reference width
	k.half_tile = k.tile_size * 0.5;
	k.front = (reach + ref_width * border_frac) * completion;
	k.back = k.front - ref_width * border_frac;
	if (shape == SHAPE_RADIAL) {
		k.front = k.front * k.front;
		k.back = std::fabs(k.back) * k.back;
	}
	k.edge_gain = 0.71 / scale.mean_scale;
	k.inv_band = 1 / (k.front - k.back);
	k.cos_a = cos_a;
	k.sin_a = sin_a;
	k.scale_x = scale.scale_x;
	k.scale_y = scale.scale_y;
	return {false, PF_Err_NONE, k, shape, reverse};
}

template <class Pixel>
struct DepthTraits;

template <>
struct DepthTraits<PF_Pixel> {
	static const PF_Iterate8Suite1* Suite(SuiteHandler& s) { return s.Iterate8Suite1(); }
};
template <>
struct DepthTraits<PF_Pixel16> {
	static const PF_iterate16Suite1* Suite(SuiteHandler& s) { return s.Iterate16Suite1(); }
};
template <>
struct DepthTraits<PF_PixelFloat> {
	static const PF_iterateFloatSuite1* Suite(SuiteHandler& s) { return s.IterateFloatSuite1(); }
};

// The iterate call's progress total: the extent's height, bottom - top, saturated for a rectangle
// whose height has no 32-bit value (a host may hand any four integers).
A_long ProgressRows(const PF_LRect& extent) {
	const int64_t rows = int64_t(extent.bottom) - extent.top;
	return A_long(std::clamp<int64_t>(rows, INT32_MIN, INT32_MAX));
}

template <class Pixel>
PF_Err RenderDepth(RenderContext& ctx) {
	FrameSetup frame = SetUpFrame(ctx);
	if (frame.done) return frame.result;
	const PixelKernel<Pixel> kernel = ChooseKernel<Pixel>(frame.shape, frame.reverse);
	if (!kernel) return PF_Err_NONE;

	SuiteHandler suites(ctx.in_data->pica_basicP);
	PF_EffectWorld* output = ctx.output;
	return DepthTraits<Pixel>::Suite(suites)->iterate(
	    ctx.in_data, 0, ProgressRows(output->extent_hint), ctx.input,
	    &output->extent_hint, &frame.kernel, kernel, output);
}

// The world suite is acquired and released here, outside the suite handler. A host without it
// still tells the depth through the world's flags.
void QueryPixelFormat(RenderContext& ctx) {
	SPBasicSuite* basic = ctx.in_data->pica_basicP;
	const void* suite = nullptr;
	const SPErr err = basic->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite);
	if (err == kSPNoError && suite) {
		static_cast<const PF_WorldSuite2*>(suite)->PF_GetPixelFormat(ctx.output, &ctx.pixel_format);
	} else {
		ctx.pixel_format = (ctx.output->world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64
		                                                                  : PF_PixelFormat_ARGB32;
	}
	if (suite) basic->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
}

}  // namespace

PF_Err RenderFrame(RenderContext& ctx) {
	if (ctx.pixel_format == PF_PixelFormat_INVALID && ctx.output) QueryPixelFormat(ctx);
	switch (ctx.pixel_format) {
		case PF_PixelFormat_ARGB32: return RenderDepth<PF_Pixel>(ctx);
		case PF_PixelFormat_ARGB64: return RenderDepth<PF_Pixel16>(ctx);
		case PF_PixelFormat_ARGB128: return RenderDepth<PF_PixelFloat>(ctx);
		default: return PF_Err_BAD_CALLBACK_PARAM;
	}
}

}  // namespace tilvane
