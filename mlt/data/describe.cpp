// Writes MLT's description of the transition, transition_tilvane.yml, from the control table: every
// control's MLT property with its title, type, range and default, as MLT's own modules describe
// theirs (melt -query transition=tilvane shows it).
//   tilvane_mlt_describe OUTPUT
#include "tilvane/controls.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using namespace tilvane;

// The shortest text that reads back as the same double, in plain digits where that is shorter (200,
// not 2e+02), as Kdenlive's description writes its numbers.
std::string Number(double v) {
	// to_chars writes no terminating zero, so the string is built from the range up to end. The
	// shortest form of a double takes at most 24 characters, so 32 bytes always hold it.
	char text[32];
	const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
	return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// The quotes around % are part of the YAML text: an unquoted value cannot begin with that
// character. A null result makes Parameter leave the unit line out.
const char* Unit(HostParamId id) {
	switch (id) {
		case HOST_ROTATION: return "degrees";
		case HOST_BORDER: return "'%'";
		default: return nullptr;
	}
}

// Writes one item of the YAML list that main opens with "parameters:". The indentation is syntax:
// two spaces before the dash, four before each key. Names and titles go out unquoted, so the
// table's text has to be valid as plain YAML.
void Parameter(std::ostream& out, const HostParam& p) {
	out << "  - identifier: " << p.mlt_name << "\n"
	    << "    title: " << p.title << "\n";
	switch (p.kind) {
		case HostValue::NUMBER: out << "    type: float\n"; break;
		case HostValue::NAME: out << "    type: string\n"; break;
		case HostValue::SWITCH: out << "    type: boolean\n"; break;
	}
	// The description is a folded block, which lasts as long as its lines stay indented. The
	// sentence for a following control therefore continues the same line, and the newline comes
	// only after it.
	out << "    description: >\n      " << p.description;
	if (p.follows_transition) {
		out << " Unset, it runs from " << Number(p.mlt_min) << " at the transition's first frame to "
		    << Number(p.mlt_max) << " at its last.";
	}
	out << "\n";
	if (p.kind == HostValue::NAME) {
		out << "    values:\n";
		for (const char* name : SHAPE_NAMES) out << "      - " << name << "\n";
		// The table holds the shape as the popup's value, counted from 1, while the array counts
		// from 0: a default of 1 picks SHAPE_NAMES[0]. A default of 0 would read before the array.
		out << "    default: " << SHAPE_NAMES[int(p.mlt_default) - 1] << "\n";
	} else {
		// Switches come through here as well as numbers, so they also get a minimum and a maximum.
		out << "    minimum: " << Number(p.mlt_min) << "\n"
		    << "    maximum: " << Number(p.mlt_max) << "\n";
		// A control that follows the transition has no default: unset is the default.
		if (!p.follows_transition) out << "    default: " << Number(p.mlt_default) << "\n";
		if (const char* unit = Unit(p.id)) out << "    unit: " << unit << "\n";
	}
	out << "    mutable: yes\n"
	    << "    animation: yes\n"
	    << "    widget: " << (p.kind == HostValue::NAME ? "combo" : p.kind == HostValue::SWITCH ? "checkbox" : "spinner")
	    << "\n";
}

}  // namespace

int main(int argc, char** argv) {
	if (argc != 2) {
		std::fprintf(stderr, "usage: tilvane_mlt_describe OUTPUT\n");
		return 2;
	}
	// The whole text is built in memory first, so the file is opened only once the description is
	// complete.
	std::ostringstream out;
	out << "# MLT's description of the transition tilvane, written from the control table.\n"
	       "schema_version: 7.0\n"
	       "type: transition\n"
	       "identifier: tilvane\n"
	       "title: Tilvane\n"
	       "version: " TILVANE_DESCRIPTION_VERSION "\n"
	       "creator: Tilvane\n"
	       "copyright: Tilvane\n"
	       "license: Proprietary\n"
	       "language: en\n"
	       "tags:\n"
	       "  - Video\n"
	       "description: >\n"
	       "  A tile wipe: the a_track clip disappears behind a travelling front (doors, radial or\n"
	       "  rectangular) through a band where it breaks into a rotated grid of shrinking tiles, revealing\n"
	       "  the b_track clip.\n"
	       "notes: >\n"
	       "  Completion follows the transition, 0 at its first frame and 1 at its last (a transition of\n"
	       "  one frame shows the half-way picture), so a trimmed or moved transition is still a whole\n"
	       "  wipe; setting or keyframing completion overrides it. Every control is keyframable\n"
	       "  (0=0;-1=1, 00:00:01.000=45). The centre is a fraction of the frame, the same at any preview\n"
	       "  size; on non-square pixels (the profile's sample aspect) the radial front is round on\n"
	       "  screen. Opaque clips on a Y'CbCr output are composited in their own Y'CbCr, clips with alpha\n"
	       "  and RGB outputs in RGBA.\n"
	       "parameters:\n";
	for (const HostParam& p : HOST_PARAMS) Parameter(out, p);
	// Threads is no entry of HOST_PARAMS, so its item is written by hand. The maximum repeats
	// MLT_MAX_THREADS, to which ReadSettings holds the value; change the two together.
	out << "  - identifier: threads\n"
	       "    title: Threads\n"
	       "    type: integer\n"
	       "    description: >\n"
	       "      Threads for each frame's render and composite; 0 shares the processors among the frames\n"
	       "      rendered at once.\n"
	       "    minimum: 0\n"
	       "    maximum: 64\n"
	       "    default: 0\n"
	       "    mutable: yes\n"
	       "    widget: spinner\n"
	       "    unit: threads\n";
	const std::string path = argv[1];
	const std::string temporary = path + ".tmp";
	{
		// The block closes the stream before the rename below.
		std::ofstream file(temporary, std::ios::binary);
		file << out.str();
		// Flushing here brings out a write error, such as a full disk, while it can still be
		// reported; the destructor would drop it silently.
		if (!file.flush()) {
			std::fprintf(stderr, "tilvane_mlt_describe: cannot write %s\n", temporary.c_str());
			return 1;
		}
	}
	if (std::rename(temporary.c_str(), path.c_str()) != 0) {
		std::fprintf(stderr, "tilvane_mlt_describe: cannot write %s\n", path.c_str());
		std::remove(temporary.c_str());
		return 1;
	}
	return 0;
}
