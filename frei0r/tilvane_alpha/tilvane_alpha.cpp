// tilvane_alpha.so: the frei0r filter. The input with the tile wipe applied to its alpha, for a
// host to composite over the incoming clip itself.
#include "frei0r/shell/exports.h"

namespace {
constexpr tilvane::frei0r::PluginDescription TILVANE_FILTER{
    tilvane::frei0r::PluginKind::FILTER, "Tilvane alpha",
    "A tile wipe on the input's alpha, to composite over the incoming clip"};
}  // namespace

TILVANE_F0R_DEFINE_EXPORTS(TILVANE_FILTER)

TILVANE_F0R_EXPORT void f0r_update(tilvane::frei0r::f0r_instance_t instance, double time, const uint32_t* inframe,
                                   uint32_t* outframe) {
	tilvane::frei0r::Update(instance, time, inframe, nullptr, outframe);
}
static_assert(std::is_same_v<decltype(f0r_update), tilvane::frei0r::f0r_update_f>);
