// Materials: the physical material attributes, the default material and the service that
// makes materials browsable.
#include "materials/Material.h"

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "startup/EngineDeclarations.h"

namespace DrovaneEngine {

namespace {

// Null until start-up; the reference goes when the library unloads.
Ptr<CMaterialAttributes> _pmaDefaultMaterial;

void ResetMaterials() { _pmaDefaultMaterial = nullptr; }
CResetHook _rhMaterials(&ResetMaterials);

}  // namespace

void _mtrInitializeMaterials() { _pmaDefaultMaterial = new CMaterialAttributes; }

Ptr<CMaterialAttributes> _mtrGetDefaultMaterial() { return _pmaDefaultMaterial; }

void _mtrSetDefaultMaterial(const Ptr<CMaterialAttributes>& pma) { _pmaDefaultMaterial = pma; }

// ---- The service ----

namespace {

// Both entries carry the title "Material attributes", the materials' one included: the
// resource browser lists them under it.
void StartMaterialsService() {
  rscRegisterBrowseInfo("CShaderPreset", "Material attributes", "*.mtr", "CShaderPreset", "ShaderPreset");
  rscRegisterBrowseInfo("CMaterialAttributes", "Material attributes", "", "CMaterialAttributes",
                        "MaterialAttributes");
}

void StopMaterialsService() {
  rscUnregisterBrowseInfo("CShaderPreset", "Material attributes", "*.mtr", "CShaderPreset", "ShaderPreset");
  rscUnregisterBrowseInfo("CMaterialAttributes", "Material attributes", "", "CMaterialAttributes",
                          "MaterialAttributes");
}

}  // namespace

CService _svc_MaterialAttributes("MaterialAttributes", "Application", 11, &StartMaterialsService,
                                 &StopMaterialsService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareMaterials() {
  if (mdIsDeclared(CMaterialAttributes::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CMaterialAttributes, "CMaterialAttributes", 7, "CResource", 0);
  MD_MEMBER(ma_fBuoyancyDensity, "FLOAT", "Buoyancy density", "1", 0);
  MD_MEMBER(ma_fFriction, "FLOAT", "Friction", "2", 0);
  MD_MEMBER(ma_fRollingFriction, "FLOAT", "Rolling friction", "4", 0);
  MD_MEMBER(ma_fBounce, "FLOAT", "Bounce", "3", 0);
  MD_END_CLASS();
  if (mdFindDataByName("_svc_MaterialAttributes") == nullptr) {
    MD_SERVICE(_svc_MaterialAttributes);
  }
}

}  // namespace DrovaneEngine
