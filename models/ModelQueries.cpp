// Model queries: placements through the precache, reads of render-mesh streams, and ray checks
// against the prepared (morphed and skinned) positions of every drawn surface.
#include "models/ModelQueries.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Profile.h"
#include "graphics/GfxSlots.h"
#include "graphics/VertexBuffer.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelPrecache.h"
#include "models/ModelRender.h"
#include "models/ModelRender_local.h"
#include "models/RenderMesh.h"
#include "models/Skeleton.h"
#include "world/entities/RayQueries.h"

namespace DrovaneEngine {

namespace {

// ---- Last-hit state of the current ray query ----
SLONG _iLastHitTriangle = -1;
// Non-owning pointers, written together with the triangle index in TestPart when a surface gives a
// nearer hit, so the five values describe the same triangle.
CRenderMeshSurface* _prmsLastHitSurface = nullptr;
CRenderMeshLOD* _prmlLastHitLOD = nullptr;
CRenderMesh* _prmLastHitMesh = nullptr;
CModelInstance* _pmiLastHitModel = nullptr;

void ClearLastHit() {
  _iLastHitTriangle = -1;
  _prmsLastHitSurface = nullptr;
  _prmlLastHitLOD = nullptr;
  _prmLastHitMesh = nullptr;
  _pmiLastHitModel = nullptr;
}

// Registered with the ray query by mdlModelCheckRay: the last hit stays readable after the check
// returns, and a later query does not find the pointers of an earlier one.
class CModelRayCleanup : public CRayCleanup {
 public:
  void Cleanup() override { ClearLastHit(); }
};
CModelRayCleanup _rcModelRay;

// The precache switches a query sets for its duration, restored also when an exception leaves.
class CQuerySwitches {
 public:
  // Construct this before changing any switch: the values present here are the ones put back.
  CQuerySwitches() : qs_bSkipHidden(mdl_bSkipHiddenChildren) {}
  ~CQuerySwitches() {
    // The tables are emptied first; the pass state is a member, so it is restored after this body.
    // References into the precache tables are dead once the scope ends, so results must be copied
    // out before.
    ResetModelData();
    mdl_bSkipHiddenChildren = qs_bSkipHidden;
  }
  // A copy would empty the tables and restore the switches a second time, possibly in the middle
  // of another query.
  CQuerySwitches(const CQuerySwitches&) = delete;
  CQuerySwitches& operator=(const CQuerySwitches&) = delete;

 private:
  CModelPassState qs_mpsPass;  // weights limit, hardware skinning, stream mask
  BOOL qs_bSkipHidden;
};

// The placement of the model that carries a precached bone: the identity for the instance
// itself, the attachment placement for an attached model.
Matrix34f CarrierPlacement(INDEX iBone) {
  // The bone index is not checked here; callers pass one that lies inside the bone table.
  const INDEX iModel = mdlPrecachedBone(iBone).iModel;
  if (iModel <= 0 || iModel >= mdlPrecachedModelCount()) return Matrix34f::Identity();
  const PrecachedModel& pm = mdlPrecachedModel(iModel);
  // The root's mPlacement includes the instance's own stretch, so the identity is returned for it
  // and its bones stay in unstretched instance space. An attached model's placement does carry its
  // stretch.
  return pm.pmccChild != nullptr ? pm.mPlacement : Matrix34f::Identity();
}

// The bone is first placed in its own model's space, then moved by the model that carries it; the
// order of the product matters.
Matrix34f BoneAbsolutePlacement(INDEX iBone) {
  Matrix34f mBone;
  CalculateBoneAbsolutePlacement(iBone, mBone);
  return CarrierPlacement(iBone) * mBone;
}

// The ray under the inverse of a placement; the ray parameter of every point is kept.
Ray3f RayInto(const Matrix34f& mPlacement, const Ray3f& ray) {
  // The direction takes just the rotation part and is not normalized again, which keeps distances
  // comparable between models. With a stretch of 2, a ray from x = -10 along (1, 0, 0) becomes one
  // from -5 along (0.5, 0, 0); the point at world x = 2 is model x = 1, and both are reached at
  // 12.
  const Matrix34f mInv = mthInvertM34f(mPlacement);
  return Ray3f{mInv * ray.pos, mInv.GetRotation() * ray.dir};
}

// Locks ct elements of a stream of the render mesh for reading; null when the path, the buffer
// or the lock is not there.
const void* LockElements(const CRenderMesh& rm, const CRenderMeshElementPath& rmep, BOOL bIndex, SLONG slFirst,
                         SLONG slBytes, SLONG& hLocked) {
  // The handle stays 0 on every failing path, so callers may pass it to UnlockElements without a
  // test.
  hLocked = 0;
  if (!rmep.IsSet()) return nullptr;
  const UBYTE ubType = rmep.rmep_ubType & RMEP_TYPEMASK;
  // The type indexes the element size table below, so it has to be in range first.
  if (ubType >= RMET_COUNT) return nullptr;
  const CStaticArray<VBufferHolder>& avb = bIndex ? rm.rm_avbIndexBuffers : rm.rm_avbVertexBuffers;
  if (rmep.rmep_ubIndex >= avb.Count()) return nullptr;
  const CVertexBuffer* pvb = avb[rmep.rmep_ubIndex].vbh_vb.Get();
  if (pvb == nullptr || pvb->GetHandle() == 0) return nullptr;
  // Computed in 64 bits so that a large offset cannot wrap before the check. With an offset of 256
  // and 12-byte elements, element 10 starts at 256 + 120 = 376.
  const SQUAD sqOffset = SQUAD(rmep.rmep_ulOffset) + SQUAD(slFirst) * _aubRenderMeshElementSize[ubType];
  if (sqOffset < 0 || sqOffset + slBytes > 0x7FFFFFFF) return nullptr;
  const SLONG h = pvb->GetHandle();
  void* pv = bIndex ? gfxLockIndexBuffer(h, GFX_READONLY, slBytes, SLONG(sqOffset))
                    : gfxLockVertexBuffer(h, GFX_READONLY, slBytes, SLONG(sqOffset));
  if (pv != nullptr) hLocked = h;
  return pv;
}

void UnlockElements(BOOL bIndex, SLONG h) {
  // 0 stands for "nothing was locked", as LockElements leaves it on failure.
  if (h == 0) return;
  if (bIndex) {
    gfxUnlockIndexBuffer(h);
  } else {
    gfxUnlockVertexBuffer(h);
  }
}

// Three floats of a vertex stream, or zeros (with a guard breach) when they cannot be read.
Vector3f ReadVertexVector(const CRenderMesh& rm, const CRenderMeshSurface& rms, const CRenderMeshElementPath& rmep,
                          SLONG iVertex) {
  // LockElements knows nothing of the surface's extent; without this check an index past it could
  // read another surface's data from the same buffer.
  if (iVertex < 0 || iVertex >= rms.rms_ctVertices) {
    corLogGuardBreach();
    return Vector3f{0.0f, 0.0f, 0.0f};
  }
  SLONG h = 0;
  const FLOAT* pf = static_cast<const FLOAT*>(LockElements(rm, rmep, FALSE, iVertex, 12, h));
  if (pf == nullptr) {
    corLogGuardBreach();
    return Vector3f{0.0f, 0.0f, 0.0f};
  }
  // Copied before the unlock, because the mapped memory may not be read afterwards.
  const Vector3f v{pf[0], pf[1], pf[2]};
  UnlockElements(FALSE, h);
  return v;
}

// Releases what a surface test locked and prepared, also when an exception leaves it.
struct CSurfaceTestScope {
  // When an exception leaves a surface half done, this finishes it before the LOD's handles are
  // dropped. On the normal path FinishSurface has already run for the last surface and simply runs
  // again.
  ~CSurfaceTestScope() {
    FinishSurface();
    ResetBufferHandles();
  }
};

// The triangles of one prepared surface against the part's ray; TRUE when one lowered the hit
// distance (the last-hit triangle is then set).
BOOL TestPreparedSurface(const Ray3f& ray) {
  // The input is the shared cursor, so LockSurfaceStreams, MorphSurface and SkinSurface must have
  // run for the same surface first.
  const ModelSurfaceCursor& c = _mdl_mscCursor;
  const Vector3f* pv = c.msc_pvCurPositions;
  if (pv == nullptr || (c.msc_pulIndices == nullptr && c.msc_puwIndices == nullptr)) {
    corLogGuardBreach();
    return FALSE;
  }
  BOOL bHit = FALSE;
  const ULONG ulVertices = ULONG(c.msc_ctVertices);
  for (INDEX t = 0; t < c.msc_ctTriangles; t++) {
    ULONG ai[3];
    for (INDEX k = 0; k < 3; k++) {
      ai[k] = c.msc_pulIndices != nullptr ? c.msc_pulIndices[t * 3 + k] : ULONG(c.msc_puwIndices[t * 3 + k]);
    }
    // An index past the surface's vertices (damaged data) drops its triangle.
    if (ai[0] >= ulVertices || ai[1] >= ulVertices || ai[2] >= ulVertices) continue;
    const FLOAT d = mthIntersectRayTriangle(ray, pv[ai[0]], pv[ai[1]], pv[ai[2]]);
    // Both bounds are strict. With a minimum of 0, a radius of 0.5 and a hit distance of 20, a
    // triangle at 12 is taken and lowers the distance to 12; one at 15 is then refused, and so is
    // a second one at exactly 12, so the first of equal hits stays.
    if (ray_fMinDistance - ray_fRayRadius < d && d < ray_fHitDistance) {
      ray_fHitDistance = d;
      _iLastHitTriangle = SLONG(t);
      bHit = TRUE;
    }
  }
  return bHit;
}

// One precached model against the ray in the precache's (world) space.
BOOL TestPart(INDEX iModel, const Ray3f& rayWorld) {
  const PrecachedModel& pm = mdlPrecachedModel(iModel);
  if (!mdlIsFiniteMatrix(pm.mPlacement)) return FALSE;
  const Ray3f ray = RayInto(pm.mPlacement, rayWorld);
  // A placement of finite numbers can still flatten an axis and have no usable inverse; the model
  // is then skipped.
  if (!mthIsFiniteV3f(ray.pos) || !mthIsFiniteV3f(ray.dir)) return FALSE;
  BOOL bHit = FALSE;
  for (INDEX l = pm.iFirstLOD; l < pm.iFirstLOD + pm.ctLODs; l++) {
    const PrecachedLOD& pl = mdlPrecachedLOD(l);
    // Declared before PrepareBufferHandles so that the handles are released even if preparing them
    // throws. It ends with each LOD.
    CSurfaceTestScope sts;
    PrepareBufferHandles(l);
    for (INDEX s = pl.iFirstSurface; s < pl.iFirstSurface + pl.ctSurfaces; s++) {
      PrecachedSurface& ps = mdlPrecachedSurface(s);
      if (ps.prmsSurface == nullptr || ps.prmsSurface->rms_bRejected) continue;
      LockSurfaceStreams(s, MDL_STREAM_INDICES | MDL_STREAM_POSITIONS | MDL_STREAM_WEIGHTS | MDL_STREAM_BONEINDICES);
      _mdl_mscCursor.msc_ctMaxBones = 0;
      // Morphs come before skinning, because skinning moves the morphed positions into the model's
      // space, where the ray already is.
      MorphSurface();
      SkinSurface();
      // TRUE means the query's distance was lowered, so overwriting the last hit here leaves the
      // nearest triangle across surfaces, LODs and models.
      if (TestPreparedSurface(ray)) {
        _prmsLastHitSurface = ps.prmsSurface;
        _prmlLastHitLOD = pl.prmlLOD;
        _prmLastHitMesh = pl.prmMesh;
        _pmiLastHitModel = pm.pmiInstance;
        bHit = TRUE;
      }
      // Releases this surface's streams before the next turn of the loop locks its own into the
      // same cursor.
      FinishSurface();
    }
  }
  for (INDEX e = pm.iFirstEditMesh; e < pm.iFirstEditMesh + pm.ctEditMeshes; e++) {
    CMesh* pmsh = mdlPrecachedEditMesh(e).pmshMesh;
    if (pmsh != nullptr && pmsh->EditMeshCheckRay(ray)) {
      // An edit mesh has no render surface, LOD or triangle to name; without the clearing, the
      // state of an earlier render-mesh hit would be reported for it.
      ClearLastHit();
      bHit = TRUE;
    }
  }
  return bHit;
}

}  // namespace

// ---- Placements ----

BOOL mdlGetBoneAbsolutePlacement(CModelInstance* pmi, IDENT idBone, Matrix34f& mResult) {
  CQuerySwitches qs;
  // The identity as placement makes the result relative to the instance's origin.
  PrecacheModelDataForBone(pmi, idBone, Matrix34f::Identity(), 0.0f);
  const INDEX iBone = FindBoneEntry(idBone);
  // Entry 0 of the bone table is no skeleton bone, so 0 counts as not found just like -1.
  if (iBone <= 0) {
    mResult = Matrix34f::Identity();
    return FALSE;
  }
  mResult = BoneAbsolutePlacement(iBone);
  return TRUE;
}

BOOL mdlGetAttachmentAbsolutePlacement(CModelInstance* pmi, IDENT idChild, Matrix34f& mResult) {
  CQuerySwitches qs;
  // Set after qs has saved the caller's value. Hidden children must enter the tables, or their
  // attachment could not be found.
  mdl_bSkipHiddenChildren = FALSE;
  const INDEX iModel = PrecacheModelDataForChild(pmi, idChild, Matrix34f::Identity(), 0.0f);
  if (iModel <= 0) return FALSE;
  mResult = mdlPrecachedModel(iModel).mPlacement;
  return TRUE;
}

void mdlGetBonesAbsPlacement(CModelInstance* pmi, CStaticStackArray<BonePlacement>& abp) {
  CQuerySwitches qs;
  // The skip switch is left as the caller set it, so with mdl_bSkipHiddenChildren at 1 the bones
  // of hidden children are not appended.
  PrecacheModelData(pmi, Matrix34f::Identity(), 0.0f);
  const INDEX ctBones = mdlPrecachedBoneCount();
  if (ctBones <= 1) return;
  // Existing entries of the caller's array are kept; the minus one leaves out bone 0.
  abp.Reserve(abp.Count() + ctBones - 1);
  for (INDEX b = 1; b < ctBones; b++) {
    const PrecachedBone& pb = mdlPrecachedBone(b);
    BonePlacement& bp = abp.Push();
    bp.bp_idBone = pb.psbBone != nullptr ? pb.psbBone->sb_idName : IDENT();
    bp.bp_mPlacement = BoneAbsolutePlacement(b);
  }
}

// ---- Geometry ----

void mdlGetTriangleIndices(const CRenderMesh& rm, const CRenderMeshSurface& rms, SLONG iTriangle, SLONG& i0,
                           SLONG& i1, SLONG& i2) {
  // Zeros are set first, so that both failing returns below leave defined values.
  i0 = i1 = i2 = 0;
  if (iTriangle < 0 || iTriangle >= rms.rms_ctTriangles) {
    corLogGuardBreach();
    return;
  }
  // Any type other than RMET_ULONG is read as 16-bit. Triangle 5 starts at index 15 and needs 6
  // bytes in 16-bit form or 12 in 32-bit form.
  const BOOL b32 = (rms.rms_rmepIndices.rmep_ubType & RMEP_TYPEMASK) == RMET_ULONG;
  SLONG h = 0;
  const void* pv = LockElements(rm, rms.rms_rmepIndices, TRUE, iTriangle * 3, b32 ? 12 : 6, h);
  if (pv == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (b32) {
    const ULONG* pul = static_cast<const ULONG*>(pv);
    i0 = SLONG(pul[0]);
    i1 = SLONG(pul[1]);
    i2 = SLONG(pul[2]);
  } else {
    const UWORD* puw = static_cast<const UWORD*>(pv);
    i0 = puw[0];
    i1 = puw[1];
    i2 = puw[2];
  }
  UnlockElements(TRUE, h);
}

Vector3f mdlGetVertexPosition(const CRenderMesh& rm, const CRenderMeshSurface& rms, SLONG iVertex) {
  return ReadVertexVector(rm, rms, rms.rms_rmepPositions, iVertex);
}

Vector3f mdlGetVertexNormal(const CRenderMesh& rm, const CRenderMeshSurface& rms, SLONG iVertex) {
  // A surface without normals is an ordinary case and returns here; passed on, it would be logged
  // as a guard breach.
  if (!rms.rms_rmepNormals.IsSet() || rms.rms_rmepNormals.rmep_ubIndex == RMEP_NOBUFFER) {
    return Vector3f{0.0f, 0.0f, 0.0f};
  }
  return ReadVertexVector(rm, rms, rms.rms_rmepNormals, iVertex);
}

namespace {
// Counts the configuration's own meshes; children are not visited, and entries without a mesh or
// render mesh add nothing.
SLONG CountOverMeshes(CModelConfiguration* pmc, FLOAT fDistance, INDEX (*pfnCount)(CRenderMesh*, FLOAT)) {
  SLONG ct = 0;
  for (INDEX i = 0; i < pmc->mc_amshMeshes.Count(); i++) {
    CMesh* pmsh = pmc->mc_amshMeshes[i].mshi_spMesh.Get();
    if (pmsh != nullptr && pmsh->msh_prmRender != nullptr) ct += pfnCount(pmsh->msh_prmRender, fDistance);
  }
  return ct;
}
}  // namespace

SLONG mdlCountVertices(CModelConfiguration* pmc, FLOAT fDistance) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return CountOverMeshes(pmc, fDistance, &mshCountVertices);
}

SLONG mdlCountTriangles(CModelConfiguration* pmc, FLOAT fDistance) {
  if (pmc == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return CountOverMeshes(pmc, fDistance, &mshCountTriangles);
}

// Positions are taken as stored, without morphs or skinning, and attached models are not visited.
void mdlModelInstanceForEachTriangle(const CModelInstance* pmi, const Matrix34f& mPlacement,
                                     ModelTriangleCallback pfn, void* pUser) {
  if (pmi == nullptr || pfn == nullptr) return;
  CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  if (pmc == nullptr || pmc->mc_amshMeshes.Count() == 0) return;
  CMesh* pmsh = pmc->mc_amshMeshes[0].mshi_spMesh.Get();
  CRenderMesh* prm = pmsh != nullptr ? pmsh->msh_prmRender : nullptr;
  if (prm == nullptr || prm->rm_aMeshLODs.Count() == 0) {
    conOutputOnce(CMT_WARNING, "Model \"%1\" has no LODs!\n", pmc->GetStorageFileName());
    return;
  }
  const Vector3f& vS = pmi->mi_vStretch;
  const Matrix34f mT = mdlStretchColumns(mPlacement, vS);
  // TRUE for an odd number of negative axes: (-1, 1, 1) mirrors, (-1, -1, 1) is a plain rotation
  // and does not, (-1, -1, -1) mirrors again.
  const BOOL bMirrored = (vS.x < 0.0f) != ((vS.y < 0.0f) != (vS.z < 0.0f));
  CRenderMeshLOD& rml = prm->rm_aMeshLODs[0];
  for (INDEX sec = 0; sec < rml.rml_armsecSections.Count(); sec++) {
    CRenderMeshSection& rmsec = rml.rml_armsecSections[sec];
    for (INDEX s = 0; s < rmsec.rmsec_amsrfSurfaces.Count(); s++) {
      const CRenderMeshSurface& rms = rmsec.rmsec_amsrfSurfaces[s];
      const INDEX ctV = rms.rms_ctVertices, ctT = rms.rms_ctTriangles;
      if (ctV <= 0 || ctT <= 0 || rms.rms_bRejected) continue;
      // The stream is read below as packed Vector3f of 12 bytes, which fits no other element type.
      if ((rms.rms_rmepPositions.rmep_ubType & RMEP_TYPEMASK) != RMET_FLOAT3) {
        corLogGuardBreach();
        continue;
      }
      const UBYTE ubIndexType = rms.rms_rmepIndices.rmep_ubType & RMEP_TYPEMASK;
      const BOOL b32 = ubIndexType == RMET_ULONG;
      SLONG hPos = 0, hIdx = 0;
      const Vector3f* pv = static_cast<const Vector3f*>(
          LockElements(*prm, rms.rms_rmepPositions, FALSE, 0, SLONG(SQUAD(ctV) * 12), hPos));
      const void* pi = LockElements(*prm, rms.rms_rmepIndices, TRUE, 0, SLONG(SQUAD(ctT) * 3 * (b32 ? 4 : 2)), hIdx);
      // Stands before the null check so that a surface with just one successful lock releases it
      // on continue. It also covers an exception from the callback.
      struct CUnlock {
        SLONG h1, h2;
        ~CUnlock() {
          UnlockElements(FALSE, h1);
          UnlockElements(TRUE, h2);
        }
      } ul{hPos, hIdx};
      if (pv == nullptr || pi == nullptr) {
        corLogGuardBreach();
        continue;
      }
      // The callback runs while both buffers are locked, so it should not touch them.
      for (INDEX t = 0; t < ctT; t++) {
        ULONG ai[3];
        for (INDEX k = 0; k < 3; k++) {
          ai[k] = b32 ? static_cast<const ULONG*>(pi)[t * 3 + k] : ULONG(static_cast<const UWORD*>(pi)[t * 3 + k]);
        }
        if (ai[0] >= ULONG(ctV) || ai[1] >= ULONG(ctV) || ai[2] >= ULONG(ctV)) continue;
        const Vector3f v0 = mT * pv[ai[0]];
        const Vector3f v1 = mT * pv[ai[1]];
        const Vector3f v2 = mT * pv[ai[2]];
        if (bMirrored) {
          pfn(v0, v2, v1, pUser);
        } else {
          pfn(v0, v1, v2, pUser);
        }
      }
    }
  }
}

// ---- Ray checks ----

BOOL mdlModelCheckRay(CModelInstance* pmi, const Matrix34f& mPlacement, BOOL bForce) {
  if (pmi == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  CModelConfiguration* pmc = pmi->mi_pmcConfiguration.Get();
  if (pmc == nullptr) return FALSE;
  const Vector3f& vS = pmi->mi_vStretch;
  const Ray3f rayWorld = rayGetRay();
  // A placement, stretch or ray that is not finite, or a flattening stretch, cannot be hit.
  if (!mdlIsFiniteMatrix(mPlacement) || !mthIsFiniteV3f(vS) || vS.x == 0.0f || vS.y == 0.0f || vS.z == 0.0f ||
      !mthIsFiniteV3f(rayWorld.pos) || !mthIsFiniteV3f(rayWorld.dir)) {
    return FALSE;
  }
  const Ray3f rayModel = RayInto(mdlStretchColumns(mPlacement, vS), rayWorld);
  // Registered before the box can end the check and before TestPart can set any last-hit state.
  rayAddCleanup(&_rcModelRay);
  const Box1f boxHit = mthIntersectRayBox(rayModel, pmc->mc_boxBoundingBox);
  // An inverted interval means the ray misses the box; an entry beyond the current hit, say 30
  // against 20, cannot improve it. mdlModelConfigurationRecalculateBoundingBox builds the box
  // without the children, so bForce lets a ray reach attached models outside it.
  if (!bForce && (boxHit.x0 > boxHit.x1 || boxHit.x0 > ray_fHitDistance)) return FALSE;

  CProfileSample prs("mdlModelCheckRay()");
  CQuerySwitches qs;
  mdl_ctWeightsLimit = 1;
  // The triangle test reads skinned positions from memory, so skinning has to run on the CPU.
  mdl_bUseHardwareSkinning = FALSE;
  mdl_ulStreamMask = 0xFFFFFFFFu;
  PrecacheModelData(pmi, mPlacement, 0.0f);
  // Needs the links and bones gathered just above, and must precede the SkinSurface calls in
  // TestPart.
  PrepareLinkMatrices();
  BOOL bHit = FALSE;
  // Entry 0 holds the placement of the call and has no meshes; the root model is entry 1.
  for (INDEX m = 1; m < mdlPrecachedModelCount(); m++) {
    if (TestPart(m, rayWorld)) bHit = TRUE;
  }
  // With render meshes missing and nothing else to test, a cube from -1 to 1 in model space stands
  // in. Such a hit lowers the distance but names no triangle.
  if (mdlPrecachedMissingRenderMeshes() > 0 && mdlPrecachedLODCount() == 0 && mdlPrecachedEditMeshCount() == 0) {
    const Box1f boxUnit = mthIntersectRayBox(rayModel, Box3f{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f});
    const FLOAT d = boxUnit.x0;
    if (!boxUnit.IsEmpty() && ray_fMinDistance - ray_fRayRadius < d && d < ray_fHitDistance) {
      ray_fHitDistance = d;
      bHit = TRUE;
    }
  }
  return bHit;
}

// The index counts within mdlGetLastHitSurface, so it can be passed to mdlGetTriangleIndices with
// that surface and mdlGetLastHitMesh.
SLONG mdlGetLastHitTriangle() { return _iLastHitTriangle; }
CRenderMeshSurface* mdlGetLastHitSurface() { return _prmsLastHitSurface; }
CRenderMeshLOD* mdlGetLastHitMeshLOD() { return _prmlLastHitLOD; }
CRenderMesh* mdlGetLastHitMesh() { return _prmLastHitMesh; }
CModelInstance* mdlGetLastHitModel() { return _pmiLastHitModel; }

}  // namespace DrovaneEngine
