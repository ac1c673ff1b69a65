// The parser's statements: the dispatcher, blocks with their recovery, control, state-machine,
// object, print and diagnostics statements, variable declarations and expression statements.
#include "Core/String.h"
#include "compiler/OperatorTable.h"
#include "compiler/Parser_local.h"

namespace DrovaneEngine {

// Entered on the first token of a statement; leaves the current token on the first token after
// it. Gives null at "}". Keyword statements get the kind SNK_STATEMENT with the keyword as token.
CSyntaxNodePtr CScriptCompiler::ParseStatement() {
  CToken* ptok = Current();
  if (ptok == nullptr || ptok->tk_iKind == TID_OP_BR_CURLY_CLOSED) return nullptr;
  CSccNestingGuard ng(*this);
  CSyntaxNodePtr psn;
  switch (ptok->tk_iKind) {
    case TID_KWD_CONLOG:
    case TID_KWD_CONINFO:
    case TID_KWD_CONTRACE:
    case TID_KWD_CONDEBUG:
    case TID_KWD_CONWARNING:
    case TID_KWD_CONERROR:
      psn = ParsePrint();
      Advance();
      return psn;
    case TID_KWD_IF:
      return ParseIf();
    case TID_KWD_FOR:
      return ParseFor();
    case TID_KWD_WHILE:
      return ParseWhile();
    case TID_KWD_DO:
      return ParseDo();
    case TID_KWD_SWITCH:
      psn = ParseSwitch();
      break;
    case TID_KWD_BREAK:
      psn = ParseSimpleStatement("';' expected after 'break'.");
      break;
    case TID_KWD_CONTINUE:
      psn = ParseSimpleStatement("';' expected after 'Continue'.");
      break;
    case TID_KWD_YIELD:
      psn = ParseSimpleStatement("';' expected after 'yield'.");
      break;
    case TID_KWD_RETURN:
      psn = ParseReturn();
      break;
    case TID_KWD_MEMDELETE:
      psn = ParseMemDelete();
      break;
    case TID_KWD_COPY:
      psn = ParseCopy();
      break;
    case TID_KWD_GOTOSTATE:
      psn = ParseGotoState();
      break;
    case TID_KWD_SLEEP:
      psn = ParseSleep();
      break;
    case TID_OP_BR_CURLY_OPEN:
      psn = ParseBlock();
      break;
    case TID_KWD_VAR:
      psn = ParseVariable();
      break;
    case TID_KWD_PROFILE:
      psn = ParseProfile();
      break;
    case TID_KWD_VM_TRACEON:
    case TID_KWD_VM_TRACEOFF:
      return ParseVMTrace();
    case TID_KWD_VM_BREAK:
      return ParseVMBreak();
    case TOKEN_IDENTIFIER: {
      // A label, or the first operand of an expression statement.
      CToken* ptokName = ptok;
      if (sccIsToken(Advance(), TID_OP_COLON)) {
        psn = sccNewNode(SNK_LABEL, ptokName);
        if (!sc_bInStateCode) RaiseSyntaxError("label found outside a state.");
        sc_pLexer->Commit();
        try {
          Advance();
        } catch (const CException&) {
          // Already reported; the label stands.
        }
        return psn;
      }
      sc_pLexer->Rollback(2);
      Advance();
      return ParseExpressionStatement();
    }
    default:
      return ParseExpressionStatement();
  }
  Advance();
  return psn;
}

// The expression consumes its own terminator (";", ")", "]", "," or "{"), which is not tested.
CSyntaxNodePtr CScriptCompiler::ParseExpressionStatement() {
  CSyntaxNodePtr psn = ParseExpression(0);
  sc_pLexer->Commit();
  try {
    Advance();
  } catch (const CException&) {
    // Already reported; the statement stands.
  }
  return psn;
}

// Entered where a "{" should be; leaves the current token on the block's "}". After an error in
// a statement the rest of the block is skipped up to the next ";" or "}".
CSyntaxNodePtr CScriptCompiler::ParseBlock() {
  CSccNestingGuard ng(*this);
  CToken* ptok = Current();
  if (sccIsToken(ptok, TID_OP_BR_CURLY_OPEN)) {
    sc_pLexer->Commit();
    ptok = Advance();
  } else {
    ReportSyntaxError("'{' expected at the start of statement block.");
  }
  CSyntaxNodePtr psnBlock = sccNewNode(SNK_BLOCK, ptok);
  try {
    for (;;) {
      CSyntaxNodePtr psn = ParseStatement();
      if (psn == nullptr) break;
      psnBlock->AddChild(psn.release());
      if (sccIsToken(Current(), TID_OP_SEMICOLON)) Advance();
    }
  } catch (const CSccNestingException&) {
    throw;
  } catch (const CException&) {
    for (;;) {
      ptok = Advance();
      if (sccIsToken(ptok, TID_OP_SEMICOLON)) {
        Advance();
        break;
      }
      if (sccIsToken(ptok, TID_OP_BR_CURLY_CLOSED) || sccIsEndOfInput(ptok)) break;
    }
  }
  if (!sccIsToken(Current(), TID_OP_BR_CURLY_CLOSED))
    ReportSyntaxError("'}' expected at the end of statement block.");
  return psnBlock;
}

// "if" "(" condition ")" block ["else" ("if" ... | block)]. The condition is an expression that
// starts at the "(", so operators may follow the parenthesis.
CSyntaxNodePtr CScriptCompiler::ParseIf() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "Open bracket expected after 'if'.");
  psn->AddChild(ParseExpression(0).release());
  psn->AddChild(ParseBlock().release());
  if (sccIsToken(Advance(), TID_KWD_ELSE)) {
    if (sccIsToken(Advance(), TID_KWD_IF)) {
      psn->AddChild(ParseStatement().release());
    } else {
      psn->AddChild(ParseBlock().release());
      Advance();
    }
  }
  return psn;
}

CSyntaxNodePtr CScriptCompiler::ParseWhile() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "Open bracket expected after 'while'.");
  psn->AddChild(ParseExpression(0).release());
  psn->AddChild(ParseBlock().release());
  Advance();
  return psn;
}

// "do" block "while" "(" condition ")" ";". After a soft error the node is returned as built.
CSyntaxNodePtr CScriptCompiler::ParseDo() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Advance();
  psn->AddChild(ParseBlock().release());
  Expect(sccIsToken(Advance(), TID_KWD_WHILE), "'do' not matched with a 'while'.");
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "Open bracket expected after 'while'.");
  Advance();
  psn->AddChild(ParseExpression(0).release());
  if (!sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED)) {
    ReportSyntaxError("Closed bracket expected at the end of 'do...while' statement condition.");
    return psn;
  }
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) {
    ReportSyntaxError("semicolon expected at the end of 'do...while' statement.");
    return psn;
  }
  Advance();
  return psn;
}

// "for" "(" statement condition ";" iteration ")" block; none of the parts may be empty. The
// children are initialisation, condition, body, iteration.
CSyntaxNodePtr CScriptCompiler::ParseFor() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "Open bracket expected after 'for'.");
  Advance();
  CSyntaxNodePtr psnInit = ParseStatement();
  if (psnInit == nullptr) {
    RaiseSyntaxError("constant, identifier, open bracket or prefix operator expected in expression.");
  }
  CSyntaxNodePtr psnCondition = ParseExpression(0);
  Expect(sccIsToken(Current(), TID_OP_SEMICOLON), "Semicolon expected after the 'for' condition.");
  Advance();
  CSyntaxNodePtr psnIteration = ParseExpression(0);
  Expect(sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED), "Cloese bracket expected after the 'for' iterator.");
  Advance();
  CSyntaxNodePtr psnBody = ParseBlock();
  Advance();
  psn->AddChild(psnInit.release());
  psn->AddChild(psnCondition.release());
  psn->AddChild(psnBody.release());
  psn->AddChild(psnIteration.release());
  return psn;
}

// "switch" "(" condition ")" "{" {("case" integer | "default") ":" block} "}". Leaves the current
// token on the first token that is no label (normally the closing "}", which is not tested).
CSyntaxNodePtr CScriptCompiler::ParseSwitch() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "Open bracket expected after 'switch'.");
  psn->AddChild(ParseExpression(0).release());
  if (!sccIsToken(Current(), TID_OP_BR_CURLY_OPEN)) ReportSyntaxError("missing '{' after switch condition.");
  for (;;) {
    CToken* ptok = Advance();
    CSyntaxNodePtr psnLabel;
    if (sccIsToken(ptok, TID_KWD_CASE)) {
      psnLabel = sccNewNode(SNK_CASE, ptok);
      ptok = Advance();
      Expect(sccIsInteger(ptok), "integer constant expected after 'case'.");
      psnLabel->AddChild(new CSyntaxNode(SNK_CASE_VALUE, ptok));
      Advance();
    } else if (sccIsToken(ptok, TID_KWD_DEFAULT)) {
      psnLabel = sccNewNode(SNK_DEFAULT, ptok);
      Advance();
    } else {
      return psn;
    }
    Expect(sccIsToken(Current(), TID_OP_COLON), "':' expected after 'case' constant.");
    Advance();
    psnLabel->AddChild(ParseBlock().release());
    psn->AddChild(psnLabel.release());
  }
}

// Leaves the current token on the ";" (the dispatcher steps past it).
CSyntaxNodePtr CScriptCompiler::ParseReturn() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  if (sccIsToken(Advance(), TID_OP_SEMICOLON)) return psn;
  psn->AddChild(ParseExpression(0).release());
  if (!sccIsToken(Current(), TID_OP_SEMICOLON)) ReportSyntaxError("';' expected after 'return'.");
  return psn;
}

// "break", "continue", "yield": the keyword and a ";".
CSyntaxNodePtr CScriptCompiler::ParseSimpleStatement(const char* strMissingSemicolon) {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) ReportSyntaxError(strMissingSemicolon);
  return psn;
}

CSyntaxNodePtr CScriptCompiler::ParseSleep() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "'(' expected after 'sleep'.");
  Advance();
  psn->AddChild(ParseExpression(0).release());
  Expect(sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED), "')' expected after sleep duration.");
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) ReportSyntaxError("';' expected after 'sleep'.");
  return psn;
}

CSyntaxNodePtr CScriptCompiler::ParseGotoState() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  CToken* ptok = Advance();
  Expect(sccIsIdentifier(ptok), "state name expected after 'gotostate'.");
  psn->AddChild(new CSyntaxNode(SNK_IDENTIFIER, ptok));
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) ReportSyntaxError("';' expected after 'gotostate'.");
  return psn;
}

// Only a plain variable name can be deleted.
CSyntaxNodePtr CScriptCompiler::ParseMemDelete() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "open bracket expected after 'memDelete'.");
  CToken* ptok = Advance();
  Expect(sccIsIdentifier(ptok), "identifier expected after 'delete'.");
  psn->AddChild(new CSyntaxNode(SNK_IDENTIFIER, ptok));
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), "closed bracket expected after 'memDelete'.");
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) ReportSyntaxError("';' expected after 'delete'.");
  return psn;
}

// "copy" "(" destination "," source ")"; the token after ")" is not tested.
CSyntaxNodePtr CScriptCompiler::ParseCopy() {
  CSyntaxNodePtr psn = sccNewNode(SNK_STATEMENT, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "'(' expected after 'copy'.");
  Advance();
  psn->AddChild(ParseExpression(0).release());
  Expect(sccIsToken(Current(), TID_OP_COMMA), "',' expected after copy destination.");
  Advance();
  psn->AddChild(ParseExpression(0).release());
  Expect(sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED), "')' expected after 'copy'.");
  Advance();
  return psn;
}

// "conLog" ... "conError" "(" arguments ")" ";". The one token between two arguments is
// passed over whatever it is; leaves the current token on the ";".
CSyntaxNodePtr CScriptCompiler::ParsePrint() {
  CSyntaxNodePtr psn = sccNewNode(SNK_PRINT, Current());
  if (sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN)) {
    do {
      Advance();
      psn->AddChild(ParseExpression(0).release());
    } while (!sccIsToken(Current(), TID_OP_BR_ROUND_CLOSED));
  } else {
    ReportSyntaxError("Open bracket expected after 'print'.");
  }
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) ReportSyntaxError("';' expected at the end of statement.");
  return psn;
}

// "PROFILE" "(" section name ")" ";"; the name is trimmed in the token itself.
CSyntaxNodePtr CScriptCompiler::ParseProfile() {
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "Open bracket expected after 'PROFILE'.");
  CToken* ptok = Advance();
  Expect(sccIsString(ptok), "Profile section name expected for 'PROFILE'.");
  CString strName(ptok->tk_strText);
  strTrimSpaces(strName);
  ptok->tk_strText = strName;
  if (strName.Length() == 0) RaiseSyntaxError("Profile section name must not be an empty string.");
  CSyntaxNodePtr psn = sccNewNode(SNK_PROFILE, ptok);
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), "Closed bracket expected after 'PROFILE'.");
  if (!sccIsToken(Advance(), TID_OP_SEMICOLON)) ReportSyntaxError("';' expected after 'PROFILE'.");
  return psn;
}

// "vm_traceon"/"vm_traceoff" and an option without parentheses, ";".
CSyntaxNodePtr CScriptCompiler::ParseVMTrace() {
  CSyntaxNodePtr psn = sccNewNode(SNK_VM_TRACE, Current());
  CToken* ptok = Advance();
  Expect(sccIsToken(ptok, TID_KWD_VM_ENCODE) || sccIsToken(ptok, TID_KWD_VM_DECODE) ||
             sccIsToken(ptok, TID_KWD_VM_COMPILE) || sccIsToken(ptok, TID_KWD_VM_EXECUTE),
         "invalid virtual machine trace option.");
  psn->AddChild(new CSyntaxNode(SNK_VM_TRACE_OPTION, ptok));
  if (sccIsToken(Advance(), TID_OP_SEMICOLON)) {
    Advance();
  } else {
    ReportSyntaxError("';' expected at the end of 'vm_trace' statement.");
  }
  return psn;
}

CSyntaxNodePtr CScriptCompiler::ParseVMBreak() {
  CSyntaxNodePtr psn = sccNewNode(SNK_VM_BREAK, Current());
  if (sccIsToken(Advance(), TID_OP_SEMICOLON)) {
    Advance();
  } else {
    ReportSyntaxError("';' expected at the end of 'vm_break' statement.");
  }
  return psn;
}

// Entered on "var"; leaves the current token on the ";". One declaration declares one name;
// an initialiser is an "=" operator whose first operand names a copy of the name token.
CSyntaxNodePtr CScriptCompiler::ParseVariable() {
  CSyntaxNodePtr psnVariable = sccNewNode(SNK_VARIABLE, Current());
  Advance();
  psnVariable->AddChild(ParseType().release());
  CToken* ptokName = Current();
  Expect(sccIsIdentifier(ptokName), "Identifier expected in declaration list.");
  CSyntaxNode* psnName = new CSyntaxNode(SNK_DECLARED_NAME, ptokName);
  psnVariable->AddChild(psnName);
  sc_symSymbols.DeclareName(ptokName->tk_strText);
  CToken* ptok = Advance();
  if (sccIsToken(ptok, TID_OP_ASSIGN)) {
    CSyntaxNode* psnAssign = new CSyntaxNode(SNK_OPERATOR, ptok);
    psnAssign->stn_popOperator = COperatorPrecedence::FindInfix(TID_OP_ASSIGN, scc_aopOperators);
    psnName->AddChild(psnAssign);
    CSyntaxNode* psnTarget = new CSyntaxNode(SNK_IDENTIFIER, new CToken(*ptokName));
    psnTarget->stn_bOwnsToken = TRUE;
    psnAssign->AddChild(psnTarget);
    Advance();
    psnAssign->AddChild(ParseExpression(psnAssign->stn_popOperator->op_slPrecedence).release());
  } else if (sccIsToken(ptok, TID_OP_BR_SQUARE_OPEN)) {
    ParseArrayDimensions(psnName);
  }
  if (!sccIsToken(Current(), TID_OP_SEMICOLON))
    ReportSyntaxError("';' expected at the end of declaration list.");
  return psnVariable;
}

}  // namespace DrovaneEngine
