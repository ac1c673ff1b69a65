// Destruction holders, their configurations and effects, the editor's kit and the service that
// registers "*.dtn" with the resource browser.
#include "models/Destruction.h"

#include "Core/Console.h"
#include "Core/Format.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Stock.h"
#include "models/DfxDistribution.h"
#include "models/ModelConfiguration.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {
// Manages destruction holders: each owns configurations, and each configuration owns the effects
// it spawns and its custom data. After a read, mdPostRead drops empty entries; Finalize then
// narrows a holder to one platform, and CreateEffects spawns a configuration's effects. Editing
// goes through a kit assigned from outside and shared by all holders in _pdekKit, which must be
// set before edit mode is enabled. The SMF_OWNED flags in the declarations match the deletions in
// the destructors, so the two have to change together.
IDestructionEditingKit* _pdekKit = nullptr;

// Asks the object itself for its data type, so an effect held through a base pointer is deleted as
// what it reports to be. Null is ignored.
template <class T>
void DeleteDeclared(T* p) {
  if (p != nullptr) mdDelete(CMetaPointer(p->mdGetDataType(), p));
}
}  // namespace

// ---- Effects ----

CBaseDFX::~CBaseDFX() {
  DeleteDeclared(bde_pdepDistribution);
  bde_pdepDistribution = nullptr;
}

// Compares the x1 end of the ray's interval in the effect's box with the shared hit distance and
// lowers that distance on success, so a series of calls keeps the nearest effect. With a minimum
// distance of 0, a thin ray and a hit distance of 100, an x1 of 12 returns TRUE and stores 12; a
// following effect at 20 returns FALSE.
BOOL CBaseDFX::EffectCheckRay(const Ray3f& ray, Box3f box) {
  const Box3f boxEffect = GetEffectBox(box);
  const Box1f i = mthIntersectRayBox(ray, boxEffect);
  if (ray_fMinDistance - ray_fRayRadius < i.x1 && i.x1 < ray_fHitDistance) {
    ray_fHitDistance = i.x1;
    return TRUE;
  }
  return FALSE;
}

// ---- Configurations ----

CDestructionConfig::CDestructionConfig() : dc_idName(strConvertStringToID("Default")) {}

CDestructionConfig::~CDestructionConfig() {
  // The container holds plain pointers here, so the effects are deleted one by one before it is
  // cleared. The model is a Ptr and is only let go.
  for (INDEX i = 0; i < dc_cdeEffects.Count(); i++) DeleteDeclared(dc_cdeEffects.Pointer(i));
  dc_cdeEffects.Clear();
  DeleteDeclared(dc_pdcCustomData);
  dc_pdcCustomData = nullptr;
  dc_pmcModel = nullptr;
}

void CDestructionConfig::CreateEffects(CModelRenderable* pmr, FLOAT f, Handle<CEntity> hen,
                                       const Vector3f& vParentVelocity, BOOL b) {
  for (INDEX i = 0; i < dc_cdeEffects.Count(); i++) {
    CBaseDFX* pdfx = dc_cdeEffects.Pointer(i);
    // A file may leave an entry empty (a class the game did not declare): nothing to spawn.
    if (pdfx == nullptr) continue;
    // Decided per effect, so one configuration can mix debris that keeps the parent's motion with
    // effects that start at rest.
    const Vector3f vVelocity = pdfx->bde_bTransferVelocity ? vParentVelocity : Vector3f{0.0f, 0.0f, 0.0f};
    pdfx->CreateEffect(pmr, f, hen, vVelocity, dc_bIgnoreCollisionWithOwner, b);
  }
}

// ---- Holders ----

CDestructionHolder* dtnCreateHolder() {
  return static_cast<CDestructionHolder*>(mdNew(CDestructionHolder::md_pdtDataType).mp_pObject);
}

CDestructionHolder::~CDestructionHolder() {
  // Edit data was created by the kit and is handed back to it rather than deleted here, so a
  // holder should go before its kit does.
  if (_pdekKit != nullptr && dh_pedhEditData != nullptr) {
    _pdekKit->ReleaseEditData(dh_pedhEditData);
    dh_pedhEditData = nullptr;
  }
  for (INDEX i = 0; i < dh_cdcConfigs.Count(); i++) {
    CDestructionConfig* pdc = dh_cdcConfigs.Pointer(i);
    if (pdc != nullptr) mdDelete(CMetaPointer(CDestructionConfig::md_pdtDataType, pdc));
  }
  dh_cdcConfigs.Clear();
}

// Keeps the configurations whose platform mask shares a bit with the given platform and deletes
// the others: a mask of 6 stays for platform 2 and goes for platform 1. Indices can change, so
// look configurations up again afterwards.
void CDestructionHolder::Finalize(EPlatform ePlatform, const char* /*strFileName*/) {
  // Counting down means that removing entry i moves only entries already judged, so none is
  // skipped.
  for (INDEX i = dh_cdcConfigs.Count() - 1; i >= 0; i--) {
    CDestructionConfig* pdc = dh_cdcConfigs.Pointer(i);
    if (pdc != nullptr && (ULONG(pdc->dc_plaPlatform) & ULONG(ePlatform)) != 0) continue;
    // The later configurations move down one place, keeping their order.
    dh_cdcConfigs.RemoveKeepOrder(pdc);
    // Deleted only after it has left the container, which therefore never holds a dangling
    // pointer.
    if (pdc != nullptr) mdDelete(CMetaPointer(CDestructionConfig::md_pdtDataType, pdc));
  }
}

// Runs after a read and removes the empty places that entries of undeclared classes leave, first
// whole configurations, then effects inside the ones that remain.
void CDestructionHolder::mdPostRead() {
  for (INDEX i = dh_cdcConfigs.Count() - 1; i >= 0; i--) {
    CDestructionConfig* pdc = dh_cdcConfigs.Pointer(i);
    if (pdc == nullptr) {
      dh_cdcConfigs.RemoveKeepOrder(nullptr);
      continue;
    }
    for (INDEX j = pdc->dc_cdeEffects.Count() - 1; j >= 0; j--) {
      if (pdc->dc_cdeEffects.Pointer(j) == nullptr) pdc->dc_cdeEffects.RemoveKeepOrder(nullptr);
    }
  }
}

CString CDestructionHolder::mdGetName() { return strPrintF("%1 configs", dh_cdcConfigs.Count()); }

// ---- The editor's kit ----

void dtnAssignEditingKit(IDestructionEditingKit* pkit) { _pdekKit = pkit; }

void dtnEnableEditMode(CDestructionHolder* pdh) {
  if (pdh == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (_pdekKit == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Created on first use and kept in the holder, so enabling again after dtnDisableEditMode
  // continues with the same data.
  if (pdh->dh_pedhEditData == nullptr) pdh->dh_pedhEditData = _pdekKit->CreateEditData();
  _pdekKit->EnableEditMode(pdh->dh_pedhEditData);
}

void dtnDisableEditMode(CDestructionHolder* pdh) {
  if (pdh == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (_pdekKit == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Disabling a holder that was never enabled counts as misuse, unlike in dtnIsOpenForEdit, which
  // just answers FALSE for it.
  if (pdh->dh_pedhEditData == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pdekKit->DisableEditMode(pdh->dh_pedhEditData);
}

BOOL dtnIsOpenForEdit(const CDestructionHolder* pdh) {
  if (pdh == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // The order matters: data and kit are tested before the kit is called.
  return pdh->dh_pedhEditData != nullptr && _pdekKit != nullptr && _pdekKit->IsOpenForEdit(pdh->dh_pedhEditData);
}

CEdtDestructionHolder* dtnGetEditData(CDestructionHolder* pdh) {
  if (pdh == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  // Null until edit mode has been enabled once; the holder keeps ownership.
  return pdh->dh_pedhEditData;
}

// ---- The service ----

namespace {
void StartDestructionService() {
  rscRegisterBrowseInfo("CDestructionHolder", "Destruction", "*.dtn", "CDestructionHolder", "Destruction");
}
void StopDestructionService() {
  // Repeats the five strings of the registration, so a change to one call belongs in both.
  rscUnregisterBrowseInfo("CDestructionHolder", "Destruction", "*.dtn", "CDestructionHolder", "Destruction");
}
}  // namespace

CService _svc_Destruction("Destruction", "Application", 11, &StartDestructionService, &StopDestructionService,
                          SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareDestructionData() {
  if (mdIsDeclared(CDestructionData::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CDestructionData, "CDestructionData", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
}

void mdDeclareDestructionHolder() {
  if (mdIsDeclared(CDestructionHolder::md_pdtDataType)) return;
  // The distribution and custom-data classes come first, since members declared below name them as
  // their types.
  mdDeclareDFXDistribution();
  mdDeclareDestructionData();
  MD_BEGIN_CLASS(CBaseDFX, "CBaseDFX", 1, "CObject", DTF_ABSTRACT);
  MD_MEMBER(bde_idName, "IDENT", "Name", "1", 0);
  MD_MEMBER(bde_pdepDistribution, "CDFXDistribution*", "Distribution", "2", SMF_OWNED);
  MD_MEMBER(bde_bTransferVelocity, "BOOL", "Transfer velocity from parent", "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDestructionConfig, "CDestructionConfig", 1, "", 0);
  MD_MEMBER(dc_idName, "IDENT", "Name", "1", 0);
  MD_MEMBER(dc_bKeepOriginalModel, "BOOL", "Keep original model", "7", 0);
  MD_MEMBER(dc_pmcModel, "Ptr<CModelConfiguration>", "Model", "2", 0xB);
  MD_MEMBER(dc_bIgnoreCollisionWithOwner, "BOOL", "Ignore collision with owner", "10", 0);
  MD_MEMBER(dc_idShakeAnimation, "IDENT", "Shake animation", "5", 0);
  MD_MEMBER(dc_idLifeAnimation, "IDENT", "Life animation", "8", 0);
  MD_MEMBER(dc_plaPlatform, "EPlatform", "Platform", "9", 0);
  MD_MEMBER(dc_pdcCustomData, "CDestructionData*", "Custom data", "4", SMF_OWNED);
  MD_MEMBER(dc_cdeEffects, "CDynamicContainer<CBaseDFX>", "Effects", "3", SMF_OWNED);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEdtDestructionHolder, "CEdtDestructionHolder", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDestructionHolder, "CDestructionHolder", 1, "CResource", 0);
  MD_MEMBER(dh_cdcConfigs, "CDynamicContainer<CDestructionConfig>", "Configs", "1", SMF_OWNED);
  MD_MEMBER(dh_pedhEditData, "CEdtDestructionHolder*", "", "2", 0x2100);
  MD_HOOK(MD_GETNAME, &CDestructionHolder::mdGetName);
  MD_HOOK(MD_POSTREAD, &CDestructionHolder::mdPostRead);
  MD_END_CLASS();
  // The service is looked up by its own name, so it is not added a second time if it is already
  // known.
  if (mdFindDataByName("_svc_Destruction") == nullptr) MD_SERVICE(_svc_Destruction);
}

// The holder's configurations, counted and by index (a guard breach for a null holder or an
// index out of range).
SLONG mdlDestructionHolderGetCofigurationCount(CDestructionHolder* pdh) {
  if (pdh == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return pdh->dh_cdcConfigs.Count();
}

CDestructionConfig* mdlDestructionHolderGetCofiguration(CDestructionHolder* pdh, SLONG iConfig) {
  // With 3 configurations the valid indices are 0 to 2. The returned pointer still belongs to the
  // holder and dies with it, or earlier if Finalize removes that configuration.
  if (pdh == nullptr || iConfig < 0 || iConfig >= pdh->dh_cdcConfigs.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return pdh->dh_cdcConfigs.Pointer(iConfig);
}

}  // namespace DrovaneEngine
