// Tests of the instruction emitter and decoder: operand modes and their sizes, re-emission,
// descriptors, the address each mode produces, invalid addresses and operands outside the
// machine's sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "VMTestSupport.h"
#include "world/machine/Bytecode.h"
#include "world/machine/Opcodes.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

// The fixture points the emitter's global module and write address at an empty code object of its
// own, so each test's first instruction starts at address 0.
class BytecodeTest : public CVMFixture {
 protected:
  void SetUp() override {
    CVMFixture::SetUp();
    cdc_pmodCurrentModule = &m_code;
    cdc_slCurrentAddress = 0;
  }
  // An instruction begins with a two-byte opcode and a two-byte mode word, so operands start at
  // byte 4. memcpy is used because the code is a plain byte array.
  UWORD ModeWord(SLONG slInstruction) const {
    UWORD uw;
    memcpy(&uw, &m_code.scm_aubCode[slInstruction + 2], 2);
    return uw;
  }
  CScriptCode m_code;
};

struct CStackOperandCase {
  SWORD swOffset;
  BOOL bForce16;
  BOOL bIndirect;
  INDEX iMode;
  SLONG ctBytes;
};

// The cases sit on both sides of the signed-byte limits: -128 and 127 still fit mode 1 with one
// byte, while -129 and 128 need mode 2 with two. Forcing 16 bits widens even offset 0, and
// indirection takes mode 3 with two bytes whatever the range or the force flag.
TEST_F(BytecodeTest, StackOperandModeFollowsOffsetRangeAndFlags) {
  const CStackOperandCase acases[] = {
      {-128, FALSE, FALSE, 1, 1}, {127, FALSE, FALSE, 1, 1}, {-129, FALSE, FALSE, 2, 2},
      {128, FALSE, FALSE, 2, 2},  {0, TRUE, FALSE, 2, 2},    {5, FALSE, TRUE, 3, 2},
      {-300, TRUE, TRUE, 3, 2},
  };
  for (const CStackOperandCase& c : acases) {
    // Used size and write address are separate state, so both go back to zero. Otherwise the count
    // would include the bytes of earlier cases.
    m_code.scm_aubCode.PopAll();
    cdc_slCurrentAddress = 0;
    cdcEmitOpcode(OP_PUSH_L, 0);
    cdcEmitStackOperand(c.swOffset, c.bForce16, c.bIndirect);
    SCOPED_TRACE(c.swOffset);
    // The first operand's mode is in the low four bits of the mode word.
    EXPECT_EQ(ModeWord(0) & 0xF, c.iMode);
    EXPECT_EQ(m_code.scm_aubCode.Count(), 4 + c.ctBytes);
    EXPECT_EQ(cdc_slCurrentAddress, 4 + c.ctBytes);
    if (c.ctBytes == 1) {
      EXPECT_EQ(SBYTE(m_code.scm_aubCode[4]), c.swOffset);
    } else {
      SWORD sw;
      memcpy(&sw, &m_code.scm_aubCode[4], 2);
      EXPECT_EQ(sw, c.swOffset);
    }
  }
}

TEST_F(BytecodeTest, ReemissionRewritesHeaderAndOperandsOnly) {
  // A branch whose target comes later: room first, the instruction behind it, then back.
  cdcEmitOpcode(OP_JUMP, 4);
  // The header's 4 bytes plus the 4 reserved for the target put the next instruction at 8.
  EXPECT_EQ(cdc_slCurrentAddress, 8);
  cdcEmitOpcode(OP_END, 0);
  const SLONG slEnd = cdc_slCurrentAddress;
  EXPECT_EQ(slEnd, 12);

  cdc_slCurrentAddress = 0;
  cdcEmitOpcode(OP_JUMP, 0);
  const ULONG ulOffset = 0x1234;
  cdcEmitInlineOperand(&ulOffset, 4);
  EXPECT_EQ(cdc_slCurrentAddress, 8);
  // The rewrite leaves the address at 8, on top of OP_END, so it has to be moved back to the end
  // before anything more is emitted.
  cdc_slCurrentAddress = slEnd;

  UWORD uwOpcode;
  memcpy(&uwOpcode, &m_code.scm_aubCode[0], 2);
  EXPECT_EQ(uwOpcode, OP_JUMP);
  EXPECT_EQ(ModeWord(0), VOM_CONSTANT);
  ULONG ul;
  memcpy(&ul, &m_code.scm_aubCode[4], 4);
  EXPECT_EQ(ul, 0x1234u);
  memcpy(&uwOpcode, &m_code.scm_aubCode[8], 2);
  EXPECT_EQ(uwOpcode, OP_END);
  EXPECT_EQ(ModeWord(8), 0);
  // Every emission reserves: the used size passes the end of the last instruction.
  EXPECT_EQ(m_code.scm_aubCode.Count(), 20);
}

TEST_F(BytecodeTest, CodeAllocationGrowsInSteps) {
  m_code.scm_aubCode.Clear();
  m_code.scm_aubCode.SetAllocationStep(1024);
  cdcEmitOpcode(OP_END, 0);
  EXPECT_EQ(m_code.scm_aubCode.GetAllocatedCount(), 1024);
  cdcEmitOpcode(OP_END, 1030);
  // The first header used 4 bytes. The second header and its 1030 reserved bytes make 1038, which
  // passes 1024 and so takes a second step.
  EXPECT_EQ(m_code.scm_aubCode.Count(), 1038);
  EXPECT_EQ(m_code.scm_aubCode.GetAllocatedCount(), 2048);
}

TEST_F(BytecodeTest, OperandSizeMatchesTheBytesEachDescriptorEmits) {
  // Each entry starts with its kind and value. Kind 13 emits no operand and comes last on purpose:
  // the mode table below has one entry fewer and is matched to this one by index.
  const CCodeOperandDescriptor acod[] = {
      {1, -20, nullptr},   {2, -128, nullptr},           {3, 127, nullptr},
      {4, 128, nullptr},   {4, -129, nullptr},           {5, 16, nullptr},
      {6, 8, md_pdtSLONG}, {7, 12, md_pdtFLOAT},         {8, 0, nullptr},
      {9, 24, nullptr},    {10, VM_FRAME_THIS, nullptr}, {11, 3, nullptr},
      {12, 2, nullptr},    {14, VM_FRAME_THIS, nullptr}, {13, 0, nullptr},
  };
  const INDEX ct = INDEX(sizeof(acod) / sizeof(acod[0]));
  cdcSetOperandDescriptors(acod, ct);
  for (INDEX i = 0; i < ct; i++) {
    SCOPED_TRACE(acod[i].cod_slKind);
    m_code.scm_aubCode.PopAll();
    cdc_slCurrentAddress = 0;
    cdcEmitOpcode(OP_PUSH_L, 0);
    const BOOL bEmitted = cdcEmitOperand(i);
    EXPECT_EQ(bEmitted, acod[i].cod_slKind != 13);
    // The size query has to agree with the bytes really written, so the header's 4 are taken off.
    // This is checked for kind 13 too, where emission returns FALSE.
    EXPECT_EQ(cdc_slCurrentAddress - 4, cdcGetOperandSize(i));
  }
  // The modes the kinds map to.
  const INDEX aiModes[] = {5, 1, 1, 2, 2, 3, 4, 4, 6, 7, 8, 9, 10, 8};
  for (INDEX i = 0; i < INDEX(sizeof(aiModes) / sizeof(aiModes[0])); i++) {
    m_code.scm_aubCode.PopAll();
    cdc_slCurrentAddress = 0;
    cdcEmitOpcode(OP_PUSH_L, 0);
    cdcEmitOperand(i);
    EXPECT_EQ(ModeWord(0) & 0xF, aiModes[i]) << "kind " << acod[i].cod_slKind;
  }
  // The descriptor table is shared emitter state and acod is local to this test, so it is detached
  // before the array goes out of scope.
  cdcSetOperandDescriptors(nullptr, 0);
}

TEST_F(BytecodeTest, BadDescriptorIsAGuardBreachAndEmitsNothing) {
  const CCodeOperandDescriptor acod[] = {{2, 4, nullptr}};
  cdcSetOperandDescriptors(acod, 1);
  cdcEmitOpcode(OP_PUSH_L, 0);
  const INDEX ctBreaches = corGetGuardBreachCount();
  // With one descriptor, index 1 is the first past the end and -1 the last before the start. The
  // address staying at 4 shows that only the header was written.
  EXPECT_FALSE(cdcEmitOperand(1));
  EXPECT_FALSE(cdcEmitOperand(-1));
  EXPECT_EQ(cdcGetOperandSize(7), 0);
  EXPECT_GT(corGetGuardBreachCount(), ctBreaches);
  EXPECT_EQ(cdc_slCurrentAddress, 4);
  cdcSetOperandDescriptors(nullptr, 0);
}

TEST_F(BytecodeTest, LinkedInstanceOperandMarksTheInstanceUsed) {
  // Overriding the hook records which instances the emitter reports as used, so the test can
  // compare the pointer itself.
  struct CMarkingCode : CScriptCode {
    void MarkUsedInstance(CDataInstance* pdi) override { mc_apdi.push_back(pdi); }
    std::vector<CDataInstance*> mc_apdi;
  } code;
  CDataInstance di("vmMarkedInstance", nullptr, CTypeID(), 0);
  CModuleLinkEntry& mle = code.scm_amleInstanceLinks.Push();
  mle.mle_pTarget = &di;
  cdc_pmodCurrentModule = &code;
  cdc_slCurrentAddress = 0;
  cdcEmitOpcode(OP_PUSH_L, 0);
  cdcEmitExternInstanceOperand(0);
  ASSERT_EQ(code.mc_apdi.size(), 1u);
  EXPECT_EQ(code.mc_apdi[0], &di);
  // The module is a local of this test, so the global must not keep pointing at it.
  cdc_pmodCurrentModule = nullptr;
}

// ---- Decoding ----

class DecoderTest : public CVMFixture {
 protected:
  // With the base pointer at 256, [bp+n] is stack byte 256 + n, which leaves room for negative
  // offsets. The cleared stack makes locals a test does not write read as zero or as null
  // pointers.
  void SetUp() override {
    CVMFixture::SetUp();
    memset(vm_aubStackRAM.sa_Array, 0, VM_STACK_SIZE);
    vm_slBasePointer = 256;
    vm_slStackPointer = 512;
  }
  // Starts decoding the first instruction of the code.
  void Begin() {
    cdc_pmodCurrentModule = &Code();
    cdc_slCurrentAddress = Code().GetLabel("i");
    // Reading the opcode moves the address to the first operand and fetches the modes, so it must
    // come before operands are decoded.
    UWORD uw;
    cdcReadOpcode(uw);
  }
  UBYTE* Stack(SLONG sl) { return vm_aubStackRAM.sa_Array + sl; }
};

// OP_STOSB takes four operands, so three instructions cover the modes. Nothing is executed; only
// the addresses are compared.
TEST_F(DecoderTest, EveryModeProducesItsAddress) {
  SLONG slIndirect = 40;
  memcpy(Stack(256 + 2), &slIndirect, 4);  // the local at bp+2 holds the offset 40
  UBYTE aubTarget[32] = {};
  UBYTE* pTarget = aubTarget;
  memcpy(Stack(256 + 8), &pTarget, sizeof(pTarget));  // the local at bp+8 holds a pointer
  memcpy(Stack(256 + VM_FRAME_THIS), &pTarget, sizeof(pTarget));
  SLONG slVariable = 7;
  CDataInstance diVariable("vmDecoderVariable", &slVariable, CTypeID(), 0);
  Code().AddInstanceLink(&diVariable);
  Assemble(
      "i: OP_STOSB [bp-3], [[bp+2]], #9, [bp+300]\n"
      "   OP_STOSB *[bp+8]:32, ext[0], [this+5], *[bp+8]\n"
      "   OP_STOSB \"text\", 'name', [bp+0], [bp+0]\n");
  Begin();
  void* p;
  EXPECT_TRUE(cdcDecodeOperand(p));
  EXPECT_EQ(p, Stack(253));
  EXPECT_TRUE(cdcDecodeOperand(p));
  // The indirect operand reads 40 from bp+2 and counts it from the base pointer again, giving 296.
  EXPECT_EQ(p, Stack(256 + 40));
  EXPECT_TRUE(cdcDecodeOperand(p));
  EXPECT_EQ(*static_cast<SLONG*>(p), 9);
  EXPECT_GE(static_cast<UBYTE*>(p), Code().scm_aubConstants.sa_Array);
  EXPECT_TRUE(cdcDecodeOperand(p));
  // 256 + 300 = 556 lies above the stack pointer at 512 and is still accepted.
  EXPECT_EQ(p, Stack(556));

  UWORD uw;
  // Decoding moves the address along, so the next opcode can be read only after all four operands
  // have been taken.
  cdcReadOpcode(uw);
  EXPECT_TRUE(cdcDecodeOperand(p));
  EXPECT_EQ(p, aubTarget);
  EXPECT_TRUE(cdcDecodeOperand(p));
  // A link operand gives the address of the variable, not of the CDataInstance describing it.
  EXPECT_EQ(p, &slVariable);
  EXPECT_TRUE(cdcDecodeOperand(p));
  EXPECT_EQ(p, aubTarget + 5);
  EXPECT_TRUE(cdcDecodeOperand(p));
  EXPECT_EQ(p, aubTarget);

  cdcReadOpcode(uw);
  EXPECT_TRUE(cdcDecodeOperand(p));
  // The CString element itself, not its characters.
  EXPECT_EQ(p, &Code().scm_astrStrings[0]);
  EXPECT_STREQ(static_cast<CString*>(p)->c_str(), "text");
  EXPECT_TRUE(cdcDecodeOperand(p));
  EXPECT_EQ(p, &Code().scm_aidIdentifiers[0]);
  EXPECT_EQ(*static_cast<IDENT*>(p), strConvertStringToID("name"));
}

TEST_F(DecoderTest, OperandWithoutAddressModeGivesNullAndDoesNotAdvance) {
  Assemble("i: OP_STOSB mode(0), [bp+4], [bp+4], [bp+4]\n");
  Begin();
  const SLONG slAddress = cdc_slCurrentAddress;
  // Starting from a non-null value proves that the decoder itself stores the null.
  void* p = &p;
  EXPECT_FALSE(cdcDecodeOperand(p));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cdc_slCurrentAddress, slAddress);
}

TEST_F(DecoderTest, NullPointerLocalIsReportedAndReplacedByScratch) {
  // Neither local is written, so both pointers are null from the cleared stack.
  Assemble("i: OP_MOV_L2L *[bp+8], *[bp+16]\n");
  for (BOOL bWrite : {TRUE, FALSE}) {
    Begin();
    void* p = nullptr;
    BOOL bResult = TRUE;
    const std::vector<std::string> astr = Capture([&]() {
      if (bWrite) {
        bResult = cdcFetchWriteOperand(p);
      } else {
        void* pDst;
        // Operands are decoded in order, so the destination has to be fetched before the source
        // can be reached.
        cdcFetchWriteOperand(pDst);
        bResult = cdcFetchReadOperand(p);
      }
    });
    EXPECT_FALSE(bResult);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(Contains(astr, bWrite ? "Write access on an invalid pointer detected."
                                      : "Read access on an invalid pointer detected."));
  }
}

struct COutsideCase {
  const char* strInstruction;
  BOOL bWrite;  // the first operand is fetched as a destination
  const char* strExpected;
};

TEST_F(DecoderTest, OperandsOutsideTheSectionsAreScriptErrors) {
  // Offsets count from base 256: bp-257 is byte -1 and bp+16128 is byte 16384. The last case
  // differs: its string exists, but a string table entry is refused as a destination.
  const COutsideCase acases[] = {
      {"OP_MOV_L2L [bp-257], #0", TRUE, "outside the value stack"},
      {"OP_MOV_L2L [bp+16128], #0", TRUE, "outside the value stack"},
      {"OP_MOV_L2L [[bp+0]], #0", TRUE, "outside the value stack"},
      {"OP_MOV_L2L pool[4096], #0", FALSE, "outside the constant pool"},
      {"OP_MOV_L2L ext[3], #0", FALSE, "outside the instance link list"},
      {"OP_PRINT_S str[5], #0", FALSE, "outside the string table"},
      {"OP_PRINT_S str[-1], #0", FALSE, "outside the string table"},
      {"OP_MOV_L2L id[2], #0", FALSE, "outside the identifier table"},
      {"OP_MOV_L2L \"abc\", #0", TRUE, "cannot be used in the string table"},
  };
  // Four bytes of 0x7F make 2139062143, a positive offset that can still have 256 added without
  // overflowing.
  memset(Stack(256), 0x7F, 4);  // the local at bp+0 holds a huge offset
  for (const COutsideCase& c : acases) {
    SCOPED_TRACE(c.strInstruction);
    // Fresh code for each case keeps the label unique and stops table entries from piling up until
    // an index such as id[2] becomes valid.
    m_pcode = std::make_unique<CAssembledCode>();
    Assemble(std::string("i: ") + c.strInstruction);
    Begin();
    std::string strError;
    try {
      void* p;
      if (c.bWrite) {
        cdcFetchWriteOperand(p);
      } else {
        cdcFetchReadOperand(p);
      }
    } catch (const CException& e) {
      strError = e.GetDescription();
    }
    // If nothing is thrown the text stays empty, so both searches fail and the missing error is
    // noticed.
    EXPECT_NE(strError.find(c.strExpected), std::string::npos) << strError;
    EXPECT_NE(strError.find("Script error at "), std::string::npos) << strError;
  }
}

TEST_F(DecoderTest, TruncatedInstructionIsAScriptError) {
  Assemble("i: OP_MOV_L2L [bp+0], #5\n");
  Code().scm_aubCode.PopUntil(Code().scm_aubCode.Count() - 3);  // cut the constant's offset
  Begin();
  void* p;
  // The first operand is still whole; fetching it brings the decoder to the one that was cut.
  cdcFetchWriteOperand(p);
  EXPECT_THROW(cdcFetchReadOperand(p), CException);
  // A header cut off is an error as well.
  cdc_slCurrentAddress = Code().scm_aubCode.Count() - 2;
  UWORD uw;
  // Only two bytes remain, too few for the four-byte header.
  EXPECT_THROW(cdcReadOpcode(uw), CException);
  // A header at -4 would end exactly at 0, so checking its end against the code size alone would
  // let it through.
  cdc_slCurrentAddress = -4;
  EXPECT_THROW(cdcReadOpcode(uw), CException);
}

}  // namespace
