// MLT's descriptions of the frei0r plug-ins (frei0r/data/mlt/*.yml), as MLT reads them, against the
// control table: every parameter in the plug-in's order, with its name, title, type, range and
// default as the plug-in declares them.
#include "frei0r/shell/params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tilvane::frei0r {
namespace {

// One "  - identifier:" entry of a description's parameter list: its "    key: value" lines and
// the "      - item" lines of its list (the shape's values).
struct YamlParam {
	std::map<std::string, std::string> fields;
	std::vector<std::string> values;
};

struct Description {
	std::map<std::string, std::string> top;  // the top level's "key: value" lines
	std::vector<YamlParam> params;
};

std::string Trimmed(const std::string& s) {
	const size_t a = s.find_first_not_of(' ');
	const size_t b = s.find_last_not_of(' ');
	return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

Description Read(const std::string& path) {
	std::ifstream in(path);
	EXPECT_TRUE(in) << "cannot read " << path;
	Description d;
	bool in_params = false;
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#') continue;
		if (line.rfind("  - identifier: ", 0) == 0) {
			d.params.emplace_back();
			d.params.back().fields["identifier"] = line.substr(16);
			in_params = true;
		} else if (in_params && line.rfind("      - ", 0) == 0) {
			d.params.back().values.push_back(line.substr(8));
		} else if (in_params && line.rfind("    ", 0) == 0 && line[4] != ' ') {
			const size_t colon = line.find(':');
			d.params.back().fields[line.substr(4, colon - 4)] = Trimmed(line.substr(colon + 1));
		} else if (line[0] != ' ') {
			const size_t colon = line.find(':');
			if (colon != std::string::npos) d.top[line.substr(0, colon)] = Trimmed(line.substr(colon + 1));
			in_params = line.rfind("parameters:", 0) == 0;
		}
	}
	return d;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The YAML types MLT gives frei0r's doubles, strings and bools.
const char* YamlType(int f0r_type) {
	switch (f0r_type) {
		case F0R_PARAM_DOUBLE: return "float";
		case F0R_PARAM_STRING: return "string";
		default: return "boolean";
	}
}

TEST(Frei0rDescriptions, EveryParameterIsTheControlTables) {
	struct Case {
		const char* file;
		const char* type;
		const char* identifier;
		int count;
	};
	const Case cases[] = {
	    {"transition_frei0r.tilvane.yml", "transition", "frei0r.tilvane", F0R_PARAM_COUNT},
	    {"filter_frei0r.tilvane_alpha.yml", "filter", "frei0r.tilvane_alpha", F0R_FILTER_PARAM_COUNT},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.file);
		const Description d = Read(std::string(TILVANE_FREI0R_DATA_DIR) + "/mlt/" + c.file);
		EXPECT_EQ(d.top.at("type"), c.type);
		EXPECT_EQ(d.top.at("identifier"), c.identifier);
		ASSERT_EQ(int(d.params.size()), c.count);
		for (int i = 0; i < c.count; ++i) {
			const F0rParamRow& row = F0R_PARAMS[i];
			const YamlParam& p = d.params[size_t(i)];
			SCOPED_TRACE(row.name);
			EXPECT_EQ(p.fields.at("identifier"), row.name);
			EXPECT_EQ(p.fields.at("type"), YamlType(row.type));
			if (i < HOST_PARAM_COUNT) {
				EXPECT_EQ(p.fields.at("title"), HostParamOf(HostParamId(i)).title);
			}
			if (row.type == F0R_PARAM_STRING) {
				ASSERT_EQ(p.values.size(), std::size(SHAPE_NAMES));
				for (size_t k = 0; k < p.values.size(); ++k) EXPECT_EQ(p.values[k], SHAPE_NAMES[k]);
				EXPECT_EQ(p.fields.at("default"), SHAPE_NAMES[F0R_SHAPE_DEFAULT - 1]);
				continue;
			}
			// frei0r's doubles and bools run from 0 to 1.
			EXPECT_EQ(Number(p.fields.at("minimum")), 0.0);
			EXPECT_EQ(Number(p.fields.at("maximum")), 1.0);
			EXPECT_NEAR(Number(p.fields.at("default")), row.dephault, 1e-15);
		}
	}
}

}  // namespace
}  // namespace tilvane::frei0r
