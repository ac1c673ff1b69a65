// Light sources: aspects that light shaded objects in real time (Illuminate, asked by scene
// lighting) and that light-map bakers ask to bake. Registered lights live in their world's
// rendering domain, whose light grid finds them by box.
#pragma once

#include "Core/Math.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

struct CBakingInterface;
class CRenderingDomain;
class CTextureBakerLightMap;

class CLightSource : public CAspect {
  MD_DECLARE_CLASS_TYPE(CLightSource)
 public:
  CLightSource() = default;
  CLightSource(const CLightSource&) = delete;
  CLightSource& operator=(const CLightSource&) = delete;

  CDataType* mdGetDataType() const override = 0;
  // A copy is in no grid; it registers again as it initialises.
  void mdPostCopy(CMetaPointer mp) override;
  // Leaves the domain it registered in, whatever world is current then.
  ~CLightSource() override;
  // Registers in the current world's rendering domain.
  void Initialize() override;
  // Updates the grid entry, then moves the children.
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override;

  // The box in the light's own frame.
  virtual Box3f GetBoundingBox() = 0;
  virtual void BakeLightMap(CBakingInterface& bi, CTextureBakerLightMap& tblm) = 0;
  // Adds the light to the shading layer's light list for the current lighting target.
  virtual void Illuminate() = 0;

  BOOL IsDarkLight() const { return ls_bDarkLight; }
  BOOL IsStatic() const { return ls_bLightMap; }
  // Either zero counts as zero.
  BOOL IsDynamic() const { return ls_fDynamic != 0.0f; }

  // The world direction the light shines along (its own -Z axis) and its position.
  Vector3f GetDirection() const;
  Vector3f GetPosition() const { return as_qvAbsPlacement.v; }
  // The box in world space, axis-aligned.
  Box3f GetWorldBox();
  // FALSE when the placement or the box holds a value that is not finite: such a light takes
  // no grid entry and lights nothing.
  BOOL IsPlacementFinite();

  COLOR ls_colDiffuse = 0;
  COLOR ls_colAmbient = 0;
  BOOL ls_bDarkLight = FALSE;
  BOOL ls_bDontCastShadows = FALSE;
  BOOL ls_bLightMap = TRUE;
  FLOAT ls_fDynamic = 1.0f;
  INDEX ls_iEntry = -1;  // written only by the light grid
  // The domain the light registered in; not declared (neither saved nor copied).
  CRenderingDomain* ls_prdDomain = nullptr;
};

class CPointLightSource : public CLightSource {
  MD_DECLARE_CLASS(CPointLightSource)
 public:
  CPointLightSource() { ls_colDiffuse = 0x7F7F7F; }
  ~CPointLightSource() override = default;

  // The cube of the fall-off around the light's origin.
  Box3f GetBoundingBox() override;
  // Adds the light, with its shadows, into the light map of the model (renderer/lighting/
  // PointLightBake.cpp).
  void BakeLightMap(CBakingInterface& bi, CTextureBakerLightMap& tblm) override;
  void Illuminate() override;

  FLOAT ls_fHotSpot = 0.0f;
  FLOAT ls_fFallOff = 10.0f;
  FLOAT ls_fConeAngle = 6.2831855f;  // full opening angle; 2π or more: omnidirectional
  FLOAT ls_fSoftAngle = 6.2831855f;
};

// A colour scaled by a light's dynamic factor: unchanged for exactly 1.0; otherwise each
// colour channel times trunc(f·256), shifted right by 8 and saturated, the top byte 0.
COLOR lsScaleColor(COLOR col, FLOAT fFactor);

}  // namespace DrovaneEngine
