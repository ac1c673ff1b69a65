// Model instances: the per-use state over a shared configuration, the queue that plays the
// configuration's anim host and the envelope provider that shows the skeleton's bones.
#include "models/ModelInstance.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "materials/ShaderArgs.h"
#include "models/AnimSet.h"
#include "models/Destruction.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelMutator.h"
#include "models/ModelRender.h"
#include "models/ModelQueries.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/Skeleton.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// Close to the largest finite FLOAT; returned as a distance when there is no configuration to
// supply one.
constexpr FLOAT MDL_NOLIMIT = 3e38f;
constexpr FLOAT MDL_MIN_STRETCH = 0.00001f;

// A missing instance, configuration or host gives null without a log entry. The const_cast is
// there because the configuration pointer is read through a non-const instance.
CAnimHost* InstanceAnimHost(const CModelInstance* pmi) {
  if (pmi == nullptr) return nullptr;
  CModelConfiguration* pmc = const_cast<CModelInstance*>(pmi)->mi_pmcConfiguration.Get();
  return pmc != nullptr ? pmc->mc_pmahAnimHost : nullptr;
}

// The skeleton LOD for distance 0 of the instance's configuration, or null.
CSkeletonLOD* DistanceZeroLOD(CModelInstance* pmi) {
  CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  CSkeleton* pskl = pmc != nullptr ? pmc->mc_psklSkeletion.Get() : nullptr;
  if (pskl == nullptr) return nullptr;
  const INDEX iLOD = sklFindSkeletonLOD(pskl, 0.0f);
  return iLOD >= 0 ? &pskl->skl_aslodSkeletonLODs[iLOD] : nullptr;
}

// Stands for "no placement": a real one has a rotation part that is not all zero, so a caller can
// tell the two apart, which an identity matrix would not allow.
Matrix34f ZeroMatrix() { return Matrix34f{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

}  // namespace

// ---- The queue ----

CAnimHost* CModelAnimQueue::FindAnimHost() const { return InstanceAnimHost(maq_pmiModel); }
CAnimHost* CModelAnimQueue::GetAnimHost() const { return InstanceAnimHost(maq_pmiModel); }

// ---- The envelope provider ----

CAnimHost* CModelEnvelopeProvider::GetAnimHost() { return InstanceAnimHost(maq_pmiModel); }

// The queue is a member of the instance, so the pointer is good only as long as the instance
// lives.
CAnimQueue* CModelEnvelopeProvider::GetAnimQueue() {
  return maq_pmiModel != nullptr ? &maq_pmiModel->mi_aqAnimQueue : nullptr;
}

// Appends one target per bone of the distance 0 LOD and does not clear the array first. Parent
// names are passed on as stored, so a top bone hands out an invalid one.
void CModelEnvelopeProvider::GetEnvelopeTargets(CStaticStackArray<CEnvelopeTarget>& aetTargets) {
  if (maq_pmiModel == nullptr || maq_pmiModel->mi_pmcConfiguration.Get() == nullptr) {
    corLogGuardBreach();
    return;
  }
  CSkeletonLOD* pslod = DistanceZeroLOD(maq_pmiModel);
  if (pslod == nullptr) return;
  for (INDEX i = 0; i < pslod->slod_asbBones.Count(); i++) {
    CEnvelopeTarget& et = aetTargets.Push();
    et.et_idTargetName = pslod->slod_asbBones[i].sb_idName;
    et.et_idParentTargetName = pslod->slod_asbBones[i].sb_idParent;
  }
}

void CModelEnvelopeProvider::GetEnvelopeDefaults(IDENT idTarget, CStaticStackArray<CChannelDefault>& acdDefaults) {
  if (maq_pmiModel == nullptr || maq_pmiModel->mi_pmcConfiguration.Get() == nullptr) {
    corLogGuardBreach();
    return;
  }
  static const char* const astrChannels[6] = {"Pos.X", "Pos.Y", "Pos.Z", "Rot.H", "Rot.P", "Rot.B"};
  // The array may already hold entries, so the values below are written relative to this index.
  const INDEX iFirst = acdDefaults.Count();
  // The six channels are added before the bone is looked up: an unknown bone or a missing skeleton
  // still yields all six names, with the values Push left in them.
  for (const char* str : astrChannels) acdDefaults.Push().cd_idName = strConvertStringToID(str);
  CSkeleton* pskl = maq_pmiModel->mi_pmcConfiguration->mc_psklSkeletion.Get();
  if (pskl == nullptr) return;
  // The last LOD that has the bone decides.
  for (INDEX iLOD = 0; iLOD < pskl->skl_aslodSkeletonLODs.Count(); iLOD++) {
    const SkeletonBone* psb = sklFindBone(&pskl->skl_aslodSkeletonLODs[iLOD], idTarget);
    if (psb == nullptr) continue;
    // The Euler angles' x, y and z go to Rot.H, Rot.P and Rot.B, so this order must match
    // astrChannels.
    const Vector3f vHPB = mthQuaternionToEuler(psb->sb_qvRelPlacement.q);
    const FLOAT afValues[6] = {psb->sb_qvRelPlacement.v.x, psb->sb_qvRelPlacement.v.y, psb->sb_qvRelPlacement.v.z,
                               vHPB.x, vHPB.y, vHPB.z};
    for (INDEX i = 0; i < 6; i++) acdDefaults[iFirst + i].cd_fValue = afValues[i];
  }
}

Matrix34f CModelEnvelopeProvider::GetTargetAbsPlacement(IDENT idTarget) {
  if (maq_pmiModel == nullptr || maq_pmiModel->mi_pmcConfiguration.Get() == nullptr) {
    corLogGuardBreach();
    return ZeroMatrix();
  }
  Matrix34f m = ZeroMatrix();
  // On failure a fresh zero matrix is returned instead of m, which the call may have touched.
  if (!mdlGetBoneAbsolutePlacement(maq_pmiModel, idTarget, m)) return ZeroMatrix();
  return m;
}

// Undoes the parent's placement. A bone with no parent in the distance 0 LOD, or whose parent has
// no placement, gets mAbsolute back unchanged.
Matrix34f CModelEnvelopeProvider::TargetAbsoluteToRelative(IDENT idTarget, Matrix34f mAbsolute) {
  if (maq_pmiModel == nullptr || maq_pmiModel->mi_pmcConfiguration.Get() == nullptr) {
    corLogGuardBreach();
    return mAbsolute;
  }
  CSkeletonLOD* pslod = DistanceZeroLOD(maq_pmiModel);
  if (pslod == nullptr) return mAbsolute;
  const SkeletonBone* psb = sklFindBone(pslod, idTarget);
  if (psb == nullptr || !psb->sb_idParent.IsValid() || sklFindBone(pslod, psb->sb_idParent) == nullptr) {
    return mAbsolute;
  }
  Matrix34f mParent;
  if (!mdlGetBoneAbsolutePlacement(maq_pmiModel, psb->sb_idParent, mParent)) return mAbsolute;
  // The inverse goes on the left: with an unrotated parent at (0, 0, 2), a target at (0, 0, 5)
  // becomes (0, 0, 3).
  return mthInvertRTM34f(mParent) * mAbsolute;
}

// The box is in the bone's own space, where the bone runs from the origin to -length along z. Its
// width is a ninth of the length: a bone 18 long gives -1..1 in x and y and -18..0 in z.
Box3f CModelEnvelopeProvider::GetTargetBBox(IDENT idTarget) {
  if (maq_pmiModel == nullptr || maq_pmiModel->mi_pmcConfiguration.Get() == nullptr) {
    corLogGuardBreach();
    return Box3f::Empty();
  }
  CSkeletonLOD* pslod = DistanceZeroLOD(maq_pmiModel);
  const SkeletonBone* psb = pslod != nullptr ? sklFindBone(pslod, idTarget) : nullptr;
  if (psb == nullptr) return Box3f::Empty();
  const FLOAT l = psb->sb_fLength;
  return Box3f{-l / 18.0f, -l / 18.0f, -l, l / 18.0f, l / 18.0f, 0.0f};
}

void CModelEnvelopeProvider::RenderTarget(const Matrix34f& m, IDENT idTarget, BOOL bFirst, BOOL bSecond) {
  if (maq_pmiModel == nullptr) return;
  CSkeletonLOD* pslod = DistanceZeroLOD(maq_pmiModel);
  const SkeletonBone* psb = pslod != nullptr ? sklFindBone(pslod, idTarget) : nullptr;
  if (psb == nullptr) return;
  // m goes to mdlRenderBone as a parameter, so the current model matrix is set to the identity.
  // Its position copy and the cache mask must change along with it, and the identity stays set
  // after the call.
  _gfx_mCurrentModel = Matrix34f::Identity();
  _gfx_vCurrentModelPos = Vector3f{_gfx_mCurrentModel.m03, _gfx_mCurrentModel.m13, _gfx_mCurrentModel.m23};
  _gfx_ulCachedMatrices &= ~ULONG(0x1 | 0x4 | 0x8);
  COLOR col = 0xFF000000u;
  // The case of both flags has to come first, since the bFirst branch would match it too. With
  // neither flag the initial colour stays.
  if (bFirst && bSecond) {
    col = 0xFFFFFFC0u;
  } else if (bFirst) {
    col = 0xFFFF0000u;
  } else if (bSecond) {
    col = 0xFF003080u;
  }
  mdlRenderBone(m, psb->sb_fLength, col);
}

// ---- The instance ----

CModelInstance::CModelInstance() { mi_aqAnimQueue.maq_pmiModel = this; }

// The copied queue still points at the source instance until CopyParts relinks it. The cache entry
// is not taken over.
CModelInstance::CModelInstance(const CModelInstance& mi)
    : mi_vStretch(mi.mi_vStretch), mi_aqAnimQueue(mi.mi_aqAnimQueue), mi_pmcConfiguration(mi.mi_pmcConfiguration) {
  CopyParts(mi);
}

// Writes only the parts that mi has, so this instance's own part pointers must be null on entry;
// operator= gets there through FreeParts. The envelope provider is created new instead of copied,
// and RelinkParts gives it its instance.
void CModelInstance::CopyParts(const CModelInstance& mi) {
  if (mi.mi_psmlModifiers != nullptr) mi_psmlModifiers = new CShaderModifierList(*mi.mi_psmlModifiers);
  if (mi.mi_pmepEnvProvider != nullptr) mi_pmepEnvProvider = new CModelEnvelopeProvider;
  // The mutator's children are copied with it, so that each instance deletes only its own.
  if (mi.mi_pmmMutator != nullptr) {
    mi_pmmMutator = static_cast<CModelMutator*>(mdCopy(CMetaPointer(CModelMutator::md_pdtDataType, mi.mi_pmmMutator)).mp_pObject);
  }
  RelinkParts();
}

CModelInstance& CModelInstance::operator=(const CModelInstance& mi) {
  // Without this test, self-assignment would free the very parts that CopyParts then reads.
  if (this == &mi) return *this;
  FreeParts();
  mi_vStretch = mi.mi_vStretch;
  mi_aqAnimQueue = mi.mi_aqAnimQueue;
  mi_pmcConfiguration = mi.mi_pmcConfiguration;
  CopyParts(mi);
  return *this;
}

CModelInstance::~CModelInstance() {
  // The parts go first, while the configuration is still referenced.
  FreeParts();
  mi_pmcConfiguration = nullptr;
}

// Each pointer is nulled after its release, so a second call does nothing and CopyParts can follow
// directly.
void CModelInstance::FreeParts() {
  delete mi_psmlModifiers;
  mi_psmlModifiers = nullptr;
  delete mi_pmepEnvProvider;
  mi_pmepEnvProvider = nullptr;
  // The mutator takes its dynamic children with it.
  if (mi_pmmMutator != nullptr) mdDelete(CMetaPointer(CModelMutator::md_pdtDataType, mi_pmmMutator));
  mi_pmmMutator = nullptr;
  // The cache entry belongs to the instance cache: it goes back there.
  if (mi_pmicCache != nullptr) mdlReleaseInstanceCache(mi_pmicCache);
  mi_pmicCache = nullptr;
}

// Points the queue and the provider back at this instance. It has to run after every copy or read,
// or they would go on working with another instance or none.
void CModelInstance::RelinkParts() {
  mi_aqAnimQueue.maq_pmiModel = this;
  if (mi_pmepEnvProvider != nullptr) mi_pmepEnvProvider->maq_pmiModel = this;
}

void CModelInstance::mdPostRead() { RelinkParts(); }
void CModelInstance::mdPostCopy() {
  // Dropped without a release: the entry would be the source's, and FreeParts on both instances
  // would hand it back twice.
  mi_pmicCache = nullptr;
  RelinkParts();
}

// Allocated through the meta-data system, so it must be freed by mdlDeleteModelInstance and not by
// a plain delete.
CModelInstance* mdlCreateModelInstance() {
  return static_cast<CModelInstance*>(mdNew(CModelInstance::md_pdtDataType).mp_pObject);
}

void mdlDeleteModelInstance(CModelInstance* pmi) {
  if (pmi == nullptr) return;
  mdDelete(CMetaPointer(CModelInstance::md_pdtDataType, pmi));
}

void mdlModelInstanceSetConfiguration(CModelInstance* pmi, CModelConfiguration* pmc) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Ptr's assignment takes the new reference before it drops the old one.
  pmi->mi_pmcConfiguration = pmc;
}

CModelConfiguration* mdlModelInstanceGetConfiguration(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return pmi->mi_pmcConfiguration.Get();
}

// Keeps each component at least 0.00001 away from zero, so the scale can still be inverted. The
// sign survives, and mirroring with it: 0 is stored as 0.00001 and -0.000002 as -0.00001.
void mdlModelInstanceSetStretch(CModelInstance* pmi, const Vector3f& vStretch) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return;
  }
  auto Clamp = [](FLOAT f) {
    // NaN fails the comparison and is stored as it is.
    if (std::fabs(f) < MDL_MIN_STRETCH) return std::signbit(f) ? -MDL_MIN_STRETCH : MDL_MIN_STRETCH;
    return f;
  };
  pmi->mi_vStretch = Vector3f{Clamp(vStretch.x), Clamp(vStretch.y), Clamp(vStretch.z)};
}

// The instance must not be null here. The reference is to the instance's own member, so it follows
// later calls of mdlModelInstanceSetStretch.
const Vector3f& mdlModelInstanceGetStretch(const CModelInstance* pmi) { return pmi->mi_vStretch; }

CAnimQueue* mdlModelInstanceGetAnimQueue(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return &pmi->mi_aqAnimQueue;
}

// A missing configuration, a missing anim host and an unknown animation all end in the same
// warning and a length of 0, so a caller that divides by the length has to check it.
FLOAT mdlModelInstanceGetAnimationLength(CModelInstance* pmi, IDENT idAnimation, int bOneMore) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return 0.0f;
  }
  CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  const CAnimation* pan = nullptr;
  if (pmc != nullptr && pmc->mc_pmahAnimHost != nullptr) pan = aniFindAnimationInAnimHost(*pmc->mc_pmahAnimHost, idAnimation);
  if (pan == nullptr) {
    const CString strModel = pmc != nullptr ? CString("\"") + pmc->GetFileName() + "\"" : CString("Unknown");
    conOutputOnce(CMT_WARNING, "Can't find animation %1 in model: %2\n", strConvertIDToString(idAnimation), strModel);
    return 0.0f;
  }
  return aniAnimationGetLength(*pan, bOneMore != 0);
}

// Only looks, whereas mdlModelInstanceGetModifiers creates the list. Once that has been called
// this returns TRUE, even if nothing was put in the list.
BOOL mdlModelInstanceHasModifiers(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  return pmi->mi_psmlModifiers != nullptr;
}

// Creates the list on first use. The instance owns it and frees it in FreeParts, so the caller
// must not delete it.
CShaderModifierList* mdlModelInstanceGetModifiers(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pmi->mi_psmlModifiers == nullptr) pmi->mi_psmlModifiers = new CShaderModifierList;
  return pmi->mi_psmlModifiers;
}

// Created on first use and owned by the instance, like the modifier list. The back-pointer is set
// again on every call, not just on creation.
CModelEnvelopeProvider* mdlGetEnvelopeProvider(CModelInstance* pmi) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (pmi->mi_pmepEnvProvider == nullptr) pmi->mi_pmepEnvProvider = new CModelEnvelopeProvider;
  pmi->mi_pmepEnvProvider->maq_pmiModel = pmi;
  return pmi->mi_pmepEnvProvider;
}

Box3f mdlModelInstanceGetBoundingBox(const CModelInstance* pmi) {
  const CModelConfiguration* pmc = pmi != nullptr ? const_cast<CModelInstance*>(pmi)->mi_pmcConfiguration.Get() : nullptr;
  if (pmc == nullptr) {
    corLogGuardBreach();
    return Box3f::Empty();
  }
  const Box3f& box = pmc->mc_boxBoundingBox;
  const Vector3f& s = pmi->mi_vStretch;
  const FLOAT afMin[3] = {box.x0 * s.x, box.y0 * s.y, box.z0 * s.z};
  const FLOAT afMax[3] = {box.x1 * s.x, box.y1 * s.y, box.z1 * s.z};
  FLOAT afLo[3], afHi[3];
  // A negative stretch turns an axis round, so the ends are put back in order: x from -1 to 3 with
  // a stretch of -2 gives 2 and -6, stored as -6 and 2.
  for (INDEX a = 0; a < 3; a++) {
    // Swapped only when the maximum came out smaller (a NaN keeps its place).
    const bool bSwap = afMax[a] < afMin[a];
    afLo[a] = bSwap ? afMax[a] : afMin[a];
    afHi[a] = bSwap ? afMin[a] : afMax[a];
  }
  return Box3f{afLo[0], afLo[1], afLo[2], afHi[0], afHi[1], afHi[2]};
}

namespace {
// The largest magnitude of the three axes, so mirroring does not count: a stretch of (1, -3, 2)
// gives 3.
FLOAT LargestStretch(const CModelInstance* pmi) {
  const Vector3f& s = pmi->mi_vStretch;
  FLOAT f = std::fabs(s.x);
  if (std::fabs(s.y) > f) f = std::fabs(s.y);
  if (std::fabs(s.z) > f) f = std::fabs(s.z);
  return f;
}
}  // namespace

// The configuration's fade distances are for an unstretched model and grow with the largest
// stretch: 50 and 60 become 150 and 180 at a factor of 3. Without a configuration both are set to
// MDL_NOLIMIT, which puts the fade out of reach.
void mdlModelInstanceGetTranslucencyRange(const CModelInstance* pmi, FLOAT& fFadeStart, FLOAT& fFadeEnd) {
  const CModelConfiguration* pmc = pmi != nullptr ? const_cast<CModelInstance*>(pmi)->mi_pmcConfiguration.Get() : nullptr;
  if (pmc == nullptr) {
    corLogGuardBreach();
    fFadeStart = MDL_NOLIMIT;
    fFadeEnd = MDL_NOLIMIT;
    return;
  }
  const FLOAT f = LargestStretch(pmi);
  fFadeStart = pmc->mc_fFadeOutStart * f;
  fFadeEnd = pmc->mc_fFadeOutEnd * f;
}

FLOAT mdlModelInstanceGetMaxDistance(const CModelInstance* pmi) {
  const CModelConfiguration* pmc = pmi != nullptr ? const_cast<CModelInstance*>(pmi)->mi_pmcConfiguration.Get() : nullptr;
  if (pmc == nullptr) {
    corLogGuardBreach();
    return MDL_NOLIMIT;
  }
  // The same factor as for the fade distances, so cut-off and fade keep their proportion at every
  // stretch.
  return pmc->mc_fMaxDistance * LargestStretch(pmi);
}

// ---- Declarations ----

void mdDeclareModelInstance() {
  // Returns at once when the instance is already declared. The three calls after it declare what
  // the classes below build on, so they come first.
  if (mdIsDeclared(CModelInstance::md_pdtDataType)) return;
  mdDeclareAnimQueueImp();
  mdDeclareAnimHost();
  mdDeclareModelMutator();
  MD_BEGIN_CLASS(CModelAnimQueue, "CModelAnimQueue", 2, "CAnimQueue", 0);
  // A back-pointer, not data of its own: RelinkParts sets it again after a read or a copy.
  MD_MEMBER(maq_pmiModel, "CModelInstance*", "", "2", SMF_TEMPORARY);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModelEnvelopeProvider, "CModelEnvelopeProvider", 1, "CEnvelopeProvider", 0);
  MD_MEMBER(maq_pmiModel, "CModelInstance*", "", "1", SMF_TEMPORARY);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CModelInstance, "CModelInstance", 5, "", 0);
  MD_MEMBER(mi_vStretch, "Vector3f", "Stretch", "1", 0);
  MD_MEMBER(mi_aqAnimQueue, "CModelAnimQueue", "", "2", 0);
  MD_MEMBER(mi_pmcConfiguration, "Ptr<CModelConfiguration>", "Model", "3", 0xB);
  MD_MEMBER(mi_psmlModifiers, "CShaderModifierList*", "Shader modifiers", "4", SMF_OWNED);
  // Owned, so that a copy gets a provider of its own and deleting the instance frees it.
  MD_MEMBER(mi_pmepEnvProvider, "CModelEnvelopeProvider*", "", "5", SMF_OWNED);
  MD_MEMBER(mi_pmmMutator, "CModelMutator*", "", "6", SMF_OWNED);
  // Both hooks end in RelinkParts, which restores the back-pointers marked SMF_TEMPORARY above.
  // The copy hook also clears mi_pmicCache, which has no member entry here.
  MD_HOOK(MD_POSTREAD, &CModelInstance::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CModelInstance::mdPostCopy);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
