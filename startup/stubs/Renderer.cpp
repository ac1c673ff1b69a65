// Do-nothing stand-ins for the start-up calls into the scene renderer, until that code exists.
#include "startup/stubs/Renderer.h"

#include "Core/MetaDeclare.h"
#include "Core/Stock.h"
#include "materials/Texture.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareDepthRendering() {}
void mdDeclareInverseRendering() {}
void mdDeclareShadowBuffer() {}
void mdDeclareLightGrid() {}
void mdDeclareLightSource() {}
void mdDeclarePointLightSource() {}
void mdDeclareBillboardRenderable() {}
void mdDeclareCubeRenderable() {}
void mdDeclareFlareConfiguration() {}
void mdDeclareFlareRenderable() {}
void mdDeclareHazeEffect() {}
void mdDeclareJointRenderable() {}
void mdDeclareModelRenderableEnvelopeProvider() {}
void mdDeclareModelRenderable() {}
void mdDeclarePieSliceRenderable() {}
void mdDeclarePrimitiveRenderable() {}
void mdDeclareRenderableGrid() {}
void mdDeclareRenderable() {}
void mdDeclareSimpleBackgroundViewer() {}
void mdDeclareVisBoxRenderable() {}
void mdDeclareVisGroupRenderable() {}
CRenderingDomain::CRenderingDomain()
    : rd_plgLightGrid(new CGenericGrid2D),
      rd_prgRenderables(new CGenericGrid2D),
      rd_prgVisGroups(new CGenericGrid2D) {}

CRenderingDomain::~CRenderingDomain() {
  delete rd_plgLightGrid;
  delete rd_prgRenderables;
  delete rd_prgVisGroups;
}

Ptr<CTexture> renObtainTexture_t(const CString& strFileName) {
  // The stock answers only a resource of a texture class, or throws.
  return Ptr<CTexture>(static_cast<CTexture*>(resObtainResource_t(CTexture::md_pdtDataType, strFileName.c_str())));
}

void mdDeclareRenderingDomain() {
  if (CRenderingDomain::md_pdtDataType != nullptr && CRenderingDomain::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CRenderingDomain, "CRenderingDomain", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareRenderingSettings() {}
void mdDeclareRenderingVariables() {}

}  // namespace DrovaneEngine
