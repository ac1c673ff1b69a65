// Damaged and hostile material files as damaged disks and other programs leave them: null
// shaders and blocks, blocks of another class than their shader's, null modifier entries,
// objects of unknown or wrong classes in every slot, huge counts at every offset and every
// truncation of both forms. Each gives a clear error or a material that finalises, copies,
// draws and writes without a crash or a leak (the sanitizer build watches).
#include <cstring>
#include <string>
#include <vector>

#include "Core/Stock.h"
#include "MaterialTestSupport.h"
#include "graphics/GfxSettings.h"
#include "graphics/Graphics.h"
#include "materials/ShadingState.h"
#include "tests/support/RecordingGfx.h"
#include "tests/support/RecordingShader.h"

namespace mtrtest {
namespace {

constexpr const char* RECORDER_MODULE = "Bin/GfxSoftware.module";

CShaderArgs* NewFillDefaults() {
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  psa->ta_savcFill.value = 0xFF808080;
  return psa;
}

// A display mode on the recording back-end with the default shader running, and the module
// file that damaged materials refer to: a fill shader (7) and attributes (8).
class MaterialFuzz : public CMaterialFixture {
 protected:
  void SetUp() override {
    CMaterialFixture::SetUp();
    mf_prfEngine = new CResourceFile;
    mf_prfEngine->SetFileName("Bin/Engine.module");
    mf_prfModule = new CResourceFile;
    mf_prfModule->SetFileName("Bin/MaterialTest.module");
    mf_pshFill = rshNewStartedShader(&NewFillDefaults);
    rshGetRecorder(mf_pshFill).sr_bRender = TRUE;
    mf_prfModule->RegisterModuleResource(mf_pshFill, 7, "Fill");
    mf_prfModule->RegisterModuleResource(new CMaterialAttributes, 8, "Ice");
    rgfxReset();
    rgfxRegister(RECORDER_MODULE);
    gfxLoadAPIModule(GFX_API_NULL);
    gfxStartDisplayMode_t(GFX_API_SWR, 64, 64, 0, 0, 0);
  }
  void TearDown() override {
    gfxStopDisplayMode();
    ReleaseDefaultShaderBlocks();
    rgfxUnregister(RECORDER_MODULE);
    rgfxReset();
    resFreeUnusedStock();
    rshReleaseBlocks(mf_pshFill);
    mf_prfModule = nullptr;
    mf_prfEngine = nullptr;
    CMaterialFixture::TearDown();
  }
  Ptr<CResourceFile> mf_prfEngine;
  Ptr<CResourceFile> mf_prfModule;
  CShader* mf_pshFill = nullptr;
};

// Every pass of a material that was read is one the engine can use: its shader is a shader,
// its block an argument block.
void ExpectSoundPasses(CShaderPreset& sp) {
  for (INDEX i = 0; i < sp.sc_ascShaderConfigs.Count(); i++) {
    const CShaderConfig& sc = sp.sc_ascShaderConfigs[i];
    if (sc.sc_pshShader.Get() != nullptr) {
      EXPECT_TRUE(mdIsDerivedFrom(sc.sc_pshShader->mdGetDataType(), CShader::md_pdtDataType));
    }
    if (sc.sc_pspParams != nullptr) {
      EXPECT_TRUE(mdIsDerivedFrom(sc.sc_pspParams->mdGetDataType(), CShaderArgs::md_pdtDataType));
    }
  }
}

// Reads a material from bytes and uses it every way; TRUE when it was read.
BOOL TryMaterial(const std::string& str) {
  Ptr<CShaderPreset> psp;
  try {
    psp = ReadObject_t<CShaderPreset>(str);
  } catch (const CException&) {
    return FALSE;
  }
  if (psp.Get() == nullptr) return FALSE;
  ExpectSoundPasses(*psp);
  EXPECT_EQ(psp->mtr_iMaxBoneMatrices, 255);
  shaResetChannels();
  static const FLOAT afPositions[4 * 3] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(afPositions), sizeof(afPositions), 12, IDENT{});
  shaSetPrimitive(GFX_QUADS, 1);
  shaExecutePreset(psp.Get());
  CShaderState ss;
  shaGetPresetState(psp.Get(), &ss);
  CMetaPointer mp = mdCopy(CMetaPointer(CShaderPreset::md_pdtDataType, psp.Get()));
  if (mp.mp_pObject != nullptr) {
    Ptr<CShaderPreset> pspCopy(static_cast<CShaderPreset*>(static_cast<CObject*>(mp.mp_pObject)));
    pspCopy->Finalize(PLA_CONSOLE, "fuzz.mtr");
    WriteObject(*pspCopy, TRUE);
  }
  WriteObject(*psp, FALSE);
  return TRUE;
}

// A text material of one pass: the shader, the block and the platform as given.
std::string OnePass(const std::string& strShader, const std::string& strBlock,
                    const std::string& strRest = "") {
  return "DRVT 1 { resource -1 null = CShaderPreset #0 { level CShaderPreset 3 {\n"
         "  1 = STAR [ { level CShaderConfig 2 { 1 = " +
         strShader + "; 2 = " + strBlock + "; 3 = PLA_PC; } } ];\n" + strRest + "} }; }\n";
}

const char* FILL_BLOCK =
    "CTestFillArgs #1 { level CTestFillArgs 1 { 1 = { level CShaderArgValCOLOR 1 { 1 = 5; } }; } }";
const char* FILL_SHADER = "res(\"Bin/MaterialTest.module\", 7, \"Fill\")";

TEST_F(MaterialFuzz, HostilePassesGiveAnErrorOrAUsableMaterial) {
  struct CHostileCase {
    const char* hc_strName;
    std::string hc_strFile;
  };
  const std::string strModifiers =
      "CTestFillArgs #1 { level CShaderArgs 2 { 1 = { level CShaderModifierList 2 { 1 = DCTR [ null "
      "CTestTagModifier #2 { level CTestTagModifier 1 { 1 = 3; } } null ]; } }; } }";
  const CHostileCase ahc[] = {
      {"null shader and block", OnePass("null", "null")},
      {"a shader without its block", OnePass(FILL_SHADER, "null")},
      {"a block without its shader", OnePass("null", FILL_BLOCK)},
      {"a block of another class than the shader's", OnePass(FILL_SHADER, "CDefaultShaderArgs #1 { }")},
      {"null modifier entries", OnePass(FILL_SHADER, strModifiers)},
      {"an unknown block class", OnePass(FILL_SHADER, "CNoSuchArgs #1 { level CNoSuchArgs 1 { 1 = 5; } }")},
      {"an unknown modifier class",
       OnePass(FILL_SHADER,
               "CTestFillArgs #1 { level CShaderArgs 2 { 1 = { level CShaderModifierList 2 { 1 = DCTR [ "
               "CNoSuchModifier #2 { } ]; } }; } }")},
      {"a block that is no argument block",
       OnePass(FILL_SHADER, "CMaterialAttributes #1 { level CMaterialAttributes 7 { 2 = 0.5; } }")},
      {"a modifier that is no modifier",
       OnePass(FILL_SHADER,
               "CTestFillArgs #1 { level CShaderArgs 2 { 1 = { level CShaderModifierList 2 { 1 = DCTR [ "
               "CMaterialAttributes #2 { } ]; } }; } }")},
      {"a shader that is no shader", OnePass("res(\"Bin/MaterialTest.module\", 8, \"Ice\")", "null")},
      {"attributes that are a shader", OnePass("null", "null", "2 = " + std::string(FILL_SHADER) + ";")},
      {"a shader of a missing file", OnePass("res(\"Bin/NoSuch.module\", 7, \"Fill\")", FILL_BLOCK)},
      {"a missing shader of a known file", OnePass("res(\"Bin/MaterialTest.module\", 99, \"None\")", "null")},
      {"the block referred to twice",
       "DRVT 1 { resource -1 null = CShaderPreset #0 { level CShaderPreset 3 { 1 = STAR [\n"
       "  { level CShaderConfig 2 { 1 = " +
           std::string(FILL_SHADER) + "; 2 = " + FILL_BLOCK +
           "; } }\n"
           "  { level CShaderConfig 2 { 1 = " +
           FILL_SHADER + "; 2 = @1; } } ]; } }; }\n"},
      {"a platform of any bits",
       OnePass("null", "null").replace(OnePass("null", "null").find("PLA_PC"), 6, "0")},
      {"a pass of an unknown class",
       "DRVT 1 { resource -1 null = CShaderPreset #0 { level CShaderPreset 3 { "
       "1 = STAR [ { level CNoSuchConfig 2 { 1 = 5; } } ]; } }; }"},
      {"an unknown material class", "DRVT 1 { resource -1 null = CNoSuchPreset #0 { } ; }"},
      {"a later class version",
       "DRVT 1 { resource -1 null = CShaderPreset #0 { level CShaderPreset 99 { } }; }"},
  };
  for (const CHostileCase& hc : ahc) {
    SCOPED_TRACE(hc.hc_strName);
    TryMaterial(hc.hc_strFile);
    // The same content in the binary form, where the text form could be read.
    try {
      Ptr<CShaderPreset> psp = ReadObject_t<CShaderPreset>(hc.hc_strFile);
      if (psp.Get() != nullptr) TryMaterial(WriteObject(*psp, FALSE));
    } catch (const CException&) {
    }
  }
}

// A material of two passes with every slot filled, in the form asked for.
std::string FullMaterial(CShader* pshFill, BOOL bText) {
  CShaderPreset sp;
  sp.sc_ascShaderConfigs.New(2);
  sp.sc_ascShaderConfigs[0].sc_pshShader = pshFill;
  CTestFillArgs* psa = shaNewObject<CTestFillArgs>();
  CTestTagModifier* ptm = shaNewObject<CTestTagModifier>();
  ptm->tm_ulTag = 9;
  psa->sa_smlModifiers.sml_csmModifiers.Add(ptm);
  sp.sc_ascShaderConfigs[0].sc_pspParams = psa;
  sp.sc_ascShaderConfigs[1].sc_plaPlatform = PLA_CONSOLE;
  sp.sc_ascShaderConfigs[1].sc_pspParams = shaNewObject<CDefaultShaderArgs>();
  return WriteObject(sp, bText);
}

TEST_F(MaterialFuzz, EveryTruncationOfBothFormsIsAnErrorOrAWholeMaterial) {
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = FullMaterial(mf_pshFill, bText);
    ASSERT_TRUE(TryMaterial(str));
    INDEX ctRead = 0;
    for (size_t ct = 0; ct < str.size(); ct++) {
      if (TryMaterial(str.substr(0, ct))) ctRead++;
    }
    // Only a text form cut in its trailing white space may still read.
    if (!bText) {
      EXPECT_EQ(ctRead, 0);
    }
  }
}

TEST_F(MaterialFuzz, HugeCountsAtEveryOffsetOfTheBinaryFormAreRefused) {
  const std::string str = FullMaterial(mf_pshFill, FALSE);
  for (ULONG ulValue : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000000u, 0x00010000u}) {
    for (size_t i = 0; i + 4 <= str.size(); i++) {
      SCOPED_TRACE(i);
      std::string strHostile = str;
      std::memcpy(&strHostile[i], &ulValue, 4);
      TryMaterial(strHostile);
    }
  }
}

}  // namespace
}  // namespace mtrtest
