// The parser's declarations: classes and their members, functions, argument lists, states,
// latents, enumerations, entity classes, components, types and the small shared forms.
#include "Core/String.h"
#include "compiler/OperatorTable.h"
#include "compiler/Parser_local.h"

namespace DrovaneEngine {

// Entered on "ver" or "struct"; leaves the current token on the ";" after the class.
CSyntaxNodePtr CScriptCompiler::ParseClass() {
  // The version is parsed before the class node exists, because that node takes the type name as
  // its token and the name comes later. Adding the version first makes it child 0, so "ver(3)
  // struct Foo : Bar" gives Foo the children SNK_VERSION (3) and then SNK_BASE (Bar).
  CSyntaxNodePtr psnVersion = ParseVersion();
  CToken* ptok = Advance();
  CSyntaxNodePtr psnClass = sccNewNode(SNK_STRUCT, ptok);
  psnClass->AddChild(psnVersion.release());
  Expect(sccIsIdentifier(ptok), "type name expected after 'struct'.");
  // ParseBaseName ends on the token after the base name. With or without a base, the current token
  // is therefore the one that must be "{".
  if (sccIsToken(Advance(), TID_OP_COLON)) psnClass->AddChild(ParseBaseName().release());
  Expect(sccIsToken(Current(), TID_OP_BR_CURLY_OPEN), "'{' expected after 'struct' type name.");
  Advance();
  // The two optional parts end differently. ParseEditorBlock has already stepped past its ")",
  // while ParseAlias stops on it and needs the extra Advance below. Both attach to the class node
  // ahead of the members.
  if (sccIsUnderscore(Current())) ParseEditorBlock(psnClass.get());
  if (sccIsToken(Current(), TID_KWD_ALIAS)) {
    psnClass->AddChild(ParseAlias().release());
    Advance();
  }

  // Each turn starts on the first token of a member, a stray ";" or the closing "}". The member
  // parsers stop on their own last token, or in a latent's case on its closing "}", so the single
  // Advance at the end of the loop serves them all. A new member parser has to keep to that.
  for (;;) {
    ptok = Current();
    if (ptok == nullptr) RaiseSyntaxError("'}' expected to mark the end of struct declaration");
    if (ptok->tk_iKind == TID_OP_BR_CURLY_CLOSED) break;
    // Empty declarations are skipped here, so a ";" written after a function's or a state's "}"
    // does no harm.
    if (ptok->tk_iKind == TID_OP_SEMICOLON) {
      Advance();
      continue;
    }
    CSyntaxNodePtr psnMember;
    switch (ptok->tk_iKind) {
      case TID_KWD_GROUP:
        psnMember = ParseGroup();
        break;
      case TID_KWD_VAR:
        psnMember = ParseMemberVariable();
        break;
      case TID_KWD_FUNCTION:
      case TID_KWD_NATIVE:
      case TID_KWD_RELIABLE:
      case TID_KWD_UNRELIABLE:
      case TID_KWD_COMPACTED:
      case TID_KWD_SERVER:
      case TID_KWD_CLIENT:
      case TID_KWD_MACRO:
      case TID_KWD_MACRO_LATENT:
        psnMember = ParseFunction();
        break;
      case TID_KWD_CONSTRUCTOR:
      case TID_KWD_DESTRUCTOR:
        // Neither form has a name or arguments, so the keyword itself becomes the node's token and
        // the body is its only child.
        psnMember =
            sccNewNode(ptok->tk_iKind == TID_KWD_CONSTRUCTOR ? SNK_CONSTRUCTOR : SNK_DESTRUCTOR, ptok);
        Advance();
        psnMember->AddChild(ParseBlock().release());
        break;
      case TID_KWD_COMPONENTS:
        psnMember = ParseComponents();
        break;
      case TID_KWD_LATENT:
        psnMember = ParseLatent();
        break;
      case TID_KWD_STATE:
        psnMember = ParseState();
        break;
      default:
        // RaiseSyntaxError throws, so psnMember is set whenever the code after the switch is
        // reached.
        RaiseSyntaxError("'var' or 'function' expected in the class member list.");
    }
    psnClass->AddChild(psnMember.release());
    Advance();
  }

  ptok = Advance();
  // A null token is let through here, while any other token than ";" raises. On success the class
  // ends on its ";", which ParseSource then steps past.
  if (ptok != nullptr && ptok->tk_iKind != TID_OP_SEMICOLON) {
    RaiseSyntaxError("';' exxpected at the end of struct declaration");
  }
  return psnClass;
}

// Entered on "ver"; leaves the current token on "struct" or "class".
CSyntaxNodePtr CScriptCompiler::ParseVersion() {
  Expect(sccIsToken(Current(), TID_KWD_VER), "'ver' expected after 'meta', 'scripted' or 'adapter'.");
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "'(' expected after 'ver'.");
  CToken* ptok = Advance();
  Expect(sccIsInteger(ptok), "format version number (integral) expected in 'ver()'.");
  // The node keeps the integer token itself; the number is not converted or range-checked here.
  CSyntaxNodePtr psnVersion = sccNewNode(SNK_VERSION, ptok);
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), "')' expected after 'ver'.");
  ptok = Advance();
  // Ending on the keyword, not after it, lets the next Advance in ParseClass deliver the type
  // name.
  Expect(sccIsToken(ptok, TID_KWD_STRUCT) || sccIsToken(ptok, TID_KWD_CLASS),
         "'struct' or 'class' expected after meta version number.");
  return psnVersion;
}

// Entered on ":"; leaves the current token after the name.
CSyntaxNodePtr CScriptCompiler::ParseBaseName() {
  CToken* ptok = Advance();
  CSyntaxNodePtr psnBase = sccNewNode(SNK_BASE, ptok);
  Expect(sccIsIdentifier(ptok), "base class name expected.");
  Advance();
  return psnBase;
}

// Entered on "group"; leaves the current token on ";".
CSyntaxNodePtr CScriptCompiler::ParseGroup() {
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "'(' expected after 'group'.");
  CToken* ptok = Advance();
  Expect(sccIsString(ptok), "group name expected in 'group()'.");
  // The group becomes an ordinary entry in the class's child list, next to the variables and
  // functions, so its place among them is preserved.
  CSyntaxNodePtr psnGroup = sccNewNode(SNK_GROUP, ptok);
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), "')' expected after 'group'.");
  Expect(sccIsToken(Advance(), TID_OP_SEMICOLON), "';' expected after member group declaration.");
  sc_pLexer->Commit();
  return psnGroup;
}

// Entered on "var"; leaves the lexer so that the next advance delivers the first token after
// the member. The editor block, flags, alias and context of a member follow its ";".
CSyntaxNodePtr CScriptCompiler::ParseMemberVariable() {
  // ParseMetaID leaves the token before the declaration proper as the current one, whether or not
  // a "_(n)" was written, so the next Advance delivers the first modifier or the type.
  CSyntaxNodePtr psnVariable = ParseMetaID();
  CToken* ptok = Advance();
  // Only modifiers ahead of the type are taken here. Adding each at the front reverses them:
  // "owned temp" yields the flag children temp, owned. The type and the declared name are appended
  // afterwards, so they follow the flags.
  while (ptok->IsKeyword() && (ptok->tk_iKind == TID_KWD_OWNED || ptok->tk_iKind == TID_KWD_TEMP ||
                               ptok->tk_iKind == TID_KWD_NET)) {
    // The modifiers end up last written first.
    psnVariable->AddChildAtFront(sccNewNode(SNK_FLAG, ptok).release());
    ptok = Advance();
  }
  psnVariable->AddChild(ParseType().release());
  ptok = Current();
  Expect(sccIsIdentifier(ptok), "Identifier expected in declaration list.");
  // A plain pointer is enough because the variable node takes the name over at once. It is kept
  // because the array dimensions, editor names, flags, alias and context below all become children
  // of the declared name, not of the variable.
  CSyntaxNode* psnName = new CSyntaxNode(SNK_DECLARED_NAME, ptok);
  psnVariable->AddChild(psnName);
  sc_symSymbols.DeclareName(ptok->tk_strText);
  if (sccIsToken(Advance(), TID_OP_BR_SQUARE_OPEN)) ParseArrayDimensions(psnName);
  // This reports without throwing, so the rest of the class is still parsed and further errors can
  // be found in the same run. The parse fails all the same, because ReportSyntaxError clears
  // sc_bParseOK.
  if (!sccIsToken(Current(), TID_OP_SEMICOLON))
    ReportSyntaxError("';' expected at the end of declaration list.");

  sc_pLexer->Commit();
  ptok = Advance();
  // Finding out whether the member has trailing parts takes one token too many. If that token
  // plainly starts another member or closes the class, it is handed back, and the Advance in
  // ParseClass delivers it again.
  switch (ptok->tk_iKind) {
    case TID_OP_BR_CURLY_CLOSED:
    case TID_KWD_GROUP:
    case TID_KWD_VAR:
    case TID_KWD_FUNCTION:
    case TID_KWD_CONSTRUCTOR:
    case TID_KWD_DESTRUCTOR:
    case TID_KWD_MACRO:
    case TID_KWD_MACRO_LATENT:
    case TID_KWD_LATENT:
    case TID_KWD_STATE:
      sc_pLexer->Rollback(-1);
      return psnVariable;
    default:
      break;
  }
  // From here the trailing parts are tried in a fixed order: editor block, flags, alias, context.
  // Each may be missing, but one written out of order is not picked up here. For instance, an
  // alias after a context is left for the class's member loop, which rejects it.
  if (sccIsUnderscore(ptok)) ParseEditorBlock(psnName);
  if (sccIsToken(Current(), TID_KWD_FLAGS)) {
    psnName->AddChild(ParseFlags().release());
  } else {
    // Each of these rollbacks returns the token that did not match, so the next Advance reads it
    // again for the next test. When a part is present, its parser stops on ")" and the same
    // Advance moves on to new input. Both paths thus meet in the same position, and dropping a
    // rollback would lose a token.
    sc_pLexer->Rollback(1);
  }
  if (sccIsToken(Advance(), TID_KWD_ALIAS)) {
    psnName->AddChild(ParseAlias().release());
  } else {
    sc_pLexer->Rollback(1);
  }
  if (sccIsToken(Advance(), TID_KWD_CONTEXT)) {
    psnName->AddChild(ParseContext().release());
  } else {
    sc_pLexer->Rollback(1);
  }
  return psnVariable;
}

// Entered on "var"; leaves the current token on the meta ID's ")", or on "var" when there is
// none. The node's token is the meta ID, or the token after "var".
CSyntaxNodePtr CScriptCompiler::ParseMetaID() {
  CToken* ptok = Advance();
  CSyntaxNodePtr psnVariable = sccNewNode(SNK_VARIABLE, ptok);
  if (!sccIsUnderscore(ptok)) {
    // The token was read only to look for "_". Handing it back lets the caller read it again as a
    // modifier or type, though the node still refers to it.
    sc_pLexer->Rollback(1);
    return psnVariable;
  }
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "'(' expected after '_'.");
  ptok = Advance();
  Expect(sccIsInteger(ptok), "meta ID expected after '_('.");
  // Replaces the "_" token given at creation, so that the node carries the number itself.
  psnVariable->stn_ptokToken = ptok;
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), "')' expected after the meta ID.");
  return psnVariable;
}

// Entered on "flags"; leaves the current token on ")". The "|" separators are optional.
CSyntaxNodePtr CScriptCompiler::ParseFlags() {
  CSyntaxNodePtr psnFlags = sccNewNode(SNK_FLAG_LIST, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "missing '(' ater 'flags'.");
  CToken* ptok = Advance();
  // The separator is consumed only after a name. "flags(A | B C)" gives three SNK_FLAG children,
  // and "flags()" gives an empty list. A leading "|" ends the loop at once and then fails the test
  // for ")".
  while (sccIsIdentifier(ptok)) {
    psnFlags->AddChild(sccNewNode(SNK_FLAG, ptok).release());
    ptok = Advance();
    if (sccIsToken(ptok, TID_OP_BIT_OR)) ptok = Advance();
  }
  Expect(sccIsToken(ptok, TID_OP_BR_ROUND_CLOSED), "missing ')' at the end of meta flags list.");
  return psnFlags;
}

// Entered on a keyword that takes one name in brackets ("alias", "context"); leaves the current
// token on ")". The three texts are the errors for a missing "(", name and ")".
CSyntaxNodePtr CScriptCompiler::ParseBracketedName(ESyntaxNodeKind eKind, const char* strNoOpen,
                                                   const char* strNoName, const char* strNoClose) {
  // The keyword is not tested here, since the callers have already matched it. The resulting node
  // holds the name token and has no children, and only its kind tells an alias from a context.
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), strNoOpen);
  CToken* ptok = Advance();
  Expect(sccIsIdentifier(ptok), strNoName);
  CSyntaxNodePtr psnName = sccNewNode(eKind, ptok);
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), strNoClose);
  sc_pLexer->Commit();
  return psnName;
}

CSyntaxNodePtr CScriptCompiler::ParseAlias() {
  return ParseBracketedName(SNK_ALIAS, "'(' expected after 'alias'.", "alias name expected in 'alias()'.",
                            "')' expected after 'alias'.");
}

// Serves both member variables and function arguments; in either case the caller must step past
// the ")" itself.
CSyntaxNodePtr CScriptCompiler::ParseContext() {
  return ParseBracketedName(SNK_CONTEXT, "'(' expected after 'ontext'.",
                            "Context name expected in 'context()'.", "')' expected after 'context'.");
}

// Entered on "_"; appends editor names and hints to the target; leaves the current token after
// the closing ")".
void CScriptCompiler::ParseEditorBlock(CSyntaxNode* psnTarget) {
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "open brace expected after '_'.");
  CToken* ptok = Advance();
  // Entries follow one another without separators, in any mix. For example, _("Speed" min = "0")
  // adds an SNK_EDITOR_NAME and then an SNK_HINT whose child is the SNK_HINT_VALUE "0". A hint
  // without "=" stays childless. A comma, like any token that is neither a string nor an
  // identifier, raises an error.
  while (!sccIsToken(ptok, TID_OP_BR_ROUND_CLOSED)) {
    if (sccIsString(ptok)) {
      psnTarget->AddChild(sccNewNode(SNK_EDITOR_NAME, ptok).release());
      ptok = Advance();
    } else if (sccIsIdentifier(ptok)) {
      CSyntaxNodePtr psnHint = sccNewNode(SNK_HINT, ptok);
      ptok = Advance();
      if (sccIsToken(ptok, TID_OP_ASSIGN)) {
        ptok = Advance();
        Expect(sccIsString(ptok), "hint value expected after hint name.");
        psnHint->AddChild(sccNewNode(SNK_HINT_VALUE, ptok).release());
        ptok = Advance();
      }
      psnTarget->AddChild(psnHint.release());
    } else {
      RaiseSyntaxError("editor name or a hint expected inside the '_()' block.");
    }
  }
  // Unlike ParseFlags and ParseBracketedName, this ends after the ")". Callers must go on with
  // Current(), because another Advance would skip a token.
  Advance();
}

// Entered on "["; leaves the current token after the last "]".
void CScriptCompiler::ParseArrayDimensions(CSyntaxNode* psnName) {
  // Each turn handles one bracket pair, and the Advance in the condition looks for another. For
  // "[4][2]" the name gets two SNK_ARRAY_DIMENSION children, 4 and then 2. Only integer tokens are
  // accepted, so a named constant or an empty "[]" raises an error.
  do {
    CToken* ptok = Advance();
    Expect(sccIsInteger(ptok), "integer constant expected as array dimension.");
    psnName->AddChild(new CSyntaxNode(SNK_ARRAY_DIMENSION, ptok));
    Expect(sccIsToken(Advance(), TID_OP_BR_SQUARE_CLOSED), "']' expected at the end of array declaration.");
  } while (sccIsToken(Advance(), TID_OP_BR_SQUARE_OPEN));
}

// Entered on the first token of the type, whatever it is (the passes judge it); leaves the
// current token after the type.
CSyntaxNodePtr CScriptCompiler::ParseType() {
  CToken* ptok = Current();
  CSyntaxNodePtr psnType = sccNewNode(SNK_TYPE, ptok);
  if (sccIsToken(ptok, TID_KWD_HANDLE) || sccIsToken(ptok, TID_KWD_SMARTPOINTER)) {
    // The count is above zero while an outer container's element type is being parsed, so a
    // container inside a container is refused when the inner call reaches this line.
    if (scc_ctTemplateNesting > 0) RaiseSyntaxError("nested templates are not allowed.");
    CSyntaxNode* psnContainer = new CSyntaxNode(SNK_CONTAINER, ptok);
    psnType->AddChildAtFront(psnContainer);
    Expect(sccIsToken(Advance(), TID_OP_CMP_LT), "'<' expected after container name.");
    Advance();
    {
      // The braces confine the guard to the element type, so it has ended before the ">" is
      // tested. The recursive call takes any "*" or "&" after the element type too and stops on
      // the ">".
      CSccTemplateNestingGuard tng;
      psnContainer->AddChildAtFront(ParseType().release());
    }
    Expect(sccIsToken(Current(), TID_OP_CMP_GT), "'>' expected after container type.");
  }
  // The current token is now the last one of the base type: its name, or the container's ">". The
  // first Advance steps past either. Each "*" or "&" is appended in written order, so "Foo**" is a
  // type node Foo with two SNK_TYPE children.
  for (ptok = Advance(); sccIsToken(ptok, TID_OP_MUL) || sccIsToken(ptok, TID_OP_BIT_AND); ptok = Advance()) {
    psnType->AddChild(sccNewNode(SNK_TYPE, ptok).release());
  }
  return psnType;
}

// Entered on "function" or on a modifier; leaves the current token on the body's "}".
CSyntaxNodePtr CScriptCompiler::ParseFunction() {
  // Stays null until a modifier is found, so a function without modifiers has no SNK_FLAG_LIST
  // child. Code that walks the tree must go by node kind rather than assume the return type is
  // child 0.
  CSyntaxNodePtr psnModifiers;
  BOOL bNative = FALSE;
  CToken* ptok = Current();
  while (ptok != nullptr && ptok->IsKeyword() && ptok->tk_iKind != TID_KWD_FUNCTION) {
    switch (ptok->tk_iKind) {
      case TID_KWD_NATIVE:
        bNative = TRUE;
        [[fallthrough]];
      case TID_KWD_RELIABLE:
      case TID_KWD_UNRELIABLE:
      case TID_KWD_COMPACTED:
      case TID_KWD_SERVER:
      case TID_KWD_CLIENT:
      case TID_KWD_MACRO:
      case TID_KWD_MACRO_LATENT:
        if (psnModifiers == nullptr) psnModifiers = sccNewNode(SNK_FLAG_LIST, nullptr);
        psnModifiers->AddChild(sccNewNode(SNK_FLAG, ptok).release());
        break;
      default:
        break;  // other keywords are passed over
    }
    ptok = Advance();
  }
  // Also applies when the parse was entered on a macro keyword: that counts as a modifier, and
  // "function" must still follow.
  Expect(sccIsToken(ptok, TID_KWD_FUNCTION), "'function' expected as a part of function declaration.");
  Advance();
  // The return type precedes the name, but the function node needs the name as its token. The type
  // is therefore held here and attached once the node exists, giving the order modifiers, return
  // type, arguments, body.
  CSyntaxNodePtr psnReturnType = ParseType();
  ptok = Current();
  Expect(sccIsIdentifier(ptok), "function name expected after 'function'.");
  CSyntaxNodePtr psnFunction = sccNewNode(SNK_FUNCTION, ptok);
  if (psnModifiers != nullptr) psnFunction->AddChild(psnModifiers.release());
  psnFunction->AddChild(psnReturnType.release());
  // ParseState does not accept "native" as the first word of a function, so this test catches it
  // behind another modifier, as in "reliable native function". The state name is non-empty only
  // while a state is being parsed; ParseState clears it at the end and ParseSource clears it after
  // an error.
  if (bNative && sc_strCurrentState.Length() > 0) {
    RaiseSyntaxError("native functions are not allowed within state declarations.");
  }
  psnFunction->AddChild(ParseArgumentList().release());
  Expect(sccIsToken(Advance(), TID_OP_BR_CURLY_OPEN), "'{' expected after the argument list.");
  psnFunction->AddChild(ParseBlock().release());
  while (sccIsToken(Current(), TID_OP_SEMICOLON)) Advance();
  return psnFunction;
}

// Entered on the token before "("; leaves the current token on ")". Arguments end up last
// first; the comma between them may be left out.
CSyntaxNodePtr CScriptCompiler::ParseArgumentList() {
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "argument list expected.");
  CToken* ptok = Advance();
  // "(void)" is read as an empty list: the keyword is dropped and the loop below meets the ")"
  // straight away. An operator other than ")" after it, as in "(void*)", raises an error.
  if (sccIsToken(ptok, TID_KWD_VOID)) {
    ptok = Advance();
    if (ptok->IsOperator() && ptok->tk_iKind != TID_OP_BR_ROUND_CLOSED) {
      RaiseSyntaxError("Invalid use of \"void\" in function argument list.");
    }
  }
  CSyntaxNodePtr psnList = sccNewNode(SNK_ARGUMENT_LIST, ptok);
  for (;;) {
    ptok = Current();
    if (ptok == nullptr) RaiseSyntaxError("closing bracket expected at the end of argument list.");
    if (ptok->tk_iKind == TID_OP_BR_ROUND_CLOSED) return psnList;
    CSyntaxNodePtr psnArgument = sccNewNode(SNK_ARGUMENT, nullptr);
    psnArgument->AddChild(ParseType().release());
    ptok = Current();
    Expect(sccIsIdentifier(ptok), "identifier name expected in argument list.");
    // The argument's name is known only after its type, so the node starts without a token and
    // gets it here.
    psnArgument->stn_ptokToken = ptok;
    // The list takes ownership before the optional context is read, and psnAdded is kept so that
    // the context can still be attached to the argument.
    CSyntaxNode* psnAdded = psnArgument.release();
    psnList->AddChildAtFront(psnAdded);
    ptok = Advance();
    if (sccIsToken(ptok, TID_KWD_CONTEXT)) {
      psnAdded->AddChild(ParseContext().release());
      // ParseContext stops on its own ")". Without this step the loop would take that bracket for
      // the end of the argument list.
      ptok = Advance();
    }
    if (sccIsToken(ptok, TID_OP_COMMA)) Advance();
  }
}

// Entered on "state"; leaves the current token on the state's last token. The code block comes
// last; the closing "}" after it is not tested.
CSyntaxNodePtr CScriptCompiler::ParseState() {
  CToken* ptok = Advance();
  Expect(sccIsIdentifier(ptok), "state name expected after 'state'.");
  CSyntaxNodePtr psnState = sccNewNode(SNK_STATE, ptok);
  // Marks everything up to the end of the state as belonging to it, which is what ParseFunction
  // tests to refuse native functions. Each return below clears it again; otherwise later functions
  // of the class would be treated as part of this state.
  sc_strCurrentState = CString(ptok->tk_strText);
  if (sccIsToken(Advance(), TID_OP_COLON)) psnState->AddChild(ParseBaseName().release());
  Expect(sccIsToken(Current(), TID_OP_BR_CURLY_OPEN), "'{' expected after state name.");
  sc_pLexer->Commit();
  // The functions come first, and the code block ends the state. Since ParseFunction stops on the
  // body's "}", the Advance at the top of each turn delivers the next function, the block's "{" or
  // the state's "}".
  for (;;) {
    ptok = Advance();
    if (ptok == nullptr) RaiseSyntaxError("end of file reached while looking for state code block.");
    switch (ptok->tk_iKind) {
      case TID_KWD_FUNCTION:
      case TID_KWD_RELIABLE:
      case TID_KWD_UNRELIABLE:
      case TID_KWD_COMPACTED:
      case TID_KWD_SERVER:
      case TID_KWD_CLIENT:
      case TID_KWD_MACRO:
      case TID_KWD_MACRO_LATENT:
        psnState->AddChild(ParseFunction().release());
        break;
      case TID_OP_BR_CURLY_OPEN: {
        {
          // The guard covers the code block only. The functions of the state are parsed outside
          // its scope, and it has ended before the token after the block is read.
          CSccFlagGuard fg(sc_bInStateCode);
          psnState->AddChild(ParseBlock().release());
        }
        // Moves from the block's "}" to the token after it, normally the state's own "}", which
        // ParseClass then steps past.
        Advance();
        sc_strCurrentState = "";
        return psnState;
      }
      case TID_OP_BR_CURLY_CLOSED:
        // A state without code gets an empty block with the "}" as its token, so on both ways out
        // the last child of a state is an SNK_BLOCK.
        psnState->AddChild(new CSyntaxNode(SNK_BLOCK, ptok));
        sc_strCurrentState = "";
        return psnState;
      default:
        RaiseSyntaxError("function definition expected.");
    }
  }
}

// Entered on "latent"; leaves the current token on the first token after its last part (the
// latent's closing "}" is not tested). Parts come in any order, each at most once.
CSyntaxNodePtr CScriptCompiler::ParseLatent() {
  CSyntaxNodePtr psnLatent = sccNewNode(SNK_LATENT, nullptr);
  CToken* ptok = Advance();
  Expect(sccIsIdentifier(ptok), "latent name expected in latent declaration.");
  psnLatent->stn_ptokToken = ptok;
  psnLatent->AddChild(ParseArgumentList().release());
  Expect(sccIsToken(Advance(), TID_OP_BR_CURLY_OPEN), "'{' expected after the argument list.");
  // This array and the three tables below share one index, so their order must agree: "Run" is
  // found at index 1, which selects abSeen[1], the matching error text and SNK_LATENT_RUN.
  BOOL abSeen[3] = {FALSE, FALSE, FALSE};
  static const char* const _astrParts[3] = {"Begin", "Run", "Abort"};
  static const char* const _astrTwice[3] = {"multiple 'Begin' parts in a latent.",
                                            "multiple 'Run' parts in a latent.",
                                            "multiple 'Abort' parts in a latent."};
  static const ESyntaxNodeKind _aeKinds[3] = {SNK_LATENT_BEGIN, SNK_LATENT_RUN, SNK_LATENT_ABORT};
  // The first token that is not an identifier ends the list, so a latent with no parts is
  // accepted. Children are added in written order and missing parts leave no placeholder, so a
  // part has to be found by its kind, not its position.
  for (ptok = Advance(); sccIsIdentifier(ptok); ptok = Advance()) {
    INDEX iPart = 0;
    while (iPart < 3 && strCompareS(ptok->tk_strText, _astrParts[iPart]) != 0) iPart++;
    // The search above stops at 3 when no name matches, so this test must come before iPart is
    // used as an index.
    if (iPart == 3) RaiseSyntaxError("'Begin', 'Run' or 'Abort' expected in latent.");
    if (abSeen[iPart]) RaiseSyntaxError(_astrTwice[iPart]);
    abSeen[iPart] = TRUE;
    CSyntaxNodePtr psnPart = sccNewNode(_aeKinds[iPart], ptok);
    // Moves from the part's name to the start of its block, where ParseBlock expects to begin.
    Advance();
    psnPart->AddChild(ParseBlock().release());
    psnLatent->AddChild(psnPart.release());
  }
  return psnLatent;
}

// Entered on "enum"; leaves the current token on the ";" after it. An entry's editor block
// follows the comma after the entry; values are plain integer constants.
CSyntaxNodePtr CScriptCompiler::ParseEnum() {
  CToken* ptok = Advance();
  CSyntaxNodePtr psnEnum = sccNewNode(SNK_ENUM, ptok);
  Expect(sccIsIdentifier(ptok), "type name expected after 'enum'.");
  ptok = Advance();
  // Created for every enumeration and placed in front of the entries. Its token stays null when no
  // bitfield type is written, so child 0 is the bitfield node either way and the entries start at
  // child 1.
  CSyntaxNodePtr psnBitfield = sccNewNode(SNK_ENUM_BITFIELD, nullptr);
  if (sccIsUnderscore(ptok)) {
    Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "'(' expected in the meta tag");
    ptok = Advance();
    Expect(sccIsToken(ptok, TID_KWD_BFLAGS) || sccIsToken(ptok, TID_KWD_WFLAGS) ||
               sccIsToken(ptok, TID_KWD_LFLAGS),
           "bitfield type expected after '('.");
    psnBitfield->stn_ptokToken = ptok;
    Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED), "')' expected after bitfield type.");
    Advance();
  }
  psnEnum->AddChildAtFront(psnBitfield.release());
  Expect(sccIsToken(Current(), TID_OP_BR_CURLY_OPEN), "'{' expected after 'enum' type name.");

  // The loop has no step of its own, because each turn leaves ptok on the next entry or on the
  // "}". Null ends it too and is told apart below.
  for (ptok = Advance(); ptok != nullptr && ptok->tk_iKind != TID_OP_BR_CURLY_CLOSED;) {
    Expect(sccIsIdentifier(ptok), "enum entry name expected in entry list.");
    CSyntaxNode* psnEntry = new CSyntaxNode(SNK_ENUM_ENTRY, ptok);
    psnEnum->AddChild(psnEntry);
    ptok = Advance();
    if (sccIsToken(ptok, TID_OP_ASSIGN)) {
      ptok = Advance();
      Expect(sccIsInteger(ptok), "enum initializer must be constant integer.");
      // The initializer goes to the front of the entry's children as an SNK_OPERATOR holding the
      // integer token. An entry without "=" gets no such child; no running value is worked out
      // here.
      psnEntry->AddChildAtFront(new CSyntaxNode(SNK_OPERATOR, ptok));
      ptok = Advance();
    }
    // A comma before the "}" is allowed. It is even required when the last entry has an editor
    // block, because the block is only looked for after the comma: "A = 4, _("First") B" gives A
    // the children 4 and "First", and B comes next.
    if (sccIsToken(ptok, TID_OP_COMMA)) {
      ptok = Advance();
    } else if (!sccIsToken(ptok, TID_OP_BR_CURLY_CLOSED)) {
      RaiseSyntaxError("missing ',' or '}' after enum entry.");
    }
    if (sccIsUnderscore(ptok)) {
      ParseEditorBlock(psnEntry);
      ptok = Current();
    }
  }
  if (ptok == nullptr) {
    // These two errors are reported, not raised, so the enumeration is still returned and added to
    // the tree. A throw would discard it and make ParseSource skip to the next ";".
    ReportSyntaxError("missing '}' after enum declaration.");
  } else {
    ptok = Advance();
    if (ptok != nullptr && ptok->tk_iKind != TID_OP_SEMICOLON) {
      ReportSyntaxError("';' exxpected at the end of struct declaration");
    }
  }
  return psnEnum;
}

// Entered on "entityclass"; leaves the current token on ";".
CSyntaxNodePtr CScriptCompiler::ParseEntityClass() {
  CSyntaxNodePtr psnClass = sccNewNode(SNK_ENTITY_CLASS, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_OPEN), "open bracket expected after 'entityclass'.");
  CToken* ptok = Advance();
  Expect(sccIsInteger(ptok), "entity class ID expected in 'entityclass'.");
  // The three children are told apart by position: ID, entity class name, properties class name.
  // The last two share the kind SNK_IDENTIFIER, so their order must not change.
  psnClass->AddChild(new CSyntaxNode(SNK_CONSTANT, ptok));
  Expect(sccIsToken(Advance(), TID_OP_COMMA), "',' expected after the class ID in 'entityclass'.");
  ptok = Advance();
  Expect(sccIsIdentifier(ptok), "entity class name expected in 'entityclass'.");
  psnClass->AddChild(new CSyntaxNode(SNK_IDENTIFIER, ptok));
  Expect(sccIsToken(Advance(), TID_OP_COMMA), "',' expected after the entity class name in 'entityclass'.");
  ptok = Advance();
  Expect(sccIsIdentifier(ptok), "properties class name expected after 'entityclass'.");
  psnClass->AddChild(new CSyntaxNode(SNK_IDENTIFIER, ptok));
  Expect(sccIsToken(Advance(), TID_OP_BR_ROUND_CLOSED),
         "closed bracket expected after entity class declaration.");
  Expect(sccIsToken(Advance(), TID_OP_SEMICOLON), "';' expected after entity class declaration.");
  return psnClass;
}

// Entered on "components"; leaves the current token on the closing "}".
CSyntaxNodePtr CScriptCompiler::ParseComponents() {
  CSyntaxNodePtr psnComponents = sccNewNode(SNK_COMPONENTS, Current());
  Expect(sccIsToken(Advance(), TID_OP_BR_CURLY_OPEN), "'{' expected after 'components'.");
  CToken* ptok = Advance();
  // Each turn reads one entry of the form Type Name = "file"; and an empty list is accepted. The
  // component node carries the type as its token, with the name and then the file as children.
  while (!sccIsToken(ptok, TID_OP_BR_CURLY_CLOSED)) {
    Expect(sccIsIdentifier(ptok), "component type expected in the component list.");
    CSyntaxNode* psnComponent = new CSyntaxNode(SNK_COMPONENT, ptok);
    // Attached before the rest of the entry is checked, so the list already owns the node if one
    // of the following tests fails.
    psnComponents->AddChild(psnComponent);
    ptok = Advance();
    Expect(sccIsIdentifier(ptok), "component name expected after component type in the component list.");
    psnComponent->AddChild(new CSyntaxNode(SNK_IDENTIFIER, ptok));
    Expect(sccIsToken(Advance(), TID_OP_ASSIGN), "'=' expected after component name in the component list.");
    ptok = Advance();
    Expect(sccIsString(ptok), "component file name expected after component name in the component list.");
    psnComponent->AddChild(new CSyntaxNode(SNK_CONSTANT, ptok));
    Expect(sccIsToken(Advance(), TID_OP_SEMICOLON), "';' expected after component.");
    ptok = Advance();
  }
  return psnComponents;
}

}  // namespace DrovaneEngine
