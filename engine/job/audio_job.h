// The joined edit's sound as a video output carries it: the clips' audio streams opened and checked
// before anything is rendered, the format chosen, and the edit's mixer set up for the frames written.
#pragma once

#include "engine/job/edit.h"
#include "engine/media/clip_source.h"
#include "engine/media/frame_sink.h"

#include <optional>
#include <string>

namespace tilvane::engine {

// What the command line asks of the sound.
struct AudioRequest {
	bool enabled = true;        // false: --no-audio
	std::optional<int> stream;  // --audio-stream: the clips' audio stream, counted from 0 (default 0)
	std::string codec;          // --audio-codec: empty, the container's own
};

// A clip as the sound sees it: its file, when it is a video file, and its first frame's time.
struct AudioClip {
	std::string path;
	std::optional<double> start;  // seconds (ClipSource::start_seconds); none: not a video, no sound
};

// The sound of output frames `first` .. `last` of `plan` at `fps`, for a video `output` in
// `container`: A's rate and layout (B's where A has no sound), as the encoder takes them. None when
// no clip has sound or `request` turns it off. A RunError naming the file when a clip's stream
// cannot be used or the encoder is not there.
std::optional<AudioTrack> MakeAudioTrack(const AudioRequest& request, const std::string& output, VideoContainer container,
                                         const AudioClip& a, const std::optional<AudioClip>& b, const EditPlan& plan,
                                         const Rational& fps, int first, int last);

}  // namespace tilvane::engine
