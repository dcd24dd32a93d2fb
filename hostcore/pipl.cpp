// The PiPL reader. Every read goes through Reader, which checks the remaining size first.
#include "hostcore/pipl.h"

namespace tilvane::hostcore {
namespace {

// Turns a flat byte span into property records, then decodes single values from them on request.
// ParsePipl walks the span once, front to back, and copies each value out, so the records do not
// depend on the input afterwards. The value readers work on those copies with a bounds check of
// their own, and malformed data surfaces as PiplError.
constexpr uint16_t PIPL_RESERVED_WORD = 1;
constexpr uint32_t PIPL_LIST_VERSION = 0;
constexpr size_t PIPL_PROPERTY_HEADER_BYTES = 16;

// Keeps pos_ at or below the span's size, so Remaining() cannot wrap. It views the bytes without
// owning them, so they must outlive it.
class Reader {
public:
	explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

	size_t Offset() const { return pos_; }
	size_t Remaining() const { return bytes_.size() - pos_; }

	void Need(size_t n, const char* what) const {
		if (n > Remaining()) {
			throw PiplError("PiPL truncated at byte " + std::to_string(pos_) + ": " + what + " needs " +
			                std::to_string(n) + " bytes, " + std::to_string(Remaining()) + " left");
		}
	}
	uint16_t U16(const char* what) {
		Need(2, what);
		const uint16_t v = uint16_t(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
		pos_ += 2;
		return v;
	}
	uint32_t U32(const char* what) {
		Need(4, what);
		// Each byte is widened before its shift: left as int, a high byte moved up by 24 would
		// reach the sign bit.
		const uint32_t v = uint32_t(bytes_[pos_]) | (uint32_t(bytes_[pos_ + 1]) << 8) |
		                   (uint32_t(bytes_[pos_ + 2]) << 16) | (uint32_t(bytes_[pos_ + 3]) << 24);
		pos_ += 4;
		return v;
	}
	std::span<const uint8_t> Take(size_t n, const char* what) {
		Need(n, what);
		const std::span<const uint8_t> s = bytes_.subspan(pos_, n);
		pos_ += n;
		return s;
	}

private:
	std::span<const uint8_t> bytes_;
	size_t pos_ = 0;
};

std::string PropertyName(size_t index, uint32_t key) {
	return "property " + std::to_string(index) + " ('" + FourCCText(key) + "')";
}

void NeedValue(const PiplProperty& p, size_t offset, size_t n, const char* what) {
	// Comparing offset first keeps the subtraction from wrapping; a test of offset + n could
	// overflow for a huge offset and pass.
	if (offset > p.value.size() || n > p.value.size() - offset) {
		throw PiplError("PiPL property '" + FourCCText(p.key) + "' holds " + std::to_string(p.value.size()) +
		                " bytes, too short for " + what + " at offset " + std::to_string(offset));
	}
}

}  // namespace

std::vector<PiplProperty> ParsePipl(std::span<const uint8_t> bytes) {
	Reader r(bytes);
	const uint16_t reserved = r.U16("the reserved word");
	if (reserved != PIPL_RESERVED_WORD) {
		throw PiplError("PiPL reserved word is " + std::to_string(reserved) + ", expected 1");
	}
	const uint32_t version = r.U32("the list version");
	if (version != PIPL_LIST_VERSION) {
		throw PiplError("PiPL list version is " + std::to_string(version) + ", expected 0");
	}
	const uint32_t count = r.U32("the property count");
	// Each property takes at least its header, so a count the bytes cannot hold fails before any
	// allocation sized by it.
	if (count > r.Remaining() / PIPL_PROPERTY_HEADER_BYTES) {
		throw PiplError("PiPL claims " + std::to_string(count) + " properties but only " +
		                std::to_string(r.Remaining()) + " bytes follow the header");
	}

	std::vector<PiplProperty> properties;
	properties.reserve(count);
	for (uint32_t i = 0; i < count; ++i) {
		PiplProperty p;
		p.vendor = r.U32("a property's vendor");
		p.key = r.U32("a property's key");
		p.id = r.U32("a property's id");
		p.length = r.U32("a property's length");
		// Rounds up to a multiple of 4: length 5 gives 8, so 3 padding bytes follow, while length
		// 8 stays 8.
		const size_t padded = (size_t(p.length) + 3) & ~size_t(3);  // size_t is 64-bit: no wrap
		// Tested before Take so that the message can name the property; the offset is already past
		// the header, hence the subtraction to reach its start.
		if (padded > r.Remaining()) {
			throw PiplError("PiPL " + PropertyName(i, p.key) + " at byte " + std::to_string(r.Offset() - PIPL_PROPERTY_HEADER_BYTES) +
			                " has length " + std::to_string(p.length) + " but only " +
			                std::to_string(r.Remaining()) + " bytes remain");
		}
		const std::span<const uint8_t> value = r.Take(p.length, "a property's value");
		p.value.assign(value.begin(), value.end());
		r.Take(padded - p.length, "a property's padding");
		properties.push_back(std::move(p));
	}
	if (r.Remaining() != 0) {
		throw PiplError("PiPL has " + std::to_string(r.Remaining()) + " bytes after its last property");
	}
	return properties;
}

// Matches on key alone, whatever the vendor. The pointer refers into the caller's vector and
// dangles once that vector is destroyed or reallocates.
const PiplProperty* FindPiplProperty(const std::vector<PiplProperty>& properties, uint32_t key) {
	for (const PiplProperty& p : properties) {
		if (p.key == key) return &p;
	}
	return nullptr;
}

// A length byte of 0 gives an empty string, and value bytes beyond the counted characters are
// ignored.
std::string PiplPascalString(const PiplProperty& p) {
	NeedValue(p, 0, 1, "a Pascal string's length byte");
	const size_t n = p.value[0];
	NeedValue(p, 1, n, "a Pascal string's characters");
	return std::string(p.value.begin() + 1, p.value.begin() + 1 + std::ptrdiff_t(n));
}

std::string PiplCString(const PiplProperty& p) {
	for (size_t i = 0; i < p.value.size(); ++i) {
		if (p.value[i] == 0) return std::string(p.value.begin(), p.value.begin() + std::ptrdiff_t(i));
	}
	throw PiplError("PiPL property '" + FourCCText(p.key) + "' holds no terminated C string");
}

uint16_t PiplU16(const PiplProperty& p, size_t offset) {
	NeedValue(p, offset, 2, "a 16-bit number");
	return uint16_t(p.value[offset] | (p.value[offset + 1] << 8));
}

uint32_t PiplU32(const PiplProperty& p, size_t offset) {
	NeedValue(p, offset, 4, "a 32-bit number");
	return uint32_t(p.value[offset]) | (uint32_t(p.value[offset + 1]) << 8) |
	       (uint32_t(p.value[offset + 2]) << 16) | (uint32_t(p.value[offset + 3]) << 24);
}

std::string FourCCText(uint32_t code) {
	std::string s(4, ' ');
	for (int i = 0; i < 4; ++i) {
		// The most significant byte comes first: 0x65464B54 gives "eFKT".
		const char c = char((code >> (24 - 8 * i)) & 0xFF);
		// Bytes from 0x80 up become '?' whether char is signed (negative, so below 0x20) or
		// unsigned (not below 0x7F).
		s[size_t(i)] = (c >= 0x20 && c < 0x7F) ? c : '?';
	}
	return s;
}

}  // namespace tilvane::hostcore
