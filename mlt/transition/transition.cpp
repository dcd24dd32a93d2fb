// The transition's frame: the settings at its position, the frames' images in the format the chain
// asks for, and the composite in Y'CbCr (both clips opaque, a Y'CbCr output) or in RGBA (alpha in
// either clip, or an RGB output). Everything the transition owns hangs from its properties and goes
// with them; the renderers are per transition, taken by one frame at a time.
#include "mlt/transition/transition.h"

#include "mlt/transition/properties.h"
#include "mlt/transition/renderer.h"

#include <atomic>
#include <exception>

namespace tilvane::mlt {
namespace {

// The transition's own state, owned by its properties.
struct TransitionState {
	RendererPool renderers;
	std::atomic<bool> warned_shape{false};
};

constexpr const char* MLT_STATE_PROPERTY = "_tilvane_state";
// The largest frame side the effect's coordinates hold (a PF_Fixed centre of up to 30000 pixels).
constexpr int MLT_MAX_SIDE = 30000;

void DestroyState(void* state) { delete static_cast<TransitionState*>(state); }

TransitionState* StateOf(mlt_transition transition) {
	return static_cast<TransitionState*>(
	    mlt_properties_get_data(MLT_TRANSITION_PROPERTIES(transition), MLT_STATE_PROPERTY, nullptr));
}

// Whether a Y'CbCr frame is opaque: no alpha plane, or one of 255 only. A plane that states a size
// below the frame's is not taken as opaque (MLT's own conversion to RGBA then reads it).
bool Opaque(mlt_frame frame, size_t pixels) {
	int size = 0;
	const uint8_t* alpha = mlt_frame_get_alpha_size(frame, &size);
	if (!alpha) return true;
	if (size > 0 && size_t(size) < pixels) return false;
	for (size_t i = 0; i < pixels; ++i) {
		if (alpha[i] != 0xFF) return false;
	}
	return true;
}

bool RgbOutput(mlt_image_format format) {
	return format == mlt_image_rgb || format == mlt_image_rgba;
}

// The settings and the layer of this frame, read under the service's lock (properties may be set
// from another thread while frames render).
struct FrameJob {
	FrameSettings settings;
	double progress = 0;
	int layer_width = 0, layer_height = 0;
	int aspect_num = 1, aspect_den = 1;
};

// The service's lock, released on every way out.
struct ServiceLock {
	mlt_service service;
	explicit ServiceLock(mlt_service s) : service(s) { mlt_service_lock(service); }
	~ServiceLock() { mlt_service_unlock(service); }
	ServiceLock(const ServiceLock&) = delete;
	ServiceLock& operator=(const ServiceLock&) = delete;
};

FrameJob ReadJob(mlt_transition transition, mlt_frame a_frame) {
	FrameJob job;
	mlt_service service = MLT_TRANSITION_SERVICE(transition);
	int position = 0, length = 0;
	{
		const ServiceLock lock(service);
		position = int(mlt_transition_get_position(transition, a_frame));
		length = int(mlt_transition_get_length(transition));
		job.settings = ReadSettings(MLT_TRANSITION_PROPERTIES(transition), position, length);
	}
	job.progress = Progress(position, length);
	if (const mlt_profile profile = mlt_service_profile(service)) {
		job.layer_width = profile->width;
		job.layer_height = profile->height;
		job.aspect_num = profile->sample_aspect_num;
		job.aspect_den = profile->sample_aspect_den;
	}
	return job;
}

// Clip B's image in `format` at A's size; null when it cannot be had at that size.
uint8_t* ImageOfB(mlt_frame b_frame, mlt_image_format* format, int width, int height) {
	uint8_t* b = nullptr;
	int w = width, h = height;
	if (mlt_frame_get_image(b_frame, &b, format, &w, &h, 0) || !b || w != width || h != height) return nullptr;
	return b;
}

// Runs the frame on a renderer of the pool; the renderer goes back whatever happens.
template <class Composite>
void WithRenderer(TransitionState& state, const LayerGeometry& layer, unsigned threads, const Composite& composite) {
	std::unique_ptr<Renderer> renderer = state.renderers.Take(layer, threads);
	struct GiveBack {
		RendererPool& pool;
		std::unique_ptr<Renderer>& renderer;
		~GiveBack() { pool.Give(std::move(renderer)); }
	} give_back{state.renderers, renderer};
	composite(*renderer);
}

int GetImage(mlt_frame a_frame, uint8_t** image, mlt_image_format* format, int* width, int* height, int) {
	mlt_frame b_frame = mlt_frame_pop_frame(a_frame);
	mlt_transition transition = static_cast<mlt_transition>(mlt_frame_pop_service(a_frame));
	TransitionState* state = StateOf(transition);
	mlt_service service = MLT_TRANSITION_SERVICE(transition);

	const bool rgb = RgbOutput(*format);
	mlt_image_format a_format = rgb ? mlt_image_rgba : mlt_image_yuv422;
	const int error = mlt_frame_get_image(a_frame, image, &a_format, width, height, 1);
	if (error || !*image) return error ? error : 1;
	if (!state || !b_frame || *width < 1 || *height < 1) {
		*format = a_format;
		return 0;
	}
	if (*width > MLT_MAX_SIDE || *height > MLT_MAX_SIDE) {
		mlt_log_warning(service, "a %dx%d frame is beyond the effect's %d pixels a side: clip A passed through\n", *width,
		                *height, MLT_MAX_SIDE);
		*format = a_format;
		return 0;
	}
	try {
		const FrameJob job = ReadJob(transition, a_frame);
		if (!job.settings.unknown_shape.empty() && !state->warned_shape.exchange(true)) {
			mlt_log_warning(service, "shape \"%s\" is not doors, radial or rectangular: %s is used\n",
			                job.settings.unknown_shape.c_str(), SHAPE_NAMES[job.settings.controls.shape - 1]);
		}
		const LayerGeometry layer =
		    MakeGeometry(*width, *height, job.layer_width, job.layer_height, job.aspect_num, job.aspect_den);
		const RawControls controls = ToRaw(job.settings.controls, job.progress, layer);
		const size_t pixels = size_t(*width) * size_t(*height);

		if (a_format == mlt_image_yuv422 && Opaque(a_frame, pixels)) {
			mlt_image_format b_format = mlt_image_yuv422;
			uint8_t* b = ImageOfB(b_frame, &b_format, *width, *height);
			if (b && b_format == mlt_image_yuv422 && Opaque(b_frame, pixels)) {
				WithRenderer(*state, layer, job.settings.threads,
				             [&](Renderer& r) { r.CompositeYuv422(*image, b, controls); });
				*format = mlt_image_yuv422;
				return 0;
			}
		}
		// Alpha in either clip, or an RGB output: RGBA, as the render command composites.
		if (a_format != mlt_image_rgba) {
			a_format = mlt_image_rgba;
			const int w = *width, h = *height;
			const int again = mlt_frame_get_image(a_frame, image, &a_format, width, height, 1);
			if (again || !*image) return again ? again : 1;
			if (*width != w || *height != h || a_format != mlt_image_rgba) {
				mlt_log_warning(service, "clip A has no %dx%d RGBA image: passed through\n", w, h);
				*format = a_format;
				return 0;
			}
		}
		mlt_image_format b_format = mlt_image_rgba;
		uint8_t* b = ImageOfB(b_frame, &b_format, *width, *height);
		if (!b || b_format != mlt_image_rgba) {
			mlt_log_warning(service, "clip B has no %dx%d RGBA image: clip A passed through\n", *width, *height);
		} else {
			WithRenderer(*state, layer, job.settings.threads, [&](Renderer& r) { r.CompositeRgba(*image, b, controls); });
		}
		*format = mlt_image_rgba;
		return 0;
	} catch (const std::exception& e) {
		mlt_log_error(service, "frame not rendered, clip A passed through: %s\n", e.what());
	} catch (...) {
		mlt_log_error(service, "frame not rendered, clip A passed through\n");
	}
	*format = a_format;
	return 0;
}

mlt_frame Process(mlt_transition transition, mlt_frame a_frame, mlt_frame b_frame) {
	mlt_frame_push_service(a_frame, transition);
	mlt_frame_push_frame(a_frame, b_frame);
	mlt_frame_push_get_image(a_frame, GetImage);
	return a_frame;
}

}  // namespace

mlt_transition MakeTransition(mlt_profile, mlt_service_type, const char*, const void*) {
	mlt_transition transition = mlt_transition_new();
	if (!transition) return nullptr;
	TransitionState* state = nullptr;
	try {
		state = new TransitionState;
	} catch (...) {
		mlt_transition_close(transition);
		return nullptr;
	}
	mlt_properties properties = MLT_TRANSITION_PROPERTIES(transition);
	if (mlt_properties_set_data(properties, MLT_STATE_PROPERTY, state, 0, DestroyState, nullptr)) {
		delete state;
		mlt_transition_close(transition);
		return nullptr;
	}
	// A video transition: without the type MLT never calls it.
	mlt_properties_set_int(properties, "_transition_type", 1);
	transition->process = Process;
	return transition;
}

}  // namespace tilvane::mlt
