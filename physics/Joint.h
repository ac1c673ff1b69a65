// CJoint: a velocity-level constraint between a source body and an optional destination body
// (none means the world), linked into both bodies' joint lists; CJointTemplate: the saved
// definition a joint is made from; the warm-start bookkeeping the kinds share.
#pragma once

#include "Core/Math.h"
#include "Core/MathN.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CBody;
class CClusterData;
class CEntity;

enum JointFlags : ULONG {
  JOF_ENABLED = 1,  // set by Initialize and SetEnabled(TRUE); cleared when unlinked
  JOF_CLOSED = 2,   // the island search's mark
};

class CJoint {
  MD_DECLARE_CLASS_TYPE(CJoint)
 public:
  CJoint() = default;
  // Member by member, list pointers included (the declared-class default).
  CJoint(const CJoint&) = default;
  CJoint& operator=(const CJoint&) = default;

  // The virtual operations, in slot order.
  virtual CDataType* mdGetDataType() const = 0;
  virtual void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst);
  virtual void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst);
  // Wakes both bodies, then leaves both lists; nothing for a joint without bodies.
  virtual void Unlink();
  virtual ~CJoint();
  virtual QuatVect GetPosInSrc();
  virtual SLONG GetMaxm() = 0;  // most rows one GetJik can add
  virtual SLONG GetNuc() = 0;   // rows every GetJik adds
  // Writes rows from cd.cl_iFirstRow on and returns how many; 0 without a source body.
  virtual SLONG GetJik(CClusterData& cd) = 0;
  virtual void RenderJoint();
  virtual void SetDesiredPosition(const QuatVect& qvRel);
  virtual void ActivateBodiesIfNeeded();
  virtual void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow);
  virtual void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow);

  // A meta-data copy or a read joint keeps only the ends whose bodies list it.
  void mdPostCopy(CMetaPointer mp);
  void mdPostRead(CMetaPointer mp);
  // The ends being read are not trusted until the post-read hook has checked them.
  void mdRead_t(CMetaFrame& mf);

  void Initialize(CEntity* penOwner, CBody* pboSrc, CBody* pboDst, const QuatVect& qvPlacement);
  void Link(CBody* pboSrc, CBody* pboDst);
  void UnlinkInternal();
  CJoint* GetNextInBody(CBody* pbo) const;
  CJoint* GetPrevInBody(CBody* pbo) const;
  void ActivateBodies();
  void SetEnabled(BOOL b);
  BOOL IsEnabled() const { return (jo_ulFlags & JOF_ENABLED) != 0; }
  void SetBreakForce(FLOAT f) { jo_fBreakForce = f; }
  FLOAT GetBreakForce() const { return jo_fBreakForce; }
  CBody* GetSrcBody() const { return jo_pboSrc; }
  CBody* GetDstBody() const { return jo_pboDst; }
  // GetJik as the solver calls it: 0 without a source body, and a count above GetMaxm is a
  // guard breach (cut to GetMaxm, as the rows beyond it have no room in the system).
  SLONG GetJikChecked(CClusterData& cd);

  // Warm starting: bit k of uwActive says that row k of the kind's fixed order was written.
  // Restore writes afSolution[k] of each set bit to vSolution[iFirstRow + j] (j counts the set
  // bits below k); Store copies them back, stores 0 for the clear bits and clears every kept bit.
  static void RestoreSolutions(const FLOAT* afSolution, INDEX ctKept, UWORD uwActive, CVector& vSolution,
                               SLONG iFirstRow);
  static void StoreSolutions(FLOAT* afSolution, INDEX ctKept, UWORD& uwActive, const CVector& vSolution,
                             SLONG iFirstRow);

  CEntity* jo_penOwner = nullptr;   // told of overloads; not owned
  ULONG jo_ulFlags = 0;             // JointFlags
  CBody* jo_pboSrc = nullptr;       // source body; not owned
  CJoint* jo_pjoNextInSrc = nullptr;  // next joint in the source body's list
  CBody* jo_pboDst = nullptr;       // destination body; null means the world
  CJoint* jo_pjoNextInDst = nullptr;  // next joint in the destination body's list
  FLOAT jo_fBreakForce = -1.0f;     // 0 or less: never overloaded
  BOOL jo_bEndsChecked = TRUE;      // FALSE while a read's ends are unchecked; not declared

 private:
  void KeepListedEnds();
};

class CJointTemplate {
  MD_DECLARE_CLASS_TYPE(CJointTemplate)
 public:
  CJointTemplate() = default;
  CJointTemplate(const CJointTemplate&) = default;
  CJointTemplate& operator=(const CJointTemplate&) = default;
  virtual ~CJointTemplate() = default;
  virtual CDataType* mdGetDataType() const = 0;
  // A new joint of the kind with the template's values; the caller initializes and owns it.
  virtual CJoint* CreateJoint() = 0;
  // A sphere of size 0.2 in 0xFF00FF00 at the placement.
  virtual void RenderJoint(const QuatVect& qvPlacement, ULONG colJoint);
  // A sphere of size 0.025 at the placement, within the ray query's window.
  virtual BOOL JointCheckRay(const QuatVect& qvPlacement, const Ray3f& ray);
  virtual Box3f GetJointBoundingBox();

  QuatVect jt_qvRelPlacement = QuatVect::Identity();  // "Rel. placement", in the part's frame
};

}  // namespace DrovaneEngine
