// The simple statement parser: small text files read statement by statement against templates
// of expected tokens and value slots.
#pragma once

#include "Core/Lexer.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CSimpleParserState;

// Template tags, each passed as a 32-bit value and, except SPT_END, followed by one argument.
enum SimpleParserTag : ULONG {
  SPT_TOKEN = 0xF0F0F0F0u,   // INDEX token kind: the next token has that kind
  SPT_TOKEN2 = 0xF1F1F1F1u,  // the same
  SPT_INDEX = 0xF2F2F2F2u,   // INDEX*: an optional minus, then an integer constant
  SPT_FLOAT = 0xF3F3F3F3u,   // FLOAT*: an optional minus, then a float or integer constant
  SPT_STRING = 0xF4F4F4F4u,  // CString*: a string constant
  SPT_END = 0xFAFAFAFAu,     // no argument: the statement matched
};

// The kind the caller's operator table must give the minus sign.
constexpr SLONG SP_TOKEN_MINUS = 45;
// Files bigger than this are refused.
constexpr SLONG SP_MAX_FILE_BYTES = 64 * 1024 * 1024;

// One open file. The file opened last is the current parser, on which the parse functions
// work. Engine thread only.
class CSimpleParser {
 public:
  CSimpleParserState* sp_psps = nullptr;  // owned; null while no file is open

  CSimpleParser() = default;
  CSimpleParser(const CSimpleParser&) = delete;
  CSimpleParser& operator=(const CSimpleParser&) = delete;
  ~CSimpleParser() { ParserEnd(); }

  // Opens the file with the caller's tables (kept by pointer; each ended by an entry with an
  // empty text, of which at most 1000 are looked at) and makes this the current parser. A file
  // that is open is closed first. Throws for a null or empty table and for a file that cannot
  // be read; no file is open then.
  void ParserBegin_t(const char* strFileName, const CKeywordToken* pktKeywords,
                     const COperatorToken* potOperators);
  // Closes the file; when this was the current parser, there is none afterwards.
  void ParserEnd();
};

// Matches the next tokens of the current parser against the template given as the arguments
// after the first one (which is not read): a list of tags with their arguments, ended by
// SPT_END. Tokens are consumed entry by entry; a mismatch throws
// "(<line>) : error : while parsing file" and leaves the failing entry's tokens unconsumed.
// Errors of the lexer pass through.
void spParseStatement_t(const char* strUnused, ...);
// The same, but a mismatch returns FALSE and consumes nothing, so that another template can be
// tried at the same place. TRUE on a match.
BOOL spSafeParseStatement(const char* strUnused, ...);

}  // namespace DrovaneEngine
