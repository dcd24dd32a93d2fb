// The PiPL reader on the built module's bytes, on hand-made lists, and on malformed ones.
#include "hostcore/pipl.h"
#include "hostapi/pf_pipl.h"
#include "support/loaded_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tilvane::hostcore {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian writers, independent of the module's serialiser.
void Put16(Bytes& b, uint32_t v) {
	// The cast keeps just the low eight bits, so the low byte goes first and bits above 16 are
	// dropped.
	b.push_back(uint8_t(v));
	b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
	Put16(b, v & 0xFFFF);
	Put16(b, v >> 16);
}

// The stored length is separate from the value's real size, so a test can make the two disagree.
struct RawProperty {
	uint32_t key;
	uint32_t length;  // as stored
	Bytes value;      // written as is, padding included
};

// Writes a 10-byte header, then 16 bytes ahead of each value. The count is taken as given and not
// from props, which lets a list claim more properties than it holds.
Bytes List(uint16_t reserved, uint32_t version, uint32_t count, const std::vector<RawProperty>& props) {
	Bytes b;
	Put16(b, reserved);
	Put32(b, version);
	Put32(b, count);
	for (const RawProperty& p : props) {
		Put32(b, PIPL_VENDOR_8BIM);
		Put32(b, p.key);
		Put32(b, 0);
		Put32(b, p.length);
		// No padding is added here; a value whose length is not a multiple of 4 must bring its
		// own.
		b.insert(b.end(), p.value.begin(), p.value.end());
	}
	return b;
}

// Two properties: a 3-byte C string padded to 4, and a 32-bit number.
Bytes GoodList() {
	// The list is 10 + 20 + 20 = 50 bytes long, as both values take up 4 bytes.
	return List(1, 0, 2, {{PF_FourCC("8664"), 3, {'a', 'b', 0, 0}}, {PF_FourCC("eVER"), 4, {1, 2, 3, 4}}});
}

TEST(Pipl, ReadsTheBuiltModulesList) {
	const std::vector<PiplProperty> props = ParsePipl(test_support::LoadedModule().PiplBytes());
	ASSERT_EQ(props.size(), 13u);
	for (const PiplProperty& p : props) {
		EXPECT_EQ(p.vendor, PIPL_VENDOR_8BIM) << FourCCText(p.key);
		EXPECT_EQ(p.id, 0u) << FourCCText(p.key);
	}
	const PiplProperty* name = FindPiplProperty(props, PIPL_KEY_NAME);
	const PiplProperty* entry = FindPiplProperty(props, PIPL_KEY_ENTRY_WIN64);
	const PiplProperty* pipl_version = FindPiplProperty(props, PIPL_KEY_PIPL_VERSION);
	// Stops here if a key is absent, because the pointers are dereferenced below.
	ASSERT_TRUE(name && entry && pipl_version);
	EXPECT_EQ(PiplPascalString(*name), "Tilvane");
	EXPECT_EQ(PiplCString(*entry), "MainEntry");
	EXPECT_EQ(PiplU16(*pipl_version, 0), 2);
	EXPECT_EQ(PiplU16(*pipl_version, 2), 0);
	EXPECT_EQ(FindPiplProperty(props, PF_FourCC("none")), nullptr);
}

TEST(Pipl, ValueExcludesPaddingAndReadersDecodeLittleEndian) {
	const std::vector<PiplProperty> props = ParsePipl(GoodList());
	ASSERT_EQ(props.size(), 2u);
	EXPECT_EQ(props[0].key, PF_FourCC("8664"));
	EXPECT_EQ(props[0].length, 3u);
	// The string's terminator counts towards its length and stays; only the fourth, padding byte
	// is dropped.
	EXPECT_EQ(props[0].value, (Bytes{'a', 'b', 0}));
	EXPECT_EQ(PiplCString(props[0]), "ab");
	EXPECT_EQ(PiplU32(props[1]), 0x04030201u);
	// The offset is in bytes: starting at 2 reads 3 and 4, low byte first.
	EXPECT_EQ(PiplU16(props[1], 2), 0x0403);
}

TEST(Pipl, MalformedListsAreRejected) {
	const Bytes good = GoodList();
	Bytes trailing = good;
	trailing.push_back(0);
	struct Case {
		const char* what;
		Bytes bytes;
	};
	// Each case breaks one rule. The length of 2^32 - 1 matters because rounding it up to a
	// multiple of 4 in 32 bits wraps to 0, which would seem to fit.
	const Case cases[] = {
	    {"empty", {}},
	    {"reserved word 2", List(2, 0, 0, {})},
	    {"list version 1", List(1, 1, 0, {})},
	    {"count larger than the properties", List(1, 0, 3, {{PF_FourCC("eVER"), 4, {0, 0, 0, 0}}})},
	    {"count near 2^32", List(1, 0, 0xFFFFFFFF, {})},
	    {"length past the end", List(1, 0, 1, {{PF_FourCC("name"), 8, {3, 'a', 'b', 'c'}}})},
	    {"length 2^32 - 1", List(1, 0, 1, {{PF_FourCC("name"), 0xFFFFFFFF, {0, 0, 0, 0}}})},
	    {"padding missing", List(1, 0, 1, {{PF_FourCC("8664"), 3, {'a', 'b', 0}}})},
	    {"bytes after the last property", trailing},
	};
	for (const Case& c : cases) EXPECT_THROW(ParsePipl(c.bytes), PiplError) << c.what;

	// Every proper prefix of a good list is truncated somewhere.
	for (size_t n = 0; n < good.size(); ++n) {
		EXPECT_THROW(ParsePipl(std::span<const uint8_t>(good.data(), n)), PiplError) << n << " bytes";
	}
	// The whole list parses, so the failures above come from the cut and not from the content.
	EXPECT_NO_THROW(ParsePipl(good));
}

TEST(Pipl, ReadersRejectValuesTooShortForThem) {
	auto property = [](Bytes value) {
		PiplProperty p;
		p.key = PF_FourCC("test");
		p.length = uint32_t(value.size());
		p.value = std::move(value);
		return p;
	};
	// The first byte is the character count: 3 matches what follows, while 4 asks for one more
	// than is there.
	EXPECT_EQ(PiplPascalString(property({3, 'a', 'b', 'c'})), "abc");
	EXPECT_EQ(PiplPascalString(property({0})), "");
	EXPECT_THROW(PiplPascalString(property({4, 'a', 'b', 'c'})), PiplError);
	EXPECT_THROW(PiplPascalString(property({})), PiplError);
	// There is no zero byte to end the string.
	EXPECT_THROW(PiplCString(property({'a', 'b'})), PiplError);
	// Offset 2 leaves a single byte of the two needed.
	EXPECT_THROW(PiplU16(property({1, 2, 3}), 2), PiplError);
	EXPECT_THROW(PiplU32(property({1, 2, 3})), PiplError);
	// SIZE_MAX + 4 wraps to 3, so a bounds check that adds the offset to the size would let this
	// through.
	EXPECT_THROW(PiplU32(property({1, 2, 3, 4}), SIZE_MAX), PiplError);
}

}  // namespace
}  // namespace tilvane::hostcore
