// Materials: the physical attributes of a surface that collision and physics read, and the
// engine's default attributes for surfaces that name none.
#pragma once

#include <bit>

#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Physical surface properties: buoyancy density, friction, rolling friction and bounce.
class CMaterialAttributes : public CResource {
  MD_DECLARE_CLASS(CMaterialAttributes)
 public:
  // The bounce's initial value to the bit (0.5477220), so files and tests agree exactly.
  static constexpr ULONG MA_DEFAULT_BOUNCE_BITS = 0x3F0C3782u;

  FLOAT ma_fBuoyancyDensity = 1000.0f;  // kg per cubic metre
  FLOAT ma_fFriction = 0.707f;
  FLOAT ma_fRollingFriction = 0.1f;
  FLOAT ma_fBounce = std::bit_cast<FLOAT>(MA_DEFAULT_BOUNCE_BITS);
};

// Creates attributes with the initial values and makes them the default material (engine
// start-up calls it once).
void _mtrInitializeMaterials();
// The default material with a reference for the caller; null before initialisation.
Ptr<CMaterialAttributes> _mtrGetDefaultMaterial();
// Replaces the default material (null is allowed).
void _mtrSetDefaultMaterial(const Ptr<CMaterialAttributes>& pma);

// Registers the materials' browse information while it runs (group "Application", level 11).
extern CService _svc_MaterialAttributes;

}  // namespace DrovaneEngine
