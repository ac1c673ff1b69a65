// The aircraft joint's rows and setters, its template and their declarations.
#include "physics/joints/AircraftJoint.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "physics/PhysicsScript.h"
#include "physics/joints/Joints_local.h"
#include "startup/NativeCall.h"
#include "startup/Engine.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {
// Steers a body by three angular limits, for heading, banking and pitch, and by three thrust rows
// along freely chosen axes. Setters store targets and force bounds, and GetJik turns them into
// solver rows, working out the current angles afresh from the source body's placement.
// ActivateBodiesIfNeeded wakes the bodies when a stored target asks for motion. Values that are
// not finite are replaced after loading and checked again before rows are written, since scripts
// can set them in between. The declaration function at the end makes the members and operations
// known to the meta system and scripts.
constexpr FLOAT AIR_STOP = 3.2288592f;   // ±185°: more than a full turn apart, so no stop rows
constexpr FLOAT AIR_SAME_VEL = 0.0001f;  // thrust velocities this small ask for no motion
}  // namespace

// The angles start without stops, motor force or target velocity, so the joint does not steer the
// rotation until it is given torques.
CAircraftJoint::CAircraftJoint() {
  for (CJointLimit* pjol : {&jo_jolHeadingLimit, &jo_jolBankingLimit, &jo_jolPitchLimit}) {
    pjol->jol_fLoStop = -AIR_STOP;
    pjol->jol_fHiStop = AIR_STOP;
    pjol->jol_fFmax = 0.0f;
    pjol->jol_fVelocity = 0.0f;
  }
}

void CAircraftJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
}

void CAircraftJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

// Appends the limit rows and then three thrust rows from cl_iFirstRow on, and returns how many
// were written. The checks all come before the first write, so a return of 0 leaves no
// half-written set of rows.
SLONG CAircraftJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // Values that are not finite (a script's division by zero) write no rows rather than rows
  // that would put NaN into the bodies.
  for (FLOAT f : {jo_fUpAxisDeccelForce, jo_fUpAxisAccelForce, jo_fUpAxisVel, jo_fFrontAxisDeccelForce,
                  jo_fFrontAxisAccelForce, jo_fFrontAxisVel, jo_fRightAxisDeccelForce,
                  jo_fRightAxisAccelForce, jo_fRightAxisVel}) {
    if (!std::isfinite(f)) return 0;
  }
  // The destination frame is not checked because no row uses it: the angles are measured against
  // the world, not against the destination body.
  if (!jntIsFinite(jo_vFrontAxis) || !jntIsFinite(jo_vRightAxis) || !jntIsFinite(jo_vUpAxis) ||
      !jntIsFinite(jo_qvPosInSrc)) {
    return 0;
  }
  const INDEX r0 = cd.cl_iFirstRow;
  SLONG r = r0;
  // The joint frame in world space: the source body's placement in the solver data, turned by the
  // frame's rotation within that body. The columns of its matrix are the frame's X, Y and Z axes.
  const Quaternion4f q = jntRowPlacement(cd, jo_pboSrc).q * jo_qvPosInSrc.q;
  const Matrix33f m = mthQuaternionToMatrix(q);
  // Heading turns about the world's vertical, while banking and pitch turn about the frame's own Z
  // and X axes, so those two follow the body and are renewed on each call.
  jo_vHeadingAxis = Vector3f{0.0f, 1.0f, 0.0f};
  jo_vBankingAxis = Vector3f{m.m02, m.m12, m.m22};
  jo_vPitchAxis = Vector3f{m.m00, m.m10, m.m20};
  // A turn by h about Y takes the X axis to (cos h, 0, -sin h), hence the minus sign: at 90
  // degrees m00 is 0 and m20 is -1, atan2 gives -90 and the heading is +90.
  const FLOAT fHeading = jntWrap(-FLOAT(std::atan2(m.m20, m.m00)));
  // The angle of the frame's X axis above the horizontal plane. The square root is not negative,
  // so the result stays within 90 degrees either way.
  const FLOAT fBanking = FLOAT(std::atan2(m.m10, std::sqrt(m.m00 * m.m00 + m.m20 * m.m20)));
  // Float error can take -M12 just past ±1.
  const FLOAT fPitch = FLOAT(std::asin(std::min(1.0f, std::max(-1.0f, -m.m12))));
  // Each limit moves r past the rows it adds. The last arguments 0, 3 and 6 give every limit three
  // equation slots of its own and leave slots 9 to 11 to the thrust rows.
  jo_jolHeadingLimit.AddAngularLimit(cd, jo_vHeadingAxis, fHeading, jo_pboSrc, jo_pboDst, r,
                                     jo_uwActiveEquation, 0);
  jo_jolBankingLimit.AddAngularLimit(cd, jo_vBankingAxis, fBanking, jo_pboSrc, jo_pboDst, r,
                                     jo_uwActiveEquation, 3);
  jo_jolPitchLimit.AddAngularLimit(cd, jo_vPitchAxis, fPitch, jo_pboSrc, jo_pboDst, r, jo_uwActiveEquation,
                                   6);

  // Thrust on the source body's linear velocity only: each row speeds the body up along its axis
  // with at most the accelerating force and slows it with at most the decelerating one.
  struct CThrust {
    const Vector3f& vAxis;
    FLOAT fDeccel, fAccel, fVel;
  };
  // The order right, up, front is the order of the rows.
  const CThrust athr[3] = {
      {jo_vRightAxis, jo_fRightAxisDeccelForce, jo_fRightAxisAccelForce, jo_fRightAxisVel},
      {jo_vUpAxis, jo_fUpAxisDeccelForce, jo_fUpAxisAccelForce, jo_fUpAxisVel},
      {jo_vFrontAxis, jo_fFrontAxisDeccelForce, jo_fFrontAxisAccelForce, jo_fFrontAxisVel},
  };
  for (const CThrust& thr : athr) {
    // The axis goes in as stored, neither turned with the body nor normalised, so it is a world
    // direction and its length counts: with an axis of length 2, a target of 10 is met at a speed
    // of 5. The destination body gets no entry and so feels no reaction to the thrust.
    mthSetRowV3f(cd.cl_mJ1, r, 0, thr.vAxis);
    // With a decelerating force of 50 and an accelerating force of 200, the row may apply from -50
    // to 200 along the axis while it works towards the target velocity.
    cd.cl_vLow[r] = -thr.fDeccel;
    cd.cl_vHigh[r] = thr.fAccel;
    cd.cl_vRhs[r] = thr.fVel;
    cd.cl_vRelSoftness[r] = 0.0f;
    r++;
  }
  // Bits 9, 10 and 11, one for each thrust row, after the nine of the limits.
  jo_uwActiveEquation |= 0x0E00;
  return r - r0;
}

// Looks at targets and not at forces, so a thrust velocity of 5 wakes the bodies even while its
// force bounds are 0.
void CAircraftJoint::ActivateBodiesIfNeeded() {
  const CJointLimit* apjol[3] = {&jo_jolHeadingLimit, &jo_jolBankingLimit, &jo_jolPitchLimit};
  BOOL bMove = FALSE;
  for (const CJointLimit* pjol : apjol) {
    if (!pjol->IsSetSameAngPosition() || pjol->IsAngVelocitySet()) bMove = TRUE;
  }
  for (FLOAT f : {jo_fUpAxisVel, jo_fFrontAxisVel, jo_fRightAxisVel}) {
    // Written as a negated comparison so that a NaN, for which every comparison is false, counts
    // as motion.
    if (!(std::fabs(f) <= AIR_SAME_VEL)) bMove = TRUE;
  }
  if (!bMove) return;
  ActivateBodies();
  // Both bodies are stamped as having just moved, so that the wait before sleeping starts again
  // from the moment of waking.
  const Time tmNow = simNow();
  if (jo_pboSrc != nullptr) jo_pboSrc->bo_tmLastMove = tmNow;
  if (jo_pboDst != nullptr) jo_pboDst->bo_tmLastMove = tmNow;
}

void CAircraftJoint::SetTorques(FLOAT fHeading, FLOAT fBanking, FLOAT fPitch) {
  jo_jolHeadingLimit.SetForce(fHeading);
  jo_jolBankingLimit.SetForce(fBanking);
  jo_jolPitchLimit.SetForce(fPitch);
}

// Pass magnitudes: GetJik negates them, so 50 becomes a lower bound of -50. They bound how hard
// the thrust rows may slow the body and are not loads that part the joint.
void CAircraftJoint::SetBreakForces(FLOAT fFront, FLOAT fRight, FLOAT fUp) {
  jo_fFrontAxisDeccelForce = fFront;
  jo_fRightAxisDeccelForce = fRight;
  jo_fUpAxisDeccelForce = fUp;
}

// These become the upper bounds of the thrust rows without a change of sign.
void CAircraftJoint::SetAccelForces(FLOAT fFront, FLOAT fRight, FLOAT fUp) {
  jo_fFrontAxisAccelForce = fFront;
  jo_fRightAxisAccelForce = fRight;
  jo_fUpAxisAccelForce = fUp;
}

// The axes stay fixed in the world until the next call; to let the thrust follow a turning body,
// the caller has to pass turned axes again.
void CAircraftJoint::SetFreedomAxes(const Vector3f& vFront, const Vector3f& vRight, const Vector3f& vUp) {
  jo_vFrontAxis = vFront;
  jo_vRightAxis = vRight;
  jo_vUpAxis = vUp;
}

// Repairs loaded values one by one, so finite ones are kept, and reports once however many were
// replaced. The heading, banking and pitch axes need no repair because GetJik overwrites them
// before use.
void CAircraftJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = FALSE;
  for (CJointLimit* pjol : {&jo_jolHeadingLimit, &jo_jolBankingLimit, &jo_jolPitchLimit}) {
    // The call stands left of the || so that it runs even after an earlier replacement; the other
    // way round, the first bad value would stop the later repairs.
    bReplaced = jntMakeLimitFinite(*pjol) || bReplaced;
  }
  for (FLOAT* pf : {&jo_fUpAxisDeccelForce, &jo_fUpAxisAccelForce, &jo_fUpAxisVel, &jo_fFrontAxisDeccelForce,
                    &jo_fFrontAxisAccelForce, &jo_fFrontAxisVel, &jo_fRightAxisDeccelForce,
                    &jo_fRightAxisAccelForce, &jo_fRightAxisVel}) {
    bReplaced = jntMakeFinite(*pf, 0.0f) || bReplaced;
  }
  // Front is Z, right is X and up is Y, in the same order as the pointers below.
  const Vector3f avDefault[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  Vector3f* apv[3] = {&jo_vFrontAxis, &jo_vRightAxis, &jo_vUpAxis};
  for (INDEX i = 0; i < 3; i++) {
    if (!jntIsFinite(*apv[i])) {
      *apv[i] = avDefault[i];
      bReplaced = TRUE;
    }
  }
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (bReplaced)
    conErrorF("An aircraft joint had limits, forces, axes or frames that were not finite; they are reset.\n");
}

// Returns null when memory runs out, as the allocation does not throw.
CJoint* CAircraftJointTemplate::CreateJoint() { return new (std::nothrow) CAircraftJoint; }

Box3f CAircraftJointTemplate::GetJointBoundingBox() { return jntSmallTemplateBox(); }

void mdDeclareAircraftJoint() {
  if (mdIsDeclared(CAircraftJoint::md_pdtDataType)) return;
  {
    MD_BEGIN_CLASS(CAircraftJoint, "CAircraftJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_jolHeadingLimit, "CJointLimit", "", "3", 0);
    MD_MEMBER(jo_jolBankingLimit, "CJointLimit", "", "4", 0);
    MD_MEMBER(jo_jolPitchLimit, "CJointLimit", "", "5", 0);
    MD_MEMBER(jo_vHeadingAxis, "Vector3f", "", "6", 0);
    MD_MEMBER(jo_vBankingAxis, "Vector3f", "", "7", 0);
    MD_MEMBER(jo_vPitchAxis, "Vector3f", "", "8", 0);
    MD_MEMBER(jo_fUpAxisDeccelForce, "FLOAT", "", "9", 0);
    MD_MEMBER(jo_fUpAxisAccelForce, "FLOAT", "", "10", 0);
    MD_MEMBER(jo_fUpAxisVel, "FLOAT", "", "11", 0);
    MD_MEMBER(jo_fFrontAxisDeccelForce, "FLOAT", "", "12", 0);
    MD_MEMBER(jo_fFrontAxisAccelForce, "FLOAT", "", "13", 0);
    MD_MEMBER(jo_fFrontAxisVel, "FLOAT", "", "14", 0);
    MD_MEMBER(jo_vFrontAxis, "Vector3f", "", "15", 0);
    MD_MEMBER(jo_vRightAxis, "Vector3f", "", "16", 0);
    MD_MEMBER(jo_vUpAxis, "Vector3f", "", "17", 0);
    MD_MEMBER(jo_fRightAxisDeccelForce, "FLOAT", "", "18", 0);
    MD_MEMBER(jo_fRightAxisAccelForce, "FLOAT", "", "19", 0);
    MD_MEMBER(jo_fRightAxisVel, "FLOAT", "", "20", 0);
    // Twelve values for the twelve equation slots: three for each of the three limits and one for
    // each thrust row.
    MD_MEMBER(jo_afSolution, "FLOAT[12]", "", "21", 0);
    MD_MEMBER(jo_uwActiveEquation, "UWORD", "", "22", 0);
    MD_HOOK(MD_POSTREAD, &CAircraftJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CAircraftJointTemplate, "CAircraftJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CAircraftJointTemplate::mdGetName);
    MD_END_CLASS();
  }
  // Read after the class block above, since the operations are added to the data type declared
  // there.
  CDataType* pdt = CAircraftJoint::md_pdtDataType;
  const CMetaArgumentDeclaration f = {"FLOAT", "f"};
  // The order must match the parameters of SetBreakForces and SetAccelForces: all three are FLOAT,
  // so a swap would raise no type error and would just mislabel the axes.
  const CMetaArgumentDeclaration aThree[3] = {{"FLOAT", "fFront"}, {"FLOAT", "fRight"}, {"FLOAT", "fUp"}};
  phyDeclareOperation(pdt, "SetTorques", "void",
                      {{"FLOAT", "fHeading"}, {"FLOAT", "fBanking"}, {"FLOAT", "fPitch"}},
                      vmNativeStubAddress<&CAircraftJoint::SetTorques>());
  phyDeclareOperation(pdt, "SetHeadingAngVelocity", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetHeadingAngVelocity>());
  phyDeclareOperation(pdt, "SetBankingAngVelocity", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetBankingAngVelocity>());
  phyDeclareOperation(pdt, "SetPitchAngVelocity", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetPitchAngVelocity>());
  phyDeclareOperation(pdt, "SetHeadingAngleDesiredPosition", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetHeadingAngleDesiredPosition>());
  phyDeclareOperation(pdt, "SetBankingAngleDesiredPosition", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetBankingAngleDesiredPosition>());
  phyDeclareOperation(pdt, "SetPitchAngleDesiredPosition", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetPitchAngleDesiredPosition>());
  phyDeclareOperation(pdt, "SetBreakForces", "void", {aThree[0], aThree[1], aThree[2]},
                      vmNativeStubAddress<&CAircraftJoint::SetBreakForces>());
  phyDeclareOperation(pdt, "SetAccelForces", "void", {aThree[0], aThree[1], aThree[2]},
                      vmNativeStubAddress<&CAircraftJoint::SetAccelForces>());
  phyDeclareOperation(pdt, "SetFrontVelocity", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetFrontVelocity>());
  phyDeclareOperation(pdt, "SetRightVelocity", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetRightVelocity>());
  phyDeclareOperation(pdt, "SetUpVelocity", "void", {f},
                      vmNativeStubAddress<&CAircraftJoint::SetUpVelocity>());
  phyDeclareOperation(pdt, "SetFreedomAxes", "void",
                      {{"Vector3f", "vFront"}, {"Vector3f", "vRight"}, {"Vector3f", "vUp"}},
                      vmNativeStubAddress<&CAircraftJoint::SetFreedomAxes>());
}

}  // namespace DrovaneEngine
