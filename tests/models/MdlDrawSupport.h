// Shared pieces of the model drawing tests: the models built in code (MdlMeshBuilder.h), a
// display mode on the recording back-end and a recording shader forced for the draw.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "AniTestSupport.h"
#include "MdlMeshBuilder.h"
#include "ModelTestSupport.h"
#include "graphics/Graphics.h"
#include "materials/ShadingState.h"
#include "models/AnimQueue.h"
#include "models/EvaluationQuery.h"
#include "models/ModelCache.h"
#include "models/ModelConfiguration.h"
#include "models/ModelInstance.h"
#include "models/ModelPrecache.h"
#include "models/ModelRender.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/RecordingShader.h"
#include "world/simulation/Simulation.h"

namespace mdldraw {

using namespace DrovaneEngine;
using anitest::Id;

inline void DeclareDrawTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdltest::DeclareModelTypes();
  anitest::DeclareAnimTypes();
  mdModuleDeclareBeg("Engine");
  mdDeclareModelConfiguration();
  mdDeclareModelInstanceCache();
  mdDeclareModelCacheSettings();
  mdDeclareModelSettings();
  mdModuleDeclareEnd();
}

// Models, the instance cache and the animation clock; no display mode.
class CMdlPrecacheFixture : public mdltest::CModelFixture {
 protected:
  void SetUp() override {
    mdltest::CModelFixture::SetUp();
    DeclareDrawTypes();
    svcStartService(_svc_ModelCache.svc_idName);
    aniSetTime(Time::FromSeconds(1.0f));
  }
  void TearDown() override {
    ResetModelData();
    svcStopService(_svc_ModelCache.svc_idName);
    aniResetTime();
    mdltest::CModelFixture::TearDown();
  }
  // An instance of a configuration, deleted by the fixture.
  CModelInstance* NewInstance(CModelConfiguration* pmc) {
    CModelInstance* pmi = mdlCreateModelInstance();
    mdlModelInstanceSetConfiguration(pmi, pmc);
    pf_apmi.emplace_back(pmi);
    return pmi;
  }
  struct CInstanceDeleter {
    void operator()(CModelInstance* pmi) const { mdlDeleteModelInstance(pmi); }
  };
  std::vector<std::unique_ptr<CModelInstance, CInstanceDeleter>> pf_apmi;
};

// Drawing on the recording back-end (as the software one, 64 x 64), a recording shader forced.
class CMdlDrawFixture : public CMdlPrecacheFixture {
 protected:
  static constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";
  void SetUp() override {
    CMdlPrecacheFixture::SetUp();
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
    df_psh = rshNewStartedShader();
    shaForceShader(df_psh.Get(), df_psh->sh_psaDefault);
    rgfxClearCalls();
  }
  void TearDown() override {
    shaForceShader(nullptr, nullptr);
    pf_apmi.clear();
    rshReleaseBlocks(df_psh.Get());
    df_psh = nullptr;
    gfxStopDisplayMode();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    CMdlPrecacheFixture::TearDown();
  }
  CShaderRecorder& Recorder() { return rshGetRecorder(df_psh.Get()); }
  Ptr<CShader> df_psh;
};

}  // namespace mdldraw
