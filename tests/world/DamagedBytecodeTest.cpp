// Damaged bytecode: random bytes, random instruction streams and damaged copies of valid
// programs run to a script error (or an ordinary end), never to a crash or a corruption.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "VMTestSupport.h"
#include "world/NativeCall.h"
#include "world/Opcodes.h"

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
