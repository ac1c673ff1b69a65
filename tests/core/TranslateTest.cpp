// Translation of "ZIZA<Module>.<Key>=<default>" texts through per-locale tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "Core/Translate.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

// Checks how strTranslate answers a keyed text, either with the default inside the text or with an
// entry from a locale table that strReloadTransTables loaded. Tests that load a table first make a
// temporary application root, then write the locale files under it, then load by locale name.
// Prefix, folder, current locale and table are state shared by the whole process, so every test
// begins and ends with a reset, and the root path is saved and put back around it.
class TranslateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    tr_strOldRoot = corGetApplicationRootPath();
  }
  void TearDown() override {
    corResetForTests();
    corSetApplicationRootPath(tr_strOldRoot.c_str());
    // Stays empty in tests that never call MakeRoot, which leave nothing to remove.
    if (!tr_strFolder.empty()) {
      std::string strCommand = "rm -rf '" + tr_strFolder + "'";
      if (system(strCommand.c_str()) != 0) ADD_FAILURE() << "cannot remove " << tr_strFolder;
    }
  }

  // Makes a temporary application root with the given locale files in Data/Locales/.
  void MakeRoot() {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array.
    // The result points into it, hence the copy in tr_strFolder.
    char achTemplate[] = "/tmp/drovane-translate-XXXXXX";
    const char* str = mkdtemp(achTemplate);
    ASSERT_NE(str, nullptr);
    tr_strFolder = str;
    corSetApplicationRootPath(str);
  }
  // Call MakeRoot first, or the path would start at the file system's root. For "de" the file is
  // Data/Locales/de.txt below the temporary folder.
  void WriteLocale(const char* strLocale, const std::string& strText) {
    std::string strPath = tr_strFolder + "/Data/Locales/" + strLocale + ".txt";
    ASSERT_TRUE(corMakeDirsForFile(strPath));
    // Binary mode and an explicit size put the bytes on disk exactly as given, including a byte
    // order mark or "\r\n".
    FILE* pf = fopen(strPath.c_str(), "wb");
    ASSERT_NE(pf, nullptr);
    fwrite(strText.data(), 1, strText.size(), pf);
    fclose(pf);
  }

  std::string tr_strOldRoot;
  std::string tr_strFolder;
};

const char* const STR_DISCONNECTED = "ZIZAServer.ClientDisconnected=Client %1 disconnected.\n";

}  // namespace

TEST_F(TranslateTest, WithoutATableTheDefaultTextIsUsed) {
  EXPECT_STREQ(str_strTransPrefix.c_str(), "ZIZA");
  EXPECT_STREQ(str_strLocaleDir.c_str(), "Data/Locales/");
  EXPECT_STREQ(str_strCurrentLocale.c_str(), "");
  const char* str = strTranslate(STR_DISCONNECTED);
  EXPECT_STREQ(str, "Client %1 disconnected.\n");
  EXPECT_EQ(str, strchr(STR_DISCONNECTED, '=') + 1);  // points into the caller's text
  EXPECT_STREQ(strTranslate("ZIZAEngine.Empty="), "");
  // Only the first equals sign ends the key, so the default may contain more of them.
  EXPECT_STREQ(strTranslate("ZIZAEngine.Eq=a=b"), "a=b");
  EXPECT_STREQ(strTranslate("ZIZAJoystickInput.Button1=Button1"), "Button1");
}

TEST_F(TranslateTest, TextsWithoutTheFormComeBackUnchanged) {
  // Each text misses part of the form: the equals sign, the dot, the module, the key or the exact
  // prefix. The sentence with a dot and an equals sign shows that those two after the prefix are
  // not enough.
  const char* astrTexts[] = {
      "Plain text.\n",
      "ZIZA",
      "ZIZA=x",
      "ZIZANoDot=x",
      "ZIZAModule.Key without equals",
      "ZIZA.Key=x",
      "ZIZAModule.=x",
      "ZIZA went home. Then x=3",
      "Server.Key=x",
      "zizaServer.Key=x",
      "",
  };
  for (const char* str : astrTexts) {
    // Compares addresses, not characters: the caller's own pointer must come back.
    EXPECT_EQ(strTranslate(str), str) << str;
  }
  EXPECT_STREQ(strTranslate(nullptr), "");
}

TEST_F(TranslateTest, OwnPrefixAndTheStandardOneAreBothAccepted) {
  str_strTransPrefix = "XYZ";
  EXPECT_STREQ(strTranslate("XYZGame.Hello=Hi"), "Hi");
  EXPECT_STREQ(strTranslate("ZIZAGFXLibrary.Init=Init"), "Init");
  // Even with an empty prefix setting, the standard prefix is still recognised.
  str_strTransPrefix = "";
  EXPECT_STREQ(strTranslate("ZIZAMP3Decoder.Loaded=Loaded"), "Loaded");
}

TEST_F(TranslateTest, LocaleTableReplacesTheDefaults) {
  MakeRoot();
  // The doubled backslashes put a backslash and a letter into the file, for the loader to decode.
  // The last literal is split because "\x9F" followed directly by "e" would be read as one longer
  // hex escape.
  WriteLocale("de",
              "\xEF\xBB\xBF# German texts\n"
              "Server.ClientDisconnected=Client %1 getrennt.\\n\r\n"
              "\n"
              "Engine.Escapes=a\\tb\\\\c\\qd\n"
              "  Engine.Spaced  =kept as is \n"
              "#Engine.Commented=no\n"
              "Line without equals sign\n"
              "Engine.Twice=first\n"
              "Engine.Twice=second\n"
              "Engine.Umlaut=Gr\xC3\xBC\xC3\x9F"
              "e");
  strReloadTransTables("de");
  EXPECT_STREQ(str_strCurrentLocale.c_str(), "de");
  EXPECT_STREQ(strTranslate(STR_DISCONNECTED), "Client %1 getrennt.\n");
  // Known escapes become a tab and a single backslash, while the unknown "\q" keeps its backslash.
  EXPECT_STREQ(strTranslate("ZIZAEngine.Escapes=x"), "a\tb\\c\\qd");
  // Blanks around the key are dropped, but the one ending the value stays.
  EXPECT_STREQ(strTranslate("ZIZAEngine.Spaced=x"), "kept as is ");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Commented=default"), "default");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Twice=x"), "second");
  // This entry ends the file without a newline and must still be read.
  EXPECT_STREQ(strTranslate("ZIZAEngine.Umlaut=x"),
               "Gr\xC3\xBC\xC3\x9F"
               "e");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Missing=fallback"), "fallback");
  EXPECT_STREQ(strTranslate("ZIZAengine.escapes=case matters"), "case matters");
}

TEST_F(TranslateTest, ReturnedTextsOutliveTheirTable) {
  MakeRoot();
  WriteLocale("one", "Engine.Key=from one\n");
  WriteLocale("two", "Engine.Key=from two\n");
  strReloadTransTables("one");
  const char* strOne = strTranslate("ZIZAEngine.Key=x");
  strReloadTransTables("two");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=x"), "from two");
  EXPECT_STREQ(strOne, "from one");  // the old table was not freed
  strReloadTransTables("");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=x"), "x");
  EXPECT_STREQ(strOne, "from one");
}

TEST_F(TranslateTest, MissingTableWarnsOnceAndUsesDefaults) {
  MakeRoot();
  WriteLocale("de", "Engine.Key=deutsch\n");
  strReloadTransTables("de");
  // Capturing starts after the good load and spans both lookups, so a count of one proves that
  // lookups add no warning of their own.
  conBeginCapture();
  strReloadTransTables("xx");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=default"), "default");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=default"), "default");
  CStringArray astrLines = conEndCapture();
  ASSERT_EQ(astrLines.Count(), 1);
  EXPECT_NE(strstr(astrLines[0].c_str(), "Data/Locales/xx.txt"), nullptr) << astrLines[0].c_str();
  EXPECT_STREQ(str_strCurrentLocale.c_str(), "xx");
}

TEST_F(TranslateTest, LocaleFolderSettingIsHonoured) {
  MakeRoot();
  std::string strPath = tr_strFolder + "/Other/fr.txt";
  ASSERT_TRUE(corMakeDirsForFile(strPath));
  FILE* pf = fopen(strPath.c_str(), "wb");
  ASSERT_NE(pf, nullptr);
  fputs(
      "Engine.Key=fran\xC3\xA7"
      "ais\n",
      pf);
  fclose(pf);
  // Must be set before the load, which builds the file's path from it.
  str_strLocaleDir = "Other/";
  strReloadTransTables("fr");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=x"),
               "fran\xC3\xA7"
               "ais");
}

TEST_F(TranslateTest, ResetDropsTheTable) {
  MakeRoot();
  WriteLocale("de", "Engine.Key=deutsch\n");
  strReloadTransTables("de");
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=x"), "deutsch");
  str_strTransPrefix = "XYZ";
  corResetForTests();
  EXPECT_STREQ(strTranslate("ZIZAEngine.Key=x"), "x");
  EXPECT_STREQ(str_strCurrentLocale.c_str(), "");
  EXPECT_STREQ(str_strTransPrefix.c_str(), "ZIZA");
}

TEST_F(TranslateTest, ReloadingIsSafeWhileOtherThreadsTranslate) {
  MakeRoot();
  WriteLocale("a", "Engine.Key=text a\n");
  WriteLocale("b", "Engine.Key=text b\n");
  std::atomic<bool> bStop{false};
  std::atomic<INDEX> ctBad{0};
  std::thread th([&]() {
    while (!bStop.load()) {
      const char* str = strTranslate("ZIZAEngine.Key=default");
      // "default" is a valid answer too, since this thread may look up the key before the first
      // load.
      if (strcmp(str, "text a") != 0 && strcmp(str, "text b") != 0 && strcmp(str, "default") != 0) ctBad++;
    }
  });
  for (INDEX i = 0; i < 200; i++) strReloadTransTables(i % 2 == 0 ? "a" : "b");
  bStop.store(true);
  // The thread uses locals of this test, so it must end before they go and before the count is
  // read.
  th.join();
  EXPECT_EQ(ctBad.load(), 0);
}
