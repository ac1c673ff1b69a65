// The operator and keyword token tables of the script language and their name tables.
#include "compiler/Tokens.h"

namespace DrovaneEngine {

// Expands each token list of the header twice: into rows of text and id with an end row, and into
// rows of id and symbolic name. Both forms come from the same list, so they hold the same tokens
// in the same order.
#define SCC_TOKEN_TABLE_ENTRY(text, id, name) {text, id},
#define SCC_TOKEN_NAME_ENTRY(text, id, name) {id, #name, #name},

const COperatorToken scc_aotOperatorTokens[SCC_OPERATOR_TOKEN_COUNT + 1] = {
    SCC_OPERATOR_TOKENS(SCC_TOKEN_TABLE_ENTRY){"", -1},
};
const CKeywordToken scc_aktKeywordTokens[SCC_KEYWORD_TOKEN_COUNT + 1] = {
    SCC_KEYWORD_TOKENS(SCC_TOKEN_TABLE_ENTRY){"", -1},
};

static const ErrorTableEntry _aeteOperatorNames[] = {SCC_OPERATOR_TOKENS(SCC_TOKEN_NAME_ENTRY)};
static const ErrorTableEntry _aeteKeywordNames[] = {SCC_KEYWORD_TOKENS(SCC_TOKEN_NAME_ENTRY)};
// The name arrays take their size from the lists, so this ties the hand-written counts to the real
// number of rows. A count set too high would otherwise just leave extra rows after the end row.
static_assert(sizeof(_aeteOperatorNames) / sizeof(_aeteOperatorNames[0]) == SCC_OPERATOR_TOKEN_COUNT);
static_assert(sizeof(_aeteKeywordNames) / sizeof(_aeteKeywordNames[0]) == SCC_KEYWORD_TOKEN_COUNT);

const ErrorTable scc_etOperatorTokenNames = {SCC_OPERATOR_TOKEN_COUNT, _aeteOperatorNames};
const ErrorTable scc_etKeywordTokenNames = {SCC_KEYWORD_TOKEN_COUNT, _aeteKeywordNames};

#undef SCC_TOKEN_TABLE_ENTRY
#undef SCC_TOKEN_NAME_ENTRY

}  // namespace DrovaneEngine
