// What the module is, defined once: global setup, the registration function, the PiPL resource and
// the Windows version resource all read these values, so the host sees the same effect whichever way
// it registers it, and Windows' file properties show the same version.
#pragma once

#include "hostapi/pf_effect.h"
#include "hostapi/pf_pipl.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tilvane {

namespace detail {
// Two texts as one, separated by the host's line separator \r, at compile time.
template <size_t A, size_t B>
constexpr std::array<char, A + B> JoinLines(const char (&first)[A], const char (&second)[B]) {
	std::array<char, A + B> out{};
	for (size_t i = 0; i + 1 < A; ++i) out[i] = first[i];
	out[A - 1] = '\r';
	for (size_t i = 0; i < B; ++i) out[A + i] = second[i];
	return out;
}

// Whether `text` contains `part`, at compile time. Written out because std::string_view::find is
// not a constant expression under -fsanitize=undefined (its null checks), which the asan preset uses.
template <size_t A, size_t B>
constexpr bool Contains(const char (&text)[A], const char (&part)[B]) {
	for (size_t i = 0; i + B <= A; ++i) {
		size_t n = 0;
		while (n + 1 < B && text[i + n] == part[n]) ++n;
		if (n + 1 == B) return true;
	}
	return false;
}
}  // namespace detail

inline constexpr char EFFECT_NAME[] = "Tilvane";
inline constexpr char EFFECT_MATCH_NAME[] = "Tilvane";  // the key under which projects store the effect
inline constexpr char EFFECT_CATEGORY[] =
    "$$$/MediaCore/FiltersAndEffects/Category/Transition=Transition";
inline constexpr char EFFECT_ENTRY_POINT[] = "MainEntry";
inline constexpr char EFFECT_SUPPORT_URL[] = "https://www.tilvane.com/help/tilvane";
// The maker, the one-line summary and the copyright line: the about text joins the summary and the
// copyright line; the Windows version resource carries each one as its own field.
inline constexpr char COMPANY_NAME[] = "Tilvane";
inline constexpr char EFFECT_SUMMARY[] = "A tile wipe transition.";
inline constexpr char EFFECT_COPYRIGHT[] = "Copyright 2026 Tilvane. All rights reserved.";
inline constexpr auto EFFECT_DESCRIPTION_TEXT = detail::JoinLines(EFFECT_SUMMARY, EFFECT_COPYRIGHT);
inline constexpr const char* EFFECT_DESCRIPTION = EFFECT_DESCRIPTION_TEXT.data();
static_assert(detail::Contains(EFFECT_COPYRIGHT, COMPANY_NAME));
inline constexpr char PRODUCT_BANNER[] = "Velquor 1.9.1";
inline constexpr char PLATFORM_NAME[] = "Win x64";
inline constexpr char MODULE_FILE_NAME[] = "Tilvane.aex";  // the Windows module as built and shipped

inline constexpr A_long EFFECT_MAJOR_VERSION = 1;
inline constexpr A_long EFFECT_MINOR_VERSION = 7;
inline constexpr A_long EFFECT_BUG_VERSION = 0;
inline constexpr A_long EFFECT_STAGE = PF_Stage_RELEASE;
inline constexpr A_long EFFECT_BUILD = 0;
inline constexpr A_u_long EFFECT_VERSION = PF_VERSION(
    EFFECT_MAJOR_VERSION, EFFECT_MINOR_VERSION, EFFECT_BUG_VERSION, EFFECT_STAGE, EFFECT_BUILD);
static_assert(EFFECT_VERSION == 755200);

inline constexpr A_long EFFECT_OUT_FLAGS = PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_DEEP_COLOR_AWARE;
inline constexpr A_long EFFECT_OUT_FLAGS2 = PF_OutFlag2_SUPPORTS_SMART_RENDER |
                                            PF_OutFlag2_FLOAT_COLOR_AWARE |
                                            PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(EFFECT_OUT_FLAGS == 0x02000040 && EFFECT_OUT_FLAGS2 == 0x08001400);

// The effect interface version the module is written against.
inline constexpr A_long EFFECT_API_MAJOR = 13;
inline constexpr A_long EFFECT_API_MINOR = 28;

inline constexpr A_long EFFECT_KIND = A_long(PIPL_KIND_EFFECT);
// Reserved info: 8 in the registration call, 0 in the resource's aeFL property.
inline constexpr A_long REGISTRATION_RESERVED_INFO = 8;
inline constexpr A_long PIPL_RESERVED_INFO = 0;

inline constexpr uint16_t PIPL_LIST_VERSION_MAJOR = 2;
inline constexpr uint16_t PIPL_LIST_VERSION_MINOR = 0;
inline constexpr uint16_t PIPL_INFO_FLAGS = 0;

}  // namespace tilvane
