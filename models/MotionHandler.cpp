// Motion handlers: the base dispatch of an evaluation's results to the per-kind operations,
// and the declaration.
#include "Core/MetaDeclare.h"
#include "models/EvaluationQuery.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Runs an evaluation query envelope by envelope, passing each id with its default and result slot
// to the operation for that kind of value. A kind takes part when its array has as many entries as
// there are envelopes; otherwise it is skipped for the whole query. The operations here return
// FALSE and leave the result untouched, so Evaluate returns TRUE once some operation does.
BOOL CMotionHandler::Evaluate(CEvaluationQuery& eq) {
  const INDEX ct = eq.eq_aidEnvelopes.Count();
  const bool bPositions = eq.eq_apePositions.Count() == ct;
  const bool bRotations = eq.eq_areRotations.Count() == ct;
  const bool bStrengths = eq.eq_aseStrengths.Count() == ct;
  const bool bColors = eq.eq_aceColors.Count() == ct;
  const bool bLengths = eq.eq_afPosLengths.Count() == ct;
  BOOL bResult = FALSE;
  for (INDEX j = 0; j < ct; j++) {
    const IDENT id = eq.eq_aidEnvelopes[j];
    if (bPositions) {
      CPositionEval& pe = eq.eq_apePositions[j];
      // Lengths are no kind of their own: when their count matches, they switch positions to
      // EvaluatePosLength. The |= calls the operation even after an earlier one returned TRUE, so
      // later envelopes are still evaluated.
      bResult |= bLengths ? EvaluatePosLength(id, pe.er_vDefault, pe.er_vResult, eq.eq_afPosLengths[j])
                          : EvaluatePosition(id, pe.er_vDefault, pe.er_vResult);
    }
    if (bRotations) {
      CRotationEval& re = eq.eq_areRotations[j];
      bResult |= EvaluateRotation(id, re.er_vDefault, re.er_vResult);
    }
    if (bStrengths) {
      CStrengthEval& se = eq.eq_aseStrengths[j];
      bResult |= EvaluateStrength(id, se.er_vDefault, se.er_vResult);
    }
    if (bColors) {
      CColorEval& ce = eq.eq_aceColors[j];
      bResult |= EvaluateColor(id, ce.er_vDefault, ce.er_vResult);
    }
  }
  return bResult;
}

BOOL CMotionHandler::EvaluatePosition(IDENT, const Vector3f&, Vector3f&) { return FALSE; }
BOOL CMotionHandler::EvaluateRotation(IDENT, const Quaternion4f&, Quaternion4f&) { return FALSE; }
BOOL CMotionHandler::EvaluateStrength(IDENT, const FLOAT&, FLOAT&) { return FALSE; }
BOOL CMotionHandler::EvaluateColor(IDENT, const COLOR&, COLOR&) { return FALSE; }
BOOL CMotionHandler::EvaluatePosLength(IDENT, const Vector3f&, Vector3f&, FLOAT) { return FALSE; }

void mdDeclareMotionHandler() {
  if (mdIsDeclared(CMotionHandler::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CMotionHandler, "CMotionHandler", 1, "", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
