// The span encoder's options from the clips' parameter sets or x265 options line.
#include "engine/media/span_options.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sstream>

namespace tilvane::engine {
namespace {

// x264's profile names by profile_idc.
struct AvcProfile {
	int idc;
	const char* name;
};
constexpr AvcProfile MEDIA_X264_PROFILES[] = {{66, "baseline"}, {77, "main"}, {100, "high"}, {110, "high10"}, {122, "high422"}, {244, "high444"}};

// x264's names of video_format 0 .. 5.
constexpr const char* MEDIA_X264_VIDEO_FORMATS[] = {"component", "pal", "ntsc", "secam", "mac", "undef"};

void Add(std::string& params, const std::string& pair) { params += (params.empty() ? "" : ":") + pair; }

SpanOptions X264Options(const AVCodecParameters& clips, int set_id) {
	SpanOptions o;
	o.params_key = "x264-params";
	if (set_id >= 0) Add(o.params, "sps-id=" + std::to_string(set_id));
	const std::optional<SequenceFacts> f = ClipSequenceFacts(AV_CODEC_ID_H264, clips.extradata, clips.extradata_size);
	if (!f) return o;
	for (const AvcProfile& p : MEDIA_X264_PROFILES) {
		if (p.idc == f->profile) o.profile = p.name;
	}
	// The colour tags reach x264 from the encoder's fields; the video format and chroma siting
	// only from here, and only where the clips give them (a siting the clips leave to its default
	// stays so: decoders report it as "left", which x264 would write).
	if (f->video_signal && f->video_format >= 0 && f->video_format < 5) Add(o.params, std::string("videoformat=") + MEDIA_X264_VIDEO_FORMATS[f->video_format]);
	if (f->chroma_location) Add(o.params, "chromaloc=" + std::to_string(f->chroma_top));
	return o;
}

// The x265 options a span takes from the clips' options line: those that shape its parameter sets
// (coding tree and transform sizes, tools, references, slices, the headers and SEI it writes,
// tier and level, aq's quantiser groups) and its rate and quality, with numbers or words for
// values. The line is the clips' file's to say, so nothing else of it reaches x265: no file x265
// would read or write (its logs, two-pass statistics, analysis, quantiser and zone files, scaling
// lists), nor the machine's (cpuid, threads), the input's (size, rate, depth, sampling) or the VUI's
// colour, aspect and windows, which the encoder's fields give as the clips' sets have them.
constexpr const char* MEDIA_X265_TAKEN[] = {
    // the parameter sets
    "ctu", "min-cu-size", "max-tu-size", "tu-inter-depth", "tu-intra-depth", "limit-tu", "amp", "sao", "sao-non-deblock", "signhide",
    "tskip", "strong-intra-smoothing", "constrained-intra", "temporal-mvp", "weightp", "weightb", "wpp", "deblock", "cbqpoffs",
    "crqpoffs", "bframes", "b-pyramid", "ref", "log2-max-poc-lsb", "vui-timing-info", "vui-hrd-info", "hrd", "aud", "repeat-headers",
    "info", "hash", "temporal-layers", "lossless", "cu-lossless", "opt-qp-pps", "opt-ref-list-length-pps", "multi-pass-opt-rps",
    "slices", "high-tier", "level-idc", "uhd-bd", "allow-non-conformance", "interlace", "field", "radl", "idr-recovery-sei",
    "aq-mode", "qg-size", "opt-cu-delta-qp", "single-sei", "max-ausize-factor",
    // the GOP, the rate and the quality
    "keyint", "min-keyint", "open-gop", "scenecut", "b-adapt", "bframe-bias", "rc-lookahead", "crf", "qp", "qcomp", "ipratio",
    "pbratio", "aq-strength", "cutree", "vbv-maxrate", "vbv-bufsize", "vbv-init", "bitrate", "qpmin", "qpmax", "qpstep", "rc-grain",
    "me", "subme", "merange", "rd", "rdoq-level", "psy-rd", "psy-rdoq", "early-skip", "rskip", "fast-intra", "b-intra", "rect",
    "tskip-fast", "limit-refs", "limit-modes", "max-merge", "rdpenalty", "nr-intra", "nr-inter", "selective-sao",
};

// A value x265 reads as a number, a word or a pair of numbers, not a path.
bool PlainValue(const std::string& value) {
	return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
		return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == ',';
	});
}

// The span's lookahead, in frames: a span is tens of frames, of which x265 holds back its
// lookahead's before it encodes the first. 5 (or one more than the clips' B-frame run, the least
// x265 takes) made the 4K join of bench-peer.sh's job (h) 9 % faster than the clips' 15, its
// parameter sets the same.
constexpr int MEDIA_X265_SPAN_LOOKAHEAD = 5;

// The clips' x265 options line as x265-params: the options MEDIA_X265_TAKEN names with plain
// values, "no-x" as x=0 and a bare "x" as x=1 (the ffmpeg wrapper takes key=value pairs only), a
// value's ':' as ',' (x265 reads either); the lookahead the span's.
std::string X265Params(const std::string& line, bool own_crf) {
	std::string params;
	int bframes = 0, lookahead = MEDIA_X265_SPAN_LOOKAHEAD;
	std::istringstream words(line);
	for (std::string word; words >> word;) {
		const size_t eq = word.find('=');
		std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
		if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; })) continue;
		if (eq == std::string::npos) {
			value = key.rfind("no-", 0) == 0 ? "0" : "1";
			if (value == "0") key = key.substr(3);
		}
		if (std::find(std::begin(MEDIA_X265_TAKEN), std::end(MEDIA_X265_TAKEN), key) == std::end(MEDIA_X265_TAKEN)) continue;
		if (!PlainValue(value)) continue;
		if (own_crf && key == "crf") continue;
		if (key == "bframes") bframes = std::atoi(value.c_str());
		if (key == "rc-lookahead") {
			lookahead = std::min(lookahead, std::atoi(value.c_str()));
			continue;
		}
		std::replace(value.begin(), value.end(), ':', ',');
		Add(params, key + "=" + value);
	}
	Add(params, "rc-lookahead=" + std::to_string(std::clamp(std::max(lookahead, bframes + 1), 1, 250)));
	return params;
}

}  // namespace

SpanOptions SpanEncoderOptions(const std::string& encoder, const AVCodecParameters& clips, int set_id, std::optional<double> crf) {
	if (encoder == "libx264" && clips.codec_id == AV_CODEC_ID_H264) return X264Options(clips, set_id);
	SpanOptions o;
	if (encoder != "libx265" || clips.codec_id != AV_CODEC_ID_HEVC) return o;
	o.params_key = "x265-params";
	o.params = X265Params(X265OptionsLine(clips.extradata, clips.extradata_size), crf.has_value());
	// x265 logs on its own, past the libraries' quiet log; failures still reach the command.
	Add(o.params, "log-level=error");
	return o;
}

int FreeSpanSetId(const AVCodecParameters& clips) {
	const std::vector<std::string> sets = ParameterSets(clips.codec_id, clips.extradata, clips.extradata_size);
	std::vector<int> taken = ParameterSetIds(clips.codec_id, sets, 1);
	const std::vector<int> pps = ParameterSetIds(clips.codec_id, sets, 2);
	taken.insert(taken.end(), pps.begin(), pps.end());
	for (int id = 0; id < 32; ++id) {
		if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
	}
	return -1;
}

namespace {

// The span's parameter sets as the joined track holds them: x264's as it numbered them, x265's
// renumbered (see RenumberHevcUnit); empty when they cannot be.
std::vector<std::string> SpanSetsInTrack(AVCodecID codec, const uint8_t* span, int span_size) {
	std::vector<std::string> sets = ParameterSets(codec, span, span_size);
	if (codec != AV_CODEC_ID_HEVC) return sets;
	for (std::string& nal : sets) {
		nal = RenumberHevcUnit(nal);
		if (nal.empty()) return {};
	}
	return sets;
}

std::string Merged(const AVCodecParameters& clips, const std::vector<std::string>& span) {
	return clips.codec_id == AV_CODEC_ID_H264 ? MergedAvcC(clips.extradata, clips.extradata_size, span)
	                                          : MergedHvcC(clips.extradata, clips.extradata_size, span);
}

}  // namespace

std::string SpanSetsApart(const AVCodecParameters& clips, const uint8_t* span, int span_size) {
	const AVCodecID codec = clips.codec_id;
	if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return "the encoder's parameter sets differ from the clips'";
	const std::vector<std::string> ours = ParameterSets(codec, clips.extradata, clips.extradata_size);
	const std::vector<std::string> theirs = SpanSetsInTrack(codec, span, span_size);
	if (theirs.empty()) return "the encoder's parameter sets differ from the clips' and cannot be numbered apart";
	for (int kind = codec == AV_CODEC_ID_HEVC ? 0 : 1; kind <= 2; ++kind) {
		const std::vector<int> a = ParameterSetIds(codec, ours, kind), b = ParameterSetIds(codec, theirs, kind);
		if (b.empty() || std::find(b.begin(), b.end(), -1) != b.end()) return "the encoder's parameter sets cannot be read";
		for (int id : b) {
			if (std::find(a.begin(), a.end(), id) != a.end()) return "the encoder's parameter sets differ from the clips' under the same ids";
		}
	}
	const std::optional<SequenceFacts> c = ClipSequenceFacts(codec, clips.extradata, clips.extradata_size);
	const std::optional<SequenceFacts> e = ClipSequenceFacts(codec, span, span_size);
	if (!c || !e) return "the clips' or the encoder's sequence parameter set cannot be read";
	if (c->chroma_format != e->chroma_format || c->luma_bits != e->luma_bits || c->chroma_bits != e->chroma_bits) {
		return "the encoder's sampling or depth is not the clips'";
	}
	if (c->width != e->width || c->height != e->height) return "the encoder's size is not the clips'";
	if (c->frames_only != e->frames_only) return "the clips are interlaced";
	if (Merged(clips, theirs).empty()) return "the clips' and the encoder's parameter sets do not fit one record";
	return {};
}

std::string JoinedRecord(const AVCodecParameters& clips, const uint8_t* span, int span_size) {
	if (SameParameterSets(clips.codec_id, clips.extradata, clips.extradata_size, span, span_size)) return {};
	return Merged(clips, SpanSetsInTrack(clips.codec_id, span, span_size));
}

void TakeSpanSets(AVCodecParameters& stream, const AVCodecContext& span) {
	const std::string record = JoinedRecord(stream, span.extradata, span.extradata_size);
	if (record.empty()) return;
	auto* bytes = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
	if (!bytes) throw std::bad_alloc();
	std::copy(record.begin(), record.end(), bytes);
	av_freep(&stream.extradata);
	stream.extradata = bytes;
	stream.extradata_size = int(record.size());
}

}  // namespace tilvane::engine
