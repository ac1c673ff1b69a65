// Whole programs and ".mac" files are outside input. Generated programs, the same programs
// mutated, random bytes and deep nesting go through the compiler; written files truncated or
// edited the way broken disks and other programs leave them go through the reader. Seeded and
// bounded; every case gives error records or a clear refusal, never a crash, a hang or a leak
// (the sanitizer build checks).
#include <random>
#include <string>
#include <vector>

#include "MacroProgramTestSupport.h"
#include "tests/support/FuzzGuard.h"

using namespace DrovaneEngine;
using mactest::ProgramShape;

namespace {

class MacroProgramFuzzTest : public mactest::CProgramTest {};

// Programs of the statement grammar, depth-bounded.
class CProgramGenerator {
 public:
  explicit CProgramGenerator(ULONG ulSeed) : pg_rng(ulSeed) {}

  std::string Program() {
    std::string str;
    const INDEX ct = 1 + Pick(3);
    for (INDEX i = 0; i < ct; i++) {
      if (Pick(3) == 0) str += "// note " + std::to_string(i) + "\n";
      if (Pick(3) == 0) str += "\n";
      str += "Macro " + Name() + " " + (Pick(2) == 0 ? "?" : "CObject") + "\n" + Block(2, "") +
             Handlers(1, "") + "\n";
    }
    return str;
  }

  std::string Mutate(std::string str) {
    static const char* const astrBits[] = {"{",     "}",       "(",  ")", "\n",  " ",    "If",
                                           "Else",  "On",      "do", "?", ".",   "=",    "\"",
                                           "Macro", "foreach", "in", ";", "sec", "event"};
    const INDEX ctEdits = 1 + Pick(4);
    for (INDEX i = 0; i < ctEdits && !str.empty(); i++) {
      const size_t iAt = size_t(Pick(INDEX(str.size())));
      switch (Pick(3)) {
        case 0:
          str.erase(iAt, size_t(1 + Pick(4)));
          break;
        case 1:
          str.insert(iAt, astrBits[Pick(20)]);
          break;
        default:
          str[iAt] = char(32 + Pick(95));
          break;
      }
    }
    return str;
  }

  std::string RandomBytes(INDEX ct) {
    std::string str;
    for (INDEX i = 0; i < ct; i++) str += char(1 + Pick(255));
    return str;
  }

 private:
  std::string Block(int iDepth, const std::string& strIndent) {
    std::string str = "{\n";
    const INDEX ct = Pick(4);
    for (INDEX i = 0; i < ct; i++) str += Statement(iDepth, strIndent + "  ");
    return str + strIndent + "}";
  }
  std::string Handlers(int iDepth, const std::string& strIndent) {
    std::string str;
    if (Pick(3) == 0) str += " On (" + Condition() + ") do " + Block(iDepth - 1, strIndent);
    return str;
  }
  std::string Statement(int iDepth, const std::string& strIndent) {
    std::string str = strIndent;
    switch (iDepth > 0 ? Pick(16) : Pick(11)) {
      case 0:
        str += "Wait " + Condition();
        break;
      case 1:
        str += "Send event " + Name() + "." + Name();
        break;
      case 2:
        str += "Print " + Value();
        break;
      case 3:
        str += std::string(Pick(2) == 0 ? "Action " : "ActionAsync ") + Name() + "." + Name() + "(1, \"a\")";
        break;
      case 4:
        str += std::string(Pick(2) == 0 ? "Run " : "Run each ") + Name() + "." + Name();
        break;
      case 5:
        str += Name() + " = " + Value();
        break;
      case 6:
        str += std::string(Pick(2) == 0 ? "var" : "global var") + " CObject " + Name();
        break;
      case 7:
        str += Pick(2) == 0 ? "Break" : "ExitThread";
        break;
      case 8:
        str += "// c";
        break;
      case 9:
        break;
      case 10:
        str += "ExitAllThreads";
        break;
      case 11:
        str += "If (" + Condition() + ") " + Block(iDepth - 1, strIndent);
        if (Pick(2) == 0) str += " else If (" + Condition() + ") " + Block(iDepth - 1, strIndent);
        if (Pick(2) == 0) str += " else " + Block(iDepth - 1, strIndent);
        break;
      case 12:
        str += "foreach " + Name() + " in " + Name() + " " + Block(iDepth - 1, strIndent);
        break;
      case 13:
        str += "for (i = 0; i < 3; i = i + 1) " + Block(iDepth - 1, strIndent);
        break;
      default:
        str += Block(iDepth - 1, strIndent) + Handlers(iDepth, strIndent);
        break;
    }
    return str + "\n";
  }
  std::string Condition() {
    switch (Pick(6)) {
      case 0:
        return Value() + " == " + Value();
      case 1:
        return std::to_string(1 + Pick(9)) + " sec";
      case 2:
        return "event(" + Name() + "." + Name() + ")";
      case 3:
        return Name() + " and Not " + Name();
      case 4:
        return "3 times " + Name();
      default:
        return Value();
    }
  }
  std::string Value() {
    switch (Pick(5)) {
      case 0:
        return std::to_string(Pick(100));
      case 1:
        return "\"s\"";
      case 2:
        return Name() + " + " + std::to_string(Pick(10));
      case 3:
        return Name() + ".Get()";
      default:
        return Name();
    }
  }
  std::string Name() {
    static const char* const astrNames[] = {"a", "door", "Main", "Other", "x", "g"};
    return astrNames[Pick(6)];
  }
  INDEX Pick(INDEX ct) { return INDEX(std::uniform_int_distribution<int>(0, int(ct) - 1)(pg_rng)); }

  std::mt19937 pg_rng;
};

// Compiles a text; its errors lie inside it, and its printed form compiles again. The printed
// form of a program without errors is a fixed point; with errors, printing may mend what the
// text lacked (a missing "}" is printed), so only its compilation is asked for.
// Returns whether the text itself had errors.
BOOL TryProgram(CMacroProgram* pmp, CFuzzWatchdog& wd, const std::string& strText) {
  wd.Begin(strText);
  const std::string strPrinted = mactest::CompileAndPrint(pmp, strText);
  INDEX ctLines = 1;
  for (char ch : strText) ctLines += ch == '\n';
  for (INDEX i = 0; i < mpaGetErrorCount(); i++) {
    EXPECT_GE(mpaGetError(i).mer_iLineNumber, 1) << strText;
    EXPECT_LE(mpaGetError(i).mer_iLineNumber, ctLines) << strText;
  }
  EXPECT_EQ(pmp->mp_bHasErrors, mpaGetErrorCount() > 0) << strText;
  const BOOL bErrors = pmp->mp_bHasErrors;
  const std::string strShape = ProgramShape(pmp);
  const std::string strReprinted = mactest::CompileAndPrint(pmp, strPrinted);
  if (!bErrors) {
    EXPECT_EQ(strReprinted, strPrinted) << strText;
    EXPECT_EQ(ProgramShape(pmp), strShape) << strText;
  }
  wd.End();
  return bErrors;
}

}  // namespace

TEST_F(MacroProgramFuzzTest, GeneratedAndMutatedProgramsCompileToPlacedErrorsAndPrintBack) {
  CFuzzCrashReport fcr("MacroProgramFuzzTest");
  CFuzzWatchdog wd("MacroProgramFuzzTest", std::chrono::seconds(20));
  CProgramGenerator pg(47);
  for (INDEX i = 0; i < 300; i++) {
    const std::string strProgram = pg.Program();
    EXPECT_FALSE(TryProgram(m_pmp, wd, strProgram)) << strProgram;
    for (INDEX j = 0; j < 4; j++) TryProgram(m_pmp, wd, pg.Mutate(strProgram));
  }
  for (INDEX i = 0; i < 100; i++) TryProgram(m_pmp, wd, pg.RandomBytes(1 + 20 * i));
}

TEST_F(MacroProgramFuzzTest, DeepNestingEndsInAnError) {
  CFuzzCrashReport fcr("MacroProgramFuzzTest");
  CFuzzWatchdog wd("MacroProgramFuzzTest", std::chrono::seconds(30));
  const char* const astrOpen[] = {"{\n", "If (x) {\n", "foreach i in g {\n", "} On (x) do {\n", "Wait (",
                                  "(",   "{"};
  for (const char* strOpen : astrOpen) {
    for (INDEX ctDepth : {40, 1000, 100000}) {
      std::string str = "Macro Main ?\n{\n";
      for (INDEX i = 0; i < ctDepth; i++) str += strOpen;
      EXPECT_TRUE(TryProgram(m_pmp, wd, str)) << strOpen << " " << ctDepth;
    }
  }
}

TEST_F(MacroProgramFuzzTest, DamagedMacFilesAreRefusedOrRepaired) {
  CFuzzCrashReport fcr("MacroProgramFuzzTest");
  CFuzzWatchdog wd("MacroProgramFuzzTest", std::chrono::seconds(20));
  m_pmp->Compile(
      "Macro Main ?\n{\n  If (x) {\n    Print 1\n  }\n  foreach d in g {\n    Wait (2 sec)\n  }\n} On (y) do "
      "{\n}\n");
  ASSERT_FALSE(m_pmp->mp_bHasErrors);
  const std::string strShape = ProgramShape(m_pmp);

  // Every read program is whole: parents from the tree, unique IDs below the counter, each
  // block present; it prints, saves and deletes.
  auto fnCheckRead = [&](const std::string& strData, const std::string& strWhat) {
    wd.Begin(strWhat);
    std::string strError;
    Ptr<CMacroProgram> pmp = mactest::ReadProgram(strData, &strError);
    if (pmp.Get() == nullptr) {
      EXPECT_FALSE(strError.empty()) << strWhat;
    } else {
      mactest::CNodeList nl;
      pmp->DispatchVisitor(&nl);
      std::vector<INDEX> aiIDs;
      for (CMacroCodeSegment* pmcs : nl.nl_apmcs) {
        if (pmcs->mcs_iID == -1) continue;
        EXPECT_LT(pmcs->mcs_iID, pmp->mp_ctIds) << strWhat;
        for (INDEX iID : aiIDs) EXPECT_NE(iID, pmcs->mcs_iID) << strWhat;
        aiIDs.push_back(pmcs->mcs_iID);
      }
      pmp->FillSourceCode();
      mactest::WriteProgram(pmp.Get(), FALSE);
    }
    wd.End();
    return pmp;
  };

  // Truncated at every length, both forms.
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string strData = mactest::WriteProgram(m_pmp, bText);
    for (size_t ct = 0; ct < strData.size(); ct += bText ? 7 : 1) {
      fnCheckRead(strData.substr(0, ct), "truncated at " + std::to_string(ct));
    }
  }

  const std::string strText = mactest::WriteProgram(m_pmp, TRUE);
  auto fnEdit = [&](const std::string& strFrom, const std::string& strTo, INDEX iOccurrence = 0) {
    size_t iAt = strText.find(strFrom);
    for (INDEX i = 0; i < iOccurrence && iAt != std::string::npos; i++) iAt = strText.find(strFrom, iAt + 1);
    EXPECT_NE(iAt, std::string::npos) << strFrom;
    if (iAt == std::string::npos) return strText;
    std::string str = strText;
    str.replace(iAt, strFrom.size(), strTo);
    return str;
  };

  // Wrong classes in pointer members: a statement where a condition stands, an expression where
  // a block stands, a marker where a function stands.
  for (const std::string& str : {fnEdit("CObjectAdapterBoolExpression #", "CMacroStatementPrint #"),
                                 fnEdit("CMacroStatementBlock #", "CIntegerConstObjectExpression #", 1),
                                 fnEdit("CMacroFunction #", "CMacroProgramSourceMarker #")}) {
    // Core's reader skips the object with a warning; the slot is then empty (or the file is
    // refused), and the program is whole.
    fnCheckRead(str, "wrong class");
  }

  // Parents that make a cycle, or point elsewhere: set again from the tree.
  {
    Ptr<CMacroProgram> pmp =
        fnCheckRead(fnEdit("2 = null;  // ms_pmsParent", "2 = @8;  // ms_pmsParent"), "cycle");
    ASSERT_NE(pmp.Get(), nullptr);
    EXPECT_EQ(ProgramShape(pmp.Get()), strShape);
    auto* pmsb = static_cast<CMacroStatementBlock*>(pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock);
    EXPECT_EQ(pmsb->ms_pmsParent, nullptr);
    EXPECT_EQ(pmsb->mp_cStatements.Pointer(0)->ms_pmsParent, pmsb);
  }
  {
    Ptr<CMacroProgram> pmp =
        fnCheckRead(fnEdit("2 = @2;  // ms_pmsParent", "2 = @3;  // ms_pmsParent"), "self parent");
    ASSERT_NE(pmp.Get(), nullptr);
    auto* pmsb = static_cast<CMacroStatementBlock*>(pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock);
    EXPECT_EQ(pmsb->mp_cStatements.Pointer(0)->ms_pmsParent, pmsb);
  }

  // Duplicate and impossible IDs: renumbered above every ID in use, and the counter with them.
  {
    Ptr<CMacroProgram> pmp = fnCheckRead(fnEdit("1 = 4;  // mcs_iID", "1 = 1;  // mcs_iID"), "duplicate id");
    ASSERT_NE(pmp.Get(), nullptr);
    EXPECT_EQ(ProgramShape(pmp.Get()), strShape);
  }
  fnCheckRead(fnEdit("1 = 1;  // mcs_iID", "1 = -7;  // mcs_iID"), "negative id");
  fnCheckRead(fnEdit("1 = 1;  // mcs_iID", "1 = 2000000000;  // mcs_iID"), "large id");
  {
    Ptr<CMacroProgram> pmp = fnCheckRead(
        fnEdit("4 = " + std::to_string(m_pmp->mp_ctIds) + ";  // mp_ctIds", "4 = -3;  // mp_ctIds"),
        "counter");
    ASSERT_NE(pmp.Get(), nullptr);
    EXPECT_GE(pmp->mp_ctIds, 0);
  }

  // An owned slot that names an enclosing object (a cycle Core's reader lets through for back
  // links): the second owner lets go, so every walk ends.
  {
    std::string str = strText;
    const size_t iFrom = str.find("2 = CMacroStatementBlock #");
    const size_t iTo = str.find("};  // ifc_pmsStatementBlock");
    ASSERT_NE(iFrom, std::string::npos);
    ASSERT_NE(iTo, std::string::npos);
    str.replace(iFrom, iTo + 2 - iFrom, "2 = @2");
    Ptr<CMacroProgram> pmp = fnCheckRead(str, "owning cycle");
    if (pmp.Get() != nullptr) {
      auto* pmsi = dynamic_cast<CMacroStatementIf*>(
          static_cast<CMacroStatementBlock*>(pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock)
              ->mp_cStatements.Pointer(0));
      ASSERT_NE(pmsi, nullptr);
      ASSERT_NE(pmsi->if_cifcClauses.Pointer(0)->ifc_pmsStatementBlock, nullptr);
      EXPECT_EQ(pmsi->if_cifcClauses.Pointer(0)->ifc_pmsStatementBlock->mp_cStatements.Count(), 0);
    }
  }

  // Missing blocks become empty ones.
  {
    auto* pmsb = static_cast<CMacroStatementBlock*>(m_pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock);
    auto* pmsi = static_cast<CMacroStatementIf*>(pmsb->mp_cStatements.Pointer(0));
    auto* pmsf = static_cast<CMacroStatementForeach*>(pmsb->mp_cStatements.Pointer(1));
    CMacroStatementBlock* pmsbIf = pmsi->if_cifcClauses.Pointer(0)->ifc_pmsStatementBlock;
    CMacroStatementBlock* pmsbForeach = pmsf->ms_pmsStatementBlock;
    CMacroStatementBlock* pmsbHandler = pmsb->mp_cOnHandlers.Pointer(0)->oh_pmsStatementBlock;
    pmsi->if_cifcClauses.Pointer(0)->ifc_pmsStatementBlock = nullptr;
    pmsf->ms_pmsStatementBlock = nullptr;
    pmsb->mp_cOnHandlers.Pointer(0)->oh_pmsStatementBlock = nullptr;
    CMacroStatement* pmsBody = m_pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock;
    for (BOOL bText : {FALSE, TRUE}) {
      Ptr<CMacroProgram> pmp = fnCheckRead(mactest::WriteProgram(m_pmp, bText), "missing blocks");
      ASSERT_NE(pmp.Get(), nullptr);
      EXPECT_EQ(ProgramShape(pmp.Get()),
                "Macro Main:? {If(Bool(Var x){});Foreach(d in g{})} On(Bool(Var y)){}");
    }
    m_pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock = nullptr;
    {
      Ptr<CMacroProgram> pmp = fnCheckRead(mactest::WriteProgram(m_pmp, FALSE), "missing body");
      ASSERT_NE(pmp.Get(), nullptr);
      EXPECT_EQ(ProgramShape(pmp.Get()), "Macro Main:? {}");
    }
    m_pmp->mp_cmfFunctions.Pointer(0)->mf_pmsbStatementBlock = pmsBody;
    pmsi->if_cifcClauses.Pointer(0)->ifc_pmsStatementBlock = pmsbIf;
    pmsf->ms_pmsStatementBlock = pmsbForeach;
    pmsb->mp_cOnHandlers.Pointer(0)->oh_pmsStatementBlock = pmsbHandler;
  }

  // Bytes flipped at random in the binary form.
  {
    const std::string strBinary = mactest::WriteProgram(m_pmp, FALSE);
    std::mt19937 rng(47);
    for (INDEX i = 0; i < 400; i++) {
      std::string str = strBinary;
      for (INDEX j = 0; j < 3; j++) str[rng() % str.size()] = char(rng());
      fnCheckRead(str, "flipped bytes " + std::to_string(i));
    }
  }
}
