// Build tool: writes the module's PiPL bytes and the resource script that compiles them and the
// version resource into the Windows module. Usage: tilvane_pipl_gen <out.pipl> <out.rc>
#include "resources/pipl.h"
#include "resources/version_resource.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
	const std::string tmp = path + ".tmp";
	{
		std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
		if (!f.write(static_cast<const char*>(data), std::streamsize(size)) || !f.flush()) return false;
	}
	return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s <out.pipl> <out.rc>\n", argv[0]);
		return 2;
	}
	std::vector<uint8_t> bytes;
	std::string rc;
	try {
		bytes = tilvane::pipl::Serialize(tilvane::pipl::EffectProperties());
		rc = tilvane::pipl::ResourceScript(bytes) + "\n" + tilvane::version_resource::ResourceScript();
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tilvane_pipl_gen: %s\n", e.what());
		return 1;
	}
	if (!WriteFile(argv[1], bytes.data(), bytes.size()) || !WriteFile(argv[2], rc.data(), rc.size())) {
		std::fprintf(stderr, "tilvane_pipl_gen: cannot write %s or %s\n", argv[1], argv[2]);
		return 1;
	}
	return 0;
}
