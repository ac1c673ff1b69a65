// The linear motion joint's rows and setters, its template and their declarations.
#include "physics/joints/LinearMotionJoint.h"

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

namespace DrovaneEngine {

namespace {
// Turns a linear motor into two or three velocity rows for the physics solver. The axes, forces
// and target velocity come from the template's starting values, the setters, scripts or a world
// file. GetJik reads them afresh each time it writes the rows, while the frames and the offset are
// only kept and play no part there. Loaded values pass through mdPostRead, which resets what the
// rows could not use, and the declaration at the end opens the members and operations to files and
// scripts.
constexpr FLOAT LMJ_SAME_VALUE = 0.001f;  // a change this small neither counts nor wakes
}  // namespace

// The offset is a snapshot: it is taken here and does not follow the bodies when they move later.
void CLinearMotionJoint::OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) {
  jo_qvPosInSrc = qvInSrc;
  jo_qvPosInDst = qvInDst;
  // Without a source body there is nothing to measure: the offset is zero.
  if (jo_pboSrc == nullptr) {
    jo_vOffset = Vector3f{0.0f, 0.0f, 0.0f};
    return;
  }
  const QuatVect& qvSrc = jo_pboSrc->as_qvAbsPlacement;
  if (jo_pboDst != nullptr) {
    // The conjugate of the source's rotation turns the world-space difference into source axes.
    // With an unturned source at (3,0,0) and the destination at (1,0,0) the offset is (2,0,0).
    jo_vOffset = Rotate(Conj(qvSrc.q), qvSrc.v - jo_pboDst->as_qvAbsPlacement.v);
  } else {
    jo_vOffset = qvSrc.v;
  }
}

void CLinearMotionJoint::GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) {
  qvInSrc = jo_qvPosInSrc;
  qvInDst = jo_qvPosInDst;
}

// Returns the number of rows written, starting at cl_iFirstRow; 0 means the joint takes no part in
// this step.
SLONG CLinearMotionJoint::GetJik(CClusterData& cd) {
  if (jo_pboSrc == nullptr) return 0;
  // The row count is settled first because the up axis is only checked, and only used, when there
  // are three rows.
  const SLONG ctRows = GetMaxm();
  // Values that are not finite (a damaged file, a script's division by zero) write no rows
  // rather than rows that would put NaN into both bodies.
  if (!jntIsFinite(jo_vDirectionAxis) || !jntIsFinite(jo_vSideAxis) ||
      (ctRows == 3 && !jntIsFinite(jo_vUpAxis)) || std::isnan(jo_fBreakForce) || std::isnan(jo_fAccelForce) ||
      !std::isfinite(jo_fVelocity)) {
    // The two forces are tested for NaN alone, so an infinite force passes and leaves its side of
    // the row unbounded. The velocity goes into the right-hand side and must be finite.
    return 0;
  }
  const INDEX r = cd.cl_iFirstRow;
  const Vector3f avAxes[3] = {jo_vDirectionAxis, jo_vSideAxis, jo_vUpAxis};
  for (INDEX i = 0; i < ctRows; i++) {
    // Only the linear columns, from 0, are written. With no angular part, the rows exert no
    // turning moment on either body.
    mthSetRowV3f(cd.cl_mJ1, r + i, 0, avAxes[i]);
    // The opposite sign makes the row measure source velocity minus destination velocity. Without
    // a destination body the source is measured against the world.
    if (jo_pboDst != nullptr) mthSetRowV3f(cd.cl_mJ2, r + i, 0, -avAxes[i]);
    cd.cl_vLow[r + i] = -jo_fBreakForce;
    // Row 0 pushes forward with at most the accel force and holds back with at most the brake
    // force; the other rows use the brake force both ways. Accel 50 and brake 200 give -200 to 50
    // for row 0 and -200 to 200 for the rest.
    cd.cl_vHigh[r + i] = i == 0 ? jo_fAccelForce : jo_fBreakForce;
    cd.cl_vRhs[r + i] = i == 0 ? jo_fVelocity : 0.0f;
  }
  return ctRows;
}

// The axes are stored without being normalised and the bodies are not woken. SetDirectionAxis and
// SetSideAxis do not recompute the up axis, so call this again when a three-row joint changes
// direction.
void CLinearMotionJoint::SetFreedomAxes(const Vector3f& vDirection, const Vector3f& vSide, BOOL bWithUp) {
  jo_vDirectionAxis = vDirection;
  jo_vSideAxis = vSide;
  jo_im = 2;
  if (bWithUp) {
    // For direction (0,0,-1) and side (1,0,0) this gives (0,-1,0). The sign does not matter to the
    // row, whose bounds are symmetric and whose target is zero.
    jo_vUpAxis = Cross(vDirection, vSide);
    jo_im = 3;
  }
}

void CLinearMotionJoint::SetAccelForce(FLOAT f) {
  // The comparison is with the stored value, so a run of tiny changes takes effect once their sum
  // exceeds the threshold.
  if (std::fabs(jo_fAccelForce - f) <= LMJ_SAME_VALUE) return;
  jo_fAccelForce = f;
  ActivateBodies();
}

void CLinearMotionJoint::SetVelocity(FLOAT f) {
  // A NaN fails this comparison and is stored; GetJik then writes no rows until a finite velocity
  // is set.
  if (std::fabs(jo_fVelocity - f) <= LMJ_SAME_VALUE) return;
  jo_fVelocity = f;
  ActivateBodies();
}

void CLinearMotionJoint::mdPostRead(CMetaPointer mp) {
  CJoint::mdPostRead(mp);
  BOOL bReplaced = FALSE;
  for (Vector3f* pv : {&jo_vDirectionAxis, &jo_vSideAxis, &jo_vUpAxis, &jo_vOffset}) {
    if (!jntIsFinite(*pv)) {
      *pv = Vector3f{0.0f, 0.0f, 0.0f};
      bReplaced = TRUE;
    }
  }
  // Stricter than GetJik: an infinite force read from a file becomes 0 here, although one set at
  // run time is accepted.
  for (FLOAT* pf : {&jo_fBreakForce, &jo_fAccelForce, &jo_fVelocity}) {
    if (!std::isfinite(*pf)) {
      *pf = 0.0f;
      bReplaced = TRUE;
    }
  }
  // The call stands to the left of || so that the frames are repaired even when something else was
  // already replaced.
  bReplaced = jntMakeFramesFinite(jo_qvPosInSrc, jo_qvPosInDst) || bReplaced;
  if (jo_im != 2 && jo_im != 3) {
    conErrorF("A linear motion joint had %1 rows; it keeps 2.\n", jo_im);
    jo_im = 2;
  }
  if (bReplaced)
    conErrorF("A linear motion joint had axes, forces or frames that were not finite; they are reset.\n");
}

CJoint* CLinearMotionJointTemplate::CreateJoint() {
  CLinearMotionJoint* pjo = new (std::nothrow) CLinearMotionJoint;
  if (pjo == nullptr) return nullptr;
  // The members start as zero vectors, so the template supplies unit axes. The forces stay 0,
  // which leaves every row without strength until a setter raises them.
  pjo->jo_vDirectionAxis = Vector3f{0.0f, 0.0f, -1.0f};
  pjo->jo_vSideAxis = Vector3f{1.0f, 0.0f, 0.0f};
  pjo->jo_im = 2;
  return pjo;
}

void mdDeclareLinearMotionJoint() {
  if (mdIsDeclared(CLinearMotionJoint::md_pdtDataType)) return;
  {
    // jo_fBreakForce is this class's own member beside the base's of the same name: a lookup
    // by name finds this one first, and the member ids tell the two apart in files.
    MD_BEGIN_CLASS(CLinearMotionJoint, "CLinearMotionJoint", 1, "CJoint", 0);
    MD_MEMBER(jo_qvPosInSrc, "QuatVect", "", "1", 0);
    MD_MEMBER(jo_qvPosInDst, "QuatVect", "", "2", 0);
    MD_MEMBER(jo_vOffset, "Vector3f", "", "3", 0);
    MD_MEMBER(jo_vDirectionAxis, "Vector3f", "", "4", 0);
    MD_MEMBER(jo_vSideAxis, "Vector3f", "", "5", 0);
    // The ids need not follow the order of the lines, but each must stay unique in the class and
    // unchanged for existing files to read correctly.
    MD_MEMBER(jo_vUpAxis, "Vector3f", "", "10", 0);
    MD_MEMBER(jo_fBreakForce, "FLOAT", "", "6", 0);
    MD_MEMBER(jo_fAccelForce, "FLOAT", "", "7", 0);
    MD_MEMBER(jo_fVelocity, "FLOAT", "", "8", 0);
    MD_MEMBER(jo_im, "INDEX", "", "9", 0);
    MD_HOOK(MD_POSTREAD, &CLinearMotionJoint::mdPostRead);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CLinearMotionJointTemplate, "CLinearMotionJointTemplate", 1, "CJointTemplate", 0);
    MD_HOOK(MD_GETNAME, &CLinearMotionJointTemplate::mdGetName);
    MD_END_CLASS();
  }
  CDataType* pdt = CLinearMotionJoint::md_pdtDataType;
  const CMetaArgumentDeclaration v = {"Vector3f", "v"};
  const CMetaArgumentDeclaration f = {"FLOAT", "f"};
  // Of the operations below, only SetAccelForce and SetVelocity wake the bodies.
  phyDeclareOperation(pdt, "SetDirectionAxis", "void", {v},
                      vmNativeStubAddress<&CLinearMotionJoint::SetDirectionAxis>());
  phyDeclareOperation(pdt, "SetSideAxis", "void", {v},
                      vmNativeStubAddress<&CLinearMotionJoint::SetSideAxis>());
  phyDeclareOperation(pdt, "SetFreedomAxes", "void",
                      {{"Vector3f", "vDirection"}, {"Vector3f", "vSide"}, {"BOOL", "bWithUp"}},
                      vmNativeStubAddress<&CLinearMotionJoint::SetFreedomAxes>());
  // The joint's own brake force, found before the base's break threshold of the same name.
  phyDeclareOperation(pdt, "SetBreakForce", "void", {f},
                      vmNativeStubAddress<&CLinearMotionJoint::SetBreakForce>());
  phyDeclareOperation(pdt, "GetBreakForce", "FLOAT", {},
                      vmNativeStubAddress<&CLinearMotionJoint::GetBreakForce>());
  phyDeclareOperation(pdt, "SetAccelForce", "void", {f},
                      vmNativeStubAddress<&CLinearMotionJoint::SetAccelForce>());
  phyDeclareOperation(pdt, "SetVelocity", "void", {f},
                      vmNativeStubAddress<&CLinearMotionJoint::SetVelocity>());
}

}  // namespace DrovaneEngine
