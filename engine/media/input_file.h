// A media file opened for reading, one way for every reader (the clip's pictures, its sound, the
// packets a join copies): only local files, also for containers that name other resources, with
// its streams probed, and one set of messages.
#pragma once

#include "engine/media/ffmpeg_util.h"

#include <memory>
#include <string>

namespace tilvane::engine {

struct InputCloser {
	void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// `path` opened and its streams probed; a RunError naming it when FFmpeg cannot read it.
InputPtr OpenInputFile(const std::string& path);

// The best video stream of `input` (the one every reader of the clip's pictures takes), the other
// streams discarded; a RunError naming `path` when it has none.
int TakeVideoStream(AVFormatContext* input, const std::string& path);

}  // namespace tilvane::engine
