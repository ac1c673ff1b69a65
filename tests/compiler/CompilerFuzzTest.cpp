// Fuzz test of the whole compiler: valid programs, their mutations and generated programs are
// compiled into fresh modules and every successful compile is run on the machine with a step
// limit. Each must end in errors or a run, never in a crash, a hang, a leak or leftover state.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/CompileState.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "compiler/Tokens.h"
#include "tests/compiler/CompilerTestFixture.h"
#include "tests/support/FuzzGuard.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {
namespace {

// Valid programs: declarations of every kind, and a Main that calls into them.
const char* const _astrPrograms[] = {
    // recursion and conditions
    "function SLONG Fib(SLONG n) {\n"
    "  if (n < 2) { return n; }\n"
    "  return Fib(n - 1) + Fib(n - 2);\n"
    "}\n"
    "function void Main() { var SLONG r = Fib(12); if (r != 144) { conError(\"fib %1\", r); } }\n",

    // loops, break, continue, switch
    "function SLONG Loops(SLONG n) {\n"
    "  var SLONG s = 0;\n"
    "  var SLONG i = 0;\n"
    "  for (i = 0; i < n; i += 1) {\n"
    "    if (i == 3) { continue; }\n"
    "    if (i > 40) { break; }\n"
    "    s = s + i * 2 - (i & 1);\n"
    "  }\n"
    "  while (s > 100) { s = s - 7; }\n"
    "  do { s++; } while (s < 10);\n"
    "  switch (s % 3) {\n"
    "    case 0: { s = s + 1; break; }\n"
    "    case 1: { s = s << 2; break; }\n"
    "    default: { s = -s; }\n"
    "  }\n"
    "  return s;\n"
    "}\n"
    "function void Main() { var SLONG a = Loops(10); var SLONG b = Loops(100); a = a + b; }\n",

    // floats, casts and mixed arithmetic
    "function FLOAT Mix(FLOAT f, SLONG i) {\n"
    "  var FLOAT g = f * 2.0 - i;\n"
    "  var DOUBLE d = 0.5;\n"
    "  if (g > 1.5 && i != 0) { g = g / i; } else { g = -g; }\n"
    "  return g + d;\n"
    "}\n"
    "function void Main() { var FLOAT x = Mix(1.5, 3); var SLONG j = x * 10.0; j = j % 7; }\n",

    // integer widths, bit operations and compound assignments
    "function ULONG Bits(ULONG u, UBYTE b, SWORD w) {\n"
    "  var ULONG r = u ^ 0x5A5A;\n"
    "  r |= b << 3;\n"
    "  r &= ~0xF0;\n"
    "  r >>= 1;\n"
    "  r += w;\n"
    "  return r;\n"
    "}\n"
    "function void Main() { var ULONG v = Bits(0x1234, 7, -2); var BOOL t = !(v == 0) || v < 3; }\n",

    // a counter passed by pointer and an enumeration (a module has no variables of its own)
    "enum EMode { MODE_IDLE, MODE_WALK = 5, MODE_RUN, };\n"
    "function SLONG Next(SLONG iMode, SLONG* piCount) {\n"
    "  *piCount += 1;\n"
    "  if (iMode == MODE_IDLE) { return MODE_WALK; }\n"
    "  if (iMode == MODE_WALK) { return MODE_RUN; }\n"
    "  return MODE_IDLE;\n"
    "}\n"
    "function void Main() { var SLONG ct = 3; var SLONG m = Next(MODE_IDLE, &ct); m = Next(m, &ct); m = "
    "Next(m, &ct) + ct; }\n",

    // arrays and pointers
    "function SLONG Sum(SLONG n) {\n"
    "  var SLONG a[8];\n"
    "  var SLONG i = 0;\n"
    "  for (i = 0; i < 8; i += 1) { a[i] = i * n; }\n"
    "  var SLONG* p = &a[2];\n"
    "  *p = *p + 1;\n"
    "  var SLONG s = 0;\n"
    "  for (i = 0; i < 8; i += 1) { s += a[i]; }\n"
    "  return s;\n"
    "}\n"
    "function void Main() { var SLONG t = Sum(3); }\n",

    // strings
    "function CString Greet(CString strName, SLONG i) {\n"
    "  var CString str = \"Hello, \" + strName;\n"
    "  if (i > 1) { str = str + \"!\"; }\n"
    "  var SLONG k = 0;\n"
    "  while (str + \"?\" != \"x\" && k < 3) { k += 1; }\n"
    "  return str;\n"
    "}\n"
    "function void Main() { var CString s = Greet(\"you\", 2); conInfo(\"%1\", s); var IDENT id = "
    "ident(\"Name\"); }\n",

    // classes: members, methods, constructor, destructor, a derived class, an object's method
    "ver(1) struct CCounter {\n"
    "  var SLONG m_iSum;\n"
    "  var FLOAT m_fScale;\n"
    "  constructor { m_iSum = 0; m_fScale = 1.0; }\n"
    "  destructor { m_iSum = -1; }\n"
    "  function void Add(SLONG i) { m_iSum = m_iSum + i; }\n"
    "  function SLONG Get() { return m_iSum; }\n"
    "};\n"
    "ver(1) struct CScaled : CCounter {\n"
    "  var SLONG m_iTimes;\n"
    "  function SLONG Get() { return m_iSum * 2; }\n"
    "};\n"
    "function SLONG UseCounter(SLONG n) {\n"
    "  var CScaled c;\n"
    "  var SLONG i = 0;\n"
    "  for (i = 0; i < n; i += 1) { c.Add(i); }\n"
    "  return c.Get();\n"
    "}\n"
    "function void Main() { var SLONG r = UseCounter(5); }\n",

    // objects on the heap: handles, memNew and memDelete
    "ver(1) struct CNode {\n"
    "  var SLONG m_iValue;\n"
    "  var Handle<CNode> m_hNext;\n"
    "  function SLONG Value() { return m_iValue; }\n"
    "};\n"
    "function SLONG Chain() {\n"
    "  var Handle<CNode> h = memNew(CNode);\n"
    "  h->m_iValue = 4;\n"
    "  h->m_hNext = memNew(CNode);\n"
    "  var SLONG v = h->Value();\n"
    "  var Handle<CNode> hNext = h->m_hNext;\n"
    "  memDelete(hNext);\n"
    "  memDelete(h);\n"
    "  return v;\n"
    "}\n"
    "function void Main() { var SLONG v = Chain(); }\n",

    // states with a base, state functions, labels, sleep and gotostate; a latent with its parts
    "ver(1) struct CActor {\n"
    "  var SLONG m_iHealth;\n"
    "  function void Hit(SLONG i) { m_iHealth = m_iHealth - i; }\n"
    "  state Base {\n"
    "    function void Enter() { m_iHealth = 10; }\n"
    "    { Wait: sleep(0.5); gotostate Idle; }\n"
    "  }\n"
    "  state Idle : Base {\n"
    "    function void Enter() { m_iHealth = 5; }\n"
    "    { Start: yield; Again: sleep(1.0); gotostate Base; }\n"
    "  }\n"
    "  latent Move(FLOAT f) {\n"
    "    Begin { m_iHealth = 1; }\n"
    "    Run { m_iHealth = m_iHealth + 1; }\n"
    "    Abort { m_iHealth = 0; }\n"
    "  }\n"
    "};\n"
    "function void Main() { var CActor a; a.Hit(2); }\n",

    // nested blocks, shadowing, conditions as values, recursion through two functions
    "function BOOL IsEven(SLONG n) { if (n <= 0) { return n == 0; } return IsEven(n - 2); }\n"
    "function BOOL IsOdd(SLONG n) { if (n == 0) { return FALSE; } return IsEven(n - 1); }\n"
    "function void Main() {\n"
    "  var SLONG x = 1;\n"
    "  { var SLONG y = x + 1; { var SLONG x = y * 3; y = x; } x = y; }\n"
    "  var BOOL b = IsEven(10) && !IsOdd(4);\n"
    "  if (b) { x = x + 1; } else if (x > 3) { x = 0; } else { x = -1; }\n"
    "}\n",

    // console output and a pre- and post-increment mix
    "function void Main() {\n"
    "  var SLONG i = 0;\n"
    "  var SLONG j = i++ + ++i;\n"
    "  conLog(\"%1 %2\", i, j);\n"
    "  conTrace(\"trace\");\n"
    "  j--; --j;\n"
    "  conWarning(\"%1\", j);\n"
    "}\n",
};

// Tokens that generated and mutated programs are made of, besides the language's own.
const char* const _astrExtraTokens[] = {
    "a",     "b",     "x",     "i",       "n",    "m_iSum", "Fib", "CCounter",   "Idle", "Base",
    "Begin", "Run",   "Abort", "0",       "1",    "7",      "-1",  "0x7FFFFFFF", "2.5",  "1e30",
    "\"s\"", "SLONG", "FLOAT", "CString", "BOOL", "void",   "\n",  "12abc"};

// The open file descriptors of the process.
INDEX CountOpenFiles() {
  INDEX ct = 0;
  if (DIR* pdir = opendir("/proc/self/fd")) {
    while (readdir(pdir) != nullptr) ct++;
    closedir(pdir);
  }
  return ct;
}

// The registered named types and data instances.
INDEX CountRegistered() {
  INDEX ct = 0;
  const CDynamicContainer<CDataType>& cdt = mdGetAllNamedTypes();
  for (INDEX i = 0; i < cdt.Count(); i++) {
    ct += cdt.Pointer(i) != nullptr && cdt.Pointer(i)->IsRegistered();
  }
  const CDynamicContainer<CDataInstance>& cdi = mdGetAllDataInstances();
  for (INDEX i = 0; i < cdi.Count(); i++) {
    ct += cdi.Pointer(i) != nullptr && cdi.Pointer(i)->IsRegistered();
  }
  return ct;
}

// Scripts use raw pointers as C does: a pointer variable may be given any SLONG, and the
// machine cannot check a pointer that the code made. A program that may make one (a pointer
// declared, or a cast) is compiled but not run.
bool MayForgePointers(const std::string& str) {
  static const char* const _astrTypes[] = {"void",  "BOOL",  "UBYTE",  "SBYTE", "UWORD", "SWORD",  "ULONG",
                                           "SLONG", "FLOAT", "DOUBLE", "INDEX", "IDENT", "CString"};
  for (size_t i = 0; i < str.size();) {
    if (!std::isalpha(static_cast<unsigned char>(str[i])) && str[i] != '_') {
      i++;
      continue;
    }
    size_t iEnd = i;
    while (iEnd < str.size() && (std::isalnum(static_cast<unsigned char>(str[iEnd])) || str[iEnd] == '_'))
      iEnd++;
    const std::string strWord = str.substr(i, iEnd - i);
    if (strWord == "cast") return true;
    // A type name (one of ours, or a class: "C" and a capital) followed by '*'.
    bool bType =
        strWord.size() > 1 && strWord[0] == 'C' && std::isupper(static_cast<unsigned char>(strWord[1]));
    for (const char* strType : _astrTypes) bType = bType || strWord == strType;
    size_t iNext = iEnd;
    while (iNext < str.size() && std::isspace(static_cast<unsigned char>(str[iNext]))) iNext++;
    if (bType && iNext < str.size() && str[iNext] == '*') return true;
    i = iEnd;
  }
  return false;
}

// The code of a compiled text runs on into the first function body behind it (the text
// compile ends its top-level code only after the bodies), which then runs without its frame
// and object. A text that declares functions is compiled but not run.
bool DeclaresFunctions(const std::string& str) {
  for (const char* strWord :
       {"function", "struct", "class", "state", "latent", "constructor", "destructor"}) {
    for (size_t i = str.find(strWord); i != std::string::npos; i = str.find(strWord, i + 1)) {
      const size_t iEnd = i + strlen(strWord);
      const bool bStart =
          i == 0 || !(std::isalnum(static_cast<unsigned char>(str[i - 1])) || str[i - 1] == '_');
      const bool bEnd =
          iEnd >= str.size() || !(std::isalnum(static_cast<unsigned char>(str[iEnd])) || str[iEnd] == '_');
      if (bStart && bEnd) return true;
    }
  }
  return false;
}

// The runs of mutated programs, which may loop for ever, stay out of the leak check
// (CUncheckedAllocations); programs that end by construction stay in it.

// Enough steps for every program that ends by construction (bounded loops, no recursion): a
// run stopped by the limit would leave objects in its frames that the leak check then reports.
constexpr INDEX MAX_STEPS_OF_ENDING_PROGRAMS = 5000000;

class CompilerFuzzTest : public CCompilerTest {
 protected:
  void SetUp() override {
    CCompilerTest::SetUp();
    mdInitRegistry();
    StartService();
    conCloseLog(2);  // thousands of compile and script errors: keep standard error quiet
    m_pcr = std::make_unique<CFuzzCrashReport>("CompilerFuzzTest");
    m_ctOpenFiles = CountOpenFiles();
    for (const char* str : _astrPrograms) {
      m_astrSeeds.push_back(str);
    }
    for (INDEX i = 0; i < SCC_OPERATOR_TOKEN_COUNT; i++) {
      m_astrVocabulary.push_back(scc_aotOperatorTokens[i].ot_strText);
    }
    for (INDEX i = 0; i < SCC_KEYWORD_TOKEN_COUNT; i++) {
      m_astrVocabulary.push_back(scc_aktKeywordTokens[i].kt_strText);
    }
    for (const char* str : _astrExtraTokens) {
      m_astrVocabulary.push_back(str);
    }
  }
  void TearDown() override {
    // The compiles closed every file they opened (the source files).
    EXPECT_EQ(CountOpenFiles(), m_ctOpenFiles) << "files left open by " << m_ctPrograms << " compiles";
    // How much of the compiler and the machine the programs reached.
    std::printf(
        "compiled %zu of %zu; runs: %zu returned, %zu ended, %zu script errors, %zu at the step limit\n",
        m_ctCompiled, m_ctPrograms, m_aiStops[VSR_HALTED], m_aiStops[VSR_ENDED], m_aiStops[VSR_ERROR],
        m_aiStops[VSR_NONE]);
    cdc_pmodCurrentModule = nullptr;
    m_pcr.reset();
    CCompilerTest::TearDown();
  }

  // Runs the code at the address as a call from native code without an object (its return to
  // address 0 halts), at most ctSteps instructions. How the run ended.
  static INDEX RunBounded(CScriptModule* psm, SLONG slAddress, INDEX ctSteps) {
    CVMScriptCall sc;  // saves and restores the stack pointer, the code address and the module
    sc.PushArgument<void*>(nullptr);
    sc.PushArgument<SLONG>(0);
    cdc_pmodCurrentModule = psm;
    cdc_slCurrentAddress = slAddress;
    vm_bHalt = FALSE;
    vm_bYield = FALSE;
    for (INDEX i = 0; i < ctSteps; i++) {
      if (vm_bHalt) return VSR_HALTED;
      if (vm_bYield) return VSR_YIELDED;
      if (cdc_slCurrentAddress < 0 || cdc_slCurrentAddress >= psm->scm_aubCode.Count()) return VSR_ENDED;
      try {
        vm_pvmInterpreter->ExecuteSingleStep_t();
      } catch (const CException&) {
        return VSR_ERROR;
      }
    }
    return VSR_NONE;  // the step limit
  }

  // The address of the module's function "Main" (a script function without arguments); -1 when
  // there is none.
  static SLONG MainAddress(CScriptModule* psm) {
    CDataInstance* pdi = psm->FindDataInstanceByName(strConvertStringToID("Main"));
    CDataType* pdt = pdi == nullptr ? nullptr : pdi->GetType();
    if (pdt == nullptr || pdt->GetKind() != DTT_FUNCTION ||
        static_cast<CDataType_Function*>(pdt)->GetArgumentsCount() != 0 ||
        !static_cast<CDataType_Function*>(pdt)->GetOwnerID().IsEmpty()) {
      return -1;
    }
    return pdi->di_slValue;
  }

  // Compiles the source (as a module's one source file, or as a console text) into a fresh
  // module, runs its Main (or a text's code) when it compiled, deletes the module and checks
  // what must hold for any source. FALSE when it did not compile. With bFreshCompiler the
  // compiler is made anew for the program and its bindings die with it.
  bool CompileAndRun(const std::string& strSource, INDEX ctSteps = 20000, bool bText = false,
                     bool bFreshCompiler = true, bool bRunAlways = false) {
    m_wd.Begin(strSource);
    m_ctPrograms++;
    if (bFreshCompiler) {
      sccStopCompilerService();
      sccStartCompilerService();
    }
    const INDEX ctRegistered = CountRegistered();
    vm_slStackPointer = 0;
    vm_slBasePointer = 0;
    CScriptModule* psm = new CScriptModule;
    if (!bText) {
      psm->AttachSourceFile(WriteSource("fuzz.ssc", strSource).c_str());
    }
    conBeginCapture();
    BOOL bOK = FALSE;
    bool bThrown = false;
    try {
      bOK = bText ? sccCompile(psm, CString(strSource.c_str())) : sccCompile(psm);
    } catch (const CException&) {
      bThrown = true;  // an error while the module's types were finished leaves the compile
    }
    conFlushLogs();
    const CStringArray astrLines = conEndCapture();
    m_strLastLines.clear();
    for (INDEX i = 0; i < astrLines.Count(); i++) {
      m_strLastLines += std::string(astrLines[i].c_str()) + "\n";
    }
    EXPECT_EQ(vm_slStackPointer, 0) << strSource;
    if (!bThrown) {
      EXPECT_EQ(psm->scm_bCompiled, bOK) << strSource;
      EXPECT_EQ(scc_bCompileOK, bOK) << strSource;
    }
    // A failed compile says why.
    if (!bOK) {
      EXPECT_NE(m_strLastLines.find(" : error : "), std::string::npos) << "failed without an error line:\n"
                                                                       << strSource;
    }
    m_ctCompiled += bOK ? 1 : 0;
    const SLONG slStart = bText ? psm->scm_slEntryAddress : MainAddress(psm);
    m_iLastStop = VSR_NONE;
    const bool bRun =
        bRunAlways || (!MayForgePointers(strSource) && !(bText && DeclaresFunctions(strSource)));
    if (bOK && slStart >= 0 && bRun) {
      conBeginCapture();
      {
        CUncheckedAllocations ua(!m_bRunsEnd);
        m_iLastStop = RunBounded(psm, slStart, ctSteps);
      }
      // The run's frames are dead now. Clearing them makes an object that the code forgot to
      // destroy unreachable, so that the leak check sees it.
      memset(vm_aubStackRAM.sa_Array, 0, size_t(VM_STACK_SIZE));
      m_aiStops[size_t(m_iLastStop)]++;
      conFlushLogs();
      const CStringArray astrRun = conEndCapture();
      m_strLastRun.clear();
      for (INDEX i = 0; i < astrRun.Count(); i++) {
        m_strLastRun += std::string(astrRun[i].c_str()) + "\n";
      }
      EXPECT_EQ(vm_slStackPointer, 0) << strSource;
    }
    cdc_pmodCurrentModule = nullptr;
    if (bFreshCompiler) {
      sccStopCompilerService();  // its symbol table refers to the module's types
    }
    delete psm;
    if (bFreshCompiler) {
      sccStartCompilerService();
    }
    // The module took everything it defined with it.
    EXPECT_EQ(CountRegistered(), ctRegistered) << strSource;
    m_wd.End();
    return bOK;
  }

  size_t Pick(size_t ct) { return std::uniform_int_distribution<size_t>(0, ct - 1)(m_rng); }
  const std::string& RandomToken() { return m_astrVocabulary[Pick(m_astrVocabulary.size())]; }

  // The source cut into tokens: words, numbers, strings, operators and the space between them.
  static std::vector<std::string> Tokens(const std::string& str) {
    std::vector<std::string> astr;
    size_t i = 0;
    while (i < str.size()) {
      size_t j = i + 1;
      const unsigned char ch = static_cast<unsigned char>(str[i]);
      if (std::isalnum(ch) || ch == '_' || ch == '.') {
        while (j < str.size() &&
               (std::isalnum(static_cast<unsigned char>(str[j])) || str[j] == '_' || str[j] == '.'))
          j++;
      } else if (ch == '"') {
        while (j < str.size() && str[j] != '"') j++;
        j = std::min(j + 1, str.size());
      } else if (std::isspace(ch)) {
        while (j < str.size() && std::isspace(static_cast<unsigned char>(str[j]))) j++;
      }
      astr.push_back(str.substr(i, j - i));
      i = j;
    }
    return astr;
  }

  // One to three edits, mostly of whole tokens (so that many mutants still compile and reach
  // the code generator), sometimes of raw bytes.
  std::string Mutate(const std::string& strSeed) {
    std::vector<std::string> astr = Tokens(strSeed);
    const size_t ctEdits = 1 + (Pick(3) == 0 ? Pick(3) : 0);
    for (size_t iEdit = 0; iEdit < ctEdits && !astr.empty(); iEdit++) {
      const size_t iToken = Pick(astr.size());
      switch (Pick(9)) {
        case 0:  // drop a token
          astr.erase(astr.begin() + ptrdiff_t(iToken));
          break;
        case 1:  // repeat a token
          astr.insert(astr.begin() + ptrdiff_t(iToken), astr[iToken]);
          break;
        case 2:  // a token of the program elsewhere
        case 3:
          astr[iToken] = astr[Pick(astr.size())];
          break;
        case 4:  // a token of the language or a name
          astr[iToken] = RandomToken();
          break;
        case 5: {  // another number
          static const char* const _astrNumbers[] = {
              "0",          "1",          "-1",         "2",    "31",  "32",   "255",    "65536",
              "0x7FFFFFFF", "0x80000000", "4294967295", "1e38", "0.0", "-0.5", "1000000"};
          astr[iToken] = _astrNumbers[Pick(std::size(_astrNumbers))];
          break;
        }
        case 6: {  // swap two tokens
          std::swap(astr[iToken], astr[Pick(astr.size())]);
          break;
        }
        case 7: {  // part of another program
          const std::vector<std::string> astrOther = Tokens(m_astrSeeds[Pick(m_astrSeeds.size())]);
          const size_t iFrom = Pick(astrOther.size());
          const size_t ct = std::min(astrOther.size() - iFrom, 1 + Pick(20));
          astr.insert(astr.begin() + ptrdiff_t(iToken), astrOther.begin() + ptrdiff_t(iFrom),
                      astrOther.begin() + ptrdiff_t(iFrom + ct));
          break;
        }
        default: {  // a raw byte
          std::string& strToken = astr[iToken];
          if (!strToken.empty()) strToken[Pick(strToken.size())] = char(Pick(256));
          break;
        }
      }
    }
    std::string str;
    for (const std::string& strToken : astr) str += strToken;
    return str;
  }

  // Variables of generated programs: integers, floats and strings, by name.
  enum EKind { K_INT, K_FLOAT, K_STRING };
  struct CVariable {
    std::string v_strName;
    EKind v_eKind;
  };

  // A random name of the kind; "" when there is none.
  std::string NameOf(const std::vector<CVariable>& aVars, EKind eKind) {
    std::vector<const CVariable*> apv;
    for (const CVariable& v : aVars) {
      if (v.v_eKind == eKind) apv.push_back(&v);
    }
    return apv.empty() ? std::string() : apv[Pick(apv.size())]->v_strName;
  }

  // A random expression of the kind over the variables, at most ctDepth deep. Now and then it
  // mixes kinds or operators that do not fit, which must give errors.
  std::string RandomExpression(const std::vector<CVariable>& aVars, EKind eKind, INDEX ctDepth) {
    static const char* const _astrIntBinary[] = {"+",  "-", "*",  "/", "%",  "&",  "|",  "^",  "<<",
                                                 ">>", "<", "<=", ">", ">=", "==", "!=", "&&", "||"};
    static const char* const _astrFloatBinary[] = {"+", "-", "*", "/"};
    static const char* const _astrIntAtoms[] = {"0", "1", "3", "7", "255", "0x10", "100000", "TRUE"};
    static const char* const _astrFloatAtoms[] = {"0.0", "1.5", "0.25", "2.0", "1e10", "3"};
    static const char* const _astrStringAtoms[] = {"\"t\"", "\"\"", "\"long text\""};
    if (Pick(60) == 0) {
      eKind = EKind(Pick(3));  // the wrong kind on purpose
    }
    if (ctDepth <= 0 || Pick(4) == 0) {
      const std::string strName = NameOf(aVars, eKind);
      if (!strName.empty() && Pick(3) != 0) return strName;
      switch (eKind) {
        case K_INT:
          return _astrIntAtoms[Pick(std::size(_astrIntAtoms))];
        case K_FLOAT:
          return _astrFloatAtoms[Pick(std::size(_astrFloatAtoms))];
        default:
          return _astrStringAtoms[Pick(std::size(_astrStringAtoms))];
      }
    }
    if (eKind == K_STRING) {
      // One variable at most, so that loops grow strings linearly, not exponentially.
      const std::string strName = NameOf(aVars, K_STRING);
      const std::string strAtom = _astrStringAtoms[Pick(std::size(_astrStringAtoms))];
      if (strName.empty() || Pick(3) == 0) return "(" + strAtom + " + " + strAtom + ")";
      return Pick(2) ? "(" + strName + " + " + strAtom + ")" : "(" + strAtom + " + " + strName + ")";
    }
    const bool bInt = eKind == K_INT;
    switch (Pick(10)) {
      case 0:
        return std::string(bInt ? (Pick(3) == 0 ? "!"
                                   : Pick(2)    ? "~"
                                                : "-")
                                : "-") +
               "(" + RandomExpression(aVars, eKind, ctDepth - 1) + ")";
      case 1:
        return "Twice(" + RandomExpression(aVars, K_INT, ctDepth - 1) + ")";
      case 2:
        return "Helper(" + RandomExpression(aVars, K_INT, ctDepth - 1) + ", " +
               RandomExpression(aVars, K_INT, ctDepth - 1) + ")";
      case 3:  // the other numeric kind, converted on the way
        return "(" + RandomExpression(aVars, bInt ? K_FLOAT : K_INT, ctDepth - 1) + ")";
      default: {
        const char* strOp = bInt ? _astrIntBinary[Pick(std::size(_astrIntBinary))]
                                 : _astrFloatBinary[Pick(std::size(_astrFloatBinary))];
        return "(" + RandomExpression(aVars, eKind, ctDepth - 1) + " " + strOp + " " +
               RandomExpression(aVars, eKind, ctDepth - 1) + ")";
      }
    }
  }

  // A random statement that assigns, tests or loops over the variables.
  std::string RandomStatement(const std::vector<CVariable>& aVars, INDEX ctDepth, bool bReturn = true) {
    const CVariable& v = aVars[Pick(aVars.size())];
    static const char* const _astrIntAssign[] = {"=", "+=", "-=", "*=", "|=", "^=", "<<=", "&=", "%="};
    static const char* const _astrFloatAssign[] = {"=", "+=", "-=", "*=", "/="};
    switch (ctDepth <= 0 ? 0 : Pick(6)) {
      case 0:
      case 1: {
        const char* strOp = v.v_eKind == K_INT     ? _astrIntAssign[Pick(std::size(_astrIntAssign))]
                            : v.v_eKind == K_FLOAT ? _astrFloatAssign[Pick(std::size(_astrFloatAssign))]
                                                   : (Pick(2) ? "=" : "+=");
        // A string grows by a constant: "s += s" in a loop would double it every time.
        if (v.v_eKind == K_STRING && std::string(strOp) == "+=") return v.v_strName + " += \"ab\";\n";
        return v.v_strName + " " + strOp + " " + RandomExpression(aVars, v.v_eKind, 3) + ";\n";
      }
      case 2:
        return "if (" + RandomExpression(aVars, K_INT, 2) + ") {\n" +
               RandomStatement(aVars, ctDepth - 1, bReturn) + "} else {\n" +
               RandomStatement(aVars, ctDepth - 1, bReturn) + "}\n";
      case 3: {  // a bounded loop: each depth has a counter of its own
        const std::string strK = "k" + std::to_string(ctDepth);
        return "for (" + strK + " = 0; " + strK + " < " + std::to_string(Pick(20)) + "; " + strK +
               " += 1) {\n" + RandomStatement(aVars, ctDepth - 1, bReturn) + "}\n";
      }
      case 4: {
        const std::string strK = "k" + std::to_string(ctDepth);
        return "while (" + RandomExpression(aVars, K_INT, 1) + " && " + strK + " < 30) {\n  " + strK +
               " += 1;\n" + RandomStatement(aVars, ctDepth - 1, bReturn) + "}\n";
      }
      default:
        if (!bReturn) return "conLog(" + RandomExpression(aVars, v.v_eKind, 2) + ");\n";
        return "if (" + RandomExpression(aVars, K_INT, 2) + ") { return " +
               RandomExpression(aVars, K_INT, 2) + "; }\n";
    }
  }

  // A generated program: a helper function and class, a function of random variables and
  // statements, and Main calling it.
  std::string RandomProgram() {
    static const struct {
      const char* strType;
      EKind eKind;
    } _aTypes[] = {{"SLONG", K_INT}, {"ULONG", K_INT},   {"UBYTE", K_INT},    {"SWORD", K_INT},
                   {"BOOL", K_INT},  {"FLOAT", K_FLOAT}, {"DOUBLE", K_FLOAT}, {"CString", K_STRING}};
    std::string str =
        "function SLONG Helper(SLONG a, SLONG b) { return a * 3 + b; }\n"
        "ver(1) struct CHelper {\n  var SLONG m_i;\n"
        "  function SLONG Twice(SLONG i) { return i * 2 + m_i; }\n"
        "  function SLONG Work(SLONG p0, FLOAT p1) {\n  var SLONG k1 = 0; var SLONG k2 = 0;\n";
    std::vector<CVariable> aVars = {{"p0", K_INT}, {"p1", K_FLOAT}, {"m_i", K_INT}};
    const size_t ctVariables = 1 + Pick(5);
    for (size_t i = 0; i < ctVariables; i++) {
      const auto& t = _aTypes[Pick(std::size(_aTypes))];
      const std::string strName = "v" + std::to_string(i);
      str += std::string("  var ") + t.strType + " " + strName + " = " + RandomExpression(aVars, t.eKind, 2) +
             ";\n";
      aVars.push_back({strName, t.eKind});
    }
    const size_t ctStatements = 1 + Pick(6);
    for (size_t i = 0; i < ctStatements; i++) str += RandomStatement(aVars, 2);
    str += "  return " + RandomExpression(aVars, K_INT, 2) + ";\n}\n};\n";
    str += "function void Main() { var CHelper h; var SLONG r = h.Work(" + std::to_string(Pick(100)) +
           ", 2.5); }\n";
    return str;
  }

  CFuzzWatchdog m_wd{"CompilerFuzzTest", std::chrono::seconds(30)};
  std::unique_ptr<CFuzzCrashReport> m_pcr;  // while the programs run
  std::string m_strLastLines;               // what the last compile printed
  std::string m_strLastRun;                 // what the last run printed
  INDEX m_iLastStop = VSR_NONE;
  std::mt19937 m_rng{20241221u};
  std::vector<std::string> m_astrSeeds;
  std::vector<std::string> m_astrVocabulary;
  size_t m_aiStops[VSR_FATAL + 1] = {};
  size_t m_ctPrograms = 0;
  bool m_bRunsEnd = true;  // the programs end by construction: their runs are leak-checked
  INDEX m_ctOpenFiles = 0;
  size_t m_ctCompiled = 0;
};

TEST_F(CompilerFuzzTest, ValidProgramsCompileAndRunToTheirEnd) {
  for (const std::string& str : m_astrSeeds) {
    EXPECT_TRUE(CompileAndRun(str, MAX_STEPS_OF_ENDING_PROGRAMS, false, true, true)) << str << m_strLastLines;
    // Every program ends by itself: Main returns, and nothing reports an error.
    EXPECT_EQ(m_iLastStop, VSR_HALTED) << str << m_strLastRun;
    EXPECT_EQ(m_strLastRun.find("rror"), std::string::npos) << str << m_strLastRun;
  }
}

TEST_F(CompilerFuzzTest, ProgramsCompileAgainWithTheSameCompiler) {
  // The compiler keeps its symbol table between compiles, and modules die while it lives (a
  // module is compiled again when its sources change): a later compile must neither reach the
  // deleted module's types nor clash with them.
  for (const std::string& str : m_astrSeeds) {
    EXPECT_TRUE(CompileAndRun(str, MAX_STEPS_OF_ENDING_PROGRAMS, false, false, true))
        << str << m_strLastLines;
    EXPECT_TRUE(CompileAndRun(str, MAX_STEPS_OF_ENDING_PROGRAMS, false, false, true))
        << str << m_strLastLines;
  }
}

TEST_F(CompilerFuzzTest, MutatedProgramsGiveErrorsOrRunNeverCrash) {
  m_bRunsEnd = false;
  for (INDEX i = 0; i < 1500; i++) {
    CompileAndRun(Mutate(m_astrSeeds[Pick(m_astrSeeds.size())]));
    if (HasFailure()) return;
  }
}

TEST_F(CompilerFuzzTest, GeneratedProgramsGiveErrorsOrRunNeverCrash) {
  for (INDEX i = 0; i < 600; i++) {
    CompileAndRun(RandomProgram(), MAX_STEPS_OF_ENDING_PROGRAMS);
    if (HasFailure()) return;
  }
}

TEST_F(CompilerFuzzTest, GeneratedConsoleLinesGiveErrorsOrRunNeverCrash) {
  // Console lines: statements over a few variables, compiled as a text and run from its entry.
  for (INDEX i = 0; i < 400; i++) {
    const std::vector<CVariable> aVars = {{"a", K_INT}, {"b", K_FLOAT}};
    std::string str = "{ var SLONG a = 3; var FLOAT b = 0.5; var SLONG k1 = 0; var SLONG k2 = 0;\n";
    const size_t ctStatements = 1 + Pick(5);
    for (size_t iStatement = 0; iStatement < ctStatements; iStatement++) {
      // No return from a console line, and no helpers to call.
      const std::string strStatement = RandomStatement(aVars, 2, false);
      if (strStatement.find("elper") == std::string::npos &&
          strStatement.find("Twice") == std::string::npos) {
        str += strStatement;
      }
    }
    str += "}";
    const bool bMutate = Pick(3) == 0;
    m_bRunsEnd = !bMutate;
    CompileAndRun(bMutate ? Mutate(str) : str, bMutate ? 20000 : MAX_STEPS_OF_ENDING_PROGRAMS, true);
    if (HasFailure()) return;
  }
}

TEST_F(CompilerFuzzTest, RandomTokenSoupsGiveErrorsNeverCrash) {
  m_bRunsEnd = false;
  for (INDEX i = 0; i < 800; i++) {
    std::string str;
    const size_t ctTokens = 1 + Pick(60);
    for (size_t iToken = 0; iToken < ctTokens; iToken++) str += RandomToken() + (Pick(5) == 0 ? "\n" : " ");
    CompileAndRun(str);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace DrovaneEngine
