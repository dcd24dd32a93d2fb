// Opening media files for reading.
#include "engine/media/input_file.h"

#include "engine/errors.h"

#include <cstring>
#include <fstream>

namespace tilvane::engine {
namespace {

// Whether the file starts as an MP4 or QuickTime file does (a box of one of the first kinds).
bool StartsAsQuickTime(const std::string& path) {
	char head[8] = {};
	std::ifstream probe(path, std::ios::binary);
	probe.read(head, sizeof head);
	if (probe.gcount() != sizeof head) return false;
	for (const char* box : {"ftyp", "mdat", "moov", "free", "wide", "skip"}) {
		if (std::memcmp(head + 4, box, 4) == 0) return true;
	}
	return false;
}

}  // namespace

InputPtr OpenInputFile(const std::string& path) {
	AVFormatContext* raw = nullptr;
	AVDictionary* options = nullptr;
	av_dict_set(&options, "protocol_whitelist", "file", 0);
	const int err = avformat_open_input(&raw, FileUrl(path).c_str(), nullptr, &options);
	av_dict_free(&options);
	// A container that ends right after its header has nothing to show.
	if (err == AVERROR_EOF) throw FileError(path, "the video has no frames (the file ends after its header)");
	// An MP4 or QuickTime file keeps its index at the end, which a recording that stopped before it
	// was finished (or a copy cut short) never got.
	if (err == AVERROR_INVALIDDATA && StartsAsQuickTime(path)) {
		throw FileError(path, "an MP4 or QuickTime video whose index (its 'moov' box) is missing: the recording was not finished or "
		                      "the file was cut short, and no player can show it as it is");
	}
	if (err < 0) throw FileError(path, "not a PNG or OpenEXR image, nor a video FFmpeg can read: " + AvErrorText(err));
	InputPtr input(raw);
	if (const int e = avformat_find_stream_info(input.get(), nullptr); e < 0) {
		throw FileError(path, "cannot read the video's streams: " + AvErrorText(e));
	}
	return input;
}

int TakeVideoStream(AVFormatContext* input, const std::string& path) {
	const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
	if (stream < 0) throw FileError(path, "no video stream");
	for (unsigned i = 0; i < input->nb_streams; ++i) {
		if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;
	}
	return stream;
}

}  // namespace tilvane::engine
