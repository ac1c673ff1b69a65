// The force-feedback mouse over a fake wrapper registered under the wrapper's name: start-up and
// its failures, the project list "Data/IFeel.txt" as files leave it, loading project files and
// the effect calls.
#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Reset.h"
#include "core/src/Path_local.h"
#include "media/IFeel.h"
#include "tests/support/FakeIFeelWrapper.h"
#include "tests/support/ScratchFolder.h"

namespace DrovaneEngine {
namespace {

// The tests call the IFeel functions against a fake wrapper that logs each entry call in
// fi_astrCalls and takes its faults from fields such as fi_bCreates and fi_astrMissing. Init and
// ProjectFile capture the console around one call, and Lines turns the capture into strings that
// can be compared whole. The project list is searched by product name, which the device supplies,
// so those tests run Init(TRUE) first.
std::vector<std::string> Lines(const CStringArray& astr) {
  std::vector<std::string> a;
  for (INDEX i = 0; i < astr.Count(); i++) a.push_back(astr[i].c_str());
  return a;
}

// Points the application root at a scratch folder, so "Data/IFeel.txt" and "Bin/IFeel.module" are
// found there and nowhere else. The root and the wrapper are global, so each test has to give them
// back.
class IFeel : public ::testing::Test {
 protected:
  CScratchFolder sf{"ifeel-"};
  std::string strOldRoot;
  void SetUp() override {
    strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot((sf.GetPath() + "/").c_str());
    InstallFakeIFeel();
  }
  // Runs before the members are destroyed, so the old root is back in place while the scratch
  // folder still exists.
  void TearDown() override {
    UninstallFakeIFeel();
    corSetApplicationRoot(strOldRoot.c_str());
    corResetForTests();
  }
  // Starts the device, checks the result and returns the console lines of that start only.
  std::vector<std::string> Init(BOOL bExpected) {
    HINSTANCE hInstance = plfGetModuleHandle(nullptr);
    HWND hWnd = nullptr;
    conBeginCapture();
    EXPECT_EQ(IFeel_InitDevice(hInstance, hWnd), bExpected);
    return Lines(conEndCapture());
  }
  // Writes the list and asks for the file name at once. The list is read again at each call, which
  // lets one test go through many lists.
  std::pair<std::string, std::vector<std::string>> ProjectFile(const std::string& strList) {
    EXPECT_TRUE(sf.Write("Data/IFeel.txt", strList));
    conBeginCapture();
    const CString str = IFeel_GetProjectFileName();
    return {str.c_str(), Lines(conEndCapture())};
  }
};

// The pair also appears when the list has a Default line of its own; it tells that the product was
// not named, not which file was taken.
const std::vector<std::string> _astrDefaultMessage = {"No project file specified for device \"IFeel Mouse\".",
                                                      "Using default project file"};

TEST_F(IFeel, StartsTheDeviceAndNamesTheMouse) {
  EXPECT_EQ(Init(TRUE), std::vector<std::string>{"IFeel mouse 'IFeel Mouse' initialized"});
  EXPECT_EQ(FakeIFeel().fi_astrCalls,
            (std::vector<std::string>{"Imm_CreateDevice instance", "Imm_GetProductName 260"}));
  EXPECT_STREQ(IFeel_GetProductName().c_str(), "IFeel Mouse");
  // A second start while loaded only sets the gain.
  FakeIFeel().fi_astrCalls.clear();
  // A second start returns FALSE although the device is running, so FALSE alone does not mean that
  // there is no mouse.
  EXPECT_TRUE(Init(FALSE).empty());
  EXPECT_EQ(FakeIFeel().fi_astrCalls, std::vector<std::string>{"Imm_ChangeGain 1"});
  FakeIFeel().fi_astrCalls.clear();
  IFeel_DeleteDevice();
  IFeel_DeleteDevice();
  // Two deletions make one wrapper call: the second finds nothing loaded and does nothing.
  EXPECT_EQ(FakeIFeel().fi_astrCalls, std::vector<std::string>{"Imm_DeleteDevice"});
  EXPECT_STREQ(IFeel_GetProductName().c_str(), "");
}

TEST_F(IFeel, WithoutAWrapperOrAnEntryItIsDisabled) {
  // No wrapper at all: one plain line.
  UninstallFakeIFeel();
  const std::vector<std::string> astr = Init(FALSE);
  EXPECT_EQ(astr, std::vector<std::string>{"  IFeel is disabled."});
  // A wrapper file that is no library: the error, then the same line.
  sf.Write("Bin/IFeel.module", "not a library");
  const std::vector<std::string> astrBroken = Init(FALSE);
  ASSERT_EQ(astrBroken.size(), 2u);
  // Only the beginning of the message is compared, as the rest can hold the system's own wording.
  EXPECT_EQ(astrBroken[0].rfind("Error loading the IFeel wrapper: Cannot load module Bin/IFeel.module", 0), 0u)
      << astrBroken[0];
  EXPECT_EQ(astrBroken[1], "  IFeel is disabled.");
  InstallFakeIFeel();
  // The wrapper loads but lacks one entry. That is enough to refuse it as a whole, and none of its
  // other entries is called.
  FakeIFeel().fi_astrMissing = {"Imm_ChangeGain"};
  const std::vector<std::string> astr2 = Init(FALSE);
  ASSERT_EQ(astr2.size(), 2u);
  EXPECT_NE(astr2[0].find("Imm_ChangeGain"), std::string::npos) << astr2[0];
  EXPECT_TRUE(FakeIFeel().fi_astrCalls.empty());
  // Nothing stays loaded: every call does nothing, and a later start tries again.
  conBeginCapture();
  // A writable array, since the effect functions are not given a string literal anywhere here.
  char achEffect[] = "Bump";
  IFeel_PlayEffect(achEffect);
  IFeel_StopEffect(achEffect);
  IFeel_ChangeGain(0.5f);
  EXPECT_FALSE(IFeel_LoadFile("Data/Default.ifr"));
  EXPECT_EQ(conEndCapture().Count(), 0);
  EXPECT_TRUE(FakeIFeel().fi_astrCalls.empty());
  FakeIFeel().fi_astrMissing.clear();
  // The earlier failures leave nothing behind that would block a start once the entry is there.
  Init(TRUE);
}

TEST_F(IFeel, NoMouseUnloadsTheWrapper) {
  FakeIFeel().fi_bCreates = false;
  EXPECT_EQ(Init(FALSE), std::vector<std::string>{"IFeel mouse not found."});
  // The wrapper's delete entry is called even though the creation failed, before the wrapper is
  // let go.
  EXPECT_EQ(FakeIFeel().fi_astrCalls,
            (std::vector<std::string>{"Imm_CreateDevice instance", "Imm_DeleteDevice"}));
  FakeIFeel().fi_bCreates = true;
  Init(TRUE);
}

TEST_F(IFeel, ProductNameIsTerminatedWithinItsBuffer) {
  FakeIFeel().fi_bUnterminated = true;
  Init(TRUE);
  // The buffer holds 260 characters. A wrapper that fills it without an end leaves 259 for the
  // name, as the last place goes to the terminator.
  EXPECT_EQ(std::string(IFeel_GetProductName().c_str()), std::string(259, 'M'));
  FakeIFeel().fi_bHasName = false;
  EXPECT_STREQ(IFeel_GetProductName().c_str(), "");
}

// The first line is a header and is never matched, so a product named only there gets the default
// file. Fields may be quoted, which allows spaces in the product and in the file name.
TEST_F(IFeel, ProjectListNamesTheFileForTheProduct) {
  Init(TRUE);
  std::string strLong;
  for (INDEX i = 2; i <= 1001; i++) strLong += "Other" + std::to_string(i) + " O.ifr\n";
  struct {
    const char* strName;
    std::string strList;
    std::string strFile;
    bool bDefaultMessage;
  } acase[] = {
      {"named", "Header\nOther O.ifr\n\"IFeel Mouse\" Data/Mouse.ifr\n", "Data/Mouse.ifr", false},
      {"last line without a break", "Header\n\"IFeel Mouse\" Data/Mouse.ifr", "Data/Mouse.ifr", false},
      {"default line", "Header\nDefault Data/D.ifr\n", "Data/D.ifr", true},
      {"on the header only", "\"IFeel Mouse\" Data/Mouse.ifr\nOther O.ifr\n", "Data/Default.ifr", true},
      {"quoted file", "Header\n\"IFeel Mouse\" \"Data/My Mouse.ifr\"\n", "Data/My Mouse.ifr", false},
      {"line 1001", "Header\n" + strLong.substr(0, strLong.rfind("Other1001")) + "\"IFeel Mouse\" M.ifr\n",
       "M.ifr", false},
      {"line 1002", "Header\n" + strLong + "\"IFeel Mouse\" M.ifr\n", "Data/Default.ifr", true},
      {"carriage returns", "Header\r\n\"IFeel Mouse\" Data/Mouse.ifr\r\n", "Data/Mouse.ifr", false},
      {"empty", "", "Data/Default.ifr", true},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    const auto [strFile, astrLines] = ProjectFile(c.strList);
    EXPECT_EQ(strFile, c.strFile);
    if (c.bDefaultMessage) {
      ASSERT_GE(astrLines.size(), 2u);
      // Only the last two lines are compared, because a list that is too long may put its own
      // message in front of them.
      EXPECT_EQ(std::vector<std::string>(astrLines.end() - 2, astrLines.end()), _astrDefaultMessage);
    } else {
      EXPECT_TRUE(astrLines.empty()) << astrLines[0];
    }
  }
  // Beyond the lines read, the rest is said to be left out.
  const auto [strFile, astrLines] = ProjectFile("Header\n" + strLong + "Another A.ifr\nMore M.ifr\n");
  EXPECT_EQ(astrLines.front(), "Data/IFeel.txt : only the first 1001 lines are read.");
}

// A bad line costs only itself: the search goes on and finds the valid line after it. The number
// in a message counts from 1 and includes the header, so the first line after the header is 2.
TEST_F(IFeel, DamagedProjectListsReadWhatTheyCan) {
  Init(TRUE);
  struct {
    const char* strName;
    std::string strList;
    std::string strFile;
    std::string strMessage;  // a line that must be among the messages
  } acase[] = {
      {"no separator", "Header\nJustOneField\n\"IFeel Mouse\" M.ifr\n", "M.ifr",
       "Data/IFeel.txt(2) : not a product and a project file; ignored."},
      {"open quote", "Header\n\"IFeel Mouse M.ifr\n\"IFeel Mouse\" N.ifr\n", "N.ifr",
       "Data/IFeel.txt(2) : not a product and a project file; ignored."},
      {"binary", std::string("Header\n\x01\x02\xFF\xFE x\x7F\n\"IFeel Mouse\" B.ifr\n"), "B.ifr", ""},
      {"huge line", "Header\n" + std::string(300000, 'x') + " y\n\"IFeel Mouse\" H.ifr\n", "H.ifr", ""},
      {"empty lines", "Header\n\n\n\"IFeel Mouse\" E.ifr\n", "E.ifr", ""},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    const auto [strFile, astrLines] = ProjectFile(c.strList);
    EXPECT_EQ(strFile, c.strFile);
    // An empty strMessage means that the case makes no demand on the messages.
    if (!c.strMessage.empty()) {
      EXPECT_NE(std::find(astrLines.begin(), astrLines.end(), c.strMessage), astrLines.end());
    }
  }
  // A list that cannot be read gives "" after the error.
  sf.Clear();
  conBeginCapture();
  EXPECT_STREQ(IFeel_GetProjectFileName().c_str(), "");
  const std::vector<std::string> astr = Lines(conEndCapture());
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_NE(astr[0].find("IFeel.txt"), std::string::npos);
}

TEST_F(IFeel, LoadsProjectFilesAndPlaysEffects) {
  Init(TRUE);
  FakeIFeel().fi_astrCalls.clear();
  // The results are used up in order, so the first load succeeds and the second fails.
  FakeIFeel().fi_aiLoadResults = {1, 0};
  conBeginCapture();
  EXPECT_TRUE(IFeel_LoadFile("Data/Mouse.ifr"));
  EXPECT_FALSE(IFeel_LoadFile("Data/Broken.ifr"));
  EXPECT_EQ(Lines(conEndCapture()),
            (std::vector<std::string>{"IFeel project file 'Data/Mouse.ifr' loaded",
                                      "Error loading IFeel project file 'Data/Broken.ifr'"}));
  // The wrapper gets host paths.
  EXPECT_EQ(FakeIFeel().fi_astrCalls[0], "Imm_LoadFile " + sf.GetPath() + "/Data/Mouse.ifr");
  FakeIFeel().fi_astrCalls.clear();
  char achEffect[] = "Bump";
  IFeel_PlayEffect(achEffect);
  IFeel_ChangeGain(0.5f);
  IFeel_StopEffect(achEffect);
  // Playing an effect first sets the gain to 1 and then plays. The later 0.5 comes from the
  // explicit call, and stopping leaves the gain alone.
  EXPECT_EQ(FakeIFeel().fi_astrCalls,
            (std::vector<std::string>{"Imm_ChangeGain 1", "Imm_PlayEffect Bump", "Imm_ChangeGain 0.5",
                                      "Imm_StopEffect Bump"}));
}

}  // namespace
}  // namespace DrovaneEngine
