// Copying a span of a clip's packets into the joined stream.
#include "engine/media/packet_copier.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <new>

namespace tilvane::engine {

void PacketCopier::Copy(const std::function<void(AVPacket*, int frame, int64_t position)>& write) const {
	int64_t position = position_;
	ReadCopiedPackets(source_, first_, last_, [&](AVPacket* packet, int frame) { write(packet, frame + frame_shift_, position++); });
}

void TakeStreamParameters(const CopySource& source, const AVOutputFormat& format, AVStream* stream) {
	const AVCodecParameters& clips = *source.par;
	if (avcodec_parameters_copy(stream->codecpar, &clips) < 0) throw std::bad_alloc();
	const AVCodecTag* const* tags = format.codec_tag;
	if (!tags || av_codec_get_id(tags, clips.codec_tag) != clips.codec_id) stream->codecpar->codec_tag = 0;
}

}  // namespace tilvane::engine
