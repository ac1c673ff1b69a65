// The model instance cache: for a bounded number of recently used instances, the bone matrices
// computed last and whether they still hold for the current engine time; entries are lent to
// instances, aged by graphics frames and recycled through a free list. Also the settings of
// the model subsystem.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Service.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelInstance;

// A value the precache stores per model part, with the part's key (its skeleton LOD; only
// compared, never followed or stored in a file).
struct ModelCachePartKey {
  ULONG mcpk_ulValue;
  const void* mcpk_pvKey;
};

class CModelInstanceCache {
  MD_DECLARE_CLASS(CModelInstanceCache)
 public:
  CModelInstanceCache();
  CModelInstanceCache(const CModelInstanceCache&) = delete;
  CModelInstanceCache& operator=(const CModelInstanceCache&) = delete;
  // Unlinks the entry (lowering its list's count) and clears its owner's pointer.
  ~CModelInstanceCache();

  BOOL mic_bCacheUsed = FALSE;          // lent (in the used list)
  ULONG mic_ulQueueAge = 0xFFFFFFFFu;    // the queue age the matrices were computed at
  INDEX mic_iLastAccess = -1;           // graphics frame of the last use
  Time mic_tmLastAccess{-(SQUAD(1) << 32)};  // engine clock of the last use
  CModelInstance* mic_pmiOwner = nullptr;
  CStaticStackArray<Matrix34f> mic_amBoneTransform;  // entry 0 the identity
  CStaticStackArray<ModelCachePartKey> mic_apkParts;  // written and compared by the precache
  CListNode mic_lnInList;                              // in the free or the used list

  // Caching is on, this is not the dummy entry, and the last use was at the current time.
  BOOL IsUpToDate() const;
  // Moves the entry to the head of the used list and stamps the frame and the time.
  void MarkUsed();
};

// The instance's entry, a newly lent one, or the dummy entry (never valid).
CModelInstanceCache* mdlGetInstanceCache(CModelInstance* pmi);
// Takes the entry back from its owner into the free list.
void mdlReleaseInstanceCache(CModelInstanceCache* pmic);
// Enforces the limit and takes back entries idle for more than ctMaxAge frames.
void mdlPurgeInstanceCaches(INDEX ctMaxAge);
// Counts of the two lists (for tests and statistics).
INDEX mdlCountFreeInstanceCaches();
INDEX mdlCountUsedInstanceCaches();

extern BOOL mdl_bCacheAnimations;      // use the instance cache
extern INDEX mdl_ctMaxCachedModels;    // most lent entries; clamped to 0..2048 at each purge
extern INDEX mdl_iMaxWeightsPerVertex;  // most bone weights per vertex in skinning
extern BOOL mdl_bHardwareSkinning;      // skin on the graphics hardware when possible
extern BOOL mdl_bAllowAnimations;      // 0: the precache and skeleton evaluation skip animation
extern BOOL mdl_bAllowRendering;       // 0: models draw nothing

// Holds the free and the used list while it runs (group "Application", level 11).
extern CService _svc_ModelCache;

}  // namespace DrovaneEngine
