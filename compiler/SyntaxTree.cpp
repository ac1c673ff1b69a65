// Syntax-tree nodes: construction, ownership of children and deletion.
#include "compiler/SyntaxTree.h"

namespace DrovaneEngine {

// Turns node kinds into their names and builds, walks and frees the trees. A node hangs in its
// parent's child list by a link stored inside the node itself, so FromLink must step back from a
// link to its node. Deletion empties the child list from its head, each pass taking whatever child
// is then first.
const char* sccGetSyntaxNodeKindName(ESyntaxNodeKind eKind) {
  switch (eKind) {
#define SCC_SYNTAX_NODE_KIND_NAME(name, value) \
  case name:                                   \
    return #name;
    SCC_SYNTAX_NODE_KINDS(SCC_SYNTAX_NODE_KIND_NAME)
#undef SCC_SYNTAX_NODE_KIND_NAME
  }
  return "";
}

CSyntaxNode::CSyntaxNode(ESyntaxNodeKind eKind, CToken* ptok)
    : stn_ptokToken(ptok), stn_eKind(eKind), stn_popOperator(nullptr), stn_bOwnsToken(FALSE) {}

CSyntaxNode::~CSyntaxNode() {
  // The parser bounds the height of every tree it builds, so this recursion is bounded too.
  for (CSyntaxNode* psn = GetFirstChild(); psn != nullptr; psn = GetFirstChild()) {
    // Unlinking first lets the next GetFirstChild() return the following sibling, and the child's
    // own destructor then finds its link already free.
    psn->stn_lnInParent.Remove();
    delete psn;
  }
  if (stn_bOwnsToken) delete stn_ptokToken;
  stn_ptokToken = nullptr;
  stn_popOperator = nullptr;
  if (stn_lnInParent.IsLinked()) stn_lnInParent.Remove();
}

void CSyntaxNode::AddChild(CSyntaxNode* psnChild) { stn_lhChildren.AddTail(psnChild->stn_lnInParent); }

void CSyntaxNode::AddChildAtFront(CSyntaxNode* psnChild) { stn_lhChildren.AddHead(psnChild->stn_lnInParent); }

CSyntaxNode* CSyntaxNode::GetChild(INDEX iChild) const {
  if (iChild < 0) return nullptr;
  FOREACHCHILD(this, itsn) {
    // The test comes before the decrement: for iChild 2 it sees 2, 1, 0 and returns the third
    // child.
    if (iChild-- == 0) return itsn;
  }
  return nullptr;
}

CSyntaxNode* CSyntaxNode::FromLink(CListNode* pln) {
  // Subtracting the offset from null would give a non-null pointer, and loops that stop at null
  // rely on this.
  if (pln == nullptr) return nullptr;
  return reinterpret_cast<CSyntaxNode*>(reinterpret_cast<char*>(pln) -
                                        lstNodeOffset(&CSyntaxNode::stn_lnInParent));
}

}  // namespace DrovaneEngine
