// Writes Kdenlive's description of the native MLT transition `tilvane` from the control table:
//   tilvane_kdenlive_describe OUTPUT.xml
// in Kdenlive's conventions: `default` in MLT units, `min` and `max` in display units (MLT value x
// `factor`), every number keyframable ("animated"), the shape a list of its names, Reverse a
// switch. A control that follows the transition (Completion) is not described: Kdenlive writes every
// parameter it describes into the project when the composition is made (an animated one without a
// default as "0=0"), and a written Completion overrides the transition's own progress, holding the
// wipe at its start.
#include "tilvane/controls.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using tilvane::HostParam;
using tilvane::HostValue;

// The shortest text that reads back as the same double.
std::string Number(double v) {
	char text[32];
	const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
	return ec == std::errc() ? std::string(text, end) : std::string("0");
}

std::string Escaped(std::string_view text) {
	std::string out;
	for (const char c : text) {
		switch (c) {
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			default: out += c;
		}
	}
	return out;
}

// The popup's choices as Kdenlive shows them, "Doors,Radial,Rectangular".
std::string ShapeDisplayNames() {
	std::string names = tilvane::Control(tilvane::PARAM_SHAPE).text;
	for (char& c : names) {
		if (c == '|') c = ',';
	}
	return names;
}

std::string ShapeValues() {
	std::string values;
	for (const char* name : tilvane::SHAPE_NAMES) {
		if (!values.empty()) values += ';';
		values += name;
	}
	return values;
}

std::string Parameter(const HostParam& p) {
	std::string head;
	switch (p.kind) {
		case HostValue::NUMBER:
			head = "type=\"animated\" name=\"" + Escaped(p.mlt_name) + "\" default=\"" + Number(p.mlt_default) +
			       "\" min=\"" + Number(tilvane::KdenliveMin(p)) + "\" max=\"" + Number(tilvane::KdenliveMax(p)) +
			       "\" factor=\"" + Number(p.kdenlive_factor) + "\" decimals=\"" + std::to_string(p.kdenlive_decimals) +
			       "\"";
			if (*p.kdenlive_suffix) head += " suffix=\"" + Escaped(p.kdenlive_suffix) + "\"";
			break;
		case HostValue::NAME:
			head = "type=\"list\" name=\"" + Escaped(p.mlt_name) + "\" default=\"" +
			       tilvane::SHAPE_NAMES[size_t(p.mlt_default) - 1] + "\" paramlist=\"" + ShapeValues() + "\"";
			break;
		case HostValue::SWITCH:
			head = "type=\"bool\" name=\"" + Escaped(p.mlt_name) + "\" default=\"" + Number(p.mlt_default) + "\"";
			break;
	}
	std::string xml = "\t<parameter " + head + ">\n";
	if (p.kind == HostValue::NAME) xml += "\t\t<paramlistdisplay>" + Escaped(ShapeDisplayNames()) + "</paramlistdisplay>\n";
	xml += "\t\t<name>" + Escaped(p.title) + "</name>\n";
	xml += "\t\t<comment>" + Escaped(p.description) + "</comment>\n";
	xml += "\t</parameter>\n";
	return xml;
}

std::string Description() {
	std::string xml =
	    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
	    "<!DOCTYPE kpartgui>\n"
	    "<!-- Kdenlive's description of the MLT transition tilvane, written by the build from the control\n"
	    "     table. The wipe runs over the whole composition. -->\n"
	    "<transition tag=\"tilvane\" id=\"tilvane\">\n"
	    "\t<name>Tilvane</name>\n"
	    "\t<description>Tile wipe: the clip on the track below breaks into a rotated grid of shrinking tiles behind a "
	    "travelling front (doors, radial or rectangular) and reveals this track's clip, over the whole "
	    "composition.</description>\n"
	    "\t<author>Tilvane</author>\n";
	for (const HostParam& p : tilvane::HOST_PARAMS) {
		if (!p.follows_transition) xml += Parameter(p);
	}
	xml += "</transition>\n";
	return xml;
}

}  // namespace

int main(int argc, char** argv) {
	if (argc != 2) {
		std::fprintf(stderr, "usage: tilvane_kdenlive_describe OUTPUT.xml\n");
		return 2;
	}
	const std::string path = argv[1];
	const std::string partial = path + ".partial";
	{
		std::ofstream out(partial, std::ios::binary | std::ios::trunc);
		out << Description();
		out.close();
		if (!out) {
			std::fprintf(stderr, "tilvane_kdenlive_describe: cannot write %s\n", partial.c_str());
			std::remove(partial.c_str());
			return 1;
		}
	}
	if (std::rename(partial.c_str(), path.c_str()) != 0) {
		std::fprintf(stderr, "tilvane_kdenlive_describe: cannot rename %s to %s\n", partial.c_str(), path.c_str());
		std::remove(partial.c_str());
		return 1;
	}
	return 0;
}
