// Primitive meshes (vertex counts, radii, shades, culling), outlined and filled planar shapes,
// boxes and their state sequences, and arrows (heads, the cone's apex on the target).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Geometry.h"
#include "GfxFontSupport.h"
#include "graphics/Color.h"
#include "graphics/Shape.h"

namespace gfxtest {
namespace {

// Calls the gfu drawing functions and checks what reaches the gfx layer: the logged call texts,
// the vertex and colour bytes captured with each draw, and the state left behind in the gfu_ and
// _gfx_ globals. Mesh tests go through DrawPrimitive, which empties the log, draws once and
// unpacks the captured arrays; the others call a gfu function and read the log themselves. The log
// accumulates, so a test that draws several things clears it before each exact comparison. The
// arrow tests also hook the vertex draw pointer, because the model matrix of each draw is gone
// once the arrow function returns.
class GfxShapeTest : public CGfxDrawFixture {};

FLOAT Length3(const Vector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

struct CMeshDraw {
  std::string md_strDraw;
  std::vector<Vector3f> md_av;
  std::vector<ULONG> md_acol;
};

// Clears the log first, so exactly one draw must follow, and returns that draw's text with its two
// captured arrays decoded: positions from the first, colours from the second. On any other outcome
// the mesh comes back empty, so a caller that indexes into it should check the size first.
CMeshDraw DrawPrimitive(PrimitiveType eType, FLOAT x, FLOAT y, FLOAT z, COLOR col, BOOL bTwoSided = FALSE) {
  rgfxClearCalls();
  CPrimitiveDesc pd;
  pd.pd_prtType = eType;
  pd.pd_fSizeX = x;
  pd.pd_fSizeY = y;
  pd.pd_fSizeZ = z;
  gfuDrawPrimitive(pd, col, bTwoSided);
  CMeshDraw md;
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  EXPECT_EQ(agc.size(), 1u);
  // A fatal gtest assertion needs a void function, so the count is checked with EXPECT and this
  // early return keeps the indexing below in range.
  if (agc.size() != 1 || agc[0].gc_aaubData.size() != 2) return md;
  md.md_strDraw = agc[0].Text();
  md.md_av = PointsOf(agc[0].gc_aaubData[0]);
  md.md_acol = WordsOf(agc[0].gc_aaubData[1]);
  return md;
}

TEST_F(GfxShapeTest, PrimitiveMeshesHaveTheirVertexCounts) {
  struct Case {
    const char* strName;
    // Kept as a plain integer so that the table can also hold 7, which no named type here covers;
    // it is cast at the call.
    SLONG slType;
    const char* strDraw;
    size_t ctVertices;
  };
  // Draw count and vertex count must agree. Mode 153 takes three vertices for each primitive
  // (sphere 256 * 3 = 768) and mode 156 takes four (box 6 * 4 = 24). The capsule is the sphere's
  // 768 vertices plus 96 for its side, 864 in all.
  const Case acase[] = {{"sphere", PRT_SPHERE, "_gfxDrawVertices(153, 256, 0)", 768},
                        {"box", PRT_BOX, "_gfxDrawVertices(156, 6, 0)", 24},
                        {"capsule", PRT_CAPSULE, "_gfxDrawVertices(153, 288, 0)", 864},
                        {"cylinder", PRT_CYLINDER, "_gfxDrawVertices(153, 64, 0)", 192},
                        {"cone", PRT_CONE, "_gfxDrawVertices(153, 32, 0)", 96},
                        {"ellipsoid", PRT_ELIPSOID, "_gfxDrawVertices(153, 256, 0)", 768},
                        {"unknown", 7, "_gfxDrawVertices(153, 256, 0)", 768}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    const CMeshDraw md = DrawPrimitive(PrimitiveType(c.slType), 2, 3, 4, 0xFFFFFFFF);
    EXPECT_EQ(md.md_strDraw, c.strDraw);
    EXPECT_EQ(md.md_av.size(), c.ctVertices);
    EXPECT_EQ(md.md_acol.size(), c.ctVertices);
    EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_COL);
    // A one-sided mesh sets the cull face once and has nothing to put back afterwards.
    EXPECT_EQ(rgfxCallTexts({"_gfxCullFace"}), (std::vector<std::string>{"_gfxCullFace(62)"}));
  }
}

TEST_F(GfxShapeTest, SpheresAndEllipsoidsKeepTheirRadii) {
  // A sphere uses only the x size, as its diameter: 2 gives radius 1, and the two 9s must have no
  // effect.
  const CMeshDraw md = DrawPrimitive(PRT_SPHERE, 2, 9, 9, 0xFFFFFFFF);
  for (const Vector3f& v : md.md_av) EXPECT_NEAR(Length3(v), 1.0f, 1e-6f);
  // The sizes are full axes, so 2, 4, 6 give half-axes 1, 2, 3, whose squares 1, 4, 9 are the
  // divisors below.
  const CMeshDraw mdE = DrawPrimitive(PRT_ELIPSOID, 2, 4, 6, 0xFFFFFFFF);
  for (const Vector3f& v : mdE.md_av) {
    EXPECT_NEAR(v.x * v.x / 1 + v.y * v.y / 4 + v.z * v.z / 9, 1.0f, 1e-5f);
  }
  // An unknown type: the unit ellipsoid in its own colour, whatever was asked.
  const CMeshDraw mdU = DrawPrimitive(PrimitiveType(7), 5, 5, 5, 0xFF00FF00);
  // The reference has the same radius 1 and the colour expected for unknown types. Positions are
  // compared byte by byte, so vertex order and rounding must match too, not just the shape.
  const CMeshDraw mdRef = DrawPrimitive(PRT_SPHERE, 2, 0, 0, 0xFFC87878);
  ASSERT_EQ(mdU.md_av.size(), mdRef.md_av.size());
  EXPECT_EQ(std::memcmp(mdU.md_av.data(), mdRef.md_av.data(), mdU.md_av.size() * sizeof(Vector3f)), 0);
  EXPECT_EQ(mdU.md_acol, mdRef.md_acol);
}

TEST_F(GfxShapeTest, CapsulesJoinHemispheresThatMayCross) {
  // Height equal to the diameter: both hemispheres centred at 0, joined by a side of length 0.
  const CMeshDraw md = DrawPrimitive(PRT_CAPSULE, 1, 1, 0, 0xFFFFFFFF);
  ASSERT_EQ(md.md_av.size(), 864u);
  // The side comes first in the array: 32 triangles, 96 vertices. With no length left, they all
  // sit at y 0.
  for (size_t i = 0; i < 96; i++) EXPECT_EQ(md.md_av[i].y, 0.0f) << i;
  // The remaining 768 vertices belong to the hemispheres, which together form one sphere of radius
  // 0.5 around the origin.
  for (size_t i = 96; i < 864; i++) EXPECT_NEAR(Length3(md.md_av[i]), 0.5f, 1e-6f) << i;
  // Lower than its diameter: the upper centre lies below the lower one.
  const CMeshDraw mdLow = DrawPrimitive(PRT_CAPSULE, 2, 1, 0, 0xFFFFFFFF);
  // Diameter 2 gives radius 1 and height 1 gives half-height 0.5, so the centres sit at y = +-(0.5
  // - 1): the upper at -0.5, the lower at +0.5. The poles still end at +0.5 and -0.5, so the total
  // height remains 1.
  FLOAT fTop = -1e9f, fBottom = 1e9f;
  for (size_t i = 96; i < 864; i++) {
    fTop = std::max(fTop, mdLow.md_av[i].y);
    fBottom = std::min(fBottom, mdLow.md_av[i].y);
  }
  EXPECT_NEAR(fTop, 0.5f, 1e-6f);  // upper pole: centre -0.5 plus radius 1
  EXPECT_NEAR(fBottom, -0.5f, 1e-6f);
  EXPECT_NEAR(mdLow.md_av[0].y, -0.5f, 1e-6f);  // the side's "top" ring is below its bottom
}

TEST_F(GfxShapeTest, LongitudesAreShadedFrom121To249) {
  const CMeshDraw md = DrawPrimitive(PRT_CYLINDER, 2, 2, 0, 0xFFFFFFFF);
  // The side's first triangle joins longitude 15 (top, bottom) to longitude 0 (top).
  INDEX ct90 = 0, ct270 = 0;
  for (size_t i = 0; i < md.md_av.size(); i++) {
    const Vector3f& v = md.md_av[i];
    // Picks the vertices on the z axis, where x is about 0. Cap vertices share these positions but
    // are plain white, so the colour test leaves only the shaded side.
    if (std::fabs(v.x) < 1e-6f && v.z < -0.5f && md.md_acol[i] != 0xFFFFFFFF) {
      EXPECT_EQ(md.md_acol[i], colMul(0xFFF9F9F9, 0xFFFFFFFF)) << "90 degrees";
      ct90++;
    }
    if (std::fabs(v.x) < 1e-6f && v.z > 0.5f && md.md_acol[i] != 0xFFFFFFFF) {
      EXPECT_EQ(md.md_acol[i], colMul(0xFF797979, 0xFFFFFFFF)) << "270 degrees";
      ct270++;
    }
  }
  // The colour checks above run only on matching vertices; without these counts the test would
  // pass even if the loop found none.
  EXPECT_GT(ct90, 0);
  EXPECT_GT(ct270, 0);
  // Multiplying by white must leave a shade as it is: 0xF9 is 249 and 0x79 is 121, the two ends of
  // the range.
  EXPECT_EQ(colMul(0xFFF9F9F9, 0xFFFFFFFF) & 0xFF, 249u);
  EXPECT_EQ(colMul(0xFF797979, 0xFFFFFFFF) & 0xFF, 121u);
  // The caps take the plain colour.
  EXPECT_EQ(md.md_acol[6], 0xFFFFFFFFu);
  // Vertices 0 to 5 are the two side triangles of the first longitude step, so 6 to 8 already form
  // a cap triangle. Its y of 1 is half the height of 2, which makes it the top cap.
  EXPECT_EQ(md.md_av[8].y, 1.0f);
  // Box faces: z faces the colour, x faces three quarters, y faces half.
  const CMeshDraw mdBox = DrawPrimitive(PRT_BOX, 2, 4, 6, 0xFF808080);
  ASSERT_EQ(mdBox.md_acol.size(), 24u);
  // Each axis owns two faces of four vertices, so the z, x and y faces start at 0, 8 and 16. The
  // factors are 0xBF = 191, about three quarters of 255, and 0x7F = 127, about half.
  EXPECT_EQ(mdBox.md_acol[0], 0xFF808080u);
  EXPECT_EQ(mdBox.md_acol[8], colMul(0xFF808080, 0xFFBFBFBF));
  EXPECT_EQ(mdBox.md_acol[16], colMul(0xFF808080, 0xFF7F7F7F));
  // The box is centred on the origin, so sizes 2, 4, 6 put its corners at +-1, +-2, +-3.
  EXPECT_EQ(mdBox.md_av[0].x, 1.0f);
  EXPECT_EQ(mdBox.md_av[0].y, -2.0f);
  EXPECT_EQ(mdBox.md_av[0].z, -3.0f);
}

TEST_F(GfxShapeTest, TwoSidedMeshesSwitchCullingOffAndBack) {
  DrawPrimitive(PRT_CONE, 1, 1, 1, 0xFFFFFFFF, TRUE);
  // Culling goes to 60 before the draw and back to 62 after it, so the next mesh starts from the
  // usual setting. The comparison covers order as well as content.
  EXPECT_EQ(rgfxCallTexts({"_gfxUnbindVertexBuffers", "_gfxCullFace", "_gfxDrawVertices"}),
            (std::vector<std::string>{"_gfxUnbindVertexBuffers()", "_gfxCullFace(60)",
                                      "_gfxDrawVertices(153, 32, 0)", "_gfxUnbindVertexBuffers()",
                                      "_gfxCullFace(62)"}));
  DrawPrimitive(PRT_BOX, 1, 1, 1, 0xFFFFFFFF, TRUE);
  // The box sets culling before it unbinds the buffers, the cone after; the two expected lists
  // differ only in that order and in the draw itself.
  EXPECT_EQ(rgfxCallTexts({"_gfxUnbindVertexBuffers", "_gfxCullFace", "_gfxDrawVertices"}),
            (std::vector<std::string>{"_gfxCullFace(60)", "_gfxUnbindVertexBuffers()",
                                      "_gfxDrawVertices(156, 6, 0)", "_gfxUnbindVertexBuffers()",
                                      "_gfxCullFace(62)"}));
}

TEST_F(GfxShapeTest, OutlinesAreLinesOfTheirOwn) {
  const Vector3f vC{10, 20, 30}, vX{1, 0, 0}, vY{0, 1, 0};
  struct Case {
    const char* strName;
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameter lists fit into one table.
    void (*pfnDraw)(const Vector3f&, const Vector3f&, const Vector3f&);
    size_t ctLines;
    COLOR colExpected;
  };
  // Curves use 32 steps, each drawn as its own line: a circle has 32, a slice adds two radii for
  // 34, a ring has two circles for 64. When the start angle exceeds the end angle, as in 1 to 0.5,
  // the line count stays the same but the requested green is replaced by white.
  const Case acase[] = {
      {"circle",
       [](const Vector3f& c, const Vector3f& x, const Vector3f& y) {
         gfuDrawCircle(c, x, y, 2, 1, 0xFF00FF00);
       },
       32, 0xFF00FF00},
      {"slice",
       [](const Vector3f& c, const Vector3f& x, const Vector3f& y) {
         gfuDrawSlice(c, x, y, 2, 1, 0.5f, 1, 0xFF00FF00);
       },
       34, 0xFF00FF00},
      {"reversed slice",
       [](const Vector3f& c, const Vector3f& x, const Vector3f& y) {
         gfuDrawSlice(c, x, y, 2, 1, 1, 0.5f, 0xFF00FF00);
       },
       34, 0xFFFFFFFF},
      {"ring",
       [](const Vector3f& c, const Vector3f& x, const Vector3f& y) {
         gfuDrawRing(c, x, y, 2, 1, 0.5f, 0xFF00FF00);
       },
       64, 0xFF00FF00},
      {"quad",
       [](const Vector3f& c, const Vector3f& x, const Vector3f& y) {
         gfuDrawQuad(c, x, y, 4, 2, 0xFF00FF00);
       },
       4, 0xFF00FF00},
      {"reversed cone slice",
       [](const Vector3f& c, const Vector3f& x, const Vector3f& y) {
         gfuDrawConeSlice(c, x, y, 2, 1, 3, 2, 1, 0xFF00FF00);
       },
       34, 0xFFFFFFFF},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    rgfxClearCalls();
    c.pfnDraw(vC, vX, vY);
    EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}),
              std::vector<std::string>(c.ctLines, "_gfxDrawVertices(151, 1, 0)"));
    EXPECT_EQ(gfu_colCurrentConstant, c.colExpected);
    EXPECT_TRUE(rgfxCallsOf("_gfxBindTexture").empty());  // solid lines
  }
}

TEST_F(GfxShapeTest, SlicesWithoutAnAngleCollapseOntoOneRadius) {
  gfuDrawSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 2, 0.3f, 0.3f, 0xFFFFFFFF);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), 34u);
  // Draws 0 to 31 are the arc. With both angles at 0.3 each step starts and ends on the same
  // point, and the comparison is bitwise, so both ends must be computed identically.
  for (size_t i = 0; i < 32; i++) {
    const std::vector<Vector3f> av = PointsOf(agc[i].gc_aaubData.at(0));
    EXPECT_EQ(std::memcmp(&av[0], &av[1], sizeof(Vector3f)), 0) << i;
  }
  // Draws 32 and 33 are the two radii, which coincide when the angles are equal.
  EXPECT_EQ(agc[32].gc_aaubData, agc[33].gc_aaubData);
  const std::vector<Vector3f> av = PointsOf(agc[33].gc_aaubData.at(0));
  EXPECT_NEAR(av[1].x, 2 * std::cos(0.3f), 1e-6f);
  EXPECT_NEAR(av[1].y, -2 * std::sin(0.3f), 1e-6f);  // slices turn the other way round
}

TEST_F(GfxShapeTest, ConeSliceArcsLieInTheBasePlane) {
  gfuDrawConeSlice(Vector3f{1, 2, 3}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 1, 4, 0, 1, 0xFFFFFFFF);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), 34u);
  // The base lies 4 along aX x aY = (0, 0, 1) from the apex at z 3, so each arc point must have z
  // 7.
  for (size_t i = 0; i < 32; i++) {
    for (const Vector3f& v : PointsOf(agc[i].gc_aaubData.at(0))) EXPECT_EQ(v.z, 7.0f);
  }
  const std::vector<Vector3f> avRadius = PointsOf(agc[32].gc_aaubData.at(0));
  EXPECT_EQ(avRadius[0].z, 3.0f);  // from the apex
}

TEST_F(GfxShapeTest, FilledPiecesDrawOneByOneWithoutDepth) {
  // Depth test and write are switched on first so that the checks below can tell that the fill
  // turned them off. Clearing the log afterwards keeps these two calls out of the expected
  // sequence.
  _gfxEnableDepthBuffer();
  _gfxEnableDepthWrite();
  rgfxClearCalls();
  gfuFillCircle(Vector3f{10, 20, 30}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 3, 0x80FF0000);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), 32u);
  for (const CGfxCall& gc : agc) {
    EXPECT_EQ(gc.Text(), "_gfxDrawVertices(153, 1, 0)");
    const std::vector<Vector3f> av = PointsOf(gc.gc_aaubData.at(0));
    ASSERT_EQ(av.size(), 3u);
    // Each of the 32 triangles starts at the circle's centre; the axes span the xy plane, so z
    // stays 30 throughout.
    EXPECT_EQ(av[0].x, 10.0f);
    for (const Vector3f& v : av) EXPECT_EQ(v.z, 30.0f);
  }
  const std::vector<std::string> astr = rgfxCallTexts();
  const std::vector<std::string> astrPiece = {"_gfxCullFace(60)", "_gfxDisableDepthBuffer()",
                                              "_gfxDisableDepthWrite()", "_gfxUnbindVertexBuffers()"};
  ASSERT_GE(astr.size(), 4u);
  // Only the two ends of the log are compared. State is set once before the first piece, and at
  // the end culling returns to 62 before blending is switched off.
  EXPECT_EQ(std::vector<std::string>(astr.begin(), astr.begin() + 4), astrPiece);
  EXPECT_EQ(astr.back(), "_gfxDisableBlend()");
  EXPECT_EQ(astr[astr.size() - 2], "_gfxCullFace(62)");
  EXPECT_FALSE(_gfx_bDepthBuffer);  // left off for the caller to restore
  EXPECT_FALSE(_gfx_bDepthWrite);
  EXPECT_EQ(gfu_colCurrentConstant, 0x80FF0000u);
  struct Case {
    const char* strName;
    void (*pfnFill)();
    std::string strDraw;
    size_t ctDraws;
  };
  // Ring, slice and cone slice issue one draw for each of 32 steps, while the pie slice goes out
  // as a single batch of 130 quads.
  const Case acase[] = {
      {"ring",
       [] {
         gfuFillRing(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 2, 1, 0xFFFFFFFF);
       },
       "_gfxDrawVertices(156, 1, 0)", 32},
      {"slice",
       [] {
         gfuFillSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 2, 0, 1, 0xFFFFFFFF);
       },
       "_gfxDrawVertices(153, 1, 0)", 32},
      {"cone slice",
       [] {
         gfuFillConeSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 2, 1, 0, 1, 0xFFFFFFFF);
       },
       "_gfxDrawVertices(153, 1, 0)", 32},
      {"quad",
       [] {
         gfuFillQuad(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 2, 0xFFFFFFFF);
       },
       "_gfxDrawVertices(156, 1, 0)", 1},
      {"pie slice",
       [] {
         gfuFillPieSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 1, 2, 0, 1, 0.5f,
                         0xFFFFFFFF);
       },
       "_gfxDrawVertices(156, 130, 0)", 1},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    rgfxClearCalls();
    c.pfnFill();
    EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}), std::vector<std::string>(c.ctDraws, c.strDraw));
  }
  // The quad alone leaves culling and depth alone.
  rgfxClearCalls();
  gfuFillQuad(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 1, 0}, 2, 2, 0xFFFFFFFF);
  // Compares the whole log without a filter, because the point is which calls do not appear. The
  // vertex array is 48 bytes: four corners of 12 bytes each.
  EXPECT_EQ(
      rgfxCallTexts(),
      (std::vector<std::string>{
          "_gfxUnbindVertexBuffers()", "_gfxEnableBlend()", "_gfxBlendFunc(26, 27)",
          "_gfxBindVertexProgram(1)", "_gfxBindPixelProgram(2)", "_gfxVertexProgramConstants(1, 5, ptr)",
          "_gfxPixelProgramConstants(0, 1, ptr)", "_gfxBindVertexArray(0, ptr, 135, 48, 12)",
          "_gfxDrawVertices(156, 1, 0)", "_gfxUnbindVertexBuffers()", "_gfxDisableBlend()"}));
}

TEST_F(GfxShapeTest, PieSlicesAreExtrudedSlabs) {
  gfuFillPieSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 0, 1}, 1, 2, 0, 1.5f, 0.5f, 0xFFFFFFFF);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_EQ(agc.size(), 1u);
  const std::vector<Vector3f> av = PointsOf(agc[0].gc_aaubData.at(0));
  // 130 quads of four vertices each.
  ASSERT_EQ(av.size(), 520u);
  // Bottom at y 0, top lifted by (aY x aX) * thickness = (0, 0.5, 0).
  for (const Vector3f& v : av) EXPECT_TRUE(v.y == 0.0f || v.y == 0.5f) << v.y;
  // The first bottom quad starts at the outer point of angle 0: (2 sin 0, -2 cos 0) in (aX, aY).
  EXPECT_EQ(av[0].x, 0.0f);
  EXPECT_EQ(av[0].z, -2.0f);
  // A reversed slice is white.
  gfuFillPieSlice(Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, Vector3f{0, 0, 1}, 1, 2, 1, 0, 0.5f, 0xFF00FF00);
  EXPECT_EQ(gfu_colCurrentConstant, 0xFFFFFFFFu);
}

TEST_F(GfxShapeTest, BoxesDrawTheirFillAndLinesFromTheCorners) {
  // With both colours 0 nothing is drawn, yet the program and the eight corners (8 * 12 = 96
  // bytes) are still bound.
  gfuDrawBox(Box3f{0, 0, 0, 1, 2, 3}, 0, 0);
  EXPECT_EQ(rgfxCallTexts(), (std::vector<std::string>{
                                 "_gfxUnbindVertexBuffers()", "_gfxBindVertexProgram(1)",
                                 "_gfxBindPixelProgram(2)", "_gfxVertexProgramConstants(1, 5, ptr)",
                                 "_gfxBindVertexArray(0, ptr, 135, 96, 12)", "_gfxUnbindVertexBuffers()"}));
  rgfxClearCalls();
  gfuDrawBox(Box3f{0, 0, 0, 1, 2, 3}, 0xFF0000FF, 0xFF00FF00);
  // The fill comes first with 36 indices for 12 triangles, then the edges with 24 indices for 12
  // lines. That order is also why the line colour is the current constant at the end.
  EXPECT_EQ(rgfxCallTexts({"_gfxIndexArray", "_gfxDrawIndices"}),
            (std::vector<std::string>{"_gfxIndexArray(ptr, 36, 137)", "_gfxDrawIndices(153, 12, 8, 0)",
                                      "_gfxIndexArray(ptr, 24, 137)", "_gfxDrawIndices(151, 12, 8, 0)"}));
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawIndices");
  ASSERT_EQ(agc.size(), 2u);
  ASSERT_EQ(agc[0].gc_aaubData.size(), 2u);
  // Indices take two bytes each: 36 * 2 = 72 here and 24 * 2 = 48 for the lines.
  EXPECT_EQ(agc[0].gc_aaubData[0].size(), 72u);
  EXPECT_EQ(agc[1].gc_aaubData[0].size(), 48u);
  const std::vector<Vector3f> av = PointsOf(agc[0].gc_aaubData[1]);
  ASSERT_EQ(av.size(), 8u);
  EXPECT_EQ(av[0].y, 2.0f);  // corner 0 is (x0, y1, z1)
  EXPECT_EQ(av[0].z, 3.0f);
  EXPECT_EQ(av[7].x, 1.0f);  // corner 7 is (x1, y0, z0)
  EXPECT_EQ(av[7].y, 0.0f);
  EXPECT_EQ(gfu_colCurrentConstant, 0xFF00FF00u);
}

TEST_F(GfxShapeTest, TheFastBoxReplacesTheModelMatrix) {
  gfuConstantColor(0xFF123456);
  // Sets all four low bits beforehand, so the ones cleared by the call, bits 0 and 3, show up in
  // the check below.
  _gfx_ulCachedMatrices = 0xF;
  Matrix34f mPlacement = Matrix34f::Identity();
  mPlacement.m03 = 10;
  gfuDrawBoxFast(mPlacement, Box3f{0, 0, 0, 2, 4, 6}, 0);
  EXPECT_EQ(gfu_colCurrentConstant, 0xFF123456u);  // a colour of 0 keeps the current one
  // The unit cube is scaled by the box's size (2, 4, 6) and moved to the box's centre (1, 2, 3)
  // plus the placement's shift of 10 in x, which gives the translation (11, 2, 3).
  const Matrix34f mExpected = {2, 0, 0, 11, 0, 4, 0, 2, 0, 0, 6, 3};
  EXPECT_EQ(std::memcmp(&_gfx_mCurrentModel, &mExpected, sizeof(mExpected)), 0);
  EXPECT_EQ(_gfx_vCurrentModelPos.x, 11.0f);
  // The model's products are dropped; the shader computes the model-view-projection again.
  EXPECT_EQ(_gfx_ulCachedMatrices, 0x6u);
  EXPECT_EQ(rgfxCallTexts({"_gfxBindVertexBuffer", "_gfxIndexBuffer", "_gfxDrawIndices"}),
            (std::vector<std::string>{
                "_gfxBindVertexBuffer(0, " + std::to_string(gfx_hUnitCubeVertices) + ", 135, 0, 96, 12)",
                "_gfxIndexBuffer(" + std::to_string(gfx_hUnitCubeIndices) + ", 0, 36)",
                "_gfxDrawIndices(153, 12, 8, 0)"}));
  gfuDrawBoxFast(mPlacement, Box3f{0, 0, 0, 2, 4, 6}, 0xFF00FF00);
  EXPECT_EQ(gfu_colCurrentConstant, 0xFF00FF00u);
}

// ---- Arrows ----

// Records the model matrix at every draw of vertices, then lets the recorder log it.
std::vector<Matrix34f> _amModels;
// Holds the function that SetUp displaced. It must be set before DrawWithModel is installed, since
// the hook calls it without a null check.
void (*_pfnRecorderDraw)(GfxPrimitive, SLONG, SLONG) = nullptr;
void DrawWithModel(GfxPrimitive ePrim, SLONG ct, SLONG iFirst) {
  _amModels.push_back(_gfx_mCurrentModel);
  _pfnRecorderDraw(ePrim, ct, iFirst);
}

// Hooks only _gfxDrawVertices, so indexed draws leave no matrix in _amModels.
class GfxShapeArrowTest : public GfxShapeTest {
 protected:
  void SetUp() override {
    GfxShapeTest::SetUp();
    _amModels.clear();
    // Saved after the base SetUp, so it holds whatever function that left in place, and before the
    // overwrite, as otherwise DrawWithModel would end up calling itself.
    _pfnRecorderDraw = _gfxDrawVertices;
    _gfxDrawVertices = &DrawWithModel;
  }
  void TearDown() override {
    // Puts the pointer back before the base TearDown and later tests can see the hook.
    _gfxDrawVertices = _pfnRecorderDraw;
    GfxShapeTest::TearDown();
  }
};

TEST_F(GfxShapeArrowTest, TheConeApexLandsOnTheTarget) {
  const Matrix34f mSaved = _gfx_mCurrentModel;
  struct Case {
    Vector3f vFrom, vTo;
  };
  // The meshes stand along y, so the targets straight up and straight down are the special
  // directions for the rotation. In each case the arrow is longer than its head, which leaves a
  // shaft of positive length.
  const Case acase[] = {{{0, 0, 0}, {0, 0, -5}},
                        {{1, 2, 3}, {4, -2, 7}},
                        {{0, 0, 0}, {0, 3, 0}},
                        {{0, 0, 0}, {0, -3, 0}},
                        {{2, 0, 0}, {-1, 0.5f, 0}}};
  for (const Case& c : acase) {
    // Packs the target into one number to label a failure: (4, -2, 7) reads as 387.
    SCOPED_TRACE(c.vTo.x * 100 + c.vTo.y * 10 + c.vTo.z);
    _amModels.clear();
    rgfxClearCalls();
    gfuDrawArrow3f(c.vFrom, c.vTo, 0.2f, 0.5f, 0.5f, 0xFFFFFFFF);
    // The shaft, with a cylinder's 64 triangles, is drawn before the head, with a cone's 32, so
    // _amModels[0] is the shaft and _amModels[1] the head.
    ASSERT_EQ(_amModels.size(), 2u);
    EXPECT_EQ(rgfxCallTexts({"_gfxDrawVertices"}),
              (std::vector<std::string>{"_gfxDrawVertices(153, 64, 0)", "_gfxDrawVertices(153, 32, 0)"}));
    const FLOAT fLen = Length3(c.vTo - c.vFrom);
    // Head size divided by the last factor, 0.5 / 0.5 = 1.
    const FLOAT fHeadLen = 0.5f / 0.5f;
    // The cone is centred on its local origin, so its apex is half a head length up the y axis;
    // the recorded matrix must carry that point onto the target.
    const Vector3f vApex = _amModels[1] * Vector3f{0, fHeadLen / 2, 0};
    EXPECT_NEAR(vApex.x, c.vTo.x, 1e-5f);
    EXPECT_NEAR(vApex.y, c.vTo.y, 1e-5f);
    EXPECT_NEAR(vApex.z, c.vTo.z, 1e-5f);
    // The shaft fills what the head leaves. For the first case the length is 5, the shaft 4, and
    // its foot at local y -2 must land on the start point.
    const Vector3f vFoot = _amModels[0] * Vector3f{0, -(fLen - fHeadLen) / 2, 0};
    EXPECT_NEAR(vFoot.x, c.vFrom.x, 1e-5f);
    EXPECT_NEAR(vFoot.y, c.vFrom.y, 1e-5f);
    EXPECT_NEAR(vFoot.z, c.vFrom.z, 1e-5f);
    EXPECT_EQ(std::memcmp(&_gfx_mCurrentModel, &mSaved, sizeof(mSaved)), 0);  // restored
  }
}

TEST_F(GfxShapeArrowTest, DegenerateSolidArrowsDrawNothing) {
  // Equal end points give no direction, and in the second call a factor of 0 would be the divisor
  // of the head length. Both must return before making any call at all, state changes included.
  gfuDrawArrow3f(Vector3f{1, 1, 1}, Vector3f{1, 1, 1}, 0.2f, 0.5f, 0.5f, 0xFFFFFFFF);
  gfuDrawArrow3f(Vector3f{0, 0, 0}, Vector3f{1, 1, 1}, 0.2f, 0.5f, 0.0f, 0xFFFFFFFF);
  EXPECT_TRUE(rgfxCalls().empty());
}

TEST_F(GfxShapeArrowTest, ThinArrowHeadsKeepTheirSizeInPixels) {
  // An identity view makes the z of the points below the view depth, with the viewer looking down
  // -z.
  _gfx_mCurrentView = Matrix34f::Identity();
  _gfx_mCurrentProjection = mthFrustum(-1, 1, 0.75f, -0.75f, 1, 1000);
  // A tip behind the near plane, and an arrow of no length, draw the shaft only.
  gfuDrawThinArrow3f(Vector3f{0, 0, -5}, Vector3f{0, 0, 5}, 4, 2, 0xFFFFFFFF);
  gfuDrawThinArrow3f(Vector3f{0, 0, -5}, Vector3f{0, 0, -5}, 4, 2, 0xFFFFFFFF);
  // One draw for each arrow; a complete thin arrow makes three.
  EXPECT_EQ(rgfxCallsOf("_gfxDrawVertices").size(), 2u);
  // Two depths show that the head grows with distance. At -10 there are 32 pixels per unit, so a
  // half-width of 4 pixels is 0.125 units; at -100 there are 3.2, so it is 1.25 units.
  for (const FLOAT fDepth : {-10.0f, -100.0f}) {
    SCOPED_TRACE(fDepth);
    rgfxClearCalls();
    const Vector3f vTo{0, 0, fDepth};
    gfuDrawThinArrow3f(Vector3f{-5, 0, fDepth}, vTo, 4, 2, 0xFFFFFFFF);
    const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
    ASSERT_EQ(agc.size(), 3u);
    // Draw 0 is the shaft and draws 1 and 2 are the barbs, each running from its outer end at
    // index 0 to the tip at index 1.
    const std::vector<Vector3f> avA = PointsOf(agc[1].gc_aaubData.at(0));
    const std::vector<Vector3f> avB = PointsOf(agc[2].gc_aaubData.at(0));
    EXPECT_EQ(avA[1].x, vTo.x);  // both barbs end on the tip
    EXPECT_EQ(avB[1].z, vTo.z);
    // 640 pixels over 2 units at the near plane: 320 / -z pixels per unit; half-width 4 pixels.
    const FLOAT fPixelsPerUnit = 320.0f / -fDepth;
    // The outer ends lie 4 pixels to either side of the shaft, 8 apart.
    EXPECT_NEAR(std::fabs(avA[0].y - avB[0].y) * fPixelsPerUnit, 8.0f, 1e-3f);
    // Measured back along the shaft: half-width 4 times the factor 2 is again 8 pixels.
    EXPECT_NEAR((vTo.x - avA[0].x) * fPixelsPerUnit, 8.0f, 1e-3f);  // length factor 2
  }
}

}  // namespace
}  // namespace gfxtest
