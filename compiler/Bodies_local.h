// Internal helpers of body generation and statement compilation: the parts of a body, the forms
// of object construction, jump placeholders and the statements that the dispatcher calls.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"
#include "compiler/CodeGen.h"
#include "compiler/SymbolTable.h"

namespace DrovaneEngine {

class CSyntaxNode;
class CToken;

// ---- Body parts ----
void sccEmitFunctionPrologue(CDataType* pdtFunction, PendingFunctionBody& pfb);
void sccFinishFunctionBody(CDataType* pdtFunction, PendingFunctionBody& pfb);
// Zero-fills, types and binds the class part of 'this'; a constructor also constructs the members.
void sccEmitConstructorPrologue(CDataType_Struct* pdtClass, PendingFunctionBody& pfb);
void sccEmitStatePrologue(CDataType_ScriptState* pdtState, PendingFunctionBody& pfb);
void sccPatchStateLabels(CDataType_ScriptState* pdtState);

// ---- Construction forms ----
void sccEmitExternConstruction(CDataType* pdtType, INDEX iObject, SLONG ctObjects, INDEX iMode);
void sccEmitScriptConstruction(CDataType* pdtClass, INDEX iObject, INDEX iMode);
void sccEmitArrayConstruction(CDataType* pdtElement, INDEX iArray, SLONG ctElements, INDEX iMode);

// The owner of a function, latent or state type; null for other kinds or no owner.
CDataType* sccGetFunctionOwner(CDataType* pdtFunction);
// The class code of this kind runs for: the owner, or the owner's owner for a latent or state.
CDataType* sccGetOwningClass(CDataType* pdtFunction);
// Binds a name to a pointer-to-class operand of kind 10 or 14 in the 'this' slot.
INDEX sccBindObjectSlot(const char* strName, CDataType* pdtClass, SLONG slKind);

// ---- Jumps ----
// Emits, at slAt, a jump or branch whose last operand is the SLONG displacement constant from
// the end of the instruction to slTarget; a condition operand (or -1 for OP_JUMP) comes first,
// forced to the 16-bit frame form when bForce16. When slAt is an earlier placeholder the code
// address returns to where it was.
void sccEmitJumpAt(SLONG slAt, UWORD uwOpcode, INDEX iCondition, BOOL bForce16, SLONG slTarget);
// Bytes the placeholder of such an instruction must reserve behind its 4-byte header.
SLONG sccGetJumpOperandsSize(INDEX iCondition, BOOL bForce16);
// A placeholder of opcode 252 with ctBytes operand bytes; returns its address.
SLONG sccEmitPlaceholder(SLONG ctBytes);

// ---- Statements ----
void sccCompileFor(CSyntaxNode* psn);
void sccCompileWhile(CSyntaxNode* psn);
void sccCompileDoWhile(CSyntaxNode* psn);
void sccCompileSwitch(CSyntaxNode* psn);
void sccEmitLoopJump(INDEX iKind, CToken* ptok);
void sccCompileReturn(CSyntaxNode* psn);
void sccCompileGotoState(CSyntaxNode* psn);
void sccCompileSleep(CSyntaxNode* psn);
void sccCompileLabel(CSyntaxNode* psn);
void sccCompileDelete(CSyntaxNode* psn);
void sccCompileCopy(CSyntaxNode* psn);
BOOL sccCanCopy(CDataType* pdtDestination, CDataType* pdtSource);
void sccCompilePrint(CSyntaxNode* psn);
void sccCompileProfile(CSyntaxNode* psn);
void sccEmitBreakpoint();

// Opcode 252 has no handler; placeholders use it and are always overwritten.
constexpr UWORD SCC_OP_PLACEHOLDER = 252;

}  // namespace DrovaneEngine
