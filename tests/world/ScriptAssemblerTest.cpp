// Tests of the assembler and disassembler: operand forms, round trips, damaged code and the
// errors of text it cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "VMTestSupport.h"
#include "tests/support/ScriptAssembler.h"
#include "world/machine/Opcodes.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

// Turns short pieces of script machine text into code with vmAssemble_t, then checks it by
// disassembling it again or by reading its code and constant bytes directly. Assembling appends to
// what the code object already holds, and the tests rely on that to place an instruction behind a
// known first one. The expected addresses rest on instruction sizes: 4 bytes without operands, 8
// with one. A constant operand does not hold the value but its byte offset in the constant pool.
class ScriptAssemblerTest : public CVMFixture {};

std::string Disassembled(const CScriptCode& code) { return vmDisassemble(code).c_str(); }

// An empty strCanonical marks the case whose expected text depends on the frame layout constants
// and is built in the loop.
struct CFormCase {
  const char* strWritten;
  const char* strCanonical;
};

TEST_F(ScriptAssemblerTest, OperandFormsReadBackAsCanonicalText) {
  // The canonical text may differ from what was written: hex becomes decimal, a whole float gains
  // ".0", and a double gets enough digits to read back exactly. pool[0] comes back as #0 because
  // the instruction put before each case stores a zero there. mode(13) comes back as mode(0), so
  // that text does not keep the mode it was given.
  const CFormCase acases[] = {
      {"OP_MOV_L2L [bp+4], [bp-8]", "OP_MOV_L2L [bp+4], [bp-8]"},
      {"OP_MOV_L2L [bp], [bp+4]:16", "OP_MOV_L2L [bp+0], [bp+4]:16"},
      {"OP_MOV_L2L [bp+200], [[bp+12]]", "OP_MOV_L2L [bp+200], [[bp+12]]"},
      {"OP_MOV_L2L *[bp+8], *[bp-8]:32", "OP_MOV_L2L *[bp+8], *[bp-8]:32"},
      {"OP_MOV_L2L [this+12], #0x10", "OP_MOV_L2L [this+12], #16"},
      {"OP_MOV_LS2D [bp+0], #-5", "OP_MOV_LS2D [bp+0], #-5"},
      {"OP_MOV_F2F [bp+0], #1.5", "OP_MOV_F2F [bp+0], #1.5"},
      {"OP_MOV_F2F [bp+0], #2", "OP_MOV_F2F [bp+0], #2.0"},
      {"OP_MOV_D2D [bp+0], #0.1", "OP_MOV_D2D [bp+0], #0.10000000000000001"},
      {"OP_MOV_D2D [bp+0], #-inf", "OP_MOV_D2D [bp+0], #-inf"},
      {"OP_MOV_W2W [bp+0], #65535", "OP_MOV_W2W [bp+0], #65535"},
      {"OP_MOV_BS2L [bp+0], #-128", "OP_MOV_BS2L [bp+0], #-128"},
      {"OP_PRINT_S \"a \\\"b\\\"\\n\", #1", "OP_PRINT_S \"a \\\"b\\\"\\n\", #1"},
      {"OP_PRINT_ID 'name', #1", "OP_PRINT_ID 'name', #1"},
      {"OP_MOV_L2L [bp+0], pool[0]", "OP_MOV_L2L [bp+0], #0"},
      {"OP_MOVN [bp+0], [bp+8], #8", "OP_MOVN [bp+0], [bp+8], #8"},
      {"OP_PUSH_N pool[4], #4", "OP_PUSH_N pool[4], #4"},
      {"OP_MOV_L2L mode(0), mode(13)", "OP_MOV_L2L mode(0), mode(0)"},
      {"OP_MOV_L2L [bp+RESULT-4], [bp+THIS+P]", ""},
  };
  for (const CFormCase& c : acases) {
    SCOPED_TRACE(c.strWritten);
    CAssembledCode code;
    vmAssemble_t(code, (std::string("OP_PUSH_L #0\n") + c.strWritten).c_str());
    // OP_PUSH_L #0 takes a 4-byte instruction word and a 4-byte operand, so the case under test
    // starts at 8 and disassembly begins there.
    const SLONG slSecond = 4 + 4;
    std::string strExpected = c.strCanonical;
    if (strExpected.empty()) {
      strExpected = "OP_MOV_L2L [bp" + std::to_string(VM_FRAME_RESULT_END - 4) + "], [bp" +
                    std::to_string(VM_FRAME_THIS + VM_POINTER_SIZE) + "]";
    }
    EXPECT_EQ(std::string(vmDisassemble(code, slSecond).c_str()), "    " + strExpected + "\n");
  }
}

TEST_F(ScriptAssemblerTest, ProgramRoundTripsThroughTheDisassembler) {
  SLONG slData = 0;
  CDataInstance diData("vmAsmRoundTrip", &slData, CTypeID(), 0);
  const char* strProgram =
      "    OP_END\n"
      ".function Main\n"
      "main:\n"
      "    OP_CALL_ENTER #16, #0\n"
      "    OP_MOV_L2L [bp+0], #10\n"
      "loop:\n"
      "    OP_DEC_L [bp+0], #1\n"
      "    OP_PRINT_L [bp+0], #1\n"
      "    OP_BRA_NE [bp+0], @done\n"
      "    OP_JUMP @loop\n"
      "done:\n"
      "    OP_PRINT_S \"tab\\there\", #1\n"
      "    OP_MOV_D2D [bp+4], #3.25\n"
      "    OP_ADD_L ext[0], ext[0], #1\n"
      "    OP_PRINT_ID 'Done', #0\n"
      "    OP_RET\n"
      "    .raw 0xFC 0x00 0x00 0x00\n";
  CAssembledCode code;
  // ext[0] in the program means the first instance link, so both code objects get the same link
  // before their text is assembled.
  code.AddInstanceLink(&diData);
  vmAssemble_t(code, strProgram);
  // The OP_END in front takes 4 bytes, which puts both the function and its label at 4.
  EXPECT_EQ(code.GetFunction("Main"), 4);
  EXPECT_EQ(code.GetLabel("main"), 4);
  const std::string strText = Disassembled(code);
  EXPECT_NE(strText.find(".function Main\n"), std::string::npos);
  EXPECT_NE(strText.find("    OP_BRA_NE [bp+0], @L"), std::string::npos) << strText;
  EXPECT_NE(strText.find("    .raw 0xFC 0x00 0x00 0x00\n"), std::string::npos);

  CAssembledCode codeAgain;
  codeAgain.AddInstanceLink(&diData);
  // The second pass starts from the disassembly, not from strProgram, because label names are not
  // kept: "done" comes back as a generated name starting with L.
  vmAssemble_t(codeAgain, strText.c_str());
  EXPECT_EQ(Disassembled(codeAgain), strText);
  // The counts must match before memcmp, which would otherwise read past the shorter array.
  ASSERT_EQ(codeAgain.scm_aubCode.Count(), code.scm_aubCode.Count());
  EXPECT_EQ(
      memcmp(codeAgain.scm_aubCode.sa_Array, code.scm_aubCode.sa_Array, size_t(code.scm_aubCode.Count())), 0);
}

TEST_F(ScriptAssemblerTest, BranchOffsetsAreRelativeToTheNextInstruction) {
  CAssembledCode code;
  vmAssemble_t(code,
               "top: OP_JUMP @next\n"
               "next: OP_JUMP @top\n"
               "     OP_PUSH_L &next\n");
  SLONG sl;
  memcpy(&sl, &code.scm_aubConstants[0], 4);
  EXPECT_EQ(sl, 0);  // "next" follows the first jump directly
  ULONG ul;
  // The second jump starts at 8 and its operand follows the instruction word; the operand is an
  // offset into the constants, where the distance is stored.
  memcpy(&ul, &code.scm_aubCode[8 + 4], 4);
  memcpy(&sl, &code.scm_aubConstants[ul], 4);
  // The second jump ends at 16 and "top" is at 0, so the distance is 0 - 16.
  EXPECT_EQ(sl, -16);
  memcpy(&ul, &code.scm_aubCode[16 + 4], 4);
  memcpy(&sl, &code.scm_aubConstants[ul], 4);
  // &next yields the label's address itself, 8, not a distance.
  EXPECT_EQ(sl, 8);
}

TEST_F(ScriptAssemblerTest, DamagedCodeDisassemblesAsRawBytes) {
  CAssembledCode code;
  vmAssemble_t(code, "OP_MOV_L2L [bp+0], #5\n.raw 0x10 0x27 0x00 0x00\nOP_PUSH_L #1");
  // PopUntil keeps the element at the given index, so Count() - 4 removes three bytes. The last
  // instruction had 8, and the remaining 5 come out as one .raw line.
  code.scm_aubCode.PopUntil(code.scm_aubCode.Count() - 4);  // three bytes cut off
  EXPECT_EQ(Disassembled(code),
            "    OP_MOV_L2L [bp+0], #5\n"
            "    .raw 0x10 0x27 0x00 0x00\n"
            "    .raw 0xC4 0x00 0x04 0x00 0x04\n");
}

struct CErrorCase {
  const char* strSource;
  const char* strExpected;
};

// The valid OP_PUSH_L #7 ahead of each bad line would add code and a constant if assembly were
// applied piecemeal. Finding only the 4 bytes of the earlier OP_END and an empty pool shows that a
// failed call adds nothing.
TEST_F(ScriptAssemblerTest, UnreadableTextIsRejectedAndLeavesTheCodeUnchanged) {
  const CErrorCase acases[] = {
      {"OP_NOPE", "unknown opcode \"OP_NOPE\""},
      {"OP_ADD_L [bp+0], [bp+4]", "OP_ADD_L takes 3 operands"},
      {"OP_RET #1", "OP_RET takes 0 operands"},
      {"OP_PUSH_L [sp+4]", "expected \"bp\""},
      {"OP_PUSH_L {4}", "bad operand"},
      {"OP_JUMP @nowhere", "unknown label \"nowhere\""},
      {"a: OP_END\na: OP_END", "label \"a\" defined twice"},
      {"OP_PUSH_L #1.5", "floating-point constant for an integer operand"},
      {"OP_PUSH_W #70000", "constant out of range for a W operand"},
      {"OP_PRINT_S \"open, #1", "unterminated quote"},
      {"OP_PUSH_L [bp+40000]", "out of range"},
      {".extern vmNoSuchInstance", "no registered instance"},
      {"OP_PUSH_L ext:vmNoSuchInstance", "no instance link"},
      {"OP_PUSH_L mode(4)", "mode() takes 0 or 11..15"},
      {"OP_PUSH_L [bp+FOO]", "unknown name \"FOO\""},
  };
  for (const CErrorCase& c : acases) {
    SCOPED_TRACE(c.strSource);
    CAssembledCode code;
    vmAssemble_t(code, "OP_END");
    // Stays empty if nothing is thrown, so the searches below fail in that case too.
    std::string strError;
    try {
      vmAssemble_t(code, (std::string("OP_PUSH_L #7\n") + c.strSource).c_str());
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    EXPECT_NE(strError.find("Assembly error in line "), std::string::npos) << strError;
    EXPECT_NE(strError.find(c.strExpected), std::string::npos) << strError;
    EXPECT_EQ(code.scm_aubCode.Count(), 4);
    EXPECT_EQ(code.scm_aubConstants.Count(), 0);
  }
}

TEST_F(ScriptAssemblerTest, ExternNamesTheRegisteredInstance) {
  // Static, so that the address handed to the declaration outlives the test, and a repeated run in
  // the same process declares the setting only once.
  static SLONG _slValue = 0;
  static CDataInstance* _pdi = nullptr;
  if (_pdi == nullptr) {
    _pdi = mdDeclareSetting("vmAsmExternTest", &_slValue, "SLONG", 0, "");
  }
  ASSERT_NE(_pdi, nullptr);
  CAssembledCode code;
  // .extern adds the instance link that ext: then looks up by name; the disassembler writes the
  // link's index instead.
  vmAssemble_t(code, ".extern vmAsmExternTest\nOP_PUSH_L ext:vmAsmExternTest");
  ASSERT_EQ(code.scm_amleInstanceLinks.Count(), 1);
  EXPECT_EQ(code.scm_amleInstanceLinks[0].GetInstance(), _pdi);
  EXPECT_EQ(Disassembled(code), "    OP_PUSH_L ext[0]\n");
}

}  // namespace
