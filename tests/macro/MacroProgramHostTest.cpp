// `drovane --macro-check` as a level designer runs it: a folder laid out as an application
// root, the host program in its bin/, sources and ".mac" files beside it.
#include <gtest/gtest.h>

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

const char* const _strClean =
    "// the door\n"
    "Macro Main CObject\n"
    "{\n"
    "  If (bOpen) {\n"
    "    Send event door.Opened\n"
    "  } else {\n"
    "    Wait (2.00 sec)\n"
    "  }\n"
    "} On (event(door.Closed)) do {\n"
    "  Print \"closed\"\n"
    "}\n";

class MacroProgramHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_macro_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_strDir + "/bin/drovane");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }

  // Runs the host in the application root with the arguments.
  CProgramRun Check(const std::vector<std::string>& astrArgs) {
    return tstRunProgram(m_strDir + "/bin/drovane", astrArgs, m_strDir);
  }
  void Write(const std::string& strName, const std::string& strText) {
    std::ofstream f(m_strDir + "/" + strName, std::ios::binary);
    f << strText;
  }
  std::string Read(const std::string& strName) const {
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::string m_strDir;
};

// The lines of standard error in the checker's format.
std::vector<std::string> ErrorLines(const std::string& strErr) {
  std::vector<std::string> astr;
  std::stringstream ss(strErr);
  for (std::string str; std::getline(ss, str);) {
    if (str.find(" : error : ") != std::string::npos && str[0] != '[') astr.push_back(str);
  }
  return astr;
}

}  // namespace

TEST_F(MacroProgramHostTest, ACleanProgramChecksItsPrintedFormAndItsResourceTheSame) {
  Write("Door.txt", _strClean);
  CProgramRun r =
      Check({"--macro-check", "Door.txt", "--macro-print", "Out/Door.txt", "--macro-save", "Out/Door.mac"});
  EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  EXPECT_TRUE(ErrorLines(r.pr_strErr).empty()) << r.pr_strErr;
  EXPECT_EQ(Read("Out/Door.txt"), std::string(_strClean) + " ");
  EXPECT_EQ(Read("Out/Door.mac").substr(0, 4), "DRVB");
  // The printed form and the resource check the same, and print the same program.
  r = Check({"--macro-check", "Out/Door.txt", "--macro-print", "Out/Again.txt"});
  EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  EXPECT_EQ(Read("Out/Again.txt"), Read("Out/Door.txt"));
  r = Check({"--macro-check", "Out/Door.mac", "--macro-print", "Out/FromMac.txt"});
  EXPECT_EQ(r.pr_iStatus, 0) << r.pr_strErr;
  EXPECT_EQ(Read("Out/FromMac.txt"), Read("Out/Door.txt"));
  // The resource read for its source leaves the stock: no handle is left at the exit.
  EXPECT_NE(r.pr_strOut.find("\n0 handles still in use."), std::string::npos) << r.pr_strOut;
}

TEST_F(MacroProgramHostTest, ErrorsArePrintedWithTheirLineAndColumn) {
  Write("Door.txt", "Macro Main ?\n{\n  Print 1\n  Sned event x.Opened\n  5 apples\n}\n");
  const CProgramRun r = Check({"--macro-check", "Door.txt"});
  EXPECT_EQ(r.pr_iStatus, 1);
  const std::vector<std::string> astr = ErrorLines(r.pr_strErr);
  ASSERT_EQ(astr.size(), 2u) << r.pr_strErr;
  EXPECT_EQ(astr[0], "Door.txt(4,8) : error : '=' expected after variable name.");
  EXPECT_EQ(astr[1], "Door.txt(5,3) : error : unknown statement type.");
}

TEST_F(MacroProgramHostTest, FilesThatCannotBeReadOrWrittenExitWithTwo) {
  CProgramRun r = Check({"--macro-check", "Missing.txt"});
  EXPECT_EQ(r.pr_iStatus, 2);
  EXPECT_FALSE(ErrorLines(r.pr_strErr).empty()) << r.pr_strErr;
  Write("Door.txt", _strClean);
  fs::create_directories(m_strDir + "/Taken.txt");
  r = Check({"--macro-check", "Door.txt", "--macro-print", "Taken.txt"});
  EXPECT_EQ(r.pr_iStatus, 2);
  // A damaged resource is a file that cannot be read.
  Write("Broken.mac", "DRVB\x01\x02");
  r = Check({"--macro-check", "Broken.mac"});
  EXPECT_EQ(r.pr_iStatus, 2);
  // Options that need the check.
  r = Check({"--macro-print", "Out.txt"});
  EXPECT_EQ(r.pr_iStatus, 2);
}

TEST_F(MacroProgramHostTest, DeepNestingAndRandomBytesEndInErrorsNeverACrash) {
  Write("Brackets.txt", "Macro Main ?\n{\n  Wait " + std::string(100000, '(') + "\n}\n");
  std::string strBlocks = "Macro Main ?\n";
  for (int i = 0; i < 100000; i++) strBlocks += "{\n";
  Write("Blocks.txt", strBlocks);
  std::mt19937 rng(47);
  std::string strBytes;
  for (int i = 0; i < 100000; i++) strBytes += char(rng());
  Write("Bytes.txt", strBytes);
  for (const char* str : {"Brackets.txt", "Blocks.txt", "Bytes.txt"}) {
    SCOPED_TRACE(str);
    const CProgramRun r =
        Check({"--macro-check", str, "--macro-print", "Out.txt", "--macro-save", "Out.mac"});
    EXPECT_EQ(r.pr_iStatus, 1) << r.pr_strErr.substr(0, 2000);
    EXPECT_FALSE(ErrorLines(r.pr_strErr).empty());
  }
}
