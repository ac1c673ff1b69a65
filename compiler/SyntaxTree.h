// The syntax tree of the script language: node kinds and CSyntaxNode.
#pragma once

#include "Core/Containers.h"
#include "Core/Lexer.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class COperatorPrecedence;

// X(name, value). Values 0, 16, 17 and 45 are never produced by the parser.
#define SCC_SYNTAX_NODE_KINDS(X) \
  X(SNK_PLAIN, -1)               \
  X(SNK_BLOCK, 1)                \
  X(SNK_STATEMENT, 2)            \
  X(SNK_OPERATOR, 3)             \
  X(SNK_CONSTANT, 4)             \
  X(SNK_VARIABLE, 5)             \
  X(SNK_TYPE, 6)                 \
  X(SNK_DECLARED_NAME, 7)        \
  X(SNK_IDENTIFIER, 8)           \
  X(SNK_CASE, 9)                 \
  X(SNK_DEFAULT, 10)             \
  X(SNK_CASE_VALUE, 11)          \
  X(SNK_ARGUMENT_LIST, 12)       \
  X(SNK_FUNCTION, 13)            \
  X(SNK_ARGUMENT, 14)            \
  X(SNK_CALL, 15)                \
  X(SNK_ENUM, 18)                \
  X(SNK_ENUM_ENTRY, 19)          \
  X(SNK_ENUM_BITFIELD, 20)       \
  X(SNK_ARRAY_DIMENSION, 21)     \
  X(SNK_ARRAY_ACCESS, 22)        \
  X(SNK_CAST, 23)                \
  X(SNK_PRINT, 24)               \
  X(SNK_PROFILE, 25)             \
  X(SNK_VM_TRACE, 26)            \
  X(SNK_VM_TRACE_OPTION, 27)     \
  X(SNK_VM_BREAK, 28)            \
  X(SNK_STRUCT, 29)              \
  X(SNK_BASE, 30)                \
  X(SNK_CONSTRUCTOR, 31)         \
  X(SNK_DESTRUCTOR, 32)          \
  X(SNK_CONTAINER, 33)           \
  X(SNK_LATENT, 34)              \
  X(SNK_LATENT_BEGIN, 35)        \
  X(SNK_LATENT_RUN, 36)          \
  X(SNK_LATENT_ABORT, 37)        \
  X(SNK_STATE, 38)               \
  X(SNK_LABEL, 39)               \
  X(SNK_ENTITY_CLASS, 40)        \
  X(SNK_FLAG_LIST, 41)           \
  X(SNK_FLAG, 42)                \
  X(SNK_VERSION, 43)             \
  X(SNK_EDITOR_NAME, 44)         \
  X(SNK_HINT, 46)                \
  X(SNK_HINT_VALUE, 47)          \
  X(SNK_GROUP, 48)               \
  X(SNK_COMPONENTS, 49)          \
  X(SNK_COMPONENT, 50)           \
  X(SNK_IDENT, 51)               \
  X(SNK_ALIAS, 52)               \
  X(SNK_CONTEXT, 53)

enum ESyntaxNodeKind : SLONG {
#define SCC_SYNTAX_NODE_KIND_ENTRY(name, value) name = value,
  SCC_SYNTAX_NODE_KINDS(SCC_SYNTAX_NODE_KIND_ENTRY)
#undef SCC_SYNTAX_NODE_KIND_ENTRY
};

// "SNK_BLOCK" for SNK_BLOCK and so on; "" for a value that is no kind.
const char* sccGetSyntaxNodeKindName(ESyntaxNodeKind eKind);

// One node of a syntax tree. A node owns its children; it does not own its token (the lexer
// does), except the copied name token of an initialised variable declaration (stn_bOwnsToken).
class CSyntaxNode {
 public:
  CToken* stn_ptokToken;  // may be null (a file root, a call's argument list...)
  ESyntaxNodeKind stn_eKind;
  CListHead stn_lhChildren;                    // owned children, in order
  CListNode stn_lnInParent;                    // unlinked for a root
  const COperatorPrecedence* stn_popOperator;  // the table entry of operator nodes; else null
  BOOL stn_bOwnsToken;                         // the token is a copy that this node deletes

  CSyntaxNode(ESyntaxNodeKind eKind, CToken* ptok);
  // Deletes the children depth first, first child first, then unlinks itself from its parent.
  ~CSyntaxNode();
  CSyntaxNode(const CSyntaxNode&) = delete;
  CSyntaxNode& operator=(const CSyntaxNode&) = delete;

  // Appends a child, or puts it first; the node takes ownership (a linked child is moved).
  void AddChild(CSyntaxNode* psnChild);
  void AddChildAtFront(CSyntaxNode* psnChild);

  INDEX GetChildCount() const { return stn_lhChildren.Count(); }
  CSyntaxNode* GetFirstChild() const { return FromLink(stn_lhChildren.Head()); }
  CSyntaxNode* GetLastChild() const { return FromLink(stn_lhChildren.Tail()); }
  // The child at a position (a walk from the first); null outside 0..count-1.
  CSyntaxNode* GetChild(INDEX iChild) const;
  // The token's kind, or -1 without a token.
  SLONG GetTokenID() const { return stn_ptokToken != nullptr ? stn_ptokToken->tk_iKind : -1; }
  // The token's line, or -1 without a token.
  INDEX GetLine() const { return stn_ptokToken != nullptr ? stn_ptokToken->tk_iLine : -1; }

  // The node that holds a child link (for walks over stn_lhChildren); null stays null.
  static CSyntaxNode* FromLink(CListNode* pln);
};

// Iterates the children of a node in order: FOREACHCHILD(psnParent, itsn) { itsn->... }
#define FOREACHCHILD(psnParent, iter) \
  FOREACHINLIST(CSyntaxNode, stn_lnInParent, (psnParent)->stn_lhChildren, iter)

}  // namespace DrovaneEngine
