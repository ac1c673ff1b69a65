// CMechanismMotionHandler: makes a model show its mechanism's physics by overwriting the
// evaluated placement of every bone that has a part with the part's placement relative to its
// parent part, blending from the animation over the first fifth of a second.
#pragma once

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "models/EvaluationQuery.h"

namespace DrovaneEngine {

class CMechanism;
struct CMechanismPart;

class CMechanismMotionHandler : public CMotionHandler {
  MD_DECLARE_CLASS_TYPE(CMechanismMotionHandler)
 public:
  CMechanismMotionHandler() = default;
  CMechanismMotionHandler(const CMechanismMotionHandler&) = default;
  CDataType* mdGetDataType() const override { return md_pdtDataType; }

  void BeginQuery() override {}
  void EndQuery() override {}
  // TRUE when a bone was written.
  BOOL Evaluate(CEvaluationQuery& eq) override;
  // 0 at the start time rising to 1 over 0.2 s of the engine clock. A clock set back before the
  // start (a new simulation) restarts the blend there.
  FLOAT GetLerpRatio();
  CMechanismPart* GetMechanismPartByName(IDENT idName);
  CMechanismPart* GetParentMechanismPart(CMechanismPart* pmp);

  CMechanism* mmh_pmchMechanism = nullptr;  // not owned: the mechanism owns the handler
  Time mmh_timStartTime{0};                 // the engine clock when it was made
  BOOL mmh_bEvaluatingAnim = FALSE;         // set while EvaluateAnimation reads the animated pose
};

}  // namespace DrovaneEngine
