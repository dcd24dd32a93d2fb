// The linked effect's frame (the host core's one protocol), MLT's RGBA bytes to and from the
// effect's ARGB pixels (the host core's reordering), and both composites, each pass split into row
// bands over the renderer's threads.
#include "mlt/transition/renderer.h"

#include "mlt/transition/yuv422.h"

#include "engine/pixels/composite.h"
#include "hostcore/rgba_rows.h"
#include "tilvane/controls.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tilvane::mlt {
namespace {

namespace hc = tilvane::hostcore;

// Rows per band of a pass: enough that a band is worth a thread.
constexpr int MLT_MIN_BAND_PIXELS = 16384;
// Renderers kept between frames: one for each frame melt renders at once (real_time=-N) at a
// geometry or two; the one given back longest ago goes first.
constexpr size_t MLT_IDLE_RENDERERS = 8;

hc::Image FrameImage(std::unique_ptr<uint8_t[]>& pixels, const LayerGeometry& layer) {
	const size_t rowbytes = size_t(layer.frame_width) * 4;
	pixels.reset(new uint8_t[rowbytes * size_t(layer.frame_height)]);
	return hc::Image::View(pixels.get(), A_long(layer.frame_width), A_long(layer.frame_height), A_long(rowbytes),
	                       hc::PixelDepth::U8);
}

}  // namespace

Renderer::Renderer(const LayerGeometry& layer, unsigned threads)
    : geometry_(layer),
      threads_(threads),
      layer_(FrameImage(layer_pixels_, layer)),
      output_(FrameImage(output_pixels_, layer)),
      rows_(std::make_unique<hc::WorkerPool>(threads)) {
	effect_.SetThreads(threads);
	effect_.SetLayer(A_long(layer.layer_width), A_long(layer.layer_height), 1, 1, layer.aspect_num, layer.aspect_den);
	// A downsampling by any ratio (a preview of any size); the host's whole factors are num = 1.
	effect_.CoreHost().InData().downsample_x = layer.downsample_x;
	effect_.CoreHost().InData().downsample_y = layer.downsample_y;
}

bool Renderer::SameGeometry(const LayerGeometry& g) const {
	const LayerGeometry& m = geometry_;
	return g.frame_width == m.frame_width && g.frame_height == m.frame_height && g.layer_width == m.layer_width &&
	       g.layer_height == m.layer_height && g.aspect_num == m.aspect_num && g.aspect_den == m.aspect_den;
}

bool Renderer::Fits(const LayerGeometry& g, unsigned threads) const { return threads == threads_ && SameGeometry(g); }

void Renderer::SetThreads(unsigned threads) {
	if (threads == threads_) return;
	effect_.SetThreads(threads);
	rows_ = std::make_unique<hc::WorkerPool>(threads);
	threads_ = threads;
}

template <class Rows>
void Renderer::ForRows(const Rows& rows) {
	const int height = geometry_.frame_height;
	const int band = std::max(1, MLT_MIN_BAND_PIXELS / std::max(1, geometry_.frame_width));
	const int bands = (height + band - 1) / band;
	struct Job {
		const Rows* rows;
		int band, height;
	} job{&rows, band, height};
	rows_->Run(bands, [](void* context, int chunk) {
		const Job& j = *static_cast<const Job*>(context);
		const int first = chunk * j.band;
		(*j.rows)(first, std::min(j.height, first + j.band));
	}, &job);
}

void Renderer::Render(const RawControls& controls) {
	effect_.SetControls(controls);
	effect_.Render(layer_, output_);
}

void Renderer::CompositeYuv422(uint8_t* a, const uint8_t* b, const RawControls& controls) {
	const int width = geometry_.frame_width;
	if (!layer_is_card_) {
		// Opaque white: only the alpha the effect scales matters.
		for (A_long y = 0; y < layer_.Height(); ++y) std::memset(layer_.Row(y), 0xFF, size_t(width) * 4);
		layer_is_card_ = true;
	}
	Render(controls);
	const size_t row = size_t(width) * 2;
	ForRows([&](int first, int end) {
		for (int y = first; y < end; ++y) {
			CompositeYuv422Row(a + size_t(y) * row, b + size_t(y) * row,
			                   reinterpret_cast<const PF_Pixel*>(output_.Row(A_long(y))), width);
		}
	});
}

void Renderer::CompositeRgba(uint8_t* a, const uint8_t* b, const RawControls& controls) {
	const int width = geometry_.frame_width;
	const size_t row = size_t(width) * 4;
	layer_is_card_ = false;
	ForRows([&](int first, int end) {
		for (int y = first; y < end; ++y) {
			hc::RgbaToArgb(a + size_t(y) * row, reinterpret_cast<PF_Pixel*>(layer_.Row(A_long(y))), size_t(width));
		}
	});
	Render(controls);
	ForRows([&](int first, int end) {
		for (int y = first; y < end; ++y) {
			uint8_t* line = a + size_t(y) * row;
			hc::ArgbToRgba(reinterpret_cast<const PF_Pixel*>(output_.Row(A_long(y))), line, size_t(width));
			engine::OverRgba8(line, b + size_t(y) * row, line, size_t(width));
		}
	});
}

std::unique_ptr<Renderer> RendererPool::Take(const LayerGeometry& layer, unsigned threads) {
	std::unique_ptr<Renderer> renderer;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		most_in_flight_ = std::max(most_in_flight_, ++in_flight_);
		if (threads == 0) threads = std::max(1u, std::max(1u, std::thread::hardware_concurrency()) / most_in_flight_);
		auto found = std::find_if(idle_.begin(), idle_.end(), [&](const auto& r) { return r->Fits(layer, threads); });
		if (found == idle_.end()) {
			found = std::find_if(idle_.begin(), idle_.end(), [&](const auto& r) { return r->SameGeometry(layer); });
		}
		if (found != idle_.end()) {
			renderer = std::move(*found);
			idle_.erase(found);
		}
	}
	try {
		// Threads started and joined outside the lock.
		if (renderer) renderer->SetThreads(threads);
		else renderer = std::make_unique<Renderer>(layer, threads);
		return renderer;
	} catch (...) {
		std::lock_guard<std::mutex> lock(mutex_);
		--in_flight_;
		throw;
	}
}

void RendererPool::Give(std::unique_ptr<Renderer> renderer) {
	std::unique_ptr<Renderer> oldest;
	std::lock_guard<std::mutex> lock(mutex_);
	--in_flight_;
	if (idle_.size() >= MLT_IDLE_RENDERERS) {
		oldest = std::move(idle_.front());
		idle_.erase(idle_.begin());
	}
	idle_.push_back(std::move(renderer));
}

}  // namespace tilvane::mlt
