// Module: entry-point lookup and the recording registration callback.
#include "hostcore/module.h"

#include <string_view>
#include <utility>

namespace tilvane::hostcore {
namespace {

// The registration in progress on this thread. The callback records through it rather than
// through the plug-in data pointer, so a module that passes back a wrong pointer is recorded,
// not followed.
struct Recorder {
	PF_Err callback_result;
	RegistrationResult* result;
};
thread_local Recorder* t_recorder = nullptr;

std::optional<std::string> Copy(const A_u_char* s) {
	if (!s) return std::nullopt;
	return std::string(reinterpret_cast<const char*>(s));
}

PF_Err RecordRegistration(PF_PluginDataPtr inPtr, const A_u_char* inNameZ, const A_u_char* inMatchNameZ,
                          const A_u_char* inCategoryZ, const A_u_char* inEntryPointNameZ, A_long inkind,
                          A_long inApiVersionMajor, A_long inApiVersionMinor, A_long inReservedInfo,
                          const A_u_char* inSupportURLZ) {
	Recorder* recorder = t_recorder;
	if (!recorder) return PF_Err_BAD_CALLBACK_PARAM;  // called outside Register()
	RegistrationCall call;
	call.plugin_data = inPtr;
	call.name = Copy(inNameZ);
	call.match_name = Copy(inMatchNameZ);
	call.category = Copy(inCategoryZ);
	call.entry_point = Copy(inEntryPointNameZ);
	call.kind = inkind;
	call.api_major = inApiVersionMajor;
	call.api_minor = inApiVersionMinor;
	call.reserved_info = inReservedInfo;
	call.support_url = Copy(inSupportURLZ);
	recorder->result->calls.push_back(std::move(call));
	return recorder->callback_result;
}

// Module code in this binary: its symbols are the two entry points it was made from.
class InProcessModule : public ModuleLoader {
public:
	InProcessModule(PF_MainEntryFunc main_entry, PF_PluginDataEntryFunc2 plugin_data_entry, std::string name)
	    : main_entry_(main_entry), plugin_data_entry_(plugin_data_entry), name_(std::move(name)) {}

	void* Symbol(const char* name) const override {
		const std::string_view wanted = name ? name : "";
		if (wanted == "MainEntry") return reinterpret_cast<void*>(main_entry_);
		if (wanted == "PluginDataEntryFunction2") return reinterpret_cast<void*>(plugin_data_entry_);
		return nullptr;
	}
	std::vector<uint8_t> PiplBytes() const override {
		throw ModuleError("'" + name_ + "': a module linked into the program has no PiPL file");
	}
	const std::string& Path() const override { return name_; }

private:
	PF_MainEntryFunc main_entry_;
	PF_PluginDataEntryFunc2 plugin_data_entry_;
	std::string name_;
};

}  // namespace

Module::Module(PF_MainEntryFunc main_entry, PF_PluginDataEntryFunc2 plugin_data_entry, const std::string& name)
    : loader_(std::make_unique<InProcessModule>(main_entry, plugin_data_entry, name)),
      main_entry_(main_entry),
      plugin_data_entry_(plugin_data_entry) {
	if (!main_entry_) throw ModuleError("'" + name + "': no MainEntry given");
	if (!plugin_data_entry_) throw ModuleError("'" + name + "': no PluginDataEntryFunction2 given");
}

Module::Module(const std::string& path) : loader_(OpenModule(path)) {
	main_entry_ = reinterpret_cast<PF_MainEntryFunc>(loader_->Symbol("MainEntry"));
	plugin_data_entry_ =
	    reinterpret_cast<PF_PluginDataEntryFunc2>(loader_->Symbol("PluginDataEntryFunction2"));
	if (!main_entry_) throw ModuleError("'" + path + "': the module exports no MainEntry");
	if (!plugin_data_entry_) {
		throw ModuleError("'" + path + "': the module exports no PluginDataEntryFunction2");
	}
}

RegistrationResult Module::Register(PF_Err callback_result) const {
	RegistrationResult result;
	// Any distinct address will do; the module must hand it back unchanged.
	result.plugin_data = reinterpret_cast<PF_PluginDataPtr>(&result);
	Recorder recorder{callback_result, &result};
	Recorder* const outer = t_recorder;
	t_recorder = &recorder;
	struct Restore {
		Recorder* outer;
		~Restore() { t_recorder = outer; }
	} restore{outer};
	result.returned =
	    plugin_data_entry_(result.plugin_data, RecordRegistration, nullptr, "tilvane-hostcore", "1.0");
	return result;
}

}  // namespace tilvane::hostcore
