// tilvane-render: the command line over the render library. Parses and checks the options (their
// ranges read from the loaded module), wires a transition job from them, runs it with a progress
// bar, and reports every failure as one line with the exit code of its kind.
#include "flags.h"
#include "options.h"
#include "progress.h"

#include "engine/errors.h"
#include "engine/job/effect_host.h"
#include "engine/job/transition_job.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/image_io.h"
#include "engine/media/output_file.h"
#include "tilvane/controls.h"

#include <CLI/CLI.hpp>

#include <malloc.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#ifndef TILVANE_VERSION_TEXT
#define TILVANE_VERSION_TEXT "unknown"
#endif

namespace tilvane::cli {
namespace {

constexpr const char* CLI_NAME = "tilvane-render";

// The host conventions, shown at the end of --help.
constexpr const char* CLI_CONVENTIONS =
    "Frames: the N transition frames are numbered from 0 and frame k is rendered at time k x D,\n"
    "time scale R, for a rate of R/D (30: time k, scale 30); a value A..B becomes two keyframes, A\n"
    "at the first frame and B at the last, and the host interpolates every frame in between. With\n"
    "--under, transition frame k is the effect on A's frame offset+k over B's frame k, and\n"
    "Completion runs 0..1 unless given. A run of '#' in --output is the output frame number.\n"
    "A video's frames are counted at the output's rate: frame k is its frame nearest k/rate by\n"
    "timestamps (the earlier of two as near); a still or an image sequence's file is one frame.\n"
    "Sound: a video output has A's sound up to the transition, A's fading out as B's fades in over\n"
    "the transition's frames (equal-power quarter-sine curves), then B's; A's rate and channels (B's\n"
    "when A has no sound); a clip without sound is silence.\n"
    "Host conventions: fixed values reach the effect as the nearest PF_Fixed (ties away from zero);\n"
    "the centre as raw = nearest PF_Fixed of X*65536/f (f the downsample factor). Downsampling by\n"
    "f point-samples the layer (buffer pixel x,y is layer pixel x*f,y*f) into a buffer of\n"
    "ceil(w/f) x ceil(h/f); the smart path requests the whole buffer. Files: 8-bit PNG samples\n"
    "reach the 8-bit host unchanged; 16-bit host pixels (white 32768) are (q*32768+32767)/65535\n"
    "of a 16-bit sample q (8-bit p first becomes p*257), written back as (v*65535+16384)/32768;\n"
    "float pixels are p/255 or q/65535 and are written to 16-bit PNG as lround(v*65535).\n"
    "Colour is never premultiplied or altered. .png output is 8-bit at --depth 8, else 16-bit;\n"
    ".exr is float RGBA. Exit status: 0 done, 1 failure (message names the file), 2 usage error.";

std::string Range(const ValueRange& r) { return FormatNumber(r.min) + " to " + FormatNumber(r.max); }

// Without a loadable module, --help still lists the options; the ranges show as unknown.
DeclaredControls UnknownControls() {
	DeclaredControls c{};
	c.completion = c.border = c.tiles = c.rotation = JOB_FIXED_RANGE;
	c.shapes = {"?"};
	c.shape_default = 1;
	return c;
}

// The containers' own codecs, as the help lists them: ".mov (ProRes 4444, alpha), ..., .webm (VP9,
// alpha)", ".mov 24-bit PCM, ..." and "18 for .mp4, 24 for .webm".
std::string VideoOutputs() {
	std::string text;
	const size_t n = std::size(MEDIA_CONTAINERS);
	for (size_t i = 0; i < n; ++i) {
		const ContainerTraits& c = MEDIA_CONTAINERS[i];
		text += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + c.extension + " (" + c.video_note + ")";
	}
	return text;
}

std::string AudioDefaults() {
	std::string text;
	for (const ContainerTraits& c : MEDIA_CONTAINERS) text += std::string(text.empty() ? "" : ", ") + c.extension + " " + c.audio_note;
	return text;
}

std::string CrfDefaults() {
	std::string text;
	for (const ContainerTraits& c : MEDIA_CONTAINERS) {
		if (const std::optional<double> crf = SettingsOfEncoder(c.video_codec).crf) {
			text += std::string(text.empty() ? "" : ", ") + FormatNumber(*crf) + " for " + c.extension;
		}
	}
	return text;
}

// The clips, the join and the outputs.
void AddClipOptions(CLI::App& app, CommandLine& line) {
	auto not_empty = [](const std::string& v) { return v.empty() ? std::string("the file name is empty") : std::string(); };
	app.add_option("--input", line.input,
	               "Clip A, the effect's layer: a PNG or OpenEXR still, an image sequence (a run of '#' is the frame "
	               "number, from the lowest on disk) or a video file (default: the built-in test card)")
	    ->type_name("FILE")
	    // An empty name (an unset shell variable) must not quietly stand for the built-in card.
	    ->check(not_empty);
	app.add_option("--under", line.under,
	               "Clip B, revealed beneath the transition, of clip A's size; the output becomes the joined edit: "
	               "A up to the transition, the transition over B, then the rest of B")
	    ->type_name("FILE")
	    ->check(not_empty);
	app.add_option("--offset", line.offset, "A's frame under the first transition frame (default: A's length minus --frames)")
	    ->type_name("N");
	app.add_flag("--transition-only", line.transition_only, "With --under, write the transition frames alone");
	app.add_option("--range", line.range, "Write output frames FIRST to LAST only, inclusive, numbered as in the whole output")
	    ->type_name("FIRST-LAST");
	app.add_option("--fps", line.fps, "Frame rate of the output, to which videos are conformed by their timestamps, N/D or a decimal (default: A's rate if A is a video, else B's, else 30)")
	    ->type_name("RATE");
	app.add_option("--codec", line.codec, "Video encoder, any FFmpeg encoder name (default by the output's extension)")
	    ->type_name("NAME");
	app.add_option("--audio-stream", line.audio_stream,
	               "Which of each clip's audio streams is its sound, counted from 0 (default 0, the first)")
	    ->type_name("N");
	app.add_option("--audio-codec", line.audio_codec, "Audio encoder, any FFmpeg encoder name (default by the output's extension: " + AudioDefaults() + ")")
	    ->type_name("NAME");
	app.add_flag("--no-audio", line.no_audio, "A video output without sound");
	app.add_flag("--reencode", line.reencode,
	             "Encode every frame of a joined video; by default the frames the transition leaves unchanged are copied "
	             "from the clips as they are compressed, where their codec and settings allow");
	app.add_option("--crf", line.crf, "The encoder's constant-quality value (crf), where it has one (default " + CrfDefaults() + ")")
	    ->type_name("V");
	app.add_option("--size", line.size, "Size of the built-in test card, 1 to 30000 on each side (default 1280x720)")
	    ->type_name("WxH");
	app.add_option("--output", line.output,
	               "Output: .png or .exr (a run of '#' numbers the frames, out/wipe_####.png), or a video with the clips' sound: " +
	                   VideoOutputs())
	    ->type_name("FILE");
	app.add_option("--contact-sheet", line.contact_sheet, "Write every frame into one grid over a checkerboard, .png or .exr")
	    ->type_name("FILE");
}

// The effect's controls, named by the control table, their ranges and defaults as the module
// declared them (`known`).
void AddControlOptions(CLI::App& app, CommandLine& line, const DeclaredControls& c, bool known) {
	const std::string animates = "; A..B animates it over the frames";
	auto control = [&](const char* name, std::string& text, const std::string& label, const ValueRange& range, double dephault) {
		const std::string desc = label + ", " + (known ? Range(range) : std::string("range from the module")) +
		                         " (default " + (known ? FormatNumber(dephault) : std::string("from the module")) + ")" + animates;
		app.add_option(name, text, desc)->type_name("V|A..B");
	};
	auto lower = [](std::string text) {
		for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
		return text;
	};
	std::string shapes;
	for (const std::string& s : c.shapes) shapes += (shapes.empty() ? "" : "|") + lower(s);
	const std::string shape_default = known ? lower(c.shapes[size_t(c.shape_default - 1)]) : "from the module";
	control(HostParamOf(HOST_COMPLETION).cli_flag, line.completion, "Completion", c.completion, c.completion_default);
	app.add_option(HostParamOf(HOST_CENTER_X).cli_flag, line.center,
	               "Center in layer pixels at full resolution (default the layer's centre, " +
	                   (known ? FormatNumber(c.center_default_x) + "%," + FormatNumber(c.center_default_y) + "%" : std::string("from the module")) +
	                   " of its size); X and Y may each be A..B")
	    ->type_name("X,Y");
	control(HostParamOf(HOST_ROTATION).cli_flag, line.rotation, "Rotation in degrees", c.rotation, c.rotation_default);
	control(HostParamOf(HOST_BORDER).cli_flag, line.border, "Border (band width, percent of the layer's width)", c.border, c.border_default);
	control(HostParamOf(HOST_TILES).cli_flag, line.tiles, "Tiles across the layer's width", c.tiles, c.tiles_default);
	app.add_option(HostParamOf(HOST_SHAPE).cli_flag, line.shape, "Shape of the front (default " + shape_default + ")")->type_name(known ? shapes : "NAME");
	app.add_flag(HostParamOf(HOST_REVERSE).cli_flag, line.reverse,
	             (known && !c.reverse_label.empty() ? c.reverse_label : std::string("Reverse the transition")) +
	                 " (default " + (known && c.reverse_default ? "on" : "off") + ")");
}

// The host's render settings, the thread budget, the files' compression and the command's own.
void AddRenderOptions(CLI::App& app, CommandLine& line) {
	app.add_option("--depth", line.depth, "Pixel depth of the host's buffers, 8, 16 or 32 (float) (default 8)")->type_name("8|16|32");
	app.add_option("--render", line.render, "Render call: classic or smart (pre-render and render) (default smart)")
	    ->type_name("classic|smart");
	app.add_option("--downsample", line.downsample, "Downsample factor, a whole number 1 to 30000 (default 1)")->type_name("F");
	app.add_option("--pixel-aspect", line.pixel_aspect, "Pixel aspect ratio of the layer, whole numbers (default: the clips' own, A's if it states one, else B's, else 1:1)")->type_name("N:D");
	app.add_option("--threads", line.threads,
	               "Threads for everything together: the render's iterate threads, decoding, image encoding and the video "
	               "encoder's own threads, 1 to 1024 (default all processors); 1 renders one frame at a time")
	    ->type_name("N");
	app.add_option("--png-compression", line.png_compression,
	               "PNG compression, 0 (stored) to 9 (smallest, slowest) (default " + std::to_string(MEDIA_PNG_COMPRESSION_DEFAULT) + ")")
	    ->type_name("0..9");
	app.add_option("--exr-compression", line.exr_compression, "EXR compression: none, zip, zips, piz, dwaa or dwab (default zip)")
	    ->type_name("NAME");
	app.add_option("--frames", line.frames, "Number of frames of the transition, 1 to 1000000 (default 1)")->type_name("N");
	app.add_option("--module", line.module, "The effect module to load (default: Tilvane.so beside this command)")->type_name("PATH");
	app.add_flag("--benchmark", line.benchmark, "Render the frames in memory, write nothing, print the time per frame and the throughput");
}

// Every option, in the order --help lists them.
void AddOptions(CLI::App& app, CommandLine& line, const DeclaredControls& c, bool known) {
	AddClipOptions(app, line);
	AddControlOptions(app, line, c, known);
	AddRenderOptions(app, line);
}

// The module, loaded once the command line is parsed; the options' ranges come from it. Without it
// --help still lists the options, and anything else fails with the module's error.
struct LoadedModule {
	std::string path;
	std::unique_ptr<EffectHost> host;
	std::string error;
};

LoadedModule LoadModule(const std::string& path) {
	LoadedModule m;
	m.path = path.empty() ? DefaultModulePath() : path;
	try {
		m.host = std::make_unique<EffectHost>(m.path);
	} catch (const RunError& e) {
		m.error = e.what();
	}
	return m;
}

// The command line's options into `line`, described with the controls `c` (`known`: as the module
// declared them).
std::unique_ptr<CLI::App> MakeApp(CommandLine& line, const DeclaredControls& c, bool known) {
	auto app = std::make_unique<CLI::App>(
	    "Renders the Tilvane tile-wipe transition: joins two clips (video files, image sequences\n"
	    "or stills) with it, or renders it on one image or the built-in test card, to images,\n"
	    "a video (with the clips' sound) or a contact sheet. The effect module is loaded and hosted as an\n"
	    "After Effects-compatible host would.",
	    CLI_NAME);
	app->set_version_flag("--version", std::string(CLI_NAME) + " " + TILVANE_VERSION_TEXT);
	app->footer(CLI_CONVENTIONS);
	app->get_formatter()->column_width(34);
	AddOptions(*app, line, c, known);
	return app;
}

// The checked settings, or none when the command line asked for help or the version (printed). The
// options are parsed once, before the module is loaded (their descriptions play no part in parsing);
// the help describes them with the module's ranges.
std::optional<RenderSettings> ParseCommandLine(int argc, char** argv, LoadedModule& module) {
	CommandLine line;
	bool help = false;
	try {
		MakeApp(line, UnknownControls(), false)->parse(argc, argv);
	} catch (const CLI::CallForHelp&) {
		help = true;
	} catch (const CLI::CallForVersion& e) {
		std::printf("%s\n", e.what());
		return std::nullopt;
	} catch (const CLI::ParseError& e) {
		throw UsageError(std::string(e.what()) + " (see --help)");
	}
	module = LoadModule(line.module);
	const DeclaredControls controls = module.host ? module.host->controls() : UnknownControls();
	if (help) {
		CommandLine described;
		std::fputs(MakeApp(described, controls, bool(module.host))->help().c_str(), stdout);
		if (!module.host) std::fprintf(stderr, "%s: %s\n", CLI_NAME, module.error.c_str());
		return std::nullopt;
	}
	if (!module.host) throw RunError(module.error);
	return CheckCommandLine(line, controls);
}

// --benchmark's summary of the transition frames rendered.
void PrintBenchmark(const RenderSettings& settings, const TransitionJob& job, const JobResult& result) {
	const JobPlan& plan = job.plan();
	const int rendered = result.rendered;
	const double seconds = result.render_seconds;
	const double pixels = double(plan.width) * plan.height * rendered;
	const unsigned render_threads = unsigned(plan.threads.render);
	std::printf("%d frame%s of %dx%d at depth %d, %s render, %u thread%s: %.3f ms per frame, %.2f Mpix/s\n", rendered,
	            rendered == 1 ? "" : "s", plan.width, plan.height, int(settings.job.effect.depth),
	            settings.job.effect.smart ? "smart" : "classic", render_threads, render_threads == 1 ? "" : "s",
	            rendered ? seconds / rendered * 1e3 : 0.0, seconds > 0 ? pixels / seconds / 1e6 : 0.0);
}

int Run(int argc, char** argv) {
	LoadedModule module;
	const std::optional<RenderSettings> settings = ParseCommandLine(argc, argv, module);
	if (!settings) return 0;
	// An interrupt removes the files being written; every failure is reported here in one line.
	InstallInterruptCleanup();
	QuietFfmpegLog();
	TransitionJob job(settings->job, std::move(module.host), module.path);
	for (const std::string& note : job.plan().notes) std::fprintf(stderr, "%s: note: %s\n", CLI_NAME, WithFlags(note).c_str());
	// The benchmark prints a line per transition frame instead of the bar.
	ProgressBar progress(settings->benchmark ? 0 : job.plan().count);
	const JobResult result = job.Run([&](const FrameDone& f) {
		if (settings->benchmark && f.frame.frame.kind == FrameKind::TRANSITION) {
			std::printf("frame %d: %.3f ms\n", f.frame.index, f.render_seconds * 1e3);
		}
		progress.Done(f.done);
	});
	progress.Finish();
	if (settings->benchmark) PrintBenchmark(*settings, job, result);
	const JobPlan& plan = job.plan();
	if (plan.output.kind == OutputKind::VIDEO) {
		// How much of a video was copied from the clips, and why nothing was when nothing could be.
		const std::string name = QuotePath(settings->job.output);
		if (plan.copy) {
			std::printf("%s: %d frames copied, %d encoded\n", name.c_str(), plan.copy->copied(), plan.copy->encoded());
		} else {
			std::printf("%s: %d frames encoded, none copied: %s\n", name.c_str(), plan.count, WithFlags(plan.copy_refusal.reason).c_str());
		}
	}
	return 0;
}

// One line on standard error, whatever the message held.
void PrintError(const char* message) {
	std::string line = WithFlags(message);
	for (char& c : line) {
		if (c == '\n' || c == '\r') c = ' ';
	}
	std::fflush(stdout);
	std::fprintf(stderr, "%s: %s\n", CLI_NAME, line.c_str());
}

}  // namespace
}  // namespace tilvane::cli

int main(int argc, char** argv) {
	using namespace tilvane::cli;
	// Frames of many megabytes are made and dropped on every thread: kept in the heap, not mapped
	// and unmapped each time, they cost no page faults (which took about a sixth of a video join's
	// time). What is freed stays for the next frames; the pipeline's bound keeps that bounded.
	mallopt(M_MMAP_THRESHOLD, 256 << 20);
	mallopt(M_TRIM_THRESHOLD, 1 << 30);
	try {
		return Run(argc, argv);
	} catch (const UsageError& e) {
		PrintError(e.what());
		return CLI_EXIT_USAGE;
	} catch (const RunError& e) {
		PrintError(e.what());
		return CLI_EXIT_FAILURE;
	} catch (const std::bad_alloc&) {
		PrintError("out of memory");
		return CLI_EXIT_FAILURE;
	} catch (const std::exception& e) {
		PrintError(e.what());
		return CLI_EXIT_FAILURE;
	}
}
