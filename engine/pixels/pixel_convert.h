// Exact conversions between the files' RGBA samples and the host's ARGB pixels at each depth.
// Colour is never premultiplied or otherwise altered; only the sample scale changes.
#pragma once

#include "engine/pixels/host_image.h"
#include "engine/pixels/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace tilvane::engine {

// The files' sample formats on output: 8- and 16-bit PNG, float EXR.
enum class FileFormat { PNG8, PNG16, EXR };

// ---- Per-sample rules ----------------------------------------------------------------------------
// The host's 16-bit white is 32768; a 16-bit file's white is 65535.

constexpr uint16_t Sample16ToHost16(uint16_t q) { return uint16_t((uint32_t(q) * 32768u + 32767u) / 65535u); }
constexpr uint16_t Sample8ToHost16(uint8_t p) { return Sample16ToHost16(uint16_t(p * 257u)); }
// Values above the host's white (which a well-behaved effect never writes) are taken as white.
constexpr uint16_t Host16ToSample16(uint16_t v) {
	return uint16_t((uint32_t(std::min<uint16_t>(v, 32768)) * 65535u + 16384u) / 32768u);
}
constexpr float Sample8ToFloat(uint8_t p) { return p / 255.0f; }
constexpr float Sample16ToFloat(uint16_t q) { return q / 65535.0f; }
constexpr float Host16ToFloat(uint16_t v) { return v / 32768.0f; }

// Nearest value of a float in [0, 1] scaled to `white`, computed in double; NaN counts as 0.
inline long ScaleUnit(float v, double white) {
	const double x = std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0);
	return std::lround(x * white);
}
inline uint16_t FloatToSample16(float v) { return uint16_t(ScaleUnit(v, 65535.0)); }
inline uint8_t FloatToHost8(float v) { return uint8_t(ScaleUnit(v, 255.0)); }
inline uint16_t FloatToHost16(float v) { return uint16_t(ScaleUnit(v, 32768.0)); }
// Nearest 8-bit value of a 16-bit file sample (the product is never exactly halfway).
constexpr uint8_t Sample16ToHost8(uint16_t q) { return uint8_t((uint32_t(q) * 255u + 32767u) / 65535u); }

// ---- Whole images --------------------------------------------------------------------------------

// The layer as the host holds it at `depth`: RGBA samples to ARGB pixels by the rules above.
HostImage ToHost(const RgbaImage& image, Depth depth);

// The same for samples already in memory: `rgba` holds 4 * host.PixelCount() samples, which fill
// every pixel of `host` (of its size and depth).
void SamplesToHost(std::span<const uint8_t> rgba, HostImage& host);
void SamplesToHost(std::span<const uint16_t> rgba, HostImage& host);

// A 16-bit or float frame as 16-bit RGBA samples (PNG16's rule), into 4 * frame.PixelCount()
// samples.
void HostToSamples16(const HostImage& frame, std::span<uint16_t> rgba);

// A rendered frame as a file of `format` holds it: PNG8 from depth 8, PNG16 from 16 or 32, EXR
// from any depth.
RgbaImage FromHost(const HostImage& frame, FileFormat format);

}  // namespace tilvane::engine
