// Copying a clip's compressed packets into a joined video: the clip's stream as a copy sees it
// (its parameters and its packet index), the checks that packets of two streams, or of a stream
// and an encoder, make one valid stream together, and the timeline that stamps every packet of
// the joined stream with continuous times.
#pragma once

#include "engine/media/packet_index.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <functional>
#include <memory>
#include <string>

namespace tilvane::engine {

// Why a join copies none of the clips' packets and encodes every frame: the settings, the clips, their
// streams, their cut points or the encoder. A sentence part that may name settings (see Named).
struct CopyRefusal {
	std::string reason;
};

struct CodecParametersFree {
	void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;

// A video clip whose packets may be copied: the picture stream the clip reader decodes (the best
// video stream), its parameters and its packet index.
struct CopySource {
	std::string path;
	int stream = -1;
	CodecParametersPtr par;
	PacketIndex index;
	std::string display_matrix;  // the stream's display matrix (its side data's 36 bytes); empty: none
};

// Opens `path` and reads its packet index (a RunError naming the file when it cannot be read).
CopySource OpenCopySource(const std::string& path);

// Why packets of `b` cannot follow those of `a` in one stream, as a sentence part naming clip A
// and clip B ("clip B is hevc, clip A h264"); empty when they can.
std::string StreamsDiffer(const AVCodecParameters& a, const AVCodecParameters& b);

// Why the packets of the opened encoder `e` cannot stand between packets of a stream with `clips`'
// parameters; empty when they can.
std::string EncoderDiffers(const AVCodecParameters& clips, const AVCodecContext& e);

// Stamps the packets of a joined stream in decode order: a packet showing output frame p gets pts
// p and dts (its place in decode order) - delay, one frame long, in the time base of one frame per
// 1/rate, so that times are continuous across the seams whatever the sources' time bases and
// rounded durations. `delay` must be at least the deepest reordering of any packet (PacketIndex's
// reorder, and the encoder's), so that no dts passes its pts.
class JoinTimeline {
public:
	JoinTimeline(AVRational frame_duration, int delay) : frame_(frame_duration), delay_(delay) {}
	// Stamps `packet` (showing output frame `frame`) in `stream_time_base`.
	void Stamp(AVPacket* packet, int frame, AVRational stream_time_base);

private:
	AVRational frame_;
	int delay_;
	int64_t next_ = 0;
};

// Reads the packets of `source` in decode order and hands those of decode index first .. last-1
// (frames first .. last-1 when both are cuts of the source's index, or last is its end) to `write`
// with the frame of the source each shows. A RunError naming the file when it cannot be read.
void ReadCopiedPackets(const CopySource& source, int first, int last, const std::function<void(AVPacket*, int frame)>& write);

}  // namespace tilvane::engine
