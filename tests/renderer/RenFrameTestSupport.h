// Shared set-up of the frame, command and debug-pass tests: a current world and the recording
// back-end in a 640 x 480 display mode, a 90-degree view from the origin along -z, and a box
// renderable that adds an object command as the model renderable does and logs its drawing.
#pragma once

#include <string>
#include <vector>

#include "Core/Geometry.h"
#include "RendererTestSupport.h"
#include "graphics/Graphics.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/commands/RenCmd.h"
#include "renderer/frame/DebugViews.h"
#include "renderer/frame/Frame.h"
#include "tests/support/RecordingGfx.h"

namespace rentest {

// Adds one object command with the cull distance, box-distance choice and key it is given;
// counts and logs its drawing.
class CTstCmdRenderable : public CTstBoxRenderable {
 public:
  void AddToRendering() override {
    tb_ctAdded++;
    tc_porcLast = AddObjRenCmd(tc_fCullDistance, tc_bBoxDistance);
    if (tc_porcLast == nullptr) return;
    tc_porcLast->rc_ulKey = tc_ulKey;
    if (tc_bNegate) tc_porcLast->rc_fDistance = -tc_porcLast->rc_fDistance;
  }
  void RenderObject(CObjRenCmd* porc) override {
    tc_ctDrawn++;
    tc_fLastLODDistance = porc->orc_fLODDistance;
    tc_preCurrentWhileDrawn = renGetCurrentRenderable();
    if (tc_pastrLog != nullptr) tc_pastrLog->push_back(tc_strName);
  }
  void RenderEffect(CEffectRenCmd*) override {
    tc_ctEffects++;
    if (tc_pastrLog != nullptr) tc_pastrLog->push_back(tc_strName + ":effect");
  }
  void Bake() override {
    tc_ctBaked++;
    tc_preCurrentWhileDrawn = renGetCurrentRenderable();
  }

  FLOAT tc_fCullDistance = 3e38f;
  BOOL tc_bBoxDistance = FALSE;
  ULONG tc_ulKey = RCK_OPAQUE;
  BOOL tc_bNegate = FALSE;
  CObjRenCmd* tc_porcLast = nullptr;  // of the frame under way only
  INDEX tc_ctDrawn = 0;
  INDEX tc_ctEffects = 0;
  INDEX tc_ctBaked = 0;
  FLOAT tc_fLastLODDistance = -1.0f;
  CRenderable* tc_preCurrentWhileDrawn = nullptr;
  std::string tc_strName;
  std::vector<std::string>* tc_pastrLog = nullptr;
};

// A command that logs its execution under a name.
class CTstLogCmd : public CRenCmd {
 public:
  CTstLogCmd(std::vector<std::string>* pastrLog, std::string strName, ULONG ulKey, FLOAT fDistance)
      : lc_pastrLog(pastrLog), lc_strName(std::move(strName)) {
    rc_ulKey = ulKey;
    rc_fDistance = fDistance;
  }
  void Execute() override {
    if (lc_pastrLog != nullptr) lc_pastrLog->push_back(lc_strName);
  }
  std::vector<std::string>* lc_pastrLog;
  std::string lc_strName;
};

// The 90-degree horizontal view of 640 x 480 from near 1 to far 1000.
inline Matrix44f ViewProjection() { return mthFrustum(-1.0f, 1.0f, 0.75f, -0.75f, 1.0f, 1000.0f); }

class CRenFrameTest : public CRendererTest {
 protected:
  static constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

  void SetUp() override {
    CRendererTest::SetUp();
    rgfxReset();
    rgfxConfig().rgc_ulFlags = GFXF_OCCLUSIONQUERIES;
    rgfxRegister(RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 640, 480, 0, 0, 0);
    _gfxCurrentDrawPort(_gfx_pwcCommon->cv_pdpDrawPort);
    _gfx_mCurrentView = Matrix34f::Identity();
    _gfx_mCurrentProjection = ViewProjection();
    rgfxClearCalls();
  }
  void TearDown() override {
    for (CRenderable* pre : m_apreOwned) delete pre;
    m_apreOwned.clear();
    _gfxCurrentDrawPort(nullptr);
    gfxStopDisplayMode();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    CRendererTest::TearDown();
  }

  // A registered command renderable at a place, deleted by the fixture.
  CTstCmdRenderable* NewCmd(const QuatVect& qv, FLOAT fHalf = 0.5f, const char* strName = "",
                            ULONG ulFlags = 0) {
    CTstCmdRenderable* p = NewBox<CTstCmdRenderable>(qv, fHalf, ulFlags);
    p->tc_strName = strName;
    m_apreOwned.push_back(p);
    return p;
  }

  // A root view of the test's view collecting outside a frame, as the frame driver makes it;
  // EndView executes it when asked and releases the frame.
  CViewRenCmd* BeginView(const Matrix34f& mView = Matrix34f::Identity(), ULONG ulID = 0) {
    ren_pvrcCollecting = nullptr;
    CViewRenCmd* pvrc = new CViewRenCmd;
    pvrc->Prepare(mView, ViewProjection(), Box1f{0.0f, 1.0f}, ulID);
    pvrc->ActivateCollection();
    return pvrc;
  }
  static void EndView(CViewRenCmd* pvrc, BOOL bExecute = FALSE) {
    pvrc->DeactivateCollection();
    if (bExecute) pvrc->Execute();
    delete pvrc;
    ren_pvrcCollecting = nullptr;
    ren_paFrame.FreeAll();
    renResetChildListPool();
  }

  std::vector<CRenderable*> m_apreOwned;
};

}  // namespace rentest
