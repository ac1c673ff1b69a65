// Tests of shader resources: the registry and its order, start-up, shut-down and reload around
// display modes (against the back-end's live programs), sort priorities, and the services that
// keep the default shader in the engine's module file and the shaders' browse information.
#include "Core/ResourceFile.h"
#include "Core/Service.h"
#include "Core/Stock.h"
#include "ShaTestSupport.h"
#include "graphics/GfxSlots.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"

namespace shatest {
namespace {

class ShaResourceTest : public CShaFixture {
 protected:
  std::vector<CShader*> rt_apshPlain;
  void TearDown() override {
    for (CShader* psh : rt_apshPlain) shaDeleteObject(psh);
    rt_apshPlain.clear();
    CShaFixture::TearDown();
  }
  // A shader with nothing declared (or what pfnDeclare declares), deleted by the test or at its
  // end.
  CShader* NewPlainShader(ShaderDeclareFunction pfnDeclare = nullptr) {
    void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
    rt_apshPlain.push_back(::new (pv) CShader(pfnDeclare));
    return rt_apshPlain.back();
  }
  void DeletePlainShader(CShader* psh) {
    rt_apshPlain.erase(std::find(rt_apshPlain.begin(), rt_apshPlain.end(), psh));
    shaDeleteObject(psh);
  }
  // The engine's module file, as start-up makes it.
  void MakeEngineModuleFile() {
    CResourceFile* prf = new CResourceFile;
    prf->SetFileName("Bin/Engine.module");
  }
};

INDEX LivePrograms() {
  INDEX ct = 0;
  for (INDEX i = 0; i < _gfx_avppPrograms.Count(); i++) {
    if (_gfx_avppPrograms[i].vpp_aulWords[0] != 0) ct++;
  }
  return ct;
}

// A shader with a vertex and a pixel program, as every shader's code makes them: its startup
// releases what an earlier startup made, its shutdown leaves nothing for a second shutdown.
SLONG _hVertex = 0, _hPixel = 0;
void ReleasePrograms() {
  if (_hVertex != 0) gfxDeleteVertexProgram(_hVertex);
  if (_hPixel != 0) gfxDeletePixelProgram(_hPixel);
  _hVertex = _hPixel = 0;
}
INDEX ExecuteProgramShader(CShaderArgs*) { return 1; }
void StartupProgramShader(CShader* psh) {
  ReleasePrograms();
  _hVertex = _gfxCreateProgram("QZvs.1.1 \nmov oPos, v0\n", TRUE);
  _hPixel = _gfxCreateProgram("QZps.1.1 \nmov r0, v0\n", FALSE);
  psh->sh_pfnExecute = &ExecuteProgramShader;
  psh->sh_pfnShutdown = &ReleasePrograms;
}
void DeclareProgramShader(CShader* psh) { psh->sh_pfnStartup = &StartupProgramShader; }
void DeclareTwoBlocks(CShader* psh) {
  psh->sh_psaDefault = shaNewObject<CDefaultShaderArgs>();
  psh->sh_psaScratch = shaNewObject<CDefaultShaderArgs>();
}

TEST_F(ShaResourceTest, ShadersJoinTheRegistryInOrderAndTheLastTakesTheSlotOfADeletedOne) {
  const INDEX ctBefore = sha_ashShaders.Count();
  CShader* psh0 = NewPlainShader();
  CShader* psh1 = NewPlainShader();
  CShader* psh2 = NewPlainShader();
  ASSERT_EQ(sha_ashShaders.Count(), ctBefore + 3);
  EXPECT_EQ(sha_ashShaders[ctBefore], psh0);
  EXPECT_EQ(sha_ashShaders[ctBefore + 1], psh1);
  EXPECT_EQ(sha_ashShaders[ctBefore + 2], psh2);
  DeletePlainShader(psh1);
  ASSERT_EQ(sha_ashShaders.Count(), ctBefore + 2);
  EXPECT_EQ(sha_ashShaders[ctBefore], psh0);
  EXPECT_EQ(sha_ashShaders[ctBefore + 1], psh2);
  // A copy takes the functions and blocks as they are, and is listed too.
  std::atomic<SLONG>& ctBlocks = CDefaultShaderArgs::md_pdtDataType->dt_ctObjects;
  const SLONG ctBlocksBefore = ctBlocks;
  CShader* pshMade = NewPlainShader(&DeclareTwoBlocks);
  pshMade->sh_pfnExecute = &ExecuteProgramShader;
  EXPECT_EQ(ctBlocks, ctBlocksBefore + 2);
  {
    CShader shCopy(*pshMade);
    EXPECT_EQ(shCopy.sh_pfnExecute, &ExecuteProgramShader);
    EXPECT_EQ(shCopy.sh_psaDefault, pshMade->sh_psaDefault);
    EXPECT_TRUE(sha_ashShaders.IsMember(&shCopy));
  }
  // The blocks stay with the shader that still holds them, and go with it.
  EXPECT_EQ(ctBlocks, ctBlocksBefore + 2);
  DeletePlainShader(pshMade);
  EXPECT_EQ(ctBlocks, ctBlocksBefore);
  // Blocks set on a shader that its declare function did not make belong to someone else.
  CShaderArgs* psaOwn = shaNewObject<CDefaultShaderArgs>();
  psh0->sh_psaDefault = psaOwn;
  psh0->sh_psaScratch = psaOwn;
  DeletePlainShader(psh0);
  EXPECT_EQ(ctBlocks, ctBlocksBefore + 1);
  shaDeleteObject(psaOwn);
  EXPECT_EQ(ctBlocks, ctBlocksBefore);
  // A new shader's functions are all null until its declare function sets them.
  CShader* psh = NewPlainShader();
  EXPECT_EQ(psh->sh_pfnExecute, nullptr);
  EXPECT_EQ(psh->sh_pfnStartup, nullptr);
  EXPECT_EQ(psh->sh_pfnShutdown, nullptr);
  EXPECT_EQ(psh->sh_pfnGetState, nullptr);
  EXPECT_EQ(psh->sh_psaDefault, nullptr);
}

TEST_F(ShaResourceTest, DisplayModeStartsLeaveOneSetOfProgramsPerShader) {
  void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
  Ptr<CShader> psh = ::new (pv) CShader(&DeclareProgramShader);
  StartDisplayMode();
  const INDEX ctBase = LivePrograms() - 2;  // the display mode's own programs
  EXPECT_NE(_hVertex, 0);
  EXPECT_NE(_hPixel, 0);
  EXPECT_EQ(psh->sh_pfnExecute, &ExecuteProgramShader);
  // A second start without a stop, a reload, and a reload as a console function.
  shaStartupShaders();
  EXPECT_EQ(LivePrograms(), ctBase + 2);
  const INDEX ctRefreshes = _sha_ctRefreshes;
  shaReloadShaders();
  EXPECT_EQ(LivePrograms(), ctBase + 2);
  EXPECT_EQ(_sha_ctRefreshes, ctRefreshes + 1);
  // The stop releases them; a second shutdown finds nothing to release.
  shaShutdownShaders();
  EXPECT_EQ(LivePrograms(), ctBase);
  shaShutdownShaders();
  EXPECT_EQ(LivePrograms(), ctBase);
  gfxStopDisplayMode();
  EXPECT_EQ(_hVertex, 0);
}

TEST_F(ShaResourceTest, StartupSetsTheAllowedPixelProgramVersionAndSkipsShadersWithoutFunctions) {
  CShader* pshPlain = NewPlainShader();  // never declared: no startup, no shutdown
  CShader* psh = NewShader();
  rshGetRecorder(psh).sr_ctStartups = 0;
  gfx_iMaxAllowedPixProgVer = -5;
  shaStartupShaders();
  EXPECT_EQ(gfx_iMaxAllowedPixProgVer, gfxGetMaxPixelProgramVersion());
  EXPECT_EQ(rshGetRecorder(psh).sr_ctStartups, 1);
  shaShutdownShaders();
  EXPECT_EQ(rshGetRecorder(psh).sr_ctShutdowns, 1);
  EXPECT_EQ(pshPlain->sh_pfnExecute, nullptr);
}

TEST_F(ShaResourceTest, ReloadCountsEvenWithoutShaders) {
  // Every shader of this process is taken out of the registry for the test.
  CDynamicContainer<CShader> ashKept;
  for (INDEX i = 0; i < sha_ashShaders.Count(); i++) ashKept.Add(sha_ashShaders[i]);
  sha_ashShaders.PopAll();
  const INDEX ct = _sha_ctRefreshes;
  shaReloadShaders();
  EXPECT_EQ(_sha_ctRefreshes, ct + 1);
  for (INDEX i = 0; i < ashKept.Count(); i++) sha_ashShaders.Add(ashKept[i]);
}

// A file that holds a material and a shader whose blocks are the material's (as the engine
// saves them) reads back with the shader pointing into the material; when the file goes, the
// material deletes its block and the shader leaves it alone.
TEST_F(ShaResourceTest, AShaderReadFromAFileLeavesItsBlocksToTheObjectsThatOwnThem) {
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  mdDeclareMaterials();
  mdModuleDeclareEnd();
  std::atomic<SLONG>& ctBlocks = CTestShaderArgs::md_pdtDataType->dt_ctObjects;
  const SLONG ctBlocksBefore = ctBlocks;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    const std::string strPath = Path(bText ? "shared.txt" : "shared.bin");
    {
      void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
      Ptr<CShader> psh = ::new (pv) CShader(nullptr);
      CShaderArgs* psa = NewTestBlock();
      TestArgsOf(psa).tsa_savfScale.value = 9.0f;
      Ptr<CShaderPreset> pmtr = NewMaterial({{nullptr, psa}});
      psh->sh_psaDefault = psa;
      psh->sh_psaScratch = psa;
      Ptr<CResourceFile> prf(new CResourceFile);
      if (bText) prf->SetFlags(prf->GetFlags() | RFF_TEXTFORM);
      prf->RegisterResource(pmtr.Get(), -1);
      prf->RegisterResource(psh.Get(), 5);
      prf->SaveFileAs_t(strPath.c_str());
      prf->RemoveResource(psh.Get());
      prf->RemoveResource(pmtr.Get());
    }
    EXPECT_EQ(ctBlocks, ctBlocksBefore);
    {
      CResourceFile* prf = resObtainFile_t(strPath.c_str());
      CShader* psh = dynamic_cast<CShader*>(resFindResourceByID(prf, 5));
      CShaderPreset* pmtr = dynamic_cast<CShaderPreset*>(prf->FindDefaultResource());
      ASSERT_NE(psh, nullptr);
      ASSERT_NE(pmtr, nullptr);
      ASSERT_EQ(pmtr->sc_ascShaderConfigs.Count(), 1);
      EXPECT_EQ(psh->sh_psaDefault, pmtr->sc_ascShaderConfigs[0].sc_pspParams);
      EXPECT_EQ(TestArgsOf(psh->sh_psaDefault).tsa_savfScale.value, 9.0f);
      EXPECT_EQ(ctBlocks, ctBlocksBefore + 1);
    }
    resFreeUnusedStock();
    EXPECT_EQ(ctBlocks, ctBlocksBefore);
  }
}

TEST_F(ShaResourceTest, SortPriorities) {
  struct Case {
    BOOL bOpaque;
    FLOAT fAlphaRef;
    GfuBlendType eBlend;
    INDEX iPriority;
  } aCases[] = {
      {TRUE, 0.5f, GFU_BT_OPAQUE, 10}, {TRUE, 0.0f, GFU_BT_OPAQUE, 20},
      {TRUE, 0.0f, GFU_BT_ADD, 20},    {FALSE, 0.0f, GFU_BT_TRANSLUCENT, 30},
      {FALSE, 0.5f, GFU_BT_ADD, 100},  {FALSE, 0.0f, GFU_BT_OPAQUE, 100},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.bOpaque << " " << c.fAlphaRef << " " << c.eBlend);
    CShaderState ss;
    ss.ss_bOpaque = c.bOpaque;
    ss.ss_fAlphaRef = c.fAlphaRef;
    ss.ss_eBlendType = c.eBlend;
    EXPECT_EQ(ss.GetSortPriority(), c.iPriority);
  }
  const CShaderState ss;
  EXPECT_TRUE(ss.ss_bOpaque);
  EXPECT_FALSE(ss.ss_bSingleSided);
  EXPECT_FALSE(ss.ss_bFullBright);
  EXPECT_EQ(ss.ss_eBlendType, GFU_BT_OPAQUE);
  EXPECT_EQ(ss.ss_eDepthFunc, GFX_LESS_EQUAL);
  EXPECT_EQ(ss.ss_ptoAlphaTexture, nullptr);
  EXPECT_FALSE(ss.ss_idUVMap.IsValid());
  EXPECT_EQ(ss.ss_fUScale, 1.0f);
  EXPECT_EQ(ss.ss_fVOffset, 0.0f);
  EXPECT_EQ(ss.ss_ctMaxBones, 0);
}

TEST_F(ShaResourceTest, DefaultShaderServiceKeepsTheShaderInTheEngineModuleFile) {
  MakeEngineModuleFile();
  ASSERT_EQ(sha_pshDefaultShader.Get(), nullptr);
  StartDisplayMode();
  CShader* psh = sha_pshDefaultShader.Get();
  ASSERT_NE(psh, nullptr);
  ASSERT_NE(sha_pspDefaultShaderArgs, nullptr);
  EXPECT_EQ(sha_pspDefaultShaderArgs->dsa_savcFill.value, 0xFFAAAAAAu);
  CResourceFile* prf = resObtainFile_t("Bin/Engine.module");
  EXPECT_EQ(resFindResourceByID(prf, 1001), psh);
  EXPECT_EQ(prf->FindResourceByName("Default"), psh);
  // Started (its execute function is set) and listed; a material whose shader cannot be loaded
  // gets it.
  EXPECT_NE(psh->sh_pfnExecute, nullptr);
  EXPECT_TRUE(sha_ashShaders.IsMember(psh));
  EXPECT_EQ(rscCreateDefaultResource("CShader"), psh);
  // With the default arguments it draws its fill and its wireframe.
  EXPECT_EQ(shaExecuteShader(nullptr, nullptr), 2);

  gfxStopDisplayMode();
  EXPECT_EQ(sha_pshDefaultShader.Get(), nullptr);
  EXPECT_EQ(sha_pspDefaultShaderArgs, nullptr);
  EXPECT_EQ(rscCreateDefaultResource("CShader"), nullptr);
  // The next start finds the same shader again.
  StartDisplayMode();
  EXPECT_EQ(sha_pshDefaultShader.Get(), psh);
  EXPECT_NE(sha_pspDefaultShaderArgs, nullptr);
  gfxStopDisplayMode();
}

TEST_F(ShaResourceTest, WithoutTheEngineModuleFileTheServiceStartsWithoutADefaultShader) {
  conBeginCapture();
  StartDisplayMode();
  const std::string strLog = textest::EndCapture();
  EXPECT_NE(strLog.find("Bin/Engine.module"), std::string::npos) << strLog;
  EXPECT_EQ(sha_pshDefaultShader.Get(), nullptr);
  EXPECT_EQ(sha_pspDefaultShaderArgs, nullptr);
  EXPECT_EQ(rscCreateDefaultResource("CShader"), nullptr);
  // Draws that need the default shader draw nothing.
  EXPECT_EQ(shaExecuteShader(nullptr, nullptr), 0);
  CShader* psh = NewShader();
  rshGetRecorder(psh).sr_iResult = 0;
  Ptr<CShaderPreset> pmtr = NewMaterial({{psh, nullptr}});
  EXPECT_EQ(shaExecutePreset(pmtr), 1);
  gfxStopDisplayMode();
}

TEST_F(ShaResourceTest, ShaderServiceRegistersTheBrowseInformation) {
  auto FindShaders = [] {
    for (INDEX i = 0; i < rscGetBrowseInfoCount(); i++) {
      const CResourceBrowseInfo rbi = rscGetBrowseInfo(i);
      if (rbi.rbi_strClass == "CShader") {
        return rbi.rbi_strCategory == "Shaders" && rbi.rbi_strPatterns == "" &&
               rbi.rbi_strClasses == "CShader" && rbi.rbi_strItem == "Shader";
      }
    }
    return false;
  };
  const IDENT idService = strConvertStringToID("Service.Shader");
  svcStopService(idService);
  EXPECT_FALSE(FindShaders());
  svcStartService(idService);
  EXPECT_TRUE(svcIsServiceRunning(idService));
  EXPECT_TRUE(FindShaders());
  svcStopService(idService);
  EXPECT_FALSE(FindShaders());
  EXPECT_EQ(_svc_Shader.svc_iRunLevel, 11);
  EXPECT_EQ(_svc_Shader.svc_idGroup, strConvertStringToID("Group.Application"));
  EXPECT_EQ(_svc_DefaultShader.svc_iRunLevel, 2);
  EXPECT_EQ(_svc_DefaultShader.svc_idGroup, strConvertStringToID("Group.GFX"));
  EXPECT_EQ(_svc_DefaultShader.svc_iPriority, 100);
}

TEST_F(ShaResourceTest, ReloadIsAConsoleFunctionAndTheSettingsAreDeclared) {
  CDataInstance* pdi = mdFindDataByName("shaReloadShaders");
  ASSERT_NE(pdi, nullptr);
  for (const char* str : {"sha_iRenderingMode", "sha_bWireOverlay", "sha_ctMaxPrimitives", "_svc_Shader",
                          "_svc_DefaultShader"}) {
    EXPECT_NE(mdFindDataByName(str), nullptr) << str;
  }
}

}  // namespace
}  // namespace shatest
