// Model configurations ("*.mdl"): meshes with their material overrides, an optional skeleton,
// the anim host of the model's animation sets, mechanism and destruction holders, children
// attached to bones, custom data, the box and the fade and cull distances; shared by every
// instance that shows them. Also mesh modifiers and the editing kit the editor hands in.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "models/AnimHost.h"
#include "models/ModelInstance.h"

namespace DrovaneEngine {

class CMesh;
class CSkeleton;
class CShaderPreset;
class CDestructionHolder;
class CDestructionConfig;
class CEntity;
class CMechanismTemplateHolder;
class CModelConfiguration;
class CModelRenderable;

// Data a game attaches to a configuration; derived classes live in the game.
class CCustomModelData {
  MD_DECLARE_ROOT_CLASS(CCustomModelData)
 public:
  virtual ~CCustomModelData() = default;
  // Nonzero when the data may be shared between configurations.
  virtual BOOL IsShared() = 0;
};

// One rule that replaces the material of matching surfaces of a mesh.
struct CMeshModifier {
  MD_DECLARE_CLASS(CMeshModifier)
 public:
  IDENT mm_idSurface;                 // invalid: every surface
  IDENT mm_idMeshLOD;                 // invalid: every LOD
  ULONG mm_ulPlatforms = 0xFFFFFFFFu;  // EPlatform mask kept by finalisation
  Ptr<CShaderPreset> mm_pmtrMaterial;
  // "LOD:Surface", "<any>" standing for an invalid name.
  CString mdGetName();
};

struct CMeshModifierList {
  MD_DECLARE_CLASS(CMeshModifierList)
 public:
  CMeshModifierList();
  CStaticStackArray<CMeshModifier> mml_ammModifiers;  // in order of priority
};

// One mesh of a configuration with its optional modifiers.
struct CMeshInstance {
  MD_DECLARE_CLASS(CMeshInstance)
 public:
  CMeshInstance() = default;
  CMeshInstance(const CMeshInstance& mshi);
  CMeshInstance& operator=(const CMeshInstance& mshi);
  ~CMeshInstance();
  Ptr<CMesh> mshi_spMesh;
  CMeshModifierList* mshi_pmmlModifiers = nullptr;  // owned, or null
};

// A model attached to a bone of its parent model.
struct CModelConfigChild {
  MD_DECLARE_CLASS(CModelConfigChild)
 public:
  CModelConfigChild();
  IDENT mcc_idName;
  BOOL mcc_bHidden = FALSE;
  IDENT mcc_idTargetBone;  // invalid: none
  QuatVect mcc_qvTargetOffset = QuatVect::Identity();
  CModelInstance mcc_miChild;
  CString mdGetName();
};

// The anim host a configuration owns.
class CModelAnimHost : public CAnimHost {
  MD_DECLARE_CLASS(CModelAnimHost)
 public:
  CModelConfiguration* mah_pmcOwner = nullptr;  // set by the owner on construction, read and copy
  void MarkChanged(SLONG slFlags) override;
  CResource* GetResource() override;
};

// The editor's edit object of a configuration; the engine only stores and passes it.
class CEditModelConfig : public CObject {
  MD_DECLARE_CLASS(CEditModelConfig)
};

// Implemented by the editor; slot 0 is never called by the engine.
class IModelEditingKit {
 public:
  virtual ~IModelEditingKit() = default;
  virtual CEditModelConfig* CreateEditModelConfig() = 0;
  virtual void DeleteEditModelConfig(CEditModelConfig* pemc) = 0;
  virtual void EnableEditMode(CEditModelConfig* pemc) = 0;
  virtual void DisableEditMode(CEditModelConfig* pemc) = 0;
  virtual BOOL IsOpenForEdit(CEditModelConfig* pemc) = 0;
};

// Children nest at most this deep below a configuration; deeper ones are refused at read.
constexpr INDEX MDL_MAX_CHILD_DEPTH = 32;

class CModelConfiguration : public CResource {
  MD_DECLARE_CLASS(CModelConfiguration)
 public:
  CModelConfiguration();
  ~CModelConfiguration() override;

  Ptr<CSkeleton> mc_psklSkeletion;
  CStaticArray<CMeshInstance> mc_amshMeshes;
  CModelAnimHost* mc_pmahAnimHost = nullptr;  // owned; always exists
  // A CMechanismTemplateHolder (physics), kept as its smart object: see models/MechanismHooks.h.
  Ptr<CSmartObject> mc_pmthMechanisms;
  Ptr<CDestructionHolder> mc_pdhDestructions;
  CDynamicContainer<CModelConfigChild> mc_cmiChildren;  // owned
  CCustomModelData* mc_pcmdCustomData = nullptr;        // owned
  Box3f mc_boxBoundingBox{-0.55f, -0.55f, -0.55f, 0.55f, 0.55f, 0.55f};
  FLOAT mc_fFadeOutStart = 3e38f;
  FLOAT mc_fFadeOutEnd = 3e38f;
  FLOAT mc_fMaxDistance = 3e38f;
  CEditModelConfig* mc_pemcEdit = nullptr;  // the kit's edit object, or null

  CStockDumpInfo GetSimpleInfoCSV() override;
  void GetShellOpenPaths(CString& strOpen, CString& strShell) override;
  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  void mdPostRead();
  void mdPostCopy();

 private:
  void AfterReadOrCopy(BOOL bRead);
};

// ---- Life and meshes ----
CModelConfiguration* mdlCreateModelConfiguration();
void mdlModelConfigAddMesh(CModelConfiguration* pmc, CMesh* pmsh);
void mdlModelConfigRemoveRenderMesh(CModelConfiguration* pmc, CMesh* pmsh);
void mdlModelConfigurationRemoveAllMeshes(CModelConfiguration* pmc);
SLONG mdlModelConfigGetMeshCount(CModelConfiguration* pmc);
CMesh* mdlModelConfigGetMesh(CModelConfiguration* pmc, SLONG iMesh);
void mdlModelConfigGetMeshes(CModelConfiguration* pmc, CDynamicContainer<CMesh>& cmshResult);
void mdlModelConfigurationSetSkeleton(CModelConfiguration* pmc, CSkeleton* pskl);
CSkeleton* mdlModelConfigurationGetSkeleton(CModelConfiguration* pmc);
IDENT mdlGetModelRootBone(CModelConfiguration* pmc, FLOAT fDistance);

// ---- Animation ----
CModelAnimHost* mdlModelConfigGetAnimHost(CModelConfiguration* pmc);
BOOL mdlAnimationExists(CModelConfiguration* pmc, IDENT idAnimation);
CAnimEvent* mdlFindAnimEvent(CModelConfiguration* pmc, IDENT idAnimation, CDataType* pdtEvent);

// ---- Holders and custom data ----
void mdlSetMechanismHolder(CModelConfiguration* pmc, CMechanismTemplateHolder* pmth);
CMechanismTemplateHolder* mdlModelConfigurationGetMechanismHolder(CModelConfiguration* pmc);
BOOL mdlModelConfigurationDoesHaveMechanism(CModelConfiguration* pmc, IDENT idMechanism);
// The mechanism's index in the holder, or -1 (also without a holder).
INDEX mdlFindMechanismInModelConfiguration(CModelConfiguration* pmc, IDENT idMechanism);
// Spawns the destruction configuration's effects for the entity.
void mdlDestructionConfigCreateEffects(CDestructionConfig* pdc, CModelRenderable* pmr, FLOAT f, CEntity* pen,
                                       const Vector3f& vParentVelocity, BOOL b);
CDestructionHolder* mdlGetDestructionsHolder(CModelConfiguration* pmc);
CCustomModelData* mdlModelConfigGetCustomData(CModelConfiguration* pmc);

// ---- Children ----
CModelConfigChild* mdlCreateChild();
void mdlDeleteChild(CModelConfigChild* pmcc);
// The clone is never hidden.
CModelConfigChild* mdlCloneChild(CModelConfigChild* pmcc);
CModelConfigChild* mdlFindChild(CModelConfiguration* pmc, IDENT idName);
CModelConfigChild* mdlGetChild(CModelConfiguration* pmc, SLONG iChild);
void mdlModelConfigurationGetChildren(CModelConfiguration* pmc, CDynamicContainer<CModelConfigChild>& cmccResult);
// Adds an owned child at the end (the configuration deletes it).
void mdlModelConfigurationAddChild(CModelConfiguration* pmc, CModelConfigChild* pmcc);
void mdlSetChildName(CModelConfigChild* pmcc, IDENT idName);
IDENT mdlGetChildName(CModelConfigChild* pmcc);
void mdlSetChildTarget(CModelConfigChild* pmcc, IDENT idBone);
IDENT mdlGetChildTarget(CModelConfigChild* pmcc);
void mdlSetChildOffset(CModelConfigChild* pmcc, const QuatVect& qvOffset);
QuatVect mdlGetChildOffset(CModelConfigChild* pmcc);
void mdlSetChildStretch(CModelConfigChild* pmcc, const Vector3f& vStretch);
Vector3f mdlGetChildStretch(CModelConfigChild* pmcc);
void mdlSetChildModel(CModelConfigChild* pmcc, CModelConfiguration* pmc);
CModelConfiguration* mdlGetChildModel(CModelConfigChild* pmcc);
CModelInstance* mdlGetChildInstance(CModelConfigChild* pmcc);
void mdlShowChild(CModelConfigChild* pmcc);
void mdlHideChild(CModelConfigChild* pmcc);
BOOL mdlIsChildHidden(CModelConfigChild* pmcc);

// ---- Box ----
Box3f mdlModelConfigurationGetBoundingBox(const CModelConfiguration* pmc);
void mdlModelConfigurationSetBoundingBox(CModelConfiguration* pmc, const Box3f& box);

// ---- Modifiers, ranges and box ----
// The first modifier of the list matching the LOD and surface names (invalid names match all).
const CMeshModifier* mdlMatchMeshModifier(const CMeshModifierList* pmml, IDENT idMeshLOD, IDENT idSurface);
// The material of the first matching modifier of mesh instance i, or null.
CShaderPreset* mdlGetForcedSurfaceMaterial(CModelConfiguration* pmc, SLONG iMesh, IDENT idMeshLOD, IDENT idSurface);
// The fade and cull distances of the configuration, its render meshes and (first) its children.
void mdlUpdateFadeAndCullRanges(CModelConfiguration* pmc);
// The box from the render meshes; the default box when none has one.
void mdlModelConfigurationRecalculateBoundingBox(CModelConfiguration* pmc);

// ---- Editing ----
void mdlAssignEditingKit(IModelEditingKit* pkit);
void mdlEnableEditMode(CModelConfiguration* pmc);
void mdlDisableEditMode(CModelConfiguration* pmc);
BOOL mdlIsOpenForEdit(const CModelConfiguration* pmc);
CEditModelConfig* mdlGetEditModelConfig(CModelConfiguration* pmc);

// ---- Resource operations ----
void mdlModelConfigurationGetShellOpenPaths(CModelConfiguration* pmc, CString& strOpen, CString& strShell);
// Gives the instance a private copy when everything the copy would own is shared.
BOOL mdlUnshareModelConfig(CModelInstance* pmi);

// The default resource of "CModelConfiguration": one default mesh.
CResource* mdlCreateDefaultModelConfiguration(IDENT idClass);

// Makes models browsable and gives "CModelConfiguration" its default resource while it runs.
extern CService _svc_ModelConfig;

}  // namespace DrovaneEngine
