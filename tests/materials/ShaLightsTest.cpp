// Lights for shading: the lighting target and its id, every kind of light added and read back
// in the target's space, the default light, the fetch-lights contract, and the approximation by
// a dominant light and harmonics.
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "TexTestSupport.h"
#include "graphics/Color.h"
#include "materials/Harmonics.h"
#include "materials/Lights.h"

namespace textest {
namespace {

// A full turn in radians. The spot test passes it as a hotspot angle to mark the point from which
// a spot light is reported as a point light.
constexpr FLOAT PI2 = 6.2831855f;

// Builds a target-to-world placement. The tests undo it by subtracting vPos and then multiplying
// by the transposed rotation, which for a pure rotation is its inverse.
Matrix34f Placement(const Vector3f& vAngles, const Vector3f& vPos) {
  return Matrix34f::Make(mthEulerToMatrix(vAngles), vPos);
}

// Compares component by component, so the tolerance bounds each axis and not the distance. A
// tolerance of 0.0f demands equal values, which the tests use for fixed fallback results.
void ExpectNear(const Vector3f& v, const Vector3f& vExpected, FLOAT fTolerance) {
  EXPECT_NEAR(v.x, vExpected.x, fTolerance);
  EXPECT_NEAR(v.y, vExpected.y, fTolerance);
  EXPECT_NEAR(v.z, vExpected.z, fTolerance);
}

class ShaLights : public CTexFixture {
 protected:
  void TearDown() override {
    // The fetch function is registered globally and would outlive the test. Tests that expect the
    // default light rely on none being set, so it is removed before the base fixture shuts down.
    shaSetFetchLightsFunction(nullptr);
    CTexFixture::TearDown();
  }
};

// Centred on the origin, so the box centre in world space is simply the position of the target's
// placement. Its half-diagonal is sqrt 3, about 1.732, which the planar light test counts on.
const Box3f _boxUnit = {-1, -1, -1, 1, 1, 1};

TEST_F(ShaLights, TargetStartsAtTheIdentityWithAnEmptyBox) {
  Matrix34f m;
  Box3f box;
  shaGetLightingTarget(m, box);
  const Matrix34f mIdentity = Matrix34f::Identity();
  EXPECT_EQ(std::memcmp(&m, &mIdentity, sizeof(m)), 0);
  EXPECT_TRUE(box.IsEmpty());
  // Empty is stored as an inverted box: the lower bound is hugely positive and the upper one
  // hugely negative.
  EXPECT_EQ(box.x0, 3e38f);
  EXPECT_EQ(box.z1, -3e38f);
}

TEST_F(ShaLights, TargetIdIsTheCRCOfPlacementAndBox) {
  const struct {
    Matrix34f m;
    Box3f box;
  } acase[] = {
      {Matrix34f::Identity(), _boxUnit},
      {Placement({0.3f, -1.2f, 2.0f}, {10, -5, 0.25f}), {0, 0, 0, 1, 2, 3}},
      {Placement({0, 0, 0}, {0, 0, 1e-7f}), Box3f::Empty()},
  };
  ULONG aulIDs[3];
  INDEX i = 0;
  for (const auto& c : acase) {
    shaSetLightingTarget(c.m, c.box);
    // The id covers 72 bytes: 12 floats of the matrix (48) followed by 6 floats of the box (24).
    // Changing the order or the layout of either changes the ids.
    UBYTE aub[72];
    std::memcpy(aub, &c.m, 48);
    std::memcpy(aub + 48, &c.box, 24);
    EXPECT_EQ(shaGetLightingTargetID(), ULONG(crc32(0, aub, 72))) << i;
    Matrix34f m;
    Box3f box;
    shaGetLightingTarget(m, box);
    EXPECT_EQ(std::memcmp(&m, &c.m, 48), 0);
    EXPECT_EQ(std::memcmp(&box, &c.box, 24), 0);
    aulIDs[i++] = shaGetLightingTargetID();
  }
  EXPECT_NE(aulIDs[0], aulIDs[1]);
  EXPECT_NE(aulIDs[1], aulIDs[2]);
}

TEST_F(ShaLights, DefaultLightIsTheOneDistantLightInTheTargetsSpace) {
  const Matrix34f am[] = {
      Matrix34f::Identity(),
      Placement({1.5707964f, 0, 0}, {3, 4, 5}),
      Placement({0.4f, -0.7f, 2.1f}, {-20, 0, 7}),
  };
  for (const Matrix34f& m : am) {
    shaSetLightingTarget(m, _boxUnit);
    // No fetch function is set here, so this call itself puts the default light into the list; the
    // test adds none and needs no reset.
    shaApproximateLights();
    ASSERT_EQ(shaGetLightsCount(), 1);
    EXPECT_TRUE(shaIsDistantLight(0));
    EXPECT_EQ(shaGetAmbientLight(), 0x1F1F1Fu);
    Vector3f vDir;
    EXPECT_EQ(shaGetAverageLight(vDir), 0x9F9F9Fu);
    // The default light comes from (1, 1, 1) in world space. The transposed rotation carries that
    // direction into the target's space; the target's position plays no part for a distant light.
    const Vector3f vExpected = Normalize(Transpose(m.GetRotation()) * Vector3f{1, 1, 1});
    // The direction is exact; its length is normalised through the approximate inverse square
    // root, which after one Newton step is short by at most 0.175 %.
    ExpectNear(Normalize(vDir), vExpected, 1e-5f);
    EXPECT_NEAR(Length(vDir), 1.0f, 1.75e-3f);
    // Without rotation the result can be checked against plain numbers: 1 / sqrt 3 = 0.57735 on
    // each axis.
    if (std::memcmp(&m, &am[0], sizeof(m)) == 0) ExpectNear(vDir, {0.57735f, 0.57735f, 0.57735f}, 1e-3f);
    // Starts as TRUE so that the FALSE expected below proves the call wrote the flag.
    BOOL bMultiply = TRUE;
    Vector3f vRecord;
    EXPECT_EQ(shaGetAsDistantLight(0, vRecord, bMultiply), 0x9F9F9Fu);
    EXPECT_FALSE(bMultiply);
    ExpectNear(vRecord, vExpected, 1e-6f);

    // All lights: ambient plus the light; without the dominant one only the ambient is left.
    Vector4f avAll[9], avRest[9];
    shaGetSphericalHarmonics(avAll, FALSE);
    shaGetSphericalHarmonics(avRest, TRUE);
    EXPECT_NEAR(avRest[0].x, 31.0f / 255.0f, 2e-3f);
    // Ambient light has no direction, so it fills coefficient 0 alone and the eight directional
    // ones stay near zero.
    for (INDEX k = 1; k < 9; k++) EXPECT_NEAR(avRest[k].y, 0.0f, 2e-3f) << k;
    EXPECT_GT(avAll[0].x, avRest[0].x + 0.1f);
    // The accumulator has to be cleared before the coefficients are added, or whatever was
    // gathered earlier would be evaluated with them.
    sphPrepare();
    sphAddSHC(avAll);
    // The side facing the light must be brighter than the side facing away by more than 0x60, that
    // is 96 of 255 levels, in the lowest channel.
    EXPECT_GT(sphEval(vExpected) & 0xFF, (sphEval(-vExpected) & 0xFF) + 0x60);
  }
}

TEST_F(ShaLights, WithoutAFetchFunctionEveryApproximationStartsAgain) {
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  shaApproximateLights();
  Vector3f vFirst, vSecond;
  shaGetAverageLight(vFirst);
  // A new target without a fetch function: the default light is collected for it again.
  shaSetLightingTarget(Placement({3.1415927f, 0, 0}, {0, 0, 0}), _boxUnit);
  shaApproximateLights();
  shaGetAverageLight(vSecond);
  // A half turn about y negates x and z and leaves y, so the same world light is seen from the
  // mirrored direction.
  ExpectNear(vSecond, {-vFirst.x, vFirst.y, -vFirst.z}, 2e-3f);
  // Still one light after two approximations: the list was started again and not appended to.
  EXPECT_EQ(shaGetLightsCount(), 1);
}

// A fetch function as the scene renderer writes it: the list is kept while the target's id is
// the one it saw last.
INDEX _ctFetches = 0;
// Counted apart from the calls, so a test can tell that the function ran from whether it rebuilt
// the list.
INDEX _ctRefills = 0;
ULONG _ulLastID = 0;
// The colour for the next refill. A test that changes it sees the new value only if the list is
// really rebuilt.
COLOR _colFetched = 0x9F9F9F;
void FetchKeepingTheList() {
  _ctFetches++;
  // The refill count guards the first call: without it, a target id equal to the initial 0, or to
  // one left by an earlier run, would pass for a list already filled.
  if (shaGetLightingTargetID() == _ulLastID && _ctRefills > 0) return;
  _ulLastID = shaGetLightingTargetID();
  _ctRefills++;
  // The add calls append to the list and to the ambient colour, so a refill has to clear both
  // first.
  shaResetLights();
  shaAddAmbientLight(0x3F3F3F, FALSE);
  // The direction given is the one the light travels in, here straight down. Reading it back gives
  // the way toward the light, (0, 1, 0).
  shaAddDistantLight(_colFetched, 0, {0, -1, 0}, FALSE);
}

TEST_F(ShaLights, KeptListIsApproximatedOncePerTarget) {
  // Zeroing the refill count also makes the stale _ulLastID harmless, since the early return needs
  // at least one refill.
  _ctFetches = _ctRefills = 0;
  shaSetFetchLightsFunction(&FetchKeepingTheList);
  EXPECT_EQ(shaGetFetchLightsFunction(), &FetchKeepingTheList);
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  shaApproximateLights();
  Vector4f avFirst[9], av[9];
  shaGetSphericalHarmonics(avFirst, FALSE);
  Vector3f vDir;
  EXPECT_EQ(shaGetAverageLight(vDir), 0x9F9F9Fu);
  ExpectNear(vDir, {0, 1, 0}, 1.75e-3f);
  EXPECT_EQ(shaGetAmbientLight(), 0x3F3F3Fu);

  // The accumulator is disturbed; a second approximation of the same target changes nothing.
  sphPrepare();
  // White stands ready for a refill, so the old 0x9F9F9F read below shows that the kept list was
  // used.
  _colFetched = 0xFFFFFF;
  shaApproximateLights();
  // The fetch function is called on both approximations and decides for itself to keep the list:
  // two calls, one refill.
  EXPECT_EQ(_ctFetches, 2);
  EXPECT_EQ(_ctRefills, 1);
  shaGetSphericalHarmonics(av, FALSE);
  // The zero left by sphPrepare is still there. Had the harmonics been computed again, the ambient
  // 0x3F would have given about 63 / 255 = 0.247.
  EXPECT_EQ(av[0].x, 0.0f);
  EXPECT_EQ(shaGetAverageLight(vDir), 0x9F9F9Fu);

  // Another target: refilled and approximated anew.
  shaSetLightingTarget(Matrix34f::Identity(), {0, 0, 0, 1, 1, 1});
  // The placement is the same as before and only the box differs. The id covers the box too, so
  // the fetch function refills.
  shaApproximateLights();
  EXPECT_EQ(_ctRefills, 2);
  EXPECT_EQ(shaGetAverageLight(vDir), 0xFFFFFFu);
  // The colour is shared by the whole process and is put back so that a repeated run starts from
  // the same value.
  _colFetched = 0x9F9F9F;
}

INDEX _iFetchCase = 0;
// A fetch function takes no arguments, so the case to build is passed through _iFetchCase.
void FetchNothingOrNeutral() {
  shaResetLights();
  if (_iFetchCase == 1) {
    // The first skipped light still multiplies its ambient colour 0x202020 into this one. Being
    // skipped as a dominant light does not cancel a light's ambient part.
    shaAddAmbientLight(0x404040, FALSE);
    shaAddDistantLight(0xFFFFFF, 0x202020, {1, 0, 0}, TRUE);   // multiplying white: skipped
    shaAddDistantLight(0x000000, 0x000000, {0, 1, 0}, FALSE);  // adding black: skipped
  }
}

TEST_F(ShaLights, NoUsableLightLeavesNoDominantLight) {
  shaSetFetchLightsFunction(&FetchNothingOrNeutral);
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  for (INDEX iCase : {0, 1}) {
    SCOPED_TRACE(iCase);
    _iFetchCase = iCase;
    // Both cases use the same target, yet the second must give new harmonics: a list that was
    // refilled is approximated again even when the id has not changed.
    shaApproximateLights();
    Vector3f vDir;
    EXPECT_EQ(shaGetAverageLight(vDir), 0u);
    // The fallback direction is a fixed value, hence the zero tolerance.
    ExpectNear(vDir, {0, 0, -1}, 0.0f);
    // Only the ambient colour is in the harmonics, and the remainder is the same.
    Vector4f avAll[9], avRest[9];
    shaGetSphericalHarmonics(avAll, FALSE);
    shaGetSphericalHarmonics(avRest, TRUE);
    for (INDEX k = 0; k < 9; k++) {
      // In the second case each channel is about 64 x 32 / 255 = 8, so the ambient term is small
      // but not zero.
      const COLOR colAmbient = iCase == 0 ? 0 : colMul(0x404040, 0x202020);
      EXPECT_EQ(avAll[k].x, k == 0 ? FLOAT(colAmbient & 0xFF) / 255.0f : 0.0f) << k;
      EXPECT_EQ(avRest[k].x, avAll[k].x) << k;
      EXPECT_EQ(avRest[k].z, avAll[k].z) << k;
    }
  }
}

TEST_F(ShaLights, AmbientLightsAddSaturatedOrMultiply) {
  shaResetLights();
  EXPECT_TRUE(shaAddAmbientLight(0x80402010, FALSE));
  EXPECT_TRUE(shaAddAmbientLight(0x90402010, FALSE));
  // Channels add separately and stop at 0xFF: 0x80 + 0x90 = 0x110 is clamped, while 0x40 + 0x40
  // gives 0x80.
  EXPECT_EQ(shaGetAmbientLight(), 0xFF804020u);
  EXPECT_TRUE(shaAddAmbientLight(0x00FF8000, TRUE));
  EXPECT_EQ(shaGetAmbientLight(), colMul(0xFF804020, 0x00FF8000));
  shaResetLights();
  EXPECT_EQ(shaGetAmbientLight(), 0u);
}

TEST_F(ShaLights, PointLightsReachWithinTheirRangeAndFadeTheirAmbientHalf) {
  // The box centre is the target's local (0, 0, 0) at world (10, 0, 0).
  const Matrix34f m = Placement({1.5707964f, 0, 0}, {10, 0, 0});
  // Reach is measured from the box centre, without adding the box's size: 6 units with far 5 is
  // refused although the box extends 1.73 toward its corners. Half of 0xFEFEFE is 0x7F7F7F, and
  // 127 x 170 / 255 = 84.7 becomes 0x54.
  struct Case {
    const char* strName;
    Vector3f vWorld;
    FLOAT fNear, fFar;
    BOOL bMultiply;
    BOOL bAdded;
    COLOR colAmbient;  // after the light
  } acase[] = {
      {"6 units away, far 5", {16, 0, 0}, 1, 5, FALSE, FALSE, 0x010101},
      {"3 units away, near 2 far 5: faded by 170", {10, 3, 0}, 2, 5, FALSE, TRUE, colAdd(0x010101, 0x545454)},
      {"within near: the whole half", {10, 0, 1}, 2, 5, FALSE, TRUE, colAdd(0x010101, 0x7F7F7F)},
      {"negative near is 0, far below near lifted", {10, 0, 0}, -3, -3, FALSE, TRUE, colAdd(0x010101, 0x7F7F7F)},
      {"multiplying, faded toward white", {10, 3, 0}, 2, 5, TRUE, TRUE, colMul(0x010101, 0xAAAAAA)},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    shaSetLightingTarget(m, _boxUnit);
    shaResetLights();
    // A base that is not black lets the refused light be seen to leave the ambient colour as it
    // was. The target is set before this because the reach test measures from it.
    shaAddAmbientLight(0x010101, FALSE);
    EXPECT_EQ(shaAddPointLight(0x808080, 0xFEFEFE, c.vWorld, c.fNear, c.fFar, c.bMultiply), c.bAdded);
    EXPECT_EQ(shaGetAmbientLight(), c.colAmbient);
    ASSERT_EQ(shaGetLightsCount(), c.bAdded ? 1 : 0);
    if (!c.bAdded) continue;
    EXPECT_TRUE(shaIsPointLight(0));
    EXPECT_FALSE(shaIsSpotLight(0));
    Vector3f vPos;
    // The outputs start at values the light cannot return, and the flag at the opposite of the
    // expected one, so an output left unwritten fails the test.
    FLOAT fNear = -1, fFar = -1;
    BOOL bMultiply = !c.bMultiply;
    EXPECT_EQ(shaGetAsPointLight(0, vPos, fNear, fFar, bMultiply), 0x808080u);
    ExpectNear(vPos, Transpose(m.GetRotation()) * (c.vWorld - Vector3f{10, 0, 0}), 1e-5f);
    EXPECT_EQ(fNear, std::max(c.fNear, 0.0f));
    // Far is kept at least 0.01 above near, so the fade never divides by zero. The pair -3, -3
    // becomes 0 and 0.01.
    EXPECT_EQ(fFar, std::max(c.fFar, fNear + 0.01f));
    EXPECT_EQ(bMultiply, c.bMultiply);
  }
  // The fade factor: 255 x (5 - 3) / (5 - 2) = 170.
  EXPECT_EQ(colLerpL(0, 0x7F7F7F, 170), 0x545454u);
  // A multiplying light fades toward white, the factor that changes nothing: 255 - 128 x 170 / 255
  // = 169.7, which gives 0xAA.
  EXPECT_EQ(colLerpL(0xFFFFFF, 0x7F7F7F, 170), 0xAAAAAAu);
}

TEST_F(ShaLights, SpotLightsAreSpotsOnlyWithAHotspotBelowTwoPi) {
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  struct Case {
    // The hotspot alone decides. A falloff smaller than the hotspot (1.0, 0.5) or larger than a
    // full turn (6.2, 9.0) still gives a spot, and so does a negative hotspot.
    FLOAT fHot, fFall;
    BOOL bSpot;
  } acase[] = {{PI2, PI2, FALSE}, {7.0f, 1.0f, FALSE}, {1.0f, 0.5f, TRUE}, {-1.0f, 1.0f, TRUE}, {6.2f, 9.0f, TRUE}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.fHot);
    shaResetLights();
    EXPECT_TRUE(shaAddSpotLight(0xFFFFFF, 0, {0, 0, 3}, {0, 0, 1}, 4, 8, c.fHot, c.fFall, FALSE));
    EXPECT_EQ(shaIsSpotLight(0), c.bSpot);
    EXPECT_EQ(shaIsPointLight(0), !c.bSpot);
  }
  shaResetLights();
  // At 30 units with far 8 the light is out of reach, and its ambient colour is dropped together
  // with it.
  EXPECT_FALSE(shaAddSpotLight(0xFFFFFF, 0x202020, {0, 0, 30}, {0, 0, 1}, 4, 8, 1.0f, 1.0f, FALSE));
  EXPECT_EQ(shaGetLightsCount(), 0);
  EXPECT_EQ(shaGetAmbientLight(), 0u);
}

TEST_F(ShaLights, SpotLightConeFollowsARotatedTarget) {
  // A narrow spot 3 units above the target in world space, its axis pointing back up at the
  // light. Turned into the target's space with the position, the axis still meets the light.
  const Vector3f vTarget = {5, 0, -2};
  const Vector3f vLight = vTarget + Vector3f{0, 3, 0};
  const Matrix34f am[] = {
      Placement({0, 0, 0}, vTarget),
      Placement({1.5707964f, 0, 0}, vTarget),
      Placement({0, 1.5707964f, 0}, vTarget),
      Placement({0.7f, -0.4f, 2.5f}, vTarget),
  };
  // Holds the lit colour from the first placement. Turning the target must not change the
  // brightness, so the later placements have to match it exactly.
  COLOR colFirst = 0;
  for (const Matrix34f& m : am) {
    shaSetLightingTarget(m, _boxUnit);
    shaResetLights();
    struct {
      Vector3f vAxis;
      BOOL bLit;
    } acase[] = {{{0, 1, 0}, TRUE}, {{1, 0, 0}, FALSE}, {{0, -1, 0}, FALSE}};
    for (const auto& c : acase) {
      // The cone has no say in whether a spot is added. All three lights enter the list in order,
      // and a cone that misses shows only as a black colour when the light is read as a distant
      // one.
      ASSERT_TRUE(shaAddSpotLight(0xC0C0C0, 0, vLight, c.vAxis, 4, 8, 0.3f, 0.6f, FALSE));
    }
    for (INDEX i = 0; i < 3; i++) {
      ASSERT_TRUE(shaIsSpotLight(i));
      Vector3f vDir;
      BOOL bMultiply;
      const COLOR col = shaGetAsDistantLight(i, vDir, bMultiply);
      if (acase[i].bLit) {
        EXPECT_NE(col, 0u) << i;
        if (colFirst == 0) colFirst = col;
        EXPECT_EQ(col, colFirst) << i;
        ExpectNear(vDir, Transpose(m.GetRotation()) * Vector3f{0, 1, 0}, 1e-5f);
      } else {
        EXPECT_EQ(col, 0u) << i;
      }
    }
  }
}

TEST_F(ShaLights, PlanarLightsFillTheirBoxAndAlwaysAdd) {
  // Target at (0, 0, 0), radius² = 3 (half-diagonal of the unit box). The light shines down -y
  // over a box of its own frame placed at (0, 10, 0).
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  const Vector3f vDir = {0, -1, 0};
  // The light's frame has its z axis pointing back against the light, here up along +y. The boxes
  // below are given in this frame.
  const Matrix33f mFrame = mthZAxisToMatrix33f(-vDir);
  // The target point in the light's frame.
  const Vector3f vPoint = Transpose(mFrame) * (Vector3f{0, 0, 0} - Vector3f{0, 10, 0});
  // The gaps along the frame's x axis are 0, 1 and 2 units against a radius of about 1.732. At 1
  // unit the factor is 255 x (1 - 0.577) = 107.8, so 0x6C; at 2 units the light is refused.
  struct Case {
    const char* strName;
    Box3f box;
    BOOL bAdded;
    COLOR colLight;
  } acase[] = {
      {"inside the box", {vPoint.x - 1, vPoint.y - 1, vPoint.z - 1, vPoint.x + 1, vPoint.y + 1, vPoint.z + 1}, TRUE,
       0x808080},
      {"1 unit outside: scaled by 255 (1 - 1/sqrt 3)",
       {vPoint.x + 1, vPoint.y - 1, vPoint.z - 1, vPoint.x + 2, vPoint.y + 1, vPoint.z + 1}, TRUE,
       colMul(0x808080, 0x6C6C6C)},
      {"2 units outside: beyond the radius",
       {vPoint.x + 2, vPoint.y - 1, vPoint.z - 1, vPoint.x + 3, vPoint.y + 1, vPoint.z + 1}, FALSE, 0},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    shaResetLights();
    // The last argument asks for multiplying on purpose, to show below that the flag has no
    // effect.
    EXPECT_EQ(shaAddPlanarLight(0x808080, 0x404040, vDir, {0, 10, 0}, c.box, TRUE), c.bAdded);
    ASSERT_EQ(shaGetLightsCount(), c.bAdded ? 1 : 0);
    if (!c.bAdded) continue;
    Vector3f vRecord;
    BOOL bMultiply = TRUE;
    EXPECT_EQ(shaGetAsDistantLight(0, vRecord, bMultiply), c.colLight);
    EXPECT_FALSE(bMultiply);  // the multiply flag is not used: planar lights add
    ExpectNear(vRecord, {0, 1, 0}, 1e-6f);
  }
  EXPECT_EQ(ULONG(std::lround(255.0f * (1.0f - std::sqrt(1.0f / 3.0f)))), 0x6Cu);
}

TEST_F(ShaLights, ReadingPastTheListOrTheWrongKindGivesNeutralValues) {
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  shaResetLights();
  shaAddDistantLight(0x123456, 0, {0, 0, -1}, TRUE);
  EXPECT_FALSE(shaIsPointLight(0));
  EXPECT_FALSE(shaIsDistantLight(1));
  EXPECT_FALSE(shaIsDistantLight(-1));
  // The sevens tell two failures apart. A light of the wrong kind leaves position and range
  // untouched, while an index outside the list overwrites them with 0, 0 and 1.
  Vector3f vPos = {7, 7, 7};
  FLOAT fNear = 7, fFar = 7;
  BOOL bMultiply = FALSE;
  EXPECT_EQ(shaGetAsPointLight(0, vPos, fNear, fFar, bMultiply), 0u);  // a distant light
  ExpectNear(vPos, {7, 7, 7}, 0.0f);
  EXPECT_EQ(fNear, 7.0f);
  EXPECT_FALSE(bMultiply);
  // The list holds one light, so 1 is the first index past its end; a negative index is treated
  // the same way.
  for (INDEX i : {1, 5, -1}) {
    bMultiply = TRUE;
    EXPECT_EQ(shaGetAsPointLight(i, vPos, fNear, fFar, bMultiply), 0u);
    ExpectNear(vPos, {0, 0, 0}, 0.0f);
    EXPECT_EQ(fNear, 0.0f);
    EXPECT_EQ(fFar, 1.0f);
    EXPECT_FALSE(bMultiply);
    Vector3f vDir;
    bMultiply = TRUE;
    EXPECT_EQ(shaGetAsDistantLight(i, vDir, bMultiply), 0u);
    ExpectNear(vDir, {0, 0, -1}, 0.0f);
    EXPECT_FALSE(bMultiply);
  }
  Vector3f vDir;
  EXPECT_EQ(shaGetAsDistantLight(0, vDir, bMultiply), 0x123456u);
  EXPECT_TRUE(bMultiply);
  ExpectNear(vDir, {0, 0, 1}, 1e-6f);
}

TEST_F(ShaLights, DominantLightWeighsAddingAndMultiplyingLights) {
  // Two adding lights from +x (bright) and +y (dim), and a multiplying one darkening from +x.
  static const struct {
    COLOR col;
    Vector3f vFrom;
    BOOL bMultiply;
  } asl[] = {{0xFFFFFF, {1, 0, 0}, FALSE}, {0x404040, {0, 1, 0}, FALSE}, {0x808080, {1, 0, 0}, TRUE}};
  shaSetFetchLightsFunction([] {
    shaResetLights();
    // The table says where the light comes from, whereas the call takes the direction it travels
    // in, hence the minus sign.
    for (const auto& l : asl) shaAddDistantLight(l.col, 0, -l.vFrom, l.bMultiply);
  });
  shaSetLightingTarget(Matrix34f::Identity(), _boxUnit);
  shaApproximateLights();
  // Weights: 1, 64 x 257 / 65535, and 1 - 128 x 257 / 65535.
  const FLOAT fW1 = 1.0f, fW2 = 64.0f * 257.0f / 65535.0f, fW3 = 1.0f - 128.0f * 257.0f / 65535.0f;
  // Darkening from +x pulls the dominant direction toward +x just as brightening from there does.
  // The sum is about (1.498, 0.251, 0), and normalised about (0.986, 0.165, 0).
  const Vector3f vSum = {fW1 + fW3, fW2, 0};
  const Vector3f vExpected = Normalize(vSum);
  Vector3f vDir;
  const COLOR col = shaGetAverageLight(vDir);
  ExpectNear(vDir, vExpected, 2e-3f);
  // Adding: 255 x cos + 64 x cos, clamped; then darkened by ((128 - 255) cos + 255) / 255.
  const FLOAT fAdd = std::min(255.0f, 255.0f * vExpected.x + 64.0f * vExpected.y);
  // With those numbers the adding part is 251.5 + 10.6 = 262, clamped to 255, and the multiplying
  // light brings it down to about 129.7.
  const FLOAT fDark = ((128.0f - 255.0f) * vExpected.x + 255.0f) * fAdd / 255.0f;
  const ULONG ul = col & 0xFF;
  EXPECT_NEAR(FLOAT(ul), fDark, 1.0f);
  // The lights are all grey, so the three colour channels must agree and the top byte stay zero.
  EXPECT_EQ(col, ul * 0x010101u);
}

}  // namespace
}  // namespace textest
