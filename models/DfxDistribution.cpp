// Placement distributions of destruction effects. The order of the mthRndF draws in each rule is
// fixed: a seeded run reproduces the same debris.
#include "models/DfxDistribution.h"

#include <algorithm>
#include <cmath>

#include "Core/MetaDeclare.h"
#include "models/ModelInstance.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/RendererHooks.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// Works out where each piece of a destruction effect goes and which way it faces.
// GetDistributionRelPlacement gives the centre in the model's frame, and
// GetRelPlacementFromDistributionCenter gives one piece relative to that centre. The box, line and
// sphere rules draw a position first and then multiply in the three draws of
// GetDisturbedOrientation. The renderable is reached through the hooks in mdl_mrhRenderer. The
// declaration functions register the classes, base before derived.
constexpr FLOAT DFX_EPSILON = 1.2e-7f;

// v times 1/|v| with the reciprocal capped, so a zero vector stays zero.
Vector3f Unit(const Vector3f& v) {
  const FLOAT fLength = Length(v);
  // A length below about 3.3e-39 would push the reciprocal past 3e38 and soon to infinity, and
  // infinity times a zero component is NaN; the cap keeps the factor finite.
  const FLOAT fInv = fLength > 0.0f ? std::min(1.0f / fLength, 3e38f) : 3e38f;
  return fLength > 0.0f ? v * fInv : Vector3f{0.0f, 0.0f, 0.0f};
}

Quaternion4f EulerDegrees(FLOAT fH, FLOAT fP, FLOAT fB) {
  return mthEulerToQuaternion({fH * DFX_DEG2RAD, fP * DFX_DEG2RAD, fB * DFX_DEG2RAD});
}

// The renderable's model instance, stretch and bone placement through the renderer's hooks;
// without them the renderable has no instance.
CModelInstance* RenderableInstance(CModelRenderable* pmr) {
  if (pmr == nullptr || mdl_mrhRenderer.mrh_pfnRenderableModelInstance == nullptr) return nullptr;
  return mdl_mrhRenderer.mrh_pfnRenderableModelInstance(pmr);
}
Vector3f RenderableStretch(CModelRenderable* pmr) {
  return mdl_mrhRenderer.mrh_pfnRenderableStretch != nullptr ? mdl_mrhRenderer.mrh_pfnRenderableStretch(pmr)
                                                             : Vector3f{1.0f, 1.0f, 1.0f};
}
Matrix34f RenderableBone(CModelRenderable* pmr, IDENT idBone) {
  return mdl_mrhRenderer.mrh_pfnRenderableBoneRelativePlacement != nullptr
             ? mdl_mrhRenderer.mrh_pfnRenderableBoneRelativePlacement(pmr, idBone)
             : Matrix34f::Identity();
}
Matrix34f StretchMatrix(const Vector3f& v) { return Matrix34f::Make(Matrix33f::Diagonal(v.x, v.y, v.z), {0, 0, 0}); }

// (a composed with b): b's position turned by a's rotation plus a's position, rotations multiplied.
QuatVect Compose(const QuatVect& a, const QuatVect& b) { return {a.q * b.q, Rotate(a.q, b.v) + a.v}; }

}  // namespace

Quaternion4f CDisturbOrientation::GetDisturbedOrientation() const {
  // Separate locals fix the draw order, since C++ does not specify the order in which function
  // arguments are evaluated. An empty range still uses up its number. A range of -10 to 30 with a
  // draw of 0.25 gives -10 + 0.25 * 40 = 0 degrees.
  const FLOAT u1 = mthRndF();
  const FLOAT u2 = mthRndF();
  const FLOAT u3 = mthRndF();
  return EulerDegrees(do_fHMin + u1 * (do_fHMax - do_fHMin), do_fPMin + u2 * (do_fPMax - do_fPMin),
                      do_fBMin + u3 * (do_fBMax - do_fBMin));
}

Vector3f CDFXDistribution::GetNormalDirection(const Vector3f& vPoint, const QuatVect& qvPlacement) {
  const Vector3f d = qvPlacement.v - vPoint;
  const FLOAT fLength = Length(d);
  if (fLength < DFX_EPSILON) {
    const Quaternion4f& q = qvPlacement.q;
    // The negated third column of the rotation matrix of q, which must be a unit quaternion; the
    // identity gives (0, 0, -1).
    return {-2.0f * (q.x * q.z + q.y * q.w), 2.0f * (q.x * q.w - q.y * q.z), 2.0f * (q.x * q.x + q.y * q.y) - 1.0f};
  }
  return d * std::min(1.0f / fLength, 3e38f);
}

QuatVect CDFXDistribution::GetDistributionRelPlacement(CModelRenderable* pmr) {
  if (RenderableInstance(pmr) == nullptr || dfxd_idBoneName == _st_idInvalid) return dfxd_qvRelPlacement;
  const Matrix34f mS = StretchMatrix(RenderableStretch(pmr));
  const Matrix34f mB = RenderableBone(pmr, dfxd_idBoneName);
  // Taking the stretch out on the left divides the bone's position as well: a bone at x = 4 under
  // a stretch of 2 lands at x = 2.
  const Matrix34f m = mthInvertM34f(mS) * mB;
  // The stretch leaves the axes scaled: make the rotation orthonormal again, X first.
  const Vector3f vX = Unit({m.m00, m.m10, m.m20});
  // X keeps its direction, Z is made perpendicular to X and the old Y, and Y is rebuilt from both.
  // The axes come out right-handed even if the stretch mirrors, since a quaternion cannot hold a
  // reflection.
  const Vector3f vZ = Unit(Cross(vX, {m.m01, m.m11, m.m21}));
  const Vector3f vY = Unit(Cross(vZ, vX));
  const Matrix34f mOrtho = {vX.x, vY.x, vZ.x, m.m03, vX.y, vY.y, vZ.y, m.m13, vX.z, vY.z, vZ.z, m.m23};
  return Compose(mthMatrixToQuatVect(mOrtho), dfxd_qvRelPlacement);
}

void CDFXDistribution::SetDistributionRelPlacement(const QuatVect& qvPlacement, CModelRenderable* pmr) {
  // The bone-less test is the same as GetDistributionRelPlacement's (the empty text's identifier
  // is the invalid one).
  if (RenderableInstance(pmr) == nullptr || dfxd_idBoneName == _st_idInvalid) {
    dfxd_qvRelPlacement = qvPlacement;
    return;
  }
  const Matrix34f mB = RenderableBone(pmr, dfxd_idBoneName);
  const Matrix34f mS = StretchMatrix(RenderableStretch(pmr));
  // With a unit stretch this applies the bone's inverse, which GetDistributionRelPlacement cancels
  // again: for an unrotated bone at x = 4, a placement at x = 6 is stored as 2 and read back as 4
  // + 2 = 6.
  dfxd_qvRelPlacement = Compose(mthMatrixToQuatVect(mS * mthInvertM34f(mB)), qvPlacement);
}

QuatVect CDFXDistributionBox::GetRelPlacementFromDistributionCenter(INDEX /*iPlacement*/) {
  const Vector3f& s = dfxdb_vSize;
  const FLOAT u1 = mthRndF();
  const FLOAT u2 = mthRndF();
  const FLOAT u3 = mthRndF();
  const Vector3f p = {u1 * s.x - s.x / 2.0f, u2 * s.y - s.y / 2.0f, u3 * s.z - s.z / 2.0f};
  Quaternion4f q = Quaternion4f::Identity();
  const FLOAT fLength = Length(p);
  // A piece almost at the centre has no outward direction and keeps the identity. No draw depends
  // on this test, so each box placement uses six numbers.
  if (!dfxdl_bResetOrientation && fLength > DFX_EPSILON) {
    const Vector3f d = p * std::min(1.0f / fLength, 3e38f);
    // Rounding can leave d.y just past 1, where asin returns NaN; hence the clamp.
    const FLOAT fPitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
    // The signs turn the piece's (0, 0, -1) axis towards d: d = (-1, 0, 0) gives atan2(1, 0), a
    // heading of 90 degrees. Within about 8 degrees of vertical, x and z are too small for a
    // steady heading, so 0 is used.
    const FLOAT fHeading = (d.y > 0.99f || d.y < -0.99f) ? 0.0f : std::atan2(-d.x, -d.z);
    q = mthEulerToQuaternion({fHeading, fPitch, 0.0f});
  }
  // The disturbance stands on the right, so it tilts the piece in its own frame and leaves the
  // position alone.
  return {q * dfxd_doDisturbOrientation.GetDisturbedOrientation(), p};
}

QuatVect CDFXDistributionLine::GetRelPlacementFromDistributionCenter(INDEX iPlacement) {
  const INDEX n = dfxdl_ctPlacements;
  const FLOAT fL = dfxdl_fLength;
  // A single placement sits at 0.5 along the line, with no jitter drawn.
  FLOAT a = 0.5f;
  if (n != 1) {
    const FLOAT u = mthRndF();
    const FLOAT fSegments = FLOAT(n - 1);
    // Without jitter the places run from -fL / 2 to fL / 2: length 10 with 5 placements gives -5,
    // -2.5, 0, 2.5, 5. A ratio of 1 lets a draw between 0 and 1 shift a piece by up to half a
    // step, 1.25.
    a = fL * (FLOAT(iPlacement) / fSegments - 0.5f) + (fL / fSegments) * (u - 0.5f) * dfxdl_fRndOffsetRatio;
  }
  const FLOAT uAngle = mthRndF();
  const FLOAT fAngle = (dfxdl_fAngleMin + uAngle * (dfxdl_fAngleMax - dfxdl_fAngleMin)) * DFX_DEG2RAD;
  const Quaternion4f qa = mthEulerToQuaternion({0.0f, fAngle, 0.0f});
  const FLOAT r = mthRndF() * dfxdl_fRadius;
  // The angle sits in the pitch slot, so the offset turns around X: (0, 0, -r) at 90 degrees
  // becomes (0, r, 0).
  const Vector3f v = Vector3f{a, 0.0f, 0.0f} + Rotate(qa, {0.0f, 0.0f, -r});
  const Quaternion4f q = dfxdl_bResetOrientation ? Quaternion4f::Identity() : qa;
  return {q * dfxd_doDisturbOrientation.GetDisturbedOrientation(), v};
}

// Each call takes one number from the random stream, so a call between placements shifts the draws
// that follow. Up to rounding, an angle of 0 gives (0, 0, -1) and 90 gives (0, 1, 0).
Vector3f CDFXDistributionLine::GetNormalDirection(const Vector3f& /*vPoint*/, const QuatVect& /*qvPlacement*/) {
  const FLOAT u = mthRndF();
  const FLOAT fAngle = (dfxdl_fAngleMin + u * (dfxdl_fAngleMax - dfxdl_fAngleMin)) * DFX_DEG2RAD;
  return {-std::cos(fAngle) * std::sin(0.0f), std::sin(fAngle), -std::cos(fAngle) * std::cos(0.0f)};
}

QuatVect CDFXDistributionSphere::GetRelPlacementFromDistributionCenter(INDEX /*iPlacement*/) {
  const FLOAT u1 = mthRndF();
  const FLOAT u2 = mthRndF();
  const FLOAT u3 = mthRndF();
  // Heading, pitch and radius are drawn in that order, each linearly over its own range, so pieces
  // gather towards the centre and the poles instead of filling the shell evenly by volume.
  const FLOAT h = dfxds_fHMin + u1 * (dfxds_fHMax - dfxds_fHMin);
  const FLOAT p = dfxds_fPMin + u2 * (dfxds_fPMax - dfxds_fPMin);
  const FLOAT r = dfxds_fRMin + u3 * (dfxds_fRMax - dfxds_fRMin);
  const Quaternion4f qhp = EulerDegrees(h, p, 0.0f);
  const Vector3f v = Rotate(qhp, {0.0f, 0.0f, -r});
  const Quaternion4f q = dfxds_bResetOrientation ? Quaternion4f::Identity() : qhp;
  return {q * dfxd_doDisturbOrientation.GetDisturbedOrientation(), v};
}

// ---- Declarations ----

void mdDeclareDFXDistribution() {
  // The three derived declarations call this one, so it has to return early once the classes
  // exist. CDisturbOrientation comes first because the base names it as a member type.
  if (mdIsDeclared(CDFXDistribution::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CDisturbOrientation, "CDisturbOrientation", 1, "", 0);
  MD_MEMBER(do_fHMin, "FLOAT", "H min", "2", 0);
  MD_MEMBER(do_fHMax, "FLOAT", "H max", "3", 0);
  MD_MEMBER(do_fPMin, "FLOAT", "P min", "4", 0);
  MD_MEMBER(do_fPMax, "FLOAT", "P max", "5", 0);
  MD_MEMBER(do_fBMin, "FLOAT", "B min", "6", 0);
  MD_MEMBER(do_fBMax, "FLOAT", "B max", "7", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CDFXDistribution, "CDFXDistribution", 1, "CObject", 0);
  MD_MEMBER(dfxd_idBoneName, "IDENT", "Relative from bone", "3", 0);
  MD_MEMBER(dfxd_qvRelPlacement, "QuatVect", "Placement", "1", 0);
  MD_MEMBER(dfxd_doDisturbOrientation, "CDisturbOrientation", "Disturb orientation", "2", 0);
  MD_DISPLAY_NAME("Normal distribution");
  MD_END_CLASS();
}

void mdDeclareDFXDistributionBox() {
  if (mdIsDeclared(CDFXDistributionBox::md_pdtDataType)) return;
  mdDeclareDFXDistribution();
  MD_BEGIN_CLASS(CDFXDistributionBox, "CDFXDistributionBox", 1, "CDFXDistribution", 0);
  MD_MEMBER(dfxdb_vSize, "Vector3f", "Size", "2", 0);
  MD_MEMBER(dfxdb_ctPlacements, "INDEX", "Count of placements", "3", 0);
  MD_MEMBER(dfxdl_bResetOrientation, "BOOL", "Reset orientation", "4", 0);
  MD_DISPLAY_NAME("Box distribution");
  MD_END_CLASS();
}

void mdDeclareDFXDistributionLine() {
  if (mdIsDeclared(CDFXDistributionLine::md_pdtDataType)) return;
  mdDeclareDFXDistribution();
  MD_BEGIN_CLASS(CDFXDistributionLine, "CDFXDistributionLine", 1, "CDFXDistribution", 0);
  MD_MEMBER(dfxdl_fLength, "FLOAT", "Length", "1", 0);
  MD_MEMBER(dfxdl_fRadius, "FLOAT", "Radius", "4", 0);
  MD_MEMBER(dfxdl_fAngleMin, "FLOAT", "Angle min", "8", 0);
  MD_MEMBER(dfxdl_fAngleMax, "FLOAT", "Angle max", "9", 0);
  MD_MEMBER(dfxdl_fRndOffsetRatio, "FLOAT", "Rnd line offset ratio", "6", 0);
  MD_MEMBER(dfxdl_ctPlacements, "INDEX", "Count of placements", "2", 0);
  MD_MEMBER(dfxdl_bResetOrientation, "BOOL", "Reset orientation", "7", 0);
  MD_DISPLAY_NAME("Line distribution");
  MD_END_CLASS();
}

void mdDeclareDFXDistributionSphere() {
  if (mdIsDeclared(CDFXDistributionSphere::md_pdtDataType)) return;
  // The base has to be known before the class below names it; a repeated call does nothing.
  mdDeclareDFXDistribution();
  MD_BEGIN_CLASS(CDFXDistributionSphere, "CDFXDistributionSphere", 1, "CDFXDistribution", 0);
  MD_MEMBER(dfxds_ctPlacements, "INDEX", "Count of placements", "9", 0);
  MD_MEMBER(dfxds_fRMin, "FLOAT", "R min", "2", 0);
  MD_MEMBER(dfxds_fRMax, "FLOAT", "R max", "3", 0);
  MD_MEMBER(dfxds_fHMin, "FLOAT", "H min", "4", 0);
  MD_MEMBER(dfxds_fHMax, "FLOAT", "H max", "5", 0);
  MD_MEMBER(dfxds_fPMin, "FLOAT", "P min", "6", 0);
  MD_MEMBER(dfxds_fPMax, "FLOAT", "P max", "7", 0);
  MD_MEMBER(dfxds_bResetOrientation, "BOOL", "Reset orientation", "8", 0);
  MD_DISPLAY_NAME("Sphere distribution");
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
