// Shared pieces of the light-bake tests: a horizontal quad that casts depth into the bakes'
// depth pass, and a fixture over the recording back-end with the depth and inverse shaders
// running and floor models (RenFloorModel.h) to bake.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "RenFloorModel.h"
#include "RendererTestSupport.h"
#include "graphics/Graphics.h"
#include "graphics/SoftwareRasteriser.h"
#include "graphics/VertexBuffer.h"
#include "materials/Bakers.h"
#include "materials/Texture.h"
#include "models/Mesh.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/RenderMesh.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/lighting/DepthRendering.h"
#include "renderer/lighting/InverseRendering.h"
#include "renderer/lighting/LightMapBaker.h"
#include "renderer/lighting/ShadowBuffer.h"
#include "tests/models/MdlDrawSupport.h"
#include "tests/support/RecordingGfx.h"

namespace lbtest {

using namespace DrovaneEngine;

// A horizontal square of a half size at its placement, casting depth from both faces.
class CTstDepthQuad : public rentest::CTstBoxRenderable {
 public:
  std::vector<Vector3f> dq_av;
  std::vector<UWORD> dq_auw{0, 2, 1, 1, 2, 3};
  INDEX dq_ctDrawn = 0;
  explicit CTstDepthQuad(FLOAT fHalf)
      : dq_av{{-fHalf, 0, -fHalf}, {fHalf, 0, -fHalf}, {-fHalf, 0, fHalf}, {fHalf, 0, fHalf}} {
    tb_box = Box3f{-fHalf, -0.01f, -fHalf, fHalf, 0.01f, fHalf};
  }
  void RenderDepth() override {
    dq_ctDrawn++;
    drnRenderDepth(mthQuatVectToMatrix(as_qvAbsPlacement), 2, 4, dq_auw.data(), TRUE, FALSE, dq_av.data(), nullptr,
                   nullptr);
  }
};

// The world of the renderer tests with the recording back-end showing a display (so that
// meshes upload), the model cache and the depth and inverse shaders.
class CLightBakeTest : public rentest::CRendererTest {
 protected:
  static constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";
  void SetUp() override {
    rentest::CRendererTest::SetUp();
    mdldraw::DeclareDrawTypes();
    mdModuleDeclareBeg("Engine");
    mdDeclareShadowBuffer();
    mdDeclareDepthRendering();
    mdDeclareInverseRendering();
    mdModuleDeclareEnd();
    svcStartService(_svc_ModelCache.svc_idName);
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
    if (irn_pshInverseShaderSWR.Get() == nullptr) {
      irnStartInverseRendering();
      lb_bStartedInverse = TRUE;
    }
    if (drn_pshDepthShaderSWR.Get() == nullptr) {
      drnStartDepthRendering();
      lb_bStartedDepth = TRUE;
    }
  }
  void TearDown() override {
    lb_apmi.clear();
    shaForceShader(nullptr, nullptr);
    if (lb_bStartedInverse) irnStopInverseRendering();
    if (lb_bStartedDepth) drnStopDepthRendering();
    gfxStopDisplayMode();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    drnFreeDepthRenderingBuffer();
    svcStopService(_svc_ModelCache.svc_idName);
    resFreeUnusedStock();
    rentest::CRendererTest::TearDown();
  }

  // An instance of a floor model (deleted by the fixture), its box that of the floor.
  CModelInstance* NewFloor(FLOAT fHalf, INDEX ctCells = 1, const char* strUVMap = "LightMap", BOOL bNormals = TRUE) {
    Ptr<CMesh> pmsh = NewFloorMesh(fHalf, ctCells, strUVMap, bNormals);
    Ptr<CModelConfiguration> pmc = mdldraw::NewConfig({pmsh.Get()});
    mdlModelConfigurationSetBoundingBox(pmc.Get(), Box3f{-fHalf, 0.0f, -fHalf, fHalf, 0.0f, fHalf});
    CModelInstance* pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(pmi, pmc.Get());
    lb_apmi.emplace_back(pmi);
    return pmi;
  }

  // A light map of a size over an instance at a placement, every texel 0 (or the given word).
  struct CLightMap {
    std::vector<ULONG> lm_aul;
    CBakingInterface lm_bi;
    CLightMap(CModelInstance* pmi, const Matrix34f& mPlacement, PIX pixW, PIX pixH, ULONG ulFill = 0,
              const char* strUVMap = "LightMap")
        : lm_aul(size_t(pixW) * size_t(pixH), ulFill) {
      lm_bi.bi_pixWidth = pixW;
      lm_bi.bi_pixHeight = pixH;
      lm_bi.bi_pulPixels = lm_aul.data();
      lm_bi.bi_pmiModel = pmi;
      lm_bi.bi_mPlacement = mPlacement;
      lm_bi.bi_idUVMap = strConvertStringToID(strUVMap);
    }
    ULONG& At(PIX x, PIX y) { return lm_aul[size_t(y) * size_t(lm_bi.bi_pixWidth) + size_t(x)]; }
  };

  struct CInstanceDeleter {
    void operator()(CModelInstance* pmi) const { mdlDeleteModelInstance(pmi); }
  };
  std::vector<std::unique_ptr<CModelInstance, CInstanceDeleter>> lb_apmi;
  BOOL lb_bStartedInverse = FALSE;
  BOOL lb_bStartedDepth = FALSE;
};

}  // namespace lbtest
