// The containers' and encoders' table.
#include "engine/media/containers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tilvane::engine {

// PCM in a .mov as ProRes deliveries carry it; FFmpeg's own AAC encoder.
const ContainerTraits MEDIA_CONTAINERS[4] = {
    {VideoContainer::MOV, "mov", ".mov", "prores_ks", "ProRes 4444, alpha", AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUVA444P10LE, true,
     "pcm_s24le", "24-bit PCM", true},
    {VideoContainer::MKV, "matroska", ".mkv", "ffv1", "FFV1, lossless, alpha", AV_PIX_FMT_BGRA, AV_PIX_FMT_RGBA64LE, true, "flac", "FLAC",
     true},
    {VideoContainer::MP4, "mp4", ".mp4", "libx264", "H.264", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false, "aac", "AAC", true},
    {VideoContainer::WEBM, "webm", ".webm", "libvpx-vp9", "VP9, alpha", AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA420P, true, "libopus", "Opus",
     true},
};

namespace {

// x264's crf 18 is visually lossless, at preset medium; VP9 at crf 24 is constant quality (with no
// bit rate cap) good enough to master from. ProRes as 4444, which keeps alpha. x265 logs on its
// own, past the libraries' quiet log (failures still reach the command).
const EncoderSettings MEDIA_ENCODERS[] = {
    {"libx264", 18, false, {{"preset", "medium"}}, true, true, 0, true},
    {"libvpx-vp9", 24, true, {}, false, false},
    {"prores_ks", std::nullopt, false, {{"profile", "4444"}}, false, false},
    {"libx265", std::nullopt, false, {{"x265-params", "log-level=error"}}, false, true, 15},
    {"libsvtav1", std::nullopt, false, {}, true, false},
};
const EncoderSettings MEDIA_ANY_ENCODER{};

}  // namespace

const ContainerTraits& TraitsOf(VideoContainer c) {
	for (const ContainerTraits& traits : MEDIA_CONTAINERS) {
		if (traits.container == c) return traits;
	}
	return MEDIA_CONTAINERS[0];
}

std::string VideoExtensions() {
	std::string text;
	const size_t n = std::size(MEDIA_CONTAINERS);
	for (size_t i = 0; i < n; ++i) text += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + MEDIA_CONTAINERS[i].extension;
	return text;
}

std::optional<VideoContainer> VideoContainerOf(const std::string& path) {
	const size_t dot = path.find_last_of('.');
	const size_t slash = path.find_last_of('/');
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
	std::string ext = path.substr(dot);
	std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
	for (const ContainerTraits& traits : MEDIA_CONTAINERS) {
		if (ext == traits.extension) return traits.container;
	}
	return std::nullopt;
}

const EncoderSettings& SettingsOfEncoder(const std::string& name) {
	for (const EncoderSettings& settings : MEDIA_ENCODERS) {
		if (name == settings.encoder) return settings;
	}
	return MEDIA_ANY_ENCODER;
}

EncoderLoad LoadOf(const AVCodec& encoder) {
	const AVCodecDescriptor* d = avcodec_descriptor_get(encoder.id);
	EncoderLoad load;
	load.heavy = (encoder.capabilities & AV_CODEC_CAP_FRAME_THREADS) && d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
	load.waiting = (encoder.capabilities & AV_CODEC_CAP_OTHER_THREADS) && SettingsOfEncoder(encoder.name).waiting_threads;
	return load;
}

}  // namespace tilvane::engine
