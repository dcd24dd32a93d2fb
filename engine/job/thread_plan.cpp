// The thread budget's shares. The proportions come from the time each stage takes per 1920x1080
// 8-bit frame on one thread: the effect about 15 ms, a PNG at the default compression about 35 ms
// under the load of the encoders (so two fifths of the budget renders, on hosts of two iterate
// threads each, and the rest encodes); from a video, converting a decoded picture to the host's pixels about 30 ms and the composite with the conversion for the encoder
// about 20 ms, against some 75 ms of x264 (preset medium) per frame, whose frame threads keep
// about five processors busy, or some 200 ms of ProRes 4444.
#include "engine/job/thread_plan.h"

#include <algorithm>

namespace tilvane::engine {

ThreadPlan PlanThreads(const ThreadDemand& demand) {
	const OutputKind kind = demand.output;
	const int video_sources = demand.video_sources, moving_sources = demand.moving_sources;
	const bool heavy_encoder = demand.encoder.heavy, waiting_encoder = demand.encoder.waiting;
	bool pass_through = demand.pass_through;
	int frames = demand.frames;
	ThreadPlan p;
	const int n = std::max(demand.budget, 1);
	p.budget = n;
	if (n == 1) return p;  // one frame at a time, everything on one thread at a time
	frames = std::max(frames, 1);

	if (kind == OutputKind::NONE) {
		// In memory (--benchmark) or a contact sheet alone: the render has the budget; a thumbnail
		// of each frame is the only other work.
		p.render = n;
		p.window = 3;
		return p;
	}
	// Converting a decoded picture to the host's pixels (or reading a sequence's file) costs about
	// as much as the composite and the conversion for the encoder; a still costs nothing after its
	// first frame.
	if (kind == OutputKind::VIDEO) {
		p.decode = video_sources ? DecodeThreads(n, kind) : 0;
		pass_through = pass_through && video_sources > 0 && video_sources == moving_sources;
		// Behind a heavy encoder, the render of the transition's frames keeps up on half the share
		// (measured: ProRes at 15 threads gained a tenth; x264 gains nothing from it).
		p.render = std::max(1, pass_through && heavy_encoder ? n / 12 : n / 6);
		// The rest is shared between the encoder and the two conversions: an intra-frame encoder
		// that threads over whole frames (ProRes: some 200 ms a frame) takes three quarters of it,
		// others (x264's frame threads) three fifths.
		// A decoder of one thread decodes on the source's own thread, so that every clip's decoding
		// shares it; a decoder of more has that many slice threads of its own (not frame threads,
		// which lose a decoder's report of a damaged frame).
		const int decoding = p.decode <= 1 ? std::min(video_sources, 1) : p.decode * video_sources;
		const int rest = std::max(1, n - p.render - decoding);
		const int need = moving_sources ? 2 : 1;  // a converter and a worker
		// With frames passed through, the conversions are busy in the transition only: two
		// converters and a worker (a fifth of the rest on large budgets) keep its frames coming.
		const int share = pass_through ? rest - std::max(need + 1, rest / 5) : heavy_encoder ? rest * 3 / 4 : rest * 3 / 5;
		p.encoder = std::clamp(share, 1, std::max(1, rest - need));
		// x264 at 1080p keeps 3.6 processors busy at 7 threads, 5.0 at 9, 6.5 at 14 and 6.8 at 18.
		p.encoder_threads = waiting_encoder ? 2 * p.encoder : p.encoder;
		const int left = std::max(need, rest - p.encoder);
		// Converting a picture (30 ms) costs more than the composite and the encoder's conversion
		// (20 ms): the converters get the larger half.
		p.convert = moving_sources ? std::max(1, (left + 1) / 2) : 1;
		p.workers = std::max(1, moving_sources ? left - p.convert : left);
		p.decode = std::max(p.decode, 1);
		// A frame for every converter, host and worker and two waiting; the encoder keeps its own
		// frames (look-ahead, frame threads) beyond these.
		p.window = std::min(p.convert + p.render_hosts + p.workers + 2, 128);
		return p;
	}

	// A pool of many threads waits for its slowest chunk at every frame, and loses most when other
	// work shares the processors; two frames on two smaller pools keep the render's share busy.
	p.render = n >= 4 ? 2 : 1;
	p.render_hosts = std::max(1, (n + 2) / 5);
	p.convert = moving_sources ? std::max(1, n / 6) : 1;
	// One decoder thread decodes on the source's own thread, for every clip.
	const int rest = std::max(1, n - p.render_hosts * p.render - std::min(video_sources, 1) - (moving_sources ? p.convert : 0));
	p.decode = 1;
	p.workers = rest;
	if (demand.exr && rest > 1) {
		// Files written at once, and OpenEXR's pool compressing their line blocks: a single frame
		// is all pool, a sequence half and half.
		p.workers = std::max(1, std::min(rest, frames) / 2);
		p.exr = rest - p.workers;
	}
	// Every worker busy, one frame rendering and one waiting on each side.
	p.window = std::min(p.workers + p.render_hosts + (moving_sources ? p.convert : 0) + 2, 128);
	return p;
}

int DecodeThreads(int budget, OutputKind output) {
	// Below 16 threads a video decodes on the source's own thread; from there on, on frame threads
	// of its own.
	return output == OutputKind::VIDEO ? std::max(1, budget / 8) : 1;
}

}  // namespace tilvane::engine
