// The script compiler's state object CScriptCompiler with its parser, the Compiler service that
// owns it, and the parse stage of a compile.
#pragma once

#include <memory>

#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Lexer.h"
#include "Core/Service.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "compiler/CompileState.h"
#include "compiler/SymbolTable.h"
#include "compiler/SyntaxTree.h"

namespace DrovaneEngine {

class CStream;

// The deepest nesting of statements, blocks and expressions the parser accepts, counted as the
// depth of the syntax tree it would build. Deeper sources get an error instead of unbounded
// recursion here and in every pass that walks the tree.
constexpr INDEX SCC_MAX_NESTING = 512;

// Thrown (after being reported) when a source nests deeper than SCC_MAX_NESTING. Block recovery
// lets it pass, so the top level of the source skips past the construct.
class CSccNestingException : public CSimpleException {
 public:
  using CSimpleException::CSimpleException;
};

typedef std::unique_ptr<CSyntaxNode> CSyntaxNodePtr;

class CScriptCompiler {
 public:
  CScriptCompiler();
  ~CScriptCompiler();
  CScriptCompiler(const CScriptCompiler&) = delete;
  CScriptCompiler& operator=(const CScriptCompiler&) = delete;

  // Deletes every parsed root with its tree and re-initialises the lexer (which releases every
  // token). The symbol table stays.
  void Reset();
  // Gives the stream's whole text to the lexer; throws CFileException on a read failure.
  void PrepareInput_t(CStream& strm);
  // Installs the script language's operator and keyword tables on the lexer.
  void SetLexerTables();

  // Parses the lexer's input into a new root appended to sc_apsnRoots. Errors are reported
  // as they are found and parsing goes on after them; the result is sc_bParseOK.
  BOOL ParseSource();

  // Declarations. Each returns the node it built; see the source for where each leaves the
  // current token, which matters to its caller.
  CSyntaxNodePtr ParseClass();
  CSyntaxNodePtr ParseVersion();
  CSyntaxNodePtr ParseBaseName();
  CSyntaxNodePtr ParseMemberVariable();
  CSyntaxNodePtr ParseMetaID();
  CSyntaxNodePtr ParseFunction();
  CSyntaxNodePtr ParseArgumentList();
  CSyntaxNodePtr ParseState();
  CSyntaxNodePtr ParseLatent();
  CSyntaxNodePtr ParseEnum();
  CSyntaxNodePtr ParseEntityClass();
  CSyntaxNodePtr ParseComponents();
  CSyntaxNodePtr ParseGroup();
  CSyntaxNodePtr ParseType();
  void ParseArrayDimensions(CSyntaxNode* psnName);
  CSyntaxNodePtr ParseFlags();
  CSyntaxNodePtr ParseBracketedName(ESyntaxNodeKind eKind, const char* strNoOpen, const char* strNoName,
                                    const char* strNoClose);
  CSyntaxNodePtr ParseAlias();
  CSyntaxNodePtr ParseContext();
  void ParseEditorBlock(CSyntaxNode* psnTarget);

  // Statements.
  CSyntaxNodePtr ParseStatement();  // null at "}"
  CSyntaxNodePtr ParseBlock();
  CSyntaxNodePtr ParseVariable();

  // Expressions. The height, when asked for, is that of the returned subtree.
  CSyntaxNodePtr ParseExpression(SLONG slMinPrecedence, INDEX* pctHeight = nullptr);
  CSyntaxNodePtr ParseOperand(INDEX* pctHeight = nullptr);
  CSyntaxNodePtr ParseCallArguments(INDEX* pctHeight = nullptr);
  CSyntaxNodePtr ParseCast(INDEX* pctHeight = nullptr);
  CSyntaxNodePtr ParseIdent();

  // Parser fields.
  BOOL sc_bParseOK = TRUE;                       // cleared by every syntax error of the current source
  BOOL sc_bInStateCode = FALSE;                  // a state's code block is parsed: labels are allowed
  CString sc_strCurrentState;                    // the state being declared; "" outside one
  CLexer* sc_pLexer;                             // owned; never null
  CStaticStackArray<CSyntaxNode*> sc_apsnRoots;  // owned; one root per parsed source
  CSymbolTable sc_symSymbols;
  INDEX sc_ctNesting = 0;  // depth of the statements, blocks and expressions being parsed

 private:
  friend class CSccNestingGuard;

  // Statement routines, entered on their keyword.
  CSyntaxNodePtr ParseIf();
  CSyntaxNodePtr ParseWhile();
  CSyntaxNodePtr ParseDo();
  CSyntaxNodePtr ParseFor();
  CSyntaxNodePtr ParseSwitch();
  CSyntaxNodePtr ParseReturn();
  CSyntaxNodePtr ParseSimpleStatement(const char* strMissingSemicolon);
  CSyntaxNodePtr ParseSleep();
  CSyntaxNodePtr ParseGotoState();
  CSyntaxNodePtr ParseMemDelete();
  CSyntaxNodePtr ParseCopy();
  CSyntaxNodePtr ParsePrint();
  CSyntaxNodePtr ParseProfile();
  CSyntaxNodePtr ParseVMTrace();
  CSyntaxNodePtr ParseVMBreak();
  CSyntaxNodePtr ParseExpressionStatement();

  // The lexer, with its errors reported as syntax errors.
  CToken* Current() { return sc_pLexer->GetCurrentToken_t(); }
  CToken* Advance();
  // Syntax errors: printed as "<file>(<line>) : error : <message>" and clearing sc_bParseOK.
  // Raise throws the line; Report (a soft error) lets parsing go on from the current token.
  [[noreturn]] void RaiseSyntaxError(const char* strMessage);
  void ReportSyntaxError(const char* strMessage);
  CString FormatSyntaxError(const char* strMessage);
  void Expect(BOOL bOK, const char* strMessage) {
    if (!bOK) RaiseSyntaxError(strMessage);
  }
  [[noreturn]] void RaiseNestingError();
  // Fails with the nesting error when a subtree of this height at the current depth would make
  // the tree too deep.
  void CheckHeight(INDEX ctHeight) {
    if (sc_ctNesting + ctHeight > SCC_MAX_NESTING) RaiseNestingError();
  }
};

// The Compiler service: "Service.Compiler" of "Group.Application", run level 10, priority 100,
// automatic start. Its start creates scc_pscCompiler, its stop deletes it.
extern CService _svc_Compiler;
void sccStartCompilerService();
void sccStopCompilerService();

// The parse stage of a compile (the entry points that generate code call these):
// - of a module's sources: empties the pending bodies, resets the compiler, then parses each
//   file in order (all of them, whatever the earlier ones gave), folding each result into
//   scc_bCompileOK and tracing "\n\nCode generation skipped: errors in parsing\n" for each
//   failing file. A file that cannot be opened is raised as a compile error (sccRaiseError).
//   Returns scc_bCompileOK;
// - of a text: resets the compiler, gives the text to the lexer through a memory stream and
//   parses it; scc_bCompileOK becomes the result. A stream failure prints its description and
//   gives FALSE.
// Both need the Compiler service running; without it they log a guard breach and give FALSE.
BOOL sccParseSourceFiles(const CStringArray& astrFiles);
BOOL sccParseSourceText(const CString& strText);

}  // namespace DrovaneEngine
