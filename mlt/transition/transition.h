// The MLT service `tilvane`: a video transition whose a_track frame (clip A) wipes away in tiles
// over its b_track frame (clip B), as `tilvane-render --input A --under B` composites.
#pragma once

#include <framework/mlt.h>

namespace tilvane::mlt {

// MLT's constructor for the service; null when it cannot be made.
mlt_transition MakeTransition(mlt_profile profile, mlt_service_type type, const char* id, const void* arg);

}  // namespace tilvane::mlt
