// Platform names and Core's version record.
#include "Core/Types.h"

namespace DrovaneEngine {

const CVersion cor_verVersion = {CORE_VERSION_MAJOR, CORE_VERSION_MINOR, CORE_VERSION_BUILD,
                                 CORE_VERSION_REVISION};

// Matches exact values only, so a value that equals none of the cases gives "Mixed"; the result is
// a string literal, which callers may keep and must not free.
const char* corContentPlatformToName(EPlatform ePlatform) {
  switch (ePlatform) {
    case PLA_NONE:
      return "None";
    case PLA_PC:
      return "PC";
    case PLA_CONSOLE:
      return "Console";
    case PLA_HANDHELD:
      return "Handheld";
    case PLA_ALL:
      return "All";
  }
  return "Mixed";
}

}  // namespace DrovaneEngine
