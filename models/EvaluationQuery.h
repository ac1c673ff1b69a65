// Evaluation queries and motion handlers: the request and answer of one animation evaluation,
// and the procedural motion that rewrites its results per name and value kind.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Per value kind: the caller's rest value, the evaluation's working value and its result.
struct CPositionEval {
  MD_DECLARE_CLASS(CPositionEval)
 public:
  Vector3f er_vDefault{0.0f, 0.0f, 0.0f};
  Vector3f er_vTemporary{0.0f, 0.0f, 0.0f};
  Vector3f er_vResult{0.0f, 0.0f, 0.0f};
};
struct CRotationEval {
  MD_DECLARE_CLASS(CRotationEval)
 public:
  Quaternion4f er_vDefault{0.0f, 0.0f, 0.0f, 1.0f};
  Quaternion4f er_vTemporary{0.0f, 0.0f, 0.0f, 1.0f};
  Quaternion4f er_vResult{0.0f, 0.0f, 0.0f, 1.0f};
};
struct CStrengthEval {
  MD_DECLARE_CLASS(CStrengthEval)
 public:
  FLOAT er_vDefault = 0.0f;
  FLOAT er_vTemporary = 0.0f;
  FLOAT er_vResult = 0.0f;
};
struct CColorEval {
  MD_DECLARE_CLASS(CColorEval)
 public:
  COLOR er_vDefault = 0;
  COLOR er_vTemporary = 0;
  COLOR er_vResult = 0;
};

// A kind takes part in an evaluation only when its array holds exactly as many entries as
// eq_aidEnvelopes; entry j of every array belongs to name j. Copies are deep (the arrays copy
// themselves element by element).
class CEvaluationQuery {
  MD_DECLARE_CLASS(CEvaluationQuery)
 public:
  CStaticStackArray<IDENT> eq_aidEnvelopes;  // ascending by the names' 32-bit values; the caller keeps the order
  CStaticStackArray<CPositionEval> eq_apePositions;
  CStaticStackArray<CRotationEval> eq_areRotations;
  CStaticStackArray<CStrengthEval> eq_aseStrengths;
  CStaticStackArray<CColorEval> eq_aceColors;
  CStaticStackArray<FLOAT> eq_afPosLengths;  // one length per name: positions from pos-length envelopes

  // Empties all six arrays and keeps their storage, so a refill allocates only while it grows.
  void Reset();
};

// Procedural motion attached to an animation queue. The base Evaluate dispatches name by name
// to the per-kind operations, which change nothing here.
class CMotionHandler {
  MD_DECLARE_ROOT_CLASS(CMotionHandler)
 public:
  virtual ~CMotionHandler() = default;
  virtual void BeginQuery() {}
  virtual void EndQuery() {}
  // Nonzero when any result changed.
  virtual BOOL Evaluate(CEvaluationQuery& eq);
  virtual BOOL EvaluatePosition(IDENT idEnvelope, const Vector3f& vDefault, Vector3f& vResult);
  virtual BOOL EvaluateRotation(IDENT idEnvelope, const Quaternion4f& qDefault, Quaternion4f& qResult);
  virtual BOOL EvaluateStrength(IDENT idEnvelope, const FLOAT& fDefault, FLOAT& fResult);
  virtual BOOL EvaluateColor(IDENT idEnvelope, const COLOR& colDefault, COLOR& colResult);
  virtual BOOL EvaluatePosLength(IDENT idEnvelope, const Vector3f& vDefault, Vector3f& vResult, FLOAT fLength);
};

}  // namespace DrovaneEngine
