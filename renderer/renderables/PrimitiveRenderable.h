// Primitive renderables: one analytic shape (sphere, box, capsule, cylinder, cone, ellipsoid) in
// one colour at the renderable's placement, hit by rays on the same shape.
// CEditorPrimitiveRenderable: the same, drawn and hit only while editor models are shown.
// CPieSliceRenderable: an editor-only ring sector with a height, drawn in world coordinates.
#pragma once

#include "Core/Math.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CPrimitiveRenderable : public CRenderable {
  MD_DECLARE_CLASS(CPrimitiveRenderable)
 public:
  CPrimitiveRenderable() = default;
  CPrimitiveRenderable(const CPrimitiveDesc& pd, ULONG ulColor, BOOL bDoubleSided)
      : re_pdPrimitive(pd), re_colColor(ulColor), re_bDoubleSided(bDoubleSided) {}
  ~CPrimitiveRenderable() override = default;

  void SetPrimitive(const CPrimitiveDesc& pd) { re_pdPrimitive = pd; }
  CPrimitiveDesc GetPrimitive() const { return re_pdPrimitive; }
  void SetColor(ULONG ulColor) { re_colColor = ulColor; }
  void SetDoubleSided(BOOL bDoubleSided) { re_bDoubleSided = bDoubleSided; }

  Box3f GetBoundingBox() override;
  // Never culled by distance; opaque colours in the opaque pass, others in the translucent one.
  void AddToRendering() override;
  void RenderObject(CObjRenCmd* porc) override;
  // A colour with a top byte of 0 ignores rays.
  BOOL CheckRay() override;

  CPrimitiveDesc re_pdPrimitive;     // in the renderable's frame; a sphere's first size is its diameter
  COLOR re_colColor = 0xFFC87878u;   // top byte 0xFF: opaque
  BOOL re_bDoubleSided = FALSE;

 protected:
  // The command of a colour: key and sort distance of its pass.
  void AddForColor(COLOR col);
};

class CEditorPrimitiveRenderable : public CPrimitiveRenderable {
  MD_DECLARE_CLASS(CEditorPrimitiveRenderable)
 public:
  CEditorPrimitiveRenderable() = default;
  ~CEditorPrimitiveRenderable() override = default;
  void AddToRendering() override;
  BOOL CheckRay() override;
};

class CPieSliceRenderable : public CEditorPrimitiveRenderable {
  MD_DECLARE_CLASS(CPieSliceRenderable)
 public:
  CPieSliceRenderable() = default;
  ~CPieSliceRenderable() override = default;

  // Inner and outer radius, start and end angle in degrees, height and the slice's colour.
  void SetPieSlice(FLOAT fRMin, FLOAT fRMax, FLOAT fStartAngle, FLOAT fEndAngle, FLOAT fHeight, ULONG ulColor);

  // From (-rmax, 0, -rmax) to (rmax, height, rmax).
  Box3f GetBoundingBox() override;
  void AddToRendering() override;
  void RenderObject(CObjRenCmd* porc) override;
  // The inherited ray test: the inherited shape and colour, not the slice's.

  FLOAT re_fRMin = 0.0f;
  FLOAT re_fRMax = 1.0f;
  FLOAT re_fStartAngle = 0.0f;
  FLOAT re_fEndAngle = 360.0f;
  FLOAT re_fHeight = 1.0f;
  // The slice's own colour beside the inherited one, which keeps serving the ray test.
  COLOR re_colColor = 0x190000FFu;
};

}  // namespace DrovaneEngine
