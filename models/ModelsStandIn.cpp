// Do-nothing stand-ins for the start-up calls into models, animation and destruction effects, until that code
// exists.
#include "models/ModelsStandIn.h"

#include <algorithm>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "graphics/SkinningQuery.h"
#include "materials/BakerHooks.h"
#include "models/ModelCache.h"
#include "models/ModelInstance.h"
#include "world/entities/RayQueries.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

// Deletes a holder's destruction configs, gives range-checked access to them, and answers box and
// ray collision queries on model instances. Both queries go through PlacedTriangles, which asks
// the function behind mdl_pfnCollisionTriangles for corners and moves them into the caller's
// space; while that pointer is null they find nothing. The ray query also reads the shared ray in
// ray_ray, which has to be set up beforehand. A static object fills two hooks of other folders as
// the program starts.
CDestructionHolder::~CDestructionHolder() {
  for (INDEX i = 0; i < dh_cdcConfigs.Count(); i++) {
    CDestructionConfig* pdc = dh_cdcConfigs.Pointer(i);
    if (pdc != nullptr) mdDelete(CMetaPointer(CDestructionConfig::md_pdtDataType, pdc));
  }
  // The container still holds the addresses of the deleted configs, so it is emptied before its
  // own destructor sees them.
  dh_cdcConfigs.Clear();
}

BOOL dtnIsOpenForEdit(CDestructionHolder* /*pdh*/) { return FALSE; }

void CDestructionConfig::CreateEffects(CModelRenderable* /*pmr*/, FLOAT /*f*/, Handle<CEntity> /*hen*/,
                                       const Vector3f& /*vParentVelocity*/, BOOL /*b*/) {}

SLONG mdlDestructionHolderGetCofigurationCount(CDestructionHolder* pdh) {
  if (pdh == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return pdh->dh_cdcConfigs.Count();
}

CDestructionConfig* mdlDestructionHolderGetCofiguration(CDestructionHolder* pdh, SLONG iConfig) {
  // With 3 configs, 0 to 2 pass and 3 is logged and answered with null. The result stays owned by
  // the holder, whose destructor deletes it.
  if (pdh == nullptr || iConfig < 0 || iConfig >= pdh->dh_cdcConfigs.Count()) {
    corLogGuardBreach();
    return nullptr;
  }
  return pdh->dh_cdcConfigs.Pointer(iConfig);
}

void RenderModelShadow(const Matrix34f& /*mLighting*/, FLOAT /*fDistance*/) {}

BOOL mdlGetBoneAbsolutePlacement(CModelInstance* /*pmi*/, IDENT /*idBone*/, Matrix34f& /*mResult*/) { return FALSE; }

MdlCollisionTriangleProvider mdl_pfnCollisionTriangles = nullptr;

namespace {

// The placement combined with the instance's stretch: mesh space to the caller's space.
Matrix34f StretchedPlacement(const CModelInstance* pmi, const Matrix34f& m) {
  const Vector3f& s = pmi->mi_vStretch;
  // The stretch is the right-hand factor, so it acts first, along the mesh's own axes: a stretch
  // of (2, 1, 1) takes corner (1, 0, 0) to (2, 0, 0) before the placement turns and moves it.
  return m * Matrix34f::Make(Matrix33f::Diagonal(s.x, s.y, s.z), Vector3f{0.0f, 0.0f, 0.0f});
}

BOOL Mirrors(const CModelInstance* pmi) {
  const Vector3f& s = pmi->mi_vStretch;
  // An odd number of negative axes reverses the winding: (-1, 1, 1) counts 1 and mirrors, (-1, -1,
  // 1) counts 2 and is just a half turn.
  return ((s.x < 0.0f) + (s.y < 0.0f) + (s.z < 0.0f)) % 2 == 1;
}

// The provider's triangles placed in the caller's space (corner order kept facing outward).
void PlacedTriangles(const CModelInstance* pmi, const Matrix34f& m, CStaticStackArray<Vector3f>& av) {
  if (pmi == nullptr || mdl_pfnCollisionTriangles == nullptr) {
    return;
  }
  mdl_pfnCollisionTriangles(pmi, av);
  const Matrix34f mFull = StretchedPlacement(pmi, m);
  const BOOL bMirror = Mirrors(pmi);
  for (INDEX i = 0; i + 2 < av.Count(); i += 3) {
    // All three corners are computed before the first write, since the swap for mirrored instances
    // puts them back in another order.
    const Vector3f v0 = mFull * av[i], v1 = mFull * av[i + 1], v2 = mFull * av[i + 2];
    av[i] = bMirror ? v1 : v0;
    av[i + 1] = bMirror ? v0 : v1;
    av[i + 2] = v2;
  }
}

}  // namespace

void mdlForEachCollisionTriangleNearBox(const CModelInstance* pmi, const Matrix34f& mPlacement, const Box3f& box,
                                        MdlCollisionTriangleCallback pfn, void* pvUser) {
  if (pfn == nullptr) {
    return;
  }
  CStaticStackArray<Vector3f> av;
  PlacedTriangles(pmi, mPlacement, av);
  // Slack for rounding and for flat triangles lying on the box: with box.x1 at 1, a triangle at x
  // = 1.0005 is reported and one at 1.002 is skipped.
  const FLOAT e = 0.001f;
  for (INDEX i = 0; i + 2 < av.Count(); i += 3) {
    const Vector3f& a = av[i];
    const Vector3f& b = av[i + 1];
    const Vector3f& c = av[i + 2];
    const Box3f bt{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}),
                   std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
    // Compares bounding boxes alone, so a slanted triangle can be reported without touching the
    // box.
    if (bt.x1 < box.x0 - e || bt.x0 > box.x1 + e || bt.y1 < box.y0 - e || bt.y0 > box.y1 + e ||
        bt.z1 < box.z0 - e || bt.z0 > box.z1 + e) {
      continue;
    }
    pfn(a, b, c, long(i), long(i + 1), long(i + 2), 0, nullptr, UBYTE(0x3F), pvUser);
  }
}

BOOL mdlModelCollisionCheckRay(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fRadius, CMeshRayHit& mrh) {
  CStaticStackArray<Vector3f> av;
  PlacedTriangles(pmi, mPlacement, av);
  BOOL bHit = FALSE;
  for (INDEX i = 0; i + 2 < av.Count(); i += 3) {
    const Vector3f& a = av[i];
    const Vector3f& b = av[i + 1];
    const Vector3f& c = av[i + 2];
    const Vector3f n = Normalize(Cross(b - a, c - a));
    const FLOAT fD = fRadius > 0.0f ? mthIntersectThickRayTriangle(ray_ray, a, b, c, n, fRadius)
                                    : mthIntersectRayTriangle(ray_ray, a, b, c);
    // Each accepted distance overwrites the record, so mrh ends up describing the last triangle
    // accepted and stays untouched when none is.
    if (rayUpdateHitDistanceIfValid(fD)) {
      bHit = TRUE;
      // Turned against the ray: a normal with a positive dot product points along the ray's
      // direction and is negated.
      mrh.mrh_vNormal = Dot(n, ray_ray.dir) > 0.0f ? -n : n;
      mrh.mrh_pmaMaterial = nullptr;
      mrh.mrh_iTriangle = SLONG(i / 3);
      mrh.mrh_avVtx[0] = a;
      mrh.mrh_avVtx[1] = b;
      mrh.mrh_avVtx[2] = c;
      for (INDEX k = 0; k < 3; k++) mrh.mrh_aiIdx[k] = SLONG(i + k);
    }
  }
  return bHit;
}

void mdlRenderCollisionMesh(const CModelInstance* /*pmi*/, const Matrix34f& /*mPlacement*/, ULONG /*ulColor*/) {}
void mdlRenderCollisionMeshNodes(const CModelInstance* /*pmi*/, const Matrix34f& /*mPlacement*/) {}

void mdDeclareDestructionHolder() {
  if (mdIsDeclared(CDestructionHolder::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CDestructionConfig, "CDestructionConfig", 1, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CEdtDestructionHolder, "CEdtDestructionHolder", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDestructionHolder, "CDestructionHolder", 1, "CResource", 0);
  MD_MEMBER(dh_cdcConfigs, "CDynamicContainer<CDestructionConfig>", "", "1", SMF_OWNED);
  MD_MEMBER(dh_pedhEditData, "CEdtDestructionHolder*", "", "2", 0x2100);
  MD_END_CLASS();
}
void mdDeclareDestructionData() {}
void mdDeclareDFXDistributionBox() {}
void mdDeclareDFXDistributionLine() {}
void mdDeclareDFXDistributionSphere() {}
void mdDeclareDFXDistribution() {}
void mdDeclareIKMotionHandler() {}
void mdDeclareShadowSettings() {}

// The bakers read instances' boxes through their hook (materials/BakerHooks.h) and the graphics
// report the skinning settings through its own (graphics/SkinningQuery.h).
namespace {
// Bakers without a model bake the box at the origin.
Box3f BakedModelBox(CModelInstance* pmi) {
  return pmi != nullptr ? mdlModelInstanceGetBoundingBox(pmi) : Box3f{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
}
BOOL HardwareSkinning(INDEX& ctMaxWeightsPerVertex) {
  ctMaxWeightsPerVertex = mdl_iMaxWeightsPerVertex;
  return mdl_bHardwareSkinning;
}
struct CModelsHooksFill {
  CModelsHooksFill() {
    gfx_pfnHardwareSkinning = &HardwareSkinning;
    mat_bkhBakers.bkh_pfnModelBoundingBox = &BakedModelBox;
  }
};
// Exists for its constructor, which runs during static initialisation; without this object the two
// hooks would not be filled here.
const CModelsHooksFill _mhfFill;
}  // namespace

}  // namespace DrovaneEngine
