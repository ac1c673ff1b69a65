// The hovercraft joint's jet rays and rows, its setters and drawing, its template and their
// declarations.
#include "physics/joints/HovercraftJoint.h"

#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "collision/CollisionQueries.h"
#include "graphics/DrawUtil.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/Shape.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/joints/Joints_local.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"
#include "world/entities/RayQueries.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT HOV_STOP = 3.2288592f;       // ±185°: no stop rows
constexpr FLOAT HOV_SAME_VEL = 0.00001f;     // a jet velocity this small asks for no motion
constexpr FLOAT HOV_DRAW_AT_FULL = 0.0001f;  // a ray this close to its length drew nothing
// 60° in radians, the same angle as the slope default of a new joint and of the template;
// mdPostRead falls back to it.
constexpr FLOAT HOV_DEFAULT_SLOPE = 1.0471976f;

// The matrix is named by row and then column, so column i is the frame's axis i in world space. An
// index other than 0 or 1 gives the third column.
Vector3f Column(const Matrix33f& m, INDEX i) {
  return i == 0 ? Vector3f{m.m00, m.m10, m.m20}
                : (i == 1 ? Vector3f{m.m01, m.m11, m.m21} : Vector3f{m.m02, m.m12, m.m22});
}

// Leaves the current model matrix at the cone, fOffset along the frame's Z. A caller that goes on
// to draw in the craft frame has to set the model placement again, as both RenderJoint methods do.
void DrawJetCone(const QuatVect& qvFrame, FLOAT fOffset, COLOR col) {
  CPrimitiveDesc pd;
  pd.pd_prtType = PRT_CONE;
  pd.pd_fSizeX = pd.pd_fSizeZ = 0.15f;
  pd.pd_fSizeY = 0.3f;
  jntSetModelPlacement(qvFrame * QuatVect{Quaternion4f::Identity(), Vector3f{0.0f, 0.0f, fOffset}});
  gfuDrawPrimitive(pd, col, FALSE);
}

}  // namespace

// The two stops lie 370° apart, more than a full turn, so a new craft may head and bank freely.
// The motors start with zero force and zero velocity.
CHovercraftJoint::CHovercraftJoint() {
  for (CJointLimit* pjol : {&jo_jolHeadingLimit, &jo_jolBankingLimit}) {
    pjol->jol_fLoStop = -HOV_STOP;
    pjol->jol_fHiStop = HOV_STOP;
    pjol->jol_fFmax = 0.0f;
    pjol->jol_fVelocity = 0.0f;
  }
}

void CHovercraftJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CHovercraftJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

// m11 is the world Y part of the frame's Y axis, the cosine of the tilt. With a largest slope of
// 60° the cosine is 0.5, so a craft with m11 = 0.4 (about 66°) gets fMaxDist without a ray being
// cast. A hit sets jo_bTouchingGround and nothing here clears it, so the caller has to do that
// before the first jet.
FLOAT CHovercraftJoint::GetDistToGround(const Matrix34f& mFrame, FLOAT fOffset, FLOAT fMaxDist,
                                        const Vector3f& vDir) {
  // Tilted too far: the jets blow past the ground rather than onto it.
  if (FLOAT(std::cos(jo_fMaxSlopeAngle)) > mFrame.m11) return fMaxDist;
  const Matrix33f m = mFrame.GetRotation();
  Ray3f ray;
  ray.pos = mFrame.GetTranslation() + Column(m, 2) * fOffset;
  ray.dir = vDir;
  // The query takes its input from these calls instead of from arguments: cldCheckRay tests what
  // was set just before it, and rayGetHitDistance reads the result of that test.
  rayInit();
  raySetRay(ray);
  raySetMaxDistance(fMaxDist);
  cldSetRayCategory(jo_idCategory);
  cldSetAvatar(jo_penOwner);  // the craft's own hulls are skipped
  if (!cldCheckRay()) return fMaxDist;
  jo_bTouchingGround = TRUE;
  return rayGetHitDistance();
}

// Writes the rows from cl_iFirstRow on and returns their number: heading limit, banking limit, up
// to two jets, propulsion, side jet. The last four leave six of GetMaxm's ten rows to the two
// limits. The jet and drive rows fill cl_mJ1 alone, so a destination body gets no entry for a
// reaction to them.
SLONG CHovercraftJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Values that are not finite (a script's division by zero) write no rows rather than rows
  // that would put NaN into the bodies.
  for (FLOAT f :
       {jo_fMaxFrontHeight, jo_fJetFrontOffset, jo_fMaxRearHeight, jo_fJetRearOffset, jo_fPropulsionJetVel,
        jo_fMaxPropulsionJetForce, jo_fMaxSideJetForce, jo_fSideJetVel, jo_fMaxSlopeAngle}) {
    if (!std::isfinite(f)) return 0;
  }
  // Only the source frame is tested, since no row is built from jo_qvPosInDst. The spring
  // constants are missing from the list above because bSprings covers them.
  if (!jntIsFinite(jo_qvPosInSrc)) return 0;
  const FLOAT dt = cd.cl_fStepTime;
  const INDEX r0 = cd.cl_iFirstRow;
  SLONG r = r0;
  // The jets as springs of stiffness c and damping k in the solver's softness terms.
  const FLOAT fDenom = dt * jo_fc + jo_fk;
  // With c = 60000, k = 5000 and a step of 0.01 s, fDenom is 600 + 5000 = 5600, cfm about 0.00018
  // and erp about 10.7 per second. When the sum is zero, negative or not finite, the jets get no
  // rows, but the limits and the drive still do.
  const BOOL bSprings = fDenom > 0.0f && std::isfinite(fDenom);
  const FLOAT cfm = bSprings ? 1.0f / fDenom : 0.0f;
  const FLOAT erp = jo_fc * cfm;

  const QuatVect qv1 = jntRowPlacement(cd, jo_pboSrc);
  const Quaternion4f qF = qv1.q * jo_qvPosInSrc.q;
  const Matrix33f m = mthQuaternionToMatrix(qF);
  const Vector3f a = qv1.v + Rotate(qv1.q, jo_qvPosInSrc.v);
  const Vector3f vY = Column(m, 1), vZ = Column(m, 2);
  jo_vHeadingAxis = vY;
  jo_vBankingAxis = vZ;
  // A turn of 90° about Y takes the X axis to (0, 0, −1), and −atan2(−1, 0) gives π/2. A turn of
  // −90° gives −π/2, which wraps to 3π/2.
  const FLOAT fHeading = jntWrap(-FLOAT(std::atan2(m.m20, m.m00)));
  // The elevation of the craft's X axis above the horizontal plane, which does not depend on the
  // heading. A roll of 30° lifts the axis to (0.87, 0.5, 0) and gives 0.52. The result stays
  // within ±π/2 and is not wrapped.
  const FLOAT fBanking = FLOAT(std::atan2(m.m10, std::sqrt(m.m00 * m.m00 + m.m20 * m.m20)));

  // Cleared once before both rays, so that a hit by either jet leaves it TRUE.
  jo_bTouchingGround = FALSE;
  const Matrix34f mFrame = Matrix34f::Make(m, a);
  // The rays go down the craft's own Y axis, not world down, so on a tilted craft the distances
  // are measured along the tilt.
  jo_fFrontJetHitDist = GetDistToGround(mFrame, jo_fJetFrontOffset, jo_fMaxFrontHeight, -vY);
  jo_fRearJetHitDist = GetDistToGround(mFrame, jo_fJetRearOffset, jo_fMaxRearHeight, -vY);
  // A miss reports exactly the maximum height, so exact comparison finds an airborne craft.
  if (jo_fFrontJetHitDist == jo_fMaxFrontHeight && jo_fRearJetHitDist == jo_fMaxRearHeight) return 0;

  // The limits come after the airborne test, so a craft without ground under either jet is not
  // held by its stops either. The last argument is the first bit of the limit in
  // jo_uwActiveEquation: 0 for heading, 3 for banking.
  jo_jolHeadingLimit.AddAngularLimit(cd, jo_vHeadingAxis, fHeading, jo_pboSrc, jo_pboDst, r,
                                     jo_uwActiveEquation, 0);
  jo_jolBankingLimit.AddAngularLimit(cd, jo_vBankingAxis, fBanking, jo_pboSrc, jo_pboDst, r,
                                     jo_uwActiveEquation, 3);

  // The jets push world up, with the lever arm of the heading axis (level, the two agree);
  // pushing only, toward each jet point's maximum height above the ground it sees.
  const Vector3f n = jntCappedUnit(jo_vHeadingAxis);
  struct CJet {
    FLOAT fOffset, fMax, fHit;
  };
  const CJet ajet[2] = {{jo_fJetFrontOffset, jo_fMaxFrontHeight, jo_fFrontJetHitDist},
                        {jo_fJetRearOffset, jo_fMaxRearHeight, jo_fRearJetHitDist}};
  for (const CJet& jet : ajet) {
    // A jet that missed has fHit equal to fMax and gets no row, while the other one may still
    // push. The negated comparison also turns away a distance that is not a number.
    if (!bSprings || !(jet.fMax - jet.fHit > 0.0f)) continue;
    mthSetRowV3f(cd.cl_mJ1, r, 0, Vector3f{0.0f, 1.0f, 0.0f});
    // For a level craft and a front offset of −1 this is (0, 0, −1) × (0, 1, 0) = (1, 0, 0), a
    // torque that lifts the front; the rear jet at +1 gives the opposite one.
    mthSetRowV3f(cd.cl_mJ1, r, 3, Cross(vZ * jet.fOffset, n));
    // The rise speed asked for: with an erp of 10.7, a jet that sees the ground at 0.8 of a
    // maximum of 1.0 asks for about 2.1 units per second. erp is already a rate, so there is no
    // further division by the step.
    cd.cl_vRhs[r] = (jet.fMax - jet.fHit) * erp;
    cd.cl_vAbsSoftness[r] = cfm;
    // The lower bound of zero keeps the jet from pulling the craft down; the upper bound is not
    // touched here.
    cd.cl_vLow[r] = 0.0f;
    r++;
  }

  // A velocity motor along −Z. Its force may act both ways, so with a wanted velocity of zero and
  // a force above zero it brakes the craft. At zero force both bounds are zero and the row does
  // nothing.
  mthSetRowV3f(cd.cl_mJ1, r, 0, -vZ);
  cd.cl_vLow[r] = -jo_fMaxPropulsionJetForce;
  cd.cl_vHigh[r] = jo_fMaxPropulsionJetForce;
  cd.cl_vRhs[r] = jo_fPropulsionJetVel;
  cd.cl_vRelSoftness[r] = 0.0f;
  jo_uwActiveEquation |= 0x0100;
  r++;

  // The same kind of motor along the craft's X axis; a positive jo_fSideJetVel drives toward +X.
  mthSetRowV3f(cd.cl_mJ1, r, 0, Column(m, 0));
  cd.cl_vLow[r] = -jo_fMaxSideJetForce;
  cd.cl_vHigh[r] = jo_fMaxSideJetForce;
  cd.cl_vRhs[r] = jo_fSideJetVel;
  cd.cl_vRelSoftness[r] = 0.0f;
  r++;
  return r - r0;
}

// The jet flags are not cleared here but follow the last velocity set, so a craft with a drive
// velocity wakes its bodies on each call until that velocity is set to about zero.
void CHovercraftJoint::ActivateBodiesIfNeeded() {
  if (jo_jolHeadingLimit.IsSetSameAngPosition() && jo_jolBankingLimit.IsSetSameAngPosition() &&
      !jo_bPropulsionVelUpdated && !jo_bSideJetVelUpdated && !jo_jolHeadingLimit.IsAngVelocitySet() &&
      !jo_jolBankingLimit.IsAngVelocitySet()) {
    return;
  }
  ActivateBodies();
  const Time tmNow = simNow();
  if (jo_pboSrc != nullptr) jo_pboSrc->bo_tmLastMove = tmNow;
  if (jo_pboDst != nullptr) jo_pboDst->bo_tmLastMove = tmNow;
}

// The flag tells that the velocity is not zero, not that it changed: setting 5 twice leaves it
// TRUE and setting 0 clears it. SetPropulsionForce does not touch it, so a new force alone wakes
// no body.
void CHovercraftJoint::SetPropulsionVelocity(FLOAT f) {
  jo_fPropulsionJetVel = f;
  jo_bPropulsionVelUpdated = std::fabs(f) > HOV_SAME_VEL;
}

void CHovercraftJoint::SetSideJetVelocity(FLOAT f) {
  jo_fSideJetVel = f;
  jo_bSideJetVelUpdated = std::fabs(f) > HOV_SAME_VEL;
}

void CHovercraftJoint::SetTorques(FLOAT fHeading, FLOAT fBanking) {
  jo_jolHeadingLimit.SetForce(fHeading);
  jo_jolBankingLimit.SetForce(fBanking);
}

// Draws the hit distances of the last GetJik and casts no rays itself. Before the first build they
// are zero, which shows as a red line without length. Without a source body the joint frame itself
// serves as the placement.
void CHovercraftJoint::RenderJoint() {
  const QuatVect qvFrame =
      jo_pboSrc != nullptr ? jo_pboSrc->as_qvRelPlacement * jo_qvPosInSrc : jo_qvPosInSrc;
  _gfxDisableDepthWrite();
  _gfxDisableDepthBuffer();
  struct CJet {
    FLOAT fOffset, fMax, fHit;
  };
  const CJet ajet[2] = {{jo_fJetFrontOffset, jo_fMaxFrontHeight, jo_fFrontJetHitDist},
                        {jo_fJetRearOffset, jo_fMaxRearHeight, jo_fRearJetHitDist}};
  for (const CJet& jet : ajet) {
    DrawJetCone(qvFrame, jet.fOffset, 0xFF0080FF);
    // Drawn in the craft frame: the jet's ray down, beside the cone along Z; yellow while it
    // reaches no ground, red to the ground it hit.
    const BOOL bMiss = std::fabs(jet.fHit - jet.fMax) <= HOV_DRAW_AT_FULL;
    const FLOAT fLen = bMiss ? jet.fMax : jet.fHit;
    // DrawJetCone has left the matrix at the cone; without this the offset along Z would be
    // applied twice.
    jntSetModelPlacement(qvFrame);
    const Vector3f vFrom{0.0f, 0.0f, jet.fOffset + 0.05f};
    gfuDrawLine3f(vFrom, vFrom - Vector3f{0.0f, fLen, 0.0f}, bMiss ? 0xFFFFFF00 : 0xFFFF0000, GFU_LINE_SOLID);
  }
}

void CHovercraftJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = jntMakeLimitFinite(jo_jolHeadingLimit);
  // The call stands left of the || so that it runs even when something was replaced before; the
  // other way round, the first repair would skip the later ones. The lines below keep the same
  // order.
  bReplaced = jntMakeLimitFinite(jo_jolBankingLimit) || bReplaced;
  struct CValue {
    FLOAT* pf;
    FLOAT fDefault;
  };
  // The replacements equal the member initialisers in the class, so the two lists have to change
  // together.
  const CValue aval[] = {
      {&jo_fMaxFrontHeight, 1.0f},  {&jo_fJetFrontOffset, -1.0f},  {&jo_fMaxRearHeight, 1.0f},
      {&jo_fJetRearOffset, 1.0f},   {&jo_fPropulsionJetVel, 0.0f}, {&jo_fMaxPropulsionJetForce, 0.0f},
      {&jo_fMaxSideJetForce, 0.0f}, {&jo_fSideJetVel, 0.0f},       {&jo_fMaxSlopeAngle, HOV_DEFAULT_SLOPE},
      {&jo_fFrontJetHitDist, 0.0f}, {&jo_fRearJetHitDist, 0.0f},
  };
  for (const CValue& val : aval) bReplaced = jntMakeFinite(*val.pf, val.fDefault) || bReplaced;
  // The constants are judged as a pair, since GetJik divides by dt·c + k. Either may be zero alone
  // (c = 0 leaves pure damping), but not both. One bad constant resets both.
  if (!std::isfinite(jo_fc) || jo_fc < 0.0f || !std::isfinite(jo_fk) || jo_fk < 0.0f ||
      !(jo_fc + jo_fk > 0.0f)) {
    conErrorF("A hovercraft joint had the jet constants %1 and %2; it keeps 60000 and 5000.\n", jo_fc, jo_fk);
    jo_fc = 60000.0f;
    jo_fk = 5000.0f;
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("A hovercraft joint had limits, jet values or frames that were not finite; they are reset.\n");
}

// Returns null when memory runs out. The template has no fields for the forces, velocities or
// spring constants, so these keep the class defaults: a new craft hovers but has no drive until a
// force and a velocity are set.
CJoint* CHovercraftJointTemplate::CreateJoint() {
  CHovercraftJoint* pjo = new (std::nothrow) CHovercraftJoint;
  if (pjo == nullptr) return nullptr;
  pjo->jo_fMaxFrontHeight = jt_fMaxHeightFront;
  pjo->jo_fJetFrontOffset = jt_fJetFrontOffset;
  pjo->jo_fMaxRearHeight = jt_fMaxHeightRear;
  pjo->jo_fJetRearOffset = jt_fJetRearOffset;
  // The template keeps degrees and the joint radians: 60 becomes about 1.047.
  pjo->jo_fMaxSlopeAngle = jt_fMaxSlopeAngle * JNT_ONE_DEGREE;
  return pjo;
}

// A template has cast no rays, so each line is drawn at the jet's full height in the colour
// RenderJoint of the joint uses for a miss.
void CHovercraftJointTemplate::RenderJoint(const QuatVect& qvPlacement, ULONG /*colJoint*/) {
  _gfxDisableDepthWrite();
  _gfxDisableDepthBuffer();
  const FLOAT afOffset[2] = {jt_fJetFrontOffset, jt_fJetRearOffset};
  const FLOAT afHeight[2] = {jt_fMaxHeightFront, jt_fMaxHeightRear};
  for (INDEX i = 0; i < 2; i++) {
    DrawJetCone(qvPlacement, afOffset[i], 0xFF0080FF);
    jntSetModelPlacement(qvPlacement);
    const Vector3f vFrom{0.0f, 0.0f, afOffset[i]};
    gfuDrawLine3f(vFrom, vFrom - Vector3f{0.0f, afHeight[i], 0.0f}, 0xFFFFFF00, GFU_LINE_SOLID);
  }
}

Box3f CHovercraftJointTemplate::GetJointBoundingBox() { return jntSmallTemplateBox(); }

// A second call returns at once, before either class or an operation is declared again.
void mdDeclareHovercraftJoint() {
  if (mdIsDeclared(CHovercraftJoint::md_pdtDataType)) return;
  {
    // The quoted numbers are distinct within the class but neither in order nor without gaps, so a
    // new member needs one that is not yet in the whole list.
    MD_BEGIN_CLASS(CHovercraftJoint, "CHovercraftJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_jolHeadingLimit, "CJointLimit", "", "3", 0);
    MD_MEMBER(jo_jolBankingLimit, "CJointLimit", "", "4", 0);
    MD_MEMBER(jo_vHeadingAxis, "Vector3f", "", "5", 0);
    MD_MEMBER(jo_vBankingAxis, "Vector3f", "", "6", 0);
    MD_MEMBER(jo_fMaxFrontHeight, "FLOAT", "", "12", 0);
    MD_MEMBER(jo_fJetFrontOffset, "FLOAT", "", "13", 0);
    MD_MEMBER(jo_fMaxRearHeight, "FLOAT", "", "15", 0);
    MD_MEMBER(jo_fJetRearOffset, "FLOAT", "", "16", 0);
    MD_MEMBER(jo_fPropulsionJetVel, "FLOAT", "", "9", 0);
    MD_MEMBER(jo_fMaxPropulsionJetForce, "FLOAT", "", "10", 0);
    MD_MEMBER(jo_bPropulsionVelUpdated, "BOOL", "", "27", 0);
    MD_MEMBER(jo_fMaxSideJetForce, "FLOAT", "", "21", 0);
    MD_MEMBER(jo_fSideJetVel, "FLOAT", "", "22", 0);
    MD_MEMBER(jo_bSideJetVelUpdated, "BOOL", "", "28", 0);
    MD_MEMBER(jo_fc, "FLOAT", "", "24", 0);
    MD_MEMBER(jo_fk, "FLOAT", "", "25", 0);
    MD_MEMBER(jo_bTouchingGround, "BOOL", "", "26", 0);
    MD_MEMBER(jo_idCategory, "IDENT", "", "29", 0);
    MD_MEMBER(jo_fMaxSlopeAngle, "FLOAT", "", "30", 0);
    MD_MEMBER(jo_fFrontJetHitDist, "FLOAT", "", "33", 0);
    MD_MEMBER(jo_fRearJetHitDist, "FLOAT", "", "34", 0);
    // The length is written out here and has to match the array in the class.
    MD_MEMBER(jo_afSolution, "FLOAT[10]", "", "35", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "36", 0);
    MD_HOOK(MD_POSTREAD, &CHovercraftJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CHovercraftJointTemplate, "CHovercraftJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CHovercraftJointTemplate::mdGetName);
    MD_MEMBER(jt_fMaxHeightFront, "FLOAT", "Front jet max height", "2", 0);
    MD_MEMBER(jt_fJetFrontOffset, "FLOAT", "Front jet offset", "3", 0);
    MD_MEMBER(jt_fMaxHeightRear, "FLOAT", "Rear jet max height", "5", 0);
    MD_MEMBER(jt_fJetRearOffset, "FLOAT", "Rear jet offset", "6", 0);
    MD_MEMBER(jt_fMaxSlopeAngle, "FLOAT", "Max slope angle", "7", 0);
    MD_END_CLASS();
  }
  // Read only after the class block above, as the data type counts as undeclared before it. Each
  // operation's return type and arguments are spelled by hand beside the method pointer and have
  // to change with the method's signature.
  CDataType* pdt = CHovercraftJoint::md_pdtDataType;
  // Shared by the six setters that take a single FLOAT.
  const CMetaArgumentDeclaration f = {"FLOAT", "f"};
  phyDeclareOperation(pdt, "SetPropulsionForce", "void", {f},
                      vmNativeStubAddress<&CHovercraftJoint::SetPropulsionForce>());
  phyDeclareOperation(pdt, "SetPropulsionVelocity", "void", {f},
                      vmNativeStubAddress<&CHovercraftJoint::SetPropulsionVelocity>());
  phyDeclareOperation(pdt, "SetSideJetForce", "void", {f},
                      vmNativeStubAddress<&CHovercraftJoint::SetSideJetForce>());
  phyDeclareOperation(pdt, "SetSideJetVelocity", "void", {f},
                      vmNativeStubAddress<&CHovercraftJoint::SetSideJetVelocity>());
  phyDeclareOperation(pdt, "SetSpringCoefficient", "void", {f},
                      vmNativeStubAddress<&CHovercraftJoint::SetSpringCoefficient>());
  phyDeclareOperation(pdt, "SetDampingCoefficient", "void", {f},
                      vmNativeStubAddress<&CHovercraftJoint::SetDampingCoefficient>());
  phyDeclareOperation(pdt, "SetTorques", "void", {{"FLOAT", "fHeading"}, {"FLOAT", "fBanking"}},
                      vmNativeStubAddress<&CHovercraftJoint::SetTorques>());
  phyDeclareOperation(pdt, "SetRayCategory", "void", {{"IDENT", "id"}},
                      vmNativeStubAddress<&CHovercraftJoint::SetRayCategory>());
  phyDeclareOperation(pdt, "IsTouchingGround", "BOOL", {},
                      vmNativeStubAddress<&CHovercraftJoint::IsTouchingGround>());
}

}  // namespace DrovaneEngine
