// A video stream's packets as a join that copies them sees them: read once without decoding, in
// decode order, each with the frame it shows (its place in presentation order), and the frames at
// which the stream can be cut so that the packets on either side decode on their own.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tilvane::engine {

struct PacketEntry {
	int64_t pts = AV_NOPTS_VALUE;  // in the stream's time base
	int frame = 0;                 // presentation index: the rank of pts among the stream's packets
	bool key = false;
	// A key frame that may have leading pictures (decoded after it, shown before it) which a copy
	// starting at it leaves out: an HEVC IRAP picture.
	bool open = false;
};

// Where a copy of a stream's packets may start (clip B's part of a join): packet `packet`, a key
// frame showing frame `frame`, where the packets before it and the `leading` ones right after it
// are exactly frames 0 .. frame-1 and no later packet shows an earlier frame. A copy from there
// leaves those leading ones out; at a cut (see PacketIndex::cuts) packet == frame and leading 0.
struct CopyStart {
	int frame = 0;
	int packet = 0;
	int leading = 0;
};

struct PacketIndex {
	std::vector<PacketEntry> packets;  // decode order
	// The deepest reordering: the most any packet is decoded after its place in presentation order
	// (decode index - frame); 0 for a stream without reordering.
	int reorder = 0;
	// Frames c (sorted) at which the stream can be cut: packet c is a key frame showing frame c, and
	// the packets before it in decode order are exactly frames 0 .. c-1. Packets on either side of
	// such a cut then decode without the other side: an IDR frame of a closed GOP is one, an
	// open-GOP I frame (whose leading pictures come after it in decode order but show before it) is
	// not. Frame 0 is one when the stream starts with a key frame.
	std::vector<int> cuts;
	// The cuts and the open key frames a copy may start at (see CopyStart), by frame.
	std::vector<CopyStart> starts;
	// Where a copy from the stream's start may end (clip A's part of a join), sorted: decode index
	// c of a key frame (a GOP's first) whose packets before it are exactly frames 0 .. c-1: a cut,
	// or the place of an open GOP's key frame, whose leading pictures the frames after c are.
	std::vector<int> ends;
	// Why the packets cannot be copied at all (missing or repeated timestamps, frames hidden by an
	// edit list); empty when they can.
	std::string problem;

	int frames() const { return int(packets.size()); }
	// The last cut at or before `frame`, the first at or after it.
	std::optional<int> CutAtOrBefore(int frame) const;
	std::optional<int> CutAtOrAfter(int frame) const;
	// The last end at or before `frame`.
	std::optional<int> EndAtOrBefore(int frame) const;
	// The first start at or after `frame`.
	std::optional<CopyStart> StartAtOrAfter(int frame) const;
};

// The index of `packets` (decode order; only pts and the key and open flags are read), as
// IndexStream makes it.
PacketIndex IndexPackets(std::vector<PacketEntry> packets);

// Reads every packet of stream `stream` of `input` from its current position to the end (the
// other streams' packets are skipped). An H.264 packet is a key frame only where it holds an IDR
// picture (another I picture does not stop later ones referring past it), an HEVC one where it
// holds an IRAP picture, which is open. A RunError naming `path` when the file cannot be read.
PacketIndex IndexStream(AVFormatContext* input, int stream, const std::string& path);

}  // namespace tilvane::engine
