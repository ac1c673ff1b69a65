// The parser's expressions: precedence climbing over the operator table, operands, calls,
// casts and identifier literals.
#include <algorithm>

#include "compiler/OperatorTable.h"
#include "compiler/Parser_local.h"

namespace DrovaneEngine {

// A type subtree is at most a type, its container, the element type and its declarators.
static constexpr INDEX SCC_TYPE_HEIGHT = 4;

// Entered on the first token of an operand; leaves the current token after it.
CSyntaxNodePtr CScriptCompiler::ParseOperand(INDEX* pctHeight) {
  CToken* ptok = Current();
  CSyntaxNodePtr psn;
  // A leaf counts as height 1. Branches that build a node over a subtree set this to the subtree's
  // height plus one, so the value handed back describes the finished node.
  INDEX ctHeight = 1;
  const COperatorPrecedence* pop = nullptr;
  if (ptok != nullptr && ptok->IsConst()) {
    psn = sccNewNode(SNK_CONSTANT, ptok);
    Advance();
  } else if (sccIsIdentifier(ptok)) {
    psn = sccNewNode(SNK_IDENTIFIER, ptok);
    Advance();
  } else if (sccIsToken(ptok, TID_OP_BR_ROUND_OPEN)) {
    // Parentheses leave no node.
    Advance();
    // The minimum restarts at 0 because the brackets shield the inner expression from the
    // operators around them. The inner height is taken over unchanged, as no node is added for the
    // brackets.
    psn = ParseExpression(0, &ctHeight);
    Expect(sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED), "closed bracket expected in expression.");
    Advance();
  } else if (ptok != nullptr &&
             (pop = COperatorPrecedence::FindPrefix(ptok->tk_iKind, scc_aopOperators)) != nullptr) {
    psn = sccNewNode(SNK_OPERATOR, ptok);
    psn->stn_popOperator = pop;
    Advance();
    INDEX ctOperand = 0;
    // The operand is parsed with the prefix operator's own precedence as minimum. An infix
    // operator that binds below it ends the operand and is then applied to the whole prefix node
    // by the caller's loop.
    psn->AddChild(ParseExpression(pop->op_slPrecedence, &ctOperand).release());
    ctHeight = ctOperand + 1;
  } else if (sccIsToken(ptok, TID_KWD_MEMNEW)) {
    psn = sccNewNode(SNK_OPERATOR, ptok);
    // Advance() gives the new current token, so this one line steps past the keyword and tests
    // what follows it.
    Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "open bracket expected after 'memNew'.");
    Advance();
    psn->AddChild(ParseType().release());
    Expect(sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED), "closed bracket expected after 'memNew'.");
    Advance();
    // ParseType() hands back no height, so the upper bound stands in for it: 4 for the type plus 1
    // for this node gives 5.
    ctHeight = SCC_TYPE_HEIGHT + 1;
  } else if (sccIsToken(ptok, TID_KWD_CLONE)) {
    psn = sccNewNode(SNK_OPERATOR, ptok);
    Advance();
    INDEX ctOperand = 0;
    // With a minimum of 0 the operand also takes in the looser infix operators after it, so "clone
    // a + b" puts the whole sum under this node.
    psn->AddChild(ParseExpression(0, &ctOperand).release());
    ctHeight = ctOperand + 1;
  } else if (sccIsToken(ptok, TID_KWD_CAST)) {
    psn = ParseCast(&ctHeight);
  } else if (sccIsToken(ptok, TID_KWD_IDENT)) {
    psn = ParseIdent();
  } else {
    // A null token ends up here too, since each test above is false for null.
    RaiseSyntaxError("constant, identifier, open bracket or prefix operator expected in expression.");
  }
  CheckHeight(ctHeight);
  if (pctHeight != nullptr) *pctHeight = ctHeight;
  return psn;
}

// Entered on the first token of the expression; leaves the current token on the first token
// that does not continue it. Operators binding below the minimum end the expression; one that
// binds exactly at it continues, so every infix operator (assignments too) groups from the left.
CSyntaxNodePtr CScriptCompiler::ParseExpression(SLONG slMinPrecedence, INDEX* pctHeight) {
  // The guard counts recursion only. A chain such as a.b.c deepens the tree inside the loop
  // without recursing, so the height is tracked separately and passed to CheckHeight() whenever a
  // node is put on top.
  CSccNestingGuard ng(*this);
  INDEX ctHeight = 0;
  CSyntaxNodePtr psnResult = ParseOperand(&ctHeight);
  for (;;) {
    CToken* ptok = Current();
    if (ptok == nullptr ||
        !(ptok->IsOperator() || ptok->tk_iKind == TID_KWD_CROSS || ptok->tk_iKind == TID_KWD_DOT)) {
      // Closing tokens such as ";" and ")" must count as operators to get past this test. A second
      // operand directly after the first, or running out of tokens, raises the error.
      RaiseSyntaxError("operator expected in expression.");
    }
    const SLONG slToken = ptok->tk_iKind;
    const COperatorPrecedence* popInfix = COperatorPrecedence::FindInfix(slToken, scc_aopOperators);
    const COperatorPrecedence* popPostfix = COperatorPrecedence::FindPostfix(slToken, scc_aopOperators);
    // Either form of the token may end the expression. The token is not consumed, so an enclosing
    // ParseExpression() can still apply it to its own, larger left operand.
    if ((popInfix != nullptr && popInfix->op_slPrecedence < slMinPrecedence) ||
        (popPostfix != nullptr && popPostfix->op_slPrecedence < slMinPrecedence)) {
      break;
    }

    // At a minimum of 9500 the call is still taken here; at 9501 the "(" is left for the enclosing
    // expression.
    if (slToken == TID_OP_BR_ROUND_OPEN) {
      // A call binds between member access and the prefix operators.
      if (slMinPrecedence > 9500) break;
      INDEX ctArguments = 0;
      CSyntaxNodePtr psnArguments = ParseCallArguments(&ctArguments);
      CSyntaxNodePtr psnCall = sccNewNode(SNK_CALL, ptok);
      psnCall->AddChild(psnResult.release());
      psnCall->AddChild(psnArguments.release());
      psnResult = std::move(psnCall);
      // The argument height already includes the list node. For f(a) the argument is 1, the list 2
      // and the callee 1, so the call gets 3.
      ctHeight = std::max(ctHeight, ctArguments) + 1;
      CheckHeight(ctHeight);
      continue;
    }
    // The closing token stays current, because the caller checks for the one it needs.
    if (slToken == TID_OP_BR_ROUND_CLOSED || slToken == TID_OP_BR_SQUARE_CLOSED ||
        slToken == TID_OP_BR_CURLY_OPEN || slToken == TID_OP_SEMICOLON || slToken == TID_OP_COMMA) {
      break;
    }
    if (slToken == TID_OP_BR_SQUARE_OPEN) {
      CSyntaxNodePtr psnAccess = sccNewNode(SNK_ARRAY_ACCESS, ptok);
      psnAccess->AddChild(psnResult.release());
      psnResult = std::move(psnAccess);
      Advance();
      INDEX ctIndex = 0;
      psnResult->AddChild(ParseExpression(0, &ctIndex).release());
      Expect(sccIsToken(Current(), TID_OP_BR_SQUARE_CLOSED), "missing ']' in array access.");
      Advance();
      ctHeight = std::max(ctHeight, ctIndex) + 1;
      CheckHeight(ctHeight);
      continue;
    }
    // This must come before the general infix case: the right side is a single identifier, not an
    // expression, so a.b.c becomes (a.b).c with height 3.
    if (popInfix != nullptr && popInfix->op_eOperator == SOP_MEMBER) {
      CSyntaxNodePtr psnMember = sccNewNode(SNK_OPERATOR, ptok);
      psnMember->stn_popOperator = popInfix;
      psnMember->AddChild(psnResult.release());
      psnResult = std::move(psnMember);
      CToken* ptokMember = Advance();
      Expect(sccIsIdentifier(ptokMember), "identifier expected after the member-access operator.");
      psnResult->AddChild(new CSyntaxNode(SNK_IDENTIFIER, ptokMember));
      Advance();
      ctHeight = std::max(ctHeight, INDEX(1)) + 1;
      CheckHeight(ctHeight);
      continue;
    }
    if (popInfix != nullptr) {
      CSyntaxNodePtr psnOperator = sccNewNode(SNK_OPERATOR, ptok);
      psnOperator->stn_popOperator = popInfix;
      psnOperator->AddChild(psnResult.release());
      psnResult = std::move(psnOperator);
      Advance();
      // A left-to-right operator of precedence 100 passes 101, so in a - b - c the right operand
      // stops at the second "-" (100 < 101) and this loop builds (a - b) - c. With op_bRightToLeft
      // set, 100 is passed and the right operand takes the second operator itself.
      const SLONG slRightMin =
          popInfix->op_bRightToLeft == 0 ? popInfix->op_slPrecedence + 1 : popInfix->op_slPrecedence;
      INDEX ctRight = 0;
      psnResult->AddChild(ParseExpression(slRightMin, &ctRight).release());
      ctHeight = std::max(ctHeight, ctRight) + 1;
      CheckHeight(ctHeight);
      const CToken* ptokNext = Current();
      if (sccIsToken(ptokNext, TID_OP_SEMICOLON) || sccIsToken(ptokNext, TID_OP_BR_ROUND_CLOSED) ||
          sccIsToken(ptokNext, TID_OP_COMMA)) {
        break;
      }
      continue;
    }
    // Reached only when the token has no infix form, so a token with both forms is treated as
    // infix.
    if (popPostfix != nullptr) {
      CSyntaxNodePtr psnOperator = sccNewNode(SNK_OPERATOR, ptok);
      psnOperator->stn_popOperator = popPostfix;
      psnOperator->AddChild(psnResult.release());
      psnResult = std::move(psnOperator);
      Advance();
      ctHeight++;
      CheckHeight(ctHeight);
      continue;
    }
    RaiseSyntaxError("invalid expression part.");
  }
  if (pctHeight != nullptr) *pctHeight = ctHeight;
  return psnResult;
}

// Entered on "(" after a callee; leaves the current token after ")". The list has no token and
// holds the arguments last first; the comma between them may be left out.
CSyntaxNodePtr CScriptCompiler::ParseCallArguments(INDEX* pctHeight) {
  CSyntaxNodePtr psnList = sccNewNode(SNK_PLAIN, nullptr);
  // An empty list is still a node, so f() has height 2.
  INDEX ctHeight = 1;
  CToken* ptok = Advance();
  for (;;) {
    if (ptok == nullptr) RaiseSyntaxError("closing bracket expected at the end of function call.");
    if (ptok->tk_iKind == TID_OP_BR_ROUND_CLOSED) {
      Advance();
      break;
    }
    INDEX ctArgument = 0;
    psnList->AddChildAtFront(ParseExpression(0, &ctArgument).release());
    ctHeight = std::max(ctHeight, ctArgument + 1);
    // Parsing the argument has moved the current token on, so it must be read again before the
    // next turn tests it.
    ptok = Current();
    if (sccIsToken(ptok, TID_OP_COMMA)) ptok = Advance();
  }
  if (pctHeight != nullptr) *pctHeight = ctHeight;
  return psnList;
}

// "cast" "(" type "," expression ")"; the punctuation is checked softly.
CSyntaxNodePtr CScriptCompiler::ParseCast(INDEX* pctHeight) {
  CSyntaxNodePtr psnCast = sccNewNode(SNK_CAST, Current());
  if (!sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN)) ReportSyntaxError("open bracket expected after 'cast'.");
  Advance();
  psnCast->AddChild(ParseType().release());
  if (sccIsToken(Current(), TID_OP_COMMA)) {
    Advance();
  } else {
    // Nothing is consumed here, so the current token becomes the first one of the expression.
    ReportSyntaxError("comma expected after the data type in type cast.");
  }
  INDEX ctExpression = 0;
  psnCast->AddChild(ParseExpression(0, &ctExpression).release());
  if (!sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED))
    ReportSyntaxError("closed brace missing at the end of a type cast.");
  Advance();
  // The taller child decides: an expression of height 1 gives 4 + 1 = 5, one of height 6 gives 7.
  if (pctHeight != nullptr) *pctHeight = std::max(ctExpression, SCC_TYPE_HEIGHT) + 1;
  return psnCast;
}

// "ident" "(" string ")"; the node's token is the string.
CSyntaxNodePtr CScriptCompiler::ParseIdent() {
  CSyntaxNodePtr psnIdent = sccNewNode(SNK_IDENT, nullptr);
  if (!sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN)) ReportSyntaxError("open bracket expected after 'ident'.");
  CToken* ptok = Advance();
  Expect(sccIsString(ptok), "string constant expected after 'ident'.");
  // The node starts without a token and receives it only after the string test.
  psnIdent->stn_ptokToken = ptok;
  if (!sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED))
    ReportSyntaxError("closed brace missing after 'ident'.");
  Advance();
  return psnIdent;
}

}  // namespace DrovaneEngine
