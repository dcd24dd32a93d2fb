// The parameter sets of H.264 and HEVC streams, as an mp4 or Matroska track keeps them (avcC,
// hvcC) or an encoder hands them out (Annex B start codes), and the conversion of an encoder's
// Annex B packets to the length-prefixed NAL units such a track's packets hold.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace tilvane::engine {

// Whether `codec` keeps its parameter sets as NAL units (H.264, HEVC).
bool HasNalParameterSets(AVCodecID codec);

// The SPS, PPS (and HEVC's VPS) NAL units in `extradata`, an avcC or hvcC record or Annex B
// NAL units, sorted; empty when there are none or the record is malformed.
std::vector<std::string> ParameterSets(AVCodecID codec, const uint8_t* extradata, int size);

// The bytes of each NAL unit's length in a track whose extradata is an avcC or hvcC record (1 to
// 4); 0 when `extradata` is not such a record (Annex B or none).
int NalLengthSize(AVCodecID codec, const uint8_t* extradata, int size);

// The NAL units of an Annex B buffer (start codes removed, trailing zero bytes dropped).
std::vector<std::string> SplitAnnexB(const uint8_t* data, int size);

// `data` in Annex B form as the length-prefixed NAL units of a track with `length_size`-byte
// lengths, leaving out parameter sets (the track's record holds them). Data already
// length-prefixed (not starting with a start code) is returned as it is.
std::string ToLengthPrefixed(AVCodecID codec, const uint8_t* data, int size, int length_size);

}  // namespace tilvane::engine
