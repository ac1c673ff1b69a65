// Material files: ".mtr" files of both forms on disk, written by the engine and by hand, read
// through the resource stock with their shaders and attributes resolved in another file,
// finalised for a platform and written back to the same bytes.
#include <string>
#include <vector>

#include "Core/Stock.h"
#include "MaterialTestSupport.h"
#include "materials/Bakers.h"
#include "materials/BakersOven.h"
#include "tests/support/RecordingShader.h"
#include "tests/support/ScratchFolder.h"

namespace mtrtest {
namespace {

CShaderArgs* NewFillDefaults() {
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  psa->ta_savcFill.value = 0xFF808080;
  return psa;
}

// The engine-made file that holds what materials refer to: a fill shader (7, "Fill") and ice
// attributes (8, "Ice"), as a game's module file holds its shaders.
class MaterialFile : public CMaterialFixture {
 protected:
  void SetUp() override {
    CMaterialFixture::SetUp();
    ASSERT_FALSE(mf_sf.GetPath().empty());
    mf_prfModule = new CResourceFile;
    mf_prfModule->SetFileName("Bin/MaterialTest.module");
    mf_pshFill = rshNewRecordingShader(&NewFillDefaults);
    mf_prfModule->RegisterModuleResource(mf_pshFill, 7, "Fill");
    mf_pmaIce = new CMaterialAttributes;
    mf_pmaIce->ma_fFriction = 0.02f;
    mf_prfModule->RegisterModuleResource(mf_pmaIce, 8, "Ice");
  }
  void TearDown() override {
    resFreeUnusedStock();
    rshReleaseBlocks(mf_pshFill);
    mf_pmaIce = nullptr;
    mf_prfModule = nullptr;
    CMaterialFixture::TearDown();
  }
  std::string Path(const char* strName) const { return mf_sf.GetSoftPath() + "/" + strName; }
  void WriteFile(const char* strName, const std::string& str) const {
    CStream strm;
    strm.OpenFile_t(Path(strName).c_str(), "w");
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.Close_t();
  }
  Ptr<CShaderPreset> Load_t(const char* strName) const {
    return Ptr<CShaderPreset>(static_cast<CShaderPreset*>(
        resObtainResource_t(CShaderPreset::md_pdtDataType, Path(strName).c_str())));
  }

  CScratchFolder mf_sf{"materials"};
  Ptr<CResourceFile> mf_prfModule;
  CShader* mf_pshFill = nullptr;  // held by the module file
  Ptr<CMaterialAttributes> mf_pmaIce;
};

// A two-pass material with everything a pass can hold.
Ptr<CShaderPreset> NewTwoPassMaterial(CShader* pshFill, CMaterialAttributes* pmaIce) {
  Ptr<CShaderPreset> psp(new CShaderPreset);
  psp->sc_ascShaderConfigs.New(2);
  CShaderConfig& scFill = psp->sc_ascShaderConfigs[0];
  scFill.sc_pshShader = pshFill;
  scFill.sc_plaPlatform = EPlatform(PLA_PC | PLA_CONSOLE);
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  psa->ta_savcFill.value = 0x80336699;
  for (ULONG ul : {1u, 2u}) {
    CTestTagModifier* ptm = shaNewObject<CTestTagModifier>();
    ptm->tm_ulTag = 100 + ul;
    ptm->sm_ulPlatforms = EPlatform(ul);
    psa->sa_smlModifiers.sml_csmModifiers.Add(ptm);
  }
  scFill.sc_pspParams = psa;
  psp->sc_ascShaderConfigs[1].sc_plaPlatform = PLA_HANDHELD;  // the default shader, no block
  psp->mtr_pmaAttributes = pmaIce;
  return psp;
}

void ExpectTwoPassMaterial(CShaderPreset& sp, CShader* pshFill, CMaterialAttributes* pmaIce) {
  ASSERT_EQ(sp.sc_ascShaderConfigs.Count(), 2);
  const CShaderConfig& scFill = sp.sc_ascShaderConfigs[0];
  EXPECT_EQ(scFill.sc_pshShader.Get(), pshFill);
  EXPECT_EQ(ULONG(scFill.sc_plaPlatform), ULONG(PLA_PC | PLA_CONSOLE));
  const CTestFillArgs* psa = dynamic_cast<const CTestFillArgs*>(scFill.sc_pspParams);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(psa->ta_savcFill.value, 0x80336699u);
  ASSERT_EQ(psa->sa_smlModifiers.sml_csmModifiers.Count(), 2);
  for (INDEX i = 0; i < 2; i++) {
    const CTestTagModifier* ptm =
        dynamic_cast<const CTestTagModifier*>(psa->sa_smlModifiers.sml_csmModifiers.Pointer(i));
    ASSERT_NE(ptm, nullptr);
    EXPECT_EQ(ptm->tm_ulTag, ULONG(101 + i));
    EXPECT_EQ(ULONG(ptm->sm_ulPlatforms), ULONG(1 + i));
  }
  EXPECT_EQ(sp.sc_ascShaderConfigs[1].sc_pshShader.Get(), nullptr);
  EXPECT_EQ(sp.sc_ascShaderConfigs[1].sc_pspParams, nullptr);
  EXPECT_EQ(sp.sc_ascShaderConfigs[1].sc_plaPlatform, PLA_HANDHELD);
  EXPECT_EQ(sp.mtr_pmaAttributes.Get(), pmaIce);
}

TEST_F(MaterialFile, BothFormsLoadFromDiskWithTheirReferencesAndWriteBackTheSameBytes) {
  Ptr<CShaderPreset> psp = NewTwoPassMaterial(mf_pshFill, mf_pmaIce.Get());
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(*psp, bText);
    // The references are to the other file's resources, not copies of them.
    EXPECT_EQ(str.find("CMaterialAttributes #"), std::string::npos);
    const char* strName = bText ? "text.mtr" : "binary.mtr";
    WriteFile(strName, str);
    Ptr<CShaderPreset> pspRead = Load_t(strName);
    ASSERT_NE(pspRead.Get(), nullptr);
    EXPECT_NE(pspRead.Get(), psp.Get());
    ExpectTwoPassMaterial(*pspRead, mf_pshFill, mf_pmaIce.Get());
    EXPECT_EQ(pspRead->mtr_iMaxBoneMatrices, 255);
    pspRead->mtr_iMaxBoneMatrices = 0;  // as written
    EXPECT_EQ(WriteObject(*pspRead, bText), str);
    // The other form carries the same content.
    Ptr<CShaderPreset> pspOther = ReadObject_t<CShaderPreset>(WriteObject(*pspRead, !bText));
    ASSERT_NE(pspOther.Get(), nullptr);
    ExpectTwoPassMaterial(*pspOther, mf_pshFill, mf_pmaIce.Get());
  }
}

// A material as a designer writes it: a translucent fill pass with a modifier for the console
// only, and a wire pass (the default shader, whose arguments files do not hold) for the
// console and the handheld.
constexpr const char* HAND_WRITTEN_MATERIAL =
    "DRVT 1 // glass\n"
    "{\n"
    "  resource -1 null = CShaderPreset #0 {\n"
    "    level CShaderPreset 3 {\n"
    "      1 = STAR [\n"
    "        {  // the fill\n"
    "          level CShaderConfig 2 {\n"
    "            1 = res(\"Bin/MaterialTest.module\", 7, \"Fill\");\n"
    "            3 = PLA_PC|PLA_CONSOLE;\n"
    "            2 = CTestFillArgs #1 {\n"
    "              level CTestFillArgs 1 { 1 = { level CShaderArgValCOLOR 1 { 1 = 0x80FF0000; } }; }\n"
    "              level CShaderArgs 2 {\n"
    "                1 = { level CShaderModifierList 2 { 1 = DCTR [\n"
    "                  CTestTagModifier #2 { level CTestTagModifier 1 { 1 = 7; }\n"
    "                                        level CShaderModifier 2 { 1 = PLA_CONSOLE; } }\n"
    "                ]; } };\n"
    "              }\n"
    "            };\n"
    "          }\n"
    "        }\n"
    "        {  // the wire\n"
    "          level CShaderConfig 2 { 1 = null; 2 = null; 3 = PLA_CONSOLE|PLA_HANDHELD; }\n"
    "        }\n"
    "      ];\n"
    "      2 = res(\"Bin/MaterialTest.module\", 8, \"Ice\");\n"
    "    }\n"
    "  };\n"
    "}\n";

TEST_F(MaterialFile, HandWrittenTextMaterialLoadsFinalisesAndRoundTrips) {
  WriteFile("glass.mtr", HAND_WRITTEN_MATERIAL);
  Ptr<CShaderPreset> psp;
  try {
    psp = Load_t("glass.mtr");
  } catch (const CException& ex) {
    FAIL() << ex.GetDescription();
  }
  ASSERT_NE(psp.Get(), nullptr);
  ASSERT_EQ(psp->sc_ascShaderConfigs.Count(), 2);
  EXPECT_EQ(psp->sc_ascShaderConfigs[0].sc_pshShader.Get(), mf_pshFill);
  const CTestFillArgs* psa = dynamic_cast<const CTestFillArgs*>(psp->sc_ascShaderConfigs[0].sc_pspParams);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(psa->ta_savcFill.value, 0x80FF0000u);
  ASSERT_EQ(psa->sa_smlModifiers.sml_csmModifiers.Count(), 1);
  EXPECT_EQ(psp->sc_ascShaderConfigs[1].sc_pshShader.Get(), nullptr);
  EXPECT_EQ(ULONG(psp->sc_ascShaderConfigs[1].sc_plaPlatform), ULONG(PLA_CONSOLE | PLA_HANDHELD));
  EXPECT_EQ(psp->mtr_pmaAttributes.Get(), mf_pmaIce.Get());
  EXPECT_EQ(psp->mtr_iMaxBoneMatrices, 255);

  // Both forms carry it to the same bytes.
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string str = WriteObject(*psp, bText);
    Ptr<CShaderPreset> pspRead = ReadObject_t<CShaderPreset>(str);
    ASSERT_NE(pspRead.Get(), nullptr);
    EXPECT_EQ(WriteObject(*pspRead, bText), str);
  }

  // For the PC the wire pass goes; for the console both stay with the modifier; for the
  // handheld the fill pass goes.
  struct CTargetCase {
    EPlatform tc_ePlatform;
    INDEX tc_ctPasses;
    INDEX tc_ctFillModifiers;  // -1: no fill pass
  };
  for (const CTargetCase& tc :
       {CTargetCase{PLA_PC, 1, 0}, CTargetCase{PLA_CONSOLE, 2, 1}, CTargetCase{PLA_HANDHELD, 1, -1}}) {
    SCOPED_TRACE(ULONG(tc.tc_ePlatform));
    Ptr<CShaderPreset> pspTarget = ReadObject_t<CShaderPreset>(WriteObject(*psp, FALSE));
    pspTarget->Finalize(tc.tc_ePlatform, Path("glass.mtr").c_str());
    ASSERT_EQ(pspTarget->sc_ascShaderConfigs.Count(), tc.tc_ctPasses);
    const CShaderArgs* psaFill = pspTarget->sc_ascShaderConfigs[0].sc_pspParams;
    if (tc.tc_ctFillModifiers < 0) {
      EXPECT_EQ(psaFill, nullptr);
      continue;
    }
    ASSERT_NE(psaFill, nullptr);
    EXPECT_EQ(psaFill->sa_smlModifiers.sml_csmModifiers.Count(), tc.tc_ctFillModifiers);
    // The finalised material is written and read back whole in both forms.
    for (BOOL bText : {FALSE, TRUE}) {
      const std::string str = WriteObject(*pspTarget, bText);
      Ptr<CShaderPreset> pspRead = ReadObject_t<CShaderPreset>(str);
      ASSERT_NE(pspRead.Get(), nullptr);
      EXPECT_EQ(pspRead->sc_ascShaderConfigs.Count(), tc.tc_ctPasses);
      EXPECT_EQ(WriteObject(*pspRead, bText), str);
    }
  }
}

}  // namespace
}  // namespace mtrtest

namespace mtrtest {
namespace {

void DeclareOvenBakers() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Engine");
  mdDeclareTextureBaker();
  mdDeclareArrayBaker();
  mdDeclareTextureBakerSimpleColor();
  mdModuleDeclareEnd();
}

// The colours of the colour bakers of an oven's array baker, in order; empty without one.
std::vector<COLOR> OvenColours(const CShaderPreset& sp) {
  std::vector<COLOR> acol;
  const CShaderArgs* psa =
      sp.sc_ascShaderConfigs.Count() > 0 ? sp.sc_ascShaderConfigs[0].sc_pspParams : nullptr;
  if (psa == nullptr || psa->sa_smlModifiers.sml_csmModifiers.Count() != 1) return acol;
  const auto* ptosm =
      dynamic_cast<const CTextureOvenShaderModifier*>(psa->sa_smlModifiers.sml_csmModifiers.Pointer(0));
  const auto* pab = ptosm != nullptr ? dynamic_cast<const CArrayBaker*>(ptosm->sm_ptbBaker) : nullptr;
  if (pab == nullptr) return acol;
  for (INDEX i = 0; i < pab->tb_ctbBakers.Count(); i++) {
    const auto* ptb =
        dynamic_cast<const CTextureBakerSimpleColor*>(const_cast<CArrayBaker*>(pab)->tb_ctbBakers[i]);
    acol.push_back(ptb != nullptr ? ptb->tb_colColor : 0);
  }
  return acol;
}

// A pass whose block carries a texture oven (an array of two colour bakers) keeps its bakers
// through both file forms, and every copy of the material owns bakers of its own.
TEST_F(MaterialFile, APassCarryingATextureOvenKeepsItsBakersThroughFilesAndCopies) {
  DeclareOvenBakers();
  Ptr<CShaderPreset> psp(new CShaderPreset);
  psp->sc_ascShaderConfigs.New(1);
  psp->sc_ascShaderConfigs[0].sc_pshShader = mf_pshFill;
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  CTextureOvenShaderModifier* ptosm = shaNewObject<CTextureOvenShaderModifier>();
  ptosm->sm_idDstTex = strConvertStringToID("Texture");
  ptosm->sm_valMap.value = strConvertStringToID("Bake");
  CArrayBaker* pab = tbNewBaker<CArrayBaker>();
  for (COLOR col : {0xFF112233u, 0xFF445566u}) {
    CTextureBakerSimpleColor* ptb = tbNewBaker<CTextureBakerSimpleColor>();
    ptb->tb_colColor = col;
    pab->tb_ctbBakers.Add(ptb);
  }
  ptosm->sm_ptbBaker = pab;
  psa->sa_smlModifiers.sml_csmModifiers.Add(ptosm);
  psp->sc_ascShaderConfigs[0].sc_pspParams = psa;
  psp->mtr_iMaxBoneMatrices = 255;  // as after the editor's changes
  const std::vector<COLOR> acolExpected = {0xFF112233u, 0xFF445566u};
  ASSERT_EQ(OvenColours(*psp), acolExpected);

  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(*psp, bText);
    Ptr<CShaderPreset> pspRead = ReadObject_t<CShaderPreset>(str);
    ASSERT_NE(pspRead.Get(), nullptr);
    EXPECT_EQ(OvenColours(*pspRead), acolExpected);
    EXPECT_EQ(WriteObject(*pspRead, bText), str);
    // A copy of the pass, and the material finalised for a platform, live on after the
    // material read goes.
    CShaderConfig scCopy = pspRead->sc_ascShaderConfigs[0];
    pspRead->Finalize(PLA_PC, "");
    EXPECT_EQ(OvenColours(*pspRead), acolExpected);
    pspRead = nullptr;
    CShaderPreset spCopy;
    spCopy.sc_ascShaderConfigs.New(1);
    spCopy.sc_ascShaderConfigs[0] = scCopy;
    EXPECT_EQ(OvenColours(spCopy), acolExpected);
  }
}

}  // namespace
}  // namespace mtrtest
