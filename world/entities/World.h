// CWorld: the resource that holds a level (entities, the entity properties they come from, the
// per-world domains, sync lists and link registry), the current world and the wld* functions.
#pragma once

#include <vector>

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/Resource.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CCollisionDomain;
class CEntity;
class CEntityIterator;
class CEntityLinkRegistry;
class CEntityProperties;
class CMacroDomain;
class CMovieSyncList;
class CPhysicsDomain;
class CRenderingDomain;
class CScriptingDomain;
class CSoundSyncList;
class CVibroSyncList;
class CWorldSaveData;

// Bit of the world's resource-file flags: the world must be reinitialised before it runs.
constexpr ULONG WLD_RFF_NEEDSREINIT = 0x8;

class CWorld : public CResource {
  MD_DECLARE_CLASS(CWorld)
 public:
  CWorld();
  CWorld(const CWorld&) = delete;
  CWorld& operator=(const CWorld&) = delete;
  ~CWorld() override;

  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  BOOL MayFileBeReferenced() override { return 0; }
  // Re-initialises the domains' grids with the world's grid parameters.
  virtual void mdPostCopy(CMetaPointer mp);
  void mdPreWrite(CMetaPointer mp);

  Vector3f GetGravity() const { return wo_vGravity; }
  void SetGravity(const Vector3f& v) { wo_vGravity = v; }
  FLOAT GetGlobalDamping() const { return wo_vDampingCoeff; }
  void SetGlobalDamping(FLOAT f) { wo_vDampingCoeff = f; }
  void SetupGlobalPhysicsParams();
  ULONG GetNextEntityID() { return ++wo_ulEntityID; }
  INDEX GetGrid2DSubdivision() const { return wo_iGridSubdivision; }
  FLOAT GetGrid2DWorldSize() const { return wo_fGridWorldSize; }

  void CreateDomains();
  void DestroyDomains();
  void InitializeGrids();
  void ResetDomains();
  void ClearThinkers();
  void OnSimStart();

  // Hits go through an index kept beside the container (see World.cpp); the result is the
  // first entity of the container with the id, as a linear search gives.
  CEntity* FindEntityByID(ULONG ulID);
  CEntityProperties* FindPropertiesByID(ULONG ulID);
  BOOL DoPropertiesExist(CEntityProperties* pep);
  void ReinitializeForPlatform(EPlatform ePlatform);
  void ReinitializeAllEntities() { ReinitializeForPlatform(EPlatform(0xFFFFFFFFu)); }

  CWorldSaveData* wo_pwsdSaveData = nullptr;              // owned; null at creation
  CDynamicContainer<CEntity> wo_cenEntities;              // owned
  CDynamicContainer<CEntityProperties> wo_cepProperties;  // owned
  CDynamicContainer<CEntityProperties> wo_cepHidden;      // owned; hidden in the editor
  Handle<CEntity> wo_henWorldInfo;
  CRenderingDomain* wo_prdRendering = nullptr;  // owned
  CPhysicsDomain* wo_ppdPhysics = nullptr;      // owned
  CCollisionDomain* wo_pcdCollision = nullptr;  // owned
  CScriptingDomain* wo_psdScripting = nullptr;  // owned
  CMacroDomain* wo_pmdMacro = nullptr;          // owned
  CSoundSyncList* wo_psslSoundList = nullptr;   // owned
  CMovieSyncList* wo_pmslMovieList = nullptr;   // owned
  CVibroSyncList* wo_pvslVibroList = nullptr;   // owned
  ULONG wo_ulSaveCounter = 1;                   // writes of the world
  ULONG wo_ulEntityID = 0xFFFFFFFFu;            // last id handed out; the first is 0
  Vector3f wo_vGravity = {0.0f, -30.0f, 0.0f};
  FLOAT wo_vDampingCoeff = 0.5f;
  INDEX wo_iGridSubdivision = 12;
  FLOAT wo_fGridWorldSize = 4096.0f;
  CEntityLinkRegistry* wo_pelrLinks = nullptr;  // owned; not declared, never saved
  // Entity ids to indices into wo_cenEntities; owned, not declared. Marked stale whenever the
  // container changes and rebuilt by the next lookup that misses.
  struct CEntityIDIndex* wo_pidxEntities = nullptr;
  void MarkEntityIndexStale();
  // Positions of the entries of wo_cenEntities, wo_cepProperties and wo_cepHidden by pointer,
  // for the membership checks and removals of the wld* functions; owned, not declared. Each
  // index notices a container whose count, storage or last entry changed behind it and
  // rebuilds itself; code that writes other entries straight into a container calls
  // MarkMembersChanged.
  struct CWorldMembers* wo_pwmMembers = nullptr;
  void MarkMembersChanged();
  // The script modules whose classes the world's entities and properties are objects of: held
  // until those objects are gone, so that a module no entity class holds any more (an edit
  // dropped its entity class line) never leaves them naming freed class descriptions. Not
  // declared, never saved.
  std::vector<Ptr<CResource>> wo_apresScriptModules;
  void HoldScriptModules();
};

// A scope that makes a world current and restores the previous one at its end.
class CSetCurrentWorld {
 public:
  explicit CSetCurrentWorld(CWorld* pwo);
  ~CSetCurrentWorld();
  CSetCurrentWorld(const CSetCurrentWorld&) = delete;
  CSetCurrentWorld& operator=(const CSetCurrentWorld&) = delete;

 private:
  Ptr<CWorld> scw_pwoPrevious;
};

CWorld* wldCreateWorld();
void wldDestroyWorld(CWorld* pwo);
void wldSetCurrent(CWorld* pwo);
CWorld* wldGetCurrent();
void wldSetWorldInfo(CEntity* pen);
CEntity* wldGetWorldInfo();
CSoundSyncList* wldGetSoundSyncList();
CMovieSyncList* wldGetMovieSyncList();
CVibroSyncList* wldGetVibroSyncList();
void wldUpdateSyncLists();
void wldSuspendSyncList();
void wldMarkChanged(long ulFlags);
void wldSetGridInfo(long ctLevels, FLOAT fWorldSize);
Handle<CEntity> wldGetEntityWithID(ULONG ulID);
void wldAddEntity(CEntity* pen);
void wldRemEntity(CEntity* pen);
void wldAddEntityProperties(CEntityProperties* pep, BOOL bNewID);
void wldRemEntityProperties(CEntityProperties* pep);
void wldIterateEntities(CEntityIterator* pei);
void wldIterateEntitiesSorted(CEntityIterator* pei);
// The sorted iteration's pending list; CEntity::CollectForSortedIteration moves its entity from
// it to the sorted list.
BOOL wldIsPendingForSortedIteration(CEntity* pen);
void wldMoveToSortedList(CEntity* pen);

}  // namespace DrovaneEngine
