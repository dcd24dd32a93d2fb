// The seams through which a testing layer watches the host and changes its answers: an observer of
// every callback, a fault policy and a gate for the calls into the module. The core calls them only
// when one is attached (Host::AttachHooks); callers that render attach none and pay one null check
// per callback.
#pragma once

#include "hostapi/pf_suites.h"

#include <functional>

namespace tilvane::hostcore {

class Host;

// One hand-back of pre-render data to the module: its deletion function, called once by Run on
// whichever thread runs it, with the host's suites at hand there and no command in progress. The
// host that made it must outlive it.
class PreRenderDeletion {
public:
	PreRenderDeletion(Host* host, PF_DeletePreRenderDataFunc func, void* data) : host_(host), func_(func), data_(data) {}
	// `call`, when given, makes the call into the module (a gate of its own); otherwise it is direct.
	void Run(const std::function<void(PF_DeletePreRenderDataFunc, void*)>& call = {}) const;

private:
	Host* host_;
	PF_DeletePreRenderDataFunc func_;
	void* data_;
};

struct ParamCheckout {
	PF_ParamIndex index;
	A_long what_time;
	A_long time_step;
	A_u_long time_scale;
	PF_Err result;
};

// One cb->checkout_layer of a smart pre-render, with the host's answer.
struct LayerCheckout {
	PF_ParamIndex index;
	A_long checkout_id;
	PF_RenderRequest request;  // as the module asked
	A_long what_time;
	A_long time_step;
	A_u_long time_scale;
	PF_CheckoutResult result;  // as answered (zero when the call failed)
	PF_Err err;
};

struct IterateCall {
	PF_PixelFormat format;  // of the suite called: 'argb', 'ae16' or 'ae32'
	bool area_given;
	PF_LRect area;          // as passed (zero when none)
	A_long progress_base;
	A_long progress_final;
	PF_Err result;
};

struct UtilCall {
	enum Kind { COPY, FILL } kind;
	bool color_given;   // fill: a colour was passed
	PF_Pixel color;
	bool rect_given;    // fill: dst_rect; copy: src_r
	PF_LRect rect;
	bool dst_rect_given;  // copy: dst_r
	PF_LRect dst_rect;
	PF_Err result;
};

// Told of each callback the module makes, with the host's answer where there is one (IterateStarts
// comes before any kernel runs).
// Suite calls and handles may come from the iterate pool's threads: an observer that keeps records
// guards them itself.
class HostObserver {
public:
	virtual ~HostObserver() = default;
	virtual void AddParam() {}  // every call, also a failed one
	virtual void ParamCheckout(const ParamCheckout&) {}
	virtual void ParamCheckin() {}
	virtual void LayerCheckout(const LayerCheckout&) {}
	virtual void PixelCheckout(A_long /*checkout_id*/) {}
	virtual void PixelCheckin(A_long /*checkout_id*/) {}
	virtual void OutputCheckout() {}
	virtual void GuidMixIn() {}
	// On the calling thread, before any kernel runs: the refcon and the kernel the module passed.
	virtual void IterateStarts(const void* /*refcon*/, const void* /*kernel*/) {}
	virtual void Iterate(const IterateCall&) {}
	virtual void Util(const UtilCall&) {}
	virtual void SuiteAcquire(const char* /*name*/, int32_t /*version*/, bool /*served*/) {}
	virtual void SuiteRelease(const char* /*name*/, int32_t /*version*/) {}
	// From the Host's destructor, after pending pre-render data went back to the module, with the
	// number of the host's handles still alive, before the host frees them.
	virtual void Destroying(A_long /*live_handles*/) {}
};

// Answers that replace the host's own. Each PF_Err answer is returned to the module in place of
// the host's work when it is not PF_Err_NONE.
class HostFaultPolicy {
public:
	virtual ~HostFaultPolicy() = default;
	virtual bool RefusesSuite(const char* /*name*/) { return false; }
	virtual bool WithholdsBasicSuite() { return false; }  // in_data->pica_basicP null
	virtual PF_Err AddParam(int /*nth_of_command*/) { return PF_Err_NONE; }  // 1-based
	// May throw, to show what the module makes of an exception that reaches it from a callback.
	virtual PF_Err CheckoutParam(PF_ParamIndex /*index*/) { return PF_Err_NONE; }
	virtual PF_Err CheckoutLayer() { return PF_Err_NONE; }
	virtual PF_Err CheckoutLayerPixels(bool* /*null_world*/) { return PF_Err_NONE; }
	virtual PF_Err CheckoutOutput(bool* /*null_world*/) { return PF_Err_NONE; }
	virtual bool NewHandleFails() { return false; }
	virtual bool LockHandleFails() { return false; }
	virtual PF_Err Iterate() { return PF_Err_NONE; }
	virtual PF_Err Copy() { return PF_Err_NONE; }
	virtual PF_Err Fill() { return PF_Err_NONE; }
	// The smart render's output region before the module sees it: the host leaves it as it is (the
	// real host does not clear it either); a policy may fill it, so that a pixel the module fails
	// to write shows.
	virtual void UnwrittenOutput(PF_EffectWorld* /*output*/) {}
	// True with *format set: PF_GetPixelFormat answers it instead of the world's format.
	virtual bool PixelFormatAnswer(PF_PixelFormat* /*format*/) { return false; }
};

// How the host calls into the module's code, for a gate that checks the calling convention, and
// when and where it hands pre-render data back.
class ModuleGate {
public:
	virtual ~ModuleGate() = default;
	virtual PF_Err MainEntry(PF_MainEntryFunc entry, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
	                         PF_ParamDef** params, PF_LayerDef* output, void* extra) {
		return entry(cmd, in_data, out_data, params, output, extra);
	}
	// Runs the deletion now, later or on another thread.
	virtual void DeletePreRenderData(const PreRenderDeletion& deletion) { deletion.Run(); }
	// Runs every deletion still held back; called by the Host's destructor before it counts what the
	// module left behind and frees its handles.
	virtual void FinishDeletions() {}
};

// What a testing layer attaches; any of them may be null.
struct HostHooks {
	HostObserver* observer = nullptr;
	HostFaultPolicy* faults = nullptr;
	ModuleGate* gate = nullptr;
};

}  // namespace tilvane::hostcore
