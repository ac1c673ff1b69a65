// Code generation: function bodies and object lifetime, statements, expressions and calls,
// conversions and assignment, operators and member access, and the names every compile starts
// with. Everything emits at cdc_slCurrentAddress of the module being compiled.
#pragma once

#include <initializer_list>

#include "Core/MetaData.h"
#include "Core/Types.h"
#include "compiler/CompileState.h"
#include "world/machine/Opcodes.h"

namespace DrovaneEngine {

class CSyntaxNode;
class CToken;

// ---- Emitting ----
// Emits one instruction: the opcode, then each operand by its descriptor.
void sccEmit(UWORD uwOpcode, std::initializer_list<INDEX> aiOperands);

// ---- Bodies and object lifetime ----
extern CDataType* scc_pdtCurrentState;   // the state whose body is generated; null otherwise
extern CDataType* scc_pdtCurrentLatent;  // the latent whose part is generated; null otherwise
extern INDEX scc_ctEarlyOutDepth;        // short-circuit right operands being compiled

void sccGenerateFunctionBody(PendingFunctionBody& pfb);
void sccOpenClassScope(const CTypeID& tiClass);
// Constructs (iMode 0) or destructs (1) the object of the operand, or every element of a fixed
// array.
void sccEmitConstruction(const CTypeID& tiType, INDEX iObject, INDEX iMode);
// A new ULONG temporary retyped as the 'this' slot (kind 10 at VM_FRAME_THIS).
INDEX sccMakeThisOperand();
// The frame of a compiled text's top-level code (a console line): it is entered like a
// function's, so its locals and temporaries lie below what its calls push. Begin emits the
// entry's placeholder at the current address and starts the frame at offset 0; End writes the
// frame's opening there and ends the code with the return, which reaches the OP_END at 0.
SLONG sccBeginTopLevelFrame();
void sccEndTopLevelFrame(SLONG slEntry);

// ---- Statements ----
void sccCompileStatement(CSyntaxNode* psn);
void sccCompileBlock(CSyntaxNode* psn);
void sccCompileVariableDeclaration(CSyntaxNode* psn);
void sccCompileTrace(CSyntaxNode* psn);
void sccEmitScopeDestructors(INDEX iDepth, BOOL bArguments = TRUE);
void sccEmitLatentReturn();
void sccEmitPush(INDEX iOperand);
void sccEmitPop(INDEX iOperand);
BOOL sccIsInStateBody();
// Destructors of everything the state body's frame holds, before code that leaves the frame.
void sccEmitStateFrameDestructors();
// Adds a label of the current state at the current address, where state code resumes after a
// pause (sleep, yield, a latent call), and emits the placeholder of its OP_STATE_ENTER. The
// scope's declarations die there. Gives the label's index; -1 outside a state.
INDEX sccAddResumptionLabel();
void sccDeclareStateVariables(CDataType_ScriptState* pdtState);

// ---- Expressions and calls ----
// The operand of the expression; -1 when a sub-expression gave none without an error. The
// object of a member-function access is stored through piObject when given.
INDEX sccCompileExpression(CSyntaxNode* psn, INDEX* piObject = nullptr);
INDEX sccCompileCall(CSyntaxNode* psnCall);
void sccCompileInitialization(CSyntaxNode* psnDeclaration);
void sccCompileIf(CSyntaxNode* psnIf);
// Reports the error of an 'if' or loop condition that has no value for the branch to read.
void sccCheckBranchCondition(INDEX iCondition);
// Calls an engine method that is not in its class table (OP_CALL_EXTERN on the object); an
// instance that is script code (or none) logs a guard breach and fails the compile. The caller
// pushes the arguments and emits OP_CALL_EXIT.
void sccEmitExternMethodCall(INDEX iObject, CDataInstance* pdiFunction);

// ---- Conversions, assignment, addresses ----
BOOL sccIsLvalue(INDEX iOperand);
// The conversion table: the opcode that moves a value of simple type iFrom into iTo; -1 none.
INDEX sccGetConversionOpcode(INDEX iFrom, INDEX iTo);
void sccEmitAssignment(CSyntaxNode* psn, INDEX& iLeft, INDEX& iRight, BOOL bInitialising);
INDEX sccConvertOperand(CDataType* pdtTarget, INDEX& iOperand);
INDEX sccConvertToOperandType(INDEX iTarget, INDEX& iOperand);
INDEX sccEmitDereference(CSyntaxNode* psn, INDEX iOperand, CDataType* pdtPointer);
INDEX sccEmitPointerToOperand(INDEX iOperand, CDataType* pdtType);
INDEX sccEmitAddressOf(INDEX iOperand);
INDEX sccEmitHandleCompareValue(INDEX iOperand);

// ---- Operators, member access, globals ----
void sccEmitInfixOperation(CSyntaxNode* psn, INDEX& iResult, INDEX iLeft, INDEX iRight);
// When the instruction just emitted is the simple operation that made iTemporary and the value
// would be copied with the same-width move iMoveOpcode, emits the operation again over itself
// with iDestination (a frame slot) as its result and returns TRUE, so the copy is not needed;
// FALSE, with nothing changed, otherwise.
BOOL sccRetargetLastInfix(INDEX iTemporary, INDEX iDestination, INDEX iMoveOpcode);
void sccEmitCompoundAssignment(CSyntaxNode* psn, INDEX iLeft, INDEX iRight);
INDEX sccEmitPrefixOperation(CSyntaxNode* psn, INDEX iOperand);
void sccEmitIncrement(CSyntaxNode* psn, INDEX iOperand);
void sccEmitPostfixOperation(CSyntaxNode* psn, INDEX iResult, INDEX iOperand);
INDEX sccEmitPointerOperation(CSyntaxNode* psn, INDEX iLeft, INDEX iRight);
INDEX sccEmitHandleOperation(CSyntaxNode* psn, INDEX iLeft, INDEX iRight);
void sccEmitPointerCompoundAssignment(CSyntaxNode* psn, INDEX iLeft, INDEX iRight);
INDEX sccCompileMemberAccess(CSyntaxNode* psn, INDEX* piObject);
void sccDeclareGlobalSymbols();

}  // namespace DrovaneEngine
