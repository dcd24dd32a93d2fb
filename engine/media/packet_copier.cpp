// Copying a span of a clip's packets into the joined stream.
#include "engine/media/packet_copier.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/media/parameter_sets.h"

#include <cstring>
#include <new>

namespace tilvane::engine {

void PacketCopier::Copy(const std::function<void(AVPacket*, int frame, int64_t position)>& write) const {
	int64_t position = position_;
	const AVCodecParameters& par = *source_.par;
	const int length_size = par.codec_id == AV_CODEC_ID_HEVC ? NalLengthSize(par.codec_id, par.extradata, par.extradata_size) : 0;
	ReadCopiedPackets(source_, first_, last_, [&](AVPacket* packet, int frame) {
		// An open key frame at packet 40 with two leading pictures shows frame 42, so packets 41
		// and 42, showing frames 40 and 41, are dropped here without using up a position.
		if (frame < first_frame_) return;
		// The position still equals its starting value only until the first packet is handed on,
		// so later CRA pictures in the span stay as they are.
		if (position == position_ && position_ > 0 && length_size > 0 && HevcIrapType(packet->data, packet->size, length_size) == MEDIA_HEVC_CRA_NUT) {
			// The packet's buffer may be shared, so it is made writable before its bytes are
			// changed in place.
			if (av_packet_make_writable(packet) < 0) throw std::bad_alloc();
			MakeCraBroken(packet->data, packet->size, length_size);
		}
		write(packet, frame + frame_shift_, position++);
	});
}

void TakeStreamParameters(const CopySource& source, const AVOutputFormat& format, AVStream* stream) {
	const AVCodecParameters& clips = *source.par;
	if (avcodec_parameters_copy(stream->codecpar, &clips) < 0) throw std::bad_alloc();
	const AVCodecTag* const* tags = format.codec_tag;
	// A zero tag leaves the muxer to choose its own for the codec.
	if (!tags || av_codec_get_id(tags, clips.codec_tag) != clips.codec_id) stream->codecpar->codec_tag = 0;
	if (!source.display_matrix.empty()) {
		uint8_t* m = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, source.display_matrix.size());
		if (!m) throw std::bad_alloc();
		std::memcpy(m, source.display_matrix.data(), source.display_matrix.size());
	}
}

}  // namespace tilvane::engine
