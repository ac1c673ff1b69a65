// Tests of the collision grid: levels and cells of boxes, linking and pruning, node reuse,
// loose near-box queries without duplicates, moves against a brute-force model, damaged grid
// settings, non-finite boxes and the ray's span in a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "collision/CollisionGrid.h"
#include "collision/Hull.h"

using namespace DrovaneEngine;

namespace {

// A hull that is only a box in world space.
class CTstBoxHull : public CHull {
 public:
  explicit CTstBoxHull(const Box3f& box = Box3f{0, 0, 0, 0, 0, 0}) : m_box(box) {}
  CDataType* mdGetDataType() const override { return nullptr; }
  Box3f GetAbsBoundingBox() override { return m_box; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  Box3f m_box;
};

Box3f Square(FLOAT cx, FLOAT cz, FLOAT fSide) {
  const FLOAT h = fSide * 0.5f;
  return Box3f{cx - h, -1.0f, cz - h, cx + h, 1.0f, cz + h};
}

INDEX NodesInUse(const CCollisionGrid& cg) { return cg.cgd_agndNodes.Count() - cg.cgd_aNodesFreeIndices.Count(); }
INDEX LinksInUse(const CCollisionGrid& cg) { return cg.cgd_aglnkLinks.Count() - cg.cgd_aLinksFreeIndices.Count(); }

std::vector<CHull*> Near(CCollisionGrid& cg, const Box3f& box) {
  CDynamicContainer<CHull> dc;
  cg.GetHullsNearBox(dc, box);
  std::vector<CHull*> v;
  for (INDEX i = 0; i < dc.Count(); i++) v.push_back(dc[i]);
  return v;
}

std::string Captured() {
  const CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) str += astr[i].c_str();
  return str;
}

class CldGridTest : public ::testing::Test {
 protected:
  void SetUp() override { m_cg.Initialize(12, 4096.0f); }
  CCollisionGrid m_cg;
};

TEST_F(CldGridTest, BoxesGetTheLevelAndCellsOfTheirSize) {
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  (void)fInf;
  struct {
    Box3f box;
    INDEX iLevel, ix0, ix1, iy0, iy1;
  } aCases[] = {
      {Square(0, 0, 4096), 0, 0, 0, 0, 0},             // the whole world: the root
      {Square(0, 0, 0), 11, 1024, 1024, 1024, 1024},   // a point: one above the finest
      {Square(0, 0, 1), 11, 1023, 1024, 1023, 1024},   // cell side 2, the 2 x 2 around the origin
      {Square(0, 0, 3), 10, 511, 512, 511, 512},       // 10.4 rounds down
      {Square(0, 0, 2048), 0, 0, 0, 0, 0},             // 2^-1: level 0, not 1
      {Square(-1536, -1536, 512), 2, 0, 0, 0, 0},      // 2^-3: level 2
      {Square(0.5f, 0.5f, 1), 11, 1024, 1024, 1024, 1024},  // exactly 2^-12: level 11
      {Square(5000, -5000, 10), 11, 2047, 2047, 0, 0},  // outside the world: the border cell
  };
  for (const auto& c : aCases) {
    INDEX ix0, ix1, iy0, iy1, iLevel;
    EXPECT_TRUE(m_cg.GetCellRange(c.box, ix0, ix1, iy0, iy1, iLevel));
    EXPECT_EQ(iLevel, c.iLevel) << c.box.x0 << ".." << c.box.x1;
    EXPECT_EQ(ix0, c.ix0);
    EXPECT_EQ(ix1, c.ix1);
    EXPECT_EQ(iy0, c.iy0);
    EXPECT_EQ(iy1, c.iy1);
  }
}

TEST_F(CldGridTest, HullsKeepTheirCellsAndLeaveNothingBehind) {
  CTstBoxHull hu(Square(0, 0, 1));
  EXPECT_EQ(hu.hu_iSubLevel, -1);
  m_cg.AddHull(&hu);
  EXPECT_EQ(hu.hu_iSubLevel, 11);
  EXPECT_EQ(hu.hu_ix0, 1023);
  EXPECT_EQ(hu.hu_ix1, 1024);
  EXPECT_EQ(LinksInUse(m_cg), 4);
  EXPECT_EQ(Near(m_cg, Square(0, 0, 0.1f)), std::vector<CHull*>{&hu});
  m_cg.RemHull(&hu);
  EXPECT_EQ(hu.hu_ix0, 0);
  EXPECT_EQ(hu.hu_ix1, -1);
  EXPECT_EQ(hu.hu_iy0, 0);
  EXPECT_EQ(hu.hu_iy1, -1);
  EXPECT_EQ(hu.hu_iSubLevel, -1);
  EXPECT_EQ(LinksInUse(m_cg), 0);
  EXPECT_EQ(NodesInUse(m_cg), 1);  // only the root
  EXPECT_TRUE(Near(m_cg, Square(0, 0, 4096)).empty());
}

TEST_F(CldGridTest, FreedNodesAreReusedLowestFirst) {
  CTstBoxHull huA(Square(101, 101, 0.5f));  // inside one finest-but-one cell
  m_cg.AddHull(&huA);
  const INDEX ctNodes = NodesInUse(m_cg);
  EXPECT_EQ(ctNodes, 1 + 11);  // the root and one node per level down to 11
  // Walk the path and remember its indices.
  std::vector<INDEX> aiPath;
  INDEX iNode = 0;
  for (INDEX d = 0; d < 11; d++) {
    INDEX iNext = -1;
    for (INDEX c = 0; c < 4; c++) {
      if (m_cg.cgd_agndNodes[iNode].gnd_aiChild[c] != -1) iNext = m_cg.cgd_agndNodes[iNode].gnd_aiChild[c];
    }
    ASSERT_NE(iNext, -1);
    aiPath.push_back(iNext);
    iNode = iNext;
  }
  m_cg.RemHull(&huA);
  EXPECT_EQ(NodesInUse(m_cg), 1);
  for (INDEX c = 0; c < 4; c++) EXPECT_EQ(m_cg.cgd_agndNodes[0].gnd_aiChild[c], -1);
  // A hull elsewhere takes the freed indices again, deepest freed first (they were pushed
  // bottom-up, so the node nearest the root comes off the stack first).
  CTstBoxHull huB(Square(-701, 301, 0.5f));
  m_cg.AddHull(&huB);
  std::set<INDEX> setOld(aiPath.begin(), aiPath.end());
  iNode = 0;
  for (INDEX d = 0; d < 11; d++) {
    INDEX iNext = -1;
    for (INDEX c = 0; c < 4; c++) {
      if (m_cg.cgd_agndNodes[iNode].gnd_aiChild[c] != -1) iNext = m_cg.cgd_agndNodes[iNode].gnd_aiChild[c];
    }
    EXPECT_TRUE(setOld.count(iNext) == 1) << "depth " << d;
    iNode = iNext;
  }
  EXPECT_EQ(m_cg.cgd_agndNodes.Count(), 16);  // no growth
  m_cg.RemHull(&huB);
}

TEST_F(CldGridTest, QueriesAreLooseAndReportEachHullOnce) {
  CTstBoxHull huBig(Square(0, 0, 4096));  // at the root
  CTstBoxHull huSpan(Square(0, 0, 1));    // in four cells
  CTstBoxHull huFar(Square(1500, 1500, 1));
  m_cg.AddHull(&huBig);
  m_cg.AddHull(&huSpan);
  m_cg.AddHull(&huFar);
  const std::vector<CHull*> v = Near(m_cg, Square(0, 0, 4));
  EXPECT_EQ(std::set<CHull*>(v.begin(), v.end()), (std::set<CHull*>{&huBig, &huSpan}));
  EXPECT_EQ(v.size(), 2u);
  // Hulls already in the result keep their place and lose their marks as well.
  CDynamicContainer<CHull> dc;
  dc.Add(&huFar);
  huFar.hu_bHullTested = 1;
  m_cg.GetHullsNearBox(dc, Square(0, 0, 4));
  EXPECT_EQ(dc.Count(), 3);
  EXPECT_EQ(dc[0], &huFar);
  for (CHull* phu : {static_cast<CHull*>(&huBig), static_cast<CHull*>(&huSpan), static_cast<CHull*>(&huFar)}) {
    EXPECT_EQ(phu->hu_bHullTested, 0);
  }
  // A grid that was never initialised answers nothing.
  CCollisionGrid cgEmpty;
  EXPECT_TRUE(Near(cgEmpty, Square(0, 0, 4096)).empty());
  m_cg.RemHull(&huBig);
  m_cg.RemHull(&huSpan);
  m_cg.RemHull(&huFar);
}

// Random hulls moved at random: every query finds every hull whose box overlaps it, once, and
// the links always match the cells the hulls record.
TEST_F(CldGridTest, MovesKeepQueriesCompleteAgainstBruteForce) {
  std::mt19937 rng(79);
  std::uniform_real_distribution<FLOAT> pos(-2200.0f, 2200.0f);
  std::uniform_real_distribution<FLOAT> size(0.0f, 60.0f);
  std::vector<CTstBoxHull> ahu(300);
  for (auto& hu : ahu) {
    hu.m_box = Square(pos(rng), pos(rng), size(rng));
    m_cg.AddHull(&hu);
  }
  auto overlaps = [](const Box3f& a, const Box3f& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
  };
  for (INDEX iStep = 0; iStep < 30; iStep++) {
    for (INDEX i = 0; i < 40; i++) {
      CTstBoxHull& hu = ahu[rng() % ahu.size()];
      if (rng() % 4 == 0) {
        hu.m_box = Square(pos(rng), pos(rng), size(rng) * (rng() % 10 == 0 ? 40.0f : 1.0f));
      } else {
        const FLOAT dx = size(rng) - 30.0f, dz = size(rng) - 30.0f;
        hu.m_box = Box3f{hu.m_box.x0 + dx, -1, hu.m_box.z0 + dz, hu.m_box.x1 + dx, 1, hu.m_box.z1 + dz};
      }
      m_cg.MoveHull(&hu);
    }
    INDEX ctCells = 0;
    for (auto& hu : ahu) ctCells += (hu.hu_ix1 - hu.hu_ix0 + 1) * (hu.hu_iy1 - hu.hu_iy0 + 1);
    ASSERT_EQ(LinksInUse(m_cg), ctCells);
    const Box3f q = Square(pos(rng), pos(rng), size(rng) * 5.0f);
    const std::vector<CHull*> v = Near(m_cg, q);
    const std::set<CHull*> set(v.begin(), v.end());
    ASSERT_EQ(set.size(), v.size());
    for (auto& hu : ahu) {
      if (overlaps(hu.m_box, q)) {
        ASSERT_EQ(set.count(&hu), 1u) << "step " << iStep;
      }
    }
  }
  for (auto& hu : ahu) m_cg.RemHull(&hu);
  EXPECT_EQ(LinksInUse(m_cg), 0);
  EXPECT_EQ(NodesInUse(m_cg), 1);
}

// The broad phase's candidates are the near-box query's hulls, each once, by serial (by address
// where serials are equal, as for hulls in no domain), found without marking a hull.
TEST_F(CldGridTest, CandidatesAreTheQuerysHullsBySerialThroughMoves) {
  std::mt19937 rng(791);
  std::uniform_real_distribution<FLOAT> pos(-300.0f, 300.0f);
  std::uniform_real_distribution<FLOAT> size(0.5f, 40.0f);
  for (BOOL bSerials : {TRUE, FALSE}) {
    SCOPED_TRACE(bSerials ? "serials" : "no serials");
    std::vector<CTstBoxHull> ahu(400);
    std::vector<ULONG> aulSerials(ahu.size());
    for (size_t i = 0; i < ahu.size(); i++) aulSerials[i] = bSerials ? ULONG(i + 1) : 0;
    std::shuffle(aulSerials.begin(), aulSerials.end(), rng);
    for (size_t i = 0; i < ahu.size(); i++) {
      ahu[i].hu_ulSerial = aulSerials[i];
      ahu[i].m_box = Square(pos(rng), pos(rng), size(rng));
      m_cg.AddHull(&ahu[i]);
    }
    CStaticStackArray<CGridCandidate> agc;
    for (INDEX iStep = 0; iStep < 40; iStep++) {
      for (INDEX i = 0; i < 30; i++) {
        CTstBoxHull& hu = ahu[rng() % ahu.size()];
        hu.m_box = Square(pos(rng), pos(rng), size(rng) * (rng() % 8 == 0 ? 10.0f : 1.0f));
        m_cg.MoveHull(&hu);
      }
      const Box3f q = Square(pos(rng), pos(rng), size(rng) * 3.0f);
      const std::vector<CHull*> v = Near(m_cg, q);
      m_cg.GetCandidatesNearBox(agc, q);
      std::vector<CHull*> vCandidates;
      for (INDEX i = 0; i < agc.Count(); i++) {
        EXPECT_EQ(agc[i].gc_ulSerial, agc[i].gc_phu->hu_ulSerial);
        EXPECT_EQ(agc[i].gc_phu->hu_bHullTested, 0);
        if (i > 0) {
          const BOOL bInOrder =
              agc[i - 1].gc_ulSerial < agc[i].gc_ulSerial ||
              (agc[i - 1].gc_ulSerial == agc[i].gc_ulSerial && agc[i - 1].gc_phu < agc[i].gc_phu);
          EXPECT_TRUE(bInOrder) << "candidate " << i;
        }
        vCandidates.push_back(agc[i].gc_phu);
      }
      ASSERT_EQ(std::set<CHull*>(vCandidates.begin(), vCandidates.end()), std::set<CHull*>(v.begin(), v.end()))
          << "step " << iStep;
      ASSERT_EQ(vCandidates.size(), v.size());
    }
    for (auto& hu : ahu) m_cg.RemHull(&hu);
    m_cg.GetCandidatesNearBox(agc, Square(0, 0, 100));
    EXPECT_EQ(agc.Count(), 0);
  }
}

// The batched walk finds, for every box of a batch, the single query's list to the entry (big
// boxes, boxes past the world's edge and non-finite ones among them); the grid's change count
// moves with every link and unlink and stands still through queries.
TEST_F(CldGridTest, BatchedQueriesFindWhatSingleQueriesFind) {
  std::mt19937 rng(7979);
  std::uniform_real_distribution<FLOAT> pos(-300.0f, 300.0f), size(0.5f, 40.0f);
  std::vector<CTstBoxHull> ahu(500);
  for (size_t i = 0; i < ahu.size(); i++) {
    ahu[i].hu_ulSerial = ULONG(rng() % 300);  // repeated serials are ordered by address
    ahu[i].m_box = Square(pos(rng), pos(rng), size(rng));
    m_cg.AddHull(&ahu[i]);
  }
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  ahu[7].m_box = Box3f{fNaN, 0, 0, 1, 1, 1};
  m_cg.MoveHull(&ahu[7]);
  constexpr INDEX CT_BATCH = 20;
  CStaticStackArray<CGridCandidate> aagc[CT_BATCH];
  CStaticStackArray<CGridCandidate> agc;
  for (INDEX iRound = 0; iRound < 60; iRound++) {
    const ULONG ulBefore = m_cg.cgd_ulChanges;
    for (INDEX i = 0; i < 10; i++) {
      CTstBoxHull& hu = ahu[rng() % ahu.size()];
      hu.m_box = Square(pos(rng), pos(rng), size(rng) * (rng() % 8 == 0 ? 10.0f : 1.0f));
      m_cg.MoveHull(&hu);
    }
    EXPECT_NE(m_cg.cgd_ulChanges, ulBefore);
    const INDEX ct = 1 + INDEX(rng() % CT_BATCH);
    Box3f abox[CT_BATCH];
    for (INDEX i = 0; i < ct; i++) {
      switch (rng() % 10) {
        case 0: abox[i] = Square(pos(rng), pos(rng), 900.0f); break;        // most of the grid
        case 1: abox[i] = Square(3000.0f, -2500.0f, 20.0f); break;          // past the edge
        case 2: abox[i] = Box3f{0, 0, fNaN, 1, 1, 1}; break;                 // not finite
        default: abox[i] = Square(pos(rng), pos(rng), size(rng) * 2.0f); break;
      }
    }
    const ULONG ulChanges = m_cg.cgd_ulChanges;
    m_cg.GetCandidatesNearBoxes(aagc, abox, ct);
    for (INDEX i = 0; i < ct; i++) {
      m_cg.GetCandidatesNearBox(agc, abox[i]);
      ASSERT_EQ(aagc[i].Count(), agc.Count()) << "round " << iRound << ", box " << i;
      for (INDEX j = 0; j < agc.Count(); j++) {
        EXPECT_EQ(aagc[i][j].gc_phu, agc[j].gc_phu);
        EXPECT_EQ(aagc[i][j].gc_ulSerial, agc[j].gc_ulSerial);
      }
    }
    EXPECT_EQ(m_cg.cgd_ulChanges, ulChanges);
  }
  for (auto& hu : ahu) m_cg.RemHull(&hu);
  m_cg.GetCandidatesNearBoxes(aagc, &ahu[0].m_box, 1);
  EXPECT_EQ(aagc[0].Count(), 0);
}

TEST_F(CldGridTest, MovingWithinTheSameLevelTouchesOnlyEnteredAndLeftCells) {
  CTstBoxHull hu(Square(0.5f, 0.5f, 1.5f));  // level 11, cells 1023..1024 on both axes
  m_cg.AddHull(&hu);
  ASSERT_EQ(hu.hu_iSubLevel, 11);
  const INDEX il = m_cg.cgd_agndNodes[0].gnd_iFirstLink;
  (void)il;
  hu.m_box = Square(2.5f, 0.5f, 1.5f);  // one column to the right
  m_cg.MoveHull(&hu);
  EXPECT_EQ(hu.hu_ix0, 1024);
  EXPECT_EQ(hu.hu_ix1, 1025);
  EXPECT_EQ(LinksInUse(m_cg), 4);
  // Moving to another level re-links it everywhere.
  hu.m_box = Square(0, 0, 300);
  m_cg.MoveHull(&hu);
  EXPECT_LT(hu.hu_iSubLevel, 11);
  EXPECT_EQ(LinksInUse(m_cg), (hu.hu_ix1 - hu.hu_ix0 + 1) * (hu.hu_iy1 - hu.hu_iy0 + 1));
  m_cg.RemHull(&hu);
  EXPECT_EQ(NodesInUse(m_cg), 1);
}

TEST_F(CldGridTest, NonFiniteBoxesWaitAtTheRootWithAGuardBreach) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  corResetGuardBreaches();
  CTstBoxHull huNaN(Box3f{fNaN, 0, 0, fNaN, 0, 0});
  CTstBoxHull huInf(Box3f{-fInf, 0, -fInf, fInf, 0, fInf});
  m_cg.AddHull(&huNaN);
  m_cg.AddHull(&huInf);
  EXPECT_EQ(corGetGuardBreachCount(), 2);  // one per hull
  EXPECT_EQ(huNaN.hu_iSubLevel, 0);
  EXPECT_EQ(huInf.hu_iSubLevel, 0);
  EXPECT_EQ(NodesInUse(m_cg), 1);
  EXPECT_EQ(Near(m_cg, Square(10, 10, 1)).size(), 2u);
  EXPECT_EQ(Near(m_cg, Box3f{fNaN, fNaN, fNaN, fNaN, fNaN, fNaN}).size(), 2u);  // the root only
  huNaN.m_box = Square(5, 5, 1);
  m_cg.MoveHull(&huNaN);
  EXPECT_EQ(huNaN.hu_iSubLevel, 11);
  m_cg.RemHull(&huNaN);
  m_cg.RemHull(&huInf);
  EXPECT_EQ(LinksInUse(m_cg), 0);
  corResetGuardBreaches();
}

TEST(CldGridSettingsTest, DamagedSubdivisionsAndSizesFallBackWithAWarning) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  struct {
    INDEX ctLevels;
    FLOAT fSize;
    INDEX ctExpectedLevels;
    FLOAT fExpectedSize;
    bool bWarns;
  } aCases[] = {
      {0, 100.0f, 0, 100.0f, false},     {16, 8192.0f, 16, 8192.0f, false}, {-1, 100.0f, 12, 100.0f, true},
      {17, 100.0f, 12, 100.0f, true},    {0x7fffffff, 1.0f, 12, 1.0f, true}, {8, 0.0f, 8, 4096.0f, true},
      {8, -5.0f, 8, 4096.0f, true},      {8, fNaN, 8, 4096.0f, true},         {8, fInf, 8, 4096.0f, true},
  };
  for (const auto& c : aCases) {
    CCollisionGrid cg;
    conBeginCapture();
    cg.Initialize(c.ctLevels, c.fSize);
    const std::string str = Captured();
    EXPECT_EQ(cg.cgd_iGridLevels, c.ctExpectedLevels) << c.ctLevels;
    EXPECT_EQ(cg.cgd_fGridWorldSize, c.fExpectedSize) << c.fSize;
    EXPECT_EQ(!str.empty(), c.bWarns) << str;
    // The grid is usable afterwards.
    CTstBoxHull hu(Square(3, 3, 1));
    cg.AddHull(&hu);
    CDynamicContainer<CHull> dc;
    cg.GetHullsNearBox(dc, Square(3, 3, 1));
    EXPECT_EQ(dc.Count(), 1);
    cg.RemHull(&hu);
  }
}

TEST(CldGridRayTest, RayIntervalsFollowTheSlabsInXAndZ) {
  const Box2f rect{0, 0, 10, 10};
  struct {
    Vector3f o, d;
    bool bHit;
    FLOAT f0, f1;
  } aCases[] = {
      {{-5, 0, 5}, {1, 0, 0}, true, 5, 15},    // along x through the middle
      {{-5, 0, 12}, {1, 0, 0}, false, 0, 0},   // along x, z outside the rectangle
      {{5, 3, 5}, {0, 1, 0}, true, 0, 3e38f},  // straight up from inside
      {{15, 0, 5}, {1, 0, 0}, false, 0, 0},    // pointing away
      {{-5, 0, -5}, {0.70710678f, 0, 0.70710678f}, true, 7.0710678f, 21.213203f},
  };
  for (const auto& c : aCases) {
    const Box1f iv = CCollisionGrid::GetRayInterval(rect, c.o, c.d);
    EXPECT_EQ(!iv.IsEmpty(), c.bHit);
    if (c.bHit) {
      EXPECT_NEAR(iv.x0, c.f0, 1e-3f);
      EXPECT_NEAR(iv.x1, c.f1, c.f1 * 1e-5f);
    } else {
      EXPECT_EQ(iv.x0, 3e38f);
      EXPECT_EQ(iv.x1, -3e38f);
    }
  }
}

}  // namespace
