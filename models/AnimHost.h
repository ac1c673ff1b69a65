// Anim hosts: the animation sets one kind of animated object plays, found by animation name,
// and the edit mode that keeps a host's sets in step with the world editor's view of them
// through the animation editing kit.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "models/AnimSet.h"

namespace DrovaneEngine {

class CResource;

// The editing kit's own objects for a host and for a set; the engine only keeps their pointers.
class CEditAnimHost {
  MD_DECLARE_CLASS(CEditAnimHost)
};
class CEditAnimSet {
  MD_DECLARE_CLASS(CEditAnimSet)
};

class CAnimHost;

// What the world editor hands in to edit animation sets and hosts; the engine calls these in
// the order the edit-mode functions give.
class IAnimationEditingKit {
 public:
  virtual ~IAnimationEditingKit() = default;  // the first slot, never called by the engine
  virtual CEditAnimHost* CreateEditAnimHost() = 0;
  virtual void ReleaseEditAnimHost(CEditAnimHost* peah) = 0;
  virtual void OpenEditAnimHost(CEditAnimHost* peah, CAnimHost* pah) = 0;
  virtual void AddEditAnimSet(CEditAnimHost* peah, CEditAnimSet* peas) = 0;
  virtual void KeepEditAnimSet(CEditAnimHost* peah, CEditAnimSet* peas) = 0;
  virtual void GetEditAnimSets(CStaticStackArray<CEditAnimSet*>& apeas, CEditAnimHost* peah) = 0;
  virtual void EndEnableEditMode(CEditAnimHost* peah) = 0;
  virtual void EndDisableEditMode(CEditAnimHost* peah) = 0;
  virtual BOOL IsEditAnimHostOpen(CEditAnimHost* peah) = 0;
  virtual CEditAnimSet* CreateEditAnimSet() = 0;
  virtual void ReleaseEditAnimSet(CEditAnimSet* peas) = 0;
  virtual void BindEditAnimSet(CEditAnimSet* peas, CAnimSet* pas) = 0;
  // The set an editor object stands for; null for a set the editor created.
  virtual CAnimSet* GetEditAnimSetResource(CEditAnimSet* peas) = 0;
};

// Stores the kit (null allowed); the engine never resets it.
void aniAssignEditingKit(IAnimationEditingKit* paek);
// The kit assigned last; null until one is.
IAnimationEditingKit* aniGetEditingKit();

// One set in a host.
class CAnimSetInstance {
  MD_DECLARE_CLASS(CAnimSetInstance)
 public:
  Ptr<CAnimSet> asi_pasAnimSet;  // null when new; reading it takes a reloaded set's replacement
};

class CAnimHostIndex;

// The sets of one kind of animated object, in the order in which animations are searched.
class CAnimHost {
  MD_DECLARE_ROOT_CLASS(CAnimHost)
 public:
  CStaticArray<CAnimSetInstance> ah_aasiAnimSets;
  CEditAnimHost* ah_peahEdit = nullptr;  // the editing kit's, released through it; null outside edit mode

  CAnimHost() = default;
  // Copies share the sets; the editor's object stays with the original, so that only one
  // destructor releases it.
  CAnimHost(const CAnimHost& ah);
  CAnimHost& operator=(const CAnimHost& ah);
  virtual ~CAnimHost();
  virtual void MarkChanged(SLONG slFlags) { (void)slFlags; }
  virtual CResource* GetResource() { return nullptr; }

  // 1 when the editor's object exists, a kit is assigned and the kit says it is open.
  BOOL IsOpenForEdit();

  // The name index beside the sets, built by the first search (owned; not stored, not copied).
  mutable CAnimHostIndex* ah_pahiIndex = nullptr;

  // What a search needs to answer from the index without a call, when the index is a direct
  // table by name value over at most ah_ctQuickSetsMax sets that are all sets: the objects the
  // host's array held and the sets' epoch when the index was built, and the table. The count
  // is -1 when the index is missing or of another form; the search then takes the full path.
  static constexpr INDEX ah_ctQuickSetsMax = 8;
  mutable INDEX ah_ctQuickSets = -1;
  mutable ULONG ah_ulQuickEpoch = 0;
  mutable ULONG ah_ulQuickBase = 1;
  mutable ULONG ah_ctQuickSlots = 0;
  mutable const CAnimation* const* ah_apanQuickSlots = nullptr;
  mutable const CSmartObject* ah_apsoQuickSets[ah_ctQuickSetsMax] = {};
};

// The full search: checks the index, rebuilds it when it is out of date and looks the name up.
const CAnimation* aniFindAnimationInAnimHostIndexed(const CAnimHost& ah, IDENT idAnimation);

// The first animation of that name over the host's sets in order (null sets skipped); null
// when there is none. The common case (the index current, a direct table) is answered here,
// inline: the same checks as the full search, on data kept in the host.
inline const CAnimation* aniFindAnimationInAnimHost(const CAnimHost& ah, IDENT idAnimation) {
  const INDEX ct = ah.ah_aasiAnimSets.sa_Count;
  if (ct == ah.ah_ctQuickSets && ah.ah_ulQuickEpoch == _ani_ulSetEpoch.load(std::memory_order_acquire)) {
    // A set swapped in the array: the objects compared without a branch per set.
    const CAnimSetInstance* pasi = ah.ah_aasiAnimSets.sa_Array;
    uintptr_t uDiffer = 0;
    for (INDEX i = 0; i < ct; i++) {
      uDiffer |= uintptr_t(pasi[i].asi_pasAnimSet.GetRawObject()) ^ uintptr_t(ah.ah_apsoQuickSets[i]);
    }
    if (uDiffer == 0) {
      // The invalid name (0) lies below every base (at least 1) and wraps past the end.
      const ULONG ul = idAnimation.id_ulValue - ah.ah_ulQuickBase;
      return ul < ah.ah_ctQuickSlots ? ah.ah_apanQuickSlots[ul] : nullptr;
    }
  }
  return aniFindAnimationInAnimHostIndexed(ah, idAnimation);
}
// Appends each non-null set of the host, in order.
void aniAnimHostEnumerateAnimSets(const CAnimHost& ah, CDynamicContainer<const CAnimSet>& casResult);
CEditAnimHost* aniGetEditAnimHost(CAnimHost& ah);
void aniEnableEditMode(CAnimHost& ah);
// Brings the host's set list in line with the editor's.
void aniDisableEditMode(CAnimHost& ah);

}  // namespace DrovaneEngine
