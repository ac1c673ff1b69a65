// The text dump of syntax trees.
#include "compiler/TreeDump.h"

#include <string>

#include "Core/Format.h"
#include "compiler/OperatorTable.h"
#include "compiler/SyntaxTree.h"

namespace DrovaneEngine {

// Built in a std::string, which appends in amortised constant time.
static void DumpNode(const CSyntaxNode* psn, std::string& strOut) {
  // The parser bounds the height of its trees, so this recursion is bounded.
  const char* strKind = sccGetSyntaxNodeKindName(psn->stn_eKind);
  strOut += "(";
  strOut += strHasHeadS(strKind, "SNK_") ? strKind + 4 : strKind;
  const CToken* ptok = psn->stn_ptokToken;
  if (ptok != nullptr) {
    strOut += " ";
    if (ptok->tk_iKind == TOKEN_STRING) {
      strOut += strPrintF("%1", strArg(ptok->tk_strText.c_str(), "q")).c_str();
    } else if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
      strOut += "<end>";
    } else if (ptok->IsKeyword() || ptok->IsConst() || ptok->tk_iKind == TOKEN_IDENTIFIER) {
      strOut += ptok->tk_strText.c_str();
    } else {
      // Operators and stray characters are quoted, so that "(" and ")" read apart from the dump's.
      strOut += "'";
      strOut += ptok->tk_strText.c_str();
      strOut += "'";
    }
  }
  if (psn->stn_popOperator != nullptr) {
    strOut += " <";
    strOut += sccGetOperatorName(psn->stn_popOperator->op_eOperator);
    strOut += ">";
  }
  FOREACHCHILD(psn, itsn) {
    strOut += " ";
    DumpNode(itsn, strOut);
  }
  strOut += ")";
}

CString sccDumpSyntaxTree(const CSyntaxNode* psn) {
  std::string strOut;
  if (psn != nullptr) DumpNode(psn, strOut);
  return CString(strOut.c_str());
}

CString sccDumpSyntaxChildren(const CSyntaxNode* psn) {
  std::string strOut;
  if (psn == nullptr) return CString("");
  BOOL bFirst = TRUE;
  FOREACHCHILD(psn, itsn) {
    if (!bFirst) strOut += " ";
    bFirst = FALSE;
    DumpNode(itsn, strOut);
  }
  return CString(strOut.c_str());
}

}  // namespace DrovaneEngine
