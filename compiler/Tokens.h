// Token ids of the script language and the operator and keyword tables handed to the lexer.
#pragma once

#include "Core/Lexer.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The operator tokens, in table order: X(text, id, name). One-character operators keep their
// character code; longer ones are numbered from 256.
#define SCC_OPERATOR_TOKENS(X)         \
  X(".", 46, TID_OP_DOT)               \
  X(",", 44, TID_OP_COMMA)             \
  X(":", 58, TID_OP_COLON)             \
  X(";", 59, TID_OP_SEMICOLON)         \
  X("[", 91, TID_OP_BR_SQUARE_OPEN)    \
  X("]", 93, TID_OP_BR_SQUARE_CLOSED)  \
  X("(", 40, TID_OP_BR_ROUND_OPEN)     \
  X(")", 41, TID_OP_BR_ROUND_CLOSED)   \
  X("{", 123, TID_OP_BR_CURLY_OPEN)    \
  X("}", 125, TID_OP_BR_CURLY_CLOSED)  \
  X("+", 43, TID_OP_ADD)               \
  X("-", 45, TID_OP_SUB)               \
  X("*", 42, TID_OP_MUL)               \
  X("/", 47, TID_OP_DIV)               \
  X("%", 37, TID_OP_MOD)               \
  X("&", 38, TID_OP_BIT_AND)           \
  X("|", 124, TID_OP_BIT_OR)           \
  X("^", 94, TID_OP_BIT_XOR)           \
  X("!", 33, TID_OP_LOG_NOT)           \
  X("~", 126, TID_OP_BIT_NOT)          \
  X("<", 60, TID_OP_CMP_LT)            \
  X(">", 62, TID_OP_CMP_GT)            \
  X("=", 61, TID_OP_ASSIGN)            \
  X("+=", 256, TID_OP_ADD_ASSIGN)      \
  X("-=", 257, TID_OP_SUB_ASSIGN)      \
  X("*=", 258, TID_OP_MUL_ASSIGN)      \
  X("/=", 259, TID_OP_DIV_ASSIGN)      \
  X("%=", 260, TID_OP_MOD_ASSIGN)      \
  X("++", 261, TID_OP_INC)             \
  X("--", 262, TID_OP_DEC)             \
  X("&&", 263, TID_OP_LOG_AND)         \
  X("||", 264, TID_OP_LOG_OR)          \
  X("<<", 265, TID_OP_BIT_SHL)         \
  X(">>", 266, TID_OP_BIT_SHR)         \
  X("&=", 267, TID_OP_BIT_AND_ASSIGN)  \
  X("|=", 268, TID_OP_BIT_OR_ASSIGN)   \
  X("^=", 269, TID_OP_BIT_XOR_ASSIGN)  \
  X("<=", 270, TID_OP_CMP_LE)          \
  X(">=", 271, TID_OP_CMP_GE)          \
  X("==", 272, TID_OP_CMP_EQ)          \
  X("!=", 273, TID_OP_CMP_NE)          \
  X("->", 274, TID_OP_ARROW)           \
  X("::", 275, TID_OP_SCOPE)           \
  X("<<=", 276, TID_OP_BIT_SHL_ASSIGN) \
  X(">>=", 277, TID_OP_BIT_SHR_ASSIGN) \
  X("...", 278, TID_OP_ELIPSIS)

// The keywords, ids 512 to 591 in table order: X(text, id, name). "const" and "abort" are
// reserved: the lexer reports them, but no grammar rule accepts them.
#define SCC_KEYWORD_TOKENS(X)                  \
  X("break", 512, TID_KWD_BREAK)               \
  X("case", 513, TID_KWD_CASE)                 \
  X("class", 514, TID_KWD_CLASS)               \
  X("entityclass", 515, TID_KWD_ENTITYCLASS)   \
  X("const", 516, TID_KWD_CONST)               \
  X("continue", 517, TID_KWD_CONTINUE)         \
  X("default", 518, TID_KWD_DEFAULT)           \
  X("do", 519, TID_KWD_DO)                     \
  X("else", 520, TID_KWD_ELSE)                 \
  X("enum", 521, TID_KWD_ENUM)                 \
  X("memNew", 522, TID_KWD_MEMNEW)             \
  X("memDelete", 523, TID_KWD_MEMDELETE)       \
  X("copy", 524, TID_KWD_COPY)                 \
  X("clone", 525, TID_KWD_CLONE)               \
  X("owned", 526, TID_KWD_OWNED)               \
  X("temp", 527, TID_KWD_TEMP)                 \
  X("net", 528, TID_KWD_NET)                   \
  X("group", 529, TID_KWD_GROUP)               \
  X("flags", 530, TID_KWD_FLAGS)               \
  X("context", 531, TID_KWD_CONTEXT)           \
  X("alias", 532, TID_KWD_ALIAS)               \
  X("ver", 533, TID_KWD_VER)                   \
  X("for", 534, TID_KWD_FOR)                   \
  X("while", 535, TID_KWD_WHILE)               \
  X("if", 536, TID_KWD_IF)                     \
  X("return", 537, TID_KWD_RETURN)             \
  X("struct", 538, TID_KWD_STRUCT)             \
  X("switch", 539, TID_KWD_SWITCH)             \
  X("void", 540, TID_KWD_VOID)                 \
  X("conLog", 541, TID_KWD_CONLOG)             \
  X("conInfo", 542, TID_KWD_CONINFO)           \
  X("conTrace", 543, TID_KWD_CONTRACE)         \
  X("conDebug", 544, TID_KWD_CONDEBUG)         \
  X("conWarning", 545, TID_KWD_CONWARNING)     \
  X("conError", 546, TID_KWD_CONERROR)         \
  X("cast", 547, TID_KWD_CAST)                 \
  X("ident", 548, TID_KWD_IDENT)               \
  X("var", 549, TID_KWD_VAR)                   \
  X("function", 550, TID_KWD_FUNCTION)         \
  X("constructor", 551, TID_KWD_CONSTRUCTOR)   \
  X("destructor", 552, TID_KWD_DESTRUCTOR)     \
  X("native", 553, TID_KWD_NATIVE)             \
  X("reliable", 554, TID_KWD_RELIABLE)         \
  X("unreliable", 555, TID_KWD_UNRELIABLE)     \
  X("compacted", 556, TID_KWD_COMPACTED)       \
  X("server", 557, TID_KWD_SERVER)             \
  X("client", 558, TID_KWD_CLIENT)             \
  X("macro", 559, TID_KWD_MACRO)               \
  X("macro_latent", 560, TID_KWD_MACRO_LATENT) \
  X("components", 561, TID_KWD_COMPONENTS)     \
  X("latent", 562, TID_KWD_LATENT)             \
  X("abort", 563, TID_KWD_ABORT)               \
  X("state", 564, TID_KWD_STATE)               \
  X("gotostate", 565, TID_KWD_GOTOSTATE)       \
  X("sleep", 566, TID_KWD_SLEEP)               \
  X("yield", 567, TID_KWD_YIELD)               \
  X("cross", 568, TID_KWD_CROSS)               \
  X("dot", 569, TID_KWD_DOT)                   \
  X("BFLAGS", 570, TID_KWD_BFLAGS)             \
  X("WFLAGS", 571, TID_KWD_WFLAGS)             \
  X("LFLAGS", 572, TID_KWD_LFLAGS)             \
  X("SBYTE", 573, TID_KWD_SBYTE)               \
  X("UBYTE", 574, TID_KWD_UBYTE)               \
  X("SWORD", 575, TID_KWD_SWORD)               \
  X("UWORD", 576, TID_KWD_UWORD)               \
  X("SLONG", 577, TID_KWD_SLONG)               \
  X("ULONG", 578, TID_KWD_ULONG)               \
  X("STRING", 579, TID_KWD_STRING)             \
  X("FLOAT", 580, TID_KWD_FLOAT)               \
  X("DOUBLE", 581, TID_KWD_DOUBLE)             \
  X("Handle", 582, TID_KWD_HANDLE)             \
  X("Ptr", 583, TID_KWD_SMARTPOINTER)          \
  X("PROFILE", 584, TID_KWD_PROFILE)           \
  X("vm_traceon", 585, TID_KWD_VM_TRACEON)     \
  X("vm_traceoff", 586, TID_KWD_VM_TRACEOFF)   \
  X("vm_break", 587, TID_KWD_VM_BREAK)         \
  X("vm_encode", 588, TID_KWD_VM_ENCODE)       \
  X("vm_decode", 589, TID_KWD_VM_DECODE)       \
  X("vm_compile", 590, TID_KWD_VM_COMPILE)     \
  X("vm_execute", 591, TID_KWD_VM_EXECUTE)

// Every token id the parser dispatches on. The lexer's own kinds (1025 integer, 1026 float,
// 1028 string, 1029 identifier, 1032 end of input) are Core's TOKEN_* constants.
enum ScriptTokenID : SLONG {
// Keeps the name and id of a row and drops its text, so the "+=" row becomes "TID_OP_ADD_ASSIGN =
// 256,". The id is written out, not counted up, so moving a row leaves the token ids unchanged.
// Two rows with the same id would still compile as enumerators, so a new row needs an id that no
// other row has.
#define SCC_TOKEN_ENUM_ENTRY(text, id, name) name = id,
  // The comma that ends each entry lets the two lists stand side by side without a separator.
  // Their ids must stay apart, because a token's kind is compared with operators and keywords
  // alike: single characters lie below 128, longer operators take 256 to 278 and keywords 512 to
  // 591. That leaves 279 to 511 for new operators and 592 to 1024 for new keywords before the
  // lexer's own kinds begin. No id is -1, so the -1 that GetTokenID() returns for a node without a
  // token matches none of these.
  SCC_OPERATOR_TOKENS(SCC_TOKEN_ENUM_ENTRY) SCC_KEYWORD_TOKENS(SCC_TOKEN_ENUM_ENTRY)
#undef SCC_TOKEN_ENUM_ENTRY
};

constexpr INDEX SCC_OPERATOR_TOKEN_COUNT = 46;
// Ids 512 to 591 without a gap give 591 - 512 + 1 = 80. While the rows stay in that order, a
// keyword's row is its id minus 512, so "case" (513) is at index 1. Operators have no such rule:
// "." has id 46 but is the first row.
constexpr INDEX SCC_KEYWORD_TOKEN_COUNT = 80;

// The tables, each ended by an entry of empty text and id -1, and their name tables (one entry
// per id; name and description are both the id's symbolic name). Built at load time, never
// changed.
extern const COperatorToken scc_aotOperatorTokens[SCC_OPERATOR_TOKEN_COUNT + 1];
// A const object at namespace scope is private to its source file by default. The extern here,
// seen by Tokens.cpp before its definitions, is what lets other files link to the tables. A loop
// over this one may stop at the count or at id -1; index 80 is the end row, not a keyword.
extern const CKeywordToken scc_aktKeywordTokens[SCC_KEYWORD_TOKEN_COUNT + 1];
// Holds the count and the address of the name rows, with no end row, so a walk over it must stop
// at the count. Rows follow the operator list, whose ids start 46, 44, 58, so they are not sorted
// and a row's position says nothing about its id. The "+=" row carries 256 and
// "TID_OP_ADD_ASSIGN"; the spelling itself is found only in the token table.
extern const ErrorTable scc_etOperatorTokenNames;
// An id appears in just one of the two name tables, so code that names a token has to pick by
// range: 512 to 591 belong here, operators in the table above, and the lexer's own kinds from 1025
// up are in neither. The name can't be worked out from the spelling either, since "Ptr" (583) is
// listed as "TID_KWD_SMARTPOINTER".
extern const ErrorTable scc_etKeywordTokenNames;

}  // namespace DrovaneEngine
