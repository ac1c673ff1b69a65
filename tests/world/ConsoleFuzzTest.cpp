// Fuzz test of what a user types and saves: console lines, settings files and configuration
// files made from the console tests' own samples by seeded mutations. Each must end in errors or
// a run, never in a crash, a hang or a corrupted console; every settings file the engine writes
// back reads back to the same values and is written again byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <random>

#include "ConsoleTestSupport.h"
#include "tests/support/FuzzGuard.h"

namespace contest {
namespace {

// Console lines as the console tests and a user type them.
const char* const _astrLines[] = {
    "tst_iValue = 7",
    "tst_fValue = 2.5;",
    "tstval = 8",
    "{ tst_iValue = 6; tst_fValue = 0.5; }",
    "tst_fValue = mthAbsF(-3.25)",
    "mthMaxL(4, 9)",
    "tst_iValue",
    "3 + 4 * 2",
    "tst_nothing = 3",
    "tst_iValue = ",
    "tst_iValue = \"text\"",
    "mthAbsF",
    "tst_aiTable[2] = tst_iValue + 1",
    "tst_vPoint.tv_fX = 1.25",
    "tst_hHolder.th_vPos.tv_fY = tst_vPoint.tv_fX * 2.0",
    "tst_eMode = TM_BACK",
    "{ tst_strName = \"a\\\"b;\\\\c\"; }",
    // In a block: a top-level line that shows a STRING temporary leaks it (another change
    // mends that).
    "{ tst_strName = tst_strName + \"x\"; }",
    "function SLONG Twice(SLONG i) { return i * 2; } function void SetTwice(SLONG i) { tst_iValue = "
    "Twice(i); }",
    "SetTwice(21)",
    "Twice(5)",
    "{ var SLONG a = 3; var FLOAT b = 0.5; if (a > 2) { tst_fValue = b * a; } else { tst_iValue = -a; } }",
    "{ var SLONG k = 0; var SLONG s = 0; for (k = 0; k < 10; k += 1) { s += k; } tst_iValue = s; }",
    "{ var SLONG n = 5; while (n > 0) { n = n - 1; tst_iValue += 2; } }",
    "{ tstRunNested(); tst_fValue = 1.5; tst_aiTable[2] = 9; }",
    "tstRunQueue(); tst_fValue = 2",
    "conInfo(\"%1 %2\", tst_iValue, tst_fValue)",
    "mthMinL(4, -2) * 3",
    "prf_tmRefreshInterval",
    "tst_ubByte = 200; tst_sbByte = -5; tst_uwWord = 50000",
};

// Settings files as the settings tests and the engine's writer make them.
const char* const _astrSettingsFiles[] = {
    "\n[Core]\n\n[ConsoleTest]\ntst_iValue = -12;\ntst_fValue = 0.05000000074505806;\n"
    "tst_strName = \"quote\\\" and; semicolon\";\ntst_uwWord = -15536;\ntst_ubByte = -56;\ntst_sbByte = -5;\n"
    "tst_ulMask = -1;\ntst_aiTable[0] = 1;\ntst_aiTable[1] = 0;\ntst_aiTable[2] = 3;\n"
    "tst_vPoint.tv_fX = 1.5;\ntst_vPoint.tv_fY = -2;\ntst_eMode = -3;\n"
    "\n[HostLater]\nhost_iLater = 3;\n// the host's own\n",
    "[ConsoleTest]\ntst_iValue = 3;\ntst_nothing = 4;\ntst_fValue = 1.5;\n[Core]\ntst_uwWord = "
    "7;\ntst_ubByte = 9",
    "[Engine][Core]\nx = 1;\n[ConsoleTest]\na[2] = 1;\n  [Global]\ntst_aiTable[1] = 2;",
    "[ConsoleTest]\ntst_strName = \"x\\\"; tst_iValue = 666; tst_strName = \\\"y\";\n[LateHost]\nlate_iValue "
    "= 12;\n",
    "[ConsoleTest]\ns = \"[x]\";\n// [y]\n/*\n[z]\n*/\ntst_iValue = 1;;;\n{ tst_fValue = 2; }\n",
};

// Configuration files as the settings tests give them.
const char* const _astrConfigFiles[] = {
    "[Global]\ntst_fValue = 2;\n[ConsoleTest]\ntst_aiTable[0] = tst_iValue;\n",
    "[ConsoleTest]\ntst_iValue = 5;\ntst_fValue = tst_iValue * 0.5;\n[Later]\nlater = 1;\n",
    "[ConsoleTest]\n{ tst_iValue = mthMaxL(tst_iValue, 3); SetTwice(2); }\ntstRunQueue();\n",
};

// Tokens that mutations insert, besides the samples' own.
const char* const _astrExtraTokens[] = {
    "[",           "]",
    "{",           "}",
    "(",           ")",
    ";",           "=",
    "+",           "-",
    "*",           "/",
    "%",           "\"",
    "//",          "/*",
    "*/",          "\n",
    "[Core]\n",    "[ConsoleTest]\n",
    "[Global]\n",  "[FuzzLater]\n",
    "0",           "1",
    "-1",          "0x7FFFFFFF",
    "2.5",         "1e30",
    "0.0",         "\"s\"",
    "tst_iValue",  "tst_fValue",
    "tst_strName", "tst_aiTable",
    "tst_vPoint",  "tst_eMode",
    "SLONG",       "FLOAT",
    "STRING",      "var",
    "if",          "else",
    "return",      "function",
    "12abc",       "\\",
    "\\x01",
};

// TRUE when the text holds one of the words.
bool HasWord(const std::string& str, std::initializer_list<const char*> astrWords) {
  for (const char* strWord : astrWords) {
    const size_t ctWord = strlen(strWord);
    for (size_t i = str.find(strWord); i != std::string::npos; i = str.find(strWord, i + 1)) {
      const bool bStart = i == 0 || !(std::isalnum(UBYTE(str[i - 1])) || str[i - 1] == '_');
      const bool bEnd =
          i + ctWord >= str.size() || !(std::isalnum(UBYTE(str[i + ctWord])) || str[i + ctWord] == '_');
      if (bStart && bEnd) return true;
    }
  }
  return false;
}

// A loop may run for ever: such a line runs under the step limit, such a file is only read and
// written back.
bool MayLoop(const std::string& str) { return HasWord(str, {"while", "for", "do"}); }

// Scripts use raw pointers as C does, and the machine cannot check a pointer the code made: a
// text that may make one (a pointer type, a cast, an address) is not run.
bool MayForgePointers(const std::string& str) {
  if (HasWord(str, {"cast", "memNew", "memDelete", "Ptr", "Handle", "vm_compile", "vm_break", "vm_encode",
                    "vm_decode"})) {
    return true;
  }
  for (size_t i = 0; i < str.size(); i++) {
    // "&" of an address; "*" after a name or a type (a pointer declaration or a dereference)
    // is let through only between two operands of a product.
    if (str[i] == '&' && (i + 1 >= str.size() || str[i + 1] != '&') && (i == 0 || str[i - 1] != '&'))
      return true;
    if (str[i] == '*') {
      size_t j = i + 1;
      while (j < str.size() && str[j] == ' ') j++;
      size_t k = i;
      while (k > 0 && str[k - 1] == ' ') k--;
      const bool bOperandBefore = k > 0 && (std::isalnum(UBYTE(str[k - 1])) || str[k - 1] == ')' ||
                                            str[k - 1] == ']' || str[k - 1] == '_');
      const bool bOperandAfter =
          j < str.size() && (std::isdigit(UBYTE(str[j])) || str[j] == '(' || str[j] == '.');
      if (!(bOperandBefore && bOperandAfter)) {
        // "a * b" with a name after: fine only when the name before is a value, not a type.
        if (!(bOperandBefore && j < str.size() && (std::isalpha(UBYTE(str[j])) || str[j] == '_')))
          return true;
        size_t iWord = k;
        while (iWord > 0 && (std::isalnum(UBYTE(str[iWord - 1])) || str[iWord - 1] == '_')) iWord--;
        const std::string strWord = str.substr(iWord, k - iWord);
        if (strWord.empty() || std::isupper(UBYTE(strWord[0]))) return true;
      }
    }
  }
  return false;
}

// Enough steps for every sample, which ends by construction.
constexpr INDEX MAX_STEPS = 200000;

class ConsoleFuzzTest : public CConsoleFixture {
 protected:
  void SetUp() override {
    CConsoleFixture::SetUp();
    if (!CompilerWorks()) GTEST_SKIP() << "console lines do not compile in this build yet";
    // In memory where the machine has it: hundreds of saves would otherwise wait for the disk
    // at every replacement of a file.
    char achTemplate[] = "/dev/shm/drovane_fuzz_XXXXXX";
    if (mkdtemp(achTemplate) != nullptr) {
      m_strRoot = achTemplate;
      corSetApplicationRoot(m_strRoot.c_str());
    } else {
      UseTempRoot();
    }
    conCloseLog(2);  // thousands of errors: keep standard error quiet
    m_pcr = std::make_unique<CFuzzCrashReport>("ConsoleFuzzTest");
    for (const char* astr : _astrLines) AddVocabulary(astr);
    for (const char* astr : _astrSettingsFiles) AddVocabulary(astr);
    for (const char* astr : _astrConfigFiles) AddVocabulary(astr);
    for (const char* str : _astrExtraTokens) m_astrVocabulary.push_back(str);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      m_pcr.reset();
      std::printf("ConsoleFuzzTest: %zu inputs, %zu run, %zu under the step limit, %zu only read\n",
                  m_ctInputs, m_ctRun, m_ctBounded, m_ctNotRun);
    }
    cdc_pmodCurrentModule = nullptr;
    CConsoleFixture::TearDown();
  }

  void AddVocabulary(const char* str) {
    for (const std::string& strToken : Tokens(str)) {
      if (!strToken.empty() && !std::isspace(UBYTE(strToken[0]))) m_astrVocabulary.push_back(strToken);
    }
  }

  size_t Pick(size_t ct) { return std::uniform_int_distribution<size_t>(0, ct - 1)(m_rng); }

  // The text cut into tokens: words, numbers, strings, operators and the space between them.
  static std::vector<std::string> Tokens(const std::string& str) {
    std::vector<std::string> astr;
    size_t i = 0;
    while (i < str.size()) {
      size_t j = i + 1;
      const UBYTE ch = UBYTE(str[i]);
      if (std::isalnum(ch) || ch == '_' || ch == '.') {
        while (j < str.size() && (std::isalnum(UBYTE(str[j])) || str[j] == '_' || str[j] == '.')) j++;
      } else if (ch == '"') {
        while (j < str.size() && str[j] != '"') j += str[j] == '\\' ? 2 : 1;
        j = std::min(j + 1, str.size());
      } else if (std::isspace(ch)) {
        while (j < str.size() && std::isspace(UBYTE(str[j]))) j++;
      }
      astr.push_back(str.substr(i, j - i));
      i = j;
    }
    return astr;
  }

  // One to four mutations of a sample: tokens removed, doubled, swapped, inserted or replaced,
  // a part of another sample put in, a raw byte, a line doubled or dropped, a cut.
  std::string Mutate(const std::string& strSample, const std::vector<std::string>& astrOthers) {
    std::vector<std::string> astr = Tokens(strSample);
    if (astr.empty()) astr.push_back("");
    const size_t ctMutations = 1 + Pick(4);
    for (size_t iMutation = 0; iMutation < ctMutations; iMutation++) {
      const size_t iToken = Pick(astr.size());
      switch (Pick(9)) {
        case 0:
          if (astr.size() > 1) astr.erase(astr.begin() + ptrdiff_t(iToken));
          break;
        case 1:
          astr.insert(astr.begin() + ptrdiff_t(iToken), astr[iToken]);
          break;
        case 2:
          std::swap(astr[iToken], astr[Pick(astr.size())]);
          break;
        case 3:
          astr.insert(astr.begin() + ptrdiff_t(iToken), m_astrVocabulary[Pick(m_astrVocabulary.size())]);
          break;
        case 4:
          astr[iToken] = m_astrVocabulary[Pick(m_astrVocabulary.size())];
          break;
        case 5: {
          const std::vector<std::string> astrOther = Tokens(astrOthers[Pick(astrOthers.size())]);
          if (astrOther.empty()) break;
          const size_t iFrom = Pick(astrOther.size());
          const size_t ct = std::min(astrOther.size() - iFrom, 1 + Pick(12));
          astr.insert(astr.begin() + ptrdiff_t(iToken), astrOther.begin() + ptrdiff_t(iFrom),
                      astrOther.begin() + ptrdiff_t(iFrom + ct));
          break;
        }
        case 6: {
          std::string& strToken = astr[iToken];
          if (!strToken.empty()) strToken[Pick(strToken.size())] = char(Pick(256));
          break;
        }
        case 7: {  // a line doubled or dropped
          std::string str;
          for (const std::string& s : astr) str += s;
          std::vector<std::string> astrLines;
          for (size_t i = 0, j; i <= str.size(); i = j + 1) {
            j = str.find('\n', i);
            if (j == std::string::npos) j = str.size();
            astrLines.push_back(str.substr(i, j - i));
          }
          const size_t iLine = Pick(astrLines.size());
          if (Pick(2) == 0 || astrLines.size() == 1) {
            astrLines.insert(astrLines.begin() + ptrdiff_t(iLine), astrLines[iLine]);
          } else {
            astrLines.erase(astrLines.begin() + ptrdiff_t(iLine));
          }
          str.clear();
          for (size_t i = 0; i < astrLines.size(); i++)
            str += astrLines[i] + (i + 1 < astrLines.size() ? "\n" : "");
          astr = Tokens(str);
          if (astr.empty()) astr.push_back("");
          break;
        }
        default:  // cut: a damaged disk's short file
          astr.resize(std::max<size_t>(1, iToken));
          break;
      }
    }
    std::string str;
    for (const std::string& strToken : astr) str += strToken;
    return str;
  }

  // The console is fine after an input: no command running, the registers back, the next line
  // runs.
  void CheckConsoleGoesOn(const std::string& strInput) {
    EXPECT_EQ(vmGetCommandDepth(), 0) << strInput;
    EXPECT_EQ(vm_slStackPointer, 0) << strInput;
    EXPECT_EQ(vm_slBasePointer, 0) << strInput;
    EXPECT_FALSE(scc_bRunningCommand) << strInput;
    EXPECT_FALSE(scc_bConsoleCommand) << strInput;
    EXPECT_TRUE(scc_bReportErrors) << strInput;
    Settings().tst_bTemp = FALSE;
    conBeginCapture();
    EXPECT_TRUE(vmExecuteConsoleLine("tst_bTemp = 1")) << strInput;
    conEndCapture();
    EXPECT_EQ(Settings().tst_bTemp, TRUE) << strInput;
  }

  // A line that may loop runs as the console compiles it, from a module of its own, at most
  // MAX_STEPS instructions.
  void RunLineBounded(const std::string& strLine) {
    // The names the line declares go with its module, as a nested command's do.
    const CSymbolTable::Mark mk = scc_pscCompiler->sc_symSymbols.GetMark();
    CScriptModule* psm = new CScriptModule;
    scc_bRunningCommand = TRUE;
    scc_bConsoleCommand = TRUE;
    BOOL bOK = FALSE;
    try {
      bOK = sccCompile(psm, CString((strLine + ";").c_str())) && psm->scm_bCompiled;
    } catch (const CException&) {
    }
    scc_bConsoleCommand = FALSE;
    if (bOK) {
      m_ctBounded++;
      CVMScriptCall sc;  // restores the stack pointer, the code address and the module
      sc.PushArgument<void*>(nullptr);
      sc.PushArgument<SLONG>(0);
      cdc_pmodCurrentModule = psm;
      cdc_slCurrentAddress = psm->scm_slEntryAddress;
      vm_bHalt = FALSE;
      vm_bYield = FALSE;
      for (INDEX i = 0; i < MAX_STEPS && !vm_bHalt && !vm_bYield; i++) {
        if (cdc_slCurrentAddress < 0 || cdc_slCurrentAddress >= psm->scm_aubCode.Count()) break;
        try {
          vm_pvmInterpreter->ExecuteSingleStep_t();
        } catch (const CException&) {
          break;
        }
      }
    }
    scc_bRunningCommand = FALSE;
    cdc_pmodCurrentModule = nullptr;
    scc_pscCompiler->sc_symSymbols.RestoreMark(mk);
    delete psm;
    memset(vm_aubStackRAM.sa_Array, 0, size_t(VM_STACK_SIZE));
  }

  // One console line as the console runs it (or under the step limit when it may loop).
  void TryLine(const std::string& strLine, bool bMutated) {
    m_wd.Begin(strLine);
    m_ctInputs++;
    if (MayForgePointers(strLine)) {
      m_ctNotRun++;
    } else {
      conBeginCapture();
      {
        CUncheckedAllocations ua(bMutated);
        if (MayLoop(strLine)) {
          RunLineBounded(strLine);
        } else {
          m_ctRun++;
          vmExecuteConsoleLine(strLine.c_str());
        }
      }
      conEndCapture();
      memset(vm_aubStackRAM.sa_Array, 0, size_t(VM_STACK_SIZE));
    }
    CheckConsoleGoesOn(strLine);
    m_wd.End();
  }

  // A text that must not run has its sections renamed to a module that is never declared: it is
  // only read, kept and written back.
  static std::string KeptOnly(const std::string& strText) {
    std::string str = strText;
    for (size_t i = 0; i < str.size(); i++) {
      if (str[i] == '[' && (i == 0 || str[i - 1] == '\n' || str[i - 1] == ']')) {
        const size_t iEnd = str.find(']', i);
        if (iEnd == std::string::npos) break;
        str.replace(i + 1, iEnd - i - 1, "FuzzLater");
        i += 10;
      }
    }
    return str;
  }

  // The persistent settings of every module as the writer gives them.
  static std::string Values() {
    std::string str;
    const CDynamicContainer<CDataInstance>& cdi = mdGetAllDataInstances();
    for (INDEX i = 0; i < cdi.Count(); i++) {
      CDataInstance* pdi = cdi.Pointer(i);
      if ((pdi->GetFlags() & DIF_PERSISTENT) == 0) continue;
      str += vmFormatSettingText(pdi->GetNameText(), CMetaPointer(pdi->GetType(), pdi->GetAddress())).c_str();
    }
    return str;
  }

  // One settings file loaded and saved; the saved file loaded again from other values gives the
  // same values, and saved again the same bytes. The file a read refused is left as it was.
  void TrySettingsFile(const std::string& strText, bool bMutated) {
    const bool bRun = !MayLoop(strText) && !MayForgePointers(strText);
    const std::string strFile = bRun ? strText : KeptOnly(strText);
    m_wd.Begin(strFile);
    m_ctInputs++;
    (bRun ? m_ctRun : m_ctNotRun)++;
    Settings() = CTestSettings();
    conClearBatchedCommands();
    std::filesystem::remove(m_strRoot + "/Fuzz.ini.new");
    WriteFile("Fuzz.ini", strFile);
    conBeginCapture();
    {
      CUncheckedAllocations ua(bMutated);
      vmLoadCvars("Fuzz.ini");
      vmSaveCvars();
    }
    const std::string strSaveName = vmGetSettingsSaveFileName().c_str();
    const std::string strSaved = ReadFile(strSaveName.c_str());
    const std::string strValues = Values();
    if (strSaveName != "Fuzz.ini") {
      EXPECT_EQ(ReadFile("Fuzz.ini"), strFile) << "a file that did not read was changed";
    }
    // From other values: every one must come from the file.
    CTestSettings& ts = Settings();
    ts.tst_iValue = 99;
    ts.tst_fValue = 99.0f;
    ts.tst_strName = "other";
    ts.tst_uwWord = 99;
    ts.tst_ubByte = 99;
    ts.tst_sbByte = 99;
    ts.tst_ulMask = 99;
    ts.tst_aiTable[0] = ts.tst_aiTable[1] = ts.tst_aiTable[2] = 99;
    ts.tst_vPoint = {99.0f, 99.0f, 0};
    ts.tst_eMode = 99;
    conClearBatchedCommands();
    WriteFile("Back.ini", strSaved);
    vmLoadCvars("Back.ini");
    EXPECT_STREQ(vmGetSettingsSaveFileName().c_str(), "Back.ini") << "the written file does not read:\n"
                                                                  << strSaved;
    EXPECT_EQ(Values(), strValues) << "the written file reads back other values:\n"
                                   << strSaved << "\nwritten from:\n"
                                   << strFile;
    vmSaveCvars();
    EXPECT_EQ(ReadFile("Back.ini"), strSaved) << "written again, the file changes";
    conEndCapture();
    conClearBatchedCommands();
    CheckConsoleGoesOn(strFile);
    m_wd.End();
  }

  // One configuration file processed: its errors are reported, the console goes on.
  void TryConfigFile(const std::string& strText, bool bMutated) {
    const bool bRun = !MayLoop(strText) && !MayForgePointers(strText);
    const std::string strFile = bRun ? strText : KeptOnly(strText);
    m_wd.Begin(strFile);
    m_ctInputs++;
    (bRun ? m_ctRun : m_ctNotRun)++;
    WriteFile("Fuzz.cfg", strFile);
    conBeginCapture();
    {
      CUncheckedAllocations ua(bMutated);
      vmProcessConfigFile("Fuzz.cfg");
    }
    conEndCapture();
    conClearBatchedCommands();
    memset(vm_aubStackRAM.sa_Array, 0, size_t(VM_STACK_SIZE));
    CheckConsoleGoesOn(strFile);
    m_wd.End();
  }

  std::vector<std::string> Samples(const char* const* astr, size_t ct) {
    return std::vector<std::string>(astr, astr + ct);
  }

  CFuzzWatchdog m_wd{"ConsoleFuzzTest", std::chrono::seconds(30)};
  std::unique_ptr<CFuzzCrashReport> m_pcr;  // while the inputs run
  std::mt19937 m_rng{20261227u};
  std::vector<std::string> m_astrVocabulary;
  size_t m_ctInputs = 0;
  size_t m_ctRun = 0;
  size_t m_ctBounded = 0;
  size_t m_ctNotRun = 0;
};

TEST_F(ConsoleFuzzTest, SamplesRunAndRoundTrip) {
  for (const char* str : _astrLines) {
    TryLine(str, false);
    if (HasFailure()) return;
  }
  for (const char* str : _astrSettingsFiles) {
    TrySettingsFile(str, false);
    if (HasFailure()) return;
  }
  for (const char* str : _astrConfigFiles) {
    TryConfigFile(str, false);
    if (HasFailure()) return;
  }
}

TEST_F(ConsoleFuzzTest, MutatedConsoleLinesGiveErrorsOrRunNeverCrash) {
  const std::vector<std::string> astrSamples = Samples(_astrLines, std::size(_astrLines));
  for (INDEX i = 0; i < 8000; i++) {
    TryLine(Mutate(astrSamples[Pick(astrSamples.size())], astrSamples), true);
    if (HasFailure()) return;
    // Now and then a fresh command module, as the settings runs make one.
    if (i % 50 == 49) vmGetVirtualMachine()->ResetDefaultModule_t();
  }
}

TEST_F(ConsoleFuzzTest, MutatedSettingsFilesReadBackToTheSameValues) {
  const std::vector<std::string> astrSamples = Samples(_astrSettingsFiles, std::size(_astrSettingsFiles));
  for (INDEX i = 0; i < 1500; i++) {
    TrySettingsFile(Mutate(astrSamples[Pick(astrSamples.size())], astrSamples), true);
    if (HasFailure()) return;
  }
}

TEST_F(ConsoleFuzzTest, MutatedConfigurationFilesGiveErrorsNeverCrash) {
  std::vector<std::string> astrSamples = Samples(_astrConfigFiles, std::size(_astrConfigFiles));
  for (const char* str : _astrSettingsFiles) astrSamples.push_back(str);
  for (INDEX i = 0; i < 2000; i++) {
    TryConfigFile(Mutate(astrSamples[Pick(astrSamples.size())], astrSamples), true);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace contest
