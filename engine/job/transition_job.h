// A join or render of the transition as one job: built from plain settings, planned when it is
// made (clips opened and checked, the edit, the frames' routes, the thread plan, the outputs
// opened), then run through the frame pipeline.
#pragma once

#include "engine/job/audio_job.h"
#include "engine/job/copy_plan.h"
#include "engine/job/edit.h"
#include "engine/job/effect_host.h"
#include "engine/job/frame_route.h"
#include "engine/job/thread_plan.h"
#include "engine/media/clip_source.h"
#include "engine/media/frame_sink.h"
#include "engine/pixels/image.h"
#include "engine/pixels/pixel_convert.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::engine {

struct TransitionSettings {
	// Clip A, the effect's layer: a file, or the built-in card of card_width x card_height when empty.
	std::string input;
	int card_width = 1280, card_height = 720;
	// Clip B, beneath the transition; empty: none.
	std::string under;
	int frames = 1;                  // N, the transition's frames
	std::optional<int> offset;       // A's frame under transition frame 0; default A's length - N
	bool transition_only = false;    // the N transition frames alone
	std::optional<int> range_first;  // output frames range_first .. range_last, inclusive
	std::optional<int> range_last;
	std::optional<Rational> fps;     // default: A's rate, B's, or 30
	EffectSettings effect;
	// Whether effect.aspect_num / aspect_den were given; if not, the layer's pixel aspect is the
	// clips' own (A's, else B's, else square).
	bool pixel_aspect_given = false;

	// Outputs; none at all renders in memory.
	std::string output;  // image file, '#' sequence or video; empty: none
	FileFormat output_format = FileFormat::PNG8;
	std::optional<VideoContainer> video;  // set when the output is a video
	std::string codec;                    // empty: the container's own
	std::optional<double> crf;
	AudioRequest audio;  // a video's sound
	bool reencode = false;  // a joined video encodes every frame, copying none of the clips' packets
	ImageCompression compression;
	std::string contact_sheet;  // empty: none
	SampleKind sheet_kind = SampleKind::U8;

	int threads = 0;  // the whole budget; 0: one per processor
};

// What the frames go to, decided once from the settings.
struct JobOutput {
	OutputKind kind = OutputKind::NONE;
	std::string path;                                // IMAGES: a file or a '#' pattern
	FileFormat images = FileFormat::PNG8;            // IMAGES
	VideoContainer container = VideoContainer::MOV;  // VIDEO
};

// One output frame of the job's range as it goes through the pipeline.
struct PlannedFrame {
	int index = 0;  // in the whole output
	OutputFrame frame;
	FrameRoute route = FrameRoute::RENDER;
};

// What the job was planned to do.
struct JobPlan {
	JobOutput output;
	EditPlan edit;
	int first = 0;  // the range: output frames first .. first + count - 1
	int count = 0;
	Rational rate;
	FrameRoutes routes;
	ThreadPlan threads;
	int width = 0, height = 0;  // of every output frame, at the downsampling
	// A joined video that copies the clips' packets: what it copies (the range is then the frames
	// it encodes); none, with the refusal, for a video output that copies nothing.
	std::optional<CopySpan> copy;
	CopyRefusal copy_refusal;
	// A video output's encoding (codec, pixels, colour), chosen once: the clips' for a copied join.
	std::optional<VideoEncoding> encoding;
	// What the user should know of the job before it runs, one line each (settings named as
	// errors name them): what it leaves out that they may not expect.
	std::vector<std::string> notes;

	// Frame p (0 <= p < count) of the range.
	PlannedFrame At(int p) const;
	// Whether the range holds frames of A alone, and of B alone.
	bool HasAOnly() const { return first < edit.head; }
	bool HasBOnly() const { return first + count > edit.head + edit.transition_frames; }
	// Every frame the range writes unchanged goes from the decoded picture to the encoder (and
	// there is at least one).
	bool PassesUnchanged() const;
};

// One finished output frame, reported in output order.
struct FrameDone {
	int done = 0;              // frames of the range finished so far, this one included
	PlannedFrame frame;
	double render_seconds = 0;  // in the render calls, for a transition frame
};

struct JobResult {
	int rendered = 0;            // transition frames rendered
	double render_seconds = 0;  // in the render calls, all of them
};

class TransitionJob {
public:
	// Plans the job on `host` (the loaded module, or null to load it; more instances of it loaded
	// from `module_path` as the thread plan asks): checks the output folders, opens the clips and the outputs. A
	// RunError naming the file, or a UsageError naming the setting, on the first fault. The
	// process-wide choices stay the caller's: removing staged files on an interrupt
	// (InstallInterruptCleanup) and FFmpeg's own logging (QuietFfmpegLog).
	TransitionJob(const TransitionSettings& settings, std::unique_ptr<EffectHost> host, const std::string& module_path);
	~TransitionJob();
	TransitionJob(const TransitionJob&) = delete;
	TransitionJob& operator=(const TransitionJob&) = delete;

	const JobPlan& plan() const;

	// Renders and writes every frame of the range; `on_frame` is called on one thread for each,
	// in output order. Call once.
	JobResult Run(const std::function<void(const FrameDone&)>& on_frame = {});

private:
	struct State;
	std::unique_ptr<State> state_;
};

}  // namespace tilvane::engine
