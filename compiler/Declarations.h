// Declarations: classes with their checks, functions, arguments, enumerations, entity classes,
// latents and states become types and instances of the module being compiled, and their bodies
// are queued for code generation. Also the two compile entry points and the declaration pass.
#pragma once

#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CScriptModule;
class CSyntaxNode;

// The glue tables of script classes, built when the compiler is created.
extern CDataTypeFunctions scc_dtfRootClassFunctions;
extern CDataTypeFunctions scc_dtfDerivedClassFunctions;
extern CString scc_strMemberGroup;
// Fills the two glue tables from the module loader's script-object functions; the Compiler
// service's start calls it.
void sccInitClassTypeFunctions();

// ---- Classes ----
void sccDeclareClass(CSyntaxNode* psnClass);
void sccCountClassParts(CSyntaxNode* psnClass, CDataType_Struct* pdtClass);
void sccDeclareClassBody(CSyntaxNode* psnClass, CDataType_Struct* pdtClass, SLONG& slSize);
void sccDeclareMember(CSyntaxNode* psnMember, CDataType_StructMember& dtsm, SLONG& slSize);
void sccDeclareComponents(CSyntaxNode* psnComponents, CDataType_Struct* pdtClass);
void sccCheckComponentOverrides(CDataType_Struct* pdtClass);
void sccDeclareConstructor(CSyntaxNode* psnNode, CTypeID& tiFunction, const CString& strClass);
CSyntaxNode* sccAddImplicitConstructor(CSyntaxNode* psnClass, INDEX iDestructor);
void sccCollectStateVariables(CSyntaxNode* psnState, CStaticStackArray<CSyntaxNode*>& apsnVariables);
CDataTypeFunctions* sccMakeClassTypeFunctions(const CTypeID& tiBase);
void sccBuildFunctionTable(CDataType_Struct* pdtClass);
void sccBuildStateTable(CDataType_Struct* pdtClass);
void sccBuildLatentTable(CDataType_Struct* pdtClass);
void sccCheckFunctionOverride(CDataType* pdtDeclared, CDataType* pdtInherited);

// ---- Functions, enumerations, entity classes, latents, states ----
// An empty class name declares a global function.
void sccDeclareFunction(CSyntaxNode* psnFunction, CTypeID* ptiFunction, const CString& strClass);
void sccDeclareArguments(CSyntaxNode* psnArguments, CDataType_Function* pdtFunction);
void sccDeclareEnum(CSyntaxNode* psnEnum);
void sccDeclareEntityClass(CSyntaxNode* psnEntityClass);
void sccDeclareLatent(CSyntaxNode* psnLatent, CTypeID& tiLatent, const CString& strClass);
void sccDeclareState(CSyntaxNode* psnState, CTypeID& tiState, const CString& strClass);

// ---- The passes and the entry points ----
void sccCompileDeclarations();
void sccGenerateFunctionBodies();
// Compiles the module's source files; FALSE for a null module. Throws when a source cannot be
// opened or finishing the module's types fails.
BOOL sccCompile(CScriptModule* pmod);
// Compiles one text (a console line) into the module; FALSE for a null module.
BOOL sccCompile(CScriptModule* pmod, const CString& strText);

}  // namespace DrovaneEngine
