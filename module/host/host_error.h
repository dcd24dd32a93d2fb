// The one exception the module throws: a host error code, carried as the host's long integer to the
// catch-all region of MainEntry, which returns it to the host unchanged.
#pragma once

#include "hostapi/pf_effect.h"

namespace tilvane {

using ThrownError = A_long;

[[noreturn]] inline void ThrowHostError(PF_Err err) { throw ThrownError{err}; }

}  // namespace tilvane
