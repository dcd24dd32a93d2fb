// The module loader on POSIX systems: dlopen/dlsym, and the PiPL bytes from the file the build
// writes beside the module.
#include "hostcore/module_loader.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>

namespace tilvane::hostcore {
namespace {

// `dir/Tilvane.so` -> `dir/Tilvane.pipl`; a dot in a directory name is not an extension.
std::string PiplPathFor(const std::string& module_path) {
	const size_t slash = module_path.find_last_of('/');
	const size_t dot = module_path.find_last_of('.');
	const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
	return (has_extension ? module_path.substr(0, dot) : module_path) + ".pipl";
}

class DlopenModule final : public ModuleLoader {
public:
	explicit DlopenModule(const std::string& path) : path_(path) {
		// RTLD_LOCAL: two modules loaded side by side never see each other's symbols.
		handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!handle_) {
			const char* reason = dlerror();
			throw ModuleError("'" + path + "': cannot load module: " + (reason ? reason : "unknown error"));
		}
	}
	~DlopenModule() override { dlclose(handle_); }
	DlopenModule(const DlopenModule&) = delete;
	DlopenModule& operator=(const DlopenModule&) = delete;

	void* Symbol(const char* name) const override { return dlsym(handle_, name); }

	std::vector<uint8_t> PiplBytes() const override {
		const std::string pipl_path = PiplPathFor(path_);
		std::ifstream file(pipl_path, std::ios::binary);
		if (!file) throw ModuleError("'" + pipl_path + "': cannot open the module's PiPL");
		std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
		if (file.bad()) throw ModuleError("'" + pipl_path + "': cannot read the module's PiPL");
		return bytes;
	}

	const std::string& Path() const override { return path_; }

private:
	std::string path_;
	void* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<ModuleLoader> OpenModule(const std::string& path) {
	return std::make_unique<DlopenModule>(path);
}

}  // namespace tilvane::hostcore
