// The testing layer's records, faults and gate.
#include "testing/test_host.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tilvane::host_testing {

// The count of (name, version), found without building a key string once the suite has been seen:
// suites are acquired and released once per render call, and their names are too long to be kept
// inside a std::string.
SuiteCount& TestHooks::CountOf(const char* name, int32_t version) {
	for (auto& [key, count] : log_.suites) {
		if (key.second == version && key.first == name) return count;
	}
	return log_.suites[{name, version}];
}

void TestHooks::ClearLog() {
	std::lock_guard<std::mutex> lock(mutex_);
	log_ = HostLog{};
}

bool TestHooks::SuitesBalanced() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return std::all_of(log_.suites.begin(), log_.suites.end(),
	                   [](const auto& entry) { return entry.second.acquired == entry.second.released; });
}

void TestHooks::AddParam() {
	std::lock_guard<std::mutex> lock(mutex_);
	++log_.add_param_calls;
}

void TestHooks::ParamCheckout(const hostcore::ParamCheckout& c) {
	std::lock_guard<std::mutex> lock(mutex_);
	log_.param_checkouts.push_back(c);
}

void TestHooks::ParamCheckin() {
	std::lock_guard<std::mutex> lock(mutex_);
	++log_.param_checkins;
}

void TestHooks::LayerCheckout(const hostcore::LayerCheckout& c) {
	std::lock_guard<std::mutex> lock(mutex_);
	log_.layer_checkouts.push_back(c);
}

void TestHooks::PixelCheckout(A_long checkout_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	log_.pixel_checkouts.push_back(checkout_id);
}

void TestHooks::PixelCheckin(A_long checkout_id) {
	std::lock_guard<std::mutex> lock(mutex_);
	log_.pixel_checkins.push_back(checkout_id);
}

void TestHooks::OutputCheckout() {
	std::lock_guard<std::mutex> lock(mutex_);
	++log_.output_checkouts;
}

void TestHooks::GuidMixIn() {
	std::lock_guard<std::mutex> lock(mutex_);
	++log_.guid_mix_ins;
}

void TestHooks::IterateStarts(const void* refcon, const void*) {
	if (iterate_observer) iterate_observer(refcon);
}

void TestHooks::Iterate(const IterateCall& call) {
	std::lock_guard<std::mutex> lock(mutex_);
	log_.iterate_calls.push_back(call);
}

void TestHooks::Util(const UtilCall& call) {
	std::lock_guard<std::mutex> lock(mutex_);
	log_.util_calls.push_back(call);
}

void TestHooks::SuiteAcquire(const char* name, int32_t version, bool served) {
	std::lock_guard<std::mutex> lock(mutex_);
	SuiteCount& count = CountOf(name, version);
	++(served ? count.acquired : count.refused);
}

void TestHooks::SuiteRelease(const char* name, int32_t version) {
	std::lock_guard<std::mutex> lock(mutex_);
	++CountOf(name, version).released;
}

void TestHooks::Destroying(A_long live_handles) {
	if (on_destroy) on_destroy(live_handles);
}

void TestHooks::FinishDeletions() {
	if (!deferred_.empty()) RunOnOtherThread(std::exchange(deferred_, {}));
}

bool TestHooks::RefusesSuite(const char* name) {
	return !faults.refused_suites.empty() && faults.refused_suites.count(name) != 0;
}

PF_Err TestHooks::AddParam(int nth_of_command) {
	return faults.add_param_fail_at > 0 && nth_of_command == faults.add_param_fail_at ? faults.add_param_error
	                                                                                    : PF_Err_NONE;
}

PF_Err TestHooks::CheckoutParam(PF_ParamIndex index) {
	if (faults.checkout_param_hook) faults.checkout_param_hook();
	const bool fails = faults.checkout_param_error &&
	                   (faults.checkout_param_index < 0 || faults.checkout_param_index == index);
	return fails ? faults.checkout_param_error : PF_Err_NONE;
}

PF_Err TestHooks::CheckoutLayerPixels(bool* null_world) {
	*null_world = faults.checkout_layer_pixels_null;
	return faults.checkout_layer_pixels_error;
}

PF_Err TestHooks::CheckoutOutput(bool* null_world) {
	*null_world = faults.checkout_output_null;
	return faults.checkout_output_error;
}

bool TestHooks::PixelFormatAnswer(PF_PixelFormat* format) {
	if (!faults.pixel_format_answer) return false;
	*format = *faults.pixel_format_answer;
	return true;
}

// Only the pixels the module is asked to draw (the extent rectangle, inside the buffer): the rest
// keeps what the caller's image held, so that a write outside the rectangle shows as well.
void TestHooks::UnwrittenOutput(PF_EffectWorld* output) {
	if (!fill_unwritten_output) return;
	const PF_LRect& hint = output->extent_hint;
	const A_long left = std::max<A_long>(hint.left, 0), top = std::max<A_long>(hint.top, 0);
	const A_long right = std::min(hint.right, output->width), bottom = std::min(hint.bottom, output->height);
	if (left >= right || top >= bottom) return;
	const size_t pixel = hostcore::WorldPixelBytes(*output);
	for (A_long y = top; y < bottom; ++y) {
		uint8_t* row = reinterpret_cast<uint8_t*>(output->data) + size_t(y) * size_t(output->rowbytes);
		std::memset(row + size_t(left) * pixel, UNWRITTEN_OUTPUT_BYTE, size_t(right - left) * pixel);
	}
}

PF_Err TestHooks::MainEntry(PF_MainEntryFunc entry, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                            PF_ParamDef** params, PF_LayerDef* output, void* extra) {
	if (module_calls.main_entry) return module_calls.main_entry(entry, cmd, in_data, out_data, params, output, extra);
	return entry(cmd, in_data, out_data, params, output, extra);
}

void TestHooks::DeletePreRenderData(const hostcore::PreRenderDeletion& deletion) {
	switch (module_calls.deletion) {
		case ModuleCalls::Deletion::AT_ONCE: deletion.Run(module_calls.delete_pre_render_data); break;
		case ModuleCalls::Deletion::OTHER_THREAD: RunOnOtherThread({deletion}); break;
		case ModuleCalls::Deletion::AFTER_NEXT_FRAME:
			deferred_.push_back(deletion);
			if (deferred_.size() > 1) {
				// The earlier frame's data, now that a later frame is done with its own too.
				RunOnOtherThread({deferred_.front()});
				deferred_.erase(deferred_.begin());
			}
			break;
	}
}

// Joined before returning: the host's records stay its own, and the thread is a thread the host
// chose, not one it knows the module's call on.
void TestHooks::RunOnOtherThread(const std::vector<hostcore::PreRenderDeletion>& deletions) {
	std::thread([this, &deletions] {
		for (const hostcore::PreRenderDeletion& d : deletions) d.Run(module_calls.delete_pre_render_data);
	}).join();
}

TestHost::TestHost() { AttachHooks({this, this, this}); }

TestHost::TestHost(const hostcore::Module& module) : Host(module) { AttachHooks({this, this, this}); }

}  // namespace tilvane::host_testing
