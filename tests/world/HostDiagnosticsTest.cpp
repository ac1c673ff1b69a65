// The diagnostic commands typed at the host program's console as a developer uses them: the
// benchmark before any run, the numbered references dumps, the memory summary appended to a
// log, and hostile arguments answered with clear errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ProgramRun.h"

namespace {

using DrovaneEngine::CProgramRun;
using DrovaneEngine::tstRunProgram;

namespace fs = std::filesystem;

// Drives the host's diagnostic commands through a script file and judges them by exit status,
// combined output and the logs left on disk. Each test has its own temporary folder with a copy of
// the program in root/bin; RunScript starts it from root, and Read takes paths relative to the
// folder above. With root one level down, a log path that climbs out of it would land where the
// test can look and TearDown cleans up.
class HostDiagnosticsTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, hence the writable array.
  void SetUp() override {
    char achTemplate[] = "/tmp/drovane_diag_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
    fs::create_directories(m_strDir + "/root/bin");
    fs::copy_file(DROVANE_HOST_PROGRAM, m_strDir + "/root/bin/drovane");
  }
  void TearDown() override {
    // With an error_code, a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  // Runs the console lines in the application root; standard output and error together.
  int RunScript(const std::string& strLines, std::string& strOut) {
    // The temporary stream dies at the end of this statement, which flushes and closes the script
    // before the host starts.
    std::ofstream(m_strDir + "/root/lines.txt") << strLines;
    const CProgramRun r =
        tstRunProgram("bin/drovane", {"--script", "lines.txt"}, m_strDir + "/root", "", true);
    strOut = r.pr_strOut;
    return r.pr_iStatus;
  }
  // A file that cannot be opened yields an empty string, so a missing log shows up as a failed
  // search in the caller.
  std::string Read(const std::string& strName) const {
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string m_strDir;
};

TEST_F(HostDiagnosticsTest, TheCommandsReportAndWriteTheirLogs) {
  std::string strOut;
  const int iStatus = RunScript(
      "bmkResults();\n"
      "dbgDumpReferences();\n"
      "dbgDumpReferences();\n"
      "dbgDumpMemoryInfo(\"Temp/Memory.log\", \"From the console\");\n"
      "dbgDumpMemoryInfo(\"Temp/Memory.log\", \"Once more\");\n",
      strOut);
  EXPECT_EQ(iStatus, 0) << strOut;
  EXPECT_NE(strOut.find("Benchmark hasn't been run yet."), std::string::npos) << strOut;
  for (const char* strDump :
       {"root/Temp/DebugInfo/dbgReferencesDump_0000.log", "root/Temp/DebugInfo/dbgReferencesDump_0001.log"}) {
    const std::string str = Read(strDump);
    // Given position 0, rfind can match only at the very start, so the heading must be the dump's
    // first line.
    EXPECT_EQ(
        str.rfind("DataType name                               Age         Refs    ArrayRefs Approx. bytes\n",
                  0),
        0u)
        << strDump << ":\n"
        << str;
    EXPECT_NE(str.find("\nCWorld "), std::string::npos) << strDump;
    EXPECT_NE(str.find("\nNumber of datatypes:        "), std::string::npos) << strDump;
    EXPECT_NE(str.find("\nMemory used by application: "), std::string::npos) << strDump;
  }
  const std::string strMemory = Read("root/Temp/Memory.log");
  EXPECT_NE(strMemory.find("From the console\n------------------------------\nFree: "), std::string::npos)
      << strMemory;
  // Finding the second title in the same file as the first shows that the later call appended and
  // did not overwrite.
  EXPECT_NE(strMemory.find("\n\n\n------------------------------\nOnce more\n"), std::string::npos)
      << strMemory;
}

TEST_F(HostDiagnosticsTest, HostileArgumentsGetClearErrors) {
  std::string strOut;
  const int iStatus = RunScript(
      "bmkStartBenchmarking(1e30, -1e30);\n"
      "bmkStopBenchmarking();\n"
      "bmkResults();\n"
      "dbgDumpMemoryInfo(\"../Escape.log\", \"x\");\n"
      "dbgDumpMemoryInfo(\"$/tmp/Escape.log\", \"x\");\n"
      "dbgDumpReferences();\n"
      "dbgMarkDataType(\"C World\");\n"
      "dbgMarkDataType(\"*\");\n"
      "dbgUnMarkDataType(\"*?*\");\n"
      "dbgDumpMarkDataTypes();\n",
      strOut);
  EXPECT_EQ(iStatus, 0) << strOut;
  EXPECT_NE(strOut.find("Cannot write memory info to \"../Escape.log\": the log file must lie under the "
                        "application root."),
            std::string::npos)
      << strOut;
  EXPECT_NE(strOut.find("Cannot write memory info to \"$/tmp/Escape.log\""), std::string::npos) << strOut;
  // The script runs in root, so "../Escape.log" would land directly in m_strDir.
  EXPECT_FALSE(fs::exists(m_strDir + "/Escape.log"));
  // Leaving off the first letter catches both "Error: " and "error: ".
  EXPECT_EQ(strOut.find("rror: "), std::string::npos) << strOut;  // no script error
}

}  // namespace
