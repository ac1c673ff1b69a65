// The renderable base: its defaults, flag accessors, collection by owner and visibility, and a
// meta-data copy that registers again.
#include "RendererTestSupport.h"

namespace rentest {
namespace {

// Each test builds its boxes with NewBox and deletes them itself, so the entry and group counts
// checked here depend on nothing left over from earlier steps.
class RenRenderableTest : public CRendererTest {};

TEST_F(RenRenderableTest, BaseDefaultsAndFlagAccessors) {
  CTstBoxRenderable* pre = NewBox(At(0, 0, 0), 0.5f, 0, FALSE);
  // The CRenderable:: qualifier bypasses virtual dispatch, so an override in the test box cannot
  // stand in for the base's own answer.
  EXPECT_STREQ(pre->CRenderable::GetDescription().c_str(), "None");
  EXPECT_EQ(pre->CRenderable::GetBakePriority(), 0);
  EXPECT_EQ(pre->re_iEntry, -1);
  EXPECT_EQ(pre->re_preVisGroup, nullptr);
  EXPECT_EQ(pre->re_fFrozenDistance, 0.0f);
  EXPECT_EQ(pre->CRenderable::mdGetDataType(), CRenderable::md_pdtDataType);

  // Pointers to members let one loop drive every set, clear and query trio against the bit it must
  // own.
  struct Accessor {
    ULONG ulBit;
    void (CRenderable::*pfnSet)();
    void (CRenderable::*pfnClear)();
    ULONG (CRenderable::*pfnQuery)() const;
  };
  const Accessor aa[] = {
      {ASF_INVISIBLE, &CRenderable::Hide, &CRenderable::Unhide, &CRenderable::IsHidden},
      {ASF_INEDITMODE, &CRenderable::GoToEditMode, &CRenderable::ExitEditMode, &CRenderable::IsInEditMode},
      {ASF_DYNAMICSHADOW, &CRenderable::EnableDynamicShadow, &CRenderable::DisableDynamicShadow,
       &CRenderable::HasDynamicShadow},
      {ASF_STATICSHADOW, &CRenderable::EnableStaticShadow, &CRenderable::DisableStaticShadow,
       &CRenderable::HasStaticShadow},
  };
  for (const Accessor& a : aa) {
    SCOPED_TRACE(a.ulBit);
    // Comparing the whole flag word shows that an accessor touches no neighbouring bit. The bit
    // must also start out clear: if it were already set, clearing it could not give back ulBefore.
    const ULONG ulBefore = pre->as_ulFlags;
    (pre->*a.pfnSet)();
    EXPECT_EQ(pre->as_ulFlags, ulBefore | a.ulBit);
    // The query returns the masked bit itself, not 1, so callers may test it for non-zero but not
    // compare it with TRUE.
    EXPECT_EQ((pre->*a.pfnQuery)(), a.ulBit);
    (pre->*a.pfnClear)();
    EXPECT_EQ(pre->as_ulFlags, ulBefore);
    EXPECT_EQ((pre->*a.pfnQuery)(), 0u);
  }
  pre->EnableConditionalVisibility();
  EXPECT_EQ(pre->as_ulFlags & ASF_CONDITIONAL_VISIBILITY, ULONG(ASF_CONDITIONAL_VISIBILITY));
  EXPECT_EQ(pre->IsVisGroup(), 0u);
  delete pre;
}

TEST_F(RenRenderableTest, CollectionByOwnerAvatarAndConditionalVisibility) {
  CTstShyEntity enAvatar, enOther;
  enum Owner { NONE, AVATAR, OTHER };
  struct Case {
    Owner eOwner;
    BOOL bAvatarSet;
    BOOL bConditional;
    BOOL bOwnerShows;
    BOOL bHidden;
    BOOL bCollected;
  };
  const Case ac[] = {
      {NONE, FALSE, FALSE, TRUE, FALSE, TRUE},   {NONE, TRUE, FALSE, TRUE, FALSE, TRUE},
      {AVATAR, TRUE, FALSE, TRUE, FALSE, FALSE}, {OTHER, TRUE, FALSE, TRUE, FALSE, TRUE},
      {AVATAR, FALSE, FALSE, TRUE, FALSE, TRUE},  // no avatar set: nobody is skipped
      {OTHER, FALSE, TRUE, FALSE, FALSE, FALSE}, {OTHER, FALSE, TRUE, TRUE, FALSE, TRUE},
      {NONE, FALSE, TRUE, FALSE, FALSE, TRUE},  // conditional without an owner: no effect
      {NONE, FALSE, FALSE, TRUE, TRUE, FALSE},
  };
  for (size_t i = 0; i < std::size(ac); i++) {
    const Case& c = ac[i];
    SCOPED_TRACE(i);
    // A fresh box per row keeps flags from leaking between rows and starts tb_ctAdded at zero, so
    // a collected row reads exactly 1.
    CTstBoxRenderable* pre = NewBox(At(0, 0, 0));
    pre->SetOwner(c.eOwner == NONE ? nullptr : c.eOwner == AVATAR ? &enAvatar : &enOther);
    renSetAvatar(c.bAvatarSet ? &enAvatar : nullptr);
    // Only enOther's answer varies, as no row combines the avatar as owner with conditional
    // visibility.
    enOther.se_bShow = c.bOwnerShows;
    if (c.bConditional) pre->EnableConditionalVisibility();
    if (c.bHidden) pre->Hide();
    pre->MaybeAddToRendering();
    EXPECT_EQ(pre->tb_ctAdded, c.bCollected ? 1 : 0);
    EXPECT_EQ(pre->IsCollected(), c.bCollected);
    delete pre;
  }
  // enAvatar is a local, so the renderer must not be left pointing at it.
  renSetAvatar(nullptr);
}

TEST_F(RenRenderableTest, MetaDataCopyRegistersAgain) {
  CTstVisGroup* prg = NewBox<CTstVisGroup>(At(0, 0, 0), 10.0f);
  CTstBoxRenderable* pre = NewBox(At(1, 0, 0));
  ASSERT_EQ(pre->re_preVisGroup, prg);
  ASSERT_NE(pre->re_iEntry, -1);
  // Passing the type from mdGetDataType makes the copy a full test box, which the static_cast
  // below relies on.
  CMetaPointer mp = mdCopy(CMetaPointer(pre->mdGetDataType(), pre));
  ASSERT_NE(mp.mp_pObject, nullptr);
  CTstBoxRenderable* preCopy = static_cast<CTstBoxRenderable*>(mp.mp_pObject);
  // Registered by its re-initialisation: its own entry, filed into the group like the original.
  EXPECT_TRUE(preCopy->as_ulFlags & ASF_ADDEDTODOMAIN);
  EXPECT_EQ(preCopy->re_prdDomain, Domain());
  EXPECT_NE(preCopy->re_iEntry, -1);
  // An index merely copied along with the other fields would equal the original's, and both
  // objects would claim one entry.
  EXPECT_NE(preCopy->re_iEntry, pre->re_iEntry);
  EXPECT_EQ(preCopy->re_preVisGroup, prg);
  EXPECT_EQ(prg->tg_apreMembers.size(), 2u);
  // Three entries are the group, the original and the copy. Deleting the copy must drop this to 2
  // and the group's members from 2 to 1.
  EXPECT_EQ(Domain()->rd_creRenderables.Count(), 3);
  delete preCopy;
  EXPECT_EQ(prg->tg_apreMembers.size(), 1u);
  EXPECT_EQ(Domain()->rd_creRenderables.Count(), 2);
  delete pre;
  delete prg;
  EXPECT_EQ(Domain()->rd_creRenderables.Count(), 0);
  EXPECT_EQ(Domain()->rd_creRootRenderables.Count(), 0);
}

}  // namespace
}  // namespace rentest
