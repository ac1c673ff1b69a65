// Helpers shared by the parser's source files: token tests and the nesting guards.
#pragma once

#include "compiler/Compiler.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

inline BOOL sccIsToken(const CToken* ptok, SLONG slKind) {
  return ptok != nullptr && ptok->tk_iKind == slKind;
}
inline BOOL sccIsIdentifier(const CToken* ptok) { return sccIsToken(ptok, TOKEN_IDENTIFIER); }
inline BOOL sccIsInteger(const CToken* ptok) { return sccIsToken(ptok, TOKEN_INTEGER); }
inline BOOL sccIsString(const CToken* ptok) { return sccIsToken(ptok, TOKEN_STRING); }
inline BOOL sccIsEndOfInput(const CToken* ptok) { return sccIsToken(ptok, TOKEN_ENDOFINPUT); }
// The identifier "_" that opens an editor block or a meta ID.
inline BOOL sccIsUnderscore(const CToken* ptok) { return sccIsIdentifier(ptok) && ptok->tk_strText == "_"; }

inline CSyntaxNodePtr sccNewNode(ESyntaxNodeKind eKind, CToken* ptok) {
  return CSyntaxNodePtr(new CSyntaxNode(eKind, ptok));
}

// One level of parser recursion; fails with the nesting error beyond SCC_MAX_NESTING.
class CSccNestingGuard {
 public:
  explicit CSccNestingGuard(CScriptCompiler& sc) : ng_sc(sc) {
    if (ng_sc.sc_ctNesting >= SCC_MAX_NESTING) ng_sc.RaiseNestingError();
    ng_sc.sc_ctNesting++;
  }
  ~CSccNestingGuard() { ng_sc.sc_ctNesting--; }
  CSccNestingGuard(const CSccNestingGuard&) = delete;
  CSccNestingGuard& operator=(const CSccNestingGuard&) = delete;

 private:
  CScriptCompiler& ng_sc;
};

// Counts an element type of "Handle" or "Ptr" for as long as it is parsed, however that ends.
class CSccTemplateNestingGuard {
 public:
  CSccTemplateNestingGuard() { scc_ctTemplateNesting++; }
  ~CSccTemplateNestingGuard() { scc_ctTemplateNesting--; }
  CSccTemplateNestingGuard(const CSccTemplateNestingGuard&) = delete;
  CSccTemplateNestingGuard& operator=(const CSccTemplateNestingGuard&) = delete;
};

// Sets a flag for as long as it lives.
class CSccFlagGuard {
 public:
  explicit CSccFlagGuard(BOOL& b) : fg_b(b) { fg_b = TRUE; }
  ~CSccFlagGuard() { fg_b = FALSE; }
  CSccFlagGuard(const CSccFlagGuard&) = delete;
  CSccFlagGuard& operator=(const CSccFlagGuard&) = delete;

 private:
  BOOL& fg_b;
};

}  // namespace DrovaneEngine
