// The frame driver's own cost, without drawing: a frame collecting, culling and sorting 10,000
// renderables of a field around the viewer on the do-nothing back-end; and the sort of a view's
// children (the C library's qsort with the view's comparison) beside std::sort of the same
// commands with the same order (the reference).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "Core/Geometry.h"
#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "graphics/Graphics.h"
#include "renderer/commands/ObjRenCmd.h"
#include "renderer/commands/RenCmd.h"
#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/frame/Frame.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/World.h"

namespace {

using namespace DrovaneEngine;

constexpr INDEX CT_RENDERABLES = 10000;
constexpr FLOAT F_FIELD = 400.0f;  // side of the square field, the viewer at its centre

// Adds one object command as a model does: opaque, or translucent and sorted back to front.
class CBenchCmdBox : public CRenderable {
  MD_DECLARE_CLASS(CBenchCmdBox)
 public:
  Box3f GetBoundingBox() override { return Box3f{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}; }
  BOOL CheckRay() override { return FALSE; }
  void AddToRendering() override {
    CObjRenCmd* porc = AddObjRenCmd(150.0f, TRUE);
    if (porc == nullptr) return;
    porc->rc_ulKey = bc_bTranslucent ? RCK_TRANSLUCENT : RCK_OPAQUE;
    if (bc_bTranslucent) porc->rc_fDistance = -porc->rc_fDistance;
  }
  void RenderObject(CObjRenCmd*) override { bc_ctDrawn++; }
  BOOL bc_bTranslucent = FALSE;
  static inline INDEX bc_ctDrawn = 0;
};

void DeclareOnce() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareWorldTypes();
  mdDeclareRenderableGrid();
  mdDeclareRenderable();
  MD_BEGIN_CLASS(CBenchCmdBox, "CBenchCmdBox", 1, "CRenderable", 0);
  MD_END_CLASS();
}

struct CField {
  CWorld* fd_pwo;
  std::vector<CBenchCmdBox*> fd_apre;
  CField() {
    DeclareOnce();
    gfxLoadAPIModule(GFX_API_NULL);
    fd_pwo = wldCreateWorld();
    wldSetCurrent(fd_pwo);
    std::mt19937 rng(11);
    std::uniform_real_distribution<FLOAT> dPos(-F_FIELD / 2, F_FIELD / 2);
    for (INDEX i = 0; i < CT_RENDERABLES; i++) {
      CBenchCmdBox* pre = new CBenchCmdBox;
      pre->bc_bTranslucent = i % 4 == 0;
      pre->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{dPos(rng), 0.0f, dPos(rng)}});
      pre->Initialize();
      fd_apre.push_back(pre);
    }
    _gfx_mCurrentView = Matrix34f::Identity();
    _gfx_mCurrentProjection = mthFrustum(-1.0f, 1.0f, 0.75f, -0.75f, 1.0f, 1000.0f);
  }
  ~CField() {
    for (CBenchCmdBox* pre : fd_apre) delete pre;
    wldSetCurrent(nullptr);
    wldDestroyWorld(fd_pwo);
  }
};

void RenFrameCollect(benchmark::State& state) {
  CField fd;
  renRender();  // grows the pile and the child lists once
  CBenchCmdBox::bc_ctDrawn = 0;
  const SQUAD ctAllocations = memGetAllocationCount();
  INDEX ctFrames = 0;
  for (auto _ : state) {
    renRender();
    ctFrames++;
  }
  state.counters["drawn"] = DOUBLE(CBenchCmdBox::bc_ctDrawn) / DOUBLE(std::max<INDEX>(ctFrames, 1));
  state.counters["allocations_per_frame"] =
      DOUBLE(memGetAllocationCount() - ctAllocations) / DOUBLE(std::max<INDEX>(ctFrames, 1));
}
BENCHMARK(RenFrameCollect)->Unit(benchmark::kMicrosecond);

// Commands as a view holds them after collection: keys of four passes, distances spread.
struct CChildren {
  std::vector<CObjRenCmd> ch_aorc;
  std::vector<CRenCmd*> ch_aprcOriginal;
  std::vector<CRenCmd*> ch_aprc;
  CChildren() : ch_aorc(size_t(CT_RENDERABLES)) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<FLOAT> dDistance(0.0f, 300.0f);
    const ULONG aulKeys[4] = {RCK_OPAQUE, RCK_SHADOWED, RCK_TRANSLUCENT, RCK_OPAQUE | RCF_OCCLUSIONTEST};
    for (size_t i = 0; i < ch_aorc.size(); i++) {
      CObjRenCmd& orc = ch_aorc[i];
      orc.rc_ulKey = aulKeys[i % 4];
      orc.rc_fDistance = (orc.rc_ulKey == RCK_TRANSLUCENT ? -1.0f : 1.0f) * dDistance(rng);
      ch_aprcOriginal.push_back(&orc);
    }
    ch_aprc = ch_aprcOriginal;
  }
};

int CompareForQSort(const void* pv0, const void* pv1) {
  return renCompareRenCmds(*static_cast<CRenCmd* const*>(pv0), *static_cast<CRenCmd* const*>(pv1));
}

DOUBLE SecondsPerSort(CChildren& ch, BOOL bStd, INDEX ctSorts) {
  const auto tmStart = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctSorts; i++) {
    ch.ch_aprc = ch.ch_aprcOriginal;
    if (bStd) {
      std::sort(ch.ch_aprc.begin(), ch.ch_aprc.end(),
                [](const CRenCmd* a, const CRenCmd* b) { return renCompareRenCmds(a, b) < 0; });
    } else {
      std::qsort(ch.ch_aprc.data(), ch.ch_aprc.size(), sizeof(CRenCmd*), &CompareForQSort);
    }
    benchmark::DoNotOptimize(ch.ch_aprc.data());
  }
  return std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now() - tmStart).count() / DOUBLE(ctSorts);
}

void RenFrameSortChildren(benchmark::State& state) {
  CChildren ch;
  for (auto _ : state) {
    ch.ch_aprc = ch.ch_aprcOriginal;
    std::qsort(ch.ch_aprc.data(), ch.ch_aprc.size(), sizeof(CRenCmd*), &CompareForQSort);
    benchmark::DoNotOptimize(ch.ch_aprc.data());
  }
  // Our sort's time over std::sort's, side by side on the same children.
  const DOUBLE dStd = SecondsPerSort(ch, TRUE, 50);
  const DOUBLE dOurs = SecondsPerSort(ch, FALSE, 50);
  state.counters["vs_std_sort"] = dOurs / dStd;
}
BENCHMARK(RenFrameSortChildren)->Unit(benchmark::kMicrosecond);

}  // namespace
