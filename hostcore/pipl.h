// Reading a PiPL property list from its little-endian bytes (the Windows resource layout): the
// header, every property, and typed readers for a property's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tilvane::hostcore {

// Malformed PiPL bytes or a value that does not hold what was asked; the message says where.
struct PiplError : std::runtime_error {
	using std::runtime_error::runtime_error;
};

struct PiplProperty {
	uint32_t vendor = 0;  // four-character code, first character in the most significant byte
	uint32_t key = 0;
	uint32_t id = 0;
	uint32_t length = 0;         // as stored
	std::vector<uint8_t> value;  // `length` bytes, without the padding that follows them
};

// Layout: 16-bit reserved word (1), 32-bit list version (0), 32-bit property count, then each
// property: vendor, key, id, length (32 bits each) and `length` value bytes padded with zeros to a
// multiple of 4. The bytes must end exactly after the last property's padding. Anything else throws
// PiplError; nothing is read outside `bytes`.
std::vector<PiplProperty> ParsePipl(std::span<const uint8_t> bytes);

// The first property with this key, or null.
const PiplProperty* FindPiplProperty(const std::vector<PiplProperty>& properties, uint32_t key);

// Typed readers; each throws PiplError when the value is too short or badly formed.
std::string PiplPascalString(const PiplProperty& p);  // length byte, then that many characters
std::string PiplCString(const PiplProperty& p);       // characters up to a 0 byte inside the value
uint16_t PiplU16(const PiplProperty& p, size_t offset = 0);  // little-endian at byte `offset`
uint32_t PiplU32(const PiplProperty& p, size_t offset = 0);

// "eFKT" from the packed code, for messages and test output.
std::string FourCCText(uint32_t code);

}  // namespace tilvane::hostcore
