// The spherical-harmonics accumulator: its constants, ambient and distant lights added,
// multiplied and taken away, point and spot lights turned into distant ones, cube maps, and the
// evaluation with each channel kept to its byte.
#include <bit>
#include <cmath>

#include "TexTestSupport.h"
#include "graphics/Color.h"
#include "materials/Harmonics.h"

namespace textest {
namespace {

// A full turn. Given as both cone angles it makes a light that shines in all directions.
constexpr FLOAT PI2 = 6.2831855f;

// The accumulator is shared by all sph functions and keeps its sums between calls, so every test
// starts from a cleared one. Tests that loop over cases call sphPrepare again in each round.
class ShaHarmonics : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    sphPrepare();
  }
  // Copies the accumulator out. The array must have room for all coefficients, nine in these
  // tests.
  static void Get(Vector4f* av) { sphGetSHC(av); }
  // The largest absolute difference over every coefficient and all four channels. The fourth is
  // included, so a light that disturbs it is noticed as well.
  static FLOAT MaxDifference(const Vector4f* avA, const Vector4f* avB) {
    FLOAT f = 0.0f;
    for (INDEX i = 0; i < SPH_COEFFICIENTS; i++) {
      f = std::max({f, std::fabs(avA[i].x - avB[i].x), std::fabs(avA[i].y - avB[i].y),
                    std::fabs(avA[i].z - avB[i].z), std::fabs(avA[i].w - avB[i].w)});
    }
    return f;
  }
  // A cube map of side pix whose faces are filled with the given colours.
  static void MakeCube(CStaticTexture& tex, PIX pix, const ULONG* aulFaces) {
    tex.Prepare(pix, pix, TXF_RGBA8, TXF_CUBEMAP | TXF_MIPMAPS);
    std::vector<ULONG> aul(size_t(pix) * pix * 6);
    for (INDEX f = 0; f < 6; f++)
      std::fill_n(aul.begin() + size_t(pix) * pix * f, size_t(pix) * pix, aulFaces[f]);
    tex.SetContent(aul.data());
  }
};

TEST_F(ShaHarmonics, BandConstantsHoldTheirExactBitPatterns) {
  // Comparing the bits catches a change in the last place that the tolerance of the checks further
  // down would let through. Those in turn tie the bits to the fractions they stand for.
  EXPECT_EQ(std::bit_cast<ULONG>(sph_fC0), 0x3E70F107u);
  EXPECT_EQ(std::bit_cast<ULONG>(sph_fC1), 0x3EF0F111u);
  EXPECT_EQ(std::bit_cast<ULONG>(sph_fC2), 0x3F61E1D8u);
  EXPECT_EQ(std::bit_cast<ULONG>(sph_fC3), 0x3D9696B1u);
  EXPECT_EQ(std::bit_cast<ULONG>(sph_fC4), 0x3E61E1D8u);
  EXPECT_NEAR(sph_fC0, 4.0 / 17.0, 1e-6);
  EXPECT_NEAR(sph_fC1, 8.0 / 17.0, 1e-6);
  EXPECT_NEAR(sph_fC2, 15.0 / 17.0, 1e-6);
  EXPECT_NEAR(sph_fC3, 5.0 / 68.0, 1e-6);
  EXPECT_NEAR(sph_fC4, 15.0 / 68.0, 1e-6);
}

TEST_F(ShaHarmonics, AmbientLightEvaluatesToItselfInEveryDirection) {
  sphAddAmbientLight(0xFF808080, FALSE);  // alpha is not light
  const Vector3f av[] = {
      {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0.57735f, 0.57735f, -0.57735f}, {0.6f, 0.0f, 0.8f}};
  for (const Vector3f& v : av) EXPECT_EQ(sphEval(v), 0x00808080u) << v.x << " " << v.y << " " << v.z;
  // Multiplying scales coefficient 0 only.
  sphAddDistantLight(0x404040, {0, 0, 1}, FALSE);
  Vector4f avBefore[9], avAfter[9];
  Get(avBefore);
  // Red is scaled by 127/255, while green and blue are multiplied by 0.
  sphAddAmbientLight(0x7F0000, TRUE);
  Get(avAfter);
  EXPECT_FLOAT_EQ(avAfter[0].x, avBefore[0].x * (127.0f / 255.0f));
  EXPECT_EQ(avAfter[0].y, 0.0f);
  EXPECT_EQ(avAfter[0].z, 0.0f);
  for (INDEX i = 1; i < 9; i++) {
    EXPECT_EQ(avAfter[i].x, avBefore[i].x);
    EXPECT_EQ(avAfter[i].y, avBefore[i].y);
  }
}

TEST_F(ShaHarmonics, DistantLightsAddTakeAwayMultiplyAndIgnoreAZeroDirection) {
  sphAddAmbientLight(0x102030, FALSE);
  // Values in the fourth channel and in the second and last coefficients, so that a stray write to
  // places the lights alone would leave at zero can be seen.
  const Vector4f avExtra[9] = {{0, 0, 0, 0.5f}, {0.1f, 0, 0, 0}, {}, {}, {}, {}, {}, {}, {0, 0, 0.2f, 0}};
  sphAddSHC(avExtra);
  Vector4f avStart[9], av[9];
  Get(avStart);

  // A zero direction has nothing to normalise, so adding, subtracting and multiplying must each
  // return without effect. Multiplying by black would otherwise wipe out the sums.
  sphAddDistantLight(0xFFFFFF, {0, 0, 0}, FALSE);
  sphSubDistantLight(0xFFFFFF, {0, 0, 0});
  sphAddDistantLight(0, {0, 0, 0}, TRUE);
  Get(av);
  EXPECT_EQ(MaxDifference(av, avStart), 0.0f);

  const Vector3f vDir = Normalize(Vector3f{0.3f, -0.5f, 0.8f});
  sphAddDistantLight(0xC08040, vDir, FALSE);
  Get(av);
  // Makes sure the light really arrived. Otherwise the check after the subtraction would pass for
  // a pair of calls that do nothing.
  EXPECT_GT(MaxDifference(av, avStart), 0.1f);
  sphSubDistantLight(0xC08040, vDir);
  Get(av);
  // Adding and subtracting floats need not cancel to the last bit, hence a tolerance here and
  // exact equality for the calls that must do nothing.
  EXPECT_LT(MaxDifference(av, avStart), 1e-6f);

  sphAddDistantLight(0x9F9F9F, vDir, FALSE);
  Get(avStart);
  // White multiplies by exactly 1, so the result has to be identical and not merely close.
  sphAddDistantLight(0xFFFFFF, vDir, TRUE);
  Get(av);
  EXPECT_EQ(MaxDifference(av, avStart), 0.0f);
  sphAddDistantLight(0x000000, vDir, TRUE);
  Get(av);
  for (INDEX i = 0; i < 9; i++) {
    EXPECT_EQ(av[i].x, 0.0f);
    EXPECT_EQ(av[i].y, 0.0f);
    EXPECT_EQ(av[i].z, 0.0f);
    EXPECT_EQ(av[i].w, avStart[i].w);  // the fourth channel is not light colour
  }
  EXPECT_EQ(sphEval({0, 0, 1}), 0x80000000u);  // 255 x 0.5 rounds up
}

TEST_F(ShaHarmonics, DistantLightIsWholeTowardItselfAndFaintOppositeIt) {
  // Toward the light the bands sum to c0 + c1 + 4 c3 = 4/17 + 8/17 + 5/17 = 1; away from it to
  // c0 - c1 + 4 c3 = 1/17.
  const Vector3f avDir[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, Normalize(Vector3f{1, 2, -2})};
  for (const Vector3f& v : avDir) {
    sphPrepare();
    // Full, half and no light in the three channels at once, so a mix-up of channels would show.
    sphAddDistantLight(0xFF8000, v, FALSE);
    const COLOR colFront = sphEval(v);
    EXPECT_NEAR(FLOAT((colFront >> 16) & 0xFF), 255.0f, 1.0f);
    EXPECT_NEAR(FLOAT((colFront >> 8) & 0xFF), 128.0f, 1.0f);
    EXPECT_EQ(colFront & 0xFF, 0u);
    EXPECT_NEAR(FLOAT((sphEval(-v) >> 16) & 0xFF), 15.0f, 1.0f);  // 255 / 17
  }
}

TEST_F(ShaHarmonics, EvaluationKeepsEachChannelInItsByte) {
  struct Case {
    const char* strName;
    COLOR colAmbient;
    COLOR colLight;  // added from +z, or taken away when bSub
    BOOL bSub;
    // The accumulator has no light that adds alpha, so the cases about the fourth channel put it
    // in directly.
    Vector4f vExtra0;   // added to coefficient 0
    COLOR colExpected;  // at +z
  } acase[] = {
      {"bright red does not carry into alpha", 0xFF0000, 0xFF0000, FALSE, {}, 0x00FF0000},
      {"bright green does not carry into red", 0x00FF00, 0x00FF00, FALSE, {}, 0x0000FF00},
      {"white over white stays white", 0xFFFFFF, 0xFFFFFF, FALSE, {}, 0x00FFFFFF},
      {"a negative channel is black, not a borrow", 0x000010, 0xFFFFFF, TRUE, {}, 0},
      {"alpha over one stays 255", 0x000000, 0, FALSE, {0, 0, 0, 3.0f}, 0xFF000000},
      {"negative alpha is 0", 0x000080, 0, FALSE, {0, 0, 0, -0.5f}, 0x00000080},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    sphPrepare();
    sphAddAmbientLight(c.colAmbient, FALSE);
    // The cases about alpha have no light colour and add none. In the subtracting case blue is 16
    // - 255, which is below zero and must come out as 0.
    if (c.bSub) {
      sphSubDistantLight(c.colLight, {0, 0, 1});
    } else if (c.colLight != 0) {
      sphAddDistantLight(c.colLight, {0, 0, 1}, FALSE);
    }
    // Only the first coefficient is given. The other eight are zero and add nothing.
    Vector4f av[9] = {c.vExtra0};
    sphAddSHC(av);
    EXPECT_EQ(sphEval({0, 0, 1}), c.colExpected);
  }
}

TEST_F(ShaHarmonics, PointAndSpotLightsConvertWithRangeAndCone) {
  // The diagonal of the box is the square root of 12, about 3.46. A light with far radius 1
  // reaches 2 x 1 / 3.46 = 0.58 of it, which is then halved by the distance of 0.5, giving 0.29.
  // Radii from about 1.73 upwards are not reduced.
  const Box3f boxUnit = {-1, -1, -1, 1, 1, 1};  // size 2 sqrt 3
  struct Case {
    const char* strName;
    Vector3f vPos, vSpotDir;
    // The cone angles are full angles, compared as halves: 0.5 and 1.0 give limits of 0.25 and 0.5
    // from the axis, and the case at 0.375 falls between them. Between the radii the strength is
    // linear: at distance 3 with 2 and 5 it is (5 - 3) / (5 - 2) = 2/3.
    FLOAT fNear, fFar, fHot, fFall;
    BOOL bMultiply;
    FLOAT fExpected;  // strength
  } acase[] = {
      {"beyond the far radius", {0, 0, 6}, {0, 0, 1}, 1, 5, PI2, PI2, FALSE, 0.0f},
      {"exactly at the far radius", {0, 0, 5}, {0, 0, 1}, 1, 5, PI2, PI2, FALSE, 0.0f},
      {"inside the near radius", {0, 3, 0}, {0, 0, 1}, 4, 8, PI2, PI2, FALSE, 1.0f},
      {"between near and far", {0, 0, 3}, {0, 0, 1}, 2, 5, PI2, PI2, FALSE, 2.0f / 3.0f},
      {"far below near is lifted to near + 0.01", {0, 0, 3}, {0, 0, 1}, 4, 1, PI2, PI2, FALSE, 1.0f},
      {"small range against a large box",
       {0, 0, 0.5f},
       {0, 0, 1},
       0,
       1,
       PI2,
       PI2,
       FALSE,
       std::min(1.0f, 2.0f * 1.0f / (2.0f * std::sqrt(3.0f))) * 0.5f},
      {"on the cone's axis", {0, 0, 3}, {0, 0, 1}, 4, 8, 0.5f, 1.0f, FALSE, 1.0f},
      {"outside half the fall-off", {0, 0, 3}, {0, 1, 0}, 4, 8, 0.5f, 1.0f, FALSE, 0.0f},
      {"between hotspot and fall-off",
       {0, 0, 3},
       {0, std::sin(0.375f), std::cos(0.375f)},
       4,
       8,
       0.5f,
       1.0f,
       FALSE,
       (std::cos(0.5f) - std::cos(0.375f)) / (std::cos(0.5f) - std::cos(0.25f))},
      {"hotspot of 2π is no cone", {0, 0, 3}, {0, -1, 0}, 4, 8, 7.0f, 7.0f, FALSE, 1.0f},
      {"multiplying beyond range", {0, 0, 9}, {0, 0, 1}, 1, 5, PI2, PI2, TRUE, 0.0f},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    // Colour and direction are both input and output of the conversion, so each case starts from
    // fresh copies.
    COLOR col = 0x806040;
    Vector3f vDir = c.vSpotDir;
    const FLOAT f = sphConvertSpotToDistantLight(col, vDir, c.vPos, boxUnit, c.fNear, c.fFar, c.fHot, c.fFall,
                                                 c.bMultiply);
    EXPECT_NEAR(f, c.fExpected, 1e-5f);
    // The colour that changes nothing: white when multiplying and black when adding. A light out
    // of reach must turn into exactly this.
    const COLOR colNeutral = c.bMultiply ? 0xFFFFFF : 0;
    // The strength becomes a weight from 0 to 255, so 2/3 gives 170. It is taken from the returned
    // strength, which the line before has already checked.
    EXPECT_EQ(col, colLerpL(colNeutral, 0x806040, SLONG(std::lround(255.0f * f))));
    // With no strength the direction has no effect, so it is checked only for lights that arrive.
    // It then points from the middle of the box to the light, whatever the spot was aimed at.
    if (f > 0.0f) {
      const Vector3f vP = Normalize(c.vPos);
      EXPECT_NEAR(vDir.x, vP.x, 1e-6f);
      EXPECT_NEAR(vDir.y, vP.y, 1e-6f);
      EXPECT_NEAR(vDir.z, vP.z, 1e-6f);
    }
  }

  // Added to the accumulator, the lights that cannot reach add nothing.
  Vector4f avZero[9] = {}, av[9];
  // The first light is at distance 6 with a far radius of 5. The second is in range but its
  // direction is at a right angle to its position, well outside the half fall-off of 0.5.
  sphAddPointLight(0xFFFFFF, {0, 0, 6}, 1, 5, FALSE);
  sphAddSpotLight(0xFFFFFF, {0, 0, 3}, {0, 1, 0}, 4, 8, 0.5f, 1.0f, FALSE);
  Get(av);
  EXPECT_EQ(MaxDifference(av, avZero), 0.0f);
  // One in range adds a distant light from its direction.
  sphAddPointLight(0xFFFFFF, {0, 0, 3}, 4, 8, FALSE);
  Get(av);
  // At distance 3 the light is inside its near radius of 4 and thus at full strength, so taking
  // away plain white from the same direction has to cancel it.
  sphSubDistantLight(0xFFFFFF, {0, 0, 1});
  Vector4f avLeft[9];
  Get(avLeft);
  EXPECT_LT(MaxDifference(avLeft, avZero), 1e-6f);
  EXPECT_GT(MaxDifference(av, avZero), 0.1f);
}

TEST_F(ShaHarmonics, UniformWhiteCubeMapEvaluatesToWhite) {
  for (PIX pix : {32, 64}) {
    SCOPED_TRACE(pix);
    sphPrepare();
    CStaticTexture tex;
    const ULONG aulWhite[6] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    MakeCube(tex, pix, aulWhite);
    sphAddCubeMap(&tex, 1.0f);
    Vector4f av[9];
    Get(av);
    // A uniform surrounding is the same as ambient light: the first coefficient is 1 and the
    // others vanish. The sum over texels only approximates this, hence the tolerance.
    EXPECT_NEAR(av[0].x, 1.0f, 1e-3f);
    EXPECT_NEAR(av[0].z, 1.0f, 1e-3f);
    for (INDEX i = 1; i < 9; i++) {
      EXPECT_NEAR(av[i].x, 0.0f, 1e-3f) << i;
      EXPECT_NEAR(av[i].y, 0.0f, 1e-3f) << i;
    }
    const Vector3f avDir[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, Normalize(Vector3f{1, -2, 3})};
    for (const Vector3f& v : avDir) {
      const COLOR col = sphEval(v);
      for (INDEX iShift : {0, 8, 16}) EXPECT_GE((col >> iShift) & 0xFF, 254u) << std::hex << col;
      // The texels have an alpha of 255, which must not reach the fourth channel.
      EXPECT_EQ(col >> 24, 0u);
    }
  }
}

TEST_F(ShaHarmonics, EachCubeFaceLightsFromItsOwnSide) {
  // Content order of the faces and the axis each one looks along.
  const Vector3f avAxis[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
  // The table of axes lists -z before +z, unlike the x and y pairs, so the index of a face cannot
  // be turned into its axis by a simple rule.
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    SCOPED_TRACE(iFace);
    sphPrepare();
    ULONG aul[6] = {0, 0, 0, 0, 0, 0};
    aul[iFace] = 0xFFFFFFFF;
    CStaticTexture tex;
    MakeCube(tex, 16, aul);
    sphAddCubeMap(&tex, 2.0f);
    const COLOR colToward = sphEval(avAxis[iFace]);
    const COLOR colAway = sphEval(-avAxis[iFace]);
    // The light is white, so one channel is enough for the comparison. The margin of 64 asks for a
    // clear difference between the two sides.
    EXPECT_GT(colToward & 0xFF, (colAway & 0xFF) + 64) << std::hex << colToward << " " << colAway;
    for (INDEX iOther = 0; iOther < 6; iOther++) {
      if (iOther != iFace) {
        EXPECT_GT(colToward & 0xFF, sphEval(avAxis[iOther]) & 0xFF) << iOther;
      }
    }
  }
}

TEST_F(ShaHarmonics, OneTexelLightsFromItsOwnDirection) {
  // A single white texel in column i and row j of one face: the first band holds the unit
  // direction of that texel, which the face's frame gives for u and t across the face.
  constexpr PIX SIDE = 4;
  struct Texel {
    INDEX i, j;
  } atx[] = {{3, 0}, {1, 2}};
  for (INDEX iFace = 0; iFace < 6; iFace++) {
    for (const Texel& tx : atx) {
      SCOPED_TRACE(testing::Message() << "face " << iFace << " texel " << tx.i << ", " << tx.j);
      // Texel indices are turned into positions of texel centres from -1 to 1: with a side of 4,
      // column 3 lies at 2 x 3.5 / 4 - 1 = 0.75 and row 0 at -0.75.
      const FLOAT u = 2.0f * (FLOAT(tx.i) + 0.5f) / SIDE - 1.0f;
      const FLOAT t = 2.0f * (FLOAT(tx.j) + 0.5f) / SIDE - 1.0f;
      const Vector3f avDir[6] = {{1, t, u}, {-1, t, -u}, {u, 1, t}, {u, -1, -t}, {u, t, -1}, {-u, t, 1}};
      std::vector<ULONG> aul(size_t(SIDE) * SIDE * 6, 0xFF000000);
      // Faces, rows and columns in that order: face 2 with column 3 and row 0 is texel 32 + 0 + 3
      // = 35.
      aul[size_t(SIDE) * SIDE * iFace + size_t(tx.j) * SIDE + tx.i] = 0xFFFFFFFF;
      CStaticTexture tex;
      tex.Prepare(SIDE, SIDE, TXF_RGBA8, TXF_CUBEMAP | TXF_MIPMAPS);
      tex.SetContent(aul.data());
      sphPrepare();
      sphAddCubeMap(&tex, 1.0f);
      Vector4f av[9];
      Get(av);
      // Normalising removes the weight of the texel and the band's constant, which leaves just the
      // direction to compare.
      const Vector3f vBand1 = Normalize(Vector3f{av[1].x, av[2].x, av[3].x});
      const Vector3f vExpected = Normalize(avDir[iFace]);
      EXPECT_NEAR(vBand1.x, vExpected.x, 1e-5f);
      EXPECT_NEAR(vBand1.y, vExpected.y, 1e-5f);
      EXPECT_NEAR(vBand1.z, vExpected.z, 1e-5f);
      // Its weight: k x area x n^(-3/2), times the band's constant.
      const FLOAT fN = 1.0f + u * u + t * t;
      // For column 3 and row 0, n is 1 + 0.5625 + 0.5625 = 2.125 and the texel's area is 4 / 16.
      // The weight comes to about 0.0273, and with the band's constant to about 0.0064.
      const FLOAT fW = 17.0f / (16.0f * 3.14159265f) * 4.0f / (SIDE * SIDE) / (fN * std::sqrt(fN));
      EXPECT_NEAR(av[0].y, fW * sph_fC0, 1e-6f);
    }
  }
}

TEST_F(ShaHarmonics, FlatTextureIsAGuardBreachOnceAndAddsNothing) {
  CStaticTexture tex;
  // No cube map flag is set, so this is a flat texture, which the accumulator has to refuse.
  tex.Prepare(8, 8, TXF_RGBA8, 0);
  std::vector<ULONG> aul(64, 0xFFFFFFFF);
  tex.SetContent(aul.data());
  conBeginCapture();
  sphAddCubeMap(&tex, 1.0f);
  // Repeated to show that the same breach is reported once only. The null texture after it must
  // not add a report either, so one is expected for all three calls.
  sphAddCubeMap(&tex, 1.0f);
  sphAddCubeMap(nullptr, 1.0f);
  const CStringArray astr = conEndCapture();
  INDEX ctReports = 0;
  for (INDEX i = 0; i < astr.Count(); i++)
    ctReports += std::strstr(astr[i].c_str(), "Guard breach in") != nullptr;
  EXPECT_EQ(ctReports, 1);
  Vector4f avZero[9] = {}, av[9];
  Get(av);
  EXPECT_EQ(MaxDifference(av, avZero), 0.0f);
}

}  // namespace
}  // namespace textest
