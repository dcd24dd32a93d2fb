// PluginDataEntryFunction2: registers the effect through the host's callback, with the same
// identity the PiPL resource carries.
#include "entry/entry_points.h"
#include "entry/export.h"
#include "resources/plugin_identity.h"

namespace {
const A_u_char* Text(const char* s) { return reinterpret_cast<const A_u_char*>(s); }
}  // namespace

TILVANE_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr,
                                               PF_PluginDataCB2 inPluginDataCallBackPtr,
                                               SPBasicSuite*, const char*, const char*) {
	using namespace tilvane;
	return inPluginDataCallBackPtr(inPtr, Text(EFFECT_NAME), Text(EFFECT_MATCH_NAME),
	                               Text(EFFECT_CATEGORY), Text(EFFECT_ENTRY_POINT), EFFECT_KIND,
	                               EFFECT_API_MAJOR, EFFECT_API_MINOR, REGISTRATION_RESERVED_INFO,
	                               Text(EFFECT_SUPPORT_URL));
}
