// Destruction effects: the holder resource ("*.dtn") with its named configurations, each naming
// the model that replaces a broken one and the effects spawned when it breaks. The concrete
// effects and custom data are classes the game declares; the editor hands in its kit.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CDFXDistribution;
class CEntity;
class CModelConfiguration;
class CModelRenderable;

// Custom data of a configuration, of a class the game declares.
class CDestructionData : public CObject {
  MD_DECLARE_CLASS(CDestructionData)
};

// One effect spawned when a model breaks; the game's subclasses say what it does.
class CBaseDFX : public CObject {
  MD_DECLARE_CLASS(CBaseDFX)
 public:
  CBaseDFX() = default;
  // An effect owns its distribution: it is neither copied nor assigned.
  CBaseDFX(const CBaseDFX&) = delete;
  CBaseDFX& operator=(const CBaseDFX&) = delete;
  ~CBaseDFX() override;  // deletes the distribution

  virtual void CreateEffect(CModelRenderable* pmr, FLOAT f, Handle<CEntity> hen, const Vector3f& vVelocity,
                            BOOL bIgnoreCollisionWithOwner, BOOL b) = 0;
  virtual void OnEffectEvent(SLONG /*sl1*/, SLONG /*sl2*/) {}
  // Tests the ray against the effect's box; a nearer hit is recorded as the query's hit distance.
  virtual BOOL EffectCheckRay(const Ray3f& ray, Box3f box);
  virtual Box3f GetEffectBox(Box3f box) = 0;

  IDENT bde_idName = _st_idInvalid;
  CDFXDistribution* bde_pdepDistribution = nullptr;  // owned
  BOOL bde_bTransferVelocity = TRUE;
};

// One way a model can break.
class CDestructionConfig {
  MD_DECLARE_CLASS(CDestructionConfig)
 public:
  CDestructionConfig();
  // A configuration owns its effects and custom data: it is neither copied nor assigned.
  CDestructionConfig(const CDestructionConfig&) = delete;
  CDestructionConfig& operator=(const CDestructionConfig&) = delete;
  ~CDestructionConfig();  // deletes the effects and the custom data

  // Spawns every effect in order; an effect that does not transfer velocity gets zero.
  void CreateEffects(CModelRenderable* pmr, FLOAT f, Handle<CEntity> hen, const Vector3f& vParentVelocity, BOOL b);

  IDENT dc_idName;
  BOOL dc_bKeepOriginalModel = FALSE;
  Ptr<CModelConfiguration> dc_pmcModel;
  BOOL dc_bIgnoreCollisionWithOwner = FALSE;
  IDENT dc_idShakeAnimation = _st_idInvalid;
  IDENT dc_idLifeAnimation = _st_idInvalid;
  EPlatform dc_plaPlatform = EPlatform(-1);
  CDestructionData* dc_pdcCustomData = nullptr;  // owned
  CDynamicContainer<CBaseDFX> dc_cdeEffects;     // owned, in creation order
};

// The editor's data of an open holder.
class CEdtDestructionHolder : public CObject {
  MD_DECLARE_CLASS(CEdtDestructionHolder)
};

// The destruction effects ("*.dtn") a model configuration refers to.
class CDestructionHolder : public CResource {
  MD_DECLARE_CLASS(CDestructionHolder)
 public:
  CDestructionHolder() = default;
  CDestructionHolder(const CDestructionHolder&) = delete;
  CDestructionHolder& operator=(const CDestructionHolder&) = delete;
  // Releases the edit data through the kit, then deletes every configuration.
  ~CDestructionHolder() override;
  // Drops the configurations whose platform mask misses the platform, keeping the others' order.
  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  CString mdGetName();
  // Leaves out what the file held of classes the game has not declared (the reader skipped
  // them with a warning), so no configuration or effect is ever null.
  void mdPostRead();

  CDynamicContainer<CDestructionConfig> dh_cdcConfigs;  // owned
  CEdtDestructionHolder* dh_pedhEditData = nullptr;     // the editor's, or null
};

// The editor's side of destruction holders.
class IDestructionEditingKit {
 public:
  virtual ~IDestructionEditingKit() = default;
  virtual CEdtDestructionHolder* CreateEditData() = 0;
  virtual void ReleaseEditData(CEdtDestructionHolder* pedh) = 0;
  virtual void EnableEditMode(CEdtDestructionHolder* pedh) = 0;
  virtual void DisableEditMode(CEdtDestructionHolder* pedh) = 0;
  virtual BOOL IsOpenForEdit(CEdtDestructionHolder* pedh) = 0;
};

CDestructionHolder* dtnCreateHolder();
void dtnAssignEditingKit(IDestructionEditingKit* pkit);  // null clears it
void dtnEnableEditMode(CDestructionHolder* pdh);
void dtnDisableEditMode(CDestructionHolder* pdh);
BOOL dtnIsOpenForEdit(const CDestructionHolder* pdh);
CEdtDestructionHolder* dtnGetEditData(CDestructionHolder* pdh);

// Registers the holders' browse information while the Application group runs.
extern CService _svc_Destruction;

SLONG mdlDestructionHolderGetCofigurationCount(CDestructionHolder* pdh);
CDestructionConfig* mdlDestructionHolderGetCofiguration(CDestructionHolder* pdh, SLONG iConfig);

}  // namespace DrovaneEngine
