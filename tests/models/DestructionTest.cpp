// Destruction holders: finalising for a platform, spawning the effects with the velocity rule,
// the effects' ray test, the editor's kit, the service, and "*.dtn" files in both forms, with
// classes the game has not declared and damaged bytes.
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "Core/Geometry.h"
#include "models/ModelConfiguration.h"
#include "models/DfxDistribution.h"
#include "models/Destruction.h"
#include "world/entities/RayQueries.h"

namespace {

using namespace DrovaneEngine;
using mdltest::CConsoleRecorder;

// One CreateEffect call as the effect received it.
struct EffectCall {
  std::string ec_strEffect;
  CModelRenderable* ec_pmr;
  FLOAT ec_f;
  ULONG ec_ulHandle;
  Vector3f ec_vVelocity;
  BOOL ec_bIgnoreOwner;
  BOOL ec_b;
};
// The effects come from mdNew and hold no link to the running test, so they report through this
// file-wide list. SetUp empties it before each test.
std::vector<EffectCall> _aecCalls;

// An effect of the game's kind: records its calls; its box is the given one grown by a margin.
class CTestRecordingDFX : public CBaseDFX {
  MD_DECLARE_CLASS(CTestRecordingDFX)
 public:
  void CreateEffect(CModelRenderable* pmr, FLOAT f, Handle<CEntity> hen, const Vector3f& vVelocity, BOOL bIgnore,
                    BOOL b) override {
    _aecCalls.push_back({strConvertIDToString(bde_idName), pmr, f, hen.GetHandle(), vVelocity, bIgnore, b});
  }
  // Each side moves outward by the margin: a box from -1 to 1 with margin 1 becomes -2 to 2.
  Box3f GetEffectBox(Box3f box) override {
    return {box.x0 - trd_fMargin, box.y0 - trd_fMargin, box.z0 - trd_fMargin,
            box.x1 + trd_fMargin, box.y1 + trd_fMargin, box.z1 + trd_fMargin};
  }
  FLOAT trd_fMargin = 0.0f;
};

// Custom data of the game's kind.
class CTestDestructionData : public CDestructionData {
  MD_DECLARE_CLASS(CTestDestructionData)
 public:
  INDEX tdd_iValue = 0;
};

// Records the kit's calls in order.
class CRecordingDestructionKit : public IDestructionEditingKit {
 public:
  std::vector<std::string> rk_astrCalls;
  BOOL rk_bOpen = TRUE;
  CEdtDestructionHolder* CreateEditData() override {
    rk_astrCalls.push_back("Create");
    // The edit data is only an address to compare, here that of a byte inside the kit. It must not
    // be read as a holder, and ReleaseEditData has nothing to free.
    return reinterpret_cast<CEdtDestructionHolder*>(&rk_ubEdit);
  }
  void ReleaseEditData(CEdtDestructionHolder*) override { rk_astrCalls.push_back("Release"); }
  void EnableEditMode(CEdtDestructionHolder*) override { rk_astrCalls.push_back("Enable"); }
  void DisableEditMode(CEdtDestructionHolder*) override { rk_astrCalls.push_back("Disable"); }
  // This answer is left out of the recorded calls, so asking does not disturb the order the test
  // compares.
  BOOL IsOpenForEdit(CEdtDestructionHolder*) override { return rk_bOpen; }
  UBYTE rk_ubEdit = 0;
};

class DestructionTest : public mdltest::CModelFixture {
 protected:
  void SetUp() override {
    CModelFixture::SetUp();
    // SetUp runs for each test, but the static flag lets the declarations run once in the process.
    static bool bDeclared = false;
    if (!bDeclared) {
      bDeclared = true;
      mdModuleDeclareBeg("Engine");
      // The engine's classes come before the two test classes, which name CBaseDFX and
      // CDestructionData as their bases.
      mdDeclareDestructionHolder();
      mdDeclareDestructionData();
      mdDeclareDFXDistributionBox();
      mdDeclareDFXDistributionLine();
      mdDeclareDFXDistributionSphere();
      MD_BEGIN_CLASS(CTestRecordingDFX, "CTestRecordingDFX", 1, "CBaseDFX", 0);
      MD_MEMBER(trd_fMargin, "FLOAT", "Margin", "1", 0);
      MD_END_CLASS();
      MD_BEGIN_CLASS(CTestDestructionData, "CTestDestructionData", 1, "CDestructionData", 0);
      MD_MEMBER(tdd_iValue, "INDEX", "Value", "1", 0);
      MD_END_CLASS();
      mdModuleDeclareEnd();
    }
    _aecCalls.clear();
  }
  void TearDown() override {
    // A kit is a local of its test and is gone by now, so its pointer must not stay assigned into
    // the next one.
    dtnAssignEditingKit(nullptr);
    CModelFixture::TearDown();
  }
  // mdNew returns an untyped object, hence the cast. The new effect belongs to nobody yet: the
  // caller adds it to a configuration or frees it with mdDelete.
  static CTestRecordingDFX* NewEffect(const char* strName, BOOL bTransfer) {
    CTestRecordingDFX* pdfx = static_cast<CTestRecordingDFX*>(mdNew(CTestRecordingDFX::md_pdtDataType).mp_pObject);
    pdfx->bde_idName = strConvertStringToID(strName);
    pdfx->bde_bTransferVelocity = bTransfer;
    return pdfx;
  }
  // The default platform mask has all bits set, so such a configuration shares a bit with each
  // platform value other than 0.
  static CDestructionConfig* NewConfig(const char* strName, ULONG ulPlatform = ULONG(-1)) {
    CDestructionConfig* pdc =
        static_cast<CDestructionConfig*>(mdNew(CDestructionConfig::md_pdtDataType).mp_pObject);
    pdc->dc_idName = strConvertStringToID(strName);
    pdc->dc_plaPlatform = EPlatform(ulPlatform);
    return pdc;
  }
};

std::vector<std::string> ConfigNames(CDestructionHolder& dh) {
  std::vector<std::string> astr;
  for (INDEX i = 0; i < dh.dh_cdcConfigs.Count(); i++) {
    astr.push_back(strConvertIDToString(dh.dh_cdcConfigs.Pointer(i)->dc_idName));
  }
  return astr;
}

TEST_F(DestructionTest, NewObjectsHoldTheirDefaults) {
  CDestructionConfig* pdc = NewConfig("x");
  // Changing this object first shows that the defaults are not shared: dc is made afterwards and
  // still reads Default.
  pdc->dc_idName = _st_idInvalid;
  CDestructionConfig dc;
  EXPECT_STREQ(strConvertIDToString(dc.dc_idName), "Default");
  EXPECT_FALSE(dc.dc_bKeepOriginalModel);
  EXPECT_FALSE(dc.dc_bIgnoreCollisionWithOwner);
  EXPECT_EQ(ULONG(dc.dc_plaPlatform), 0xFFFFFFFFu);
  EXPECT_EQ(dc.dc_pmcModel.Get(), nullptr);
  EXPECT_EQ(dc.dc_idShakeAnimation, _st_idInvalid);
  EXPECT_EQ(dc.dc_cdeEffects.Count(), 0);
  mdDelete(CMetaPointer(CDestructionConfig::md_pdtDataType, pdc));
  CTestRecordingDFX* pdfx = NewEffect("e", TRUE);
  pdfx->bde_idName = _st_idInvalid;
  CTestRecordingDFX dfx;
  EXPECT_EQ(dfx.bde_idName, _st_idInvalid);
  EXPECT_EQ(dfx.bde_pdepDistribution, nullptr);
  EXPECT_TRUE(dfx.bde_bTransferVelocity);
  mdDelete(CMetaPointer(pdfx->mdGetDataType(), pdfx));
}

// A configuration stays when its mask and the platform share a bit. Platform 3 keeps masks 1 and
// 2, platform 4 keeps just the one with all bits set, and mask 0 shares a bit with none, so it
// goes in each case.
TEST_F(DestructionTest, FinalisingKeepsTheConfigurationsOfThePlatformInOrder) {
  struct {
    ULONG ulPlatform;
    std::vector<std::string> astrKept;
  } aCases[] = {
      {2, {"all", "two"}}, {1, {"all", "one"}}, {4, {"all"}}, {3, {"all", "one", "two"}}, {0xFFFFFFFF, {"all", "one", "two"}},
  };
  for (const auto& c : aCases) {
    // Finalize removes configurations for good, so each case starts from a new holder.
    Ptr<CDestructionHolder> pdh = dtnCreateHolder();
    // Masks -1, 0, 1 and 2, each with an effect and custom data that the removal must free.
    const std::pair<const char*, ULONG> aConfigs[] = {{"all", 0xFFFFFFFF}, {"none", 0}, {"one", 1}, {"two", 2}};
    for (const auto& [strName, ulMask] : aConfigs) {
      CDestructionConfig* pdc = NewConfig(strName, ulMask);
      pdc->dc_cdeEffects.Add(NewEffect(strName, TRUE));
      pdc->dc_pdcCustomData = static_cast<CDestructionData*>(mdNew(CTestDestructionData::md_pdtDataType).mp_pObject);
      pdh->dh_cdcConfigs.Add(pdc);
    }
    pdh->Finalize(EPlatform(c.ulPlatform), "Models/Crate.dtn");
    EXPECT_EQ(ConfigNames(*pdh), c.astrKept) << c.ulPlatform;
  }
}

TEST_F(DestructionTest, CreateEffectsHandsEveryEffectTheVelocityRuleAndTheFlags) {
  CDestructionConfig dc;
  // No effects: nothing is called.
  dc.CreateEffects(nullptr, 1.0f, Handle<CEntity>(), {1, 2, 3}, TRUE);
  EXPECT_TRUE(_aecCalls.empty());
  dc.dc_cdeEffects.Add(NewEffect("Sparks", TRUE));
  // The effect without velocity stands between two that take it. If its zero were written into the
  // shared velocity, Smoke would show it too.
  dc.dc_cdeEffects.Add(NewEffect("Debris", FALSE));
  dc.dc_cdeEffects.Add(NewEffect("Smoke", TRUE));
  CModelRenderable* pmr = reinterpret_cast<CModelRenderable*>(&dc);  // passed through, never read
  for (BOOL bIgnore : {FALSE, TRUE}) {
    _aecCalls.clear();
    // The owner flag handed on is the configuration's own, while the last argument is passed
    // through as it came.
    dc.dc_bIgnoreCollisionWithOwner = bIgnore;
    dc.CreateEffects(pmr, 0.25f, Handle<CEntity>(), {4, -5, 6}, TRUE);
    ASSERT_EQ(_aecCalls.size(), 3u);
    const char* astrOrder[] = {"Sparks", "Debris", "Smoke"};
    for (size_t i = 0; i < 3; i++) {
      const EffectCall& ec = _aecCalls[i];
      EXPECT_EQ(ec.ec_strEffect, astrOrder[i]);
      EXPECT_EQ(ec.ec_pmr, pmr);
      EXPECT_EQ(ec.ec_f, 0.25f);
      EXPECT_EQ(ec.ec_bIgnoreOwner, bIgnore);
      EXPECT_TRUE(ec.ec_b);
      const Vector3f vExpected = i == 1 ? Vector3f{0, 0, 0} : Vector3f{4, -5, 6};
      EXPECT_EQ(ec.ec_vVelocity.x, vExpected.x);
      EXPECT_EQ(ec.ec_vVelocity.y, vExpected.y);
      EXPECT_EQ(ec.ec_vVelocity.z, vExpected.z);
    }
  }
}

TEST_F(DestructionTest, EffectRayTestRecordsOnlyANearerHit) {
  CTestRecordingDFX dfx;
  dfx.trd_fMargin = 1.0f;
  // The unit box grown to -2..2; a ray from z = 10 down -Z leaves it at 12.
  const Box3f box = {-1, -1, -1, 1, 1, 1};
  const Ray3f ray = {{0, 0, 10}, {0, 0, -1}};
  // The hit distance of an effect is where the ray leaves the box, not where it enters: from z =
  // 10 it enters at 8 and leaves at 12. Taking the value from the intersection function gives the
  // equal-distance cases an exact match.
  const FLOAT fExit = mthIntersectRayBox(ray, {-2, -2, -2, 2, 2, 2}).x1;
  struct {
    // The exit has to be strictly nearer than the current hit, so 12 against 12 fails, as does 12
    // against 5. It also has to lie beyond the minimum: 12 against a minimum of 12 fails, and a
    // ray radius of 0.5 lets it pass.
    FLOAT fMin, fRadius, fHit;
    BOOL bExpected;
    FLOAT fHitAfter;
  } aCases[] = {
      {0.0f, 0.0f, 100.0f, TRUE, fExit},   {0.0f, 0.0f, fExit, FALSE, fExit}, {0.0f, 0.0f, 5.0f, FALSE, 5.0f},
      {fExit, 0.0f, 100.0f, FALSE, 100.0f}, {fExit, 0.5f, 100.0f, TRUE, fExit},
  };
  for (const auto& c : aCases) {
    // The ray test takes its limits from these globals and writes the new hit back into one of
    // them, so all three are set anew for each case.
    ray_fMinDistance = c.fMin;
    ray_fRayRadius = c.fRadius;
    ray_fHitDistance = c.fHit;
    EXPECT_EQ(dfx.EffectCheckRay(ray, box), c.bExpected) << c.fMin << " " << c.fHit;
    EXPECT_EQ(ray_fHitDistance, c.fHitAfter);
  }
  // A miss changes nothing.
  ray_fMinDistance = 0.0f;
  ray_fRayRadius = 0.0f;
  ray_fHitDistance = 100.0f;
  EXPECT_FALSE(dfx.EffectCheckRay({{10, 10, 10}, {0, 0, -1}}, box));
  EXPECT_EQ(ray_fHitDistance, 100.0f);
}

TEST_F(DestructionTest, TheEditorsKitOpensHoldersAndReleasesTheirData) {
  Ptr<CDestructionHolder> pdh = dtnCreateHolder();
  // Without a kit or a holder: guard breaches, nothing done.
  dtnEnableEditMode(pdh.Get());
  dtnDisableEditMode(pdh.Get());
  dtnEnableEditMode(nullptr);
  EXPECT_FALSE(dtnIsOpenForEdit(nullptr));
  EXPECT_EQ(dtnGetEditData(nullptr), nullptr);
  EXPECT_FALSE(dtnIsOpenForEdit(pdh.Get()));
  // Six calls were made and five are breaches, so one of them answers without a breach.
  EXPECT_EQ(corGetGuardBreachCount(), 5);
  CRecordingDestructionKit kit;
  dtnAssignEditingKit(&kit);
  dtnDisableEditMode(pdh.Get());  // no edit data yet
  EXPECT_EQ(corGetGuardBreachCount(), 6);
  // The first call creates the edit data and enables it, the second finds it there and only
  // enables, which is why the recorded list holds one Create and two Enables.
  dtnEnableEditMode(pdh.Get());
  dtnEnableEditMode(pdh.Get());
  EXPECT_TRUE(dtnIsOpenForEdit(pdh.Get()));
  // The kit decides whether a holder counts as open; having edit data is not enough.
  kit.rk_bOpen = FALSE;
  EXPECT_FALSE(dtnIsOpenForEdit(pdh.Get()));
  // Disabling keeps the edit data on the holder. It is released when the holder itself goes.
  dtnDisableEditMode(pdh.Get());
  EXPECT_EQ(dtnGetEditData(pdh.Get()), reinterpret_cast<CEdtDestructionHolder*>(&kit.rk_ubEdit));
  // The holder is dropped here while the kit still lives. Being declared later, the kit would be
  // destroyed before pdh at the end of the scope, and the release would then reach a dead kit.
  pdh = nullptr;
  EXPECT_EQ(kit.rk_astrCalls, (std::vector<std::string>{"Create", "Enable", "Enable", "Disable", "Release"}));
}

TEST_F(DestructionTest, NameAndService) {
  Ptr<CDestructionHolder> pdh = dtnCreateHolder();
  for (const char* str : {"a", "b", "c"}) pdh->dh_cdcConfigs.Add(NewConfig(str));
  EXPECT_STREQ(pdh->mdGetName().c_str(), "3 configs");
  EXPECT_STREQ(strConvertIDToString(_svc_Destruction.svc_idName), "Service.Destruction");
  EXPECT_STREQ(strConvertIDToString(_svc_Destruction.svc_idGroup), "Group.Application");
  EXPECT_EQ(_svc_Destruction.svc_iRunLevel, 11);
  // Other browse infos may be registered already, so start and stop are measured against the count
  // before.
  const INDEX ctBefore = rscGetBrowseInfoCount();
  _svc_Destruction.svc_pfnStart();
  ASSERT_EQ(rscGetBrowseInfoCount(), ctBefore + 1);
  _svc_Destruction.svc_pfnStop();
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore);
}

// A holder of two configurations: three effects with box, line and no distributions, and custom data.
Ptr<CDestructionHolder> SampleHolder() {
  Ptr<CDestructionHolder> pdh = dtnCreateHolder();
  CDestructionConfig* pdc = static_cast<CDestructionConfig*>(mdNew(CDestructionConfig::md_pdtDataType).mp_pObject);
  pdc->dc_idName = strConvertStringToID("Shatter");
  pdc->dc_bKeepOriginalModel = TRUE;
  // 6 is bits 2 and 4, unlike the default with all bits set, so reading it back proves that the
  // mask was stored.
  pdc->dc_plaPlatform = EPlatform(6);
  pdc->dc_idShakeAnimation = strConvertStringToID("Shake");
  for (const char* str : {"Sparks", "Debris", "Smoke"}) {
    CTestRecordingDFX* pdfx = static_cast<CTestRecordingDFX*>(mdNew(CTestRecordingDFX::md_pdtDataType).mp_pObject);
    pdfx->bde_idName = strConvertStringToID(str);
    pdc->dc_cdeEffects.Add(pdfx);
  }
  auto* pbox = static_cast<CDFXDistributionBox*>(mdNew(CDFXDistributionBox::md_pdtDataType).mp_pObject);
  pbox->dfxdb_vSize = {1, 2, 3};
  pbox->dfxdb_ctPlacements = 7;
  pdc->dc_cdeEffects.Pointer(0)->bde_pdepDistribution = pbox;
  auto* pline = static_cast<CDFXDistributionLine*>(mdNew(CDFXDistributionLine::md_pdtDataType).mp_pObject);
  pline->dfxdl_fLength = 42.0f;
  pline->dfxd_idBoneName = strConvertStringToID("Hand");
  pdc->dc_cdeEffects.Pointer(1)->bde_pdepDistribution = pline;
  pdc->dc_cdeEffects.Pointer(1)->bde_bTransferVelocity = FALSE;
  auto* pdata = static_cast<CTestDestructionData*>(mdNew(CTestDestructionData::md_pdtDataType).mp_pObject);
  pdata->tdd_iValue = 17;
  pdc->dc_pdcCustomData = pdata;
  pdh->dh_cdcConfigs.Add(pdc);
  // The second configuration keeps its defaults, so it must come back under the name Default.
  pdh->dh_cdcConfigs.Add(static_cast<CDestructionConfig*>(mdNew(CDestructionConfig::md_pdtDataType).mp_pObject));
  return pdh;
}

TEST_F(DestructionTest, FilesOfBothFormsKeepEveryMember) {
  for (BOOL bText : {FALSE, TRUE}) {
    Ptr<CDestructionHolder> pdhOut = SampleHolder();
    Ptr<CDestructionHolder> pdh = mdltest::ReadObject_t<CDestructionHolder>(mdltest::WriteObject(*pdhOut, bText));
    ASSERT_NE(pdh.Get(), nullptr);
    EXPECT_EQ(ConfigNames(*pdh), (std::vector<std::string>{"Shatter", "Default"}));
    CDestructionConfig& dc = *pdh->dh_cdcConfigs.Pointer(0);
    EXPECT_TRUE(dc.dc_bKeepOriginalModel);
    EXPECT_EQ(ULONG(dc.dc_plaPlatform), 6u);
    EXPECT_STREQ(strConvertIDToString(dc.dc_idShakeAnimation), "Shake");
    ASSERT_EQ(dc.dc_cdeEffects.Count(), 3);
    // The member has the base type, so the dynamic cast checks that the reader made the very class
    // that was written.
    auto* pbox = dynamic_cast<CDFXDistributionBox*>(dc.dc_cdeEffects.Pointer(0)->bde_pdepDistribution);
    ASSERT_NE(pbox, nullptr);
    EXPECT_EQ(pbox->dfxdb_vSize.z, 3.0f);
    EXPECT_EQ(pbox->dfxdb_ctPlacements, 7);
    auto* pline = dynamic_cast<CDFXDistributionLine*>(dc.dc_cdeEffects.Pointer(1)->bde_pdepDistribution);
    ASSERT_NE(pline, nullptr);
    EXPECT_EQ(pline->dfxdl_fLength, 42.0f);
    EXPECT_STREQ(strConvertIDToString(pline->dfxd_idBoneName), "Hand");
    EXPECT_FALSE(dc.dc_cdeEffects.Pointer(1)->bde_bTransferVelocity);
    EXPECT_EQ(dc.dc_cdeEffects.Pointer(2)->bde_pdepDistribution, nullptr);
    auto* pdata = dynamic_cast<CTestDestructionData*>(dc.dc_pdcCustomData);
    ASSERT_NE(pdata, nullptr);
    EXPECT_EQ(pdata->tdd_iValue, 17);
  }
}

TEST_F(DestructionTest, ClassesTheGameHasNotDeclaredAreLeftOutWithAWarning) {
  for (BOOL bText : {FALSE, TRUE}) {
    std::string strBytes = mdltest::WriteObject(*SampleHolder(), bText);
    // The same file as a game without these classes has it: names of equal length.
    for (const auto& [strFrom, strTo] : {std::pair<std::string, std::string>{"CTestRecordingDFX", "CTestUnknownXyDFX"},
                                         {"CTestDestructionData", "CTestUnknownDataType"}}) {
      // Equal length leaves lengths and offsets in the binary form valid, so only the class is
      // unknown. The search moves on from i + 1, and as the new name does not contain the old one,
      // it ends.
      for (size_t i = strBytes.find(strFrom); i != std::string::npos; i = strBytes.find(strFrom, i + 1)) {
        strBytes.replace(i, strFrom.size(), strTo);
      }
    }
    CConsoleRecorder rec;
    std::string strError;
    Ptr<CDestructionHolder> pdh = mdltest::TryRead<CDestructionHolder>(strBytes, &strError);
    ASSERT_NE(pdh.Get(), nullptr) << bText << " " << strError;
    EXPECT_GT(rec.Count("CTestUnknownXyDFX"), 0) << rec.All();
    EXPECT_EQ(ConfigNames(*pdh), (std::vector<std::string>{"Shatter", "Default"}));
    CDestructionConfig& dc = *pdh->dh_cdcConfigs.Pointer(0);
    // All three effects are of the renamed class. Their entries are removed and not left as null
    // pointers, which CreateEffects would otherwise meet in its loop.
    EXPECT_EQ(dc.dc_cdeEffects.Count(), 0);
    EXPECT_EQ(dc.dc_pdcCustomData, nullptr);
    // Spawning what is left calls nothing and breaks nothing.
    dc.CreateEffects(nullptr, 0.0f, Handle<CEntity>(), {0, 0, 0}, FALSE);
    EXPECT_TRUE(_aecCalls.empty());
  }
}

TEST_F(DestructionTest, DamagedFilesAreRefusedOrReadWholeWithoutACrash) {
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string strBytes = mdltest::WriteObject(*SampleHolder(), bText);
    CConsoleRecorder rec;
    // A crash would end the whole run, so getting past this call for both forms is part of the
    // result.
    EXPECT_GT(mdltest::ReadDamagedForms<CDestructionHolder>(strBytes), 0);
  }
}

}  // namespace
