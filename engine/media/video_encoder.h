// A video encoder: frames in, packets out. The encoding of an output (codec, pixels, colour) is
// chosen from the container's table or the clips of a join that copies; the host's pixels and
// decoded pictures are converted to the encoder's, on any thread; the packets it makes are handed
// on to whoever writes them (the muxer, through the video sink).
#pragma once

#include "engine/media/clip_source.h"
#include "engine/media/color_tags.h"
#include "engine/media/containers.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/packet_copy.h"
#include "engine/media/scaler_pool.h"
#include "engine/pixels/host_image.h"
#include "engine/pixels/orientation.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tilvane::engine {

struct VideoSettings {
	VideoContainer container = VideoContainer::MOV;
	std::string codec;          // empty: the container's own choice
	std::optional<double> crf;  // the encoder's crf option
	Rational rate{30, 1};       // frames per second
	Depth depth = Depth::D8;    // the host's depth, which chooses 8 or more bits per sample
	int width = 0, height = 0;  // of every frame
	ColorTags color;            // a YUV output's matrix, range and tags (unspecified: by size)
	int threads = 1;            // the encoder's own threads, where it has any
	Rational aspect{1, 1};      // the pixels' shape, width to height, written into the stream
	// A copied join of turned clips: the frames come as this shows the coded pictures, and are
	// encoded as coded (width and height are the coded size).
	Orientation turn;
	// The clips' pictures where they are YUV video (A's, else B's): the output keeps their depth and
	// stays YUV. None: RGB pictures (stills, sequences, RGB video), encoded from the host's RGBA.
	std::optional<AVPixelFormat> source_format;
	// Every frame is opaque (a join of clips without alpha), so that an encoder without alpha
	// loses nothing in a container that keeps it.
	bool opaque = false;
};

// What a video output is encoded as: the encoder, its pixels and their colour.
struct VideoEncoding {
	std::string codec;
	AVPixelFormat format = AV_PIX_FMT_NONE;
	bool alpha = false;
	int width = 0, height = 0;
	AVColorSpace matrix = AVCOL_SPC_RGB;  // RGB for RGB pixels
	bool full_range = false;
	AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
	AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// The encoding of `settings` (nothing is opened): the container's codec or settings.codec, and the
// pixel format it takes. A RunError naming the file for an encoder this FFmpeg does not have, or
// one that cannot carry the depth or alpha asked for.
VideoEncoding ChooseVideoEncoding(const std::string& path, const VideoSettings& settings);

// The encoding of a join that copies packets of streams with `clips`' parameters: the output's
// encoder (the container's or settings.codec), which must make the clips' codec, in the clips'
// pixel format where it takes it, else its closest (ProRes is encoded from 10 bits and decoded to
// 12), converted with the matrix and range the clips' pictures are converted with. A CopyRefusal
// (thrown) when the encoder makes another codec.
VideoEncoding ClipsEncoding(const std::string& path, const VideoSettings& settings, const AVCodecParameters& clips);

// Whether frames can go to the encoder straight from decoded pictures of `format`, without the
// host's pixels: where that writes what the host's pixels would, as faithfully or more (YUV pixels
// of the picture's size, matrix, range and tags, and its alpha or none).
bool TakesPicture(const VideoEncoding& encoding, const PictureFormat& format);

// The encoder of `name`, a video encoder this FFmpeg has; a RunError naming `path` otherwise.
const AVCodec& FindVideoEncoder(const std::string& path, const std::string& name);

class VideoEncoder {
public:
	// Opens `encoding` for `settings`, its header kept apart where `global_header` (the container
	// says so). With `clips`, for a join that copies packets of streams with those parameters: their
	// tags, profile and level, and packets in their NAL framing; a CopyRefusal (thrown) when its
	// parameter sets are not theirs. A RunError naming `path` when it cannot open.
	VideoEncoder(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding, bool global_header,
	             const AVCodecParameters* clips = nullptr);

	const AVCodecContext& context() const { return *encoder_; }

	// The host's pixels converted to a picture of the encoder's, on any thread.
	AvFramePtr Convert(HostImage&& frame) const;
	// A decoded picture (its stream tagged `tags`) converted to the encoder's pixels without the
	// host's, on any thread; null for a picture TakesPicture refuses.
	AvFramePtr ConvertPicture(const AVFrame& source, const ColorTags& tags) const;

	// Hands `picture` (null: the end) to the encoder; each packet that comes out goes to `take`,
	// stamped in the encoder's time base, which may take it over.
	void Send(AVFrame* picture, const std::function<void(AVPacket*)>& take);

private:
	void Open(const AVCodec& codec, bool global_header);
	void TakeClipsTags();
	void SetClipsProfile();
	void SetSpanOptions();
	AvFramePtr NewPicture() const;
	SwsPtr PictureScaler(AVPixelFormat from) const;
	SwsPtr HostScaler(AVPixelFormat from) const;
	AVPacket* InClipsFraming();
	[[noreturn]] void Fail(const char* what, int err) const;

	std::string path_;
	VideoSettings settings_;
	VideoEncoding encoding_;
	const AVCodecParameters* clips_;
	int span_set_id_ = -1;
	bool renumber_ = false;  // an HEVC span's units renumbered beside the clips' sets (RenumberHevcUnit)  // the id x264 gives the span's sets where the clips' cannot be its own
	AvCodecPtr encoder_;
	AvPacketPtr packet_, framed_;
	mutable ScalerPool scalers_;  // from the host's pixels and from decoded pictures
};

}  // namespace tilvane::engine
