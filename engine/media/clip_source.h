// The clips the command reads: a still, a numbered image sequence or a video file, each behind one
// interface that answers "frame i, at this depth", so that the join, the composite and the effect
// host never ask which kind they read.
#pragma once

#include "engine/media/color_tags.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/pixels/image.h"
#include "engine/pixels/orientation.h"
#include "engine/pixels/pixel_convert.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::engine {

// What a clip is read from.
enum class ClipKind { STILL, SEQUENCE, VIDEO };

// A frame rate or time step as a fraction, num / den, both positive.
struct Rational {
	int num = 0;
	int den = 1;
	double value() const { return double(num) / den; }
};

// A frame decoded in order, its conversion to the host's pixels left to Get(), which may run on
// any thread (once per frame, however many copies of the PendingFrame ask).
class PendingFrame {
public:
	PendingFrame() = default;
	explicit PendingFrame(SharedFrame ready);
	explicit PendingFrame(std::function<SharedFrame()> convert);
	// A video's frame, with its decoded picture and the stream's colour tags kept beside the
	// conversion, so that a frame written unchanged can reach a YUV encoder without the host's pixels.
	PendingFrame(std::function<SharedFrame()> convert, std::shared_ptr<const AVFrame> picture, const ColorTags& color);
	// The frame; a RunError naming the file when it cannot be converted (or read).
	SharedFrame Get() const;
	explicit operator bool() const { return bool(state_); }
	// The decoded picture (null for stills and image sequences) and its stream's tags; read-only,
	// safe on any thread.
	const AVFrame* picture() const;
	const ColorTags& color() const;

private:
	struct State;
	std::shared_ptr<State> state_;
};

class ClipSource {
public:
	virtual ~ClipSource() = default;

	// The name given on the command line, for messages.
	const std::string& path() const { return path_; }
	int width() const { return width_; }
	int height() const { return height_; }
	// Frames in the clip; none for a still, which serves every frame. A video's frames are those of
	// the rate it is conformed to (see Conform).
	std::optional<int> length() const { return length_; }
	bool still() const { return !length_; }
	// A video's own rate, when its stream gives one.
	std::optional<Rational> rate() const { return rate_; }
	// The shape of a video's pixels, width to height, when its stream states one (none for images).
	std::optional<Rational> aspect() const { return aspect_; }
	// Whether a video's display matrix turns or mirrors its coded pictures (its frames are upright),
	// and how.
	bool turned() const { return !orientation_.identity(); }
	const Orientation& orientation() const { return orientation_; }
	// A video's pixel format as its stream states it (none for images, which are RGBA).
	std::optional<AVPixelFormat> picture_format() const { return picture_format_; }
	// A video's colour tags (unspecified for images).
	const ColorTags& color() const { return color_; }
	// A video's first frame's time on its file's clock, in seconds: where its frame 0 and its sound's
	// sample 0 lie (none for images).
	std::optional<double> start_seconds() const { return start_seconds_; }
	// The files the clip reads: its file, or a sequence's every file; none for an image made in memory.
	const std::vector<std::string>& files() const { return files_; }
	virtual ClipKind kind() const = 0;

	// Conforms a video to `rate` by its timestamps, as a host conforms footage to its composition:
	// frame k is then the decoded frame whose time is nearest k / rate from the clip's first frame
	// (the earlier of two equally near; none is blended), and the length covers the clip's duration
	// at that rate. Stills and image sequences have no timestamps: one file stays one frame.
	virtual void Conform(Rational /*rate*/) {}

	// Frame `index` (0-based; any index for a still) at the host's `depth`, the same depth on every
	// call, with only the part that must run in order done here (a video's decoding); the rest
	// (converting it to the host's pixels, reading a sequence's file) is left to Get(). A RunError
	// naming the file (and the frame) when it cannot be read or its size differs from the clip's.
	// Not safe to call from two threads at once; a video answers fastest when the indices rise.
	virtual PendingFrame Decode(int index, Depth depth) = 0;

	// What frame `index`'s decoded picture is, for a video (none for images): decoded here, and
	// kept for the Decode() of the same frame that follows. The same calling rules as Decode().
	virtual std::optional<PictureFormat> PictureAt(int /*index*/) { return std::nullopt; }

protected:
	std::string path_;
	std::vector<std::string> files_;
	int width_ = 0, height_ = 0;
	std::optional<int> length_;
	std::optional<Rational> rate_;
	std::optional<Rational> aspect_;
	Orientation orientation_;  // the coded pictures as shown
	ColorTags color_;
	std::optional<AVPixelFormat> picture_format_;
	std::optional<double> start_seconds_;
};

// Opens `path`: an existing PNG or OpenEXR file is a still and any other existing file a video
// (told apart by content); a name with a run of '#' that is not itself a file is an image sequence.
// Checks what can be checked before any frame is rendered: the file or every file of the sequence
// exists, a gap in the numbers, a video stream with at least one frame, the size limit.
// `decode_threads` are a video decoder's own threads.
std::unique_ptr<ClipSource> OpenClip(const std::string& path, int decode_threads = 1);

// The built-in card (or any image made in memory) as a still.
std::unique_ptr<ClipSource> StillClip(const std::string& name, RgbaImage image);

class ScalerPool;

// A decoded video picture (its stream tagged `stream`) as host pixels at `depth`, by libswscale
// with the picture's colour (see ColorOf), through 8-bit RGBA for 8-bit pictures and 16-bit RGBA
// for deeper ones, so that 10- and 12-bit sources keep their precision at the 16-bit and float
// depths. Safe on several threads at once: each conversion borrows a scaler from `scalers`. A
// RunError naming `path` when libswscale cannot convert the picture's format.
SharedFrame PictureToHost(const AVFrame& picture, const ColorTags& stream, Depth depth, ScalerPool& scalers, const std::string& path);

// The video reader behind OpenClip.
std::unique_ptr<ClipSource> OpenVideoClip(const std::string& path, int decode_threads = 1);

}  // namespace tilvane::engine
