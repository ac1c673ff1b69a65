// The macro lexer's keyword and operator tables with their name tables, and the precedence table
// of macro expressions.
#include "macro/parser/MacroParser.h"

namespace DrovaneEngine {

// In this order; "This" is listed twice, and the lexer takes the first.
const CKeywordToken mac_aktKeywords[MAC_KEYWORD_ENTRIES + 1] = {
    {"True", TID_MKWD_TRUE},
    {"False", TID_MKWD_FALSE},
    {"Macro", TID_MKWD_MACRO},
    {"var", TID_MKWD_VAR},
    {"global", TID_MKWD_GLOBAL},
    {"Action", TID_MKWD_ACTION},
    {"ActionAsync", TID_MKWD_ACTION_ASYNC},
    {"Run", TID_MKWD_RUN},
    {"RunAsync", TID_MKWD_RUN_ASYNC},
    {"Wait", TID_MKWD_WAIT},
    {"Send", TID_MKWD_SEND},
    {"Print", TID_MKWD_PRINT},
    {"If", TID_MKWD_IF},
    {"Else", TID_MKWD_ELSE},
    {"On", TID_MKWD_ON},
    {"do", TID_MKWD_DO},
    {"Foreach", TID_MKWD_FOREACH},
    {"in", TID_MKWD_IN},
    {"For", TID_MKWD_FOR},
    {"Break", TID_MKWD_BREAK},
    {"ExitThread", TID_MKWD_EXIT_THREAD},
    {"ExitAllThreads", TID_MKWD_EXIT_ALL_THREADS},
    {"and", TID_MKWD_AND},
    {"then", TID_MKWD_THEN},
    {"or", TID_MKWD_OR},
    {"Not", TID_MKWD_NOT},
    {"sec", TID_MKWD_SEC},
    {"times", TID_MKWD_TIMES},
    {"This", TID_MKWD_THIS},
    {"Once", TID_MKWD_ONCE},
    {"every", TID_MKWD_EVERY},
    {"event", TID_MKWD_EVENT},
    {"NULL", TID_MKWD_NULL},
    {"This", TID_MKWD_THIS},
    {"all", TID_MKWD_ALL},
    {"any", TID_MKWD_ANY},
    {"each", TID_MKWD_EACH},
    {"", -1},
};

namespace {

// Rows are matched to tokens by the ID each one carries, not by position, so the order may differ
// from mac_aktKeywords: TID_MKWD_EVENT follows TID_MKWD_SEND here but comes after "every" there.
// The keyword table has 37 spellings ahead of its closing row, and this one has 36 rows because
// the doubled "This" needs one name only.
const ErrorTableEntry _aeteKeywordNames[] = {
    {TID_MKWD_TRUE, "TID_MKWD_TRUE", nullptr},
    {TID_MKWD_FALSE, "TID_MKWD_FALSE", nullptr},
    {TID_MKWD_MACRO, "TID_MKWD_MACRO", nullptr},
    {TID_MKWD_VAR, "TID_MKWD_VAR", nullptr},
    {TID_MKWD_GLOBAL, "TID_MKWD_GLOBAL", nullptr},
    {TID_MKWD_ACTION, "TID_MKWD_ACTION", nullptr},
    {TID_MKWD_ACTION_ASYNC, "TID_MKWD_ACTION_ASYNC", nullptr},
    {TID_MKWD_RUN, "TID_MKWD_RUN", nullptr},
    {TID_MKWD_RUN_ASYNC, "TID_MKWD_RUN_ASYNC", nullptr},
    {TID_MKWD_WAIT, "TID_MKWD_WAIT", nullptr},
    {TID_MKWD_SEND, "TID_MKWD_SEND", nullptr},
    {TID_MKWD_EVENT, "TID_MKWD_EVENT", nullptr},
    {TID_MKWD_PRINT, "TID_MKWD_PRINT", nullptr},
    {TID_MKWD_IF, "TID_MKWD_IF", nullptr},
    {TID_MKWD_ELSE, "TID_MKWD_ELSE", nullptr},
    {TID_MKWD_ON, "TID_MKWD_ON", nullptr},
    {TID_MKWD_DO, "TID_MKWD_DO", nullptr},
    {TID_MKWD_FOREACH, "TID_MKWD_FOREACH", nullptr},
    {TID_MKWD_IN, "TID_MKWD_IN", nullptr},
    {TID_MKWD_FOR, "TID_MKWD_FOR", nullptr},
    {TID_MKWD_BREAK, "TID_MKWD_BREAK", nullptr},
    {TID_MKWD_EXIT_THREAD, "TID_MKWD_EXIT_THREAD", nullptr},
    {TID_MKWD_EXIT_ALL_THREADS, "TID_MKWD_EXIT_ALL_THREADS", nullptr},
    {TID_MKWD_AND, "TID_MKWD_AND", nullptr},
    {TID_MKWD_THEN, "TID_MKWD_THEN", nullptr},
    {TID_MKWD_OR, "TID_MKWD_OR", nullptr},
    {TID_MKWD_NOT, "TID_MKWD_NOT", nullptr},
    {TID_MKWD_SEC, "TID_MKWD_SEC", nullptr},
    {TID_MKWD_TIMES, "TID_MKWD_TIMES", nullptr},
    {TID_MKWD_ONCE, "TID_MKWD_ONCE", nullptr},
    {TID_MKWD_EVERY, "TID_MKWD_EVERY", nullptr},
    {TID_MKWD_NULL, "TID_MKWD_NULL", nullptr},
    {TID_MKWD_THIS, "TID_MKWD_THIS", nullptr},
    {TID_MKWD_ALL, "TID_MKWD_ALL", nullptr},
    {TID_MKWD_ANY, "TID_MKWD_ANY", nullptr},
    {TID_MKWD_EACH, "TID_MKWD_EACH", nullptr},
};
// Ties the number of rows to the literal 36 that mac_etKeywordNames repeats below. A row added
// without touching this line stops the build, and the literal in the table header must then be
// changed by hand along with it.
static_assert(sizeof(_aeteKeywordNames) / sizeof(_aeteKeywordNames[0]) == 36);

// Only operators with a TID_MOP_ code have a name here. The four arithmetic signs use their own
// character as token kind and get no row, so the 20 spellings of mac_aotOperators come down to 16
// names.
const ErrorTableEntry _aeteOperatorNames[] = {
    {TID_MOP_DOT, "TID_MOP_DOT", nullptr},
    {TID_MOP_COMMA, "TID_MOP_COMMA", nullptr},
    {TID_MOP_COLON, "TID_MOP_COLON", nullptr},
    {TID_MOP_SEMICOLON, "TID_MOP_SEMICOLON", nullptr},
    {TID_MOP_QUESTION, "TID_MOP_QUESTION", nullptr},
    {TID_MOP_BR_ROUND_OPEN, "TID_MOP_BR_ROUND_OPEN", nullptr},
    {TID_MOP_BR_ROUND_CLOSED, "TID_MOP_BR_ROUND_CLOSED", nullptr},
    {TID_MOP_BR_CURLY_OPEN, "TID_MOP_BR_CURLY_OPEN", nullptr},
    {TID_MOP_BR_CURLY_CLOSED, "TID_MOP_BR_CURLY_CLOSED", nullptr},
    {TID_MOP_CMP_LT, "TID_MOP_CMP_LT", nullptr},
    {TID_MOP_CMP_GT, "TID_MOP_CMP_GT", nullptr},
    {TID_MOP_ASSIGN, "TID_MOP_ASSIGN", nullptr},
    {TID_MOP_CMP_LE, "TID_MOP_CMP_LE", nullptr},
    {TID_MOP_CMP_GE, "TID_MOP_CMP_GE", nullptr},
    {TID_MOP_CMP_EQ, "TID_MOP_CMP_EQ", nullptr},
    {TID_MOP_CMP_NE, "TID_MOP_CMP_NE", nullptr},
};
static_assert(sizeof(_aeteOperatorNames) / sizeof(_aeteOperatorNames[0]) == 16);

}  // namespace

// The count stands apart from the array and must equal its number of rows: too large and a reader
// runs past the end, too small and the last names are never found.
const ErrorTable mac_etKeywordNames = {36, _aeteKeywordNames};
const ErrorTable mac_etOperatorNames = {16, _aeteOperatorNames};

// The signs + - * / yield their character code as token kind, and the precedence rows below use
// the same character constants, so both must change together. The one-character "<", ">" and "="
// stand ahead of "<=", ">=" and "==", so row order alone does not favour the longer spelling. The
// row with the empty string and -1 closes the table and is the extra element in the array size.
const COperatorToken mac_aotOperators[MAC_OPERATOR_ENTRIES + 1] = {
    {".", TID_MOP_DOT},
    {",", TID_MOP_COMMA},
    {":", TID_MOP_COLON},
    {";", TID_MOP_SEMICOLON},
    {"?", TID_MOP_QUESTION},
    {"(", TID_MOP_BR_ROUND_OPEN},
    {")", TID_MOP_BR_ROUND_CLOSED},
    {"{", TID_MOP_BR_CURLY_OPEN},
    {"}", TID_MOP_BR_CURLY_CLOSED},
    {"<", TID_MOP_CMP_LT},
    {">", TID_MOP_CMP_GT},
    {"=", TID_MOP_ASSIGN},
    {"+", '+'},
    {"-", '-'},
    {"*", '*'},
    {"/", '/'},
    {"<=", TID_MOP_CMP_LE},
    {">=", TID_MOP_CMP_GE},
    {"==", TID_MOP_CMP_EQ},
    {"!=", TID_MOP_CMP_NE},
    {"", -1},
};

namespace {

// A row of the macro table: the operator column holds the macro operator index.
constexpr COperatorPrecedence Row(SLONG slToken, EMacroOperator eOperator, SLONG slPrecedence,
                                  SLONG ePosition, SLONG ctOperands, SLONG bRightToLeft) {
  // The precedence row type has a script operator column, so the macro operator goes through SLONG
  // into EScriptOperator with its number unchanged. Code that reads such a row must take the value
  // back as an EMacroOperator and not compare it with script operators.
  return COperatorPrecedence(slToken, EScriptOperator(SLONG(eOperator)), slPrecedence, ePosition, ctOperands,
                             bRightToLeft);
}

}  // namespace

// A higher number binds tighter: in a + b * c the 7000 of * beats the 6000 of +, so b * c is
// grouped first, and in a < b and c < d both comparisons (3500) are grouped before "and" (2500).
// The minus sign has two rows, told apart by position and operand count: infix with two operands
// at 6000, prefix with one at 9000. A new level has to fit between the existing numbers, and the
// row of -1 values must stay last, as it closes the table.
const COperatorPrecedence mac_aopMacroOperators[MAC_PRECEDENCE_ENTRIES + 1] = {
    Row(TID_MOP_ASSIGN, MOP_ASSIGN, 1000, OPP_INFIX, 2, 0),
    Row('+', MOP_ADD, 6000, OPP_INFIX, 2, 0),
    Row('-', MOP_SUB, 6000, OPP_INFIX, 2, 0),
    Row('*', MOP_MUL, 7000, OPP_INFIX, 2, 0),
    Row('/', MOP_DIV, 7000, OPP_INFIX, 2, 0),
    Row('-', MOP_NEGATE, 9000, OPP_PREFIX, 1, 1),
    Row(TID_MOP_CMP_EQ, MOP_CMP_EQ, 3000, OPP_INFIX, 2, 0),
    Row(TID_MOP_CMP_NE, MOP_CMP_NE, 3000, OPP_INFIX, 2, 0),
    Row(TID_MOP_CMP_GT, MOP_CMP_GT, 3500, OPP_INFIX, 2, 0),
    Row(TID_MOP_CMP_GE, MOP_CMP_GE, 3500, OPP_INFIX, 2, 0),
    Row(TID_MOP_CMP_LT, MOP_CMP_LT, 3500, OPP_INFIX, 2, 0),
    Row(TID_MOP_CMP_LE, MOP_CMP_LE, 3500, OPP_INFIX, 2, 0),
    Row(TID_MKWD_AND, MOP_AND, 2500, OPP_INFIX, 2, 0),
    Row(TID_MKWD_OR, MOP_OR, 2000, OPP_INFIX, 2, 0),
    Row(TID_MKWD_NOT, MOP_NOT, 9000, OPP_PREFIX, 1, 1),
    Row(TID_MKWD_THEN, MOP_THEN, 1000, OPP_INFIX, 2, 0),
    Row(TID_MKWD_EVENT, MOP_EVENT, 5000, OPP_PREFIX, 1, 0),
    Row(TID_MKWD_TIMES, MOP_TIMES, 5000, OPP_PREFIX, 1, 0),
    Row(TID_MKWD_ONCE, MOP_ONCE, 5000, OPP_PREFIX, 1, 0),
    Row(TID_MKWD_EVERY, MOP_EVERY, 5000, OPP_PREFIX, 1, 0),
    Row(TID_MOP_DOT, MOP_DOT, 10000, OPP_INFIX, 2, 0),
    COperatorPrecedence(-1, EScriptOperator(-1), -1, -1, -1, -1),
};

}  // namespace DrovaneEngine
