// The host core: plays the host's side of every operation an effect module calls, for the render
// command, the plug-in shells and (with the testing layer attached, testing/) the tests. One Host
// owns one PF_InData/PF_OutData pair and everything behind them (parameters, callback tables,
// suites, handles, the iterate thread pool) and sends commands to a Module through MainEntry.
//
// Conventions:
// - Time: in_data current_time / time_step / time_scale, default 0 / 1 / 30. Keyframe times are in
//   the same units; checkout_param samples at the `what_time` the module passes.
// - Layer: in_data width / height is the layer's full-resolution size. At a downsampling of fx by
//   fy (downsample_x = 1/fx, downsample_y = 1/fy) the layer's buffer is ceil(width / fx) by
//   ceil(height / fy) pixels, buffer pixel (x, y) being layer pixel (x * fx, y * fy).
// - Parameters: index 0 is the input layer (PF_Param_LAYER), supplied by the host; the module's
//   definitions follow in the order of add_param. A parameter's value is its declared value
//   until the test sets a raw value (constant or keyframes). A point parameter without a set value
//   answers its declared default read as a percentage of the layer's size, in buffer coordinates
//   at the current downsampling: x = width * x_dephault% * downsample_x (the layer centre for 50%).
//   Set point values are delivered as given (buffer coordinates).
// - Smart render: the input image's world origin (origin_x, origin_y) places its buffer in the
//   layer's coordinates at the current downsampling; the layer's buffer rectangle is (origin_x,
//   origin_y, origin_x + width, origin_y + height). The output image covers the same rectangle.
//   As the real host does, the smart render hands out region buffers: cb->checkout_layer_pixels the
//   part of the layer inside the render's request, cb->checkout_output the part of the output
//   inside it, each with its origin_x / origin_y in layer coordinates and extent_hint its whole
//   buffer (an extent_hint the caller set on the output image, other than the whole image, is
//   handed out as it is). Both are views into the caller's images (no copy); the output is not
//   cleared (an attached fault policy decides what its pixels hold before the module writes them).
// - Errors inside the host (bad use of this API, a missing module) are exceptions; everything the
//   module sees is a PF_Err.
// - One Host serves one command at a time; run several Hosts (each on its own thread) for
//   concurrent frames. The host's callbacks find their Host through in_data->effect_ref (a pointer
//   to the host's record of the command in progress, valid only during the call); the basic suite
//   and host_new_handle, which take no context, find it through the calling thread's current call.
// - Records the host writes into the module's memory (PF_CheckoutResult, PF_ParamDef,
//   PF_EffectWorld) are written at the host's own sizes of them (host_internal.h), not the shared
//   declarations' sizes, so that a declaration shorter than the host's shows as a write past its end.
// - Pre-render data belongs to the module: the host never frees it itself. It calls the
//   delete_pre_render_data_func the pre-render registered with it exactly once, when it is done with
//   the data: after the smart render that used it, when a new pre-render replaces it unused, when
//   the frame is abandoned (AbandonFrame) and when the Host is destroyed. The call comes with no
//   command in progress, on the host's thread or (through an attached gate) on another thread or
//   after a later frame; the module's basic and handle suites serve it wherever it runs. Data without
//   a deletion function stays where it is (and shows in LiveHandles when it is one of the host's
//   handles).
#pragma once

#include "hostapi/pf_suites.h"
#include "hostcore/host_hooks.h"
#include "hostcore/image.h"
#include "hostcore/module.h"
#include "hostcore/worker_pool.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tilvane::hostcore {

// The error AcquireSuite answers for a suite the host does not serve or refuses ('S!Fd').
constexpr SPErr HOST_SUITE_NOT_FOUND = 0x53214664;
// The suites the host serves: handles, worlds and the three iterate suites.
constexpr size_t HOST_SERVED_SUITE_COUNT = 5;

// Rows of an iterate call are handed to the pool in chunks of at least this many pixels, and
// about HOST_CHUNKS_PER_THREAD chunks per thread, so short calls run on the calling thread and long
// ones keep every thread busy without two threads writing the same rows. Chunks are taken on
// demand; many small ones even out rows of uneven cost (the band is slower than the rest) and
// threads that other work on the machine delays.
constexpr A_long HOST_MIN_CHUNK_PIXELS = 4096;
constexpr A_long HOST_CHUNKS_PER_THREAD = 16;

// One keyframe of a parameter: a raw value at a time (`value` is the x of a point, `y` its y).
// Between keyframes sliders, angles and points are interpolated linearly and rounded to the nearest
// raw value; check boxes and popups hold the earlier keyframe's value. Before the first keyframe
// and after the last the nearest keyframe's value holds.
struct Keyframe {
	A_long time = 0;
	A_long value = 0;
	A_long y = 0;
};

// A definition as the module passed it to add_param: a byte copy of the record plus copies of the
// strings it points to (the module's pointers are kept in `def` as passed).
struct DeclaredParam {
	PF_ParamIndex index_arg = -1;  // the index argument of add_param (-1 appends)
	PF_ParamDef def{};
	std::string name;            // def.name up to its first 0, at most 32 bytes
	std::string popup_choices;   // *u.pd.u.namesptr for popups
	std::string checkbox_label;  // *u.bd.u.nameptr for check boxes
};

// How a host renders a frame: the classic render call, or the smart pre-render and render pair.
enum class RenderPath { CLASSIC, SMART };

// What Host::RenderFrame did.
struct FrameResult {
	PF_Err err = PF_Err_NONE;
	PF_Cmd cmd = PF_Cmd_RENDER;  // the last command sent (the failing one when err is set)
	bool drawn = true;           // false: the pre-render produced nothing and the output was cleared
};

// A command's name as messages show it ("PF_Cmd_RENDER"); "command" for one the host does not send.
const char* CommandName(PF_Cmd cmd);

struct CallRecord;
struct HostCallbacks;

class Host {
public:
	Host();  // without a module: commands throw std::logic_error; CallAsModule works
	explicit Host(const Module& module);  // the module must outlive the Host
	// Gives pending pre-render data back to the module (see the conventions above), tells an
	// attached observer, then frees every handle and world still alive.
	~Host();
	Host(const Host&) = delete;
	Host& operator=(const Host&) = delete;

	// ---- The records the module sees ---------------------------------------------------------------
	// Tests may change any field. Before each command the host sets inter, utils, effect_ref,
	// pica_basicP and num_params; the rest stays as left. Commands never reset out_data.
	PF_InData& InData() { return in_data_; }
	PF_OutData& OutData() { return out_data_; }
	void ResetOutData();  // all zero

	void SetTime(A_long current_time) { in_data_.current_time = current_time; }
	void SetTimeStep(A_long time_step, A_u_long time_scale);
	void SetLayerSize(A_long width, A_long height);  // also sets in_data extent_hint to (0, 0, w, h)
	void SetDownsample(A_long fx, A_long fy);        // factors >= 1; downsample_x = 1/fx
	void SetPixelAspect(A_long num, A_u_long den);
	A_long DownsampleX() const { return fx_; }
	A_long DownsampleY() const { return fy_; }

	// The layer's buffer size at the current downsampling: ceil(width / fx) by ceil(height / fy).
	A_long BufferWidth() const;
	A_long BufferHeight() const;
	// Sets the layer size from a full-resolution layer and returns its buffer at the current
	// downsampling (see Downsample in image.h).
	Image LayerBuffer(const Image& layer);

	// Threads of the iterate pool, counting the calling thread (default and 0:
	// std::thread::hardware_concurrency(); 1 runs every kernel on the calling thread).
	void SetThreads(unsigned threads);
	unsigned Threads() const { return threads_; }

	// ---- Parameters --------------------------------------------------------------------------------
	// [0] is the host's input layer; [1..] what PF_Cmd_PARAMS_SETUP declared (a new setup starts
	// the list again).
	const std::vector<DeclaredParam>& Params() const { return params_; }
	// Raw values for a parameter index, kept across setups. A value for an index that is not
	// declared is kept until it is.
	void SetParam(PF_ParamIndex index, A_long raw);
	void SetParamPoint(PF_ParamIndex index, A_long x, A_long y);
	void SetParamKeyframes(PF_ParamIndex index, std::vector<Keyframe> keys);
	void ClearParam(PF_ParamIndex index);  // back to the declared value

	// ---- Commands ----------------------------------------------------------------------------------
	// Sends any selector through MainEntry and returns its result. With params null the host passes
	// its own list, every parameter sampled at in_data current_time (params[0]->u.ld zero).
	PF_Err Send(PF_Cmd cmd, PF_ParamDef** params = nullptr, PF_LayerDef* output = nullptr,
	            void* extra = nullptr);
	PF_Err About() { return Send(PF_Cmd_ABOUT); }
	PF_Err GlobalSetup() { return Send(PF_Cmd_GLOBAL_SETUP); }
	PF_Err ParamsSetup() { return Send(PF_Cmd_PARAMS_SETUP); }

	// Classic render: params[0]->u.ld is a copy of input's world (the layer's buffer at the current
	// downsampling), output is drawn in place; its extent_hint (default the whole buffer) is the
	// area to draw. The output is not cleared first.
	PF_Err Render(const Image& input, Image& output);

	// Smart pre-render of `input`, the layer's buffer. The output request's rect defaults to the
	// layer's buffer rectangle (LayerRect); its other fields are field 0, channel mask PF_ChannelMask_ARGB and
	// preserve_rgb_of_zero_alpha true (so a module that clears it in its own request shows it).
	// Pending pre-render data from an earlier pre-render without a smart render is released first
	// (through its deletion function); the data the module returns is pending from here on, also
	// when the pre-render fails.
	PF_Err SmartPreRender(const Image& input, std::optional<PF_LRect> request = std::nullopt);
	// Smart render: passes the pending pre-render data (null if none) and releases it afterwards,
	// whatever the result. The request's rect defaults to the layer's buffer rectangle. The module
	// checks out the region buffers of the request (see the conventions above); `output`, of the
	// input's size, is written only inside the request.
	PF_Err SmartRender(const Image& input, Image& output, std::optional<PF_LRect> request = std::nullopt);
	// One frame the host's way, for every caller that renders frames (the render command's effect
	// host, the plug-in shells, tests, benchmarks and the fuzzer). `input` is the layer's buffer at
	// the current downsampling (LayerBuffer, or the caller's own of that size), `output` a buffer of
	// its size, which need not be cleared: what the module does not draw the host clears.
	// - CLASSIC: the render call (Render); `request` is not used.
	// - SMART: the pre-render with the request (default the layer's buffer rectangle); when it fails,
	//   the frame is abandoned (its data released). When its result rectangle is empty (the
	//   transition is complete, or the request misses the layer), the frame is abandoned and the
	//   output cleared inside the request, with no smart render: the module draws nothing of it.
	//   Otherwise the smart render with the same request, which releases the data after.
	// The result names the last command sent: the failing one when err is set.
	FrameResult RenderFrame(RenderPath path, const Image& input, Image& output,
	                        std::optional<PF_LRect> request = std::nullopt);
	// RenderFrame's smart path, its error alone.
	PF_Err SmartFrame(const Image& input, Image& output, std::optional<PF_LRect> request = std::nullopt) {
		return RenderFrame(RenderPath::SMART, input, output, request).err;
	}
	// (origin_x, origin_y, origin_x + width, origin_y + height) of the image's world, the end
	// saturated to the 32-bit range.
	static PF_LRect LayerRect(const Image& layer);
	// The last pre-render's PF_PreRenderOutput as the module left it.
	const PF_PreRenderOutput& PreRenderOutput() const { return pre_render_output_; }
	// Drops the frame in progress: pending pre-render data is released as after a smart render.
	void AbandonFrame() { ReleasePendingPreRender(); }
	bool PreRenderDataPending() const { return pending_.data != nullptr; }
	// Deletion functions called since the Host was made.
	A_long PreRenderDataDeleted() const { return pre_render_data_deleted_.load(std::memory_order_relaxed); }

	// ---- Resources -------------------------------------------------------------------------------
	A_long LiveHandles() const;   // handles created and not yet disposed
	A_long HandlesCreated() const;  // handles created since the Host was made
	// host_dispose_handle calls with a handle that is not (or no longer) alive, such as a second
	// dispose of the same handle; they are otherwise ignored.
	A_long StaleDisposals() const;

protected:
	// Attaches a testing layer (see host_hooks.h); the hooks must outlive the Host's destructor.
	void AttachHooks(const HostHooks& hooks) { hooks_ = hooks; }
	// Runs `body` in MainEntry's place with the same call set-up (effect_ref, suites, callbacks),
	// for driving the host's callbacks directly. Returns body's result.
	PF_Err CallAsModule(const std::function<PF_Err(PF_InData*, PF_OutData*)>& body);

private:
	friend struct HostCallbacks;
	friend class PreRenderDeletion;

	struct HandleBlock;
	struct PendingPreRender {
		void* data = nullptr;
		PF_DeletePreRenderDataFunc delete_func = nullptr;
	};

	PF_Err Dispatch(CallRecord& call, PF_ParamDef** params, PF_LayerDef* output, void* extra);
	void PrepareCall(CallRecord& call);
	void BuildParamList(CallRecord& call);
	PF_ParamDef Sample(PF_ParamIndex index, A_long time, const PF_EffectWorld* layer) const;
	PF_RenderRequest MakeRequest(const PF_LRect& rect) const;
	void ReleasePendingPreRender();
	WorkerPool& Pool();

	const Module* module_ = nullptr;
	HostHooks hooks_;
	PF_InData in_data_{};
	PF_OutData out_data_{};
	PF_UtilCallbacks utils_{};
	SPBasicSuite basic_{};
	PF_PreRenderCallbacks pre_render_cb_{};
	PF_SmartRenderCallbacks smart_render_cb_{};
	A_long fx_ = 1;
	A_long fy_ = 1;

	std::vector<DeclaredParam> params_;
	// The params[] array of the command in progress (built by the host when the caller passes none).
	std::vector<PF_ParamDef> param_values_;
	std::vector<PF_ParamDef*> param_pointers_;
	std::map<PF_ParamIndex, std::vector<Keyframe>> values_;  // sorted by time

	PF_PreRenderOutput pre_render_output_{};
	PendingPreRender pending_;
	std::atomic<A_long> pre_render_data_deleted_{0};  // deletions may run on other threads

	unsigned threads_ = 0;
	std::unique_ptr<WorkerPool> pool_;  // made on first use

	// Suite counts and handles may be touched from kernels on pool threads.
	mutable std::mutex mutex_;
	// Acquisitions and releases of each suite the host serves, in the order of its table; a
	// release beyond the acquisitions is answered with an error.
	struct SuiteUse {
		int acquired = 0;
		int released = 0;
	};
	std::array<SuiteUse, HOST_SERVED_SUITE_COUNT> suite_uses_{};
	std::unordered_map<PF_Handle, std::unique_ptr<HandleBlock>> handles_;
	A_long handles_created_ = 0;
	A_long stale_disposals_ = 0;
	std::unordered_map<void*, std::unique_ptr<Image>> new_worlds_;  // PF_NewWorld, by data pointer
};

}  // namespace tilvane::hostcore
