// Suite handler: the name and version of every suite the module acquires, and their release.
#include "host/suite_handler.h"

#include "host/host_error.h"

namespace tilvane {
namespace {

// Pairs each slot with the name and version that both acquiring and releasing pass to the host, so
// the two calls match. Acquire fills a slot on success, and the destructor releases the filled
// ones.
struct SuiteName {
	const char* name;
	int32_t version;
};

// Indexed by Slot, so the rows must keep that enum's order.
constexpr SuiteName SUITE_NAMES[] = {
    {kPFHandleSuite, kPFHandleSuiteVersion1},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
};

}  // namespace

SuiteHandler::SuiteHandler(SPBasicSuite* basic) : basic_(basic) {
	if (!basic_) ThrowHostError(PF_Err_BAD_CALLBACK_PARAM);
}

SuiteHandler::~SuiteHandler() {
	for (int slot = 0; slot < SLOT_COUNT; ++slot) {
		if (suites_[slot]) basic_->ReleaseSuite(SUITE_NAMES[slot].name, SUITE_NAMES[slot].version);
	}
}

const void* SuiteHandler::Acquire(Slot slot) {
	const void* suite = nullptr;
	const SPErr err = basic_->AcquireSuite(SUITE_NAMES[slot].name, SUITE_NAMES[slot].version, &suite);
	if (err != kSPNoError || !suite) ThrowHostError(PF_Err_BAD_CALLBACK_PARAM);
	// Stored only after the check, so a refused suite is never released.
	suites_[slot] = suite;
	return suite;
}

}  // namespace tilvane
