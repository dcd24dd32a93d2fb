// Small helpers over FFmpeg's C libraries for the command's video reader and writer: owners that
// free each library object on every way out, and error codes as text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace tilvane::engine {

// The library's text for an AVERROR code.
inline std::string AvErrorText(int err) {
	char text[AV_ERROR_MAX_STRING_SIZE] = {};
	av_strerror(err, text, sizeof text);
	return text;
}

struct AvPacketFree {
	void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvFrameFree {
	void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvCodecFree {
	void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFree {
	void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// The path as a URL of the file protocol, so that a name such as "http://..." or "concat:a|b" is
// always a local file and never another protocol.
inline std::string FileUrl(const std::string& path) { return "file:" + path; }

// Quiets the libraries' own logging: every failure is reported by the command in one line.
inline void QuietFfmpegLog() { av_log_set_level(AV_LOG_QUIET); }

// Conversions between RGB and YUV are exact where they can be and use the full chroma resolution.
constexpr int MEDIA_SWS_FLAGS = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;

inline bool IsRgbFormat(AVPixelFormat format) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}
inline bool HasAlpha(AVPixelFormat format) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}
// YUV with three or four planes of integer samples (not RGB, palette, grey, Bayer or float).
inline bool IsPlainYuvFormat(AVPixelFormat format) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	return d && d->nb_components >= 3 &&
	       !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT));
}
// Bits of the format's first component (8 for yuv420p, 10 for yuva444p10le).
inline int FormatBits(AVPixelFormat format) {
	const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
	return d ? d->comp[0].depth : 0;
}

}  // namespace tilvane::engine
