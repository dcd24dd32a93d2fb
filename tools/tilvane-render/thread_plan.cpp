// The thread budget's shares. The proportions come from the time each stage takes per 1920x1080
// frame on one thread: the effect about 15 ms, a PNG at the default compression about 35 ms (so a
// quarter of the budget renders and the rest encodes), an H.264 or ProRes frame several times
// what its conversion and the composite take (so the encoder gets most of the budget).
#include "thread_plan.h"

#include <algorithm>

namespace tilvane::cli {

ThreadPlan PlanThreads(int budget, OutputKind kind, int video_sources, int frames) {
	ThreadPlan p;
	const int n = std::max(budget, 1);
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
	if (kind == OutputKind::VIDEO) {
		// Decoding and the composite take little beside the encoder.
		p.decode = video_sources ? std::max(1, n / 8) : 0;
		p.render = std::max(1, n / 8);
		p.workers = std::max(1, n / 5);
		p.encoder = std::max(1, n - p.render - p.workers - p.decode * video_sources);
		p.decode = std::max(p.decode, 1);
		// Enough frames for every worker and a few waiting on each side of them; the encoder
		// keeps its own frames (look-ahead, frame threads) beyond these.
		p.window = std::min(2 * p.workers + 4, 128);
		return p;
	}

	// A pool of many threads waits for its slowest chunk at every frame, and loses most when other
	// work shares the processors; two frames on two smaller pools keep the render's share busy.
	const int render_share = std::max(1, (n + 2) / 4);
	p.render_hosts = std::max(1, render_share / 2);
	p.render = render_share / p.render_hosts;
	const int rest = std::max(1, n - p.render_hosts * p.render - video_sources);
	p.decode = 1;
	p.workers = rest;
	if (kind == OutputKind::EXR && rest > 1) {
		// Files written at once, and OpenEXR's pool compressing their line blocks: a single frame
		// is all pool, a sequence half and half.
		p.workers = std::max(1, std::min(rest, frames) / 2);
		p.exr = rest - p.workers;
	}
	// Every worker busy, one frame rendering and one waiting on each side.
	p.window = std::min(p.workers + p.render_hosts + 2, 128);
	return p;
}

}  // namespace tilvane::cli
