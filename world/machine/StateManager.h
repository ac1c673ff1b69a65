// The entity state manager: the think queue, state changes of script classes, sleeps, yields,
// latent functions and think functions called by name, and its debugging commands.
#pragma once

#include <vector>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Time.h"

namespace DrovaneEngine {

class CEntity;

// One queued entry (also the manager's current entry).
struct CSMEntry {
  MD_DECLARE_CLASS(CSMEntry)
  CMetaHandle sme_mhObject;
  Time sme_tmNextThink = Time::FromSeconds(-1.0f);  // when the entry is due
  INDEX sme_iCurrentState = -1;                     // state whose code the entry resumes; -1 for a thinker
  INDEX sme_iCurrentLabel = -1;                     // label of that state where the code resumes
  INDEX sme_iCurrentLatent = -1;                    // latent the object is in; -1 for none
  SLONG sme_slBasePointer = -1;                     // the machine's base pointer when the latent was entered
  SLONG sme_iReturnLabel = -1;                      // label of the state code that follows the latent
  INDEX sme_iNextEntry = -1;                        // next entry of the queue (slot index)
  INDEX sme_iPrevEntry = -1;                        // previous entry of the queue (slot index)
  SLONG sme_slTypeOffset = 0;  // offset of ena_ulDataType in the object; -1 for a thinker
  IDENT sme_idNextThinker;     // think function of a thinker entry; invalid for a state entry
  // Not saved: the machine's stack pointer when the latent was entered, just above the
  // latent's arguments and the object and return-address slots the call pushed; -1 for none.
  SLONG sme_slLatentStackTop = -1;

  BOOL IsThinker() const { return sme_idNextThinker != _st_idInvalid; }
};

// The queue: a doubly linked list kept in an array of slots with a stack of free slots.
struct CEntryList {
  MD_DECLARE_CLASS(CEntryList)
  CEntryList();
  CStaticStackArray<CSMEntry> enl_asmeEntries;
  CStaticStackArray<INDEX> enl_aiFreeSlots;
  INDEX enl_iHead = -1;  // earliest entry; -1 when empty
  INDEX enl_iTail = -1;  // latest entry; -1 when empty
};

// The script call stack of an object's last state change.
struct CStateDebugEntry {
  MD_DECLARE_CLASS(CStateDebugEntry)
  CMetaHandle sde_mhObject;
  CString sde_strStackTrace;
};

// The state requested for an object.
struct CDesiredState {
  MD_DECLARE_CLASS(CDesiredState)
  CMetaHandle des_mhObject;
  INDEX des_iDesiredState = -2;
};

// The slot of each queued object's entry by handle: an open-addressing table with linear
// probing and backward-shift removal (no tombstones). It allocates only when it grows, so a
// running game's queue, whose entries come and go at a steady count, queues without allocating.
class CHandleSlotIndex {
 public:
  void Clear();
  // The slot kept for the handle; -1 when none.
  INDEX Find(HANDLE h) const;
  // Keeps the slot for the handle unless it has one already; FALSE then.
  BOOL Emplace(HANDLE h, INDEX iSlot);
  // Keeps the slot for the handle, replacing the one it had.
  void Set(HANDLE h, INDEX iSlot);
  // Forgets the handle when the slot kept for it is iSlot.
  void EraseIf(HANDLE h, INDEX iSlot);
  INDEX Count() const { return hsi_ctUsed; }

 private:
  struct CCell {
    HANDLE c_h = 0;
    INDEX c_iSlot = -1;  // -1: the cell is empty
  };
  std::vector<CCell> hsi_acCells;  // a power of two in size, at most half used
  INDEX hsi_ctUsed = 0;

  size_t Home(HANDLE h) const { return (size_t(h) * 0x9E3779B1u >> 7) & (hsi_acCells.size() - 1); }
  // The cell holding the handle, or the empty cell where it would go.
  size_t Probe(HANDLE h) const;
  void Grow();
};

class CStateManager {
  MD_DECLARE_ROOT_CLASS(CStateManager)
 public:
  CStateManager();
  CStateManager(const CStateManager& stm);
  CStateManager& operator=(const CStateManager& stm);
  virtual ~CStateManager() = default;

  void SetCurrentTime(Time tm) { stm_tmCurrentTime = tm; }
  // Every queued entry becomes due at the manager's time.
  void OnSimStart();
  // Puts every queued script object in no state and empties the queue.
  void Reset();
  // Forgets the object; stops the machine when it is the one being run.
  void RemoveEntity(const CMetaHandle& mh);

  void SetNextThink(const CMetaHandle& mh, FLOAT fDelay, IDENT idThinker);
  void ClearNextThink(const CMetaHandle& mh);
  void SetThinkAt(const CMetaHandle& mh, CDataType_Struct* pdtClass, const Time& tm, INDEX iLabel,
                  INDEX iState);
  void SetThinkAfter(const CMetaHandle& mh, CDataType_Struct* pdtClass, FLOAT fDelay, INDEX iLabel,
                     INDEX iState);

  void LeaveState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState);
  void EnterState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState);
  void GotoState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState);
  void SetCurrentState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iState);
  void CheckState_t(const CMetaHandle& mh, CDataType_Struct* pdtClass);
  void Sleep_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, FLOAT fSeconds, INDEX iLabel);
  void Yield_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iLabel);
  void EnterLatent_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, INDEX iLatent);
  void AbortLatent_t(const CMetaHandle& mh, CDataType_Struct* pdtClass);
  // Runs every due entry on the virtual machine.
  void RunTick_t();

  void SetDesiredState(const CMetaHandle& mh, INDEX iState);
  INDEX GetDesiredState(const CMetaHandle& mh);
  void RemoveFromdesiredStates(const CMetaHandle& mh);
  CString GetStackTraceInfo(const CMetaHandle& mh);

  // The slot of the object's queued entry; -1 when it has none.
  INDEX FindEntry(const CMetaHandle& mh);
  // The number of queued entries.
  INDEX GetQueuedCount() {
    if (stm_bIndexStale) RebuildIndex();
    return stm_ctQueued;
  }

  Time stm_tmCurrentTime{0};
  CSMEntry stm_smeCurrentEntry;
  BOOL stm_bCurrentEntityStateChanged = FALSE;
  CEntryList stm_enlEntries;
  CStaticStackArray<CStateDebugEntry> stm_asdeDebugEntries;
  CStaticStackArray<CDesiredState> stm_adesDesiredStates;

 private:
  INDEX Insert(const CSMEntry& sme);
  void RemoveSlot(INDEX iSlot);
  void RemoveObjectEntry(const CMetaHandle& mh);
  BOOL IsCurrent(const CMetaHandle& mh) const;
  void Sleep_t(const CMetaHandle& mh, CDataType_Struct* pdtClass, const Time& tmDue, INDEX iLabel);
  void RunPart_t(const CMetaHandle& mh, CDataInstance* pdiPart, BOOL bRemoveEntry, SLONG slStackTop = -1);
  void RunStateEntry_t(const CSMEntry& sme, UBYTE* pObject);
  void RebuildIndex();
  void RecordStackTrace(const CMetaHandle& mh);
  void RemoveDesiredStateRecord(const CMetaHandle& mh);
  BOOL HasDesiredState(const CMetaHandle& mh) const;

  // Not saved: the slot of each object's entry by handle, rebuilt from the queue after a read
  // or a copy, so that finding an object's entry does not walk the queue.
  CHandleSlotIndex stm_hsiSlots;
  // Not saved: the runs of each object in the running tick (the slot field holds the count).
  CHandleSlotIndex stm_hsiRuns;
  INDEX stm_ctTicksRunning = 0;
  BOOL stm_bIndexStale = TRUE;
  INDEX stm_ctQueued = 0;
  std::vector<HANDLE> stm_ahInTransition;  // objects whose GotoState_t runs, innermost last
};

// The current state manager; null when none.
CStateManager* stmGetStateManager();
void stmSetStateManager(CStateManager* pstm);

// Settings.
extern BOOL dbg_bLogTransitionStack;
extern BOOL dbg_bCallDebugFuncs;

// Debugging texts and commands.
CString dbgGetThinker(Handle<CEntity> hen);
void dbgDumpEntityState(Handle<CEntity> hen);
void dbgDumpStates();
CString dbgGetEntityStateName(Handle<CEntity> hen);
CString dbgGetEntityCallStack(Handle<CEntity> hen);

// The byte offset of ena_ulDataType in objects of the class; -1 for a class without one.
SLONG stmGetDataTypeOffset(CDataType* pdtClass);

}  // namespace DrovaneEngine
