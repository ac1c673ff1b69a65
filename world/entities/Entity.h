// CEntity: a run-time game object of a world, with the default behaviour of its virtual
// operations, its deletion, and CEntityIterator, the visitor of a world's entities.
#pragma once

#include "Core/Handles.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CAspect;
class CBody;
class CEntityClass;
class CEntityProperties;
class CHull;
class CJoint;
class CMaterialAttributes;
class CRenderable;

enum ENetBehavior : SLONG {
  NEB_INVALID = -1,
  NEB_NONE = 0,
  NEB_STATIC = 1,
  NEB_DYNAMIC = 2,
  NEB_PREDICTED = 3,
};

enum EEntityFlags : ULONG {
  ENF_NONE = 0,
  ENF_BASELINE = 1,             // a network baseline copy of an entity
  ENF_ALLOW_CLIENT_DELETE = 2,  // a client may delete this NEB_DYNAMIC entity without a warning
};

// Set to 1 by the network client and the world stop around the deletions they make
// themselves; while set, a client deleting a NEB_DYNAMIC entity is not reported.
extern INDEX en_bAllowClientDelete;

class CEntity : public CObject {
  MD_DECLARE_CLASS_TYPE(CEntity)
 public:
  CEntity() = default;
  // Copies all five members, the class as a counted reference (not the class reference that
  // live entities hold through their data type).
  CEntity(const CEntity& en);
  CEntity& operator=(const CEntity& en);

  // The virtual operations, in slot order.
  ~CEntity() override;  // leaves the world's entity list, releases en_pecClass
  CDataType* mdGetDataType() const override = 0;
  virtual void mdPostCopy(CMetaPointer mp);  // joins the current world, takes the class reference
  virtual void mdPostRead(CMetaPointer mp);  // takes the class reference
  virtual CString mdGetName();               // the name of the entity's data type
  virtual void OnCreate(CEntityProperties* pep);
  virtual void OnNetCreate(CEntityProperties* pep);
  virtual void OnUpdate(CEntityProperties* pep);
  virtual void OnDelete();
  virtual void OnJointUnlinked(CJoint* pjt);
  virtual void OnJointOverload(CJoint* pjt, FLOAT fLoad);
  virtual BOOL OnHullTouched(Handle<CHull> hhuThis, Handle<CHull> hhuOther, CMaterialAttributes* pmaThis,
                             CMaterialAttributes* pmaOther, Vector3f vPoint, Vector3f vNormal, FLOAT fDepth);
  virtual void OnFluidTouched(Handle<CHull> hhuThis, Handle<CHull> hhuFluid, FLOAT fDepth);
  virtual void OnForceFieldTouched(CHull* phuThis, CHull* phuField, const Vector3f& vForce);
  virtual void OnBodyTunneling(Handle<CBody> hbo, Handle<CAspect> has);
  virtual BOOL IsRenderableVisible(CRenderable* pre);
  virtual void OnSimStart();
  virtual void OnPostSimStart();
  virtual void OnSpawn();
  virtual void OnStep();
  virtual void SetAbsPlacement(QuatVect qv);
  virtual QuatVect GetAbsPlacement();
  virtual BOOL PreWorldChange();
  virtual void PostWorldChange();
  virtual void CollectForSortedIteration();
  virtual void SetNextThink(FLOAT fDelay, IDENT idThinker);
  virtual void ClearNextThink();
  virtual ENetBehavior GetNetBehavior();
  virtual FLOAT GetUpdatePriority();
  virtual FLOAT GetRelevantDistance();
  virtual ULONG GetTemplateID();
  virtual void SetTemplateID(ULONG ulID);
  virtual void CopyToTemplate(CEntity* penTemplate);
  virtual void CopyFromTemplate(CEntity* penTemplate);
  virtual SLONG GetLastUpdateSequence();
  virtual void SetLastUpdateSequence(SLONG sl);
  virtual void PreSendUpdate();
  virtual void AdjustBaseline(CEntity* penBaseline, SLONG slValue);
  virtual void PostReceiveUpdate();
  virtual Box3f GetBoundingBox();
  virtual void RenderRanges();

  ULONG GetEntityID() const { return en_ulEntityID; }
  // The world's visible, then hidden properties whose entity is this one; null when none.
  CEntityProperties* GetEntityProperties();
  BOOL IsOnStepEnabled();
  void EnableOnStep(SLONG slPrecedence);
  void DisableOnStep();
  // Notifies, leaves the network's relevance list and the state manager, then deletes.
  void Delete();
  // Deletes the object only, without Delete's notifications. The class
  // reference that a live entity holds is released here as in Delete.
  void DeleteInternally();

  // The class reference without an owner that live entities hold (through their data type's
  // class slot): taken once, released once.
  void TakeClassReference();
  void ReleaseClassReference();

  ULONG en_ulEntityID = 0xFFFFFFFFu;
  Ptr<CEntityClass> en_pecClass;
  ULONG en_ulTemplateID = 0xFFFFFFFFu;
  ULONG en_ulFlags = ENF_NONE;         // EEntityFlags
  SLONG en_slLastUpdateSequence = -1;  // not declared: neither saved nor copied by the meta-data

 private:
  void DestroyObject();
  CEntityClass* en_pecReferenced = nullptr;  // the class the reference was taken on; null when none
};

// The scripted form of CEntity: script entity classes derive from it. Its objects carry their
// script class and current state in the two members the script compiler relies on.
class CEntityAdapter : public CEntity {
  MD_DECLARE_CLASS_TYPE(CEntityAdapter)
 public:
  CEntityAdapter() { ena_ulDataType = md_pdtDataType; }
  CDataType* mdGetDataType() const override {
    return ena_ulDataType != nullptr ? ena_ulDataType : md_pdtDataType;
  }
  // Each virtual operation a derived class may override is answered by the script class's
  // function of the same name (its current state's version first) when it has one with the
  // same arguments and result; otherwise, and when that function fails to run, as CEntity
  // does. The network answers also take a result of ENetBehavior or a 32-bit integer.
  void OnCreate(CEntityProperties* pep) override;
  void OnNetCreate(CEntityProperties* pep) override;
  void OnUpdate(CEntityProperties* pep) override;
  void OnDelete() override;
  void OnJointUnlinked(CJoint* pjt) override;
  void OnJointOverload(CJoint* pjt, FLOAT fLoad) override;
  BOOL OnHullTouched(Handle<CHull> hhuThis, Handle<CHull> hhuOther, CMaterialAttributes* pmaThis,
                     CMaterialAttributes* pmaOther, Vector3f vPoint, Vector3f vNormal, FLOAT fDepth) override;
  void OnFluidTouched(Handle<CHull> hhuThis, Handle<CHull> hhuFluid, FLOAT fDepth) override;
  void OnForceFieldTouched(CHull* phuThis, CHull* phuField, const Vector3f& vForce) override;
  void OnBodyTunneling(Handle<CBody> hbo, Handle<CAspect> has) override;
  BOOL IsRenderableVisible(CRenderable* pre) override;
  void OnSimStart() override;
  void OnPostSimStart() override;
  void OnSpawn() override;
  void OnStep() override;
  void SetAbsPlacement(QuatVect qv) override;
  QuatVect GetAbsPlacement() override;
  BOOL PreWorldChange() override;
  void PostWorldChange() override;
  ENetBehavior GetNetBehavior() override;
  FLOAT GetUpdatePriority() override;
  FLOAT GetRelevantDistance() override;
  ULONG GetTemplateID() override;
  void SetTemplateID(ULONG ulID) override;
  void CopyToTemplate(CEntity* penTemplate) override;
  void CopyFromTemplate(CEntity* penTemplate) override;
  SLONG GetLastUpdateSequence() override;
  void SetLastUpdateSequence(SLONG sl) override;
  void PreSendUpdate() override;
  void AdjustBaseline(CEntity* penBaseline, SLONG slValue) override;
  void PostReceiveUpdate() override;
  Box3f GetBoundingBox() override;
  void RenderRanges() override;

  CDataType* ena_ulDataType;     // the object's class
  SLONG ena_iCurrentState = -1;  // index of its current state; -1 for none
};

// A visitor of a world's entities (wldIterateEntities, wldIterateEntitiesSorted).
class CEntityIterator {
  MD_DECLARE_CLASS_TYPE(CEntityIterator)
 public:
  virtual CDataType* mdGetDataType() const { return md_pdtDataType; }
  virtual ~CEntityIterator() = default;
  virtual void ProcessEntity(Handle<CEntity> hen);
};

// The scripted form of CEntityIterator: a script class deriving from CEntityIterator derives
// from it, and its ProcessEntity answers with the script class's function of that name.
class CEntityIteratorAdapter : public CEntityIterator {
  MD_DECLARE_CLASS_TYPE(CEntityIteratorAdapter)
 public:
  CEntityIteratorAdapter() { ena_ulDataType = md_pdtDataType; }
  CDataType* mdGetDataType() const override {
    return ena_ulDataType != nullptr ? ena_ulDataType : md_pdtDataType;
  }
  void ProcessEntity(Handle<CEntity> hen) override;

  CDataType* ena_ulDataType;     // the object's class
  SLONG ena_iCurrentState = -1;  // always -1: iterators have no states
};

// The entity class an object of the data type reaches through the type's class slot; null
// when none.
CEntityClass* entClassOfType(CDataType* pdt);

// Declares to scripts the entity operations they call (CEntity::GetEntityID, SetNextThink, ...)
// and the world functions a game script needs (wldGetEntityWithID, ...); part of the entity's
// declarations.
void entDeclareScriptOperations();

}  // namespace DrovaneEngine
