// A text dump of syntax trees, one S-expression per node, for tests and diagnostics.
#pragma once

#include "Core/String.h"

namespace DrovaneEngine {

class CSyntaxNode;

// "(KIND token <OPERATOR> child child ...)": the kind without its "SNK_" prefix; the token's
// text (identifiers, keywords and numbers as written, string constants in double quotes,
// operators in single quotes, the end of input as <end>), left out for a node without one;
// the operator-table meaning of an operator node; then the children in order. "" for null.
CString sccDumpSyntaxTree(const CSyntaxNode* psn);
// The children of a node (a file root), each dumped, separated by one blank.
CString sccDumpSyntaxChildren(const CSyntaxNode* psn);

}  // namespace DrovaneEngine
