// CJointLimit: stops, joint friction and a motor for one free axis of a joint, and the rows
// they add to the cluster data.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CBody;
class CClusterData;

// The bits of -3e38, which marks an unset desired position.
constexpr ULONG JOL_UNSET_BITS = 0xFF61B1E6;

class CJointLimit {
  MD_DECLARE_CLASS_TYPE(CJointLimit)
 public:
  void SetForce(FLOAT f) { jol_fFmax = f; }
  void SetAngVelocity(FLOAT fVel);
  void SetDesiredAngPosition(FLOAT fAngle);
  BOOL IsSetSameAngPosition() const { return jol_bSameAngPosition; }
  BOOL IsAngVelocitySet() const { return jol_bAngVelocityUpdated; }
  void SetLinVelocity(FLOAT f) { jol_fVelocity = f; }
  void SetDesiredLinPosition(FLOAT f) { jol_fDesiredPosition = f; }
  BOOL IsSetSameLinPosition() const { return FALSE; }
  BOOL IsLinVelocitySet() const { return FALSE; }
  // Stops less than a full turn apart; farther apart they give no stop row.
  BOOL CheckIfValidAngularLimits() const;
  BOOL HasDesiredPosition() const;

  // Up to three rows about the world axis vAxis at the angle fAngle: joint friction (bit iBit),
  // the stop (iBit + 1) and the motor (iBit + 2). iRow advances by one per row written.
  void AddAngularLimit(CClusterData& cd, const Vector3f& vAxis, FLOAT fAngle, CBody* pboSrc, CBody* pboDst,
                       SLONG& iRow, UWORD& uwActive, UBYTE iBit);
  // Up to two rows along the world axis vAxis at the position fPos: the stop (bit iBit) and the
  // motor (iBit + 1).
  void AddLinearLimit(CClusterData& cd, const Vector3f& vAxis, FLOAT fPos, CBody* pboSrc, CBody* pboDst,
                      SLONG& iRow, UWORD& uwActive, UBYTE iBit);

  FLOAT jol_fLoStop = -3e38f;          // radians (angular) or metres (linear)
  FLOAT jol_fHiStop = 3e38f;
  FLOAT jol_fStopCsp = 1e-5f;          // softness of the stop row and of the linear motor row
  FLOAT jol_fBounce = 0.0f;            // kept and copied; the row builders do not use it
  FLOAT jol_fFmax = 0.0f;              // largest motor force; 0 or less: no motor
  FLOAT jol_fVelocity = 0.0f;          // motor velocity, or its speed limit with a desired position
  FLOAT jol_fDesiredPosition = -3e38f;  // exactly -3e38: none
  BOOL jol_bSameAngPosition = TRUE;
  BOOL jol_bAngVelocityUpdated = FALSE;
};

}  // namespace DrovaneEngine
