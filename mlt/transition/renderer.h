// The effect hosted in process for one frame geometry: the module's MainEntry driven through the
// host core for a layer of the profile's size shown at the frame's size, and the two composites
// of the transition's output: in Y'CbCr by the effect's coverage, and in RGBA as the render
// command composites. One Renderer serves one frame at a time; the pool keeps one per frame in
// flight.
#pragma once

#include "mlt/transition/controls_map.h"

#include "hostcore/image.h"
#include "hostcore/linked_effect.h"
#include "hostcore/worker_pool.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tilvane::mlt {

class Renderer {
public:
	// Sets the module up (global and parameter setup) for `layer`, with `threads` threads for the
	// effect's iteration and the composite (0: one per processor). Throws on failure.
	Renderer(const LayerGeometry& layer, unsigned threads);

	bool Fits(const LayerGeometry& layer, unsigned threads) const;
	bool SameGeometry(const LayerGeometry& layer) const;
	// Another number of threads, for the frames that follow (the threads are started anew).
	void SetThreads(unsigned threads);

	// Opaque A and B in yuv422 (frame_width x frame_height, rows packed): `a` becomes A over B by
	// the effect's coverage, rendered on an opaque layer.
	void CompositeYuv422(uint8_t* a, const uint8_t* b, const RawControls& controls);

	// A and B in RGBA (bytes red, green, blue, alpha; straight alpha): `a` becomes the effect on A
	// over B, the render command's composite byte for byte.
	void CompositeRgba(uint8_t* a, const uint8_t* b, const RawControls& controls);

private:
	void Render(const RawControls& controls);
	template <class Rows>
	void ForRows(const Rows& rows);

	LayerGeometry geometry_;
	unsigned threads_;
	hostcore::LinkedEffect effect_;
	// The images' pixels, left as allocated: the layer is filled before every render, and the module
	// draws every pixel of its output (the host clears what it does not).
	std::unique_ptr<uint8_t[]> layer_pixels_, output_pixels_;
	hostcore::Image layer_;   // the effect's input: A's pixels, or an opaque card for the coverage
	hostcore::Image output_;  // the effect's output
	bool layer_is_card_ = false;
	std::unique_ptr<hostcore::WorkerPool> rows_;
};

// The renderers of one transition: taken for a frame and given back after it, so that frames
// rendered at once (real_time=-N) each have their own, and a geometry's set-up is kept. Threads
// asked as 0 are the processors shared among the most frames the transition has had in flight at
// once: one frame at a time gets them all, four at once a quarter each, so that threads do not
// crowd the processors (a frame waits for its slowest band). A renderer of the frame's geometry
// with other threads is taken and given the new number, not made again.
class RendererPool {
public:
	std::unique_ptr<Renderer> Take(const LayerGeometry& layer, unsigned threads);
	void Give(std::unique_ptr<Renderer> renderer);

private:
	std::mutex mutex_;
	std::vector<std::unique_ptr<Renderer>> idle_;
	unsigned in_flight_ = 0, most_in_flight_ = 0;
};

}  // namespace tilvane::mlt
