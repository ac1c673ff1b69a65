// The compiler's type model over the meta-data registry: lookups in the registry and the module
// being compiled, type relations, the types that declarations spell, declaration modifiers,
// entity-class data-type offsets, and finishing the module's types.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CScriptModule;
class CSyntaxNode;

// The module being compiled (cdc_pmodCurrentModule as a script module); null when none is.
CScriptModule* sccGetCurrentModule();

// ---- Lookups ----
// The registry first, then the module being compiled; null when neither knows the name.
CDataType* sccFindDataType(const char* strName);
CDataType* sccFindDataTypeByIdent(IDENT idName);
// The same for data instances; an instance that is not script code is marked used.
CDataInstance* sccFindDataInstance(const char* strName);
CDataInstance* sccFindDataInstanceByIdent(IDENT idName);
// Index of the named function in a class's function table or a state's state function table;
// -1 when absent. Another kind reports "invalid function call base type." and gives -1.
INDEX sccFindFunctionIndex(const char* strName, CDataType* pdtType);
INDEX sccFindStateIndex(CDataType* pdtClass, const char* strName);
INDEX sccFindLatentIndex(CDataType* pdtClass, const char* strName);
INDEX sccFindInstanceIndex(const char* strName, CDataInstance* const* apdi, INDEX ctInstances);
// Indexes in the current module's type list, external-type link list, external-instance link
// list and instance list; -1 when absent.
INDEX sccGetModuleTypeIndex(const CDataType* pdt);
INDEX sccGetExternTypeIndex(const CDataType* pdt);
INDEX sccGetExternInstanceIndex(const CDataInstance* pdi);
INDEX sccGetModuleInstanceIndex(const CDataInstance* pdi);

// The type an id names without reporting: the id's own resolution, else (for an id by name)
// the registry and then the module being compiled. Null when nobody knows it.
CDataType* sccResolveQuiet(const CTypeID& ti);

// ---- Relations ----
INDEX sccGetSimpleTypeIndex(const CDataType* pdt);  // 0..9, -1 for others
CDataType* sccSkipTypedefs(CDataType* pdt);
CDataType* sccGetUnderlyingType(CDataType* pdt);
BOOL sccAreTypesRelated(CDataType* pdtA, CDataType* pdtB);
BOOL sccAreTypesEquivalent(CDataType* pdtA, CDataType* pdtB);
BOOL sccNeedsConstruction(CDataType* pdt);
CDataType* sccGetOperandType(INDEX iOperand);   // typedefs skipped
BOOL sccIsModuleDefined(const CDataType* pdt);  // type flag 0x2

// ---- Construction ----
CTypeID sccGetPointerType(CDataType* pdtTarget);
CTypeID sccGetReferenceType(CDataType* pdtTarget);
CTypeID sccGetHandleType(const CTypeID& tiTarget);
CTypeID sccGetSmartPointerType(CDataType* pdtTarget);
// The pointer type of the target as a description (made when missing); null for a null target.
CDataType* sccPointerTypeOf(CDataType* pdtTarget);
// A new array type of the element from the dimension node and those after it among its
// siblings (one dimension only).
CTypeID sccMakeArrayType(const CTypeID& tiElement, CSyntaxNode* psnFirstDimension);
// The type a declaration's type node spells; the id keeps the name when the type is not known
// yet.
CTypeID sccResolveTypeNode(CSyntaxNode* psnType);
// Applies declarator children ("*", "&", array dimensions) from psnFirst on; pslOperandKind,
// when given, becomes 3 or 5 as a variable declaration needs.
CTypeID sccApplyDeclarators(CSyntaxNode* psnFirst, const CTypeID& tiType, SLONG* pslOperandKind);

// ---- Modifiers ----
ULONG sccParseFunctionModifiers(CSyntaxNode* psnFlagList);
ULONG sccParseMetaFlags(CSyntaxNode* psnFlags);
UBYTE sccParseMetaContext(CSyntaxNode* psnContext);

// ---- Entity classes ----
SLONG sccGetDataTypeOffset(CDataType* pdtClass);
// The member of that name in the class or up its base chain (by the compiler's lookups); null
// when there is none.
const CDataType_StructMember* sccFindMember(CDataType_Struct* pdtClass, const char* strName);

// ---- Finishing ----
// Resolves the id by name when it does not resolve; reports "unable to resolve data type : %1."
CDataType* sccResolveTypeID(CTypeID& ti);
void sccFinishType(CDataType* pdt);
void sccFinishModuleTypes();
void sccFinishClassType(CDataType_Struct* pdtClass);
void sccBuildStateFunctionTable(CDataType_ScriptState* pdtState);
void sccCheckClassNameClashes(CDataType_Struct* pdtClass);
// Empties the resolution stack (start of a compile, after errors).
void sccClearResolutionStack();

}  // namespace DrovaneEngine
