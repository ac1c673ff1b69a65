// Tests of loading module definition files: the compile-or-read decision row by row with a
// stand-in compiler and set file times, definition parsing, and saving.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Files.h"
#include "Core/Reset.h"
#include "core/src/Path_local.h"
#include "world/machine/ScriptModule.h"

using namespace DrovaneEngine;
namespace fs = std::filesystem;

namespace {

INDEX _ctCompiles = 0;
// Leaves one code byte and the compiled flag behind, so that the module looks finished to the
// loader although no source was read.
void StandInCompile(CScriptModule& sm) {
  _ctCompiles++;
  sm.scm_aubCode.Push() = 0;
  sm.scm_bCompiled = TRUE;
}

class ScriptModuleLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    mdInitRegistry();
    char achTemplate[] = "/tmp/scmloadXXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    // The old root is fetched before the new one is set, because TearDown hands it back.
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(m_strRoot.c_str());
    // Each test's module has its own name: compiled files of all modules share one folder.
    m_strName = fs::path(m_strRoot).filename().string();
    m_strDef = "Mods/" + m_strName + ".scm";
    fs::create_directories(m_strRoot + "/Mods/Dir/Sub");
    WriteText("Mods/a.ssc", "class A {}");
    WriteText("Mods/Dir/b.ssc", "");
    WriteText("Mods/Dir/notes.txt", "");
    WriteText("Mods/Dir/Sub/c.ssc", "");
    // Only two sources should come out of these lines: a.ssc, without its surrounding blanks, and
    // b.ssc from the directory. The comment line, the short "xx", the empty line and readme.txt
    // drop out, as do notes.txt and the file in the subdirectory Sub.
    WriteText(m_strDef, "// sources\n  Mods/a.ssc  \nxx\n\nMods/Dir\nMods/readme.txt\n");
    // The name depends on the application root, so it is worked out after corSetApplicationRoot.
    m_strCompiled = sccGetCompiledFileName(m_strDef.c_str()).c_str();
    _ctCompiles = 0;
    scc_pfnCompile = &StandInCompile;
    scc_bAllowCompile = FALSE;
    scc_bForceCompile = FALSE;
    scc_bSaveBinary = TRUE;
  }
  void TearDown() override {
    scc_bAllowCompile = FALSE;
    scc_bForceCompile = FALSE;
    scc_bSaveBinary = TRUE;
    std::error_code ec;
    // The compiled file can lie outside the temporary root, so removing the root's tree does not
    // take it along.
    fs::remove(Hard(m_strCompiled), ec);
    corSetApplicationRoot(m_strOldRoot.c_str());
    fs::remove_all(m_strRoot, ec);
    corResetForTests();
  }
  std::string Hard(const std::string& strSoft) const {
    // A leading '$' marks a path that is complete without the root: only the mark is cut off.
    // Other paths are taken below the temporary root.
    return strSoft[0] == '$' ? strSoft.substr(1) : m_strRoot + "/" + strSoft;
  }
  void WriteText(const std::string& strSoft, const char* str) {
    std::ofstream(Hard(strSoft), std::ios::binary) << str;
  }
  // Sets a file's time relative to now, in seconds.
  void SetAge(const std::string& strSoft, int iSeconds) {
    // A larger number means an older file. All ages count back from the one m_tmBase, so two files
    // given the same age get exactly the same time, which the EQUALTIME row needs.
    fs::last_write_time(Hard(strSoft), m_tmBase - std::chrono::seconds(iSeconds));
  }
  // A readable compiled file with the definition's source list.
  void WriteCompiled(BOOL bDamaged = FALSE) {
    CScriptModule sm;
    sm.AttachSourceFile("Mods/a.ssc");
    sm.AttachSourceFile("Mods/Dir/b.ssc");
    sm.scm_aubCode.Push() = 0;
    CStream strm;
    strm.OpenFile_t(m_strCompiled.c_str(), "w");
    if (bDamaged) {
      // A damaged file here is the opening id alone, with nothing after it.
      strm.WriteID_t("SCB_");
    } else {
      sm.Write_t(strm);
    }
    strm.Close_t();
  }
  // Loads the definition: the module, and whether it was registered in its file.
  CScriptModule* Load(BOOL& bRegistered) {
    CStream strm;
    strm.OpenFile_t(m_strDef.c_str(), "r");
    CScriptModuleFileType smft;
    // The loader runs before reset() deletes the previously held file, so a test that loads
    // repeatedly must empty m_prf first, or the old module is still there during the next load.
    // The returned module pointer holds only until m_prf is reset.
    m_prf.reset(static_cast<CScriptModuleFile*>(smft.Load_t(strm)));
    bRegistered = m_prf->GetResourcesCount() > 0;
    return m_prf->smf_psmModule;
  }
  struct CFileDeleter {
    void operator()(CScriptModuleFile* p) const {
      // Both values are read before the delete, since p is gone afterwards. A module that was
      // never registered is not released by its file and has to be deleted here.
      CScriptModule* psm = p->smf_psmModule;
      const BOOL bOwned = p->GetResourcesCount() > 0;
      delete p;  // releases the registered module
      if (!bOwned) {
        delete psm;
      }
    }
  };
  std::unique_ptr<CScriptModuleFile, CFileDeleter> m_prf;
  std::string m_strRoot, m_strOldRoot, m_strName, m_strDef, m_strCompiled;
  fs::file_time_type m_tmBase = fs::file_time_type::clock::now();
};

TEST_F(ScriptModuleLoadTest, DefinitionListsSourcesAndDirectoryFilesOnly) {
  CStream strm;
  strm.OpenFile_t(m_strDef.c_str(), "r");
  CStaticStackArray<CString> astr;
  sccReadDefinition_t(strm, astr);
  ASSERT_EQ(astr.Count(), 2);
  EXPECT_STREQ(astr[0].c_str(), "Mods/a.ssc");
  EXPECT_STREQ(astr[1].c_str(), "Mods/Dir/b.ssc");
}

TEST_F(ScriptModuleLoadTest, DecisionTableRowByRow) {
  enum EFile { MISSING, DAMAGED, OLDER, UPTODATE, EQUALTIME };
  // Force without allow still reads an older file (row 3) and compiles only when there is nothing
  // readable (rows 4 and 5). With allow, an older or unreadable file is compiled, a file of equal
  // time counts as up to date, and force compiles even then.
  struct {
    BOOL bAllow, bForce;
    EFile eFile;
    INDEX ctCompiles;
    BOOL bRegistered;
  } aRows[] = {
      {FALSE, FALSE, MISSING, 0, FALSE}, {FALSE, FALSE, DAMAGED, 0, FALSE}, {FALSE, FALSE, OLDER, 0, TRUE},
      {FALSE, TRUE, OLDER, 0, TRUE},     {FALSE, TRUE, MISSING, 1, TRUE},   {FALSE, TRUE, DAMAGED, 1, TRUE},
      {TRUE, FALSE, MISSING, 1, TRUE},   {TRUE, FALSE, OLDER, 1, TRUE},     {TRUE, FALSE, UPTODATE, 0, TRUE},
      {TRUE, FALSE, EQUALTIME, 0, TRUE}, {TRUE, FALSE, DAMAGED, 1, TRUE},   {TRUE, TRUE, UPTODATE, 1, TRUE},
  };
  int iRow = 0;
  for (const auto& row : aRows) {
    std::error_code ec;
    fs::remove(Hard(m_strCompiled), ec);
    SetAge(m_strDef, 100);
    SetAge("Mods/a.ssc", 100);
    SetAge("Mods/Dir/b.ssc", 100);
    if (row.eFile != MISSING) {
      WriteCompiled(row.eFile == DAMAGED);
      // The sources are 100 seconds old, so 200 puts the compiled file before them, 50 after them,
      // and 100 at the same moment.
      SetAge(m_strCompiled, row.eFile == OLDER ? 200 : row.eFile == EQUALTIME ? 100 : 50);
    }
    scc_bAllowCompile = row.bAllow;
    scc_bForceCompile = row.bForce;
    _ctCompiles = 0;
    BOOL bRegistered = FALSE;
    CScriptModule* psm = Load(bRegistered);
    EXPECT_EQ(_ctCompiles, row.ctCompiles) << "row " << iRow;
    EXPECT_EQ(bRegistered, row.bRegistered) << "row " << iRow;
    EXPECT_EQ(psm->scm_bCompiled, row.bRegistered) << "row " << iRow;
    m_prf.reset();
    iRow++;
  }
}

TEST_F(ScriptModuleLoadTest, ReadWithoutCompilingTakesStoredSourceList) {
  // The definition now names one source while the compiled file stores two. A count of 2 therefore
  // shows that the stored list was taken.
  WriteText(m_strDef, "Mods/a.ssc\n");
  WriteCompiled();
  BOOL bRegistered = FALSE;
  CScriptModule* psm = Load(bRegistered);
  ASSERT_TRUE(bRegistered);
  EXPECT_EQ(psm->scm_astrSourceFiles.Count(), 2);
}

TEST_F(ScriptModuleLoadTest, ChangedSourceListRecompilesWhenAllowed) {
  WriteText(m_strDef, "Mods/a.ssc\n");
  WriteCompiled();
  // With the definition and its source set 100 seconds back, the fresh compiled file is newer than
  // both. The differing source list is what has to cause the compile.
  SetAge(m_strDef, 100);
  SetAge("Mods/a.ssc", 100);
  scc_bAllowCompile = TRUE;
  BOOL bRegistered = FALSE;
  Load(bRegistered);
  EXPECT_EQ(_ctCompiles, 1);
}

TEST_F(ScriptModuleLoadTest, CompilingSavesBinaryAndDependencyListOnlyWhenAsked) {
  // FALSE goes first: the dependency list is not removed between the rounds, so one saved earlier
  // would fail the round that expects none.
  for (BOOL bSave : {FALSE, TRUE}) {
    std::error_code ec;
    fs::remove(Hard(m_strCompiled), ec);
    scc_bAllowCompile = TRUE;
    scc_bSaveBinary = bSave;
    BOOL bRegistered = FALSE;
    Load(bRegistered);
    EXPECT_EQ(fs::exists(Hard(m_strCompiled)), bool(bSave));
    EXPECT_EQ(fs::exists(Hard("Mods/" + m_strName + "_dep.lst")), bool(bSave));
    m_prf.reset();
  }
}

TEST_F(ScriptModuleLoadTest, TwoRootsKeepTheirOwnCompiledFilesForOneModulePath) {
  // This test program lies outside the application root: both roots' compiled files go beside
  // it, and the root tells them apart.
  const std::string strFirst = sccGetCompiledFileName(m_strDef.c_str()).c_str();
  char achTemplate[] = "/tmp/scmloadXXXXXX";
  ASSERT_NE(mkdtemp(achTemplate), nullptr);
  corSetApplicationRoot(achTemplate);
  const std::string strSecond = sccGetCompiledFileName(m_strDef.c_str()).c_str();
  // Another spelling of the first root names the first root's file.
  corSetApplicationRoot((m_strRoot + "/Mods/..").c_str());
  const std::string strFirstAgain = sccGetCompiledFileName(m_strDef.c_str()).c_str();
  corSetApplicationRoot(m_strRoot.c_str());
  std::error_code ec;
  fs::remove_all(achTemplate, ec);
  EXPECT_NE(strFirst, strSecond);
  EXPECT_EQ(strFirst, strFirstAgain);
  EXPECT_EQ(strFirst, std::string(sccGetCompiledFileName(m_strDef.c_str()).c_str()));
}

TEST_F(ScriptModuleLoadTest, DamagedOrOlderCompiledFilesAreCompiledAgain) {
  WriteCompiled();
  std::string strFile;
  {
    std::ifstream f(Hard(m_strCompiled), std::ios::binary);
    strFile.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The size check keeps both edits inside the file and apart: with at least 41 bytes, the flipped
  // bit is at byte 35 or later, and the zeroed range ends at byte 23.
  ASSERT_GT(strFile.size(), 40u);
  std::string strDamaged = strFile;
  strDamaged[strFile.size() - 6] ^= 0x10;
  std::string strOlder = strFile;
  std::fill(strOlder.begin() + 8, strOlder.begin() + 24, '\0');  // the hash of the older layout
  scc_bAllowCompile = TRUE;
  struct {
    const std::string* pstrFile;
    const char* strReason;
  } aCases[] = {{&strDamaged, "checksum"}, {&strOlder, "older layout"}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strReason);
    {
      std::ofstream f(Hard(m_strCompiled), std::ios::binary);
      f << *c.pstrFile;
    }
    // The compiled file is made newer than its sources, so its age gives no reason to compile and
    // the content has to.
    SetAge(m_strCompiled, 0);
    SetAge("Mods/a.ssc", 100);
    SetAge("Mods/Dir/b.ssc", 100);
    SetAge(m_strDef, 100);
    _ctCompiles = 0;
    conBeginCapture();
    BOOL bRegistered = FALSE;
    CScriptModule* psm = Load(bRegistered);
    conFlushLogs();
    const CStringArray astr = conEndCapture();
    EXPECT_TRUE(bRegistered);
    EXPECT_EQ(_ctCompiles, 1);
    EXPECT_TRUE(psm->scm_bCompiled);
    bool bSaid = false;
    // The log must also name the cause, so a compile for some other reason does not pass.
    for (INDEX i = 0; i < astr.Count(); i++) bSaid = bSaid || strstr(astr[i].c_str(), c.strReason) != nullptr;
    EXPECT_TRUE(bSaid);
    m_prf.reset();
  }
}

}  // namespace
