// The scene renderer's fills of the hook records that lower folders read (the bakers' texture
// access, the model drawing's rendering flags).

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "graphics/SoftwareRasteriser.h"
#include "materials/BakerHooks.h"
#include "materials/Texture.h"
#include "models/RendererHooks.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/domain/RenderState.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/renderables/BillboardRenderable.h"
#include "world/entities/WorldDomains.h"

namespace DrovaneEngine {

// The bakers' depth rendering and texture access, through their hook record
// (materials/BakerHooks.h).
namespace {
struct CRendererBakerFill {
  CRendererBakerFill() { mat_bkhBakers.bkh_pfnObtainTexture_t = &renObtainTexture_t; }
};
const CRendererBakerFill _rbfFill;

// Model drawing reads the rendering flags and the shadow quality through its hook record
// (models/RendererHooks.h).
ULONG ModelRenderingFlags() { return ren_rs.rs_ulFlags; }
INDEX ModelShadowQuality() { return ren_iDynamicShadowQuality; }
struct CRendererModelsFill {
  CRendererModelsFill() {
    mdl_mrhRenderer.mrh_pfnRenderingFlags = &ModelRenderingFlags;
    mdl_mrhRenderer.mrh_pfnDynamicShadowQuality = &ModelShadowQuality;
  }
};
const CRendererModelsFill _rmfFill;
}  // namespace

}  // namespace DrovaneEngine
