// Runs under Wine: Tilvane.aex's version resource read back as Windows' file properties read it
// (GetFileVersionInfo, VerQueryValue) and checked against the module's identity and against what the
// loaded module itself reports in global setup and its about text.
// Usage: windows_version_resource_tests <Tilvane.aex> [gtest flags]
#include "hostcore/host.h"
#include "hostcore/module.h"
#include "resources/plugin_identity.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tilvane::hostcore;

std::string g_module_path;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Narrow(const std::wstring& text) {
	std::string out;
	for (wchar_t c : text) out += c < 0x80 ? char(c) : '?';
	return out;
}

// The whole version block of the file, as Explorer's Details tab gets it.
std::vector<BYTE> VersionBlock() {
	const std::wstring path = Wide(g_module_path);
	DWORD handle = 0;
	const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
	if (size == 0) throw std::runtime_error("no version resource in " + g_module_path);
	std::vector<BYTE> block(size);
	if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
		throw std::runtime_error("GetFileVersionInfo failed on " + g_module_path);
	return block;
}

// A string of the English (United States), Unicode table; nullopt when the key is absent.
std::optional<std::string> StringValue(std::vector<BYTE>& block, const char* key) {
	const std::wstring query = L"\\StringFileInfo\\040904B0\\" + Wide(key);
	void* value = nullptr;
	UINT length = 0;  // in characters, with the terminating null
	if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || !value) return std::nullopt;
	const std::wstring text(static_cast<const wchar_t*>(value));
	if (length != text.size() + 1) return "<length " + std::to_string(length) + " for " + Narrow(text) + ">";
	return Narrow(text);
}

TEST(WindowsVersionResource, FixedPartCarriesTheEffectVersion) {
	std::vector<BYTE> block = VersionBlock();
	VS_FIXEDFILEINFO* fixed = nullptr;
	UINT size = 0;
	ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
	ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
	EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
	// 1.7.0.0 as two 32-bit halves: major << 16 | minor, bug fix << 16 | build.
	EXPECT_EQ(fixed->dwFileVersionMS, 0x00010007u);
	EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);
	EXPECT_EQ(fixed->dwProductVersionMS, 0x00010007u);
	EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
	EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a release: no debug or pre-release flag";
	EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
	EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
	EXPECT_EQ(fixed->dwFileDateMS, 0u) << "no build time";
	EXPECT_EQ(fixed->dwFileDateLS, 0u) << "no build time";

	// The same version the module declares in global setup (and its PiPL's eVER, checked elsewhere).
	const Module module(g_module_path);
	Host host(module);
	ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
	const A_u_long declared = host.OutData().my_version;
	EXPECT_EQ(declared, tilvane::EFFECT_VERSION);
	const DWORD major = (declared >> 19) & 0x7, minor = (declared >> 15) & 0xF, bug = (declared >> 11) & 0xF;
	EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
	EXPECT_EQ(fixed->dwFileVersionLS >> 16, bug);
}

TEST(WindowsVersionResource, StringsComeFromTheIdentity) {
	std::vector<BYTE> block = VersionBlock();

	// One translation: English (United States), code page 1200 (UTF-16).
	WORD* translation = nullptr;
	UINT size = 0;
	ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
	                           &size));
	ASSERT_EQ(size, 4u);
	EXPECT_EQ(translation[0], 0x0409);
	EXPECT_EQ(translation[1], 1200);

	struct Case {
		const char* key;
		std::string expected;
	};
	const Case cases[] = {
	    {"FileVersion", "1.7.0.0"},
	    {"ProductVersion", "1.7.0.0"},
	    {"ProductName", "Tilvane"},
	    {"OriginalFilename", "Tilvane.aex"},
	    {"InternalName", "Tilvane"},
	    {"FileDescription", tilvane::EFFECT_SUMMARY},
	    {"CompanyName", tilvane::COMPANY_NAME},
	    {"LegalCopyright", tilvane::EFFECT_COPYRIGHT},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.key);
		EXPECT_EQ(StringValue(block, c.key), c.expected);
	}
	EXPECT_EQ(std::string(tilvane::EFFECT_NAME), "Tilvane");
	EXPECT_EQ(std::string(tilvane::COMPANY_NAME), "Tilvane");
	EXPECT_EQ(std::string(tilvane::EFFECT_COPYRIGHT), "Copyright 2026 Tilvane. All rights reserved.");
	const std::string file_name = g_module_path.substr(g_module_path.find_last_of("/\\") + 1);
	EXPECT_EQ(file_name, "Tilvane.aex") << "OriginalFilename names the file as shipped";

	// The module's about text says the same: the description and the copyright line.
	const Module module(g_module_path);
	Host host(module);
	ASSERT_EQ(host.About(), PF_Err_NONE);
	const std::string about = host.OutData().return_msg;
	EXPECT_NE(about.find(std::string(tilvane::EFFECT_SUMMARY) + "\r" + tilvane::EFFECT_COPYRIGHT), std::string::npos)
	    << about;
}

}  // namespace

int main(int argc, char** argv) {
	testing::InitGoogleTest(&argc, argv);
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s <Tilvane.aex> [gtest flags]\n", argv[0]);
		return 2;
	}
	g_module_path = argv[1];
	return RUN_ALL_TESTS();
}
