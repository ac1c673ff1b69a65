// Joint renderables and background viewers over the recording back-end: the joint's editor
// gating, key, marker, template copy and rays; the background view's depth ranges, key, clear
// masks, far clip and orientation, and the viewers that add nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "RenFrameTestSupport.h"
#include "materials/ShadingState.h"
#include "physics/Joint.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/JointRenderable.h"

namespace rentest {
namespace {

// A template that records what it was asked to draw.
class CTstJointTemplate : public CJointTemplate {
  MD_DECLARE_CLASS(CTstJointTemplate)
 public:
  CTstJointTemplate() { ctLive++; }
  CTstJointTemplate(const CTstJointTemplate& jt) : CJointTemplate(jt), tj_iTag(jt.tj_iTag) { ctLive++; }
  ~CTstJointTemplate() override { ctLive--; }
  CJoint* CreateJoint() override { return nullptr; }
  void RenderJoint(const QuatVect&, ULONG colJoint) override {
    colLast = colJoint;
    ctDrawn++;
  }
  INDEX tj_iTag = 0;
  static inline INDEX ctLive = 0;
  static inline INDEX ctDrawn = 0;
  static inline ULONG colLast = 0;
};

class RenJointTest : public CRenFrameTest {
 protected:
  void SetUp() override {
    CRenFrameTest::SetUp();
    mdDeclareJoint();
    mdDeclareJointRenderable();
    mdDeclareSimpleBackgroundViewer();
    if (!mdIsDeclared(CTstJointTemplate::md_pdtDataType)) {
      MD_BEGIN_CLASS(CTstJointTemplate, "CTstJointTemplate", 1, "CJointTemplate", 0);
      MD_MEMBER(tj_iTag, "INDEX", "", "1", 0);
      MD_END_CLASS();
    }
  }
  template <class T>
  T* NewAt(const QuatVect& qv) {
    T* p = new T;
    p->SetAbsPlacement(qv);
    p->Initialize();
    m_apreOwned.push_back(p);
    return p;
  }
};

TEST_F(RenJointTest, AJointShowsOnlyInTheEditorButIsAlwaysHit) {
  auto* pjr = NewAt<CJointRenderable>(At(0, 0, -10));
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
  CViewRenCmd* pvrc = BeginView();
  pjr->MaybeAddToRendering();
  EXPECT_EQ(pvrc->GetChildCount(), 0);
  EndView(pvrc);
  struct Ray {
    FLOAT fX;
    BOOL bHit;
  };
  for (const Ray& r : {Ray{0.0f, TRUE}, Ray{0.15f, FALSE}, Ray{0.05f, TRUE}}) {
    ray_ray = Ray3f{{r.fX, 0, 0}, {0, 0, -1}};
    ray_fMinDistance = 0.0f;
    ray_fRayRadius = 0.0f;
    ray_fHitDistance = 3e38f;
    EXPECT_EQ(pjr->CheckRay(), r.bHit) << r.fX;
  }
  ray_ray = Ray3f{{0, 0, 0}, {0, 0, -1}};
  ray_fHitDistance = 3e38f;
  pjr->CheckRay();
  EXPECT_FLOAT_EQ(ray_fHitDistance, 9.9f);
  // With the flag: one opaque command (its creator would leave the key undefined), the marker
  // drawn as a green sphere.
  ren_rs.rs_ulFlags |= RSF_EDITORMODELS;
  pvrc = BeginView();
  pjr->MaybeAddToRendering();
  ASSERT_EQ(pvrc->GetChildCount(), 1);
  EXPECT_EQ(pvrc->GetChild(0)->rc_ulKey, ULONG(RCK_OPAQUE));
  rgfxClearCalls();
  EndView(pvrc, TRUE);
  EXPECT_FALSE(rgfxCallsOf("_gfxDrawVertices").empty() && rgfxCallsOf("_gfxDrawIndices").empty());
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
}

TEST_F(RenJointTest, AJointKeepsItsOwnCopyOfTheTemplate) {
  auto* pjr = NewAt<CJointRenderable>(At(0, 0, -10));
  const INDEX ctBefore = CTstJointTemplate::ctLive;
  {
    CTstJointTemplate jt1, jt2;
    jt1.tj_iTag = 1;
    jt2.tj_iTag = 2;
    pjr->SetJointTemplate(&jt1);
    ASSERT_NE(pjr->jr_pjtJointToRender, nullptr);
    EXPECT_NE(pjr->jr_pjtJointToRender, &jt1);
    EXPECT_EQ(static_cast<CTstJointTemplate*>(pjr->jr_pjtJointToRender)->tj_iTag, 1);
    // A second template: the first copy goes, the arguments stay the caller's.
    pjr->SetJointTemplate(&jt2);
    EXPECT_EQ(static_cast<CTstJointTemplate*>(pjr->jr_pjtJointToRender)->tj_iTag, 2);
    EXPECT_EQ(CTstJointTemplate::ctLive, ctBefore + 3);
  }
  // The template draws itself in 0x80FFFF00.
  ren_rs.rs_ulFlags |= RSF_EDITORMODELS;
  const INDEX ctDrawn = CTstJointTemplate::ctDrawn;
  CViewRenCmd* pvrc = BeginView();
  pjr->MaybeAddToRendering();
  EndView(pvrc, TRUE);
  ren_rs.rs_ulFlags &= ~ULONG(RSF_EDITORMODELS);
  EXPECT_EQ(CTstJointTemplate::ctDrawn, ctDrawn + 1);
  EXPECT_EQ(CTstJointTemplate::colLast, 0x80FFFF00u);
  pjr->SetJointTemplate(nullptr);
  EXPECT_EQ(pjr->jr_pjtJointToRender, nullptr);
  EXPECT_EQ(CTstJointTemplate::ctLive, ctBefore);
}

class RenBackgroundTest : public RenJointTest {};

TEST_F(RenBackgroundTest, ABackgroundViewerNestsOneViewBehindTheMainScene) {
  auto* pbv = NewAt<CSimpleBackgroundViewerRenderable>(At(50, 0, 0));
  pbv->bv_fDistance = 400.0f;
  // Something for the background view to collect.
  CTstCmdRenderable* pre = NewCmd(At(50, 0, -20), 0.5f, "far");
  CViewRenCmd* pvrc = BeginView();
  pbv->MaybeAddToRendering();
  EXPECT_EQ(pvrc->vrc_boxDepthRange.x0, 0.0f);
  EXPECT_EQ(pvrc->vrc_boxDepthRange.x1, 0.9f);
  EXPECT_EQ(pvrc->vrc_ulClearMask & GFX_COLOR_BUFFER, 0u);
  ASSERT_EQ(pvrc->GetChildCount(), 1);
  auto* pvrcBack = dynamic_cast<CViewRenCmd*>(pvrc->GetChild(0));
  ASSERT_NE(pvrcBack, nullptr);
  EXPECT_EQ(pvrcBack->rc_ulKey, ULONG(RCK_VIEW));
  EXPECT_EQ(pvrcBack->vrc_ulClearMask, 0u);
  EXPECT_EQ(pvrcBack->vrc_boxDepthRange.x0, 0.9f);
  EXPECT_EQ(pvrcBack->vrc_boxDepthRange.x1, 1.0f);
  // Near 0.01 and far 800 in 32-bit floats: the far distance reads back within a few tenths
  // of a percent.
  EXPECT_NEAR(mthGetFarClipDistance(pvrcBack->vrc_mProjection), 800.0f, 2.0f);
  EXPECT_NEAR(mthGetNearClipDistance(pvrcBack->vrc_mProjection), 0.01f, 1e-4f);
  // The viewer itself added nothing inside; the renderable in front of it was collected.
  EXPECT_EQ(pvrcBack->GetChildCount(), 1);
  EXPECT_EQ(pre->tb_ctAdded, 1);
  // The main camera's orientation from the viewer's position.
  const Vector3f vFront = pvrcBack->vrc_mView * Vector3f{50, 0, -20};
  EXPECT_NEAR(vFront.x, 0.0f, 1e-4f);
  EXPECT_NEAR(vFront.z, -20.0f, 1e-4f);
  EndView(pvrc);
}

TEST_F(RenBackgroundTest, ViewersAddNothingWhenSwitchedOffOrInsideAnotherBackground) {
  auto* pbv = NewAt<CSimpleBackgroundViewerRenderable>(At(50, 0, 0));
  auto* pbv2 = NewAt<CSimpleBackgroundViewerRenderable>(At(-50, 0, 0));
  pbv->bv_fDistance = pbv2->bv_fDistance = 100.0f;
  struct Case {
    const char* strName;
    BOOL bBackground;
    INDEX iMode;
    INDEX ctViews;
  };
  const Case acase[] = {
      {"background-off", FALSE, -1, 0},
      {"debug-rendering-mode", TRUE, 0, 0},
      {"on", TRUE, -1, 2},
  };
  const ULONG ulFlags = ren_rs.rs_ulFlags;
  for (const Case& c : acase) {
    ren_rs.rs_ulFlags = c.bBackground ? (ulFlags | RSF_BACKGROUND) : (ulFlags & ~ULONG(RSF_BACKGROUND));
    sha_iRenderingMode = c.iMode;
    CViewRenCmd* pvrc = BeginView();
    pvrc->Collect();
    INDEX ctViews = 0, ctNested = 0;
    for (INDEX i = 0; i < pvrc->GetChildCount(); i++) {
      auto* pvrcChild = dynamic_cast<CViewRenCmd*>(pvrc->GetChild(i));
      if (pvrcChild == nullptr) continue;
      ctViews++;
      // While one background view collects, the other viewer adds no view inside it.
      for (INDEX j = 0; j < pvrcChild->GetChildCount(); j++) {
        ctNested += dynamic_cast<CViewRenCmd*>(pvrcChild->GetChild(j)) != nullptr;
      }
    }
    EXPECT_EQ(ctViews, c.ctViews) << c.strName;
    EXPECT_EQ(ctNested, 0) << c.strName;
    if (c.ctViews == 0) {
      EXPECT_EQ(pvrc->vrc_boxDepthRange.x1, 1.0f) << c.strName;
      EXPECT_NE(pvrc->vrc_ulClearMask & GFX_COLOR_BUFFER, 0u) << c.strName;
    } else {
      // Each view keys its occlusion queries apart.
      auto* pvrcA = dynamic_cast<CViewRenCmd*>(pvrc->GetChild(0));
      auto* pvrcB = dynamic_cast<CViewRenCmd*>(pvrc->GetChild(1));
      if (pvrcA != nullptr && pvrcB != nullptr) {
        EXPECT_NE(pvrcA->vrc_ulID, pvrcB->vrc_ulID);
      }
    }
    EndView(pvrc);
  }
  ren_rs.rs_ulFlags = ulFlags;
  sha_iRenderingMode = -1;
}

}  // namespace
}  // namespace rentest
