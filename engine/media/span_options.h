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

// Whether an H.264 or HEVC span whose parameter sets are `span` (its extradata, an avcC, hvcC or
// Annex B) can stand beside clips with parameters `clips` in one track under ids of its own (x264's
// as it numbered them, x265's renumbered: see RenumberHevcUnit): no id of the clips', the clips'
// sampling, depth, size and frame coding, and a record that holds both. Empty when it can, else
// why not.
std::string SpanSetsApart(const AVCodecParameters& clips, const uint8_t* span, int span_size);

// The record (avcC, hvcC) of a joined track whose span's sets stand apart from the clips' (see
// SpanSetsApart); empty where the span gives the clips' own sets and their record stands as it is.
std::string JoinedRecord(const AVCodecParameters& clips, const uint8_t* span, int span_size);

// A joined track's parameters `stream` (the clips') given the record that holds the span's sets
// beside the clips' (JoinedRecord), where they differ.
void TakeSpanSets(AVCodecParameters& stream, const AVCodecContext& span);

}  // namespace tilvane::engine
