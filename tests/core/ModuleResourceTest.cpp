// Tests of module resources: files made in code and found by name without the disk, beacons,
// dummy default resources, and CModuleLoader over built-in and real modules.
#include <cstring>

#include "Core/Files.h"
#include "Core/Module.h"
#include "ResourceTestFixture.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::restest;

namespace {

class ModuleResourceTest : public CResourceTestBase {};

TEST_F(ModuleResourceTest, FileMadeInCodeIsFoundByNameWithoutDisk) {
  CResourceFile* prf = NewResource<CResourceFile>();
  prf->SetFileName("Bin/Engine.module");
  CModuleBeacon* pmb = NewResource<CModuleBeacon>();
  prf->RegisterModuleResource(pmb, 1000, "Beacon");

  EXPECT_EQ(resObtainFile_t("Bin/Engine.module"), prf);
  EXPECT_EQ(resFindResourceByID(resObtainFile_t("Bin/Engine.module"), 1000), pmb);
  EXPECT_EQ(prf->FindResourceByName("Beacon"), pmb);
  EXPECT_TRUE(pmb->IsShared());
  EXPECT_EQ(resGetSubResourcePath(pmb), "Bin/Engine.module#1000");
  // Its default resource is a dummy, so looking for it never fails.
  CResource* presDefault = resObtainResource_t(nullptr, "Bin/Engine.module");
  EXPECT_EQ(presDefault->mdGetDataType(), CDummyResource::md_pdtDataType);

  // Nothing holds it, yet it stays: it could not be loaded again.
  resFreeUnusedStock();
  EXPECT_EQ(resObtainFile_t("Bin/Engine.module"), prf);

  // A later resource under 1001 and a real default resource join without complaint.
  conBeginCapture();
  CRtItem* pitDefault = NewResource<CRtItem>();
  prf->RegisterModuleResource(NewResource<CRtOther>(), 1001, "Default");
  prf->RegisterResource(pitDefault);
  const CStringArray astr = conEndCapture();
  EXPECT_EQ(astr.Count(), 0);
  EXPECT_EQ(resObtainResource_t(CRtItem::md_pdtDataType, "Bin/Engine.module"), pitDefault);
  EXPECT_EQ(resFindResourceByID(prf, 1001)->mdGetDataType(), CRtOther::md_pdtDataType);
  EXPECT_FALSE(filExists("Bin/Engine.module"));
}

TEST_F(ModuleResourceTest, BeaconHeldByAPtrKeepsALoadedModuleFile) {
  {
    Ptr<CResourceFile> pf = NewResource<CResourceFile>();
    pf->RegisterResource(NewResource<CDummyResource>());
    pf->RegisterModuleResource(NewResource<CModuleBeacon>(), 1000, "Beacon");
    pf->SaveFileAs_t("Content/Module.res");
  }
  Ptr<CModuleBeacon> pBeacon = static_cast<CModuleBeacon*>(
      resObtainResource_t(CModuleBeacon::md_pdtDataType, "Content/Module.res", "Beacon"));
  resFreeUnusedStock();
  EXPECT_EQ(StockFiles(), std::vector<std::string>{"Content/Module.res"});
  pBeacon = nullptr;
  resFreeUnusedStock();
  EXPECT_TRUE(StockFiles().empty());
}

INDEX FakeEntry() { return 41; }
void* FakeModuleSymbol(const char* strSymbol) {
  return strcmp(strSymbol, "fakeEntry") == 0 ? reinterpret_cast<void*>(&FakeEntry) : nullptr;
}

TEST_F(ModuleResourceTest, ModuleLoaderMakesTheModuleFileWithItsModule) {
  dlRegisterBuiltinModule("Bin/Fake.module", &FakeModuleSymbol);
  CModuleLoader ml;
  CModule* pmod = ml.LoadModule_t("Bin/Fake.module");
  ASSERT_NE(pmod, nullptr);
  EXPECT_EQ(pmod->GetName(), "Bin/Fake.module");
  EXPECT_TRUE(pmod->GetDynamicLoader().IsOpen());
  auto pfn = reinterpret_cast<INDEX (*)()>(pmod->GetDynamicLoader().GetSymbol_t("fakeEntry"));
  EXPECT_EQ(pfn(), 41);
  EXPECT_EQ(resObtainFile_t("Bin/Fake.module")->FindDefaultResource(), pmod);
  EXPECT_EQ(ml.LoadModule_t("Bin/Fake.module"), pmod);  // loaded once
  resFreeUnusedStock();
  EXPECT_EQ(resObtainResource_t(CModule::md_pdtDataType, "Bin/Fake.module"), pmod);
  dlUnregisterBuiltinModule("Bin/Fake.module");

  const SLONG ctModules = CModule::md_pdtDataType->dt_ctObjects.load();
  try {
    ml.LoadModule_t("Bin/Absent.module");
    ADD_FAILURE() << "loaded";
  } catch (const CException& ex) {
    EXPECT_TRUE(strHasHeadS(ex.GetDescription(), "Cannot load module Bin/Absent.module"))
        << ex.GetDescription();
  }
  EXPECT_EQ(CModule::md_pdtDataType->dt_ctObjects.load(), ctModules);
  EXPECT_THROW(resObtainFile_t("Bin/Absent.module"), CFileException);
}

TEST(ModuleResourceRealTest, ModuleLoaderOpensABuiltSharedLibrary) {
  corResetForTests();
  // The tests' working folder is the application root, with the test module in "Bin/".
  CModuleLoader ml;
  CModule* pmod = ml.LoadModule_t("Bin/CoreTestModule.module");
  auto pfn = reinterpret_cast<INDEX (*)(INDEX, INDEX)>(pmod->GetDynamicLoader().GetSymbol_t("tmAddNumbers"));
  EXPECT_EQ(pfn(2, 3), 5);
  EXPECT_EQ(resObtainFile_t("Bin/CoreTestModule.module")->FindDefaultResource(), pmod);
  corResetForTests();
}

}  // namespace
