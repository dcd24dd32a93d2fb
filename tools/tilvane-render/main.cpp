// tilvane-render: renders the Tilvane transition on an image or the built-in card, as stills, frame
// sequences or a contact sheet, by loading the built module and acting as its host.
#include "engine/media/clip_source.h"
#include "engine/pixels/composite.h"
#include "engine/pixels/contact_sheet.h"
#include "engine/job/edit.h"
#include "effect_host.h"
#include "engine/errors.h"
#include "engine/media/frame_pattern.h"
#include "engine/media/frame_sink.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/image_io.h"
#include "options.h"
#include "engine/media/output_file.h"
#include "engine/job/pipeline.h"
#include "engine/pixels/pixel_convert.h"
#include "progress.h"
#include "engine/media/test_card.h"
#include "engine/job/thread_plan.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <malloc.h>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    "Host conventions: fixed values reach the effect as the nearest PF_Fixed (ties away from zero);\n"
    "the centre as raw = nearest PF_Fixed of X*65536/f (f the downsample factor). Downsampling by\n"
    "f point-samples the layer (buffer pixel x,y is layer pixel x*f,y*f) into a buffer of\n"
    "ceil(w/f) x ceil(h/f); the smart path requests the whole buffer. Files: 8-bit PNG samples\n"
    "reach the 8-bit host unchanged; 16-bit host pixels (white 32768) are (q*32768+32767)/65535\n"
    "of a 16-bit sample q (8-bit p first becomes p*257), written back as (v*65535+16384)/32768;\n"
    "float pixels are p/255 or q/65535 and are written to 16-bit PNG as lround(v*65535).\n"
    "Colour is never premultiplied or altered. .png output is 8-bit at --depth 8, else 16-bit;\n"
    ".exr is float RGBA. Exit status: 0 done, 1 failure (message names the file), 2 usage error.";

// --module is needed before the options can be described (the ranges come from the module).
std::string ModuleArgument(int argc, char** argv) {
	for (int i = 1; i < argc; ++i) {
		if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) return argv[i + 1];
		if (std::strncmp(argv[i], "--module=", 9) == 0) return argv[i] + 9;
	}
	return DefaultModulePath();
}

std::string Range(const ValueRange& r) { return FormatNumber(r.min) + " to " + FormatNumber(r.max); }

// Without a loadable module, --help still lists the options; the ranges show as unknown.
DeclaredControls UnknownControls() {
	DeclaredControls c{};
	c.completion = c.border = c.tiles = c.rotation = CLI_FIXED_RANGE;
	c.shapes = {"?"};
	c.shape_default = 1;
	return c;
}

void AddOptions(CLI::App& app, CommandLine& line, const DeclaredControls& c, bool known) {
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
	app.add_option("--fps", line.fps, "Frame rate, N/D or a decimal (default: A's rate if A is a video, else B's, else 30)")
	    ->type_name("RATE");
	app.add_option("--codec", line.codec, "Video encoder, any FFmpeg encoder name (default by the output's extension)")
	    ->type_name("NAME");
	app.add_option("--crf", line.crf, "The encoder's constant-quality value (crf), where it has one (default 18 for .mp4, 24 for .webm)")
	    ->type_name("V");
	app.add_option("--size", line.size, "Size of the built-in test card, 1 to 30000 on each side (default 1280x720)")
	    ->type_name("WxH");
	app.add_option("--output", line.output,
	               "Output: .png or .exr (a run of '#' numbers the frames, out/wipe_####.png), or a video without audio: "
	               ".mov (ProRes 4444, alpha), .mkv (FFV1, lossless, alpha), .mp4 (H.264) or .webm (VP9, alpha)")
	    ->type_name("FILE");
	app.add_option("--contact-sheet", line.contact_sheet, "Write every frame into one grid over a checkerboard, .png or .exr")
	    ->type_name("FILE");
	control("--completion", line.completion, "Completion", c.completion, c.completion_default);
	app.add_option("--center", line.center,
	               "Center in layer pixels at full resolution (default the layer's centre, " +
	                   (known ? FormatNumber(c.center_default_x) + "%," + FormatNumber(c.center_default_y) + "%" : std::string("from the module")) +
	                   " of its size); X and Y may each be A..B")
	    ->type_name("X,Y");
	control("--rotation", line.rotation, "Rotation in degrees", c.rotation, c.rotation_default);
	control("--border", line.border, "Border (band width, percent of the layer's width)", c.border, c.border_default);
	control("--tiles", line.tiles, "Tiles across the layer's width", c.tiles, c.tiles_default);
	app.add_option("--shape", line.shape, "Shape of the front (default " + shape_default + ")")->type_name(known ? shapes : "NAME");
	app.add_flag("--reverse", line.reverse,
	             (known && !c.reverse_label.empty() ? c.reverse_label : std::string("Reverse the transition")) +
	                 " (default " + (known && c.reverse_default ? "on" : "off") + ")");
	app.add_option("--depth", line.depth, "Pixel depth of the host's buffers, 8, 16 or 32 (float) (default 8)")->type_name("8|16|32");
	app.add_option("--render", line.render, "Render call: classic or smart (pre-render and render) (default smart)")
	    ->type_name("classic|smart");
	app.add_option("--downsample", line.downsample, "Downsample factor, a whole number 1 to 30000 (default 1)")->type_name("F");
	app.add_option("--pixel-aspect", line.pixel_aspect, "Pixel aspect ratio, whole numbers (default 1:1)")->type_name("N:D");
	app.add_option("--threads", line.threads,
	               "Threads for everything together: the render's iterate threads, decoding, image encoding and the video "
	               "encoder's own threads, 1 to 1024 (default all processors); 1 renders one frame at a time")
	    ->type_name("N");
	app.add_option("--png-compression", line.png_compression,
	               "PNG compression, 0 (stored) to 9 (smallest, slowest) (default " + std::to_string(CLI_PNG_COMPRESSION_DEFAULT) + ")")
	    ->type_name("0..9");
	app.add_option("--exr-compression", line.exr_compression, "EXR compression: none, zip, zips, piz, dwaa or dwab (default zip)")
	    ->type_name("NAME");
	app.add_option("--frames", line.frames, "Number of frames of the transition, 1 to 1000000 (default 1)")->type_name("N");
	app.add_option("--module", line.module, "The effect module to load (default: Tilvane.so beside this command)")->type_name("PATH");
	app.add_flag("--benchmark", line.benchmark, "Render the frames in memory, write nothing, print the time per frame and the throughput");
}

// The inputs of one output frame: decoded in output order by the source, then converted to the
// host's pixels on the converters, several frames at once.
struct FrameInputs {
	PendingFrame layer_decoded;  // A's frame (A_ONLY, TRANSITION)
	PendingFrame under_decoded;  // B's frame (B_ONLY, TRANSITION with B)
	SharedFrame layer;
	SharedFrame under;
};

FrameInputs DecodeInputs(const OutputFrame& job, ClipSource& a, ClipSource* b, Depth depth) {
	FrameInputs in;
	if (job.kind != FrameKind::B_ONLY) in.layer_decoded = a.Decode(job.a_index, depth);
	if (b && job.kind != FrameKind::A_ONLY) in.under_decoded = b->Decode(job.b_index, depth);
	return in;
}

void ConvertInputs(FrameInputs& in) {
	if (in.layer_decoded) in.layer = in.layer_decoded.Get();
	if (in.under_decoded) in.under = in.under_decoded.Get();
	in.layer_decoded = PendingFrame();
	in.under_decoded = PendingFrame();
}

// An output frame on its way through the pipeline: what it is made of, then the effect's frame,
// then what the sink prepared of it.
struct FrameInFlight {
	OutputFrame job;
	FrameInputs in;
	HostImage effect;     // TRANSITION: the effect's output, once rendered
	double seconds = 0;   // TRANSITION: time in the render calls
	bool pass = false;    // A_ONLY or B_ONLY: the decoded picture goes to the encoder as it is
	std::unique_ptr<PreparedFrame> prepared;
};

// One output frame from its inputs alone: A's or B's frame as the host sees it at the current
// downsampling, or the effect's frame over B's frame.
HostImage ComposeFrame(FrameInFlight& f, int downsample) {
	switch (f.job.kind) {
		case FrameKind::A_ONLY: return PointSample(*f.in.layer, downsample);
		case FrameKind::B_ONLY: return PointSample(*f.in.under, downsample);
		case FrameKind::TRANSITION: break;
	}
	if (!f.in.under) return std::move(f.effect);
	return Over(f.effect, PointSample(*f.in.under, downsample));
}

std::string SizeText(const ClipSource& c) { return std::to_string(c.width()) + "x" + std::to_string(c.height()); }

int Run(int argc, char** argv) {
	const std::string module_path = ModuleArgument(argc, argv);
	std::unique_ptr<EffectHost> host;
	std::string module_error;
	try {
		host = std::make_unique<EffectHost>(module_path);
	} catch (const RunError& e) {
		module_error = e.what();
	}
	const DeclaredControls controls = host ? host->controls() : UnknownControls();

	CommandLine line;
	CLI::App app("Renders the Tilvane tile-wipe transition: joins two clips (video files, image sequences\n"
	             "or stills) with it, or renders it on one image or the built-in test card, to images,\n"
	             "a video (no audio) or a contact sheet. The effect module is loaded and hosted as an\n"
	             "After Effects-compatible host would.",
	             CLI_NAME);
	app.set_version_flag("--version", std::string(CLI_NAME) + " " + TILVANE_VERSION_TEXT);
	app.footer(CLI_CONVENTIONS);
	app.get_formatter()->column_width(34);
	AddOptions(app, line, controls, bool(host));
	try {
		app.parse(argc, argv);
	} catch (const CLI::CallForHelp&) {
		std::fputs(app.help().c_str(), stdout);
		if (!host) std::fprintf(stderr, "%s: %s\n", CLI_NAME, module_error.c_str());
		return 0;
	} catch (const CLI::CallForVersion& e) {
		std::printf("%s\n", e.what());
		return 0;
	} catch (const CLI::ParseError& e) {
		throw UsageError(std::string(e.what()) + " (see --help)");
	}
	if (!host) throw RunError(module_error);

	const RenderSettings settings = CheckCommandLine(line, controls);
	std::optional<FramePattern> pattern;
	if (!settings.output.empty()) {
		pattern.emplace(settings.output);
		ProbeOutputFolder(pattern->Name(0));
	}
	if (!settings.contact_sheet.empty()) ProbeOutputFolder(settings.contact_sheet);
	InstallInterruptCleanup();
	QuietFfmpegLog();

	// The thread budget's shares (see thread_plan.h); the decoders' share does not depend on the
	// number of video sources, which is known once the clips are open.
	const int threads = settings.threads ? settings.threads : int(std::max(1u, std::thread::hardware_concurrency()));
	const OutputKind output_kind = settings.output.empty() ? OutputKind::NONE
	                               : settings.video        ? OutputKind::VIDEO
	                               : settings.output_format == FileFormat::EXR ? OutputKind::EXR
	                                                                           : OutputKind::PNG;
	const int decode_threads = PlanThreads(threads, output_kind, 2, 2, 1).decode;

	// The clips, checked before anything is rendered.
	std::unique_ptr<ClipSource> a = settings.input.empty()
	                                    ? StillClip("the built-in card", MakeTestCard(settings.card_width, settings.card_height, threads))
	                                    : OpenClip(settings.input, decode_threads);
	std::unique_ptr<ClipSource> b = settings.under.empty() ? nullptr : OpenClip(settings.under, decode_threads);
	if (b && (b->width() != a->width() || b->height() != a->height())) {
		throw RunError(FileMessage(b->path(), "clip B is " + SizeText(*b) + " but clip A " + QuotePath(a->path()) + " is " +
		                                          SizeText(*a) + "; both clips must have one size"));
	}
	std::optional<ClipExtent> b_extent;
	if (b) b_extent = ClipExtent{b->path(), b->length()};
	const EditPlan plan = MakeEditPlan({a->path(), a->length()}, b_extent, settings.frames, settings.offset, settings.transition_only);
	const Rational rate = settings.fps ? *settings.fps : a->rate() ? *a->rate() : (b && b->rate()) ? *b->rate() : Rational{30, 1};
	if (int64_t(settings.frames - 1) * rate.den > 2147483647) {
		throw UsageError("--frames " + std::to_string(settings.frames) + " at " + std::to_string(rate.num) + "/" + std::to_string(rate.den) +
		                 " frames per second takes the host's time past its limit; use fewer frames or a simpler rate");
	}

	const int total = plan.total();
	int first = 0, last = total - 1;
	if (settings.range_first) {
		first = *settings.range_first;
		last = *settings.range_last;
		if (last >= total) {
			throw UsageError("--range: " + std::to_string(first) + "-" + std::to_string(last) + " is beyond the output's " +
			                 std::to_string(total) + " frames (0-" + std::to_string(total - 1) + ")");
		}
	}
	const int count = last - first + 1;
	if (pattern && !settings.video && count > 1 && !pattern->numbered()) {
		throw UsageError("--output: " + std::to_string(count) + " frames need a frame pattern such as out/wipe_####.png");
	}

	const int video_sources = int(a->kind() == std::string("video")) + int(b && b->kind() == std::string("video"));
	const int moving_sources = int(!a->still()) + int(b && !b->still());
	const std::string codec = !settings.codec.empty() ? settings.codec : settings.video == VideoContainer::MOV ? "prores_ks" : "";
	const bool heavy_encoder = codec.rfind("prores", 0) == 0 || codec == "dnxhd";
	// The video outputs whose own codec takes YUV pixels receive A's and B's frames as decoded (see
	// FrameSink::PreparePicture), at full size and when no contact sheet needs the host's pixels.
	const bool pass_through = settings.video && settings.video != VideoContainer::MKV && settings.codec.empty() && b &&
	                          settings.contact_sheet.empty() && settings.downsample == 1;
	const ThreadPlan budget = PlanThreads(threads, output_kind, video_sources, moving_sources, count, heavy_encoder, pass_through);
	RenderSettings host_settings = settings;
	host_settings.threads = budget.render;
	// More hosts of the same module for frames rendered at once, as a host with several render
	// threads runs them; each is set up like the first.
	std::vector<std::unique_ptr<EffectHost>> hosts;
	hosts.push_back(std::move(host));
	while (int(hosts.size()) < budget.render_hosts) hosts.push_back(std::make_unique<EffectHost>(module_path));
	for (auto& h : hosts) h->Configure(host_settings, a->width(), a->height(), rate);
	EffectHost& first_host = *hosts.front();
	SetExrThreads(budget.exr);
	ImageCompression compression;
	compression.png = PngCompressionLevel(settings.png_compression);
	compression.exr = settings.exr_compression;
	const int width = first_host.buffer_width(), height = first_host.buffer_height();
	std::unique_ptr<FrameSink> sink;
	if (pattern && settings.video) {
		VideoSettings video;
		video.container = *settings.video;
		video.codec = settings.codec;
		video.crf = settings.crf;
		video.rate = rate;
		video.depth = settings.depth;
		video.width = width;
		video.height = height;
		video.color = a->kind() == std::string("video") ? a->color() : b ? b->color() : ColorTags{};
		video.threads = budget.encoder;
		sink = VideoSink(settings.output, video);
	} else if (pattern) {
		sink = ImageSink(settings.output, settings.output_format, compression);
	}
	std::optional<ContactSheet> sheet;
	if (!settings.contact_sheet.empty()) sheet.emplace(count, width, height);

	// A-only and B-only frames of any video output may skip the host's pixels where the sink can take
	// the decoded picture: at full size, and when no contact sheet needs them.
	const bool send_pictures = sink && settings.video && !sheet && settings.downsample == 1;

	// The frames' one path: decoded ahead on the source thread (and the decoders' threads),
	// converted to the host's pixels on the converters, rendered by the hosts (each with its iterate
	// threads), composited and encoded on the workers in any order, and written in order by the
	// sink. At most budget.window frames are in flight.
	double total_seconds = 0;
	int rendered = 0;
	{
		// The benchmark prints a line per frame instead of the bar.
		ProgressBar progress(settings.benchmark ? 0 : count);
		FramePipeline pipe(count, budget.window);
		auto decoded = pipe.Source<FrameInFlight>([&](int p) {
			FrameInFlight f;
			f.job = plan.At(first + p);
			f.in = DecodeInputs(f.job, *a, b.get(), settings.depth);
			return f;
		});
		auto converted = pipe.Stage<FrameInFlight, FrameInFlight>(decoded, budget.convert, ANY_ORDER, [&](int, int, FrameInFlight&& f) {
			if (send_pictures && f.job.kind != FrameKind::TRANSITION) {
				// A frame the edit writes unchanged: the decoded picture goes to the encoder where it can.
				const PendingFrame& source = f.job.kind == FrameKind::A_ONLY ? f.in.layer_decoded : f.in.under_decoded;
				const AVFrame* picture = source.picture();
				f.pass = picture && sink->TakesPicture(*picture, source.color());
			}
			if (!f.pass) ConvertInputs(f.in);
			return std::move(f);
		});
		auto effect = pipe.Stage<FrameInFlight, FrameInFlight>(converted, budget.render_hosts, ANY_ORDER, [&](int w, int, FrameInFlight&& f) {
			if (f.job.kind == FrameKind::TRANSITION) {
				f.effect = hosts[size_t(w)]->Render(f.job.k, f.in.layer, &f.seconds);
				f.in.layer.reset();
			}
			return std::move(f);
		});
		auto encoded = pipe.Stage<FrameInFlight, FrameInFlight>(effect, budget.workers, ANY_ORDER, [&](int, int p, FrameInFlight&& f) {
			if (f.pass) {
				// Made here rather than on the converters, so that the encoder's pictures come from the
				// same threads either way.
				const PendingFrame& source = f.job.kind == FrameKind::A_ONLY ? f.in.layer_decoded : f.in.under_decoded;
				f.prepared = sink->PreparePicture(first + p, *source.picture(), source.color());
				if (f.prepared) {
					f.in = FrameInputs();
					return std::move(f);
				}
				ConvertInputs(f.in);
			}
			HostImage frame = ComposeFrame(f, settings.downsample);
			f.in = FrameInputs();
			f.effect = HostImage();
			if (sheet) sheet->Add(p, frame);  // each frame has a cell of its own
			if (sink) f.prepared = sink->Prepare(first + p, std::move(frame));
			return std::move(f);
		});
		pipe.Sink<FrameInFlight>(encoded, [&](int p, FrameInFlight&& f) {
			if (f.job.kind == FrameKind::TRANSITION) {
				total_seconds += f.seconds;
				++rendered;
				if (settings.benchmark) std::printf("frame %d: %.3f ms\n", first + p, f.seconds * 1e3);
			}
			if (sink) sink->Write(first + p, std::move(f.prepared));
			progress.Done(p + 1);
		});
		pipe.Run();
		if (sink) sink->Finish();
	}
	if (sheet) {
		SetExrThreads(threads > 1 ? threads : 0);  // one file: OpenEXR's pool has the whole budget
		WriteImageFile(settings.contact_sheet, sheet->Image(settings.sheet_kind), compression);
	}

	if (settings.benchmark) {
		const double pixels = double(width) * height * rendered;
		const unsigned render_threads = unsigned(budget.render);
		std::printf("%d frame%s of %dx%d at depth %d, %s render, %u thread%s: %.3f ms per frame, %.2f Mpix/s\n",
		            rendered, rendered == 1 ? "" : "s", width, height, int(settings.depth),
		            settings.smart ? "smart" : "classic", render_threads, render_threads == 1 ? "" : "s",
		            rendered ? total_seconds / rendered * 1e3 : 0.0, total_seconds > 0 ? pixels / total_seconds / 1e6 : 0.0);
	}
	return 0;
}

// One line on standard error, whatever the message held.
void PrintError(const char* message) {
	std::string line = message;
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
