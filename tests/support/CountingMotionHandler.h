// A motion handler that counts the per-kind calls of the base dispatch and, for one chosen
// name, overwrites the results, so tests see which kinds a query offered and what a handler
// may change. Part of the test-support library.
#pragma once

#include <string>
#include <vector>

#include "Core/Ident.h"
#include "models/EvaluationQuery.h"

namespace DrovaneEngine {

class CCountingMotionHandler : public CMotionHandler {
 public:
  INDEX cmh_ctPositions = 0, cmh_ctRotations = 0, cmh_ctStrengths = 0, cmh_ctColors = 0, cmh_ctPosLengths = 0;
  INDEX cmh_ctBegin = 0, cmh_ctEnd = 0;
  std::vector<std::string> cmh_astrCalls;  // "Kind(name)" in call order
  IDENT cmh_idChange;                      // the name whose results it overwrites; invalid: none

  void BeginQuery() override { cmh_ctBegin++; }
  void EndQuery() override { cmh_ctEnd++; }
  BOOL EvaluatePosition(IDENT id, const Vector3f&, Vector3f& vResult) override {
    cmh_ctPositions++;
    Record("Position", id);
    if (id != cmh_idChange || !id.IsValid()) return FALSE;
    vResult = {1.0f, 2.0f, 3.0f};
    return TRUE;
  }
  BOOL EvaluateRotation(IDENT id, const Quaternion4f&, Quaternion4f& qResult) override {
    cmh_ctRotations++;
    Record("Rotation", id);
    if (id != cmh_idChange || !id.IsValid()) return FALSE;
    qResult = {0.0f, 1.0f, 0.0f, 0.0f};
    return TRUE;
  }
  BOOL EvaluateStrength(IDENT id, const FLOAT&, FLOAT& fResult) override {
    cmh_ctStrengths++;
    Record("Strength", id);
    if (id != cmh_idChange || !id.IsValid()) return FALSE;
    fResult = 0.25f;
    return TRUE;
  }
  BOOL EvaluateColor(IDENT id, const COLOR&, COLOR& colResult) override {
    cmh_ctColors++;
    Record("Color", id);
    if (id != cmh_idChange || !id.IsValid()) return FALSE;
    colResult = 0xFF00FF00;
    return TRUE;
  }
  BOOL EvaluatePosLength(IDENT id, const Vector3f&, Vector3f& vResult, FLOAT fLength) override {
    cmh_ctPosLengths++;
    Record("PosLength", id);
    if (id != cmh_idChange || !id.IsValid()) return FALSE;
    vResult = {fLength, fLength, fLength};
    return TRUE;
  }

 private:
  void Record(const char* strKind, IDENT id) {
    cmh_astrCalls.push_back(std::string(strKind) + "(" + strConvertIDToString(id) + ")");
  }
};

}  // namespace DrovaneEngine
