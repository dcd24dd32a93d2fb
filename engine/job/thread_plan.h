// How the command's one thread budget (--threads N) is shared between the render, decoding and
// encoding, and how many frames may be in flight through the frame pipeline.
#pragma once

#include "engine/media/containers.h"

namespace tilvane::engine {

// What the frames go to: nothing (in memory, or a contact sheet alone), image files or a video.
enum class OutputKind { NONE, IMAGES, VIDEO };

struct ThreadPlan {
	int budget = 1;   // N
	int window = 1;   // frames in flight at most, between the decoder and the ordered sink
	int convert = 1;       // decoded frames converted to the host's pixels (or files read) at once
	int render_hosts = 1;  // hosts rendering frames at once, each with its own iterate pool
	int render = 1;        // each host's iterate threads, the rendering thread among them
	int workers = 1;  // frames composited and encoded (images) or converted (video) at once
	int decode = 1;   // each video source's decoder threads
	int encoder = 1;  // the processors the video encoder's own threads keep busy
	int encoder_threads = 1;  // those threads: as many, or twice as many for a waiting encoder
	int exr = 0;      // OpenEXR's pool, shared by the EXR files being written (0: none)
};

// What the budget is shared for.
struct ThreadDemand {
	int budget = 1;  // N, at least 1
	OutputKind output = OutputKind::NONE;
	bool exr = false;  // image files are OpenEXR's, whose own pool compresses their line blocks
	// Clips read from video files (0 to 2) among the clips that are not stills.
	int video_sources = 0;
	int moving_sources = 0;
	int frames = 1;  // through the pipeline
	// The video encoder (see EncoderLoad): a heavy one threads over whole frames that cost several
	// times their conversions (ProRes, DNxHR); a waiting one's frame threads wait on each other's
	// reference rows (x264), so that each keeps about half a processor busy: it gets two threads
	// for each processor of its share. The budget counts the processors kept busy, measured, not
	// the threads.
	EncoderLoad encoder;
	// A video output whose A-only and B-only frames go from the decoded pictures to the encoder (a
	// YUV output of clips that are all videos, at full size): those frames need only a copy or a
	// YUV-to-YUV conversion, so the render and the workers serve the transition's frames alone,
	// and the encoder takes most of what they leave.
	bool pass_through = false;
};

// The shares of the budget. The threads that compute add up to at most the budget (a waiting
// encoder's counted by the processors they keep busy): the render's iterate threads of every host,
// the workers (or, for EXR, the files being written and OpenEXR's pool), the decoders' and the
// encoder's own threads. A budget too small to give every stage a thread of its own (below about
// five) still gives each one; with a budget of 1 exactly one frame is in flight, so that one thread
// works at a time: the run is a one-frame-at-a-time run. The source and sink stages' own threads
// only hand frames on (decoding is on the decoder's threads, except for image sequences and the
// conversion of decoded pictures).
ThreadPlan PlanThreads(const ThreadDemand& demand);

// Each video source's decoder threads (ThreadPlan::decode), which do not depend on how many of the
// clips are videos: known before the clips are opened.
int DecodeThreads(int budget, OutputKind output);

}  // namespace tilvane::engine
