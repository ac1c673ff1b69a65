// The physics settings as a user meets them: their defaults and flags in the registry, read
// and set from console lines in the host, and kept in the settings file when persistent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/MetaData.h"
#include "physics/PhysicsSettings.h"
#include "support/ProgramRun.h"
#include "support/WorldTypes.h"

namespace {

using namespace DrovaneEngine;
namespace fs = std::filesystem;

// Checks the physics settings at two levels. Inside the test process it compares a table of names,
// types and flags with the registry, and then reads the default values from the global variables.
// Outside it, a fixture starts the host program in a temporary directory, feeds it console lines
// and searches its output and the settings file it leaves. The directory outlives a single run, so
// a second run can load what the first one saved.
struct CSettingCase {
  const char* sc_strName;
  const char* sc_strType;
  // Compared under the mask 0x6. In the table 0x4 is set for three settings, the same three that
  // the settings file test finds saved.
  ULONG sc_ulFlags;
};

// All twenty-five, in their declaration order.
const CSettingCase _ascSettings[] = {
    {"phy_bFrictionIndex", "BOOL", 0x2},
    {"phy_iSolverSubsteps", "INDEX", 0x2},
    {"phy_fSubstepSize", "FLOAT", 0x2},
    {"phy_fJointFriction", "FLOAT", 0x2},
    {"phy_bSleeping", "BOOL", 0x2},
    {"phy_fLinearVelocityThreshold", "FLOAT", 0x2},
    {"phy_fAngularVelocityThreshold", "FLOAT", 0x2},
    {"phy_fQuickSleepLinearVelocityThreshold", "FLOAT", 0x2},
    {"phy_fQuickSleepAngularVelocityThreshold", "FLOAT", 0x2},
    {"phy_fSleepDelta", "FLOAT", 0x2},
    {"phy_fGlobalCsp", "FLOAT", 0x2},
    {"phy_fBallCsp", "FLOAT", 0x2},
    {"phy_fGlobalSp", "FLOAT", 0x2},
    {"phy_fLimitSp", "FLOAT", 0x2},
    {"phy_bTunnelingProtection", "BOOL", 0x2},
    {"phy_bContactReduction", "BOOL", 0x6},
    {"phy_iContactClusters", "BOOL", 0x2},
    {"phy_bAdaptiveIterations", "BOOL", 0x2},
    {"phy_iEquationOrder", "BOOL", 0x2},
    {"phy_fSolutionThreshold", "FLOAT", 0x2},
    {"phy_iAccIterations", "INDEX", 0x2},
    {"phy_fSORFactor", "FLOAT", 0x2},
    {"phy_bWarmStarting", "BOOL", 0x6},
    {"phy_fWarmStartFactor", "FLOAT", 0x6},
    {"phy_bTransferAngularMomentum", "BOOL", 0x2},
};

TEST(PhySettingsTest, DefaultsAndFlagsAsDeclared) {
  // Both declarations must precede the lookups, which search the registry by name.
  DeclareWorldTypes();
  mdDeclareClusterSolverSettings();
  for (const CSettingCase& sc : _ascSettings) {
    CDataInstance* pdi = mdFindDataByName(sc.sc_strName);
    // Stops the test here, because the next checks dereference the pointer.
    ASSERT_NE(pdi, nullptr) << sc.sc_strName;
    EXPECT_EQ(pdi->di_ulFlags & 0x6, sc.sc_ulFlags) << sc.sc_strName;
    EXPECT_STREQ(pdi->di_tiType.GetName(), sc.sc_strType) << sc.sc_strName;
  }
  EXPECT_EQ(phy_bFrictionIndex, 1);
  EXPECT_EQ(phy_iSolverSubsteps, 10);
  EXPECT_FLOAT_EQ(phy_fSubstepSize, 0.01f);
  // Compared exactly, to the last bit: this is the float nearest the square root of 0.001, and the
  // quick sleep value below is that of 0.5.
  EXPECT_EQ(phy_fLinearVelocityThreshold, 0.031622775f);
  EXPECT_EQ(phy_fQuickSleepAngularVelocityThreshold, 0.70710677f);
  EXPECT_FLOAT_EQ(phy_fSleepDelta, 0.5f);
  EXPECT_FLOAT_EQ(phy_fGlobalSp, 0.2f);
  EXPECT_FLOAT_EQ(phy_fLimitSp, 0.2f);
  // Registered as BOOL in the table, yet the variable holds a count above 1.
  EXPECT_EQ(phy_iContactClusters, 3);
  EXPECT_EQ(phy_iEquationOrder, 2);
  EXPECT_EQ(phy_iAccIterations, 10);
  EXPECT_FLOAT_EQ(phy_fWarmStartFactor, 0.9f);
  EXPECT_EQ(phy_bTransferAngularMomentum, 0);
}

class PhySettingsHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char achTemplate[] = "/tmp/drovane_physettings_XXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strDir = achTemplate;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(m_strDir, ec);
  }
  // A file that cannot be opened yields an empty string, so the searches for expected text fail
  // and absence checks alone would prove nothing.
  std::string ReadFile(const std::string& strName) const {
    std::ifstream f(m_strDir + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  CProgramRun Run(const std::vector<std::string>& astrArgs, const std::string& strLines) {
    return tstRunProgram(DROVANE_HOST_PROGRAM, astrArgs, m_strDir, strLines);
  }
  std::string m_strDir;
};

// If an assignment kept only true or false, 3 + 0 would print 1 and 7 * 2 would print 2 instead of
// 14.
TEST_F(PhySettingsHostTest, ConsoleReadsAndSetsThemAndCountsKeepAllTheirBits) {
  // The values come back through expressions, so the echo of an assignment is not taken for them.
  const CProgramRun r = Run({"--script", "-"},
                            "phy_iAccIterations\nphy_iEquationOrder = 3;\nphy_iEquationOrder + 0\n"
                            "phy_iContactClusters = 7;\nphy_iContactClusters * 2\nphy_fLimitSp * 10\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find(" 10 \n"), std::string::npos) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 3 \n"), std::string::npos) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 14 \n"), std::string::npos) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 2 \n"), std::string::npos) << r.pr_strOut;
}

TEST_F(PhySettingsHostTest, PersistentOnesGoToTheSettingsFile) {
  // One value arrives as a program argument and two as console lines, so both routes are covered.
  CProgramRun r = Run({"+phy_fWarmStartFactor", "0.5", "--settings", "Settings.ini", "--script", "-"},
                      "phy_fSORFactor = 1.5;\nphy_bWarmStarting = 0;\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  const std::string strFile = ReadFile("Settings.ini");
  EXPECT_NE(strFile.find("phy_fWarmStartFactor = 0.5;"), std::string::npos) << strFile;
  EXPECT_NE(strFile.find("phy_bWarmStarting = 0;"), std::string::npos) << strFile;
  // This one was not touched, so an unchanged persistent setting is written with its default too.
  EXPECT_NE(strFile.find("phy_bContactReduction = 1;"), std::string::npos) << strFile;
  // Changed to 1.5 above, yet it must not be saved.
  EXPECT_EQ(strFile.find("phy_fSORFactor"), std::string::npos) << strFile;
  EXPECT_EQ(strFile.find("phy_iAccIterations"), std::string::npos) << strFile;

  // A new process shows what survived: 0.5 * 4 gives 2 from the file, while the unsaved factor is
  // back at 1 and gives 4, not 6. Searching for both lines together also fixes their order.
  r = Run({"--settings", "Settings.ini", "--script", "-"}, "phy_fWarmStartFactor * 4\nphy_fSORFactor * 4\n");
  ASSERT_EQ(r.pr_iStatus, 0) << r.pr_strOut;
  EXPECT_NE(r.pr_strOut.find("\n 2 \n 4 \n"), std::string::npos) << r.pr_strOut;
}

}  // namespace
