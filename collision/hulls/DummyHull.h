// CDummyHull: a hull that collides with nothing but carries a mechanism part's placement,
// owner and part index, and answers rays as a sphere of diameter 1 at its origin; and its
// template.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "collision/Hull.h"

namespace DrovaneEngine {

class CDummyHull : public CHull {
  MD_DECLARE_CLASS_TYPE(CDummyHull)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // The box of the unit sphere at the hull's placement, so that the grid links the hull where
  // it is and rays near it reach it.
  Box3f GetAbsBoundingBox() override;
  BOOL CheckRay() override;
  void Render() override;
  // (0, 0, 0) to (1, 1, 1).
  Box3f GetRelBoundingBox() override;
};

class CDummyHullTemplate : public CHullTemplate {
  MD_DECLARE_CLASS_TYPE(CDummyHullTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  CHull* CreateHull(CMaterialAttributes* pma, FLOAT fMass, const Vector3f& vStretch) override;
  void OnStretch(const Vector3f&) override {}
  // Mass 0 and no inertia, whatever the density.
  void GetMassProperties(FLOAT fDensity, FLOAT& fMass, Vector3f& vInertia) override;
  void RenderHull(const QuatVect& qvPlacement, ULONG ulColor) override;
  BOOL HullCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) override;
  Box3f GetHullBoundingBox() override;
};

// The sphere of diameter 1 that dummy hulls are hit and drawn as.
CPrimitiveDesc cldDummySphere();

}  // namespace DrovaneEngine
