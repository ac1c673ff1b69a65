// Light sources: defaults, colour scaling, the dynamic test, the direction, what a point light
// hands the shading layer, and the lights' half of the domain.
#include <cmath>
#include <limits>

#include "RendererTestSupport.h"
#include "materials/Lights.h"

namespace rentest {
namespace {

class RenLightTest : public CRendererTest {};

TEST_F(RenLightTest, PointLightDefaults) {
  CPointLightSource pls;
  EXPECT_EQ(pls.ls_colDiffuse, 0x7F7F7Fu);
  EXPECT_EQ(pls.ls_colAmbient, 0u);
  EXPECT_FALSE(pls.ls_bDarkLight);
  EXPECT_FALSE(pls.ls_bDontCastShadows);
  EXPECT_TRUE(pls.ls_bLightMap);
  EXPECT_EQ(pls.ls_fDynamic, 1.0f);
  EXPECT_EQ(pls.ls_iEntry, -1);
  EXPECT_EQ(pls.ls_fHotSpot, 0.0f);
  EXPECT_EQ(pls.ls_fFallOff, 10.0f);
  EXPECT_EQ(pls.ls_fConeAngle, 6.2831855f);
  EXPECT_EQ(pls.ls_fSoftAngle, 6.2831855f);
  const Box3f box = pls.GetBoundingBox();
  EXPECT_EQ(box.x0, -10.0f);
  EXPECT_EQ(box.z1, 10.0f);
  EXPECT_TRUE(pls.IsStatic());
  EXPECT_FALSE(pls.IsDarkLight());
  EXPECT_EQ(CPointLightSource::md_pdtDataType, pls.mdGetDataType());
}

TEST_F(RenLightTest, ColourScalingByTheDynamicFactor) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  struct Case {
    COLOR colIn;
    FLOAT fFactor;
    COLOR colOut;
  };
  const Case ac[] = {
      {0xAB7F7F7F, 1.0f, 0xAB7F7F7F},  // unchanged, top byte included
      {0x7F7F7F, 0.5f, 0x3F3F3F},      {0xFF7F7F7F, 0.5f, 0x3F3F3F},  // any other factor clears the top byte
      {0x7F7F7F, 2.0f, 0xFEFEFE},      {0x7F7F7F, 3.0f, 0xFFFFFF},    {0x102030, 0.0f, 0},
      {0x102030, -2.0f, 0},            {0x102030, fNaN, 0},           {0x010203, 1e30f, 0xFFFFFF},
      {0x000000, 1e30f, 0},
  };
  for (const Case& c : ac) {
    SCOPED_TRACE(c.fFactor);
    EXPECT_EQ(lsScaleColor(c.colIn, c.fFactor), c.colOut);
  }
}

TEST_F(RenLightTest, DynamicUnlessTheFactorIsZero) {
  struct Case {
    FLOAT fDynamic;
    BOOL bDynamic;
  };
  for (const Case& c : {Case{0.0f, FALSE}, Case{-0.0f, FALSE}, Case{2.0f, TRUE}, Case{1.0f, TRUE},
                        Case{-1.0f, TRUE}, Case{1e-30f, TRUE}}) {
    CPointLightSource pls;
    pls.ls_fDynamic = c.fDynamic;
    EXPECT_EQ(pls.IsDynamic(), c.bDynamic) << c.fDynamic;
  }
}

TEST_F(RenLightTest, DirectionIsTheOwnMinusZAxis) {
  struct Case {
    Quaternion4f q;
    Vector3f vDir;
  };
  const FLOAT s = std::sqrt(0.5f);
  const Case ac[] = {
      {Quaternion4f::Identity(), {0, 0, -1}},
      {{0, s, 0, s}, {-1, 0, 0}},  // a quarter turn about y
      {{s, 0, 0, s}, {0, 1, 0}},   // a quarter turn about x
  };
  for (const Case& c : ac) {
    CPointLightSource pls;
    pls.SetAbsPlacement(QuatVect{c.q, Vector3f{1, 2, 3}});
    const Vector3f v = pls.GetDirection();
    EXPECT_NEAR(v.x, c.vDir.x, 1e-6f);
    EXPECT_NEAR(v.y, c.vDir.y, 1e-6f);
    EXPECT_NEAR(v.z, c.vDir.z, 1e-6f);
    EXPECT_EQ(pls.GetPosition().z, 3.0f);
  }
}

TEST_F(RenLightTest, IlluminateHandsTheShadingLayerOneScaledLight) {
  shaSetLightingTarget(Matrix34f::Identity(), Box3f{-1, -1, -1, 1, 1, 1});
  struct Case {
    FLOAT fCone;
    BOOL bSpot;
  };
  for (const Case& c : {Case{6.2831855f, FALSE}, Case{1.0f, TRUE}}) {
    shaResetLights();
    CPointLightSource pls;
    pls.SetAbsPlacement(At(0, 0, 3));
    pls.ls_fHotSpot = 1.0f;
    pls.ls_fFallOff = 20.0f;
    pls.ls_fConeAngle = c.fCone;
    pls.ls_fDynamic = 0.5f;
    pls.ls_colDiffuse = 0xFF7F7F7F;
    pls.Illuminate();
    ASSERT_EQ(shaGetLightsCount(), 1);
    EXPECT_EQ(shaIsSpotLight(0), c.bSpot);
    Vector3f vPos;
    FLOAT fNear, fFar;
    BOOL bMultiply;
    const COLOR col = shaGetAsPointLight(0, vPos, fNear, fFar, bMultiply);
    EXPECT_EQ(col & 0xFFFFFF, 0x3F3F3Fu);
    EXPECT_EQ(vPos.z, 3.0f);
    EXPECT_EQ(fNear, 1.0f);
    EXPECT_EQ(fFar, 20.0f);
    EXPECT_FALSE(bMultiply);
  }
  shaResetLights();
}

TEST_F(RenLightTest, RegistrationAndTheLightQueries) {
  CRenderingDomain* prd = Domain();
  // A light never initialised leaves the domain untouched when destroyed.
  CTstPointLight* plsLoose = NewLight(At(0, 0, 0), 10.0f, FALSE);
  delete plsLoose;
  EXPECT_EQ(prd->rd_cliLights.Count(), 0);

  CTstPointLight* pls = NewLight(At(0, 0, 0), 5.0f);
  EXPECT_TRUE(pls->as_ulFlags & ASF_ADDEDTODOMAIN);
  EXPECT_NE(pls->ls_iEntry, -1);
  pls->Initialize();  // twice: once in the list
  EXPECT_EQ(prd->rd_cliLights.Count(), 1);

  // A box far from every light appends nothing and keeps what the list held.
  CDynamicContainer<CLightSource> cls;
  cls.Add(pls);
  prd->CollectLightsInBox(cls, Box3f{500, 0, 500, 501, 1, 501});
  EXPECT_EQ(cls.Count(), 1);
  cls.Clear();
  prd->CollectLightsInBox(cls, Box3f{4, 0, 4, 4.5f, 1, 4.5f});
  EXPECT_EQ(cls.Count(), 1);
  // Moving takes the entry along.
  MoveTo(pls, At(500, 0, 500));
  cls.Clear();
  prd->CollectLightsInBox(cls, Box3f{4, 0, 4, 4.5f, 1, 4.5f});
  EXPECT_EQ(cls.Count(), 0);
  prd->CollectLightsInBox(cls, Box3f{500, 0, 500, 501, 1, 501});
  EXPECT_EQ(cls.Count(), 1);

  // A copy is a light of its own in the grid.
  CMetaPointer mp = mdCopy(CMetaPointer(pls->mdGetDataType(), pls));
  CTstPointLight* plsCopy = static_cast<CTstPointLight*>(mp.mp_pObject);
  ASSERT_NE(plsCopy, nullptr);
  EXPECT_EQ(prd->rd_cliLights.Count(), 2);
  EXPECT_NE(plsCopy->ls_iEntry, pls->ls_iEntry);
  EXPECT_EQ(plsCopy->ls_fFallOff, 5.0f);
  delete plsCopy;
  delete pls;
  EXPECT_EQ(prd->rd_cliLights.Count(), 0);
  prd->RenderLightGrid();  // draws through the grid's line drawer; nothing to check but no harm
}

}  // namespace
}  // namespace rentest
