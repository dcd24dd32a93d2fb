// Host: the records, parameter values, command set-up and the ownership of pre-render data.
#include "hostcore/host_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tilvane::hostcore {
namespace {

constexpr A_long DEFAULT_TIME_SCALE = 30;
constexpr A_long DEFAULT_TIME_STEP = 1;

unsigned ResolveThreads(unsigned threads) {
	return threads ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// Nearest raw value, saturated to the 32-bit range.
A_long ToRaw(double v) {
	if (!(v > double(INT32_MIN))) return std::isnan(v) ? 0 : INT32_MIN;
	if (v >= double(INT32_MAX)) return INT32_MAX;
	return A_long(std::llround(v));
}

// The value at `time` of a track sorted by time (see Keyframe).
Keyframe SampleTrack(const std::vector<Keyframe>& keys, A_long time, bool hold) {
	if (time <= keys.front().time) return keys.front();
	if (time >= keys.back().time) return keys.back();
	auto next = std::upper_bound(keys.begin(), keys.end(), time,
	                             [](A_long t, const Keyframe& k) { return t < k.time; });
	const Keyframe& a = *(next - 1);
	const Keyframe& b = *next;
	if (hold) return a;
	const double f = (double(time) - a.time) / (double(b.time) - a.time);
	return {time, ToRaw(a.value + (double(b.value) - a.value) * f), ToRaw(a.y + (double(b.y) - a.y) * f)};
}

// A point default is a percentage (PF_Fixed) of the layer's full-resolution size; the value is in
// buffer coordinates at the downsampling `scale` (num / den, e.g. 1/2).
A_long PointDefault(PF_Fixed percent, A_long size, const PF_RationalScale& scale) {
	if (scale.den == 0) return 0;
	const double full = size * (percent / 65536.0) / 100.0;
	return ToRaw(full * scale.num / scale.den * 65536.0);
}

A_short BitDepth(PixelDepth depth) {
	switch (depth) {
		case PixelDepth::U8: return 8;
		case PixelDepth::U16: return 16;
		case PixelDepth::F32: return 32;
	}
	return 0;
}

// Clears in_data's per-call pointer when a command ends, also when it ends by an exception.
struct EndOfCall {
	PF_InData& in_data;
	~EndOfCall() { in_data.effect_ref = nullptr; }
};

}  // namespace

const char* CommandName(PF_Cmd cmd) {
	switch (cmd) {
		case PF_Cmd_ABOUT: return "PF_Cmd_ABOUT";
		case PF_Cmd_GLOBAL_SETUP: return "PF_Cmd_GLOBAL_SETUP";
		case PF_Cmd_PARAMS_SETUP: return "PF_Cmd_PARAMS_SETUP";
		case PF_Cmd_RENDER: return "PF_Cmd_RENDER";
		case PF_Cmd_SMART_PRE_RENDER: return "PF_Cmd_SMART_PRE_RENDER";
		case PF_Cmd_SMART_RENDER: return "PF_Cmd_SMART_RENDER";
		default: return "command";
	}
}

Host::Host() : threads_(ResolveThreads(0)) {
	in_data_.version = {PF_PLUG_IN_VERSION, PF_PLUG_IN_SUBVERS};
	in_data_.time_step = DEFAULT_TIME_STEP;
	in_data_.local_time_step = DEFAULT_TIME_STEP;
	in_data_.time_scale = DEFAULT_TIME_SCALE;
	in_data_.total_time = DEFAULT_TIME_SCALE;
	SetDownsample(1, 1);
	SetPixelAspect(1, 1);

	DeclaredParam layer;
	layer.index_arg = 0;
	layer.def.param_type = PF_Param_LAYER;
	params_.push_back(layer);

	utils_ = HostCallbacks::Utils();
	basic_ = HostCallbacks::Basic();
	pre_render_cb_ = HostCallbacks::PreRender();
	smart_render_cb_ = HostCallbacks::SmartRender();
}

Host::Host(const Module& module) : Host() { module_ = &module; }

Host::~Host() {
	ReleasePendingPreRender();
	if (hooks_.gate) hooks_.gate->FinishDeletions();
	if (hooks_.observer) hooks_.observer->Destroying(LiveHandles());
	HostCallbacks::DisposeAll(*this);
}

// ---- Records and settings --------------------------------------------------------------------------

void Host::ResetOutData() { out_data_ = PF_OutData{}; }

void Host::SetTimeStep(A_long time_step, A_u_long time_scale) {
	in_data_.time_step = time_step;
	in_data_.local_time_step = time_step;
	in_data_.time_scale = time_scale;
}

void Host::SetLayerSize(A_long width, A_long height) {
	if (width < 0 || height < 0) throw std::invalid_argument("layer size must not be negative");
	in_data_.width = width;
	in_data_.height = height;
	in_data_.extent_hint = {0, 0, width, height};
}

void Host::SetDownsample(A_long fx, A_long fy) {
	if (fx < 1 || fy < 1) throw std::invalid_argument("downsample factors must be at least 1");
	fx_ = fx;
	fy_ = fy;
	in_data_.downsample_x = {1, A_u_long(fx)};
	in_data_.downsample_y = {1, A_u_long(fy)};
}

void Host::SetPixelAspect(A_long num, A_u_long den) { in_data_.pixel_aspect_ratio = {num, den}; }

A_long Host::BufferWidth() const { return DownsampledSide(in_data_.width, fx_); }
A_long Host::BufferHeight() const { return DownsampledSide(in_data_.height, fy_); }

Image Host::LayerBuffer(const Image& layer) {
	SetLayerSize(layer.Width(), layer.Height());
	return Downsample(layer, fx_, fy_);
}

void Host::SetThreads(unsigned threads) {
	threads_ = ResolveThreads(threads);
	pool_.reset();
}

WorkerPool& Host::Pool() {
	if (!pool_) pool_ = std::make_unique<WorkerPool>(threads_);
	return *pool_;
}

A_long Host::LiveHandles() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return A_long(handles_.size());
}

A_long Host::HandlesCreated() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return handles_created_;
}

A_long Host::StaleDisposals() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return stale_disposals_;
}

// ---- Parameters ------------------------------------------------------------------------------------

void Host::SetParam(PF_ParamIndex index, A_long raw) { SetParamKeyframes(index, {{0, raw, 0}}); }

void Host::SetParamPoint(PF_ParamIndex index, A_long x, A_long y) { SetParamKeyframes(index, {{0, x, y}}); }

// Sorted by time; of keyframes at the same time the last one given wins.
void Host::SetParamKeyframes(PF_ParamIndex index, std::vector<Keyframe> keys) {
	if (index <= 0) throw std::invalid_argument("parameter " + std::to_string(index) + " has no value to set");
	if (keys.empty()) {
		ClearParam(index);
		return;
	}
	std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
	std::vector<Keyframe> track;
	for (const Keyframe& k : keys) {
		if (!track.empty() && track.back().time == k.time) track.back() = k;
		else track.push_back(k);
	}
	values_[index] = std::move(track);
}

void Host::ClearParam(PF_ParamIndex index) { values_.erase(index); }

PF_ParamDef Host::Sample(PF_ParamIndex index, A_long time, const PF_EffectWorld* layer) const {
	const DeclaredParam& p = params_[size_t(index)];
	PF_ParamDef def = p.def;
	// The module's strings are only promised during add_param; hand out the host's copies.
	if (def.param_type == PF_Param_POPUP && def.u.pd.u.namesptr) def.u.pd.u.namesptr = p.popup_choices.c_str();
	if (def.param_type == PF_Param_CHECKBOX && def.u.bd.u.nameptr) def.u.bd.u.nameptr = p.checkbox_label.c_str();

	const auto it = values_.find(index);
	const std::vector<Keyframe>* keys = it == values_.end() ? nullptr : &it->second;
	switch (def.param_type) {
		case PF_Param_LAYER: def.u.ld = layer ? *layer : PF_LayerDef{}; break;
		case PF_Param_FIX_SLIDER:
			if (keys) def.u.fd.value = SampleTrack(*keys, time, false).value;
			break;
		case PF_Param_ANGLE:
			if (keys) def.u.ad.value = SampleTrack(*keys, time, false).value;
			break;
		case PF_Param_CHECKBOX:
			if (keys) def.u.bd.value = SampleTrack(*keys, time, true).value;
			break;
		case PF_Param_POPUP:
			if (keys) def.u.pd.value = SampleTrack(*keys, time, true).value;
			break;
		case PF_Param_POINT:
			if (keys) {
				const Keyframe k = SampleTrack(*keys, time, false);
				def.u.td.x_value = k.value;
				def.u.td.y_value = k.y;
			} else {
				def.u.td.x_value = PointDefault(def.u.td.x_dephault, in_data_.width, in_data_.downsample_x);
				def.u.td.y_value = PointDefault(def.u.td.y_dephault, in_data_.height, in_data_.downsample_y);
			}
			break;
		default: break;  // other types answer their declared definition
	}
	return def;
}

// ---- Commands --------------------------------------------------------------------------------------

void Host::PrepareCall(CallRecord& call) {
	utils_ = HostCallbacks::Utils();
	basic_ = HostCallbacks::Basic();
	in_data_.inter = HostCallbacks::Interact();
	in_data_.utils = &utils_;
	in_data_.pica_basicP = hooks_.faults && hooks_.faults->WithholdsBasicSuite() ? nullptr : &basic_;
	in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(&call);
	in_data_.num_params = A_long(params_.size());
}

// The list lives in the Host and keeps its capacity, so a frame's command allocates nothing for it.
void Host::BuildParamList(CallRecord& call) {
	param_values_.clear();
	for (size_t i = 0; i < params_.size(); ++i) {
		param_values_.push_back(Sample(PF_ParamIndex(i), in_data_.current_time, call.layer));
	}
	param_pointers_.clear();
	for (PF_ParamDef& def : param_values_) param_pointers_.push_back(&def);
	param_pointers_.push_back(nullptr);
}

PF_Err Host::Dispatch(CallRecord& call, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
	if (!module_) throw std::logic_error("host core: no module to send commands to");
	if (call.cmd == PF_Cmd_PARAMS_SETUP) params_.resize(1);  // a new setup declares the list again
	if (!params) {
		BuildParamList(call);
		params = param_pointers_.data();
	}
	PrepareCall(call);
	EndOfCall end{in_data_};
	ScopedCurrentCall current(&call);
	if (hooks_.gate) return hooks_.gate->MainEntry(module_->MainEntry(), call.cmd, &in_data_, &out_data_, params, output, extra);
	return module_->MainEntry()(call.cmd, &in_data_, &out_data_, params, output, extra);
}

PF_Err Host::Send(PF_Cmd cmd, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
	CallRecord call(this, cmd);
	return Dispatch(call, params, output, extra);
}

PF_Err Host::Render(const Image& input, Image& output) {
	CallRecord call(this, PF_Cmd_RENDER);
	call.layer = input.World();
	return Dispatch(call, nullptr, output.World(), nullptr);
}

PF_LRect Host::LayerRect(const Image& layer) { return WorldRect(*layer.World()); }

PF_RenderRequest Host::MakeRequest(const PF_LRect& rect) const {
	PF_RenderRequest request{};
	request.rect = rect;
	request.field = 0;
	request.channel_mask = PF_ChannelMask_ARGB;
	request.preserve_rgb_of_zero_alpha = 1;
	return request;
}

PF_Err Host::SmartPreRender(const Image& input, std::optional<PF_LRect> request) {
	ReleasePendingPreRender();
	PF_PreRenderInput in{};
	in.output_request = MakeRequest(request.value_or(LayerRect(input)));
	in.bitdepth = BitDepth(input.Depth());
	PF_PreRenderOutput out{};
	pre_render_cb_ = HostCallbacks::PreRender();
	PF_PreRenderExtra extra{&in, &out, &pre_render_cb_};

	CallRecord call(this, PF_Cmd_SMART_PRE_RENDER);
	call.layer = input.World();
	const PF_Err err = Dispatch(call, nullptr, nullptr, &extra);
	pre_render_output_ = out;
	// Kept even when the pre-render failed: whatever the module handed over goes back to it.
	if (out.pre_render_data) pending_ = {out.pre_render_data, out.delete_pre_render_data_func};
	return err;
}

PF_Err Host::SmartRender(const Image& input, Image& output, std::optional<PF_LRect> request) {
	const PF_LRect layer = LayerRect(input);
	PF_SmartRenderInput in{};
	in.output_request = MakeRequest(request.value_or(layer));
	in.bitdepth = BitDepth(output.Depth());
	in.pre_render_data = pending_.data;
	smart_render_cb_ = HostCallbacks::SmartRender();
	PF_SmartRenderExtra extra{&in, &smart_render_cb_};

	// The output covers the layer's rectangle: its pixel (0, 0) is the layer's (origin_x, origin_y).
	PF_EffectWorld placed = *output.World();
	placed.origin_x = layer.left;
	placed.origin_y = layer.top;
	CallRecord call(this, PF_Cmd_SMART_RENDER);
	call.layer = input.World();
	call.layer_region = Intersection(in.output_request.rect, layer);
	call.output_checkout = RegionOf(placed, Intersection(in.output_request.rect, WorldRect(placed)));
	// An extent rectangle the caller set on the output (a hostile host's) is handed out as it is.
	const PF_LRect& hint = output.World()->extent_hint;
	if (hint.left != 0 || hint.top != 0 || hint.right != output.Width() || hint.bottom != output.Height()) {
		call.output_checkout.extent_hint = hint;
	}
	call.output = &call.output_checkout;
	if (hooks_.faults) hooks_.faults->UnwrittenOutput(&call.output_checkout);
	struct ReleaseAfter {
		Host* host;
		~ReleaseAfter() { host->ReleasePendingPreRender(); }
	} release_after{this};
	return Dispatch(call, nullptr, nullptr, &extra);
}

FrameResult Host::RenderFrame(RenderPath path, const Image& input, Image& output, std::optional<PF_LRect> request) {
	if (path == RenderPath::CLASSIC) return {Render(input, output), PF_Cmd_RENDER, true};
	const PF_LRect rect = request.value_or(LayerRect(input));
	if (const PF_Err err = SmartPreRender(input, rect)) {
		ReleasePendingPreRender();
		return {err, PF_Cmd_SMART_PRE_RENDER, false};
	}
	const PF_LRect& produced = pre_render_output_.result_rect;
	if (produced.left >= produced.right || produced.top >= produced.bottom) {
		ReleasePendingPreRender();
		// The output covers the layer's rectangle, as in the smart render: the request's part of it.
		const PF_LRect layer = LayerRect(input);
		PF_EffectWorld placed = *output.World();
		placed.origin_x = layer.left;
		placed.origin_y = layer.top;
		const PF_LRect region = Intersection(rect, WorldRect(placed));
		if (!IsEmptyRect(region)) {
			output.Clear({region.left - layer.left, region.top - layer.top, region.right - layer.left,
			              region.bottom - layer.top});
		}
		return {PF_Err_NONE, PF_Cmd_SMART_PRE_RENDER, false};
	}
	return {SmartRender(input, output, rect), PF_Cmd_SMART_RENDER, true};
}

// The data goes back to the module through its deletion function, once; without one the host,
// like the real host, frees nothing. The host's suites serve the call (the deletion function has
// no effect_ref; the basic and handle suites find the Host through the calling thread).
void Host::ReleasePendingPreRender() {
	const PendingPreRender pending = std::exchange(pending_, PendingPreRender{});
	if (!pending.data || !pending.delete_func) return;
	const PreRenderDeletion deletion(this, pending.delete_func, pending.data);
	if (hooks_.gate) {
		hooks_.gate->DeletePreRenderData(deletion);
	} else {
		deletion.Run();
	}
}

// The deletion function has no effect_ref: the basic and handle suites find the Host through the
// running thread's current call, installed here for the call alone.
void PreRenderDeletion::Run(const std::function<void(PF_DeletePreRenderDataFunc, void*)>& call) const {
	CallRecord record(host_, CALL_AS_MODULE);
	ScopedCurrentCall current(&record);
	host_->pre_render_data_deleted_.fetch_add(1, std::memory_order_relaxed);
	if (call) {
		call(func_, data_);
	} else {
		func_(data_);
	}
}

PF_Err Host::CallAsModule(const std::function<PF_Err(PF_InData*, PF_OutData*)>& body) {
	CallRecord call(this, CALL_AS_MODULE);
	PrepareCall(call);
	EndOfCall end{in_data_};
	ScopedCurrentCall current(&call);
	return body(&in_data_, &out_data_);
}

}  // namespace tilvane::hostcore
