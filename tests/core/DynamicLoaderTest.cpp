// Tests of CDynamicLoader: modules from "Bin/", the name mapping, decorated symbols and
// built-in modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

constexpr const char* TEST_MODULE = "Bin/CoreTestModule.module";

// The application root is the tests' root beside the build's "bin/", where the build writes
// the test module, whatever the current folder.
class DynamicLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    char achExe[PATH_MAX + 1] = {0};
    ASSERT_GT(readlink("/proc/self/exe", achExe, PATH_MAX), 0);
    m_strRoot = (std::filesystem::path(achExe).parent_path().parent_path() / "test-root" / "core").string();
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRootPath(m_strRoot.c_str());
  }
  void TearDown() override {
    corSetApplicationRootPath(m_strOldRoot.c_str());
    corResetForTests();
  }
  // The description of the CSimpleException that fn throws ("" and a failure when none).
  template <class F>
  static std::string ErrorOf(F fn) {
    try {
      fn();
    } catch (const CSimpleException& e) {
      return e.GetDescription();
    } catch (...) {
      ADD_FAILURE() << "another exception";
      return "";
    }
    ADD_FAILURE() << "no exception";
    return "";
  }

  std::string m_strRoot;
  std::string m_strOldRoot;
};

TEST_F(DynamicLoaderTest, OpensTheTestModuleFromBinAndCallsItsEntries) {
  CDynamicLoader dl;
  EXPECT_FALSE(dl.IsOpen());
  dl.Open_t(TEST_MODULE);
  ASSERT_TRUE(dl.IsOpen());
  auto pfnStartup = reinterpret_cast<INDEX (*)()>(dl.GetSymbol_t("tmModuleStartup"));
  const INDEX ctFirst = pfnStartup();
  EXPECT_GE(ctFirst, 1);
  // The module calls into the process's Core.
  auto pfnMatches = reinterpret_cast<BOOL (*)(const char*, const char*)>(dl.GetSymbol_t("tmMatches"));
  EXPECT_TRUE(pfnMatches("Model.MDL", "*.mdl"));
  EXPECT_FALSE(pfnMatches("Model.tex", "*.mdl"));

  // Soft path rules apply: another spelling and "\" reach the same, still mapped library.
  CDynamicLoader dl2;
  dl2.Open_t("bin\\coretestmodule.MODULE");
  auto pfnStartup2 = reinterpret_cast<INDEX (*)()>(dl2.GetSymbol_t("tmModuleStartup"));
  EXPECT_EQ(pfnStartup2, pfnStartup);
  EXPECT_EQ(pfnStartup2(), ctFirst + 1);

  // Closing forgets the module, but its code stays mapped for pointers taken from it.
  dl.Close();
  EXPECT_FALSE(dl.IsOpen());
  EXPECT_EQ(ErrorOf([&] { dl.GetSymbol_t("tmModuleStartup"); }),
            "Symbol tmModuleStartup not found: no module is open.");
  EXPECT_EQ(pfnStartup(), ctFirst + 2);
  dl.Open_t(TEST_MODULE);
  EXPECT_EQ(reinterpret_cast<INDEX (*)()>(dl.GetSymbol_t("tmModuleStartup"))(), ctFirst + 3);

  // A hard path opens the same file.
  CDynamicLoader dl3;
  dl3.Open_t(("$" + m_strRoot + "/" + TEST_MODULE).c_str());
  EXPECT_EQ(dl3.GetSymbol_t("tmModuleStartup"), reinterpret_cast<void*>(pfnStartup));
}

TEST_F(DynamicLoaderTest, MissingModulesGiveTheLoadError) {
  const struct {
    const char* strName;
    const char* strReasonPart;  // a part of the reason after the name
  } acases[] = {
      {"Bin/NoSuchModule.module", "NoSuchModule.module"},
      {"$/nonexistent/drovane/x.so", "/nonexistent/drovane/x.so"},
      {"libdrovanenosuchlibrary.so.7", "libdrovanenosuchlibrary.so.7"},
      {"../Bin/CoreTestModule.module", "\"..\" is not allowed in a soft path"},
      {"/Bin/CoreTestModule.module", "a soft path cannot start with \"/\""},
  };
  for (const auto& c : acases) {
    CDynamicLoader dl;
    const std::string strError = ErrorOf([&] { dl.Open_t(c.strName); });
    const std::string strHead = std::string("Cannot load module ") + c.strName + ": ";
    EXPECT_EQ(strError.compare(0, strHead.size(), strHead), 0) << strError;
    EXPECT_NE(strError.find(c.strReasonPart, strHead.size()), std::string::npos) << strError;
    EXPECT_FALSE(dl.IsOpen()) << c.strName;
  }
  CDynamicLoader dl;
  EXPECT_THROW(dl.Open_t(""), CSimpleException);
  EXPECT_THROW(dl.Open_t(nullptr), CSimpleException);

  // A failed open leaves the loader closed, also when something was open before.
  dl.Open_t(TEST_MODULE);
  EXPECT_THROW(dl.Open_t("Bin/NoSuchModule.module"), CSimpleException);
  EXPECT_FALSE(dl.IsOpen());
}

TEST_F(DynamicLoaderTest, MissingSymbolsGiveTheSymbolErrorWithTheNameAsAsked) {
  CDynamicLoader dl;
  dl.Open_t(TEST_MODULE);
  EXPECT_EQ(ErrorOf([&] { dl.GetSymbol_t("tmNoSuchEntry"); }),
            "Symbol tmNoSuchEntry not found in Bin/CoreTestModule.module.");
  EXPECT_EQ(ErrorOf([&] { dl.GetSymbol_t("_tmNoSuchEntry@12"); }),
            "Symbol _tmNoSuchEntry@12 not found in Bin/CoreTestModule.module.");
  EXPECT_EQ(ErrorOf([&] { dl.GetSymbol_t(""); }), "Symbol  not found in Bin/CoreTestModule.module.");
  EXPECT_EQ(ErrorOf([&] { dl.GetSymbol_t(nullptr); }), "Symbol  not found in Bin/CoreTestModule.module.");
}

TEST_F(DynamicLoaderTest, DecoratedSymbolNamesAreRetriedUndecorated) {
  CDynamicLoader dl;
  dl.Open_t(TEST_MODULE);
  void* pvPlain = dl.GetSymbol_t("tmAddNumbers");
  for (const char* strName : {"_tmAddNumbers@8", "tmAddNumbers@8", "_tmAddNumbers", "_tmAddNumbers@0"}) {
    EXPECT_EQ(dl.GetSymbol_t(strName), pvPlain) << strName;
  }
  EXPECT_EQ(reinterpret_cast<INDEX (*)(INDEX, INDEX)>(dl.GetSymbol_t("_tmAddNumbers@8"))(2, 3), 5);
  // Only a real decoration goes: "@" followed by digits, one leading "_".
  for (const char* strName : {"tmAddNumbers@", "tmAddNumbers@8x", "__tmAddNumbers@8", "tmAddNumbers@@8"}) {
    EXPECT_THROW(dl.GetSymbol_t(strName), CSimpleException) << strName;
  }
}

TEST_F(DynamicLoaderTest, SystemLibrariesOpenByBareName) {
  CDynamicLoader dl;
  dl.Open_t("libm.so.6");
  auto pfnSqrt = reinterpret_cast<double (*)(double)>(dl.GetSymbol_t("sqrt"));
  EXPECT_EQ(pfnSqrt(81.0), 9.0);
}

// A fake back-end: two entries, found by name.
INDEX FakeStartup() { return 1234; }
INDEX FakeVersion() { return 7; }
void* FakeGetSymbol(const char* strSymbol) {
  if (strcmp(strSymbol, "gfxStartupAPI") == 0) return reinterpret_cast<void*>(&FakeStartup);
  if (strcmp(strSymbol, "gfxGetVersion") == 0) return reinterpret_cast<void*>(&FakeVersion);
  return nullptr;
}
void* OtherGetSymbol(const char* strSymbol) {
  return strcmp(strSymbol, "tmModuleStartup") == 0 ? reinterpret_cast<void*>(&FakeVersion) : nullptr;
}

TEST_F(DynamicLoaderTest, BuiltinModulesOpenWithoutFilesAndComeFirst) {
  dlRegisterBuiltinModule("Bin/FakeGfx.module", &FakeGetSymbol);
  CDynamicLoader dl;
  dl.Open_t("Bin/FakeGfx.module");
  EXPECT_TRUE(dl.IsOpen());
  EXPECT_EQ(reinterpret_cast<INDEX (*)()>(dl.GetSymbol_t("gfxStartupAPI"))(), 1234);
  EXPECT_EQ(dl.GetSymbol_t("_gfxGetVersion@4"), reinterpret_cast<void*>(&FakeVersion));
  EXPECT_EQ(ErrorOf([&] { dl.GetSymbol_t("gfxNothing"); }),
            "Symbol gfxNothing not found in Bin/FakeGfx.module.");

  // A built-in module hides a file of the same name.
  dlRegisterBuiltinModule(TEST_MODULE, &OtherGetSymbol);
  dl.Open_t(TEST_MODULE);
  EXPECT_EQ(dl.GetSymbol_t("tmModuleStartup"), reinterpret_cast<void*>(&FakeVersion));
  EXPECT_THROW(dl.GetSymbol_t("tmAddNumbers"), CSimpleException);
  dlUnregisterBuiltinModule(TEST_MODULE);
  dl.Open_t(TEST_MODULE);
  EXPECT_NE(dl.GetSymbol_t("tmModuleStartup"), reinterpret_cast<void*>(&FakeVersion));

  // After unregistering, the name is looked for on disk again.
  dlUnregisterBuiltinModule("Bin/FakeGfx.module");
  const std::string strError = ErrorOf([&] { dl.Open_t("Bin/FakeGfx.module"); });
  EXPECT_EQ(strError.rfind("Cannot load module Bin/FakeGfx.module: ", 0), 0u) << strError;

  // Registrations survive the test reset.
  dlRegisterBuiltinModule("Bin/FakeGfx.module", &FakeGetSymbol);
  corResetForTests();
  dl.Open_t("Bin/FakeGfx.module");
  dlUnregisterBuiltinModule("Bin/FakeGfx.module");
  dlUnregisterBuiltinModule("Bin/NeverRegistered.module");  // harmless
}

TEST_F(DynamicLoaderTest, WindowsLibraryNamesMapToOurModulesOrToSystemNames) {
  // "$amp11lib.dll" is our adapter module; its letters may come in any case. (The build's own
  // adapter beside the test program is not looked for.)
  dlSearchModulesBesideProgram(FALSE);
  CDynamicLoader dl;
  std::string strError = ErrorOf([&] { dl.Open_t("$amp11lib.dll"); });
  EXPECT_EQ(strError.rfind("Cannot load module $amp11lib.dll: ", 0), 0u) << strError;
  EXPECT_NE(strError.find("Bin/MP3Adapter.module"), std::string::npos) << strError;

  dlRegisterBuiltinModule("Bin/MP3Adapter.module", &FakeGetSymbol);
  for (const char* strName : {"$amp11lib.dll", "$AMP11LIB.DLL", "Bin/MP3Adapter.module"}) {
    dl.Open_t(strName);
    EXPECT_EQ(dl.GetSymbol_t("gfxStartupAPI"), reinterpret_cast<void*>(&FakeStartup)) << strName;
  }
  dlUnregisterBuiltinModule("Bin/MP3Adapter.module");

  // Any other "$x.dll" is the system's "libx.so".
  strError = ErrorOf([&] { dl.Open_t("$drovanemissing.dll"); });
  EXPECT_EQ(strError.rfind("Cannot load module $drovanemissing.dll: ", 0), 0u) << strError;
  EXPECT_NE(strError.find("libdrovanemissing.so"), std::string::npos) << strError;
  dlRegisterBuiltinModule("$winfake.dll", &FakeGetSymbol);  // the name as given is tried first
  dl.Open_t("$winfake.dll");
  EXPECT_TRUE(dl.IsOpen());
  dlUnregisterBuiltinModule("$winfake.dll");
}

}  // namespace
