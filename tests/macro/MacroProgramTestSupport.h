// Shared set-up of the statement and program tests: the declarations of statements and programs,
// a program's tree as text, its errors as text, and writing and reading ".mac" data.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Serialise.h"
#include "MacroExpressionTestSupport.h"
#include "macro/statements/Statements.h"

namespace DrovaneEngine {
namespace mactest {

// Turns macro programs into text that tests can compare, and passes them through ".mac" data in
// memory. ProgramShape calls StatementShape for each ordinary function, and StatementShape and
// BlockShape call each other down the tree, so one string comparison covers the whole program.
// WriteProgram and ReadProgram are the two halves of WriteAndRead. CProgramTest declares the types
// and then makes a new program for each test. ErrorsText reads the one error list of the last
// compilation, so it must be called before another program is compiled.
inline void DeclareProgramTypes() {
  // SetUp runs for each test but the declarations last as long as the process, so calls after the
  // first return at once.
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareExpressionTypes();
  mdModuleDeclareBeg("Engine");
  mdDeclareMacroProgram();
  mdModuleDeclareEnd();
}

// Every node of a tree, in visiting order.
class CNodeList : public CMacroCodeSegmentVisitor {
 public:
  // The pointers are borrowed from the tree and are good only until the program is compiled again
  // or released.
  std::vector<CMacroCodeSegment*> nl_apmcs;
  void Visit(CMacroCodeSegment* pmcs) override { nl_apmcs.push_back(pmcs); }
};

inline std::string NameText(IDENT id) { return id.IsValid() ? Text(strConvertIDToString(id)) : "?"; }

// Declared ahead because blocks hold statements and statements hold blocks.
inline std::string StatementShape(const CMacroStatement* pms);

inline std::string BlockShape(const CMacroStatementBlock* pmsb) {
  // A missing block gives "-" and an empty one "{}", so the two never compare equal.
  if (pmsb == nullptr) return "-";
  std::string str = "{";
  for (INDEX i = 0; i < pmsb->mp_cStatements.Count(); i++) {
    if (i > 0) str += ";";
    str += StatementShape(pmsb->mp_cStatements.Pointer(i));
  }
  str += "}";
  for (INDEX i = 0; i < pmsb->mp_cOnHandlers.Count(); i++) {
    const COnHandler* poh = pmsb->mp_cOnHandlers.Pointer(i);
    // The error handler is also a COnHandler, so it is looked for first; otherwise it would be
    // shown as an ordinary handler and its text lost.
    if (auto p = dynamic_cast<const COnHandlerError*>(poh)) {
      str += " OnError\"" + Text(p->ms_strRestOfLine.c_str()) + "\"";
    } else {
      str += " On(" + Shape(poh->oh_pbmeExpression) + ")" + BlockShape(poh->oh_pmsStatementBlock);
    }
  }
  return str;
}

// The tree of statements as text: each kind with its names and expressions (see Shape).
inline std::string StatementShape(const CMacroStatement* pms) {
  if (pms == nullptr) return "-";
  if (auto p = dynamic_cast<const CMacroStatementBlock*>(pms)) return BlockShape(p);
  if (dynamic_cast<const CMacroStatementNewLine*>(pms) != nullptr) return "NL";
  if (auto p = dynamic_cast<const CMacroStatementComment*>(pms))
    return "C\"" + Text(p->ms_strCommentText.c_str()) + "\"";
  if (auto p = dynamic_cast<const CMacroStatementError*>(pms)) {
    // The bar parts the statement's text from the rest of the line, so a change in where the line
    // is split shows up.
    return "E\"" + Text(p->ms_strStatement.c_str()) + "|" + Text(p->ms_strRestOfLine.c_str()) + "\"";
  }
  if (auto p = dynamic_cast<const CMacroStatementWait*>(pms))
    return "Wait(" + Shape(p->ms_pbmeExpression) + ")";
  if (auto p = dynamic_cast<const CMacroStatementNotify*>(pms)) {
    return "Send(" + Shape(p->ms_poeEventSender) + "." + NameText(p->ms_idEvent) + ")";
  }
  if (auto p = dynamic_cast<const CMacroStatementPrint*>(pms)) return "Print(" + Shape(p->ms_poeValue) + ")";
  if (auto p = dynamic_cast<const CObjectActionStatement*>(pms)) {
    // The async kind passes the cast above as well, so it is told apart here and the rest is
    // shared.
    std::string str =
        dynamic_cast<const CObjectActionAsyncStatement*>(pms) != nullptr ? "ActionAsync(" : "Action(";
    str += Shape(p->ms_poeObject) + "." + NameText(p->ms_idFunction) + "[";
    for (INDEX i = 0; i < p->ms_cmvFunctionArguments.Count(); i++) {
      if (i > 0) str += ",";
      str += ShapeOfVariant(p->ms_cmvFunctionArguments.Pointer(i));
    }
    return str + "])";
  }
  if (auto p = dynamic_cast<const CMacroStatementRunMacro*>(pms)) {
    std::string str = dynamic_cast<const CMacroStatementRunAsyncMacro*>(pms) != nullptr ? "RunAsync" : "Run";
    // The marks add up: an async run on each object begins with "RunAsyncEach".
    if (p->ms_bRunOnEach) str += "Each";
    return str + "(" + Shape(p->ms_poeObject) + "." + NameText(p->ms_idFunction) + ")";
  }
  if (auto p = dynamic_cast<const CVarAssignmentStatement*>(pms)) {
    return "Set " + NameText(p->ms_idVar) + "(" + Shape(p->ms_poeValue) + ")";
  }
  if (auto p = dynamic_cast<const CVarTypeHintStatement*>(pms)) {
    return std::string(p->ms_bGlobal ? "GlobalHint " : "Hint ") + NameText(p->ms_idTypeName) + " " +
           NameText(p->ms_idVar);
  }
  if (auto p = dynamic_cast<const CMacroStatementIf*>(pms)) {
    // Two clauses and an else give "If(A{..} elif B{..} else {..})". Only clauses are shown: an If
    // still in the older form, with its condition and block in its own members, gives an empty
    // "If()" or just the else part, so a missed conversion changes the shape.
    std::string str = "If(";
    for (INDEX i = 0; i < p->if_cifcClauses.Count(); i++) {
      if (i > 0) str += " elif ";
      const CMacroStatementIfClause* pifc = p->if_cifcClauses.Pointer(i);
      str += Shape(pifc->ifc_pbmeCondition) + BlockShape(pifc->ifc_pmsStatementBlock);
    }
    if (p->if_pifcElseClause != nullptr)
      str += " else " + BlockShape(p->if_pifcElseClause->ifc_pmsStatementBlock);
    return str + ")";
  }
  if (auto p = dynamic_cast<const CMacroStatementForeach*>(pms)) {
    return "Foreach(" + NameText(p->ms_idIteratorVar) + " in " + NameText(p->ms_idGroupVar) +
           BlockShape(p->ms_pmsStatementBlock) + ")";
  }
  if (auto p = dynamic_cast<const CMacroStatementFor*>(pms)) {
    return "For(" + Shape(p->ms_poeInitializer) + ";" + Shape(p->ms_pbmeCondition) + ";" +
           Shape(p->ms_poeStepper) + BlockShape(p->ms_pmsStatementBlock) + ")";
  }
  if (dynamic_cast<const CMacroStatementBreak*>(pms) != nullptr) return "Break";
  if (dynamic_cast<const CMacroStatementExitThread*>(pms) != nullptr) return "ExitThread";
  if (dynamic_cast<const CMacroStatementExitAllThreads*>(pms) != nullptr) return "ExitAllThreads";
  // All kinds without a branch above look alike here, so a new statement kind needs its own branch
  // before shapes can tell it apart.
  return "<unknown>";
}

// The functions of a program, one per line of the result.
inline std::string ProgramShape(const CMacroProgram* pmp) {
  std::string str;
  for (INDEX i = 0; i < pmp->mp_cmfFunctions.Count(); i++) {
    const CMacroFunction* pmf = pmp->mp_cmfFunctions.Pointer(i);
    if (i > 0) str += "\n";
    // The placeholders are functions too and carry the name "Main", so they are sorted out before
    // the ordinary case, which would show them as macros.
    if (auto p = dynamic_cast<const CMacroFunctionError*>(pmf)) {
      str += "FE\"" + Text(p->ms_strRestOfLine.c_str()) + "\"";
    } else if (auto p = dynamic_cast<const CMacroFunctionComment*>(pmf)) {
      str += "FC\"" + Text(p->mf_strCommentText.c_str()) + "\"";
    } else if (dynamic_cast<const CMacroFunctionNewLine*>(pmf) != nullptr) {
      str += "FNL";
    } else {
      // "Macro Main CObject" with an empty body gives "Macro Main:CObject {}".
      str += "Macro " + NameText(pmf->mf_idName) + ":" + NameText(pmf->mf_idHintClass) + " " +
             StatementShape(pmf->mf_pmsbStatementBlock);
    }
  }
  return str;
}

// The errors of the last compilation: "line,column: message" joined by " / " (columns from 1).
inline std::string ErrorsText() {
  std::string str;
  for (INDEX i = 0; i < mpaGetErrorCount(); i++) {
    if (i > 0) str += " / ";
    const CMacroError& me = mpaGetError(i);
    str += std::to_string(me.mer_iLineNumber) + "," + std::to_string(me.mer_iColumn + 1) + ": " +
           Text(me.mer_strErrorDescription.c_str());
  }
  return str;
}

// Compiles the text into the program and gives its printed form.
inline std::string CompileAndPrint(CMacroProgram* pmp, const std::string& strText) {
  pmp->Compile(strText.c_str());
  // Replaces the source with the text printed from the tree; without this step GetCode would
  // return the text that was compiled.
  pmp->FillSourceCode();
  return pmp->GetCode().c_str();
}

// Reads ".mac" data; null (with the refusal's text) when the reader refused it.
inline Ptr<CMacroProgram> ReadProgram(CStream& strm, std::string* pstrError = nullptr) {
  CStaticStackArray<CResourceEntry> aeRead;
  try {
    mdReadResourceEntries_t(strm, aeRead);
  } catch (const CException& ex) {
    if (pstrError != nullptr) *pstrError = ex.GetDescription();
    return Ptr<CMacroProgram>();
  }
  // The data must hold exactly one resource, and it must be a macro program or derived from one.
  if (aeRead.Count() != 1 ||
      !mdIsDerivedFrom(aeRead[0].re_mpObject.mp_pdtType, CMacroProgram::md_pdtDataType)) {
    // Whatever was read belongs to this function by now, so it is deleted before the refusal.
    for (INDEX i = 0; i < aeRead.Count(); i++) mdDelete(aeRead[i].re_mpObject);
    if (pstrError != nullptr) *pstrError = "not a macro program";
    return Ptr<CMacroProgram>();
  }
  return Ptr<CMacroProgram>(
      static_cast<CMacroProgram*>(static_cast<CResource*>(aeRead[0].re_mpObject.mp_pObject)));
}

inline std::string WriteProgram(CMacroProgram* pmp, BOOL bText) {
  CStream strm;
  strm.OpenMemory();
  CStaticStackArray<CResourceEntry> aeWrite;
  // The entry only points at the caller's program, which stays the caller's.
  aeWrite.Push().re_mpObject = CMetaPointer(CMacroProgram::md_pdtDataType, static_cast<void*>(pmp));
  mdWriteResourceEntries_t(strm, aeWrite, bText);
  // After writing, the position is the length of the data, so it is taken before going back to the
  // start.
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}

inline Ptr<CMacroProgram> ReadProgram(const std::string& str, std::string* pstrError = nullptr) {
  CStream strm;
  strm.OpenMemory();
  // Empty data leaves the stream empty, and the reader decides what to make of it.
  if (!str.empty()) strm.Write_t(str.data(), SLONG(str.size()));
  // Writing leaves the position at the end, where the reader would find nothing.
  strm.SeekBeg_t(0);
  return ReadProgram(strm, pstrError);
}

// Writes a program as a ".mac" file's data and reads it back; null when the read refused it.
inline Ptr<CMacroProgram> WriteAndRead(CMacroProgram* pmp, BOOL bText, std::string* pstrError = nullptr) {
  return ReadProgram(WriteProgram(pmp, bText), pstrError);
}

class CProgramTest : public CMacroTest {
 protected:
  void SetUp() override {
    CMacroTest::SetUp();
    // The types are declared before the program is made, since writing and reading look it up by
    // its data type.
    DeclareProgramTypes();
    m_pmp = new CMacroProgram;
  }
  void TearDown() override {
    // Both current-program pointers are unset before the program is released, so neither is left
    // pointing at it.
    mpaSetCurrentProgram(nullptr);
    mac_pmpCurrentProgram = nullptr;
    m_pmp = nullptr;
    CMacroTest::TearDown();
  }

  Ptr<CMacroProgram> m_pmp;
};

}  // namespace mactest
}  // namespace DrovaneEngine
