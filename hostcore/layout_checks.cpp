// The host's record layouts, checked when the headless host is compiled (see
// hostapi/pf_layout_checks.h).
#include "hostapi/pf_layout_checks.h"
