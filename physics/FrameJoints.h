// The joints with a frame on each body: CBallJoint holds a point of the source body on a point
// of the destination body (or of the world); CFixedJoint also locks their orientations.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "physics/Joint.h"

namespace DrovaneEngine {

// The three rows holding the source's joint point on the destination's, from row iRow.
void phyWritePointBlock(CClusterData& cd, INDEX iRow, CBody* pboSrc, CBody* pboDst, const QuatVect& qvInSrc,
                        const QuatVect& qvInDst);
// The three rows locking the two frames' orientations, from row iRow.
void phyWriteOrientationBlock(CClusterData& cd, INDEX iRow, CBody* pboSrc, CBody* pboDst, const QuatVect& qvInSrc,
                              const QuatVect& qvInDst);

class CBallJoint : public CJoint {
  MD_DECLARE_CLASS(CBallJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 3; }
  SLONG GetNuc() override { return 3; }
  SLONG GetJik(CClusterData& cd) override;
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();
  FLOAT jo_afSolution[3] = {0.0f, 0.0f, 0.0f};
  UWORD jo_uwActiveEquation = 0;
};

class CFixedJoint : public CJoint {
  MD_DECLARE_CLASS(CFixedJoint)
 public:
  void OnSetPlacement(const QuatVect& qvInSrc, const QuatVect& qvInDst) override;
  void GetPlacement(QuatVect& qvInSrc, QuatVect& qvInDst) override;
  QuatVect GetPosInSrc() override { return jo_qvPosInSrc; }
  SLONG GetMaxm() override { return 6; }
  SLONG GetNuc() override { return 6; }
  SLONG GetJik(CClusterData& cd) override;
  void StoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;
  void RestoreJointSolutions(CVector& vSolution, SLONG iFirstRow) override;

  QuatVect jo_qvPosInSrc = QuatVect::Identity();
  QuatVect jo_qvPosInDst = QuatVect::Identity();
  UWORD jo_uwActiveEquation = 0;
  FLOAT jo_afSolution[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// The templates mechanisms make them from; they add nothing to CJointTemplate.
class CBallJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS_TYPE(CBallJointTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  CJoint* CreateJoint() override;
  // The box of a sphere of size 0.025.
  Box3f GetJointBoundingBox() override;
  CString mdGetName() const { return CString("Ball joint"); }
};

class CFixedJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS_TYPE(CFixedJointTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  CJoint* CreateJoint() override;
  CString mdGetName() const { return CString("Fixed joint"); }
};

}  // namespace DrovaneEngine
