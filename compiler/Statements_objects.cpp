// Statement compilation of objects, output and diagnostics: 'memDelete', 'copy', the print
// statements, 'vm_trace', 'vm_break', PROFILE, and the pushes and pops of call arguments.
#include "Core/Format.h"
#include "compiler/Bodies_local.h"
#include "compiler/Compiler.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// Compiles statements that act on objects or on the running machine into opcodes: deletion,
// copying, printing, tracing, breakpoints and profile samples, plus the stack moves for call
// arguments. Bad operands and types are raised through sccReportError, which does not return.
// Deletion and copying look for the class in the module first and among the linked classes second,
// and that choice picks the opcode. The stack moves keep vm_slStackPointer in step with what the
// emitted code will have pushed, and the profile statement uses it to size its call cleanup.
const char* TextOf(const CSyntaxNode* psn) {
  return psn != nullptr && psn->stn_ptokToken != nullptr ? psn->stn_ptokToken->tk_strText.c_str() : "";
}

const char* NameOf(CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : ""; }

// The class a pointer or handle points to, or the class itself; null for other kinds.
CDataType* CopiedClass(CDataType* pdt) {
  pdt = sccSkipTypedefs(pdt);
  if (pdt == nullptr) return nullptr;
  const INDEX iKind = pdt->GetKind();
  if (iKind == DTT_POINTER || iKind == DTT_HANDLE) {
    // The target may itself be a typedef, so it is stripped as well; without that, a pointer to
    // the alias and a pointer to the class could fail the identity test in sccCanCopy.
    return sccSkipTypedefs(sccResolveQuiet(static_cast<CDataType_Targeted*>(pdt)->GetTargetID()));
  }
  return iKind == DTT_STRUCT ? pdt : nullptr;
}

BOOL IsCopyable(CDataType* pdt) {
  const INDEX iKind = pdt->GetKind();
  return iKind == DTT_POINTER || iKind == DTT_HANDLE || iKind == DTT_STRUCT;
}

// The push (bPush) or pop opcode of a type's column; -1 for a type that moves by its size.
INDEX StackOpcodeOf(CDataType* pdt, BOOL bPush) {
  // Both tables are indexed by the column from sccGetSimpleTypeIndex, so their order must match it
  // and each other. Neighbouring columns may share an opcode: 2 and 3 both use OP_PUSH_L and
  // OP_POP_L.
  static const UWORD auwPush[SCC_SIMPLE_TYPES] = {OP_PUSH_D, OP_PUSH_F, OP_PUSH_L, OP_PUSH_L, OP_PUSH_W,
                                                  OP_PUSH_W, OP_PUSH_B, OP_PUSH_B, OP_PUSH_S, OP_PUSH_ID};
  static const UWORD auwPop[SCC_SIMPLE_TYPES] = {OP_POP_D, OP_POP_F, OP_POP_L, OP_POP_L, OP_POP_W,
                                                 OP_POP_W, OP_POP_B, OP_POP_B, OP_POP_S, OP_POP_ID};
  const INDEX iSimple = sccGetSimpleTypeIndex(pdt);
  if (iSimple >= 0 && iSimple < SCC_SIMPLE_TYPES) return bPush ? auwPush[iSimple] : auwPop[iSimple];
  // Only the push has an opcode of its own for smart pointers; a pop returns -1 and EmitStackMove
  // picks the opcode by size.
  if (bPush && pdt->GetKind() == DTT_SMARTPOINTER) return OP_PUSH_SP;
  return -1;
}

// Chooses the opcode by type first and by size second. A struct of 4 bytes is pushed with
// OP_PUSH_L; one of 12 bytes takes OP_PUSH_N with the constant 12 as second operand. An operand
// without a type emits nothing and leaves the stack count alone.
void EmitStackMove(INDEX iOperand, BOOL bPush) {
  CDataType* pdt = sccGetOperandType(iOperand);
  if (pdt == nullptr) return;
  const SLONG slSize = pdt->GetSize();
  const INDEX iOpcode = StackOpcodeOf(pdt, bPush);
  if (iOpcode >= 0) {
    sccEmit(UWORD(iOpcode), {iOperand});
  } else if (slSize == 1) {
    sccEmit(bPush ? OP_PUSH_B : OP_POP_B, {iOperand});
  } else if (slSize == 2) {
    sccEmit(bPush ? OP_PUSH_W : OP_POP_W, {iOperand});
  } else if (slSize == 4) {
    sccEmit(bPush ? OP_PUSH_L : OP_POP_L, {iOperand});
  } else if (slSize > 0) {
    sccEmit(bPush ? OP_PUSH_N : OP_POP_N, {iOperand, sccMakeSLONGConstant(slSize)});
  }
  // Tracks at compile time the depth the emitted code will reach: a 4-byte push adds 4 and its pop
  // takes 4 off. A push without its pop leaves the count raised until the caller restores it, as
  // sccCompileProfile does.
  vm_slStackPointer += bPush ? slSize : -slSize;
}

}  // namespace

// ---- Push and pop ----

void sccEmitPush(INDEX iOperand) { EmitStackMove(iOperand, TRUE); }
void sccEmitPop(INDEX iOperand) { EmitStackMove(iOperand, FALSE); }

// ---- Objects ----

void sccCompileDelete(CSyntaxNode* psn) {
  // 1. Finds the handle variable to delete.
  const char* strName = TextOf(psn->GetFirstChild());
  const INDEX iHandle = sccFindSymbolOperand(strName);
  if (iHandle < 0) sccReportError("Unknown identifier: '%1'.", strName);
  CDataType* pdtHandle = sccGetOperandType(iHandle);
  if (pdtHandle == nullptr || pdtHandle->GetKind() != DTT_HANDLE)
    sccReportError("'delete' must be used on a handle.");
  CDataType* pdtClass =
      sccSkipTypedefs(sccResolveQuiet(static_cast<CDataType_Handle*>(pdtHandle)->GetTargetID()));
  // 2. Refuses entities: they are deleted through their own method.
  CDataType* pdtEntity = mdFindByName("CEntity");
  if (pdtClass != nullptr && pdtEntity != nullptr && mdIsDerivedFrom(pdtClass, pdtEntity)) {
    sccReportError("'delete' not allowed on entity classes, use '.Delete()' method instead.");
  }
  // 3. Finds the class among the module's, else among the linked engine classes.
  const INDEX iModuleType = pdtClass != nullptr ? sccGetModuleTypeIndex(pdtClass) : -1;
  const INDEX iExternType = iModuleType == -1 && pdtClass != nullptr ? sccGetExternTypeIndex(pdtClass) : -1;
  // This also stops an unresolved class: with pdtClass null both indices stay -1, so the code
  // below can use pdtClass without a test.
  if (iModuleType == -1 && iExternType == -1) sccReportError("identifier data type is unknown.");
  // 4. Resolves the handle once, so that a dead handle is reported here.
  const INDEX iPointer = sccAddTemporary(sccPointerTypeOf(pdtClass));
  sccEmit(OP_LEA, {iPointer, iHandle});
  sccGetOperand(iPointer).cod_pdtType = pdtClass;
  sccGetOperand(iPointer).cod_slKind = SOK_POINTER_LOCAL;
  // 5. Emits the deletion.
  if (iModuleType != -1) {
    // The two opcodes take different numbers: a module class is given by its type offset, a linked
    // one by its extern index.
    sccEmit(OP_DELETE, {iHandle, sccMakeSLONGConstant(sccGetDataTypeOffset(pdtClass))});
  } else {
    sccEmit(OP_DELETE_EXTERN, {iHandle, sccMakeSLONGConstant(iExternType)});
  }
}

// Answers FALSE for a missing type or two different classes, but raises an error itself when a
// side is not a pointer, handle or struct. The three kinds mix freely: a handle to A copies into a
// struct A. The class must be the very same type, so a derived class does not copy into its base.
BOOL sccCanCopy(CDataType* pdtDestination, CDataType* pdtSource) {
  pdtDestination = sccSkipTypedefs(pdtDestination);
  pdtSource = sccSkipTypedefs(pdtSource);
  if (pdtDestination == nullptr || pdtSource == nullptr) return FALSE;
  if (!IsCopyable(pdtDestination)) {
    sccReportError("copy destination type is not a struct, pointer or a handle. Type is: %1",
                   NameOf(pdtDestination));
  }
  if (!IsCopyable(pdtSource)) {
    sccReportError("copy source type is not a struct, pointer or a handle. Type is: %1", NameOf(pdtSource));
  }
  CDataType* pdtClass = CopiedClass(pdtDestination);
  return pdtClass != nullptr && pdtClass == CopiedClass(pdtSource);
}

void sccCompileCopy(CSyntaxNode* psn) {
  CSyntaxNode* psnDestination = psn->GetChild(0);
  CSyntaxNode* psnSource = psn->GetChild(1);
  // The destination is compiled before the source, so its side effects come first at run time.
  const INDEX iDestination = psnDestination != nullptr ? sccCompileExpression(psnDestination) : -1;
  const INDEX iSource = psnSource != nullptr ? sccCompileExpression(psnSource) : -1;
  if (iDestination < 0 || iSource < 0) sccReportError("error in expression");
  CDataType* pdtDestination = sccGetOperandType(iDestination);
  CDataType* pdtSource = sccGetOperandType(iSource);
  if (!sccCanCopy(pdtDestination, pdtSource)) {
    sccReportError("can't copy object of type %1 to object of type %2.", strArg(NameOf(pdtSource), "q"),
                   strArg(NameOf(pdtDestination), "q"));
  }
  const INDEX iDestinationAddress = sccEmitAddressOf(iDestination);
  const INDEX iSourceAddress = sccEmitAddressOf(iSource);
  CDataType* pdtClass = CopiedClass(pdtSource);
  const INDEX iModuleType = sccGetModuleTypeIndex(pdtClass);
  if (iModuleType != -1) {
    sccEmit(OP_COPY, {iDestinationAddress, iSourceAddress, sccMakeSLONGConstant(iModuleType)});
    return;
  }
  const INDEX iExternType = sccGetExternTypeIndex(pdtClass);
  if (iExternType == -1) sccReportError("unknown data type: %1\n", strArg(NameOf(pdtClass), "q"));
  sccEmit(OP_COPY_EXTERN, {iDestinationAddress, iSourceAddress, sccMakeSLONGConstant(iExternType)});
}

// ---- Output and diagnostics ----

void sccCompilePrint(CSyntaxNode* psn) {
  SLONG slLevel;
  switch (psn->GetTokenID()) {
    case TID_KWD_CONLOG:
      slLevel = 0;
      break;
    case TID_KWD_CONINFO:
      slLevel = 1;
      break;
    case TID_KWD_CONTRACE:
      slLevel = 2;
      break;
    case TID_KWD_CONDEBUG:
      slLevel = 3;
      break;
    case TID_KWD_CONWARNING:
      slLevel = 4;
      break;
    case TID_KWD_CONERROR:
      slLevel = 5;
      break;
    default:
      sccReportError("Invalid statement.");
  }
  const INDEX iLevel = sccMakeSLONGConstant(slLevel);
  FOREACHCHILD(psn, itsn) {
    const INDEX iValue = sccCompileExpression(itsn);
    // An argument without a value ends the statement without its line end.
    if (iValue < 0) return;
    CDataType* pdt = sccGetOperandType(iValue);
    // A value field has no column looked up; it prints as column 3. The sum below needs the print
    // opcodes to follow each other in column order, so that column 3 gives OP_PRINT_D + 3.
    INDEX iSimple = pdt != nullptr && pdt->GetKind() == DTT_VALUEFIELD ? 3 : sccGetSimpleTypeIndex(pdt);
    if (iSimple < 0 || iSimple >= SCC_SIMPLE_TYPES) sccReportError("unsupported data type in 'print'.");
    sccEmit(UWORD(OP_PRINT_D + iSimple), {iValue, iLevel});
  }
  sccEmit(OP_PRINT_LN, {iLevel});
}

void sccCompileTrace(CSyntaxNode* psn) {
  const SLONG slKeyword = psn->GetTokenID();
  if (slKeyword != TID_KWD_VM_TRACEON && slKeyword != TID_KWD_VM_TRACEOFF)
    sccReportError("invalid vm_trace command.");
  const UWORD uwOpcode = slKeyword == TID_KWD_VM_TRACEON ? OP_TRACE_ON : OP_TRACE_OFF;
  CSyntaxNode* psnOption = psn->GetFirstChild();
  switch (psnOption != nullptr ? psnOption->GetTokenID() : -1) {
    case TID_KWD_VM_EXECUTE:
      sccEmit(uwOpcode, {sccMakeSLONGConstant(3)});
      return;
    case TID_KWD_VM_DECODE:
      sccEmit(uwOpcode, {sccMakeSLONGConstant(1)});
      return;
    // Accepted without emitting anything, so these options have no effect at run time.
    case TID_KWD_VM_COMPILE:
    case TID_KWD_VM_ENCODE:
      return;
    default:
      sccReportError("invalid trace type in vm_trace command.");
  }
}

void sccEmitBreakpoint() { sccEmit(OP_BREAK, {}); }

// The type, the method and its link index are looked up before the sample is declared, so a
// missing one leaves no half-made local or code behind.
void sccCompileProfile(CSyntaxNode* psn) {
  // 1. Finds the sample type and its method.
  CDataType* pdtSample = sccFindDataType("CProfileSampleManual");
  if (pdtSample == nullptr) {
    sccReportError(
        "Unable to generate code for PROFILE because is \"CProfileSampleManual\" an unknown type.");
  }
  CDataInstance* pdiSetName = sccFindDataInstance("CProfileSampleManual::SetSectionName");
  if (pdiSetName == nullptr) {
    sccReportError(
        "Unable to generate code for PROFILE because is \"CProfileSampleManual::SetSectionName\" an unknown "
        "function.");
  }
  CScriptModule* pmod = sccGetCurrentModule();
  if (pmod != nullptr) {
    pmod->MarkUsedType(pdtSample);
    pmod->MarkUsedInstance(pdiSetName);
  }
  const INDEX iLink = sccGetExternInstanceIndex(pdiSetName);
  if (iLink == -1) {
    sccReportError(
        "Unable to generate code for PROFILE because is \"CProfileSampleManual::SetSectionName\" an unknown "
        "function.");
  }
  // 2. Declares the sample as a local, which lives until its scope ends.
  const CString strSection = TextOf(psn);
  const INDEX iText = sccAddConstant(SCK_STRING, strSection.c_str());
  // The prefix keeps this local apart from a script variable named like the section: for a section
  // Render the local is "#PROFILE: Render".
  const CString strLocal = CString("#PROFILE: ") + strSection;
  sccDeclareName(strLocal.c_str());
  const INDEX iSample = sccDeclareLocal(strLocal.c_str(), SOK_LOCAL, pdtSample);
  sccEmitConstruction(CTypeID(pdtSample), iSample, 0);
  // 3. Calls SetSectionName(text) on it.
  const INDEX iPointer = sccEmitPointerToOperand(iText, md_pdtCString);
  // The byte count is measured, not assumed: from 16 to 20 gives slPushed 4, which OP_CALL_EXIT
  // receives after the call. The counter is then set back by hand, since sccEmitPush raised it and
  // no sccEmitPop follows.
  const SLONG slBeforePush = vm_slStackPointer;
  sccEmitPush(iPointer);
  const SLONG slPushed = vm_slStackPointer - slBeforePush;
  sccEmitExternMethodCall(iSample, pdiSetName);
  sccEmit(OP_CALL_EXIT, {sccMakeSLONGConstant(slPushed)});
  vm_slStackPointer = slBeforePush;
}

}  // namespace DrovaneEngine
