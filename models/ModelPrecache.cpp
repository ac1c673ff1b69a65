// The model precache: gathering of a model hierarchy into the tables, the animation cache
// check, bone evaluation into skinning matrices, model placements and the bone-chain reduction.
#include "models/ModelPrecache.h"

#include <algorithm>
#include <cmath>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "models/AnimEvaluation.h"
#include "models/EvaluationQuery.h"
#include "materials/Material.h"
#include "models/Mesh.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelMutator.h"
#include "models/RenderMesh.h"
#include "models/Skeleton.h"

namespace DrovaneEngine {

// Flattens a model hierarchy into tables linked by index and turns its bones into skinning
// matrices. A precache call gathers first, walking the children depth first below a root entry at
// index 0. The bone matrices then come from the instance's cache entry or from a fresh evaluation,
// and the models are placed last because attached ones read those matrices. The tables and the
// current cache entry are shared by the whole file, so one gathering is live at a time and its
// indices and pointers end with the next one or with ResetModelData.
BOOL mdl_bSkipHiddenChildren = TRUE;
// A negative value in any of the three forced settings means not forced.
FLOAT mdl_fForcedFadeLength = -1.0f;
FLOAT mdl_fForcedCullDistance = -1.0f;
// PrecacheModelData is the one entry point that reads this, and ResetModelData leaves it as it is,
// unlike the two settings above.
FLOAT mdl_fForcedFadeDistance = -1.0f;

namespace {

// The tables only grow; ResetModelData sets their counts back to 0 and keeps their memory.
CStaticStackArray<PrecachedModel> _apmModels;
CStaticStackArray<PrecachedLOD> _aplLODs;
CStaticStackArray<PrecachedEditMesh> _apemEditMeshes;
CStaticStackArray<PrecachedSurface> _apsSurfaces;
CStaticStackArray<PrecachedBone> _apbBones;
CStaticStackArray<PrecachedWeightLink> _apwlLinks;
CStaticStackArray<PrecachedMorph> _apmMorphs;
CStaticStackArray<Matrix34f> _amLinkMatrices;
INDEX _ctMissingRenderMeshes = 0;
CModelInstanceCache* _pmicCurrent = nullptr;  // where the bone matrices are; null when none were computed

// Scratch of the gathering and the chain reduction.
CStaticStackArray<INDEX> _aiBoneMap;          // a LOD's bone index to its global one (-1: left out)
CStaticStackArray<PrecachedBone> _apbChain;    // the reduced bone table being built
CStaticStackArray<INDEX> _aiChainMap;          // old global bone index to reduced (-1: off the chain)
CStaticStackArray<BoneLookup> _ablChainLookups;  // every model's subset of lookup rows, one after another
CEvaluationQuery _eqBones;                    // the global evaluation query of bone evaluation
// Counts runs of Evaluate. A reused cache entry does not raise it, and clearing the tables does
// not reset it.
ULONG _ulEvaluations = 0;

// ResetModelData already restores the forced fade length and cull distance, so just the two
// settings it leaves alone are added here.
void ResetPrecacheState() {
  ResetModelData();
  mdl_bSkipHiddenChildren = TRUE;
  mdl_fForcedFadeDistance = -1.0f;
}
CResetHook _rhPrecache(&ResetPrecacheState);

FLOAT LargestStretch(const Vector3f& v) {
  // Sizes are compared without sign, so a mirrored stretch of (-2, 1, 1) gives 2.
  return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

INDEX FindBoneInLOD(const CSkeletonLOD& slod, IDENT idName) {
  for (INDEX i = 0; i < slod.slod_asbBones.Count(); i++) {
    if (slod.slod_asbBones[i].sb_idName == idName) return i;
  }
  return -1;
}

// The bone entry a lookup row of a model stands for: its index among the model's bones when
// that bone carries the row's name (true unless bones were left out), else the first of the
// model's bones of that name; -1 when the model has none.
INDEX BoneOfLookupRow(const PrecachedModel& pm, const BoneLookup& bl) {
  const INDEX iCandidate = pm.iFirstBone + bl.bl_iBoneIndex;
  if (bl.bl_iBoneIndex >= 0 && bl.bl_iBoneIndex < pm.ctBones && _apbBones[iCandidate].psbBone != nullptr &&
      _apbBones[iCandidate].psbBone->sb_idName == bl.bl_idBoneName) {
    return iCandidate;
  }
  // Left-out bones shift the later ones down. If B is left out of A, B, C, the row for C still
  // says 2 while the model has 2 bones, so the range test fails and this scan finds C at
  // iFirstBone + 1.
  for (INDEX i = pm.iFirstBone; i < pm.iFirstBone + pm.ctBones; i++) {
    if (_apbBones[i].psbBone != nullptr && _apbBones[i].psbBone->sb_idName == bl.bl_idBoneName) return i;
  }
  return -1;
}

// Entry 0 of the model and bone tables stands for the caller's space. That is why loops over real
// models and bones start at 1 and why an iParentBone of 0 means attached to no bone.
void AppendRootEntries(const Matrix34f& mPlacement) {
  PrecachedModel& pm0 = _apmModels.Push();
  pm0 = PrecachedModel();
  pm0.mPlacement = mPlacement;
  PrecachedBone& pb0 = _apbBones.Push();
  pb0 = PrecachedBone();
  pb0.iModel = 0;
  pb0.iParent = -1;
}

void AppendBones(INDEX iModel, CSkeletonLOD& slod) {
  // A bone whose named parent is not in the LOD is left out; the others get their global
  // indices first, so that a parent listed after its child is still found.
  const INDEX ctLODBones = slod.slod_asbBones.Count();
  _aiBoneMap.PopAll();
  _aiBoneMap.Push(ctLODBones);
  INDEX iNext = _apbBones.Count();
  for (INDEX i = 0; i < ctLODBones; i++) {
    const SkeletonBone& sb = slod.slod_asbBones[i];
    const BOOL bKept = sb.sb_idParent == _st_idInvalid || FindBoneInLOD(slod, sb.sb_idParent) >= 0;
    _aiBoneMap[i] = bKept ? iNext++ : -1;
  }
  const INDEX iParentBone = _apmModels[iModel].iParentBone;
  for (INDEX i = 0; i < ctLODBones; i++) {
    if (_aiBoneMap[i] < 0) continue;
    SkeletonBone& sb = slod.slod_asbBones[i];
    PrecachedBone& pb = _apbBones.Push();
    pb = PrecachedBone();
    pb.iModel = iModel;
    // A root bone of the LOD takes the bone its model hangs on, or 0. A parent that is in the LOD
    // but was itself left out maps to -1, and Evaluate then starts the bone without a parent.
    pb.iParent = sb.sb_idParent == _st_idInvalid ? iParentBone : _aiBoneMap[FindBoneInLOD(slod, sb.sb_idParent)];
    pb.qRot = sb.sb_qvRelPlacement.q;
    pb.vPos = sb.sb_qvRelPlacement.v;
    // The table points into the skeleton instead of copying it, so the skeleton must not change or
    // go away while the precache is in use.
    pb.psbBone = &sb;
  }
  _apmModels[iModel].ctBones = _apbBones.Count() - _apmModels[iModel].iFirstBone;
}

// The first bone entry from 1 on whose skeleton bone has the name, among those appended so far.
INDEX FindAppendedBone(IDENT idName) {
  for (INDEX i = 1; i < _apbBones.Count(); i++) {
    if (_apbBones[i].psbBone != nullptr && _apbBones[i].psbBone->sb_idName == idName) return i;
  }
  return -1;
}

// Adds one mesh of a model. A mesh open for editing goes to its own table with no cull test, one
// without a render mesh is just counted, and the others pass the cull test, get a fade and
// contribute the surfaces of one LOD.
void AppendMesh(INDEX iModel, CMeshInstance& mshi, FLOAT fLODDistance, FLOAT fFadeDistance) {
  CMesh* pmsh = mshi.mshi_spMesh.Get();
  if (pmsh == nullptr) return;
  if (pmsh->IsOpenForEdit()) {
    PrecachedEditMesh& pem = _apemEditMeshes.Push();
    pem.iModel = iModel;
    pem.fDistance = fLODDistance;
    pem.pmshMesh = pmsh;
    _apmModels[iModel].ctEditMeshes++;
    return;
  }
  CRenderMesh* prm = pmsh->msh_prmRender;
  if (prm == nullptr) {
    _ctMissingRenderMeshes++;
    return;
  }
  FLOAT fCull = prm->rm_fCullDistance;
  // A forced distance can shorten the mesh's own cull distance but not lengthen it: with 50 in the
  // mesh, forcing 30 gives 30 and forcing 80 leaves 50.
  if (mdl_fForcedCullDistance >= 0.0f && mdl_fForcedCullDistance < fCull) fCull = mdl_fForcedCullDistance;
  // A cull distance still at -1 (never computed) therefore never draws.
  if (!(fFadeDistance < fCull)) return;
  const FLOAT fFadeLength = mdl_fForcedFadeLength >= 0.0f ? mdl_fForcedFadeLength : prm->rm_fFadeLength;
  FLOAT fFade = 1.0f;
  // The fade falls from 1 to 0 over the last fFadeLength before the cull distance. With a cull
  // distance of 100 and a length of 20, a distance of 80 gives 1 and 90 gives (100 - 90) / 20 =
  // 0.5. A length of 0 keeps the mesh at full strength right up to the cull distance, and also
  // avoids the division.
  if (fFadeLength > 0.0f && fFadeDistance > fCull - fFadeLength) fFade = (fCull - fFadeDistance) / fFadeLength;
  const INDEX ctMeshLODs = prm->rm_aMeshLODs.Count();
  if (ctMeshLODs == 0) return;
  // The last LOD serves distances beyond every limit. With limits 10 and 30, distance 5 picks LOD
  // 0, distance 10 picks LOD 1 because the comparison is strict, and distance 50 falls back to LOD
  // 1. The limits must rise along the array for the first match to be the right one.
  INDEX iLOD = ctMeshLODs - 1;
  for (INDEX i = 0; i < ctMeshLODs; i++) {
    if (prm->rm_aMeshLODs[i].rml_fMaxDistance > fLODDistance) {
      iLOD = i;
      break;
    }
  }
  CRenderMeshLOD& rml = prm->rm_aMeshLODs[iLOD];
  const INDEX iLODEntry = _aplLODs.Count();
  PrecachedLOD& pl = _aplLODs.Push();
  pl.iModel = iModel;
  pl.iFirstSurface = _apsSurfaces.Count();
  pl.ctSurfaces = 0;
  pl.fFade = fFade;
  pl.prmMesh = prm;
  pl.prmlLOD = &rml;
  _apmModels[iModel].ctLODs++;

  for (INDEX iSection = 0; iSection < rml.rml_armsecSections.Count(); iSection++) {
    CRenderMeshSection& rmsec = rml.rml_armsecSections[iSection];
    for (INDEX iSurface = 0; iSurface < rmsec.rmsec_amsrfSurfaces.Count(); iSurface++) {
      CRenderMeshSurface& rms = rmsec.rmsec_amsrfSurfaces[iSurface];
      const INDEX iSurfaceEntry = _apsSurfaces.Count();
      PrecachedSurface& ps = _apsSurfaces.Push();
      ps = PrecachedSurface();
      ps.iLOD = iLODEntry;
      ps.prmsSurface = &rms;
      ps.pmtrMaterial = mdlGetSurfaceMaterial(&rms);
      // Platforms are not considered here: finalising already removed the other platforms' rules.
      const CMeshModifier* pmm = mdlMatchMeshModifier(mshi.mshi_pmmlModifiers, rml.rml_idName, rms.rms_idName);
      // A matching rule replaces the material even when the rule's own is null, and a null
      // material is drawn with the default shader.
      if (pmm != nullptr) ps.pmtrMaterial = pmm->mm_pmtrMaterial.Get();
      ps.iFirstLink = _apwlLinks.Count();
      ps.iFirstMorph = _apmMorphs.Count();
      // With animations off a surface gets neither links nor morphs, and the counts taken below
      // come out as 0.
      if (mdl_bAllowAnimations) {
        for (INDEX w = 0; w < rms.rms_aidWeightMaps.Count(); w++) {
          PrecachedWeightLink& pwl = _apwlLinks.Push();
          pwl.iSurface = iSurfaceEntry;
          // Bones of this model and of models gathered earlier can match, and the first match
          // wins, so a child's mesh follows its parent's bone when the names agree. A name not
          // found gives -1, for which mdlPrecachedBoneMatrix answers identity.
          pwl.iBone = FindAppendedBone(rms.rms_aidWeightMaps[w]);
        }
        for (INDEX m = 0; m < rms.rms_asmmMorphs.Count(); m++) {
          PrecachedMorph& pmo = _apmMorphs.Push();
          pmo.idName = rms.rms_asmmMorphs[m].smm_idMorphMap;
          pmo.fStrength = 0.0f;
          pmo.psmmMap = &rms.rms_asmmMorphs[m];
        }
      }
      PrecachedSurface& psNow = _apsSurfaces[iSurfaceEntry];
      psNow.ctLinks = _apwlLinks.Count() - psNow.iFirstLink;
      psNow.ctMorphs = _apmMorphs.Count() - psNow.iFirstMorph;
      _aplLODs[iLODEntry].ctSurfaces++;
    }
  }
}

void GatherModel(CModelInstance* pmi, CModelConfigChild* pmcc, INDEX iParentModel, FLOAT fLODDistance,
                 FLOAT fFadeDistance, INDEX iDepth);

// Hidden children and children without a model are left out while mdl_bSkipHiddenChildren is set.
BOOL IsChildSkipped(const CModelConfigChild& mcc) {
  return mdl_bSkipHiddenChildren && (mcc.mcc_bHidden || mcc.mcc_miChild.mi_pmcConfiguration.Get() == nullptr);
}

// The dynamic children of the instance's mutator are gathered before the configuration's, with
// both distances.
void GatherMutatorChildren(CModelInstance* pmi, INDEX iModel, FLOAT fLODDistance, FLOAT fFadeDistance, INDEX iDepth) {
  CModelMutator* pmm = pmi->mi_pmmMutator;
  if (pmm == nullptr) return;
  for (INDEX i = 0; i < pmm->mm_cmiChildren.Count(); i++) {
    CModelConfigChild* pmccChild = pmm->mm_cmiChildren.Pointer(i);
    if (pmccChild == nullptr || IsChildSkipped(*pmccChild)) continue;
    GatherModel(&pmccChild->mcc_miChild, pmccChild, iModel, fLODDistance, fFadeDistance, iDepth + 1);
  }
}

// Appends one model with its bones and meshes, then recurses into its children. Bones go in before
// meshes because AppendMesh looks up weight maps among the bones already in the table.
void GatherModel(CModelInstance* pmi, CModelConfigChild* pmcc, INDEX iParentModel, FLOAT fLODDistance,
                 FLOAT fFadeDistance, INDEX iDepth) {
  // Read-time checks keep hierarchies shallow; this bound keeps one built in code from
  // recursing without end.
  if (pmi == nullptr || iDepth > MDL_MAX_CHILD_DEPTH) return;
  const FLOAT fStretch = LargestStretch(pmi->mi_vStretch);
  if (fStretch > 0.0f) {
    // A model stretched to twice its size keeps its detail twice as far: stretch (2, 1, 1) turns
    // distance 40 into 20. The divided distances are passed on to the children, so stretches
    // multiply down the hierarchy. A stretch of 0 leaves the distances alone rather than dividing
    // by it.
    fLODDistance /= fStretch;
    fFadeDistance /= fStretch;
  }
  CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  // Stays null without a skeleton, with one open for editing or when no LOD fits the distance. The
  // model then still gets an entry and its meshes, but no bones.
  CSkeletonLOD* pslod = nullptr;
  if (pmc != nullptr) {
    CSkeleton* pskl = pmc->mc_psklSkeletion.Get();
    if (pskl != nullptr && !sklIsOpenForEdit(*pskl)) {
      const INDEX iLOD = sklFindSkeletonLOD(pskl, fLODDistance);
      if (iLOD >= 0) pslod = &pskl->skl_aslodSkeletonLODs[iLOD];
    }
  }
  INDEX iParentBone = 0;
  if (pmcc != nullptr && pmcc->mcc_idTargetBone != _st_idInvalid) {
    const PrecachedModel& pmParent = _apmModels[iParentModel];
    // The target bone is looked for in the parent's LOD chosen for this distance, so a child can
    // drop out when the parent has no skeleton LOD or a coarser one that lacks the bone.
    if (pmParent.pslodSkeleton == nullptr) return;
    iParentBone = -1;
    for (INDEX i = pmParent.iFirstBone; i < pmParent.iFirstBone + pmParent.ctBones; i++) {
      if (_apbBones[i].psbBone != nullptr && _apbBones[i].psbBone->sb_idName == pmcc->mcc_idTargetBone) {
        iParentBone = i;
        break;
      }
    }
    // A missing target bone drops the model with everything attached to it.
    if (iParentBone < 0) return;
  }
  // Children are pushed onto the same table further down, so the recursion is given the index
  // iModel. The reference pm must not be used after it, since a push can grow the table.
  const INDEX iModel = _apmModels.Count();
  PrecachedModel& pm = _apmModels.Push();
  pm = PrecachedModel();
  pm.iParentBone = iParentBone;
  pm.iParentModel = iParentModel;
  pm.iFirstLOD = _aplLODs.Count();
  pm.iFirstEditMesh = _apemEditMeshes.Count();
  pm.iFirstBone = _apbBones.Count();
  pm.ctBones = 0;
  pm.bAnimated = FALSE;
  pm.pmiInstance = pmi;
  pm.pmccChild = pmcc;
  pm.pslodSkeleton = pslod;
  if (pslod != nullptr) {
    pm.ctBoneLookups = pslod->slod_ablBoneLookupTable.Count();
    // The rows are used in place in the skeleton, and the count test avoids taking the address of
    // element 0 in an empty table.
    pm.pblBoneLookups = pm.ctBoneLookups > 0 ? &pslod->slod_ablBoneLookupTable[0] : nullptr;
    AppendBones(iModel, *pslod);
  }
  // An instance without a configuration keeps its entry and placement but adds no meshes and no
  // children, its mutator's included.
  if (pmc == nullptr) return;
  // The model's own meshes all go in before any child is gathered, which keeps its LOD entries in
  // one run from iFirstLOD with ctLODs entries.
  for (INDEX i = 0; i < pmc->mc_amshMeshes.Count(); i++) {
    AppendMesh(iModel, pmc->mc_amshMeshes[i], fLODDistance, fFadeDistance);
  }
  GatherMutatorChildren(pmi, iModel, fLODDistance, fFadeDistance, iDepth);
  for (INDEX i = 0; i < pmc->mc_cmiChildren.Count(); i++) {
    CModelConfigChild* pmccChild = pmc->mc_cmiChildren.Pointer(i);
    if (pmccChild == nullptr || IsChildSkipped(*pmccChild)) continue;
    // The LOD distance is passed in both places, so a forced fade distance reaches the model's own
    // meshes and its mutator's children but not the configured children.
    GatherModel(&pmccChild->mcc_miChild, pmccChild, iModel, fLODDistance, fLODDistance, iDepth + 1);
  }
}

void ClearTables() {
  _apmModels.PopAll();
  _aplLODs.PopAll();
  _apemEditMeshes.PopAll();
  _apsSurfaces.PopAll();
  _apbBones.PopAll();
  _apwlLinks.PopAll();
  _apmMorphs.PopAll();
  _amLinkMatrices.PopAll();
  _ctMissingRenderMeshes = 0;
  // With no current entry mdlPrecachedBoneMatrix answers identity, so nothing asked for before the
  // next evaluation can see matrices of an earlier model.
  _pmicCurrent = nullptr;
}

void Gather(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fLODDistance, FLOAT fFadeDistance) {
  // A precache left by a caller that did not reset is emptied; the forced values stay for this one.
  ClearTables();
  AppendRootEntries(mPlacement);
  GatherModel(pmi, nullptr, 0, fLODDistance, fFadeDistance, 0);
}

ULONG QueueAge(CModelInstance* pmi) { return aniGetAnimQueueAge(&pmi->mi_aqAnimQueue); }

// The instance's cache entry when it still holds the bones of this gathering.
BOOL TryReuseCache(CModelInstance* pmi) {
  CModelInstanceCache* pmic = mdlGetInstanceCache(pmi);
  if (pmic == nullptr || !pmic->IsUpToDate()) return FALSE;
  if (pmic->mic_apkParts.Count() != _apmModels.Count() || pmic->mic_amBoneTransform.Count() != _apbBones.Count()) {
    return FALSE;
  }
  for (INDEX i = 1; i < _apmModels.Count(); i++) {
    // The skeleton LOD is the key of each part, so a model that switched LOD invalidates the entry
    // even when the bone counts happen to agree.
    if (pmic->mic_apkParts[i].mcpk_pvKey != _apmModels[i].pslodSkeleton) return FALSE;
  }
  // Morph strengths are not kept in the entry, so any gathered morph forces an evaluation.
  if (_apmMorphs.Count() > 0 || QueueAge(pmi) != pmic->mic_ulQueueAge) return FALSE;
  // The gathering has just rebuilt the model table with bAnimated cleared, so the flags are
  // restored from what Evaluate stored.
  for (INDEX i = 1; i < _apmModels.Count(); i++) _apmModels[i].bAnimated = pmic->mic_apkParts[i].mcpk_ulValue != 0;
  pmic->MarkUsed();
  _pmicCurrent = pmic;
  return TRUE;
}

void RestPose(const PrecachedModel& pm) {
  for (INDEX b = pm.iFirstBone; b < pm.iFirstBone + pm.ctBones; b++) {
    PrecachedBone& pb = _apbBones[b];
    if (pb.psbBone == nullptr) continue;
    pb.qRot = pb.psbBone->sb_qvRelPlacement.q;
    pb.vPos = pb.psbBone->sb_qvRelPlacement.v;
  }
}

// Evaluates every model's bones and morphs and computes the skinning matrices into the entry.
void Evaluate(CModelInstance* pmiRoot, CModelInstanceCache* pmic) {
  _ulEvaluations++;
  _pmicCurrent = pmic;
  const INDEX ctModels = _apmModels.Count();
  const INDEX ctBones = _apbBones.Count();
  pmic->mic_apkParts.PopAll();
  pmic->mic_apkParts.Push(ctModels);
  pmic->mic_amBoneTransform.PopAll();
  pmic->mic_amBoneTransform.Push(ctBones);
  pmic->mic_apkParts[0] = ModelCachePartKey{0, nullptr};
  pmic->mic_amBoneTransform[0] = Matrix34f::Identity();
  for (INDEX i = 1; i < ctModels; i++) pmic->mic_apkParts[i] = ModelCachePartKey{0, _apmModels[i].pslodSkeleton};
  pmic->mic_ulQueueAge = QueueAge(pmiRoot);

  for (INDEX m = 1; m < ctModels; m++) {
    PrecachedModel& pm = _apmModels[m];
    // Without animations or a configuration the bones rest in their relative placements.
    RestPose(pm);
    pm.bAnimated = FALSE;
    if (!mdl_bAllowAnimations || pm.pmiInstance->mi_pmcConfiguration.Get() == nullptr) continue;
    CAnimQueue* paq = &pm.pmiInstance->mi_aqAnimQueue;
    const BOOL bPlaying = aniBeginAnimationQuery(paq);
    // A refused begin (a query already open elsewhere) leaves that query alone.
    const BOOL bOpened = aniGetEvaluatedAnimQueue() == paq;
    if (bPlaying) {
      _eqBones.Reset();
      for (INDEX r = 0; r < pm.ctBoneLookups; r++) {
        const BoneLookup& bl = pm.pblBoneLookups[r];
        const INDEX iBone = BoneOfLookupRow(pm, bl);
        if (iBone < 0) continue;
        const PrecachedBone& pb = _apbBones[iBone];
        _eqBones.eq_aidEnvelopes.Push() = bl.bl_idBoneName;
        CPositionEval& pe = _eqBones.eq_apePositions.Push();
        // The resting placement left by RestPose seeds the default, the temporary and the result
        // alike.
        pe.er_vDefault = pe.er_vTemporary = pe.er_vResult = pb.vPos;
        CRotationEval& re = _eqBones.eq_areRotations.Push();
        re.er_vDefault = re.er_vTemporary = re.er_vResult = pb.qRot;
        _eqBones.eq_afPosLengths.Push() = pb.psbBone->sb_fOffsetLength;
      }
      aniEvaluate(_eqBones);
      // This loop must skip exactly the rows the filling loop skipped, or results land on the
      // wrong bones. If rows A, B, C have no bone for B, the query holds A at 0 and C at 1, and
      // iRow advances for those two alone.
      INDEX iRow = 0;
      for (INDEX r = 0; r < pm.ctBoneLookups; r++) {
        const INDEX iBone = BoneOfLookupRow(pm, pm.pblBoneLookups[r]);
        if (iBone < 0) continue;
        _apbBones[iBone].vPos = _eqBones.eq_apePositions[iRow].er_vResult;
        _apbBones[iBone].qRot = _eqBones.eq_areRotations[iRow].er_vResult;
        iRow++;
      }
      if (_apmMorphs.Count() > 0) {
        for (INDEX l = pm.iFirstLOD; l < pm.iFirstLOD + pm.ctLODs; l++) {
          const PrecachedLOD& pl = _aplLODs[l];
          for (INDEX s = pl.iFirstSurface; s < pl.iFirstSurface + pl.ctSurfaces; s++) {
            PrecachedSurface& ps = _apsSurfaces[s];
            for (INDEX k = ps.iFirstMorph; k < ps.iFirstMorph + ps.ctMorphs; k++) {
              PrecachedMorph& pmo = _apmMorphs[k];
              // The call names no queue, so it has to run while this model's query is still open.
              // The strength serves as both input and result, and a surface counts as morphed from
              // 0.001 upwards.
              aniEvaluateStrength(pmo.fStrength, pmo.idName, pmo.fStrength);
              if (pmo.fStrength >= 0.001f) ps.bMorphed = TRUE;
            }
          }
        }
      }
    }
    pm.bAnimated = bPlaying;
    pmic->mic_apkParts[m].mcpk_ulValue = bPlaying ? 1u : 0u;
    if (bOpened) aniEndAnimationQuery(paq);
  }

  Matrix34f* am = pmic->mic_amBoneTransform.sa_Array;
  for (INDEX b = 1; b < ctBones; b++) {
    const PrecachedBone& pb = _apbBones[b];
    const Matrix34f mRel = mthQuatVectToMatrix(QuatVect{pb.qRot, pb.vPos});
    // The root bones of an attached model stay in that model's own space. PlaceModels already
    // moves the whole model onto its target bone, so chaining them here as well would apply that
    // bone twice.
    const BOOL bAttachedRoot = pb.psbBone != nullptr && pb.psbBone->sb_idParent == _st_idInvalid &&
                               _apmModels[pb.iModel].pmccChild != nullptr;
    // Parents come before children; a damaged skeleton that lists one after is not chained.
    if (pb.iParent < 0 || pb.iParent >= b || bAttachedRoot) {
      am[b] = mRel;
    } else {
      am[b] = am[pb.iParent] * mRel;
    }
  }
  // Each matrix now becomes a skinning matrix, which takes a vertex from the bind placement to the
  // posed one. This needs its own loop because the chaining above multiplies by the parent's plain
  // matrix, before the inverse is applied.
  for (INDEX b = 1; b < ctBones; b++) {
    if (_apbBones[b].psbBone != nullptr) am[b] = am[b] * _apbBones[b].psbBone->sb_mInvAbsPlacement;
  }
  pmic->MarkUsed();
}

void PlaceModels() {
  // GatherModel appends a parent before its children, so the parent's placement is ready by the
  // time a child reads it.
  for (INDEX m = 1; m < _apmModels.Count(); m++) {
    PrecachedModel& pm = _apmModels[m];
    if (pm.pmccChild == nullptr) {
      pm.mPlacement = _apmModels[0].mPlacement;
    } else {
      const Matrix34f mOffset = mthQuatVectToMatrix(pm.pmccChild->mcc_qvTargetOffset);
      const Matrix34f& mParent = _apmModels[pm.iParentModel].mPlacement;
      if (pm.iParentBone > 0) {
        Matrix34f mBone;
        CalculateBoneAbsolutePlacement(pm.iParentBone, mBone);
        pm.mPlacement = mParent * mBone * mOffset;
      } else {
        pm.mPlacement = mParent * mOffset;
      }
    }
    // Children multiply by this stretched placement, so a parent's stretch also scales a child and
    // shifts its offset.
    pm.mPlacement = mdlStretchColumns(pm.mPlacement, pm.pmiInstance->mi_vStretch);
  }
}

// The whole cycle after gathering: the cache when it holds, else evaluation into the
// instance's entry; then the placements.
void EvaluateAndPlace(CModelInstance* pmi) {
  // The bone count is 1 when there is nothing but the root entry. Without real bones or morphs
  // there is nothing to evaluate, and the bone matrices read as identity.
  if (_apbBones.Count() > 1 || _apmMorphs.Count() > 0) {
    if (!TryReuseCache(pmi)) Evaluate(pmi, mdlGetInstanceCache(pmi));
  }
  PlaceModels();
}

// Reduces the bone table to the chain from the bone up to the root, then evaluates into the
// dummy entry, unless the instance's entry still holds.
void EvaluateChain(CModelInstance* pmi, INDEX iWanted) {
  // The test has to come before the reduction, because it compares the entry with the full bone
  // and model counts. An entry holding the whole pose also covers the chain.
  if (TryReuseCache(pmi)) {
    PlaceModels();
    return;
  }
  const INDEX ctBones = _apbBones.Count();
  _aiChainMap.PopAll();
  _aiChainMap.Push(ctBones);
  for (INDEX b = 0; b < ctBones; b++) _aiChainMap[b] = -1;
  // Parents lie before children, so the walk ends within the table's length even on a
  // damaged skeleton.
  INDEX iBone = iWanted;
  for (INDEX ct = 0; iBone >= 0 && iBone < ctBones && ct <= ctBones; ct++) {
    // The 0 just marks the bone as kept; its reduced index is assigned in the next loop. With
    // bones root 0, hips 1, leg 2 and spine 3 on the hips, wanting 3 marks 3, 1 and 0, which
    // become 2, 1 and 0 while the leg stays -1.
    _aiChainMap[iBone] = 0;
    const INDEX iParent = _apbBones[iBone].iParent;
    iBone = iParent < iBone ? iParent : -1;
  }
  _apbChain.PopAll();
  for (INDEX b = 0; b < ctBones; b++) {
    if (_aiChainMap[b] < 0) continue;
    _aiChainMap[b] = _apbChain.Count();
    _apbChain.Push() = _apbBones[b];
  }
  for (INDEX b = 0; b < _apbChain.Count(); b++) {
    // A parent that is not on the chain maps to -1, and Evaluate then treats the bone as having
    // none.
    if (_apbChain[b].iParent >= 0) _apbChain[b].iParent = _aiChainMap[_apbChain[b].iParent];
  }
  // Each model's rows of the chain, renumbered to its reduced bones.
  _ablChainLookups.PopAll();
  CStaticStackArray<INDEX>& aiFirstRow = _aiBoneMap;  // the gathering is done with it
  aiFirstRow.PopAll();
  aiFirstRow.Push(_apmModels.Count());
  for (INDEX m = 0; m < _apmModels.Count(); m++) {
    PrecachedModel& pm = _apmModels[m];
    INDEX iFirst = -1, ct = 0;
    for (INDEX b = 0; b < _apbChain.Count(); b++) {
      // The kept bones were copied in their old order, so those of one model still form a single
      // run and a first index with a count describes them.
      if (_apbChain[b].iModel != m) continue;
      if (iFirst < 0) iFirst = b;
      ct++;
    }
    aiFirstRow[m] = _ablChainLookups.Count();
    for (INDEX r = 0; r < pm.ctBoneLookups; r++) {
      // The lookup reads the old bone table through the model's old range, so it must come before
      // iFirstBone and ctBones are changed below and before the table is replaced.
      const INDEX iOld = BoneOfLookupRow(pm, pm.pblBoneLookups[r]);
      if (iOld < 0 || _aiChainMap[iOld] < 0) continue;
      BoneLookup& bl = _ablChainLookups.Push();
      bl.bl_idBoneName = pm.pblBoneLookups[r].bl_idBoneName;
      // Rows count from the model's first bone: with iFirst 4 and a reduced index of 6 the row
      // says 2.
      bl.bl_iBoneIndex = _aiChainMap[iOld] - iFirst;
    }
    pm.iFirstBone = iFirst >= 0 ? iFirst : _apbChain.Count();
    pm.ctBones = ct;
    // A model hanging on a bone off the chain is placed on its parent model.
    if (pm.iParentBone > 0) pm.iParentBone = std::max<INDEX>(_aiChainMap[pm.iParentBone], 0);
  }
  // The pointers are taken in a second loop because further pushes could move the row table. A
  // model's rows end where the next model's begin, and the last model's end with the table.
  for (INDEX m = 0; m < _apmModels.Count(); m++) {
    PrecachedModel& pm = _apmModels[m];
    const INDEX iEnd = m + 1 < _apmModels.Count() ? aiFirstRow[m + 1] : _ablChainLookups.Count();
    pm.ctBoneLookups = iEnd - aiFirstRow[m];
    pm.pblBoneLookups = pm.ctBoneLookups > 0 ? &_ablChainLookups[aiFirstRow[m]] : nullptr;
  }
  for (INDEX w = 0; w < _apwlLinks.Count(); w++) {
    // Links to bones off the chain become -1 and get the identity matrix.
    if (_apwlLinks[w].iBone >= 0) _apwlLinks[w].iBone = _aiChainMap[_apwlLinks[w].iBone];
  }
  _apbBones.PopAll();
  for (INDEX b = 0; b < _apbChain.Count(); b++) _apbBones.Push() = _apbChain[b];
  // The reduced bones go into the entry given for a null instance, so the instance's own entry is
  // not overwritten with a partial pose.
  Evaluate(pmi, mdlGetInstanceCache(nullptr));
  PlaceModels();
}

}  // namespace

// Must be set before the precache call it is meant for; it holds until ResetModelData.
void mdlForceMeshFadeLength(FLOAT fLength) { mdl_fForcedFadeLength = fLength; }
void mdlForceMeshCullDistance(FLOAT fDistance) { mdl_fForcedCullDistance = fDistance; }

// Scaling the first three columns stretches along the model's own axes, before its rotation, and
// leaves the position untouched.
Matrix34f mdlStretchColumns(const Matrix34f& m, const Vector3f& v) {
  Matrix34f r = m;
  r.m00 *= v.x; r.m10 *= v.x; r.m20 *= v.x;
  r.m01 *= v.y; r.m11 *= v.y; r.m21 *= v.y;
  r.m02 *= v.z; r.m12 *= v.z; r.m22 *= v.z;
  return r;
}

BOOL mdlIsFiniteMatrix(const Matrix34f& m) {
  // Reads the matrix as 12 consecutive floats starting at m00, so it depends on Matrix34f holding
  // nothing else in between.
  const FLOAT* pf = &m.m00;
  for (INDEX i = 0; i < 12; i++) {
    if (!std::isfinite(pf[i])) return FALSE;
  }
  return TRUE;
}

void PrecacheModelData(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fDistance) {
  CProfileSample ps("PrecacheModelData()");
  const FLOAT fFadeDistance = mdl_fForcedFadeDistance >= 0.0f ? mdl_fForcedFadeDistance : fDistance;
  Gather(pmi, mPlacement, fDistance, fFadeDistance);
  if (pmi == nullptr) return;
  EvaluateAndPlace(pmi);
}

void PrecacheModelDataForBone(CModelInstance* pmi, IDENT idBone, const Matrix34f& mPlacement, FLOAT fDistance) {
  CProfileSample ps("PrecacheModelDataForBone()");
  Gather(pmi, mPlacement, fDistance, fDistance);
  if (pmi == nullptr) return;
  const INDEX iBone = FindBoneEntry(idBone);
  if (iBone < 0) {
    // No matrices were evaluated, so attached models are placed on their target bones in the bind
    // placement, which is what CalculateBoneAbsolutePlacement yields from an identity matrix.
    PlaceModels();
    return;
  }
  EvaluateChain(pmi, iBone);
}

INDEX PrecacheModelDataForChild(CModelInstance* pmi, IDENT idChild, const Matrix34f& mPlacement, FLOAT fDistance) {
  CProfileSample ps("PrecacheModelDataForChild()");
  Gather(pmi, mPlacement, fDistance, fDistance);
  if (pmi == nullptr) return -1;
  const INDEX iModel = FindChildModelEntry(idChild);
  // Returns with the tables gathered but without any model placed.
  if (iModel < 0) return -1;
  INDEX iBone = -1;
  // Climbs from the child to the nearest model that hangs on a bone, since that bone affects the
  // child's placement. If there is none up to the root, the whole model is evaluated instead.
  for (INDEX m = iModel; m > 0; m = _apmModels[m].iParentModel) {
    if (_apmModels[m].iParentBone > 0) {
      iBone = _apmModels[m].iParentBone;
      break;
    }
  }
  if (iBone < 0) {
    EvaluateAndPlace(pmi);
  } else {
    EvaluateChain(pmi, iBone);
  }
  // The chain reduction renumbers bones but not models, so the index found before it still holds.
  return iModel;
}

// Needs a finished precache, and has to run again after the next one. The matrices lie in the
// order of the link table, so a surface's iFirstLink and ctLinks address them as well.
void PrepareLinkMatrices() {
  _amLinkMatrices.PopAll();
  _amLinkMatrices.Push(_apwlLinks.Count());
  for (INDEX w = 0; w < _apwlLinks.Count(); w++) {
    _amLinkMatrices[w] = mdlPrecachedBoneMatrix(_apwlLinks[w].iBone);
  }
}

void CalculateBoneAbsolutePlacement(INDEX iBone, Matrix34f& mResult) {
  if (iBone <= 0 || iBone >= _apbBones.Count() || _apbBones[iBone].psbBone == nullptr) {
    mResult = Matrix34f::Identity();
    return;
  }
  // The stored matrix is the absolute placement times sb_mInvAbsPlacement, so multiplying by the
  // inverse of the latter cancels it. The result is relative to the bone's model, without the
  // model's own placement.
  mResult = mdlPrecachedBoneMatrix(iBone) * mthInvertRTM34f(_apbBones[iBone].psbBone->sb_mInvAbsPlacement);
}

INDEX FindBoneEntry(IDENT idBone) {
  for (INDEX i = 1; i < _apbBones.Count(); i++) {
    // The first match in gathering order wins, so a bone of the root model comes before one of the
    // same name in a child.
    if (_apbBones[i].psbBone != nullptr && _apbBones[i].psbBone->sb_idName == idBone) return i;
  }
  return -1;
}

INDEX FindChildModelEntry(IDENT idChild) {
  for (INDEX i = 1; i < _apmModels.Count(); i++) {
    // For equal names under one model a mutator's child is found before a configured one, because
    // it is gathered first.
    if (_apmModels[i].pmccChild != nullptr && _apmModels[i].pmccChild->mcc_idName == idChild) return i;
  }
  return -1;
}

void ResetModelData() {
  ClearTables();
  mdl_fForcedFadeLength = -1.0f;
  mdl_fForcedCullDistance = -1.0f;
}

INDEX mdlPrecachedModelCount() { return _apmModels.Count(); }
INDEX mdlPrecachedLODCount() { return _aplLODs.Count(); }
INDEX mdlPrecachedEditMeshCount() { return _apemEditMeshes.Count(); }
INDEX mdlPrecachedSurfaceCount() { return _apsSurfaces.Count(); }
INDEX mdlPrecachedBoneCount() { return _apbBones.Count(); }
INDEX mdlPrecachedLinkCount() { return _apwlLinks.Count(); }
INDEX mdlPrecachedMorphCount() { return _apmMorphs.Count(); }
INDEX mdlPrecachedMissingRenderMeshes() { return _ctMissingRenderMeshes; }
// These accessors add no range check of their own: indices have to stay below the matching count,
// and references end with the next gathering.
PrecachedModel& mdlPrecachedModel(INDEX i) { return _apmModels[i]; }
PrecachedLOD& mdlPrecachedLOD(INDEX i) { return _aplLODs[i]; }
PrecachedEditMesh& mdlPrecachedEditMesh(INDEX i) { return _apemEditMeshes[i]; }
PrecachedSurface& mdlPrecachedSurface(INDEX i) { return _apsSurfaces[i]; }
PrecachedBone& mdlPrecachedBone(INDEX i) { return _apbBones[i]; }
PrecachedWeightLink& mdlPrecachedLink(INDEX i) { return _apwlLinks[i]; }
PrecachedMorph& mdlPrecachedMorph(INDEX i) { return _apmMorphs[i]; }
// Filled by PrepareLinkMatrices alone; a precache call by itself leaves the table empty.
const Matrix34f* mdlPrecachedLinkMatrices() { return _amLinkMatrices.sa_Array; }
CModelInstanceCache* mdlPrecachedCacheEntry() { return _pmicCurrent; }

Matrix34f mdlPrecachedBoneMatrix(INDEX iBone) {
  if (_pmicCurrent == nullptr || iBone < 0 || iBone >= _pmicCurrent->mic_amBoneTransform.Count()) {
    return Matrix34f::Identity();
  }
  return _pmicCurrent->mic_amBoneTransform[iBone];
}

ULONG mdlPrecacheEvaluationCount() { return _ulEvaluations; }

}  // namespace DrovaneEngine
