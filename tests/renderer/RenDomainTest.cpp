// The rendering domain: registration and its lists, filing into visibility groups, the frustum
// test, the view and ray queries, and renderables that outlive their world being current or
// carry placements that are not finite.
#include <limits>

#include "Core/Geometry.h"
#include "RendererTestSupport.h"

namespace rentest {
namespace {

class RenDomainTest : public CRendererTest {};

TEST_F(RenDomainTest, RegistrationPutsEachKindInItsLists) {
  CTstBoxRenderable* preRoot = NewBox(At(0, 0, 0));
  CTstBoxRenderable* preHi = NewBox(At(0, 0, 0), 0.5f, ASF_HIGHPRIORITY);
  CTstVisGroup* prg = NewBox<CTstVisGroup>(At(100, 0, 0), 5.0f);
  CRenderingDomain* prd = Domain();
  EXPECT_EQ(prd->rd_creRenderables.Count(), 3);
  EXPECT_TRUE(prd->rd_creHiPriRenderables.IsMember(preHi));
  EXPECT_EQ(prd->rd_creHiPriRenderables.Count(), 1);
  EXPECT_EQ(preHi->re_iEntry, -1);
  EXPECT_TRUE(prd->rd_creRootRenderables.IsMember(preRoot));
  EXPECT_TRUE(prd->rd_creRootRenderables.IsMember(prg));
  EXPECT_FALSE(prd->rd_creRootRenderables.IsMember(preHi));
  EXPECT_EQ(prd->rd_prgRenderables->rg_creRenderables[preRoot->re_iEntry], preRoot);
  EXPECT_EQ(prd->rd_prgVisGroups->rg_creRenderables[prg->re_iEntry], prg);
  for (CRenderable* pre : {static_cast<CRenderable*>(preRoot), static_cast<CRenderable*>(preHi),
                           static_cast<CRenderable*>(prg)}) {
    EXPECT_TRUE(pre->as_ulFlags & ASF_ADDEDTODOMAIN);
  }
  // Registering twice changes nothing; removing one that is not registered neither.
  preRoot->Initialize();
  prd->AddRenderable(preRoot);
  EXPECT_EQ(prd->rd_creRenderables.Count(), 3);
  EXPECT_EQ(prd->rd_creRootRenderables.Count(), 2);
  CTstBoxRenderable* preLoose = NewBox(At(0, 0, 0), 0.5f, 0, FALSE);
  prd->RemRenderable(preLoose);
  delete preLoose;
  EXPECT_EQ(prd->rd_creRenderables.Count(), 3);

  delete preRoot;
  delete preHi;
  delete prg;
  EXPECT_EQ(prd->rd_creRenderables.Count(), 0);
  EXPECT_EQ(prd->rd_creHiPriRenderables.Count(), 0);
  EXPECT_EQ(prd->rd_creRootRenderables.Count(), 0);
}

TEST_F(RenDomainTest, FilingIntoTheSmallestContainingGroup) {
  CRenderingDomain* prd = Domain();
  CTstVisGroup* prgBig = NewBox<CTstVisGroup>(At(0, 0, 0), 20.0f);
  CTstVisGroup* prgInner = NewBox<CTstVisGroup>(At(10, 0, 0), 3.0f);
  CTstVisGroup* prgSmall = NewBox<CTstVisGroup>(At(25, 0, 0), 3.0f);
  // The inner group lies inside the big one and is its member; the small one lies outside.
  EXPECT_EQ(prgInner->re_preVisGroup, prgBig);
  EXPECT_EQ(prgSmall->re_preVisGroup, nullptr);
  CTstBoxRenderable* pre = NewBox(At(-10, 0, 0));
  EXPECT_EQ(pre->re_preVisGroup, prgBig);
  struct Step {
    QuatVect qv;
    CRenderable* preGroup;  // null: the root list
  };
  const Step as[] = {
      {At(10, 0, 0), prgBig},     // still inside its group: it stays, smaller one or not
      {At(25, 0, 0), prgSmall},   // out of its group's box, into a smaller group's box
      {At(26, 0, 1), prgSmall},   // stays
      {At(-15, 0, 0), prgBig},    // leaves the small one
      {At(500, 0, 0), nullptr},   // leaves every group
      {At(10, 0, 1), prgInner},   // from the root list the smallest group wins
      {At(25, 0, -1), prgSmall},
  };
  for (size_t i = 0; i < std::size(as); i++) {
    SCOPED_TRACE(i);
    MoveTo(pre, as[i].qv);
    EXPECT_EQ(pre->re_preVisGroup, as[i].preGroup);
    EXPECT_EQ(prd->rd_creRootRenderables.IsMember(pre), as[i].preGroup == nullptr);
  }
  // A group that goes hands its members back to filing.
  MoveTo(pre, At(10, 0, 0));
  EXPECT_EQ(pre->re_preVisGroup, prgInner);
  delete prgInner;
  EXPECT_EQ(pre->re_preVisGroup, prgBig);
  delete prgBig;
  EXPECT_EQ(pre->re_preVisGroup, nullptr);
  EXPECT_TRUE(prd->rd_creRootRenderables.IsMember(pre));
  delete prgSmall;
  delete pre;
}

TEST_F(RenDomainTest, EqualGroupsFirstFoundWinsAndNoGroupEntersItsOwnMembers) {
  // Two equal groups containing the renderable: the first one the grid finds wins.
  CTstVisGroup* prgA = NewBox<CTstVisGroup>(At(100, 0, 0), 4.0f);
  CTstVisGroup* prgB = NewBox<CTstVisGroup>(At(101, 0, 0), 4.0f);
  CTstBoxRenderable* pre = NewBox(At(100.5f, 0, 0));
  CDynamicContainer<CRenderable> cre;
  Domain()->rd_prgVisGroups->GetRenderablesNearBox(cre, pre->GetWorldBox());
  CRenderable* preFirst = nullptr;
  for (INDEX i = 0; i < cre.Count(); i++) {
    if (cre[i] == prgA || cre[i] == prgB) {
      preFirst = cre[i];
      break;
    }
  }
  EXPECT_EQ(pre->re_preVisGroup, preFirst);
  delete pre;
  delete prgA;
  delete prgB;

  // Three like boxes: whatever order they register and move in, one of them stays in the root
  // list, and following the groups from any of them ends there.
  CTstVisGroup* apg[3];
  for (INDEX i = 0; i < 3; i++) apg[i] = NewBox<CTstVisGroup>(At(0, 0, FLOAT(i) * 0.001f), 5.0f);
  for (INDEX iRound = 0; iRound < 3; iRound++) {
    for (INDEX i = 0; i < 3; i++) MoveTo(apg[i], At(0, 0, FLOAT((i + iRound) % 3) * 0.001f));
    for (INDEX i = 0; i < 3; i++) {
      SCOPED_TRACE(iRound * 10 + i);
      CRenderable* p = apg[i];
      INDEX ctSteps = 0;
      while (p->re_preVisGroup != nullptr && ctSteps < 4) {
        EXPECT_NE(p->re_preVisGroup, apg[i]);  // never inside a member of its own
        p = p->re_preVisGroup;
        ctSteps++;
      }
      EXPECT_LT(ctSteps, 3);
      EXPECT_TRUE(Domain()->rd_creRootRenderables.IsMember(p));
    }
  }
  for (CTstVisGroup* p : apg) delete p;
  EXPECT_EQ(Domain()->rd_creRootRenderables.Count(), 0);
}

TEST_F(RenDomainTest, BoxCulledAgainstTheFrustum) {
  renSetFrustumPlanes(mthFrustum(-1, 1, 1, -1, 1, 100));
  struct Case {
    Vector3f vCentre;
    FLOAT fHalf;
    SLONG slResult;
  };
  const Case ac[] = {
      {{0, 0, -10}, 0.5f, 1},     // inside all six
      {{0, 0, -1}, 0.5f, 0},      // crosses the near plane only
      {{0, 0, 10}, 0.5f, -1},     // behind the camera
      {{0, 0, -200}, 0.5f, -1},   // past the far plane
      {{50, 0, -10}, 0.5f, -1},   // off to the right
      {{10, 0, -10}, 0.5f, 0},    // on the right plane
  };
  for (const Case& c : ac) {
    SCOPED_TRACE(c.vCentre.z * 1000 + c.vCentre.x);
    const OBox3f box{Matrix34f::Make(Matrix33f::Identity(), c.vCentre), Vector3f{c.fHalf, c.fHalf, c.fHalf}};
    EXPECT_EQ(renIsBoxCulled(box), c.slResult);
  }
}

TEST_F(RenDomainTest, ViewQueryKeepsWhatIsNotOutside) {
  CTstBoxRenderable* preIn = NewBox(At(0, 0, -10));
  CTstBoxRenderable* preBehind = NewBox(At(0, 0, 10));
  CTstBoxRenderable* preHi = NewBox(At(0, 0, -20), 0.5f, ASF_HIGHPRIORITY);
  CDynamicContainer<CRenderable> cre;
  cre.Add(preBehind);  // emptied first
  renGetRenderablesFromView(Matrix34f::Identity(), mthFrustum(-1, 1, 1, -1, 1, 100), cre);
  EXPECT_EQ(cre.Count(), 2);
  EXPECT_TRUE(cre.IsMember(preIn));
  EXPECT_TRUE(cre.IsMember(preHi));
  // Viewed from behind, looking the other way.
  Matrix34f mTurned = Matrix34f::Make(Matrix33f::Diagonal(-1, 1, -1), Vector3f{0, 0, 0});
  renGetRenderablesFromView(mTurned, mthFrustum(-1, 1, 1, -1, 1, 100), cre);
  ASSERT_EQ(cre.Count(), 1);
  EXPECT_EQ(cre[0], preBehind);
  delete preIn;
  delete preBehind;
  delete preHi;
}

TEST_F(RenDomainTest, RayTestSkipsTheAvatarAndAnswersTheNearestHit) {
  CTstShyEntity enAvatar;
  CTstBoxRenderable* preFar = NewBox(At(0, 0, -20));
  CTstBoxRenderable* preNear = NewBox(At(0, 0, -5));
  CTstBoxRenderable* preAvatar = NewBox(At(0, 0, -1));
  preFar->tb_fHitDistance = 20.0f;
  preNear->tb_fHitDistance = 5.0f;
  preAvatar->tb_fHitDistance = 1.0f;
  preAvatar->SetOwner(&enAvatar);
  struct Case {
    BOOL bAvatarSet;
    CRenderable* preHit;
  };
  for (const Case& c : {Case{TRUE, preNear}, Case{FALSE, preAvatar}}) {
    renSetAvatar(c.bAvatarSet ? &enAvatar : nullptr);
    preAvatar->tb_ctRayTests = 0;
    rayInit();
    EXPECT_TRUE(renCheckRay());
    EXPECT_EQ(renGetHitAspect(), c.preHit);
    EXPECT_EQ(preAvatar->tb_ctRayTests, c.bAvatarSet ? 0 : 1);
  }
  renSetAvatar(nullptr);
  rayInit();
  raySetMaxDistance(0.5f);
  EXPECT_FALSE(renCheckRay());
  EXPECT_EQ(renGetHitAspect(), nullptr);
  delete preFar;
  delete preNear;
  delete preAvatar;
}

TEST_F(RenDomainTest, DestroyedWhileAnotherWorldIsCurrentLeavesNoEntry) {
  CTstVisGroup* prg = NewBox<CTstVisGroup>(At(0, 0, 0), 10.0f);
  CTstBoxRenderable* pre = NewBox(At(1, 0, 0));
  CTstPointLight* pls = NewLight(At(0, 0, 0));
  CWorld* pwoOther = wldCreateWorld();
  for (CWorld* pwoCurrent : {pwoOther, static_cast<CWorld*>(nullptr)}) {
    wldSetCurrent(pwoCurrent);
    // Moves while another world is current still reach the own domain.
    MoveTo(pre, At(2, 0, 0));
    EXPECT_EQ(pre->re_preVisGroup, prg);
  }
  wldSetCurrent(pwoOther);
  delete pre;
  delete pls;
  EXPECT_EQ(prg->tg_apreMembers.size(), 0u);
  EXPECT_EQ(Domain()->rd_creRenderables.Count(), 1);
  EXPECT_EQ(Domain()->rd_cliLights.Count(), 0);
  CDynamicContainer<CLightSource> cls;
  Domain()->CollectLightsInBox(cls, Box3f{-50, -50, -50, 50, 50, 50});
  EXPECT_EQ(cls.Count(), 0);
  wldSetCurrent(m_pwo);
  delete prg;
  // The other world's domain was never touched; a world destroyed before its renderables
  // leaves them unregistered, not dangling.
  EXPECT_EQ(pwoOther->wo_prdRendering->rd_creRenderables.Count(), 0);
  wldSetCurrent(pwoOther);
  CTstBoxRenderable* preOrphan = NewBox(At(0, 0, 0));
  CTstPointLight* plsOrphan = NewLight(At(0, 0, 0));
  wldSetCurrent(m_pwo);
  wldDestroyWorld(pwoOther);
  EXPECT_EQ(preOrphan->re_prdDomain, nullptr);
  EXPECT_EQ(plsOrphan->ls_prdDomain, nullptr);
  delete preOrphan;
  delete plsOrphan;
}

TEST_F(RenDomainTest, PlacementsThatAreNotFiniteGetNoEntry) {
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  CTstVisGroup* prg = NewBox<CTstVisGroup>(At(0, 0, 0), 10.0f);
  struct Case {
    QuatVect qv;
    FLOAT fHalf;
  };
  const Case ac[] = {
      {At(fNaN, 0, 0), 0.5f},
      {At(0, fInf, 0), 0.5f},
      {At(0, 0, -fInf), 0.5f},
      {QuatVect{Quaternion4f{fNaN, 0, 0, 1}, Vector3f{0, 0, 0}}, 0.5f},
      {At(0, 0, 0), fInf},
      {At(0, 0, 0), fNaN},
  };
  for (size_t i = 0; i < std::size(ac); i++) {
    SCOPED_TRACE(i);
    CTstBoxRenderable* pre = NewBox(ac[i].qv, ac[i].fHalf);
    CTstPointLight* pls = NewLight(ac[i].qv, ac[i].fHalf);
    EXPECT_EQ(pre->re_iEntry, -1);
    EXPECT_EQ(pre->re_preVisGroup, nullptr);
    EXPECT_FALSE(Domain()->rd_creRootRenderables.IsMember(pre));
    EXPECT_EQ(pls->ls_iEntry, -1);
    CDynamicContainer<CLightSource> cls;
    Domain()->CollectLightsInBox(cls, Box3f{-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f});
    EXPECT_EQ(cls.Count(), 0);
    // A bad group does not take members either.
    CTstVisGroup* prgBad = NewBox<CTstVisGroup>(ac[i].qv, ac[i].fHalf == 0.5f ? 20.0f : ac[i].fHalf);
    CTstBoxRenderable* preInside = NewBox(At(1, 0, 0));
    EXPECT_EQ(preInside->re_preVisGroup, prg);
    // Moving back to a real place gives them their entries.
    MoveTo(pre, At(3, 0, 0));
    MoveTo(pls, At(3, 0, 0));
    if (ac[i].fHalf == 0.5f) {
      EXPECT_NE(pre->re_iEntry, -1);
      EXPECT_EQ(pre->re_preVisGroup, prg);
      EXPECT_NE(pls->ls_iEntry, -1);
    }
    // And leaving for one that is not finite takes them away again.
    MoveTo(pre, At(fNaN, fNaN, fNaN));
    MoveTo(pls, At(fNaN, fNaN, fNaN));
    EXPECT_EQ(pre->re_iEntry, -1);
    EXPECT_EQ(pre->re_preVisGroup, nullptr);
    EXPECT_EQ(pls->ls_iEntry, -1);
    delete preInside;
    delete prgBad;
    delete pre;
    delete pls;
  }
  EXPECT_EQ(prg->tg_apreMembers.size(), 0u);
  rayInit();
  renCheckRay();
  delete prg;
}

TEST_F(RenDomainTest, ResizedGridsKeepEveryRegisteredEntry) {
  CTstBoxRenderable* pre = NewBox(At(5, 0, 5));
  CTstPointLight* pls = NewLight(At(5, 0, 5), 2.0f);
  m_pwo->wo_iGridSubdivision = 6;
  m_pwo->wo_fGridWorldSize = 512.0f;
  m_pwo->InitializeGrids();
  CDynamicContainer<CRenderable> cre;
  Domain()->rd_prgRenderables->GetRenderablesNearBox(cre, Box3f{4, -1, 4, 6, 1, 6});
  EXPECT_TRUE(cre.IsMember(pre));
  CDynamicContainer<CLightSource> cls;
  Domain()->CollectLightsInBox(cls, Box3f{4, -1, 4, 6, 1, 6});
  EXPECT_TRUE(cls.IsMember(pls));
  delete pre;
  delete pls;
}

}  // namespace
}  // namespace rentest
