// Runs under Wine: Tilvane.aex loaded by path through the Windows loader, its PIPL resource read
// with FindResourceEx and checked against what PluginDataEntryFunction2 registers and what global
// setup declares. Usage: windows_registration_tests <Tilvane.aex> <Tilvane.pipl> [gtest flags]
#include "hostcore/host.h"
#include "hostcore/module.h"
#include "hostcore/pipl.h"
#include "hostapi/pf_pipl.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string_view>

namespace {

using namespace tilvane::hostcore;

std::string g_module_path;
std::string g_pipl_path;

std::vector<uint8_t> ReadFile(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const PiplProperty& Property(const std::vector<PiplProperty>& properties, const char (&key)[5]) {
	const PiplProperty* p = FindPiplProperty(properties, PF_FourCC(key));
	if (!p) throw std::runtime_error(std::string("no PiPL property ") + key);
	return *p;
}

TEST(WindowsModule, PiplResourceAgreesWithRegistrationAndGlobalSetup) {
	const Module module(g_module_path);
	const std::vector<uint8_t> bytes = module.PiplBytes();
	// The resource as the loader reads it is the list the build generated, byte for byte.
	EXPECT_EQ(bytes, ReadFile(g_pipl_path));

	const std::vector<PiplProperty> properties = ParsePipl(bytes);
	const char* const keys[] = {"kind", "name", "catg", "8664", "ePVR", "eSVR", "eVER",
	                            "eINF", "eGLO", "eGL2", "eMNA", "aeFL", "eURL"};
	ASSERT_EQ(properties.size(), std::size(keys));
	for (size_t i = 0; i < properties.size(); ++i) {
		SCOPED_TRACE(keys[i]);
		EXPECT_EQ(FourCCText(properties[i].key), keys[i]);
		EXPECT_EQ(properties[i].vendor, PF_FourCC("8BIM"));
		EXPECT_EQ(properties[i].id, 0u);
		// A length counts the value's padding, except the lone 16-bit eINF's (2, then 2 padding bytes).
		EXPECT_EQ(properties[i].length % 4, keys[i] == std::string_view("eINF") ? 2u : 0u);
	}

	const RegistrationResult reg = module.Register();
	EXPECT_EQ(reg.returned, PF_Err_NONE);
	ASSERT_EQ(reg.calls.size(), 1u);
	const RegistrationCall& call = reg.calls[0];
	EXPECT_EQ(call.plugin_data, reg.plugin_data);

	EXPECT_EQ(PiplU32(Property(properties, "kind")), uint32_t(call.kind));
	EXPECT_EQ(FourCCText(uint32_t(call.kind)), "eFKT");
	EXPECT_EQ(PiplPascalString(Property(properties, "name")), call.name.value_or("<null>"));
	EXPECT_EQ(call.name, "Tilvane");
	EXPECT_EQ(PiplPascalString(Property(properties, "eMNA")), call.match_name.value_or("<null>"));
	EXPECT_EQ(call.match_name, "Tilvane");
	EXPECT_EQ(PiplPascalString(Property(properties, "catg")), call.category.value_or("<null>"));
	EXPECT_EQ(call.category, "$$$/MediaCore/FiltersAndEffects/Category/Transition=Transition");
	EXPECT_EQ(PiplCString(Property(properties, "8664")), call.entry_point.value_or("<null>"));
	EXPECT_EQ(call.entry_point, "MainEntry");
	EXPECT_EQ(PiplPascalString(Property(properties, "eURL")), call.support_url.value_or("<null>"));
	EXPECT_TRUE(call.support_url.has_value() && !call.support_url->empty());

	const PiplProperty& spec_version = Property(properties, "eSVR");
	EXPECT_EQ(PiplU16(spec_version, 0), call.api_major);
	EXPECT_EQ(PiplU16(spec_version, 2), call.api_minor);
	EXPECT_EQ(call.api_major, 13);
	EXPECT_EQ(call.api_minor, 28);
	const PiplProperty& pipl_version = Property(properties, "ePVR");
	EXPECT_EQ(PiplU16(pipl_version, 0), 2);
	EXPECT_EQ(PiplU16(pipl_version, 2), 0);
	EXPECT_EQ(PiplU16(Property(properties, "eINF")), 0);
	// Reserved info differs on purpose between the two forms.
	EXPECT_EQ(PiplU32(Property(properties, "aeFL")), 0u);
	EXPECT_EQ(call.reserved_info, 8);

	// The entry point the resource names is the one the DLL exports.
	const std::string file_name = g_module_path.substr(g_module_path.find_last_of("/\\") + 1);
	HMODULE loaded = GetModuleHandleA(file_name.c_str());
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded, call.entry_point->c_str())),
	          reinterpret_cast<void*>(module.MainEntry()));

	Host host(module);
	ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
	const PF_OutData& out_data = host.OutData();
	EXPECT_EQ(PiplU32(Property(properties, "eVER")), out_data.my_version);
	EXPECT_EQ(out_data.my_version, 755200u);
	EXPECT_EQ(PiplU32(Property(properties, "eGLO")), uint32_t(out_data.out_flags));
	EXPECT_EQ(uint32_t(out_data.out_flags), 0x02000040u);
	EXPECT_EQ(PiplU32(Property(properties, "eGL2")), uint32_t(out_data.out_flags2));
	EXPECT_EQ(uint32_t(out_data.out_flags2), 0x08001400u);
}

// The callback crosses the DLL boundary in the Windows x64 convention; its code must come back.
TEST(WindowsModule, RegistrationCallbackFailureComesBackUnchanged) {
	const Module module(g_module_path);
	const PF_Err codes[] = {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED, -1};
	for (const PF_Err code : codes) {
		const RegistrationResult reg = module.Register(code);
		EXPECT_EQ(reg.returned, code);
		EXPECT_EQ(reg.calls.size(), 1u);
	}
}

std::string SystemDll(const char* name) {
	char dir[MAX_PATH];
	const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
	return std::string(dir, n) + "\\" + name;
}

TEST(WindowsLoader, FailuresNameThePathAndTheReason) {
	const std::string missing = g_module_path + ".missing.aex";
	try {
		OpenModule(missing);
		ADD_FAILURE() << "a missing file opened";
	} catch (const ModuleError& e) {
		EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
		EXPECT_NE(std::string(e.what()).find("cannot load module"), std::string::npos) << e.what();
	}

	// A DLL without the resource or the entry points: the loader opens it and reports each lack.
	const std::string plain = SystemDll("version.dll");
	const std::unique_ptr<ModuleLoader> loader = OpenModule(plain);
	EXPECT_EQ(loader->Symbol("MainEntry"), nullptr);
	EXPECT_THROW(loader->PiplBytes(), ModuleError);
	EXPECT_THROW(Module{plain}, ModuleError);
}

}  // namespace

int main(int argc, char** argv) {
	testing::InitGoogleTest(&argc, argv);
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s <Tilvane.aex> <Tilvane.pipl> [gtest flags]\n", argv[0]);
		return 2;
	}
	g_module_path = argv[1];
	g_pipl_path = argv[2];
	return RUN_ALL_TESTS();
}
