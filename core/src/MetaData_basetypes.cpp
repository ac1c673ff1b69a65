// The types the registry registers itself at its first use, the predefined type pointers and
// the meta-data settings.
#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "MetaData_local.h"

namespace DrovaneEngine {

CDataType* md_pdtSBYTE = nullptr;
CDataType* md_pdtUBYTE = nullptr;
CDataType* md_pdtSWORD = nullptr;
CDataType* md_pdtUWORD = nullptr;
CDataType* md_pdtSLONG = nullptr;
CDataType* md_pdtULONG = nullptr;
CDataType* md_pdtSQUAD = nullptr;
CDataType* md_pdtFLOAT = nullptr;
CDataType* md_pdtDOUBLE = nullptr;
CDataType* md_pdtIDENT = nullptr;
CDataType* md_pdtCString = nullptr;
CDataType* md_pdtCWString = nullptr;
CDataType* md_pdtINDEX = nullptr;
CDataType* md_pdtBOOL = nullptr;
CDataType* md_pdtVoid = nullptr;
CDataType* md_pdtVoidPointer = nullptr;
CDataType* md_pdtUnknown = nullptr;

CDataType* md_pdtCObject = nullptr;
CDataType* md_pdtCSmartObject = nullptr;
CDataType* md_pdtCMetaHandle = nullptr;
CDataType* md_pdtCMetaPointer = nullptr;

BOOL md_bAllowRawLoading = 0;
BOOL md_bReportReadStats = FALSE;
BOOL md_bPrecaching = FALSE;
BOOL md_bLoadMiscasedTypes = FALSE;
INDEX md_iReportUnusedObjects = 0;

static void ResetMetaDataSettings() {
  md_bAllowRawLoading = 0;
  md_bReportReadStats = FALSE;
  md_bPrecaching = FALSE;
  md_bLoadMiscasedTypes = FALSE;
  md_iReportUnusedObjects = 0;
}
static CResetHook _rhMetaDataSettings(&ResetMetaDataSettings);

SLONG mdSizeOfCStaticArray() { return SLONG(sizeof(CStaticArray<UBYTE>)); }
SLONG mdSizeOfCStaticStackArray() { return SLONG(sizeof(CStaticStackArray<UBYTE>)); }
SLONG mdSizeOfCDynamicContainer() { return SLONG(sizeof(CDynamicContainer<CDataType>)); }

namespace {

CDataType* RegisterSimple(const char* strName, SLONG slSize, INDEX iKind = DTT_SIMPLE) {
  CDataType* pdt = mdCreateDataType(iKind);
  pdt->SetName(strName);
  pdt->SetSize(slSize);
  pdt->SetFlags(DTF_CORE);
  mdRegister(pdt);
  return pdt;
}

CDataType* RegisterTypedef(const char* strName, const char* strTarget) {
  CDataType_Typedef* pdt = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
  pdt->SetName(strName);
  pdt->SetTarget(CTypeID(strTarget));
  pdt->SetFlags(DTF_CORE);
  mdRegister(pdt);
  return pdt;
}

// A class of Core with the standard glue and no declared members.
template <class C>
CDataType* RegisterClass(const char* strName, const char* strBase, ULONG ulFlags) {
  CMetaClassDeclarer<C> mcd(strName, 1, strBase, DTF_CORE | ulFlags);
  CDataType* pdt = mcd.GetDescription();
  mcd.End();
  return pdt;
}

// A class of Core whose C++ class is not part of this library yet: a description without glue.
CDataType* RegisterPlaceholderClass(const char* strName, const char* strBase) {
  CDataType_Struct* pdts = mdBeginClassDeclaration(strName, 1, strBase, DTF_CORE | DTF_ABSTRACT, 0);
  CDataType* pdtStatic = nullptr;
  mdEndClassDeclaration(pdts, &pdtStatic);
  return pdts;
}

}  // namespace

void CMetaRegistry::RegisterBaseTypes() {
  mdModuleDeclareBeg("Core");

  // The description classes first, so that every later description counts under its type.
  RegisterClass<CDataType>("CDataType", "", 0);
  RegisterClass<CDataType_ValueField>("CDataType_ValueField", "CDataType", 0);
  RegisterClass<CDataType_Pointer>("CDataType_Pointer", "CDataType", 0);
  RegisterClass<CDataType_Reference>("CDataType_Reference", "CDataType", 0);
  RegisterClass<CDataType_Array>("CDataType_Array", "CDataType", 0);
  RegisterClass<CDataType_Struct>("CDataType_Struct", "CDataType", 0);
  RegisterClass<CDataType_CStaticArray>("CDataType_CStaticArray", "CDataType", 0);
  RegisterClass<CDataType_CStaticStackArray>("CDataType_CStaticStackArray", "CDataType", 0);
  RegisterClass<CDataType_CDynamicContainer>("CDataType_CDynamicContainer", "CDataType", 0);
  RegisterClass<CDataType_Function>("CDataType_Function", "CDataType", 0);
  RegisterClass<CDataType_SmartPointer>("CDataType_SmartPointer", "CDataType", 0);
  RegisterClass<CDataType_Handle>("CDataType_Handle", "CDataType", 0);
  RegisterClass<CDataType_Typedef>("CDataType_Typedef", "CDataType", 0);
  RegisterClass<CDataType_ScriptState>("CDataType_ScriptState", "CDataType", 0);
  RegisterClass<CDataType_ScriptLatent>("CDataType_ScriptLatent", "CDataType_Function", 0);
  RegisterClass<CDataType_ValueFieldEntry>("CDataType_ValueFieldEntry", "", 0);
  RegisterClass<CDataType_StructMember>("CDataType_StructMember", "", 0);
  RegisterClass<CDataType_FunctionArgument>("CDataType_FunctionArgument", "", 0);
  RegisterClass<CDataType_Hint>("CDataType_Hint", "", 0);
  RegisterClass<CDataType_ScriptLabel>("CDataType_ScriptLabel", "", 0);
  RegisterClass<CDataTypeFunctions>("CDataTypeFunctions", "", 0);
  RegisterClass<CDataInstance>("CDataInstance", "", 0);

  md_pdtSBYTE = RegisterSimple("SBYTE", 1);
  md_pdtUBYTE = RegisterSimple("UBYTE", 1);
  md_pdtSWORD = RegisterSimple("SWORD", 2);
  md_pdtUWORD = RegisterSimple("UWORD", 2);
  md_pdtSLONG = RegisterSimple("SLONG", 4);
  md_pdtULONG = RegisterSimple("ULONG", 4);
  md_pdtSQUAD = RegisterSimple("SQUAD", 8);
  md_pdtFLOAT = RegisterSimple("FLOAT", 4);
  md_pdtDOUBLE = RegisterSimple("DOUBLE", 8);
  md_pdtIDENT = RegisterSimple("IDENT", SLONG(sizeof(IDENT)));
  md_pdtCString = RegisterSimple("CString", SLONG(sizeof(CString)));
  md_pdtCWString = RegisterSimple("CWString", SLONG(sizeof(CWString)));
  md_pdtVoid = RegisterSimple("void", 0, DTT_VOID);

  md_pdtBOOL = RegisterTypedef("BOOL", "SLONG");
  md_pdtINDEX = RegisterTypedef("INDEX", "SLONG");
  RegisterTypedef("PIX", "SLONG");
  RegisterTypedef("COLOR", "ULONG");
  RegisterTypedef("CHAR", "SBYTE");
  RegisterTypedef("STRING", "CString");
  RegisterTypedef("BFLAGS", "UBYTE");
  RegisterTypedef("WFLAGS", "UWORD");
  RegisterTypedef("LFLAGS", "ULONG");

  md_pdtCObject = RegisterClass<CObject>("CObject", "", DTF_ABSTRACT);
  md_pdtCSmartObject = RegisterClass<CSmartObject>("CSmartObject", "CObject", DTF_ABSTRACT);
  // NOTE: the resource classes come with the resource layer; until then their descriptions
  // have no glue and count as abstract.
  RegisterPlaceholderClass("CResource", "CSmartObject");
  RegisterPlaceholderClass("CResourceFile", "CSmartObject");
  RegisterPlaceholderClass("CResourceFileType", "CResource");
  md_pdtCMetaHandle = RegisterClass<CMetaHandle>("CMetaHandle", "", 0);
  md_pdtCMetaPointer = RegisterClass<CMetaPointer>("CMetaPointer", "", 0);

  mdModuleDeclareEnd();

  // "void*" is the one pointer type every script class uses; spelled lookups give this one.
  CDataType_Pointer* pdtVoidPointer = static_cast<CDataType_Pointer*>(mdCreateDataType(DTT_POINTER));
  pdtVoidPointer->SetName("void*");
  pdtVoidPointer->SetTarget(CTypeID(md_pdtVoid));
  pdtVoidPointer->SetFlags(DTF_CORE);
  mr_mapBuilt.emplace("void*", pdtVoidPointer);
  md_pdtVoidPointer = pdtVoidPointer;

  // A placeholder for names that a reader cannot find; never registered.
  md_pdtUnknown = mdCreateDataType(DTT_SIMPLE);
}

// The report of live objects at shut-down, as md_iReportUnusedObjects asks (the stock's live
// resources, its level 2, come with the resource layer).
static void ReportUnusedObjects() {
  if (md_iReportUnusedObjects < 1) {
    return;
  }
  CSyncLock lock(mdGetMetaMutex());
  const CDynamicContainer<CDataType>& cdt = mdGetAllNamedTypes();
  for (INDEX i = 0; i < cdt.Count(); i++) {
    CDataType* pdt = cdt.Pointer(i);
    const SLONG ctObjects = pdt->dt_ctObjects.load(std::memory_order_relaxed);
    const SLONG ctArrays = pdt->dt_ctArrays.load(std::memory_order_relaxed);
    if (ctObjects > 0 || ctArrays > 0) {
      conInfoF("%1: %2 objects, %3 arrays still in use.\n", pdt->GetName(), ctObjects, ctArrays);
    }
  }
}

// Makes the registry at library load, so the predefined pointers are set before any user, and
// lets corRun ready it and report at shut-down.
[[maybe_unused]] static const bool _bRegistryReady =
    (mdInitRegistry(), corSetRunHook(CRH_PREPARE_TYPES, &mdInitRegistry),
     corSetRunHook(CRH_REPORT_UNUSED, &ReportUnusedObjects), true);

}  // namespace DrovaneEngine
