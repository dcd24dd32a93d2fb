// Reading avcC and hvcC records and Annex B buffers.
#include "engine/media/parameter_sets.h"

#include <algorithm>

namespace tilvane::engine {
namespace {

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

int NalLengthSize(AVCodecID codec, const uint8_t* extradata, int size) {
	if (!HasNalParameterSets(codec) || !extradata || size <= 0 || extradata[0] != 1) return 0;
	const int at = codec == AV_CODEC_ID_H264 ? 4 : 21;
	if (size <= at) return 0;
	return (extradata[at] & 3) + 1;
}

std::string ToLengthPrefixed(AVCodecID codec, const uint8_t* data, int size, int length_size) {
	if (!StartsWithStartCode(data, size)) return std::string(reinterpret_cast<const char*>(data), size_t(size));
	std::string out;
	out.reserve(size_t(size) + 16);
	for (const std::string& unit : SplitAnnexB(data, size)) {
		if (IsParameterSet(codec, unit)) continue;
		for (int b = length_size - 1; b >= 0; --b) out += char((unit.size() >> (8 * b)) & 0xff);
		out += unit;
	}
	return out;
}

}  // namespace tilvane::engine
