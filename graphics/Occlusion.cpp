// The occlusion-query pool: slots handed out from a free list that the upkeep keeps sorted so
// the lowest slots go first, a hash table from mixed keys to slots, and an upkeep that visits 32
// slots per frame.
#include "graphics/Occlusion.h"

#include <cmath>
#include <cstdlib>

#include "Core/Profile.h"
#include "Core/Reset.h"
#include "graphics/Graphics.h"
#include "startup/HashTable.h"

namespace DrovaneEngine {

INDEX gfx_ctMaxOcclusionQueries = 1024;
BOOL gfx_bRelaxedOcclusionTest = FALSE;

namespace {

constexpr INDEX OQ_MINLIMIT = 64;
constexpr INDEX OQ_MAXLIMIT = 4096;
constexpr INDEX OQ_GROWTH = 256;      // slots added at a time
constexpr INDEX OQ_UPKEEPBLOCK = 32;  // slots the upkeep visits per frame
constexpr SLONG OQ_VISIBLEPIXELS = 0x7FFFFFFF;

constexpr UBYTE OQF_REAL = 0;
constexpr UBYTE OQF_VISIBLE = 1;
constexpr UBYTE OQF_HIDDEN = 2;

// One slot.
struct OcclusionQuery {
  INDEX oq_iFrame = 0;  // frame of the last issue; 0 while the slot holds no back-end query
  ULONG oq_ulKey = 0;   // mixed key; 0 while the slot holds no pending answer
  UBYTE oq_ubUser = 0;
  UBYTE oq_ubImportance = 0;  // 255 is never taken over
  UBYTE oq_ubFake = OQF_REAL;
  UWORD oq_uwReserved = 255;
  // Holds an answer in the key table. A mixed key may itself be 0, so the key cannot tell.
  BOOL oq_bPending = FALSE;

  void Clear() {
    oq_iFrame = 0;
    oq_ulKey = 0;
    oq_ubUser = oq_ubImportance = oq_ubFake = 0;
    oq_uwReserved = 255;
    oq_bPending = FALSE;
  }
};

CStaticArray<OcclusionQuery> _aoqSlots;  // grows only, by OQ_GROWTH
CStaticStackArray<SLONG> _aslFree;       // the next slot handed out is the last element
CHashTable _htKeys;                      // values are slot indexes
INDEX _ctLimit = 0;
INDEX _iHighWater = 0;  // one past the highest slot issued, lowered by the upkeep
INDEX _iCursor = 0;     // the block the next upkeep visits; -1 after the last
INDEX _iCurrentQuery = -1;

ULONG RotateRight3(ULONG ul) { return (ul >> 3) | (ul << 29); }
ULONG SlotHash(void*, INDEX iSlot) { return RotateRight3(_aoqSlots[iSlot].oq_ulKey); }
ULONG KeyHash(void*, ULONG ulKey) { return RotateRight3(ulKey); }
BOOL SameKey(void*, ULONG ulKey, INDEX iSlot) { return _aoqSlots[iSlot].oq_ulKey == ulKey; }

BOOL HasQuerySupport() { return (gfx_ulFlags & GFXF_OCCLUSIONQUERIES) != 0; }

INDEX ClampedLimitSetting() {
  gfx_ctMaxOcclusionQueries = gfx_ctMaxOcclusionQueries < OQ_MINLIMIT   ? OQ_MINLIMIT
                              : gfx_ctMaxOcclusionQueries > OQ_MAXLIMIT ? OQ_MAXLIMIT
                                                                        : gfx_ctMaxOcclusionQueries;
  return gfx_ctMaxOcclusionQueries;
}

// The same object in two draw ports has two keys; relaxed testing looks two frames later.
ULONG MixedKey(SLONG slKey) {
  ULONG ulKey = ULONG(slKey) ^ _gfx_ulCurrentDrawPortID;
  if (gfx_bRelaxedOcclusionTest) {
    ulKey ^= ULONG(gfx_iFrameNumber & 1);
  }
  return ulKey;
}

INDEX InUse() { return _aoqSlots.Count() - _aslFree.Count(); }

// A slot for a new issue, filled and keyed; -1 when none can be had.
INDEX GetSlot(SLONG slKey, FLOAT fImportance, UBYTE ubUser, UBYTE ubFake) {
  const UBYTE ubImportance = UBYTE(SLONG(std::lrint(fImportance * 255.0f)) & 0xFF);
  INDEX iSlot = -1;
  const INDEX ctInUse = InUse();
  if (ctInUse >= _ctLimit) {
    if (ubImportance != 255) {
      return -1;
    }
    // Take over the first slot that may be taken over; its pending answer is lost.
    for (INDEX i = 0; i < ctInUse && i < _aoqSlots.Count(); i++) {
      if (_aoqSlots[i].oq_ubImportance < 255) {
        iSlot = i;
        break;
      }
    }
    if (iSlot < 0) {
      return -1;
    }
    _htKeys.Remove(iSlot);
  } else {
    if (_aslFree.Count() == 0) {
      const INDEX ctOld = _aoqSlots.Count();
      _aoqSlots.Expand(ctOld + OQ_GROWTH);
      for (INDEX i = ctOld + OQ_GROWTH - 1; i >= ctOld; i--) {
        _aslFree.Push() = i;
      }
    }
    iSlot = _aslFree[_aslFree.Count() - 1];
    _aslFree.Pop();
  }
  OcclusionQuery& oq = _aoqSlots[iSlot];
  oq.oq_iFrame = gfx_iFrameNumber;
  oq.oq_ulKey = MixedKey(slKey);
  oq.oq_ubUser = ubUser;
  oq.oq_ubImportance = ubImportance;
  oq.oq_ubFake = ubFake;
  oq.oq_bPending = TRUE;
  _htKeys.Add(iSlot);
  if (iSlot + 1 > _iHighWater) {
    _iHighWater = iSlot + 1;
  }
  return iSlot;
}

// Gives a slot back: out of the key table, cleared, on top of the free list. The back-end's
// query object stays for reuse.
void FreeSlot(INDEX iSlot) {
  _htKeys.Remove(iSlot);
  _aoqSlots[iSlot].Clear();
  _aslFree.Push() = iSlot;
}

int CompareDescending(const void* pv0, const void* pv1) {
  const SLONG sl0 = *static_cast<const SLONG*>(pv0);
  const SLONG sl1 = *static_cast<const SLONG*>(pv1);
  return sl0 > sl1 ? -1 : sl0 < sl1 ? 1 : 0;
}

void FreePool() {
  _aoqSlots.Clear();
  _aslFree.Clear();
  _htKeys.Clear();
  _ctLimit = 0;
  _iCursor = 0;
  _iHighWater = 0;
  _iCurrentQuery = -1;
}

}  // namespace

void gfxStartupOcclusionQueries() {
  const INDEX ctLimit = ClampedLimitSetting();
  _htKeys.SetFunctions(&SlotHash, &KeyHash, &SameKey);
  _htKeys.SetAllocationParameters(ctLimit / 16, 16, 1);
  _ctLimit = ctLimit;
  _iHighWater = 0;
  _iCursor = 0;
}

void gfxShutdownOcclusionQueries() {
  for (INDEX i = 0; i < _aoqSlots.Count(); i++) {
    _aoqSlots[i].Clear();
    _gfxReleaseQuery(i);
  }
  FreePool();
}

BOOL gfxBeginOcclusionTest(SLONG slKey, FLOAT fImportance, UBYTE ubUser) {
  // The back-end cannot nest queries: one stays open until its end.
  if (!HasQuerySupport() || _iCurrentQuery >= 0) {
    return FALSE;
  }
  const INDEX iSlot = GetSlot(slKey, fImportance, ubUser, OQF_REAL);
  if (iSlot < 0) {
    return FALSE;
  }
  _gfxIssueQueryBegin(iSlot);
  _iCurrentQuery = iSlot;
  return TRUE;
}

void gfxEndOcclusionTest() {
  if (!HasQuerySupport() || _iCurrentQuery < 0) {
    return;
  }
  _gfxIssueQueryEnd(_iCurrentQuery);
  _iCurrentQuery = -1;
}

BOOL gfxFakeOcclusionTest(SLONG slKey, BOOL bVisible, FLOAT fImportance, UBYTE ubUser) {
  return GetSlot(slKey, fImportance, ubUser, bVisible ? OQF_VISIBLE : OQF_HIDDEN) >= 0;
}

BOOL gfxPullOcclusionQuery(SLONG slKey, SLONG* pctVisiblePixels, UBYTE* pubUser, BOOL bWait) {
  if (_ctLimit == 0) {
    return FALSE;  // no pool: before the first display mode or after a stop
  }
  const BOOL bSupport = HasQuerySupport();
  INDEX iSlot = -1;
  if (!_htKeys.Find(MixedKey(slKey), iSlot)) {
    return bSupport;
  }
  OcclusionQuery& oq = _aoqSlots[iSlot];
  // Without query support only fake answers can be pending; they are collected all the same, so
  // that they do not pile up until the limit.
  if (!bSupport && oq.oq_ubFake == OQF_REAL) {
    return FALSE;
  }
  BOOL bReady = TRUE;
  if (pctVisiblePixels != nullptr) {
    if (oq.oq_ubFake == OQF_VISIBLE) {
      *pctVisiblePixels = OQ_VISIBLEPIXELS;
    } else if (oq.oq_ubFake == OQF_HIDDEN) {
      *pctVisiblePixels = 0;
    } else {
      bReady = _gfxGetQueryResult(iSlot, *pctVisiblePixels, bWait);
    }
  }
  if (pubUser != nullptr) {
    *pubUser = oq.oq_ubUser;
  }
  if (!bReady) {
    return FALSE;
  }
  FreeSlot(iSlot);
  return TRUE;
}

void gfxUpdateOcclusionQueries() {
  if (!HasQuerySupport()) {
    return;
  }
  if (ClampedLimitSetting() != _ctLimit) {
    gfxShutdownOcclusionQueries();
    gfxStartupOcclusionQueries();
    return;
  }
  const INDEX ctInUse = InUse();
  if (_iHighWater > 0 && prf_bShowProfiler) {
    _prfIncCounter(FLOAT(ctInUse), "total:used occlusion queries", _iHighWater + 1);
  }
  // This frame's block of slots.
  INDEX iFirst = _iCursor * OQ_UPKEEPBLOCK;
  INDEX iEnd = iFirst + OQ_UPKEEPBLOCK;
  if (iFirst >= _iHighWater) {
    iFirst = 0;
    iEnd = OQ_UPKEEPBLOCK;
    _iCursor = -1;
  }
  if (iEnd > _iHighWater) {
    iEnd = _iHighWater;
    _iCursor = -1;
  }
  // Ages grow with the pool's load: 79 and 318 frames at 1023 slots in use.
  const SLONG slT = SLONG(std::lrint(std::log2(FLOAT(ctInUse + 1)) * 255.0f));
  const SLONG slStaleAge = slT >> 5;
  const SLONG slIdleAge = slT >> 3;
  for (INDEX i = iEnd - 1; i >= iFirst; i--) {
    OcclusionQuery& oq = _aoqSlots[i];
    const SLONG slAge = gfx_iFrameNumber - oq.oq_iFrame;
    if (!oq.oq_bPending) {
      if (oq.oq_iFrame != 0 && (slAge < 0 || slAge > slIdleAge)) {
        _gfxReleaseQuery(i);
        oq.oq_iFrame = 0;
      }
      if (oq.oq_iFrame != 0) {
        continue;  // a young idle query object
      }
      if (i == _iHighWater - 1) {
        _iHighWater--;
      }
    } else if (slAge < 0 || slAge > slStaleAge) {
      // An answer nobody pulled: dropped; its query object is released later as idle.
      _htKeys.Remove(i);
      oq.oq_ulKey = 0;
      oq.oq_ubUser = oq.oq_ubImportance = oq.oq_ubFake = 0;
      oq.oq_bPending = FALSE;
      _aslFree.Push() = i;
    }
  }
  _iCursor++;
  if (_iCursor == 0 && _aslFree.Count() > 0) {
    std::qsort(&_aslFree[0], size_t(_aslFree.Count()), sizeof(SLONG), &CompareDescending);
  }
}

namespace {
void ResetOcclusionQueries() {
  FreePool();
  gfx_ctMaxOcclusionQueries = 1024;
  gfx_bRelaxedOcclusionTest = FALSE;
}
CResetHook _rhOcclusionQueries(&ResetOcclusionQueries);
}  // namespace

}  // namespace DrovaneEngine
