// Collect: the depth-first walk of owned graphs in writing order that numbers objects, runs
// pre-write and collect hooks, and serves writing, memory accounting and reference search.
#include <unordered_set>

#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Object.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

namespace {

// Sets the running collector of this thread for the life of one walk.
class CRunningCollectorScope {
 public:
  // Keeps the previous collector, so a hook that starts another walk, such as a size query, gets
  // its own collector back afterwards. The destructor restores it when a walk throws as well.
  explicit CRunningCollectorScope(CCollector* pco) : rcs_pcoPrev(serGetRunningCollector()) {
    serSetRunningCollector(pco);
  }
  ~CRunningCollectorScope() { serSetRunningCollector(rcs_pcoPrev); }

 private:
  CCollector* rcs_pcoPrev;
};

// Kinds that hold no objects or references, so an array of them can be skipped without visiting
// its elements.
bool IsPlainValue(SerialKind eKind) {
  return eKind == SRK_NUMBER || eKind == SRK_RAW || eKind == SRK_IDENT || eKind == SRK_CSTRING ||
         eKind == SRK_CWSTRING || eKind == SRK_ENUM;
}

}  // namespace

INDEX CCollector::FindNumber(const void* pObject) const {
  auto it = co_mapNumbers.find(pObject);
  return it != co_mapNumbers.end() ? it->second : -1;
}

// A root that an earlier root already owns keeps its first number and is not walked again. The
// binary writer then stores that entry as a back reference.
void CCollector::CollectRoot_t(CMetaPointer mp) {
  const CMetaPointer mpFinal = serFinal(mp.mp_pdtType, mp.mp_pObject);
  if (mpFinal.mp_pObject == nullptr || FindNumber(mpFinal.mp_pObject) >= 0) return;
  CollectObject_t(mpFinal, 0);
}

// Numbers the object first and walks its contents afterwards, which gives owners lower numbers
// than what they own and stops cycles of owned pointers. WriteObject_t relies on this order.
void CCollector::CollectObject_t(CMetaPointer mpFinal, INDEX ctDepth) {
  CDataType_Struct* pdts = serAsStruct(mpFinal.mp_pdtType);
  if (pdts == nullptr) return;
  // Two limits apply: this one counts only open objects, while the depth below also counts the
  // embedded values between them.
  if (co_ctOpenObjects >= MD_MAX_NESTING) {
    ThrowF_t("Owned objects nest deeper than %1 levels (at %2).", MD_MAX_NESTING, pdts->GetNameText());
  }
  if (ctDepth >= MD_MAX_NESTING * 2) ThrowF_t("Values nest too deep (at %1).", pdts->GetNameText());
  const CTypePlan& tp = *co_sc.GetPlan(pdts);
  // The pre-write hook runs before the object is collected, so that its changes are written.
  if (co_eMode == COM_WRITE && tp.tp_pfnPreWrite != nullptr) tp.tp_pfnPreWrite(mpFinal);
  // The number is the object's index in co_ampObjects and co_abEdited, so the two must grow
  // together.
  const INDEX iNumber = INDEX(co_ampObjects.size());
  co_mapNumbers.emplace(mpFinal.mp_pObject, iNumber);
  co_ampObjects.push_back(mpFinal);
  co_abEdited.push_back(0);
  // The class size already includes embedded values and fixed arrays, so only separately allocated
  // storage is added elsewhere.
  if (co_eMode == COM_SIZE) co_sqBytes += pdts->GetSize();

  // The depth is also kept in a member because a collect hook comes back through CollectBody_t,
  // which has no depth parameter.
  const INDEX ctDepthOld = co_ctDepth;
  co_ctDepth = ctDepth + 1;
  co_ctOpenObjects++;
  // A hook replaces the default walk. Members are visited only if it calls
  // mdCollectObjectDefault_t, and an owned object it leaves out gets no number from this walk.
  if (tp.tp_pfnCollect != nullptr) {
    CMetaFrame mf;
    mf.mf_iMode = MFM_COLLECT;
    mf.mf_ulFlags = co_ulFrameFlags;
    mf.mf_iObject = iNumber;
    mf.mf_mpObject = mpFinal;
    mf.mf_pdtLevel = tp.tp_pdtsCollect;
    mf.mf_slVersion = tp.tp_pdtsCollect->GetVersion();
    mf.mf_pContext = this;
    tp.tp_pfnCollect(mpFinal, mf);
  } else {
    CollectLevels_t(tp, mpFinal.mp_pObject, co_ctDepth);
  }
  co_ctOpenObjects--;
  co_ctDepth = ctDepthOld;
}

void CCollector::CollectBody_t(const CTypePlan& tp, void* pObject) {
  CollectLevels_t(tp, pObject, co_ctDepth);
}

void CCollector::CollectLevels_t(const CTypePlan& tp, void* pObject, INDEX ctDepth) {
  UBYTE* pub = static_cast<UBYTE*>(pObject);
  // Levels and members must be visited in the order WriteBody_t writes them, or the numbers no
  // longer match.
  for (const CLevelPlan* plp : tp.tp_aplpLevels) {
    for (const CMemberPlan& mp : plp->lp_ampMembers) {
      CollectValue_t(*mp.mp_pst, pub + mp.mp_slOffset, mp.mp_ulFlags, ctDepth);
    }
  }
}

void CCollector::CollectEmbedded_t(CDataType_Struct* pdts, void* pObject, INDEX ctDepthOuter) {
  // Embedded values count into the depth too: a class that holds arrays of itself is bounded.
  const INDEX ctDepth = ctDepthOuter + 1;
  if (ctDepth > MD_MAX_NESTING * 2) ThrowF_t("Values nest too deep (at %1).", pdts->GetNameText());
  const CTypePlan& tp = *co_sc.GetPlan(pdts);
  // An embedded value gets no number, so its frame's mf_iObject is left unset here.
  const CMetaPointer mp(pdts, pObject);
  if (co_eMode == COM_WRITE && tp.tp_pfnPreWrite != nullptr) tp.tp_pfnPreWrite(mp);
  if (tp.tp_pfnCollect != nullptr) {
    const INDEX ctDepthOld = co_ctDepth;
    co_ctDepth = ctDepth;
    CMetaFrame mf;
    mf.mf_iMode = MFM_COLLECT;
    mf.mf_ulFlags = co_ulFrameFlags;
    mf.mf_mpObject = mp;
    mf.mf_pdtLevel = tp.tp_pdtsCollect;
    mf.mf_slVersion = tp.tp_pdtsCollect->GetVersion();
    mf.mf_pContext = this;
    tp.tp_pfnCollect(mp, mf);
    co_ctDepth = ctDepthOld;
  } else {
    CollectLevels_t(tp, pObject, ctDepth);
  }
}

// Does nothing when writing or measuring, since what is not owned is neither numbered nor counted.
void CCollector::Reference_t(CMetaPointer mpTarget) {
  if (mpTarget.mp_pObject != nullptr && co_eMode == COM_REFERENCES) OnReference_t(mpTarget);
}

void CCollector::CollectValue_t(const CSerialType& st, void* pSlot, ULONG ulFlags, INDEX ctDepth) {
  const bool bOwned = (ulFlags & SMF_OWNED) != 0;
  switch (st.st_eKind) {
    case SRK_CSTRING:
      // Counts the text and its terminator: "abc" adds 4 bytes, an empty string 1 and a null
      // string none.
      if (co_eMode == COM_SIZE && !static_cast<CString*>(pSlot)->IsNull()) {
        co_sqBytes += static_cast<CString*>(pSlot)->Length() + 1;
      }
      break;
    case SRK_EMBEDDED:
      CollectEmbedded_t(st.st_pdts, pSlot, ctDepth);
      break;
    case SRK_POINTER: {
      void* p = *static_cast<void**>(pSlot);
      if (p == nullptr) break;
      const CMetaPointer mp = serFinal(st.st_pdtTarget, p);
      if (bOwned) {
        // An owned object reached a second time is neither walked nor counted again.
        if (FindNumber(mp.mp_pObject) < 0) CollectObject_t(mp, ctDepth);
      } else {
        Reference_t(mp);
      }
      break;
    }
    case SRK_SMARTPTR: {
      CSmartObject* pso = static_cast<Ptr<CSmartObject>*>(pSlot)->Get();
      // The target is never walked from here, even in an owned slot. When writing, it has a number
      // only if it is an entry or something owns it by a plain pointer.
      if (pso != nullptr) {
        if (co_eMode == COM_REFERENCES) OnSmartPointer_t(pso);
        Reference_t(serFinal(pso->mdGetDataType(), pso));
      }
      break;
    }
    case SRK_HANDLE:
      Reference_t(serResolveHandle(st.st_pdtTarget, *static_cast<HANDLE*>(pSlot)));
      break;
    case SRK_METAHANDLE: {
      const CMetaHandle* pmh = static_cast<const CMetaHandle*>(pSlot);
      Reference_t(serResolveHandle(pmh->mh_pdtType, pmh->mh_hHandle));
      break;
    }
    case SRK_METAPOINTER: {
      const CMetaPointer* pmp = static_cast<const CMetaPointer*>(pSlot);
      Reference_t(serFinal(pmp->mp_pdtType, pmp->mp_pObject));
      break;
    }
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY: {
      const INDEX ct = mdContainerCount(st.st_pdt, pSlot);
      const CSerialType& stElement = *st.st_pstElement;
      // Only this kind stores its elements outside the object: 10 elements of 12 bytes add 120.
      // The product is taken in SQUAD so that a large array does not overflow.
      if (co_eMode == COM_SIZE && st.st_eKind == SRK_STATICARRAY)
        co_sqBytes += SQUAD(ct) * stElement.st_slSize;
      // Strings are the exception when measuring, because each element's text has to be added.
      if (IsPlainValue(stElement.st_eKind) && !(co_eMode == COM_SIZE && stElement.st_eKind == SRK_CSTRING))
        break;
      for (INDEX i = 0; i < ct; i++) {
        void* pElement = mdContainerElement(st.st_pdt, pSlot, i);
        if (pElement != nullptr) CollectValue_t(stElement, pElement, ulFlags, ctDepth);
      }
      break;
    }
    case SRK_DYNCONTAINER: {
      const INDEX ct = mdContainerCount(st.st_pdt, pSlot);
      // Only the pointer slots are counted here; owned objects add their own size when they are
      // collected.
      if (co_eMode == COM_SIZE) co_sqBytes += SQUAD(ct) * SQUAD(sizeof(void*));
      for (INDEX i = 0; i < ct; i++) {
        void** pp = static_cast<void**>(mdContainerElement(st.st_pdt, pSlot, i));
        if (pp == nullptr || *pp == nullptr) continue;
        const CMetaPointer mp = serFinal(st.st_pdtTarget, *pp);
        if (bOwned) {
          if (FindNumber(mp.mp_pObject) < 0) CollectObject_t(mp, ctDepth);
        } else {
          Reference_t(mp);
        }
      }
      break;
    }
    default:
      break;
  }
}

// One collector numbers all entries in sequence, so objects of different entries can refer to each
// other by number. The scope lets hooks reach it to mark objects as edited.
void serCollectForWrite_t(CCollector& co, const CStaticStackArray<CResourceEntry>& aEntries) {
  CRunningCollectorScope rcs(&co);
  for (INDEX i = 0; i < aEntries.Count(); i++) co.CollectRoot_t(aEntries[i].re_mpObject);
}

void mdCollectObjectDefault_t(CMetaFrame& mf) {
  if (mf.mf_iMode != MFM_COLLECT || mf.mf_pContext == nullptr) {
    throw CSimpleException("mdCollectObjectDefault_t needs the frame of a running collect.");
  }
  CCollector* pco = static_cast<CCollector*>(mf.mf_pContext);
  CDataType_Struct* pdts = serAsStruct(mf.mf_mpObject.mp_pdtType);
  if (pdts == nullptr || mf.mf_mpObject.mp_pObject == nullptr) return;
  // Goes straight to the levels and not through the hook again, so a hook can call this without
  // recursing into itself. The whole chain of the object's class is walked, not just the hook's
  // level.
  pco->CollectBody_t(*pco->co_sc.GetPlan(pdts), mf.mf_mpObject.mp_pObject);
}

// Without a running walk, or for a number not given out yet, the call is ignored.
void mdMarkObjectAsEdit(INDEX iObject) {
  CCollector* pco = serGetRunningCollector();
  if (pco == nullptr || iObject < 0 || size_t(iObject) >= pco->co_abEdited.size()) return;
  pco->co_abEdited[size_t(iObject)] = 1;
}

BOOL mdIsObjectMarkedAsEdit(INDEX iObject) {
  CCollector* pco = serGetRunningCollector();
  if (pco == nullptr || iObject < 0 || size_t(iObject) >= pco->co_abEdited.size()) return FALSE;
  // The marks belong to the collector, so they can be read only while its walk is running.
  return pco->co_abEdited[size_t(iObject)] != 0;
}

namespace {

// Gathers the targets of references, each once, in the order found.
class CReferenceFinder : public CCollector {
 public:
  CReferenceFinder(CSerialCache& sc, BOOL bOneLevel)
      : CCollector(sc, COM_REFERENCES), rf_bOneLevel(bOneLevel) {}
  std::vector<CMetaPointer> rf_ampFound;
  std::unordered_set<const void*> rf_setFound;  // lookup only
  // An index rather than an iterator, because walking a target can append to rf_ampFound and move
  // its storage.
  size_t rf_iNextToWalk = 0;
  BOOL rf_bOneLevel;

 protected:
  void OnReference_t(CMetaPointer mpTarget) override {
    // The set decides whether a target is new, which keeps the vector free of duplicates and in
    // the order found.
    if (!rf_setFound.insert(mpTarget.mp_pObject).second) return;
    rf_ampFound.push_back(mpTarget);
  }
};

}  // namespace

void mdFindReferences(const CDynamicContainer<CMetaPointer>& cmpRoots,
                      CStaticStackArray<CMetaPointer>& ampFound, ULONG ulFlags) {
  CSerialCache sc;
  CReferenceFinder rf(sc, (ulFlags & MDFR_ONELEVEL) != 0);
  // An exception ends the search with a console error, but the targets found up to then are still
  // returned.
  try {
    CRunningCollectorScope rcs(&rf);
    for (INDEX i = 0; i < cmpRoots.Count(); i++) {
      const CMetaPointer* pmp = cmpRoots.Pointer(i);
      if (pmp != nullptr) rf.CollectRoot_t(*pmp);
    }
    // With a root A that refers to B, and B to C, one level gives B alone and the full search
    // gives B and C. CollectRoot_t skips targets already walked, so circular references come to an
    // end.
    if (!rf.rf_bOneLevel) {
      // The targets are walked too, each once; what they refer to joins the list.
      while (rf.rf_iNextToWalk < rf.rf_ampFound.size()) rf.CollectRoot_t(rf.rf_ampFound[rf.rf_iNextToWalk++]);
    }
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  }
  // Results are pushed after whatever the caller's array already holds.
  for (const CMetaPointer& mp : rf.rf_ampFound) ampFound.Push() = mp;
}

SLONG mdGetObjectSize_t(CMetaPointer mp) {
  CSerialCache sc;
  CCollector co(sc, COM_SIZE);
  // Reset before the walk, so that only bytes added to it while this walk runs join the total.
  md_slCollectedBytes = 0;
  {
    CRunningCollectorScope rcs(&co);
    co.CollectRoot_t(mp);
  }
  const SQUAD sqTotal = co.co_sqBytes + md_slCollectedBytes;
  // A total too large for SLONG is reported as the largest SLONG instead of wrapping to a negative
  // size.
  return sqTotal > 0x7FFFFFFF ? SLONG(0x7FFFFFFF) : SLONG(sqTotal);
}

SLONG mdGetResourceSize_t(CObject* pobjResource) {
  if (pobjResource == nullptr) return 0;
  return mdGetObjectSize_t(CMetaPointer(pobjResource->mdGetDataType(), pobjResource));
}

}  // namespace DrovaneEngine
