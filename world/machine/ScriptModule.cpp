// CScriptModule: construction and destruction, name indexes, source lines, dumps, native libraries.
#include "world/machine/ScriptModule.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/String.h"
#include "world/machine/Checkpoints.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

namespace {

// Keeps a script module's declarations, their name indexes and its source-line table consistent
// from construction to destruction, and writes text dumps of them. Types and instances sit in
// arrays the module owns, and each array has a hash table that stores array indexes and reads
// names back through the array, so array and table must change together in a fixed order. Before
// declarations go, links to them in other living codes are cleared. Debug lines refer to source
// files by array index and serve lookups in both directions, address to line and line to address.
// Native libraries are held in one process-wide list shared by the modules.
ULONG NameHash(ULONG ul) { return (ul >> 3) | (ul << 29); }

// The table passes the array's address and an element index, so the element must be in the array
// whenever the table hashes it. The result has to equal KeyHash of the same name's id, or lookups
// would search the wrong place.
template <class T>
ULONG ValueHash(void* pv, INDEX i) {
  return NameHash((*static_cast<CStaticStackArray<T*>*>(pv))[i]->GetName().id_ulValue);
}
ULONG KeyHash(void*, ULONG ulKey) { return NameHash(ulKey); }
template <class T>
BOOL CompareKey(void* pv, ULONG ulKey, INDEX i) {
  return (*static_cast<CStaticStackArray<T*>*>(pv))[i]->GetName().id_ulValue == ulKey;
}

// Loaded native function libraries; entries are never removed, and the libraries stay mapped.
struct CNativeModuleEntry {
  CString nme_strName;
  std::unique_ptr<CDynamicLoader> nme_pdl;
};
std::vector<CNativeModuleEntry>& NativeModules() {
  // Built on the first call, so it does not depend on the initialization order of other statics.
  static std::vector<CNativeModuleEntry> _anme;
  return _anme;
}

// Exchange sort of the dumps: for each position, every later entry with a smaller key is
// swapped into that position at once.
template <class T, class K>
void ExchangeSort(std::vector<T>& a, K key) {
  // Written as i + 1 < size because size() - 1 would wrap around to a huge value for an empty
  // vector.
  for (size_t i = 0; i + 1 < a.size(); i++) {
    for (size_t j = i + 1; j < a.size(); j++) {
      // Equal keys are not swapped with each other, yet their order can still change: keys 2a, 2b,
      // 1 become 1, 2b, 2a when the 1 is exchanged with the first entry.
      if (key(a[j]) < key(a[i])) {
        std::swap(a[i], a[j]);
      }
    }
  }
}

}  // namespace

CScriptModule::CScriptModule() {
  scm_astrSourceFiles.SetAllocationStep(16);
  scm_asleDebugLines.SetAllocationStep(128);
  scm_amecEntityClasses.SetAllocationStep(16);
  scm_apdtUsedTypes.SetAllocationStep(128);
  scm_apdiUsedInstances.SetAllocationStep(128);
  // The tables keep working on these member arrays by address, which ties them to this object; the
  // module is not copyable, so the addresses stay right.
  scm_htTypes.SetFunctions(&ValueHash<CDataType>, &KeyHash, &CompareKey<CDataType>, &scm_apdtTypes);
  scm_htTypes.SetAllocationParameters(100, 3, 2);
  scm_htInstances.SetFunctions(&ValueHash<CDataInstance>, &KeyHash, &CompareKey<CDataInstance>,
                               &scm_apdiInstances);
  scm_htInstances.SetAllocationParameters(100, 3, 2);
}

// Takes the type out of the registry while it is still whole, then deletes it through the
// description of its own kind.
static void DeleteType(CDataType* pdt) {
  if (pdt->IsRegistered()) {
    mdUnregister(pdt);
  }
  mdDelete(CMetaPointer(pdt->mdGetDataType(), static_cast<void*>(pdt)));
}

// Other codes (the console's command module, modules that linked this one's functions) must not
// reach the declarations from index ctKeptTypes/ctKeptInstances on once they are gone, nor the
// types read from the module's file when bReadOwned is set.
void CScriptModule::UnlinkDeclarations(INDEX ctKeptTypes, INDEX ctKeptInstances, BOOL bReadOwned) const {
  std::vector<const void*> apTargets;
  // A negative kept count is treated as 0, so the whole list is unlinked.
  for (INDEX i = std::max<INDEX>(ctKeptInstances, 0); i < scm_apdiInstances.Count(); i++) {
    apTargets.push_back(scm_apdiInstances[i]);
  }
  for (INDEX i = std::max<INDEX>(ctKeptTypes, 0); i < scm_apdtTypes.Count(); i++) {
    apTargets.push_back(scm_apdtTypes[i]);
  }
  for (INDEX i = 0; bReadOwned && i < scm_apdtReadOwned.Count(); i++) {
    apTargets.push_back(scm_apdtReadOwned[i]);
  }
  // This module's own link entries are left alone, since it is passed as the exception.
  cdcUnlinkTargets(apTargets.data(), INDEX(apTargets.size()), this);
}

CScriptModule::~CScriptModule() {
  // Compiled-file entries and checkpoints must not outlive the module they point to.
  vmRemoveFileInfos(this);
  // Runs while the types and instances still exist, as do the unlinking below and the lists it
  // gathers its targets from.
  CleanUpCollected();
  UnlinkDeclarations(0, 0, TRUE);
  // Instances first: they refer to the types.
  for (INDEX i = scm_apdiInstances.Count() - 1; i >= 0; i--) {
    CDataInstance* pdi = scm_apdiInstances[i];
    if (pdi->IsRegistered()) {
      mdUnregisterData(pdi);
    }
    delete pdi;
  }
  for (INDEX i = scm_apdtTypes.Count() - 1; i >= 0; i--) {
    DeleteType(scm_apdtTypes[i]);
  }
  for (INDEX i = scm_apdtReadOwned.Count() - 1; i >= 0; i--) {
    DeleteType(scm_apdtReadOwned[i]);
  }
  for (CDataTypeFunctions* pdtf : scm_apdtfFunctions) {
    delete pdtf;
  }
}

void CScriptModule::AddDataType(CDataType* pdt) {
  // The element goes in first: adding its index to the table makes the table read the name through
  // the array.
  scm_apdtTypes.Push() = pdt;
  scm_htTypes.Add(scm_apdtTypes.Count() - 1);
}

void CScriptModule::AddDataInstance(CDataInstance* pdi) {
  scm_apdiInstances.Push() = pdi;
  scm_htInstances.Add(scm_apdiInstances.Count() - 1);
}

void CScriptModule::DiscardDeclarations(INDEX ctKeptTypes, INDEX ctKeptInstances) {
  // Types read from the module's file stay alive here, so links to them are kept; the destructor
  // passes TRUE instead.
  UnlinkDeclarations(ctKeptTypes, ctKeptInstances, FALSE);
  // Walking down from the end makes i the last element each time, so Pop removes exactly element i
  // and lower indexes in the table stay valid. With 8 instances and 5 kept, 7, 6 and 5 go.
  for (INDEX i = scm_apdiInstances.Count() - 1; i >= ctKeptInstances && i >= 0; i--) {
    CDataInstance* pdi = scm_apdiInstances[i];
    if (pdi->IsRegistered()) {
      mdUnregisterData(pdi);
    }
    // Must come before Pop and delete, because the table's callbacks reach the name through
    // element i.
    scm_htInstances.Remove(i);
    scm_apdiInstances.Pop();
    delete pdi;
  }
  for (INDEX i = scm_apdtTypes.Count() - 1; i >= ctKeptTypes && i >= 0; i--) {
    CDataType* pdt = scm_apdtTypes[i];
    if (pdt->IsRegistered()) {
      mdUnregister(pdt);
    }
    scm_htTypes.Remove(i);
    scm_apdtTypes.Pop();
    // Ownership moves to this list, whose types the destructor deletes; the type can no longer be
    // found by name.
    scm_apdtReadOwned.Push() = pdt;
  }
}

CDataType* CScriptModule::FindDataTypeByName(IDENT idName) {
  INDEX i = -1;
  return scm_htTypes.Find(idName.id_ulValue, i) ? scm_apdtTypes[i] : nullptr;
}

CDataInstance* CScriptModule::FindDataInstanceByName(IDENT idName) {
  INDEX i = -1;
  return scm_htInstances.Find(idName.id_ulValue, i) ? scm_apdiInstances[i] : nullptr;
}

void CScriptModule::AttachSourceFile(const CString& strName) {
  // A name already present keeps its first index, which debug lines use to refer to the file.
  for (INDEX i = 0; i < scm_astrSourceFiles.Count(); i++) {
    if (scm_astrSourceFiles[i] == strName) {
      return;
    }
  }
  scm_astrSourceFiles.Push() = strName;
}

void CScriptModule::AttachSourceFileList(const CStaticStackArray<CString>& astrNames) {
  for (INDEX i = 0; i < astrNames.Count(); i++) {
    AttachSourceFile(astrNames[i]);
  }
}

// Returns the code offset of the first debug line, in emission order, that is at or after the
// requested line, and moves slLine to that line. This need not be the nearest one: with lines
// emitted as 12 then 10, asking for 9 gives 12. An unknown file or no such line gives -1 and
// leaves slLine as it was.
SLONG CScriptModule::FindAddress(const CString& strFileName, SLONG& slLine) const {
  SLONG slFile = -1;
  for (INDEX i = 0; i < scm_astrSourceFiles.Count(); i++) {
    if (scm_astrSourceFiles[i] == strFileName) {
      slFile = i;
      break;
    }
  }
  if (slFile < 0) {
    return -1;
  }
  for (INDEX i = 0; i < scm_asleDebugLines.Count(); i++) {
    const CSourceLineEntry& sle = scm_asleDebugLines[i];
    if (sle.sle_slSourceFile == slFile && sle.sle_slLine >= slLine) {
      slLine = sle.sle_slLine;
      return sle.sle_slAddress;
    }
  }
  return -1;
}

// Picks the entry with the greatest address not above slAddress: with entries at 0, 16 and 40,
// address 20 gives the one at 16. The table is not assumed to be sorted, so all of it is scanned,
// and among equal addresses the first entry wins. An address before every entry returns FALSE with
// the outputs untouched.
BOOL CScriptModule::FindLine(SLONG slAddress, CString& strFileName, SLONG& slLine) const {
  INDEX iBest = -1;
  SQUAD sqBest = 0;
  for (INDEX i = 0; i < scm_asleDebugLines.Count(); i++) {
    // Widened before subtracting, so that far-apart addresses cannot overflow.
    const SQUAD sqDiff = SQUAD(slAddress) - scm_asleDebugLines[i].sle_slAddress;
    if (sqDiff >= 0 && (iBest < 0 || sqDiff < sqBest)) {
      iBest = i;
      sqBest = sqDiff;
    }
  }
  if (iBest < 0) {
    return FALSE;
  }
  const CSourceLineEntry& sle = scm_asleDebugLines[iBest];
  // A debug line may name a file index the module does not have (a damaged file is refused,
  // but the compiler's lines are not checked): give the empty name then.
  strFileName = (sle.sle_slSourceFile >= 0 && sle.sle_slSourceFile < scm_astrSourceFiles.Count())
                    ? scm_astrSourceFiles[sle.sle_slSourceFile]
                    : CString();
  slLine = sle.sle_slLine;
  return TRUE;
}

// Writes one line per struct component that names a file, without removing repeats. A CException
// is reported on the console and not passed on, unlike in the two dumps below.
void CScriptModule::DumpDependentList(const char* strFileName) const {
  try {
    CStream strm;
    strm.OpenFile_t(strFileName, "w");
    for (INDEX i = 0; i < scm_apdtTypes.Count(); i++) {
      if (scm_apdtTypes[i]->GetKind() != DTT_STRUCT) {
        continue;
      }
      const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(scm_apdtTypes[i]);
      for (INDEX j = 0; j < pdts->dts_aComponents.Count(); j++) {
        CString str = pdts->dts_aComponents[j].dtsc_strFile;
        strTrimSpaces(str);
        if (str.Length() > 0) {
          strm.PutLine_t(str.c_str());
        }
      }
    }
    strm.Close_t();
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
  }
}

void CScriptModule::DumpDebugInfo_t(const char* strFileName) const {
  CStream strm;
  strm.OpenFile_t(strFileName, "w");
  for (INDEX iFile = 0; iFile < scm_astrSourceFiles.Count(); iFile++) {
    strm.PutLine_t(strPrintF("Debug info for file: %1", scm_astrSourceFiles[iFile]).c_str());
    strm.PutLine_t("-------------------------------------------------------------");
    strm.PutLine_t("  Line       Address");
    // A copy is sorted, so scm_asleDebugLines keeps its emission order, which FindAddress depends
    // on.
    std::vector<CSourceLineEntry> asle;
    for (INDEX i = 0; i < scm_asleDebugLines.Count(); i++) {
      if (scm_asleDebugLines[i].sle_slSourceFile == iFile) {
        asle.push_back(scm_asleDebugLines[i]);
      }
    }
    ExchangeSort(asle, [](const CSourceLineEntry& sle) { return sle.sle_slLine; });
    for (const CSourceLineEntry& sle : asle) {
      strm.PutLine_t(
          strPrintF("%1       %2", strArg(sle.sle_slLine, "6"), strArg(sle.sle_slAddress, "#08X")).c_str());
    }
    strm.PutLine_t("\n\n\n");
  }
  strm.Close_t();
}

void CScriptModule::GenerateMapFile_t(const char* strFileName) const {
  std::vector<CDataInstance*> apdi;
  for (INDEX i = 0; i < scm_apdiInstances.Count(); i++) {
    CDataType* pdt = scm_apdiInstances[i]->GetType();
    // Only these kinds are listed, their di_slValue being a code offset; the kind names chosen
    // below rely on this filter, with "latent" as the remaining case.
    if (pdt != nullptr && (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTSTATE ||
                           pdt->GetKind() == DTT_SCRIPTLATENT)) {
      apdi.push_back(scm_apdiInstances[i]);
    }
  }
  ExchangeSort(apdi, [](CDataInstance* pdi) { return pdi->di_slValue; });
  CStream strm;
  strm.OpenFile_t(strFileName, "w");
  strm.PutLine_t("Address        Type      Name");
  strm.PutLine_t("-------------------------------------------------------------");
  for (CDataInstance* pdi : apdi) {
    const INDEX iKind = pdi->GetType()->GetKind();
    const char* strKind = iKind == DTT_FUNCTION ? "function" : iKind == DTT_SCRIPTSTATE ? "state" : "latent";
    strm.PutLine_t(strPrintF("%1     %2     %3", strArg(pdi->di_slValue, "#08X"), strArg(strKind, "8"),
                             pdi->GetNameText())
                       .c_str());
  }
  strm.Close_t();
}

void CScriptModule::LoadNativeModule() {
  // Libraries are code: only a name made from the definition's own file name, only from
  // "Bin/", and only while the setting allows natives.
  if (!vm_bAllowNatives) {
    scm_bUseScriptVersions = TRUE;
    return;
  }
  const CString strName = CString("Bin/") + strFileName(scm_strPath.c_str()) + ".module";
  std::vector<CNativeModuleEntry>& anme = NativeModules();
  // A name already in the list is not opened again, whichever module asks for it.
  for (const CNativeModuleEntry& nme : anme) {
    if (strCompareS(nme.nme_strName.c_str(), strName.c_str()) == 0) {
      return;
    }
  }
  // Entered before opening, so a name whose load fails stays listed and is not tried a second
  // time.
  anme.push_back(CNativeModuleEntry{strName, std::make_unique<CDynamicLoader>()});
  CNativeModuleEntry& nme = anme.back();
  try {
    nme.nme_pdl->Open_t(strName.c_str());
    // A missing symbol is handled like a library that cannot be opened: the catch below logs it
    // and falls back to the script versions.
    void (*pfnStartup)() = reinterpret_cast<void (*)()>(nme.nme_pdl->GetSymbol_t("natModuleStartup"));
    pfnStartup();
  } catch (const CException& e) {
    conLogF("Native function module failed to load for module %1\n", scm_strPath);
    conLogF("%1\n", e.GetDescription());
    scm_bUseScriptVersions = TRUE;
  }
}

}  // namespace DrovaneEngine
