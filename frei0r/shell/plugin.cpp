// The C boundary of the plug-ins: records filled from the parameter table, instances made and
// destroyed, and every exception caught here.
#include "frei0r/shell/plugin.h"

#include "frei0r/shell/params.h"
#include "resources/plugin_identity.h"

#include <cstdio>
#include <exception>
#include <new>

namespace tilvane::frei0r {
namespace {

// The handle is the Instance pointer that Construct returned; the cast checks nothing, and null
// stays null.
Instance* Of(f0r_instance_t instance) { return static_cast<Instance*>(instance); }

}  // namespace

void GetPluginInfo(const PluginDescription& plugin, f0r_plugin_info_t* info) {
	if (!info) return;
	// The record receives pointers, not copies, so the description's texts must outlive the host's
	// use of them.
	info->name = plugin.name;
	info->author = COMPANY_NAME;
	info->plugin_type = plugin.kind == PluginKind::MIXER2 ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
	info->color_model = F0R_COLOR_MODEL_RGBA8888;
	info->frei0r_version = FREI0R_MAJOR_VERSION;
	info->major_version = EFFECT_MAJOR_VERSION;
	info->minor_version = EFFECT_MINOR_VERSION;
	// Must agree with Instance::ParamCount, which bounds the indices that setting and getting
	// accept.
	info->num_params = plugin.kind == PluginKind::MIXER2 ? F0R_PARAM_COUNT : F0R_FILTER_PARAM_COUNT;
	info->explanation = plugin.explanation;
}

void GetParamInfo(const PluginDescription& plugin, f0r_param_info_t* info, int param_index) {
	const int count = plugin.kind == PluginKind::MIXER2 ? F0R_PARAM_COUNT : F0R_FILTER_PARAM_COUNT;
	// An index out of range leaves the record as the host passed it.
	if (!info || param_index < 0 || param_index >= count) return;
	const F0rParamRow& row = F0R_PARAMS[param_index];
	info->name = row.name;
	info->type = row.type;
	info->explanation = row.explanation;
}

f0r_instance_t Construct(const PluginDescription& plugin, unsigned width, unsigned height) {
	// The Instance constructor throws for the same sizes; testing here first returns null without
	// a line on stderr.
	if (width < 1 || height < 1 || width > F0R_MAX_SIDE || height > F0R_MAX_SIDE) return nullptr;
	try {
		// The host owns the instance until it calls Destruct. If the constructor throws, new
		// releases the memory itself.
		return new Instance(plugin.kind, width, height);
	} catch (const std::exception& e) {
		std::fprintf(stderr, "%s: cannot make an instance for %ux%u frames: %s\n", plugin.name, width, height, e.what());
	} catch (...) {
		std::fprintf(stderr, "%s: cannot make an instance for %ux%u frames\n", plugin.name, width, height);
	}
	return nullptr;
}

// Null is harmless to delete. No other call may still be running on the instance, since the lock
// they take is destroyed with it.
void Destruct(f0r_instance_t instance) { delete Of(instance); }

// The instance's lock is all that can throw here (std::system_error): the call then does nothing
// (an update writes nothing and says so).
void SetParamValue(f0r_instance_t instance, f0r_param_t param, int param_index) {
	if (!instance) return;
	try {
		Of(instance)->SetParamValue(param, param_index);
	} catch (...) {
	}
}

void GetParamValue(f0r_instance_t instance, f0r_param_t param, int param_index) {
	if (!instance) return;
	// If the lock throws, the host's variable stays unwritten.
	try {
		Of(instance)->GetParamValue(param, param_index);
	} catch (...) {
	}
}

void Update(f0r_instance_t instance, double time, const uint32_t* in1, const uint32_t* in2, uint32_t* out) {
	Instance* self = Of(instance);
	// A missing in2 matters only to the mixer, which composites over it; the filter may be given
	// null.
	if (!self || !in1 || !out || (self->Kind() == PluginKind::MIXER2 && !in2)) return;
	try {
		// Instance::Update handles a failed render itself by passing the input through, so the
		// handlers below see only what escapes that.
		self->Update(time, in1, in2, out);
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tilvane: frame not rendered: %s\n", e.what());
	} catch (...) {
		std::fprintf(stderr, "tilvane: frame not rendered\n");
	}
}

}  // namespace tilvane::frei0r
