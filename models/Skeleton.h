// Skeletons ("*.skl"): levels of detail of bones linked to their parents by name, each with a
// lookup table of its bones sorted by name, and the editing kit the editor hands in.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// About which axes inverse kinematics may turn a bone.
enum SkeletonBoneIKFlags : ULONG { SIKF_HEADING = 1, SIKF_PITCH = 2, SIKF_BANKING = 4 };

// The single-precision pi of the default rotation limits.
constexpr FLOAT SKL_PI = 3.1415927f;

struct SkeletonBone {
  MD_DECLARE_CLASS(SkeletonBone)
 public:
  SkeletonBone();
  IDENT sb_idName;
  IDENT sb_idParent;  // invalid for a root
  FLOAT sb_fLength = 1.0f;
  Vector3f sb_vMinLimit{-SKL_PI, -SKL_PI, -SKL_PI};  // radians per axis
  Vector3f sb_vMaxLimit{SKL_PI, SKL_PI, SKL_PI};
  ULONG sb_ulIKFlags = 0;  // SkeletonBoneIKFlags
  FLOAT sb_fOffsetLength = 0.0f;
  QuatVect sb_qvRelPlacement = QuatVect::Identity();           // relative to the parent bone
  Matrix34f sb_mInvAbsPlacement = Matrix34f::Identity();        // inverse bind-pose placement
};

struct BoneLookup {
  MD_DECLARE_CLASS(BoneLookup)
 public:
  IDENT bl_idBoneName;
  INDEX bl_iBoneIndex = -1;  // index into the LOD's slod_asbBones
};

class CSkeletonLOD {
  MD_DECLARE_CLASS(CSkeletonLOD)
 public:
  CSkeletonLOD();
  FLOAT slod_fMaxDistance = 1000000.0f;  // the LOD serves distances below this
  EPlatform slod_plaPlatform = PLA_ALL;  // platforms on which it survives finalisation
  CStaticStackArray<SkeletonBone> slod_asbBones;
  CStaticArray<BoneLookup> slod_ablBoneLookupTable;  // temporary: rebuilt after read and copy
};

// The editor's edit object of a skeleton; the engine only stores and passes it.
class CEditSkeleton : public CObject {
  MD_DECLARE_CLASS(CEditSkeleton)
};

class CSkeleton : public CResource {
  MD_DECLARE_CLASS(CSkeleton)
 public:
  ~CSkeleton() override;
  CStaticArray<CSkeletonLOD> skl_aslodSkeletonLODs;
  CEditSkeleton* skl_pesEdit = nullptr;  // the kit's edit object, or null

  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  void mdPostRead();
  void mdPostCopy();
};

// Implemented by the editor; slot 0 is never called by the engine.
class ISkeletonEditingKit {
 public:
  virtual ~ISkeletonEditingKit() = default;
  virtual CEditSkeleton* CreateEditSkeleton(CSkeleton& skl) = 0;
  virtual void DeleteEditSkeleton(CEditSkeleton* pes) = 0;
  virtual void EnableEditMode(CEditSkeleton* pes) = 0;
  virtual void DisableEditMode(CEditSkeleton* pes) = 0;
  virtual BOOL IsOpenForEdit(CEditSkeleton* pes) = 0;
};

CSkeleton* sklCreateSkeleton();
INDEX sklGetSkeletonLODCount(const CSkeleton* pskl);
CSkeletonLOD* sklGetSkeletonLOD(CSkeleton* pskl, SLONG iLOD);
// The LOD with the smallest max distance above the distance (the later one of equals), or -1.
INDEX sklFindSkeletonLOD(const CSkeleton* pskl, FLOAT fDistance);
FLOAT sklGetSkeletonLODMaxDistance(const CSkeletonLOD* pslod);
INDEX sklGetBoneCount(const CSkeletonLOD* pslod);
SkeletonBone* sklGetBone(CSkeletonLOD* pslod, SLONG iBone);
SkeletonBone* sklFindBone(CSkeletonLOD* pslod, IDENT idName);
SkeletonBone* sklGetRootBone(CSkeletonLOD* pslod);
CDynamicContainer<SkeletonBone> sklEnumerateChildBones(CSkeletonLOD* pslod, IDENT idParent);
IDENT sklGetBoneName(const SkeletonBone* psb);
IDENT sklGetBoneParent(const SkeletonBone* psb);
FLOAT sklGetBoneLength(const SkeletonBone* psb);
Vector3f sklGetBoneMinLimits(const SkeletonBone* psb);
Vector3f sklGetBoneMaxLimits(const SkeletonBone* psb);
ULONG sklGetBoneIKFlags(const SkeletonBone* psb);
QuatVect sklGetBoneRelativePlacement(const SkeletonBone* psb);
void sklUpdateLookupTable(CSkeleton* pskl);
void sklAssignEditingKit(ISkeletonEditingKit* pkit);
void sklEnableEditMode(CSkeleton& skl);
void sklDisableEditMode(CSkeleton& skl);
BOOL sklIsOpenForEdit(const CSkeleton& skl);
CEditSkeleton* sklGetEditSkeleton(CSkeleton& skl);

// Makes skeletons browsable (group "Application", level 11).
extern CService _svc_Skeleton;

}  // namespace DrovaneEngine
