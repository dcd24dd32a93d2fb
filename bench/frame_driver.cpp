// Frames through the host core with the module's code linked into the program: an observer on the
// core captures what the driver hands to the iterate suite.
#include "bench/frame_driver.h"

#include "entry/entry_points.h"
#include "hostcore/host.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tilvane::bench {
namespace {

// Renders single frames on a host core held in this process and records what the driver gives to
// iterate. RunDriver makes a new DriverHost for each call, passes it the controls, wraps both
// Frames as images and picks the classic path, the smart path or, for a given extent, RunOnExtent.
// While the frame renders, the CaptureObserver half of the host writes into the caller's Capture.
// Frame owns the pixel memory, fills it with repeatable input and hashes it.
constexpr size_t ROW_ALIGN = 64;

// An unknown format throws here, and the Frame constructor calls this before it allocates.
size_t BytesPerPixel(PF_PixelFormat format) {
	switch (format) {
		case PF_PixelFormat_ARGB32: return sizeof(PF_Pixel);
		case PF_PixelFormat_ARGB64: return sizeof(PF_Pixel16);
		case PF_PixelFormat_ARGB128: return sizeof(PF_PixelFloat);
		default: throw std::invalid_argument("unknown pixel format");
	}
}

// The default case needs no check of its own, since a Frame of any other format could not have
// been constructed.
hostcore::PixelDepth DepthOf(PF_PixelFormat format) {
	switch (format) {
		case PF_PixelFormat_ARGB32: return hostcore::PixelDepth::U8;
		case PF_PixelFormat_ARGB64: return hostcore::PixelDepth::U16;
		default: return hostcore::PixelDepth::F32;
	}
}

// Built on the first call and kept until the program ends, so the module outlives every DriverHost
// that is given it.
const hostcore::Module& LinkedModule() {
	static const hostcore::Module module(MainEntry, PluginDataEntryFunction2, "Tilvane (linked)");
	return module;
}

// Copies the refcon (the frame's KernelContext) and the kernel of each iterate call.
struct CaptureObserver : hostcore::HostObserver {
	// While this is null both hooks do nothing; RunDriver sets it after the parameter set-up.
	Capture* capture = nullptr;
	void IterateStarts(const void* refcon, const void* kernel) override {
		if (!capture) return;
		capture->kernel = const_cast<void*>(kernel);
		// A copy rather than a pointer, so the context can still be read after the frame has
		// ended. The refcon must point to a whole KernelContext. If a frame iterates more than
		// once, the last call stays.
		std::memcpy(&capture->context, refcon, sizeof capture->context);
	}
	void Iterate(const hostcore::IterateCall& call) override {
		if (!capture) return;
		// Stays false when a frame ends without calling iterate; kernel is then still null.
		capture->iterated = true;
		capture->format = call.format;
		capture->area = call.area;
	}
};

// The core with the observer attached, iterating on the calling thread.
class DriverHost : public CaptureObserver, public hostcore::Host {
public:
	DriverHost() : Host(LinkedModule()) {
		// Both bases are complete when this body runs, so the observer part of this object can be
		// handed to the Host part.
		AttachHooks({this, nullptr, nullptr});
		SetThreads(1);
	}
};

hostcore::Image ViewOf(Frame& frame) {
	return hostcore::Image::View(frame.Row(0), frame.Width(), frame.Height(), frame.RowBytes(), DepthOf(frame.Format()));
}

void CopyRows(const hostcore::Image& from, A_long from_x, A_long from_y, hostcore::Image& to, A_long to_x, A_long to_y,
              A_long width, A_long height) {
	// One pixel size serves both images, so they must have the same depth. Nothing is clipped: the
	// rectangle must lie inside both.
	const size_t pixel = hostcore::PixelBytes(from.Depth());
	for (A_long y = 0; y < height; ++y) {
		std::memcpy(to.Row(to_y + y) + size_t(to_x) * pixel, from.Row(from_y + y) + size_t(from_x) * pixel,
		            size_t(width) * pixel);
	}
}

// A stored extent larger than the input buffer: the layer's buffer covers the extent, and the input
// is its region at the input's origin, rendered through a request of that region.
PF_Err RunOnExtent(DriverHost& host, const WipeSettings& s, hostcore::Image& input, hostcore::Image& output) {
	const PF_LRect& e = s.extent;
	hostcore::Image layer(e.right - e.left, e.bottom - e.top, input.Depth());
	layer.SetOrigin(e.left, e.top);
	// Layer coordinates become buffer coordinates: with the extent's left at -100 and an origin of
	// 20, the input starts at column 120 of the layer. The extent must contain the whole input
	// rectangle.
	const A_long x = s.origin_x - e.left, y = s.origin_y - e.top;
	CopyRows(input, 0, 0, layer, x, y, input.Width(), input.Height());
	hostcore::Image whole(layer.Width(), layer.Height(), layer.Depth());
	// Right and bottom are exclusive: origin 20 and width 100 give 20..120.
	const PF_LRect region = {s.origin_x, s.origin_y, s.origin_x + input.Width(), s.origin_y + input.Height()};
	const PF_Err err = host.SmartFrame(layer, whole, region);
	// Copied back whatever the result was; the caller has to look at the returned error.
	CopyRows(whole, x, y, output, 0, 0, output.Width(), output.Height());
	return err;
}

}  // namespace

// ---- Frame -----------------------------------------------------------------------------------------

void Frame::Free::operator()(std::byte* p) const { std::free(p); }

Frame::Frame(PF_PixelFormat format, A_long width, A_long height) : format_(format) {
	// Rounds the row up to the alignment: 100 pixels of 4 bytes are 400 bytes, (400 + 63) / 64 =
	// 7, so the row takes 448.
	const size_t row = (size_t(width) * BytesPerPixel(format) + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN;
	// A height of zero still reserves one row. The total stays a multiple of ROW_ALIGN, as
	// aligned_alloc expects.
	const size_t bytes = row * size_t(height > 0 ? height : 1);
	data_.reset(static_cast<std::byte*>(std::aligned_alloc(ROW_ALIGN, bytes)));
	if (!data_) throw std::bad_alloc();
	world_.world_flags = PF_WorldFlag_WRITEABLE | (format == PF_PixelFormat_ARGB32 ? 0 : PF_WorldFlag_DEEP);
	world_.data = reinterpret_cast<PF_PixelPtr>(data_.get());
	world_.rowbytes = A_long(row);
	world_.width = width;
	world_.height = height;
	world_.extent_hint = {0, 0, width, height};
	world_.pix_aspect_ratio = {1, 1};
	// aligned_alloc leaves the memory uninitialised, so a new frame is zeroed before anyone can
	// read it.
	Clear();
}

size_t Frame::PixelBytes() const { return BytesPerPixel(format_); }

void Frame::Clear() { std::memset(data_.get(), 0, size_t(world_.rowbytes) * size_t(world_.height)); }

void Frame::FillPattern(uint32_t seed) {
	// Xorshift never leaves a zero state; the added constant keeps seed 0 from starting there.
	uint32_t state = seed * 2654435761u + 0x9E3779B9u;
	auto next = [&state] {  // xorshift32
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	};
	for (A_long y = 0; y < Height(); ++y) {
		std::byte* row = Row(y);
		for (A_long x = 0; x < Width(); ++x) {
			const uint32_t r = next();
			// A quarter of the alphas are full, an eighth zero, the rest spread over the range.
			const uint32_t pick = r & 7;
			if (format_ == PF_PixelFormat_ARGB32) {
				PF_Pixel& p = reinterpret_cast<PF_Pixel*>(row)[x];
				// One draw supplies the whole 8-bit pixel, each channel from other bits of r.
				p.alpha = A_u_char(pick < 2 ? 255 : pick == 2 ? 0 : (r >> 8) & 0xFF);
				p.red = A_u_char(r >> 16);
				p.green = A_u_char(r >> 24);
				p.blue = A_u_char(r >> 4);
			} else if (format_ == PF_PixelFormat_ARGB64) {
				PF_Pixel16& p = reinterpret_cast<PF_Pixel16*>(row)[x];
				// The modulus keeps values in 0..32768, where 32768 is full: 40000 becomes 7231.
				p.alpha = A_u_short(pick < 2 ? 32768 : pick == 2 ? 0 : ((r >> 8) & 0xFFFF) % 32769);
				p.red = A_u_short((r >> 16) % 32769);
				p.green = A_u_short(next() % 32769);
				p.blue = A_u_short((r >> 3) % 32769);
			} else {
				PF_PixelFloat& p = reinterpret_cast<PF_PixelFloat*>(row)[x];
				const float spread = float((r >> 8) & 0xFFFFF) / float(0xFFFFF);  // 0..1
				// One pick in eight stretches the spread to -0.25..1.25, which gives the alphas
				// outside the normal range.
				p.alpha = pick < 2 ? 1.0f : pick == 2 ? 0.0f : pick == 3 ? spread * 1.5f - 0.25f : spread;
				p.red = float(next() & 0xFFFF) / 65535.0f;
				// Runs from -1.0 to just under 3.0, so kernels also meet colours below 0 and above
				// 1.
				p.green = float(r & 0xFFF) / 1024.0f - 1.0f;
				p.blue = 0.5f;
			}
		}
	}
}

uint64_t Frame::Digest() const {
	// Width, height and format do not enter the hash, so digests are comparable only between
	// frames of the same shape and depth.
	uint64_t h = 0xcbf29ce484222325ull;
	const size_t bytes = size_t(Width()) * PixelBytes();
	for (A_long y = 0; y < Height(); ++y) {
		const unsigned char* p = reinterpret_cast<const unsigned char*>(Row(y));
		for (size_t i = 0; i < bytes; ++i) {
			h ^= p[i];
			h *= 0x100000001b3ull;
		}
	}
	return h;
}

// ---- RunDriver -------------------------------------------------------------------------------------

PF_Err RunDriver(const WipeSettings& s, A_long layer_width, A_long layer_height, Frame& input,
                 Frame& output, Capture* capture) {
	if (input.Format() != output.Format()) throw std::invalid_argument("input and output depths differ");
	// A new host for each call, so no control value carries over from an earlier frame.
	DriverHost host;
	if (const PF_Err err = host.ParamsSetup()) return err;
	host.SetDownsample(s.downsample_x, s.downsample_y);
	host.SetPixelAspect(s.par_num, s.par_den);
	host.SetLayerSize(layer_width, layer_height);
	host.SetParam(PARAM_COMPLETION, s.completion);
	if (s.center_given) host.SetParamPoint(PARAM_CENTER, s.center_x, s.center_y);  // else the layer's centre
	host.SetParam(PARAM_ROTATION, s.rotation);
	host.SetParam(PARAM_BORDER, s.border);
	host.SetParam(PARAM_TILES, s.tiles);
	host.SetParam(PARAM_SHAPE, s.shape);
	host.SetParam(PARAM_REVERSE, s.reverse ? 1 : 0);
	// Clears results of an earlier call. If ParamsSetup fails, the function has already returned
	// and the caller's capture is unchanged.
	if (capture) *capture = Capture{};
	host.capture = capture;

	hostcore::Image in = ViewOf(input);
	hostcore::Image out = ViewOf(output);
	// The classic path ignores the origin and extent in the settings.
	if (!s.smart) return host.Render(in, out);
	in.SetOrigin(s.origin_x, s.origin_y);
	if (s.extent_given) return RunOnExtent(host, s, in, out);
	return host.SmartFrame(in, out);
}

}  // namespace tilvane::bench
