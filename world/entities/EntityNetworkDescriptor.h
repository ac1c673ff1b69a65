// CEntityNetworkDescriptor: per entity class, the flat list of replicated members (type code,
// data type, offset, name) and the functions that may be called over the network.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

enum EEntityMemberType : SLONG {
  EMT_INVALID = -1,  // simple types of another size: listed, never sent
  EMT_FLOAT = 0,
  EMT_BOOL = 1,
  EMT_UBYTE = 2,
  EMT_UWORD = 3,
  EMT_ULONG = 4,
  EMT_ENUM = 5,
  EMT_IDENT = 6,
  EMT_RESOURCE = 7,
  EMT_STRING = 8,
  EMT_HANDLE = 9,
};

class CEntityMemberDescriptor {
 public:
  EEntityMemberType emd_eType = EMT_INVALID;
  CDataType* emd_pdtType = nullptr;
  SLONG emd_slOffset = -1;  // from the start of the entity object
  UBYTE emd_ubFlags = 0;
  CString emd_strName;  // for diagnostics
};

class CEntityNetworkDescriptor {
 public:
  CEntityNetworkDescriptor();

  void AddMember(EEntityMemberType eType, CDataType* pdt, SLONG slOffset, UBYTE ubFlags,
                 const CString& strName);
  // May throw for arrays that cannot be replicated.
  void CollectType(CDataType* pdt, SLONG slOffset, const CString& strName);
  void CollectFunctions(CDataType_Struct* pdts);
  void CollectDescription(CDataType_Struct* pdts);
  BOOL IsEmpty() const { return end_aemdMembers.Count() == 0 && end_cdiFunctions.Count() == 0; }

  CStaticStackArray<CEntityMemberDescriptor> end_aemdMembers;  // in collection order
  CDynamicContainer<CDataInstance> end_cdiFunctions;           // entries may be null

 private:
  void CollectTypeAt(CDataType* pdt, SLONG slOffset, const CString& strName, INDEX ctDepth);
  void CollectFunctionsAt(CDataType_Struct* pdts, INDEX ctDepth);
};

}  // namespace DrovaneEngine
