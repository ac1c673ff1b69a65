// The compiler's operator table and its lookups.
#include "compiler/OperatorTable.h"

#include "Core/Console.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

// X(token, meaning, precedence, position, operands, right-to-left), in table order. The bit
// operators bind tighter than the comparisons, all assignments and both "++"/"--" share the
// weakest level, and "." and "->" are one operator.
#define SCC_OPERATOR_TABLE(X)                                         \
  X(TID_OP_ADD, SOP_ADD, 6000, OPP_INFIX, 2, 0)                       \
  X(TID_OP_SUB, SOP_SUB, 6000, OPP_INFIX, 2, 0)                       \
  X(TID_OP_MUL, SOP_MUL, 7000, OPP_INFIX, 2, 0)                       \
  X(TID_OP_DIV, SOP_DIV, 7000, OPP_INFIX, 2, 0)                       \
  X(TID_OP_MOD, SOP_MOD, 7000, OPP_INFIX, 2, 0)                       \
  X(TID_OP_SUB, SOP_NEGATE, 9000, OPP_PREFIX, 1, 1)                   \
  X(TID_OP_ADD, SOP_PLUS, 9000, OPP_PREFIX, 1, 1)                     \
  X(TID_OP_INC, SOP_PRE_INC, 1000, OPP_PREFIX, 1, 1)                  \
  X(TID_OP_DEC, SOP_PRE_DEC, 1000, OPP_PREFIX, 1, 1)                  \
  X(TID_OP_INC, SOP_POST_INC, 1000, OPP_POSTFIX, 1, 1)                \
  X(TID_OP_DEC, SOP_POST_DEC, 1000, OPP_POSTFIX, 1, 1)                \
  X(TID_OP_ASSIGN, SOP_ASSIGN, 1000, OPP_INFIX, 2, 0)                 \
  X(TID_OP_ADD_ASSIGN, SOP_ADD_ASSIGN, 1000, OPP_INFIX, 2, 0)         \
  X(TID_OP_SUB_ASSIGN, SOP_SUB_ASSIGN, 1000, OPP_INFIX, 2, 0)         \
  X(TID_OP_MUL_ASSIGN, SOP_MUL_ASSIGN, 1000, OPP_INFIX, 2, 0)         \
  X(TID_OP_DIV_ASSIGN, SOP_DIV_ASSIGN, 1000, OPP_INFIX, 2, 0)         \
  X(TID_OP_MOD_ASSIGN, SOP_MOD_ASSIGN, 1000, OPP_INFIX, 2, 0)         \
  X(TID_OP_CMP_EQ, SOP_CMP_EQ, 3000, OPP_INFIX, 2, 0)                 \
  X(TID_OP_CMP_NE, SOP_CMP_NE, 3000, OPP_INFIX, 2, 0)                 \
  X(TID_OP_CMP_GT, SOP_CMP_GT, 3500, OPP_INFIX, 2, 0)                 \
  X(TID_OP_CMP_GE, SOP_CMP_GE, 3500, OPP_INFIX, 2, 0)                 \
  X(TID_OP_CMP_LT, SOP_CMP_LT, 3500, OPP_INFIX, 2, 0)                 \
  X(TID_OP_CMP_LE, SOP_CMP_LE, 3500, OPP_INFIX, 2, 0)                 \
  X(TID_OP_LOG_AND, SOP_LOG_AND, 2500, OPP_INFIX, 2, 0)               \
  X(TID_OP_LOG_OR, SOP_LOG_OR, 2000, OPP_INFIX, 2, 0)                 \
  X(TID_OP_LOG_NOT, SOP_LOG_NOT, 9000, OPP_PREFIX, 1, 1)              \
  X(TID_OP_BIT_AND, SOP_BIT_AND, 4600, OPP_INFIX, 2, 0)               \
  X(TID_OP_BIT_OR, SOP_BIT_OR, 4000, OPP_INFIX, 2, 0)                 \
  X(TID_OP_BIT_XOR, SOP_BIT_XOR, 4300, OPP_INFIX, 2, 0)               \
  X(TID_OP_BIT_NOT, SOP_BIT_NOT, 9000, OPP_PREFIX, 1, 1)              \
  X(TID_OP_BIT_SHL, SOP_BIT_SHL, 5000, OPP_INFIX, 2, 0)               \
  X(TID_OP_BIT_SHR, SOP_BIT_SHR, 5000, OPP_INFIX, 2, 0)               \
  X(TID_OP_BIT_AND_ASSIGN, SOP_BIT_AND_ASSIGN, 1000, OPP_INFIX, 2, 0) \
  X(TID_OP_BIT_OR_ASSIGN, SOP_BIT_OR_ASSIGN, 1000, OPP_INFIX, 2, 0)   \
  X(TID_OP_BIT_XOR_ASSIGN, SOP_BIT_XOR_ASSIGN, 1000, OPP_INFIX, 2, 0) \
  X(TID_OP_BIT_SHL_ASSIGN, SOP_BIT_SHL_ASSIGN, 1000, OPP_INFIX, 2, 0) \
  X(TID_OP_BIT_SHR_ASSIGN, SOP_BIT_SHR_ASSIGN, 1000, OPP_INFIX, 2, 0) \
  X(TID_OP_DOT, SOP_MEMBER, 10000, OPP_INFIX, 2, 0)                   \
  X(TID_OP_ARROW, SOP_MEMBER, 10000, OPP_INFIX, 2, 0)                 \
  X(TID_OP_MUL, SOP_DEREFERENCE, 9000, OPP_PREFIX, 1, 1)              \
  X(TID_OP_BIT_AND, SOP_ADDRESS_OF, 9000, OPP_PREFIX, 1, 1)           \
  X(TID_KWD_CROSS, SOP_CROSS, 7000, OPP_INFIX, 2, 0)                  \
  X(TID_KWD_DOT, SOP_DOT, 7000, OPP_INFIX, 2, 0)

// Builds the operator table from the row list above and gives each operator meaning a printable
// name. Every row becomes one constructor call, in list order, and an entry of -1 values closes
// the array. The Find functions of COperatorPrecedence scan such a table by token and position up
// to that entry. Position matters because a token can have several rows: TID_OP_SUB is SOP_SUB at
// 6000 as infix and SOP_NEGATE at 9000 as prefix. The trailing comma of each expansion separates
// it from the next one and from the terminator.
#define SCC_OPERATOR_TABLE_ENTRY(token, op, prec, pos, ct, rtl) \
  COperatorPrecedence(token, op, prec, pos, ct, rtl),
// The 43 rows and the terminator must fill the array exactly. One row too many does not compile,
// and neither does one too few, because the class has no default constructor for the leftover
// element. A new row therefore needs SCC_OPERATOR_ENTRIES raised with it.
const COperatorPrecedence scc_aopOperators[SCC_OPERATOR_ENTRIES + 1] = {
    SCC_OPERATOR_TABLE(SCC_OPERATOR_TABLE_ENTRY) COperatorPrecedence(-1, EScriptOperator(-1), -1, -1, -1, -1),
};
#undef SCC_OPERATOR_TABLE_ENTRY

const char* sccGetOperatorName(EScriptOperator eOperator) {
  // Ordered by the values of EScriptOperator, not by table rows: SOP_MEMBER is 39 and comes after
  // SOP_ADDRESS_OF here, though its rows stand earlier in the table. There are 42 names for 43
  // rows because "." and "->" share SOP_MEMBER. A name left out in the middle shifts all later
  // ones, and the compiler accepts it, leaving a null pointer at the end.
  static const char* const _astrNames[SCC_OPERATOR_MEANINGS] = {
      "ADD",
      "SUB",
      "MUL",
      "DIV",
      "MOD",
      "NEGATE",
      "PLUS",
      "PRE_INC",
      "PRE_DEC",
      "POST_INC",
      "POST_DEC",
      "ASSIGN",
      "ADD_ASSIGN",
      "SUB_ASSIGN",
      "MUL_ASSIGN",
      "DIV_ASSIGN",
      "MOD_ASSIGN",
      "CMP_EQ",
      "CMP_NE",
      "CMP_GT",
      "CMP_GE",
      "CMP_LT",
      "CMP_LE",
      "LOG_AND",
      "LOG_OR",
      "LOG_NOT",
      "BIT_AND",
      "BIT_OR",
      "BIT_XOR",
      "BIT_NOT",
      "BIT_SHL",
      "BIT_SHR",
      "BIT_AND_ASSIGN",
      "BIT_OR_ASSIGN",
      "BIT_XOR_ASSIGN",
      "BIT_SHL_ASSIGN",
      "BIT_SHR_ASSIGN",
      "DEREFERENCE",
      "ADDRESS_OF",
      "MEMBER",
      "CROSS",
      "DOT",
  };
  // Keeps the index inside the array. The terminator's meaning of -1 also lands here and gives an
  // empty string, as does 42, the first value past SOP_DOT.
  if (eOperator < 0 || eOperator >= SCC_OPERATOR_MEANINGS) return "";
  return _astrNames[eOperator];
}

}  // namespace DrovaneEngine
