// The testing layer over the host core: a Host that records what the module did through it
// (HostLog), injects faults (HostFaults), routes the calls into the module through a gate
// (ModuleCalls) and offers the test hooks. Linked by tests, benchmarks and the fuzzer only; the
// core it attaches to knows it only through host_hooks.h.
#pragma once

#include "hostcore/host.h"
#include "hostcore/host_hooks.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tilvane::host_testing {

using hostcore::IterateCall;
using hostcore::LayerCheckout;
using hostcore::ParamCheckout;
using hostcore::UtilCall;

struct SuiteCount {
	int acquired = 0;
	int released = 0;
	int refused = 0;  // requests answered with an error (served name at this version or not)
};

// What the module did through the host since the TestHost was made or the log last cleared.
struct HostLog {
	int add_param_calls = 0;  // including failed ones
	std::vector<ParamCheckout> param_checkouts;
	int param_checkins = 0;
	std::vector<LayerCheckout> layer_checkouts;
	std::vector<A_long> pixel_checkouts;  // checkout ids of cb->checkout_layer_pixels
	std::vector<A_long> pixel_checkins;
	int output_checkouts = 0;
	int guid_mix_ins = 0;
	std::vector<IterateCall> iterate_calls;
	std::vector<UtilCall> util_calls;
	std::map<std::pair<std::string, int32_t>, SuiteCount> suites;  // by name and version
};

// Faults the host injects; all off by default.
struct HostFaults {
	std::set<std::string> refused_suites;  // AcquireSuite answers HOST_SUITE_NOT_FOUND and null
	bool no_basic_suite = false;           // in_data->pica_basicP is null
	int add_param_fail_at = 0;             // the Nth add_param of a command fails (1-based, 0: none)
	PF_Err add_param_error = PF_Err_OUT_OF_MEMORY;
	PF_Err checkout_param_error = PF_Err_NONE;  // non-zero: checkout_param fails, definition zeroed
	PF_ParamIndex checkout_param_index = -1;    // the index that fails (-1: every index)
	PF_Err checkout_layer_error = PF_Err_NONE;
	PF_Err checkout_layer_pixels_error = PF_Err_NONE;
	bool checkout_layer_pixels_null = false;  // success with a null world
	PF_Err checkout_output_error = PF_Err_NONE;
	bool checkout_output_null = false;  // success with a null world
	bool new_handle_null = false;
	bool lock_handle_null = false;
	PF_Err iterate_error = PF_Err_NONE;  // iterate returns it without calling the kernel
	PF_Err copy_error = PF_Err_NONE;     // copy returns it without copying
	PF_Err fill_error = PF_Err_NONE;     // fill returns it without filling
	// Runs at the start of every checkout_param; it may throw, to show what the module makes of an
	// exception that reaches it from a host callback.
	std::function<void()> checkout_param_hook;
	// PF_GetPixelFormat answers this instead of the world's format.
	std::optional<PF_PixelFormat> pixel_format_answer;
};

// How the host calls into the module's code; each is called directly when not set. A test may
// route the calls through a gate of its own (for instance one that checks the calling convention).
// `deletion` says when and where pre-render data goes back to the module.
struct ModuleCalls {
	std::function<PF_Err(PF_MainEntryFunc entry, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
	                     PF_ParamDef** params, PF_LayerDef* output, void* extra)>
	    main_entry;
	std::function<void(PF_DeletePreRenderDataFunc func, void* pre_render_data)> delete_pre_render_data;
	enum class Deletion {
		AT_ONCE,           // on the host's thread, when the host is done with the data
		OTHER_THREAD,      // then, on a thread of its own
		AFTER_NEXT_FRAME,  // on a thread of its own, once the next frame's data is handed back too
	} deletion = Deletion::AT_ONCE;
};

// What every byte of a smart render's output region holds, inside its extent rectangle, before the
// module writes (unless TestHooks::fill_unwritten_output is off): the real host does not clear it.
constexpr uint8_t UNWRITTEN_OUTPUT_BYTE = 0x5A;

// The hooks a TestHost attaches to its core, as a base of its own so that they outlive the core's
// destructor (which reports the handles left behind).
class TestHooks : public hostcore::HostObserver, public hostcore::HostFaultPolicy, public hostcore::ModuleGate {
public:
	HostFaults faults;
	ModuleCalls module_calls;
	// Called by the destructor after pending pre-render data has been released, with the number of
	// the host's handles still alive (what the module left behind), before the host frees them.
	std::function<void(A_long live_handles)> on_destroy;
	// Called with the refcon of every iterate call before any kernel runs, on the calling thread.
	std::function<void(const void* refcon)> iterate_observer;
	// Fill the smart render's output region with UNWRITTEN_OUTPUT_BYTE before the module sees it.
	bool fill_unwritten_output = true;

	const HostLog& Log() const { return log_; }
	void ClearLog();
	bool SuitesBalanced() const;  // every suite acquired has been released as often

	// HostObserver
	void AddParam() override;
	void ParamCheckout(const hostcore::ParamCheckout& c) override;
	void ParamCheckin() override;
	void LayerCheckout(const hostcore::LayerCheckout& c) override;
	void PixelCheckout(A_long checkout_id) override;
	void PixelCheckin(A_long checkout_id) override;
	void OutputCheckout() override;
	void GuidMixIn() override;
	void IterateStarts(const void* refcon, const void* kernel) override;
	void Iterate(const IterateCall& call) override;
	void Util(const UtilCall& call) override;
	void SuiteAcquire(const char* name, int32_t version, bool served) override;
	void SuiteRelease(const char* name, int32_t version) override;
	void Destroying(A_long live_handles) override;

	// HostFaultPolicy
	bool RefusesSuite(const char* name) override;
	bool WithholdsBasicSuite() override { return faults.no_basic_suite; }
	PF_Err AddParam(int nth_of_command) override;
	PF_Err CheckoutParam(PF_ParamIndex index) override;
	PF_Err CheckoutLayer() override { return faults.checkout_layer_error; }
	PF_Err CheckoutLayerPixels(bool* null_world) override;
	PF_Err CheckoutOutput(bool* null_world) override;
	bool NewHandleFails() override { return faults.new_handle_null; }
	bool LockHandleFails() override { return faults.lock_handle_null; }
	PF_Err Iterate() override { return faults.iterate_error; }
	PF_Err Copy() override { return faults.copy_error; }
	PF_Err Fill() override { return faults.fill_error; }
	bool PixelFormatAnswer(PF_PixelFormat* format) override;
	void UnwrittenOutput(PF_EffectWorld* output) override;

	// ModuleGate
	PF_Err MainEntry(PF_MainEntryFunc entry, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
	                 PF_ParamDef** params, PF_LayerDef* output, void* extra) override;
	void DeletePreRenderData(const hostcore::PreRenderDeletion& deletion) override;
	void FinishDeletions() override;

private:
	void RunOnOtherThread(const std::vector<hostcore::PreRenderDeletion>& deletions);
	std::vector<hostcore::PreRenderDeletion> deferred_;  // AFTER_NEXT_FRAME: waiting for the next

	SuiteCount& CountOf(const char* name, int32_t version);  // under mutex_

	// Suite calls may come from kernels on the iterate pool's threads.
	mutable std::mutex mutex_;
	HostLog log_;
};

// A core Host with the testing layer attached.
class TestHost : public TestHooks, public hostcore::Host {
public:
	TestHost();
	explicit TestHost(const hostcore::Module& module);  // the module must outlive the host
	using Host::CallAsModule;
};

}  // namespace tilvane::host_testing
