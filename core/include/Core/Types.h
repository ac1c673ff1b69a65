// Basic fixed-width types and small value records shared by the whole engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DrovaneEngine {

typedef int32_t INDEX;  // index or count
typedef int32_t BOOL;   // truth value; keeps the whole word, never normalised to 0/1
typedef float FLOAT;
typedef double DOUBLE;
typedef int32_t SLONG;
typedef uint32_t ULONG;
typedef int16_t SWORD;
typedef uint16_t UWORD;
typedef int8_t SBYTE;
typedef uint8_t UBYTE;
typedef int64_t SQUAD;
typedef uint64_t UQUAD;
typedef char CHAR;
typedef ULONG COLOR;   // 0xAARRGGBB; blue in the lowest byte; alpha 0xFF is opaque
typedef int32_t PIX;   // pixel count or coordinate
typedef ULONG HANDLE;  // the word of a weak handle

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#ifndef NULL
#define NULL nullptr
#endif

// An interned identifier: one 32-bit word, compared as a word. Values are handed out in
// creation order, so they differ between runs: files store identifiers as text.
struct IDENT {
  ULONG id_ulValue = 0;

  constexpr IDENT() = default;
  constexpr explicit IDENT(ULONG ulValue) : id_ulValue(ulValue) {}
  constexpr bool IsValid() const { return id_ulValue != 0; }
  constexpr bool operator==(const IDENT& other) const { return id_ulValue == other.id_ulValue; }
  constexpr bool operator!=(const IDENT& other) const { return id_ulValue != other.id_ulValue; }
  constexpr bool operator<(const IDENT& other) const { return id_ulValue < other.id_ulValue; }
};

// Bit set of target platforms.
enum EPlatform : ULONG {
  PLA_NONE = 0,
  PLA_PC = 1,
  PLA_CONSOLE = 2,
  PLA_HANDHELD = 4,
  PLA_ALL = 0xFFFFFFFFu,
};

// The text of a single platform bit, "All" for every platform, "Mixed" for any other mask.
const char* corContentPlatformToName(EPlatform ePlatform);

// Core's build version.
struct CVersion {
  UWORD major, minor, build, revision;
};
extern const CVersion cor_verVersion;

static_assert(sizeof(INDEX) == 4 && sizeof(BOOL) == 4 && sizeof(FLOAT) == 4 && sizeof(DOUBLE) == 8);
static_assert(sizeof(SLONG) == 4 && sizeof(ULONG) == 4 && sizeof(SWORD) == 2 && sizeof(UWORD) == 2);
static_assert(sizeof(SBYTE) == 1 && sizeof(UBYTE) == 1 && sizeof(SQUAD) == 8 && sizeof(UQUAD) == 8);
static_assert(sizeof(COLOR) == 4 && sizeof(PIX) == 4 && sizeof(HANDLE) == 4 && sizeof(IDENT) == 4);
static_assert(sizeof(EPlatform) == 4);

}  // namespace DrovaneEngine
