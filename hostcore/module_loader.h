// Loading an effect module by path: the one seam between the host core and the platform's
// dynamic loader. Each platform defines OpenModule in its own file (dlopen here; LoadLibrary on
// Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilvane::hostcore {

// A module that cannot be opened, lacks an entry point or has no readable PiPL. The message names
// the path and the reason.
struct ModuleError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

// An opened module. It stays loaded for the loader's lifetime; pointers from Symbol() are valid
// until the loader is destroyed.
class ModuleLoader {
public:
	virtual ~ModuleLoader() = default;

	// The address of an exported symbol, or null when the module does not export it.
	virtual void* Symbol(const char* name) const = 0;

	// The module's PiPL bytes as the host reads them: on Windows the "PIPL" resource id 16000,
	// language 1033; elsewhere the file beside the module, `<path without extension>.pipl`.
	// Throws ModuleError when they cannot be read.
	virtual std::vector<uint8_t> PiplBytes() const = 0;

	virtual const std::string& Path() const = 0;
};

// Opens the module at `path`; throws ModuleError on failure. Defined once per platform.
std::unique_ptr<ModuleLoader> OpenModule(const std::string& path);

}  // namespace tilvane::hostcore
