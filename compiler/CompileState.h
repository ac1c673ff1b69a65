// The compile state that every pass of the script compiler shares, and the one way compile
// errors are reported.
#pragma once

#include "Core/Containers.h"
#include "Core/Format.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "world/machine/CompilerService.h"

namespace DrovaneEngine {

class CDataInstance;
class CDataType;
class CScriptCompiler;
class CSyntaxNode;
class CToken;

// The kinds of a queued body (pfb_iKind).
enum : INDEX {
  PFB_FUNCTION = 0,
  PFB_CONSTRUCTOR = 1,
  PFB_DESTRUCTOR = 2,
  PFB_STATE = 3,
  PFB_LATENT_PART = 4,
};

// One function body waiting for the code-generation pass, in queue order.
struct PendingFunctionBody {
  CDataInstance* pfb_pdinFunction = nullptr;  // its address field receives the body's code address
  CSyntaxNode* pfb_pnBody = nullptr;          // the block to compile; owned by the tree
  INDEX pfb_iKind = -1;                       // PFB_*
  INDEX pfb_iSourceFile = -1;                 // scc_iCurrentFile when the body was queued
};

// A 'break' or 'continue' whose jump waits for the end of its loop or switch.
struct PendingJump {
  INDEX pj_iKind = 0;              // 0 'break', 1 'continue'
  SLONG pj_slAddress = 0;          // code address of the jump's placeholder
  CToken* pj_ptokToken = nullptr;  // the statement's keyword
};

constexpr INDEX SCC_SIMPLE_TYPES = 10;

extern CScriptCompiler* scc_pscCompiler;  // owned by the Compiler service; null while it is stopped
extern BOOL scc_bCompileOK;               // cleared by every reported error; the compile's result
extern INDEX scc_iCurrentFile;            // index into the module's source files; -1 for none
extern INDEX scc_iCurrentLine;            // line of the node being compiled; -1 for none
// DOUBLE, FLOAT, ULONG, SLONG, UWORD, SWORD, UBYTE, SBYTE, CString, IDENT: the simple-type
// index of a type is its position here.
extern CDataType* scc_apdtSimpleTypes[SCC_SIMPLE_TYPES];
extern CDataType* scc_pdtCurrentClass;  // class whose member scope is open during body generation
extern CString scc_strCurrentFunction;  // function whose declaration is compiled; "" outside one
extern INDEX scc_iReturnValue;          // operand of the current function's return-value slot
extern INDEX scc_iFunctionScope;        // scope depth of the current function's primary scope
extern INDEX scc_iStateBodyScope;       // scope depth of the state body being compiled; -1 outside one
extern BOOL scc_bReturnInPrimaryScope;  // a 'return' was compiled in the primary scope
extern CString scc_strReturnValue;      // "#ReturnValue"
extern CString scc_strLabelStateStart;  // "#LabelStateStart"
extern CStaticStackArray<PendingFunctionBody> scc_apfbPendingBodies;
extern CStaticStackArray<PendingJump> scc_apjPendingJumps;
extern CStaticStackArray<INDEX> scc_aiLoopScopes;
// The names of the sources of the current compile, in the module's order: the file names of
// error lines (sccRaiseError). Empty for a compiled text.
extern CStringArray scc_astrSourceFiles;
// Element types of "Handle" and "Ptr" types being parsed; 0 between type parses.
extern INDEX scc_ctTemplateNesting;

// Fills scc_apdtSimpleTypes from the base library's types.
void sccInitSimpleTypes();

// Fails the compile with a finished message: clears scc_bCompileOK, prints
// "<file>(<line>) : error : <text>\n" (or "unknown file(0) : error : <text>\n" while no line is
// known) when reports are on, and throws that line as a CSimpleException.
[[noreturn]] void sccRaiseError(const char* strText);

// Formats a message (numbered placeholders, "q" quotes names) and raises it.
[[noreturn]] void sccReportErrorV(const char* strFormat, const CFormatArgs& args);
template <class... A>
[[noreturn]] void sccReportError(const char* strFormat, const A&... args) {
  CORE_FORMAT_ARGS(fas, args);
  sccReportErrorV(strFormat, fas);
}

}  // namespace DrovaneEngine
