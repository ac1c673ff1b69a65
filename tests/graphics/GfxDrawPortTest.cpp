// Tests of draw ports on the recording back-end: construction, the rectangle setters and
// sub-draw-ports, ratios and clones, heads, forced aspect ratios, the current draw-port stack
// with its matrices and scope classes, and the meta-data declarations.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Geometry.h"
#include "Core/MetaData.h"
#include "GfxTestSupport.h"
#include "graphics/GraphicsDeclarationUnits.h"

namespace gfxtest {
namespace {

// Drives real draw ports over canvases that the fixture owns and checks the boxes, the global
// matrix state and the texts of the recorded back-end calls. Each test takes canvases from
// Canvas(), builds draw ports on them as locals, and so lets the ports die before TearDown deletes
// the canvases. The current draw port, the draw-port stack and the _gfx_ matrices are globals
// shared by the tests, which is why a test sets what it depends on and TearDown resets the port
// and the stack.
class GfxDrawPortTest : public CGfxFixture {
 protected:
  // The calls are cleared last, so that whatever the base set-up and the module load recorded does
  // not show up in a test's expectations.
  void SetUp() override {
    CGfxFixture::SetUp();
    gfxLoadAPIModule(GFX_API_SWR);
    rgfxClearCalls();
  }
  // The order matters: the current port and the stack entries are dropped while the canvases still
  // exist, then the canvases go, and only then does the base fixture shut down what they were
  // created on.
  void TearDown() override {
    _gfxCurrentDrawPort(nullptr);
    gfxClearDrawPortStack();
    for (CCanvas* pcv : m_apcv) {
      gfxDeleteCanvas(pcv);
    }
    CGfxFixture::TearDown();
  }
  // The fixture keeps ownership: the pointer stays valid until TearDown, and a test must not
  // delete it itself. It may be called repeatedly, as the table-driven tests do once per case.
  CCanvas* Canvas(SLONG w, SLONG h) {
    CCanvas* pcv = gfxCreateRenderCanvas(w, h, GFX_RGBA8, GFX_D24S8, 0);
    EXPECT_NE(pcv, nullptr);
    m_apcv.push_back(pcv);
    return pcv;
  }
  std::vector<CCanvas*> m_apcv;
};

// The checks are non-fatal, so one failure still reports all four edges; strWhat tells which box
// of the test was meant.
void ExpectBox(const Box2l& box, SLONG x0, SLONG y0, SLONG x1, SLONG y1, const char* strWhat) {
  EXPECT_EQ(box.x0, x0) << strWhat;
  EXPECT_EQ(box.y0, y0) << strWhat;
  EXPECT_EQ(box.x1, x1) << strWhat;
  EXPECT_EQ(box.y1, y1) << strWhat;
}

// Rotation about the z axis followed by a translation, written row by row with the translation as
// the fourth element of each row. Since z is not mixed with x and y, tests can predict the z
// results by hand.
Matrix34f Placement(FLOAT fAngle, FLOAT x, FLOAT y, FLOAT z) {
  const FLOAT c = std::cos(fAngle);
  const FLOAT s = std::sin(fAngle);
  return {c, -s, 0, x, s, c, 0, y, 0, 0, 1, z};
}

TEST_F(GfxDrawPortTest, ConstructionOverACanvasNormalisesAndClipsTheBox) {
  CCanvas* pcv = Canvas(800, 600);
  const CDrawPort dpWhole(pcv);
  ExpectBox(dpWhole.dp_boxLogical, 0, 0, 800, 600, "whole logical");
  ExpectBox(dpWhole.dp_boxPhysical, 0, 0, 800, 600, "whole physical");
  EXPECT_EQ(dpWhole.GetWidth(), 800);
  EXPECT_EQ(dpWhole.GetHeight(), 600);
  // Compared exactly: 800 / 600 rounded to a FLOAT is the same value as this literal.
  EXPECT_EQ(dpWhole.GetAspectRatio(), 1.3333334f);

  // Both corners are swapped and also lie outside the canvas. Ordering gives -50..900 by -20..700,
  // which the logical box keeps, while the physical box is cut to 0..800 by 0..600.
  const CDrawPort dpBox(pcv, Box2l{900, 700, -50, -20});
  ExpectBox(dpBox.dp_boxLogical, -50, -20, 900, 700, "box logical");
  ExpectBox(dpBox.dp_boxPhysical, 0, 0, 800, 600, "box physical");

  const CDrawPort dpEmpty;
  EXPECT_EQ(dpEmpty.dp_pcvCanvas, nullptr);
  ExpectBox(dpEmpty.dp_boxLogical, 0, 0, 0, 0, "empty");
}

TEST_F(GfxDrawPortTest, SubDrawPortsClipToTheParentAndKeepTheirLogicalBox) {
  CCanvas* pcv = Canvas(800, 600);
  CDrawPort dpParent(pcv, Box2l{100, 50, 400, 300});
  // Narrows only the physical box, to x 100..150, so that the logical and physical results of a
  // cut can be told apart.
  dpParent.SetPhysicalRectInRaster(Box2l{100, 50, 150, 300});

  // The box is relative to the parent's logical origin (100, 50): x 10..110 becomes 110..210 and y
  // 10..60 becomes 60..110. Only the physical copy is then cut at the parent's right edge, 150.
  const CDrawPort dpChild = dpParent.CreateSubDrawPort(Box2l{10, 10, 110, 60});
  ExpectBox(dpChild.dp_boxPhysical, 110, 60, 150, 110, "child physical");
  ExpectBox(dpChild.dp_boxLogical, 110, 60, 210, 110, "child logical");
  EXPECT_EQ(dpChild.dp_pcvCanvas, pcv);

  // Entirely right of the parent's physical rectangle: degenerate on its right edge.
  const CDrawPort dpRight = dpParent.CreateSubDrawPort(Box2l{200, 0, 250, 20});
  // In raster terms the child spans x 300..350, so both edges clamp to 150 and the width is 0
  // rather than negative.
  EXPECT_EQ(dpRight.dp_boxPhysical.x0, 150);
  EXPECT_EQ(dpRight.dp_boxPhysical.x1, 150);

  // The parent-pointer constructor is the same cut.
  const CDrawPort dpFromParent(&dpParent, Box2l{10, 10, 110, 60});
  // Two separate objects compare equal here, so the ID has to follow from what a port describes
  // and not from its address.
  EXPECT_EQ(dpFromParent.GetID(), dpChild.GetID());
}

TEST_F(GfxDrawPortTest, OnlyTheRectAndRefOverloadsNormaliseAnInvertedBox) {
  CCanvas* pcv = Canvas(800, 600);
  const CDrawPort dp(pcv);
  // This overload takes the corners as given. The physical end edges, 100 and 50, lie before the
  // start edges, 300 and 200, and are raised to them, which leaves an empty box at (300, 200).
  const CDrawPort dpKept = dp.CreateSubDrawPort(Box2l{300, 200, 100, 50});
  ExpectBox(dpKept.dp_boxPhysical, 300, 200, 300, 200, "inverted physical");

  const CDrawPort dpRect = dp.CreateSubDrawPort(CTRect{300, 200, 100, 50});
  ExpectBox(dpRect.dp_boxLogical, 100, 50, 300, 200, "rect logical");
  ExpectBox(dpRect.dp_boxPhysical, 100, 50, 300, 200, "rect physical");

  // The Ref overload fills a port that already exists; equal IDs show that it orders the corners
  // as the rectangle overload does.
  CDrawPort dpRef;
  dp.CreateSubDrawPortRef(dpRef, Box2l{300, 200, 100, 50});
  EXPECT_EQ(dpRef.GetID(), dpRect.GetID());
}

TEST_F(GfxDrawPortTest, SettersTranslateClampAndGrow) {
  CCanvas* pcv = Canvas(800, 600);
  // Each row names a setter, its argument and both boxes afterwards. Physical setters may only
  // shrink: x 450..460 against a physical range of 120..400 collapses to 400..400. Logical setters
  // may not cut into the physical box: asking for x 150..200 yields 120..400. The InPhysical and
  // InLogical forms first add the origin of that box, so x 10..20 in physical terms becomes
  // 130..140.
  struct Case {
    const char* strSetter;
    Box2l box;
    Box2l boxLogical;
    Box2l boxPhysical;
  };
  // Start: logical (100, 50, 500, 350), physical (120, 60, 400, 300).
  const Case aCases[] = {
      {"PhysicalInRaster", {0, 0, 1000, 1000}, {100, 50, 500, 350}, {120, 60, 400, 300}},
      {"PhysicalInRaster", {200, 100, 250, 150}, {100, 50, 500, 350}, {200, 100, 250, 150}},
      {"PhysicalInRaster", {450, 10, 460, 20}, {100, 50, 500, 350}, {400, 60, 400, 60}},
      {"PhysicalInRaster", {300, 200, 250, 100}, {100, 50, 500, 350}, {300, 200, 300, 200}},
      {"PhysicalInPhysical", {10, 10, 20, 20}, {100, 50, 500, 350}, {130, 70, 140, 80}},
      {"PhysicalInLogical", {10, 10, 30, 20}, {100, 50, 500, 350}, {120, 60, 130, 70}},
      {"LogicalInRaster", {150, 100, 200, 150}, {120, 60, 400, 300}, {120, 60, 400, 300}},
      {"LogicalInRaster", {0, 0, 900, 700}, {0, 0, 900, 700}, {120, 60, 400, 300}},
      {"LogicalInPhysical", {-20, -10, 500, 400}, {100, 50, 620, 460}, {120, 60, 400, 300}},
      {"LogicalInLogical", {-100, -50, 0, 0}, {0, 0, 400, 300}, {120, 60, 400, 300}},
  };
  for (const Case& c : aCases) {
    // A fresh port for each row, because the setters work on the boxes left by earlier calls.
    CDrawPort dp(pcv, Box2l{100, 50, 500, 350});
    // Assigned directly instead of through a setter, so the starting state does not depend on the
    // code under test.
    dp.dp_boxPhysical = {120, 60, 400, 300};
    const std::string str = c.strSetter;
    // Exactly one branch should match. A new row with a misspelt name would call no setter and be
    // compared with the starting boxes.
    if (str == "PhysicalInRaster") dp.SetPhysicalRectInRaster(c.box);
    if (str == "PhysicalInPhysical") dp.SetPhysicalRectInPhysical(c.box);
    if (str == "PhysicalInLogical") dp.SetPhysicalRectInLogical(c.box);
    if (str == "LogicalInRaster") dp.SetLogicalRectInRaster(c.box);
    if (str == "LogicalInPhysical") dp.SetLogicalRectInPhysical(c.box);
    if (str == "LogicalInLogical") dp.SetLogicalRectInLogical(c.box);
    // Both boxes are checked for every row, since a setter for one must leave the other as it was.
    ExpectBox(dp.dp_boxLogical, c.boxLogical.x0, c.boxLogical.y0, c.boxLogical.x1, c.boxLogical.y1,
              c.strSetter);
    ExpectBox(dp.dp_boxPhysical, c.boxPhysical.x0, c.boxPhysical.y0, c.boxPhysical.x1, c.boxPhysical.y1,
              c.strSetter);
  }
}

TEST_F(GfxDrawPortTest, RatiosAndClonesTruncateTowardZero) {
  CCanvas* pcv = Canvas(1024, 768);
  const CDrawPort dp(pcv);
  // Half of 1024 is exact and gives the baseline for the odd width that follows.
  ExpectBox(dp.CreateSubDrawPortRatio(Box2f{0, 0, 0.5f, 1}).dp_boxLogical, 0, 0, 512, 768, "half");
  const CDrawPort dpOdd(pcv, Box2l{0, 0, 1023, 768});
  // 0.5 * 1023 is 511.5, which must become 511 and not round up to 512.
  ExpectBox(dpOdd.CreateSubDrawPortRatio(Box2f{0, 0, 0.5f, 1}).dp_boxLogical, 0, 0, 511, 768, "odd half");
  // Fractions given in reverse come out ordered.
  ExpectBox(dp.CreateSubDrawPortRatio(Box2f{0.75f, 1, 0.25f, 0.5f}).dp_boxLogical, 256, 384, 768, 768,
            "reverse");

  // A clone by origin and negative size covers the same fractions.
  const CDrawPort dpClone(&dp, 0.75f, 1.0f, -0.5f, -0.5f);
  // Origin 0.75 with size -0.5 ends at 0.25, so x runs from 256 to 768; vertically 1.0 and -0.5
  // give 384 to 768.
  ExpectBox(dpClone.dp_boxLogical, 256, 384, 768, 768, "clone");
  CDrawPort dpInit;
  // The same area described from its other corner with positive sizes, this time through the late
  // initialiser.
  dpInit.InitCloned(&dp, 0.25f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(dpInit.GetID(), dpClone.GetID());
}

TEST_F(GfxDrawPortTest, HeadsPickMonitorsOfDualAndTripleHeadParents) {
  // Head numbers mean different things by layout. On 2048x768, heads -1 and 0 both give the left
  // half and 1 the right. On 3072x768, -1 is left, 0 middle and 1 right, while 7 also gives the
  // middle and 3 the whole width. Parents that are neither dual nor triple keep their full width
  // whatever the head.
  struct Case {
    SLONG w, h, iHead;
    BOOL bDual, bTriple, bWide;
    SLONG x0, x1;
  };
  const Case aCases[] = {
      {2048, 768, 1, TRUE, FALSE, FALSE, 1024, 2048}, {2048, 768, 0, TRUE, FALSE, FALSE, 0, 1024},
      {2048, 768, -1, TRUE, FALSE, FALSE, 0, 1024},   {3072, 768, -1, FALSE, TRUE, FALSE, 0, 1024},
      {3072, 768, 0, FALSE, TRUE, FALSE, 1024, 2048}, {3072, 768, 1, FALSE, TRUE, FALSE, 2048, 3072},
      {3072, 768, 7, FALSE, TRUE, FALSE, 1024, 2048}, {3072, 768, 3, FALSE, TRUE, FALSE, 0, 3072},
      {1920, 1080, 1, FALSE, FALSE, TRUE, 0, 1920},   {800, 600, -1, FALSE, FALSE, FALSE, 0, 800},
  };
  for (const Case& c : aCases) {
    const CDrawPort dp(Canvas(c.w, c.h));
    EXPECT_EQ(dp.IsDualHead(), c.bDual) << c.w;
    EXPECT_EQ(dp.IsTripleHead(), c.bTriple) << c.w;
    EXPECT_EQ(dp.IsWideScreen(), c.bWide) << c.w;
    const CDrawPort dpHead(&dp, c.iHead);
    EXPECT_EQ(dpHead.dp_boxLogical.x0, c.x0) << c.w << " head " << c.iHead;
    EXPECT_EQ(dpHead.dp_boxLogical.x1, c.x1) << c.w << " head " << c.iHead;
    // A head cuts the width only; the height stays that of the parent.
    EXPECT_EQ(dpHead.GetHeight(), c.h) << c.w << " head " << c.iHead;
  }
}

TEST_F(GfxDrawPortTest, ForceAspectRatioCentresAndClearsTheBands) {
  // For 800x600 forced to 16:9 the height becomes 800 * 9 / 16 = 450, leaving bands of 75 at the
  // top and bottom. For 1920x1080 forced to 4:3 the width becomes 1440, leaving 240 on each side.
  // Colour 0 moves the box without clearing, and a port that already has the ratio is neither
  // cleared nor made current.
  struct Case {
    SLONG w, h;
    FLOAT fAspect;
    COLOR col;
    Box2l boxLogical;
    std::vector<std::string> astrClears;
    BOOL bMadeCurrent;
  };
  const Case aCases[] = {
      {1920, 1080, 4.0f / 3.0f, 0, {240, 0, 1680, 1080}, {}, TRUE},
      {1024, 768, 4.0f / 3.0f, 0xFF0000FF, {0, 0, 1024, 768}, {}, FALSE},
      {800,
       600,
       16.0f / 9.0f,
       0x112233FF,
       {0, 75, 800, 525},
       {"_gfxClearRect(1, 0, 0, 800, 75, 287454207, 1, 0)",
        "_gfxClearRect(1, 0, 525, 800, 75, 287454207, 1, 0)"},
       TRUE},
      {1920,
       1080,
       4.0f / 3.0f,
       0x000000FF,
       {240, 0, 1680, 1080},
       {"_gfxClearRect(1, 0, 0, 240, 1080, 255, 1, 0)", "_gfxClearRect(1, 1680, 0, 240, 1080, 255, 1, 0)"},
       TRUE},
  };
  for (const Case& c : aCases) {
    CDrawPort dp(Canvas(c.w, c.h));
    // Starting with no current port proves that ForceAspectRatio itself made dp current; clearing
    // the calls drops those of the canvas creation.
    _gfxCurrentDrawPort(nullptr);
    rgfxClearCalls();
    dp.ForceAspectRatio(c.fAspect, c.col);
    ExpectBox(dp.dp_boxLogical, c.boxLogical.x0, c.boxLogical.y0, c.boxLogical.x1, c.boxLogical.y1, "aspect");
    EXPECT_EQ(rgfxCallTexts({"_gfxClearRect"}), c.astrClears) << c.w;
    EXPECT_EQ(gfxGetCurrentDrawPort(), c.bMadeCurrent ? &dp : nullptr) << c.w;
    if (c.bMadeCurrent) {
      // The global ID must match the port after its box has changed, not the ID it had before.
      EXPECT_EQ(_gfx_ulCurrentDrawPortID, dp.GetID());
    }
  }
}

TEST_F(GfxDrawPortTest, PushAndPopRestoreTheDrawPortMatricesAndCameraPosition) {
  CCanvas* pcv = Canvas(800, 600);
  CDrawPort dpOuter(pcv);
  CDrawPort dpInner = dpOuter.CreateSubDrawPort(Box2l{10, 10, 110, 110});
  _gfxCurrentDrawPort(&dpOuter);
  const Matrix34f mModel = Placement(0.3f, 1, 2, 3);
  const Matrix34f mView = Placement(-0.7f, 5, -4, 9);
  const Matrix44f mProjection = mthFrustum(-1, 1, 1, -1, 1, 100);
  // The model and view globals are written directly, so the positions derived from them are not
  // expected to be right until the pop works them out again.
  _gfx_mCurrentModel = mModel;
  _gfx_mCurrentView = mView;
  _gfxProjectionMatrix(mProjection);

  gfxPushCurrentDrawPort();
  EXPECT_EQ(gfxGetDrawPortStackCount(), 1);
  _gfxCurrentDrawPort(&dpInner);
  gfuOrtho();
  // The inner port is 110 - 10 = 100 wide, and an orthographic projection scales x by 2 / width.
  // This also proves that the projection really changed before the pop has to restore it.
  EXPECT_EQ(_gfx_mCurrentProjection.m00, 2.0f / 100.0f);
  // Pretends that cached matrices are valid; the pop must drop these flags because the matrices
  // they stand for are replaced.
  _gfx_ulCachedMatrices = 0xF;

  gfxPopCurrentDrawPort();
  EXPECT_EQ(gfxGetDrawPortStackCount(), 0);
  EXPECT_EQ(gfxGetCurrentDrawPort(), &dpOuter);
  // Compared byte by byte: the pop has to put back the saved values, not recompute them with
  // rounding.
  EXPECT_EQ(std::memcmp(&_gfx_mCurrentModel, &mModel, sizeof(mModel)), 0);
  EXPECT_EQ(std::memcmp(&_gfx_mCurrentView, &mView, sizeof(mView)), 0);
  EXPECT_EQ(std::memcmp(&_gfx_mCurrentProjection, &mProjection, sizeof(mProjection)), 0);
  EXPECT_EQ(_gfx_ulCachedMatrices, 0u);
  EXPECT_EQ(_gfx_vCurrentModelPos.x, 1.0f);
  EXPECT_EQ(_gfx_vCurrentModelPos.z, 3.0f);
  // The camera position is -R^T t: transforming it by the view lands on the origin.
  const Vector3f& v = _gfx_vCurrentViewPos;
  EXPECT_NEAR(mView.m00 * v.x + mView.m01 * v.y + mView.m02 * v.z + mView.m03, 0.0f, 1e-5f);
  EXPECT_NEAR(mView.m10 * v.x + mView.m11 * v.y + mView.m12 * v.z + mView.m13, 0.0f, 1e-5f);
  // The view rotates about z only, so the z of the camera position is simply the negated
  // translation, -9.
  EXPECT_NEAR(v.z, -9.0f, 1e-5f);
}

TEST_F(GfxDrawPortTest, PopsWithoutADrawPortLeaveNoneCurrentAndMatricesUntouched) {
  CCanvas* pcv = Canvas(320, 200);
  CDrawPort dp(pcv);
  _gfxCurrentDrawPort(&dp);
  // Popping an empty stack is allowed: it clears the current port and does not take the count
  // below 0.
  gfxPopCurrentDrawPort();  // empty stack
  EXPECT_EQ(gfxGetCurrentDrawPort(), nullptr);
  EXPECT_EQ(gfxGetDrawPortStackCount(), 0);

  gfxPushCurrentDrawPort();  // nothing current
  const Matrix34f mModel = Placement(1.0f, 7, 8, 9);
  // Set after the push, so a pop that wrongly restored matrices from an entry without a port would
  // overwrite this value and clear the flags below.
  _gfx_mCurrentModel = mModel;
  _gfx_ulCachedMatrices = 0xF;
  _gfxCurrentDrawPort(&dp);
  gfxPopCurrentDrawPort();
  EXPECT_EQ(gfxGetCurrentDrawPort(), nullptr);
  EXPECT_EQ(std::memcmp(&_gfx_mCurrentModel, &mModel, sizeof(mModel)), 0);
  EXPECT_EQ(_gfx_ulCachedMatrices, 0xFu);
}

TEST_F(GfxDrawPortTest, ADrawPortThatDiesWhilePushedIsNotMadeCurrentByThePop) {
  CCanvas* pcv = Canvas(320, 200);
  CDrawPort dpOuter(pcv);
  _gfxCurrentDrawPort(&dpOuter);
  gfxPushCurrentDrawPort();
  {
    // The stack now holds dpOuter, and the second push adds dpTemp on top. Its destructor must
    // clear the current pointer and ID, and must also keep the stack entry from handing out the
    // dead address.
    CDrawPort dpTemp = dpOuter.CreateSubDrawPort(Box2l{0, 0, 50, 50});
    _gfxCurrentDrawPort(&dpTemp);
    gfxPushCurrentDrawPort();
  }  // dpTemp dies while current and pushed
  EXPECT_EQ(gfxGetCurrentDrawPort(), nullptr);
  EXPECT_EQ(_gfx_ulCurrentDrawPortID, 0u);
  // Removes the entry of the dead port, which yields no current port; the next pop reaches the
  // entry below it, still valid.
  gfxPopCurrentDrawPort();
  EXPECT_EQ(gfxGetCurrentDrawPort(), nullptr);
  gfxPopCurrentDrawPort();
  EXPECT_EQ(gfxGetCurrentDrawPort(), &dpOuter);
}

TEST_F(GfxDrawPortTest, ScopeClassesPushAndPopInPairs) {
  CCanvas* pcv = Canvas(640, 480);
  CDrawPort dpOuter(pcv);
  CDrawPort dpInner = dpOuter.CreateSubDrawPort(Box2l{0, 0, 64, 48});
  _gfxCurrentDrawPort(&dpOuter);
  {
    // The constructor pushes the outer port, makes dpInner current and, because of TRUE, sets the
    // orthographic projection for its 64x48 size. The destructor pops, so dpInner has to outlive
    // this object.
    CCurrentDrawPort cdp(&dpInner, TRUE);
    EXPECT_EQ(gfxGetDrawPortStackCount(), 1);
    EXPECT_EQ(gfxGetCurrentDrawPort(), &dpInner);
    const Matrix44f mOrtho = mthOrtho(0, 64, 0, 48, 0, -1);
    EXPECT_EQ(std::memcmp(&_gfx_mCurrentProjection, &mOrtho, sizeof(mOrtho)), 0);
    {
      // Without arguments the object only saves: the current port stays dpInner, and the inner
      // scope's end takes the count back to 1.
      CCurrentDrawPort cdpPlain;
      EXPECT_EQ(gfxGetDrawPortStackCount(), 2);
    }
    EXPECT_EQ(gfxGetCurrentDrawPort(), &dpInner);
  }
  EXPECT_EQ(gfxGetDrawPortStackCount(), 0);
  EXPECT_EQ(gfxGetCurrentDrawPort(), &dpOuter);

  // A script object that never set a draw port leaves a caller's entry alone.
  gfxPushCurrentDrawPort();
  { CScriptCurrentDrawPort scdpUnused; }
  // Still 1: a pop in the unused object's destructor would have removed the entry pushed by the
  // caller.
  EXPECT_EQ(gfxGetDrawPortStackCount(), 1);
  {
    CScriptCurrentDrawPort scdp;
    // The push happens here rather than in the constructor, and the destructor undoes it.
    scdp.SetCurrentDrawPort(&dpInner, FALSE);
    EXPECT_EQ(gfxGetDrawPortStackCount(), 2);
    EXPECT_EQ(gfxGetCurrentDrawPort(), &dpInner);
  }
  // The caller's own entry is still on the stack; TearDown clears it.
  EXPECT_EQ(gfxGetDrawPortStackCount(), 1);
  EXPECT_EQ(gfxGetCurrentDrawPort(), &dpOuter);
}

TEST_F(GfxDrawPortTest, OrthoDoesNothingWithoutADrawPort) {
  _gfxCurrentDrawPort(nullptr);
  rgfxClearCalls();
  // A non-zero value, so that resetting the flags would be noticed even though no back-end call is
  // made.
  _gfx_ulCachedMatrices = 0xF;
  gfuOrtho();
  EXPECT_TRUE(rgfxCallTexts({"_gfxProjectionMatrix"}).empty());
  EXPECT_EQ(_gfx_ulCachedMatrices, 0xFu);
}

TEST_F(GfxDrawPortTest, DeclaresBothClassesToTheMetaData) {
  // Has to run before the lookups, which find types by name.
  mdDeclareDrawPort();
  CDataType* pdt = mdFindByName("CDrawPort");
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(pdt, nullptr);
  EXPECT_EQ(pdt->GetSize(), SLONG(sizeof(CDrawPort)));
  CDataType* pdtScript = mdFindByName("CScriptCurrentDrawPort");
  ASSERT_NE(pdtScript, nullptr);
  EXPECT_EQ(CScriptCurrentDrawPort::md_pdtDataType, pdtScript);
}

}  // namespace
}  // namespace gfxtest
