// Tests of running programs, the registry stand-in and the foreground flag.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Reset.h"
#include "Core/System.h"

using namespace DrovaneEngine;

namespace {

// A temporary folder on PATH with fake programs in it.
class SystemTest : public ::testing::Test {
 protected:
  // Each test starts from a reset core and its own folder of scripts, so nothing an earlier test
  // stored in the core or left on disk can change its result.
  void SetUp() override {
    corResetForTests();
    char achTemplate[] = "/tmp/drovane_system_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal. The name is copied to st_strDir only after this call has filled it in.
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    st_strDir = achTemplate;
    const char* strPath = getenv("PATH");
    // An unset PATH and an empty one both leave st_strOldPath empty; this flag lets TearDown tell
    // them apart.
    st_bHadPath = strPath != nullptr;
    st_strOldPath = st_bHadPath ? strPath : "";
    // The folder goes in front so the scripts are found before installed programs. Without an old
    // PATH no colon is added, because an empty entry would also search the current directory.
    const std::string strNewPath = st_strDir + (st_bHadPath ? ":" + st_strOldPath : std::string());
    setenv("PATH", strNewPath.c_str(), 1);

    // Writes its arguments after the first two, one per line, into the file named by the first,
    // then exits with the code given by the second.
    WriteScript("drovane-fake-encoder",
                "#!/bin/sh\n"
                "out=\"$1\"; shift\n"
                "code=\"$1\"; shift\n"
                ": > \"$out\"\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                "exit \"$code\"\n",
                0755);
    // In the script $$ is the shell's own process id, so it ends itself with signal 9, which
    // cannot be caught.
    WriteScript("drovane-fake-crash", "#!/bin/sh\nkill -9 $$\n", 0755);
    // Mode 0644 has no execute bit: the name is found on PATH, but the system refuses to run it.
    WriteScript("drovane-not-executable", "#!/bin/sh\nexit 0\n", 0644);
  }
  void TearDown() override {
    if (st_bHadPath) {
      setenv("PATH", st_strOldPath.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    std::filesystem::remove_all(st_strDir);
    corResetForTests();
  }

  void WriteScript(const char* strName, const char* strText, mode_t mode) {
    const std::string strFile = st_strDir + "/" + strName;
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before its mode is set and before a test runs it.
    std::ofstream(strFile) << strText;
    chmod(strFile.c_str(), mode);
  }

  std::vector<std::string> ReadLines(const std::string& strFile) {
    std::ifstream f(strFile);
    std::vector<std::string> astr;
    std::string str;
    while (std::getline(f, str)) {
      astr.push_back(str);
    }
    return astr;
  }

  std::string st_strDir;
  std::string st_strOldPath;
  bool st_bHadPath = false;
};

TEST_F(SystemTest, ReturnsTheExitCodeOfTheProgram) {
  const std::string strOut = st_strDir + "/args.txt";
  // An exit status has eight bits, so 255 is the largest. 127 is left out because sysExecute also
  // returns it for a program that cannot run.
  for (INDEX iCode : {0, 1, 7, 126, 200, 255}) {
    const std::string strLine = "drovane-fake-encoder " + strOut + " " + std::to_string(iCode);
    EXPECT_EQ(sysExecute(strLine.c_str()), iCode);
  }
}

TEST_F(SystemTest, ProgramThatCannotRunGives127) {
  const std::string astrLines[] = {
      "drovane-no-such-program a b",
      "",
      "   \t ",
      "\"\"",
      "drovane-not-executable",
      st_strDir,  // a folder
      st_strDir + "/drovane-no-such-program",
  };
  for (const std::string& strLine : astrLines) {
    EXPECT_EQ(sysExecute(strLine.c_str()), 127) << "'" << strLine << "'";
  }
  EXPECT_EQ(sysExecute(nullptr), 127);
}

TEST_F(SystemTest, ProgramKilledBySignalGives128PlusSignal) {
  EXPECT_EQ(sysExecute("drovane-fake-crash"), 128 + 9);
}

TEST_F(SystemTest, ArgumentsArriveLiterallyWithoutAShell) {
  const std::string strOut = st_strDir + "/args.txt";
  // This file would appear only if a shell ran one of the touch commands in the line.
  const std::string strMarker = st_strDir + "/injected";
  // Windows quoting rules; every shell metacharacter is plain text to the program.
  const std::string strLine = "drovane-fake-encoder " + strOut +
                              " 3 \"two words\" say\\\"hi\\\" ; \"$(touch " + strMarker + ")\" `touch " +
                              strMarker + "` && | > * $HOME 'single' a\\\\\\\"b \"c\\\\\"";
  EXPECT_EQ(sysExecute(strLine.c_str()), 3);
  const std::vector<std::string> astrExpected = {
      "two words", "say\"hi\"",
      ";",         "$(touch " + strMarker + ")",
      "`touch",    strMarker + "`",
      "&&",        "|",
      ">",         "*",
      "$HOME",     "'single'",
      "a\\\"b",    "c\\",
  };
  // Three backslashes and a quote become one backslash and a plain quote. Two backslashes before a
  // closing quote become one, and that quote still ends the argument.
  EXPECT_EQ(ReadLines(strOut), astrExpected);
  EXPECT_FALSE(std::filesystem::exists(strMarker));
}

TEST_F(SystemTest, ProgramWithAFullPathRuns) {
  const std::string strOut = st_strDir + "/args.txt";
  // Quotes around the program name must be removed before it is looked up, just as for the
  // arguments.
  const std::string strLine = "\"" + st_strDir + "/drovane-fake-encoder\" " + strOut + " 5 x";
  EXPECT_EQ(sysExecute(strLine.c_str()), 5);
  EXPECT_EQ(ReadLines(strOut), std::vector<std::string>{"x"});
}

TEST_F(SystemTest, RegistryIsEmptyUntilATestSetsAKey) {
  EXPECT_STREQ(sysGetRegistryString("HKEY_LOCAL_MACHINE\\SYSTEM\\Any"), "");
  EXPECT_STREQ(sysGetRegistryString(nullptr), "");
  sysSetTestRegistryString("HKEY_LOCAL_MACHINE\\Joystick\\OEMName", "Pad");
  EXPECT_STREQ(sysGetRegistryString("HKEY_LOCAL_MACHINE\\Joystick\\OEMName"), "Pad");
  EXPECT_STREQ(sysGetRegistryString("hkey_local_machine\\joystick\\oemname"), "Pad");
  // A different spelling of the same key replaces the stored value, so the read below finds
  // "Stick" and not the older "Pad".
  sysSetTestRegistryString("HKEY_LOCAL_MACHINE\\JOYSTICK\\OEMNAME", "Stick");
  EXPECT_STREQ(sysGetRegistryString("HKEY_LOCAL_MACHINE\\Joystick\\OEMName"), "Stick");
  // A null value takes the entry back to the unset state, which reads as an empty string and not
  // as null.
  sysSetTestRegistryString("HKEY_LOCAL_MACHINE\\Joystick\\OEMName", nullptr);
  EXPECT_STREQ(sysGetRegistryString("HKEY_LOCAL_MACHINE\\Joystick\\OEMName"), "");

  sysSetTestRegistryString("Key", "Value");
  corResetForTests();
  EXPECT_STREQ(sysGetRegistryString("Key"), "");
}

TEST_F(SystemTest, ForegroundFlagFollowsTheHookAndResets) {
  EXPECT_TRUE(sysIsAppForeground());
  sysSetAppForeground(FALSE);
  EXPECT_FALSE(sysIsAppForeground());
  sysSetAppForeground(TRUE);
  EXPECT_TRUE(sysIsAppForeground());
  // The flag is left FALSE on purpose, so the TRUE seen after the reset can come only from the
  // reset.
  sysSetAppForeground(FALSE);
  corResetForTests();
  EXPECT_TRUE(sysIsAppForeground());
}

}  // namespace
