// Tests of shader execution: modifications read into the scratch block (by label and kind,
// redirected, through inner levels), the blocks left as they were, the guards for missing
// shaders and blocks, materials pass by pass with the pink fallback, the debug views and the
// wire overlay (through a recording default shader), and the combined state of a material.
#include <stdexcept>

#include "Core/Memory.h"
#include "Core/Profile.h"
#include "ShaTestSupport.h"
#include "graphics/Color.h"
#include "graphics/SimpleShaders.h"

namespace shatest {
namespace {

// Rendering mode, wire overlay, default shader and surface count are globals, so a value left by
// one test would change the draws of the next. SetUp puts the first two at known values, and
// TearDown resets all of them before the base fixture cleans up.
class ShaExecuteTest : public CShaFixture {
 protected:
  // Stays null until InstallDefaultShader runs. It keeps the shader within reach of a test that
  // replaces its execute function.
  CShader* et_pshDefault = nullptr;
  void SetUp() override {
    CShaFixture::SetUp();
    // In mode -1 a material draws its own passes instead of a debug view.
    sha_iRenderingMode = -1;
    sha_bWireOverlay = FALSE;
  }
  void TearDown() override {
    // The default shader came from NewShader, so only the global pointer is cleared here. The
    // argument block was created by InstallDefaultShader itself and is therefore deleted here.
    sha_pshDefaultShader = nullptr;
    shaDeleteObject(sha_pspDefaultShaderArgs);
    sha_pspDefaultShaderArgs = nullptr;
    sha_iRenderingMode = -1;
    sha_bWireOverlay = FALSE;
    // The view tests set this to values such as 9 and -5, which would alter the complexity colours
    // of a later test.
    _sha_ctSurfaces = 1;
    CShaFixture::TearDown();
  }
  // A recording shader as the default shader, with its default arguments.
  CShaderRecorder& InstallDefaultShader() {
    // Shader and arguments are installed as a pair, because a draw that falls back to the default
    // shader runs with sha_pspDefaultShaderArgs and not with the caller's block. The returned
    // recorder lets a test count those draws and read their colours.
    et_pshDefault = NewShader();
    sha_pshDefaultShader = et_pshDefault;
    sha_pspDefaultShaderArgs = shaNewObject<CDefaultShaderArgs>();
    return rshGetRecorder(et_pshDefault);
  }
};

// The block must be a CTestShaderArgs or derive from it, since the result of the cast is
// dereferenced at once. The reference is to the block itself, so writing through it changes the
// shader's scratch or default block.
CTestShaderArgs& TestArgs(CShaderArgs* psa) { return *dynamic_cast<CTestShaderArgs*>(psa); }

// ---- Modifications ----

TEST_F(ShaExecuteTest, WithoutModificationsTheBlockItselfRunsAndNothingIsCopied) {
  CShader* psh = NewTestShader();
  CTestShaderArgs tsa;
  tsa.tsa_savcColor.value = 0xFF00FF00;
  TestArgs(psh->sh_psaScratch).tsa_savcColor.value = 0xABCDEF;  // a marker: no copy is made
  // An arbitrary result, neither 0 nor 1, shows that shaExecuteShader hands back what the execute
  // function returned.
  rshGetRecorder(psh).sr_iResult = 3;
  EXPECT_EQ(shaExecuteShader(psh, &tsa), 3);
  ASSERT_EQ(rshGetRecorder(psh).sr_arrRuns.size(), 1u);
  // Comparing addresses, not values, tells the caller's block from a copy with equal contents.
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns[0].rr_psa, &tsa);
  EXPECT_EQ(TestArgs(psh->sh_psaScratch).tsa_savcColor.value, 0xABCDEFu);
  // A modifier list that is empty makes no difference.
  CShaderModifierList sml;
  // The list is a local that must outlive its place on the stack, so the pop comes before the end
  // of the test.
  shaPushModifiers(&sml);
  shaExecuteShader(psh, &tsa);
  shaPopModifiers();
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns[1].rr_psa, &tsa);
}

TEST_F(ShaExecuteTest, ModifiersOfTheBlockAreSeenInTheScratchBlockAndTheBlockStaysUnchanged) {
  CShader* psh = NewTestShader();
  CTestShaderArgs tsa;
  // The scratch block's own scale is 2, so a 4 seen during the draw can only have been copied from
  // this block.
  tsa.tsa_savfScale.value = 4.0f;
  // Of the five modifiers only this one matches a member by both label and kind. The other four
  // must be passed over without disturbing the members they come near, which the checks on Tint,
  // Scale, Hidden and Plain confirm.
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewFloatModifier("Plain", 9.0f));   // no argument value
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewFloatModifier("Tint", 9.0f));    // a colour: other kind
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewFloatModifier("", 9.0f));        // the unlabelled member
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Nothing", 0x1));  // no such label
  CTestShaderArgs seen;
  rshGetRecorder(psh).sr_fnOnExecute = [&](CShaderArgs* psa) {
    EXPECT_EQ(psa, psh->sh_psaScratch);
    // The values are copied out while the draw is running. Once shaExecuteShader returns, the
    // scratch block holds its own values again and would show nothing of the modification.
    seen = TestArgs(psa);
    // What the execute function runs with is set up for it.
    EXPECT_EQ(gfu_eCurrentSimpleShader, GFU_SHD_POS_TEX);
    EXPECT_EQ(gfu_colCurrentConstant, 0xFFFFFFFFu);
  };
  // A wrong constant colour is planted first, so the white found inside the execute function must
  // have been set by the draw.
  gfu_colCurrentConstant = 0x12;
  shaExecuteShader(psh, &tsa);
  EXPECT_EQ(seen.tsa_savcColor.value, 0xFF0000FFu);
  EXPECT_EQ(seen.tsa_savcTint.value, 0xFF445566u);
  EXPECT_EQ(seen.tsa_savfScale.value, 4.0f);  // the block's own value
  EXPECT_EQ(seen.tsa_savfHidden.value, 7.0f);
  EXPECT_EQ(seen.tsa_fPlain, 5.0f);
  // The block and the shader's scratch block are as before.
  EXPECT_EQ(tsa.tsa_savcColor.value, 0xFF112233u);
  // Both kinds of change are undone in the scratch block: the modified colour, and the scale of 4
  // that was copied in from the caller's block and is 2 again.
  EXPECT_EQ(TestArgs(psh->sh_psaScratch).tsa_savcColor.value, 0xFF112233u);
  EXPECT_EQ(TestArgs(psh->sh_psaScratch).tsa_savfScale.value, 2.0f);
}

TEST_F(ShaExecuteTest, ARedirectionSendsTheEarlierModificationToItsTarget) {
  CShader* psh = NewTestShader();
  CTestShaderArgs tsa;
  // Order in the list matters: the colour comes first and the redirection after it picks it up.
  // Color would have become 0xFF0000FF, but that value goes to Tint and Color stays at 0xFF112233.
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewRedirection("Color", "Tint"));
  CTestShaderArgs seen;
  rshGetRecorder(psh).sr_fnOnExecute = [&](CShaderArgs* psa) { seen = TestArgs(psa); };
  shaExecuteShader(psh, &tsa);
  EXPECT_EQ(seen.tsa_savcTint.value, 0xFF0000FFu);
  EXPECT_EQ(seen.tsa_savcColor.value, 0xFF112233u);  // keeps its own value
  // A redirection without an earlier modification of its source sets its target itself.
  CTestShaderArgs tsa2;
  // Nothing in this list modifies Scale, so there is no value to pass on and the redirection's own
  // colour, 0xFF777777, goes to Tint.
  CTestModifier* ptm = NewRedirection("Scale", "Tint");
  ptm->tm_savcColor.value = 0xFF777777;
  tsa2.sa_smlModifiers.sml_csmModifiers.Add(ptm);
  // The recording function still writes to the same variable, so this draw replaces what the first
  // one left in it.
  shaExecuteShader(psh, &tsa2);
  EXPECT_EQ(seen.tsa_savcTint.value, 0xFF777777u);
}

TEST_F(ShaExecuteTest, InnerLevelsSeeTheOuterModificationsAndInnerDrawsLeaveTheOuterOnes) {
  CShader* pshOuter = NewTestShader();
  // Both shaders take the same class of block, so the caller's Color label finds a member at
  // either level.
  CShader* pshInner = NewShader(&NewTestBlock);
  CShaderModifierList smlCaller;
  // Three sources are in play: this list pushed by the caller, the inner block's own Scale, and
  // the outer block, which has no modifiers. Color should reach both draws and Scale only the
  // inner one.
  smlCaller.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000AA));
  CTestShaderArgs tsaInner;
  tsaInner.sa_smlModifiers.sml_csmModifiers.Add(NewFloatModifier("Scale", 3.0f));
  CTestShaderArgs tsaOuter;
  CTestShaderArgs seenInner, seenOuter;
  rshGetRecorder(pshInner).sr_fnOnExecute = [&](CShaderArgs* psa) { seenInner = TestArgs(psa); };
  rshGetRecorder(pshOuter).sr_fnOnExecute = [&](CShaderArgs* psa) {
    // An execute function that draws another shader on the way.
    shaExecuteShader(pshInner, &tsaInner);
    // Read after the inner draw on purpose. If the inner level stayed on the stack or wrote to the
    // outer scratch block, the outer scale would show up here as 3 instead of 2.
    seenOuter = TestArgs(psa);
  };
  shaPushModifiers(&smlCaller);
  shaExecuteShader(pshOuter, &tsaOuter);
  shaPopModifiers();
  EXPECT_EQ(seenInner.tsa_savcColor.value, 0xFF0000AAu);
  EXPECT_EQ(seenInner.tsa_savfScale.value, 3.0f);
  EXPECT_EQ(seenOuter.tsa_savcColor.value, 0xFF0000AAu);
  EXPECT_EQ(seenOuter.tsa_savfScale.value, 2.0f);
  // With the stack empty again, the block itself runs.
  shaExecuteShader(pshOuter, &tsaOuter);
  // The earlier draw of the same block ran on the scratch copy because the caller's list was on
  // the stack. Running on the block's own address shows that both levels are gone.
  EXPECT_EQ(rshGetRecorder(pshOuter).sr_arrRuns.back().rr_psa, &tsaOuter);
}

TEST_F(ShaExecuteTest, TheBaseClassesMembersAreReadToo) {
  // The function given to NewShader makes the shader's blocks, so its scratch block is of the
  // derived class and can take the members of both classes.
  CShader* psh = NewShader([]() -> CShaderArgs* { return shaNewObject<CTestDerivedArgs>(); });
  CTestDerivedArgs tda;
  // Count belongs to the derived class and Tint to its base. Finding 6 and the modified tint
  // together shows that one draw handles both parts of the block.
  tda.tda_savslCount.value = 6;
  tda.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Tint", 0xFF010203));
  CTestDerivedArgs seen;
  rshGetRecorder(psh).sr_fnOnExecute = [&](CShaderArgs* psa) {
    seen = *dynamic_cast<CTestDerivedArgs*>(psa);
  };
  shaExecuteShader(psh, &tda);
  EXPECT_EQ(seen.tsa_savcTint.value, 0xFF010203u);
  EXPECT_EQ(seen.tda_savslCount.value, 6);
}

TEST_F(ShaExecuteTest, ABlockOfAnotherClassGivesWayToTheShadersDefaultsWhenModified) {
  CShader* psh = NewShader();  // expects CDefaultShaderArgs
  // A reference into the shader's own default block, so the fill set next is what a scratch block
  // started from the defaults must show.
  CDefaultShaderArgs& dsaDefault = *dynamic_cast<CDefaultShaderArgs*>(psh->sh_psaDefault);
  dsaDefault.dsa_savcFill.value = 0xFF123456;
  CTestShaderArgs tsa;
  // Without modifications the given block runs, whatever its class.
  shaExecuteShader(psh, &tsa);
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns.back().rr_psa, &tsa);
  // With one, the caller's values are dropped: the scratch block starts from the defaults.
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
  shaExecuteShader(psh, &tsa);
  // Taken after the second draw, because each run adds an entry and the last one is wanted.
  const CRecordedRun& rr = rshGetRecorder(psh).sr_arrRuns.back();
  EXPECT_EQ(rr.rr_psa, psh->sh_psaScratch);
  EXPECT_EQ(rr.rr_colFill, 0xFF123456u);
}

TEST_F(ShaExecuteTest, MissingShadersFunctionsAndBlocksDrawNothing) {
  // No shader and no default shader.
  EXPECT_EQ(shaExecuteShader(nullptr, nullptr), 0);
  // An existing block does not make up for a missing shader: the result is 0 with and without one.
  CDefaultShaderArgs dsa;
  EXPECT_EQ(shaExecuteShader(nullptr, &dsa), 0);
  // A shader that was never started.
  CShader* pshUnstarted = rshNewRecordingShader();
  // This shader is made directly rather than by NewShader, so it is entered in the fixture's list
  // by hand.
  sf_apsh.push_back(pshUnstarted);
  EXPECT_EQ(shaExecuteShader(pshUnstarted, &dsa), 0);
  EXPECT_TRUE(rshGetRecorder(pshUnstarted).sr_arrRuns.empty());
  // A shader given no block runs with its defaults; without defaults it cannot draw.
  CShader* psh = NewShader();
  shaExecuteShader(psh, nullptr);
  ASSERT_EQ(rshGetRecorder(psh).sr_arrRuns.size(), 1u);
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns[0].rr_psa, psh->sh_psaDefault);
  // The test holds no other copy of this address, so it is kept here and given back to the shader
  // right after the draw that has to do without it.
  CShaderArgs* psaDefault = psh->sh_psaDefault;
  psh->sh_psaDefault = nullptr;
  EXPECT_EQ(shaExecuteShader(psh, nullptr), 0);
  psh->sh_psaDefault = psaDefault;
  // Still one run, the one with the defaults: the draw without a block returned 0 before reaching
  // the execute function.
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns.size(), 1u);
  // The state query of no shader leaves the state alone.
  CShaderState ss;
  // A marker in the output structure. If the query reset or filled the state, the 77 would be
  // gone.
  ss.ss_ctMaxBones = 77;
  shaGetShaderState(nullptr, &dsa, &ss);
  EXPECT_EQ(ss.ss_ctMaxBones, 77);
}

TEST_F(ShaExecuteTest, TheForcedShaderReplacesTheGivenOneAndNoShaderMeansTheDefault) {
  CShaderRecorder& recDefault = InstallDefaultShader();
  CShader* psh = NewShader();
  CShader* pshForced = NewShader();
  CDefaultShaderArgs dsa, dsaForced;
  shaExecuteShader(nullptr, &dsa);
  ASSERT_EQ(recDefault.sr_arrRuns.size(), 1u);
  // The caller passed dsa, yet the default arguments ran: the fallback replaces the shader and its
  // block together.
  EXPECT_EQ(recDefault.sr_arrRuns[0].rr_psa, sha_pspDefaultShaderArgs);
  // Forcing is global and lasts until it is lifted with two nulls. Until then it takes in a given
  // shader and a null one alike, hence the two runs counted for pshForced and none for psh.
  shaForceShader(pshForced, &dsaForced);
  shaExecuteShader(psh, &dsa);
  shaExecuteShader(nullptr, nullptr);
  EXPECT_TRUE(rshGetRecorder(psh).sr_arrRuns.empty());
  ASSERT_EQ(rshGetRecorder(pshForced).sr_arrRuns.size(), 2u);
  EXPECT_EQ(rshGetRecorder(pshForced).sr_arrRuns[0].rr_psa, &dsaForced);
  shaForceShader(nullptr, nullptr);
  shaExecuteShader(psh, &dsa);
  // The first run of psh in this test, which shows that lifting the forced shader brings the given
  // one back.
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns.size(), 1u);
}

TEST_F(ShaExecuteTest, AnExecuteFunctionThatThrowsLeavesTheStackAndTheScratchBlockAsTheyWere) {
  CShader* psh = NewTestShader();
  CTestShaderArgs tsa;
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
  // The exception leaves from inside the draw, when the modifier level is pushed and the scratch
  // block already holds the modified colour, so both have to be undone while it passes through.
  rshGetRecorder(psh).sr_fnOnExecute = [](CShaderArgs*) { throw std::runtime_error("draw failed"); };
  EXPECT_THROW(shaExecuteShader(psh, &tsa), std::runtime_error);
  EXPECT_EQ(TestArgs(psh->sh_psaScratch).tsa_savcColor.value, 0xFF112233u);
  // Without this the next draw would throw as well and could not show the state of the stack.
  rshGetRecorder(psh).sr_fnOnExecute = nullptr;
  CTestShaderArgs tsaPlain;
  shaExecuteShader(psh, &tsaPlain);
  // A level left on the stack would still modify Color, and the draw would then run on the scratch
  // block instead of this one.
  EXPECT_EQ(rshGetRecorder(psh).sr_arrRuns.back().rr_psa, &tsaPlain);  // no level left behind
}

TEST_F(ShaExecuteTest, TheProfilerSamplesPreparationAndExecution) {
  CShader* psh = NewShader();
  CDefaultShaderArgs dsa;
  // Switched on for this one draw only and off again before the checks, as the flag is global.
  prf_bShowProfiler = TRUE;
  shaExecuteShader(psh, &dsa);
  prf_bShowProfiler = FALSE;
  // The names are gathered from the direct children of the global node and searched, so neither
  // their order nor other samples affect the result.
  std::vector<std::string> astrNames;
  for (const CProfileNode* pn : prf_pnGlobal.pn_apnChildren) astrNames.push_back(pn->pn_strName.c_str());
  EXPECT_NE(std::find(astrNames.begin(), astrNames.end(), "PrepareShaderParams()"), astrNames.end());
  EXPECT_NE(std::find(astrNames.begin(), astrNames.end(), "ExecShader()"), astrNames.end());
}

TEST_F(ShaExecuteTest, ADrawWithoutModifiersAllocatesNothing) {
  InstallDefaultShader();
  CShader* psh = NewShader();
  // An execute function that only draws, on the do-nothing back-end: the recorders would
  // allocate for their own records.
  auto pfnDraw = [](CShaderArgs*) -> INDEX {
    shaRender();
    // A result of 0 would mean that the pass could not draw and would bring in the pink fallback.
    // With 1 the material takes its ordinary path.
    return 1;
  };
  // Replaces the recorder's execute function on both shaders, as the default one is drawn in the
  // loop too.
  psh->sh_pfnExecute = pfnDraw;
  et_pshDefault->sh_pfnExecute = pfnDraw;
  CDefaultShaderArgs dsa;
  // One pass has its own block and the other none, so both ways of finding the arguments are
  // measured. The first gets a clone because dsa is a local of the test.
  Ptr<CShaderPreset> pmtr = NewMaterial({{psh, static_cast<CShaderArgs*>(dsa.Clone())}, {psh, nullptr}});
  // Twelve floats make four positions of three floats: 48 bytes in all and 12 for each position,
  // the two numbers handed to shaSetChannel.
  static const FLOAT _af[12] = {};
  // One draw before the counter is read, so storage that is set up once and then kept does not
  // count.
  shaExecutePreset(pmtr);
  const SQUAD ctBefore = memGetAllocationCount();
  // Each round goes through the material, a shader with its block, the default shader and the
  // state query. A single allocation in any round makes the difference non-zero.
  for (INDEX i = 0; i < 8; i++) {
    shaResetChannels();
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(_af), 48, 12, IDENT{});
    shaSetPrimitive(GFX_TRIANGLES, 1);
    shaExecutePreset(pmtr);
    shaExecuteShader(psh, &dsa);
    shaExecuteShader(nullptr, nullptr);
    CShaderState ss;
    shaGetShaderState(psh, &dsa, &ss);
  }
  EXPECT_EQ(memGetAllocationCount() - ctBefore, 0);
}

TEST_F(ShaExecuteTest, RepeatedModifiedDrawsReuseTheStacksStorage) {
  CShader* psh = NewTestShader();
  // Returns 1 only if it sees the modified colour, so the draws are shown to be modified without a
  // recorder, whose records would allocate.
  psh->sh_pfnExecute = [](CShaderArgs* psa) -> INDEX {
    return TestArgsOf(psa).tsa_savcColor.value == 0xFF0000FF ? 1 : 0;
  };
  CTestShaderArgs tsa;
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewFloatModifier("Scale", 3.0f));
  CShaderModifierList smlOuter;
  smlOuter.sml_csmModifiers.Add(NewColorModifier("Tint", 0xFF00FF00));
  // Two levels are active in each draw: the outer list pushed here and the block's own modifiers,
  // pushed by shaExecuteShader.
  auto Draw = [&] {
    shaPushModifiers(&smlOuter);
    EXPECT_EQ(shaExecuteShader(psh, &tsa), 1);
    shaPopModifiers();
  };
  // The first draw may grow the stack's storage. The eight that follow have to manage with what it
  // left.
  Draw();
  const SQUAD ctBefore = memGetAllocationCount();
  for (INDEX i = 0; i < 8; i++) Draw();
  EXPECT_EQ(memGetAllocationCount() - ctBefore, 0);
}

// ---- Materials ----

TEST_F(ShaExecuteTest, APassThatCannotDrawIsDrawnPink) {
  CShaderRecorder& recDefault = InstallDefaultShader();
  struct Case {
    BOOL bOpaque;
    COLOR colFill;
  } aCases[] = {{TRUE, 0xFFFF7FFF}, {FALSE, 0x80FF7FFF}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.bOpaque);
    // The default shader is shared by both cases, so the runs of the first would be counted again
    // in the second.
    recDefault.sr_arrRuns.clear();
    CShader* pshFailing = NewShader();
    // A result of 0 is what triggers the fallback. The state set next decides its alpha: 0xFF for
    // an opaque pass and 0x80 for one that is not, with the same pink in both.
    rshGetRecorder(pshFailing).sr_iResult = 0;
    rshGetRecorder(pshFailing).sr_ssState.ss_bOpaque = c.bOpaque;
    CShader* pshGood = NewShader();
    rshGetRecorder(pshGood).sr_iResult = -1;  // drew nothing on purpose: no fallback
    Ptr<CShaderPreset> pmtr = NewMaterial({{pshFailing, nullptr}, {pshGood, nullptr}});
    // Both passes count as drawn: the failing one through its pink replacement, and the one that
    // returned -1.
    EXPECT_EQ(shaExecutePreset(pmtr), 2);
    ASSERT_EQ(recDefault.sr_arrRuns.size(), 1u);
    EXPECT_EQ(recDefault.sr_arrRuns[0].rr_colFill, c.colFill);
    EXPECT_EQ(recDefault.sr_arrRuns[0].rr_colWire, 0u);
    EXPECT_EQ(rshGetRecorder(pshGood).sr_arrRuns.size(), 1u);
  }
}

TEST_F(ShaExecuteTest, NoMaterialNoPassesOrAForcedShaderDrawTheDefaultOnceWithTheMaterialReplaced) {
  CShaderRecorder& recDefault = InstallDefaultShader();
  CShader* psh = NewShader();
  Ptr<CShaderPreset> pmtrEmpty = NewMaterial({});
  Ptr<CShaderPreset> pmtr = NewMaterial({{psh, nullptr}, {psh, nullptr}});
  EXPECT_EQ(shaExecutePreset(nullptr), 1);
  EXPECT_EQ(shaExecutePreset(pmtrEmpty), 1);
  ASSERT_EQ(recDefault.sr_arrRuns.size(), 2u);
  EXPECT_EQ(recDefault.sr_arrRuns[0].rr_pmtrOriginal, nullptr);
  // While a replacement is drawn, the material that was asked for can still be looked up. The
  // empty material is reported as itself, and the draw without a material reports null.
  EXPECT_EQ(recDefault.sr_arrRuns[1].rr_pmtrOriginal, pmtrEmpty.Get());
  EXPECT_EQ(recDefault.sr_arrRuns[1].rr_psa, sha_pspDefaultShaderArgs);
  CShader* pshForced = NewShader();
  CDefaultShaderArgs dsaForced;
  shaForceShader(pshForced, &dsaForced);
  // The material has two passes, but the forced shader stands in for the material as a whole and
  // is drawn once.
  EXPECT_EQ(shaExecutePreset(pmtr), 1);
  shaForceShader(nullptr, nullptr);
  ASSERT_EQ(rshGetRecorder(pshForced).sr_arrRuns.size(), 1u);
  EXPECT_EQ(rshGetRecorder(pshForced).sr_arrRuns[0].rr_pmtrOriginal, pmtr.Get());
  EXPECT_TRUE(rshGetRecorder(psh).sr_arrRuns.empty());
  // The original material is known only during the replacement draw and is null again afterwards.
  EXPECT_EQ(shaGetOriginalMaterial(), nullptr);
}

// The colours and lighting flag that one draw through the default shader must record. A view that
// draws several times has one entry per draw, in drawing order.
struct CViewDraw {
  COLOR colFill, colWire, colBackFill, colBackWire;
  BOOL bFullBright;
};

TEST_F(ShaExecuteTest, DebugViewsDrawTheirColoursThroughTheDefaultShader) {
  CShaderRecorder& recDefault = InstallDefaultShader();
  CShader* pshSingle = NewShader();
  // Only the first pass is single-sided. In the overdraw view it must therefore record a back fill
  // of 0x10FFFF7F, while the second pass records 0 there.
  rshGetRecorder(pshSingle).sr_ssState.ss_bSingleSided = TRUE;
  CShader* pshDouble = NewShader();
  Ptr<CShaderPreset> pmtr = NewMaterial({{pshSingle, nullptr}, {pshDouble, nullptr}});
  // The density view takes hue 128 for 1024 primitives and hue 0 for 100 or none. Fill and wire
  // share the hue and differ in which of saturation and value is 191. The alpha is set separately
  // to make them opaque.
  const COLOR colDenseFill = colFromHSV(128, 255, 191) | 0xFF000000;
  const COLOR colDenseWire = colFromHSV(128, 191, 255) | 0xFF000000;
  const COLOR colSparseFill = colFromHSV(0, 255, 191) | 0xFF000000;
  const COLOR colSparseWire = colFromHSV(0, 191, 255) | 0xFF000000;
  struct Case {
    const char* strName;
    INDEX iMode;
    INDEX ctPrimitives;
    INDEX ctSurfaces;
    // The number of draws that shaExecutePreset reports, whether they came from a view or from the
    // material's own passes.
    INDEX iResult;
    std::vector<CViewDraw> avd;
    // Runs of the material's own two shaders. They stay at 0 while a view replaces the passes, and
    // reach 2 in modes 8 and 1000, which are no views.
    INDEX ctPassRuns;
  } aCases[] = {
      {"0: nothing", 0, 10, 1, 0, {}, 0},
      {"1: wireframe", 1, 10, 1, 1, {{0, 0xFFFFFFFF, 0, 0xFF9F9F9F, TRUE}}, 0},
      {"2: flat grey", 2, 10, 1, 1, {{0xFF9F9F9F, 0, 0, 0, TRUE}}, 0},
      {"3: lighting", 3, 10, 1, 1, {{0xFFFFFFFF, 0, 0, 0, FALSE}}, 0},
      {"4: overdraw, back faces of single-sided passes",
       4,
       10,
       1,
       2,
       {{0x10FFFFFF, 0, 0x10FFFF7F, 0, TRUE}, {0x10FFFFFF, 0, 0, 0, TRUE}},
       0},
      {"5: dense", 5, 1024, 1, 1, {{colDenseFill, colDenseWire, colDenseFill, colDenseWire, TRUE}}, 0},
      {"5: sparse", 5, 100, 1, 1, {{colSparseFill, colSparseWire, colSparseFill, colSparseWire, TRUE}}, 0},
      {"5: no primitives",
       5,
       0,
       1,
       1,
       {{colSparseFill, colSparseWire, colSparseFill, colSparseWire, TRUE}},
       0},
      // The wire colour is the whole colour word shifted: 0x7F7F00 >> 1.
      {"6: two passes", 6, 10, 1, 1, {{0xFF7F7F00, 0xFF3FBF80, 0, 0, TRUE}}, 0},
      {"7: complexity", 7, 10, 1, 1, {{0xFF00FF00, 0, 0, 0, TRUE}}, 0},
      {"7: many surfaces", 7, 10, 9, 1, {{0xFFFF0000, 0, 0, 0, TRUE}}, 0},
      {"8: every pass as it is", 8, 10, 1, 2, {}, 2},
      {"1000: every pass as it is", 1000, 10, 1, 2, {}, 2},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    // All three recorders live through the whole table, so each case starts by emptying them.
    recDefault.sr_arrRuns.clear();
    rshGetRecorder(pshSingle).sr_arrRuns.clear();
    rshGetRecorder(pshDouble).sr_arrRuns.clear();
    sha_iRenderingMode = c.iMode;
    _sha_ctSurfaces = c.ctSurfaces;
    // The density view reads the primitive count from this global setting, which has to be in
    // place before the material is drawn.
    shaSetPrimitive(GFX_TRIANGLES, c.ctPrimitives);
    EXPECT_EQ(shaExecutePreset(pmtr), c.iResult);
    // Has to stop the test on a mismatch, because the loop below indexes the recorded runs by the
    // expected number.
    ASSERT_EQ(recDefault.sr_arrRuns.size(), c.avd.size());
    for (size_t i = 0; i < c.avd.size(); i++) {
      const CRecordedRun& rr = recDefault.sr_arrRuns[i];
      EXPECT_EQ(rr.rr_colFill, c.avd[i].colFill) << i;
      EXPECT_EQ(rr.rr_colWire, c.avd[i].colWire) << i;
      EXPECT_EQ(rr.rr_colBackFill, c.avd[i].colBackFill) << i;
      EXPECT_EQ(rr.rr_colBackWire, c.avd[i].colBackWire) << i;
      EXPECT_EQ(rr.rr_bFullBright, c.avd[i].bFullBright) << i;
    }
    EXPECT_EQ(
        INDEX(rshGetRecorder(pshSingle).sr_arrRuns.size() + rshGetRecorder(pshDouble).sr_arrRuns.size()),
        c.ctPassRuns);
  }
}

TEST_F(ShaExecuteTest, PassCountAndComplexityViewsByTheNumberOfPasses) {
  CShaderRecorder& recDefault = InstallDefaultShader();
  CShader* psh = NewShader();
  // In mode 6 the wire colour is the fill shifted right by one as a whole: 0xFF0000 becomes
  // 0x7F8000, the lowest bit of red landing in green. Three and five passes give the same red. In
  // mode 7 a surface count of -5 gives the colour of a count of 1.
  struct Case {
    INDEX iMode, ctPasses, ctSurfaces;
    COLOR colFill, colWire;
  } aCases[] = {
      {6, 1, 1, 0xFF007F00, 0xFF003F80}, {6, 3, 1, 0xFFFF0000, 0xFF7F8000}, {6, 5, 1, 0xFFFF0000, 0xFF7F8000},
      {7, 1, 1, 0xFF00FFFF, 0},          {7, 3, 1, 0xFFFFFF00, 0},          {7, 4, 1, 0xFFFF9F5F, 0},
      {7, 4, 1, 0xFFFF9F5F, 0},          {7, 5, 1, 0xFFFF00FF, 0},          {7, 1, -5, 0xFF00FFFF, 0},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.iMode << " " << c.ctPasses << " " << c.ctSurfaces);
    recDefault.sr_arrRuns.clear();
    // The same shader is repeated, since these views go by the number of passes and not by what is
    // in them.
    Ptr<CShaderPreset> pmtr =
        NewMaterial(std::vector<std::pair<CShader*, CShaderArgs*>>(size_t(c.ctPasses), {psh, nullptr}));
    sha_iRenderingMode = c.iMode;
    _sha_ctSurfaces = c.ctSurfaces;
    EXPECT_EQ(shaExecutePreset(pmtr), 1);
    ASSERT_EQ(recDefault.sr_arrRuns.size(), 1u);
    EXPECT_EQ(recDefault.sr_arrRuns[0].rr_colFill, c.colFill);
    EXPECT_EQ(recDefault.sr_arrRuns[0].rr_colWire, c.colWire);
  }
}

TEST_F(ShaExecuteTest, TheWireOverlayDrawsOnceMoreInLightGrey) {
  CShaderRecorder& recDefault = InstallDefaultShader();
  CShader* psh = NewShader();
  Ptr<CShaderPreset> pmtr = NewMaterial({{psh, nullptr}, {psh, nullptr}});
  StartDisplayMode();
  sha_bWireOverlay = TRUE;
  // The overlay adds one draw to the result of the mode: 2 + 1 for the two passes, 1 + 1 for flat
  // grey and 0 + 1 for the mode that draws nothing. Wireframe stays at 1.
  struct Case {
    INDEX iMode;
    INDEX iResult;
    size_t ctDefaultRuns;
    COLOR colLastBackWire;
    BOOL bOffset;
  } aCases[] = {
      {-1, 3, 1, 0, TRUE},           // every pass, then the overlay
      {2, 2, 2, 0, TRUE},            // flat grey, then the overlay
      {1, 1, 1, 0xFF9F9F9F, FALSE},  // the wireframe view has no overlay
      {0, 1, 1, 0, TRUE},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.iMode);
    recDefault.sr_arrRuns.clear();
    // Only the offset calls of this case may be compared, so those of the previous one are
    // dropped.
    rgfxClearCalls();
    sha_iRenderingMode = c.iMode;
    EXPECT_EQ(shaExecutePreset(pmtr), c.iResult);
    ASSERT_EQ(recDefault.sr_arrRuns.size(), c.ctDefaultRuns);
    // The overlay comes after everything else, so the last run is the one to examine. In wireframe
    // mode it is the view itself.
    const CRecordedRun& rr = recDefault.sr_arrRuns.back();
    if (c.bOffset) {
      EXPECT_EQ(rr.rr_colWire, 0xFFDFDFDFu);
      EXPECT_EQ(rr.rr_colFill, 0u);
      EXPECT_EQ(rr.rr_colBackFill, 0u);
      // The offset is set for the overlay and put back to zero after it, since it would otherwise
      // stay in force for later draws.
      EXPECT_EQ(rgfxCallTexts({"_gfxPolygonOffset"}),
                (std::vector<std::string>{"_gfxPolygonOffset(1, 0)", "_gfxPolygonOffset(0, 0)"}));
    } else {
      EXPECT_TRUE(rgfxCallTexts({"_gfxPolygonOffset"}).empty());
    }
    EXPECT_EQ(rr.rr_colBackWire, c.colLastBackWire);
  }
}

// ---- State ----

TEST_F(ShaExecuteTest, TheStateOfAShaderIsAskedWithTheModifiedArguments) {
  CShader* psh = NewTestShader();
  // Writes the scale it is given into the state, so the alpha reference tells which block,
  // modified or not, the query was made with.
  psh->sh_pfnGetState = [](CShaderArgs* psa, CShaderState* pss) {
    pss->ss_fAlphaRef = FLOAT(TestArgs(psa).tsa_savfScale.value);
  };
  CTestShaderArgs tsa;
  CShaderState ss;
  shaGetShaderState(psh, &tsa, &ss);
  EXPECT_EQ(ss.ss_fAlphaRef, 2.0f);
  // The stack as the caller left it is used; nothing is pushed for the block's own modifiers.
  CShaderModifierList sml;
  sml.sml_csmModifiers.Add(NewFloatModifier("Scale", 0.25f));
  shaPushModifiers(&sml);
  shaGetShaderState(psh, &tsa, &ss);
  shaPopModifiers();
  EXPECT_EQ(ss.ss_fAlphaRef, 0.25f);
  // As with a draw, the scale of 0.25 was only lent to the scratch block, which holds its own 2
  // again.
  EXPECT_EQ(TestArgs(psh->sh_psaScratch).tsa_savfScale.value, 2.0f);
  tsa.sa_smlModifiers.sml_csmModifiers.Add(NewFloatModifier("Scale", 0.5f));
  shaGetShaderState(psh, &tsa, &ss);
  // The block now carries a modifier for 0.5, but a state query does not push it. With the stack
  // empty the plain scale of 2 is reported.
  EXPECT_EQ(ss.ss_fAlphaRef, 2.0f);
}

// The state one pass reports. The defaults suit the cases that are not about light, sides or
// bones.
struct CPass {
  BOOL bOpaque;
  FLOAT fAlphaRef;
  GfxComp eDepth;
  GfuBlendType eBlend;
  INDEX iTexture;  // 0 none, 1 or 2
  BOOL bFullBright = TRUE;
  BOOL bSingleSided = FALSE;
  // Cases that leave this at 999 expect a combined count of 0, while 60 and 30 combine to 30.
  INDEX ctMaxBones = 999;
};

TEST_F(ShaExecuteTest, MaterialStateCombinesThePasses) {
  // Held across all cases so that the texture pointers in the states stay valid. Index 0 is the
  // null entry for no texture.
  Ptr<CTexture> aptex[3] = {nullptr, shaNewObject<CStaticTexture>(), shaNewObject<CStaticTexture>()};
  // An opaque pass makes the whole opaque, and a later translucent one undoes that unless its
  // depth test is GFX_EQUAL, which only covers what is already there. The first alpha test is
  // kept: 0.5, then 0.25, gives 0.5. An opaque result without an alpha test names no texture. One
  // pass that is not full bright, or one that is single-sided, settles that flag for the material.
  struct Case {
    const char* strName;
    std::vector<CPass> apass;
    BOOL bOpaque;
    FLOAT fAlphaRef;
    GfuBlendType eBlend;
    INDEX iTexture;
    INDEX ctMaxBones;
    BOOL bFullBright;
    BOOL bSingleSided;
  } aCases[] = {
      {"alpha-tested, then a translucent pass laid over it",
       {{TRUE, 0.5f, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 1}, {FALSE, 0, GFX_EQUAL, GFU_BT_ADD, 2}},
       TRUE,
       0.5f,
       GFU_BT_OPAQUE,
       1,
       0,
       TRUE,
       FALSE},
      {"one opaque pass",
       {{TRUE, 0, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 1}},
       TRUE,
       0,
       GFU_BT_OPAQUE,
       0,
       0,
       TRUE,
       FALSE},
      {"one translucent pass",
       {{FALSE, 0, GFX_LESS_EQUAL, GFU_BT_TRANSLUCENT, 2}},
       FALSE,
       0,
       GFU_BT_TRANSLUCENT,
       2,
       0,
       TRUE,
       FALSE},
      {"translucent, then opaque",
       {{FALSE, 0, GFX_LESS_EQUAL, GFU_BT_ADD, 2}, {TRUE, 0, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 1}},
       TRUE,
       0,
       GFU_BT_OPAQUE,
       0,
       0,
       TRUE,
       FALSE},
      {"opaque laid over nothing",
       {{TRUE, 0, GFX_EQUAL, GFU_BT_OPAQUE, 1}},
       TRUE,
       0,
       GFU_BT_OPAQUE,
       0,
       0,
       TRUE,
       FALSE},
      {"two alpha tests keep the first",
       {{TRUE, 0.5f, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 1}, {TRUE, 0.25f, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 2}},
       TRUE,
       0.5f,
       GFU_BT_OPAQUE,
       1,
       0,
       TRUE,
       FALSE},
      {"alpha-tested, then translucent",
       {{TRUE, 0.5f, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 1}, {FALSE, 0, GFX_LESS_EQUAL, GFU_BT_ADD, 2}},
       FALSE,
       0.5f,
       GFU_BT_ADD,
       2,
       0,
       TRUE,
       FALSE},
      {"bones, light and sides",
       {{TRUE, 0, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 0, TRUE, FALSE, 60},
        {TRUE, 0, GFX_LESS_EQUAL, GFU_BT_OPAQUE, 0, FALSE, TRUE, 30}},
       TRUE,
       0,
       GFU_BT_OPAQUE,
       0,
       30,
       FALSE,
       TRUE},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    std::vector<std::pair<CShader*, CShaderArgs*>> aPasses;
    for (const CPass& p : c.apass) {
      CShader* psh = NewShader();
      CShaderState& ss = rshGetRecorder(psh).sr_ssState;
      ss.ss_bOpaque = p.bOpaque;
      ss.ss_fAlphaRef = p.fAlphaRef;
      ss.ss_eDepthFunc = p.eDepth;
      ss.ss_eBlendType = p.eBlend;
      ss.ss_ptoAlphaTexture = aptex[p.iTexture];
      // Map and scale are set apart from their neutral values only together with a texture, so the
      // checks can tell whether all three were taken from the same pass.
      ss.ss_idUVMap = p.iTexture != 0 ? strConvertStringToID("UV") : IDENT{};
      ss.ss_fUScale = p.iTexture != 0 ? 4.0f : 1.0f;
      ss.ss_bFullBright = p.bFullBright;
      ss.ss_bSingleSided = p.bSingleSided;
      ss.ss_ctMaxBones = p.ctMaxBones;
      aPasses.push_back({psh, nullptr});
    }
    Ptr<CShaderPreset> pmtr = NewMaterial(aPasses);
    CShaderState ss;
    shaGetPresetState(pmtr, &ss);
    EXPECT_EQ(ss.ss_bOpaque, c.bOpaque);
    EXPECT_EQ(ss.ss_fAlphaRef, c.fAlphaRef);
    EXPECT_EQ(ss.ss_eBlendType, c.eBlend);
    EXPECT_EQ(ss.ss_ptoAlphaTexture, aptex[c.iTexture].Get());
    EXPECT_EQ(ss.ss_idUVMap.IsValid(), c.iTexture != 0);
    EXPECT_EQ(ss.ss_fUScale, c.iTexture != 0 ? 4.0f : 1.0f);
    EXPECT_EQ(ss.ss_ctMaxBones, c.ctMaxBones);
    EXPECT_EQ(ss.ss_bFullBright, c.bFullBright);
    EXPECT_EQ(ss.ss_bSingleSided, c.bSingleSided);
    // Expected in every case, even where the only pass uses GFX_EQUAL: the combined depth test is
    // that of the material as a whole.
    EXPECT_EQ(ss.ss_eDepthFunc, GFX_LESS_EQUAL);
    // Done while pmtr is still alive. It goes out of scope at the end of this round and takes the
    // shaders with it, so their entries must also leave the fixture's list by then.
    for (auto& pass : aPasses) rshReleaseBlocks(pass.first);
    // Their shaders go with the material; the fixture's list no longer needs them.
    for (auto& pass : aPasses) sf_apsh.erase(std::find(sf_apsh.begin(), sf_apsh.end(), pass.first));
  }
  // No material, or one without passes, leaves the state alone.
  CShaderState ss;
  // A marker that has to survive both calls, the one without a material and the one with no
  // passes.
  ss.ss_ctMaxBones = 5;
  shaGetPresetState(nullptr, &ss);
  Ptr<CShaderPreset> pmtrEmpty = NewMaterial({});
  shaGetPresetState(pmtrEmpty, &ss);
  EXPECT_EQ(ss.ss_ctMaxBones, 5);
}

}  // namespace
}  // namespace shatest
