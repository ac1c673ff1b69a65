// Settings files, configuration files and command-line settings: the section reader, the
// setting texts, the queue's order and what stays queued, the writer, and hostile files.
#include <sys/stat.h>
#include <sys/wait.h>

#include "ConsoleTestSupport.h"
#include "Core/Debug.h"
#include "Core/Memory.h"
#include "Core/Stream.h"

namespace contest {
namespace {

class SettingsTest : public CConsoleFixture {
 protected:
  std::vector<std::pair<std::string, std::string>> Split(const char* strText) {
    CStaticStackArray<CSettingsSection> asec;
    vmSplitSections_t("test", strText, asec);
    return Pairs(asec);
  }
  static std::vector<std::pair<std::string, std::string>> Pairs(
      const CStaticStackArray<CSettingsSection>& asec) {
    std::vector<std::pair<std::string, std::string>> a;
    for (INDEX i = 0; i < asec.Count(); i++)
      a.emplace_back(asec[i].ss_strName.c_str(), asec[i].ss_strText.c_str());
    return a;
  }
  // The queue as "origin module name text" lines.
  static std::vector<std::string> Queue() {
    std::vector<std::string> astr;
    conForEachBatchedCommand(
        [](void* p, CBatchedCommand& bc) -> BOOL {
          static_cast<std::vector<std::string>*>(p)->push_back(
              std::to_string(bc.bc_iOrigin) + " " + bc.bc_strModule.c_str() + " " + bc.bc_strName.c_str() +
              " " + bc.bc_strText.c_str());
          return FALSE;
        },
        &astr);
    return astr;
  }
  void RequireCompiler() {
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
  }
  // A fresh application root in memory where the machine has one: tests that save hundreds of
  // files would otherwise wait for the disk at every replacement.
  void UseMemoryRoot() {
    char achTemplate[] = "/dev/shm/drovane_settings_XXXXXX";
    if (mkdtemp(achTemplate) == nullptr) {
      UseTempRoot();
      return;
    }
    m_strRoot = achTemplate;
    corSetApplicationRoot(m_strRoot.c_str());
  }
};

using Sections = std::vector<std::pair<std::string, std::string>>;

TEST_F(SettingsTest, SplitsSectionsAtBracketsThatBeginALineOrFollowTheName) {
  EXPECT_EQ(Split(""), Sections{});
  EXPECT_EQ(Split("  \n\n"), Sections{});
  EXPECT_EQ(Split("[Engine][Core]\nx = 1;\n"), (Sections{{"Engine", ""}, {"Core", "\nx = 1;\n"}}));
  // An array index stays in the text; a "[" at the start of a line begins a section.
  EXPECT_EQ(Split("[Core]\na[2] = 1;\n  [Engine]\nb = 2;"),
            (Sections{{"Core", "\na[2] = 1;\n  "}, {"Engine", "\nb = 2;"}}));
  // Strings and comments are not looked into.
  EXPECT_EQ(Split("[Core]\ns = \"[x]\";\n// [y]\n/*\n[z]\n*/"),
            (Sections{{"Core", "\ns = \"[x]\";\n// [y]\n/*\n[z]\n*/"}}));
}

TEST_F(SettingsTest, MalformedTextsRaiseAfterTheSectionsBeforeTheError) {
  struct {
    const char* strText;
    const char* strError;  // a part of the message
    size_t ctSections;     // read before the error
  } acase[] = {
      {"x = 1;", "Expected '['", 0},
      {"[1]", "Expected identifier", 0},
      {"[Core", "Expected ']'", 0},
      {"[Core]\nx = 1;\n[", "Expected identifier", 1},
      {"[Core]\nx = 1;\n[Engine\n", "Expected ']'", 1},
      {"[Core]\ns = \"unterminated\n[Engine]\n", "error", 0},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strText);
    CStaticStackArray<CSettingsSection> asec;
    try {
      vmSplitSections_t("test", c.strText, asec);
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_NE(std::string(e.GetDescription()).find(c.strError), std::string::npos) << e.GetDescription();
    }
    EXPECT_EQ(size_t(asec.Count()), c.ctSections);
  }
}

TEST_F(SettingsTest, SettingTextsFollowTheTypeTable) {
  CTestSettings& ts = Settings();
  ts.tst_iValue = -12;
  ts.tst_uwWord = 50000;
  ts.tst_ubByte = 200;
  ts.tst_sbByte = -5;
  ts.tst_ulMask = 0xFFFFFFFF;
  ts.tst_fValue = 0.05f;
  ts.tst_strName = "a\"b;\\c\n";
  ts.tst_aiTable[0] = 1;
  ts.tst_aiTable[2] = 3;
  ts.tst_vPoint = {1.5f, -2.0f, 99};
  ts.tst_eMode = -3;
  struct {
    const char* strName;
    const char* strText;
  } acase[] = {
      {"tst_iValue", "tst_iValue = -12;\n"},
      {"tst_uwWord", "tst_uwWord = -15536;\n"},
      {"tst_ubByte", "tst_ubByte = -56;\n"},
      {"tst_sbByte", "tst_sbByte = -5;\n"},
      {"tst_ulMask", "tst_ulMask = -1;\n"},
      {"tst_fValue", "tst_fValue = 0.05000000074505806;\n"},
      // Escaped, so that the value can never end the string.
      {"tst_strName", "tst_strName = \"a\\\"b;\\\\c\\n\";\n"},
      {"tst_aiTable", "tst_aiTable[0] = 1;\ntst_aiTable[1] = 0;\ntst_aiTable[2] = 3;\n"},
      // The temporary member is left out.
      {"tst_vPoint", "tst_vPoint.tv_fX = 1.5;\ntst_vPoint.tv_fY = -2;\n"},
      {"tst_hHolder",
       "tst_hHolder.th_vPos.tv_fX = 0;\ntst_hHolder.th_vPos.tv_fY = 0;\ntst_hHolder.th_iCount = 0;\n"},
      {"tst_eMode", "tst_eMode = -3;\n"},
      {"tst_bTemp", "tst_bTemp = 0;\n"},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    CDataInstance* pdi = mdFindDataByName(c.strName);
    ASSERT_NE(pdi, nullptr);
    EXPECT_STREQ(vmFormatSettingText(c.strName, CMetaPointer(pdi->GetType(), pdi->GetAddress())).c_str(),
                 c.strText);
  }
  // Types without a text, and null ones.
  SQUAD sq = 5;
  IDENT id;
  EXPECT_STREQ(vmFormatSettingText("sq", CMetaPointer(md_pdtSQUAD, &sq)).c_str(), "");
  EXPECT_STREQ(vmFormatSettingText("id", CMetaPointer(md_pdtIDENT, &id)).c_str(), "");
  const INDEX ctBreaches = corGetGuardBreachCount();
  EXPECT_STREQ(vmFormatSettingText("x", CMetaPointer(md_pdtSLONG, nullptr)).c_str(), "");
  EXPECT_STREQ(vmFormatSettingText("x", CMetaPointer(nullptr, &sq)).c_str(), "");
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
}

TEST_F(SettingsTest, SingleBlockTextsHaveBracesThatPairUp) {
  EXPECT_TRUE(vmIsSingleBlockText(""));
  EXPECT_TRUE(vmIsSingleBlockText("a = 1; { b = 2; }"));
  EXPECT_TRUE(vmIsSingleBlockText("s = \"}\"; // }\n/* } */"));
  EXPECT_FALSE(vmIsSingleBlockText("} class X { } {"));
  EXPECT_FALSE(vmIsSingleBlockText("a = 1; }"));
  EXPECT_FALSE(vmIsSingleBlockText("{ a = 1;"));
  EXPECT_FALSE(vmIsSingleBlockText("s = \"unterminated"));
}

TEST_F(SettingsTest, CommandLinePairsAreQueuedWithTheirValues) {
  const char* astrArgs[] = {"drovane", "plain", "+tst_iValue", "5",       "+tstname",
                            "x y",     "-z",    "+",           "ignored", "+last"};
  vmQueueCmdArgs(INDEX(std::size(astrArgs)), astrArgs);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"3  tst_iValue 5", "3  tstname x y", "3  last "}));
}

TEST_F(SettingsTest, WriterPutsPersistentSettingsPerModuleAndQueuedSectionsAfter) {
  UseTempRoot();
  WriteFile("Settings.ini", "[HostModule]\nhost_iLater = 3;\n");
  vmLoadCvars("Settings.ini");
  // A module that is not declared: the section stays queued.
  EXPECT_EQ(Queue(), (std::vector<std::string>{"1 HostModule  \nhost_iLater = 3;\n"}));
  Settings().tst_iValue = 17;
  Settings().tst_strName = "quote\" and; semicolon";
  vmSaveCvars();
  const std::string str = ReadFile("Settings.ini");
  const size_t iModule = str.find("\n[ConsoleTest]\n");
  ASSERT_NE(iModule, std::string::npos) << str;
  EXPECT_NE(str.find("\n[Core]\n"), std::string::npos);
  EXPECT_NE(
      str.find(
          "[ConsoleTest]\ntst_iValue = 17;\ntst_fValue = 0;\ntst_strName = \"quote\\\" and; semicolon\";\n"),
      std::string::npos)
      << str;
  // Not persistent: not written.
  EXPECT_EQ(str.find("tst_bTemp"), std::string::npos);
  EXPECT_EQ(str.find("tst_hHolder"), std::string::npos);
  // The queued section comes back unchanged, after the modules.
  const size_t iHost = str.find("\n[HostModule]\nhost_iLater = 3;\n");
  ASSERT_NE(iHost, std::string::npos) << str;
  EXPECT_GT(iHost, iModule);
  EXPECT_EQ(conGetBatchedCommandsCount(), 1);
  // Reading and writing again gives the same file: no line feeds pile up.
  conClearBatchedCommands();
  vmLoadCvars("Settings.ini");
  vmSaveCvars();
  EXPECT_EQ(ReadFile("Settings.ini"), str);
}

TEST_F(SettingsTest, WriterRespectsStealthModeAndReportsAMissingName) {
  UseTempRoot();
  dbg_bStealthMode = TRUE;
  conBeginCapture();
  vmSaveCvars();
  std::vector<std::string> astr = Lines(conEndCapture());
  dbg_bStealthMode = FALSE;
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0], "Ignoring save cvars request because application is running in strealth mode.");
  // Without vmLoadCvars the name is empty: the open fails and is reported.
  conBeginCapture();
  vmSaveCvars();
  astr = Lines(conEndCapture());
  ASSERT_EQ(astr.size(), 2u) << Joined(astr);
  EXPECT_EQ(astr[0], "Saving cvars to \"\".");
}

TEST_F(SettingsTest, MissingFilesAreLoggedAndSkipped) {
  UseTempRoot();
  conBeginCapture();
  vmLoadCvars("Nowhere.ini");
  vmProcessConfigFile("Nowhere.cfg");
  const std::vector<std::string> astr = Lines(conEndCapture());
  EXPECT_EQ(astr, (std::vector<std::string>{"\"Nowhere.ini\" does not exist, skipping cvar loading.",
                                            "Config file 'Nowhere.cfg' doesn't exist."}));
  EXPECT_STREQ(vmGetSettingsFileName().c_str(), "Nowhere.ini");
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
}

TEST_F(SettingsTest, SettingsFileRoundTripsTheValues) {
  RequireCompiler();
  UseTempRoot();
  CTestSettings& ts = Settings();
  ts.tst_iValue = -12;
  ts.tst_fValue = 0.1f;
  ts.tst_uwWord = 50000;
  ts.tst_ubByte = 200;
  ts.tst_sbByte = -5;
  ts.tst_ulMask = 0x80000001;
  ts.tst_aiTable[1] = 42;
  ts.tst_vPoint = {1.25f, 3.0e-7f, 99};
  ts.tst_eMode = -3;
  vmLoadCvars("Settings.ini");
  vmSaveCvars();
  const CTestSettings tsSaved = ts;
  ts = CTestSettings();
  vmLoadCvars("Settings.ini");
  EXPECT_EQ(ts.tst_iValue, tsSaved.tst_iValue);
  EXPECT_EQ(ts.tst_fValue, tsSaved.tst_fValue);
  EXPECT_EQ(ts.tst_uwWord, tsSaved.tst_uwWord);
  EXPECT_EQ(ts.tst_ubByte, tsSaved.tst_ubByte);
  EXPECT_EQ(ts.tst_sbByte, tsSaved.tst_sbByte);
  EXPECT_EQ(ts.tst_ulMask, tsSaved.tst_ulMask);
  EXPECT_EQ(ts.tst_aiTable[1], 42);
  EXPECT_EQ(ts.tst_vPoint.tv_fX, 1.25f);
  EXPECT_EQ(ts.tst_vPoint.tv_fY, 3.0e-7f);
  EXPECT_EQ(ts.tst_vPoint.tv_iHidden, 0);
  EXPECT_EQ(ts.tst_eMode, -3);
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
}

TEST_F(SettingsTest, StringSettingsRoundTripAndNeverBecomeCode) {
  RequireCompiler();
  UseTempRoot();
  // A value that would end an unescaped string and run the rest as code.
  Settings().tst_strName = "x\"; tst_iValue = 666; tst_strName = \"y";
  vmLoadCvars("Settings.ini");
  vmSaveCvars();
  Settings().tst_strName = "";
  vmLoadCvars("Settings.ini");
  EXPECT_EQ(Settings().tst_iValue, 0);
  EXPECT_STREQ(Settings().tst_strName.c_str(), "x\"; tst_iValue = 666; tst_strName = \"y");
}

TEST_F(SettingsTest, BadLineOfTheSettingsFileLeavesTheOthersAppliedSilently) {
  RequireCompiler();
  UseTempRoot();
  WriteFile("Settings.ini",
            "[ConsoleTest]\ntst_iValue = 3;\ntst_nothing = 4;\ntst_fValue = 1.5;\n[Core]\ntst_uwWord = 7;\n"
            "tst_ubByte = 9");
  conBeginCapture();
  vmLoadCvars("Settings.ini");
  const std::vector<std::string> astr = Lines(conEndCapture());
  EXPECT_EQ(astr, (std::vector<std::string>{"Loading cvars from \"Settings.ini\"."}));
  EXPECT_EQ(Settings().tst_iValue, 3);
  EXPECT_EQ(Settings().tst_fValue, 1.5f);
  EXPECT_EQ(Settings().tst_uwWord, 7);
  // After the last ";": not run by the line-by-line retry.
  EXPECT_EQ(Settings().tst_ubByte, 0);
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
}

TEST_F(SettingsTest, QueueRunsSettingsThenConfigurationThenCommandLine) {
  RequireCompiler();
  UseTempRoot();
  WriteFile("Settings.ini", "[ConsoleTest]\ntst_iValue = 1; tst_fValue = 1;\n[Later]\nlater = 1;\n");
  WriteFile("Config.cfg", "[Global]\ntst_fValue = 2;\n[ConsoleTest]\ntst_aiTable[0] = tst_iValue;\n");
  // Queued before their module is looked at.
  const char* astrArgs[] = {"drovane",      "+tstval", "3", "+tstname", "from \"command\" line",
                            "+tst_unknown", "1"};
  vmQueueCmdArgs(INDEX(std::size(astrArgs)), astrArgs);
  conQueueBatchedCommand(BCO_SETTINGSFILE, "ConsoleTest", "", "\ntst_ubByte = 4;\n");
  vmProcessConfigFile("Config.cfg");
  EXPECT_EQ(Settings().tst_ubByte, 4);      // the settings section ran first
  EXPECT_EQ(Settings().tst_fValue, 2.0f);   // then the configuration
  EXPECT_EQ(Settings().tst_aiTable[0], 0);  // before the command line's value
  EXPECT_EQ(Settings().tst_iValue, 3);      // which came last, through the alias
  // The unknown setting stays queued; a later load adds its sections behind it.
  vmLoadCvars("Settings.ini");
  EXPECT_EQ(Settings().tst_iValue, 1);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"3  tst_unknown 1", "1 Later  \nlater = 1;\n"}));
}

TEST_F(SettingsTest, HostModuleSectionRunsOnceItsModuleIsDeclared) {
  RequireCompiler();
  UseTempRoot();
  WriteFile("Settings.ini", "[LateHost]\nlate_iValue = 12;\n");
  vmLoadCvars("Settings.ini");
  EXPECT_EQ(conGetBatchedCommandsCount(), 1);
  static INDEX late_iValue = 0;
  mdModuleDeclareBeg("LateHost");
  mdDeclareSetting("late_iValue", &late_iValue, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "");
  mdModuleDeclareEnd();
  vmExecuteBatchedCommands();
  EXPECT_EQ(late_iValue, 12);
  EXPECT_EQ(conGetBatchedCommandsCount(), 0);
}

TEST_F(SettingsTest, HostileFilesLoadSafelyAndRunOnlyBlocks) {
  UseTempRoot();
  const bool bCompiler = CompilerWorks();
  std::string strHuge = "[ConsoleTest]\ntst_iValue = 1" + std::string(200000, ' ') + ";\n";
  std::string strBinary = "[ConsoleTest]\n";
  for (int i = 0; i < 256; i++) strBinary += char(i == 0 ? 1 : i);
  strBinary += "\n[Core]\n\x7f\xff\xfe;;;\n";
  const std::string astrFiles[] = {
      "[ConsoleTest",                                          // unterminated section line
      "[ConsoleTest]\ntst_iValue = \"open\n",                  // unterminated string
      "[ConsoleTest]\n} class Evil { } {\ntst_iValue = 5;\n",  // tries to leave its block
      "[ConsoleTest]\n}\nvoid Main() { tst_iValue = 6; }\n{\n",
      "[ConsoleTest]\n/* never closed\n",
      "[ConsoleTest]\ntst_iValue = 2;;;\"\\\"\";;; }}}}{{{{\n",
      strHuge,
      strBinary,
      std::string("[ConsoleTest]\ntst_iValue = 1;\0tst_iValue = 2;\n", 44),
  };
  for (const std::string& strFile : astrFiles) {
    SCOPED_TRACE(strFile.substr(0, 60));
    Settings().tst_iValue = 0;
    WriteFile("Hostile.ini", strFile);
    WriteFile("Hostile.cfg", strFile);
    conBeginCapture();
    vmLoadCvars("Hostile.ini");
    vmProcessConfigFile("Hostile.cfg");
    conEndCapture();
    // Nothing outside a block ran; the queue holds only what waits for a module.
    EXPECT_NE(Settings().tst_iValue, 5);
    EXPECT_NE(Settings().tst_iValue, 6);
    EXPECT_EQ(mdFindByName("Evil"), nullptr);
    EXPECT_EQ(mdFindDataByName("Main"), nullptr);
    EXPECT_EQ(conGetBatchedCommandsCount(), 0);
    conClearBatchedCommands();
    // The machine still runs commands.
    if (bCompiler) {
      EXPECT_TRUE(vmExecuteConsoleLine("tst_iValue = 11"));
      EXPECT_EQ(Settings().tst_iValue, 11);
    }
    EXPECT_EQ(vmGetCommandDepth(), 0);
  }
  // The huge line itself was applied.
  if (bCompiler) {
    Settings().tst_iValue = 0;
    WriteFile("Huge.ini", strHuge);
    vmLoadCvars("Huge.ini");
    EXPECT_EQ(Settings().tst_iValue, 1);
  }
}

// ---- The user's settings file is never lost or mixed ----

// A settings file that cannot be read whole is kept as the user saved it: the error names the
// file and the line, and the save at the exit goes beside it, saying so.
TEST_F(SettingsTest, UnreadableSettingsFileIsKeptAndTheSaveGoesBeside) {
  UseTempRoot();
  struct {
    const char* strCase;
    std::string strFile;
    const char* strError;  // a part of the reported error
    bool bReadFailure;     // the disk fails the read
  } acase[] = {
      {"stray line", "tst_iValue = 4;\n[ConsoleTest]\ntst_fValue = 2;\n",
       "Settings.ini(1) : error : Expected '['", false},
      {"comment", "[ConsoleTest]\ntst_iValue = 4;\n\n/* never closed\ntst_fValue = 2;\n",
       "Settings.ini(4) : error : unterminated comment", false},
      {"section line", "[ConsoleTest]\ntst_iValue = 4;\n[Core\n", "Settings.ini(3) : error : Expected ']'",
       false},
      {"NUL byte", std::string("[ConsoleTest]\ntst_iValue = 4;\n[Later]\nx = 1;\n// a\0b\n", 52),
       "Settings.ini(5) : error : Section [Later] holds a NUL byte", false},
      {"read failure", "[ConsoleTest]\ntst_iValue = 4;\n" + std::string(200, ' ') + "\n[Later]\nx = 1;\n",
       "Settings.ini", true},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strCase);
    conClearBatchedCommands();
    std::filesystem::remove(m_strRoot + "/Settings.ini.new");
    WriteFile("Settings.ini", c.strFile);
    Settings().tst_iValue = 9;
    if (c.bReadFailure) fil_iReadFailRange = 20;
    conBeginCapture();
    vmLoadCvars("Settings.ini");
    fil_iReadFailRange = 0;
    std::vector<std::string> astr = Lines(conEndCapture());
    ASSERT_EQ(astr.size(), 2u) << Joined(astr);
    EXPECT_NE(astr[1].find(c.strError), std::string::npos) << astr[1];
    // Nothing of the file ran in this call.
    EXPECT_EQ(Settings().tst_iValue, 9);
    conBeginCapture();
    vmSaveCvars();
    astr = Lines(conEndCapture());
    EXPECT_EQ(ReadFile("Settings.ini"), c.strFile);
    EXPECT_STREQ(vmGetSettingsSaveFileName().c_str(), "Settings.ini.new");
    ASSERT_GE(astr.size(), 2u) << Joined(astr);
    EXPECT_EQ(astr[0],
              "\"Settings.ini\" could not be read at start and is left as it was; the settings are saved to "
              "\"Settings.ini.new\" instead.");
    EXPECT_EQ(astr[1], "Saving cvars to \"Settings.ini.new\".");
    EXPECT_NE(ReadFile("Settings.ini.new").find("\n[ConsoleTest]\ntst_iValue = 9;\n"), std::string::npos);
  }
  // Without read permission (which the superuser always has).
  conClearBatchedCommands();
  std::filesystem::remove(m_strRoot + "/Settings.ini.new");
  WriteFile("Settings.ini", "[ConsoleTest]\ntst_iValue = 4;\n");
  chmod((m_strRoot + "/Settings.ini").c_str(), 0);
  if (access((m_strRoot + "/Settings.ini").c_str(), R_OK) != 0) {
    conBeginCapture();
    vmLoadCvars("Settings.ini");
    vmSaveCvars();
    const std::string strOut = Joined(Lines(conEndCapture()));
    EXPECT_NE(strOut.find("Cannot open file Settings.ini (Permission denied)."), std::string::npos) << strOut;
    EXPECT_NE(ReadFile("Settings.ini.new"), "");
  }
  chmod((m_strRoot + "/Settings.ini").c_str(), 0644);
  EXPECT_EQ(ReadFile("Settings.ini"), "[ConsoleTest]\ntst_iValue = 4;\n");
  // A file that reads again is written in place again.
  conClearBatchedCommands();
  WriteFile("Settings.ini", "[ConsoleTest]\n");
  vmLoadCvars("Settings.ini");
  EXPECT_STREQ(vmGetSettingsSaveFileName().c_str(), "Settings.ini");
  vmSaveCvars();
  EXPECT_NE(ReadFile("Settings.ini").find("tst_iValue = 9;"), std::string::npos);
}

// Every byte value in a section kept for a module that is not declared (in a comment, in a
// string and on its own): the save writes the section back byte for byte, or the read refused it
// with an error and the file stays as it was. A section is never cut.
TEST_F(SettingsTest, BinaryBytesOfAKeptSectionAreWrittenBackWholeOrRefused) {
  UseMemoryRoot();
  INDEX ctRefused = 0;
  for (int iByte = 0; iByte < 256; iByte++) {
    const std::string strByte(1, char(iByte));
    const std::string strText =
        "keep = 1; // one" + strByte + "two\nkeep = \"one" + strByte + "two\";\n" + strByte + "\nmore = 2;\n";
    SCOPED_TRACE(testing::Message() << "byte " << iByte);
    conClearBatchedCommands();
    const std::string strFile = "[ConsoleTest]\ntst_iValue = 1;\n[HostLater]\n" + strText;
    WriteFile("Settings.ini", strFile);
    conBeginCapture();
    vmLoadCvars("Settings.ini");
    vmSaveCvars();
    const std::vector<std::string> astr = Lines(conEndCapture());
    const std::string strSaved = ReadFile("Settings.ini");
    if (strSaved == strFile) {
      // Refused: said so, and saved beside.
      ctRefused++;
      EXPECT_NE(Joined(astr).find("Settings.ini("), std::string::npos) << Joined(astr);
      EXPECT_NE(ReadFile("Settings.ini.new"), "");
    } else {
      EXPECT_NE(strSaved.find("\n[HostLater]\n" + strText), std::string::npos) << strSaved;
    }
    std::filesystem::remove(m_strRoot + "/Settings.ini.new");
  }
  // The NUL byte at least is refused.
  EXPECT_GE(ctRefused, 1);
}

// Two processes save one settings file at the same moment, again and again: the file is always
// one process's whole version, never a mix of both.
TEST_F(SettingsTest, TwoProcessesSavingAtOnceLeaveOneWholeVersion) {
  UseTempRoot();
  vmLoadCvars("Settings.ini");
  // Each process keeps a large section of its own, of its own length, and writes through a
  // small cache: each save takes many writes, which overlap.
  auto QueueVersion = [](int iVersion) {
    conClearBatchedCommands();
    std::string strBig = "\n";
    for (int i = 0; i < 20000 + 3000 * iVersion; i++) {
      strBig += "later_iValue" + std::to_string(i) + " = " + std::to_string(i * (iVersion + 1)) + ";\n";
    }
    conQueueBatchedCommand(BCO_SETTINGSFILE, "HostLater", "", strBig.c_str());
    Settings().tst_iValue = 1000 + iVersion;
  };
  fil_iWriteCacheSize = 512;
  std::string astrVersions[2];
  for (int i = 0; i < 2; i++) {
    QueueVersion(i);
    vmSaveCvars();
    astrVersions[i] = ReadFile("Settings.ini");
  }
  ASSERT_NE(astrVersions[0].size(), astrVersions[1].size());
  for (int iRound = 0; iRound < 8; iRound++) {
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    pid_t apid[2];
    for (int iChild = 0; iChild < 2; iChild++) {
      apid[iChild] = fork();
      ASSERT_GE(apid[iChild], 0);
      if (apid[iChild] == 0) {
        close(aiPipe[1]);
        QueueVersion(iChild);
        char ch;
        (void)!read(aiPipe[0], &ch, 1);  // both start when the pipe closes
        vmSaveCvars();
        _exit(0);
      }
    }
    close(aiPipe[0]);
    close(aiPipe[1]);
    for (pid_t pid : apid) {
      int iStatus = 0;
      ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
      EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    }
    const std::string strFile = ReadFile("Settings.ini");
    EXPECT_TRUE(strFile == astrVersions[0] || strFile == astrVersions[1])
        << "round " << iRound << ": " << strFile.size() << " bytes";
  }
  // No temporary file stays behind.
  for (const auto& de : std::filesystem::directory_iterator(m_strRoot)) {
    EXPECT_EQ(de.path().filename().string().find(".tmp"), std::string::npos) << de.path();
  }
}

// A command-line value is one value of the setting's type: what would add statements of its own
// is refused with an error, and no setting changes.
TEST_F(SettingsTest, CommandLineValueIsOneValueOfTheSettingsType) {
  RequireCompiler();
  struct {
    const char* strName;
    const char* strValue;
    bool bAssigned;
  } acase[] = {
      {"tst_iValue", "1; tst_fValue = 7", false},
      {"tst_iValue", "1 + 2", false},
      {"tst_iValue", "tst_fValue", false},
      {"tst_iValue", "", false},
      {"tst_iValue", "0x1F", true},
      {"tst_iValue", "-17", true},
      {"tst_iValue", "+5", true},
      {"tst_iValue", "TRUE", true},
      {"tst_fValue", "2.5e-3", true},
      {"tst_fValue", "-.5", true},
      {"tst_fValue", "2.5; tst_iValue = 3", false},
      {"tst_fValue", "1e", false},
      {"tst_eMode", "TM_BACK", true},
      {"tst_eMode", "-3", true},
      {"tst_eMode", "TM_BACK; tst_iValue = 3", false},
      {"tst_strName", "x\"; tst_iValue = 3; tst_strName = \"y", true},
      {"tst_vPoint", "1", false},
      {"tst_aiTable", "1", false},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(std::string(c.strName) + " " + c.strValue);
    Settings() = CTestSettings();
    const char* astrArgs[] = {"drovane", "+", "x", nullptr, c.strValue};
    const std::string strArgument = std::string("+") + c.strName;
    astrArgs[3] = strArgument.c_str();
    vmQueueCmdArgs(5, astrArgs);
    conBeginCapture();
    vmExecuteBatchedCommands();
    const std::string strOut = Joined(Lines(conEndCapture()));
    EXPECT_EQ(conGetBatchedCommandsCount(), 0);
    // Nothing but the named setting may change.
    CTestSettings tsExpected;
    CTestSettings& ts = Settings();
    if (std::string(c.strName) != "tst_iValue") {
      EXPECT_EQ(ts.tst_iValue, tsExpected.tst_iValue);
    }
    if (std::string(c.strName) != "tst_fValue") {
      EXPECT_EQ(ts.tst_fValue, tsExpected.tst_fValue);
    }
    if (std::string(c.strName) != "tst_strName") {
      EXPECT_STREQ(ts.tst_strName.c_str(), "");
    }
    const bool bChanged = ts.tst_iValue != 0 || ts.tst_fValue != 0.0f || ts.tst_eMode != 0 ||
                          std::string(ts.tst_strName.c_str()) != "";
    EXPECT_EQ(bChanged, c.bAssigned) << strOut;
    if (!c.bAssigned) {
      EXPECT_NE(strOut.find("is not one value of its type"), std::string::npos) << strOut;
    }
  }
  EXPECT_STREQ(Settings().tst_strName.c_str(), "");
  Settings() = CTestSettings();
  const char* astrArgs[] = {"drovane", "+tst_strName", "x\"; tst_iValue = 3; tst_strName = \"y", "+tst_eMode",
                            "TM_BACK"};
  vmQueueCmdArgs(5, astrArgs);
  vmExecuteBatchedCommands();
  EXPECT_STREQ(Settings().tst_strName.c_str(), "x\"; tst_iValue = 3; tst_strName = \"y");
  EXPECT_EQ(Settings().tst_iValue, 0);
  EXPECT_EQ(Settings().tst_eMode, -3);
}

// The failing allocator fails each allocation of loading a small settings file in turn: a
// failure of the reader is a clean error that applies nothing and keeps the file, every section
// that is queued is whole, and a setting holds its old value or the file's, never a third.
TEST_F(SettingsTest, EveryFailedAllocationOfTheReaderIsACleanError) {
  RequireCompiler();
  UseTempRoot();
  const std::string strKept = "\nkeep = 1; // the host's own\nname = \"kept\";\n";
  const std::string strFile = "[ConsoleTest]\ntst_iValue = 5;\ntst_strName = \"abc\";\n[HostLater]" + strKept;
  auto Load = [&](SQUAD ctFailAt) {
    Settings() = CTestSettings();
    conClearBatchedCommands();
    WriteFile("Settings.ini", strFile);
    conBeginCapture();
    memSetFailAfter(ctFailAt);
    vmLoadCvars("Settings.ini");
    memSetFailAfter(-1);
    return Joined(Lines(conEndCapture()));
  };
  const SQUAD ctBefore = memGetAllocationCount();
  Load(-1);
  const SQUAD ctAllocations = memGetAllocationCount() - ctBefore;
  ASSERT_EQ(Settings().tst_iValue, 5);
  INDEX ctReaderFailures = 0;
  for (SQUAD ct = 1; ct <= ctAllocations; ct++) {
    SCOPED_TRACE(testing::Message() << "allocation " << ct);
    const std::string strOut = Load(ct);
    std::vector<std::string> astrQueue = Queue();
    if (vmGetSettingsSaveFileName() != vmGetSettingsFileName()) {
      // The reader failed: said so, nothing ran, what is queued is whole.
      ctReaderFailures++;
      const size_t iLoading = strOut.find("Loading cvars from \"Settings.ini\".\n");
      EXPECT_TRUE(strOut.size() > (iLoading == std::string::npos ? 0 : 35)) << strOut;
      EXPECT_EQ(Settings().tst_iValue, 0);
      EXPECT_STREQ(Settings().tst_strName.c_str(), "");
      for (const std::string& str : astrQueue) {
        EXPECT_TRUE(str == "1 ConsoleTest  \ntst_iValue = 5;\ntst_strName = \"abc\";\n" ||
                    str == "1 HostLater  " + strKept)
            << str;
      }
    } else if (vmGetSettingsFileName() == "Settings.ini") {
      EXPECT_TRUE(Settings().tst_iValue == 0 || Settings().tst_iValue == 5) << Settings().tst_iValue;
      EXPECT_TRUE(Settings().tst_strName == "" || Settings().tst_strName == "abc")
          << Settings().tst_strName.c_str();
      EXPECT_EQ(astrQueue, std::vector<std::string>{"1 HostLater  " + strKept});
    } else {
      // The name itself could not be kept.
      EXPECT_NE(strOut.find("Out of memory"), std::string::npos) << strOut;
      EXPECT_EQ(Settings().tst_iValue, 0);
    }
    // The file is as the user saved it, and a save afterwards keeps what was kept.
    EXPECT_EQ(ReadFile("Settings.ini"), strFile);
    if (HasFailure()) break;
  }
  EXPECT_GT(ctReaderFailures, 0);
  conClearBatchedCommands();
}

}  // namespace
}  // namespace contest
