// What the encoder of a copied join's span is told so that its H.264 or HEVC stream stands between
// the clips' packets: the clips' profile, level and VUI read from their sequence parameter set
// (x264), or the options x265 wrote into the clips (x265 numbers no sets of its own, so its span
// must give the clips' very sets).
#pragma once

#include "engine/media/parameter_sets.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <optional>
#include <string>

namespace tilvane::engine {

struct SpanOptions {
	std::string profile;     // the encoder's "profile" option; empty: left to the encoder
	std::string params_key;  // "x264-params" or "x265-params"; empty: none
	std::string params;      // key=value pairs, ':' between them
};

// The options for `encoder` (libx264 or libx265) making the span of a join of clips with
// `clips`' parameters. `set_id` >= 0: the id x264 gives its SPS and PPS, so that they stand beside
// the clips' in the track's record; -1: the encoder's own (0). `crf`: the quality asked for, which
// replaces the clips' own (x265 writes its crf among its options).
SpanOptions SpanEncoderOptions(const std::string& encoder, const AVCodecParameters& clips, int set_id, std::optional<double> crf);

// The lowest id that none of `clips`' SPS and PPS take, for the span's; -1 when they take all 32.
int FreeSpanSetId(const AVCodecParameters& clips);

}  // namespace tilvane::engine
