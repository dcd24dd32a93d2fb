// Property list ("PiPL") codes: the registration data a host reads from the module's resource.
#pragma once

#include <cstdint>

// A four-character code packed with its first character in the most significant byte; the
// Windows resource stores these as 32-bit little-endian numbers ('8BIM' as the bytes M, I, B, 8).
constexpr uint32_t PF_FourCC(const char (&code)[5]) {
	return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
	       (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t PIPL_VENDOR_8BIM = PF_FourCC("8BIM");
constexpr uint32_t PIPL_KIND_EFFECT = PF_FourCC("eFKT");  // 0x65464B54

constexpr uint32_t PIPL_KEY_KIND = PF_FourCC("kind");
constexpr uint32_t PIPL_KEY_NAME = PF_FourCC("name");
constexpr uint32_t PIPL_KEY_CATEGORY = PF_FourCC("catg");
constexpr uint32_t PIPL_KEY_ENTRY_WIN64 = PF_FourCC("8664");
constexpr uint32_t PIPL_KEY_PIPL_VERSION = PF_FourCC("ePVR");
constexpr uint32_t PIPL_KEY_SPEC_VERSION = PF_FourCC("eSVR");
constexpr uint32_t PIPL_KEY_EFFECT_VERSION = PF_FourCC("eVER");
constexpr uint32_t PIPL_KEY_INFO_FLAGS = PF_FourCC("eINF");
constexpr uint32_t PIPL_KEY_OUT_FLAGS = PF_FourCC("eGLO");
constexpr uint32_t PIPL_KEY_OUT_FLAGS2 = PF_FourCC("eGL2");
constexpr uint32_t PIPL_KEY_MATCH_NAME = PF_FourCC("eMNA");
constexpr uint32_t PIPL_KEY_RESERVED_INFO = PF_FourCC("aeFL");
constexpr uint32_t PIPL_KEY_SUPPORT_URL = PF_FourCC("eURL");

// Codes of the same properties as the host names them.
constexpr int32_t kCurrentPiPLVersion = 0;
constexpr uint32_t PIKindProperty = PIPL_KEY_KIND;
constexpr uint32_t PIWin64X86CodeProperty = PIPL_KEY_ENTRY_WIN64;

// The resource's records: a property is a 16-byte header and its value, and the list's properties
// follow each other (each value padded to a multiple of 4 bytes). The arrays stand for what follows.
typedef struct PIProperty {
	uint32_t vendorID;
	uint32_t propertyKey;
	int32_t propertyID;
	int32_t propertyLength;  // of the value as stored
	char propertyData[1];
} PIProperty;

typedef struct PIPropertyList {
	int32_t version;
	int32_t count;
	PIProperty properties[1];
} PIPropertyList;

// Resource coordinates of the property list in a Windows module.
#define PIPL_RESOURCE_TYPE "PIPL"
constexpr int PIPL_RESOURCE_ID = 16000;
constexpr int PIPL_RESOURCE_LANGUAGE = 1033;  // English (United States)
