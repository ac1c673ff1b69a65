// Internal helpers of the compiler's type model, shared by its lookup and finishing files.
#pragma once

#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CSyntaxNode;

// An id for a type: by name when the registry gives that very type for its name (so that it
// follows the registry's unregistrations), else by the description object (module types that
// only the module knows). Null gives the empty id.
CTypeID sccTypeIDOf(CDataType* pdt);
// The short name of a class-table entry: its type's name ("f", "Idle"), or when the type does
// not resolve the instance name after its last "::". "" for null.
CString sccGetTableEntryName(const CDataInstance* pdi);
// The class that a type is as a class (typedefs followed); null for another kind.
CDataType_Struct* sccAsClass(CDataType* pdt);

// The node whose children hold psnChild, searched in the parsed roots of the running compiler;
// null when it is in no parsed tree (a node built by hand, a root).
CSyntaxNode* sccFindParentNode(const CSyntaxNode* psnChild);
// Applies the declarators among psnParent's children from psnFirst on (psnParent null: only
// psnFirst itself).
CTypeID sccApplyDeclaratorsIn(CSyntaxNode* psnParent, CSyntaxNode* psnFirst, const CTypeID& tiType,
                              SLONG* pslOperandKind);
// The array type of the dimension nodes that start at psnFirstDimension among psnParent's
// children (psnParent null: psnFirstDimension alone).
CTypeID sccMakeArrayTypeIn(CSyntaxNode* psnParent, const CTypeID& tiElement, CSyntaxNode* psnFirstDimension);
// Pointer and reference types of a target that may not resolve yet (named by the id's name).
CTypeID sccGetPointerTypeOf(const CTypeID& tiTarget);
CTypeID sccGetReferenceTypeOf(const CTypeID& tiTarget);

}  // namespace DrovaneEngine
