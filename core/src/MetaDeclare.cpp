// The non-template halves of the declaration helpers: classes, members, enumerations,
// settings, functions and services.
#include "Core/MetaDeclare.h"

#include "Core/Console.h"
#include "Core/Ident.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

// Builds type descriptions and named data instances from plain arguments and hands them to the
// registry. A class is declared in steps: begin creates the description with an empty function
// table, members and hooks are added to it, and end registers it. Enumerations, settings and
// functions are built and registered in one call, and a service is a setting of a fixed type.
// Whatever the registry refuses is deleted here, and the caller gets FALSE or null.
CDataType_Struct* mdBeginClassDeclaration(const char* strName, SLONG slVersion, const char* strBase,
                                          ULONG ulFlags, SLONG slSize) {
  CDataTypeFunctions* pdtf = static_cast<CDataTypeFunctions*>(
      mdNewObject<CDataTypeFunctions>(CDataTypeFunctions::md_pdtDataType, -1).mp_pObject);
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
  pdts->SetName(strName);
  pdts->SetVersion(slVersion);
  pdts->SetBase(CTypeID(strBase));
  pdts->SetFlags(ulFlags);
  pdts->SetSize(slSize);
  pdts->SetFunctions(pdtf);
  return pdts;
}

void mdAddMemberDeclaration(CDataType_Struct* pdts, const char* strType, const char* strLabel,
                            const char* strName, const char* strID, SLONG slOffset, ULONG ulFlags) {
  pdts->AddMember(CDataType_StructMember(CTypeID(strType), strLabel, strName, strID, slOffset, ulFlags));
}

// On FALSE, pdts and its function table are gone and the caller's static pointer is back at its
// earlier value, so pdts must not be used again.
BOOL mdEndClassDeclaration(CDataType_Struct* pdts, CDataType** ppdtStatic) {
  // The hooks were added to the table after it was set; the mask is the table's bits.
  pdts->SetFunctions(pdts->GetFunctions());
  CDataType* pdtPrevious = *ppdtStatic;
  *ppdtStatic = pdts;
  if (!mdRegister(pdts)) {
    *ppdtStatic = pdtPrevious;
    // Fetched before the type is deleted, since the table is a separate object that can't be
    // reached through pdts afterwards.
    CDataTypeFunctions* pdtf = pdts->GetFunctions();
    mdDeleteObject<CDataType>(CMetaPointer(pdts->mdGetDataType(), pdts), -1);
    mdDeleteObject<CDataTypeFunctions>(CMetaPointer(CDataTypeFunctions::md_pdtDataType, pdtf), -1);
    return FALSE;
  }
  return TRUE;
}

CDataType_ValueField* mdDeclareEnum(const char* strName, INDEX iFieldType,
                                    std::initializer_list<CDataType_ValueFieldEntry> aEntries) {
  CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(mdCreateDataType(DTT_VALUEFIELD));
  pdtvf->SetName(strName);
  pdtvf->SetFieldType(iFieldType);
  pdtvf->SetSize(4);
  for (const CDataType_ValueFieldEntry& vfe : aEntries) {
    pdtvf->AddEntry(vfe.vfe_slValue, vfe.vfe_strName, vfe.vfe_strLabel);
  }
  if (!mdRegister(pdtvf)) {
    mdDeleteObject<CDataType>(CMetaPointer(pdtvf->mdGetDataType(), pdtvf), -1);
    return nullptr;
  }
  return pdtvf;
}

// An instance refused by the registry, deleted under the null type it was allocated with.
static void DeleteInstance(CDataInstance* pdi) {
  // memDelete_internal only releases the block, so the destructor has to be run by hand before it.
  memPreDeleteRC_internal(pdi, nullptr);
  pdi->~CDataInstance();
  memDelete_internal(pdi);
  memPostDeleteRC_internal(nullptr);
}

static CDataInstance* NewInstance() {
  // Named instances are allocated with no data type, as every declaration does.
  return static_cast<CDataInstance*>(mdNewObject<CDataInstance>(nullptr, -1).mp_pObject);
}

// Keeps the address of the variable, not a copy, so the variable must outlive the instance.
CDataInstance* mdDeclareSetting(const char* strName, void* pVariable, const char* strType, ULONG ulFlags,
                                const char* strAlias) {
  CDataInstance* pdi = NewInstance();
  pdi->di_idName = strConvertStringToID(strName);
  pdi->di_idAlias = strConvertStringToID(strAlias);
  pdi->di_pAddress = pVariable;
  // Held by name and looked up when resolved; a null or empty strType leaves the reference empty,
  // which resolves to null.
  pdi->di_tiType = CTypeID(strType);
  pdi->di_ulFlags = ulFlags;
  if (!mdRegisterData(pdi)) {
    DeleteInstance(pdi);
    return nullptr;
  }
  return pdi;
}

CDataInstance* mdDeclareFunction(const char* strName, const char* strResult,
                                 std::initializer_list<CMetaArgumentDeclaration> aArguments,
                                 ULONG ulFunctionFlags, ULONG ulInstanceFlags, const char* strAlias,
                                 void* pAdapter) {
  CDataType_Function* pdtf = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
  pdtf->SetName(strName);
  pdtf->SetResult(CTypeID(strResult));
  pdtf->SetFlags(ulFunctionFlags);
  // Stored last argument first: f(a, b, c) keeps c, b, a.
  for (auto it = aArguments.end(); it != aArguments.begin();) {
    // The iterator starts one past the last argument, so it steps back before each read; an empty
    // list skips the loop.
    --it;
    pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(it->mad_strType), it->mad_strName));
  }
  CDataInstance* pdi = NewInstance();
  pdi->di_idName = strConvertStringToID(strName);
  pdi->di_idAlias = strConvertStringToID(strAlias);
  pdi->di_pAddress = pAdapter;
  // Refers to the description object itself, so resolving it needs no registry lookup; the
  // function type is not registered by name here.
  pdi->di_tiType = CTypeID(pdtf);
  pdi->di_ulFlags = ulInstanceFlags;
  if (!mdRegisterData(pdi)) {
    // The instance goes first, because its di_tiType still points to pdtf.
    DeleteInstance(pdi);
    mdDeleteObject<CDataType>(CMetaPointer(pdtf->mdGetDataType(), pdtf), -1);
    return nullptr;
  }
  return pdi;
}

// A refusal deletes only the instance, never the service object.
CDataInstance* mdDeclareServiceInstance(const char* strName, void* pService) {
  return mdDeclareSetting(strName, pService, "CService", 0, "");
}

}  // namespace DrovaneEngine
