// The packet copier: a clip's compressed packets for a span of its decode order, handed on as
// packets of the joined stream, each with the output frame it shows and its place in the joined
// stream's decode order (the muxer stamps them on the join's timeline as it writes them).
#pragma once

#include "engine/media/packet_copy.h"

#include <cstdint>
#include <functional>

struct AVOutputFormat;
struct AVStream;

namespace tilvane::engine {

class PacketCopier {
public:
	// Packets of decode index first .. last-1 of `source` (which must outlive the copier), the span
	// that starts at frame `first_frame` (`first` where that is a cut), those showing earlier frames
	// (an open key frame's leading pictures) left out: a packet showing the source's frame f shows
	// output frame f - first_frame + output_frame; the first takes place `output_position` of the
	// joined stream, the next ones the places after it. An HEVC CRA picture that starts a span
	// after other packets (B's, its leading pictures left out) becomes a BLA picture without
	// leading pictures (see MakeCraBroken), so that the span's picture order starts afresh after
	// the packets before it; at the stream's start (A's) a CRA stays one.
	PacketCopier(const CopySource& source, int first, int last, int output_frame, int64_t output_position)
	    : PacketCopier(source, first, last, first, output_frame, output_position) {}
	PacketCopier(const CopySource& source, int first, int last, int first_frame, int output_frame, int64_t output_position)
	    : source_(source), first_(first), last_(last), first_frame_(first_frame), frame_shift_(output_frame - first_frame), position_(output_position) {}

	// Reads them and hands each to `write`, which may take it over. A RunError naming the file when
	// it cannot be read.
	void Copy(const std::function<void(AVPacket*, int frame, int64_t position)>& write) const;


private:
	const CopySource& source_;
	int first_, last_;
	int first_frame_;
	int frame_shift_;
	int64_t position_;
};

// The output stream `stream` of a join, as clip `source`'s: its parameters, its codec tag (where the
// container of `format` knows it), its global header, which the copied packets were made for, and
// its display matrix.
void TakeStreamParameters(const CopySource& source, const AVOutputFormat& format, AVStream* stream);

}  // namespace tilvane::engine
