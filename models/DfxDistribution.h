// Placement distributions of destruction effects: where the pieces of an effect go, relative to
// a centre given against a bone of the model or the model itself. Every random number comes from
// mthRndF in a fixed order, so a seeded run places the same debris.
#pragma once

#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelRenderable;

// Degrees to radians as the distributions convert every stored angle.
constexpr FLOAT DFX_DEG2RAD = 0.017453292f;

// Random disturbance of an orientation: heading, pitch and banking ranges in degrees.
class CDisturbOrientation {
  MD_DECLARE_CLASS(CDisturbOrientation)
 public:
  // Draws heading, pitch and banking in that order.
  Quaternion4f GetDisturbedOrientation() const;

  FLOAT do_fHMin = 0.0f;
  FLOAT do_fHMax = 0.0f;
  FLOAT do_fPMin = 0.0f;
  FLOAT do_fPMax = 0.0f;
  FLOAT do_fBMin = 0.0f;
  FLOAT do_fBMax = 0.0f;
};

// One placement at the centre; the base of the three shaped distributions.
class CDFXDistribution : public CObject {
  MD_DECLARE_CLASS(CDFXDistribution)
 public:
  virtual INDEX CountPlacements() { return 1; }
  virtual QuatVect GetRelPlacementFromDistributionCenter(INDEX /*iPlacement*/) { return QuatVect::Identity(); }
  // The unit direction from the point to the placement; the placement's outward axis (its
  // rotation applied to (0, 0, -1)) when the two coincide.
  virtual Vector3f GetNormalDirection(const Vector3f& vPoint, const QuatVect& qvPlacement);

  // The centre relative to the model: through the bone's placement with the stretch taken out
  // when a bone is named and the renderable has an instance, else the stored placement.
  QuatVect GetDistributionRelPlacement(CModelRenderable* pmr);
  // Stores a centre given relative to the model, the inverse of the above for a unit stretch.
  void SetDistributionRelPlacement(const QuatVect& qvPlacement, CModelRenderable* pmr);

  IDENT dfxd_idBoneName = _st_idInvalid;
  QuatVect dfxd_qvRelPlacement = QuatVect::Identity();
  CDisturbOrientation dfxd_doDisturbOrientation;
};

// Uniform placements inside a box around the centre.
class CDFXDistributionBox : public CDFXDistribution {
  MD_DECLARE_CLASS(CDFXDistributionBox)
 public:
  INDEX CountPlacements() override { return dfxdb_ctPlacements; }
  QuatVect GetRelPlacementFromDistributionCenter(INDEX iPlacement) override;

  Vector3f dfxdb_vSize = {10.0f, 10.0f, 10.0f};
  INDEX dfxdb_ctPlacements = 5;
  BOOL dfxdl_bResetOrientation = TRUE;  // FALSE turns each piece's outward axis away from the centre
};

// Placements spread evenly along the X axis, each at a radius from it at a drawn angle.
class CDFXDistributionLine : public CDFXDistribution {
  MD_DECLARE_CLASS(CDFXDistributionLine)
 public:
  INDEX CountPlacements() override { return dfxdl_ctPlacements; }
  QuatVect GetRelPlacementFromDistributionCenter(INDEX iPlacement) override;
  // The radial direction of a freshly drawn angle; the arguments are not used.
  Vector3f GetNormalDirection(const Vector3f& vPoint, const QuatVect& qvPlacement) override;

  FLOAT dfxdl_fLength = 10.0f;
  FLOAT dfxdl_fRadius = 0.0f;
  FLOAT dfxdl_fAngleMin = 0.0f;
  FLOAT dfxdl_fAngleMax = 360.0f;
  FLOAT dfxdl_fRndOffsetRatio = 0.0f;
  INDEX dfxdl_ctPlacements = 5;
  BOOL dfxdl_bResetOrientation = TRUE;
};

// Placements in a spherical shell between two radii, within heading and pitch ranges.
class CDFXDistributionSphere : public CDFXDistribution {
  MD_DECLARE_CLASS(CDFXDistributionSphere)
 public:
  INDEX CountPlacements() override { return dfxds_ctPlacements; }
  QuatVect GetRelPlacementFromDistributionCenter(INDEX iPlacement) override;

  INDEX dfxds_ctPlacements = 5;
  FLOAT dfxds_fRMin = 0.0f;
  FLOAT dfxds_fRMax = 5.0f;
  FLOAT dfxds_fHMin = 0.0f;
  FLOAT dfxds_fHMax = 360.0f;
  FLOAT dfxds_fPMin = -90.0f;
  FLOAT dfxds_fPMax = 90.0f;
  BOOL dfxds_bResetOrientation = TRUE;
};

}  // namespace DrovaneEngine
