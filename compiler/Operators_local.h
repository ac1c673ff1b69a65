// Internal steps of conversions, assignments, operators, member access and operator functions,
// shared by compiler/Conversions*.cpp, compiler/Operators*.cpp and compiler/GlobalSymbols.cpp.
#pragma once

#include "compiler/CodeGen.h"
#include "compiler/OperatorTable.h"

namespace DrovaneEngine {

// Simple-type indexes: the columns of the opcode tables (positions in scc_apdtSimpleTypes).
enum : INDEX {
  SST_DOUBLE = 0,
  SST_FLOAT = 1,
  SST_ULONG = 2,
  SST_SLONG = 3,
  SST_UWORD = 4,
  SST_SWORD = 5,
  SST_UBYTE = 6,
  SST_SBYTE = 7,
  SST_CSTRING = 8,
  SST_IDENT = 9,
};

// Cells of the operator table that are no opcode.
constexpr SLONG SCC_OPCODE_NONE = -1;         // "-": the operation does not exist for the type
constexpr SLONG SCC_OPCODE_PASSTHROUGH = -2;  // "none": no instruction, the operand is the result
// Rows of the operator table: operator indexes 0..36.
constexpr INDEX SCC_OPERATOR_ROWS = 37;

// The operator table's cell for an operator index and a column; SCC_OPCODE_NONE outside it.
SLONG sccGetOperatorOpcode(INDEX iOperator, INDEX iColumn);
// The operator index of an operator node (its table entry, else a lookup by its token); -1 when
// the node is no operator.
INDEX sccGetNodeOperator(CSyntaxNode* psn);
BOOL sccIsComparisonOperator(INDEX iOperator);
BOOL sccIsAssignmentOperator(INDEX iOperator);

// ---- Types ----
// The type's target (pointer, reference, handle, smart pointer, array element), typedefs
// skipped; null when it has none or it does not resolve.
CDataType* sccGetTargetType(CDataType* pdt);
BOOL sccIsKind(CDataType* pdt, INDEX iKind);
BOOL sccIsPointerOrSmart(CDataType* pdt);
// The simple-type index with an enumeration counted as ULONG (the operator tables' column).
INDEX sccGetOperatorColumn(CDataType* pdt);
// The text a message quotes for a type ("" for none).
const char* sccTypeName(CDataType* pdt);
// The class "CResource"; resource checks fail while it is not registered.
BOOL sccIsResourceType(CDataType* pdt);

// ---- Operands ----
// A temporary of the type; a CString temporary is constructed.
INDEX sccAddResultTemporary(CDataType* pdt);
// A new descriptor {kind, value, type} (it also takes a frame slot of the type's size).
INDEX sccAddAlias(SLONG slKind, SLONG slValue, CDataType* pdt);
// The value a reference operand refers to, as an operand of the referenced type (a reference
// local read through its frame offset, a reference argument through its address); any other
// operand unchanged.
INDEX sccReadThroughReference(INDEX iOperand);
// A pointer operand that the machine can read as a value: a pointer held in a 16-bit pointer
// local (kinds 10, 14, which denote the pointee) is loaded with OP_LADDR into a temporary.
INDEX sccLoadPointerLocal(INDEX iOperand);
// An operand holding the 4-byte integer operand widened to a pointer's P bytes: a constant
// becomes a P-byte constant, anything else a zero-extended pointer temporary.
INDEX sccWidenToPointer(INDEX iOperand);
// Moves a value into a slot of the destination's width: P bytes with the machine's 8-byte move
// (a 4-byte integer source zero-extended), 4, 2 or 1 bytes with the integer moves.
void sccEmitMove(INDEX iDestination, INDEX iSource);
// Loads a P-byte value into an operand whose two 4-byte halves are addressable (a frame slot
// or a constant); returns it.
INDEX sccMakeHalvesAddressable(INDEX iOperand);
// Compares two P-byte values (pointers) fully: iResult (SLONG) = left op right, unsigned.
void sccEmitWideComparison(INDEX iOperator, INDEX iResult, INDEX iLeft, INDEX iRight);
// A P-byte constant whose low four bytes hold slLow and the rest zeros (two SLONG constants
// that lie one after the other in the constant area); the operand addresses the first.
INDEX sccMakeWideConstant(SLONG slLow);

// ---- Assignment cases (node, left, right, left type, right type) ----
void sccAssignRaw(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight);
void sccAssignArrayToPointer(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                             CDataType* pdtRight);
void sccAssignHandleToPointer(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                              CDataType* pdtRight);
void sccAssignPointerToHandle(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                              CDataType* pdtRight);
void sccAssignPointer(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight);
void sccAssignSmartPointer(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft,
                           CDataType* pdtRight);
void sccAssignHandle(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight);
void sccAssignEnum(CSyntaxNode* psn, INDEX iLeft, INDEX& iRight, CDataType* pdtLeft, CDataType* pdtRight);
void sccAssignSimple(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, CDataType* pdtLeft, CDataType* pdtRight);

void sccEmitRuntimeTypeCheck(CDataType* pdtTarget, INDEX iTarget, CDataType* pdtSource, INDEX iSource);

// ---- Operators ----
// Converts one of two operands of different simple types in place; returns the converted
// operand (-1 when the types are equal).
INDEX sccUnifyOperandTypes(INDEX& iLeft, INDEX& iRight);
INDEX sccEmitPointerDifference(CSyntaxNode* psn, INDEX iLeft, INDEX iRight, INDEX iOperator, BOOL bSmart);
// iPointer and iOther keep the source order: bPointerLeft tells on which side the pointer stood.
INDEX sccEmitPointerComparison(CSyntaxNode* psn, INDEX iPointer, INDEX iOther, INDEX iOperator,
                               BOOL bPointerLeft);

// ---- Members and operator functions ----
// The object pointer of a member access's left operand (a pointer temporary) and its class.
INDEX sccMakeObjectPointer(INDEX iLeft, CDataType_Struct*& pdtClass);
INDEX sccAccessMember(INDEX iObjectPointer, const CDataType_StructMember* pdtsm);
INDEX sccAccessMemberFunction(INDEX iObjectPointer, SLONG slObjectKind, CDataInstance* pdiFunction,
                              INDEX* piObject);
// The data instance "<class>::<name>" of a member function in the class or its base chain.
CDataInstance* sccFindMemberFunction(CDataType_Struct* pdtClass, const char* strName);
void sccCallBinaryOperatorFunction(CSyntaxNode* psn, INDEX& iResult, INDEX iLeft, INDEX iRight);
void sccCallUnaryOperatorFunction(CSyntaxNode* psn, INDEX iResult, INDEX iOperand);
void sccMatchOperatorArgument(CSyntaxNode* psn, CDataType* pdtOperand, CDataType* pdtParameter,
                              INDEX& iOperand);
// The function word of an operator token ("operatorAdd"); "" for a token without one.
const char* sccGetOperatorFunctionWord(SLONG slToken);

}  // namespace DrovaneEngine
