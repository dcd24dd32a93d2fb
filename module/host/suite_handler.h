// Acquires host suites by name and version on first use, caches them, and releases every one it
// acquired when it goes out of scope (on return and while an exception unwinds).
#pragma once

#include "hostapi/pf_suites.h"

namespace tilvane {

class SuiteHandler {
public:
	// A null basic suite throws PF_Err_BAD_CALLBACK_PARAM.
	explicit SuiteHandler(SPBasicSuite* basic);
	~SuiteHandler();
	SuiteHandler(const SuiteHandler&) = delete;
	SuiteHandler& operator=(const SuiteHandler&) = delete;

	// Each throws PF_Err_BAD_CALLBACK_PARAM when the host refuses the suite.
	const PF_HandleSuite1* HandleSuite1() { return Get<PF_HandleSuite1>(HANDLE_1); }
	const PF_Iterate8Suite1* Iterate8Suite1() { return Get<PF_Iterate8Suite1>(ITERATE8_1); }
	const PF_iterate16Suite1* Iterate16Suite1() { return Get<PF_iterate16Suite1>(ITERATE16_1); }
	const PF_iterateFloatSuite1* IterateFloatSuite1() { return Get<PF_iterateFloatSuite1>(ITERATE_FLOAT_1); }

private:
	enum Slot { HANDLE_1, ITERATE8_1, ITERATE16_1, ITERATE_FLOAT_1, SLOT_COUNT };

	template <class Suite>
	const Suite* Get(Slot slot) {
		return static_cast<const Suite*>(suites_[slot] ? suites_[slot] : Acquire(slot));
	}
	const void* Acquire(Slot slot);

	SPBasicSuite* basic_;
	const void* suites_[SLOT_COUNT] = {};
};

}  // namespace tilvane
