// Shared set-up of the expression tests: the expression declarations, parsing a text as a
// condition would be parsed in a program, the shape of a tree as text, printing a tree, and a
// running thread with its interpreter for evaluation.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Core/Format.h"
#include "MacroTestSupport.h"
#include "macro/expressions/Conditions.h"
#include "macro/expressions/MacroExpressions.h"
#include "macro/expressions/ValueExpressions.h"
#include "macro/interpreter/MacroEvents.h"
#include "macro/parser/ExpressionParser.h"
#include "network/Neighbours.h"
#include "startup/VariantList.h"
#include "tests/support/SimulationClock.h"

namespace DrovaneEngine {
namespace mactest {

// Turns an expression's text into a tree, and the tree into strings a test can compare. The
// fixture's SetUp declares the types and makes a fresh program the parser's current one; parsing
// then leaves the tree, the first error and the stopping token in a CParsed. Shape and
// ShapeOfVariant walk the tree recursively, while Print has the nodes write their own code. For
// evaluation, AssignIDs prepares the tree and a CRunningThread supplies the current thread and
// interpreter through global pointers. TearDown sets those pointers back to null, so no test
// inherits them.
inline void DeclareExpressionTypes() {
  // An inline function's static is shared by every test source that includes this header, so the
  // declarations are made once per process, however many fixtures ask for them.
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareMacroTypes();
  mdModuleDeclareBeg("Engine");
  mdDeclareObjectExpressionOperators();
  mdDeclareMacroExpressions();
  mdDeclareMacroVariants();
  mdModuleDeclareEnd();
}

// The outcome of parsing one text.
struct CParsed {
  CMacroNodePtr<CMacroExpression> p_pme;  // null after an error (or for a lone "?")
  std::string p_strError;                 // the first error's message; "" when none
  INDEX p_iLine = 0, p_iColumn = 0;       // of that error
  // Filled only when the parser returns normally. After an exception it stays "", so check
  // p_strError too before taking "" to mean that the whole text was read.
  std::string p_strStop;                  // the token the expression stopped at; "" at the end
};

// Building a std::string from a null pointer is undefined, so null becomes "".
inline std::string Text(const char* str) { return str != nullptr ? std::string(str) : std::string(); }

// The tree as text: node kinds with their values and operands; "-" for a missing operand.
inline std::string Shape(const CMacroCodeSegment* pmcs);

// One letter for the kind, then the value: integer 5 gives "I5", a variable n gives "V n". A null
// pointer gives "-", which keeps it apart from the null variant's "N".
inline std::string ShapeOfVariant(const CMacroVariant* pmv) {
  if (pmv == nullptr) return "-";
  if (auto p = dynamic_cast<const CMacroVariantInteger*>(pmv)) return "I" + std::to_string(p->mv_iValue);
  if (auto p = dynamic_cast<const CMacroVariantBOOL*>(pmv)) return "B" + std::to_string(p->mv_bValue);
  if (auto p = dynamic_cast<const CMacroVariantFloat*>(pmv)) {
    // Nine significant digits are enough to tell any two single-precision values apart; 0.5 still
    // reads "F0.5".
    return "F" + Text(strPrintF("%1", strArg(p->mv_fValue, ".9g")).c_str());
  }
  if (auto p = dynamic_cast<const CMacroVariantString*>(pmv))
    return "S\"" + Text(p->mv_strValue.c_str()) + "\"";
  if (auto p = dynamic_cast<const CMacroVariantVar*>(pmv)) return "V " + Text(p->mv_strVarName.c_str());
  if (dynamic_cast<const CMacroVariantNull*>(pmv) != nullptr) return "N";
  if (dynamic_cast<const CMacroVariantThis*>(pmv) != nullptr) return "T";
  return "?";
}

// The first cast that succeeds decides the name. A cast also succeeds for derived classes, so a
// class derived from a listed one needs its test ahead of its base's. A greater-than node over
// variable n and constant 1 gives "Gt(Var n,Int 1)".
inline std::string Shape(const CMacroCodeSegment* pmcs) {
  if (pmcs == nullptr) return "-";
  // Both operands go back through Shape, so nesting of any depth is written out and a missing
  // right operand shows as "Add(Int 1,-)".
  auto two = [](const char* str, const CMacroCodeSegment* a, const CMacroCodeSegment* b) {
    return std::string(str) + "(" + Shape(a) + "," + Shape(b) + ")";
  };
  auto one = [](const char* str, const CMacroCodeSegment* a) {
    return std::string(str) + "(" + Shape(a) + ")";
  };
  if (auto p = dynamic_cast<const CAddObjectExpression*>(pmcs))
    return two("Add", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CSubstractObjectExpression*>(pmcs))
    return two("Sub", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CMultiplyObjectExpression*>(pmcs))
    return two("Mul", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CDivideObjectExpression*>(pmcs))
    return two("Div", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CNegObjectExpression*>(pmcs)) return one("Neg", p->ms_poeOperand);
  if (auto p = dynamic_cast<const CIsEqualBoolExpression*>(pmcs))
    return two("Eq", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CNotEqualBoolExpression*>(pmcs))
    return two("Ne", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CIsGreaterThanBoolExpression*>(pmcs))
    return two("Gt", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CIsGreaterOrEqualThanBoolExpression*>(pmcs))
    return two("Ge", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CIsLessThanBoolExpression*>(pmcs))
    return two("Lt", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CIsLessOrEqualThanBoolExpression*>(pmcs))
    return two("Le", p->ms_poeOperandA, p->ms_poeOperandB);
  if (auto p = dynamic_cast<const CAndBoolMacroExpression*>(pmcs))
    return two("And", p->me_pbmeLeft, p->me_pbmeRight);
  if (auto p = dynamic_cast<const CAndThenBoolMacroExpression*>(pmcs))
    return two("AndThen", p->me_pbmeLeft, p->me_pbmeRight);
  if (auto p = dynamic_cast<const COrBoolMacroExpression*>(pmcs))
    return two("Or", p->me_pbmeLeft, p->me_pbmeRight);
  if (auto p = dynamic_cast<const CNotBoolMacroExpression*>(pmcs)) return one("Not", p->me_pbmeOperand);
  if (dynamic_cast<const CTrueMacroExpression*>(pmcs) != nullptr) return "True";
  if (dynamic_cast<const CFalseMacroExpression*>(pmcs) != nullptr) return "False";
  if (auto p = dynamic_cast<const CTimeMacroExpression*>(pmcs)) return one("Time", p->me_poePeriodValue);
  if (auto p = dynamic_cast<const CCounterMacroExpression*>(pmcs)) {
    // The count goes into the name, before the bracket: counting to 3 over a true condition gives
    // "Count3(True)".
    return "Count" + std::to_string(p->me_ctCountTo) + "(" + Shape(p->me_pbmeCondition) + ")";
  }
  if (auto p = dynamic_cast<const COnceMacroExpression*>(pmcs)) return one("Once", p->me_pbmeCondition);
  if (auto p = dynamic_cast<const CEveryMacroExpression*>(pmcs)) return one("Every", p->me_pbmeCondition);
  if (auto p = dynamic_cast<const CEventBoolExpression*>(pmcs)) {
    // Any type other than these two gets the plain "Event(" label. An any-type node with two
    // events reads "EventAny(Var a.Rang,Var b.Rang)".
    std::string str = p->ebe_eetType == EET_ALL   ? "EventAll("
                      : p->ebe_eetType == EET_ANY ? "EventAny("
                                                  : "Event(";
    for (INDEX i = 0; i < p->ebe_aseEvents.Count(); i++) {
      if (i > 0) str += ",";
      str += Shape(p->ebe_aseEvents[i].se_poeObject) + "." +
             (p->ebe_aseEvents[i].se_idEvent.IsValid()
                  ? Text(strConvertIDToString(p->ebe_aseEvents[i].se_idEvent))
                  : "?");
    }
    return str + ")";
  }
  if (auto p = dynamic_cast<const CIntegerConstObjectExpression*>(pmcs))
    return "Int " + std::to_string(p->me_slValue);
  if (auto p = dynamic_cast<const CFloatConstObjectExpression*>(pmcs)) {
    return "Float " + Text(strPrintF("%1", strArg(p->me_fValue, ".9g")).c_str());
  }
  if (auto p = dynamic_cast<const CStringConstObjectExpression*>(pmcs)) {
    return "Str \"" + Text(p->me_strValue.c_str()) + "\"";
  }
  if (dynamic_cast<const CNullObjectExpression*>(pmcs) != nullptr) return "Null";
  if (dynamic_cast<const CThisObjectExpression*>(pmcs) != nullptr) return "This";
  if (auto p = dynamic_cast<const CVarObjectExpression*>(pmcs))
    return "Var " + Text(strConvertIDToString(p->voe_idVar));
  if (auto p = dynamic_cast<const CAssignmentObjectExpression*>(pmcs)) {
    return "Assign " + Text(strConvertIDToString(p->me_idVar)) + "(" + Shape(p->me_poeValue) + ")";
  }
  if (auto p = dynamic_cast<const CFunctionObjectExpression*>(pmcs)) {
    // The arguments are variants, not expression nodes, so they take the short forms: This.Switch
    // with 5 and n gives "Call(This,Switch,[I5,V n])". An invalid function ID shows as "?".
    std::string str = "Call(" + Shape(p->foe_poeObject) + "," +
                      (p->foe_idFunction.IsValid() ? Text(strConvertIDToString(p->foe_idFunction)) : "?") +
                      ",[";
    for (INDEX i = 0; i < p->foe_cmvFunctionArguments.Count(); i++) {
      if (i > 0) str += ",";
      str += ShapeOfVariant(p->foe_cmvFunctionArguments.Pointer(i));
    }
    return str + "])";
  }
  if (auto p = dynamic_cast<const CObjectAdapterBoolExpression*>(pmcs)) return one("Bool", p->me_poeObject);
  // A variant may itself be a node of the tree. It keeps its short form, so integer 5 reads "I5"
  // here but "Int 5" as a constant expression.
  if (auto p = dynamic_cast<const CMacroVariant*>(pmcs)) return ShapeOfVariant(p);
  // A node kind without a branch above ends here and loses its operands, so different trees could
  // compare equal; give a new kind its own branch.
  return "<unknown>";
}

// The tree's printed text.
inline std::string Print(CMacroExpression* pme) {
  CMacroSource msrc;
  // A null tree adds nothing to the source, so Print can be called on the result of a failed
  // parse.
  if (pme != nullptr) pme->GetCode(msrc);
  return msrc.GetCode();
}

// Parses the text as a statement's condition is parsed, from its first token on a fresh lexer
// (into the program being compiled), with a lexer failure turned into a parse error as the
// statement parsers turn it.
inline CParsed ParseExpression(const std::string& strText) {
  CParsed p;
  mpaCreateLexer();
  CStream strm;
  strm.OpenMemory();
  if (!strText.empty()) strm.Write_t(strText.data(), SLONG(strText.size()));
  // Writing left the position at the end of the text; the lexer has to read from its start.
  strm.SeekBeg_t(0);
  mpaPrepareLexer(strm);
  try {
    // Two levels are needed because an exception thrown inside a handler is not caught by the same
    // try: what mpaThrowError throws below can only reach the outer one.
    try {
      mpaNextToken();
      p.p_pme.reset(mpaParseExpression(0));
      CToken* ptok = mpaGetCurrentToken();
      if (ptok != nullptr && ptok->tk_iKind != TOKEN_ENDOFINPUT) p.p_strStop = ptok->tk_strText.c_str();
    } catch (const CSimpleException& ex) {
      mpaThrowError(ex.GetDescription(), 0);
    }
  } catch (const CMacroException&) {
  }
  // The outer handler is empty because the error is taken from the parser's list, not from the
  // exception. Entry 0 is the first one reported; later ones are ignored.
  if (mpaGetErrorCount() > 0) {
    p.p_strError = mpaGetError(0).GetErrorDescription().c_str();
    p.p_iLine = mpaGetError(0).mer_iLineNumber;
    p.p_iColumn = mpaGetError(0).mer_iColumn;
  }
  return p;
}

class CExpressionTest : public CMacroTest {
 protected:
  void SetUp() override {
    CMacroTest::SetUp();
    DeclareExpressionTypes();
    m_pmp = new CMacroProgram;
    mpaSetCurrentProgram(m_pmp);
  }
  void TearDown() override {
    // These globals are cleared before m_pmp lets go of the program, so none still names it if
    // that was the last reference.
    mac_pmtCurrentThread = nullptr;
    mac_pmiiCurrentInterpreterImp = nullptr;
    mpaSetCurrentProgram(nullptr);
    mac_pmpCurrentProgram = nullptr;
    m_pmp = nullptr;
    CMacroTest::TearDown();
  }

  CParsed Parse(const std::string& strText) { return ParseExpression(strText); }

  // Gives the tree's nodes their IDs, as a program does before it runs.
  void AssignIDs(CMacroExpression* pme) {
    // Stays set after the call, until TearDown, so an evaluation later in the test finds the same
    // program. The tree must not be null.
    mac_pmpCurrentProgram = m_pmp;
    pme->AssignID();
  }

  Ptr<CMacroProgram> m_pmp;
};

// A thread running in an interpreter, current while it lives.
class CRunningThread {
 public:
  CRunningThread() {
    // The globals receive the addresses of this object's own members, so they are valid only while
    // it lives.
    mac_pmiiCurrentInterpreterImp = &rt_mii;
    mac_pmtCurrentThread = &rt_mt;
  }
  ~CRunningThread() {
    // Sets null rather than the earlier values, so two of these must not overlap: the end of one
    // would leave the other without a current thread.
    mac_pmtCurrentThread = nullptr;
    mac_pmiiCurrentInterpreterImp = nullptr;
  }
  // A copy's destructor would clear the globals while the original was still running.
  CRunningThread(const CRunningThread&) = delete;
  CRunningThread& operator=(const CRunningThread&) = delete;

  // Declared before the thread, so it is destroyed after it and outlives it.
  CMacroInterpreterImp rt_mii;
  CMacroThread rt_mt;
};

inline Time Seconds(double d) { return Time::FromSecondsD(d); }

}  // namespace mactest
}  // namespace DrovaneEngine
