// Evaluation queries: reset without freeing, and their declarations.
#include "models/EvaluationQuery.h"

#include "Core/MetaDeclare.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Empties an evaluation query for its next use and registers the query and its value records with
// the metadata system. The six arrays are popped together because they are parallel: a kind left
// filled could match the count of the next name list and take part with stale values.
void CEvaluationQuery::Reset() {
  eq_aidEnvelopes.PopAll();
  eq_apePositions.PopAll();
  eq_areRotations.PopAll();
  eq_aseStrengths.PopAll();
  eq_aceColors.PopAll();
  eq_afPosLengths.PopAll();
}

void mdDeclareEvaluationQuery() {
  // The query is declared last, so finding it declared means its four records are too, and none is
  // declared twice.
  if (mdIsDeclared(CEvaluationQuery::md_pdtDataType)) return;
  MD_BEGIN_CLASS(CPositionEval, "CPositionEval", 1, "", 0);
  MD_MEMBER(er_vDefault, "Vector3f", "", "1", 0);
  MD_MEMBER(er_vTemporary, "Vector3f", "", "2", 0);
  MD_MEMBER(er_vResult, "Vector3f", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CRotationEval, "CRotationEval", 1, "", 0);
  MD_MEMBER(er_vDefault, "Quaternion4f", "", "1", 0);
  MD_MEMBER(er_vTemporary, "Quaternion4f", "", "2", 0);
  MD_MEMBER(er_vResult, "Quaternion4f", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CStrengthEval, "CStrengthEval", 1, "", 0);
  MD_MEMBER(er_vDefault, "FLOAT", "", "1", 0);
  MD_MEMBER(er_vTemporary, "FLOAT", "", "2", 0);
  MD_MEMBER(er_vResult, "FLOAT", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CColorEval, "CColorEval", 1, "", 0);
  MD_MEMBER(er_vDefault, "COLOR", "", "1", 0);
  MD_MEMBER(er_vTemporary, "COLOR", "", "2", 0);
  MD_MEMBER(er_vResult, "COLOR", "", "3", 0);
  MD_END_CLASS();
  // This follows the four records because the array types below name them; a new value kind needs
  // its record declared above this point.
  MD_BEGIN_CLASS(CEvaluationQuery, "CEvaluationQuery", 1, "", 0);
  MD_MEMBER(eq_aidEnvelopes, "CStaticStackArray<IDENT>", "", "1", 0);
  MD_MEMBER(eq_apePositions, "CStaticStackArray<CPositionEval>", "", "2", 0);
  MD_MEMBER(eq_areRotations, "CStaticStackArray<CRotationEval>", "", "3", 0);
  MD_MEMBER(eq_aseStrengths, "CStaticStackArray<CStrengthEval>", "", "4", 0);
  MD_MEMBER(eq_aceColors, "CStaticStackArray<CColorEval>", "", "5", 0);
  MD_MEMBER(eq_afPosLengths, "CStaticStackArray<FLOAT>", "", "6", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
