// The script language's operator table: each operator's meaning, position, operand count,
// binding strength and direction, and the three lookups over it.
#pragma once

#include "Core/Console.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The meaning of an operator; the code generator indexes its opcode tables with it.
enum EScriptOperator : SLONG {
  SOP_ADD = 0,
  SOP_SUB = 1,
  SOP_MUL = 2,
  SOP_DIV = 3,
  SOP_MOD = 4,
  SOP_NEGATE = 5,
  SOP_PLUS = 6,
  SOP_PRE_INC = 7,
  SOP_PRE_DEC = 8,
  SOP_POST_INC = 9,
  SOP_POST_DEC = 10,
  SOP_ASSIGN = 11,
  SOP_ADD_ASSIGN = 12,
  SOP_SUB_ASSIGN = 13,
  SOP_MUL_ASSIGN = 14,
  SOP_DIV_ASSIGN = 15,
  SOP_MOD_ASSIGN = 16,
  SOP_CMP_EQ = 17,
  SOP_CMP_NE = 18,
  SOP_CMP_GT = 19,
  SOP_CMP_GE = 20,
  SOP_CMP_LT = 21,
  SOP_CMP_LE = 22,
  SOP_LOG_AND = 23,
  SOP_LOG_OR = 24,
  SOP_LOG_NOT = 25,
  SOP_BIT_AND = 26,
  SOP_BIT_OR = 27,
  SOP_BIT_XOR = 28,
  SOP_BIT_NOT = 29,
  SOP_BIT_SHL = 30,
  SOP_BIT_SHR = 31,
  SOP_BIT_AND_ASSIGN = 32,
  SOP_BIT_OR_ASSIGN = 33,
  SOP_BIT_XOR_ASSIGN = 34,
  SOP_BIT_SHL_ASSIGN = 35,
  SOP_BIT_SHR_ASSIGN = 36,
  SOP_DEREFERENCE = 37,
  SOP_ADDRESS_OF = 38,
  SOP_MEMBER = 39,
  SOP_CROSS = 40,
  SOP_DOT = 41,
};
constexpr INDEX SCC_OPERATOR_MEANINGS = 42;

// Positions of an operator (op_ePosition).
enum : SLONG { OPP_PREFIX = 0, OPP_INFIX = 1, OPP_POSTFIX = 2 };

// One entry of an operator table; a table is an array ended by an entry whose values are all -1.
class COperatorPrecedence {
 public:
  SLONG op_slToken;              // token id of the operator; -1 ends a table
  EScriptOperator op_eOperator;  // its meaning
  SLONG op_slPrecedence;         // binding strength; higher binds tighter
  SLONG op_ePosition;            // OPP_PREFIX, OPP_INFIX or OPP_POSTFIX
  SLONG op_ctOperands;           // 1 or 2
  SLONG op_bRightToLeft;         // 1 groups an infix operator from the right

  constexpr COperatorPrecedence(SLONG slToken, EScriptOperator eOperator, SLONG slPrecedence, SLONG ePosition,
                                SLONG ctOperands, SLONG bRightToLeft)
      : op_slToken(slToken),
        op_eOperator(eOperator),
        op_slPrecedence(slPrecedence),
        op_ePosition(ePosition),
        op_ctOperands(ctOperands),
        op_bRightToLeft(bRightToLeft) {}

  virtual BOOL IsPrefix() const { return op_ePosition == OPP_PREFIX; }
  virtual BOOL IsInfix() const { return op_ePosition == OPP_INFIX; }
  virtual BOOL IsPostfix() const { return op_ePosition == OPP_POSTFIX; }
  virtual BOOL IsUnary() const { return op_ctOperands == 1; }
  virtual BOOL IsBinary() const { return op_ctOperands == 2; }
  virtual BOOL IsLeftToRight() const { return op_bRightToLeft == 0; }
  virtual BOOL IsRightToLeft() const { return op_bRightToLeft == 1; }

  // The first entry of the table, up to its terminator, with the token and the position; null
  // when there is none. A null table logs a guard breach (once per lookup) and gives null. They
  // are defined in this header because the macro parser looks up its own table with them, and
  // the macro folder does not link against the compiler.
  static const COperatorPrecedence* FindPrefix(SLONG slToken, const COperatorPrecedence* paopTable) {
    if (paopTable == nullptr) {
      corLogGuardBreach();
      return nullptr;
    }
    for (const COperatorPrecedence* pop = paopTable; pop->op_slToken != -1; pop++) {
      if (pop->op_slToken == slToken && pop->IsPrefix()) return pop;
    }
    return nullptr;
  }
  static const COperatorPrecedence* FindInfix(SLONG slToken, const COperatorPrecedence* paopTable) {
    if (paopTable == nullptr) {
      corLogGuardBreach();
      return nullptr;
    }
    for (const COperatorPrecedence* pop = paopTable; pop->op_slToken != -1; pop++) {
      if (pop->op_slToken == slToken && pop->IsInfix()) return pop;
    }
    return nullptr;
  }
  static const COperatorPrecedence* FindPostfix(SLONG slToken, const COperatorPrecedence* paopTable) {
    if (paopTable == nullptr) {
      corLogGuardBreach();
      return nullptr;
    }
    for (const COperatorPrecedence* pop = paopTable; pop->op_slToken != -1; pop++) {
      if (pop->op_slToken == slToken && pop->IsPostfix()) return pop;
    }
    return nullptr;
  }
};

// The compiler's operator table: 43 entries and the terminator.
constexpr INDEX SCC_OPERATOR_ENTRIES = 43;
extern const COperatorPrecedence scc_aopOperators[SCC_OPERATOR_ENTRIES + 1];

// "ADD" for SOP_ADD and so on; "" outside the range (for tree dumps and messages).
const char* sccGetOperatorName(EScriptOperator eOperator);

}  // namespace DrovaneEngine
