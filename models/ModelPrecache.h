// The model precache: a model instance and every model attached to it flattened into tables of
// models, mesh LODs, edit meshes, surfaces, bones, weight links and morphs, with the evaluated
// skinning matrices (through the instance cache) and the placement of every model. Drawing,
// CPU skinning, the skeleton overlay and the model queries read these tables. One precache at a
// time, on the thread that renders: built by one of the Precache operations, emptied by
// ResetModelData.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CMesh;
class CModelConfigChild;
class CModelInstance;
class CModelInstanceCache;
class CRenderMesh;
class CShaderPreset;
class CSkeletonLOD;
struct BoneLookup;
struct CRenderMeshLOD;
struct CRenderMeshSurface;
struct CSurfaceMorphMap;
struct SkeletonBone;

// One model of the hierarchy; entry 0 holds the placement of the call.
struct PrecachedModel {
  INDEX iParentBone = -1;   // global bone it hangs on; 0 on its parent model or for the root
  INDEX iParentModel = -1;  // 0 for the root model
  INDEX iFirstLOD = -1, ctLODs = 0;
  INDEX iFirstEditMesh = -1, ctEditMeshes = 0;
  INDEX iFirstBone = 0, ctBones = 1;
  BOOL bAnimated = FALSE;  // something played in its last evaluation
  Matrix34f mPlacement = Matrix34f::Identity();  // absolute, stretch included
  CModelInstance* pmiInstance = nullptr;
  CModelConfigChild* pmccChild = nullptr;  // null for the root
  CSkeletonLOD* pslodSkeleton = nullptr;   // null without a skeleton
  INDEX ctBoneLookups = 0;
  const BoneLookup* pblBoneLookups = nullptr;  // sorted by name; into the LOD or the chain's subset
};

// One mesh to draw at the LOD chosen for the distance.
struct PrecachedLOD {
  INDEX iModel = 0;
  INDEX iFirstSurface = 0, ctSurfaces = 0;
  FLOAT fFade = 1.0f;  // 0..1
  CRenderMesh* prmMesh = nullptr;
  CRenderMeshLOD* prmlLOD = nullptr;
};

// One mesh open for editing, drawn by the editor's kit.
struct PrecachedEditMesh {
  INDEX iModel = 0;
  FLOAT fDistance = 0.0f;
  CMesh* pmshMesh = nullptr;
};

struct PrecachedSurface {
  INDEX iLOD = 0;
  INDEX iFirstLink = 0, ctLinks = 0;
  INDEX iFirstMorph = 0, ctMorphs = 0;
  BOOL bMorphed = FALSE;  // a morph reached strength 0.001
  CRenderMeshSurface* prmsSurface = nullptr;
  CShaderPreset* pmtrMaterial = nullptr;  // chosen at gathering (mesh modifiers applied)
};

struct PrecachedBone {
  INDEX iModel = 0;
  INDEX iParent = -1;  // global index; -1 for none
  Quaternion4f qRot = Quaternion4f::Identity();
  Vector3f vPos{0.0f, 0.0f, 0.0f};
  SkeletonBone* psbBone = nullptr;  // null for bone 0
};

// One weight map of a surface, bound to the first bone of its name anywhere in the hierarchy.
struct PrecachedWeightLink {
  INDEX iSurface = 0;
  INDEX iBone = -1;  // -1: no bone of that name (the identity is used)
};

struct PrecachedMorph {
  IDENT idName;
  FLOAT fStrength = 0.0f;  // 0 until evaluated
  CSurfaceMorphMap* psmmMap = nullptr;
};

// ---- Switches set by callers (not declared) ----
extern BOOL mdl_bSkipHiddenChildren;  // 1: hidden children and children without configuration are left out
extern FLOAT mdl_fForcedFadeLength;   // >= 0: replaces every mesh's fade length for one precache
extern FLOAT mdl_fForcedCullDistance;  // >= 0: caps every mesh's cull distance for one precache
extern FLOAT mdl_fForcedFadeDistance;  // >= 0: culls and fades at this distance instead of the call's

void mdlForceMeshFadeLength(FLOAT fLength);
void mdlForceMeshCullDistance(FLOAT fDistance);

// The placement with its rotation's columns scaled by the stretch of each axis: model space to
// the placement's space.
Matrix34f mdlStretchColumns(const Matrix34f& m, const Vector3f& vStretch);
// TRUE when all twelve numbers of the placement are finite.
BOOL mdlIsFiniteMatrix(const Matrix34f& m);

// ---- Building and emptying ----
// The whole precache of an instance at a placement and a distance.
void PrecacheModelData(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fDistance);
// The precache for placing one bone: only the bones on its chain to the root are evaluated
// (into the dummy cache entry) unless the instance's cache entry is still valid.
void PrecacheModelDataForBone(CModelInstance* pmi, IDENT idBone, const Matrix34f& mPlacement, FLOAT fDistance);
// The same for the model attached through the child record of that name: its index, or -1
// (nothing evaluated) when no model came through such a child.
INDEX PrecacheModelDataForChild(CModelInstance* pmi, IDENT idChild, const Matrix34f& mPlacement, FLOAT fDistance);
// Per weight link the skinning matrix of its bone, or the identity.
void PrepareLinkMatrices();
// The bone's placement in its model's space; the identity for bone 0 or an index outside the table.
void CalculateBoneAbsolutePlacement(INDEX iBone, Matrix34f& mResult);
INDEX FindBoneEntry(IDENT idBone);
INDEX FindChildModelEntry(IDENT idChild);
// Empties every table (memory kept), clears the forced fade length and cull distance and
// forgets the cache entry.
void ResetModelData();

// ---- Reading the tables ----
INDEX mdlPrecachedModelCount();
INDEX mdlPrecachedLODCount();
INDEX mdlPrecachedEditMeshCount();
INDEX mdlPrecachedSurfaceCount();
INDEX mdlPrecachedBoneCount();
INDEX mdlPrecachedLinkCount();
INDEX mdlPrecachedMorphCount();
// Meshes of the gathering that had no render mesh.
INDEX mdlPrecachedMissingRenderMeshes();
PrecachedModel& mdlPrecachedModel(INDEX i);
PrecachedLOD& mdlPrecachedLOD(INDEX i);
PrecachedEditMesh& mdlPrecachedEditMesh(INDEX i);
PrecachedSurface& mdlPrecachedSurface(INDEX i);
PrecachedBone& mdlPrecachedBone(INDEX i);
PrecachedWeightLink& mdlPrecachedLink(INDEX i);
PrecachedMorph& mdlPrecachedMorph(INDEX i);
// The link matrices of PrepareLinkMatrices (one per weight link; a surface's are consecutive).
const Matrix34f* mdlPrecachedLinkMatrices();
// The cache entry the bone matrices live in; null outside a precache.
CModelInstanceCache* mdlPrecachedCacheEntry();
// The skinning matrix of a bone (mesh space to its model's space); the identity outside.
Matrix34f mdlPrecachedBoneMatrix(INDEX iBone);
// Evaluations run by the precache since the library loaded (for tests and benchmarks).
ULONG mdlPrecacheEvaluationCount();

}  // namespace DrovaneEngine
