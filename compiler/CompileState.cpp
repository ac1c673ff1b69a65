// The compile-state globals, their test reset and the reporting of compile errors.
#include "compiler/CompileState.h"

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"

namespace DrovaneEngine {

CScriptCompiler* scc_pscCompiler = nullptr;
BOOL scc_bCompileOK = TRUE;
INDEX scc_iCurrentFile = -1;
INDEX scc_iCurrentLine = -1;
CDataType* scc_apdtSimpleTypes[SCC_SIMPLE_TYPES] = {};
CDataType* scc_pdtCurrentClass = nullptr;
CString scc_strCurrentFunction = "";
INDEX scc_iReturnValue = -1;
INDEX scc_iFunctionScope = -1;
INDEX scc_iStateBodyScope = -1;
BOOL scc_bReturnInPrimaryScope = FALSE;
CString scc_strReturnValue = "#ReturnValue";
CString scc_strLabelStateStart = "#LabelStateStart";
CStaticStackArray<PendingFunctionBody> scc_apfbPendingBodies;
CStaticStackArray<PendingJump> scc_apjPendingJumps;
CStaticStackArray<INDEX> scc_aiLoopScopes;
CStringArray scc_astrSourceFiles;
INDEX scc_ctTemplateNesting = 0;

// Back to the state of a freshly loaded library; a compiler object left by a test goes too.
static void ResetCompileState() {
  sccStopCompilerService();
  scc_bCompileOK = TRUE;
  scc_bReportErrors = TRUE;
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  scc_bConsoleCommand = FALSE;
  scc_bRunningCommand = FALSE;
  for (CDataType*& pdt : scc_apdtSimpleTypes) pdt = nullptr;
  scc_pdtCurrentClass = nullptr;
  scc_strCurrentFunction = "";
  scc_iReturnValue = -1;
  scc_iFunctionScope = -1;
  scc_iStateBodyScope = -1;
  scc_bReturnInPrimaryScope = FALSE;
  scc_apfbPendingBodies.Clear();
  scc_apjPendingJumps.Clear();
  scc_aiLoopScopes.Clear();
  scc_astrSourceFiles.Clear();
  scc_ctTemplateNesting = 0;
  scc_strMemberGroup = "";
}
static CResetHook _rhCompileState(&ResetCompileState);

void sccInitSimpleTypes() {
  // The order gives each type its simple-type index, which selects opcode suffixes
  // D, F, L, LS, W, WS, B, BS, S and ID.
  scc_apdtSimpleTypes[0] = md_pdtDOUBLE;
  scc_apdtSimpleTypes[1] = md_pdtFLOAT;
  scc_apdtSimpleTypes[2] = md_pdtULONG;
  scc_apdtSimpleTypes[3] = md_pdtSLONG;
  scc_apdtSimpleTypes[4] = md_pdtUWORD;
  scc_apdtSimpleTypes[5] = md_pdtSWORD;
  scc_apdtSimpleTypes[6] = md_pdtUBYTE;
  scc_apdtSimpleTypes[7] = md_pdtSBYTE;
  scc_apdtSimpleTypes[8] = md_pdtCString;
  scc_apdtSimpleTypes[9] = md_pdtIDENT;
}

void sccRaiseError(const char* strText) {
  scc_bCompileOK = FALSE;
  CString strLine;
  if (scc_iCurrentLine == -1) {
    strLine = strPrintF("unknown file(0) : error : %1\n", strText);
  } else {
    const char* strFile = "";
    if (scc_iCurrentFile >= 0 && scc_iCurrentFile < scc_astrSourceFiles.Count()) {
      strFile = scc_astrSourceFiles[scc_iCurrentFile].c_str();
    }
    strLine = strPrintF("%1(%2) : error : %3\n", strFile, scc_iCurrentLine, strText);
  }
  if (scc_bReportErrors) conErrorF("%1", strLine);
  // The line is finished text: it must not go through a format again, where a "%" in a name
  // would be read as a placeholder.
  throw CSimpleException(strLine.c_str());
}

void sccReportErrorV(const char* strFormat, const CFormatArgs& args) {
  const CString strText = strPrintFV(strFormat, args);
  sccRaiseError(strText.c_str());
}

}  // namespace DrovaneEngine
