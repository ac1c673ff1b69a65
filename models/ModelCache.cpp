// The model instance cache: lending, release, the purge by limit and age, the service that
// holds the two lists, and the model settings.
#include "models/ModelCache.h"

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "models/Destruction.h"
#include "models/ModelInstance.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Lends cache entries to model instances and recycles them through a used and a free list. A
// lookup first purges once per new graphics frame, then returns the instance's own entry, a
// recycled or new one, or the shared dummy. Entry and owner point at each other, and both links
// are cleared together. The two counters must follow each link and unlink, with mic_bCacheUsed
// telling which list an entry is in. The lists exist only between the service's start and stop.
BOOL mdl_bCacheAnimations = TRUE;
INDEX mdl_ctMaxCachedModels = 64;
INDEX mdl_iMaxWeightsPerVertex = 2;
BOOL mdl_bHardwareSkinning = TRUE;
BOOL mdl_bAllowAnimations = TRUE;
BOOL mdl_bAllowRendering = TRUE;

namespace {

constexpr INDEX MDL_CACHE_LIMIT = 2048;

CListHead* _plhFree = nullptr;  // made by the service's start
CListHead* _plhUsed = nullptr;
INDEX _ctFree = 0;
INDEX _ctUsed = 0;
INDEX _iLastPurgeFrame = -1;
CModelInstanceCache _micDummy;  // never linked, never valid

void ResetModelSettings() {
  // These values repeat the initialisers above, so a changed default has to be changed in both
  // places.
  mdl_bCacheAnimations = TRUE;
  mdl_ctMaxCachedModels = 64;
  mdl_iMaxWeightsPerVertex = 2;
  mdl_bHardwareSkinning = TRUE;
  mdl_bAllowAnimations = TRUE;
  mdl_bAllowRendering = TRUE;
  // With -1 here, the next lookup purges even in frame 0.
  _iLastPurgeFrame = -1;
}
CResetHook _rhModelSettings(&ResetModelSettings);

// Each entry's destructor unlinks it and lowers the matching counter, so callers don't adjust the
// counts themselves.
void DestroyEntries(CListHead* plh) {
  if (plh == nullptr) return;
  FOREACHINLIST(CModelInstanceCache, mic_lnInList, *plh, itmic) { delete &*itmic; }
}

}  // namespace

CModelInstanceCache::CModelInstanceCache() {
  mic_amBoneTransform.SetAllocationStep(1);
  mic_apkParts.SetAllocationStep(1);
}

CModelInstanceCache::~CModelInstanceCache() {
  if (mic_lnInList.IsLinked()) {
    mic_lnInList.Remove();
    if (mic_bCacheUsed) {
      _ctUsed--;
    } else {
      _ctFree--;
    }
  }
  if (mic_pmiOwner != nullptr) mic_pmiOwner->mi_pmicCache = nullptr;
  mic_pmiOwner = nullptr;
}

BOOL CModelInstanceCache::IsUpToDate() const {
  // The times must match exactly, so matrices from an earlier engine time don't count, however
  // small the step.
  return mdl_bCacheAnimations && this != &_micDummy && mic_tmLastAccess.value == _tmCurrentTime.value;
}

void CModelInstanceCache::MarkUsed() {
  // The dummy is a static object; once linked, it would be deleted along with the list's entries.
  if (this == &_micDummy) return;
  if (_plhUsed != nullptr) _plhUsed->AddHead(mic_lnInList);
  mic_iLastAccess = gfx_iFrameNumber;
  mic_tmLastAccess = _tmCurrentTime;
}

CModelInstanceCache* mdlGetInstanceCache(CModelInstance* pmi) {
  if (_iLastPurgeFrame < gfx_iFrameNumber) {
    // The allowed age grows with the gap since the last purge: from frame 100 to 101 it is 2, from
    // 100 to 110 it is 11. The purge must come before mi_pmicCache is read below, since it may
    // clear that pointer.
    mdlPurgeInstanceCaches(gfx_iFrameNumber - _iLastPurgeFrame + 1);
    _iLastPurgeFrame = gfx_iFrameNumber;
  }
  if (!mdl_bCacheAnimations || pmi == nullptr) return &_micDummy;
  if (pmi->mi_pmicCache != nullptr) return pmi->mi_pmicCache;
  // Without the service there are no lists to lend from.
  if (_plhUsed == nullptr || _ctUsed >= mdl_ctMaxCachedModels) return &_micDummy;
  CModelInstanceCache* pmic = nullptr;
  // Releases add at the head and this takes the head, so the entry released last is reused first.
  if (!_plhFree->IsEmpty()) {
    CListIter<CModelInstanceCache> it(*_plhFree, &CModelInstanceCache::mic_lnInList);
    pmic = &*it;
    pmic->mic_lnInList.Remove();
    _ctFree--;
  } else {
    pmic = new CModelInstanceCache;
  }
  // The entry's last access is still -1 here, so unless MarkUsed stamps it, a later purge soon
  // treats it as idle.
  pmic->mic_pmiOwner = pmi;
  pmi->mi_pmicCache = pmic;
  pmic->mic_bCacheUsed = TRUE;
  _plhUsed->AddHead(pmic->mic_lnInList);
  _ctUsed++;
  return pmic;
}

void mdlReleaseInstanceCache(CModelInstanceCache* pmic) {
  if (pmic == nullptr || pmic == &_micDummy) return;
  if (pmic->mic_lnInList.IsLinked()) {
    pmic->mic_lnInList.Remove();
    // The flag still names the old list here and must not be cleared earlier. Releasing an entry
    // that is already free lowers _ctFree and raises it again below, leaving the count unchanged.
    if (pmic->mic_bCacheUsed) _ctUsed--;
    else _ctFree--;
  }
  pmic->mic_bCacheUsed = FALSE;
  if (pmic->mic_pmiOwner != nullptr) pmic->mic_pmiOwner->mi_pmicCache = nullptr;
  pmic->mic_pmiOwner = nullptr;
  if (_plhFree != nullptr) {
    _plhFree->AddHead(pmic->mic_lnInList);
    _ctFree++;
  }
  pmic->mic_iLastAccess = -1;
  pmic->mic_apkParts.PopAll();
  pmic->mic_amBoneTransform.PopAll();
  // A time far in the past keeps a recycled entry from passing as current for its next owner.
  pmic->mic_tmLastAccess = Time{-(SQUAD(1) << 32)};
  // Outside the service an entry has no list to return to.
  if (_plhFree == nullptr) delete pmic;
}

void mdlPurgeInstanceCaches(INDEX ctMaxAge) {
  if (mdl_ctMaxCachedModels < 0) mdl_ctMaxCachedModels = 0;
  if (mdl_ctMaxCachedModels > MDL_CACHE_LIMIT) mdl_ctMaxCachedModels = MDL_CACHE_LIMIT;
  if (_plhUsed == nullptr) return;
  // Going over the limit empties both lists instead of trimming them: with a limit of 64, 50 used
  // and 15 free entries make 65, and all are destroyed.
  if (mdl_ctMaxCachedModels < _ctFree + _ctUsed) {
    DestroyEntries(_plhUsed);
    DestroyEntries(_plhFree);
  }
  FOREACHINLIST(CModelInstanceCache, mic_lnInList, *_plhUsed, itmic) {
    // The comparison is strict: at frame 101 with an age of 2, an entry last used in frame 99
    // stays and one from frame 98 is released.
    if (gfx_iFrameNumber - itmic->mic_iLastAccess > ctMaxAge) mdlReleaseInstanceCache(&*itmic);
  }
}

INDEX mdlCountFreeInstanceCaches() { return _ctFree; }
INDEX mdlCountUsedInstanceCaches() { return _ctUsed; }

// ---- The service ----

namespace {

void StartModelCacheService() {
  // The null checks let a repeated start keep the existing lists and their entries.
  if (_plhFree == nullptr) _plhFree = new CListHead;
  if (_plhUsed == nullptr) _plhUsed = new CListHead;
}

// Entries still lent out are destroyed too: each clears its owner's pointer, so an instance
// deleted later has nothing left to give back.
void StopModelCacheService() {
  // Entries must go before the list heads, because their destructors still unlink them from those
  // lists.
  DestroyEntries(_plhFree);
  DestroyEntries(_plhUsed);
  delete _plhFree;
  delete _plhUsed;
  _plhFree = nullptr;
  _plhUsed = nullptr;
  _ctFree = 0;
  _ctUsed = 0;
}

}  // namespace

CService _svc_ModelCache("ModelCache", "Application", 11, &StartModelCacheService, &StopModelCacheService,
                         SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareModelInstanceCache() {
  if (mdIsDeclared(CModelInstanceCache::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CModelInstanceCache, "CModelInstanceCache", 1, "", 0);
  MD_MEMBER(mic_bCacheUsed, "BOOL", "", "1", 0);
  MD_MEMBER(mic_ulQueueAge, "ULONG", "", "2", 0);
  MD_MEMBER(mic_iLastAccess, "INDEX", "", "3", 0);
  MD_MEMBER(mic_tmLastAccess, "Time", "", "4", 0);
  MD_MEMBER(mic_pmiOwner, "CModelInstance*", "", "5", 0);
  MD_MEMBER(mic_amBoneTransform, "CStaticStackArray<Matrix34f>", "", "6", 0);
  MD_END_CLASS();
  if (mdFindDataByName("_svc_ModelCache") == nullptr) MD_SERVICE(_svc_ModelCache);
}

void mdDeclareModelCacheSettings() {
  // One name stands for the whole group, so a second call registers nothing.
  if (mdFindDataByName("mdl_bCacheAnimations") != nullptr) return;
  MD_SETTING(mdl_bCacheAnimations, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(mdl_ctMaxCachedModels, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "");
}

void mdDeclareModelSettings() {
  if (mdFindDataByName("mdl_bAllowRendering") != nullptr) return;
  MD_SETTING(mdl_iMaxWeightsPerVertex, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(mdl_bHardwareSkinning, "BOOL", DIF_CONSOLE | DIF_PERSISTENT, "");
  MD_SETTING(mdl_bAllowAnimations, "BOOL", DIF_CONSOLE, "");
  MD_SETTING(mdl_bAllowRendering, "BOOL", DIF_CONSOLE, "");
}

}  // namespace DrovaneEngine
