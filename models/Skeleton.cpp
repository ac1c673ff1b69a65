// Skeletons: bone access with neutral answers on misuse, LOD choice by distance, the sorted
// lookup tables, per-platform finalisation, the editing-kit forwarding and the service.
#include "models/Skeleton.h"

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// Keeps skeletons usable after loading and answers lookups on them. A read or a copy ends in
// sklUpdateLookupTable, which derives each LOD's name table from its bones; code that later adds,
// reorders or renames bones has to call it again. Callers choose a LOD by distance, fetch it by
// index and pass it to the bone functions, which hand out pointers into the LOD's own array. Edit
// mode goes through one shared kit pointer, which must be assigned before a skeleton is opened and
// still be set when its edit object is to be deleted.
ISkeletonEditingKit* _pkitSkeleton = nullptr;  // not owned; null until the host assigns one

void ResetSkeletonKit() { _pkitSkeleton = nullptr; }
CResetHook _rhSkeletonKit(&ResetSkeletonKit);

// The single-precision value nearest to 3.0e38: no limit.
constexpr FLOAT SKL_NOLIMIT = 3.0e38f;

// Compares instead of subtracting, because a difference of unsigned words can have the wrong sign
// as an int: 0xFFFFFFFF minus 1 would read as -2 and sort the largest identifier first.
int CompareLookupRows(const void* pv0, const void* pv1) {
  const ULONG ul0 = static_cast<const BoneLookup*>(pv0)->bl_idBoneName.id_ulValue;
  const ULONG ul1 = static_cast<const BoneLookup*>(pv1)->bl_idBoneName.id_ulValue;
  return ul0 < ul1 ? -1 : (ul0 > ul1 ? 1 : 0);
}

}  // namespace

// Bones left with this default share one name, and sklFindBone then returns the first of them.
SkeletonBone::SkeletonBone() : sb_idName(strConvertStringToID("Unnamed")) {}

CSkeletonLOD::CSkeletonLOD() { slod_asbBones.SetAllocationStep(16); }

CSkeleton::~CSkeleton() {
  // Only the kit can delete what it created. Either pointer may be null: no kit is assigned
  // outside an editor, and a skeleton never opened for editing has no edit object.
  if (_pkitSkeleton != nullptr && skl_pesEdit != nullptr) {
    _pkitSkeleton->DeleteEditSkeleton(skl_pesEdit);
  }
  skl_pesEdit = nullptr;
}

void CSkeleton::mdPostRead() { sklUpdateLookupTable(this); }
void CSkeleton::mdPostCopy() { sklUpdateLookupTable(this); }

void CSkeleton::Finalize(EPlatform ePlatform, const char* /*strFileName*/) {
  // Runs backwards so that a removal shifts only LODs already checked. With masks PC, console, PC
  // and platform PC, index 2 stays, index 1 goes, old index 2 moves to 1, and index 0 is checked
  // last.
  for (INDEX i = skl_aslodSkeletonLODs.Count() - 1; i >= 0; i--) {
    if ((ULONG(skl_aslodSkeletonLODs[i].slod_plaPlatform) & ULONG(ePlatform)) != 0) continue;
    // The later LODs move down one place, keeping their order, and the array shrinks by one.
    const INDEX ct = skl_aslodSkeletonLODs.Count();
    CStaticArray<CSkeletonLOD> aslodKept;
    // When the last remaining LOD is dropped this size is 0 and the skeleton ends up without LODs,
    // so sklFindSkeletonLOD answers -1.
    aslodKept.New(ct - 1);
    for (INDEX j = 0, k = 0; j < ct; j++) {
      if (j == i) continue;
      // The lookup table travels with its LOD and stays valid, as its rows index bones within that
      // same LOD.
      aslodKept[k++] = skl_aslodSkeletonLODs[j];
    }
    skl_aslodSkeletonLODs = std::move(aslodKept);
  }
}

CSkeleton* sklCreateSkeleton() {
  return static_cast<CSkeleton*>(mdNew(CSkeleton::md_pdtDataType).mp_pObject);
}

INDEX sklGetSkeletonLODCount(const CSkeleton* pskl) {
  if (pskl == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return pskl->skl_aslodSkeletonLODs.Count();
}

CSkeletonLOD* sklGetSkeletonLOD(CSkeleton* pskl, SLONG iLOD) {
  if (pskl == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  // The -1 that sklFindSkeletonLOD gives for no match lands here too: it is logged and answered
  // with null.
  if (iLOD < 0 || iLOD >= pskl->skl_aslodSkeletonLODs.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return &pskl->skl_aslodSkeletonLODs[iLOD];
}

// Needs a non-null skeleton. With max distances 10, 50, 50, distance 20 gives index 2, distance 10
// also gives 2 because the limit itself is excluded, and distance 60 gives -1. The LODs need not
// be sorted.
INDEX sklFindSkeletonLOD(const CSkeleton* pskl, FLOAT fDistance) {
  INDEX iResult = -1;
  // Starting at the no-limit value still admits a LOD whose max distance is exactly that, thanks
  // to "<="; a larger one, infinity included, is never chosen.
  FLOAT fBest = SKL_NOLIMIT;
  for (INDEX i = 0; i < pskl->skl_aslodSkeletonLODs.Count(); i++) {
    const FLOAT fMax = pskl->skl_aslodSkeletonLODs[i].slod_fMaxDistance;
    // "<=" lets the later of two equal LODs win; comparisons with NaN never qualify.
    if (fDistance < fMax && fMax <= fBest) {
      iResult = i;
      fBest = fMax;
    }
  }
  return iResult;
}

FLOAT sklGetSkeletonLODMaxDistance(const CSkeletonLOD* pslod) {
  if (pslod == nullptr) {
    corLogGuardBreach();
    return -1.0f;
  }
  return pslod->slod_fMaxDistance;
}

INDEX sklGetBoneCount(const CSkeletonLOD* pslod) {
  if (pslod == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return pslod->slod_asbBones.Count();
}

SkeletonBone* sklGetBone(CSkeletonLOD* pslod, SLONG iBone) {
  if (pslod == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  if (iBone < 0 || iBone >= pslod->slod_asbBones.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return &pslod->slod_asbBones[iBone];
}

// Scans the bones, not the lookup table, so it works even before the table is rebuilt. An unknown
// name is an ordinary answer and returns null without logging.
SkeletonBone* sklFindBone(CSkeletonLOD* pslod, IDENT idName) {
  if (pslod == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  for (INDEX i = 0; i < pslod->slod_asbBones.Count(); i++) {
    if (pslod->slod_asbBones[i].sb_idName == idName) return &pslod->slod_asbBones[i];
  }
  return nullptr;
}

// With several roots, the first in array order wins; sklEnumerateChildBones with the invalid
// identifier returns them all.
SkeletonBone* sklGetRootBone(CSkeletonLOD* pslod) {
  if (pslod == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  for (INDEX i = 0; i < pslod->slod_asbBones.Count(); i++) {
    if (pslod->slod_asbBones[i].sb_idParent == _st_idInvalid) return &pslod->slod_asbBones[i];
  }
  return nullptr;
}

// Collects direct children only, as pointers into the LOD's array, so the result must not outlive
// the LOD or a change to its bones.
CDynamicContainer<SkeletonBone> sklEnumerateChildBones(CSkeletonLOD* pslod, IDENT idParent) {
  CDynamicContainer<SkeletonBone> csb;
  if (pslod == nullptr) {
    corLogGuardBreach();
    return csb;
  }
  for (INDEX i = 0; i < pslod->slod_asbBones.Count(); i++) {
    if (pslod->slod_asbBones[i].sb_idParent == idParent) csb.Add(&pslod->slod_asbBones[i]);
  }
  return csb;
}

IDENT sklGetBoneName(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return _st_idInvalid;
  }
  return psb->sb_idName;
}

IDENT sklGetBoneParent(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return _st_idInvalid;
  }
  return psb->sb_idParent;
}

FLOAT sklGetBoneLength(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return 1.0f;
  }
  return psb->sb_fLength;
}

// Null gives zero here and for the maximum, an empty range, unlike the -pi to pi of a new bone.
Vector3f sklGetBoneMinLimits(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return {0.0f, 0.0f, 0.0f};
  }
  return psb->sb_vMinLimit;
}

Vector3f sklGetBoneMaxLimits(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return {0.0f, 0.0f, 0.0f};
  }
  return psb->sb_vMaxLimit;
}

ULONG sklGetBoneIKFlags(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return psb->sb_ulIKFlags;
}

QuatVect sklGetBoneRelativePlacement(const SkeletonBone* psb) {
  if (psb == nullptr) {
    corLogGuardBreach();
    return QuatVect::Identity();
  }
  return psb->sb_qvRelPlacement;
}

void sklUpdateLookupTable(CSkeleton* pskl) {
  if (pskl == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX iLOD = 0; iLOD < pskl->skl_aslodSkeletonLODs.Count(); iLOD++) {
    CSkeletonLOD& slod = pskl->skl_aslodSkeletonLODs[iLOD];
    // Cleared before the empty check, so a LOD that has lost all its bones keeps no old rows.
    slod.slod_ablBoneLookupTable.Clear();
    const INDEX ctBones = slod.slod_asbBones.Count();
    if (ctBones == 0) continue;
    slod.slod_ablBoneLookupTable.New(ctBones);
    for (INDEX i = 0; i < ctBones; i++) {
      slod.slod_ablBoneLookupTable[i].bl_idBoneName = slod.slod_asbBones[i].sb_idName;
      // Records the position before sorting moves the rows: bones with identifiers 30, 10, 20 end
      // as rows (10, 1), (20, 2), (30, 0).
      slod.slod_ablBoneLookupTable[i].bl_iBoneIndex = i;
    }
    // The order of the animation evaluation's merge: identifier words as unsigned values.
    srtQuickSort(slod.slod_ablBoneLookupTable.sa_Array, ctBones, INDEX(sizeof(BoneLookup)), &CompareLookupRows);
  }
}

void sklAssignEditingKit(ISkeletonEditingKit* pkit) { _pkitSkeleton = pkit; }

void sklEnableEditMode(CSkeleton& skl) {
  if (_pkitSkeleton == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Created on first use and kept when edit mode is disabled, so enabling again reuses the same
  // edit object.
  if (skl.skl_pesEdit == nullptr) skl.skl_pesEdit = _pkitSkeleton->CreateEditSkeleton(skl);
  _pkitSkeleton->EnableEditMode(skl.skl_pesEdit);
}

void sklDisableEditMode(CSkeleton& skl) {
  if (_pkitSkeleton == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (skl.skl_pesEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pkitSkeleton->DisableEditMode(skl.skl_pesEdit);
}

// A plain query: a missing kit or edit object means not open, and nothing is logged.
BOOL sklIsOpenForEdit(const CSkeleton& skl) {
  return skl.skl_pesEdit != nullptr && _pkitSkeleton != nullptr &&
         _pkitSkeleton->IsOpenForEdit(skl.skl_pesEdit) != 0;
}

CEditSkeleton* sklGetEditSkeleton(CSkeleton& skl) { return skl.skl_pesEdit; }

// ---- The service ----

namespace {

void StartSkeletonService() { rscRegisterBrowseInfo("CSkeleton", "Skeleton", "*.skl", "CSkeleton", "Skeleton"); }
// Must pass the same five strings as the start function; change both together.
void StopSkeletonService() { rscUnregisterBrowseInfo("CSkeleton", "Skeleton", "*.skl", "CSkeleton", "Skeleton"); }

}  // namespace

CService _svc_Skeleton("Skeleton", "Application", 11, &StartSkeletonService, &StopSkeletonService, SST_AUTOMATIC,
                       100);

// ---- Declarations ----

void mdDeclareSkeleton() {
  // Makes repeated calls harmless. The enumerations and the service are looked up by name for the
  // same reason, since each may already be declared.
  if (mdIsDeclared(CSkeleton::md_pdtDataType)) return;
  if (mdFindByName("EPlatform") == nullptr) {
    MD_ENUM("EPlatform", MD_FLAGSET,
            {{PLA_PC, "PLA_PC", "PC"}, {PLA_CONSOLE, "PLA_CONSOLE", "Console"}, {PLA_HANDHELD, "PLA_HANDHELD", "Handheld"}});
  }
  if (mdFindByName("SkeletonBoneIKFlags") == nullptr) {
    MD_ENUM("SkeletonBoneIKFlags", MD_FLAGSET,
            {{SIKF_HEADING, "SIKF_HEADING", ""}, {SIKF_PITCH, "SIKF_PITCH", ""}, {SIKF_BANKING, "SIKF_BANKING", ""}});
  }
  // Classes are declared before those whose members name them: bone and lookup row, then the LOD,
  // then the edit object, then the skeleton.
  MD_BEGIN_CLASS(SkeletonBone, "SkeletonBone", 3, "", 0);
  MD_MEMBER(sb_idName, "IDENT", "", "1", 0);
  MD_MEMBER(sb_idParent, "IDENT", "", "2", 0);
  MD_MEMBER(sb_fLength, "FLOAT", "", "3", 0);
  MD_MEMBER(sb_vMinLimit, "Vector3f", "", "7", 0);
  MD_MEMBER(sb_vMaxLimit, "Vector3f", "", "8", 0);
  MD_MEMBER(sb_ulIKFlags, "SkeletonBoneIKFlags", "", "9", 0);
  MD_MEMBER(sb_fOffsetLength, "FLOAT", "", "6", 0);
  MD_MEMBER(sb_qvRelPlacement, "QuatVect", "", "4", 0);
  MD_MEMBER(sb_mInvAbsPlacement, "Matrix34f", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(BoneLookup, "BoneLookup", 1, "", 0);
  MD_MEMBER(bl_idBoneName, "IDENT", "", "1", 0);
  MD_MEMBER(bl_iBoneIndex, "INDEX", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSkeletonLOD, "CSkeletonLOD", 3, "", 0);
  MD_MEMBER(slod_fMaxDistance, "FLOAT", "", "1", 0);
  MD_MEMBER(slod_plaPlatform, "EPlatform", "", "4", 0);
  MD_MEMBER(slod_asbBones, "CStaticStackArray<SkeletonBone>", "Bones", "2", 0);
  // Marked temporary because the table is derived from the bones; the post-read and post-copy
  // hooks of CSkeleton rebuild it.
  MD_MEMBER(slod_ablBoneLookupTable, "CStaticArray<BoneLookup>", "", "3", SMF_TEMPORARY);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEditSkeleton, "CEditSkeleton", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSkeleton, "CSkeleton", 1, "CResource", 0);
  MD_MEMBER(skl_aslodSkeletonLODs, "CStaticArray<CSkeletonLOD>", "LODs", "1", 0);
  MD_MEMBER(skl_pesEdit, "CEditSkeleton*", "", "2", SMF_OWNED | SMF_EDIT);
  MD_HOOK(MD_POSTREAD, &CSkeleton::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CSkeleton::mdPostCopy);
  MD_END_CLASS();
  if (mdFindDataByName("_svc_Skeleton") == nullptr) MD_SERVICE(_svc_Skeleton);
}

}  // namespace DrovaneEngine
