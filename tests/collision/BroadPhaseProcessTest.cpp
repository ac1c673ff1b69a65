// The broad phase repeats itself across processes: the same scene, built in two runs of this
// program (whose hulls land at other addresses each time, under address randomisation and
// scattered allocations), gives the same pairs in the same order, and every pair whose boxes
// overlap reaches the collider.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collision/ColliderRegistry.h"
#include "collision/CollisionDomain.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "tests/support/ProgramRun.h"

using namespace DrovaneEngine;

namespace {

constexpr const char* ENV_CHILD = "DROVANE_CLD_PAIRS_CHILD";

CDataType _dtProcessHull(DTT_SIMPLE, "CTstProcessHull");

class CTstProcessHull : public CHull {
 public:
  CDataType* mdGetDataType() const override { return &_dtProcessHull; }
  Box3f GetAbsBoundingBox() override { return m_box; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
  Box3f m_box{};
};

struct CTstBody {
  ULONG ulFlags = 0;
};
ULONG NoFlags(CBody*) { return 0; }

BOOL Overlap(const Box3f& a, const Box3f& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

std::vector<std::pair<ULONG, ULONG>> _aPairs;
void RecordingCollider(CHull* a, CHull* b) {
  if (Overlap(a->GetAbsBoundingBox(), b->GetAbsBoundingBox())) _aPairs.push_back({a->hu_ulSerial, b->hu_ulSerial});
}

Box3f RandomBox(std::mt19937& rng) {
  std::uniform_real_distribution<FLOAT> pos(-60.0f, 60.0f), size(0.5f, 6.0f);
  const FLOAT x = pos(rng), z = pos(rng), y = pos(rng) * 0.1f, s = size(rng);
  return Box3f{x, y, z, x + s, y + s, z + s};
}

// Three steps of a scene of 600 boxes (two thirds active, a hundred moving per step), as the
// text of its pair sequence; checks against brute force on the way.
std::string RunScene() {
  cldClearColliders();
  cldClearCategories();
  cldRegisterCollider(&_dtProcessHull, &_dtProcessHull, &RecordingCollider);
  const CCollisionPhysicsHooks cphKept = cld_cphPhysics;
  cld_cphPhysics.cph_pfnGetBodyFlags = &NoFlags;
  cld_bUseCollisionGrid = TRUE;
  // Allocations of a size that differs in every run put the hulls at other addresses.
  std::random_device rd;
  std::mt19937 rngScatter(rd());
  std::vector<std::unique_ptr<char[]>> aScatter;
  std::mt19937 rng(79);
  CCollisionDomain cd;
  cd.cd_pcgCollisionGrid->Initialize(12, 4096.0f);
  std::vector<std::unique_ptr<CTstBody>> abo;
  std::vector<std::unique_ptr<CTstProcessHull>> ahu;
  for (INDEX i = 0; i < 600; i++) {
    aScatter.push_back(std::make_unique<char[]>(16 + rngScatter() % 4096));
    abo.push_back(std::make_unique<CTstBody>());
    ahu.push_back(std::make_unique<CTstProcessHull>());
    ahu.back()->m_box = RandomBox(rng);
    ahu.back()->SetBody(reinterpret_cast<CBody*>(abo.back().get()));
    cd.AddHull(ahu.back().get());
  }
  for (INDEX i = 0; i < 600; i++) {
    if (rng() % 3 != 0) ahu[rng() % 600]->Activate();
  }
  std::string str;
  for (INDEX iStep = 0; iStep < 3; iStep++) {
    for (INDEX i = 0; i < 100; i++) {
      CTstProcessHull* phu = ahu[rng() % 600].get();
      phu->m_box = RandomBox(rng);
      cd.MoveHull(phu);
    }
    _aPairs.clear();
    cd.FindCollisions();
    // Every pair of overlapping boxes with at least one active hull, exactly once.
    std::set<std::pair<ULONG, ULONG>> setSeen, setExpected;
    for (const auto& pr : _aPairs) {
      EXPECT_TRUE(setSeen.insert(std::minmax(pr.first, pr.second)).second);
    }
    for (size_t i = 0; i < ahu.size(); i++) {
      for (size_t j = i + 1; j < ahu.size(); j++) {
        const BOOL bActive = (ahu[i]->as_ulFlags | ahu[j]->as_ulFlags) & ASF_ACTIVE;
        if (bActive && Overlap(ahu[i]->m_box, ahu[j]->m_box)) {
          setExpected.insert(std::minmax(ahu[i]->hu_ulSerial, ahu[j]->hu_ulSerial));
        }
      }
    }
    EXPECT_EQ(setSeen, setExpected) << "step " << iStep;
    str += "step";
    for (const auto& pr : _aPairs) str += " " + std::to_string(pr.first) + "-" + std::to_string(pr.second);
    str += "\n";
  }
  ahu.clear();
  cldClearColliders();
  cld_cphPhysics = cphKept;
  return str;
}

TEST(CldBroadPhaseTest, TwoProcessesGiveTheSamePairSequence) {
  if (getenv(ENV_CHILD) != nullptr) {
    // The child's part: its sequence on standard output, between markers.
    printf("PAIRS<<%s>>PAIRS\n", RunScene().c_str());
    return;
  }
  const std::string strHere = RunScene();
  ASSERT_NE(strHere.find('-'), std::string::npos) << "the scene has pairs";
  char achSelf[4096] = {};
  const ssize_t ctSelf = readlink("/proc/self/exe", achSelf, sizeof(achSelf) - 1);
  ASSERT_GT(ctSelf, 0);
  char achDir[4096] = {};
  ASSERT_NE(getcwd(achDir, sizeof(achDir)), nullptr);
  setenv(ENV_CHILD, "1", 1);
  std::vector<std::string> astr;
  for (INDEX i = 0; i < 2; i++) {
    const CProgramRun r = tstRunProgram(achSelf, {"--gtest_filter=CldBroadPhaseTest.TwoProcesses*"}, achDir);
    EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
    const size_t i0 = r.pr_strOut.find("PAIRS<<");
    const size_t i1 = r.pr_strOut.find(">>PAIRS");
    ASSERT_NE(i0, std::string::npos) << r.pr_strOut;
    ASSERT_NE(i1, std::string::npos) << r.pr_strOut;
    astr.push_back(r.pr_strOut.substr(i0 + 7, i1 - i0 - 7));
  }
  unsetenv(ENV_CHILD);
  EXPECT_EQ(astr[0], strHere);
  EXPECT_EQ(astr[1], strHere);
}

}  // namespace
