// Anim hosts: the animation sets one kind of animated object plays, found by animation name,
// and the edit mode that keeps a host's sets in step with the world editor's view of them
// through the animation editing kit.
#pragma once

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
};

// The first animation of that name over the host's sets in order (null sets skipped); null
// when there is none.
const CAnimation* aniFindAnimationInAnimHost(const CAnimHost& ah, IDENT idAnimation);
// Appends each non-null set of the host, in order.
void aniAnimHostEnumerateAnimSets(const CAnimHost& ah, CDynamicContainer<const CAnimSet>& casResult);
CEditAnimHost* aniGetEditAnimHost(CAnimHost& ah);
void aniEnableEditMode(CAnimHost& ah);
// Brings the host's set list in line with the editor's.
void aniDisableEditMode(CAnimHost& ah);

}  // namespace DrovaneEngine
