// CWorld: construction and destruction with the domains in their orders, the current world,
// the wld* functions, iteration, reinitialisation, the world service and the declarations.
#include "world/entities/World.h"

#include <unordered_set>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Module.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Service.h"
#include "Core/Stock.h"
#include "world/WorldDeclarationUnits.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityLinkRegistry.h"
#include "world/entities/EntityProperties.h"
#include "world/simulation/Project.h"
#include "world/entities/ScriptingDomain.h"
#include "world/entities/WorldDomains.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Entity ids to the first index of wo_cenEntities that holds them, in an open-addressing table
// (linear probing over a power-of-two array at most half full). Rebuilt in one pass by the
// first lookup after the container changed, so a batch of creations or deletions costs one
// pass; every hit is checked against the container before it is returned, and a miss is
// confirmed by a linear search (ids may be written into entities at any time).
struct CEntityIDIndex {
  std::vector<ULONG> eii_aulIDs;
  std::vector<INDEX> eii_aiEntities;  // -1 in an empty slot
  ULONG eii_ulMask = 0;
  BOOL eii_bStale = TRUE;

  static ULONG Slot(ULONG ulID) { return ulID * 0x9E3779B1u; }  // Fibonacci hashing

  void Build(const CDynamicContainer<CEntity>& cen) {
    size_t ctSlots = 16;
    while (ctSlots < size_t(cen.Count()) * 2) ctSlots *= 2;
    eii_aulIDs.assign(ctSlots, 0);
    eii_aiEntities.assign(ctSlots, -1);
    eii_ulMask = ULONG(ctSlots - 1);
    for (INDEX i = 0; i < cen.Count(); i++) {
      if (cen.Pointer(i) == nullptr) {
        continue;
      }
      const ULONG ulID = cen.Pointer(i)->en_ulEntityID;
      for (ULONG ul = Slot(ulID) & eii_ulMask;; ul = (ul + 1) & eii_ulMask) {
        if (eii_aiEntities[ul] < 0) {
          eii_aulIDs[ul] = ulID;
          eii_aiEntities[ul] = i;
          break;
        }
        if (eii_aulIDs[ul] == ulID) {
          break;  // the first index of an id stays
        }
      }
    }
    eii_bStale = FALSE;
  }

  // The index stored for the id; -1 when none.
  INDEX Find(ULONG ulID) const {
    if (eii_aiEntities.empty()) {
      return -1;
    }
    for (ULONG ul = Slot(ulID) & eii_ulMask;; ul = (ul + 1) & eii_ulMask) {
      const INDEX i = eii_aiEntities[ul];
      if (i < 0 || eii_aulIDs[ul] == ulID) {
        return i;
      }
    }
  }
};

// Positions of the entries of one of a world's containers by pointer, so that the wld*
// functions check membership and remove an entry in constant time. The container stays the
// truth, and the index only answers while it knows the container exactly as it left it:
// - it remembers the container's count, storage and last entry (the token) after each of its
//   own edits; every change through the container's functions (and the whole fill of a read
//   or a copy) changes at least one of them, and a token that differs makes the index stale;
// - a stale index answers by the container's linear search (the cost without an index) and
//   is rebuilt by the next query that finds the container unchanged since, so a caller that
//   edits the container between every query never pays more than the search;
// - every position it gives is checked against the container first;
// - null entries and repeated ones (only a damaged file leaves them; the wld* functions refuse
//   a second add) are not indexed: a null is searched, and a container with a repeated entry
//   is searched until it changes, so the first entry equal to the pointer is always the one
//   found, as the linear search finds it.
template <class T>
class CMemberIndex {
 public:
  CMemberIndex() = default;
  ~CMemberIndex() { mi_atPositions.Free(); }
  CMemberIndex(const CMemberIndex&) = delete;
  CMemberIndex& operator=(const CMemberIndex&) = delete;
  // The position of the first entry equal to p, or -1 (what c.Index(p) answers).
  INDEX Find(CDynamicContainer<T>& c, T* p) {
    if (p == nullptr) {
      return c.Index(p);
    }
    // The first entry needs no index (a container emptied from its start, as a world's end
    // does, asks only for it).
    if (c.Count() > 0 && c[0] == p) {
      return 0;
    }
    const CToken tok = TokenOf(c);
    if (tok == mi_tok) {
      if (mi_eState == MIS_STALE && Rebuild(c)) {
        mi_eState = MIS_VALID;
      }
      if (mi_eState == MIS_VALID) {
        const INDEX* pi = mi_atPositions.Find(p);
        if (pi == nullptr) {
          return -1;
        }
        const INDEX i = *pi;
        if (i < c.Count() && c[i] == p) {
          return i;
        }
        // An entry was written over behind the index (its token did not show it).
        mi_eState = MIS_STALE;
      }
    } else {
      mi_eState = MIS_STALE;
      mi_tok = tok;
    }
    return c.Index(p);
  }

  // Whether the container holds p. Callers that ask for the entries in the container's order
  // (the entities' hooks after a copy, the properties of a world being rebuilt) are answered
  // by the entry after the last one found, without the index.
  BOOL Contains(CDynamicContainer<T>& c, T* p) {
    if (p != nullptr && mi_iNext < c.Count() && c[mi_iNext] == p) {
      mi_iNext++;
      return TRUE;
    }
    const INDEX i = Find(c, p);
    if (i >= 0) {
      mi_iNext = i + 1;
    }
    return i >= 0;
  }

  // Appends p, which Find has just not found.
  void Add(CDynamicContainer<T>& c, T* p) {
    const BOOL bKnown = TokenOf(c) == mi_tok;
    c.Add(p);
    if (!bKnown) {
      mi_eState = MIS_STALE;
    } else if (mi_eState == MIS_VALID && p != nullptr) {
      mi_atPositions.Set(p, c.Count() - 1);
    }
    mi_tok = TokenOf(c);
  }

  // Removes the entry at i, which Find has just given; the last entry moves into its place.
  void RemoveAt(CDynamicContainer<T>& c, INDEX i) {
    if (i < 0 || i >= c.Count()) {
      return;
    }
    const BOOL bKnown = TokenOf(c) == mi_tok;
    T* p = c[i];
    c.RemoveAt(i);
    if (!bKnown) {
      mi_eState = MIS_STALE;
    } else if (mi_eState == MIS_VALID) {
      if (p != nullptr) {
        mi_atPositions.Erase(p);
      }
      if (i < c.Count() && c[i] != nullptr) {
        mi_atPositions.Set(c[i], i);
      }
    }
    mi_tok = TokenOf(c);
  }

  // Forgets what the index knows; the next queries search and rebuild it.
  void Invalidate() {
    mi_eState = MIS_STALE;
    mi_tok = CToken{-1, nullptr, nullptr};
  }

 private:
  struct CToken {
    INDEX tok_ctEntries;
    T* const* tok_ppStorage;
    T* tok_pLast;
    bool operator==(const CToken&) const = default;
  };
  static CToken TokenOf(CDynamicContainer<T>& c) {
    const INDEX ct = c.Count();
    return ct > 0 ? CToken{ct, &c[0], c[ct - 1]} : CToken{0, nullptr, nullptr};
  }

  // FALSE (and the index searches until the container changes) when an entry repeats.
  BOOL Rebuild(CDynamicContainer<T>& c) {
    mi_atPositions.Clear(size_t(c.Count()));
    for (INDEX i = 0; i < c.Count(); i++) {
      if (c[i] != nullptr && !mi_atPositions.Set(c[i], i)) {
        mi_eState = MIS_REPEATED;
        return FALSE;
      }
    }
    return TRUE;
  }

  enum EState { MIS_VALID, MIS_STALE, MIS_REPEATED };
  CAddressTable<INDEX> mi_atPositions;  // only while MIS_VALID
  EState mi_eState = MIS_VALID;
  CToken mi_tok{0, nullptr, nullptr};  // the container as the index last saw it
  INDEX mi_iNext = 0;                  // the entry after the last one Contains found
};

struct CWorldMembers {
  CMemberIndex<CEntity> wm_miEntities;
  CMemberIndex<CEntityProperties> wm_miProperties;
  CMemberIndex<CEntityProperties> wm_miHidden;
};

namespace {

CWorld* _pwoCurrent = nullptr;           // holds one reference, taken and released by wldSetCurrent
CDynamicContainer<CEntity> _cenPending;  // only during wldIterateEntitiesSorted
CDynamicContainer<CEntity> _cenSorted;

void ReleaseCurrent() {
  CWorld* pwo = _pwoCurrent;
  _pwoCurrent = nullptr;
  if (pwo != nullptr) {
    pwo->RemRef();
  }
}

CResetHook _rhWorld([] {
  ReleaseCurrent();
  _cenPending.Clear();
  _cenSorted.Clear();
});

// Deletes an object through its dynamic data type; nothing for null.
template <class T>
void DeleteDeclared(T*& p) {
  if (p != nullptr) {
    T* pDead = p;
    p = nullptr;
    mdDelete(CMetaPointer(pDead->mdGetDataType(), static_cast<void*>(pDead)));
  }
}

template <class T>
T* NewDeclared() {
  return static_cast<T*>(mdNew_t(T::md_pdtDataType).mp_pObject);
}

// The domains of the subsystems above the world, through their hook records (WorldDomains.h);
// T is only forward-declared here.
template <class T>
T* NewDomain(WorldDomainKind ewdk) {
  const CWorldDomainHook& wdh = wld_awdhDomains[ewdk];
  return wdh.wdh_pfnCreate != nullptr ? static_cast<T*>(wdh.wdh_pfnCreate()) : nullptr;
}

template <class T>
void DeleteDomain(WorldDomainKind ewdk, T*& p) {
  if (p != nullptr) {
    void* pvDead = p;
    p = nullptr;
    if (wld_awdhDomains[ewdk].wdh_pfnDestroy != nullptr) {
      wld_awdhDomains[ewdk].wdh_pfnDestroy(pvDead);
    }
  }
}

template <class T>
void ResetDomainGrids(WorldDomainKind ewdk, T* p, INDEX ctLevels, FLOAT fWorldSize) {
  if (p != nullptr && wld_awdhDomains[ewdk].wdh_pfnResetGrids != nullptr) {
    wld_awdhDomains[ewdk].wdh_pfnResetGrids(p, ctLevels, fWorldSize);
  }
}

template <class T>
void StepDomain(WorldDomainKind ewdk, T* p, const Time& tmNow) {
  if (p != nullptr && wld_awdhDomains[ewdk].wdh_pfnStep != nullptr) {
    wld_awdhDomains[ewdk].wdh_pfnStep(p, tmNow);
  }
}

template <class T>
void SuspendDomain(WorldDomainKind ewdk, T* p) {
  if (p != nullptr && wld_awdhDomains[ewdk].wdh_pfnSuspend != nullptr) {
    wld_awdhDomains[ewdk].wdh_pfnSuspend(p);
  }
}

// Deletes the first entry of a container until none is left. Each deletion is expected to
// take its entry out; an entry that stays (or a null one, which a damaged file can leave) is
// taken out here, so the loop always ends.
template <class T, class F>
void DeleteAll(CDynamicContainer<T>& c, F fnDelete) {
  while (c.Count() > 0) {
    T* p = c.Pointer(0);
    const INDEX ctBefore = c.Count();
    if (p != nullptr) {
      fnDelete(p);
    }
    if (c.Count() == ctBefore && c.Count() > 0 && c.Pointer(0) == p) {
      c.RemoveKeepOrder(p);
    }
  }
}

void WorldServiceStart() { rscRegisterBrowseInfo("CWorld", "Worlds", "*.wld", "CWorld", "World"); }
void WorldServiceStop() { rscUnregisterBrowseInfo("CWorld", "Worlds", "*.wld", "CWorld", "World"); }

}  // namespace

// Filled by the owners of the domains before any world exists (constant initialisation leaves it
// empty before their static objects run).
constinit CWorldDomainHook wld_awdhDomains[WDK_COUNT] = {};

CService _svc_World("World", "Application", 11, &WorldServiceStart, &WorldServiceStop, SST_AUTOMATIC, 100);

CWorld::CWorld() {
  wo_cenEntities.SetAllocationStep(16);
  wo_cepProperties.SetAllocationStep(16);
  wo_cepHidden.SetAllocationStep(16);
  wo_pidxEntities = new CEntityIDIndex;
  wo_pwmMembers = new CWorldMembers;
  CreateDomains();
}

void CWorld::HoldScriptModules() {
  // A script class's module owns its constructor; bases from other modules are held too.
  auto Hold = [this](CDataType* pdt) {
    for (INDEX iDepth = 0; pdt != nullptr && pdt->GetKind() == DTT_STRUCT && iDepth < 64; iDepth++) {
      if ((pdt->GetFlags() & DTF_SCRIPTDEFINED) != 0) {
        CDataInstance* pdi = mdFindDataByName((CString(pdt->GetNameText()) + "::Constructor").c_str());
        CResource* pres = pdi != nullptr ? static_cast<CResource*>(pdi->di_pmodOwner) : nullptr;
        bool bHeld = pres == nullptr;
        for (const Ptr<CResource>& p : wo_apresScriptModules) bHeld = bHeld || p.Get() == pres;
        if (!bHeld) wo_apresScriptModules.emplace_back(pres);
      }
      pdt = static_cast<CDataType_Struct*>(pdt)->GetBaseID().GetDescription();
    }
  };
  for (INDEX i = 0; i < wo_cenEntities.Count(); i++) {
    if (wo_cenEntities.Pointer(i) != nullptr) Hold(wo_cenEntities.Pointer(i)->mdGetDataType());
  }
  for (CDynamicContainer<CEntityProperties>* pcep : {&wo_cepProperties, &wo_cepHidden}) {
    for (INDEX i = 0; i < pcep->Count(); i++) {
      if (pcep->Pointer(i) != nullptr) Hold(pcep->Pointer(i)->mdGetDataType());
    }
  }
}

CWorld::~CWorld() {
  // The world is made current without a reference, so what its objects do while they die
  // (leaving the world's lists) reaches this world.
  CWorld* pwoRemembered = _pwoCurrent;
  _pwoCurrent = this;
  if (wo_psdScripting != nullptr) {
    wo_psdScripting->Activate();
  }
  // The containers are emptied from their first entries, which need no index: one kept up
  // to date entry by entry would only cost.
  MarkMembersChanged();
  DeleteAll(wo_cepProperties, [](CEntityProperties* pep) { pep->Delete(); });
  DeleteAll(wo_cepHidden, [](CEntityProperties* pep) { pep->Delete(); });
  DeleteAll(wo_cenEntities, [](CEntity* pen) { pen->Delete(); });
  DestroyDomains();
  DeleteDeclared(wo_pwsdSaveData);
  _pwoCurrent = pwoRemembered;
  if (_pwoCurrent != nullptr && _pwoCurrent->wo_psdScripting != nullptr) {
    _pwoCurrent->wo_psdScripting->Activate();
  } else {
    stmSetStateManager(nullptr);
  }
  delete wo_pidxEntities;
  wo_pidxEntities = nullptr;
  // Last: the objects that needed their classes are gone.
  wo_apresScriptModules.clear();
  delete wo_pwmMembers;
  wo_pwmMembers = nullptr;
}

void CWorld::MarkMembersChanged() {
  if (wo_pwmMembers != nullptr) {
    wo_pwmMembers->wm_miEntities.Invalidate();
    wo_pwmMembers->wm_miProperties.Invalidate();
    wo_pwmMembers->wm_miHidden.Invalidate();
  }
}

void CWorld::MarkEntityIndexStale() {
  if (wo_pidxEntities != nullptr) {
    wo_pidxEntities->eii_bStale = TRUE;
  }
}

void CWorld::Finalize(EPlatform ePlatform, const char*) {
  Ptr<CWorld> pwoRemembered = wldGetCurrent();
  wldSetCurrent(this);
  ReinitializeForPlatform(ePlatform);
  if (GetResourceFile() != nullptr) {
    resExposeAllResources(GetResourceFile());
  }
  wldSetCurrent(pwoRemembered);
}

void CWorld::mdPostCopy(CMetaPointer) {
  // The copy filled the containers; the entities' own hooks, which run next, look them up.
  MarkMembersChanged();
  InitializeGrids();
}

void CWorld::mdPreWrite(CMetaPointer) { wo_ulSaveCounter++; }

void CWorld::SetupGlobalPhysicsParams() {
  wo_vGravity = Vector3f{0.0f, -30.0f, 0.0f};
  wo_vDampingCoeff = 0.5f;
}

void CWorld::InitializeGrids() {
  ResetDomainGrids(WDK_RENDERING, wo_prdRendering, wo_iGridSubdivision, wo_fGridWorldSize);
  ResetDomainGrids(WDK_COLLISION, wo_pcdCollision, wo_iGridSubdivision, wo_fGridWorldSize);
}

void CWorld::CreateDomains() {
  wo_prdRendering = NewDomain<CRenderingDomain>(WDK_RENDERING);
  wo_ppdPhysics = NewDomain<CPhysicsDomain>(WDK_PHYSICS);
  wo_pcdCollision = NewDomain<CCollisionDomain>(WDK_COLLISION);
  wo_psdScripting = NewDeclared<CScriptingDomain>();
  wo_pmdMacro = NewDomain<CMacroDomain>(WDK_MACRO);
  wo_pelrLinks = new CEntityLinkRegistry;
  wo_psslSoundList = NewDomain<CSoundSyncList>(WDK_SOUND);
  wo_pmslMovieList = NewDomain<CMovieSyncList>(WDK_MOVIE);
  wo_pvslVibroList = NewDomain<CVibroSyncList>(WDK_VIBRO);
  InitializeGrids();
}

void CWorld::DestroyDomains() {
  DeleteDomain(WDK_RENDERING, wo_prdRendering);
  DeleteDomain(WDK_PHYSICS, wo_ppdPhysics);
  DeleteDomain(WDK_COLLISION, wo_pcdCollision);
  DeleteDomain(WDK_MACRO, wo_pmdMacro);
  DeleteDeclared(wo_psdScripting);
  delete wo_pelrLinks;
  wo_pelrLinks = nullptr;
  DeleteDomain(WDK_SOUND, wo_psslSoundList);
  DeleteDomain(WDK_MOVIE, wo_pmslMovieList);
  DeleteDomain(WDK_VIBRO, wo_pvslVibroList);
}

void CWorld::ResetDomains() {
  if (wo_psdScripting != nullptr) {
    wo_psdScripting->Reset();
  }
}

void CWorld::ClearThinkers() {
  if (wo_psdScripting != nullptr) {
    wo_psdScripting->ClearThinkers();
  }
}

void CWorld::OnSimStart() {
  if (wo_psdScripting != nullptr) {
    wo_psdScripting->OnSimStart();
  }
  // By handles taken first, as an iteration does: an entity's OnSimStart may delete others
  // (whose places the last entities take) or create new ones.
  std::vector<Handle<CEntity>> ahen;
  ahen.reserve(size_t(wo_cenEntities.Count()));
  for (INDEX i = 0; i < wo_cenEntities.Count(); i++) {
    if (wo_cenEntities.Pointer(i) != nullptr) ahen.emplace_back(wo_cenEntities.Pointer(i));
  }
  for (const Handle<CEntity>& hen : ahen) {
    CEntity* pen = hen.Get();
    if (pen != nullptr) pen->OnSimStart();
  }
}

CEntity* CWorld::FindEntityByID(ULONG ulID) {
  CEntityIDIndex& eii = *wo_pidxEntities;
  if (eii.eii_bStale) {
    eii.Build(wo_cenEntities);
  }
  const INDEX i = eii.Find(ulID);
  if (i >= 0 && i < wo_cenEntities.Count()) {
    CEntity* pen = wo_cenEntities.Pointer(i);
    if (pen != nullptr && pen->en_ulEntityID == ulID) {
      return pen;
    }
  }
  // Not indexed under this id (an id written since the index was built): the linear search
  // decides, as costly as the lookup without an index.
  for (INDEX iEntity = 0; iEntity < wo_cenEntities.Count(); iEntity++) {
    CEntity* pen = wo_cenEntities.Pointer(iEntity);
    if (pen != nullptr && pen->en_ulEntityID == ulID) {
      eii.eii_bStale = TRUE;
      return pen;
    }
  }
  return nullptr;
}

CEntityProperties* CWorld::FindPropertiesByID(ULONG ulID) {
  for (INDEX i = 0; i < wo_cepProperties.Count(); i++) {
    CEntityProperties* pep = wo_cepProperties.Pointer(i);
    if (pep != nullptr && pep->ep_ulEntityID == ulID) {
      return pep;
    }
  }
  return nullptr;
}

BOOL CWorld::DoPropertiesExist(CEntityProperties* pep) {
  if (pep == nullptr) {
    return FALSE;
  }
  return FindPropertiesByID(pep->ep_ulEntityID) == pep;
}

void CWorld::ReinitializeForPlatform(EPlatform ePlatform) {
  if (wo_cepProperties.Count() == 0) {
    return;
  }
  CResourceFile* prf = GetResourceFile();
  if (prf != nullptr) {
    prf->SetFlags(prf->GetFlags() & ~WLD_RFF_NEEDSREINIT);
  }
  for (INDEX i = 0; i < wo_cepProperties.Count(); i++) {
    CEntityProperties* pep = wo_cepProperties.Pointer(i);
    if (pep != nullptr && pep->ep_penEntity != nullptr) {
      CEntity* pen = pep->ep_penEntity;
      pep->ep_penEntity = nullptr;
      pen->Delete();
    }
  }
  DeleteAll(wo_cenEntities, [](CEntity* pen) { pen->Delete(); });

  if (ULONG(ePlatform) != 0xFFFFFFFFu) {
    if (wo_cepHidden.Count() > 0) {
      conWarningF("%1 entities were hidden, unhiding them during finalization.\n", wo_cepHidden.Count());
      for (INDEX i = 0; i < wo_cepHidden.Count(); i++) {
        wo_cepProperties.Add(wo_cepHidden.Pointer(i));
      }
      wo_cepHidden.Clear();
    }
    CDynamicContainer<CEntityProperties> cepOff;
    for (INDEX i = 0; i < wo_cepProperties.Count(); i++) {
      CEntityProperties* pep = wo_cepProperties.Pointer(i);
      if (pep != nullptr && (pep->ep_ulPlatforms & ULONG(ePlatform)) == 0) {
        cepOff.Add(pep);
      }
    }
    for (INDEX i = 0; i < cepOff.Count(); i++) {
      cepOff.Pointer(i)->Delete();
    }
    for (INDEX i = 0; i < wo_cepProperties.Count(); i++) {
      if (wo_cepProperties.Pointer(i) != nullptr) {
        wo_cepProperties.Pointer(i)->Finalize(ePlatform);
      }
    }
  }

  // The tree is rebuilt from the remembered parents without moving anything.
  CDynamicContainer<CEntityProperties> cepAll;
  std::unordered_set<CEntityProperties*> setAll;  // what cepAll holds
  CStaticStackArray<CEntityProperties*> apepParents;
  for (CDynamicContainer<CEntityProperties>* pc : {&wo_cepProperties, &wo_cepHidden}) {
    for (INDEX i = 0; i < pc->Count(); i++) {
      CEntityProperties* pep = pc->Pointer(i);
      if (pep == nullptr) {
        continue;
      }
      cepAll.Add(pep);
      setAll.insert(pep);
      apepParents.Push() = pep->ep_pepParent;
      pep->ep_pepFirstChild = nullptr;
      pep->ep_pepParent = nullptr;
      pep->ep_pepNextSibling = nullptr;
      if (pep->ep_ulEntityID == 0xFFFFFFFFu) {
        pep->ep_ulEntityID = GetNextEntityID();
      }
    }
  }
  for (INDEX i = 0; i < cepAll.Count(); i++) {
    CEntityProperties* pepParent = apepParents[i];
    // A parent that is not among the world's properties (a damaged file) is not attached.
    if (pepParent == nullptr || setAll.count(pepParent) == 0) {
      continue;
    }
    CEntityProperties* pep = cepAll.Pointer(i);
    const QuatVect qvKept = pep->ep_qvPlacement;
    pep->SetParent(pepParent);
    pep->ep_qvPlacement = qvKept;
  }

  DestroyDomains();
  CreateDomains();
  if (_pwoCurrent == this) {
    wo_psdScripting->Activate();
  }

  {
    CSetCurrentWorld scw(this);
    for (INDEX i = 0; i < wo_cepProperties.Count(); i++) {
      if (wo_cepProperties.Pointer(i) != nullptr) {
        wo_cepProperties.Pointer(i)->CreateEntity();
      }
    }
    for (INDEX i = 0; i < wo_cepProperties.Count(); i++) {
      CEntityProperties* pep = wo_cepProperties.Pointer(i);
      if (pep != nullptr && pep->ep_penEntity != nullptr) {
        pep->ep_penEntity->OnUpdate(pep);
      }
    }
  }

  if (prf != nullptr) {
    CStaticStackArray<CResource*> apresUnused;
    for (INDEX i = 0; i < prf->GetResourcesCount(); i++) {
      CResource* pres = prf->GetResource(i);
      if (pres != nullptr && pres != this && pres->GetReferencesCount() <= 1) {
        apresUnused.Push() = pres;
      }
    }
    SQUAD sqBytes = 0;
    for (INDEX i = 0; i < apresUnused.Count(); i++) {
      SLONG slSize = 0;
      try {
        slSize = mdGetResourceSize_t(apresUnused[i]);
      } catch (const CException& e) {
        conWarningF("%1\n", e.GetDescription());
      }
      sqBytes += slSize;
      prf->RemoveResource(apresUnused[i]);
    }
    if (apresUnused.Count() > 0) {
      conLogF("Deleting %1 unused resources, worth %2 bytes of memory.\n", apresUnused.Count(), sqBytes);
    }
  }
}

CSetCurrentWorld::CSetCurrentWorld(CWorld* pwo) : scw_pwoPrevious(wldGetCurrent()) { wldSetCurrent(pwo); }

CSetCurrentWorld::~CSetCurrentWorld() {
  wldSetCurrent(scw_pwoPrevious);
  scw_pwoPrevious = nullptr;
}

CWorld* wldCreateWorld() {
  CResourceFile* prf = new CResourceFile;
  CWorld* pwo = new CWorld;
  prf->RegisterResource(pwo, -1);
  return pwo;
}

void wldDestroyWorld(CWorld* pwo) {
  if (pwo == nullptr) {
    return;
  }
  if (_pwoCurrent == pwo) {
    wldSetCurrent(nullptr);
  }
  CResourceFile* prf = pwo->GetResourceFile();
  if (prf != nullptr) {
    // The file goes with the world it was made for; its reference on the world is taken over
    // here so that the world dies below, at once.
    pwo->AddRef();
    prf->AddRef();
    prf->RemoveResource(pwo);
    prf->RemRef();
  }
  mdDelete(CMetaPointer(pwo->mdGetDataType(), static_cast<void*>(pwo)));
}

void wldSetCurrent(CWorld* pwo) {
  if (_pwoCurrent != nullptr && _pwoCurrent->wo_psdScripting != nullptr) {
    _pwoCurrent->wo_psdScripting->Deactivate();
  }
  if (pwo != nullptr) {
    pwo->AddRef();
  }
  ReleaseCurrent();
  _pwoCurrent = pwo;
  if (pwo != nullptr && pwo->wo_psdScripting != nullptr) {
    pwo->wo_psdScripting->Activate();
  }
  // The game makes the world-info entity of a level that has none.
  CProject* pprj = wldGetProject();
  if (pprj != nullptr && pwo != nullptr && pwo->GetResourceFile() != nullptr &&
      pwo->wo_henWorldInfo.Get() == nullptr) {
    pprj->CreateWorldInfo();
  }
}

CWorld* wldGetCurrent() {
  if (_pwoCurrent != nullptr && (_pwoCurrent->so_ulFlags.load() & SOF_REPLACEMENTREADY) != 0) {
    CSmartObject* pso = _pwoCurrent;
    ptrTakeReplacement_internal(pso, nullptr);
    _pwoCurrent = static_cast<CWorld*>(pso);
  }
  return _pwoCurrent;
}

void wldSetWorldInfo(CEntity* pen) {
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr) {
    pwo->wo_henWorldInfo = Handle<CEntity>(pen);
  }
}

CEntity* wldGetWorldInfo() {
  CWorld* pwo = wldGetCurrent();
  return pwo != nullptr ? pwo->wo_henWorldInfo.Get() : nullptr;
}

CSoundSyncList* wldGetSoundSyncList() {
  return wldGetCurrent() != nullptr ? wldGetCurrent()->wo_psslSoundList : nullptr;
}
CMovieSyncList* wldGetMovieSyncList() {
  return wldGetCurrent() != nullptr ? wldGetCurrent()->wo_pmslMovieList : nullptr;
}
CVibroSyncList* wldGetVibroSyncList() {
  return wldGetCurrent() != nullptr ? wldGetCurrent()->wo_pvslVibroList : nullptr;
}

void wldUpdateSyncLists() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return;
  }
  StepDomain(WDK_MOVIE, pwo->wo_pmslMovieList, _tmCurrentTime);
  StepDomain(WDK_SOUND, pwo->wo_psslSoundList, _tmCurrentTime);
  StepDomain(WDK_VIBRO, pwo->wo_pvslVibroList, _tmCurrentTime);
}

void wldSuspendSyncList() {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return;
  }
  SuspendDomain(WDK_MOVIE, pwo->wo_pmslMovieList);
  SuspendDomain(WDK_SOUND, pwo->wo_psslSoundList);
  SuspendDomain(WDK_VIBRO, pwo->wo_pvslVibroList);
}

void wldMarkChanged(long ulFlags) {
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr) {
    pwo->MarkChanged(ULONG(ulFlags));
  }
}

void wldSetGridInfo(long ctLevels, FLOAT fWorldSize) {
  CWorld* pwo = wldGetCurrent();
  if (pwo != nullptr) {
    pwo->wo_iGridSubdivision = INDEX(ctLevels);
    pwo->wo_fGridWorldSize = fWorldSize;
  }
}

Handle<CEntity> wldGetEntityWithID(ULONG ulID) {
  CWorld* pwo = wldGetCurrent();
  CEntity* pen = pwo != nullptr ? pwo->FindEntityByID(ulID) : nullptr;
  return pen != nullptr ? Handle<CEntity>(pen) : Handle<CEntity>();
}

void wldAddEntity(CEntity* pen) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pen == nullptr) {
    return;
  }
  CMemberIndex<CEntity>& mi = pwo->wo_pwmMembers->wm_miEntities;
  if (mi.Contains(pwo->wo_cenEntities, pen)) {
    return;
  }
  mi.Add(pwo->wo_cenEntities, pen);
  pwo->MarkEntityIndexStale();
}

void wldRemEntity(CEntity* pen) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return;
  }
  CMemberIndex<CEntity>& mi = pwo->wo_pwmMembers->wm_miEntities;
  const INDEX i = mi.Find(pwo->wo_cenEntities, pen);
  if (i < 0) {
    return;
  }
  mi.RemoveAt(pwo->wo_cenEntities, i);
  pwo->MarkEntityIndexStale();
  // An entity that dies during a sorted iteration leaves its lists as well.
  _cenPending.Remove(pen);
  _cenSorted.Remove(pen);
}

void wldAddEntityProperties(CEntityProperties* pep, BOOL bNewID) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pep == nullptr) {
    return;
  }
  CWorldMembers& wm = *pwo->wo_pwmMembers;
  if (wm.wm_miProperties.Contains(pwo->wo_cepProperties, pep) ||
      wm.wm_miHidden.Contains(pwo->wo_cepHidden, pep)) {
    return;
  }
  wm.wm_miProperties.Add(pwo->wo_cepProperties, pep);
  if (bNewID) {
    pep->ep_ulEntityID = pwo->GetNextEntityID();
  }
}

void wldRemEntityProperties(CEntityProperties* pep) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr) {
    return;
  }
  CWorldMembers& wm = *pwo->wo_pwmMembers;
  const INDEX i = wm.wm_miProperties.Find(pwo->wo_cepProperties, pep);
  if (i >= 0) {
    wm.wm_miProperties.RemoveAt(pwo->wo_cepProperties, i);
    return;
  }
  const INDEX iHidden = wm.wm_miHidden.Find(pwo->wo_cepHidden, pep);
  if (iHidden >= 0) {
    wm.wm_miHidden.RemoveAt(pwo->wo_cepHidden, iHidden);
  }
}

void wldIterateEntities(CEntityIterator* pei) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pei == nullptr) {
    return;
  }
  CStaticStackArray<HANDLE> ahen;
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    ahen.Push() = hvPointerToHandle(pwo->wo_cenEntities.Pointer(i));
  }
  for (INDEX i = 0; i < ahen.Count(); i++) {
    Handle<CEntity> hen(ahen[i]);
    if (hen.Get() != nullptr) {
      pei->ProcessEntity(hen);
    }
  }
}

BOOL wldIsPendingForSortedIteration(CEntity* pen) { return _cenPending.IsMember(pen); }

void wldMoveToSortedList(CEntity* pen) {
  if (_cenPending.IsMember(pen)) {
    // Keeping the pending order keeps entities without dependencies in the world's order.
    _cenPending.RemoveKeepOrder(pen);
    _cenSorted.Add(pen);
  }
}

void wldIterateEntitiesSorted(CEntityIterator* pei) {
  CWorld* pwo = wldGetCurrent();
  if (pwo == nullptr || pei == nullptr) {
    return;
  }
  _cenPending.Clear();
  _cenSorted.Clear();
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    if (pwo->wo_cenEntities.Pointer(i) != nullptr) {
      _cenPending.Add(pwo->wo_cenEntities.Pointer(i));
    }
  }
  while (_cenPending.Count() > 0) {
    CEntity* pen = _cenPending.Pointer(0);
    pen->CollectForSortedIteration();
    // An override that forgot to collect its own entity would never empty the list.
    if (_cenPending.Count() > 0 && _cenPending.Pointer(0) == pen) {
      conErrorF("%1 did not collect itself for sorted iteration.\n", pen->mdGetName());
      wldMoveToSortedList(pen);
    }
  }
  CStaticStackArray<HANDLE> ahen;
  for (INDEX i = 0; i < _cenSorted.Count(); i++) {
    ahen.Push() = hvPointerToHandle(_cenSorted.Pointer(i));
  }
  _cenPending.Clear();
  _cenSorted.Clear();
  for (INDEX i = 0; i < ahen.Count(); i++) {
    Handle<CEntity> hen(ahen[i]);
    if (hen.Get() != nullptr) {
      pei->ProcessEntity(hen);
    }
  }
}

void mdDeclareWorldService() { MD_SERVICE(_svc_World); }

void mdDeclareWorld() {
  if (CWorld::md_pdtDataType != nullptr && CWorld::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CWorld, "CWorld", 14, "CResource", 0);
  MD_MEMBER(wo_pwsdSaveData, "CWorldSaveData*", "", "18", 0x2000);
  MD_MEMBER(wo_cenEntities, "CDynamicContainer<CEntity>", "", "1", 0x2000);
  MD_MEMBER(wo_cepProperties, "CDynamicContainer<CEntityProperties>", "", "5", 0x2100);
  MD_MEMBER(wo_cepHidden, "CDynamicContainer<CEntityProperties>", "", "6", 0x2100);
  MD_MEMBER(wo_henWorldInfo, "Handle<CEntity>", "", "7", 0);
  MD_MEMBER(wo_prdRendering, "CRenderingDomain*", "", "2", 0x2000);
  MD_MEMBER(wo_ppdPhysics, "CPhysicsDomain*", "", "3", 0x2000);
  MD_MEMBER(wo_pcdCollision, "CCollisionDomain*", "", "4", 0x2000);
  MD_MEMBER(wo_psdScripting, "CScriptingDomain*", "", "8", 0x2000);
  // The macro domain takes the next free id, so it is saved and matched like the others.
  MD_MEMBER(wo_pmdMacro, "CMacroDomain*", "", "20", 0x2000);
  MD_MEMBER(wo_psslSoundList, "CSoundSyncList*", "", "12", 0x2000);
  MD_MEMBER(wo_pmslMovieList, "CMovieSyncList*", "", "13", 0x2800);
  MD_MEMBER(wo_pvslVibroList, "CVibroSyncList*", "", "14", 0x2800);
  MD_MEMBER(wo_ulSaveCounter, "ULONG", "", "19", 0);
  MD_MEMBER(wo_ulEntityID, "ULONG", "", "9", 0);
  MD_MEMBER(wo_vGravity, "Vector3f", "", "10", 0);
  MD_MEMBER(wo_vDampingCoeff, "FLOAT", "", "11", 0);
  MD_MEMBER(wo_iGridSubdivision, "INDEX", "", "16", 0);
  MD_MEMBER(wo_fGridWorldSize, "FLOAT", "", "17", 0);
  MD_HOOK(MD_PREWRITE, &CWorld::mdPreWrite);
  MD_HOOK(MD_POSTCOPY, &CWorld::mdPostCopy);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
