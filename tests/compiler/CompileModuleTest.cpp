// Tests of the module compile: the code every compile starts and ends with, parse failures,
// missing sources, recompiling, names shared by two modules, the global level of the symbol
// table, and the module loader's compile step.
#include <cstring>

#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "compiler/SymbolTable.h"
#include "tests/compiler/DeclsTestSupport.h"
#include "tests/support/ScriptAssembler.h"
#include "world/machine/Checkpoints.h"
#include "startup/NativeCall.h"
#include "world/machine/Opcodes.h"

namespace DrovaneEngine {
namespace {

class CompileModuleTest : public CDeclsTest {
 protected:
  // The opcode word at a code address.
  static UWORD OpcodeAt(const CScriptModule& mod, SLONG slAddress) {
    UWORD uw = 0xFFFF;
    if (slAddress + 2 <= mod.scm_aubCode.Count()) memcpy(&uw, &mod.scm_aubCode[slAddress], sizeof(uw));
    return uw;
  }
};

TEST_F(CompileModuleTest, ModuleWithoutSourcesIsTwoEnds) {
  CModuleOutcome mo = CompileFiles({});
  EXPECT_TRUE(mo.mo_bOK);
  EXPECT_FALSE(mo.mo_bThrown);
  EXPECT_TRUE(mo.mo_pmod->scm_bCompiled);
  // OP_END at 0, then the closing OP_END of the body pass.
  EXPECT_EQ(OpcodeAt(*mo.mo_pmod, 0), OP_END);
  EXPECT_EQ(OpcodeAt(*mo.mo_pmod, VM_INSTRUCTION_HEADER_SIZE), OP_END);
  EXPECT_EQ(cdc_slCurrentAddress, 2 * VM_INSTRUCTION_HEADER_SIZE);
  EXPECT_EQ(mo.mo_pmod->scm_slEntryAddress, -1);
  EXPECT_EQ(mo.mo_strDump, "");
}

TEST_F(CompileModuleTest, SyntaxErrorInFirstSourceSkipsCodeGeneration) {
  const std::string strBad = WriteSource("bad.ssc", "ver(1) class A { var SLONG ; };\n");
  const std::string strGood = WriteSource("good.ssc", "enum E { X };\n");
  CModuleOutcome mo = CompileFiles({strBad, strGood});
  EXPECT_FALSE(mo.mo_bOK);
  EXPECT_FALSE(mo.mo_bThrown);
  EXPECT_FALSE(mo.mo_pmod->scm_bCompiled);
  INDEX ctSkipped = 0;
  for (const std::string& str : mo.mo_astrLines)
    ctSkipped += str == "Code generation skipped: errors in parsing";
  EXPECT_EQ(ctSkipped, 1);
  // Both files were parsed; nothing was declared and no code follows the OP_END at 0.
  EXPECT_EQ(sccDeclsErrorLines(mo),
            std::vector<std::string>{"bad.ssc(1) : error : Identifier expected in declaration list."});
  EXPECT_EQ(mo.mo_strDump, "");
  EXPECT_EQ(cdc_slCurrentAddress, VM_INSTRUCTION_HEADER_SIZE);
  EXPECT_EQ(mdFindByName("E"), nullptr);
}

TEST_F(CompileModuleTest, MissingSourceIsThrownAsUnknownFileError) {
  const SLONG slStackPointer = vm_slStackPointer;
  const std::string strMissing = m_strFolder + "/missing.ssc";
  CModuleOutcome mo = CompileFiles({strMissing});
  ASSERT_TRUE(mo.mo_bThrown);
  EXPECT_EQ(mo.mo_strThrown.rfind("unknown file(0) : error : ", 0), 0u) << mo.mo_strThrown;
  EXPECT_NE(mo.mo_strThrown.find("missing.ssc"), std::string::npos) << mo.mo_strThrown;
  ASSERT_EQ(sccDeclsErrorLines(mo).size(), 1u);
  EXPECT_EQ(sccDeclsErrorLines(mo)[0], mo.mo_strThrown);
  EXPECT_FALSE(mo.mo_pmod->scm_bCompiled);
  EXPECT_EQ(vm_slStackPointer, slStackPointer);

  // Without reports the error is still thrown, and nothing is printed.
  sccSuppressErrorReports();
  CModuleOutcome moQuiet = CompileFiles({strMissing});
  sccAllowErrorReports();
  EXPECT_TRUE(moQuiet.mo_bThrown);
  EXPECT_EQ(moQuiet.mo_strThrown, mo.mo_strThrown);
  EXPECT_TRUE(sccDeclsErrorLines(moQuiet).empty());
}

TEST_F(CompileModuleTest, NullModuleGivesFalse) {
  EXPECT_FALSE(sccCompile(nullptr));
  EXPECT_FALSE(sccCompile(nullptr, CString("1")));
}

TEST_F(CompileModuleTest, CompileRestoresTagsStackPointerAndCursor) {
  CScriptModule modOther;
  cdc_pmodCurrentModule = &modOther;
  conEnableTags(2);
  vm_slStackPointer = 24;
  CModuleOutcome mo = CompileSource("enum E { X };\n");
  EXPECT_TRUE(conIsTagsEnabled(2));
  EXPECT_EQ(vm_slStackPointer, 24);
  EXPECT_EQ(cdc_pmodCurrentModule, &modOther);
  // A compile that throws restores the tags and the stack pointer too.
  CModuleOutcome moMissing = CompileFiles({m_strFolder + "/missing.ssc"});
  EXPECT_TRUE(moMissing.mo_bThrown);
  EXPECT_TRUE(conIsTagsEnabled(2));
  EXPECT_EQ(vm_slStackPointer, 24);
  cdc_pmodCurrentModule = nullptr;
  vm_slStackPointer = 0;
}

TEST_F(CompileModuleTest, SameModuleCompiledTwiceGivesTheSameTypes) {
  const char* strSource =
      "enum EMode { Off, On };\n"
      "ver(1) class CLamp { var SLONG m_iMode; function void Switch(SLONG iTo) {} };\n";
  CModuleOutcome moFirst = CompileSource(strSource);
  EXPECT_TRUE(sccDeclsErrorLines(moFirst).empty()) << moFirst.mo_astrLines[0];
  const std::string strDump = moFirst.mo_strDump;
  EXPECT_NE(strDump.find("class CLamp"), std::string::npos);
  moFirst.mo_pmod.reset();
  EXPECT_EQ(mdFindByName("CLamp"), nullptr);
  EXPECT_EQ(mdFindDataByName("CLamp::Switch"), nullptr);
  // The second compile sees none of the first's names.
  CModuleOutcome moSecond = CompileSource(strSource);
  EXPECT_TRUE(sccDeclsErrorLines(moSecond).empty()) << moSecond.mo_astrLines[0];
  EXPECT_EQ(moSecond.mo_strDump, strDump);
}

TEST_F(CompileModuleTest, SecondModuleCannotRedeclareALivingModulesClass) {
  CModuleOutcome moFirst = CompileSource("ver(1) class CShared { var SLONG m_i; };\n");
  EXPECT_TRUE(sccDeclsErrorLines(moFirst).empty());
  ASSERT_NE(mdFindByName("CShared"), nullptr);
  CModuleOutcome moSecond = CompileSource("\nver(1) class CShared { var FLOAT m_f; };\n");
  EXPECT_FALSE(moSecond.mo_bOK);
  EXPECT_EQ(sccDeclsErrorLines(moSecond),
            std::vector<std::string>{sccDeclsErrorLine(2, "redeclaration of type \"CShared\".")});
  // Deleting the first frees the name.
  moFirst.mo_pmod.reset();
  EXPECT_EQ(mdFindByName("CShared"), nullptr);
  CModuleOutcome moThird = CompileSource("ver(1) class CShared { var FLOAT m_f; };\n");
  EXPECT_TRUE(sccDeclsErrorLines(moThird).empty());
  EXPECT_NE(moThird.mo_strDump.find("member m_f: FLOAT"), std::string::npos) << moThird.mo_strDump;
}

TEST_F(CompileModuleTest, FailedCompileLeavesNothingRegistered) {
  // The class and the function are declared, then the enumeration fails the compile.
  CModuleOutcome moFailed = CompileSource(
      "ver(1) class CHalf { var SLONG m_i; };\n"
      "function void Helper() {}\n"
      "enum EEmpty {};\n");
  EXPECT_FALSE(moFailed.mo_bOK);
  EXPECT_EQ(sccDeclsErrorLines(moFailed),
            std::vector<std::string>{sccDeclsErrorLine(3, "empty enum declarations are not allowed.")});
  EXPECT_FALSE(moFailed.mo_pmod->scm_bCompiled);
  // The failed module still holds what it declared, registered nowhere.
  EXPECT_NE(moFailed.mo_strDump.find("class CHalf"), std::string::npos);
  EXPECT_EQ(mdFindByName("CHalf"), nullptr);
  EXPECT_EQ(mdFindDataByName("Helper"), nullptr);
  EXPECT_EQ(mdFindDataByName("CHalf::Constructor"), nullptr);
  EXPECT_EQ(vmFindFileInfo((m_strFolder + "/test.ssc").c_str()), nullptr);
  // So another module may declare the same names while the failed one lives.
  CModuleOutcome moSecond =
      CompileSource("ver(1) class CHalf { var SLONG m_i; };\nfunction void Helper() {}\n");
  EXPECT_TRUE(sccDeclsErrorLines(moSecond).empty()) << moSecond.mo_astrLines[0];
  EXPECT_NE(mdFindByName("CHalf"), nullptr);
  EXPECT_NE(mdFindDataByName("Helper"), nullptr);
  // The compiled file is known as the second module's.
  CCompiledFileInfo* pcfi = vmFindFileInfo((m_strFolder + "/test.ssc").c_str());
  ASSERT_NE(pcfi, nullptr);
  EXPECT_EQ(pcfi->cfi_psmModule, moSecond.mo_pmod.get());
  EXPECT_EQ(pcfi->cfi_slSourceIndex, 0);
}

TEST_F(CompileModuleTest, FailedFinishLeavesNothingRegistered) {
  // Finishing the types fails: the error leaves the compile as an exception.
  CModuleOutcome mo = CompileSource("ver(1) class CLoop { var CLoop m_loop; };\n");
  ASSERT_TRUE(mo.mo_bThrown);
  EXPECT_EQ(mo.mo_strThrown, "unknown file(0) : error : circular type nesting :\"CLoop\" -> \"CLoop\".");
  EXPECT_EQ(sccDeclsErrorLines(mo), std::vector<std::string>{mo.mo_strThrown});
  EXPECT_FALSE(mo.mo_pmod->scm_bCompiled);
  EXPECT_EQ(mdFindByName("CLoop"), nullptr);
  CModuleOutcome moSecond = CompileSource("ver(1) class CLoop { var CLoop* m_pLoop; };\n");
  EXPECT_FALSE(moSecond.mo_bThrown) << moSecond.mo_strThrown;
  EXPECT_TRUE(sccDeclsErrorLines(moSecond).empty());
}

TEST_F(CompileModuleTest, ModuleCompileLeavesTheGlobalLevelAsItFoundIt) {
  CSymbolTable& st = scc_pscCompiler->sc_symSymbols;
  const CSymbolTable::Mark mkBefore = st.GetMark();
  CModuleOutcome mo = CompileSource("enum EColor { Red, Green };\nver(1) class CPaint { var SLONG m_i; };\n");
  EXPECT_EQ(st.GetMark().m_ctBindings, mkBefore.m_ctBindings);
  EXPECT_EQ(st.GetMark().m_ctOperands, mkBefore.m_ctOperands);
  EXPECT_EQ(st.GetScopeDepth(), -1);
  EXPECT_EQ(st.FindSymbol("Red"), -1);
  EXPECT_EQ(st.FindSymbol("CPaint"), -1);
  // Also when the compile fails inside a class (its scope is unwound).
  CModuleOutcome moFailed = CompileSource("ver(1) class CBad : CBad { };\nenum EOther { A };\n");
  EXPECT_FALSE(moFailed.mo_bOK);
  EXPECT_EQ(st.GetMark().m_ctBindings, mkBefore.m_ctBindings);
  EXPECT_EQ(st.GetScopeDepth(), -1);
}

TEST_F(CompileModuleTest, ErrorEndsOnlyItsRoot) {
  // The error skips the rest of its file; the next file is still declared.
  const std::string strFirst =
      WriteSource("first.ssc", "enum EA { A };\nenum EA2 {};\nenum ESkipped { S };\n");
  const std::string strSecond = WriteSource("second.ssc", "\n\nenum EB { B };\n");
  CModuleOutcome mo = CompileFiles({strFirst, strSecond});
  EXPECT_FALSE(mo.mo_bOK);
  EXPECT_EQ(sccDeclsErrorLines(mo),
            std::vector<std::string>{"first.ssc(2) : error : empty enum declarations are not allowed."});
  EXPECT_EQ(mo.mo_strDump,
            "enum EA flags=0: A=0\n"
            "enum EB flags=0: B=0\n");
}

TEST_F(CompileModuleTest, CompileStepIsInstalledWhileTheServiceRuns) {
  // Every call the world makes into the compiler is the compiler's own while the service runs,
  // and the world's stand-in while it is stopped.
  struct CCalls {
    ScriptCompileFunction pfnCompile;
    ScriptCompileTextFunction pfnCompileText;
    ScriptMarkNamesFunction pfnMarkNames;
    ScriptRestoreNamesFunction pfnRestoreNames;
  };
  auto Current = [] {
    return CCalls{scc_pfnCompile, scc_pfnCompileText, scc_pfnMarkNames, scc_pfnRestoreNames};
  };
  const CCalls cRunning = Current();
  CScriptNamesMark mkRunning;
  scc_pfnMarkNames(mkRunning);
  EXPECT_TRUE(mkRunning.snm_bValid);
  sccStopCompilerService();
  const CCalls cStopped = Current();
  EXPECT_NE(cRunning.pfnCompile, cStopped.pfnCompile);
  EXPECT_NE(cRunning.pfnCompileText, cStopped.pfnCompileText);
  EXPECT_NE(cRunning.pfnMarkNames, cStopped.pfnMarkNames);
  EXPECT_NE(cRunning.pfnRestoreNames, cStopped.pfnRestoreNames);
  CScriptNamesMark mkStopped;
  scc_pfnMarkNames(mkStopped);
  EXPECT_FALSE(mkStopped.snm_bValid);
  CScriptModule modText;
  modText.scm_bCompiled = TRUE;
  conBeginCapture();
  EXPECT_FALSE(scc_pfnCompileText(&modText, CString("1;")));
  conEndCapture();
  EXPECT_FALSE(modText.scm_bCompiled);
  sccStartCompilerService();
  const CCalls cAgain = Current();
  EXPECT_EQ(cAgain.pfnCompile, cRunning.pfnCompile);
  EXPECT_EQ(cAgain.pfnCompileText, cRunning.pfnCompileText);
  EXPECT_EQ(cAgain.pfnMarkNames, cRunning.pfnMarkNames);
  EXPECT_EQ(cAgain.pfnRestoreNames, cRunning.pfnRestoreNames);

  // The loader's step never throws: a failing compile only fails the module.
  CScriptModule mod;
  mod.AttachSourceFile((m_strFolder + "/missing.ssc").c_str());
  mod.scm_bCompiled = TRUE;
  conBeginCapture();
  scc_pfnCompile(mod);
  conEndCapture();
  EXPECT_FALSE(mod.scm_bCompiled);
  EXPECT_NE(cdc_pmodCurrentModule, &mod);

  // A module loaded while code runs leaves the machine's cursor and frame base as they were.
  CScriptModule modRunning;
  cdc_pmodCurrentModule = &modRunning;
  cdc_slCurrentAddress = 40;
  vm_slBasePointer = 64;
  CScriptModule modGood;
  modGood.AttachSourceFile(
      WriteSource("step.ssc", "enum EStep { One = 1 };\nfunction void Main() {}\n").c_str());
  scc_pfnCompile(modGood);
  EXPECT_TRUE(modGood.scm_bCompiled);
  EXPECT_NE(mdFindByName("EStep"), nullptr);
  EXPECT_EQ(cdc_pmodCurrentModule, &modRunning);
  EXPECT_EQ(cdc_slCurrentAddress, 40);
  EXPECT_EQ(vm_slBasePointer, 64);
  cdc_pmodCurrentModule = nullptr;
  cdc_slCurrentAddress = 0;
  vm_slBasePointer = 0;
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

TEST_F(CompileModuleTest, ConsoleLineOfAnIntegerPrintsItFromAddressFour) {
  CScriptModule mod;
  scc_bConsoleCommand = TRUE;
  conBeginCapture();
  const BOOL bOK = sccCompile(&mod, CString("5;"));
  conEndCapture();
  scc_bConsoleCommand = FALSE;
  cdc_pmodCurrentModule = nullptr;
  EXPECT_TRUE(bOK);
  EXPECT_TRUE(mod.scm_bCompiled);
  EXPECT_EQ(mod.scm_slEntryAddress, VM_INSTRUCTION_HEADER_SIZE);
  // The line's code opens its frame (no locals here), prints the value with the level constant
  // 1, ends the line and returns to address 0; the body pass closes the code.
  EXPECT_EQ(vmDisassemble(mod, 0, cdc_slCurrentAddress).c_str(),
            std::string("    OP_END\n    OP_CALL_ENTER #0, #-1\n    OP_PRINT_LS #5, #1\n    OP_PRINT_LN #1\n"
                        "    OP_RET\n    OP_END\n"));
}

// A console line compiled into a module: its result and the lines printed.
struct CLineOutcome {
  bool lo_bOK = false;
  std::vector<std::string> lo_astrLines;
};
CLineOutcome CompileConsoleLine(CScriptModule& mod, const char* strLine) {
  CLineOutcome lo;
  scc_bConsoleCommand = TRUE;
  conBeginCapture();
  lo.lo_bOK = sccCompile(&mod, CString(strLine)) != FALSE;
  const CStringArray astr = conEndCapture();
  scc_bConsoleCommand = FALSE;
  cdc_pmodCurrentModule = nullptr;
  for (INDEX i = 0; i < astr.Count(); i++) {
    if (astr[i].Length() > 0) lo.lo_astrLines.push_back(astr[i].c_str());
  }
  return lo;
}

TEST_F(CompileModuleTest, ConsoleLineErrorsHaveNoFileName) {
  // A native function the console sees.
  CDataType_Function dtfFunction(CTypeID(), "DeclsTestFunction", CTypeID(md_pdtVoid), 0);
  CDataInstance diFunction("DeclsTestFunction", nullptr, CTypeID(&dtfFunction), 0);
  mdRegisterData(&diFunction);
  CScriptModule mod;
  // A function named without a call; the error line has an empty file name.
  CLineOutcome lo = CompileConsoleLine(mod, "DeclsTestFunction;");
  EXPECT_FALSE(lo.lo_bOK);
  EXPECT_FALSE(mod.scm_bCompiled);
  EXPECT_EQ(lo.lo_astrLines, std::vector<std::string>{
                                 "(1) : error : expected '()' after function name \"DeclsTestFunction\"."});
  // Without reports the compile still fails, silently.
  sccSuppressErrorReports();
  lo = CompileConsoleLine(mod, "DeclsTestFunction;");
  sccAllowErrorReports();
  EXPECT_FALSE(lo.lo_bOK);
  EXPECT_TRUE(lo.lo_astrLines.empty());
  // A line that does not parse generates nothing.
  lo = CompileConsoleLine(mod, "5 5;");
  EXPECT_FALSE(lo.lo_bOK);
  EXPECT_FALSE(mod.scm_bCompiled);
  // The module's console globals stay for the next line: an enumeration declared by one line
  // is seen by the next.
  lo = CompileConsoleLine(mod, "enum EConsoleMode { Quiet, Loud = 3 };");
  EXPECT_TRUE(lo.lo_bOK);
  lo = CompileConsoleLine(mod, "Loud;");
  EXPECT_TRUE(lo.lo_bOK) << (lo.lo_astrLines.empty() ? "" : lo.lo_astrLines[0]);
  mdUnregisterData(&diFunction);
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

TEST_F(CompileModuleTest, CompiledModuleReadsBackFromItsFile) {
  const std::string strPath =
      WriteSource("round.ssc",
                  "enum EMood { Calm, Angry = 4 };\n"
                  "ver(2) class CBeast { _(\"Beast\") var _(3) SLONG m_iHealth; _(\"Health\")\n"
                  "  function SLONG Bite(SLONG iDepth, FLOAT fForce) { return iDepth; }\n"
                  "  state Hunt { function SLONG Bite(SLONG i, FLOAT f) { return 0; } { var SLONG iTries; "
                  "Look: yield; } }\n"
                  "};\n"
                  "ver(1) class CWolf : CBeast { var FLOAT m_fSpeed; };\n"
                  "entityclass(7, CWolf, CWolfProperties);\n");
  std::vector<UBYTE> aub;
  std::string strDump;
  {
    CScriptModule mod;
    mod.AttachSourceFile(strPath.c_str());
    mod.EnableTypeCollect();
    conBeginCapture();
    const BOOL bOK = sccCompile(&mod);
    const CStringArray astr = conEndCapture();
    cdc_pmodCurrentModule = nullptr;
    ASSERT_TRUE(bOK) << (astr.Count() > 0 ? astr[0].c_str() : "");
    strDump = sccDumpModuleTypes(mod).c_str();
    CStream strm;
    strm.OpenMemory();
    mod.Write_t(strm);
    aub.assign(strm.GetData(), strm.GetData() + strm.GetDataSize());
    mod.CleanUpCollected();
  }
  CScriptModule modRead;
  modRead.AttachSourceFile(strPath.c_str());
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(aub.data(), SLONG(aub.size()));
  strm.SeekBeg_t(0);
  EXPECT_TRUE(modRead.Read_t(strm));
  EXPECT_EQ(sccDumpModuleTypes(modRead).c_str(), strDump);
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

void TakeThingHandle(Handle<CObject>) {}
void TakeThingPointer(CObject*) {}

// A class that the code names only through a conversion (the engine base of `this`, passed to
// natives as a handle and as a pointer) and the natives called: their links must read back
// from the compiled file, or the calls fail when the module is loaded instead of compiled.
TEST_F(CompileModuleTest, LinksTheCodeUsesOnlyThroughThisReadBackFromTheFile) {
  // An engine class that scripts derive from through its adapter, as they derive from entities:
  // the adapter holds the member with an object's type, and the script class's base is the
  // adapter, so the code names the engine class only where `this` is converted.
  CDataType* pdtThing = RegisterClass("CDeclsTestThing", "CObject", DTF_ABSTRACT | DTF_SCRIPTED, 64);
  CDataType_Struct* pdtsAdapter = static_cast<CDataType_Struct*>(
      RegisterClass("CDeclsTestThingAdapter", "CDeclsTestThing", DTF_ADAPTER, 64));
  pdtsAdapter->AddMember(CDataType_StructMember(CTypeID("ULONG"), "", "ena_ulDataType", "1", 8, 0));
  CDataInstance* pdiHandle =
      mdDeclareFunction("tstTakeThingHandle", "void", {{"Handle<CDeclsTestThing>", "h"}}, 0, 0, "",
                        vmNativeStubAddress<&TakeThingHandle>());
  CDataInstance* pdiPointer = mdDeclareFunction("tstTakeThingPointer", "void", {{"CDeclsTestThing*", "p"}}, 0,
                                                0, "", vmNativeStubAddress<&TakeThingPointer>());
  const std::string strPath = WriteSource("this.ssc",
                                          "ver(1) class CScrThing : CDeclsTestThing {\n"
                                          "  function void ByHandle() { tstTakeThingHandle(this); }\n"
                                          "  function void ByPointer() { tstTakeThingPointer(this); }\n"
                                          "};\n");
  std::vector<UBYTE> aub;
  std::vector<std::pair<INDEX, void*>> aLinks;  // the links asked about, with their targets
  {
    CScriptModule mod;
    mod.AttachSourceFile(strPath.c_str());
    mod.EnableTypeCollect();
    conBeginCapture();
    const BOOL bOK = sccCompile(&mod);
    const CStringArray astr = conEndCapture();
    ASSERT_TRUE(bOK) << (astr.Count() > 0 ? astr[0].c_str() : "");
    for (INDEX i = 0; i < mod.scm_amleTypeLinks.Count(); i++) {
      if (mod.scm_amleTypeLinks[i].GetType() == pdtThing) aLinks.push_back({i, pdtThing});
    }
    for (INDEX i = 0; i < mod.scm_amleInstanceLinks.Count(); i++) {
      CDataInstance* pdi = mod.scm_amleInstanceLinks[i].GetInstance();
      if (pdi == pdiHandle || pdi == pdiPointer) aLinks.push_back({-1 - i, pdi});
    }
    cdc_pmodCurrentModule = nullptr;
    CStream strm;
    strm.OpenMemory();
    mod.Write_t(strm);
    aub.assign(strm.GetData(), strm.GetData() + strm.GetDataSize());
    mod.CleanUpCollected();
  }
  ASSERT_EQ(aLinks.size(), 3u);
  CScriptModule modRead;
  modRead.AttachSourceFile(strPath.c_str());
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(aub.data(), SLONG(aub.size()));
  strm.SeekBeg_t(0);
  ASSERT_TRUE(modRead.Read_t(strm));
  for (const auto& l : aLinks) {
    if (l.first >= 0) {
      ASSERT_LT(l.first, modRead.scm_amleTypeLinks.Count());
      EXPECT_EQ(modRead.scm_amleTypeLinks[l.first].mle_pTarget, l.second) << "type link " << l.first;
    } else {
      const INDEX i = -1 - l.first;
      ASSERT_LT(i, modRead.scm_amleInstanceLinks.Count());
      EXPECT_EQ(modRead.scm_amleInstanceLinks[i].mle_pTarget, l.second) << "instance link " << i;
    }
  }
}

}  // namespace
}  // namespace DrovaneEngine
