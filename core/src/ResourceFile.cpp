// CResourceFile: the table of a file's resources by id and name, naming, and saving.
#include "Core/ResourceFile.h"

#include "Core/Console.h"
#include "Core/Module.h"
#include "Core/Stock.h"
#include "Resource_local.h"

namespace DrovaneEngine {

// Keeps a file's table of resources, in which each entry holds one reference, and mirrors it in
// the resources through res_prfFile and res_iID. Table and mirror change together under the stock
// mutex. References are dropped and PostRegister() is called after that lock is released, since
// both can run code of other classes. Naming a file also moves it within the stock, and may first
// register a dummy as its default resource, the one with id -1.
CResourceFile::~CResourceFile() {
  std::vector<CEntry> aen;
  {
    CSyncLock lock(resGetStockMutex());
    if (rf_bInStock) {
      resStockForget(this);
    }
    // Emptying the table first means that code run by the releases below finds no entries in this
    // dying file.
    aen.swap(rf_aenEntries);
    for (CEntry& en : aen) {
      if (en.en_pres->res_prfFile == this) {
        en.en_pres->res_prfFile = nullptr;
        en.en_pres->res_iID = -1;
      }
    }
  }
  // Released outside the lock: a resource that dies may release resources of other files.
  for (CEntry& en : aen) {
    en.en_pres->RemRef(this);
  }
}

// Takes the file out of the stock under its old name, renames it and enters it under the new one.
// An empty name leaves it out of the stock.
void CResourceFile::SetFileName(const char* strFileName) {
  const CString strKey = resNormaliseFileName(strFileName);
  BOOL bHadStockReference = FALSE;
  BOOL bAddDummy = FALSE;
  {
    CSyncLock lock(resGetStockMutex());
    if (rf_bInStock) {
      resStockForget(this);
      bHadStockReference = TRUE;
    }
    rf_strFileName = strKey;
    // Only a named file that was not loaded and has no default resource gets a dummy.
    // FindDefaultResource() locks the same mutex again, so this relies on the lock being
    // re-entrant.
    bAddDummy = !rf_bLoaded && strKey.Length() > 0 && FindDefaultResource() == nullptr;
  }
  if (strKey.Length() == 0) {
    // Unnamed files are in no stock. The stock's reference goes last: it may be the only one.
    if (bHadStockReference) {
      RemRef(resGetStockMutexOwner());
    }
    return;
  }
  if (bAddDummy) {
    try {
      RegisterResource(resNewObject_t<CDummyResource>(), -1);
    } catch (const CException& ex) {
      // A dummy that cannot be made is only reported; the file still enters the stock, without a
      // default resource.
      conErrorF("%1\n", ex.GetDescription());
    }
  }
  // A reference kept from the earlier stock entry is carried over, so the flag is true only when
  // there was none.
  resStockInsert(this, !bHadStockReference);
}

// Registers a resource that is in no file. One already here under the same id is left alone
// without a word, and one in another file or under another id is refused with a warning. If id 5
// belongs to A and B arrives with id 5, A is detached, B is appended at the end, and A's reference
// goes after the unlock.
void CResourceFile::AddEntry(CResource* pres, INDEX iID, const char* strName) {
  if (pres == nullptr) {
    return;
  }
  CResource* presReplaced = nullptr;
  BOOL bRefused = FALSE;
  BOOL bRegistered = TRUE;
  CString strOther;
  {
    CSyncLock lock(resGetStockMutex());
    if (pres->res_prfFile != nullptr) {
      bRefused = pres->res_prfFile != this || pres->res_iID != iID;
      // Copied under the lock, because the other file may be gone by the time the warning is
      // written.
      strOther = pres->res_prfFile->GetFileName();
    } else {
      for (size_t i = 0; i < rf_aenEntries.size(); i++) {
        if (rf_aenEntries[i].en_iID != iID) {
          continue;
        }
        presReplaced = rf_aenEntries[i].en_pres;
        presReplaced->res_prfFile = nullptr;
        presReplaced->res_iID = -1;
        rf_aenEntries.erase(rf_aenEntries.begin() + std::ptrdiff_t(i));
        // Ids are unique within the table, so there can be no second match.
        break;
      }
    }
    if (pres->res_prfFile != nullptr) {
      bRegistered = FALSE;
    } else {
      // This reference is paired with the RemRef(this) made on replacement, on removal or in the
      // destructor.
      pres->AddRef(this);
      pres->res_prfFile = this;
      pres->res_iID = iID;
      rf_aenEntries.push_back(CEntry{pres, iID, CString(strName != nullptr ? strName : "")});
    }
  }
  if (bRefused) {
    conWarningF("A resource of %1 cannot be registered in %2 as well.\n", strOther, GetFileName());
  }
  if (!bRegistered) {
    return;
  }
  if (presReplaced != nullptr) {
    // A dummy stood in for a default resource that had not come yet; it leaves silently.
    if (CDummyResource::md_pdtDataType == nullptr ||
        presReplaced->mdGetDataType() != CDummyResource::md_pdtDataType) {
      conWarningF("Resource %1 of %2 replaced.\n", iID, GetFileName());
    }
    presReplaced->RemRef(this);
  }
  // Runs once the resource can be found in the table, and not for a repeated or refused
  // registration.
  pres->PostRegister();
}

void CResourceFile::RegisterResource(CResource* pres, INDEX iID) { AddEntry(pres, iID, ""); }

void CResourceFile::RegisterModuleResource(CResource* pres, INDEX iID, const char* strName) {
  AddEntry(pres, iID, strName);
}

CResource* CResourceFile::FindDefaultResource() const { return FindResourceByID(-1); }

// Null is treated as the empty name, which matches the first entry registered without one. The
// result is the end of the entry's replacement chain and carries no added reference.
CResource* CResourceFile::FindResourceByName(const char* strName) const {
  CSyncLock lock(resGetStockMutex());
  for (const CEntry& en : rf_aenEntries) {
    if (en.en_strName == (strName != nullptr ? strName : "")) {
      return resFollowReplacement(en.en_pres);
    }
  }
  return nullptr;
}

CResource* CResourceFile::FindResourceByID(INDEX iID) const {
  CSyncLock lock(resGetStockMutex());
  for (const CEntry& en : rf_aenEntries) {
    if (en.en_iID == iID) {
      return resFollowReplacement(en.en_pres);
    }
  }
  return nullptr;
}

INDEX CResourceFile::GetResourcesCount() const {
  CSyncLock lock(resGetStockMutex());
  return INDEX(rf_aenEntries.size());
}

// Returns the entry itself without following replacements, unlike the Find methods. Indices shift
// when an earlier entry is removed.
CResource* CResourceFile::GetResource(INDEX i) const {
  CSyncLock lock(resGetStockMutex());
  return i >= 0 && size_t(i) < rf_aenEntries.size() ? rf_aenEntries[size_t(i)].en_pres : nullptr;
}

// The text belongs to the entry, so copy it before the table can change.
const char* CResourceFile::GetResourceName(INDEX i) const {
  CSyncLock lock(resGetStockMutex());
  return i >= 0 && size_t(i) < rf_aenEntries.size() ? rf_aenEntries[size_t(i)].en_strName.c_str() : "";
}

// Ids -1, 3 and 7 give 7; an empty table, or one with only the default resource, gives -1.
INDEX CResourceFile::GetHighestResourceID() const {
  CSyncLock lock(resGetStockMutex());
  INDEX iHighest = -1;
  for (const CEntry& en : rf_aenEntries) {
    iHighest = en.en_iID > iHighest ? en.en_iID : iHighest;
  }
  return iHighest;
}

void CResourceFile::RemoveResource(CResource* pres) {
  {
    CSyncLock lock(resGetStockMutex());
    size_t i = 0;
    while (i < rf_aenEntries.size() && rf_aenEntries[i].en_pres != pres) {
      i++;
    }
    if (i == rf_aenEntries.size()) {
      // A resource that is not in this table keeps its references; pres is not dereferenced before
      // it is found.
      return;
    }
    rf_aenEntries.erase(rf_aenEntries.begin() + std::ptrdiff_t(i));
    pres->res_prfFile = nullptr;
    pres->res_iID = -1;
  }
  pres->RemRef(this);
}

// A count of 1 means that only this table holds the resource. The scan ends before anything is
// released, so a resource held only by one removed here stays until a later call.
SLONG CResourceFile::DeleteUnreferencedResources() {
  std::vector<CResource*> apres;
  {
    CSyncLock lock(resGetStockMutex());
    for (size_t i = 0; i < rf_aenEntries.size();) {
      CResource* pres = rf_aenEntries[i].en_pres;
      if (pres->GetReferencesCount() == 1) {
        pres->res_prfFile = nullptr;
        pres->res_iID = -1;
        apres.push_back(pres);
        rf_aenEntries.erase(rf_aenEntries.begin() + std::ptrdiff_t(i));
      } else {
        i++;
      }
    }
  }
  SQUAD sqFreed = 0;
  for (CResource* pres : apres) {
    try {
      // Measured before the release, which may delete the resource. If measuring fails, it adds
      // nothing to the total but the resource is released all the same.
      sqFreed += mdGetResourceSize_t(pres);
    } catch (const CException& ex) {
      conWarningF("%1\n", ex.GetDescription());
    }
    pres->RemRef(this);
  }
  // The sum is capped to fit the result: 3221225472 bytes are reported as 2147483647.
  return sqFreed > 0x7FFFFFFF ? SLONG(0x7FFFFFFF) : SLONG(sqFreed);
}

// Changes only this flag and writes nothing; CMetaFileType::Save_t() asks for the form at the next
// save.
void CResourceFile::SetTextForm(BOOL bText) {
  rf_ulFlags = bText ? (rf_ulFlags | RFF_TEXTFORM) : (rf_ulFlags & ~RFF_TEXTFORM);
}

}  // namespace DrovaneEngine
