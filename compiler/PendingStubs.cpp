// Weak stand-ins for the compiler functions whose real code is still being written. Each
// fails the compile with a clear error; a real definition anywhere in the library replaces it.
#include "compiler/CodeGen.h"
#include "compiler/Declarations.h"
#include "compiler/TypeModel.h"

namespace DrovaneEngine {

// Gives the linker a fallback body for a long row of compiler functions, so that the library links
// while some of them have no strong definition. Each weak body does one thing: it passes its own
// name to sccPendingNotBuilt, which puts it into the %1 of the message given to sccReportError.
// That call has to leave by an exception, as the helper is marked noreturn and sccCompileBlock
// catches CException around each statement. No stub reads its arguments, emits code or returns a
// value, so a caller never gets a made-up null or index from one.
[[noreturn]] static void sccPendingNotBuilt(const char* strName) {
  sccReportError("%1 is not available in this build.", strName);
}

// The body has no return statement although the function promises a pointer; that is legal because
// sccPendingNotBuilt is noreturn, so control never reaches the closing brace. sccCompileProfile
// tests this result for null to print its own PROFILE message; with the stub the compile stops
// earlier, with the stub's message.
[[gnu::weak]] CDataType* sccFindDataType(const char*) { sccPendingNotBuilt("sccFindDataType"); }
[[gnu::weak]] CDataType* sccFindDataTypeByIdent(IDENT) { sccPendingNotBuilt("sccFindDataTypeByIdent"); }
// A replacement has to keep the name, the namespace and the parameter types exactly, because these
// make up the C++ linker symbol. A definition taking a CString here would be a separate overload,
// and callers passing a const char* through this declaration would still reach the weak body.
[[gnu::weak]] CDataInstance* sccFindDataInstance(const char*) { sccPendingNotBuilt("sccFindDataInstance"); }
[[gnu::weak]] CDataInstance* sccFindDataInstanceByIdent(IDENT) { sccPendingNotBuilt("sccFindDataInstanceByIdent"); }
[[gnu::weak]] INDEX sccFindFunctionIndex(const char*, CDataType*) { sccPendingNotBuilt("sccFindFunctionIndex"); }
[[gnu::weak]] INDEX sccFindStateIndex(CDataType*, const char*) { sccPendingNotBuilt("sccFindStateIndex"); }
[[gnu::weak]] INDEX sccFindLatentIndex(CDataType*, const char*) { sccPendingNotBuilt("sccFindLatentIndex"); }
[[gnu::weak]] INDEX sccFindInstanceIndex(const char*, CDataInstance* const*, INDEX) { sccPendingNotBuilt("sccFindInstanceIndex"); }
// Callers read -1 as "not one of the module's types" and then try sccGetExternTypeIndex.
// sccCompileDelete and sccCompileCopy both compare with that exact value, so a replacement must
// not signal a miss with another negative number.
[[gnu::weak]] INDEX sccGetModuleTypeIndex(const CDataType*) { sccPendingNotBuilt("sccGetModuleTypeIndex"); }
[[gnu::weak]] INDEX sccGetExternTypeIndex(const CDataType*) { sccPendingNotBuilt("sccGetExternTypeIndex"); }
[[gnu::weak]] INDEX sccGetExternInstanceIndex(const CDataInstance*) { sccPendingNotBuilt("sccGetExternInstanceIndex"); }
[[gnu::weak]] INDEX sccGetModuleInstanceIndex(const CDataInstance*) { sccPendingNotBuilt("sccGetModuleInstanceIndex"); }
// sccCompileDelete and CopiedClass pass the result of sccResolveQuiet straight in, and that can be
// null. A replacement therefore has to accept null.
[[gnu::weak]] CDataType* sccSkipTypedefs(CDataType*) { sccPendingNotBuilt("sccSkipTypedefs"); }
[[gnu::weak]] CDataType* sccGetUnderlyingType(CDataType*) { sccPendingNotBuilt("sccGetUnderlyingType"); }
[[gnu::weak]] BOOL sccAreTypesRelated(CDataType*, CDataType*) { sccPendingNotBuilt("sccAreTypesRelated"); }
[[gnu::weak]] BOOL sccAreTypesEquivalent(CDataType*, CDataType*) { sccPendingNotBuilt("sccAreTypesEquivalent"); }
// One answer steers both ends of an object's life: sccCompileVariableDeclaration asks before
// emitting construction and sccEmitScopeDestructors before emitting destruction. It has to stay
// the same for a type during a compile, or an object would be built without being destructed, or
// the reverse.
[[gnu::weak]] BOOL sccNeedsConstruction(CDataType*) { sccPendingNotBuilt("sccNeedsConstruction"); }
[[gnu::weak]] CTypeID sccGetPointerType(CDataType*) { sccPendingNotBuilt("sccGetPointerType"); }
[[gnu::weak]] CTypeID sccGetReferenceType(CDataType*) { sccPendingNotBuilt("sccGetReferenceType"); }
[[gnu::weak]] CTypeID sccGetHandleType(const CTypeID&) { sccPendingNotBuilt("sccGetHandleType"); }
[[gnu::weak]] CTypeID sccGetSmartPointerType(CDataType*) { sccPendingNotBuilt("sccGetSmartPointerType"); }
[[gnu::weak]] CTypeID sccMakeArrayType(const CTypeID&, CSyntaxNode*) { sccPendingNotBuilt("sccMakeArrayType"); }
[[gnu::weak]] CTypeID sccResolveTypeNode(CSyntaxNode*) { sccPendingNotBuilt("sccResolveTypeNode"); }
// The last argument goes in and out: sccCompileVariableDeclaration sets it to SOK_LOCAL, passes
// its address and hands the value left there to sccDeclareLocal as the operand's kind.
[[gnu::weak]] CTypeID sccApplyDeclarators(CSyntaxNode*, const CTypeID&, SLONG*) { sccPendingNotBuilt("sccApplyDeclarators"); }
[[gnu::weak]] ULONG sccParseFunctionModifiers(CSyntaxNode*) { sccPendingNotBuilt("sccParseFunctionModifiers"); }
[[gnu::weak]] ULONG sccParseMetaFlags(CSyntaxNode*) { sccPendingNotBuilt("sccParseMetaFlags"); }
[[gnu::weak]] UBYTE sccParseMetaContext(CSyntaxNode*) { sccPendingNotBuilt("sccParseMetaContext"); }
[[gnu::weak]] SLONG sccGetDataTypeOffset(CDataType*) { sccPendingNotBuilt("sccGetDataTypeOffset"); }
[[gnu::weak]] BOOL sccHasMemberNamed(const char*, CDataType_Struct*) { sccPendingNotBuilt("sccHasMemberNamed"); }
[[gnu::weak]] CDataType* sccResolveTypeID(CTypeID&) { sccPendingNotBuilt("sccResolveTypeID"); }
[[gnu::weak]] void sccFinishType(CDataType*) { sccPendingNotBuilt("sccFinishType"); }
[[gnu::weak]] void sccFinishModuleTypes() { sccPendingNotBuilt("sccFinishModuleTypes"); }
[[gnu::weak]] void sccFinishClassType(CDataType_Struct*) { sccPendingNotBuilt("sccFinishClassType"); }
[[gnu::weak]] void sccBuildStateFunctionTable(CDataType_ScriptState*) { sccPendingNotBuilt("sccBuildStateFunctionTable"); }
[[gnu::weak]] void sccCheckClassNameClashes(CDataType_Struct*) { sccPendingNotBuilt("sccCheckClassNameClashes"); }
[[gnu::weak]] void sccClearResolutionStack() { sccPendingNotBuilt("sccClearResolutionStack"); }
[[gnu::weak]] void sccDeclareClass(CSyntaxNode*) { sccPendingNotBuilt("sccDeclareClass"); }
[[gnu::weak]] void sccCountClassParts(CSyntaxNode*, CDataType_Struct*) { sccPendingNotBuilt("sccCountClassParts"); }
[[gnu::weak]] void sccDeclareClassBody(CSyntaxNode*, CDataType_Struct*, SLONG&) { sccPendingNotBuilt("sccDeclareClassBody"); }
[[gnu::weak]] void sccDeclareMember(CSyntaxNode*, CDataType_StructMember&, SLONG&) { sccPendingNotBuilt("sccDeclareMember"); }
[[gnu::weak]] void sccDeclareComponents(CSyntaxNode*, CDataType_Struct*) { sccPendingNotBuilt("sccDeclareComponents"); }
[[gnu::weak]] void sccCheckComponentOverrides(CDataType_Struct*) { sccPendingNotBuilt("sccCheckComponentOverrides"); }
[[gnu::weak]] void sccDeclareConstructor(CSyntaxNode*, CTypeID&, const CString&) { sccPendingNotBuilt("sccDeclareConstructor"); }
[[gnu::weak]] CSyntaxNode* sccAddImplicitConstructor(CSyntaxNode*, INDEX) { sccPendingNotBuilt("sccAddImplicitConstructor"); }
[[gnu::weak]] void sccCollectStateVariables(CSyntaxNode*, CStaticStackArray<CSyntaxNode*>&) { sccPendingNotBuilt("sccCollectStateVariables"); }
[[gnu::weak]] CDataTypeFunctions* sccMakeClassTypeFunctions(const CTypeID&) { sccPendingNotBuilt("sccMakeClassTypeFunctions"); }
[[gnu::weak]] void sccBuildFunctionTable(CDataType_Struct*) { sccPendingNotBuilt("sccBuildFunctionTable"); }
[[gnu::weak]] void sccBuildStateTable(CDataType_Struct*) { sccPendingNotBuilt("sccBuildStateTable"); }
[[gnu::weak]] void sccBuildLatentTable(CDataType_Struct*) { sccPendingNotBuilt("sccBuildLatentTable"); }
[[gnu::weak]] void sccCheckFunctionOverride(CDataType*, CDataType*) { sccPendingNotBuilt("sccCheckFunctionOverride"); }
[[gnu::weak]] void sccDeclareFunction(CSyntaxNode*, CTypeID*, const CString&) { sccPendingNotBuilt("sccDeclareFunction"); }
[[gnu::weak]] void sccDeclareArguments(CSyntaxNode*, CDataType_Function*) { sccPendingNotBuilt("sccDeclareArguments"); }
[[gnu::weak]] void sccDeclareEnum(CSyntaxNode*) { sccPendingNotBuilt("sccDeclareEnum"); }
[[gnu::weak]] void sccDeclareEntityClass(CSyntaxNode*) { sccPendingNotBuilt("sccDeclareEntityClass"); }
[[gnu::weak]] void sccDeclareLatent(CSyntaxNode*, CTypeID&, const CString&) { sccPendingNotBuilt("sccDeclareLatent"); }
[[gnu::weak]] void sccDeclareState(CSyntaxNode*, CTypeID&, const CString&) { sccPendingNotBuilt("sccDeclareState"); }
[[gnu::weak]] void sccCompileDeclarations() { sccPendingNotBuilt("sccCompileDeclarations"); }
[[gnu::weak]] void sccGenerateFunctionBodies() { sccPendingNotBuilt("sccGenerateFunctionBodies"); }
// The two sccCompile overloads are separate linker symbols although they report the same name.
// Replacing one leaves the other weak, so the error can still come from whichever has no strong
// definition.
[[gnu::weak]] BOOL sccCompile(CScriptModule*) { sccPendingNotBuilt("sccCompile"); }
[[gnu::weak]] BOOL sccCompile(CScriptModule*, const CString&) { sccPendingNotBuilt("sccCompile"); }
[[gnu::weak]] void sccGenerateFunctionBody(PendingFunctionBody&) { sccPendingNotBuilt("sccGenerateFunctionBody"); }
[[gnu::weak]] void sccOpenClassScope(const CTypeID&) { sccPendingNotBuilt("sccOpenClassScope"); }
// The last argument selects the direction: callers pass 0 to construct and 1 to destruct. A state
// variable whose declaration is reached again gets both, 1 first and then 0, so the old value is
// destructed before the new one is built.
[[gnu::weak]] void sccEmitConstruction(const CTypeID&, INDEX, INDEX) { sccPendingNotBuilt("sccEmitConstruction"); }
[[gnu::weak]] INDEX sccMakeThisOperand() { sccPendingNotBuilt("sccMakeThisOperand"); }
[[gnu::weak]] void sccCompileStatement(CSyntaxNode*) { sccPendingNotBuilt("sccCompileStatement"); }
[[gnu::weak]] void sccCompileBlock(CSyntaxNode*) { sccPendingNotBuilt("sccCompileBlock"); }
[[gnu::weak]] void sccCompileVariableDeclaration(CSyntaxNode*) { sccPendingNotBuilt("sccCompileVariableDeclaration"); }
[[gnu::weak]] void sccCompileTrace(CSyntaxNode*) { sccPendingNotBuilt("sccCompileTrace"); }
[[gnu::weak]] void sccEmitScopeDestructors(INDEX) { sccPendingNotBuilt("sccEmitScopeDestructors"); }
[[gnu::weak]] void sccEmitLatentReturn() { sccPendingNotBuilt("sccEmitLatentReturn"); }
// Besides emitting code, a replacement must move vm_slStackPointer by the operand's size.
// sccCompileProfile takes the difference before and after the call as the byte count for
// OP_CALL_EXIT: from 8 to 12 gives 4.
[[gnu::weak]] void sccEmitPush(INDEX) { sccPendingNotBuilt("sccEmitPush"); }
[[gnu::weak]] void sccEmitPop(INDEX) { sccPendingNotBuilt("sccEmitPop"); }
[[gnu::weak]] BOOL sccIsInStateBody() { sccPendingNotBuilt("sccIsInStateBody"); }
[[gnu::weak]] void sccDeclareStateVariables(CDataType_ScriptState*) { sccPendingNotBuilt("sccDeclareStateVariables"); }
// A negative result means that the expression has no value. Callers differ in what they do with
// it: CompileCondition, sccCompileReturn and sccCompileCopy raise an error, sccCompilePrint ends
// quietly, and an expression statement ignores it.
[[gnu::weak]] INDEX sccCompileExpression(CSyntaxNode*, INDEX*) { sccPendingNotBuilt("sccCompileExpression"); }
[[gnu::weak]] INDEX sccCompileCall(CSyntaxNode*) { sccPendingNotBuilt("sccCompileCall"); }
[[gnu::weak]] void sccCompileInitialization(CSyntaxNode*) { sccPendingNotBuilt("sccCompileInitialization"); }
[[gnu::weak]] void sccCompileIf(CSyntaxNode*) { sccPendingNotBuilt("sccCompileIf"); }
[[gnu::weak]] BOOL sccIsLvalue(INDEX) { sccPendingNotBuilt("sccIsLvalue"); }
[[gnu::weak]] INDEX sccGetConversionOpcode(INDEX, INDEX) { sccPendingNotBuilt("sccGetConversionOpcode"); }
[[gnu::weak]] void sccEmitAssignment(CSyntaxNode*, INDEX&, INDEX&, BOOL) { sccPendingNotBuilt("sccEmitAssignment"); }
// The returned operand replaces the one passed in: sccCompileSwitch goes on with it as its SLONG
// value, and sccCompileReturn takes a negative one as an error.
[[gnu::weak]] INDEX sccConvertOperand(CDataType*, INDEX&) { sccPendingNotBuilt("sccConvertOperand"); }
[[gnu::weak]] INDEX sccConvertToOperandType(INDEX, INDEX&) { sccPendingNotBuilt("sccConvertToOperandType"); }
[[gnu::weak]] INDEX sccEmitDereference(CSyntaxNode*, INDEX, CDataType*) { sccPendingNotBuilt("sccEmitDereference"); }
[[gnu::weak]] INDEX sccEmitPointerToOperand(INDEX, CDataType*) { sccPendingNotBuilt("sccEmitPointerToOperand"); }
[[gnu::weak]] INDEX sccEmitAddressOf(INDEX) { sccPendingNotBuilt("sccEmitAddressOf"); }
[[gnu::weak]] INDEX sccEmitHandleCompareValue(INDEX) { sccPendingNotBuilt("sccEmitHandleCompareValue"); }
[[gnu::weak]] void sccEmitInfixOperation(CSyntaxNode*, INDEX&, INDEX, INDEX) { sccPendingNotBuilt("sccEmitInfixOperation"); }
[[gnu::weak]] void sccEmitCompoundAssignment(CSyntaxNode*, INDEX, INDEX) { sccPendingNotBuilt("sccEmitCompoundAssignment"); }
[[gnu::weak]] INDEX sccEmitPrefixOperation(CSyntaxNode*, INDEX) { sccPendingNotBuilt("sccEmitPrefixOperation"); }
[[gnu::weak]] void sccEmitIncrement(CSyntaxNode*, INDEX) { sccPendingNotBuilt("sccEmitIncrement"); }
[[gnu::weak]] void sccEmitPostfixOperation(CSyntaxNode*, INDEX, INDEX) { sccPendingNotBuilt("sccEmitPostfixOperation"); }
[[gnu::weak]] INDEX sccEmitPointerOperation(CSyntaxNode*, INDEX, INDEX) { sccPendingNotBuilt("sccEmitPointerOperation"); }
[[gnu::weak]] INDEX sccEmitHandleOperation(CSyntaxNode*, INDEX, INDEX) { sccPendingNotBuilt("sccEmitHandleOperation"); }
[[gnu::weak]] void sccEmitPointerCompoundAssignment(CSyntaxNode*, INDEX, INDEX) { sccPendingNotBuilt("sccEmitPointerCompoundAssignment"); }
[[gnu::weak]] INDEX sccCompileMemberAccess(CSyntaxNode*, INDEX*) { sccPendingNotBuilt("sccCompileMemberAccess"); }
[[gnu::weak]] void sccDeclareGlobalSymbols() { sccPendingNotBuilt("sccDeclareGlobalSymbols"); }
// The result is a column number shared by several users: StackOpcodeOf indexes its push and pop
// opcodes with it, and sccCompilePrint adds it to OP_PRINT_D. Column 4, for instance, selects
// OP_PUSH_W and OP_POP_W. A negative number stands for a type without a column. sccCompilePrint
// can pass null here, so null has to be accepted.
[[gnu::weak]] INDEX sccGetSimpleTypeIndex(const CDataType*) { sccPendingNotBuilt("sccGetSimpleTypeIndex"); }
[[gnu::weak]] CDataType* sccGetOperandType(INDEX) { sccPendingNotBuilt("sccGetOperandType"); }
[[gnu::weak]] BOOL sccIsModuleDefined(const CDataType*) { sccPendingNotBuilt("sccIsModuleDefined"); }

}  // namespace DrovaneEngine
