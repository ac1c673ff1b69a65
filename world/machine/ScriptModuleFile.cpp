// Module definition files "*.scm": the file type, the compile-or-read decision, saving, settings
// and the declarations of the script module, plus the type functions of script classes.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "world/WorldDeclarationUnits.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/StateManager.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

BOOL scc_bAllowCompile = FALSE;
BOOL scc_bForceCompile = FALSE;
BOOL scc_bSaveBinary = TRUE;

namespace {

CDataType* _pdtScriptModuleFile = nullptr;  // built at registration, never registered

// The class's virtual function of the given short name ("Constructor"), when it is script code.
CDataInstance* FindScriptVirtual(CDataType* pdt, const char* strName) {
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) {
    return nullptr;
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
  const size_t ctName = strlen(strName);
  for (INDEX i = 0; i < pdts->dts_cdiVirtualFunctions.Count(); i++) {
    CDataInstance* pdi = pdts->dts_cdiVirtualFunctions[i];
    const char* str = pdi == nullptr ? "" : pdi->GetNameText();
    const size_t ct = strlen(str);
    const BOOL bMatch = (ct == ctName || (ct > ctName + 1 && str[ct - ctName - 1] == ':')) &&
                        strcmp(str + ct - ctName, strName) == 0;
    if (bMatch) {
      return (pdi->di_ulFlags & DIF_SCRIPTCODE) ? pdi : nullptr;
    }
  }
  return nullptr;
}

// Runs a script constructor or destructor on the object, leaving the machine's registers as
// they were.
void RunScriptMember(CDataInstance* pdi, void* pObject) {
  CScriptModule* psm = dynamic_cast<CScriptModule*>(pdi->di_pmodOwner);
  if (psm == nullptr) {
    return;
  }
  CVMScriptCall sc;
  sc.Call_t(psm, pdi->di_slValue, pObject);
}

// Without a script constructor a script class is built by its kinds: the nearest native
// ancestor's glue, then the script members. (Building it through mdConstruct would come back
// here through the class's own glue.)
// The nearest ancestor of a script class that engine code constructs (its own construct glue,
// not defined by a script: a script base's constructor is called by the derived one).
CDataType* NativeAncestor(CDataType* pdt) {
  if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) {
    return nullptr;
  }
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt)->GetBaseStruct();
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdts != nullptr; i++) {
    if ((pdts->GetFlags() & DTF_SCRIPTDEFINED) == 0 && pdts->HasOwnGlue(MD_CONSTRUCT)) {
      return pdts;
    }
    pdts = pdts->GetBaseStruct();
  }
  return nullptr;
}

// A script constructor makes the object's engine part itself (OP_CONSTRUCT_EXTERN on 'this').
// Engine code calls that part's virtual functions as soon as the object exists, so a run that
// ended without it whole (a script error before the construction, a stack that could not take
// the call, or a compiled file whose code skips or undoes it) must not hand the object on raw:
// the object is built again by its kinds, engine part first, with every script member cleared.
void vmConstructScriptObject(CMetaPointer mp) {
  CDataInstance* pdi = FindScriptVirtual(mp.mp_pdtType, "Constructor");
  if (pdi == nullptr) {
    mdConstructByKinds(mp.mp_pdtType, mp.mp_pObject);
    return;
  }
  CDataType* pdtNative = NativeAncestor(mp.mp_pdtType);
  BOOL bConstructed = FALSE;
  {
    CVMNativePartWatch npw(mp.mp_pObject, mp.mp_pdtType->GetSize(), pdtNative);
    RunScriptMember(pdi, mp.mp_pObject);
    bConstructed = npw.npw_bConstructed;
  }
  if (pdtNative != nullptr && !bConstructed) {
    conErrorF("The constructor of %1 did not construct its engine part %2; the object is made without it.\n",
              strArg(mp.mp_pdtType->GetName(), "q"), strArg(pdtNative->GetName(), "q"));
    memset(mp.mp_pObject, 0, size_t(mp.mp_pdtType->GetSize()));
    mdConstructByKinds(mp.mp_pdtType, mp.mp_pObject);
    // The class and state words, as the constructor's prologue sets them: the object's type is
    // read from there (a delete goes through the script class's glue, not the engine part's).
    const SLONG slDtOffset = stmGetDataTypeOffset(mp.mp_pdtType);
    if (slDtOffset >= 0 &&
        slDtOffset + VM_DATA_TYPE_MEMBER_SIZE + SLONG(sizeof(SLONG)) <= mp.mp_pdtType->GetSize()) {
      UBYTE* pub = static_cast<UBYTE*>(mp.mp_pObject) + slDtOffset;
      const SLONG slNoState = VM_STATE_NONE;
      memcpy(pub, &mp.mp_pdtType, sizeof(CDataType*));
      memcpy(pub + VM_CURRENT_STATE_OFFSET, &slNoState, sizeof(slNoState));
    }
  }
}
// The destructor's counterpart: the engine part's destructor unlinks the object from the lists
// that hold it (a world's entities), so a run that ended before it (a script error on the way,
// or code that skips it) must not leave it out: it runs after the script's part.
void vmDestructScriptObject(CMetaPointer mp) {
  CDataInstance* pdi = FindScriptVirtual(mp.mp_pdtType, "Destructor");
  if (pdi == nullptr) {
    vmDeleteOwnedMembers(mp.mp_pdtType, mp.mp_pObject);
    mdDestructByKinds(mp.mp_pdtType, mp.mp_pObject);
    return;
  }
  CDataType* pdtNative = NativeAncestor(mp.mp_pdtType);
  BOOL bLeft = TRUE;
  BOOL bOwnedLeft = TRUE;
  {
    CVMNativePartWatch npw(mp.mp_pObject, mp.mp_pdtType->GetSize(), pdtNative);
    npw.npw_bConstructed = TRUE;
    // The owned members go when the destructor reaches the engine part (OP_DESTRUCT_EXTERN).
    npw.npw_pdtClass = mp.mp_pdtType;
    RunScriptMember(pdi, mp.mp_pObject);
    bLeft = npw.npw_bConstructed;
    bOwnedLeft = !npw.npw_bOwnedDeleted;
  }
  // A class without an engine part, or a run that never reached it: after the run, still before
  // the engine part is undone below.
  if (bOwnedLeft) {
    vmDeleteOwnedMembers(mp.mp_pdtType, mp.mp_pObject);
  }
  CDataType_Struct* pdtsNative = static_cast<CDataType_Struct*>(pdtNative);
  if (pdtsNative != nullptr && bLeft && pdtsNative->HasOwnGlue(MD_DESTRUCT)) {
    conErrorF("The destructor of %1 did not destruct its engine part %2; it is destructed now.\n",
              strArg(mp.mp_pdtType->GetName(), "q"), strArg(pdtNative->GetName(), "q"));
    pdtsNative->GetFunctions()->dtf_pfnDestruct(CMetaPointer(pdtsNative, mp.mp_pObject));
  }
}
CMetaPointer vmNewScriptObject(CDataType* pdt, INDEX ct) {
  const SLONG slSize = pdt->GetSize();
  if (ct < 0) {
    void* p = memMAllocSingle(slSize);
    if (p != nullptr) {
      vmConstructScriptObject(CMetaPointer(pdt, p));
    }
    return CMetaPointer(pdt, p);
  }
  UBYTE* pub = static_cast<UBYTE*>(memMAllocArray(slSize, ct));
  if (pub != nullptr) {
    for (INDEX i = 0; i < ct; i++) {
      vmConstructScriptObject(CMetaPointer(pdt, pub + SQUAD(i) * slSize));
    }
  }
  return CMetaPointer(pdt, static_cast<void*>(pub));
}
void vmDeleteScriptObject(CMetaPointer mp, INDEX ct) {
  if (mp.mp_pObject == nullptr) {
    return;
  }
  UBYTE* pub = static_cast<UBYTE*>(mp.mp_pObject);
  const SLONG slSize = mp.mp_pdtType->GetSize();
  const INDEX ctObjects = ct < 0 ? 1 : ct;
  // The machine keeps the memory while script code runs and refuses a second deletion (a
  // destructor that deletes its own object).
  if (!vmBeginObjectDeletion(pub, SQUAD(slSize) * ctObjects)) {
    conErrorF("An object was deleted again while it was being deleted.\n");
    return;
  }
  struct CEndDeletion {
    UBYTE* ed_pub;
    SLONG ed_slSize;
    INDEX ed_ctObjects;
    void (*ed_pfnFree)(void*);
    ~CEndDeletion() {
      // Handles made while the objects were destructed go too.
      for (INDEX i = 0; i < ed_ctObjects; i++) hvDismissPointer(ed_pub + SQUAD(i) * ed_slSize);
      vmEndObjectDeletion(ed_pub, ed_pfnFree);
    }
  } ed{pub, slSize, ctObjects, ct < 0 ? &memFreeSingle : &memFreeArray};
  // Handles to a deleted object must stop resolving before it is destructed.
  for (INDEX i = 0; i < ctObjects; i++) {
    hvDismissPointer(pub + SQUAD(i) * slSize);
    vmDestructScriptObject(CMetaPointer(mp.mp_pdtType, pub + SQUAD(i) * slSize));
  }
}
// A script object without a native ancestor keeps its class in its first, pointer-sized word.
CMetaPointer vmGetScriptObjectMetaPointer(void* pObject) {
  CDataType* pdt = nullptr;
  if (pObject != nullptr) {
    memcpy(&pdt, pObject, sizeof(pdt));
  }
  return CMetaPointer(pdt, pObject);
}

CDataTypeFunctions& RootFunctions() {
  static CDataTypeFunctions _dtf = [] {
    CDataTypeFunctions dtf;
    dtf.SetConstruct(&vmConstructScriptObject);
    dtf.SetDestruct(&vmDestructScriptObject);
    dtf.SetNew(&vmNewScriptObject);
    dtf.SetDelete(&vmDeleteScriptObject);
    dtf.SetMetaPointer(&vmGetScriptObjectMetaPointer);
    return dtf;
  }();
  return _dtf;
}

// The root record for a class without a base; otherwise the template with the base's meta
// pointer function, so that a class with a native ancestor finds its meta pointer natively.
CDataTypeFunctions* GetStructTypeFunctionsRecursive(CScriptModule& sm, const CTypeID& tiBase, INDEX iDepth) {
  CDataType* pdtBase = tiBase.Resolve();
  if (tiBase.IsEmpty() || pdtBase == nullptr || pdtBase->GetKind() != DTT_STRUCT || iDepth > 1000) {
    return &RootFunctions();
  }
  CDataType_Struct* pdtsBase = static_cast<CDataType_Struct*>(pdtBase);
  // Only a script base gets its record made here; a native class keeps the glue it declared.
  if (pdtsBase->GetFunctions() == nullptr && (pdtsBase->GetFlags() & DTF_SCRIPTDEFINED)) {
    const ULONG ulMask = pdtsBase->GetGlueMask();
    pdtsBase->SetFunctions(GetStructTypeFunctionsRecursive(sm, pdtsBase->GetBaseID(), iDepth + 1));
    pdtsBase->SetGlueMask(ulMask);
  }
  CDataTypeFunctions* pdtf = new CDataTypeFunctions(RootFunctions());
  pdtf->SetMetaPointer(pdtsBase->GetFunctions() == nullptr ? nullptr
                                                           : pdtsBase->GetFunctions()->dtf_pfnMetaPointer);
  sm.scm_apdtfFunctions.push_back(pdtf);
  return pdtf;
}

}  // namespace

void CScriptModule::FixTypeFunctions() {
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    CDataType* pdt = scm_apdtUsedTypes[i];
    if (pdt != nullptr && pdt->GetKind() == DTT_STRUCT && (pdt->GetFlags() & DTF_SCRIPTDEFINED)) {
      CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
      const ULONG ulMask = pdts->GetGlueMask();
      pdts->SetFunctions(GetStructTypeFunctionsRecursive(*this, pdts->GetBaseID(), 0));
      pdts->SetGlueMask(ulMask);  // the stored mask (0x30000b for script classes)
    }
  }
}

CString sccGetCompiledFileName(const char* strDefinitionPath) {
  // All compiled files lie side by side, so the definition's folder goes into the name: two
  // modules of one file name in different folders never share a compiled file. The folder is
  // taken as the engine matches paths (either separator, a leading "./", any case), so every
  // spelling of one module's path names one file; a module at the root keeps its bare name.
  std::string strDir = strFileDir(strDefinitionPath != nullptr ? strDefinitionPath : "").c_str();
  std::replace(strDir.begin(), strDir.end(), '\\', '/');
  while (strDir.compare(0, 2, "./") == 0) strDir.erase(0, 2);
  while (!strDir.empty() && strDir.back() == '/') strDir.pop_back();
  const CString strExeDir = filGetSoftExePath();
  // A program outside the application root keeps the compiled files of every root it plays in
  // its own folder: the root's real path goes into the name too, so that two roots holding a
  // module of one path never play each other's scripts.
  if (strExeDir.Length() > 0 && strExeDir.c_str()[0] == '$') {
    std::error_code ec;
    const std::string strRoot =
        std::filesystem::weakly_canonical(std::filesystem::path(filSoftToHardPath("").c_str()), ec).string();
    strDir = strRoot + "|" + strDir;
  }
  CString strName = strExeDir + strFileName(strDefinitionPath);
  if (!strDir.empty()) {
    // FNV-1a over the folder's bytes, ASCII letters folded to lower case.
    ULONG ulHash = 2166136261u;
    for (const char ch : strDir) {
      ulHash = (ulHash ^ ULONG(UBYTE(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch))) * 16777619u;
    }
    strName += strPrintF("_%1", strArg(ulHash, "08X"));
  }
  return strName + ".scb";
}

CString sccGetDependencyListName(const char* strDefinitionPath) {
  return strNoFileExt(strDefinitionPath) + "_dep.lst";
}

static BOOL EndsWithSSC(const CString& str) {
  const INDEX ct = str.Length();
  return ct >= 4 && strCompareS(str.c_str() + ct - 4, ".ssc") == 0;
}

void sccReadDefinition_t(CStream& strm, CStaticStackArray<CString>& astrSources) {
  while (!strm.IsAtEOF_t()) {
    CString strLine;
    strm.GetLine_t(strLine);
    strTrimSpaces(strLine);
    if (strLine.Length() <= 2 || strncmp(strLine.c_str(), "//", 2) == 0) {
      continue;
    }
    if (filIsDirectory(strLine.c_str())) {
      CStringArray astrFiles;
      filFindFiles(strLine.c_str(), "*.*", astrFiles);
      for (INDEX i = 0; i < astrFiles.Count(); i++) {
        if (EndsWithSSC(astrFiles[i])) {
          astrSources.Push() = astrFiles[i];
        }
      }
    } else if (EndsWithSSC(strLine)) {
      astrSources.Push() = strLine;
    }
  }
}

CDataType* CScriptModuleFile::mdGetDataType() const { return _pdtScriptModuleFile; }

BOOL CScriptModuleFileType::CanSave(CResourceFile* prf) {
  return prf != nullptr && _pdtScriptModuleFile != nullptr && prf->mdGetDataType() == _pdtScriptModuleFile;
}

void CScriptModuleFileType::Save_t(CResourceFile* prf) {
  CScriptModule* psm = static_cast<CScriptModuleFile*>(prf)->smf_psmModule;
  CStream strm;
  strm.OpenFile_t(sccGetCompiledFileName(psm->scm_strPath.c_str()).c_str(), "w");
  psm->Write_t(strm);
  strm.Close_t();
}

BOOL CScriptModuleFileType::TestFileName(const char* strFileName) { return strMatches(strFileName, "*.scm"); }

BOOL CScriptModuleFileType::TestStream(CStream&) { return TRUE; }

// Whether the compiled file is older than the definition or a source; a time that cannot be
// got counts as up to date.
static BOOL IsCompiledFileOutOfDate(const CString& strCompiled, const CString& strDefinition,
                                    const CStaticStackArray<CString>& astrSources) {
  try {
    const Time tmCompiled = filGetFileTime_t(strCompiled.c_str());
    if (filGetFileTime_t(strDefinition.c_str()).value > tmCompiled.value) {
      conLogF("Compiling script module because the module definition file has been modified.\n");
      return TRUE;
    }
    for (INDEX i = 0; i < astrSources.Count(); i++) {
      if (filGetFileTime_t(astrSources[i].c_str()).value > tmCompiled.value) {
        conLogF("Compiling script module because a source file has been modified (%1).\n",
                strArg(astrSources[i], "q"));
        return TRUE;
      }
    }
  } catch (const CException&) {
  }
  return FALSE;
}

CResourceFile* CScriptModuleFileType::Load_t(CStream& strmDefinition) {
  CScriptModuleFile* psmf = new CScriptModuleFile;
  CScriptModule* psm = new CScriptModule;
  psmf->smf_psmModule = psm;
  const CString strPath = strmDefinition.GetDescription();
  psm->SetPath(strPath);
  CStaticStackArray<CString> astrSources;
  sccReadDefinition_t(strmDefinition, astrSources);

  const CString strCompiled = sccGetCompiledFileName(strPath.c_str());
  BOOL bCompile = scc_bForceCompile;
  if (!filExists(strCompiled.c_str())) {
    conLogF("Script module binary does not exist.\n");
    bCompile = scc_bAllowCompile;
  } else if (scc_bAllowCompile && !scc_bForceCompile) {
    bCompile = IsCompiledFileOutOfDate(strCompiled, strPath, astrSources);
  }
  psm->AttachSourceFileList(astrSources);

  BOOL bRead = FALSE;
  if (!(scc_bAllowCompile && bCompile)) {
    std::unique_ptr<CStream> pstrm;
    try {
      pstrm.reset(CStream::CreateMemoryStream_t(strCompiled.c_str()));
      bRead = psm->Read_t(*pstrm);
      if (md_bReportReadStats) {
        conInfoF("%1: %2\n", strCompiled, strPrintF("%1 bytes", pstrm->GetSize_t()));
      }
      pstrm->Close();
    } catch (const CException& e) {
      conErrorF("%1\n", e.GetDescription());
      if (pstrm != nullptr) {
        pstrm->Close();
      }
      bRead = FALSE;
    }
  }

  if (bRead) {
    psmf->RegisterResource(psm, -1);
    conLogF("Script module successfully loaded.\n");
  } else if (scc_bAllowCompile || scc_bForceCompile) {
    delete psm;
    psm = new CScriptModule;
    psmf->smf_psmModule = psm;
    psm->AttachSourceFileList(astrSources);
    psm->SetPath(strPath);
    psmf->RegisterResource(psm, -1);
    psm->EnableTypeCollect();
    scc_pfnCompile(*psm);
    if (psm->scm_bCompiled && scc_bSaveBinary) {
      try {
        Save_t(psmf);
      } catch (...) {
        // The exception goes to the caller; the file made here (and with it the module) must
        // not be lost on the way.
        delete psmf;
        throw;
      }
      psm->DumpDependentList(sccGetDependencyListName(strPath.c_str()).c_str());
    }
    psm->CleanUpCollected();
    psm->DisableTypeCollect();
  } else {
    conErrorF("Script module failed to load.\n");
  }
  return psmf;
}

void vmRegisterScriptModuleFileType() {
  if (_pdtScriptModuleFile == nullptr) {
    _pdtScriptModuleFile = new CDataType_Struct("CScriptModuleFile", 1, nullptr, CTypeID("CResourceFile"), 0,
                                                SLONG(sizeof(CScriptModuleFile)));
  }
  CScriptModuleFileType* psmft = new CScriptModuleFileType;
  psmft->Register();
}

void mdDeclareScriptModule() {
  if (CScriptModule::md_pdtDataType == nullptr) {
    CScriptModule::md_pdtDataType = new CDataType_Struct("CScriptModule", 1, nullptr, CTypeID("CModule"), 0,
                                                         SLONG(sizeof(CScriptModule)));
  }
  if (!CScriptModule::md_pdtDataType->IsRegistered()) {
    mdRegister(CScriptModule::md_pdtDataType);
  }
  struct CSetting {
    const char* strName;
    BOOL* pb;
  };
  static const CSetting _as[] = {{"scc_bAllowCompile", &scc_bAllowCompile},
                                 {"scc_bForceCompile", &scc_bForceCompile},
                                 {"scc_bSaveBinary", &scc_bSaveBinary}};
  for (const CSetting& s : _as) {
    if (mdFindDataByName(s.strName) == nullptr) {
      mdRegisterData(new CDataInstance(s.strName, s.pb, CTypeID(md_pdtBOOL), DIF_CONSOLE | DIF_PERSISTENT));
    }
  }
}

}  // namespace DrovaneEngine
