// The memory overlays over the recording back-end: the free-memory box with its blink, the
// memory-consumption table, the references table with a leaking class (marking, the fade), and
// the layout of every display by dbgShowDebugInfo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Time.h"
#include "GfxFontSupport.h"
#include "graphics/DiagnosticDisplays.h"
#include "startup/MemoryDebugging.h"

namespace gfxtest {
namespace {

// Draws the memory overlays under a test clock and compares the recorded texts, positions, colours
// and box corners with values worked out from the font's own widths. The tests share one fixture,
// which sets up a font, a fixed uptime and empty recordings. A test sets the display flags, calls
// a dbgShow function and reads what was recorded. To look at a later moment it moves the clock
// with Pass, empties the recordings with Clear and draws again. The class declared here is the one
// the references table has to list.
class CLeakyDisplayObject : public CObject {
  MD_DECLARE_CLASS(CLeakyDisplayObject)
 public:
  UBYTE ldo_aubPayload[100] = {};
};

// Runs from every SetUp, but the static flag lets the type be registered only once per process.
void DeclareLeakyType() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("MemoryDisplaysTest");
  MD_BEGIN_CLASS(CLeakyDisplayObject, "CLeakyDisplayObject", 1, "CObject", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

class CMemoryDisplayFixture : public CGfxDrawFixture {
 protected:
  void SetUp() override {
    CGfxDrawFixture::SetUp();
    DeclareLeakyType();
    m_pfnt = static_cast<CFont*>(fntCreateDefaultFont(IDENT()));
    m_fi.SetFont(m_pfnt);
    m_fi.SetFixedWidth(-1);
    gfuSetCurrentFont(&m_fi);
    // From here on the tests move the uptime themselves through Pass, so ages and blink phases
    // come out the same on every run.
    timSetTestClocks(TRUE);
    m_tmNow = Time::FromSeconds(500.0f);
    timSetTestUptime(m_tmNow);
    timSetTestTicks(10000000000, 1000000000);
    rgfxRecordTexts();
    rgfxClearCalls();
  }
  void TearDown() override {
    // Done here rather than in the test, so the objects are deleted even when an ASSERT ends the
    // test early.
    for (CObject* p : m_apLeaked) mdDelete(CMetaPointer(CLeakyDisplayObject::md_pdtDataType, p));
    // The current font points at m_fi, a member of this fixture, so it is reset before the fixture
    // dies.
    gfuSetCurrentFont(nullptr);
    m_fi.SetFont(nullptr);
    m_pfnt = nullptr;
    CGfxDrawFixture::TearDown();
  }
  // Steps add up: after Pass(9.5f) and Pass(1.0f) the uptime is 500 + 10.5 s.
  void Pass(FLOAT fSeconds) {
    m_tmNow += Time::FromSeconds(fSeconds);
    timSetTestUptime(m_tmNow);
  }
  void Clear() {
    rgfxClearCalls();
    rgfxTexts().clear();
  }
  // Returns the first exact match in drawing order, or null. The pointer leads into the recorded
  // texts, so it must not be used after Clear.
  const CTextDraw* Text(const std::string& str) const {
    for (const CTextDraw& td : rgfxTexts()) {
      if (td.td_strText == str) return &td;
    }
    return nullptr;
  }
  // rfind from position 0 can match only at the start, which makes this a prefix test for lines
  // whose numbers vary.
  const CTextDraw* TextStarting(const std::string& str) const {
    for (const CTextDraw& td : rgfxTexts()) {
      if (td.td_strText.rfind(str, 0) == 0) return &td;
    }
    return nullptr;
  }
  Ptr<CFont> m_pfnt;
  CFontInstance m_fi;
  Time m_tmNow{0};
  std::vector<CObject*> m_apLeaked;
};

class MemoryDebuggingFreeMemoryTest : public CMemoryDisplayFixture {};

TEST_F(MemoryDebuggingFreeMemoryTest, TheBoxListsFourLinesAndBlinksALowPeak) {
  dbg_bShowFreeMemory = 1;
  // Gives the peak line a known text: 1 << 20 is 1048576 bytes, printed as 1.00 MB.
  dbg_slLowestFreeMemory = 1 << 20;  // 1 MB seen before
  dbgShowFreeMemory(300, 60);
  ASSERT_EQ(rgfxTexts().size(), 4u);
  const char* astrHeads[4] = {"Free: ", "Peak: ", "Alloc: ", "Extern: "};
  FLOAT fWidest = 0.0f, fHeights = 0.0f;
  for (INDEX i = 0; i < 4; i++) {
    EXPECT_EQ(rgfxTexts()[i].td_strText.rfind(astrHeads[i], 0), 0u) << rgfxTexts()[i].td_strText;
    const Vector2f v = gfuGetTextRect(rgfxTexts()[i].td_strText.c_str());
    fWidest = std::max(fWidest, v.x);
    fHeights += v.y;
  }
  EXPECT_EQ(rgfxTexts()[1].td_strText, "Peak: 1.00 MB");
  EXPECT_EQ(rgfxTexts()[1].td_col, 0xFFFFFF3Fu);  // below 2.5 MB, blink phase on
  EXPECT_EQ(rgfxTexts()[2].td_col, 0xFFFFFFFFu);
  // The box is right-aligned at 300 and its width is cut to whole units: a widest line of 83.6
  // gives 93, so the left edge is 207 and the text starts at 212.
  const SLONG slLeft = 300 - SLONG(fWidest + 10.0f);
  EXPECT_EQ(rgfxTexts()[0].td_fX, FLOAT(slLeft + 5));
  // The first line sits 2 units above the 9-unit grid of the others, which would put it at 65.
  EXPECT_EQ(rgfxTexts()[0].td_fY, 63.0f);
  EXPECT_EQ(rgfxTexts()[1].td_fY, 60.0f + 9.0f + 5.0f);
  EXPECT_EQ(rgfxTexts()[3].td_fY, 60.0f + 27.0f + 5.0f);
  const std::vector<CGfxCall> agc = rgfxCallsOf("_gfxDrawVertices");
  ASSERT_FALSE(agc.empty());
  const std::vector<Vector3f> av = PointsOf(agc[0].gc_aaubData[0]);
  EXPECT_EQ(av[0].x, FLOAT(slLeft));
  EXPECT_EQ(av[2].y, 60.0f + FLOAT(SLONG(fHeights + 12.0f)));
  EXPECT_EQ(WordsOf(agc[0].gc_aaubData[1])[0], 0x4000003Fu);
  // Within 0.35 s the phase holds; after it the line is white again.
  Pass(0.2f);
  Clear();
  dbgShowFreeMemory(300, 60);
  EXPECT_EQ(rgfxTexts()[1].td_col, 0xFFFFFF3Fu);
  // Now 0.2 + 0.2 = 0.4 s after the first draw, past the 0.35 s phase.
  Pass(0.2f);
  Clear();
  dbgShowFreeMemory(300, 60);
  EXPECT_EQ(rgfxTexts()[1].td_col, 0xFFFFFFFFu);
}

TEST_F(MemoryDebuggingFreeMemoryTest, ModeTwoShowsTheApplicationsBytesAndTheBoxNeedsAFont) {
  dbg_bShowFreeMemory = 2;
  // Read just before the draw; the texts agree only while both readings round to the same 0.01 MB,
  // about 10486 bytes.
  const CMemSizeInfo msi = memGetMemSizeInfo();
  dbgShowFreeMemory(300, 60);
  ASSERT_EQ(rgfxTexts().size(), 4u);
  EXPECT_EQ(rgfxTexts()[2].td_strText,
            strPrintF("Alloc: %1 MB", strArg(DOUBLE(FLOAT(DOUBLE(msi.msi_ulApplication) / 1048576.0)), ".2f"))
                .c_str());
  // Without this the draws above would still be recorded, and the check for no calls at the end
  // would fail.
  Clear();
  gfuSetCurrentFont(nullptr);
  conBeginCapture();
  dbgShowFreeMemory(300, 60);
  dbgShowFreeMemory(300, 60);
  EXPECT_EQ(EndCapture().find("Guard breach in dbgShowFreeMemory"), 0u);
  EXPECT_TRUE(rgfxCallTexts().empty());
}

class MemoryDebuggingTablesTest : public CMemoryDisplayFixture {};

TEST_F(MemoryDebuggingTablesTest, TheConsumptionTableHasFiveLabelledRows) {
  dbg_bShowMemConsumption = 1;
  dbgShowMemConsumption(620, 60);
  // Column widths are measured as strings of zeros: a for each of the two outer columns, c for the
  // middle one.
  const SLONG a = SLONG(gfuGetStringWidth("00000000000000"));
  const SLONG c = SLONG(gfuGetStringWidth("0000000000000000000000000000"));
  const char* astrLabels[5] = {"Allocated by app [B(KB)]:", "Arena [B(KB)]:", "Arena (used) [B(KB)]:",
                               "Arena (free) [B(KB)]:", "Mmaped size [B(KB)]:"};
  // Five rows of three texts: 3 * i is the label and 3 * i + 2 the bracketed value at the right
  // edge.
  ASSERT_EQ(rgfxTexts().size(), 15u);
  for (INDEX i = 0; i < 5; i++) {
    const CTextDraw& td = rgfxTexts()[3 * i];
    EXPECT_EQ(td.td_strText, astrLabels[i]);
    EXPECT_EQ(td.td_fX, FLOAT(620 - a - 1 - c - a));
    EXPECT_EQ(td.td_fY, FLOAT(65 + 9 * i));
    const CTextDraw& tdKB = rgfxTexts()[3 * i + 2];
    EXPECT_EQ(tdKB.td_strText.front(), '(');
    // Right-aligned at the edge.
    EXPECT_EQ(tdKB.td_fX, FLOAT(620 - SLONG(gfuGetStringWidth(tdKB.td_strText.c_str()) + 0.5f)));
  }
  const std::vector<Vector3f> av = PointsOf(rgfxCallsOf("_gfxDrawVertices")[0].gc_aaubData[0]);
  const SLONG t = a + a + c + 2;
  EXPECT_EQ(av[0].x, FLOAT(620 - t - 5));
  EXPECT_EQ(av[2].x, FLOAT(620 + 5));
  // Five rows of 9 plus a margin of 5 above and below: 60 + 45 + 10 = 115.
  EXPECT_EQ(av[2].y, FLOAT(60 + 5 * 9 + 10));
}

TEST_F(MemoryDebuggingTablesTest, ALeakShowsInTheReferencesTableFadesOutAndStaysWhenMarked) {
  dbg_bShowReferences = 1;
  dbgShowReferences(620, 140);  // builds the tracked table
  // Made after the first draw, so the class's object count goes from 0 to 2 between two draws.
  for (INDEX i = 0; i < 2; i++) {
    m_apLeaked.push_back(static_cast<CObject*>(mdNew(CLeakyDisplayObject::md_pdtDataType).mp_pObject));
  }
  Clear();
  dbgShowReferences(620, 140);
  const CTextDraw* ptdName = Text("CLeakyDisplayObject");
  ASSERT_NE(ptdName, nullptr);
  EXPECT_EQ(ptdName->td_col, 0xFFFFFFFFu);
  for (const char* str : {"ArrRef", "Ref", "Age", "DataType Name"}) {
    ASSERT_NE(Text(str), nullptr) << str;
    EXPECT_EQ(Text(str)->td_fY, 145.0f);
    EXPECT_EQ(Text(str)->td_col, 0xFFFFFF00u);
  }
  // Its counts stand in the same row: arrays, then objects.
  std::vector<std::string> astrRow;
  // Texts of one row share the same y, so equal heights pick out the row, in drawing order.
  for (const CTextDraw& td : rgfxTexts()) {
    if (td.td_fY == ptdName->td_fY) astrRow.push_back(td.td_strText);
  }
  ASSERT_EQ(astrRow.size(), 4u);
  EXPECT_EQ(astrRow[0], "0");
  EXPECT_EQ(astrRow[1], "2");
  EXPECT_EQ(Text("ArrRef")->td_fX, FLOAT(620 - SLONG(gfuGetStringWidth("ArrRef") + 0.5f)));

  // An unmarked row lasts 10 s and fades during the last one: at 9.5 s half the opacity is left.
  Pass(9.5f);
  Clear();
  dbgShowReferences(620, 140);
  ASSERT_NE(Text("CLeakyDisplayObject"), nullptr);
  EXPECT_EQ(Text("CLeakyDisplayObject")->td_col, 0x80FFFFFFu);  // alpha 128 half a second before it goes
  // At 10.5 s the row is gone by age alone; both objects still exist.
  Pass(1.0f);
  Clear();
  dbgShowReferences(620, 140);
  EXPECT_EQ(Text("CLeakyDisplayObject"), nullptr);
  EXPECT_TRUE(dbgMarkDataType("CLeakyDisplayObject"));
  // 40.5 s after the change, far past the fade, so only the mark can keep the row, now in its own
  // opaque colour.
  Pass(30.0f);
  Clear();
  dbgShowReferences(620, 140);
  ASSERT_NE(Text("CLeakyDisplayObject"), nullptr);
  EXPECT_EQ(Text("CLeakyDisplayObject")->td_col, 0xFF00FFFFu);
  // Marked rows come first: the first row under the heading.
  EXPECT_EQ(Text("CLeakyDisplayObject")->td_fY, 140.0f + 9.0f + 5.0f);
}

class MemoryDebuggingDebugInfoTest : public CMemoryDisplayFixture {};

TEST_F(MemoryDebuggingDebugInfoTest, EveryDisplayIsLaidOutWithItsFont) {
  // All three instances use one font and differ only in scale, so the recorded scale tells which
  // instance drew a text.
  CFontInstance fi2(m_pfnt.Get()), fi3(m_pfnt.Get());
  fi2.SetFixedWidth(-1);
  fi3.SetFixedWidth(-1);
  fi2.fi_fScale = 2.0f;
  fi3.fi_fScale = 3.0f;
  prf_bShowFPS = 1;
  _gfx_pwcCommon->wc_fSwapSpeed = 50.0f;
  prf_bShowProfiler = TRUE;
  prf_bAutoFreezeProfiler = FALSE;
  dbg_bShowFreeMemory = 1;
  dbg_bShowMemConsumption = 1;
  dbg_bShowReferences = 1;
  dbgShowDebugInfo(_gfx_pwcCommon->cv_pdpDrawPort, m_fi, fi2, fi3);
  // Switched off before the checks, so a failing ASSERT cannot leave this global on for later
  // tests.
  prf_bShowProfiler = FALSE;
  const CTextDraw* ptdFPS = Text("50");
  ASSERT_NE(ptdFPS, nullptr);
  EXPECT_EQ(ptdFPS->td_fX, 540.0f);
  EXPECT_EQ(ptdFPS->td_fY, 40.0f);
  EXPECT_EQ(ptdFPS->td_fFontScale, 1.0f);
  ASSERT_NE(TextStarting("Free: "), nullptr);
  EXPECT_EQ(TextStarting("Free: ")->td_fFontScale, 1.0f);
  // The same height as in the direct call with top 60, so the layout puts the box there.
  EXPECT_EQ(TextStarting("Free: ")->td_fY, 63.0f);
  ASSERT_NE(Text("Allocated by app [B(KB)]:"), nullptr);
  EXPECT_EQ(Text("Allocated by app [B(KB)]:")->td_fFontScale, 2.0f);
  ASSERT_NE(Text("DataType Name"), nullptr);
  EXPECT_EQ(Text("DataType Name")->td_fFontScale, 2.0f);
  EXPECT_EQ(Text("DataType Name")->td_fY, 145.0f);
  ASSERT_NE(TextStarting("0 frame(s) took"), nullptr);
  EXPECT_EQ(TextStarting("0 frame(s) took")->td_fFontScale, 3.0f);
  // fi2 and fi3 are locals, so the current font must not be left pointing at either.
  EXPECT_EQ(gfuGetCurrentFont(), &m_fi);
}

}  // namespace
}  // namespace gfxtest
