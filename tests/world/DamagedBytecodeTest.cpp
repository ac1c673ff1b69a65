// Damaged bytecode: random bytes, random instruction streams and damaged copies of valid
// programs run to a script error (or an ordinary end), never to a crash or a corruption, and the
// machine's loop does on them what single steps through the checking handlers do.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Profile.h"
#include "VMTestSupport.h"
#include "startup/NativeCall.h"
#include "world/machine/Opcodes.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

SLONG Mix(FLOAT f, SLONG sl) { return SLONG(f) ^ sl; }

// Opcodes whose operands hold pointers or objects that the code made: random bytes in their
// operands forge pointers, which no machine could check. The rest take every operand mode the
// machine checks.
BOOL IsPointerOpcode(INDEX iOpcode) {
  switch (iOpcode) {
    case OP_PUSH_S:  // a string object on the stack that a later pop destroys
    case OP_POP_S:
    case OP_PUSH_SP:       // a smart pointer to the object the operand names
    case OP_CALL_VIRTUAL:  // the class read from the object
    case OP_CALL_NATIVE:
    case OP_LRESPTR:
    case OP_DELETE:  // the object of any handle the bytes name
      return TRUE;
    default:
      return FALSE;
  }
}

class DamagedBytecodeTest : public CVMFixture {
 protected:
  void SetUp() override {
    CVMFixture::SetUp();
    conCloseLog(2);  // thousands of script errors: keep standard error quiet
    m_pdiMix = std::make_unique<CDataInstance>("Mix", vmNativeStubAddress<&Mix>(), NativeType(), 0);
    m_pdiData = std::make_unique<CDataInstance>("FuzzData", m_aubData, CTypeID(md_pdtSQUAD), 0);
  }

  // A module like a compiled one: constants, strings, identifiers, two functions, two links.
  void Prepare(CAssembledCode& code) {
    const SLONG aslConstants[] = {0, 1, 2, 4, 8, 16, -1, -8, 0x7FFFFFFF, SLONG(0x80000000), 3, 100};
    for (SLONG sl : aslConstants) {
      memcpy(code.scm_aubConstants.Push(4), &sl, 4);
    }
    const FLOAT f = 1.5f;
    memcpy(code.scm_aubConstants.Push(4), &f, 4);
    code.scm_astrStrings.Push() = "alpha";
    code.scm_astrStrings.Push() = "";
    code.scm_astrStrings.Push();  // holds no string
    code.scm_aidIdentifiers.Push() = strConvertStringToID("one");
    code.scm_aidIdentifiers.Push() = IDENT();
    code.AddFunction("First", 4);
    code.AddFunction("Second", 12);
    code.AddInstanceLink(m_pdiMix.get());
    code.AddInstanceLink(m_pdiData.get());
    code.scm_aubCode.PopAll();
    const UBYTE aubEnd[4] = {UBYTE(OP_END), 0, 0, 0};
    memcpy(code.scm_aubCode.Push(4), aubEnd, 4);
  }

  // Runs at most ctSteps instructions from the address; how the run ended.
  INDEX RunBounded(CScriptCode& code, SLONG slStart, INDEX ctSteps) {
    vm_bFatal = FALSE;
    vm_bHalt = FALSE;
    vm_bYield = FALSE;
    vm_slBasePointer = 64;
    vm_slStackPointer = 128;
    memset(vm_aubStackRAM.sa_Array, 0, 2048);
    cdc_pmodCurrentModule = &code;
    cdc_slCurrentAddress = slStart;
    for (INDEX i = 0; i < ctSteps; i++) {
      if (vm_bHalt) return VSR_HALTED;
      if (vm_bYield) return VSR_YIELDED;
      if (cdc_slCurrentAddress >= code.scm_aubCode.Count()) return VSR_ENDED;
      try {
        vm_pvmInterpreter->ExecuteSingleStep_t();
      } catch (const CException& e) {
        conErrorF("%1\n", e.GetDescription());
        return VSR_ERROR;
      }
    }
    return VSR_NONE;  // still running: the step limit
  }

  // The operand modes random code may use for an operand of the type: every mode the machine
  // checks. Strings and smart pointers come only from the tables (a stack slot would have to
  // hold a real object); blocks not from linked data (whose size the machine does not know).
  static std::vector<INDEX> ModesFor(const std::string& strType) {
    if (strType == "S" || strType == "SP") return {9, 4, 10, 0, 12};
    if (strType == "O" || strType == "N" || strType == "A") return {1, 1, 2, 3, 4, 9, 10, 0};
    return {1, 1, 1, 1, 2, 3, 4, 4, 4, 6, 9, 10, 0, 13};
  }
  INDEX RandomMode(const std::string& strType) {
    const std::vector<INDEX> aiModes = ModesFor(strType);
    return aiModes[m_rnd() % aiModes.size()];
  }
  static SLONG ModeBytes(INDEX iMode) {
    switch (iMode) {
      case 1:
        return 1;
      case 2:
      case 3:
      case 7:
      case 8:
      case 9:
      case 10:
        return 2;
      case 4:
      case 5:
      case 6:
        return 4;
      default:
        return 0;
    }
  }
  static std::vector<std::string> OperandTypes(INDEX iOpcode) {
    std::vector<std::string> astrTypes;
    const char* strOperands = vmGetOpcodeOperands(iOpcode);
    std::string strWord;
    for (const char* pch = strOperands != nullptr ? strOperands : "";; pch++) {
      if (*pch == ' ' || *pch == 0) {
        if (strWord.size() > 2) astrTypes.push_back(strWord.substr(2));
        strWord.clear();
        if (*pch == 0) break;
      } else {
        strWord += *pch;
      }
    }
    return astrTypes;
  }

  void AppendRandomOperand(std::vector<UBYTE>& aub, INDEX iMode) {
    auto Put = [&](const void* p, size_t ct) {
      aub.insert(aub.end(), static_cast<const UBYTE*>(p), static_cast<const UBYTE*>(p) + ct);
    };
    const ULONG ulRandom = m_rnd();
    switch (iMode) {
      case VOM_STACK8: {
        const SBYTE sb = (ulRandom & 7) == 0 ? SBYTE(ulRandom >> 8) : SBYTE((ulRandom >> 8) % 64 - 16);
        Put(&sb, 1);
        break;
      }
      case VOM_STACK16:
      case VOM_STACKINDIRECT: {
        const SWORD sw = (ulRandom & 7) == 0 ? SWORD(ulRandom >> 8) : SWORD((ulRandom >> 8) % 200 - 64);
        Put(&sw, 2);
        break;
      }
      case VOM_CONSTANT: {
        const ULONG ul = (ulRandom & 15) == 0 ? ulRandom : ((ulRandom >> 4) % 14) * 4;
        Put(&ul, 4);
        break;
      }
      case VOM_EXTERN: {
        const ULONG ul = (ulRandom >> 4) % 3;
        Put(&ul, 4);
        break;
      }
      case VOM_STRING:
      case VOM_IDENT: {
        const SWORD sw = SWORD((ulRandom >> 4) % 5) - 1;
        Put(&sw, 2);
        break;
      }
      default:
        break;
    }
  }

  // A random instruction: an opcode (now and then a number without one), random modes for its
  // operands and random operand values, mostly near the valid ranges.
  void AppendRandomInstruction(std::vector<UBYTE>& aub) {
    INDEX iOpcode;
    do {
      iOpcode = (m_rnd() % 10) == 0 ? INDEX(m_rnd() % 300) : INDEX(m_rnd() % VM_OPCODE_COUNT);
    } while (IsPointerOpcode(iOpcode));
    std::vector<std::string> astrTypes = OperandTypes(iOpcode);
    if (vmGetOpcodeOperands(iOpcode) == nullptr) {
      astrTypes.assign(m_rnd() % 4, "L");
    }
    UWORD uwModes = 0;
    std::vector<INDEX> aiModes;
    for (size_t i = 0; i < astrTypes.size(); i++) {
      aiModes.push_back(RandomMode(astrTypes[i]));
      uwModes = UWORD(uwModes | (aiModes.back() << (4 * i)));
    }
    const UWORD uwOpcode = UWORD(iOpcode);
    aub.insert(aub.end(), reinterpret_cast<const UBYTE*>(&uwOpcode),
               reinterpret_cast<const UBYTE*>(&uwOpcode) + 2);
    aub.insert(aub.end(), reinterpret_cast<const UBYTE*>(&uwModes),
               reinterpret_cast<const UBYTE*>(&uwModes) + 2);
    // An operand without an address does not move the decoder on to the next mode: the
    // operands behind it take no bytes either.
    for (INDEX iMode : aiModes) {
      if (ModeBytes(iMode) == 0) {
        break;
      }
      AppendRandomOperand(aub, iMode);
    }
  }

  // What a run left: how it ended, its printed lines, the registers, the instructions counted
  // and the memory that code can write.
  struct COutcome {
    INDEX oc_iStop = VSR_NONE;
    std::vector<std::string> oc_astrLines;
    SLONG oc_slStackPointer = 0;
    SLONG oc_slBasePointer = 0;
    FLOAT oc_fInstructions = 0;
    std::vector<UBYTE> oc_aubMemory;
    BOOL oc_bCompareMemory = TRUE;
  };
  COutcome Outcome(CScriptCode& code, INDEX iStop, std::vector<std::string> astrLines) {
    COutcome oc;
    oc.oc_iStop = iStop;
    // The machine's run adds the script stack after its error report; the steps print none.
    for (size_t i = 0; i < astrLines.size(); i++) {
      if (astrLines[i].find("Script stack dump:") != std::string::npos) {
        astrLines.resize(i);
        break;
      }
    }
    while (!astrLines.empty() && astrLines.back().empty()) astrLines.pop_back();
    oc.oc_astrLines = astrLines;
    oc.oc_slStackPointer = vm_slStackPointer;
    oc.oc_slBasePointer = vm_slBasePointer;
    oc.oc_fInstructions = prf_pnGlobal.GetSubNode("VM Execute")->pn_fCounter;
    oc.oc_aubMemory.assign(vm_aubStackRAM.sa_Array, vm_aubStackRAM.sa_Array + VM_STACK_SIZE);
    oc.oc_aubMemory.insert(oc.oc_aubMemory.end(), code.scm_aubConstants.sa_Array,
                           code.scm_aubConstants.sa_Array + code.scm_aubConstants.Count());
    oc.oc_aubMemory.insert(oc.oc_aubMemory.end(), m_aubData, m_aubData + sizeof(m_aubData));
    return oc;
  }
  // The code run by single steps through the checking handlers and then by the machine's loop
  // from the same state; FALSE when the steps did not end within the limit.
  BOOL RunBothWays(CScriptCode& code, SLONG slStart, COutcome& ocSteps, COutcome& ocLoop) {
    const std::vector<UBYTE> aubConstants(code.scm_aubConstants.sa_Array,
                                          code.scm_aubConstants.sa_Array + code.scm_aubConstants.Count());
    // Both start from a machine at rest, with scratch cells that nothing wrote yet.
    auto Rest = [this]() {
      corResetForTests();
      vmGetVirtualMachine();
      conSetFatalErrorHook(&ThrowOnFatal);
      conCloseLog(2);
      dbg_bDumpStackOnError = FALSE;
      memset(m_aubData, 0, sizeof(m_aubData));
      prf_pnGlobal.GetSubNode("VM Execute")->pn_fCounter = 0;
    };
    Rest();
    INDEX iStop = VSR_NONE;
    // Strings made by the code live on the heap: their slots hold addresses that differ from
    // run to run, and so the memory is compared only when no instruction that ran made one.
    BOOL bStrings = FALSE;
    std::vector<std::string> astr = Capture([&]() {
      vm_bFatal = FALSE;
      vm_bHalt = FALSE;
      vm_bYield = FALSE;
      vm_slBasePointer = 64;
      vm_slStackPointer = 128;
      memset(vm_aubStackRAM.sa_Array, 0, VM_STACK_SIZE);
      cdc_pmodCurrentModule = &code;
      cdc_slCurrentAddress = slStart;
      for (INDEX i = 0; i < 3000 && iStop == VSR_NONE; i++) {
        if (vm_bHalt) {
          iStop = VSR_HALTED;
        } else if (vm_bYield) {
          iStop = VSR_YIELDED;
        } else if (cdc_slCurrentAddress >= code.scm_aubCode.Count()) {
          iStop = VSR_ENDED;
        } else {
          UWORD uwOpcode = 0;
          if (cdc_slCurrentAddress >= 0 && cdc_slCurrentAddress + 2 <= code.scm_aubCode.Count()) {
            memcpy(&uwOpcode, &code.scm_aubCode[cdc_slCurrentAddress], 2);
          }
          for (const std::string& strType : OperandTypes(uwOpcode)) {
            bStrings = bStrings || strType == "S" || strType == "SP";
          }
          try {
            vm_pvmInterpreter->ExecuteSingleStep_t();
          } catch (const CException& e) {
            conErrorF("%1\n", e.GetDescription());
            iStop = VSR_ERROR;
          }
        }
      }
    });
    if (iStop == VSR_NONE) {
      return FALSE;
    }
    ocSteps = Outcome(code, iStop, astr);
    ocSteps.oc_bCompareMemory = !bStrings;
    // The same start: registers, stack, constants and linked data as before the steps.
    memcpy(code.scm_aubConstants.sa_Array, aubConstants.data(), aubConstants.size());
    Rest();
    vm_slBasePointer = 64;
    vm_slStackPointer = 128;
    memset(vm_aubStackRAM.sa_Array, 0, VM_STACK_SIZE);
    cdc_pmodCurrentModule = &code;
    cdc_slCurrentAddress = slStart;
    astr = Capture([&]() { vm_pvmInterpreter->Execute_t(); });
    ocLoop = Outcome(code, vm_iStopReason, astr);
    return TRUE;
  }
  void ExpectSameOutcome(const COutcome& ocSteps, const COutcome& ocLoop, const std::string& strCase) {
    EXPECT_EQ(ocLoop.oc_iStop, ocSteps.oc_iStop) << strCase;
    EXPECT_EQ(ocLoop.oc_astrLines, ocSteps.oc_astrLines) << strCase;
    EXPECT_EQ(ocLoop.oc_slStackPointer, ocSteps.oc_slStackPointer)
        << strCase << (ocSteps.oc_astrLines.empty() ? "" : ocSteps.oc_astrLines.back());
    EXPECT_EQ(ocLoop.oc_slBasePointer, ocSteps.oc_slBasePointer) << strCase;
    EXPECT_EQ(ocLoop.oc_fInstructions, ocSteps.oc_fInstructions) << strCase;
    size_t iDiffer = 0;
    while (iDiffer < ocLoop.oc_aubMemory.size() && iDiffer < ocSteps.oc_aubMemory.size() &&
           ocLoop.oc_aubMemory[iDiffer] == ocSteps.oc_aubMemory[iDiffer]) {
      iDiffer++;
    }
    EXPECT_TRUE(!ocSteps.oc_bCompareMemory || ocLoop.oc_aubMemory == ocSteps.oc_aubMemory)
        << strCase << "\nfirst byte that differs: " << iDiffer;
  }

  // TRUE when the byte is part of an operand of the well-formed code from slStart that a
  // damaged value cannot turn into a forged pointer (not a pointer local or a member of 'this').
  static BOOL IsPlainOperandByte(const CScriptCode& code, SLONG slStart, INDEX iByte) {
    SLONG sl = slStart;
    while (sl + 4 <= code.scm_aubCode.Count()) {
      UWORD uwOpcode, uwModes;
      memcpy(&uwOpcode, &code.scm_aubCode[sl], 2);
      memcpy(&uwModes, &code.scm_aubCode[sl + 2], 2);
      sl += 4;
      for (size_t i = 0; i < OperandTypes(uwOpcode).size(); i++) {
        const INDEX iMode = (uwModes >> (4 * i)) & 15;
        const SLONG ct = ModeBytes(iMode);
        if (ct == 0) break;
        if (iByte >= sl && iByte < sl + ct) {
          return iMode != VOM_POINTERLOCAL && iMode != VOM_THISMEMBER && iMode != VOM_POINTERLOCAL16;
        }
        sl += ct;
      }
    }
    return FALSE;
  }

  std::mt19937 m_rnd{20240611u};
  std::unique_ptr<CDataInstance> m_pdiMix;
  std::unique_ptr<CDataInstance> m_pdiData;
  alignas(16) UBYTE m_aubData[16] = {};
};

// How the runs of one kind ended.
struct CTally {
  INDEX ct[6] = {};
  void Add(INDEX iStop) { ct[iStop]++; }
  INDEX Errors() const { return ct[VSR_ERROR]; }
};

TEST_F(DamagedBytecodeTest, RandomBytesEndInAScriptError) {
  CTally tally;
  for (INDEX iCase = 0; iCase < 3000; iCase++) {
    CAssembledCode code;
    Prepare(code);
    const INDEX ct = INDEX(m_rnd() % 97);
    for (INDEX i = 0; i < ct; i++) {
      code.scm_aubCode.Push() = UBYTE(m_rnd());
    }
    tally.Add(RunBounded(code, 4, 500));
  }
  // Almost every random opcode number has no handler; only an empty stream ends quietly.
  EXPECT_GT(tally.Errors(), 2700);
}

TEST_F(DamagedBytecodeTest, RandomInstructionStreamsEndInAScriptErrorOrRunTheirCourse) {
  CTally tally;
  for (INDEX iCase = 0; iCase < 6000; iCase++) {
    CAssembledCode code;
    Prepare(code);
    std::vector<UBYTE> aub;
    const INDEX ctInstructions = INDEX(1 + m_rnd() % 24);
    for (INDEX i = 0; i < ctInstructions; i++) {
      AppendRandomInstruction(aub);
    }
    if (m_rnd() % 4 == 0 && !aub.empty()) {
      aub.resize(aub.size() - 1 - m_rnd() % std::min<size_t>(aub.size(), 6));  // cut the last one
    }
    if (!aub.empty()) {
      memcpy(code.scm_aubCode.Push(INDEX(aub.size())), aub.data(), aub.size());
    }
    tally.Add(RunBounded(code, 4, 2000));
  }
  EXPECT_GT(tally.Errors(), 3000);
  // The machine stays usable: a valid program still runs.
  EXPECT_EQ(Eval<SLONG>("OP_ADD_L [bp+RESULT-4], #40, #2"), 42);
}

TEST_F(DamagedBytecodeTest, TruncatedAndAlteredProgramsNeverCrash) {
  const char* astrPrograms[] = {
      // recursion through module functions
      "fact: OP_CALL_ENTER #8, #0\n OP_CMP_LE_LS [bp+0], [bp+RESULT-8], #1\n OP_BRA_EQ [bp+0], @base\n"
      " OP_SUB_L [bp+4], [bp+RESULT-8], #1\n OP_PUSH_L [bp+4]\n OP_PUSH_L #0\n OP_CALL [bp+0], #2\n"
      " OP_POP_L [bp+4]\n OP_CALL_EXIT #4\n OP_MUL_L [bp+RESULT-4], [bp+RESULT-8], [bp+4]\n OP_RET\n"
      "base: OP_MOV_L2L [bp+RESULT-4], #1\n OP_RET\n",
      // a loop with a native call and block moves
      "loop: OP_CALL_ENTER #32, #0\n OP_MOV_L2L [bp+0], #20\n"
      "again: OP_PUSH_L [bp+0]\n OP_PUSH_F #2.5\n OP_PUSH_L #0\n OP_CALL_EXTERN [bp+8], #0\n"
      " OP_POP_L [bp+4]\n OP_CALL_EXIT #8\n OP_MOVN [bp+12], [bp+0], #8\n OP_STOSB [bp+16], #4, #2, #7\n"
      " OP_ADD_L ext[1], ext[1], [bp+4]\n OP_PRINT_L [bp+4], #6\n OP_DEC_L [bp+0], #1\n OP_BRA_EQ [bp+0], "
      "@again\n"
      " OP_RET\n",
      // strings and identifiers from the tables
      "text: OP_CALL_ENTER #16, #0\n OP_ADD_S \"alpha\", \"alpha\", \"\"\n OP_MOV_L2S \"\", #5\n"
      " OP_CMP_LT_S [bp+0], \"alpha\", \"\"\n OP_MOV_L2L [bp+4], 'one'\n OP_MOV_S2ID [bp+4], \"alpha\"\n"
      " OP_PRINT_ID [bp+4], #6\n OP_PRINT_S \"alpha\", #6\n OP_RET\n",
  };
  CTally tally;
  for (const char* strProgram : astrPrograms) {
    const std::string strLabel = std::string(strProgram).substr(0, std::string(strProgram).find(':'));
    // The program as written; module function 2 is its entry.
    auto Build = [&](CAssembledCode& code) {
      Prepare(code);
      vmAssemble_t(code, strProgram);
      code.AddFunction("Self", code.GetLabel(strLabel.c_str()));
    };
    CAssembledCode codeValid;
    Build(codeValid);
    const INDEX ctBytes = codeValid.scm_aubCode.Count();
    const SLONG slStart = codeValid.GetLabel(strLabel.c_str());
    INDEX iValidStop = VSR_NONE;
    const std::vector<std::string> astrValid =
        Capture([&]() { iValidStop = RunBounded(codeValid, slStart, 100000); });
    EXPECT_EQ(iValidStop, VSR_HALTED) << strLabel << ": " << (astrValid.empty() ? "" : astrValid.back());
    // Every truncation.
    for (INDEX ctKeep = 4; ctKeep < ctBytes; ctKeep++) {
      CAssembledCode code;
      Build(code);
      code.scm_aubCode.PopUntil(ctKeep - 1);
      tally.Add(RunBounded(code, slStart, 5000));
    }
    // The instructions with their operands, so that changes keep every instruction in place.
    struct CInstruction {
      SLONG in_slAddress;
      std::vector<std::string> in_astrTypes;
      std::vector<SLONG> in_aslOperands;  // addresses of the operand bytes
    };
    std::vector<CInstruction> ain;
    for (SLONG sl = slStart; sl + 4 <= ctBytes;) {
      CInstruction in;
      in.in_slAddress = sl;
      UWORD uwOpcode, uwModes;
      memcpy(&uwOpcode, &codeValid.scm_aubCode[sl], 2);
      memcpy(&uwModes, &codeValid.scm_aubCode[sl + 2], 2);
      in.in_astrTypes = OperandTypes(uwOpcode);
      sl += 4;
      for (size_t i = 0; i < in.in_astrTypes.size(); i++) {
        in.in_aslOperands.push_back(sl);
        sl += ModeBytes((uwModes >> (4 * i)) & 15);
      }
      ain.push_back(in);
    }
    for (INDEX iCase = 0; iCase < 1500; iCase++) {
      CAssembledCode code;
      Build(code);
      for (INDEX iChange = 0; iChange < 3; iChange++) {
        const CInstruction& in = ain[m_rnd() % ain.size()];
        if (in.in_astrTypes.empty()) {
          continue;
        }
        const size_t iOperand = m_rnd() % in.in_astrTypes.size();
        UWORD uwModes;
        memcpy(&uwModes, &code.scm_aubCode[in.in_slAddress + 2], 2);
        const INDEX iMode = (uwModes >> (4 * iOperand)) & 15;
        if (m_rnd() % 2 == 0) {
          // Another mode the operand's type allows, of the same size.
          std::vector<INDEX> aiChoices;
          for (INDEX iNew : ModesFor(in.in_astrTypes[iOperand])) {
            if (ModeBytes(iNew) == ModeBytes(iMode)) aiChoices.push_back(iNew);
          }
          if (aiChoices.empty()) continue;
          const INDEX iNew = aiChoices[m_rnd() % aiChoices.size()];
          uwModes = UWORD((uwModes & ~(0xF << (4 * iOperand))) | (iNew << (4 * iOperand)));
          memcpy(&code.scm_aubCode[in.in_slAddress + 2], &uwModes, 2);
        } else if (ModeBytes(iMode) > 0) {
          // Another value of the operand.
          code.scm_aubCode[in.in_aslOperands[iOperand] + SLONG(m_rnd() % ModeBytes(iMode))] = UBYTE(m_rnd());
        }
      }
      tally.Add(RunBounded(code, slStart, 5000));
    }
  }
  EXPECT_GT(tally.Errors(), 0);
}

}  // namespace

namespace {

// The machine runs code through its pre-decoded translation; single steps go through the
// checking handlers. Both must do the same on any code: the same stop, the same reports and
// errors at the same addresses, the same registers, memory and instruction count.
TEST_F(DamagedBytecodeTest, TheMachinesLoopAndSingleStepsDoTheSameOnDamagedCode) {
  // The opcodes the loop runs through forms of its own, and some others between them.
  const INDEX aiOpcodes[] = {
      OP_ADD_L,      OP_SUB_L,     OP_MUL_L,       OP_DIV_LS,      OP_MOD_L,       OP_BIT_AND_L,
      OP_CMP_LT_LS,  OP_CMP_GE_L,  OP_CMP_LT_F,    OP_CMP_EQ_D,    OP_BRA_EQ,      OP_BRA_NE,
      OP_JUMP,       OP_PUSH_L,    OP_PUSH_D,      OP_POP_L,       OP_POP_D,       OP_CALL_EXIT,
      OP_MOV_L2L,    OP_MOV_D2D,   OP_MOV_LS2F,    OP_INC_L,       OP_DEC_LS,      OP_CALL,
      OP_CALL_ENTER, OP_RET,       OP_ARRAY_CHECK, OP_LADDR,       OP_CALL_EXTERN, OP_ADD_F,
      OP_NEG_D,      OP_LOG_NOT_L, OP_PRINT_L,     OP_STATE_ENTER, OP_MOVN,        OP_END};
  INDEX ctCompared = 0;
  CTally tally;
  for (INDEX iCase = 0; iCase < 4000; iCase++) {
    CAssembledCode code;
    Prepare(code);
    std::vector<UBYTE> aub;
    const INDEX ctInstructions = INDEX(2 + m_rnd() % 24);
    for (INDEX i = 0; i < ctInstructions; i++) {
      const size_t iStart = aub.size();
      AppendRandomInstruction(aub);
      if (m_rnd() % 4 != 0) {
        // Mostly the loop's own opcodes, so that pairs of them follow each other.
        const UWORD uwOpcode = UWORD(aiOpcodes[m_rnd() % (sizeof(aiOpcodes) / sizeof(aiOpcodes[0]))]);
        aub.resize(iStart);
        std::vector<std::string> astrTypes = OperandTypes(uwOpcode);
        UWORD uwModes = 0;
        std::vector<INDEX> aiModes;
        for (size_t iOperand = 0; iOperand < astrTypes.size(); iOperand++) {
          aiModes.push_back(RandomMode(astrTypes[iOperand]));
          uwModes = UWORD(uwModes | (aiModes.back() << (4 * iOperand)));
        }
        aub.insert(aub.end(), reinterpret_cast<const UBYTE*>(&uwOpcode),
                   reinterpret_cast<const UBYTE*>(&uwOpcode) + 2);
        aub.insert(aub.end(), reinterpret_cast<const UBYTE*>(&uwModes),
                   reinterpret_cast<const UBYTE*>(&uwModes) + 2);
        for (INDEX iMode : aiModes) {
          if (ModeBytes(iMode) == 0) break;
          AppendRandomOperand(aub, iMode);
        }
      }
    }
    memcpy(code.scm_aubCode.Push(INDEX(aub.size())), aub.data(), aub.size());
    COutcome ocSteps, ocLoop;
    if (RunBothWays(code, 4, ocSteps, ocLoop)) {
      ExpectSameOutcome(ocSteps, ocLoop,
                        "case " + std::to_string(iCase) + "\n" + vmDisassemble(code).c_str());
      tally.Add(ocSteps.oc_iStop);
      ctCompared++;
    }
    if (HasFailure()) break;
  }
  // Most cases end within the steps; many by an error, many by running their course.
  EXPECT_GT(ctCompared, 3000);
  EXPECT_GT(tally.Errors(), 1000);
  EXPECT_GT(tally.ct[VSR_HALTED] + tally.ct[VSR_ENDED], 200);
}

// Valid programs with loops, calls, recursion and a native call, then damaged copies of them.
TEST_F(DamagedBytecodeTest, TheMachinesLoopAndSingleStepsDoTheSameOnAlteredPrograms) {
  const char* astrPrograms[] = {
      "fact: OP_CALL_ENTER #8, #0\n OP_CMP_LE_LS [bp+0], [bp+RESULT-8], #1\n OP_BRA_EQ [bp+0], @base\n"
      " OP_SUB_L [bp+4], [bp+RESULT-8], #1\n OP_PUSH_L [bp+4]\n OP_PUSH_L #0\n OP_CALL [bp+0], #2\n"
      " OP_POP_L [bp+4]\n OP_CALL_EXIT #4\n OP_MUL_L [bp+RESULT-4], [bp+RESULT-8], [bp+4]\n OP_RET\n"
      "base: OP_MOV_L2L [bp+RESULT-4], #1\n OP_RET\n",
      "loop: OP_CALL_ENTER #32, #0\n OP_MOV_L2L [bp+0], #20\n OP_MOV_L2L [bp+8], #0\n"
      "again: OP_CMP_LT_LS [bp+4], [bp+8], [bp+0]\n OP_BRA_NE [bp+4], @done\n"
      " OP_PUSH_L [bp+8]\n OP_PUSH_F #2.5\n OP_PUSH_L #0\n OP_CALL_EXTERN [bp+8], #0\n"
      " OP_POP_L [bp+12]\n OP_CALL_EXIT #8\n OP_ADD_L ext[1], ext[1], [bp+12]\n OP_BIT_AND_L [bp+16], "
      "[bp+8], #7\n"
      " OP_ADD_L [bp+20], [bp+20], [bp+16]\n OP_ADD_L [bp+8], [bp+8], #1\n OP_JUMP @again\n"
      "done: OP_PRINT_L [bp+20], #6\n OP_RET\n",
      "sum: OP_CALL_ENTER #64, #0\n OP_MOV_L2L [bp+40], #0\n"
      "fill: OP_ARRAY_CHECK #8, [bp+40], [bp+44]\n OP_LADDR [bp+48], [bp+0]\n"
      " OP_ARRAY [bp+56], [bp+40], #4, [bp+48]\n OP_MOV_L2L *[bp+56]:32, [bp+40]\n"
      " OP_INC_L [bp+40], #1\n OP_CMP_LT_L [bp+44], [bp+40], #8\n OP_BRA_EQ [bp+44], @fill\n"
      " OP_PRINT_L [bp+12], #6\n OP_RET\n",
      "steps: OP_CALL_ENTER #16, #0\n OP_MOV_L2L [bp+0], #0\n"
      "next: OP_CMP_LT_LS [bp+4], [bp+0], #50\n OP_BRA_NE [bp+4], @over\n"
      " OP_BIT_XOR_L [bp+8], [bp+8], [bp+0]\n OP_ADD_L [bp+0], [bp+0], #3\n OP_JUMP @next\n"
      "over: OP_PRINT_L [bp+8], #6\n OP_RET\n",
  };
  INDEX ctCompared = 0;
  for (const char* strProgram : astrPrograms) {
    const std::string strLabel = std::string(strProgram).substr(0, std::string(strProgram).find(':'));
    auto Build = [&](CAssembledCode& code) {
      Prepare(code);
      vmAssemble_t(code, strProgram);
      code.AddFunction("Self", code.GetLabel(strLabel.c_str()));
    };
    {
      CAssembledCode code;
      Build(code);
      COutcome ocSteps, ocLoop;
      ASSERT_TRUE(RunBothWays(code, code.GetLabel(strLabel.c_str()), ocSteps, ocLoop)) << strLabel;
      EXPECT_EQ(ocSteps.oc_iStop, VSR_HALTED) << strLabel;
      ExpectSameOutcome(ocSteps, ocLoop, strLabel);
    }
    // The array program dereferences the element pointers it makes: damaged, they are forged.
    const INDEX ctCases = strLabel == "sum" ? 0 : 1500;
    for (INDEX iCase = 0; iCase < ctCases; iCase++) {
      CAssembledCode code;
      Build(code);
      const SLONG slStart = code.GetLabel(strLabel.c_str());
      // A few random bytes of the program's operands changed (other opcodes or modes could forge
      // pointers, which no machine could check).
      for (INDEX iChange = 0; iChange < 2; iChange++) {
        INDEX iByte;
        do {
          iByte = slStart + INDEX(m_rnd() % ULONG(code.scm_aubCode.Count() - slStart));
        } while (!IsPlainOperandByte(code, slStart, iByte));
        code.scm_aubCode[iByte] = UBYTE(m_rnd());
      }
      COutcome ocSteps, ocLoop;
      if (RunBothWays(code, slStart, ocSteps, ocLoop)) {
        ExpectSameOutcome(ocSteps, ocLoop,
                          strLabel + " case " + std::to_string(iCase) + "\n" + vmDisassemble(code).c_str());
        ctCompared++;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(ctCompared, 1000);
}

}  // namespace
