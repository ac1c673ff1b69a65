// Shared set-up of the text resource and simple parser tests: the declarations and the text
// file type once per process, and a temporary application root per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/Application.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Core/Stock.h"
#include "core/src/Path_local.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/StartupDeclarationUnits.h"
#include "startup/Text.h"

namespace DrovaneEngine {
namespace txttest {

// Module "Core" (for the service record's class) and the text unit under "Engine", once.
inline void DeclareTextTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CService") == nullptr) {
    mdDeclareModuleCore();
  }
  mdModuleDeclareBeg("Engine");
  mdDeclareText();
  mdModuleDeclareEnd();
}

class CTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareTextTypes();
    engCreateTextFileType();
    char achTemplate[] = "/tmp/drvtextXXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(m_strRoot.c_str());
    m_ctTextsBefore = _ctxtAllTexts.Count();
    m_ctMarkersBefore = _ctmAllTextMarkers.Count();
  }
  void TearDown() override {
    corResetForTests();  // frees the stock, and with it the texts the test loaded
    EXPECT_EQ(_ctxtAllTexts.Count(), m_ctTextsBefore) << "a text outlived its test";
    EXPECT_EQ(_ctmAllTextMarkers.Count(), m_ctMarkersBefore) << "a marker stayed registered";
    corSetApplicationRoot(m_strOldRoot.c_str());
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
  }

  void WriteHard(const char* strSoft, const std::string& strData) const {
    const std::string strPath = m_strRoot + "/" + strSoft;
    const std::string strDir = strPath.substr(0, strPath.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + strDir + "'").c_str()), 0);
    std::ofstream f(strPath, std::ios::binary);
    f << strData;
  }
  std::string ReadHard(const char* strSoft) const {
    std::ifstream f(m_strRoot + "/" + strSoft, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  std::string m_strRoot;
  std::string m_strOldRoot;
  INDEX m_ctTextsBefore = 0;
  INDEX m_ctMarkersBefore = 0;
};

// The lines of a text as plain strings.
inline std::vector<std::string> LinesOf(const CText& txt) {
  std::vector<std::string> astr;
  for (INDEX i = 0; i < txt.txt_chlHardLines.Count(); i++) {
    astr.push_back(txt.txt_chlHardLines.Pointer(i)->hl_strLine.c_str());
  }
  return astr;
}

// A new text made as the engine makes declared objects.
inline CText* NewText() { return static_cast<CText*>(mdNew_t(CText::md_pdtDataType).mp_pObject); }

}  // namespace txttest
}  // namespace DrovaneEngine
