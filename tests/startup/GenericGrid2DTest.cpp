// Tests of the generic 2D grid: levels and cells, linking, queries without duplicates, moves,
// index reuse and a randomised check of its invariants against a brute-force model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "ValuesTestSupport.h"
#include "startup/GenericGrid2D.h"

using namespace DrovaneEngine;
using valtest::CValuesTest;

namespace {

class GenericGrid2DTest : public CValuesTest {
 protected:
  void SetUp() override {
    CValuesTest::SetUp();
    m_gg.InitializeGrid(12, 4096.0f);
  }
  CGenericGrid2D m_gg;
};

INDEX NodesInUse(const CGenericGrid2D& gg) { return gg.gg_agnNodes.Count() - gg.gg_aiFreeNodes.Count(); }
INDEX LinksInUse(const CGenericGrid2D& gg) { return gg.gg_aglLinks.Count() - gg.gg_aiFreeLinks.Count(); }

std::vector<INDEX> Query(CGenericGrid2D& gg, const Box2f& box) {
  CStaticStackArray<INDEX> ai;
  gg.GetEntriesNearBox(ai, box);
  std::vector<INDEX> v;
  for (INDEX i = 0; i < ai.Count(); i++) v.push_back(ai[i]);
  return v;
}

TEST_F(GenericGrid2DTest, BoxesGetTheLevelOfTheirSize) {
  struct {
    Box2f box;
    INDEX iLevel, ix0, ix1, iy0, iy1;
  } const acases[] = {
      {{0, 0, 256, 256}, 3, 4, 4, 4, 4},           // e = 1/16 exactly: cells of 512
      {{0, 0, 255, 255}, 4, 8, 8, 8, 8},           // cells of 256
      {{1, 1, 1, 1}, 11, 1024, 1024, 1024, 1024},  // a point: cells of 2, never level 12
      {{-2048, -2048, 2048, 2048}, 0, 0, 0, 0, 0},
      {{-1e9f, -1e9f, 1e9f, 1e9f}, 0, 0, 0, 0, 0},
      {{5000, 5000, 5001, 5001}, 11, 2047, 2047, 2047, 2047},  // outside: the border cell
      {{-6000, 10, -5000, 11}, 11, 0, 0, 1029, 1029},
      {{-10, -10, 10, 10}, 7, 63, 64, 63, 64},  // straddles the centre: 2 x 2 cells
  };
  for (const auto& c : acases) {
    INDEX ix0, ix1, iy0, iy1, iLevel;
    m_gg.CalculateGridCoordinates(c.box, ix0, ix1, iy0, iy1, iLevel);
    EXPECT_EQ(iLevel, c.iLevel) << c.box.x0 << "," << c.box.y0 << " " << c.box.x1 << "," << c.box.y1;
    EXPECT_EQ(ix0, c.ix0);
    EXPECT_EQ(ix1, c.ix1);
    EXPECT_EQ(iy0, c.iy0);
    EXPECT_EQ(iy1, c.iy1);
  }
  // NaN coordinates press onto the lower border instead of converting NaN to an integer.
  INDEX ix0, ix1, iy0, iy1, iLevel;
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  m_gg.CalculateGridCoordinates(Box2f{fNaN, fNaN, fNaN, fNaN}, ix0, ix1, iy0, iy1, iLevel);
  EXPECT_EQ(iLevel, 11);
  EXPECT_EQ(ix0, 0);
  EXPECT_EQ(iy1, 0);
}

TEST_F(GenericGrid2DTest, WholeSquareBoxIsOneLinkInTheRoot) {
  const INDEX i = m_gg.AddEntry(Box2f{-2048, -2048, 2048, 2048});
  EXPECT_EQ(i, 0);
  EXPECT_EQ(NodesInUse(m_gg), 1);
  EXPECT_EQ(LinksInUse(m_gg), 1);
  EXPECT_EQ(m_gg.gg_aglLinks[m_gg.gg_agnNodes[0].gn_iFirstLink].gl_iEntry, 0);
  EXPECT_EQ(m_gg.gg_aglEntries[0].ge_iSubLevel, 0);
}

TEST_F(GenericGrid2DTest, AddThenRemoveLeavesOnlyTheRootAndReusesLowestFirst) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<FLOAT> pos(-2100.0f, 2100.0f), size(0.0f, 300.0f);
  std::vector<INDEX> ai;
  for (INDEX i = 0; i < 40; i++) {
    const FLOAT x = pos(rng), y = pos(rng);
    ai.push_back(m_gg.AddEntry(Box2f{x, y, x + size(rng), y + size(rng)}));
    EXPECT_EQ(ai.back(), i);
  }
  for (INDEX i : ai) m_gg.RemoveEntry(i);
  EXPECT_EQ(NodesInUse(m_gg), 1);
  EXPECT_EQ(LinksInUse(m_gg), 0);
  EXPECT_EQ(m_gg.gg_agnNodes[0].gn_iFirstLink, -1);
  for (INDEX c = 0; c < 4; c++) EXPECT_EQ(m_gg.gg_agnNodes[0].gn_aiChild[c], -1);
  const INDEX ctLinksAllocated = m_gg.gg_aglLinks.Count();
  // Freed indices come back last in, first out: the last removed entry first.
  EXPECT_EQ(m_gg.AddEntry(Box2f{0, 0, 1, 1}), ai.back());
  EXPECT_EQ(m_gg.gg_aglLinks.Count(), ctLinksAllocated);
  // A fresh grid hands out 0, 1, 2 ...
  CGenericGrid2D gg;
  gg.InitializeGrid(12, 4096.0f);
  EXPECT_EQ(gg.AddEntry(Box2f{0, 0, 1, 1}), 0);
  EXPECT_EQ(gg.AddEntry(Box2f{0, 0, 1, 1}), 1);
  EXPECT_EQ(gg.gg_aglEntries.Count(), 16);
  EXPECT_EQ(gg.gg_agnNodes[0].gn_aiChild[3], 1);  // the first child node made
}

TEST_F(GenericGrid2DTest, QueriesReturnEachEntryOnceAndVisitTheLowerHalfOnTheCentre) {
  const INDEX iSpan = m_gg.AddEntry(Box2f{-10, -10, 10, 10});  // 2 x 2 cells
  EXPECT_EQ(LinksInUse(m_gg), 4);
  std::vector<INDEX> v = Query(m_gg, Box2f{-20, -20, 20, 20});
  EXPECT_EQ(v, std::vector<INDEX>{iSpan});
  // The marks are clean again: the next query finds it too.
  EXPECT_EQ(Query(m_gg, Box2f{-1, -1, 1, 1}), std::vector<INDEX>{iSpan});
  const INDEX iLow = m_gg.AddEntry(Box2f{-2, -1000, -1, -999});  // the cell just below x = 0
  // A query whose min x is the root's centre (0) still visits the lower x half.
  v = Query(m_gg, Box2f{0, -1500, 0, -500});
  EXPECT_TRUE(std::find(v.begin(), v.end(), iLow) != v.end());
  EXPECT_TRUE(Query(CGenericGrid2D() = CGenericGrid2D(), Box2f{0, 0, 1, 1}).empty());
  // Indices the caller left in the result are kept and never used as marks.
  CStaticStackArray<INDEX> ai;
  ai.Push() = 123456;
  m_gg.GetEntriesNearBox(ai, Box2f{-20, -20, 20, 20});
  EXPECT_EQ(ai[0], 123456);
  EXPECT_EQ(ai.Count(), 2);
}

TEST_F(GenericGrid2DTest, MovingWithinTheSameCellsChangesNoNodeOrLink) {
  const INDEX i = m_gg.AddEntry(Box2f{100, 100, 110, 110});
  const INDEX ctNodes = m_gg.gg_agnNodes.Count(), ctFreeNodes = m_gg.gg_aiFreeNodes.Count();
  const INDEX ctLinks = m_gg.gg_aglLinks.Count(), ctFreeLinks = m_gg.gg_aiFreeLinks.Count();
  const INDEX iFirstLink = m_gg.gg_aglEntries[i].ge_iSubLevel;
  m_gg.MoveEntry(i, Box2f{101, 101, 111, 111});
  EXPECT_EQ(m_gg.gg_agnNodes.Count(), ctNodes);
  EXPECT_EQ(m_gg.gg_aiFreeNodes.Count(), ctFreeNodes);
  EXPECT_EQ(m_gg.gg_aglLinks.Count(), ctLinks);
  EXPECT_EQ(m_gg.gg_aiFreeLinks.Count(), ctFreeLinks);
  EXPECT_EQ(m_gg.gg_aglEntries[i].ge_iSubLevel, iFirstLink);
}

TEST_F(GenericGrid2DTest, RemovingAFreeEntryIsRefusedWithoutCorruptingTheFreeList) {
  const INDEX i = m_gg.AddEntry(Box2f{0, 0, 1, 1});
  m_gg.RemoveEntry(i);
  const INDEX ctFree = m_gg.gg_aiFreeEntries.Count();
  m_gg.RemoveEntry(i);
  m_gg.MoveEntry(i, Box2f{5, 5, 6, 6});
  m_gg.RemoveEntry(-1);
  m_gg.RemoveEntry(1000);
  EXPECT_EQ(m_gg.gg_aiFreeEntries.Count(), ctFree);
  EXPECT_EQ(LinksInUse(m_gg), 0);
}

TEST_F(GenericGrid2DTest, AGridUsedBeforeInitialisationGetsItsRoot) {
  CGenericGrid2D gg;
  const INDEX i = gg.AddEntry(Box2f{0, 0, 10, 10});
  EXPECT_EQ(Query(gg, Box2f{0, 0, 10, 10}), std::vector<INDEX>{i});
}

TEST_F(GenericGrid2DTest, RenderDrawsEveryNodeSquare) {
  static std::vector<std::pair<Vector3f, Vector3f>> _alines;
  _alines.clear();
  ggSetLineDrawer([](const Vector3f& a, const Vector3f& b, COLOR, ULONG ulPattern) {
    EXPECT_EQ(ulPattern, 0xFFFFFFFFu);
    _alines.push_back({a, b});
  });
  m_gg.AddEntry(Box2f{1500, -1500, 1600, -1400});  // level 5, down the (upper x, lower y) path
  m_gg.RenderGrid(7.0f, 0xFF00FF00);
  ggSetLineDrawer(nullptr);
  ASSERT_EQ(_alines.size(), size_t(4 * NodesInUse(m_gg)));
  EXPECT_EQ(_alines[0].first.x, -2048.0f);
  EXPECT_EQ(_alines[0].first.y, 7.0f);
  EXPECT_EQ(_alines[0].second.z, 2048.0f);
  // The root's child 1: x from 0 to 2048, z from -2048 to 0.
  EXPECT_EQ(_alines[4].first.x, 0.0f);
  EXPECT_EQ(_alines[4].first.z, -2048.0f);
  EXPECT_EQ(_alines[4].second.z, 0.0f);
  INDEX iSignX, iSignY;
  CGenericGrid2D::GetMaskIndicesForChildNode(2, iSignX, iSignY);
  EXPECT_EQ(iSignX, -1);
  EXPECT_EQ(iSignY, 1);
}

// Checks the invariants against the model of live boxes: each live entry is linked once per
// cell of its range at its level and nowhere else, every non-root node holds something, free
// indices are free, and a query returns each entry once, covering every box that touches it.
void CheckInvariants(CGenericGrid2D& gg, const std::map<INDEX, Box2f>& mapLive) {
  std::map<INDEX, std::multiset<std::pair<INDEX, INDEX>>> mapCells;  // entry -> linked cells
  // Walk every node with its level and cell.
  struct Walk {
    INDEX iNode, iLevel, ix, iy;
  };
  std::vector<Walk> aw{{0, 0, 0, 0}};
  std::set<INDEX> setNodesReached;
  while (!aw.empty()) {
    const Walk w = aw.back();
    aw.pop_back();
    ASSERT_TRUE(setNodesReached.insert(w.iNode).second) << "node reached twice";
    const CGridNode2D& gn = gg.gg_agnNodes[w.iNode];
    bool bHolds = gn.gn_iFirstLink != -1;
    for (INDEX il = gn.gn_iFirstLink; il != -1; il = gg.gg_aglLinks[il].gl_iNextLink) {
      const INDEX ie = gg.gg_aglLinks[il].gl_iEntry;
      ASSERT_TRUE(mapLive.count(ie)) << "link to a free entry";
      EXPECT_EQ(gg.gg_aglEntries[ie].ge_iSubLevel, w.iLevel);
      mapCells[ie].insert({w.ix, w.iy});
    }
    for (INDEX c = 0; c < 4; c++) {
      if (gn.gn_aiChild[c] != -1) {
        bHolds = true;
        aw.push_back({gn.gn_aiChild[c], w.iLevel + 1, w.ix * 2 + (c & 1), w.iy * 2 + (c >> 1)});
      }
    }
    if (w.iNode != 0) {
      EXPECT_TRUE(bHolds) << "empty node " << w.iNode;
    }
  }
  EXPECT_EQ(INDEX(setNodesReached.size()), NodesInUse(gg));
  std::set<INDEX> setFree;
  for (INDEX i = 0; i < gg.gg_aiFreeNodes.Count(); i++) {
    EXPECT_TRUE(setFree.insert(gg.gg_aiFreeNodes[i]).second);
    EXPECT_FALSE(setNodesReached.count(gg.gg_aiFreeNodes[i]));
  }
  INDEX ctLinks = 0;
  for (const auto& [ie, box] : mapLive) {
    const CGridEntry2D& ge = gg.gg_aglEntries[ie];
    INDEX ix0, ix1, iy0, iy1, iLevel;
    gg.CalculateGridCoordinates(box, ix0, ix1, iy0, iy1, iLevel);
    EXPECT_EQ(ge.ge_iSubLevel, iLevel);
    std::multiset<std::pair<INDEX, INDEX>> setExpected;
    for (INDEX ix = ix0; ix <= ix1; ix++) {
      for (INDEX iy = iy0; iy <= iy1; iy++) setExpected.insert({ix, iy});
    }
    EXPECT_EQ(mapCells[ie], setExpected) << "entry " << ie;
    ctLinks += INDEX(setExpected.size());
  }
  EXPECT_EQ(LinksInUse(gg), ctLinks);
  for (INDEX i = 0; i < gg.gg_aiFreeEntries.Count(); i++) EXPECT_FALSE(mapLive.count(gg.gg_aiFreeEntries[i]));
}

TEST_F(GenericGrid2DTest, RandomisedOperationsKeepTheInvariants) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<FLOAT> pos(-2300.0f, 2300.0f), size(0.0f, 1.0f), unit(0.0f, 1.0f);
  auto RandomBox = [&] {
    const FLOAT x = pos(rng), y = pos(rng);
    const FLOAT s = 600.0f * size(rng) * size(rng) * size(rng);
    return Box2f{x, y, x + s, y + s * unit(rng) * 2.0f};
  };
  std::map<INDEX, Box2f> mapLive;
  for (INDEX iStep = 0; iStep < 3000; iStep++) {
    const FLOAT r = unit(rng);
    if (r < 0.45f || mapLive.empty()) {
      const Box2f box = RandomBox();
      const INDEX i = m_gg.AddEntry(box);
      ASSERT_FALSE(mapLive.count(i));
      mapLive[i] = box;
    } else {
      auto it = mapLive.begin();
      std::advance(it, rng() % mapLive.size());
      if (r < 0.75f) {
        Box2f box = it->second;
        const FLOAT d = unit(rng) < 0.5f ? 5.0f : 400.0f;
        box = Box2f{box.x0 + d * (unit(rng) - 0.5f), box.y0 + d * (unit(rng) - 0.5f), box.x1 + d * unit(rng),
                    box.y1};
        if (box.x1 < box.x0) box.x1 = box.x0;
        if (box.y1 < box.y0) box.y1 = box.y0;
        m_gg.MoveEntry(it->first, box);
        it->second = box;
      } else {
        m_gg.RemoveEntry(it->first);
        mapLive.erase(it);
      }
    }
    if (iStep % 100 == 0) {
      CheckInvariants(m_gg, mapLive);
      // Queries: no duplicates, and every live box that overlaps the query box is found.
      const Box2f q = RandomBox();
      const std::vector<INDEX> v = Query(m_gg, q);
      EXPECT_EQ(std::set<INDEX>(v.begin(), v.end()).size(), v.size());
      for (const auto& [ie, box] : mapLive) {
        const bool bOverlaps = box.x0 <= q.x1 && box.x1 >= q.x0 && box.y0 <= q.y1 && box.y1 >= q.y0;
        if (bOverlaps) {
          EXPECT_TRUE(std::find(v.begin(), v.end(), ie) != v.end()) << "missed entry " << ie;
        }
      }
    }
  }
  CheckInvariants(m_gg, mapLive);
  // A copy is an independent grid with the same answers.
  CGenericGrid2D ggCopy(m_gg);
  const Box2f q{-500, -500, 500, 500};
  EXPECT_EQ(Query(ggCopy, q), Query(m_gg, q));
}

}  // namespace
