// The sample world played with its macro program through tools/macro-demo.sh, as a level
// designer runs it: the program's lines among the walkers' trace, the same on every run; a
// program with errors, which prints them with their lines while its correct functions run; the
// program as a ".mac"; files the host cannot read; and a saved game, which keeps no threads.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

class MacroSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_macro_sample_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  // The demo with the program given (the sample's own when empty), run from the scratch folder.
  CProgramRun Demo(const std::string& strMacro = "") {
    std::vector<std::string> astrArgs = {DROVANE_SOURCE_DIR "/tools/macro-demo.sh", DROVANE_HOST_PROGRAM};
    if (!strMacro.empty()) astrArgs.push_back(strMacro);
    return tstRunProgram("/bin/bash", astrArgs, m_strDir);
  }
  std::string Write(const std::string& strName, const std::string& strText) {
    const std::string strPath = m_strDir + "/" + strName;
    std::ofstream f(strPath, std::ios::binary);
    f << strText;
    return strPath;
  }
  // A folder laid out as an application root with the sample's files and the host program.
  std::string Root() {
    const std::string strRoot = m_strDir + "/root";
    fs::create_directories(strRoot + "/bin");
    fs::create_directories(strRoot + "/content");
    for (const char* str : {"Sample.ssc", "Sample.scm", "Sample.wld", "Sample.macro"}) {
      fs::copy_file(fs::path(DROVANE_SOURCE_DIR) / "content" / str, fs::path(strRoot) / "content" / str);
    }
    fs::copy_file(DROVANE_HOST_PROGRAM, strRoot + "/bin/drovane");
    fs::copy_file(DROVANE_ONLINE_MODULE, strRoot + "/bin/Online.module");
    return strRoot;
  }

  std::string m_strDir;
};

// The program's lines and the walkers' lines, in order.
Lines Trace(const std::string& strOut) {
  Lines astr;
  std::istringstream ss(strOut);
  // "MacroN: ..." lines.
  auto IsMacroLine = [](const std::string& str) {
    size_t i = 5;
    while (i < str.size() && std::isdigit(static_cast<unsigned char>(str[i]))) i++;
    return str.rfind("Macro", 0) == 0 && i > 5 && str.compare(i, 2, ": ") == 0;
  };
  for (std::string str; std::getline(ss, str);) {
    if (IsMacroLine(str) || str.rfind(" Ann ", 0) == 0 || str.rfind(" Bob ", 0) == 0) {
      astr.push_back(str);
    }
  }
  return astr;
}

// The lines of standard error that report a compile error, without the log's tag.
Lines Errors(const std::string& strErr) {
  Lines astr;
  std::istringstream ss(strErr);
  for (std::string str; std::getline(ss, str);) {
    const size_t i = str.find("E: ");
    if (str.find(" : error : ") != std::string::npos && i != std::string::npos)
      astr.push_back(str.substr(i + 3));
  }
  return astr;
}

TEST_F(MacroSampleTest, TheSampleProgramTalksToTheWalkersTheSameOnEveryRun) {
  const CProgramRun r1 = Demo();
  ASSERT_EQ(r1.pr_iStatus, 0) << r1.pr_strErr;
  EXPECT_EQ(r1.pr_strErr, "");
  // Main prints, waits for the event Ann sends when she sits down (its thread runs inside her
  // sending), has her wave, runs Cheer with Bob as This until it ends, waits two seconds and
  // hurries Bob; the On handler of Main's block starts a thread when Bob sits down.
  // The walkers set out from their OnSimStart as the world starts, before the program's first
  // line.
  const Lines astrWant = {" Ann sets out ",
                          " Ann starts walking ",
                          " Bob sets out ",
                          " Bob starts walking ",
                          " Ann takes step  1 ",
                          " Bob takes step  1 ",
                          "Macro0: The walkers set out.",
                          " Ann takes step  2 ",
                          " Bob takes step  2 ",
                          " Ann stops walking ",
                          " Ann sits down ",
                          "Macro1: Ann sat down.",
                          " Ann waves  2 ",
                          " Ann rests ",
                          " Bob stops walking ",
                          " Bob sits down ",
                          " Bob rests ",
                          "Macro2: Bob sat down.",
                          " Bob waves  1 ",
                          "Macro3: Bob cheered.",
                          " Ann gets up ",
                          " Ann starts walking ",
                          " Ann takes step  3 ",
                          " Ann takes step  4 ",
                          " Bob gets up ",
                          " Bob starts walking ",
                          " Bob takes step  3 ",
                          " Ann stops walking ",
                          " Ann sits down ",
                          " Ann rests ",
                          " Bob hurries ",
                          "Macro4: Bob was told to hurry.",
                          " Bob takes step  4 ",
                          " Bob stops walking ",
                          " Bob sits down ",
                          " Bob rests ",
                          " Ann gets up ",
                          " Ann starts walking ",
                          " Ann takes step  5 ",
                          " Ann takes step  6 ",
                          " Bob gets up ",
                          " Bob starts walking ",
                          " Bob takes step  5 ",
                          " Ann stops walking ",
                          " Ann sits down ",
                          " Ann rests ",
                          " Bob takes step  6 ",
                          " Bob stops walking ",
                          " Bob sits down ",
                          " Bob rests ",
                          " Ann gets up ",
                          " Ann starts walking ",
                          " Ann takes step  7 ",
                          " Ann takes step  8 "};
  EXPECT_EQ(Trace(r1.pr_strOut), astrWant) << r1.pr_strOut;
  EXPECT_NE(r1.pr_strOut.find("Played \"content/Sample.wld\" at 10.00 seconds."), std::string::npos);
  const CProgramRun r2 = Demo();
  ASSERT_EQ(r2.pr_iStatus, 0) << r2.pr_strErr;
  EXPECT_EQ(Trace(r2.pr_strOut), Trace(r1.pr_strOut));
}

TEST_F(MacroSampleTest, AProgramWithErrorsPrintsThemWithTheirLinesWhileItsCorrectFunctionsRun) {
  const std::string strFile = Write("Broken.txt",
                                    "// a level designer's first try\n"
                                    "Macro Main CObject\n"
                                    "{\n"
                                    "  Print \"start\"\n"
                                    "  Wait (1 sec\n"
                                    "  Action Ann.Wave(3)\n"
                                    "  RunAsync Bob.Other\n"
                                    "}\n"
                                    "Macro Broken CObject junk\n"
                                    "Macro Other CObject\n"
                                    "{\n"
                                    "  Wait (2 sec)\n"
                                    "  Action This.Wave(4)\n"
                                    "  Print Nobody\n"
                                    "}\n");
  const CProgramRun r = Demo(strFile);
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  EXPECT_EQ(Errors(r.pr_strErr), (Lines{"Broken.txt(5,14) : error : Closed bracket expected in expression.",
                                        "Broken.txt(9,22) : error : Function definition is missing."}))
      << r.pr_strErr;
  // The statement that failed is left out; the rest of Main and the whole of Other run. A name
  // that no entity has is a variable without value.
  Lines astrMacro;
  for (const std::string& str : Trace(r.pr_strOut)) {
    if (str.find("waves") != std::string::npos || str.rfind("Macro", 0) == 0) astrMacro.push_back(str);
  }
  ASSERT_EQ(astrMacro.size(), 4u) << r.pr_strOut;
  EXPECT_EQ(astrMacro[0], "Macro0: start");
  EXPECT_EQ(astrMacro[1], " Ann waves  3 ");
  EXPECT_EQ(astrMacro[2], " Bob waves  4 ");
  EXPECT_EQ(astrMacro[3].rfind("Macro1: ", 0), 0u);
}

TEST_F(MacroSampleTest, TheProgramSavedAsAResourcePlaysAsItsSource) {
  const std::string strRoot = Root();
  const CProgramRun rSave =
      tstRunProgram(strRoot + "/bin/drovane",
                    {"--macro-check", "content/Sample.macro", "--macro-save", "Sample.mac"}, strRoot);
  ASSERT_EQ(rSave.pr_iStatus, 0) << rSave.pr_strErr;
  const CProgramRun rSource = Demo(DROVANE_SOURCE_DIR "/content/Sample.macro");
  const CProgramRun rResource = Demo(strRoot + "/Sample.mac");
  ASSERT_EQ(rResource.pr_iStatus, 0) << rResource.pr_strErr;
  EXPECT_EQ(rResource.pr_strErr, "");
  EXPECT_EQ(Trace(rResource.pr_strOut), Trace(rSource.pr_strOut));
}

TEST_F(MacroSampleTest, FilesTheHostCannotReadEndThePlayWithAnError) {
  const std::string strRoot = Root();
  // A resource cut short, a resource that holds something else, a folder and a missing file.
  const CProgramRun rSave =
      tstRunProgram(strRoot + "/bin/drovane",
                    {"--macro-check", "content/Sample.macro", "--macro-save", "Whole.mac"}, strRoot);
  ASSERT_EQ(rSave.pr_iStatus, 0) << rSave.pr_strErr;
  fs::copy_file(strRoot + "/Whole.mac", strRoot + "/Cut.mac");
  fs::resize_file(strRoot + "/Cut.mac", fs::file_size(strRoot + "/Whole.mac") / 2);
  fs::copy_file(strRoot + "/content/Sample.wld", strRoot + "/World.mac");
  fs::create_directories(strRoot + "/Folder.mac");
  for (const char* str : {"Cut.mac", "World.mac", "Folder.mac", "Missing.txt"}) {
    const CProgramRun r = tstRunProgram(
        strRoot + "/bin/drovane", {"--world", "content/Sample.wld", "--macro", str, "--run", "2"}, strRoot);
    EXPECT_EQ(r.pr_iStatus, 1) << str << "\n" << r.pr_strErr;
    EXPECT_NE(r.pr_strErr.find(std::string("Cannot read the macro program \"") + str + "\""),
              std::string::npos)
        << str << "\n"
        << r.pr_strErr;
    EXPECT_TRUE(Trace(r.pr_strOut).empty()) << str << "\n" << r.pr_strOut;
  }
  // A program needs a world to run in.
  const CProgramRun r = tstRunProgram(strRoot + "/bin/drovane", {"--macro", "content/Sample.macro"}, strRoot);
  EXPECT_EQ(r.pr_iStatus, 2);
  EXPECT_NE(r.pr_strErr.find("--macro needs --world or --load"), std::string::npos) << r.pr_strErr;
}

TEST_F(MacroSampleTest, BytesThatAreNoProgramPlayTheWorldWithTheirErrors) {
  const std::string strRoot = Root();
  // Bytes of a fixed seed, line ends and zero bytes among them, and a program cut off inside a
  // string: each is compiled with its errors printed, and the world plays.
  std::mt19937 rng(4802);
  std::string strJunk;
  for (int i = 0; i < 4000; i++) strJunk += char(rng() % 7 == 0 ? '\n' : rng() % 256);
  Write("root/Junk.bin", strJunk);
  Write("root/Cut.txt", "Macro Main CObject\n{\n  Print \"never ended");
  for (const char* str : {"Junk.bin", "Cut.txt"}) {
    const CProgramRun r = tstRunProgram(
        strRoot + "/bin/drovane", {"--world", "content/Sample.wld", "--macro", str, "--run", "2"}, strRoot);
    EXPECT_EQ(r.pr_iStatus, 0) << str << "\n" << r.pr_strErr;
    EXPECT_FALSE(Errors(r.pr_strErr).empty()) << str << "\n" << r.pr_strErr;
    EXPECT_NE(r.pr_strOut.find("Played \"content/Sample.wld\" at 2.00 seconds."), std::string::npos) << str;
  }
}

TEST_F(MacroSampleTest, ALoadedGameStartsTheProgramAgainWithTheSameNames) {
  const std::string strRoot = Root();
  const CProgramRun rFirst = tstRunProgram(strRoot + "/bin/drovane",
                                           {"--world", "content/Sample.wld", "--macro",
                                            "content/Sample.macro", "--run", "2", "--save", "Game.sav"},
                                           strRoot);
  ASSERT_EQ(rFirst.pr_iStatus, 0) << rFirst.pr_strErr;
  const CProgramRun rSecond =
      tstRunProgram(strRoot + "/bin/drovane",
                    {"--load", "Game.sav", "--macro", "content/Sample.macro", "--run", "3"}, strRoot);
  ASSERT_EQ(rSecond.pr_iStatus, 0) << rSecond.pr_strErr;
  EXPECT_EQ(rSecond.pr_strErr, "");
  // The threads of the first half are not in the saved game: Main starts again at 2 seconds,
  // Bob (who sits down at 2.5) is found by his name and sends the event its handler sees.
  Lines astrMacro;
  for (const std::string& str : Trace(rSecond.pr_strOut)) {
    if (str.rfind("Macro", 0) == 0) astrMacro.push_back(str);
  }
  ASSERT_GE(astrMacro.size(), 2u) << rSecond.pr_strOut;
  EXPECT_EQ(astrMacro[0], "Macro0: The walkers set out.");
  EXPECT_EQ(astrMacro[1], "Macro1: Bob sat down.");
}

}  // namespace
