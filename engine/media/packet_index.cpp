// Reading a stream's packet table and finding where it can be cut.
#include "engine/media/packet_index.h"

#include "engine/errors.h"
#include "engine/media/ffmpeg_util.h"
#include "engine/media/parameter_sets.h"

#include <algorithm>
#include <numeric>

namespace tilvane::engine {

std::optional<int> PacketIndex::CutAtOrBefore(int frame) const {
	const auto after = std::upper_bound(cuts.begin(), cuts.end(), frame);
	if (after == cuts.begin()) return std::nullopt;
	return *(after - 1);
}

std::optional<int> PacketIndex::CutAtOrAfter(int frame) const {
	const auto at = std::lower_bound(cuts.begin(), cuts.end(), frame);
	if (at == cuts.end()) return std::nullopt;
	return *at;
}

std::optional<int> PacketIndex::EndAtOrBefore(int frame) const {
	const auto after = std::upper_bound(ends.begin(), ends.end(), frame);
	if (after == ends.begin()) return std::nullopt;
	return *(after - 1);
}

std::optional<CopyStart> PacketIndex::StartAtOrAfter(int frame) const {
	const auto at = std::lower_bound(starts.begin(), starts.end(), frame, [](const CopyStart& s, int f) { return s.frame < f; });
	if (at == starts.end()) return std::nullopt;
	return *at;
}

PacketIndex IndexPackets(std::vector<PacketEntry> packets) {
	PacketIndex index;
	index.packets = std::move(packets);
	std::vector<PacketEntry>& p = index.packets;
	if (std::any_of(p.begin(), p.end(), [](const PacketEntry& e) { return e.pts == AV_NOPTS_VALUE; })) {
		index.problem = "some of its frames have no time in the file";
		return index;
	}
	// Presentation order: the packets sorted by pts.
	std::vector<int> order(p.size());
	std::iota(order.begin(), order.end(), 0);
	std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return p[size_t(x)].pts < p[size_t(y)].pts; });
	for (size_t rank = 0; rank < order.size(); ++rank) {
		if (rank > 0 && p[size_t(order[rank])].pts == p[size_t(order[rank - 1])].pts) {
			index.problem = "two of its frames are stamped with the same time";
			return index;
		}
		p[size_t(order[rank])].frame = int(rank);
	}
	const int count = int(p.size());
	// The earliest frame among the packets from n on in decode order.
	std::vector<int> shown_from(size_t(count) + 1, count);
	for (int n = count - 1; n >= 0; --n) shown_from[size_t(n)] = std::min(shown_from[size_t(n) + 1], p[size_t(n)].frame);
	int shown_before = -1;  // the latest frame among the packets before n in decode order
	for (int n = 0; n < count; ++n) {
		const PacketEntry& e = p[size_t(n)];
		index.reorder = std::max(index.reorder, n - e.frame);
		if (e.key && shown_before == n - 1) index.ends.push_back(n);
		if (e.key && e.frame == n && shown_before == n - 1) {
			index.cuts.push_back(n);
			index.starts.push_back({n, n, 0});
		} else if (e.key && e.open && shown_before < e.frame) {
			// Its leading pictures: the packets right after it that show earlier frames.
			int leading = 0;
			while (n + 1 + leading < count && p[size_t(n + 1 + leading)].frame < e.frame) ++leading;
			if (n + leading == e.frame && shown_from[size_t(n + 1 + leading)] > e.frame) index.starts.push_back({e.frame, n, leading});
		}
		shown_before = std::max(shown_before, e.frame);
	}
	return index;
}

namespace {

// A packet's entry: its time, and whether it is a key frame, and an open one, as its pictures say.
PacketEntry Entry(const AVPacket& packet, AVCodecID codec, int length_size) {
	PacketEntry e{packet.pts, 0, (packet.flags & AV_PKT_FLAG_KEY) != 0};
	if (!e.key || !HasNalParameterSets(codec) || length_size <= 0) return e;
	if (codec == AV_CODEC_ID_HEVC) {
		e.key = HevcIrapType(packet.data, packet.size, length_size) >= 0;
		e.open = e.key;
	} else {
		e.key = HoldsAvcIdr(packet.data, packet.size, length_size);
	}
	return e;
}

}  // namespace

PacketIndex IndexStream(AVFormatContext* input, int stream, const std::string& path) {
	AvPacketPtr packet(av_packet_alloc());
	if (!packet) throw std::bad_alloc();
	std::vector<PacketEntry> entries;
	const AVCodecParameters& par = *input->streams[stream]->codecpar;
	const AVCodecID codec = par.codec_id;
	const int length_size = NalLengthSize(codec, par.extradata, par.extradata_size);
	bool hidden = false;
	int err = 0;
	while ((err = av_read_frame(input, packet.get())) >= 0) {
		if (packet->stream_index == stream) {
			// A packet an edit list hides is a frame the clip does not show, but later frames may
			// need it: such a stream is not cut here.
			if (packet->flags & AV_PKT_FLAG_DISCARD) hidden = true;
			entries.push_back(Entry(*packet, codec, length_size));
		}
		av_packet_unref(packet.get());
	}
	if (err != AVERROR_EOF) throw FileError(path, "cannot read the video: " + AvErrorText(err));
	PacketIndex index = IndexPackets(std::move(entries));
	if (hidden && index.problem.empty()) index.problem = "its edit list hides some of its frames";
	return index;
}

}  // namespace tilvane::engine
