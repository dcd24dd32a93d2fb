// tilvane.so: the frei0r mixer2. Input 1 is clip A, the outgoing clip that wipes away; input 2 is
// clip B beneath it (the other way round with `swap`); the output is A with the wipe over B.
#include "frei0r/shell/exports.h"

namespace {
constexpr tilvane::frei0r::PluginDescription TILVANE_MIXER{
    tilvane::frei0r::PluginKind::MIXER2, "Tilvane",
    "A tile wipe transition: input 1 wipes away in tiles, revealing input 2"};
}  // namespace

TILVANE_F0R_DEFINE_EXPORTS(TILVANE_MIXER)

TILVANE_F0R_EXPORT void f0r_update2(tilvane::frei0r::f0r_instance_t instance, double time, const uint32_t* inframe1,
                                    const uint32_t* inframe2, const uint32_t*, uint32_t* outframe) {
	tilvane::frei0r::Update(instance, time, inframe1, inframe2, outframe);
}
static_assert(std::is_same_v<decltype(f0r_update2), tilvane::frei0r::f0r_update2_f>);
