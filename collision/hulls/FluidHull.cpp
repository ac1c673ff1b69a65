// The fluid hull and its template, the submerged volumes of spheres, boxes and prisms, and the
// buoyancy, damping and notification of the primitive-fluid interaction.
#include "collision/hulls/FluidHull.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/CollisionQueries.h"
#include "collision/PhysicsHooks.h"
#include "collision/colliders/NarrowGeometry.h"
#include "collision/hulls/PrimitiveHull.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Graphics.h"
#include "graphics/Shape.h"
#include "startup/Benchmark.h"
#include "world/entities/Entity.h"
#include "world/entities/RayQueries.h"
#include "world/entities/World.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT CLD_PI = 3.1415927f;
// The step the damping factor is computed for when no simulation runs (it is then not applied).
constexpr FLOAT CLD_DAMPING_STEP_WITHOUT_SIMULATION = 0.02f;
// The octagon around a prism's circle: its side over the diameter, and its area over the side
// squared (2 (1 + sqrt 2)), as the reference volume has always been computed.
constexpr FLOAT CLD_OCTAGON_SIDE = 0.4142159f;
constexpr FLOAT CLD_OCTAGON_AREA = 4.8284f;
// 1 / cos(22.5 degrees): the octagon's corners lie this far out for a unit inscribed circle.
constexpr FLOAT CLD_OCTAGON_CORNER = 1.0823922f;
constexpr FLOAT CLD_SQRT_HALF = 0.70710677f;
// The corners' directions at k x 45 degrees, k = 1..8, in the prism's local x-z plane.
constexpr FLOAT _afOctagonCos[8] = {CLD_SQRT_HALF,  0.0f, -CLD_SQRT_HALF, -1.0f,
                                    -CLD_SQRT_HALF, 0.0f, CLD_SQRT_HALF,  1.0f};
constexpr FLOAT _afOctagonSin[8] = {CLD_SQRT_HALF,  1.0f,  CLD_SQRT_HALF,  0.0f,
                                    -CLD_SQRT_HALF, -1.0f, -CLD_SQRT_HALF, 0.0f};

// The box's corner i has the sign of bit 0 on x, of bit 1 on y and of bit 2 on z; each face is
// wound so that (p1 - p0) x (p2 - p0) points out of the box.
constexpr INDEX _aaiBoxFaces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                      {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};

FLOAT Distance(const Plane4f& pl, const Vector3f& v) { return pl.x * v.x + pl.y * v.y + pl.z * v.z + pl.w; }

BOOL IsFiniteBox(const Box3f& box) {
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.z0) && std::isfinite(box.x1) &&
         std::isfinite(box.y1) && std::isfinite(box.z1);
}

// The liquid's surface in world space: the plane through the placed top corner of the box,
// with the normal pointing down into the liquid, so that distances are positive below it.
struct CLiquidPlane {
  Vector3f lp_vUp;   // the fluid's local +Y in world space
  Vector3f lp_vTop;  // the placed maximum corner of the box
  Plane4f lp_pl;
};

CLiquidPlane GetLiquidPlane(CFluidHull* phuFluid) {
  const QuatVect& qv = phuFluid->as_qvAbsPlacement;
  const Box3f& box = phuFluid->hu_boxFluid;
  CLiquidPlane lp;
  lp.lp_vUp = Rotate(qv.q, Vector3f{0.0f, 1.0f, 0.0f});
  lp.lp_vTop = Rotate(qv.q, Vector3f{box.x1, box.y1, box.z1}) + qv.v;
  const Vector3f n = -lp.lp_vUp;
  lp.lp_pl = Plane4f{n.x, n.y, n.z, -Dot(n, lp.lp_vTop)};
  return lp;
}

// The exact spherical cap under the surface; its centre is taken at the sphere's centre, so a
// sphere gets no buoyancy torque of its own.
void GetSubmergedSphere(CPrimitiveHull* phu, const CLiquidPlane& lp, FLOAT& fVolume, Vector3f& vCentre) {
  const FLOAT r = phu->hu_pdPrimitive.pd_fSizeX / 2.0f;
  const Vector3f vSphere = phu->as_qvAbsPlacement.v;
  const FLOAT u = Dot(lp.lp_vUp, vSphere - lp.lp_vTop);  // height of the centre above the surface
  FLOAT h;
  if (u > 0.0f && std::fabs(u) >= r) {
    fVolume = -1.0f;
    return;
  } else if (std::fabs(u) < r) {
    h = r - u;
  } else {
    h = 2.0f * r;
  }
  fVolume = CLD_PI * h * h * (r - h / 3.0f);
  vCentre = vSphere;
}

// Clips one outward-wound face of a solid to the part under the surface and adds its tetrahedra
// from the apex. The cut face along the surface is never built: the apex lies in its plane.
void AccumulateSubmergedFace(const Vector3f* avFace, INDEX ctFace, const CLiquidPlane& lp,
                             const Vector3f& vApex, FLOAT& fVolume, Vector3f& vMoment) {
  Vector3f avClipped[9];  // a face has at most 8 corners, and a plane adds at most one
  INDEX ctClipped = 0;
  cldClipPolygonByPlane(avFace, ctFace, avClipped, ctClipped, lp.lp_pl);
  if (ctClipped >= 3) {
    cldAccumulatePolygonVolume(vApex, avClipped, ctClipped, fVolume, vMoment);
  }
}

// The centre of the accumulated volume, when there is one.
void FinishPolyhedron(const Vector3f& vApex, FLOAT fVolume, const Vector3f& vMoment, FLOAT& fVolumeOut,
                      Vector3f& vCentre) {
  fVolumeOut = fVolume;
  if (fVolume > 0.0f) {
    vCentre = vMoment / fVolume + vApex;
  }
}

// The apex of the tetrahedra: the primitive's position dropped onto the surface plane.
Vector3f GetApex(CPrimitiveHull* phu, const CLiquidPlane& lp) {
  const Vector3f p = phu->as_qvAbsPlacement.v;
  const Vector3f n{lp.lp_pl.x, lp.lp_pl.y, lp.lp_pl.z};
  return p - n * Distance(lp.lp_pl, p);
}

void GetSubmergedBox(CPrimitiveHull* phu, const CLiquidPlane& lp, FLOAT& fVolumeOut, Vector3f& vCentre) {
  const CPrimitiveDesc& pd = phu->hu_pdPrimitive;
  const Vector3f vHalf{pd.pd_fSizeX / 2.0f, pd.pd_fSizeY / 2.0f, pd.pd_fSizeZ / 2.0f};
  const Matrix34f m = mthQuatVectToMatrix(phu->as_qvAbsPlacement);
  Vector3f avCorners[8];
  for (INDEX i = 0; i < 8; i++) {
    avCorners[i] = m * Vector3f{(i & 1) ? vHalf.x : -vHalf.x, (i & 2) ? vHalf.y : -vHalf.y,
                                (i & 4) ? vHalf.z : -vHalf.z};
  }
  const Vector3f vApex = GetApex(phu, lp);
  FLOAT fVolume = 0.0f;
  Vector3f vMoment{0.0f, 0.0f, 0.0f};
  for (const auto& aiFace : _aaiBoxFaces) {
    const Vector3f avFace[4] = {avCorners[aiFace[0]], avCorners[aiFace[1]], avCorners[aiFace[2]],
                                avCorners[aiFace[3]]};
    AccumulateSubmergedFace(avFace, 4, lp, vApex, fVolume, vMoment);
  }
  FinishPolyhedron(vApex, fVolume, vMoment, fVolumeOut, vCentre);
}

// Capsules and cylinders alike: the regular octagonal prism around the circle of the radius,
// over the full length along the local y axis (a capsule's caps are measured as prism).
void GetSubmergedPrism(CPrimitiveHull* phu, const CLiquidPlane& lp, FLOAT& fVolumeOut, Vector3f& vCentre) {
  const CPrimitiveDesc& pd = phu->hu_pdPrimitive;
  const FLOAT fCorner = pd.pd_fSizeX / 2.0f * CLD_OCTAGON_CORNER;
  const FLOAT fHalfLength = pd.pd_fSizeY / 2.0f;
  const Matrix34f m = mthQuatVectToMatrix(phu->as_qvAbsPlacement);
  Vector3f avBottom[8];
  Vector3f avTop[8];
  for (INDEX k = 0; k < 8; k++) {
    const FLOAT x = fCorner * _afOctagonCos[k];
    const FLOAT z = fCorner * _afOctagonSin[k];
    avBottom[k] = m * Vector3f{x, -fHalfLength, z};
    avTop[k] = m * Vector3f{x, fHalfLength, z};
  }
  const Vector3f vApex = GetApex(phu, lp);
  FLOAT fVolume = 0.0f;
  Vector3f vMoment{0.0f, 0.0f, 0.0f};
  // The corners go round counter-clockwise seen from -y: the bottom cap in their order faces
  // down, the top cap reversed faces up.
  Vector3f avTopReversed[8];
  for (INDEX k = 0; k < 8; k++) avTopReversed[k] = avTop[7 - k];
  AccumulateSubmergedFace(avBottom, 8, lp, vApex, fVolume, vMoment);
  AccumulateSubmergedFace(avTopReversed, 8, lp, vApex, fVolume, vMoment);
  for (INDEX k = 0; k < 8; k++) {
    const INDEX k1 = (k + 1) % 8;
    const Vector3f avSide[4] = {avBottom[k], avTop[k], avTop[k1], avBottom[k1]};
    AccumulateSubmergedFace(avSide, 4, lp, vApex, fVolume, vMoment);
  }
  FinishPolyhedron(vApex, fVolume, vMoment, fVolumeOut, vCentre);
}

// The PRT_BOX primitive of the box's extents, which rays and the debug view meet centred on the
// box's own centre.
CPrimitiveDesc BoxPrimitive(const Box3f& box) {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_BOX;
  const Vector3f v = box.Size();
  pd.pd_fSizeX = v.x;
  pd.pd_fSizeY = v.y;
  pd.pd_fSizeZ = v.z;
  return pd;
}

ULONG BodyFlags(CBody* pbo) {
  return cld_cphPhysics.cph_pfnGetBodyFlags != nullptr ? cld_cphPhysics.cph_pfnGetBodyFlags(pbo) : 0;
}

Vector3f BodyVector(Vector3f (*pfn)(CBody*), CBody* pbo) {
  return pfn != nullptr ? pfn(pbo) : Vector3f{0.0f, 0.0f, 0.0f};
}

void ToBody(void (*pfn)(CBody*, const Vector3f&), CBody* pbo, const Vector3f& v) {
  if (pfn != nullptr) pfn(pbo, v);
}

}  // namespace

BOOL cldGetHullOrientedBox(CHull* phu, OBox3f& box) {
  const Box3f boxRel = phu->GetRelBoundingBox();
  const QuatVect& qv = phu->as_qvAbsPlacement;
  if (boxRel.IsEmpty() || !IsFiniteBox(boxRel) || !mthIsFiniteQV(qv)) {
    return FALSE;
  }
  const Matrix34f m = mthQuatVectToMatrix(qv);
  box = OBox3f{Matrix34f::Make(m.GetRotation(), m * boxRel.Centre()), boxRel.Size() * 0.5f};
  return mthIsFiniteV3f(box.vHalfSize) && mthIsFiniteV3f(box.m.GetTranslation());
}

BOOL cldDoesPrimitiveTouchVolume(CHull* phuPrimitive, CHull* phuVolume) {
  OBox3f boxPrimitive, boxVolume;
  if (!cldGetHullOrientedBox(phuPrimitive, boxPrimitive) || !cldGetHullOrientedBox(phuVolume, boxVolume)) {
    return FALSE;
  }
  // A body in a liquid or a wind usually has its centre inside the volume's box.
  return mthOBBoxTouchesPoint(boxVolume, boxPrimitive.m.GetTranslation()) ||
         mthOBBoxTouchesOBBox(boxPrimitive, boxVolume);
}

FLOAT cldGetDampingFactor(FLOAT fRatePerSecond) {
  const FLOAT fStep = simGetCurrent() != nullptr ? simGetStep() : CLD_DAMPING_STEP_WITHOUT_SIMULATION;
  const FLOAT k = std::exp(-fStep * fRatePerSecond);
  return k <= 1.0f ? k : 1.0f;  // a NaN gives 1 as well
}

void cldSanitiseVolumeBox(Box3f& box, const char* strKind) {
  const Box3f boxEmpty = Box3f::Empty();
  // The empty box itself is what an unfilled hull writes.
  const BOOL bUnset = box.x0 == boxEmpty.x0 && box.y0 == boxEmpty.y0 && box.z0 == boxEmpty.z0 &&
                      box.x1 == boxEmpty.x1 && box.y1 == boxEmpty.y1 && box.z1 == boxEmpty.z1;
  if (bUnset || (IsFiniteBox(box) && !box.IsEmpty())) {
    return;
  }
  conOutputOnce(CMT_WARNING, "%1 with a box that is inside out or not a number; it acts nowhere.\n", strKind);
  box = boxEmpty;
}

void cldAccumulatePolygonVolume(const Vector3f& vApex, const Vector3f* avPolygon, INDEX ctVertices,
                                FLOAT& fVolume, Vector3f& vMoment) {
  const Vector3f e0 = avPolygon[0] - vApex;
  for (INDEX k = 1; k + 1 < ctVertices; k++) {
    const Vector3f e1 = avPolygon[k] - vApex;
    const Vector3f e2 = avPolygon[k + 1] - vApex;
    // The tetrahedron's signed volume is its triple product over 6; its centroid, from the
    // apex, is the mean of its four corners, the apex being 0.
    const FLOAT w = Dot(e0, Cross(e1, e2)) / 6.0f;
    fVolume += w;
    vMoment += (e0 + e1 + e2) * (w / 4.0f);
  }
}

void cldGetSubmergedPart(CPrimitiveHull* phuPrimitive, CFluidHull* phuFluid, FLOAT& fVolume,
                         Vector3f& vCentre) {
  fVolume = 0.0f;
  vCentre = Vector3f{0.0f, 0.0f, 0.0f};
  const CLiquidPlane lp = GetLiquidPlane(phuFluid);
  switch (phuPrimitive->hu_pdPrimitive.pd_prtType) {
    case PRT_SPHERE:
      GetSubmergedSphere(phuPrimitive, lp, fVolume, vCentre);
      break;
    case PRT_BOX:
      GetSubmergedBox(phuPrimitive, lp, fVolume, vCentre);
      break;
    case PRT_CAPSULE:
    case PRT_CYLINDER:
      GetSubmergedPrism(phuPrimitive, lp, fVolume, vCentre);
      break;
    default:
      break;  // cones and ellipsoids float on nothing
  }
}

FLOAT cldGetFluidReferenceVolume(CPrimitiveHull* phuPrimitive) {
  const CPrimitiveDesc& pd = phuPrimitive->hu_pdPrimitive;
  switch (pd.pd_prtType) {
    case PRT_SPHERE: {
      const FLOAT r = pd.pd_fSizeX / 2.0f;
      return 4.0f / 3.0f * CLD_PI * r * r * r;
    }
    case PRT_BOX:
      return pd.pd_fSizeX * pd.pd_fSizeY * pd.pd_fSizeZ;
    case PRT_CAPSULE:
    case PRT_CYLINDER: {
      const FLOAT s = CLD_OCTAGON_SIDE * pd.pd_fSizeX;
      return s * s * CLD_OCTAGON_AREA * pd.pd_fSizeY;
    }
    default:
      return -1.0f;
  }
}

FLOAT cldGetSubmergedFraction(CPrimitiveHull* phuPrimitive, CFluidHull* phuFluid) {
  FLOAT fVolume = 0.0f;
  Vector3f vCentre{0.0f, 0.0f, 0.0f};
  cldGetSubmergedPart(phuPrimitive, phuFluid, fVolume, vCentre);
  const FLOAT fReference = cldGetFluidReferenceVolume(phuPrimitive);
  // A flat or degenerate primitive would divide by zero; one wholly above the surface is 0.
  if (!(fReference > 0.0f) || !(fVolume > 0.0f)) {
    return 0.0f;
  }
  return fVolume / fReference;
}

void cldApplyFluidToPrimitive(CPrimitiveHull* phuPrimitive, CFluidHull* phuFluid) {
  CBody* pbo = phuPrimitive->hu_pboBody;
  if (pbo == nullptr || (BodyFlags(pbo) & CLD_BODY_NOGRAVITY) || cld_bRenderingContacts) {
    return;
  }
  // Sizes no collider can use (from code that set them unchecked) measure nothing.
  if (!cldIsPrimitiveUsable(phuPrimitive->hu_pdPrimitive)) {
    return;
  }
  if (!cldDoesPrimitiveTouchVolume(phuPrimitive, phuFluid)) {
    return;
  }
  FLOAT fVolume = 0.0f;
  Vector3f vCentre{0.0f, 0.0f, 0.0f};
  cldGetSubmergedPart(phuPrimitive, phuFluid, fVolume, vCentre);
  if (!(fVolume > 0.0f)) {
    return;
  }
  // The weight of the displaced liquid, scaled by the hull's own density over its material's
  // buoyancy density (SetMaterial), so that a hull floats by its material, not its real mass.
  CWorld* pwo = wldGetCurrent();
  const Vector3f g = pwo != nullptr ? pwo->GetGravity() : Vector3f{0.0f, 0.0f, 0.0f};
  const Vector3f vForce = -g * fVolume * phuFluid->hu_fFluidDensity * phuPrimitive->hu_fBuoyancyAdjustment;
  // Numbers that overflow (a hostile density) push nothing rather than poison the body.
  if (!mthIsFiniteV3f(vForce) || !mthIsFiniteV3f(vCentre) || simGetCurrent() == nullptr) {
    return;
  }
  const FLOAT k = cldGetDampingFactor(phuFluid->hu_fDampingFactor);
  ToBody(cld_cphPhysics.cph_pfnAddBodyForce, pbo, vForce);
  ToBody(cld_cphPhysics.cph_pfnSetBodyVelocity, pbo,
         BodyVector(cld_cphPhysics.cph_pfnGetBodyVelocity, pbo) * k);
  // The torque is taken about the body's centre of mass, where the solver applies it: a hull
  // offset from its body (every mechanism part) turns the body by (centre - centre of mass) x F,
  // which a lever from the hull's own origin would leave out.
  const Vector3f r = vCentre - BodyVector(cld_cphPhysics.cph_pfnGetBodyPosition, pbo);
  if (Length(r) > 0.001f) {
    ToBody(cld_cphPhysics.cph_pfnAddBodyTorque, pbo, Cross(r, vForce));
  }
  ToBody(cld_cphPhysics.cph_pfnSetBodyAngVelocity, pbo,
         BodyVector(cld_cphPhysics.cph_pfnGetBodyAngVelocity, pbo) * k);
  CEntity* penOwner = phuPrimitive->GetOwner();
  if (penOwner != nullptr) {
    const FLOAT fReference = cldGetFluidReferenceVolume(phuPrimitive);
    const FLOAT fFraction = fReference > 0.0f ? fVolume / fReference : 0.0f;
    bmkChangeTimer(BMT_AI);
    penOwner->OnFluidTouched(Handle<CHull>(phuPrimitive), Handle<CHull>(phuFluid), fFraction);
    bmkChangeTimer(BMT_PHY);
  }
}

void cldCollidePrimitiveFluid(CHull* phuPrimitive, CHull* phuFluid) {
  cldApplyFluidToPrimitive(static_cast<CPrimitiveHull*>(phuPrimitive), static_cast<CFluidHull*>(phuFluid));
}

void CFluidHull::mdPostRead(CMetaPointer mp) {
  CHull::mdPostRead(mp);
  if (!std::isfinite(hu_fFluidDensity) || !std::isfinite(hu_fDampingFactor)) {
    conOutputOnce(CMT_WARNING,
                  "A fluid hull with a density or damping that is not a number; it was set to 0.\n");
    if (!std::isfinite(hu_fFluidDensity)) hu_fFluidDensity = 0.0f;
    if (!std::isfinite(hu_fDampingFactor)) hu_fDampingFactor = 0.0f;
  }
  cldSanitiseVolumeBox(hu_boxFluid, "A fluid hull");
}

void CFluidHull::SetBox(const Box3f& box) {
  hu_boxFluid = box;
  if (hu_pcdDomain != nullptr && (as_ulFlags & ASF_ADDEDTODOMAIN)) {
    hu_pcdDomain->MoveHull(this);
  }
}

Box3f CFluidHull::GetRelBoundingBox() {
  return IsFiniteBox(hu_boxFluid) && !hu_boxFluid.IsEmpty() ? hu_boxFluid : Box3f::Empty();
}

Box3f CFluidHull::GetAbsBoundingBox() {
  const Box3f box = GetRelBoundingBox();
  if (box.IsEmpty()) {
    return box;  // linked nowhere
  }
  return mthTransformBoxM34f(mthQuatVectToMatrix(as_qvAbsPlacement), box);
}

BOOL CFluidHull::CheckRay() {
  if (!cldGetRayTestsFluids()) {
    return 0;
  }
  const Box3f box = GetRelBoundingBox();
  if (box.IsEmpty()) {
    return 0;
  }
  const Ray3f rayLocal = cldRayToLocal(ray_ray, as_qvAbsPlacement);
  // The thick test and the hit normal meet the box primitive centred where the box is (for
  // the usual box around the hull's origin that is the origin).
  const CPrimitiveDesc pd = BoxPrimitive(box);
  const Vector3f vBoxCentre = box.Centre();
  const Ray3f rayBox{rayLocal.pos - vBoxCentre, rayLocal.dir};
  const FLOAT fD = cld_fRayTestRadius > 0.0f
                       ? mthIntersectThickRayPrimitive(rayBox, pd, cld_fRayTestRadius).x0
                       : mthIntersectRayBox(rayLocal, box).x0;
  if (!(ray_fMinDistance - ray_fRayRadius < fD && fD < ray_fHitDistance)) {
    return 0;
  }
  ray_fHitDistance = fD;
  const Vector3f vHit = rayBox.pos + rayBox.dir * fD;
  cld_vHitNormal = Rotate(as_qvAbsPlacement.q, mthPrimitiveHitNormal(vHit, pd));
  return 1;
}

void CFluidHull::Render() {
  const Box3f box = GetRelBoundingBox();
  if (box.IsEmpty()) {
    return;  // no liquid to show
  }
  QuatVect qv = as_qvAbsPlacement;
  qv.v += Rotate(qv.q, box.Centre());
  cldSetModelTransform(qv);
  _gfxEnableDepthBuffer();
  _gfxDisableDepthWrite();
  _gfxDisableAlphaTest();
  gfuBlendType(GFU_BT_TRANSLUCENT);
  gfuDrawPrimitive(BoxPrimitive(box), (as_ulFlags & ASF_ACTIVE) ? 0x80FFFF00 : 0x803F3F3F, 0);
  _gfxDisableBlend();
}

CHull* CFluidHullTemplate::CreateHull(CMaterialAttributes*, FLOAT, const Vector3f&) { return new CFluidHull; }

}  // namespace DrovaneEngine

namespace DrovaneEngine {

void mdDeclareFluidHull() {
  if (CFluidHull::md_pdtDataType != nullptr && CFluidHull::md_pdtDataType->IsRegistered())
    return;  // a second start-up
  MD_BEGIN_CLASS(CFluidHull, "CFluidHull", 1, "CHull", 0);
  MD_MEMBER(hu_fFluidDensity, "FLOAT", "", "49", 0);
  MD_MEMBER(hu_fDampingFactor, "FLOAT", "", "50", 0);
  MD_MEMBER(hu_boxFluid, "Box3f", "", "51", 0);
  MD_HOOK(MD_POSTREAD, &CFluidHull::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CFluidHullTemplate, "CFluidHullTemplate", 1, "CHullTemplate", 0);
  MD_DISPLAY_NAME("Fluid hull");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
