// Reading the packets a join copies, checking that the pieces make one stream, and stamping them.
#include "engine/media/packet_copy.h"

#include "engine/errors.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/input_file.h"
#include "engine/media/parameter_sets.h"
#include "engine/media/span_options.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace tilvane::engine {
namespace {

// The file and its best video stream, the one the clip reader decodes; the other streams discarded.
InputPtr OpenStream(const std::string& path, int* stream) {
	InputPtr input = OpenInputFile(path);
	*stream = TakeVideoStream(input.get(), path);
	return input;
}

std::string FormatName(int format) {
	const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
	return name ? name : "unknown";
}

AVRational Aspect(AVRational sar) { return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1}; }

bool SameExtradata(const uint8_t* a, int a_size, const uint8_t* b, int b_size) {
	return a_size == b_size && (a_size == 0 || std::memcmp(a, b, size_t(a_size)) == 0);
}

// Whether two streams' global headers describe one stream: the same parameter sets and NAL length
// for H.264 and HEVC (the records around them may be written differently), the same bytes otherwise.
// DNxHD's extradata is what a QuickTime file says about the frames (its ACLR, APRG and ARES atoms),
// not a header the packets need: every DNxHD frame carries its own.
bool SameHeaders(AVCodecID codec, const uint8_t* a, int a_size, const uint8_t* b, int b_size) {
	if (codec == AV_CODEC_ID_DNXHD) return true;
	if (!HasNalParameterSets(codec)) return SameExtradata(a, a_size, b, b_size);
	return ParameterSets(codec, a, a_size) == ParameterSets(codec, b, b_size);
}

bool SameLayout(AVPixelFormat a, AVPixelFormat b) {
	const AVPixFmtDescriptor* x = av_pix_fmt_desc_get(a);
	const AVPixFmtDescriptor* y = av_pix_fmt_desc_get(b);
	return x && y && x->nb_components == y->nb_components && x->log2_chroma_w == y->log2_chroma_w &&
	       x->log2_chroma_h == y->log2_chroma_h && (x->flags & AV_PIX_FMT_FLAG_ALPHA) == (y->flags & AV_PIX_FMT_FLAG_ALPHA) &&
	       (x->flags & AV_PIX_FMT_FLAG_RGB) == (y->flags & AV_PIX_FMT_FLAG_RGB);
}

}  // namespace

CopySource OpenCopySource(const std::string& path) {
	CopySource source;
	source.path = path;
	InputPtr input = OpenStream(path, &source.stream);
	source.par.reset(avcodec_parameters_alloc());
	if (!source.par || avcodec_parameters_copy(source.par.get(), input->streams[source.stream]->codecpar) < 0) throw std::bad_alloc();
	// WebM's VP9 keeps its alpha beside the picture, in a stream tagged alpha_mode 1, which FFmpeg's
	// own decoder (the one that probes the stream) leaves out of the format it reports.
	const AVDictionaryEntry* alpha_mode = av_dict_get(input->streams[source.stream]->metadata, "alpha_mode", nullptr, 0);
	if (source.par->codec_id == AV_CODEC_ID_VP9 && alpha_mode && std::strcmp(alpha_mode->value, "1") == 0 &&
	    source.par->format == AV_PIX_FMT_YUV420P) {
		source.par->format = AV_PIX_FMT_YUVA420P;
	}
	size_t matrix_size = 0;
	if (const uint8_t* m = av_stream_get_side_data(input->streams[source.stream], AV_PKT_DATA_DISPLAYMATRIX, &matrix_size)) {
		source.display_matrix.assign(reinterpret_cast<const char*>(m), matrix_size);
	}
	source.index = IndexStream(input.get(), source.stream, path);
	if (HasNalParameterSets(source.par->codec_id) && source.index.problem.empty() &&
	    NalLengthSize(source.par->codec_id, source.par->extradata, source.par->extradata_size) == 0) {
		source.index.problem = "its parameter sets are not kept in the container (no avcC or hvcC record)";
	}
	return source;
}

std::string StreamsDiffer(const AVCodecParameters& a, const AVCodecParameters& b) {
	if (a.codec_id != b.codec_id) return std::string("clip B is ") + avcodec_get_name(b.codec_id) + ", clip A " + avcodec_get_name(a.codec_id);
	if (a.width != b.width || a.height != b.height || a.format != b.format) {
		return "clip B is " + std::to_string(b.width) + "x" + std::to_string(b.height) + " " + FormatName(b.format) + ", clip A " +
		       std::to_string(a.width) + "x" + std::to_string(a.height) + " " + FormatName(a.format);
	}
	if (a.profile != b.profile || a.level != b.level) return "the clips' profiles or levels differ";
	if (a.field_order != b.field_order) return "the clips' field orders differ";
	if (av_cmp_q(Aspect(a.sample_aspect_ratio), Aspect(b.sample_aspect_ratio)) != 0) return "the clips' sample aspect ratios differ";
	if (a.color_range != b.color_range || a.color_space != b.color_space || a.color_primaries != b.color_primaries ||
	    a.color_trc != b.color_trc) {
		return "the clips' colour tags differ";
	}
	if (NalLengthSize(a.codec_id, a.extradata, a.extradata_size) != NalLengthSize(b.codec_id, b.extradata, b.extradata_size) ||
	    !SameHeaders(a.codec_id, a.extradata, a.extradata_size, b.extradata, b.extradata_size)) {
		return "the clips' parameter sets differ (they were encoded with different settings)";
	}
	return {};
}

std::string EncoderDiffers(const AVCodecParameters& clips, const AVCodecContext& e) {
	if (e.codec_id != clips.codec_id) return std::string("the encoder makes ") + avcodec_get_name(e.codec_id) + ", the clips are " + avcodec_get_name(clips.codec_id);
	if (e.width != clips.width || e.height != clips.height) return "the encoder's size is not the clips'";
	const AVPixelFormat clip_format = AVPixelFormat(clips.format);
	// ProRes decodes to 12 bits whatever was encoded; elsewhere the bits are the stream's own.
	if (!SameLayout(e.pix_fmt, clip_format) ||
	    (clips.codec_id != AV_CODEC_ID_PRORES && FormatBits(e.pix_fmt) != FormatBits(clip_format))) {
		return std::string("the encoder takes ") + FormatName(e.pix_fmt) + ", the clips are " + FormatName(clips.format);
	}
	if (e.profile != FF_PROFILE_UNKNOWN && clips.profile != FF_PROFILE_UNKNOWN && e.profile != clips.profile) {
		return "the encoder's profile is not the clips'";
	}
	// H.264's may stand apart from the clips', under ids of their own.
	if (!SameHeaders(clips.codec_id, clips.extradata, clips.extradata_size, e.extradata, e.extradata_size)) {
		return SpanSetsApart(clips, e.extradata, e.extradata_size);
	}
	return {};
}

void JoinTimeline::Stamp(AVPacket* packet, int frame, AVRational stream_time_base) {
	packet->pts = frame;
	packet->dts = next_++ - delay_;
	packet->duration = 1;
	packet->pos = -1;
	av_packet_rescale_ts(packet, frame_, stream_time_base);
}

void ReadCopiedPackets(const CopySource& source, int first, int last, const std::function<void(AVPacket*, int frame)>& write) {
	int stream = -1;
	InputPtr input = OpenStream(source.path, &stream);
	AvPacketPtr packet(av_packet_alloc());
	if (!packet) throw std::bad_alloc();
	int n = 0;
	int err = 0;
	while (n < last && (err = av_read_frame(input.get(), packet.get())) >= 0) {
		if (packet->stream_index == stream) {
			if (n >= source.index.frames()) break;
			if (n >= first) write(packet.get(), source.index.packets[size_t(n)].frame);
			++n;
		}
		av_packet_unref(packet.get());
	}
	if (err < 0 && err != AVERROR_EOF) throw FileError(source.path, "cannot read the video: " + AvErrorText(err));
	if (n < last) throw FileError(source.path, "the video ends after " + std::to_string(n) + " frames; its index lists " + std::to_string(last) + " (the file was cut short)");
}

}  // namespace tilvane::engine
