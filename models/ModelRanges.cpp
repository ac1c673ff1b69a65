// Mesh-modifier matching, and the fade and cull distances and the box of a configuration
// derived from its render meshes' levels of detail and its children.
#include <vector>

#include "Core/Console.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShadingState.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/RenderMesh.h"

namespace DrovaneEngine {

namespace {

// Start value for the minimums, and also the stored distance that means "no limit".
constexpr FLOAT MDL_NOLIMIT = 3e38f;
// Start value for the maximums; one that still equals it received no value, which the exact
// comparisons below rely on.
constexpr FLOAT MDL_UNSET = -3e38f;

// The distances one LOD covers: from the next smaller maximum among the LODs up to its own.
struct LODRange {
  FLOAT lr_fLower;
  FLOAT lr_fUpper;
  BOOL lr_bTranslucent;
};

// A NaN as second argument fails the comparison and gives the first, so the order of arguments
// matters in Min and Max.
FLOAT Min(FLOAT a, FLOAT b) { return b < a ? b : a; }
FLOAT Max(FLOAT a, FLOAT b) { return b > a ? b : a; }

// The configuration's three values merged with another's.
void Merge(CModelConfiguration& mc, FLOAT fStart, FLOAT fEnd, FLOAT fCull) {
  // Fading starts with the earliest part and ends with the latest, and the farthest cull distance
  // wins.
  mc.mc_fFadeOutStart = Min(mc.mc_fFadeOutStart, fStart);
  mc.mc_fFadeOutEnd = Max(mc.mc_fFadeOutEnd, fEnd);
  mc.mc_fMaxDistance = Max(mc.mc_fMaxDistance, fCull);
}

void UpdateRenderMeshRanges(CModelConfiguration& mc, SLONG iMesh, CRenderMesh& rm) {
  std::vector<LODRange> alr;
  for (INDEX iLOD = 0; iLOD < rm.rm_aMeshLODs.Count(); iLOD++) {
    CRenderMeshLOD& rml = rm.rm_aMeshLODs[iLOD];
    BOOL bTranslucent = FALSE;
    for (INDEX iSec = 0; iSec < rml.rml_armsecSections.Count() && !bTranslucent; iSec++) {
      CRenderMeshSection& rmsec = rml.rml_armsecSections[iSec];
      for (INDEX iSrf = 0; iSrf < rmsec.rmsec_amsrfSurfaces.Count() && !bTranslucent; iSrf++) {
        CRenderMeshSurface& rms = rmsec.rmsec_amsrfSurfaces[iSrf];
        // A mesh modifier's material replaces the surface's own, so it decides about translucency
        // too.
        CShaderPreset* pmtr = mdlGetForcedSurfaceMaterial(&mc, iMesh, rml.rml_idName, rms.rms_idName);
        if (pmtr == nullptr) pmtr = mdlGetSurfaceMaterial(&rms);
        // A surface without any material counts as opaque.
        if (pmtr == nullptr) continue;
        CShaderState ss;
        shaGetPresetState(pmtr, &ss);
        bTranslucent = !ss.ss_bOpaque;
      }
    }
    // The lower bound waits until all maximums are known, since the LODs need not be sorted.
    alr.push_back({MDL_UNSET, rml.rml_fMaxDistance, bTranslucent});
  }
  rm.rm_fFadeOutStart = MDL_NOLIMIT;
  rm.rm_fFadeOutEnd = MDL_UNSET;
  rm.rm_fCullDistance = MDL_UNSET;
  // Maximums of 10, 30 and 20 get lower bounds of 0, 20 and 10, and a cull distance of 30.
  for (LODRange& lr : alr) {
    FLOAT fLower = 0.0f;
    BOOL bFound = FALSE;
    for (const LODRange& lrOther : alr) {
      if (lrOther.lr_fUpper < lr.lr_fUpper && (!bFound || lrOther.lr_fUpper > fLower)) {
        fLower = lrOther.lr_fUpper;
        bFound = TRUE;
      }
    }
    lr.lr_fLower = fLower;
    rm.rm_fCullDistance = Max(rm.rm_fCullDistance, lr.lr_fUpper);
  }
  // The fade range spans the translucent LODs. If just the LOD from 20 to 30 is translucent,
  // fading runs from 20 to 30.
  for (const LODRange& lr : alr) {
    if (!lr.lr_bTranslucent) continue;
    rm.rm_fFadeOutStart = Min(rm.rm_fFadeOutStart, lr.lr_fLower);
    rm.rm_fFadeOutEnd = Max(rm.rm_fFadeOutEnd, lr.lr_fUpper);
  }
  // No translucent LOD: start and end meet at the cull distance, which leaves no fade range.
  if (rm.rm_fFadeOutEnd == MDL_UNSET) {
    rm.rm_fFadeOutStart = rm.rm_fCullDistance;
    rm.rm_fFadeOutEnd = rm.rm_fCullDistance;
  }
  if (rm.rm_fFadeLength > 0.0f && rm.rm_fCullDistance > 0.0f) {
    // A fade length can move the start nearer but not farther. Culling at 30 with a length of 5
    // gives a start of 25, or 20 if a translucent LOD already began there; a length of 40 is held
    // at 0.
    rm.rm_fFadeOutStart = Max(0.0f, Min(rm.rm_fFadeOutStart, rm.rm_fCullDistance - rm.rm_fFadeLength));
    rm.rm_fFadeOutEnd = rm.rm_fCullDistance;
  }
  // A mesh without LODs leaves the merged start and cull distance alone; its unlimited end is
  // capped later by the configuration's maximum distance.
  if (rm.rm_fCullDistance == MDL_UNSET) {
    rm.rm_fFadeOutStart = MDL_NOLIMIT;
    rm.rm_fFadeOutEnd = MDL_NOLIMIT;
  }
  Merge(mc, rm.rm_fFadeOutStart, rm.rm_fFadeOutEnd, rm.rm_fCullDistance);
}

}  // namespace

// The first match wins and an invalid name matches anything, so a general modifier placed before a
// specific one hides it.
const CMeshModifier* mdlMatchMeshModifier(const CMeshModifierList* pmml, IDENT idMeshLOD, IDENT idSurface) {
  if (pmml == nullptr) return nullptr;
  for (INDEX i = 0; i < pmml->mml_ammModifiers.Count(); i++) {
    const CMeshModifier& mm = pmml->mml_ammModifiers[i];
    if ((!mm.mm_idMeshLOD.IsValid() || mm.mm_idMeshLOD == idMeshLOD) &&
        (!mm.mm_idSurface.IsValid() || mm.mm_idSurface == idSurface)) {
      return &mm;
    }
  }
  return nullptr;
}

CShaderPreset* mdlGetForcedSurfaceMaterial(CModelConfiguration* pmc, SLONG iMesh, IDENT idMeshLOD, IDENT idSurface) {
  if (pmc == nullptr || iMesh < 0 || iMesh >= pmc->mc_amshMeshes.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  const CMeshModifier* pmm = mdlMatchMeshModifier(pmc->mc_amshMeshes[iMesh].mshi_pmmlModifiers, idMeshLOD, idSurface);
  // Null tells the caller to use the surface's own material. A matching modifier without a
  // material also gives null, and later modifiers are not tried.
  return pmm != nullptr ? const_cast<CMeshModifier*>(pmm)->mm_pmtrMaterial.Get() : nullptr;
}

// Also rewrites the ranges stored in the render meshes and in the child configurations, so a
// shared one is changed for its other users.
void mdlUpdateFadeAndCullRanges(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  CModelConfiguration& mc = *pmc;
  mc.mc_fFadeOutStart = MDL_NOLIMIT;
  mc.mc_fFadeOutEnd = MDL_UNSET;
  mc.mc_fMaxDistance = MDL_UNSET;
  for (INDEX i = 0; i < mc.mc_amshMeshes.Count(); i++) {
    CMesh* pmsh = mc.mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh == nullptr || pmsh->msh_prmRender == nullptr) continue;
    UpdateRenderMeshRanges(mc, i, *pmsh->msh_prmRender);
  }
  // Children were checked for cycles and depth after their read, so the recursion ends.
  for (INDEX i = 0; i < mc.mc_cmiChildren.Count(); i++) {
    CModelConfigChild* pmcc = mc.mc_cmiChildren.Pointer(i);
    CModelConfiguration* pmcChild = pmcc != nullptr ? pmcc->mcc_miChild.mi_pmcConfiguration.Get() : nullptr;
    if (pmcChild == nullptr || pmcChild == pmc) continue;
    // The child has to be finished before its values are merged.
    mdlUpdateFadeAndCullRanges(pmcChild);
    Merge(mc, pmcChild->mc_fFadeOutStart, pmcChild->mc_fFadeOutEnd, pmcChild->mc_fMaxDistance);
  }
  mc.mc_fMaxDistance = Max(mc.mc_fMaxDistance, 0.0f);
  // Done before the clamps below, which use the result. A maximum of 0 becomes no limit; otherwise
  // both fade values would be clamped to 0.
  if (mc.mc_fMaxDistance == 0.0f) mc.mc_fMaxDistance = MDL_NOLIMIT;
  mc.mc_fFadeOutStart = Min(mc.mc_fMaxDistance, Max(mc.mc_fFadeOutStart, 0.0f));
  // With a maximum of 30, a range of 20 to 40 becomes 20 to 30.
  mc.mc_fFadeOutEnd = Min(mc.mc_fMaxDistance, Max(mc.mc_fFadeOutEnd, 0.0f));
}

void mdlModelConfigurationRecalculateBoundingBox(CModelConfiguration* pmc) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The empty box is the neutral start of the union; children are not included.
  Box3f box = Box3f::Empty();
  for (INDEX i = 0; i < pmc->mc_amshMeshes.Count(); i++) {
    CMesh* pmsh = pmc->mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh == nullptr || pmsh->msh_prmRender == nullptr) continue;
    const Box3f boxMesh = mdlGetRenderMeshBoundingBox(pmsh->msh_prmRender);
    box = Box3f{Min(box.x0, boxMesh.x0), Min(box.y0, boxMesh.y0), Min(box.z0, boxMesh.z0),
                Max(box.x1, boxMesh.x1), Max(box.y1, boxMesh.y1), Max(box.z1, boxMesh.z1)};
  }
  const Box3f boxEmpty = Box3f::Empty();
  // An unchanged box means no mesh contributed, so a cube with sides of 1.1 around the origin
  // gives ray checks something to meet.
  if (box.x0 == boxEmpty.x0 && box.y0 == boxEmpty.y0 && box.z0 == boxEmpty.z0 && box.x1 == boxEmpty.x1 &&
      box.y1 == boxEmpty.y1 && box.z1 == boxEmpty.z1) {
    box = Box3f{-0.55f, -0.55f, -0.55f, 0.55f, 0.55f, 0.55f};
  }
  pmc->mc_boxBoundingBox = box;
}

}  // namespace DrovaneEngine
