// Reading avcC and hvcC records and Annex B buffers.
#include "engine/media/parameter_sets.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tilvane::engine {
namespace {

// A NAL unit's payload without its emulation prevention bytes, from byte `from` on.
std::string Unescaped(const std::string& nal, size_t from) {
	std::string rbsp;
	rbsp.reserve(nal.size());
	int zeros = 0;
	for (size_t i = from; i < nal.size(); ++i) {
		const unsigned char b = static_cast<unsigned char>(nal[i]);
		if (zeros >= 2 && b == 3) {
			zeros = 0;
			continue;
		}
		zeros = b == 0 ? zeros + 1 : 0;
		rbsp += char(b);
	}
	return rbsp;
}

// Reads the bits of a NAL unit's payload, the emulation prevention bytes (00 00 03) skipped.
// Reading past the end gives zero bits and sets `overrun`.
class BitReader {
public:
	BitReader(const std::string& nal, size_t from) : rbsp_(Unescaped(nal, from)) {}
	uint32_t Bits(int n) {
		uint32_t v = 0;
		for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
		return v;
	}
	uint32_t Bit() {
		if (at_ >= rbsp_.size() * 8) {
			overrun = true;
			return 0;
		}
		const uint32_t bit = (static_cast<unsigned char>(rbsp_[at_ / 8]) >> (7 - at_ % 8)) & 1;
		++at_;
		return bit;
	}
	void Skip(int n) {
		for (int i = 0; i < n; ++i) Bit();
	}
	// ue(v), at most 32 bits of value.
	uint32_t Ue() {
		int zeros = 0;
		while (!Bit()) {
			if (++zeros > 31 || overrun) {
				overrun = true;
				return 0;
			}
		}
		return zeros == 0 ? 0 : uint32_t((uint64_t(1) << zeros) - 1 + Bits(zeros));
	}
	// A ue(v) that counts or sizes something, at most 65536 (more marks the unit unreadable), so
	// that no sum or product of such values can overflow.
	int Count() {
		const uint32_t v = Ue();
		if (v <= 65536) return int(v);
		overrun = true;
		return 0;
	}
	int32_t Se() {
		const uint32_t k = Ue();
		return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
	}
	bool overrun = false;
	size_t position() const { return at_; }  // in bits of the payload without its emulation prevention

private:
	std::string rbsp_;
	size_t at_ = 0;
};

// The sample aspects of aspect_ratio_idc 1 .. 16 (H.264 Table E-1, HEVC the same).
constexpr int MEDIA_SAR_TABLE[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11}, {32, 11},
                                        {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

// The VUI up to its timing, H.264 and HEVC alike where they agree (HEVC's fields between the
// chroma siting and the timing are read by `between`).
template <class Between>
void ReadVui(BitReader& r, SequenceFacts& f, Between between) {
	if (r.Bit()) {  // aspect_ratio_info_present_flag
		const uint32_t idc = r.Bits(8);
		if (idc == 255) {
			f.sar_num = int(r.Bits(16));
			f.sar_den = int(r.Bits(16));
		} else if (idc < 17) {
			f.sar_num = MEDIA_SAR_TABLE[idc][0];
			f.sar_den = MEDIA_SAR_TABLE[idc][1];
		}
	}
	if (r.Bit()) r.Skip(1);  // overscan
	f.video_signal = r.Bit();
	if (f.video_signal) {
		f.video_format = int(r.Bits(3));
		f.full_range = r.Bit();
		f.colour_description = r.Bit();
		if (f.colour_description) {
			f.primaries = int(r.Bits(8));
			f.transfer = int(r.Bits(8));
			f.matrix = int(r.Bits(8));
		}
	}
	f.chroma_location = r.Bit();
	if (f.chroma_location) {
		f.chroma_top = r.Count();
		f.chroma_bottom = r.Count();
	}
	between(r);
	f.timing = r.Bit();
	if (f.timing) {
		f.units_in_tick = r.Bits(32);
		f.time_scale = r.Bits(32);
	}
}

// An H.264 scaling list of `size` coefficients, read past.
void SkipAvcScalingList(BitReader& r, int size) {
	int last = 8, next = 8;
	for (int j = 0; j < size && !r.overrun; ++j) {
		if (next != 0) next = (last + r.Se() + 256) % 256;
		last = next == 0 ? last : next;
	}
}

std::optional<SequenceFacts> ReadAvcSps(const std::string& nal) {
	BitReader r(nal, 1);
	SequenceFacts f;
	f.profile = int(r.Bits(8));
	f.constraints = int(r.Bits(8));
	f.level = int(r.Bits(8));
	f.id = r.Count();
	bool separate_planes = false;
	constexpr int HIGH_PROFILES[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
	if (std::find(std::begin(HIGH_PROFILES), std::end(HIGH_PROFILES), f.profile) != std::end(HIGH_PROFILES)) {
		f.chroma_format = r.Count();
		if (f.chroma_format == 3) separate_planes = r.Bit();
		f.luma_bits = 8 + r.Count();
		f.chroma_bits = 8 + r.Count();
		r.Skip(1);     // qpprime_y_zero_transform_bypass_flag
		if (r.Bit()) {  // seq_scaling_matrix_present_flag
			for (int i = 0; i < (f.chroma_format != 3 ? 8 : 12); ++i) {
				if (r.Bit()) SkipAvcScalingList(r, i < 6 ? 16 : 64);
			}
		}
	}
	r.Ue();  // log2_max_frame_num_minus4
	const uint32_t poc_type = r.Ue();
	if (poc_type == 0) {
		r.Ue();
	} else if (poc_type == 1) {
		r.Skip(1);
		r.Se();
		r.Se();
		const uint32_t cycle = r.Ue();
		if (cycle > 255) return std::nullopt;
		for (uint32_t i = 0; i < cycle; ++i) r.Se();
	}
	r.Ue();        // max_num_ref_frames
	r.Skip(1);     // gaps_in_frame_num_value_allowed_flag
	const int width_mbs = r.Count() + 1, height_units = r.Count() + 1;
	f.frames_only = r.Bit();
	if (!f.frames_only) r.Skip(1);  // mb_adaptive_frame_field_flag
	r.Skip(1);                      // direct_8x8_inference_flag
	int crop[4] = {0, 0, 0, 0};
	if (r.Bit()) {
		for (int& c : crop) c = r.Count();
	}
	const int chroma = separate_planes ? 0 : f.chroma_format;
	const int unit_x = chroma == 0 ? 1 : (chroma == 3 ? 1 : 2);
	const int unit_y = (f.frames_only ? 1 : 2) * (chroma == 1 ? 2 : 1);
	f.width = width_mbs * 16 - unit_x * (crop[0] + crop[1]);
	f.height = height_units * 16 * (f.frames_only ? 1 : 2) - unit_y * (crop[2] + crop[3]);
	if (r.Bit()) ReadVui(r, f, [](BitReader&) {});
	if (r.overrun || f.width <= 0 || f.height <= 0) return std::nullopt;
	return f;
}

// HEVC's profile_tier_level, the general part kept.
void ReadHevcProfile(BitReader& r, int sub_layers, SequenceFacts& f) {
	r.Skip(2);  // general_profile_space
	f.high_tier = r.Bit();
	f.profile = int(r.Bits(5));
	r.Skip(32 + 4 + 43 + 1);  // compatibility flags, source flags, constraint flags
	f.level = int(r.Bits(8));
	bool profile_present[8] = {}, level_present[8] = {};
	for (int i = 0; i < sub_layers; ++i) {
		profile_present[i] = r.Bit();
		level_present[i] = r.Bit();
	}
	if (sub_layers > 0) r.Skip(2 * (8 - sub_layers));
	for (int i = 0; i < sub_layers; ++i) r.Skip((profile_present[i] ? 88 : 0) + (level_present[i] ? 8 : 0));
}

void SkipHevcScalingLists(BitReader& r) {
	for (int size = 0; size < 4; ++size) {
		for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
			if (!r.Bit()) {
				r.Ue();  // scaling_list_pred_matrix_id_delta
				continue;
			}
			const int coefficients = std::min(64, 1 << (4 + (size << 1)));
			if (size > 1) r.Se();
			for (int i = 0; i < coefficients && !r.overrun; ++i) r.Se();
		}
	}
}

// An st_ref_pic_set of an SPS, read past; its number of pictures into `counts` (for the sets
// predicted from it).
bool SkipHevcRefPicSet(BitReader& r, int index, std::vector<int>& counts) {
	if (index != 0 && r.Bit()) {  // inter_ref_pic_set_prediction_flag
		r.Skip(1);
		r.Ue();
		const int reference = counts[size_t(index - 1)];
		int count = 0;
		for (int j = 0; j <= reference; ++j) {
			const bool used = r.Bit();
			if (used || r.Bit()) ++count;
		}
		counts.push_back(count);
		return !r.overrun;
	}
	const uint32_t negative = r.Ue(), positive = r.Ue();
	if (negative > 16 || positive > 16) return false;
	for (uint32_t i = 0; i < negative + positive; ++i) {
		r.Ue();
		r.Skip(1);
	}
	counts.push_back(int(negative + positive));
	return !r.overrun;
}

std::optional<SequenceFacts> ReadHevcSps(const std::string& nal) {
	BitReader r(nal, 2);
	SequenceFacts f;
	r.Skip(4);  // sps_video_parameter_set_id
	const int sub_layers = int(r.Bits(3));
	r.Skip(1);
	ReadHevcProfile(r, sub_layers, f);
	f.id = r.Count();
	f.chroma_format = r.Count();
	bool separate_planes = false;
	if (f.chroma_format == 3) separate_planes = r.Bit();
	const int coded_width = r.Count(), coded_height = r.Count();
	int window[4] = {0, 0, 0, 0};
	if (r.Bit()) {
		for (int& w : window) w = r.Count();
	}
	const int chroma = separate_planes ? 0 : f.chroma_format;
	const int unit_x = chroma == 1 || chroma == 2 ? 2 : 1, unit_y = chroma == 1 ? 2 : 1;
	f.width = coded_width - unit_x * (window[0] + window[1]);
	f.height = coded_height - unit_y * (window[2] + window[3]);
	f.luma_bits = 8 + r.Count();
	f.chroma_bits = 8 + r.Count();
	const int poc_lsb_bits = r.Count() + 4;
	const bool ordering_for_each = r.Bit();
	for (int i = ordering_for_each ? 0 : sub_layers; i <= sub_layers; ++i) {
		r.Ue();
		r.Ue();
		r.Ue();
	}
	for (int i = 0; i < 6; ++i) r.Ue();  // block and transform sizes and depths
	if (r.Bit() && r.Bit()) SkipHevcScalingLists(r);
	r.Skip(2);      // amp, sample_adaptive_offset
	if (r.Bit()) {  // pcm_enabled_flag
		r.Skip(8);
		r.Ue();
		r.Ue();
		r.Skip(1);
	}
	const uint32_t ref_sets = r.Ue();
	if (ref_sets > 64) return std::nullopt;
	std::vector<int> counts;
	for (int i = 0; i < int(ref_sets); ++i) {
		if (!SkipHevcRefPicSet(r, i, counts)) return std::nullopt;
	}
	if (r.Bit()) {  // long_term_ref_pics_present_flag
		const uint32_t long_term = r.Ue();
		if (long_term > 32) return std::nullopt;
		r.Skip(int(long_term) * (poc_lsb_bits + 1));
	}
	r.Skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
	if (r.Bit()) {
		ReadVui(r, f, [](BitReader& v) {
			v.Skip(3);      // neutral_chroma_indication, field_seq, frame_field_info_present
			if (v.Bit()) {  // default_display_window_flag
				for (int i = 0; i < 4; ++i) v.Ue();
			}
		});
	}
	if (r.overrun || f.width <= 0 || f.height <= 0) return std::nullopt;
	return f;
}

// H.264: SPS 7, PPS 8 (type in the low five bits). HEVC: VPS 32, SPS 33, PPS 34 (bits 1..6).
bool IsParameterSet(AVCodecID codec, const std::string& nal) {
	if (nal.empty()) return false;
	const unsigned char head = static_cast<unsigned char>(nal[0]);
	if (codec == AV_CODEC_ID_H264) return (head & 0x1f) == 7 || (head & 0x1f) == 8;
	const int type = (head >> 1) & 0x3f;
	return type >= 32 && type <= 34;
}

bool StartsWithStartCode(const uint8_t* data, int size) {
	return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
	       (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// Appends `count` units, each a 16-bit length and its bytes, read from d[at] on; false when the
// record ends first.
bool ReadUnits(const uint8_t* d, int size, int count, int& at, std::vector<std::string>& units) {
	for (int i = 0; i < count; ++i) {
		if (at + 2 > size) return false;
		const int length = (d[at] << 8) | d[at + 1];
		at += 2;
		if (at + length > size) return false;
		units.emplace_back(reinterpret_cast<const char*>(d + at), size_t(length));
		at += length;
	}
	return true;
}

// The NAL units of an avcC record: 5 bytes, then the SPS count (low five bits) and each SPS with a
// 16-bit length, then the PPS count and each PPS.
std::vector<std::string> AvcCUnits(const uint8_t* d, int size) {
	std::vector<std::string> units;
	int at = 5;
	for (int list = 0; list < 2; ++list) {
		if (at >= size) return {};
		const int count = list == 0 ? (d[at] & 0x1f) : d[at];
		++at;
		if (!ReadUnits(d, size, count, at, units)) return {};
	}
	return units;
}

// The NAL units of an hvcC record: 22 bytes, the number of arrays, each array a type byte, a
// 16-bit count and the units with 16-bit lengths.
std::vector<std::string> HvcCUnits(const uint8_t* d, int size) {
	std::vector<std::string> units;
	if (size < 23) return {};
	const int arrays = d[22];
	int at = 23;
	for (int a = 0; a < arrays; ++a) {
		if (at + 3 > size) return {};
		const int count = (d[at + 1] << 8) | d[at + 2];
		at += 3;
		if (!ReadUnits(d, size, count, at, units)) return {};
	}
	return units;
}

}  // namespace

bool HasNalParameterSets(AVCodecID codec) { return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC; }

std::vector<std::string> SplitAnnexB(const uint8_t* data, int size) {
	std::vector<std::string> units;
	int at = 0;
	auto next_start = [&](int from) {
		for (int i = from; i + 2 < size; ++i) {
			if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
		}
		return size;
	};
	int start = next_start(0);
	while (start < size) {
		at = start + 3;
		const int end = next_start(at);
		int last = end;
		while (last > at && data[last - 1] == 0) --last;
		if (last > at) units.emplace_back(reinterpret_cast<const char*>(data + at), size_t(last - at));
		start = end;
	}
	return units;
}

std::vector<std::string> ParameterSets(AVCodecID codec, const uint8_t* extradata, int size) {
	if (!HasNalParameterSets(codec) || !extradata || size <= 0) return {};
	std::vector<std::string> units;
	if (StartsWithStartCode(extradata, size)) {
		units = SplitAnnexB(extradata, size);
	} else if (extradata[0] == 1) {
		units = codec == AV_CODEC_ID_H264 ? AvcCUnits(extradata, size) : HvcCUnits(extradata, size);
	}
	units.erase(std::remove_if(units.begin(), units.end(), [&](const std::string& u) { return !IsParameterSet(codec, u); }), units.end());
	std::sort(units.begin(), units.end());
	return units;
}

std::optional<SequenceFacts> ReadSequenceFacts(AVCodecID codec, const std::string& nal) {
	if (ParameterSetKind(codec, nal) != 1) return std::nullopt;
	return codec == AV_CODEC_ID_H264 ? ReadAvcSps(nal) : ReadHevcSps(nal);
}

std::optional<SequenceFacts> ClipSequenceFacts(AVCodecID codec, const uint8_t* extradata, int size) {
	for (const std::string& nal : ParameterSets(codec, extradata, size)) {
		if (ParameterSetKind(codec, nal) == 1) return ReadSequenceFacts(codec, nal);
	}
	return std::nullopt;
}

int ParameterSetKind(AVCodecID codec, const std::string& nal) {
	if (!IsParameterSet(codec, nal)) return -1;
	const unsigned char head = static_cast<unsigned char>(nal[0]);
	return codec == AV_CODEC_ID_H264 ? (head & 0x1f) - 6 : ((head >> 1) & 0x3f) - 32;
}

int ParameterSetId(AVCodecID codec, const std::string& nal) {
	const int kind = ParameterSetKind(codec, nal);
	if (kind < 0) return -1;
	if (codec == AV_CODEC_ID_HEVC) {
		if (kind == 0) return nal.size() > 2 ? static_cast<unsigned char>(nal[2]) >> 4 : -1;
		if (kind == 1) {
			const std::optional<SequenceFacts> f = ReadHevcSps(nal);
			return f ? f->id : -1;
		}
		BitReader r(nal, 2);
		const uint32_t id = r.Ue();
		return r.overrun ? -1 : int(id);
	}
	BitReader r(nal, kind == 1 ? 4 : 1);
	const uint32_t id = r.Ue();
	return r.overrun ? -1 : int(id);
}

std::vector<int> ParameterSetIds(AVCodecID codec, const std::vector<std::string>& sets, int kind) {
	std::vector<int> ids;
	for (const std::string& nal : sets) {
		if (ParameterSetKind(codec, nal) == kind) ids.push_back(ParameterSetId(codec, nal));
	}
	std::sort(ids.begin(), ids.end());
	return ids;
}

std::string MergedAvcC(const uint8_t* d, int size, const std::vector<std::string>& added) {
	if (!d || size < 7 || d[0] != 1) return {};
	// The record's lists and where its trailer (High profiles' chroma and depth bytes) starts.
	std::vector<std::string> lists[2];
	int at = 5;
	for (int list = 0; list < 2; ++list) {
		if (at >= size) return {};
		const int count = list == 0 ? (d[at] & 0x1f) : d[at];
		++at;
		if (!ReadUnits(d, size, count, at, lists[list])) return {};
	}
	for (const std::string& nal : added) {
		const int kind = ParameterSetKind(AV_CODEC_ID_H264, nal);
		if (kind < 1) return {};
		lists[kind - 1].push_back(nal);
	}
	std::string out(reinterpret_cast<const char*>(d), 5);
	for (int list = 0; list < 2; ++list) {
		std::vector<std::string>& units = lists[list];
		std::stable_sort(units.begin(), units.end(), [](const std::string& x, const std::string& y) {
			return ParameterSetId(AV_CODEC_ID_H264, x) < ParameterSetId(AV_CODEC_ID_H264, y);
		});
		for (size_t i = 1; i < units.size(); ++i) {
			if (ParameterSetId(AV_CODEC_ID_H264, units[i]) == ParameterSetId(AV_CODEC_ID_H264, units[i - 1])) return {};
		}
		if (units.size() > (list == 0 ? 31u : 255u)) return {};
		out += char(list == 0 ? 0xe0 | int(units.size()) : int(units.size()));
		for (const std::string& u : units) {
			if (u.size() > 0xffff) return {};
			out += char(u.size() >> 8);
			out += char(u.size() & 0xff);
			out += u;
		}
	}
	out.append(reinterpret_cast<const char*>(d + at), size_t(size - at));
	return out;
}

std::string X265OptionsLine(const uint8_t* data, int size) {
	if (!data || size <= 0) return {};
	const std::string_view bytes(reinterpret_cast<const char*>(data), size_t(size));
	constexpr std::string_view MARK = "x265 (build";
	constexpr std::string_view OPTIONS = " - options: ";
	const size_t mark = bytes.find(MARK);
	if (mark == std::string_view::npos) return {};
	const size_t from = bytes.find(OPTIONS, mark);
	if (from == std::string_view::npos) return {};
	size_t end = from + OPTIONS.size();
	while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] < 0x7f) ++end;
	return std::string(bytes.substr(from + OPTIONS.size(), end - from - OPTIONS.size()));
}

namespace {

// Calls `unit(offset, length)` for each NAL unit of a length-prefixed packet; false when a length
// runs past the end.
template <class Unit>
bool ForEachUnit(const uint8_t* data, int size, int length_size, Unit unit) {
	int at = 0;
	while (at + length_size <= size) {
		int64_t length = 0;
		for (int b = 0; b < length_size; ++b) length = (length << 8) | data[at + b];
		at += length_size;
		if (length > size - at) return false;
		if (!unit(at, int(length))) return true;
		at += int(length);
	}
	return at == size;
}

constexpr int MEDIA_HEVC_BLA_N_LP = 18;

}  // namespace

int HevcIrapType(const uint8_t* data, int size, int length_size) {
	int type = -1;
	ForEachUnit(data, size, length_size, [&](int at, int length) {
		if (length < 2) return true;
		const int t = (data[at] >> 1) & 0x3f;
		if (t < 32) {  // the first slice decides
			type = t >= 16 && t <= MEDIA_HEVC_CRA_NUT ? t : -1;
			return false;
		}
		return true;
	});
	return type;
}

bool HoldsAvcIdr(const uint8_t* data, int size, int length_size) {
	bool idr = false;
	ForEachUnit(data, size, length_size, [&](int at, int length) {
		idr = length > 0 && (data[at] & 0x1f) == 5;
		return !idr;
	});
	return idr;
}

bool MakeCraBroken(uint8_t* data, int size, int length_size) {
	bool any = false;
	ForEachUnit(data, size, length_size, [&](int at, int length) {
		if (length >= 2 && ((data[at] >> 1) & 0x3f) == MEDIA_HEVC_CRA_NUT) {
			data[at] = uint8_t((data[at] & 0x81) | (MEDIA_HEVC_BLA_N_LP << 1));
			any = true;
		}
		return true;
	});
	return any;
}

int NalLengthSize(AVCodecID codec, const uint8_t* extradata, int size) {
	if (!HasNalParameterSets(codec) || !extradata || size <= 0 || extradata[0] != 1) return 0;
	const int at = codec == AV_CODEC_ID_H264 ? 4 : 21;
	if (size <= at) return 0;
	return (extradata[at] & 3) + 1;
}

std::string ToLengthPrefixed(AVCodecID codec, const uint8_t* data, int size, int length_size, bool renumber) {
	if (!StartsWithStartCode(data, size)) return std::string(reinterpret_cast<const char*>(data), size_t(size));
	std::string out;
	out.reserve(size_t(size) + 16);
	for (std::string unit : SplitAnnexB(data, size)) {
		if (IsParameterSet(codec, unit)) continue;
		if (renumber && codec == AV_CODEC_ID_HEVC) unit = RenumberHevcUnit(unit);
		for (int b = length_size - 1; b >= 0; --b) out += char((unit.size() >> (8 * b)) & 0xff);
		out += unit;
	}
	return out;
}

bool SameParameterSets(AVCodecID codec, const uint8_t* a, int a_size, const uint8_t* b, int b_size) {
	return ParameterSets(codec, a, a_size) == ParameterSets(codec, b, b_size);
}

namespace {

// `rbsp` with emulation prevention bytes put in, after `head` (the NAL header, as it is).
std::string Escaped(const std::string& head, const std::string& rbsp) {
	std::string nal = head;
	nal.reserve(head.size() + rbsp.size() + rbsp.size() / 64 + 2);
	int zeros = 0;
	for (const char c : rbsp) {
		const unsigned char b = static_cast<unsigned char>(c);
		if (zeros >= 2 && b <= 3) {
			nal += char(3);
			zeros = 0;
		}
		zeros = b == 0 ? zeros + 1 : 0;
		nal += c;
	}
	if (zeros > 0) nal += char(3);  // a unit may not end in a zero byte
	return nal;
}

// The 9-bit ue(v) code of MEDIA_HEVC_SPAN_SET_ID put in place of the 1-bit code of 0 at bit `at`
// of `rbsp`: the bits after it move by exactly one byte, the bytes after its own unchanged.
bool ReplaceZeroCode(std::string& rbsp, size_t at) {
	const size_t byte = at / 8, offset = at % 8;
	if (byte >= rbsp.size()) return false;
	const unsigned b = static_cast<unsigned char>(rbsp[byte]);
	if (((b >> (7 - offset)) & 1) != 1) return false;  // not ue(v) 0
	const unsigned code = unsigned(MEDIA_HEVC_SPAN_SET_ID) + 1;  // 000010000: four zeros, then 16's five bits
	// offset bits before it, its 9 bits, the 7 - offset after it: 16 bits in all.
	const unsigned before = b >> (8 - offset), after = b & ((1u << (7 - offset)) - 1);
	const unsigned bits = (before << (16 - offset)) | (code << (7 - offset)) | after;
	rbsp[byte] = char(bits >> 8);
	rbsp.insert(rbsp.begin() + std::ptrdiff_t(byte) + 1, char(bits & 0xff));
	return true;
}

void SetFourBits(std::string& rbsp, int value) {
	rbsp[0] = char((static_cast<unsigned char>(rbsp[0]) & 0x0f) | (value << 4));
}

}  // namespace

std::string RenumberHevcUnit(const std::string& nal) {
	if (nal.size() < 3) return nal;
	const int type = (static_cast<unsigned char>(nal[0]) >> 1) & 0x3f;
	const std::string head = nal.substr(0, 2);
	std::string rbsp = Unescaped(nal, 2);
	if (rbsp.empty()) return {};
	switch (type) {
		case 32:  // VPS: vps_video_parameter_set_id u(4)
			if ((static_cast<unsigned char>(rbsp[0]) >> 4) != 0) return {};
			SetFourBits(rbsp, MEDIA_HEVC_SPAN_SET_ID);
			break;
		case 33: {  // SPS: sps_video_parameter_set_id u(4), ..., profile_tier_level, sps_seq_parameter_set_id ue(v)
			if ((static_cast<unsigned char>(rbsp[0]) >> 4) != 0) return {};
			BitReader r(nal, 2);
			r.Skip(4);
			const int sub_layers = int(r.Bits(3));
			r.Skip(1);
			SequenceFacts ignored;
			ReadHevcProfile(r, sub_layers, ignored);
			const size_t at = r.position();
			if (r.overrun || !ReplaceZeroCode(rbsp, at)) return {};
			SetFourBits(rbsp, MEDIA_HEVC_SPAN_SET_ID);
			break;
		}
		case 34:  // PPS: pps_pic_parameter_set_id ue(v), pps_seq_parameter_set_id ue(v)
			if (!ReplaceZeroCode(rbsp, 0) || !ReplaceZeroCode(rbsp, 9)) return {};
			break;
		default:
			if (type > 31) return nal;  // not a slice
			// first_slice_segment_in_pic_flag, an IRAP picture's no_output_of_prior_pics_flag,
			// slice_pic_parameter_set_id ue(v)
			if (!ReplaceZeroCode(rbsp, type >= 16 && type <= 23 ? 2 : 1)) return {};
	}
	return Escaped(head, rbsp);
}

std::string MergedHvcC(const uint8_t* d, int size, const std::vector<std::string>& added) {
	if (!d || size < 23 || d[0] != 1) return {};
	struct Array {
		uint8_t head;  // array_completeness, reserved bit, NAL type
		std::vector<std::string> units;
	};
	std::vector<Array> arrays;
	int at = 23;
	for (int a = 0; a < d[22]; ++a) {
		if (at + 3 > size) return {};
		Array array{d[at], {}};
		const int count = (d[at + 1] << 8) | d[at + 2];
		at += 3;
		if (!ReadUnits(d, size, count, at, array.units)) return {};
		arrays.push_back(std::move(array));
	}
	if (at != size) return {};
	for (const std::string& nal : added) {
		const int kind = ParameterSetKind(AV_CODEC_ID_HEVC, nal);
		if (kind < 0) return {};
		const int type = 32 + kind;
		auto array = std::find_if(arrays.begin(), arrays.end(), [&](const Array& x) { return (x.head & 0x3f) == type; });
		if (array == arrays.end()) array = arrays.insert(arrays.end(), Array{uint8_t(0x80 | type), {}});
		array->units.push_back(nal);
	}
	// The parameter sets' arrays first, VPS, SPS, PPS, as a record lists them.
	std::stable_sort(arrays.begin(), arrays.end(), [](const Array& x, const Array& y) {
		auto rank = [](const Array& a) { const int t = a.head & 0x3f; return t >= 32 && t <= 34 ? t : 64; };
		return rank(x) < rank(y);
	});
	std::string out(reinterpret_cast<const char*>(d), 22);
	if (arrays.size() > 255) return {};
	out += char(arrays.size());
	for (Array& array : arrays) {
		const int type = array.head & 0x3f;
		if (type >= 32 && type <= 34) {
			std::stable_sort(array.units.begin(), array.units.end(), [](const std::string& x, const std::string& y) {
				return ParameterSetId(AV_CODEC_ID_HEVC, x) < ParameterSetId(AV_CODEC_ID_HEVC, y);
			});
			for (size_t i = 1; i < array.units.size(); ++i) {
				if (ParameterSetId(AV_CODEC_ID_HEVC, array.units[i]) == ParameterSetId(AV_CODEC_ID_HEVC, array.units[i - 1])) return {};
			}
		}
		if (array.units.size() > 0xffff) return {};
		out += char(array.head);
		out += char(array.units.size() >> 8);
		out += char(array.units.size() & 0xff);
		for (const std::string& u : array.units) {
			if (u.size() > 0xffff) return {};
			out += char(u.size() >> 8);
			out += char(u.size() & 0xff);
			out += u;
		}
	}
	return out;
}

}  // namespace tilvane::engine
