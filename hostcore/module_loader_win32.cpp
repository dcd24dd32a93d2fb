// The module loader on Windows: LoadLibrary/GetProcAddress, and the PiPL read as a host reads it,
// from the module's "PIPL" resource, id 16000, language 1033.
#include "hostcore/module_loader.h"

#include "hostapi/pf_pipl.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace tilvane::hostcore {
namespace {

// The last Win32 error as text, without the trailing line break FormatMessage adds.
std::string SystemMessage(DWORD code) {
	char* text = nullptr;
	const DWORD length = FormatMessageA(
	    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
	    nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
	std::string message = length && text ? std::string(text, length) : std::string();
	if (text) LocalFree(text);
	while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
		message.pop_back();
	return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

// Paths arrive as UTF-8; the wide Win32 calls take them without the ANSI code page's losses.
std::wstring Widen(const std::string& path) {
	if (path.empty()) return {};
	const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
	if (n <= 0) throw ModuleError("'" + path + "': the path is not valid UTF-8");
	std::wstring wide(size_t(n), L'\0');
	MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), wide.data(), n);
	return wide;
}

// An absolute path with backslashes, as LoadLibraryEx needs for LOAD_WITH_ALTERED_SEARCH_PATH.
std::wstring FullPath(const std::string& path) {
	const std::wstring wide = Widen(path);
	const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
	if (n == 0) throw ModuleError("'" + path + "': cannot resolve the path: " + SystemMessage(GetLastError()));
	std::wstring full(n, L'\0');
	const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
	if (written == 0 || written >= n)
		throw ModuleError("'" + path + "': cannot resolve the path: " + SystemMessage(GetLastError()));
	full.resize(written);
	return full;
}

class Win32Module final : public ModuleLoader {
public:
	explicit Win32Module(const std::string& path) : path_(path) {
		const std::wstring full = FullPath(path);
		// No error dialogs: a missing dependency is reported here, not to a user who is not there.
		DWORD previous_mode = 0;
		SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
		// The module's own folder is searched first for what it imports, as hosts load plug-ins.
		module_ = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
		const DWORD error = GetLastError();
		SetThreadErrorMode(previous_mode, nullptr);
		if (!module_) throw ModuleError("'" + path + "': cannot load module: " + SystemMessage(error));
	}
	~Win32Module() override { FreeLibrary(module_); }
	Win32Module(const Win32Module&) = delete;
	Win32Module& operator=(const Win32Module&) = delete;

	void* Symbol(const char* name) const override {
		return reinterpret_cast<void*>(GetProcAddress(module_, name));
	}

	std::vector<uint8_t> PiplBytes() const override {
		const WORD language = WORD(PIPL_RESOURCE_LANGUAGE);
		HRSRC info = FindResourceExA(module_, PIPL_RESOURCE_TYPE, MAKEINTRESOURCEA(PIPL_RESOURCE_ID), language);
		if (!info) {
			throw ModuleError("'" + path_ + "': no " PIPL_RESOURCE_TYPE " resource " +
			                  std::to_string(PIPL_RESOURCE_ID) + " in language " +
			                  std::to_string(PIPL_RESOURCE_LANGUAGE) + ": " + SystemMessage(GetLastError()));
		}
		const DWORD size = SizeofResource(module_, info);
		HGLOBAL loaded = LoadResource(module_, info);
		// Resource memory belongs to the mapped module: it is copied, never freed.
		const void* data = loaded ? LockResource(loaded) : nullptr;
		if (!data || size == 0) {
			throw ModuleError("'" + path_ + "': cannot read the " PIPL_RESOURCE_TYPE " resource: " +
			                  SystemMessage(GetLastError()));
		}
		const auto* bytes = static_cast<const uint8_t*>(data);
		return std::vector<uint8_t>(bytes, bytes + size);
	}

	const std::string& Path() const override { return path_; }

private:
	std::string path_;
	HMODULE module_ = nullptr;
};

}  // namespace

std::unique_ptr<ModuleLoader> OpenModule(const std::string& path) {
	return std::make_unique<Win32Module>(path);
}

}  // namespace tilvane::hostcore
