// The rendering domain's hot paths: renderables moving among visibility groups every frame with
// a view query, beside the same moves, group look-ups and query on a boost R-tree (the
// reference); and scene lighting's fetch for many targets among many lights.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <chrono>
#include <random>
#include <vector>

#include "Core/Geometry.h"
#include "Core/MetaDeclare.h"
#include "materials/Lights.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/lighting/LightSource.h"
#include "renderer/lighting/SceneLighting.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace {

using namespace DrovaneEngine;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// In CTree these numbers also keep ids apart: walkers take 0 to 999 and rooms follow from
// CT_RENDERABLES, 1000 to 1099.
constexpr INDEX CT_RENDERABLES = 1000;
constexpr INDEX CT_GROUPS = 100;   // a 10 x 10 field of rooms
constexpr FLOAT F_ROOM = 20.0f;    // side of a room
constexpr FLOAT F_FIELD = 200.0f;  // side of the field

class CBenchBox : public CRenderable {
  MD_DECLARE_CLASS(CBenchBox)
 public:
  Box3f GetBoundingBox() override { return bb_box; }
  BOOL CheckRay() override { return FALSE; }
  // Box in the renderable's own space. CTree::WalkerBox repeats the 0.5 half-size, so a change
  // here must be made there too or the two structures no longer hold the same boxes.
  Box3f bb_box{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
};

// A room: a box that also keeps a list of the renderables grouped under it. The list holds plain
// pointers and doesn't own them; the list and each member's re_preVisGroup are changed together.
class CBenchGroup : public CBenchBox {
  MD_DECLARE_CLASS(CBenchGroup)
 public:
  CBenchGroup() { as_ulFlags |= ASF_VISGROUP; }
  void AddVisMember(CRenderable* pre) override {
    bg_apreMembers.push_back(pre);
    pre->re_preVisGroup = this;
  }
  // Fills the gap with the last member, so removal needs no shifting but the order of the list
  // isn't kept. The back pointer is cleared even when the renderable wasn't in the list.
  void RemVisMember(CRenderable* pre) override {
    for (size_t i = 0; i < bg_apreMembers.size(); i++) {
      if (bg_apreMembers[i] == pre) {
        bg_apreMembers[i] = bg_apreMembers.back();
        bg_apreMembers.pop_back();
        break;
      }
    }
    pre->re_preVisGroup = nullptr;
  }
  std::vector<CRenderable*> bg_apreMembers;
};

void DeclareOnce() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareWorldTypes();
  mdDeclareLightGrid();
  mdDeclareLightSource();
  mdDeclarePointLightSource();
  mdDeclareRenderableGrid();
  mdDeclareRenderable();
}

QuatVect At(FLOAT x, FLOAT z) { return QuatVect{Quaternion4f::Identity(), Vector3f{x, 0.0f, z}}; }

// The path every renderable walks: one step per frame, the same for both structures.
struct CWalk {
  std::vector<Vector3f> wk_avPos;
  std::vector<Vector3f> wk_avStep;
  // The seed alone fixes the walk, so two walks with the same seed stay identical step for step.
  // Braced initialisers are evaluated left to right, so x is drawn before z.
  explicit CWalk(ULONG ulSeed) {
    std::mt19937 rng(ulSeed);
    std::uniform_real_distribution<FLOAT> dPos(1.0f, F_FIELD - 1.0f), dStep(-0.4f, 0.4f);
    for (INDEX i = 0; i < CT_RENDERABLES; i++) {
      wk_avPos.push_back(Vector3f{dPos(rng), 0.0f, dPos(rng)});
      wk_avStep.push_back(Vector3f{dStep(rng), 0.0f, dStep(rng)});
    }
  }
  void Step() {
    for (size_t i = 0; i < wk_avPos.size(); i++) {
      Vector3f& v = wk_avPos[i];
      Vector3f& s = wk_avStep[i];
      // The step is turned round before it is applied, which keeps walkers within 1 to 199: at x =
      // 198.8 with a step of 0.3 the sum is 199.1, so the step becomes -0.3 and x becomes 198.5.
      if (v.x + s.x < 1.0f || v.x + s.x > F_FIELD - 1.0f) s.x = -s.x;
      if (v.z + s.z < 1.0f || v.z + s.z > F_FIELD - 1.0f) s.z = -s.z;
      v.x += s.x;
      v.z += s.z;
    }
  }
};

const Matrix44f& Projection() {
  // Half-width 1 at distance 1 gives a 90 degree view, as wide to each side as it is deep. CTree's
  // constructor relies on this slope and on the distances 1 and 60 when it builds its view box.
  static const Matrix44f m = mthFrustum(-1, 1, 1, -1, 1, 60);
  return m;
}
// Looking along the field's diagonal from a corner.
const Matrix34f& View() {
  // The half angle is 67.5 degrees (sine 0.924, cosine 0.383), a turn of 135 degrees about -y that
  // takes the view direction -z to (0.707, 0, 0.707). The camera's placement is inverted because
  // callers need world to view.
  static const Matrix34f m = mthInvertRTM34f(
      Matrix34f::Make(mthQuaternionToMatrix(Quaternion4f{0.0f, -0.9238795f, 0.0f, 0.38268343f}), Vector3f{0, 2, 0}));
  return m;
}

// Our domain: a world with the rooms and the walkers registered.
struct COurs {
  CWorld* ou_pwo;
  std::vector<CBenchGroup*> ou_apg;
  std::vector<CBenchBox*> ou_apre;
  CDynamicContainer<CRenderable> ou_creVisible;
  // Same seed as CTree's walk, so both structures see the same moves. As a member initialiser it
  // is ready before the constructor body reads the starting positions.
  CWalk ou_wk{7};
  COurs() {
    DeclareOnce();
    ou_pwo = wldCreateWorld();
    wldSetCurrent(ou_pwo);
    for (INDEX i = 0; i < CT_GROUPS; i++) {
      CBenchGroup* pg = new CBenchGroup;
      pg->bb_box = Box3f{-F_ROOM / 2, -5, -F_ROOM / 2, F_ROOM / 2, 5, F_ROOM / 2};
      // Rooms tile the field by index: room 37 is column 7, row 3, with its centre at x = 150, z =
      // 70.
      pg->SetAbsPlacement(At((FLOAT(i % 10) + 0.5f) * F_ROOM, (FLOAT(i / 10) + 0.5f) * F_ROOM));
      pg->Initialize();
      ou_apg.push_back(pg);
    }
    for (INDEX i = 0; i < CT_RENDERABLES; i++) {
      CBenchBox* pre = new CBenchBox;
      pre->SetAbsPlacement(At(ou_wk.wk_avPos[size_t(i)].x, ou_wk.wk_avPos[size_t(i)].z));
      pre->Initialize();
      ou_apre.push_back(pre);
    }
  }
  ~COurs() {
    // Walkers go before the rooms, since a walker's re_preVisGroup may point at one, and the world
    // goes last.
    for (CBenchBox* p : ou_apre) delete p;
    for (CBenchGroup* p : ou_apg) delete p;
    wldSetCurrent(nullptr);
    wldDestroyWorld(ou_pwo);
  }
  INDEX Frame() {
    ou_wk.Step();
    for (size_t i = 0; i < ou_apre.size(); i++) {
      ou_apre[i]->SetAbsPlacement(At(ou_wk.wk_avPos[i].x, ou_wk.wk_avPos[i].z));
    }
    renGetRenderablesFromView(View(), Projection(), ou_creVisible);
    return ou_creVisible.Count();
  }
};

// The reference: the same boxes in an R-tree; a move is a remove and an insert, the group of a
// walker is the smallest room box that contains it, and the view query takes the boxes that
// meet the box around the view volume and then tests them against the frustum's planes.
struct CTree {
  typedef bg::model::point<FLOAT, 3, bg::cs::cartesian> Point;
  typedef bg::model::box<Point> Box;
  // A box and its id. In tr_rtRooms the id is the room's index; in tr_rtAll rooms are offset by
  // CT_RENDERABLES.
  typedef std::pair<Box, INDEX> Value;
  bgi::rtree<Value, bgi::quadratic<16>> tr_rtRooms;
  bgi::rtree<Value, bgi::quadratic<16>> tr_rtAll;
  std::vector<Box> tr_aboxRooms;
  // The boxes exactly as they were last inserted in tr_rtAll; Frame needs them to find the old
  // entries again.
  std::vector<Box> tr_aboxWalkers;
  // Room index for each walker, or -1 when no room holds it whole.
  std::vector<INDEX> tr_aiGroup;
  // Scratch list shared by FindGroup and Frame. Each clears it before its query, and Frame starts
  // its own only after the last FindGroup call.
  std::vector<Value> tr_avFound;
  CWalk tr_wk{7};
  Box tr_boxView;
  CTree() {
    for (INDEX i = 0; i < CT_GROUPS; i++) {
      const FLOAT x = (FLOAT(i % 10) + 0.5f) * F_ROOM, z = (FLOAT(i / 10) + 0.5f) * F_ROOM;
      const Box box(Point(x - F_ROOM / 2, -5, z - F_ROOM / 2), Point(x + F_ROOM / 2, 5, z + F_ROOM / 2));
      tr_aboxRooms.push_back(box);
      tr_rtRooms.insert(Value(box, i));
      tr_rtAll.insert(Value(box, CT_RENDERABLES + i));
    }
    for (INDEX i = 0; i < CT_RENDERABLES; i++) {
      // The box must be stored before FindGroup(i), which reads it, and the rooms must already be
      // in their tree.
      tr_aboxWalkers.push_back(WalkerBox(i));
      tr_rtAll.insert(Value(tr_aboxWalkers.back(), i));
      tr_aiGroup.push_back(FindGroup(i));
    }
    // The box around the view volume in world space.
    const Matrix34f mCamera = mthInvertRTM34f(View());
    // Grown from the eight corners of the view volume, at distances 1 and 60. With this camera it
    // spans about 0 to 84.9 in x and z and -58 to 62 in y. It is built once, as the view never
    // changes.
    Box3f boxView = Box3f::Empty();
    for (FLOAT fSign : {-1.0f, 1.0f}) {
      for (FLOAT fDist : {1.0f, 60.0f}) {
        for (FLOAT fY : {-1.0f, 1.0f}) {
          const Vector3f v = mCamera * Vector3f{fSign * fDist, fY * fDist, -fDist};
          boxView = boxView.Union(Box3f{v.x, v.y, v.z, v.x, v.y, v.z});
        }
      }
    }
    tr_boxView = Box(Point(boxView.x0, boxView.y0, boxView.z0), Point(boxView.x1, boxView.y1, boxView.z1));
  }
  Box WalkerBox(INDEX i) const {
    const Vector3f& v = tr_wk.wk_avPos[size_t(i)];
    return Box(Point(v.x - 0.5f, -0.5f, v.z - 0.5f), Point(v.x + 0.5f, 0.5f, v.z + 0.5f));
  }
  // The tree gives rooms that merely touch the walker, so each is then tested for full
  // containment. A walker at x = 19.8 spans 19.3 to 20.3, crosses the wall at 20 and gets -1.
  INDEX FindGroup(INDEX i) {
    tr_avFound.clear();
    tr_rtRooms.query(bgi::intersects(tr_aboxWalkers[size_t(i)]), std::back_inserter(tr_avFound));
    INDEX iBest = -1;
    FLOAT fBest = 3e38f;
    for (const Value& v : tr_avFound) {
      if (!bg::within(tr_aboxWalkers[size_t(i)], v.first)) continue;
      // Squared diagonal as the measure of size, enough for comparing; a room here gives 400 + 100
      // + 400 = 900.
      const FLOAT f = FLOAT(bg::comparable_distance(v.first.min_corner(), v.first.max_corner()));
      if (f < fBest) {
        fBest = f;
        iBest = v.second;
      }
    }
    return iBest;
  }
  INDEX Frame() {
    tr_wk.Step();
    for (INDEX i = 0; i < CT_RENDERABLES; i++) {
      // Removal looks for an equal value, box included, so it must use the old box before the next
      // line overwrites it.
      tr_rtAll.remove(Value(tr_aboxWalkers[size_t(i)], i));
      tr_aboxWalkers[size_t(i)] = WalkerBox(i);
      tr_rtAll.insert(Value(tr_aboxWalkers[size_t(i)], i));
      // The group is kept while it still contains the walker, as the domain does.
      const INDEX iGroup = tr_aiGroup[size_t(i)];
      // A walker without a room is searched for again every frame until one contains it.
      if (iGroup < 0 || !bg::within(tr_aboxWalkers[size_t(i)], tr_aboxRooms[size_t(iGroup)])) {
        tr_aiGroup[size_t(i)] = FindGroup(i);
      }
    }
    tr_avFound.clear();
    tr_rtAll.query(bgi::intersects(tr_boxView), std::back_inserter(tr_avFound));
    INDEX ctVisible = 0;
    for (const Value& v : tr_avFound) {
      const Point& p0 = v.first.min_corner();
      const Point& p1 = v.first.max_corner();
      // Corners become centre and half-size: room 0, from (0, -5, 0) to (20, 5, 20), gives centre
      // (10, 0, 10) and half-size (10, 5, 10).
      OBox3f obox{Matrix34f::Make(Matrix33f::Identity(),
                                  Vector3f{(p0.get<0>() + p1.get<0>()) * 0.5f, (p0.get<1>() + p1.get<1>()) * 0.5f,
                                           (p0.get<2>() + p1.get<2>()) * 0.5f}),
                  Vector3f{(p1.get<0>() - p0.get<0>()) * 0.5f, (p1.get<1>() - p0.get<1>()) * 0.5f,
                           (p1.get<2>() - p0.get<2>()) * 0.5f}};
      // The planes are set from the projection alone, so the box has to be in view space. Callers
      // must run renSetFrustumPlanes before Frame.
      obox.m = View() * obox.m;
      if (renIsBoxCulled(obox) >= 0) ctVisible++;
    }
    return ctVisible;
  }
};

template <class T>
DOUBLE SecondsPerFrame(T& t, INDEX ctFrames) {
  // One pair of clock reads around all frames, so the clock's cost is spread over them. ctFrames
  // must be above zero, and the walk in t is left that many steps further on.
  const auto tmStart = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctFrames; i++) benchmark::DoNotOptimize(t.Frame());
  return std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now() - tmStart).count() / DOUBLE(ctFrames);
}

void RenDomainMoves(benchmark::State& state) {
  COurs ours;
  renSetFrustumPlanes(Projection());
  for (auto _ : state) benchmark::DoNotOptimize(ours.Frame());
  // Our time over the tree's, measured side by side on the same walk.
  CTree tree;
  // A fresh domain, because ours has already walked once per iteration; this one and the tree both
  // start at step 0 and take the same 200 steps.
  COurs oursAgain;
  const DOUBLE dTree = SecondsPerFrame(tree, 200);
  const DOUBLE dOurs = SecondsPerFrame(oursAgain, 200);
  // Below 1 means our domain is faster: 50 µs against the tree's 100 µs gives 0.5.
  state.counters["vs_rtree"] = dOurs / dTree;
  state.counters["visible"] = DOUBLE(ours.ou_creVisible.Count());
}
BENCHMARK(RenDomainMoves)->Unit(benchmark::kMicrosecond);

void RenDomainMovesRTree(benchmark::State& state) {
  DeclareOnce();
  CTree tree;
  // Needed by the culling in CTree::Frame, as no domain query runs here.
  renSetFrustumPlanes(Projection());
  for (auto _ : state) benchmark::DoNotOptimize(tree.Frame());
}
BENCHMARK(RenDomainMovesRTree)->Unit(benchmark::kMicrosecond);

// The two halves of our frame apart: the moves alone, and the view query alone.
void RenDomainMovesOnly(benchmark::State& state) {
  // The loop repeats the first half of COurs::Frame and must follow it if that changes.
  COurs ours;
  for (auto _ : state) {
    ours.ou_wk.Step();
    for (size_t i = 0; i < ours.ou_apre.size(); i++) {
      ours.ou_apre[i]->SetAbsPlacement(At(ours.ou_wk.wk_avPos[i].x, ours.ou_wk.wk_avPos[i].z));
    }
  }
}
BENCHMARK(RenDomainMovesOnly)->Unit(benchmark::kMicrosecond);

void RenDomainViewQuery(benchmark::State& state) {
  // The walkers stay at their starting places, so every iteration queries the same scene.
  COurs ours;
  for (auto _ : state) {
    renGetRenderablesFromView(View(), Projection(), ours.ou_creVisible);
    benchmark::DoNotOptimize(ours.ou_creVisible.Count());
  }
}
BENCHMARK(RenDomainViewQuery)->Unit(benchmark::kMicrosecond);

// 1,000 lighting targets among 50 lights, each fetched once per frame.
void RenLightFetch(benchmark::State& state) {
  DeclareOnce();
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  std::mt19937 rng(11);
  std::uniform_real_distribution<FLOAT> dPos(0.0f, F_FIELD);
  std::vector<CPointLightSource*> apls;
  for (INDEX i = 0; i < 50; i++) {
    CPointLightSource* pls = new CPointLightSource;
    pls->ls_fFallOff = 25.0f;
    // Lights 0, 10, 20, 30 and 40 are dark, 5 of the 50.
    pls->ls_bDarkLight = (i % 10) == 0;
    pls->SetAbsPlacement(At(dPos(rng), dPos(rng)));
    pls->Initialize();
    apls.push_back(pls);
  }
  std::vector<Matrix34f> amTargets;
  for (INDEX i = 0; i < 1000; i++) {
    amTargets.push_back(Matrix34f::Make(Matrix33f::Identity(), Vector3f{dPos(rng), 0.0f, dPos(rng)}));
  }
  const Box3f boxTarget{-1, -1, -1, 1, 1, 1};
  INDEX ctLights = 0;
  for (auto _ : state) {
    // Set up and cleaned up once per iteration, around all targets, so that cost is shared by
    // 1,000 fetches. Each target must be set before its fetch, and the count read before the next
    // target.
    rslSetupSceneLighting();
    for (const Matrix34f& m : amTargets) {
      shaSetLightingTarget(m, boxTarget);
      rslFetchLights();
      ctLights += shaGetLightsCount();
    }
    rslCleanupSceneLighting();
  }
  // The 1000 is the size of amTargets and must change with it.
  state.counters["lights_per_target"] = DOUBLE(ctLights) / DOUBLE(state.iterations() * 1000);
  shaResetLights();
  for (CPointLightSource* pls : apls) delete pls;
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
}
BENCHMARK(RenLightFetch)->Unit(benchmark::kMicrosecond);

}  // namespace
