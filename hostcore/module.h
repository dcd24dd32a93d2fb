// An effect module, loaded from a file or linked into the binary: its two entry points, its PiPL
// bytes, and registration through PluginDataEntryFunction2 with a callback that records what the
// module registers.
#pragma once

#include "hostcore/module_loader.h"
#include "hostapi/pf_effect.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::hostcore {

// The ten arguments of one call of the registration callback. Strings are copied during the call;
// a null string from the module is recorded as std::nullopt.
struct RegistrationCall {
	PF_PluginDataPtr plugin_data = nullptr;  // as the module passed it back
	std::optional<std::string> name;
	std::optional<std::string> match_name;
	std::optional<std::string> category;
	std::optional<std::string> entry_point;
	A_long kind = 0;
	A_long api_major = 0;
	A_long api_minor = 0;
	A_long reserved_info = 0;
	std::optional<std::string> support_url;
};

struct RegistrationResult {
	PF_Err returned = PF_Err_NONE;          // what PluginDataEntryFunction2 returned
	PF_PluginDataPtr plugin_data = nullptr;  // the pointer the host passed in
	std::vector<RegistrationCall> calls;     // one entry per callback call, in order
};

// Owns the loaded module. Thread-safe to share between Hosts: it is not modified after loading.
class Module {
public:
	// Throws ModuleError when the module cannot be loaded or lacks either entry point.
	explicit Module(const std::string& path);
	// Module code linked into this binary, by its two entry points; `name` stands for the path in
	// messages (Path()). Such a module has no PiPL file: PiplBytes throws ModuleError. Throws
	// ModuleError when either entry point is null.
	Module(PF_MainEntryFunc main_entry, PF_PluginDataEntryFunc2 plugin_data_entry, const std::string& name);

	PF_MainEntryFunc MainEntry() const { return main_entry_; }
	PF_PluginDataEntryFunc2 PluginDataEntry() const { return plugin_data_entry_; }
	const std::string& Path() const { return loader_->Path(); }

	// The PiPL bytes (see ModuleLoader::PiplBytes); throws ModuleError.
	std::vector<uint8_t> PiplBytes() const { return loader_->PiplBytes(); }

	// Calls PluginDataEntryFunction2 with a recording callback that answers every call with
	// `callback_result`. The basic suite, host name and version passed are null, "tilvane-hostcore"
	// and "1.0".
	RegistrationResult Register(PF_Err callback_result = PF_Err_NONE) const;

private:
	std::unique_ptr<ModuleLoader> loader_;
	PF_MainEntryFunc main_entry_ = nullptr;
	PF_PluginDataEntryFunc2 plugin_data_entry_ = nullptr;
};

}  // namespace tilvane::hostcore
