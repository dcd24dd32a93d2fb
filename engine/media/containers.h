// The one table of what each output holds: for each video container its muxer, its own video and
// audio codecs, the pixel formats its own codec is fed at each depth, whether it keeps alpha and
// whether a join into it may copy the clips' packets; and, for the encoders whose settings the
// output fixes, those settings and the traits the thread plan needs. The sinks, the job, the thread
// plan and the command's help read it; no other place decides on an encoder's name.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <optional>
#include <string>

namespace tilvane::engine {

// The video outputs, by the output's extension.
enum class VideoContainer { MOV, MKV, MP4, WEBM };

struct ContainerTraits {
	VideoContainer container;
	const char* muxer;          // FFmpeg's muxer
	const char* extension;      // with its dot, as messages name it
	const char* video_codec;    // the container's own video encoder
	const char* video_note;     // that codec as the help describes it
	AVPixelFormat format8;      // what the own encoder is fed at 8 bits ...
	AVPixelFormat format_deep;  // ... and at 16 bits and float
	bool alpha;                 // whether the container keeps alpha (its own codec does)
	const char* audio_codec;    // the container's own audio encoder
	const char* audio_note;     // as the help names it
	bool copies;                // a join into it may copy the clips' packets
};

// Every container, in the order the help lists them.
extern const ContainerTraits MEDIA_CONTAINERS[4];

const ContainerTraits& TraitsOf(VideoContainer container);

// The containers' extensions as a message lists them: ".mov, .mkv, .mp4 or .webm".
std::string VideoExtensions();

// The container for a file name (by extension, any case), none for names that are not a video.
std::optional<VideoContainer> VideoContainerOf(const std::string& path);

// The audio encoder of a container's sound: AAC in .mp4, 24-bit PCM in .mov, FLAC in .mkv, Opus in
// .webm.
inline const char* DefaultAudioCodec(VideoContainer container) { return TraitsOf(container).audio_codec; }

// An option set on an encoder's private options when it is opened.
struct EncoderOption {
	const char* name;
	const char* value;
};

// What the output fixes of an encoder, by its FFmpeg name.
struct EncoderSettings {
	const char* encoder = "";
	std::optional<double> crf;          // the default quality where --crf is not given
	bool crf_without_bit_rate = false;  // with a crf, no bit rate target (constant quality)
	EncoderOption options[2] = {};      // set when it is opened (a null name ends the list)
	// Refuses a picture whose width or height is not a whole number of chroma samples (an odd size
	// in 4:2:0); others, such as VP9, HEVC and ProRes, take any size.
	bool whole_chroma = false;
	// Frame threads of its own (FFmpeg states only "other threads" for it) that wait on each
	// other's reference rows, so that each keeps about half a processor busy.
	bool waiting_threads = false;
	// The most threads it opens with (0: any number): the ffmpeg wrapper hands x265 the count as its
	// frame threads, of which it refuses 16 or more (and opens no encoder at all).
	int max_threads = 0;
	// A copied join's span may number its parameter sets apart from the clips' where they differ,
	// the track holding both (x264's sps-id).
	bool numbers_sets_apart = false;
};

// The settings of encoder `name`; an encoder the output fixes nothing of has none of them.
const EncoderSettings& SettingsOfEncoder(const std::string& name);

// An encoder as the thread plan sees it.
struct EncoderLoad {
	// Threads over whole frames of an intra-only codec (FFmpeg's frame threads): each frame costs
	// several times its conversions (ProRes, DNxHR).
	bool heavy = false;
	// Its threads wait on each other (see EncoderSettings::waiting_threads): x264, x265.
	bool waiting = false;
};
EncoderLoad LoadOf(const AVCodec& encoder);

}  // namespace tilvane::engine
