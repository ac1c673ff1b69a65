// Interned identifiers (IDENT) and the pool of shared texts.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// The invalid identifier, the one of null and "".
inline constexpr IDENT _st_idInvalid{};

// Interns a text (case-sensitive). Values are handed out in creation order 1, 2, 3..., so they
// are the same within one run of one program but not across runs: files store the text.
// Thread-safe; looking up a text that is already interned takes no lock.
IDENT strConvertStringToID(const char* str);
// The text of an identifier, valid for the life of the process; "" for the invalid one (and
// for a value that was never handed out).
const char* strConvertIDToString(IDENT id);
// A pooled copy of a text, valid for the life of the process; the same text gives the same
// pointer. Null gives "".
const char* strAddLiteralToStringTable(const char* str);

// Console command: prints every identifier as "<value>: <text>" and their count.
void dbgDumpIDENTs();

}  // namespace DrovaneEngine
