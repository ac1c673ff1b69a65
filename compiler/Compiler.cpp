// The compiler object, the Compiler service that owns it, and the parse stage of a compile.
#include "compiler/Compiler.h"

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Stream.h"
#include "compiler/CompilerDeclarationUnits.h"
#include "compiler/Declarations.h"
#include "compiler/Declarations_local.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

// Turns script sources into syntax trees, which the compiler object owns along with its lexer. The
// service start creates that one shared object, and its stop deletes it. A parse resets the
// object, hands each source's whole text to the lexer, installs the language tables and runs the
// parser, which appends a root per source. The outcome lands in the shared flag scc_bCompileOK, so
// both entry points need the service running first.
CScriptCompiler::CScriptCompiler() : sc_pLexer(new CLexer) { sc_apsnRoots.SetAllocationStep(16); }

CScriptCompiler::~CScriptCompiler() {
  // Reset still uses the lexer, so it has to run before the delete.
  Reset();
  delete sc_pLexer;
}

void CScriptCompiler::Reset() {
  // The trees go before the lexer's tokens that they point to.
  for (INDEX i = 0; i < sc_apsnRoots.Count(); i++) delete sc_apsnRoots[i];
  // The entries now dangle; left in place, the next Reset would delete them a second time.
  sc_apsnRoots.Clear();
  sc_pLexer->Init();
}

void CScriptCompiler::PrepareInput_t(CStream& strm) { sc_pLexer->PrepareInput_t(strm); }

void CScriptCompiler::SetLexerTables() {
  sc_pLexer->SetOperatorTable(scc_aotOperatorTokens, &scc_etOperatorTokenNames);
  sc_pLexer->SetKeywordTable(scc_aktKeywordTokens, &scc_etKeywordTokenNames);
}

CService _svc_Compiler("Compiler", "Application", 10, &sccStartCompilerService, &sccStopCompilerService,
                       SST_AUTOMATIC, 100);

// The compiler's service is found by the registry through its declared instance.
void mdDeclareCompilerService() { MD_SERVICE(_svc_Compiler); }

void sccStartCompilerService() {
  // A repeated start keeps the existing compiler together with its symbol table.
  if (scc_pscCompiler == nullptr) scc_pscCompiler = new CScriptCompiler;
  sccInitClassTypeFunctions();
  // From now on module loading compiles through us.
  sccInstallCompileStep();
}

void sccStopCompilerService() {
  // Unhooked first, so that module loading can't reach a compiler that is being deleted.
  sccRemoveCompileStep();
  delete scc_pscCompiler;
  scc_pscCompiler = nullptr;
}

BOOL sccParseSourceFiles(const CStringArray& astrFiles) {
  if (scc_pscCompiler == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  scc_apfbPendingBodies.Clear();
  scc_pscCompiler->Reset();
  scc_astrSourceFiles = astrFiles;
  for (INDEX iFile = 0; iFile < astrFiles.Count(); iFile++) {
    try {
      CStream strm;
      strm.OpenFile_t(astrFiles[iFile].c_str(), "r");
      scc_pscCompiler->PrepareInput_t(strm);
      strm.Close();
    } catch (const CException& ex) {
      // No line is known yet: "unknown file(0) : error : <description>".
      sccReportError("%1", ex.GetDescription());
    }
    scc_pscCompiler->SetLexerTables();
    const BOOL bParsed = scc_pscCompiler->ParseSource();
    // The flag can only fall here: results TRUE, FALSE, TRUE end as FALSE, and a FALSE from before
    // the call stays.
    scc_bCompileOK = scc_bCompileOK && bParsed;
    if (!bParsed) conTraceF("\n\nCode generation skipped: errors in parsing\n");
  }
  return scc_bCompileOK;
}

BOOL sccParseSourceText(const CString& strText) {
  if (scc_pscCompiler == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  scc_iCurrentFile = -1;
  scc_iCurrentLine = -1;
  scc_astrSourceFiles.Clear();
  scc_pscCompiler->Reset();
  CStream* pstrm = CStream::CreateMemoryStream();
  try {
    pstrm->PutLine_t(strText.c_str());
    // Writing left the position at the end; the lexer has to read from the start.
    pstrm->SeekBeg_t(0);
    scc_pscCompiler->PrepareInput_t(*pstrm);
  } catch (const CException& ex) {
    delete pstrm;
    conErrorF("%1\n", ex.GetDescription());
    scc_bCompileOK = FALSE;
    return FALSE;
  }
  delete pstrm;
  scc_pscCompiler->SetLexerTables();
  scc_bCompileOK = scc_pscCompiler->ParseSource();
  return scc_bCompileOK;
}

}  // namespace DrovaneEngine
