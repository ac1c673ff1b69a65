// The limit and motor record of one joint axis and the rows it adds.
#include "physics/JointLimit.h"

#include <cmath>
#include <cstring>

#include "Core/MetaDeclare.h"
#include "physics/Body.h"
#include "physics/ClusterData.h"
#include "physics/PhysicsScript.h"
#include "physics/PhysicsSettings.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

constexpr FLOAT ONE_DEGREE = 0.017453292f;
constexpr FLOAT FULL_TURN = 6.2831855f;
constexpr FLOAT HALF_TURN = 3.1415927f;
constexpr FLOAT MOTOR_DEADBAND = 0.001f;  // a servo target slower than this writes no row

// x mod 2π in [0, 2π).
FLOAT WrapTurn(FLOAT f) {
  // fmod keeps the sign of its first argument, hence the added turn: -1 becomes about 5.283.
  FLOAT u = FLOAT(std::fmod(f, FULL_TURN));
  if (u < 0.0f) u += FULL_TURN;
  return u;
}

// Clears as well as sets, so a bit left from an earlier step cannot claim a row that was not
// written this time.
void SetBit(UWORD& uw, INDEX iBit, BOOL bSet) {
  const UWORD uwBit = UWORD(1u << iBit);
  uw = bSet ? UWORD(uw | uwBit) : UWORD(uw & ~uwBit);
}

// One row's Jacobian blocks about (angular) or along (linear) the axis.
void WriteAngularBlocks(CClusterData& cd, SLONG iRow, const Vector3f& vAxis, CBody* pboDst) {
  mthSetRowV3f(cd.cl_mJ1, iRow, 3, vAxis);
  // A destination with three or fewer dynamic degrees of freedom gets no angular block, and the
  // row then turns the source only.
  if (pboDst != nullptr && pboDst->GetDynamicDOF() > 3) {
    mthSetRowV3f(cd.cl_mJ2, iRow, 3, -vAxis);
  }
}
void WriteLinearBlocks(CClusterData& cd, SLONG iRow, const Vector3f& vAxis, CBody* pboDst) {
  mthSetRowV3f(cd.cl_mJ1, iRow, 0, vAxis);
  if (pboDst != nullptr) {
    mthSetRowV3f(cd.cl_mJ2, iRow, 0, -vAxis);
  }
}

}  // namespace

void CJointLimit::SetAngVelocity(FLOAT fVel) {
  jol_fVelocity = fVel;
  // Speeds up to one degree per second are stored but do not count as an update.
  jol_bAngVelocityUpdated = std::fabs(fVel) > ONE_DEGREE;
}

void CJointLimit::SetDesiredAngPosition(FLOAT fAngle) {
  // Compares with the previous request, not with the joint's present angle; the new request is
  // stored in either case.
  if (std::fabs(jol_fDesiredPosition - fAngle) <= ONE_DEGREE) {
    jol_bSameAngPosition = TRUE;
    jol_bAngVelocityUpdated = FALSE;
  } else {
    jol_bSameAngPosition = FALSE;
    jol_bAngVelocityUpdated = TRUE;
  }
  jol_fDesiredPosition = fAngle;
}

// Exactly a full turn or more is not a usable limit, as every wrapped angle would then lie inside
// it.
BOOL CJointLimit::CheckIfValidAngularLimits() const { return jol_fHiStop - jol_fLoStop < FULL_TURN; }

BOOL CJointLimit::HasDesiredPosition() const {
  ULONG ul;
  // The unset mark is recognised by its bit pattern, so the test does not depend on how floats
  // compare.
  memcpy(&ul, &jol_fDesiredPosition, sizeof(ul));
  return ul != JOL_UNSET_BITS;
}

// Adds up to three rows: friction at iBit, the stop at iBit + 1 and the motor at iBit + 2. iRow
// moves on only past rows that were written, so they stay packed in bit order, as CJoint's store
// and restore expect.
void CJointLimit::AddAngularLimit(CClusterData& cd, const Vector3f& vAxis, FLOAT fAngle, CBody*, CBody* pboDst,
                                  SLONG& iRow, UWORD& uwActive, UBYTE iBit) {
  // A non-finite angle (a body gone wild) gives no rows rather than rows of NaN.
  if (!std::isfinite(fAngle)) {
    SetBit(uwActive, iBit, FALSE);
    SetBit(uwActive, iBit + 1, FALSE);
    SetBit(uwActive, iBit + 2, FALSE);
    return;
  }
  const FLOAT fDt = cd.cl_fStepTime;
  const FLOAT fRange = jol_fHiStop - jol_fLoStop;  // +inf with the default stops
  const FLOAT u = WrapTurn(fAngle - jol_fLoStop);  // the angle above the low stop
  // Measuring from the low stop makes one comparison cover both stops. With stops at -0.5 and 0.5,
  // an angle of 0.7 gives u = 1.2 against a range of 1, so it is outside.
  const BOOL bViolated = fRange < u;

  if (phy_fJointFriction > 0.0f) {
    WriteAngularBlocks(cd, iRow, vAxis, pboDst);
    // A target speed of zero with bounds on both sides resists turning, but only up to the
    // friction setting.
    cd.cl_vRhs[iRow] = 0.0f;
    cd.cl_vLow[iRow] = -phy_fJointFriction;
    cd.cl_vHigh[iRow] = phy_fJointFriction;
    iRow++;
    SetBit(uwActive, iBit, TRUE);
  } else {
    SetBit(uwActive, iBit, FALSE);
  }

  if (bViolated) {
    const FLOAT E = u - fRange;       // past the high stop
    const FLOAT F = FULL_TURN - u;    // below the low stop, the other way around
    const FLOAT fGain = phy_fLimitSp / fDt;
    WriteAngularBlocks(cd, iRow, vAxis, pboDst);
    // Goes back to the nearer stop. In the example E is 0.2 and F about 5.08, so the high stop
    // wins and the row asks for a negative speed.
    cd.cl_vRhs[iRow] = fGain * (E < F ? -E : F);
    // Equal stops lock the axis, so the row may push both ways; otherwise a stop may only push
    // back into the range and never hold the joint there.
    if (jol_fLoStop == jol_fHiStop) {
      cd.cl_vLow[iRow] = PHY_NOLOWBOUND;
      cd.cl_vHigh[iRow] = PHY_NOHIGHBOUND;
    } else if (E < F) {
      cd.cl_vLow[iRow] = PHY_NOLOWBOUND;
      cd.cl_vHigh[iRow] = 0.0f;
    } else {
      cd.cl_vLow[iRow] = 0.0f;
      cd.cl_vHigh[iRow] = PHY_NOHIGHBOUND;
    }
    cd.cl_vRelSoftness[iRow] = jol_fStopCsp;
    iRow++;
    SetBit(uwActive, iBit + 1, TRUE);
  } else {
    SetBit(uwActive, iBit + 1, FALSE);
  }

  // Written as a negated test so that a NaN maximum also gives no motor row.
  if (!(jol_fFmax > 0.0f)) {
    SetBit(uwActive, iBit + 2, FALSE);
    return;
  }
  FLOAT w = jol_fVelocity;
  if (fRange < FULL_TURN) {
    // The motor does not run past a stop within one substep.
    const FLOAT fToHigh = std::fabs(u - fRange) / fDt;
    const FLOAT fToLow = std::fabs(u) / fDt;
    // With a range of 1, u at 0.98 and a step of 0.01, the high stop allows a speed of 2, so a set
    // velocity of 5 is cut to 2.
    if (w > 0.0f && w > fToHigh) {
      w = fToHigh;
    } else if (w < 0.0f && fToLow < -w) {
      w = -fToLow;
    }
  }
  if (HasDesiredPosition()) {
    // The shortest signed way to the desired angle.
    FLOAT d = FLOAT(std::fmod(jol_fDesiredPosition - fAngle + HALF_TURN, FULL_TURN));
    if (d < 0.0f) d += FULL_TURN;
    d -= HALF_TURN;
    // With a desired angle the velocity is only a speed cap, so its sign does not matter.
    const FLOAT fLimit = std::fabs(jol_fVelocity);
    w = (phy_fLimitSp / fDt) * d;
    if (w > fLimit) w = fLimit;
    if (w < -fLimit) w = -fLimit;
    if (std::fabs(w) <= MOTOR_DEADBAND) {
      SetBit(uwActive, iBit + 2, FALSE);
      return;
    }
  }
  WriteAngularBlocks(cd, iRow, vAxis, pboDst);
  cd.cl_vLow[iRow] = -jol_fFmax;
  cd.cl_vHigh[iRow] = jol_fFmax;
  cd.cl_vRhs[iRow] = w;
  cd.cl_vRelSoftness[iRow] = 0.01f;
  iRow++;
  SetBit(uwActive, iBit + 2, TRUE);
}

// Adds up to two rows: the stop at iBit and the motor at iBit + 1. A position has no wrap-around,
// so it is compared with the stops directly.
void CJointLimit::AddLinearLimit(CClusterData& cd, const Vector3f& vAxis, FLOAT fPos, CBody*, CBody* pboDst,
                                 SLONG& iRow, UWORD& uwActive, UBYTE iBit) {
  if (!std::isfinite(fPos)) {
    SetBit(uwActive, iBit, FALSE);
    SetBit(uwActive, iBit + 1, FALSE);
    return;
  }
  const FLOAT fDt = cd.cl_fStepTime;
  const BOOL bBelow = fPos <= jol_fLoStop;
  const BOOL bAbove = fPos >= jol_fHiStop;
  // Stops in reversed order, the high one below the low one, give no stop row.
  if ((bBelow || bAbove) && jol_fHiStop >= jol_fLoStop) {
    FLOAT e = 0.0f;
    FLOAT fLow = 0.0f;
    FLOAT fHigh = 0.0f;
    if (bBelow) {
      e = jol_fLoStop - fPos;
      fLow = 0.0f;
      fHigh = PHY_NOHIGHBOUND;
    }
    if (bAbove) {
      e = jol_fHiStop - fPos;
      fLow = PHY_NOLOWBOUND;
      fHigh = 0.0f;
    }
    WriteLinearBlocks(cd, iRow, vAxis, pboDst);
    // The sign of e points back to the stop: 0.02 below the low stop, with phy_fLimitSp at 0.5 and
    // a step of 0.01, asks for a speed of 1.
    cd.cl_vRhs[iRow] = e * phy_fLimitSp / fDt;
    cd.cl_vLow[iRow] = fLow;
    cd.cl_vHigh[iRow] = fHigh;
    cd.cl_vRelSoftness[iRow] = jol_fStopCsp;
    iRow++;
    SetBit(uwActive, iBit, TRUE);
  } else {
    SetBit(uwActive, iBit, FALSE);
  }

  if (!(jol_fFmax > 0.0f)) {
    SetBit(uwActive, iBit + 1, FALSE);
    return;
  }
  FLOAT w = jol_fVelocity;
  if (bBelow) w = (jol_fLoStop - fPos) / fDt;
  if (bAbove) w = (jol_fHiStop - fPos) / fDt;
  if (HasDesiredPosition()) {
    // Replaces the speed chosen above with one that closes a share of the remaining distance in
    // this step.
    w = (jol_fDesiredPosition - fPos) * phy_fLimitSp / fDt;
    // The sign of the velocity is not dropped here, so it has to be zero or more for these two
    // tests to form a range.
    if (w < -jol_fVelocity) w = -jol_fVelocity;
    if (w > jol_fVelocity) w = jol_fVelocity;
    if (std::fabs(w) <= MOTOR_DEADBAND) {
      SetBit(uwActive, iBit + 1, FALSE);
      return;
    }
  }
  WriteLinearBlocks(cd, iRow, vAxis, pboDst);
  cd.cl_vLow[iRow] = -jol_fFmax;
  cd.cl_vHigh[iRow] = jol_fFmax;
  cd.cl_vRhs[iRow] = w;
  cd.cl_vRelSoftness[iRow] = jol_fStopCsp;
  iRow++;
  SetBit(uwActive, iBit + 1, TRUE);
}

void mdDeclareJointLimit() {
  if (CJointLimit::md_pdtDataType != nullptr && CJointLimit::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CJointLimit, "CJointLimit", 1, "", 0);
  MD_MEMBER(jol_fLoStop, "FLOAT", "", "1", 0);
  MD_MEMBER(jol_fHiStop, "FLOAT", "", "2", 0);
  MD_MEMBER(jol_fStopCsp, "FLOAT", "", "3", 0);
  MD_MEMBER(jol_fBounce, "FLOAT", "", "5", 0);
  MD_MEMBER(jol_fFmax, "FLOAT", "", "6", 0);
  MD_MEMBER(jol_fVelocity, "FLOAT", "", "7", 0);
  MD_MEMBER(jol_fDesiredPosition, "FLOAT", "", "8", 0);
  MD_MEMBER(jol_bSameAngPosition, "BOOL", "", "12", 0);
  MD_MEMBER(jol_bAngVelocityUpdated, "BOOL", "", "11", 0);
  MD_END_CLASS();
  // Comes after the class declaration and under the same guard, so a second start-up repeats
  // neither.
  phyDeclareJointLimitScriptOperations();
}

}  // namespace DrovaneEngine
