// Shared between the Host's methods and its C callbacks: the record of the command in progress
// (what effect_ref points to) and the callback tables.
#pragma once

#include "hostcore/host.h"

#include <algorithm>
#include <cstring>

namespace tilvane::hostcore {

constexpr uint32_t CALL_RECORD_MAGIC = 0x484C4343;  // 'HLCC'
constexpr PF_Cmd CALL_AS_MODULE = -1000;            // the "command" of Host::CallAsModule

// The host's own sizes of the records it writes into memory the module provides. They equal the
// shared declarations' sizes (hostapi/pf_layout_checks.h) but are kept apart from them: a
// declaration shorter than the host's record then makes the host write past its end, as the real
// host would, where AddressSanitizer sees it.
constexpr size_t HOST_CHECKOUT_RESULT_BYTES = 76;
constexpr size_t HOST_PARAM_DEF_BYTES = 176;
constexpr size_t HOST_EFFECT_WORLD_BYTES = 120;

// Writes `value` into the module's record at `dst` as the host does: all `host_bytes` of it, any
// bytes beyond the declaration as zeros.
template <class Record>
void WriteHostRecord(void* dst, const Record& value, size_t host_bytes) {
	const size_t declared = std::min(sizeof(Record), host_bytes);
	std::memcpy(dst, &value, declared);
	if (host_bytes > declared) std::memset(static_cast<unsigned char*>(dst) + declared, 0, host_bytes - declared);
}

inline bool IsEmptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The part of `a` inside `b`; empty rectangles come out as (a.left, a.top) with no size.
inline PF_LRect Intersection(const PF_LRect& a, const PF_LRect& b) {
	const PF_LRect r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
	                    std::min(a.bottom, b.bottom)};
	return IsEmptyRect(r) ? PF_LRect{r.left, r.top, r.left, r.top} : r;
}

// The rectangle a world covers in layer coordinates, the end saturated to the 32-bit range.
inline PF_LRect WorldRect(const PF_EffectWorld& w) {
	const auto end = [](A_long origin, A_long size) { return A_long(std::min<int64_t>(int64_t(origin) + size, INT32_MAX)); };
	return {w.origin_x, w.origin_y, end(w.origin_x, w.width), end(w.origin_y, w.height)};
}

// A world over `region` (inside WorldRect(whole)) of `whole`'s pixels, as the real host hands out a
// region buffer: no copy, whole's rowbytes, origin the region's top-left, extent_hint all of it.
PF_EffectWorld RegionOf(const PF_EffectWorld& whole, const PF_LRect& region);

// Lives on the stack of the Host method that calls MainEntry, exactly as long as that call.
struct CallRecord {
	CallRecord(Host* host, PF_Cmd cmd) : host(host), cmd(cmd) {}
	CallRecord(const CallRecord&) = delete;
	CallRecord& operator=(const CallRecord&) = delete;

	uint32_t magic = CALL_RECORD_MAGIC;
	Host* host;
	PF_Cmd cmd;
	int add_param_calls = 0;               // in this command, for the fault policy
	const PF_EffectWorld* layer = nullptr;  // the input layer's buffer, if the command has one
	PF_LRect layer_region{};                // smart render: the part of it cb->checkout_layer_pixels hands out
	PF_EffectWorld layer_checkout{};        // the region world cb->checkout_layer_pixels hands out
	PF_EffectWorld output_checkout{};       // smart render: the output's region world
	PF_EffectWorld* output = nullptr;       // cb->checkout_output's answer
};

// One handle: the PF_Handle given out is &master, so the block is found from it.
struct Host::HandleBlock {
	void* master = nullptr;  // malloc'ed, `size` bytes (at least 1), zero-filled when made
	A_u_longlong size = 0;
	int locks = 0;
};

// The calling thread's current call; installed for the duration of a command (and on pool threads
// while they run its kernels), restored to the outer value afterwards.
CallRecord* CurrentCall();
class ScopedCurrentCall {
public:
	explicit ScopedCurrentCall(CallRecord* call);
	~ScopedCurrentCall();
	ScopedCurrentCall(const ScopedCurrentCall&) = delete;
	ScopedCurrentCall& operator=(const ScopedCurrentCall&) = delete;

private:
	CallRecord* outer_;
};

// The host's side of every callback, as static members so they may reach the Host's private
// records; defined in host_callbacks.cpp.
struct HostCallbacks {
	// Tables installed in every call.
	static PF_InteractCallbacks Interact();
	static PF_UtilCallbacks Utils();
	static SPBasicSuite Basic();
	static PF_PreRenderCallbacks PreRender();
	static PF_SmartRenderCallbacks SmartRender();
	// Frees one of the host's handles; false when it is not one of them.
	static bool Dispose(Host& host, PF_Handle handle);
	static void DisposeAll(Host& host);  // every handle and every world of PF_NewWorld
	static Host::HandleBlock* FindHandle(Host& host, PF_Handle handle);  // under host.mutex_
	// A fault policy's answer to PF_GetPixelFormat in place of the world's format, if it has one.
	static void AnswerPixelFormat(Host& host, PF_PixelFormat* format) {
		if (host.hooks_.faults) host.hooks_.faults->PixelFormatAnswer(format);
	}

	static PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
	static PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
	                            A_long time_step, A_u_long time_scale, PF_ParamDef* param);
	static PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param);

	static PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
	                   PF_Rect* dst_r);
	static PF_Err Fill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
	                   PF_EffectWorld* world);
	template <class Pixel>
	static PF_Err Iterate(PF_InData* in_data, A_long progress_base, A_long progress_final,
	                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
	                      PF_Err (*pix_fn)(void*, A_long, A_long, Pixel*, Pixel*), PF_EffectWorld* dst);

	static PF_Handle NewHandle(A_u_longlong size);
	static void* LockHandle(PF_Handle handle);
	static void UnlockHandle(PF_Handle handle);
	static void DisposeHandle(PF_Handle handle);
	static A_u_longlong GetHandleSize(PF_Handle handle);
	static PF_Err ResizeHandle(A_u_longlong new_size, PF_Handle* handle);

	static PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
	                       PF_PixelFormat format, PF_EffectWorld* world);
	static PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world);

	static SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
	static SPErr ReleaseSuite(const char* name, int32_t version);

	static PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
	                            const PF_RenderRequest* req, A_long what_time, A_long time_step,
	                            A_u_long time_scale, PF_CheckoutResult* checkout_result);
	static PF_Err GuidMixIn(PF_ProgPtr effect_ref, A_u_long buf_size, const void* buf);
	static PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
	static PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id);
	static PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

}  // namespace tilvane::hostcore
