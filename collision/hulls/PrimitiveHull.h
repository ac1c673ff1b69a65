// CPrimitiveHull: a hull that is one analytic solid (sphere, box, capsule, cylinder; cone and
// ellipsoid can be described but nothing collides with them), with its surface material; and
// CPrimitiveHullTemplate, its saved definition in a mechanism part.
#pragma once

#include <cstring>

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "collision/Hull.h"

namespace DrovaneEngine {

class CMaterialAttributes;

// The body's ASF_JUSTSLEPT (set when it fell asleep; physics checks that the two agree): the
// debug views show it once and clear it.
constexpr ULONG CLD_BODY_JUSTSLEPT = 0x200000;

// The debug colour of a hull in the state of its body (or, without one, of its own tested
// mark), with the alpha given; the shown-once marks (the body's CLD_BODY_JUSTSLEPT, the hull's
// ASF_WASTESTED) are cleared as the Render functions do.
ULONG cldHullStateColor(CHull* phu, ULONG ulAlpha);

// Sizes beyond this are taken for damage: their squares, and sums of them, must stay finite.
constexpr FLOAT CLD_MAX_PRIMITIVE_SIZE = 1e6f;

// A primitive whose sizes a collider may use: a known type (0..5) and sizes that are finite
// and small enough for their squares (and sums of them) to stay finite. Inline: every pair of
// every step asks; NaN fails too.
inline BOOL cldIsPrimitiveUsable(const CPrimitiveDesc& pd) {
  if (pd.pd_prtType < PRT_SPHERE || pd.pd_prtType > PRT_ELIPSOID) {
    return FALSE;
  }
  const BOOL bX = (pd.pd_fSizeX <= CLD_MAX_PRIMITIVE_SIZE) & (pd.pd_fSizeX >= -CLD_MAX_PRIMITIVE_SIZE);
  const BOOL bY = (pd.pd_fSizeY <= CLD_MAX_PRIMITIVE_SIZE) & (pd.pd_fSizeY >= -CLD_MAX_PRIMITIVE_SIZE);
  const BOOL bZ = (pd.pd_fSizeZ <= CLD_MAX_PRIMITIVE_SIZE) & (pd.pd_fSizeZ >= -CLD_MAX_PRIMITIVE_SIZE);
  return bX & bY & bZ;
}

class CPrimitiveHull : public CHull {
  MD_DECLARE_CLASS_TYPE(CPrimitiveHull)
 public:
  CPrimitiveHull() = default;
  ~CPrimitiveHull() override;
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A hull read from a file keeps sizes a collider can use (see mdPostRead in the .cpp).
  void mdPostRead(CMetaPointer mp) override;

  // Copies the type and sizes; the buoyancy adjustment and the grid are left alone.
  void SetPrimitive(const CPrimitiveDesc& pd);
  // A shared material is referenced, another one copied; null keeps the current material.
  // Then the buoyancy adjustment is recomputed for the hull's mass.
  void SetMaterial(CMaterialAttributes* pma, FLOAT fMass);
  // Mass / volume / density; 0 (no buoyancy) when the volume or the density is not a positive
  // finite number.
  void CalculateBuoyancyAdjustment(FLOAT fMass, FLOAT fDensity);

  // The tunnelling test of a move: a ray from the old position along the move, from which the
  // hull's own entity and mechanism are skipped.
  void CheckMove(const QuatVect& qvOld, const QuatVect& qvNew, FLOAT& fFraction, CAspect*& pasHit) override;
  BOOL CheckRay() override;
  void Render() override;
  Box3f GetRelBoundingBox() override;
  Box3f GetAbsBoundingBox() override;
  // The colour Render draws in (clears the shown-once marks).
  ULONG GetRenderColor() { return cldHullStateColor(this, 0xC0000000); }
  // The placement's rotation as Core's mthQuaternionToMatrix makes it, made again only when
  // the rotation is not bit for bit the one it was made from: the pair colliders read it for
  // every pair the hull takes part in.
  const Matrix33f& GetRotationMatrix() const {
    const Quaternion4f& q = as_qvAbsPlacement.q;
    if (!hu_bRotationMatrixMade || std::memcmp(&q, &hu_qRotationMatrixOf, sizeof(q)) != 0) {
      hu_mRotationMatrix = mthQuaternionToMatrix(q);
      hu_qRotationMatrixOf = q;
      hu_bRotationMatrixMade = TRUE;
    }
    return hu_mRotationMatrix;
  }

  CPrimitiveDesc hu_pdPrimitive;              // the solid in the hull's own frame
  Ptr<CMaterialAttributes> hu_pmaMaterial;    // null: contacts use the default material
  FLOAT hu_fBuoyancyAdjustment = 1.0f;        // own density over the material's buoyancy density
  BOOL hu_bUseRollingFriction = 0;            // contacts carry the rolling-friction flag
  // GetRotationMatrix's cache (not declared: a copy or a read hull makes it anew).
  mutable BOOL hu_bRotationMatrixMade = FALSE;
  mutable Quaternion4f hu_qRotationMatrixOf = Quaternion4f::Identity();
  mutable Matrix33f hu_mRotationMatrix = Matrix33f::Identity();
};

class CPrimitiveHullTemplate : public CHullTemplate {
  MD_DECLARE_CLASS_TYPE(CPrimitiveHullTemplate)
 public:
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  // A template read from a file keeps sizes a collider can use.
  void mdPostRead(CMetaPointer mp);
  // A new hull with the primitive's sizes multiplied by the stretch, the material and the mass.
  CHull* CreateHull(CMaterialAttributes* pma, FLOAT fMass, const Vector3f& vStretch) override;
  void OnStretch(const Vector3f& vStretch) override;
  // Mass = volume x density; the principal moments of the solid (a capsule's are a cylinder's
  // of its length). Cones, ellipsoids and unknown types leave the moments as passed.
  void GetMassProperties(FLOAT fDensity, FLOAT& fMass, Vector3f& vInertia) override;
  void RenderHull(const QuatVect& qvPlacement, ULONG ulColor) override;
  // The thin ray against the primitive at the placement; sets only the hit distance.
  BOOL HullCheckRay(const QuatVect& qvPlacement, const Ray3f& ray) override;
  Box3f GetHullBoundingBox() override;

  CPrimitiveDesc pht_pdPrimitive;     // "Primitive"
  BOOL pht_bUseRollingFriction = 0;   // "Rolling friction"
};

// Shared by the hull kinds: the ray of the query in the frame of a placement.
Ray3f cldRayToLocal(const Ray3f& ray, const QuatVect& qv);
// Sets the current model transform of the graphics layer to a placement.
void cldSetModelTransform(const QuatVect& qv);
// Sanitises sizes read from a file: NaN becomes 0 and every size is made positive and at most
// 1e6 (a warning names the hull kind once); an unknown type is kept and warned about once.
void cldSanitisePrimitive(CPrimitiveDesc& pd, const char* strKind);

}  // namespace DrovaneEngine
