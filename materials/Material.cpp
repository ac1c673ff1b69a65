// Materials: passes with their argument blocks, finalising for a platform, the default
// material resource, the physical material attributes with the default material, and the
// service that makes materials browsable.
#include "materials/Material.h"

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "materials/BakersOven.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/Texture.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// Null until start-up; the reference goes when the library unloads.
Ptr<CMaterialAttributes> _pmaDefaultMaterial;

void ResetMaterials() { _pmaDefaultMaterial = nullptr; }
CResetHook _rhMaterials(&ResetMaterials);

}  // namespace

void _mtrInitializeMaterials() { _pmaDefaultMaterial = new CMaterialAttributes; }

Ptr<CMaterialAttributes> _mtrGetDefaultMaterial() { return _pmaDefaultMaterial; }

CMaterialAttributes* _mtrPeekDefaultMaterial() { return _pmaDefaultMaterial.Get(); }

void _mtrSetDefaultMaterial(const Ptr<CMaterialAttributes>& pma) { _pmaDefaultMaterial = pma; }

// ---- Passes ----

namespace {

// The object of a meta pointer as an argument block; null when it is none.
CShaderArgs* AsShaderArgs(CMetaPointer mp) {
  if (mp.mp_pObject == nullptr || !mdIsDerivedFrom(mp.mp_pdtType, CShaderArgs::md_pdtDataType))
    return nullptr;
  return static_cast<CShaderArgs*>(static_cast<CObject*>(mp.mp_pObject));
}

// Deletes a block through the delete protocol of its own data type; null is ignored.
void DeleteShaderArgs(CShaderArgs* psa) { shaDeleteObject(psa); }

// A new block of the class of the shader's defaults holding a copy of them; null when the
// shader has no defaults or their class is no argument block.
CShaderArgs* NewCopyOfDefaults(CShader* psh) {
  if (psh == nullptr || psh->sh_psaDefault == nullptr) return nullptr;
  CMetaPointer mp = mdNew(psh->sh_psaDefault->mdGetDataType());
  CShaderArgs* psa = AsShaderArgs(mp);
  if (psa == nullptr) {
    mdDelete(mp);
    return nullptr;
  }
  psa->Copy(psh->sh_psaDefault);
  return psa;
}

}  // namespace

CShaderConfig::CShaderConfig(const CShaderConfig& sc) { *this = sc; }

CShaderConfig& CShaderConfig::operator=(const CShaderConfig& sc) {
  if (this != &sc) {
    DrovaneEngine::mdCopy(CMetaPointer(md_pdtDataType, this),
                          CMetaPointer(md_pdtDataType, const_cast<CShaderConfig*>(&sc)));
  }
  return *this;
}

// The meta-data copy of a pass. A block's values need not be declared members (the default
// shader's are not), so the block is cloned by its class and its modifier list copied, rather
// than copied member by member.
void CShaderConfig::mdCopy(const CShaderConfig& sc, ULONG /*ulFlags*/) {
  sc_pshShader = sc.sc_pshShader;
  sc_plaPlatform = sc.sc_plaPlatform;
  CShaderArgs* psaNew = nullptr;
  if (sc.sc_pspParams != nullptr) {
    psaNew = static_cast<CShaderArgs*>(sc.sc_pspParams->Clone());
    if (psaNew != nullptr) psaNew->sa_smlModifiers = sc.sc_pspParams->sa_smlModifiers;
  }
  DeleteShaderArgs(sc_pspParams);
  sc_pspParams = psaNew;
}

CShaderConfig::~CShaderConfig() {
  DeleteShaderArgs(sc_pspParams);
  sc_pspParams = nullptr;
}

BOOL CShaderConfig::mdPostChange(CMetaPointer mpMember) {
  if (mpMember.mp_pObject != &sc_pshShader) return TRUE;
  // Reading the pointer takes a reloaded shader's replacement first.
  CShaderArgs* psaNew = NewCopyOfDefaults(sc_pshShader.Get());
  DeleteShaderArgs(sc_pspParams);
  sc_pspParams = psaNew;
  return TRUE;
}

void CShaderPreset::Finalize(EPlatform ePlatform, const char* strFileName) {
  CResource::Finalize(ePlatform, strFileName);
  for (INDEX i = sc_ascShaderConfigs.Count() - 1; i >= 0; i--) {
    if ((ULONG(sc_ascShaderConfigs[i].sc_plaPlatform) & ULONG(ePlatform)) != 0) continue;
    // The later passes move down one place and the array shrinks by one.
    const INDEX ct = sc_ascShaderConfigs.Count();
    for (INDEX j = i; j < ct - 1; j++) sc_ascShaderConfigs[j] = sc_ascShaderConfigs[j + 1];
    CStaticArray<CShaderConfig> ascKept;
    ascKept.New(ct - 1);
    for (INDEX j = 0; j < ct - 1; j++) ascKept[j] = sc_ascShaderConfigs[j];
    sc_ascShaderConfigs = std::move(ascKept);
  }
  // The kept passes keep only the modifiers that are for the target too.
  for (INDEX i = 0; i < sc_ascShaderConfigs.Count(); i++) {
    CShaderArgs* psa = sc_ascShaderConfigs[i].sc_pspParams;
    if (psa != nullptr) psa->sa_smlModifiers.Finalize(ePlatform);
  }
}

void CShaderPreset::mdPostRead() { mtr_iMaxBoneMatrices = 255; }

BOOL CShaderPreset::mdPostChange(CMetaPointer) {
  mtr_iMaxBoneMatrices = 255;
  return TRUE;
}

CShaderPreset* shaNewShaderPreset() { return new CShaderPreset; }

CResource* mtrCreateDefaultMaterial(IDENT) {
  CShaderPreset* psp = new CShaderPreset;
  psp->sc_ascShaderConfigs.New(1);
  CShaderConfig& sc = psp->sc_ascShaderConfigs[0];
  // The creators hand out a new object or a shared one; holding them by Ptr deletes a new one
  // that is not kept and leaves a shared one alone.
  Ptr<CResource> presShader = rscCreateDefaultResource("CShader");
  if (presShader.Get() != nullptr && mdIsDerivedFrom(presShader->mdGetDataType(), CShader::md_pdtDataType)) {
    sc.sc_pshShader = static_cast<CShader*>(presShader.Get());
  }
  CShader* psh = sc.sc_pshShader.Get();
  sc.sc_pspParams = NewCopyOfDefaults(psh);
  CShaderArgs* psa = sc.sc_pspParams;
  if (psa != nullptr && mdIsDerivedFrom(psa->mdGetDataType(), CDefaultShaderArgs::md_pdtDataType)) {
    CDefaultShaderArgs& dsa = *static_cast<CDefaultShaderArgs*>(psa);
    dsa.dsa_savcWire.value = 0;
    dsa.dsa_savcFill.value = 0xFFFFFFFF;
    dsa.dsa_savbFullBright.value = FALSE;
    dsa.dsa_savuvUVMap.value = strConvertStringToID("Default");
    Ptr<CResource> presTexture = rscCreateDefaultResource("CTexture");
    if (presTexture.Get() != nullptr &&
        mdIsDerivedFrom(presTexture->mdGetDataType(), CTexture::md_pdtDataType)) {
      dsa.dsa_savtTexture.value = static_cast<CTexture*>(presTexture.Get());
    }
    dsa.dsa_savfUScale.value = 10.0f;
    dsa.dsa_savfVScale.value = 10.0f;
  }
  return psp;
}

// ---- The service ----

namespace {

// Both entries carry the title "Material attributes", the materials' one included: the
// resource browser lists them under it.
void StartMaterialsService() {
  rscRegisterBrowseInfo("CShaderPreset", "Material attributes", "*.mtr", "CShaderPreset", "ShaderPreset");
  rscRegisterBrowseInfo("CMaterialAttributes", "Material attributes", "", "CMaterialAttributes",
                        "MaterialAttributes");
  rscRegisterDefaultResourceCreator("CShaderPreset", &mtrCreateDefaultMaterial);
}

void StopMaterialsService() {
  rscUnregisterBrowseInfo("CShaderPreset", "Material attributes", "*.mtr", "CShaderPreset", "ShaderPreset");
  rscUnregisterBrowseInfo("CMaterialAttributes", "Material attributes", "", "CMaterialAttributes",
                          "MaterialAttributes");
  rscUnregisterDefaultResourceCreator("CShaderPreset");
}

}  // namespace

CService _svc_MaterialAttributes("MaterialAttributes", "Application", 11, &StartMaterialsService,
                                 &StopMaterialsService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareMaterials() {
  if (mdIsDeclared(CShaderPreset::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CMaterialAttributes, "CMaterialAttributes", 7, "CResource", 0);
  MD_MEMBER(ma_fBuoyancyDensity, "FLOAT", "Buoyancy density", "1", 0);
  MD_MEMBER(ma_fFriction, "FLOAT", "Friction", "2", 0);
  MD_MEMBER(ma_fRollingFriction, "FLOAT", "Rolling friction", "4", 0);
  MD_MEMBER(ma_fBounce, "FLOAT", "Bounce", "3", 0);
  MD_END_CLASS();
  if (mdFindByName("EPlatform") == nullptr) {
    MD_ENUM("EPlatform", MD_FLAGSET,
            {{PLA_PC, "PLA_PC", "PC"},
             {PLA_CONSOLE, "PLA_CONSOLE", "Console"},
             {PLA_HANDHELD, "PLA_HANDHELD", "Handheld"}});
  }
  MD_BEGIN_CLASS(CShaderConfig, "CShaderConfig", 2, "", 0);
  MD_MEMBER(sc_pshShader, "Ptr<CShader>", "Shader", "1", 524);
  MD_MEMBER(sc_pspParams, "CShaderArgs*", "Arguments", "2", 8192);
  MD_MEMBER(sc_plaPlatform, "EPlatform", "Platform", "3", 0);
  MD_HOOK(MD_POSTCHANGE, &CShaderConfig::mdPostChange);
  MD_HOOK(MD_COPY, &CShaderConfig::mdCopy);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CShaderPreset, "CShaderPreset", 3, "CResource", 0);
  MD_EXTRA_IDENTIFIER("ShaderPreset");
  MD_MEMBER(sc_ascShaderConfigs, "CStaticArray<CShaderConfig>", "Configurations", "1", 561);
  MD_MEMBER(mtr_pmaAttributes, "Ptr<CMaterialAttributes>", "Material attributes", "2", 10);
  MD_MEMBER(mtr_iMaxBoneMatrices, "INDEX", "", "3", 0);
  MD_HOOK(MD_POSTREAD, &CShaderPreset::mdPostRead);
  MD_HOOK(MD_POSTCHANGE, &CShaderPreset::mdPostChange);
  MD_END_CLASS();
  mdDeclareTextureOvenShaderModifier();
  if (mdFindDataByName("_svc_MaterialAttributes") == nullptr) {
    MD_SERVICE(_svc_MaterialAttributes);
  }
}

}  // namespace DrovaneEngine
