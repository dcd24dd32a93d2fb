// The parameter sets of H.264 and HEVC streams, as an mp4 or Matroska track keeps them (avcC,
// hvcC) or an encoder hands them out (Annex B start codes), and the conversion of an encoder's
// Annex B packets to the length-prefixed NAL units such a track's packets hold.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <optional>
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
// lengths, leaving out parameter sets (the track's record holds them), each HEVC unit renumbered
// (RenumberHevcUnit) where `renumber`. Data already length-prefixed (not starting with a start
// code) is returned as it is.
std::string ToLengthPrefixed(AVCodecID codec, const uint8_t* data, int size, int length_size, bool renumber = false);

// Whether two records (or Annex B buffers) hold the same parameter sets.
bool SameParameterSets(AVCodecID codec, const uint8_t* a, int a_size, const uint8_t* b, int b_size);

// The id an HEVC span's VPS, SPS and PPS take beside the clips' where x265 (which numbers all its
// own 0) cannot give the clips' very sets: 15, whose ue(v) code is exactly one byte longer than
// 0's, so that a slice's data stays byte-aligned and its bytes as they are.
constexpr int MEDIA_HEVC_SPAN_SET_ID = 15;

// `nal`, an HEVC unit (header included, as in the stream), with the ids it gives and refers to
// moved from 0 to MEDIA_HEVC_SPAN_SET_ID: a VPS's own; an SPS's VPS and own; a PPS's own and
// its SPS's; a slice's PPS. Other units are returned as they are; empty when an id is not 0 or
// the unit cannot be read.
std::string RenumberHevcUnit(const std::string& nal);

// An hvcC record holding the arrays of the record `clips` with the VPS, SPS and PPS `added`,
// each array in ascending id order, the clips' header kept; empty when `clips` is no hvcC or an
// id is in both.
std::string MergedHvcC(const uint8_t* clips, int size, const std::vector<std::string>& added);

// What a sequence parameter set says about the pictures of its stream, as an encoder is told it.
struct SequenceFacts {
	int id = 0;               // seq_parameter_set_id
	int profile = 0;          // H.264 profile_idc; HEVC general_profile_idc
	int constraints = 0;      // H.264's constraint_set flags (the byte after profile_idc)
	int level = 0;            // level_idc (HEVC: general_level_idc, 30 times the level)
	bool high_tier = false;   // HEVC
	int chroma_format = 1;    // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
	int luma_bits = 8, chroma_bits = 8;
	int width = 0, height = 0;  // shown: the coded size less the cropping window
	bool frames_only = true;    // H.264: frame_mbs_only_flag
	int sar_num = 0, sar_den = 0;  // 0/0: not signalled
	bool video_signal = false;     // video_signal_type_present_flag
	int video_format = 5;
	bool full_range = false;
	bool colour_description = false;
	int primaries = 2, transfer = 2, matrix = 2;  // the codes of H.273 (2: unspecified)
	bool chroma_location = false;  // chroma_loc_info_present_flag
	int chroma_top = 0, chroma_bottom = 0;
	bool timing = false;           // timing_info_present_flag
	uint32_t units_in_tick = 0, time_scale = 0;
};

// The facts of an SPS NAL unit (its header byte or bytes included, emulation prevention as in the
// stream); none when `nal` is not an SPS of `codec` or cannot be read to its timing.
std::optional<SequenceFacts> ReadSequenceFacts(AVCodecID codec, const std::string& nal);

// The SPS among `codec`'s parameter sets in `extradata` (see ParameterSets) read; none without one.
std::optional<SequenceFacts> ClipSequenceFacts(AVCodecID codec, const uint8_t* extradata, int size);

// The kind of a parameter set NAL unit: 0 VPS (HEVC), 1 SPS, 2 PPS; -1 for any other unit.
int ParameterSetKind(AVCodecID codec, const std::string& nal);

// The id a VPS, SPS or PPS gives itself (its first field after the header); -1 when unreadable.
int ParameterSetId(AVCodecID codec, const std::string& nal);

// The ids `sets` (parameter sets of `codec`) take of `kind`, sorted.
std::vector<int> ParameterSetIds(AVCodecID codec, const std::vector<std::string>& sets, int kind);

// An avcC record holding the sets of the record `clips` (an avcC) and `added`, each list in
// ascending id order, with the clips' header and trailer; empty when `clips` is no avcC or an id
// is in both.
std::string MergedAvcC(const uint8_t* clips, int size, const std::vector<std::string>& added);

// The options line x265 writes into its streams' first SEI ("options: ..."), found in `data` (an
// hvcC record or a packet); empty when there is none.
std::string X265OptionsLine(const uint8_t* data, int size);

// HEVC's NAL unit type of a CRA picture.
constexpr int MEDIA_HEVC_CRA_NUT = 21;

// An HEVC IRAP picture's first slice NAL unit type, 16 .. 21 (BLA_W_LP, BLA_W_RADL, BLA_N_LP,
// IDR_W_RADL, IDR_N_LP, CRA); -1 when the packet (`length_size`-byte prefixed NAL units) has no
// IRAP slice.
int HevcIrapType(const uint8_t* data, int size, int length_size);

// Whether an H.264 packet (`length_size`-byte prefixed NAL units) holds an IDR picture's slice.
bool HoldsAvcIdr(const uint8_t* data, int size, int length_size);

// A CRA picture's packet made the BLA picture (BLA_N_LP) that starts a new coded video sequence:
// what follows it no longer refers to what came before, and its leading pictures are gone. The
// slices' bytes are unchanged but for their NAL type. False when the packet holds no CRA slice.
bool MakeCraBroken(uint8_t* data, int size, int length_size);

}  // namespace tilvane::engine
