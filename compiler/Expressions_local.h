// Internal steps of the expression and call compiler: primary expressions, operators, the
// calling sequence and its call instructions, object creation, casts, arrays and components.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"
#include "compiler/CodeGen.h"

namespace DrovaneEngine {

class CSyntaxNode;

// Reserved instructions are written with opcode 252, which has no handler, and are always
// overwritten before the code can run.
constexpr UWORD SCC_EXPR_PLACEHOLDER = 252;

// ---- Expressions (Expressions.cpp) ----
// Handles calls, array accesses, casts, ident literals, 'memNew', 'clone' and component names.
// FALSE (iResult untouched) when the node is none of these.
BOOL sccCompilePrimaryExpression(CSyntaxNode* psn, INDEX& iResult);
INDEX sccCompileLiteral(CSyntaxNode* psn);
INDEX sccCompileIdentLiteral(CSyntaxNode* psn);
INDEX sccCompileBinary(CSyntaxNode* psn);
INDEX sccCompileAssignment(CSyntaxNode* psn, INDEX iLeft, INDEX iRight);
INDEX sccCompilePrefix(CSyntaxNode* psn);
INDEX sccCompilePostfix(CSyntaxNode* psn);
// Writes the two placeholders of "&&" or "||" (at slMove and slBranch) once the result X of
// the operation is known; the branch skips to the current address.
void sccPatchShortCircuit(CSyntaxNode* psn, SLONG slMove, SLONG slBranch, INDEX iResult, INDEX iLeft);

// ---- Calls (Expressions_calls.cpp) ----
// Compiles and converts the argument nodes (last argument first, as the function type stores
// them), then pushes them in that order. slStackStart receives the stack pointer before the
// first push; the result is the bytes pushed.
SLONG sccPushCallArguments(CSyntaxNode* psnArguments, CDataType_Function* pdtFunction, SLONG& slStackStart);
INDEX sccCompileLatentCall(CSyntaxNode* psnCall, CDataType_Function* pdtLatent);
// The call instruction of each case of the calling sequence.
void sccEmitGlobalCall(INDEX iFunction, CDataType_Function* pdtFunction, CSyntaxNode* psnCallee);
void sccEmitMethodCall(INDEX iObject, CDataType_Struct* pdtClass, INDEX iFunctionIndex,
                       CDataInstance* pdiFunction);
void sccEmitNativeCall(INDEX iObject, CDataType_Struct* pdtClass, INDEX iFunctionIndex,
                       const char* strFunction);
void sccEmitExternMethodCall(INDEX iObject, CDataInstance* pdiFunction);
// The class whose method the function is: its owner, a state's or latent's owner for their
// functions, the base for an adapter class; null for a global function.
CDataType_Struct* sccGetFunctionClass(CDataType_Function* pdtFunction);
// The function's own name without any "Class::" part.
CString sccGetFunctionShortName(CDataType_Function* pdtFunction);

// ---- Objects (Expressions_objects.cpp) ----
INDEX sccCompileNew(CSyntaxNode* psn);
INDEX sccCompileClone(CSyntaxNode* psn);
INDEX sccCompileCast(CSyntaxNode* psn);
INDEX sccCompileArrayAccess(CSyntaxNode* psn);
INDEX sccCompileComponentAccess(CSyntaxNode* psn);

// ---- Helpers ----
// The type of an operand; null for -1 or an operand without a type.
CDataType* sccExprOperandType(INDEX iOperand);
// Makes an SLONG constant and appends it to the instruction being emitted.
void sccEmitSLONGOperand(SLONG slValue);
// Appends the last operand of a jump or branch: an SLONG constant of the target minus the end
// of that 4-byte operand (the end of the instruction).
void sccEmitBranchTarget(SLONG slTarget);

}  // namespace DrovaneEngine
