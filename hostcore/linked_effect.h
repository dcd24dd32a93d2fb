// The effect module linked into a plug-in shell (the frei0r plug-ins, the MLT transition), hosted in
// process by the host core: set up once, its controls set from raw values, and one frame rendered
// the host's way (Host::RenderFrame). A frame in (the layer's buffer), a frame out (the effect's
// output: the layer with its alpha scaled, the coverage), with the downsampling and the pixel aspect
// given by the shell.
#pragma once

#include "hostcore/host.h"
#include "hostcore/image.h"
#include "hostcore/module.h"
#include "tilvane/controls.h"

namespace tilvane::hostcore {

class LinkedEffect {
public:
	// Global and parameter setup of the module linked into this binary, one iterate thread, the
	// layer 0 x 0 until SetLayer. `name` starts every message (the shell's name). Throws
	// std::runtime_error naming the command when either setup fails.
	explicit LinkedEffect(const char* name = "tilvane");
	LinkedEffect(const LinkedEffect&) = delete;
	LinkedEffect& operator=(const LinkedEffect&) = delete;

	// The layer at full resolution, width x height, rendered at a downsampling of fx by fy (>= 1)
	// with the given pixel aspect: Render takes buffers of BufferWidth() x BufferHeight().
	void SetLayer(A_long width, A_long height, A_long fx = 1, A_long fy = 1, A_long aspect_num = 1,
	              A_u_long aspect_den = 1);
	A_long BufferWidth() const { return host_.BufferWidth(); }
	A_long BufferHeight() const { return host_.BufferHeight(); }
	// Iterate threads inside one frame (default 1: a shell that renders frames at once runs one
	// instance per thread).
	void SetThreads(unsigned threads) { host_.SetThreads(threads); }

	// The control values of the frames that follow (every frame is rendered at time 0).
	void SetControls(const RawControls& controls);

	// One frame: `input` the layer's buffer, `output` a buffer of its size and depth (need not be
	// cleared). Returns false when the module drew nothing (the transition complete: the output
	// cleared to transparent black). Throws std::runtime_error naming the failing command and its
	// PF_Err.
	bool Render(const Image& input, Image& output, RenderPath path = RenderPath::SMART);

	Host& CoreHost() { return host_; }

private:
	void Expect(PF_Err err, PF_Cmd cmd) const;

	const char* name_;
	Module module_;
	Host host_;
};

}  // namespace tilvane::hostcore
