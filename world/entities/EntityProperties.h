// CEntityProperties: the editable and saved description of an entity (class, placement, name,
// parent, platforms, id), which creates, spawns, hides and rebuilds its entity.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "startup/Variant.h"

namespace DrovaneEngine {

class CEntity;
class CEntityClass;
class CEntityProperties;
class CEnvelopeProvider;
class CModelRenderable;

template <class T>
class Handle;

// The editor host's interface. The engine calls only its second operation, with every newly
// constructed properties object.
class IEntityEditingKit {
 public:
  virtual ~IEntityEditingKit() = default;
  virtual void OnPropertiesConstructed(CEntityProperties* pep) = 0;
};
void entAssignEditingKit(IEntityEditingKit* peek);

class CEntityProperties : public CObject {
  MD_DECLARE_CLASS_TYPE(CEntityProperties)
 public:
  CEntityProperties();
  CEntityProperties(const CEntityProperties& ep);
  CEntityProperties& operator=(const CEntityProperties& ep);

  // The virtual operations, in slot order.
  ~CEntityProperties() override;
  CDataType* mdGetDataType() const override = 0;
  virtual CString mdGetName();
  virtual BOOL mdPreChange(CMetaPointer mpObject, CMetaPointer mpMember);
  virtual BOOL mdPostChange(CMetaPointer mpObject, CMetaPointer mpMember);
  virtual void mdPostCopy(CMetaPointer mp);
  virtual void mdPostRead(CMetaPointer mp);
  virtual void mdCollect_t(CMetaFrame& mf);
  virtual void Finalize(EPlatform ePlatform);
  virtual void SetPlacement(const QuatVect& qvAbsolute);
  virtual QuatVect GetPlacement();
  virtual CEntity* GetEffectiveEntity();
  virtual Box3f GetBoundingBox();
  virtual void GetModels(CDynamicContainer<CModelRenderable>& cmr);
  virtual void GetEnvelopeProviders(CDynamicContainer<CEnvelopeProvider>& cep);
  virtual BOOL OnStretch(Vector3f vStretch);
  virtual BOOL OnGetStretch(Vector3f* pvStretch);
  virtual void GetShellOpenPaths(CString& strOpen, CString& strShell);
  virtual BOOL IsHideable();
  virtual BOOL IsImportant();
  virtual CVariant GetTargetEntityProperties();

  CEntityProperties* GetParent() const { return ep_pepParent; }
  CEntityProperties* GetFirstChild() const { return ep_pepFirstChild; }
  CEntityProperties* GetNextSibling() const { return ep_pepNextSibling; }
  CEntity* GetEntity() const { return ep_penEntity; }
  ULONG GetEntityID() const { return ep_ulEntityID; }
  void SetEntityID(ULONG ulID) { ep_ulEntityID = ulID; }
  const CString& GetName() const { return ep_strName; }
  void SetName(const CString& strName) { ep_strName = strName; }
  CEntityProperties* GetLastChild() const;
  CEntityProperties* GetPreviousSibling() const;
  BOOL IsDescendantOf(const CEntityProperties* pep) const;
  void GetDescendants(CDynamicContainer<CEntityProperties>& cep);
  // Keeps the absolute placement. A parent that would make a cycle (these properties or one of
  // their descendants) is refused: the properties stay a root.
  void SetParent(CEntityProperties* pepParent);
  void GetTargets(CDynamicContainer<CEntityProperties>& cep);
  void GetTargeters(CDynamicContainer<CEntityProperties>& cep);
  void GetConnections(CDynamicContainer<CEntityProperties>& cep);
  void GetChain(CDynamicContainer<CEntityProperties>& cep);
  void Stretch(Vector3f vStretch);
  Vector3f GetStretch();

  // The world's entity of these properties. An exception is reported and leaves nothing of
  // the attempt behind (no entity, no links).
  void CreateEntity();
  // A further entity of the class at run time; null on failure.
  CEntity* SpawnEntity();
  CEntity* RemoteSpawnEntity(CEntity* penBaseline, Handle<CEntity>& hen, CEntity* penTemplate);
  void DeleteEntity();
  void Reinitialize();
  void ReinitializeTree();
  void UpdateDependents();
  void Hide();
  void Show();
  void AutoName();
  // Ends the properties and their entity.
  void Delete();

  Ptr<CEntityClass> ep_pecClass;
  CEntity* ep_penEntity = nullptr;                 // the entity made from these properties; null when none
  QuatVect ep_qvPlacement = QuatVect::Identity();  // relative to the parent (absolute at a root)
  CString ep_strName;
  CEntityProperties* ep_pepParent = nullptr;
  ULONG ep_ulPlatforms = 0xFFFFFFFFu;             // EPlatform
  CEntityProperties* ep_pepFirstChild = nullptr;  // newest child first
  CEntityProperties* ep_pepNextSibling = nullptr;
  ULONG ep_ulEntityID = 0xFFFFFFFFu;

  // The class reference without an owner that live properties hold through their data type.
  void TakeClassReference();
  void ReleaseClassReference();

 private:
  CEntityClass* ResolveClass(BOOL bFromTypeSlot);
  CEntity* NewEntity_t(CEntityClass* pec);
  void RegisterLinks();
  void Unlink();
  CEntityClass* ep_pecReferenced = nullptr;  // the class the reference was taken on; null when none
  BOOL ep_bDestroying = FALSE;               // the destructor runs: never create an entity now
};

// The scripted form of CEntityProperties: script properties classes derive from it.
class CEntityPropertiesAdapter : public CEntityProperties {
  MD_DECLARE_CLASS_TYPE(CEntityPropertiesAdapter)
 public:
  CEntityPropertiesAdapter() { ena_ulDataType = md_pdtDataType; }
  CDataType* mdGetDataType() const override {
    return ena_ulDataType != nullptr ? ena_ulDataType : md_pdtDataType;
  }
  // Answered by the script class's function of the same name and signature (its current
  // state's version first) when it has one; otherwise, and when it fails, as CEntityProperties
  // does (world/EntityAdapter.cpp).
  void SetPlacement(const QuatVect& qvAbsolute) override;
  QuatVect GetPlacement() override;
  CEntity* GetEffectiveEntity() override;
  Box3f GetBoundingBox() override;
  BOOL OnStretch(Vector3f vStretch) override;
  BOOL OnGetStretch(Vector3f* pvStretch) override;
  BOOL IsHideable() override;
  BOOL IsImportant() override;

  CDataType* ena_ulDataType;
  SLONG ena_iCurrentState = -1;
};

// A meta-data copy of the properties at the source's absolute placement.
CEntityProperties* epCopyEntityProperties(CEntityProperties* pep);
// The same, with the handles to objects outside the copy kept.
CEntityProperties* epCopyEntityPropertiesWithLinks(CEntityProperties* pep);

}  // namespace DrovaneEngine
