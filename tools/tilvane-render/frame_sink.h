// Where output frames go: an image file per frame (PNG or OpenEXR, one file or a '#' sequence) or
// one video file, fed in order. Each sink is told every frame once, in increasing order of the
// output index, and leaves nothing partial behind when it is destroyed without Finish().
#pragma once

#include "clip_source.h"
#include "ffmpeg_util.h"
#include "pixel_convert.h"

#include <memory>
#include <optional>
#include <string>

namespace tilvane::cli {

class FrameSink {
public:
	virtual ~FrameSink() = default;
	// Output frame `index` (counted as in the whole output, also for a range).
	virtual void Write(int index, const HostImage& frame) = 0;
	// Completes the output; a video is renamed into place here.
	virtual void Finish() = 0;
};

// PNG or EXR files, `pattern` numbered by the output index; each file staged and renamed when
// complete.
std::unique_ptr<FrameSink> ImageSink(const std::string& pattern, FileFormat format);

// Writes one PNG (U8 or U16 samples) or EXR (F32) file, staged and renamed when complete.
void WriteImageFile(const std::string& path, const RgbaImage& image);

// The video outputs, by the output's extension.
enum class VideoContainer { MOV, MKV, MP4, WEBM };

struct VideoSettings {
	VideoContainer container = VideoContainer::MOV;
	std::string codec;          // empty: the container's own choice
	std::optional<double> crf;  // the encoder's crf option
	Rational rate{30, 1};       // frames per second
	Depth depth = Depth::D8;    // the host's depth, which chooses 8 or more bits per sample
	int width = 0, height = 0;  // of every frame
	ColorTags color;            // a YUV output's matrix, range and tags (unspecified: by size)
};

// The container for a file name (by extension, any case), none for names that are not a video.
std::optional<VideoContainer> VideoContainerOf(const std::string& path);

// Opens the encoder and the staged file before any frame is rendered: an encoder this FFmpeg does
// not have, one that cannot carry the depth or alpha asked for, or a container that cannot hold
// it, is a RunError naming the file.
std::unique_ptr<FrameSink> VideoSink(const std::string& path, const VideoSettings& settings);

}  // namespace tilvane::cli
