// Where output frames go: an image file per frame (PNG or OpenEXR, one file or a '#' sequence) or
// one video file, fed in order. Writing a frame has two parts: Prepare, which may run on any
// thread for several frames at once (image encoding, conversion to the encoder's pixels), and
// Write, which the pipeline calls on one thread for every frame once, in increasing order of the
// output index (a file renamed into place, a picture handed to the encoder). A sink leaves nothing
// partial behind when it is destroyed without Finish().
#pragma once

#include "engine/media/audio_encoder.h"
#include "engine/media/clip_source.h"
#include "engine/media/color_tags.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/image_io.h"
#include "engine/media/containers.h"
#include "engine/media/video_encoder.h"
#include "engine/pixels/pixel_convert.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tilvane::engine {

// What Prepare made of one frame, for Write; owned by one stage at a time.
class PreparedFrame {
public:
	virtual ~PreparedFrame() = default;
};

class FrameSink {
public:
	virtual ~FrameSink() = default;
	// Whether the output has no alpha: its frames are shown as a host renders into RGB, over opaque
	// black, and come to Prepare composited so.
	virtual bool FlattensAlpha() const { return false; }
	// The part of output frame `index` (counted as in the whole output, also for a range) that
	// depends on this frame alone (which may be a read-only view). Safe to call from several
	// threads at once.
	virtual std::unique_ptr<PreparedFrame> Prepare(int index, HostImage&& frame) const = 0;
	// Output frame `index` from a source's decoded `picture` (its stream tagged `source`), of a
	// format the sink takes (TakesPicture below); null for a picture unlike it (a stream whose pictures change
	// format midway), which then goes through Prepare. Safe to call from several threads at once.
	virtual std::unique_ptr<PreparedFrame> PreparePicture(int /*index*/, const AVFrame& /*picture*/, const ColorTags& /*source*/) const {
		return nullptr;
	}
	// The frame's place in the output; called in increasing order of `index`, on one thread.
	virtual void Write(int index, std::unique_ptr<PreparedFrame> prepared) = 0;
	// Completes the output; a video is renamed into place here.
	virtual void Finish() = 0;
};

// How image files are compressed.
struct ImageCompression {
	PngCompression png = PngCompressionLevel(MEDIA_PNG_COMPRESSION_DEFAULT);
	ExrCompression exr = ExrCompression::ZIP;
};

// PNG or EXR files, `pattern` numbered by the output index; each file written to a staged
// temporary file by Prepare and renamed into place by Write, so that the files that exist after a
// failure are those before the failing frame, as when frames are written one at a time.
std::unique_ptr<FrameSink> ImageSink(const std::string& pattern, FileFormat format, const ImageCompression& compression = {});

// Writes one PNG (U8 or U16 samples) or EXR (F32) file, staged and renamed when complete.
void WriteImageFile(const std::string& path, const RgbaImage& image, const ImageCompression& compression = {});

// Opens the encoder and the staged file before any frame is rendered: an encoder this FFmpeg does
// not have, one that cannot carry the depth or alpha asked for, or a container that cannot hold
// it, is a RunError naming the file. With `audio`, the file has its sound too: each frame written
// takes its sound along (SoundWriter::WriteThrough), and Finish() the rest of it.
std::unique_ptr<FrameSink> VideoSink(const std::string& path, const VideoSettings& settings,
                                     std::optional<AudioTrack> audio = std::nullopt);
// The same, encoded as `encoding` (ChooseVideoEncoding's for `settings`, chosen when the job was planned).
std::unique_ptr<FrameSink> VideoSink(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding,
                                     std::optional<AudioTrack> audio);

struct CopySource;  // packet_copy.h

// The copied parts of a join: A's frames 0 .. head_frames-1 as output frames 0 .., and B's frames
// tail_first .. tail_first+tail_frames-1 as output frames tail_output .. (B's packets from decode
// index tail_packet on, the tail_leading right after it left out; see CopyStart); the sink encodes
// the frames between, which it is given in order, with the clips' codec and parameters.
struct CopiedParts {
	const CopySource* a = nullptr;
	const CopySource* b = nullptr;
	int head_frames = 0;
	int tail_first = 0, tail_frames = 0, tail_output = 0;
	int tail_packet = 0, tail_leading = 0;
};

// The encoding of a join that copies `parts`: the output's encoder in the clips' pixel format and
// colour; the refusal when the output's encoder makes another codec.
std::variant<VideoEncoding, CopyRefusal> CopyVideoEncoding(const std::string& path, const VideoSettings& settings,
                                                           const CopiedParts& parts);

// Why the encoder a copying sink opens for `settings` cannot make packets that join the clips' into
// one stream (other parameter sets); none when it can. The encoder is opened and closed again,
// nothing is written.
// `encoding` is CopyVideoEncoding's.
std::optional<CopyRefusal> RefuseCopyEncoder(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding,
                                             const CopiedParts& parts);

// A video sink for a join that copies `parts` (which must outlive it), the other settings as for
// VideoSink, encoded as `encoding` (CopyVideoEncoding's); `audio` is the whole edit's sound. Its
// encoder must be one RefuseCopyEncoder accepts.
std::unique_ptr<FrameSink> CopyingVideoSink(const std::string& path, const VideoSettings& settings, const VideoEncoding& encoding,
                                            const CopiedParts& parts, std::optional<AudioTrack> audio);

}  // namespace tilvane::engine
