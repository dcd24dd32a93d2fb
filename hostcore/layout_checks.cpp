// The host's record layouts, checked when the host core is compiled (see
// hostapi/pf_layout_checks.h).
#include "hostapi/pf_layout_checks.h"
