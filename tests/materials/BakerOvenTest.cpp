// The texture oven as a model bake and a draw use it: which textures it bakes into and how it
// prepares them, bakes into a new picture or in place into the resident copy (with its mip
// levels following), the refused cube map, copies and clones that never share a baker, and the
// texture and UV map it puts in place of two shader arguments while a model is drawn.
#include <vector>

#include "TexTestSupport.h"
#include "materials/Bakers.h"
#include "materials/BakersOven.h"
#include "materials/ShadingState.h"

namespace textest {
namespace {

// A texture class derived from the static one: not baked into.
class CTestDerivedTexture : public CStaticTexture {
  // The class adds no member or override of its own, so in the tests it differs from its base by
  // type alone.
  MD_DECLARE_CLASS(CTestDerivedTexture)
};

// A block with a declared texture and UV map, as a game's shader declares them.
class CTestOvenArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CTestOvenArgs)
 public:
  CShaderArgValTexture toa_savtTexture;
  CShaderArgValUVMap toa_savuvMap;
  // The dynamic_cast gives null for a block of another class and for a null pointer; the copy then
  // leaves both values as they are.
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestOvenArgs*>(pobj)) {
      toa_savtTexture.value = p->toa_savtTexture.value;
      toa_savuvMap.value = p->toa_savuvMap.value;
    }
  }
  // The new block belongs to the caller and is made with shaNewObject, as are the blocks that the
  // draw test frees with shaDeleteObject.
  CObject* Clone() const override {
    CTestOvenArgs* p = shaNewObject<CTestOvenArgs>();
    p->Copy(this);
    return p;
  }
};

// SetUp calls this before each test, but the declarations are to run once per process, hence the
// static flag.
void DeclareOvenTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareShader();
  mdDeclareTextureBaker();
  mdDeclareArrayBaker();
  mdDeclareTextureBakerSimpleColor();
  mdDeclareTextureOvenShaderModifier();
  MD_BEGIN_CLASS(CTestDerivedTexture, "CTestDerivedTexture", 1, "CStaticTexture", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestOvenArgs, "CTestOvenArgs", 1, "CShaderArgs", 0);
  // The labels "Texture" and "UV map" are the strings the draw test converts to IDs for
  // sm_idDstTex and sm_idDstMap. Changing one here without the other makes the oven miss the
  // argument.
  MD_MEMBER(toa_savtTexture, "CShaderArgValTexture", "Texture", "1", 0);
  MD_MEMBER(toa_savuvMap, "CShaderArgValUVMap", "UV map", "2", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

class BakerOven : public CTexFixture {
 protected:
  void SetUp() override {
    CTexFixture::SetUp();
    DeclareOvenTypes();
    StartDisplayMode();
  }
};

// The caller hands the baker on to an oven or an array, which then owns it; no test deletes one by
// hand.
CTextureBaker* NewColorBaker(COLOR col) {
  CTextureBakerSimpleColor* ptb = tbNewBaker<CTextureBakerSimpleColor>();
  ptb->tb_colColor = col;
  return ptb;
}

// An oven of a colour baker into the texture.
CTextureOvenShaderModifier* NewOven(CTexture* ptex, COLOR col) {
  // Comes from shaNewObject, so a test that keeps the oven to itself must end with
  // shaDeleteObject. Both destination IDs stay empty: a draw replaces no argument until a test
  // names one.
  CTextureOvenShaderModifier* ptosm = shaNewObject<CTextureOvenShaderModifier>();
  ptosm->sm_valTex.value = ptex;
  ptosm->sm_valMap.value = strConvertStringToID("Bake");
  ptosm->sm_ptbBaker = NewColorBaker(col);
  return ptosm;
}

// Level iLevel of the texture's resident chain.
std::vector<ULONG> Level(CBaseTexture& tex, INDEX iLevel) {
  // Asked for with TRUE and held as const because this only reads. The in-place test passes FALSE
  // to get a writable buffer and then finds TXF_MODIFIED set.
  const ULONG* pul = tex.GetContent(TRUE);
  // Each level halves the sides, and the floor of 1 keeps a side from reaching 0: a side of 8
  // gives 8, 4, 2, 1 for levels 0 to 3, and still 1 at level 4.
  const PIX w = std::max<PIX>(tex.GetWidth() >> iLevel, 1), h = std::max<PIX>(tex.GetHeight() >> iLevel, 1);
  // The offset is in bytes and the pointer steps in four-byte texels, hence the division. In an 8
  // x 8 texture level 0 takes 256 bytes, so level 1 begins at texel 64.
  const SQUAD sqOffset = texGetMipmapOffset(iLevel, tex.GetWidth(), tex.GetHeight(), 1, GFX_RGBA8) / 4;
  return std::vector<ULONG>(pul + sqOffset, pul + sqOffset + SQUAD(w) * h);
}

TEST_F(BakerOven, DeclaredMembersAndDefaults) {
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdFindByName("CTextureOvenShaderModifier"));
  ASSERT_NE(pdts, nullptr);
  EXPECT_EQ(pdts->GetVersion(), 3);
  EXPECT_TRUE(mdIsDerivedFrom(pdts, CShaderModifier::md_pdtDataType));
  struct CMemberCase {
    const char* mc_strName;
    const char* mc_strLabel;
    const char* mc_strID;
    ULONG mc_ulFlags;
  };
  // Listed in declaration order, since the loop below compares by index; moving a member in the
  // class's declaration means moving its row here.
  const CMemberCase amc[] = {
      {"sm_valTex", "Texture", "4", 0x40},   {"sm_idDstTex", "Texture dst", "1", 0},
      {"sm_valMap", "UVmap", "3", 0x40},     {"sm_idDstMap", "UVmap dst", "2", 0},
      {"sm_ptbBaker", "Baker", "6", 0x2105},
  };
  // Must stop the test on a mismatch: with more members than rows the loop would read past the end
  // of amc.
  ASSERT_EQ(pdts->GetMembersCount(), INDEX(std::size(amc)));
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    EXPECT_STREQ(pdts->GetMember(i)->GetName(), amc[i].mc_strName);
    EXPECT_STREQ(pdts->GetMember(i)->GetLabel(), amc[i].mc_strLabel);
    EXPECT_STREQ(pdts->GetMember(i)->GetID(), amc[i].mc_strID);
    EXPECT_EQ(pdts->GetMember(i)->GetFlags(), amc[i].mc_ulFlags);
  }
  CTextureOvenShaderModifier tosm;
  EXPECT_EQ(mdCallGetName(CMetaPointer(pdts, &tosm)), "Texture Oven");
  EXPECT_EQ(tosm.sm_valTex.value.Get(), nullptr);
  EXPECT_EQ(tosm.sm_idDstTex, IDENT{});
  EXPECT_EQ(tosm.sm_valMap.value, IDENT{});
  EXPECT_EQ(tosm.sm_idDstMap, IDENT{});
  EXPECT_EQ(tosm.sm_ptbBaker, nullptr);
  // By default every platform bit is set, so a new oven is not limited to one platform.
  EXPECT_EQ(ULONG(tosm.sm_ulPlatforms), 0xFFFFFFFFu);
}

// Each case takes away one condition of a bake: the baker, the texture, or the exact class of the
// texture. In the "no texture" case ptex is never attached, so what counts there is that Bake
// returns with a null texture.
TEST_F(BakerOven, BakesOnlyIntoAStaticTextureWithABaker) {
  const std::vector<ULONG> aulOld = Pattern(4, 4, 1, FALSE);
  struct CTargetCase {
    const char* tc_strName;
    BOOL tc_bBaker;
    BOOL tc_bTexture;
    BOOL tc_bDerived;
  };
  for (const CTargetCase& tc :
       {CTargetCase{"no baker", FALSE, TRUE, FALSE}, CTargetCase{"no texture", TRUE, FALSE, FALSE},
        CTargetCase{"a derived texture class", TRUE, TRUE, TRUE}}) {
    SCOPED_TRACE(tc.tc_strName);
    Ptr<CStaticTexture> ptex(tc.tc_bDerived ? new CTestDerivedTexture : new CStaticTexture);
    ptex->Prepare(4, 4, TXF_RGB8, TXF_MIPMAPS);
    ptex->SetContent(aulOld.data());
    CTextureOvenShaderModifier tosm;
    if (tc.tc_bTexture) tosm.sm_valTex.value = ptex.Get();
    if (tc.tc_bBaker) tosm.sm_ptbBaker = NewColorBaker(0xFF00FF00);
    // Read after Prepare and SetContent, which may count as changes themselves; from here on only
    // the bake can move it. The upload list is cleared at this point for the same reason.
    const UQUAD uqChanges = ptex->GetChangeCounter();
    rgfxClearCalls();
    tosm.Bake(nullptr, Matrix34f{});
    EXPECT_EQ(Level(*ptex, 0), aulOld);
    EXPECT_EQ(ptex->GetChangeCounter(), uqChanges);
    EXPECT_TRUE(rgfxCallsOf("_gfxUploadTexture").empty());
  }
}

// Sides the editor set beyond what a texture can hold (their pixel count past 32 bits of
// bytes) bake nothing, with a warning, rather than into a buffer of the wrapped size.
TEST_F(BakerOven, ATextureOfAnImpossibleSizeIsNotBaked) {
  // 65536 x 16384 is 2^30 texels, and at 4 bytes each 2^32 bytes, which wraps to 0 in 32 bits. The
  // second case is tiny in bytes but one past the side limit, so a check of the byte count alone
  // would let it through.
  const struct { PIX w, h; } acase[] = {{65536, 16384}, {TEX_MAX_SIDE + 1, 1}};
  for (const auto& c : acase) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Ptr<CStaticTexture> ptex = MakeTexture(4, 4, TXF_RGBA8, 0, Pattern(4, 4));
    // The sides are written straight into the members and each is reported through
    // mdCallPostChange, the way an edited property arrives, so the texture starts out as a valid 4
    // x 4 one.
    ptex->tx_pixWidth = c.w;
    mdCallPostChange(CMetaPointer(ptex->mdGetDataType(), ptex.Get()),
                     CMetaPointer(nullptr, &ptex->tx_pixWidth));
    ptex->tx_pixHeight = c.h;
    mdCallPostChange(CMetaPointer(ptex->mdGetDataType(), ptex.Get()),
                     CMetaPointer(nullptr, &ptex->tx_pixHeight));
    CTextureOvenShaderModifier* ptosm = NewOven(ptex.Get(), 0xFF336699);
    const UQUAD uqChanges = ptex->GetChangeCounter();
    rgfxClearCalls();
    // Capture starts after the edits, so the single "Cannot bake" counted below comes from the
    // bake and not from the changed sides.
    conBeginCapture();
    ptosm->Bake(nullptr, Matrix34f{});
    const std::string strLog = EndCapture();
    EXPECT_EQ(CountOf(strLog, "Cannot bake"), 1) << strLog;
    EXPECT_EQ(ptex->GetChangeCounter(), uqChanges);
    EXPECT_TRUE(rgfxCallsOf("_gfxUploadTexture").empty());
    shaDeleteObject(ptosm);
  }
}

TEST_F(BakerOven, AnEmptyTextureBecomesAClampedMipmapped256SquareBeforeTheBake) {
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  CTextureOvenShaderModifier* ptosm = NewOven(ptex.Get(), 0xFF336699);
  // The test rests on a texture with no size yet; one that had sides would keep them and show
  // nothing about the defaults.
  ASSERT_EQ(ptex->GetWidth(), 0);
  const UQUAD uqChanges = ptex->GetChangeCounter();
  ptosm->Bake(nullptr, Matrix34f{});
  EXPECT_EQ(ptex->GetWidth(), 256);
  EXPECT_EQ(ptex->GetHeight(), 256);
  EXPECT_EQ(ptex->GetFormat(), TXF_RGB8);
  EXPECT_TRUE(ptex->HasMipmaps());
  EXPECT_EQ(ptex->GetWrappingU(), GFX_CLAMP);
  EXPECT_EQ(ptex->GetWrappingV(), GFX_CLAMP);
  EXPECT_EQ(ptex->GetFlags() & TXF_MODIFIED, 0u);
  // Exactly one step, although the texture is both prepared and baked: users of the counter see a
  // single change.
  EXPECT_EQ(ptex->GetChangeCounter(), uqChanges + 1);
  EXPECT_EQ(ptex->GetChangeFlags() & 1, 1u);
  EXPECT_FALSE(rgfxCallsOf("_gfxUploadTexture").empty());
  // 256 >> 8 is 1, so level 8 is the last, 1 x 1. Averaging one uniform colour gives that colour
  // again, so every level must match exactly. The colour's alpha is 0xFF, as suits a format
  // without alpha.
  for (INDEX iLevel : {0, 3, 8}) {
    const std::vector<ULONG> aul = Level(*ptex, iLevel);
    EXPECT_EQ(aul, std::vector<ULONG>(aul.size(), 0xFF336699)) << iLevel;
  }
  shaDeleteObject(ptosm);
}

TEST_F(BakerOven, AModifiedResidentCopyIsBakedInPlaceAndItsMipLevelsFollow) {
  Ptr<CStaticTexture> ptex = MakeTexture(8, 8, TXF_RGBA8, TXF_MIPMAPS, Pattern(8, 8));
  ULONG* pulResident = ptex->GetContent(FALSE);  // an editor drew into it
  ASSERT_NE(pulResident, nullptr);
  ASSERT_NE(ptex->GetFlags() & TXF_MODIFIED, 0u);
  // A copy of the stored content, which is kept apart from the resident buffer; the bake may write
  // only to the latter while the texture is modified.
  const std::vector<ULONG> aulContentBefore(ptex->tx_aubContent.sa_Array,
                                            ptex->tx_aubContent.sa_Array + ptex->tx_aubContent.Count());
  // An array whose last baker is a colour gives that colour whatever the first wrote.
  CArrayBaker* pab = tbNewBaker<CArrayBaker>();
  pab->tb_ctbBakers.Add(NewColorBaker(0xFFFF0000));
  // Half-transparent on purpose: the texture is RGBA8, so the alpha of 0x80 has to come through
  // the bake and into the mip levels.
  pab->tb_ctbBakers.Add(NewColorBaker(0x800000FF));
  CTextureOvenShaderModifier tosm;
  tosm.sm_valTex.value = ptex.Get();
  tosm.sm_ptbBaker = pab;
  const UQUAD uqChanges = ptex->GetChangeCounter();
  rgfxClearCalls();
  tosm.Bake(nullptr, Matrix34f{});
  // The same buffer, still modified, the content as it was; uploaded and marked changed.
  EXPECT_EQ(ptex->tx_pulResident, pulResident);
  EXPECT_NE(ptex->GetFlags() & TXF_MODIFIED, 0u);
  EXPECT_EQ(std::vector<ULONG>(ptex->tx_aubContent.sa_Array,
                               ptex->tx_aubContent.sa_Array + ptex->tx_aubContent.Count()),
            aulContentBefore);
  EXPECT_EQ(ptex->GetChangeCounter(), uqChanges + 1);
  EXPECT_FALSE(rgfxCallsOf("_gfxUploadTexture").empty());
  // Level 3 of an 8 x 8 texture is its last, 1 x 1. Levels left over from the pattern would fail
  // here, since the pattern is not this colour.
  for (INDEX iLevel : {0, 1, 3}) {
    const std::vector<ULONG> aul = Level(*ptex, iLevel);
    EXPECT_EQ(aul, std::vector<ULONG>(aul.size(), 0x800000FF)) << iLevel;
  }
}

TEST_F(BakerOven, ACubeMapIsNotBakedAndSaysSo) {
  Ptr<CStaticTexture> ptex = MakeTexture(4, 4, TXF_RGBA8, TXF_CUBEMAP, Pattern(4, 4, 6));
  // Level takes width x height texels, 16 here, so the comparison covers one face's worth at the
  // start of the chain.
  const std::vector<ULONG> aulBefore = Level(*ptex, 0);
  CTextureOvenShaderModifier* ptosm = NewOven(ptex.Get(), 0xFF00FF00);
  conBeginCapture();
  ptosm->Bake(nullptr, Matrix34f{});
  const std::string str = EndCapture();
  EXPECT_EQ(CountOf(str, "Cannot bake into the cube map"), 1) << str;
  EXPECT_EQ(Level(*ptex, 0), aulBefore);
  shaDeleteObject(ptosm);
}

TEST_F(BakerOven, CopiesAndClonesNeverShareABaker) {
  Ptr<CStaticTexture> ptex(new CStaticTexture);
  CTextureOvenShaderModifier* ptosm = NewOven(ptex.Get(), 0xFF445566);
  ptosm->sm_ulPlatforms = PLA_CONSOLE;
  ptosm->sm_idDstTex = strConvertStringToID("Texture");
  ptosm->sm_idDstMap = strConvertStringToID("UV map");
  CTextureOvenShaderModifier* pClone = static_cast<CTextureOvenShaderModifier*>(ptosm->Clone());
  CTextureOvenShaderModifier tosmCopy(*ptosm);
  CTextureOvenShaderModifier tosmAssigned;
  // Assignment keeps the target's own platforms, while a clone and a copy-constructed oven take
  // the source's. The two start out different so that the table below can tell these apart.
  tosmAssigned.sm_ulPlatforms = PLA_PC;
  tosmAssigned.sm_ptbBaker = NewColorBaker(1);  // replaced, not leaked
  tosmAssigned = *ptosm;
  shaDeleteObject(ptosm);  // the source goes: the others keep working bakers
  struct CCopyCase {
    const char* cc_strName;
    CTextureOvenShaderModifier* cc_p;
    EPlatform cc_ePlatforms;
  };
  for (const CCopyCase& cc :
       {CCopyCase{"clone", pClone, PLA_CONSOLE}, CCopyCase{"copy", &tosmCopy, PLA_CONSOLE},
        CCopyCase{"assignment", &tosmAssigned, PLA_PC}}) {
    SCOPED_TRACE(cc.cc_strName);
    EXPECT_EQ(cc.cc_p->sm_valTex.value.Get(), ptex.Get());
    EXPECT_EQ(cc.cc_p->sm_valMap.value, strConvertStringToID("Bake"));
    EXPECT_EQ(cc.cc_p->sm_idDstTex, strConvertStringToID("Texture"));
    EXPECT_EQ(cc.cc_p->sm_idDstMap, strConvertStringToID("UV map"));
    EXPECT_EQ(cc.cc_p->sm_ulPlatforms, cc.cc_ePlatforms);
    // Stops before the next line reads through the pointer.
    ASSERT_NE(cc.cc_p->sm_ptbBaker, nullptr);
    EXPECT_EQ(static_cast<CTextureBakerSimpleColor*>(cc.cc_p->sm_ptbBaker)->tb_colColor, 0xFF445566u);
  }
  EXPECT_NE(pClone->sm_ptbBaker, tosmCopy.sm_ptbBaker);
  EXPECT_NE(tosmCopy.sm_ptbBaker, tosmAssigned.sm_ptbBaker);
  // Runs after the source oven is gone, so it works only if the clone's baker is its own.
  pClone->Bake(nullptr, Matrix34f{});
  EXPECT_EQ(Level(*ptex, 0)[0], 0xFF445566u);
  // A modifier list's copy and the meta-data copy clone it the same way.
  CShaderModifierList sml;
  // The list owns pClone from here on, so the test does not delete it.
  sml.sml_csmModifiers.Add(pClone);
  CShaderModifierList smlCopy(sml);
  auto* pListed = static_cast<CTextureOvenShaderModifier*>(smlCopy.sml_csmModifiers.Pointer(0));
  EXPECT_NE(pListed, pClone);
  EXPECT_NE(pListed->sm_ptbBaker, pClone->sm_ptbBaker);
  CMetaPointer mp = mdCopy(CMetaPointer(CTextureOvenShaderModifier::md_pdtDataType, &tosmCopy));
  auto* pMeta = static_cast<CTextureOvenShaderModifier*>(static_cast<CObject*>(mp.mp_pObject));
  ASSERT_NE(pMeta, nullptr);
  EXPECT_NE(pMeta->sm_ptbBaker, tosmCopy.sm_ptbBaker);
  EXPECT_EQ(pMeta->sm_valTex.value.Get(), ptex.Get());
  // Releases what mdCopy made, together with its cloned baker.
  mdDelete(mp);
}

// A shader that records the texture and UV map of the block it runs with.
CTexture* _ptexSeen = nullptr;
IDENT _idMapSeen;
// The cast is unchecked: it holds because the drawn block and the shader's default and scratch
// blocks are all CTestOvenArgs. The returned 1 is what the draw test expects back from
// shaExecuteShader.
INDEX ExecuteOvenArgs(CShaderArgs* psa) {
  const CTestOvenArgs* p = static_cast<const CTestOvenArgs*>(psa);
  _ptexSeen = p->toa_savtTexture.value.Get();
  _idMapSeen = p->toa_savuvMap.value;
  return 1;
}
void ShutdownOvenArgs() {}
void StartupOvenArgs(CShader* psh) {
  psh->sh_pfnExecute = &ExecuteOvenArgs;
  psh->sh_pfnShutdown = &ShutdownOvenArgs;
}
// Set-up goes in two steps: this sets the start-up function and the blocks, and StartupOvenArgs
// then sets the execute function. A draw before the second step would have no function to run.
void DeclareOvenArgsShader(CShader* psh) {
  psh->sh_pfnStartup = &StartupOvenArgs;
  psh->sh_psaDefault = shaNewObject<CTestOvenArgs>();
  psh->sh_psaScratch = shaNewObject<CTestOvenArgs>();
}

TEST_F(BakerOven, WhileDrawingItsTextureAndUVMapTakeThePlaceOfTheNamedArguments) {
  // The shader is reference counted through Ptr, so it is built by placement new in memory from
  // memNewRC_internal rather than by a plain new.
  void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
  Ptr<CShader> psh(::new (pv) CShader(&DeclareOvenArgsShader));
  // The constructor has already run DeclareOvenArgsShader, which is where this pointer comes from.
  psh->sh_pfnStartup(psh.Get());
  Ptr<CStaticTexture> ptexOwn = MakeTexture(4, 4, TXF_RGBA8, 0, Pattern(4, 4));
  // Stays empty and is never baked in this test: a draw only puts the texture in place of the
  // argument.
  Ptr<CStaticTexture> ptexBaked(new CStaticTexture);
  CTestOvenArgs* psa = shaNewObject<CTestOvenArgs>();
  psa->toa_savtTexture.value = ptexOwn.Get();
  psa->toa_savuvMap.value = strConvertStringToID("Own");
  struct CDrawCase {
    const char* dc_strName;
    const char* dc_strDstTex;
    const char* dc_strDstMap;
    CTexture* dc_ptexSeen;
    const char* dc_strMapSeen;
  };
  const CDrawCase adc[] = {
      {"both named", "Texture", "UV map", ptexBaked.Get(), "Bake"},
      {"only the texture", "Texture", "", ptexBaked.Get(), "Own"},
      {"names of no argument", "Colour", "Map", ptexOwn.Get(), "Own"},
  };
  for (const CDrawCase& dc : adc) {
    SCOPED_TRACE(dc.dc_strName);
    CTextureOvenShaderModifier* ptosm = NewOven(ptexBaked.Get(), 0xFF000000);
    // An empty name in the table stands for no destination, so the ID is left at its default
    // instead of being converted from a string.
    ptosm->sm_idDstTex = dc.dc_strDstTex[0] != 0 ? strConvertStringToID(dc.dc_strDstTex) : IDENT{};
    ptosm->sm_idDstMap = dc.dc_strDstMap[0] != 0 ? strConvertStringToID(dc.dc_strDstMap) : IDENT{};
    psa->sa_smlModifiers.sml_csmModifiers.Add(ptosm);
    // Cleared each round, so that a draw that never reached ExecuteOvenArgs cannot pass on the
    // previous round's texture.
    _ptexSeen = nullptr;
    EXPECT_EQ(shaExecuteShader(psh.Get(), psa), 1);
    EXPECT_EQ(_ptexSeen, dc.dc_ptexSeen);
    EXPECT_EQ(_idMapSeen, strConvertStringToID(dc.dc_strMapSeen));
    // The block itself is unchanged.
    EXPECT_EQ(psa->toa_savtTexture.value.Get(), ptexOwn.Get());
    EXPECT_EQ(psa->toa_savuvMap.value, strConvertStringToID("Own"));
    // Taken out before it is deleted; otherwise the block would keep a dangling pointer, and the
    // next round would draw with it.
    psa->sa_smlModifiers.sml_csmModifiers.Remove(ptosm);
    shaDeleteObject(ptosm);
  }
  shaDeleteObject(psa);
  shaDeleteObject(psh->sh_psaDefault);
  shaDeleteObject(psh->sh_psaScratch);
  // psh is still alive here and goes at the end of the scope; clearing both pointers keeps it from
  // holding deleted blocks.
  psh->sh_psaDefault = psh->sh_psaScratch = nullptr;
}

}  // namespace
}  // namespace textest
