// CModelHull: a hull whose shape is a model's collision mesh, held in a model instance that
// the hull owns (configuration and per-axis stretch); and its template.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Types.h"
#include "collision/Hull.h"

namespace DrovaneEngine {

class CModelConfiguration;
class CModelInstance;

class CModelHull : public CHull {
  MD_DECLARE_CLASS_TYPE(CModelHull)
 public:
  // With an empty instance of its own; hulls own their instance and are never copied.
  CModelHull();
  CModelHull(const CModelHull&) = delete;
  CModelHull& operator=(const CModelHull&) = delete;
  ~CModelHull() override;
  CDataType* mdGetDataType() const override { return md_pdtDataType; }

  // Both change the shape at once; a hull in a domain is linked again in its grid, so that
  // its cells follow the new box without waiting for a move.
  void SetModel(CModelConfiguration* pmc);
  void SetStretch(const Vector3f& vStretch);

  Box3f GetRelBoundingBox() override;
  Box3f GetAbsBoundingBox() override;
  // Appends three corners per collision triangle near the box, in the box's space.
  void GetTrianglesNearBox(const Matrix34f& mPlacement, const Box3f& box,
                           CStaticStackArray<Vector3f>& avTriangles) override;
  BOOL CheckRay() override;
  void Render() override;
  // The colour Render draws in (clears the shown-once marks).
  ULONG GetRenderColor();

  CModelInstance* hu_pmiModel = nullptr;  // owned; its collision mesh is the hull's shape

 private:
  void Relink();
};

class CModelHullTemplate : public CHullTemplate {
  MD_DECLARE_CLASS_TYPE(CModelHullTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A hull with an empty instance; the creator sets the model and stretch.
  CHull* CreateHull(CMaterialAttributes* pma, FLOAT fMass, const Vector3f& vStretch) override;
  void OnStretch(const Vector3f&) override {}
  void GetMassProperties(FLOAT, FLOAT&, Vector3f&) override {}
};

}  // namespace DrovaneEngine
