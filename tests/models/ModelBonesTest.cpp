// Bone gizmos, the skeleton overlay over every attached model, and model baking, over the
// recording back-end.
#include <cstring>

#include "MdlDrawSupport.h"
#include "materials/ShaderArgs.h"
#include "renderer/domain/RenderState.h"

namespace mdldraw {
namespace {

class MdlBone : public CMdlDrawFixture {};

// The two end points of every line drawn since the last clear.
std::vector<std::pair<Vector3f, Vector3f>> DrawnLines() {
  std::vector<std::pair<Vector3f, Vector3f>> a;
  for (const CGfxCall& gc : rgfxCallsOf("_gfxDrawVertices")) {
    if (gc.gc_strArgs.rfind(std::to_string(GFX_LINES) + ",", 0) != 0 || gc.gc_aaubData.empty()) continue;
    const std::vector<UBYTE>& aub = gc.gc_aaubData[0];
    if (aub.size() < 24) continue;
    Vector3f av[2];
    std::memcpy(av, aub.data(), 24);
    a.emplace_back(av[0], av[1]);
  }
  return a;
}

bool Same(const Vector3f& a, const Vector3f& b) {
  return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

TEST_F(MdlBone, ABoneIsADoublePyramidAlongItsNegativeZ) {
  struct {
    Matrix34f m;
    FLOAT fLength;
    Vector3f vTip;
    Vector3f vCorner0;
  } acases[] = {
      {Matrix34f::Identity(), 1.0f, {0, 0, -1}, {-0.05f, -0.05f, -0.1f}},
      {{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0}, 2.0f, {3, 0, -2}, {2.9f, -0.1f, -0.2f}},
      {{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0}, 1.0f, {-1, 0, 0}, {-0.1f, -0.05f, 0.05f}},  // turned about y
  };
  for (const auto& c : acases) {
    rgfxClearCalls();
    mdlRenderBone(c.m, c.fLength, 0xFF123456u);
    const auto a = DrawnLines();
    ASSERT_EQ(a.size(), 12u);
    const Vector3f vOrigin = c.m * Vector3f{0, 0, 0};
    for (INDEX i = 0; i < 4; i++) EXPECT_TRUE(Same(a[i].first, vOrigin));
    for (INDEX i = 4; i < 8; i++) EXPECT_TRUE(Same(a[i].first, c.vTip));
    EXPECT_TRUE(Same(a[0].second, c.vCorner0));
    // The base square: each corner to the next, the last back to the first.
    for (INDEX i = 0; i < 4; i++) {
      EXPECT_TRUE(Same(a[8 + i].first, a[i].second));
      EXPECT_TRUE(Same(a[8 + i].second, a[(i + 1) % 4].second));
    }
  }
}

TEST_F(MdlBone, TheOverlayDrawsEveryBoneOfEveryAttachedModelTwiceInItsOwnPlacement) {
  Ptr<CSkeleton> pskl = NewSkeleton({{"Root", nullptr, {0, 0, 0}}, {"Hand", "Root", {2, 0, 0}}});
  Ptr<CSkeleton> psklSword = NewSkeleton({{"Grip", nullptr, {0, 0, 0}}});
  Ptr<CMesh> pmsh = NewMesh({{QuadSurface(-1, -1, 1, 1)}});
  Ptr<CModelConfiguration> pmc = NewConfig({pmsh.Get()}, pskl.Get());
  Ptr<CModelConfiguration> pmcSword = NewConfig({pmsh.Get()}, psklSword.Get());
  AddChild(pmc.Get(), "Sword", "Hand", pmcSword.Get(), {0, 5, 0});
  CModelInstance* pmi = NewInstance(pmc.Get());
  const ULONG ulFlags = ren_rs.rs_ulFlags;
  for (BOOL bOverlay : {FALSE, TRUE}) {
    ren_rs.rs_ulFlags = bOverlay ? (ulFlags | RSF_SKELETON) : (ulFlags & ~ULONG(RSF_SKELETON));
    rgfxClearCalls();
    mdlRenderModel(pmi, Matrix34f::Identity(), 0.0f, FALSE);
    const auto a = DrawnLines();
    ASSERT_EQ(a.size(), bOverlay ? 2u * 3u * 12u : 0u);
    if (!bOverlay) continue;
    // Per pass: the root's two bones, then the sword's grip, each in its model's space (the
    // sword's model matrix carries the hand and the offset; its grip sits at its origin).
    EXPECT_TRUE(Same(a[0].first, {0, 0, 0}));
    EXPECT_TRUE(Same(a[12].first, {2, 0, 0}));
    EXPECT_TRUE(Same(a[24].first, {0, 0, 0}));
    EXPECT_TRUE(Same(a[24].second, {-0.05f, -0.05f, -0.1f}));
    EXPECT_TRUE(Same(a[36].first, {0, 0, 0}));  // the second pass, the same walk
    EXPECT_TRUE(Same(a[48].first, {2, 0, 0}));
    EXPECT_TRUE(Same(a[60].first, {0, 0, 0}));
    // The first pass blends without depth, the second draws with depth.
    EXPECT_GT(rgfxCallsOf("_gfxBlendFunc").size(), 0u);
  }
  ren_rs.rs_ulFlags = ulFlags;
}

// A modifier that records its bakes.
class CBakeRecorder : public CShaderModifier {
 public:
  std::vector<std::string>* br_pastrLog = nullptr;
  const char* br_strName = "";
  void Copy(const CObject*) override {}
  CObject* Clone() const override { return nullptr; }
  void ApplyModifications() override {}
  void Bake(CModelInstance* pmi, const Matrix34f& m) override {
    br_pastrLog->push_back(std::string(br_strName) + (pmi != nullptr ? " instance " : " null ") +
                           std::to_string(INDEX(m.m03)));
  }
};

TEST_F(MdlBone, BakingCallsEveryModifierOfTheInstanceInOrder) {
  Ptr<CModelConfiguration> pmc = NewConfig({});
  CModelInstance* pmi = NewInstance(pmc.Get());
  std::vector<std::string> astrLog;
  mdlBakeModel(pmi, Matrix34f::Identity());  // no list: nothing
  EXPECT_EQ(pmi->mi_psmlModifiers, nullptr);
  CBakeRecorder brFirst, brSecond;
  brFirst.br_pastrLog = brSecond.br_pastrLog = &astrLog;
  brFirst.br_strName = "first";
  brSecond.br_strName = "second";
  CShaderModifierList* psml = mdlModelInstanceGetModifiers(pmi);
  psml->sml_csmModifiers.Add(&brFirst);
  psml->sml_csmModifiers.Add(&brSecond);
  mdlBakeModel(pmi, Matrix34f{1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0});
  // The list does not own these two.
  psml->sml_csmModifiers.Clear();
  EXPECT_EQ(astrLog, (std::vector<std::string>{"first instance 7", "second instance 7"}));
}

}  // namespace
}  // namespace mdldraw
