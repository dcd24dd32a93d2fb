// libmlttilvane.so's one entry point: MLT registers the transition `tilvane` and its description,
// which it reads from $MLT_DATA/tilvane/transition_tilvane.yml when asked (melt -query).
#include "mlt/transition/transition.h"

#include <framework/mlt.h>

#include <cstdio>
#include <string>

namespace {

mlt_properties Describe(mlt_service_type, const char*, void* file_name) {
	const char* data = mlt_environment("MLT_DATA");
	if (!data) return nullptr;
	const std::string path = std::string(data) + "/tilvane/" + static_cast<const char*>(file_name);
	// MLT's YAML reader answers an empty description for a missing file; none is clearer.
	if (FILE* f = std::fopen(path.c_str(), "r")) {
		std::fclose(f);
		return mlt_properties_parse_yaml(path.c_str());
	}
	return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
	MLT_REGISTER(mlt_service_transition_type, "tilvane", tilvane::mlt::MakeTransition);
	MLT_REGISTER_METADATA(mlt_service_transition_type, "tilvane", Describe,
	                      const_cast<char*>("transition_tilvane.yml"));
}
