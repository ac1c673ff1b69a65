// Materials: the declared layout of passes and materials, finalising for a platform, the
// largest bone count after reads and edits, a pass's arguments following its shader, copies,
// the default material resource (bare and under a running default shader), the fallback of a
// pass that cannot draw, and ".mtr" files of both forms on disk.
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Stock.h"
#include "MaterialTestSupport.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/ShadingState.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/RecordingShader.h"
#include "tests/support/ScratchFolder.h"

namespace mtrtest {
namespace {

using MaterialPreset = CMaterialFixture;

// One row per declared member, in the order the type lists them, because ExpectMembers pairs rows
// and members by index. The flags are compared as one raw number, so a single changed bit fails
// the row.
struct CMemberCase {
  const char* mc_strName;
  const char* mc_strLabel;
  const char* mc_strID;
  ULONG mc_ulFlags;
};

// An ASSERT here leaves this helper but not the test that called it, so a failure in one class
// still lets the next class be checked. The count is asserted before the loop because amc is
// indexed with the type's own member count.
void ExpectMembers(const char* strClass, const std::vector<CMemberCase>& amc) {
  SCOPED_TRACE(strClass);
  // The cast does not check the kind of type: strClass has to name a struct type. A name that is
  // not found stays null through the cast and is caught on the next line.
  const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(mdFindByName(strClass));
  ASSERT_NE(pdts, nullptr);
  ASSERT_EQ(pdts->GetMembersCount(), INDEX(amc.size()));
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    EXPECT_STREQ(pdtsm->GetName(), amc[i].mc_strName);
    EXPECT_STREQ(pdtsm->GetLabel(), amc[i].mc_strLabel);
    EXPECT_STREQ(pdtsm->GetID(), amc[i].mc_strID);
    EXPECT_EQ(pdtsm->GetFlags(), amc[i].mc_ulFlags) << pdtsm->GetName();
    EXPECT_NE(pdtsm->GetType(), nullptr) << pdtsm->GetName();
  }
}

TEST_F(MaterialPreset, DeclaredMembersKeepTheirIdsLabelsAndFlags) {
  CDataType* pdtConfig = mdFindByName("CShaderConfig");
  CDataType* pdtPreset = mdFindByName("CShaderPreset");
  ASSERT_NE(pdtConfig, nullptr);
  ASSERT_NE(pdtPreset, nullptr);
  // Text materials carry these versions in their level headers, as in "level CShaderConfig 2" and
  // "level CShaderPreset 3", so a new version also means new expectations here.
  EXPECT_EQ(pdtConfig->GetVersion(), 2);
  EXPECT_EQ(pdtPreset->GetVersion(), 3);
  EXPECT_TRUE(mdIsDerivedFrom(pdtPreset, CResource::md_pdtDataType));
  EXPECT_STREQ(strConvertIDToString(pdtPreset->GetExtraIdentifier()), "ShaderPreset");
  // The third column is the number a text file uses for the member: "3 = PLA_PC" inside a
  // CShaderConfig level sets sc_plaPlatform. Renumbering a member would make existing files fill
  // the wrong one.
  ExpectMembers("CShaderConfig", {{"sc_pshShader", "Shader", "1", 524},
                                  {"sc_pspParams", "Arguments", "2", 8192},
                                  {"sc_plaPlatform", "Platform", "3", 0}});
  ExpectMembers("CShaderPreset", {{"sc_ascShaderConfigs", "Configurations", "1", 561},
                                  {"mtr_pmaAttributes", "Material attributes", "2", 10},
                                  {"mtr_iMaxBoneMatrices", "", "3", 0}});
  const CShaderConfig sc;
  EXPECT_EQ(sc.sc_pshShader.Get(), nullptr);
  EXPECT_EQ(sc.sc_pspParams, nullptr);
  // With every bit set, a new pass matches each target that has at least one bit, so a pass nobody
  // restricted is kept.
  EXPECT_EQ(ULONG(sc.sc_plaPlatform), 0xFFFFFFFFu);
  const CShaderPreset sp;
  EXPECT_EQ(sp.sc_ascShaderConfigs.Count(), 0);
  EXPECT_EQ(sp.mtr_pmaAttributes.Get(), nullptr);
  // A material built in code starts at 0. The value 255 comes from a read or a reported edit, not
  // from the constructor.
  EXPECT_EQ(sp.mtr_iMaxBoneMatrices, 0);
}

// A pass's block: a fill colour block tagged by the mask, with modifiers for platforms 1 and 2.
CTestFillArgs* NewTaggedBlock(ULONG ulTag) {
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  // The tag sits in the low bits under a full alpha, so tag 5 gives 0xFF000005 and the block can
  // be told apart by its fill colour.
  psa->ta_savcFill.value = 0xFF000000 | ulTag;
  for (ULONG ulPlatform : {1u, 2u}) {
    CTestTagModifier* ptm = shaNewObject<CTestTagModifier>();
    // The tag is shifted one hex digit to make room for the platform: block 5 and platform 2 give
    // 5 * 16 + 2 = 0x52. That one number shows both the block a modifier came from and the
    // platform it is for.
    ptm->tm_ulTag = ulTag * 16 + ulPlatform;
    ptm->sm_ulPlatforms = EPlatform(ulPlatform);
    psa->sa_smlModifiers.sml_csmModifiers.Add(ptm);
  }
  return psa;
}

// Builds one pass per mask, in the order given. The mask is also the tag of the pass's block, so a
// block that ends up beside the wrong pass shows as a colour that differs from the mask.
Ptr<CShaderPreset> NewPreset(const std::vector<ULONG>& aulMasks) {
  Ptr<CShaderPreset> psp(new CShaderPreset);
  psp->sc_ascShaderConfigs.New(INDEX(aulMasks.size()));
  for (INDEX i = 0; i < INDEX(aulMasks.size()); i++) {
    psp->sc_ascShaderConfigs[i].sc_plaPlatform = EPlatform(aulMasks[i]);
    psp->sc_ascShaderConfigs[i].sc_pspParams = NewTaggedBlock(aulMasks[i]);
  }
  return psp;
}

// A pass stays when its mask shares a bit with the target. Target 2 keeps masks 2 and 3 and drops
// 1; target 4 shares no bit with any of the three and leaves an empty material, as does target 0.
TEST_F(MaterialPreset, FinalisingKeepsThePassesOfTheTargetInOrder) {
  struct CFinalizeCase {
    ULONG fc_ulTarget;
    std::vector<ULONG> fc_aulKept;
  };
  const CFinalizeCase afc[] = {
      {2, {2, 3}}, {4, {}}, {1, {1, 3}}, {3, {1, 2, 3}}, {0xFFFFFFFF, {1, 2, 3}}, {0, {}},
  };
  for (const CFinalizeCase& fc : afc) {
    SCOPED_TRACE(fc.fc_ulTarget);
    // Finalize removes passes and modifiers from the material itself, so each target needs a newly
    // built one.
    Ptr<CShaderPreset> psp = NewPreset({1, 2, 3});
    psp->Finalize(EPlatform(fc.fc_ulTarget), "Data/Test.mtr");
    // This has to stop the test on a mismatch, since the loop below indexes the expected masks
    // with the material's own pass count.
    ASSERT_EQ(psp->sc_ascShaderConfigs.Count(), INDEX(fc.fc_aulKept.size()));
    for (INDEX i = 0; i < psp->sc_ascShaderConfigs.Count(); i++) {
      const CShaderConfig& sc = psp->sc_ascShaderConfigs[i];
      const ULONG ulMask = fc.fc_aulKept[i];
      EXPECT_EQ(ULONG(sc.sc_plaPlatform), ulMask);
      // The block moved with its pass and keeps only the modifiers of the target.
      const CTestFillArgs* psa = dynamic_cast<const CTestFillArgs*>(sc.sc_pspParams);
      ASSERT_NE(psa, nullptr);
      EXPECT_EQ(psa->ta_savcFill.value, 0xFF000000 | ulMask);
      std::vector<ULONG> aulTags;
      for (INDEX j = 0; j < psa->sa_smlModifiers.sml_csmModifiers.Count(); j++) {
        aulTags.push_back(
            static_cast<CTestTagModifier*>(psa->sa_smlModifiers.sml_csmModifiers.Pointer(j))->tm_ulTag);
      }
      std::vector<ULONG> aulExpected;
      // Works out the tags that should survive. For mask 3 and target 2, modifier 1 goes and
      // modifier 2 stays, leaving 3 * 16 + 2 = 50; a target with both bits leaves 49 and 50, in
      // that order.
      for (ULONG ulPlatform : {1u, 2u}) {
        if (ulPlatform & fc.fc_ulTarget) aulExpected.push_back(ulMask * 16 + ulPlatform);
      }
      EXPECT_EQ(aulTags, aulExpected);
    }
  }
}

// The stored count has no effect on the material that is read. Code that compares a reread
// material with its source bytes therefore has to put the field back to the written value first,
// or start from 255.
TEST_F(MaterialPreset, ReadsAndEditsSetTheLargestBoneCountTo255) {
  // Stored as 16 by a hand, 7 by a writer: either way a read gives 255.
  const char* strText =
      "DRVT 1\n"
      "{\n"
      "  resource -1 \"\" = CShaderPreset #0 {\n"
      "    level CShaderPreset 3 { 3 = 16; }\n"
      "  };\n"
      "}\n";
  Ptr<CShaderPreset> psp = ReadObject_t<CShaderPreset>(strText);
  ASSERT_NE(psp.Get(), nullptr);
  EXPECT_EQ(psp->mtr_iMaxBoneMatrices, 255);
  CShaderPreset spWritten;
  spWritten.mtr_iMaxBoneMatrices = 7;
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CShaderPreset> pspRead = ReadObject_t<CShaderPreset>(WriteObject(spWritten, bText));
    ASSERT_NE(pspRead.Get(), nullptr);
    EXPECT_EQ(pspRead->mtr_iMaxBoneMatrices, 255);
  }
  // An editor change of any member.
  CShaderPreset spEdited;
  // The first pointer names the changed object and the second the changed member inside it.
  // Writing to a member directly does not run this step, so code that edits a material has to
  // report the change.
  EXPECT_TRUE(mdCallPostChange(CMetaPointer(CShaderPreset::md_pdtDataType, &spEdited),
                               CMetaPointer(md_pdtINDEX, &spEdited.mtr_iMaxBoneMatrices)));
  EXPECT_EQ(spEdited.mtr_iMaxBoneMatrices, 255);
}

// A recording shader whose default block is a fill block of this colour (none for 0).
COLOR _colNextDefault = 0;
// The creator is a plain function without parameters, so the colour reaches it through
// _colNextDefault. A colour of 0 stands for no block, which means a block filled with 0 cannot be
// asked for.
CShaderArgs* NewFillDefaults() {
  if (_colNextDefault == 0) return nullptr;
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  psa->ta_savcFill.value = _colNextDefault;
  return psa;
}
// The colour is set just for the length of the call, so the creator has to run inside
// rshNewRecordingShader. If it ran later it would find 0 and the shader would have no default
// block.
CShader* NewFillShader(COLOR colDefault) {
  _colNextDefault = colDefault;
  CShader* psh = rshNewRecordingShader(&NewFillDefaults);
  _colNextDefault = 0;
  return psh;
}

TEST_F(MaterialPreset, ChangingAPassShaderGivesItAFreshCopyOfTheNewDefaults) {
  // The table below holds bare pointers, so these two Ptr variables keep the shaders alive until
  // the end of the test.
  Ptr<CShader> pshRed = NewFillShader(0xFFFF0000);
  Ptr<CShader> pshNone = NewFillShader(0);  // a shader without defaults
  struct CChangeCase {
    const char* cc_strName;
    CShader* cc_psh;
    BOOL cc_bBlock;
    COLOR cc_colFill;
  };
  const CChangeCase acc[] = {
      {"to null", nullptr, FALSE, 0},
      {"to a shader", pshRed.Get(), TRUE, 0xFFFF0000},
      {"to a shader without defaults", pshNone.Get(), FALSE, 0},
  };
  for (const CChangeCase& cc : acc) {
    SCOPED_TRACE(cc.cc_strName);
    CShaderConfig sc;
    sc.sc_pspParams = NewTaggedBlock(0x42);  // values the change loses
    // Kept as an address to compare with. The change replaces the block it points to, so it must
    // not be read through afterwards.
    CShaderArgs* psaOld = sc.sc_pspParams;
    sc.sc_pshShader = cc.cc_psh;
    // Assigning sc_pshShader leaves the block as it was; the block follows when the change is
    // reported here. Without this call the pass would keep arguments made for another shader.
    EXPECT_TRUE(mdCallPostChange(CMetaPointer(CShaderConfig::md_pdtDataType, &sc),
                                 CMetaPointer(mdFindByName("Ptr<CShader>"), &sc.sc_pshShader)));
    // A null shader and a shader without defaults end the same way: the old block goes and nothing
    // takes its place.
    if (!cc.cc_bBlock) {
      EXPECT_EQ(sc.sc_pspParams, nullptr);
      continue;
    }
    const CTestFillArgs* psa = dynamic_cast<const CTestFillArgs*>(sc.sc_pspParams);
    ASSERT_NE(psa, nullptr);
    // The pass must not point at the shader's own default block, or editing one material would
    // change the defaults that later passes are given.
    EXPECT_NE(static_cast<const CShaderArgs*>(psa), cc.cc_psh->sh_psaDefault);
    EXPECT_NE(static_cast<const CShaderArgs*>(psa), psaOld);
    EXPECT_EQ(psa->ta_savcFill.value, cc.cc_colFill);
    // The old block had two modifiers and the defaults have none, so a count of 0 shows that
    // nothing was carried over.
    EXPECT_EQ(psa->sa_smlModifiers.sml_csmModifiers.Count(), 0);
  }
  // A change of another member leaves the block alone.
  CShaderConfig sc;
  sc.sc_pspParams = NewTaggedBlock(0x42);
  CShaderArgs* psa = sc.sc_pspParams;
  sc.sc_plaPlatform = PLA_PC;
  // The address names the platform member and the type is left null. The block must stay the very
  // same object, not an equal copy.
  mdCallPostChange(CMetaPointer(CShaderConfig::md_pdtDataType, &sc),
                   CMetaPointer(nullptr, &sc.sc_plaPlatform));
  EXPECT_EQ(sc.sc_pspParams, psa);
  rshReleaseBlocks(pshRed.Get());
  rshReleaseBlocks(pshNone.Get());
}

TEST_F(MaterialPreset, CopiesOwnTheirBlocksAndShareTheShader) {
  Ptr<CShader> psh = NewFillShader(0xFF00FF00);
  // Taken before any pass refers to the shader, as the base for the two counts checked below.
  const SLONG ctRefs = psh->GetReferencesCount();
  {
    CShaderConfig sc;
    sc.sc_pshShader = psh.Get();
    sc.sc_plaPlatform = PLA_CONSOLE;
    sc.sc_pspParams = NewTaggedBlock(5);
    CShaderConfig scCopy(sc);
    CShaderConfig scAssigned;
    scAssigned.sc_pspParams = NewTaggedBlock(6);  // replaced, not leaked
    scAssigned = sc;
    // Copy construction and assignment are separate paths, so both results go through the same
    // checks.
    for (const CShaderConfig* psc : {&scCopy, &scAssigned}) {
      EXPECT_EQ(psc->sc_pshShader.Get(), psh.Get());
      EXPECT_EQ(psc->sc_plaPlatform, PLA_CONSOLE);
      ASSERT_NE(psc->sc_pspParams, nullptr);
      EXPECT_NE(psc->sc_pspParams, sc.sc_pspParams);
      const CTestFillArgs* psa = dynamic_cast<const CTestFillArgs*>(psc->sc_pspParams);
      ASSERT_NE(psa, nullptr);
      EXPECT_EQ(psa->ta_savcFill.value, 0xFF000005u);
      ASSERT_EQ(psa->sa_smlModifiers.sml_csmModifiers.Count(), 2);
      // The modifiers inside the block have to be copied too. Two blocks sharing one modifier
      // would both try to own it.
      EXPECT_NE(psa->sa_smlModifiers.sml_csmModifiers.Pointer(1),
                sc.sc_pspParams->sa_smlModifiers.sml_csmModifiers.Pointer(1));
      EXPECT_EQ(static_cast<CTestTagModifier*>(psa->sa_smlModifiers.sml_csmModifiers.Pointer(1))->tm_ulTag,
                0x52u);
    }
    // The original, the constructed copy and the assigned copy each hold one reference to the
    // shared shader, which makes three.
    EXPECT_EQ(psh->GetReferencesCount(), ctRefs + 3);
    // A copy of a whole material copies every pass the same way.
    Ptr<CShaderPreset> psp = NewPreset({1, 2});
    CMetaPointer mp = mdCopy(CMetaPointer(CShaderPreset::md_pdtDataType, psp.Get()));
    Ptr<CShaderPreset> pspCopy(static_cast<CShaderPreset*>(static_cast<CObject*>(mp.mp_pObject)));
    ASSERT_EQ(pspCopy->sc_ascShaderConfigs.Count(), 2);
    const CTestFillArgs* psa =
        dynamic_cast<const CTestFillArgs*>(pspCopy->sc_ascShaderConfigs[1].sc_pspParams);
    ASSERT_NE(psa, nullptr);
    EXPECT_NE(static_cast<const CShaderArgs*>(psa), psp->sc_ascShaderConfigs[1].sc_pspParams);
    EXPECT_EQ(psa->ta_savcFill.value, 0xFF000002u);
  }
  // The passes lived in the inner scope, so by now their three references must be given back. A
  // higher count would mean a copy that never let go of the shader.
  EXPECT_EQ(psh->GetReferencesCount(), ctRefs);
  rshReleaseBlocks(psh.Get());
}

// A creator that gives an object of the wrong class for "CShader".
CResource* CreateWrongShader(IDENT) { return new CMaterialAttributes; }

TEST_F(MaterialPreset, DefaultMaterialWithoutDefaultShaderOrTextureHasOneBarePass) {
  // The service gives "CShaderPreset" its default resource only while it runs.
  EXPECT_EQ(rscCreateDefaultResource("CShaderPreset"), nullptr);
  svcStartService(_svc_MaterialAttributes.svc_idName);
  for (BOOL bWrongShader : {FALSE, TRUE}) {
    SCOPED_TRACE(bWrongShader ? "a creator of another class" : "no creators");
    // The second round offers an object that is not a shader under the name "CShader". The default
    // material has to notice the class and leave its shader null, giving the same bare pass as
    // when there is no creator.
    if (bWrongShader) rscRegisterDefaultResourceCreator("CShader", &CreateWrongShader);
    Ptr<CResource> pres = rscCreateDefaultResource("CShaderPreset");
    ASSERT_NE(pres.Get(), nullptr);
    ASSERT_EQ(pres->mdGetDataType(), CShaderPreset::md_pdtDataType);
    CShaderPreset& sp = *static_cast<CShaderPreset*>(pres.Get());
    ASSERT_EQ(sp.sc_ascShaderConfigs.Count(), 1);
    EXPECT_EQ(sp.sc_ascShaderConfigs[0].sc_pshShader.Get(), nullptr);
    EXPECT_EQ(sp.sc_ascShaderConfigs[0].sc_pspParams, nullptr);
    EXPECT_EQ(ULONG(sp.sc_ascShaderConfigs[0].sc_plaPlatform), 0xFFFFFFFFu);
    EXPECT_EQ(sp.mtr_pmaAttributes.Get(), nullptr);
  }
  // Creators are registered by name outside this test, so the wrong one is taken out here before
  // it can serve other tests.
  rscUnregisterDefaultResourceCreator("CShader");
  svcStopService(_svc_MaterialAttributes.svc_idName);
  EXPECT_EQ(rscCreateDefaultResource("CShaderPreset"), nullptr);
}

constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

// A display mode on the recording back-end, with the engine's module file that keeps the
// default shader, and the texture and material services running.
class MaterialDraw : public CMaterialFixture {
 protected:
  // The recording back-end is registered before the display mode is started on it, and both
  // services run before that start as well. The calls recorded while starting are cleared last, so
  // a test sees just its own.
  void SetUp() override {
    CMaterialFixture::SetUp();
    CResourceFile* prf = new CResourceFile;
    prf->SetFileName("Bin/Engine.module");
    md_prfModule = prf;
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    svcStartService(strConvertStringToID("Service.Texture"));
    svcStartService(_svc_MaterialAttributes.svc_idName);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
    rgfxClearCalls();
  }
  // The display mode stops first, while the services and the back-end it was started with are
  // still there. The stock is freed after that, once the running mode no longer needs its
  // resources.
  void TearDown() override {
    gfxStopDisplayMode();
    ReleaseDefaultShaderBlocks();
    svcStopService(_svc_MaterialAttributes.svc_idName);
    svcStopService(strConvertStringToID("Service.Texture"));
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    resFreeUnusedStock();
    CMaterialFixture::TearDown();
  }
  Ptr<CResourceFile> md_prfModule;
};

TEST_F(MaterialDraw, DefaultMaterialUnderTheRunningDefaultShaderIsALitFillUnderTheDefaultTexture) {
  CShader* pshDefault = sha_pshDefaultShader.Get();
  ASSERT_NE(pshDefault, nullptr);
  Ptr<CResource> pres = rscCreateDefaultResource("CShaderPreset");
  ASSERT_NE(pres.Get(), nullptr);
  CShaderPreset& sp = *static_cast<CShaderPreset*>(pres.Get());
  ASSERT_EQ(sp.sc_ascShaderConfigs.Count(), 1);
  const CShaderConfig& sc = sp.sc_ascShaderConfigs[0];
  EXPECT_EQ(sc.sc_pshShader.Get(), pshDefault);
  ASSERT_NE(sc.sc_pspParams, nullptr);
  // As with a changed pass, the default material gets a block of its own, which lets it set a
  // scale of 10 while the shader's defaults keep 1.
  EXPECT_NE(sc.sc_pspParams, pshDefault->sh_psaDefault);
  const CDefaultShaderArgs* pdsa = dynamic_cast<const CDefaultShaderArgs*>(sc.sc_pspParams);
  ASSERT_NE(pdsa, nullptr);
  EXPECT_EQ(pdsa->dsa_savcFill.value, 0xFFFFFFFFu);
  EXPECT_EQ(pdsa->dsa_savcWire.value, 0u);
  EXPECT_EQ(pdsa->dsa_savbFullBright.value, FALSE);
  EXPECT_EQ(pdsa->dsa_savuvUVMap.value, strConvertStringToID("Default"));
  ASSERT_NE(pdsa->dsa_savtTexture.value.Get(), nullptr);
  EXPECT_TRUE(mdIsDerivedFrom(pdsa->dsa_savtTexture.value->mdGetDataType(), CTexture::md_pdtDataType));
  EXPECT_EQ(pdsa->dsa_savfUScale.value, 10.0f);
  EXPECT_EQ(pdsa->dsa_savfVScale.value, 10.0f);
  // The rest keep the defaults of the default shader's block.
  const CDefaultShaderArgs dsa;
  // Compared with a newly made block instead of fixed numbers, so these checks follow the class if
  // its defaults change.
  EXPECT_EQ(pdsa->dsa_savcBackWire.value, dsa.dsa_savcBackWire.value);
  EXPECT_EQ(pdsa->dsa_savcBackFill.value, dsa.dsa_savcBackFill.value);
  EXPECT_EQ(pdsa->dsa_savcmColorMap.value, dsa.dsa_savcmColorMap.value);
  EXPECT_EQ(pdsa->dsa_savfUOffset.value, 0.0f);
  EXPECT_EQ(pdsa->dsa_savfVOffset.value, 0.0f);
  EXPECT_EQ(sp.mtr_pmaAttributes.Get(), nullptr);
  // The default shader's own defaults are untouched.
  const CDefaultShaderArgs* pdsaShader = dynamic_cast<const CDefaultShaderArgs*>(pshDefault->sh_psaDefault);
  ASSERT_NE(pdsaShader, nullptr);
  EXPECT_EQ(pdsaShader->dsa_savcFill.value, dsa.dsa_savcFill.value);
  EXPECT_EQ(pdsaShader->dsa_savfUScale.value, 1.0f);
}

// The default shader swapped for a recording one for the draw tests; restored after.
class CRecordingDefaultShader {
 public:
  // The old default shader is held in rds_pshOld while the global points at the recording one, so
  // it stays alive until the destructor puts it back.
  CRecordingDefaultShader() : rds_pshOld(sha_pshDefaultShader) {
    rds_psh = rshNewStartedShader();
    sha_pshDefaultShader = rds_psh.Get();
  }
  // The old shader goes back before the blocks are released, so the global never points at a
  // shader whose blocks are gone.
  ~CRecordingDefaultShader() {
    sha_pshDefaultShader = rds_pshOld;
    rshReleaseBlocks(rds_psh.Get());
  }
  CShaderRecorder& Recorder() { return rshGetRecorder(rds_psh.Get()); }
  Ptr<CShader> rds_pshOld;
  Ptr<CShader> rds_psh;
};

TEST_F(MaterialDraw, APassWhoseShaderCannotDrawShowsTheFallback) {
  CRecordingDefaultShader rds;
  _colNextDefault = 0;
  // The creator reads _colNextDefault during this call, so the colour has to be set before each
  // shader is made: 0 here for no block, 0xFF123456 for the next one.
  Ptr<CShader> pshBare(rshNewStartedShader(&NewFillDefaults));  // no default block
  _colNextDefault = 0xFF123456;
  Ptr<CShader> pshFill(rshNewStartedShader(&NewFillDefaults));
  _colNextDefault = 0;
  struct CPassCase {
    const char* pc_strName;
    CShader* pc_psh;
    INDEX pc_iResult;  // what the pass's shader returns
    BOOL pc_bOpaque;
    INDEX pc_ctRuns;       // runs of the pass's shader
    COLOR pc_colFallback;  // 0: no fallback
  };
  // A result of 0 means the shader could not draw and brings the fallback; 1 and -1 do not, as -1
  // says there was nothing to draw. The shader without defaults is set to return 1 but is never
  // run, because its pass has no block. The fallback keeps its colour and takes alpha 0xFF for an
  // opaque pass or 0x80 for a translucent one.
  const CPassCase apc[] = {
      {"a shader without defaults", pshBare.Get(), 1, TRUE, 0, 0xFFFF7FFF},
      {"a shader that cannot draw", pshFill.Get(), 0, TRUE, 1, 0xFFFF7FFF},
      {"a translucent shader that cannot draw", pshFill.Get(), 0, FALSE, 1, 0x80FF7FFF},
      {"a shader that draws", pshFill.Get(), 1, TRUE, 1, 0},
      {"a shader that draws nothing", pshFill.Get(), -1, TRUE, 1, 0},
  };
  for (const CPassCase& pc : apc) {
    SCOPED_TRACE(pc.pc_strName);
    CShaderRecorder& rec = rshGetRecorder(pc.pc_psh);
    rec.sr_iResult = pc.pc_iResult;
    rec.sr_ssState.ss_bOpaque = pc.pc_bOpaque;
    // Four rows share one shader and every row shares the default one, so runs left from the row
    // before would spoil both counts.
    rec.sr_arrRuns.clear();
    rds.Recorder().sr_arrRuns.clear();
    Ptr<CShaderPreset> psp(new CShaderPreset);
    psp->sc_ascShaderConfigs.New(1);
    CShaderConfig& sc = psp->sc_ascShaderConfigs[0];
    sc.sc_pshShader = pc.pc_psh;
    // The type is null, so the address alone has to tell that the shader changed. This call gives
    // the pass its block.
    mdCallPostChange(CMetaPointer(CShaderConfig::md_pdtDataType, &sc),
                     CMetaPointer(nullptr, &sc.sc_pshShader));
    EXPECT_EQ(sc.sc_pspParams == nullptr, pc.pc_psh->sh_psaDefault == nullptr);
    // The result is 1 in every row, whether the pass drew, fell back or drew nothing, so the
    // recorders are what tell the cases apart.
    EXPECT_EQ(shaExecutePreset(psp.Get()), 1);
    EXPECT_EQ(INDEX(rec.sr_arrRuns.size()), pc.pc_ctRuns);
    if (pc.pc_colFallback == 0) {
      EXPECT_EQ(rds.Recorder().sr_arrRuns.size(), 0u);
      continue;
    }
    ASSERT_EQ(rds.Recorder().sr_arrRuns.size(), 1u);
    const CRecordedRun& rr = rds.Recorder().sr_arrRuns[0];
    EXPECT_TRUE(rr.rr_bDefaultArgs);
    EXPECT_EQ(rr.rr_colFill, pc.pc_colFallback);
    EXPECT_EQ(rr.rr_colWire, 0u);
  }
  rshReleaseBlocks(pshBare.Get());
  rshReleaseBlocks(pshFill.Get());
}

}  // namespace
}  // namespace mtrtest
