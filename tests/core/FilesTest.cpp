// Tests of the soft path rules and the fil* file functions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Files.h"
#include "Core/Reset.h"
#include "Core/Stream.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

// Each test gets a fresh temporary folder "<tmp>" whose subfolder "<tmp>/Root" is the
// application root, so that files outside the root can be made beside it.
class FilesTest : public ::testing::Test {
 protected:
  // The reset runs before the old root is read, so the path saved for TearDown is the one a reset
  // engine reports. Setting the new root comes last, once the folder exists.
  void SetUp() override {
    corResetForTests();
    char achTemplate[] = "/tmp/drvfilesXXXXXX";
    // mkdtemp writes the name it chose over the trailing X's, which is why the template is a local
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strTemp = achTemplate;
    m_strRoot = m_strTemp + "/Root";
    ASSERT_EQ(mkdir(m_strRoot.c_str(), 0777), 0);
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRootPath(m_strRoot.c_str());
  }
  // Puts the saved root back before the folders go. The error_code form of remove_all keeps a
  // failed cleanup from throwing out of the teardown.
  void TearDown() override {
    corSetApplicationRootPath(m_strOldRoot.c_str());
    std::error_code ec;
    std::filesystem::remove_all(m_strTemp, ec);
    corResetForTests();
  }
  // Writes a file under the root, making its folders.
  void Make(const std::string& strRelative, const std::string& strData = "x") const {
    // The path is joined by hand and goes straight to the standard library, so the spelling on
    // disk is exactly the one given and the setup does not lean on the functions under test.
    const std::string strPath = m_strRoot + "/" + strRelative;
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    std::ofstream f(strPath, std::ios::binary);
    f << strData;
  }
  void MakeDir(const std::string& strRelative) const {
    std::filesystem::create_directories(m_strRoot + "/" + strRelative);
  }
  // Asks the system about the literal path, with no case folding and no soft path rules. That lets
  // a test tell "Temp" from "temp", which filExists would treat alike. lstat looks at a link
  // itself, not at its target.
  bool ExistsHard(const std::string& strPath) const {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0;
  }

  std::string m_strTemp;
  std::string m_strRoot;
  std::string m_strOldRoot;
};

// Builds a tree with names that differ in case alone, then checks each soft path through both the
// checked function and the plain one. This needs a file system that tells "Data" from "data".
TEST_F(FilesTest, SoftPathsMapExactlyFirstThenCaseFreePerComponent) {
  Make("Content/Models/Box.mdl");
  Make("Content/Textures/Wall.TEX");
  Make("Data/README.TXT");
  Make("data/readme.txt");
  Make("Notes/a.txt");
  Make("Notes/A.txt");

  struct CCase {
    const char* strSoft;
    const char* strExpected;  // relative to the root; null when refused
  };
  // In "DATA/Readme.txt" neither folder matches exactly; 'D' (0x44) sorts before 'd' (0x64), so
  // "Data" is taken and README.TXT is then found inside it. In the same way "NOTES/a.TXT" ends at
  // "A.txt". "Content/Models/.." is refused although it would stay inside the root: the rule looks
  // at the ".." component, not at where the path ends up.
  const CCase acases[] = {
      {"Content/Models/Box.mdl", "Content/Models/Box.mdl"},
      {"content/MODELS/box.MDL", "Content/Models/Box.mdl"},  // every component case-free
      {"Content\\Textures\\wall.tex", "Content/Textures/Wall.TEX"},
      {"./Content/Models/Box.mdl", "Content/Models/Box.mdl"},
      {"././Content//Models/./Box.mdl", "Content/Models/Box.mdl"},
      {"data/readme.txt", "data/readme.txt"},  // exact beats the other spelling
      {"Data/README.TXT", "Data/README.TXT"},
      {"DATA/Readme.txt", "Data/README.TXT"},  // no exact match: the first in byte order wins
      {"Notes/a.txt", "Notes/a.txt"},
      {"Notes/A.txt", "Notes/A.txt"},
      {"NOTES/a.TXT", "Notes/A.txt"},
      {"content/NewFolder/New.txt", "Content/NewFolder/New.txt"},  // the rest stays as given
      {"Missing/file.txt", "Missing/file.txt"},
      {"Content/Models/", "Content/Models/"},
      {"content\\models\\", "Content/Models/"},
      {"../Outside.txt", nullptr},
      {"Content/../../Outside.txt", nullptr},
      {"Content/Models/..", nullptr},
      {"..\\Outside.txt", nullptr},
      {"/etc/passwd", nullptr},
      {"\\etc\\passwd", nullptr},
  };
  for (const CCase& c : acases) {
    std::string strHard;
    std::string strError;
    const bool bOK = corSoftToHardPathChecked(c.strSoft, strHard, &strError);
    // A refusal has to show in three ways at once: a false result, an empty hard path and an error
    // text. The plain function has no error channel, so there the empty string is the sign of
    // refusal.
    if (c.strExpected == nullptr) {
      EXPECT_FALSE(bOK) << c.strSoft;
      EXPECT_EQ(strHard, "") << c.strSoft;
      EXPECT_NE(strError, "") << c.strSoft;
      EXPECT_EQ(corSoftToHardPath(c.strSoft), "") << c.strSoft;
    } else {
      EXPECT_TRUE(bOK) << c.strSoft << ": " << strError;
      EXPECT_EQ(strHard, m_strRoot + "/" + c.strExpected) << c.strSoft;
      EXPECT_EQ(corSoftToHardPath(c.strSoft), m_strRoot + "/" + c.strExpected) << c.strSoft;
    }
  }
}

// A leading "$" marks a hard path: the mark is cut off and the rest is handed back untouched,
// backslashes and ".." included.
TEST_F(FilesTest, HardPathsAreUsedUnchanged) {
  const struct {
    const char* strSoft;
    const char* strExpected;
  } acases[] = {
      {"$/etc/passwd", "/etc/passwd"},
      {"$Relative/Name.TXT", "Relative/Name.TXT"},  // relative to the current folder, not the root
      {"$../Up/x", "../Up/x"},                      // the engine's own escape is not checked
      {"$C:\\Path", "C:\\Path"},
      {"$", ""},
  };
  // For "$" alone the result is empty and yet the call succeeds, so a caller of the checked
  // function must go by the returned flag and not by an empty path.
  for (const auto& c : acases) {
    std::string strHard;
    EXPECT_TRUE(corSoftToHardPathChecked(c.strSoft, strHard)) << c.strSoft;
    EXPECT_EQ(strHard, c.strExpected) << c.strSoft;
  }
  // No case folding for hard paths.
  Make("Upper.txt");
  // One file is asked for three times: the hard path finds it in its own spelling, misses it in
  // lower case, and the soft path finds it in lower case.
  EXPECT_TRUE(filExists(("$" + m_strRoot + "/Upper.txt").c_str()));
  EXPECT_FALSE(filExists(("$" + m_strRoot + "/upper.txt").c_str()));
  EXPECT_TRUE(filExists("upper.txt"));
}

// Puts a file beside the root and tries to reach it with soft paths through the file functions and
// the stream. A refusal takes the form the function uses for failure: false, -1, an empty string
// or CFileException.
TEST_F(FilesTest, PathsLeavingTheRootAreRefusedByEveryFileFunction) {
  const std::string strOutside = m_strTemp + "/Outside.txt";
  {
    std::ofstream f(strOutside);
    f << "secret";
  }
  const std::string strAbsolute = strOutside;  // without "$"
  // Covers the ways out of the root: "..", the same with a backslash, and an absolute path without
  // the "$" mark. The last one names a file that does exist, so a wrong result cannot be put down
  // to a missing file.
  for (const std::string& strName :
       {std::string("../Outside.txt"), std::string("..\\Outside.txt"), strAbsolute}) {
    EXPECT_FALSE(filExists(strName.c_str())) << strName;
    EXPECT_EQ(filGetFileSize(strName.c_str()), -1) << strName;
    EXPECT_THROW(filGetFileTime_t(strName.c_str()), CFileException) << strName;
    EXPECT_THROW(filDeleteFile_t(strName.c_str()), CFileException) << strName;
    EXPECT_EQ(filSoftToHardPath(strName.c_str()), "") << strName;
    CStream strm;
    EXPECT_THROW(strm.OpenFile_t(strName.c_str(), "r"), CFileException) << strName;
    // Write mode must fail before the file is touched, since opening for writing would cut it to
    // zero bytes. The size check further down relies on this.
    EXPECT_THROW(strm.OpenFile_t(strName.c_str(), "w"), CFileException) << strName;
  }
  try {
    CStream strm;
    strm.OpenFile_t("Content/../../Outside.txt", "r");
    ADD_FAILURE() << "a path that leaves the root was opened";
  } catch (const CFileException& ex) {
    // The message quotes the soft path as the caller gave it and then the reason from the path
    // check, so both parts are fixed here.
    EXPECT_STREQ(ex.GetDescription(),
                 "Cannot open file Content/../../Outside.txt: \"..\" is not allowed in a soft path.");
  }
  EXPECT_FALSE(filIsDirectory(".."));
  CStringArray astr;
  // A refused folder gives an empty list and no exception, the same answer as for a folder that
  // does not exist.
  filFindFiles("..", "*", astr);
  EXPECT_EQ(astr.Count(), 0);
  // The capture must be open before the call, because filCreateDirectoryPath reports the reason on
  // the console and returns just a flag. Exactly one captured line is expected.
  conBeginCapture();
  EXPECT_FALSE(filCreateDirectoryPath("../Escape/"));
  EXPECT_EQ(conEndCapture().Count(), 1);
  EXPECT_FALSE(ExistsHard(m_strTemp + "/Escape"));
  EXPECT_TRUE(ExistsHard(strOutside));  // neither deleted nor overwritten
  // Six bytes is the length of "secret", so neither the refused "w" open nor the refused delete
  // has changed the file.
  EXPECT_EQ(std::filesystem::file_size(strOutside), 6u);

  // The explicit hard path reaches it.
  const std::string strHard = "$" + strOutside;
  // The same file now answers to size, open and delete, which shows that the refusals above came
  // from the path rules and not from the file's permissions.
  EXPECT_TRUE(filExists(strHard.c_str()));
  EXPECT_EQ(filGetFileSize(strHard.c_str()), 6);
  CStream strm;
  strm.OpenFile_t(strHard.c_str(), "r");
  strm.Close();
  filDeleteFile_t(strHard.c_str());
  EXPECT_FALSE(ExistsHard(strOutside));
}

// Checks that CStream resolves names by the same rules as the fil* functions, both for reading an
// existing file and for creating a new one.
TEST_F(FilesTest, StreamsOpenFilesByCaseFreeSoftPaths) {
  Make("Content/Sounds/Shot.WAV", "RIFF");
  CStream strm;
  strm.OpenFile_t("content\\sounds\\shot.wav", "r");
  // "RIFF" is four bytes, so the size proves that the file with the other spelling was really the
  // one opened.
  EXPECT_EQ(strm.GetSize_t(), 4);
  strm.Close();
  // A new file in an existing folder of another spelling goes into that folder.
  strm.OpenFile_t("CONTENT/sounds/New.bin", "w");
  strm.Write_t(ULONG(7));
  strm.Close();
  // Looks for the exact spelling on disk: the existing folders keep their case, while the new file
  // takes its name from the caller.
  EXPECT_TRUE(ExistsHard(m_strRoot + "/Content/Sounds/New.bin"));
}

// A name counts as existing when it is a file; a folder gives false there and true from
// filIsDirectory. The two answers are never both true in this table, and both are false for a
// missing name.
TEST_F(FilesTest, ExistsAndIsDirectoryTellFilesFromFolders) {
  Make("Dir/File.txt");
  const struct {
    const char* strName;
    BOOL bFile;
    BOOL bDir;
  } acases[] = {
      {"Dir/File.txt", TRUE, FALSE},   {"dir/file.TXT", TRUE, FALSE},  {"Dir", FALSE, TRUE},
      {"dir/", FALSE, TRUE},           {"Dir/None.txt", FALSE, FALSE}, {"", FALSE, TRUE},  // the root
      {"None/File.txt", FALSE, FALSE},
  };
  for (const auto& c : acases) {
    EXPECT_EQ(filExists(c.strName), c.bFile) << c.strName;
    EXPECT_EQ(filExistsOnDisk(c.strName), c.bFile) << c.strName;
    EXPECT_EQ(filIsDirectory(c.strName), c.bDir) << c.strName;
  }
  // Null is an accepted argument and means that no such file exists.
  EXPECT_FALSE(filExists(nullptr));
}

// Checks the pattern, the order and the form of the returned names. The names must be usable as
// soft or hard paths again, so they carry the folder the caller passed.
TEST_F(FilesTest, FindFilesListsMatchingFilesOfOneFolderInByteOrder) {
  // Made out of order; readdir gives its own order anyway.
  for (const char* str :
       {"b.txt", "\xC3\xA9t\xC3\xA9.txt", "a.txt", "_x.txt", "B.txt", "9.txt", "10.txt", "a.dat"}) {
    Make(std::string("Scripts/") + str);
  }
  MakeDir("Scripts/Folder.txt");  // a folder is never listed
  Make("Scripts/Sub/deep.txt");   // nor is a subfolder's content

  // The order follows the byte values: '1' (0x31), '9' (0x39), 'B' (0x42), '_' (0x5F), 'a' (0x61),
  // 'b' (0x62), then 0xC3. Thus "10.txt" stands before "9.txt", and no number or language rules
  // apply.
  const std::vector<std::string> astrExpected = {"Scripts/10.txt",
                                                 "Scripts/9.txt",
                                                 "Scripts/B.txt",
                                                 "Scripts/_x.txt",
                                                 "Scripts/a.txt",
                                                 "Scripts/b.txt",
                                                 "Scripts/\xC3\xA9t\xC3\xA9.txt"};
  CStringArray astr;
  astr.Push() = "stale";  // the result replaces what was there
  filFindFiles("Scripts", "*.txt", astr);
  // An assertion rather than an expectation, since the loop below indexes the expected list by the
  // result's count and would read past its end if they differed.
  ASSERT_EQ(astr.Count(), INDEX(astrExpected.size()));
  for (INDEX i = 0; i < astr.Count(); i++)
    EXPECT_EQ(std::string(astr[i].c_str()), astrExpected[size_t(i)]) << i;

  // The folder keeps the caller's spelling; the pattern matches without regard to case.
  filFindFiles("scripts\\", "?.TXT", astr);
  // The trailing backslash becomes a single slash in the results. "?" stands for exactly one
  // character, so "10.txt" and "_x.txt" drop out.
  const std::vector<std::string> astrShort = {"scripts/9.txt", "scripts/B.txt", "scripts/a.txt",
                                              "scripts/b.txt"};
  ASSERT_EQ(astr.Count(), INDEX(astrShort.size()));
  for (INDEX i = 0; i < astr.Count(); i++) EXPECT_EQ(std::string(astr[i].c_str()), astrShort[size_t(i)]) << i;
  // Every listed name opens.
  for (INDEX i = 0; i < astr.Count(); i++) EXPECT_TRUE(filExists(astr[i].c_str())) << astr[i].c_str();

  filFindFiles("Scripts", "*.dat", astr);
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(astr[0], "Scripts/a.dat");
  // The array still holds "Scripts/a.dat" from the call before, so a count of zero also shows that
  // a failed search clears the old result.
  filFindFiles("Missing", "*", astr);
  EXPECT_EQ(astr.Count(), 0);
  filFindFiles("Scripts/a.txt", "*", astr);  // not a folder
  EXPECT_EQ(astr.Count(), 0);

  // The root itself, and a hard folder.
  Make("Top.txt");
  filFindFiles("", "*.txt", astr);
  ASSERT_EQ(astr.Count(), 1);
  // For the root the names have no folder part and no leading slash; with a slash the name would
  // be an absolute path and be refused.
  EXPECT_EQ(astr[0], "Top.txt");
  // The "$" stays in front of the listed names, without which they would no longer be hard paths
  // when passed back.
  filFindFiles(("$" + m_strRoot + "/Scripts").c_str(), "1*", astr);
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(std::string(astr[0].c_str()), "$" + m_strRoot + "/Scripts/10.txt");
}

// Sets known times on a file and reads them back as fixed-point numbers: whole seconds in the
// upper 32 bits and the fraction of a second in the lower 32.
TEST_F(FilesTest, FileTimeIsTheModificationTimeInUTCForm) {
  Make("Src/Main.es");
  const std::string strHard = m_strRoot + "/Src/Main.es";
  const struct {
    time_t tSeconds;
    long lNanoseconds;
    SQUAD sqExpected;
  } acases[] = {
      {1700000000, 500000000, (SQUAD(1700000000) << 32) + 0x80000000LL},
      {1, 0, SQUAD(1) << 32},
      {86400, 250000000, (SQUAD(86400) << 32) + 0x40000000LL},
  };
  for (const auto& c : acases) {
    // utimensat takes the access time first and the modification time second.
    const timespec atsTimes[2] = {{c.tSeconds, c.lNanoseconds}, {c.tSeconds, c.lNanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, strHard.c_str(), atsTimes, 0), 0);
    EXPECT_EQ(filGetFileTime_t("Src/Main.es").value, c.sqExpected) << c.tSeconds;
    EXPECT_EQ(filGetFileTime_t("src/main.ES").value, c.sqExpected) << c.tSeconds;
  }
  try {
    filGetFileTime_t("Src/Missing.es");
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    // The exception carries the soft name as passed, not the hard path it was mapped to.
    EXPECT_STREQ(e.GetFileName(), "Src/Missing.es");
    EXPECT_NE(std::string(e.GetDescription()).find("Src/Missing.es"), std::string::npos);
  }
}

TEST_F(FilesTest, FileSizeGivesBytesMinusOneWhenMissingAndSaturates) {
  Make("Empty.bin", "");
  Make("Some.bin", std::string(1234, 'z'));
  MakeDir("Folder");
  // An empty file gives 0, which must stay distinct from the -1 that stands for a missing file or
  // a folder.
  EXPECT_EQ(filGetFileSize("Empty.bin"), 0);
  EXPECT_EQ(filGetFileSize("some.BIN"), 1234);
  EXPECT_EQ(filGetFileSize("None.bin"), -1);
  EXPECT_EQ(filGetFileSize("Folder"), -1);

  // A sparse file beyond 2 GB.
  const int iFD = open((m_strRoot + "/Huge.bin").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(iFD, 0);
  // ftruncate sets the length without writing data. 3 * 2^30 is 3221225472, above the largest
  // SLONG, 2147483647. Cut to 32 bits it would come out negative and look like a failure, so the
  // result stops at 0x7FFFFFFF.
  ASSERT_EQ(ftruncate(iFD, off_t(3) << 30), 0);
  close(iFD);
  EXPECT_EQ(filGetFileSize("Huge.bin"), SLONG(0x7FFFFFFF));
}

// Deletes by a differently spelled name, then checks that what is not an existing file makes the
// call throw.
TEST_F(FilesTest, DeleteFileRemovesAFileAndThrowsOtherwise) {
  Make("Mail/Box/Msg.txt");
  filDeleteFile_t("mail/box/MSG.txt");
  EXPECT_FALSE(ExistsHard(m_strRoot + "/Mail/Box/Msg.txt"));
  // The three names are the file just deleted, a folder, and the root itself, which the empty path
  // stands for.
  for (const char* strName : {"Mail/Box/Msg.txt", "Mail/Box", ""}) {
    try {
      filDeleteFile_t(strName);
      ADD_FAILURE() << strName;
    } catch (const CFileException& e) {
      EXPECT_STREQ(e.GetFileName(), strName);
    }
  }
  // The folder is empty by now, so a plain remove call would have succeeded on it; it must still
  // be there.
  EXPECT_TRUE(ExistsHard(m_strRoot + "/Mail/Box"));
}

// Whatever follows the last slash is taken for a file name and is not created, so a folder path
// needs a slash at its end.
TEST_F(FilesTest, CreateDirectoryPathMakesFoldersUpToTheLastSlash) {
  EXPECT_TRUE(filCreateDirectoryPath("Temp/ScreenShots/"));
  EXPECT_TRUE(filIsDirectory("Temp/ScreenShots"));
  EXPECT_TRUE(filCreateDirectoryPath("Temp/Logs/Deep/file.log"));  // the file's folder only
  EXPECT_TRUE(filIsDirectory("Temp/Logs/Deep"));
  EXPECT_FALSE(ExistsHard(m_strRoot + "/Temp/Logs/Deep/file.log"));
  EXPECT_TRUE(filCreateDirectoryPath("temp\\screenshots\\More\\"));  // existing folders case-free
  EXPECT_TRUE(ExistsHard(m_strRoot + "/Temp/ScreenShots/More"));
  // A second tree in lower case would be the result if the existing components were not looked up
  // without regard to case.
  EXPECT_FALSE(ExistsHard(m_strRoot + "/temp"));
  EXPECT_TRUE(filCreateDirectoryPath("NoSlash"));  // nothing to make
  EXPECT_FALSE(ExistsHard(m_strRoot + "/NoSlash"));
  EXPECT_TRUE(filCreateDirectoryPath("Temp/ScreenShots/"));  // again: already there

  // A file in the way.
  Make("Blocker");
  conBeginCapture();
  // "Blocker" is a regular file, so no folder can be made below it. The call returns false and
  // writes one console line that names the path.
  EXPECT_FALSE(filCreateDirectoryPath("Blocker/Sub/"));
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_NE(std::string(astr[0].c_str()).find("Blocker/Sub/"), std::string::npos);
}

// The function makes the folder and picks a name but does not create the file, so the same call
// gives the same number until something takes it. The test therefore makes the files itself
// between the calls.
TEST_F(FilesTest, AvailableFileNameTakesTheLowestFreeNumber) {
  const char* strPattern = "Temp/DebugInfo/dbgReferencesDump_0000.log";
  EXPECT_EQ(filCreateAvailableFileName_t(strPattern, 4), "Temp/DebugInfo/dbgReferencesDump_0000.log");
  EXPECT_TRUE(filIsDirectory("Temp/DebugInfo"));  // the folder is made
  Make("Temp/DebugInfo/dbgReferencesDump_0000.log");
  EXPECT_EQ(filCreateAvailableFileName_t(strPattern, 4), "Temp/DebugInfo/dbgReferencesDump_0001.log");
  Make("Temp/DebugInfo/dbgReferencesDump_0001.log");
  Make("Temp/DebugInfo/DBGREFERENCESDUMP_0002.LOG");  // taken for a case-free lookup
  Make("Temp/DebugInfo/dbgReferencesDump_0004.log");
  // Numbers 0, 1, 2 and 4 are taken at this point, so the gap at 3 is used and the search does not
  // continue from the highest number.
  EXPECT_EQ(filCreateAvailableFileName_t(strPattern, 4), "Temp/DebugInfo/dbgReferencesDump_0003.log");
  MakeDir("Temp/DebugInfo/dbgReferencesDump_0003.log");  // a folder takes the name too
  EXPECT_EQ(filCreateAvailableFileName_t(strPattern, 4), "Temp/DebugInfo/dbgReferencesDump_0005.log");

  // The digits in the pattern mark a place and are not a starting value: "Shot07_a" gives
  // "Shot00_a". With two digits asked for, "v12345" keeps "123" and replaces "45" by "00". The
  // returned name keeps the pattern's own slashes.
  const struct {
    const char* strPattern;
    INDEX ctDigits;
    const char* strExpected;
  } acases[] = {
      {"Temp/v12345.txt", 2, "Temp/v12300.txt"},      // the last digits of a longer run
      {"Temp/Shot07_a.png", 2, "Temp/Shot00_a.png"},  // the last run before the extension
      {"Temp/a_77.mp3", 2, "Temp/a_00.mp3"},          // digits of the extension do not count
      {"Temp\\Sub\\n5.txt", 1, "Temp\\Sub\\n0.txt"}, {"Top9", 1, "Top0"},
  };
  for (const auto& c : acases) {
    EXPECT_EQ(filCreateAvailableFileName_t(c.strPattern, c.ctDigits), c.strExpected) << c.strPattern;
  }
  EXPECT_TRUE(filIsDirectory("Temp/Sub"));

  // A hard pattern keeps its "$" in the result, so the name can be opened as it is.
  const std::string strHardPattern = "$" + m_strRoot + "/Hard/h_00.log";
  EXPECT_EQ(std::string(filCreateAvailableFileName_t(strHardPattern.c_str(), 2).c_str()), strHardPattern);
  Make("Hard/h_00.log");
  Make("Hard/H_01.LOG");  // hard paths compare exactly
  EXPECT_EQ(std::string(filCreateAvailableFileName_t(strHardPattern.c_str(), 2).c_str()),
            "$" + m_strRoot + "/Hard/h_01.log");
}

TEST_F(FilesTest, AvailableFileNameThrowsWhenEveryNumberIsTakenOrThePatternIsBad) {
  // One digit allows the ten names 0 to 9; with all of them made, the function has to throw, not
  // move on to a second digit.
  for (int i = 0; i < 10; i++) Make("Full/n_" + std::to_string(i) + ".txt");
  EXPECT_THROW(filCreateAvailableFileName_t("Full/n_0.txt", 1), CFileException);
  Make("Full/m_00.txt");
  EXPECT_EQ(filCreateAvailableFileName_t("Full/m_00.txt", 2), "Full/m_01.txt");

  Make("Blocker");
  // The rows with 0 and 10 digits have a long enough run in their names, so it is the count itself
  // that is refused there.
  const struct {
    const char* strPattern;
    INDEX ctDigits;
  } acases[] = {
      {"Temp/none.log", 4},   {"Temp/x_01.log", 4},  // run shorter than asked
      {"Temp2024/x.log", 4},                         // digits of a folder do not count
      {"Temp/x_0000.log", 0}, {"Temp/x_0000000000.log", 10}, {"Temp/x_00.log", -1},   {"", 1},
      {nullptr, 1},           {"../Temp/x_00.log", 2},       {"Blocker/x_00.log", 2},  // refused path; folder
                                                                                       // cannot be made
  };
  // The message swaps null for a text because streaming a null char pointer is not allowed.
  for (const auto& c : acases) {
    EXPECT_THROW(filCreateAvailableFileName_t(c.strPattern, c.ctDigits), CFileException)
        << (c.strPattern ? c.strPattern : "(null)") << " " << c.ctDigits;
  }
}

// The empty path gives the root without a slash at its end. A "$" path is returned as written, so
// "$rel/x.so" stays relative in spite of the test's name.
TEST_F(FilesTest, SoftToHardPathGivesAbsolutePaths) {
  Make("Content/Music/Theme.ogg");
  EXPECT_EQ(std::string(filSoftToHardPath("content/music/THEME.ogg").c_str()),
            m_strRoot + "/Content/Music/Theme.ogg");
  EXPECT_EQ(std::string(filSoftToHardPath("").c_str()), m_strRoot);
  EXPECT_EQ(filSoftToHardPath("$/usr/lib/x.so"), "/usr/lib/x.so");
  EXPECT_EQ(filSoftToHardPath("$rel/x.so"), "rel/x.so");

  // A relative root and no root lie under the current folder.
  char* pchCwd = getcwd(nullptr, 0);
  // With a null buffer getcwd allocates the string itself, so it is copied and then freed here.
  ASSERT_NE(pchCwd, nullptr);
  const std::string strCwd = pchCwd;
  free(pchCwd);
  // Changing the root in the middle of a test is fine, because TearDown restores the path saved in
  // SetUp.
  corSetApplicationRootPath("");
  EXPECT_EQ(std::string(filSoftToHardPath("Bin/Game.module").c_str()), strCwd + "/Bin/Game.module");
  EXPECT_EQ(std::string(filSoftToHardPath("").c_str()), strCwd);
  corSetApplicationRootPath("Relative");
  EXPECT_EQ(std::string(filSoftToHardPath("Bin/x").c_str()), strCwd + "/Relative/Bin/x");
}

// Compares the engine's answer with the link the kernel keeps for the running program, under three
// different roots.
TEST_F(FilesTest, SoftExePathIsTheExecutablesFolder) {
  // readlink adds no terminating zero. The array is one byte longer than the length passed and
  // filled with zeros, so the text ends properly even at PATH_MAX bytes.
  char achExe[PATH_MAX + 1] = {0};
  const ssize_t ct = readlink("/proc/self/exe", achExe, PATH_MAX);
  ASSERT_GT(ct, 0);
  const std::filesystem::path pathExe(achExe);
  const std::string strExeDir = pathExe.parent_path().string();
  const std::string strAbove = pathExe.parent_path().parent_path().string();

  EXPECT_EQ(std::string(filGetSoftExePath().c_str()), "$" + strExeDir + "/");  // outside the root
  // With the root one level above the program, the result is the folder's own name with a slash;
  // with the root at the folder itself it is empty. In the three cases a file name can be appended
  // directly.
  corSetApplicationRootPath(strAbove.c_str());
  EXPECT_EQ(std::string(filGetSoftExePath().c_str()), pathExe.parent_path().filename().string() + "/");
  corSetApplicationRootPath(strExeDir.c_str());
  EXPECT_EQ(filGetSoftExePath(), "");
}

}  // namespace
