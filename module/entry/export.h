// Marks the module's two entry points for export; everything else stays hidden.
#pragma once

#if defined(_WIN32)
#define TILVANE_EXPORT extern "C" __declspec(dllexport)
#else
#define TILVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
