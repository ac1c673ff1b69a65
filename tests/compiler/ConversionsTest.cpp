// Tests of conversions, plain assignment, run-time type checks and the address operations.
#include <cstring>

#include "tests/compiler/OperatorsTestSupport.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {
namespace {

// Exercises the conversion and address emitters directly: a test makes operands, passes their
// indexes to one emitter and compares the disassembled code, the resulting operand or the error
// text with what it expects. Operands are plain indexes, and -1 stands for a missing one. Code
// gathers behind a shared cursor, so a test that has already emitted something saves
// cdc_slCurrentAddress first and asks for the code from there on. Several tests overwrite an
// operand's kind to reach a case without parsing any script. The last test takes the same rules
// through whole compiles of short texts.
class ConversionsTest : public COperatorsTest {
 protected:
  CDataType* Pointer(CDataType* pdt) { return sccGetPointerType(pdt).Resolve(); }
  CDataType* HandleOf(CDataType* pdt) { return sccGetHandleType(CTypeID(pdt)).Resolve(); }
  INDEX Assign(INDEX iLeft, INDEX iRight, BOOL bInit = FALSE) {
    sccEmitAssignment(nullptr, iLeft, iRight, bInit);
    return iLeft;
  }
};

// Codes 0 to 9 pick a cell of the table and a cell without a conversion gives -1. Codes 2 and 3
// both move as L, yet towards a string they part: 2 gives OP_MOV_L2S and 3 gives OP_MOV_LS2S, so
// swapping them would go unnoticed in an L2L move but not here.
TEST_F(ConversionsTest, ConversionTableCells) {
  struct Case {
    INDEX iFrom, iTo;
    const char* strOpcode;  // null: no conversion
  };
  // The last two rows stand just outside the table at either end, -1 as source and 10 as target;
  // they must answer -1 like an empty cell. Equal codes are no empty cell: 8 to 8 still needs a
  // move, OP_MOV_S.
  const Case acases[] = {
      {1, 3, "OP_MOV_F2L"},  {3, 8, "OP_MOV_LS2S"}, {2, 8, "OP_MOV_L2S"},  {8, 9, "OP_MOV_S2ID"},
      {9, 8, "OP_MOV_ID2S"}, {8, 8, "OP_MOV_S"},    {7, 4, "OP_MOV_BS2W"}, {5, 6, "OP_MOV_W2B"},
      {3, 2, "OP_MOV_L2L"},  {0, 1, "OP_MOV_D2F"},  {6, 0, "OP_MOV_B2D"},  {8, 3, nullptr},
      {0, 9, nullptr},       {9, 3, nullptr},       {-1, 3, nullptr},      {3, 10, nullptr},
  };
  for (const Case& c : acases) {
    const INDEX iOpcode = sccGetConversionOpcode(c.iFrom, c.iTo);
    if (c.strOpcode == nullptr) {
      EXPECT_EQ(iOpcode, -1) << c.iFrom << "->" << c.iTo;
    } else {
      // Stops the test on a missing conversion, so that -1 never reaches the name lookup below.
      ASSERT_GE(iOpcode, 0) << c.iFrom << "->" << c.iTo;
      EXPECT_STREQ(vmGetOpcodeName(iOpcode), c.strOpcode) << c.iFrom << "->" << c.iTo;
    }
  }
}

TEST_F(ConversionsTest, LvaluesAreTheAssignableKinds) {
  // Each round changes just the kind of a new SLONG operand, so the type cannot influence the
  // answer. Kind 4, for instance, must be refused while its neighbours 3 and 5 are accepted.
  for (SLONG slKind = 0; slKind <= 14; slKind++) {
    const INDEX i = Temp(md_pdtSLONG);
    sccGetOperand(i).cod_slKind = slKind;
    const bool bExpected = slKind == 1 || slKind == 2 || slKind == 3 || slKind == 5 || slKind == 8 ||
                           slKind == 9 || slKind == 10;
    EXPECT_EQ(sccIsLvalue(i) != FALSE, bExpected) << slKind;
  }
  // A missing operand is no lvalue; the query must answer that instead of failing.
  EXPECT_FALSE(sccIsLvalue(-1));
}

TEST_F(ConversionsTest, SimpleAssignmentUsesTheConversionTable) {
  // The three pairs show how the types select a cell: a signed integer going to a string takes the
  // LS form, an unsigned byte the B form.
  Assign(Local(md_pdtSLONG), Temp(md_pdtFLOAT));
  Assign(Local(md_pdtCString), Local(md_pdtSLONG));
  Assign(Local(md_pdtFLOAT), Local(md_pdtUBYTE));
  EXPECT_EQ(Opcodes(), (std::vector<std::string>{"OP_MOV_F2L", "OP_MOV_LS2S", "OP_MOV_B2F"}));
}

TEST_F(ConversionsTest, AssignmentErrors) {
  EXPECT_EQ(ErrorOf([&] { Assign(Local(md_pdtSLONG), Local(md_pdtCString)); }),
            "unsupported type in assignment");
  EXPECT_EQ(ErrorOf([&] { Assign(Temp(md_pdtSLONG), Local(md_pdtSLONG)); }),
            "left part of the expression is not a lvalue.");
  EXPECT_EQ(ErrorOf([&] { Assign(Const(1), Local(md_pdtSLONG)); }),
            "left part of the expression is not a lvalue.");
  // The missing operand is tested before the lvalue rule. Since -1 is no lvalue either, the
  // opposite order would report the wrong message here.
  EXPECT_EQ(ErrorOf([&] { Assign(-1, Local(md_pdtSLONG)); }), "invalid expression (assignment).");
  // 'this' denotes the object: its slot takes no assignment.
  CDataType* pdtThis = Pointer(RegisterClass("TConvThis", nullptr, 0, 8));
  const INDEX iThis = Local(pdtThis);
  sccGetOperand(iThis).cod_slKind = SOK_THIS_POINTER;
  EXPECT_EQ(ErrorOf([&] { Assign(iThis, Local(pdtThis)); }), "left part of the expression is not a lvalue.");
  EXPECT_EQ(ErrorOf([&] { Assign(Local(md_pdtSLONG), -1); }), "invalid expression (assignment).");
  // All the refusals above must come before any emission; a failed assignment leaves no
  // half-written instructions behind.
  EXPECT_TRUE(Code().empty());
}

TEST_F(ConversionsTest, PointerAssignmentMovesAllPointerBytes) {
  CDataType* pdtClass = RegisterClass("TConvPointee", nullptr, 0, 12);
  CDataType* pdtPointer = Pointer(pdtClass);
  ASSERT_NE(pdtPointer, nullptr);
  ASSERT_EQ(pdtPointer->GetSize(), VM_POINTER_SIZE);
  const INDEX iP = Local(pdtPointer);
  Assign(iP, Local(pdtPointer));
  EXPECT_EQ(Opcodes(), std::vector<std::string>{"OP_MOV_D2D"});

  // NULL (an SLONG constant) becomes a constant of P bytes, so that the move reads no further.
  const SLONG slCode = cdc_slCurrentAddress;
  const INDEX iNull = Const(0);
  // Counted after Const(0) has made its operand, so the growth measured below comes from the
  // assignment alone: one constant of pointer width.
  const INDEX ctPoolBefore = m_pmod->scm_aubConstants.Count();
  Assign(iP, iNull);
  EXPECT_EQ(Opcodes(slCode), std::vector<std::string>{"OP_MOV_D2D"});
  EXPECT_EQ(m_pmod->scm_aubConstants.Count() - ctPoolBefore, VM_POINTER_SIZE);

  // An SLONG variable is zero-extended: the whole slot is cleared, then its low half written.
  const SLONG slCode2 = cdc_slCurrentAddress;
  Assign(iP, Local(md_pdtSLONG));
  // The order matters: clearing after the L2L move would wipe out the value. The last D2D move
  // carries the widened pointer into iP.
  EXPECT_EQ(Opcodes(slCode2), (std::vector<std::string>{"OP_MOV_D2D", "OP_MOV_L2L", "OP_MOV_D2D"}));

  EXPECT_EQ(ErrorOf([&] { Assign(iP, Local(md_pdtFLOAT)); }),
            "invalid assignment of type \"FLOAT\" to type \"TConvPointee*\".");
}

TEST_F(ConversionsTest, HandlesAndSmartPointers) {
  CDataType* pdtA = RegisterClass("TConvA", nullptr, 0, 8);
  CDataType* pdtB = RegisterClass("TConvB", nullptr, 0, 8);
  CDataType* pdtDerived = RegisterClass("TConvDerived", "TConvA", 0, 12);
  CDataType* pdtResource = RegisterClass("TConvResource", "CResource", 0, 8);
  const INDEX iHandleA = Local(HandleOf(pdtA));
  EXPECT_EQ(ErrorOf([&] { Assign(iHandleA, Local(HandleOf(pdtB))); }),
            "can't assign \"Handle<TConvB>\" to \"Handle<TConvA>\" because they are not related.");
  // A handle to a derived class fits a handle to its base and is moved unchanged, without a
  // run-time check. The single opcode below also shows that the refused assignment before it
  // emitted nothing.
  Assign(iHandleA, Local(HandleOf(pdtDerived)));
  EXPECT_EQ(Opcodes(), std::vector<std::string>{"OP_MOV_L2L"});

  CDataType* pdtSmart = sccGetSmartPointerType(pdtResource).Resolve();
  ASSERT_NE(pdtSmart, nullptr);
  EXPECT_EQ(
      ErrorOf([&] { Assign(Local(pdtSmart), Local(HandleOf(pdtA))); }),
      "type \"Handle<TConvA>\" is not derived from \"CResource\", cannot assign it to a smart pointer.");
  const SLONG slCode = cdc_slCurrentAddress;
  Assign(Local(pdtSmart), Local(HandleOf(pdtResource)));
  Assign(Local(pdtSmart), Local(Pointer(pdtResource)));
  Assign(Local(pdtSmart), Const(0));
  // A handle has to be turned into an address on its way into the smart pointer, hence OP_LEA2SP.
  // A raw pointer and the constant 0 share OP_MOV_L2SP.
  EXPECT_EQ(Opcodes(slCode), (std::vector<std::string>{"OP_LEA2SP", "OP_MOV_L2SP", "OP_MOV_L2SP"}));

  // Handle and pointer in both directions.
  const SLONG slCode2 = cdc_slCurrentAddress;
  Assign(Local(Pointer(pdtA)), Local(HandleOf(pdtA)));
  Assign(Local(HandleOf(pdtA)), Local(Pointer(pdtDerived)));
  EXPECT_EQ(Opcodes(slCode2), (std::vector<std::string>{"OP_LEA", "OP_LHANDLE"}));
  // Assignment does not go from base to derived by itself. The same direction is open to
  // sccConvertOperand, which emits a run-time check for it.
  EXPECT_EQ(ErrorOf([&] { Assign(Local(HandleOf(pdtDerived)), Local(Pointer(pdtA))); }),
            "invalid assignment of type \"TConvA*\" to type \"Handle<TConvDerived>\".");
}

TEST_F(ConversionsTest, RawClassesAreCopiedByTheirBytes) {
  // Both classes have 12 bytes and no base, so DTF_RAW is what decides between a byte copy and an
  // error.
  CDataType* pdtRaw = RegisterClass("TConvRaw", nullptr, DTF_RAW, 12);
  CDataType* pdtPlain = RegisterClass("TConvPlain", nullptr, 0, 12);
  Assign(Local(pdtRaw), Local(pdtRaw));
  const std::vector<std::string> astr = Code();
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0].substr(0, 7), "OP_MOVN");
  // The byte count is part of the instruction and must equal the class size; a smaller count would
  // leave the end of the object uncopied.
  EXPECT_NE(astr[0].find("#12"), std::string::npos) << astr[0];
  EXPECT_EQ(ErrorOf([&] { Assign(Local(pdtPlain), Local(pdtPlain)); }),
            "\"TConvPlain\" is not a raw data type, invalid assignment.");
}

TEST_F(ConversionsTest, ReferenceInitialisationWritesTheReferenceSlot) {
  CDataType* pdtReference = sccGetReferenceType(md_pdtSLONG).Resolve();
  ASSERT_NE(pdtReference, nullptr);
  // Both operands have names because the expected text is built from their frame offsets.
  const INDEX iValue = Local(md_pdtSLONG);
  const INDEX iReference = Local(pdtReference);
  sccGetOperand(iReference).cod_slKind = SOK_REFERENCE_LOCAL;
  // With bInit TRUE the assignment binds the reference; without it the value would be written
  // through the reference to its target.
  Assign(iReference, iValue, TRUE);
  const std::vector<std::string> astr = Code();
  ASSERT_EQ(astr.size(), 1u);
  // The reference's own slot (a plain frame operand), with the value's frame offset.
  const std::string strExpected = "OP_MOV_L2L [bp+" + std::to_string(sccGetOperandValue(iReference)) +
                                  "], #" + std::to_string(sccGetOperandValue(iValue));
  EXPECT_EQ(astr[0], strExpected);
  // A plain assignment of FLOAT to SLONG converts, but a reference is bound to the variable
  // itself, so there is no place for a converted value and the types have to agree.
  EXPECT_EQ(ErrorOf([&] {
              INDEX iOther = Local(pdtReference);
              sccGetOperand(iOther).cod_slKind = SOK_REFERENCE_LOCAL;
              Assign(iOther, Local(md_pdtFLOAT), TRUE);
            }),
            "error in variable initialization - invalid assignment.");
}

TEST_F(ConversionsTest, ReferenceOperandsAreReadThroughTheirSlot) {
  CDataType* pdtReference = sccGetReferenceType(md_pdtSLONG).Resolve();
  const INDEX iLocal = Local(pdtReference);
  sccGetOperand(iLocal).cod_slKind = SOK_REFERENCE_LOCAL;
  const INDEX iArgument = Local(pdtReference);
  sccGetOperand(iArgument).cod_slKind = SOK_ARGUMENT;
  const INDEX iFloat = Local(md_pdtFLOAT);
  Assign(iFloat, iLocal);
  Assign(iFloat, iArgument);
  // No bInit here, so the constant goes to the variable that the reference names and the slot
  // keeps its offset.
  Assign(iLocal, Const(5));
  const std::vector<std::string> astr = Code();
  ASSERT_EQ(astr.size(), 3u);
  // A reference local holds a frame offset (mode 3), a reference argument an address (mode 5).
  EXPECT_EQ(astr[0], "OP_MOV_LS2F [bp+" + std::to_string(sccGetOperandValue(iFloat)) + "], [[bp+" +
                         std::to_string(sccGetOperandValue(iLocal)) + "]]");
  EXPECT_EQ(astr[1], "OP_MOV_LS2F [bp+" + std::to_string(sccGetOperandValue(iFloat)) + "], *[bp+" +
                         std::to_string(sccGetOperandValue(iArgument)) + "]:32");
  // The compared prefix ends inside the destination, whose double bracket proves the write through
  // the slot. The constant's own operand text is left open.
  EXPECT_EQ(astr[2].substr(0, 13), "OP_MOV_L2L [[");
}

TEST_F(ConversionsTest, ConvertOperand) {
  INDEX iSlong = Local(md_pdtSLONG);
  // Kept apart because sccConvertOperand may replace the index in the variable it is given.
  const INDEX iSame = iSlong;
  EXPECT_EQ(sccConvertOperand(md_pdtULONG, iSlong), iSame);  // equivalent: unchanged
  EXPECT_TRUE(Code().empty());
  INDEX iFloat = Local(md_pdtFLOAT);
  const INDEX iConverted = sccConvertOperand(md_pdtSLONG, iFloat);
  // The caller's variable now holds the converted operand too, so code that goes on using it does
  // not read the old FLOAT.
  EXPECT_EQ(iFloat, iConverted);
  EXPECT_EQ(sccGetOperandType(iConverted), md_pdtSLONG);
  EXPECT_EQ(Opcodes(), std::vector<std::string>{"OP_MOV_F2L"});
  INDEX iIdent = Local(md_pdtIDENT);
  EXPECT_EQ(ErrorOf([&] { sccConvertOperand(md_pdtSLONG, iIdent); }), "can't convert \"IDENT\" to \"SLONG\"");
}

TEST_F(ConversionsTest, RuntimeTypeChecksNameLinkedClassesWithBit31) {
  CDataType* pdtBase = RegisterClass("TConvCheckBase", nullptr, 0, 8);
  CDataType* pdtDerived = RegisterClass("TConvCheckDerived", "TConvCheckBase", 0, 8);
  // Runs after both registrations; the assertions below make sure that the two classes then have
  // link indexes.
  sccDeclareGlobalSymbols();
  const INDEX iBaseLink = sccGetExternTypeIndex(pdtBase);
  const INDEX iDerivedLink = sccGetExternTypeIndex(pdtDerived);
  ASSERT_GE(iBaseLink, 0);
  ASSERT_GE(iDerivedLink, 0);
  const SLONG slCode = cdc_slCurrentAddress;
  INDEX iPointer = Local(Pointer(pdtBase));
  // A base pointer may or may not point to a derived object, which is known only at run time, so
  // the conversion emits a checking instruction.
  sccConvertOperand(HandleOf(pdtDerived), iPointer);
  const std::vector<std::string> astr = Code(slCode);
  ASSERT_EQ(astr.size(), 1u);
  EXPECT_EQ(astr[0].substr(0, 14), "OP_RTTC_PTR2H ");
  // The operand is printed as a signed number, hence the cast: link index 5 becomes 0x80000005 and
  // appears as "#-2147483643". Without bit 31 the text would be "#5".
  const std::string strTarget = "#" + std::to_string(SLONG(ULONG(iDerivedLink) | 0x80000000u));
  const std::string strSource = "#" + std::to_string(SLONG(ULONG(iBaseLink) | 0x80000000u));
  EXPECT_NE(astr[0].find(strTarget), std::string::npos) << astr[0];
  EXPECT_NE(astr[0].find(strSource), std::string::npos) << astr[0];
  CDataType* pdtOther = RegisterClass("TConvCheckOther", nullptr, 0, 8);
  INDEX iOther = Local(Pointer(pdtOther));
  // Unrelated classes are refused while compiling, since no run-time check between them could
  // succeed.
  EXPECT_EQ(ErrorOf([&] { sccConvertOperand(Pointer(pdtBase), iOther); }),
            "can't cast from \"TConvCheckOther*\" to \"TConvCheckBase*\" because classes are not related.");
}

TEST_F(ConversionsTest, AddressOperations) {
  CDataType* pdtClass = RegisterClass("TConvAddr", nullptr, 0, 8);
  CDataType* pdtPointer = Pointer(pdtClass);
  EXPECT_EQ(ErrorOf([&] { sccEmitDereference(nullptr, Local(md_pdtSLONG), nullptr); }),
            "dereferencing on a non-pointer.");
  EXPECT_EQ(ErrorOf([&] { sccEmitAddressOf(Local(md_pdtSLONG)); }),
            "don't know how to get address of type \"SLONG\".");

  // Dereferencing a pointer in a frame slot emits nothing: the result reads through the slot.
  const INDEX iPointer = Local(pdtPointer);
  const INDEX iValue = sccEmitDereference(nullptr, iPointer, nullptr);
  EXPECT_TRUE(Code().empty());
  EXPECT_EQ(sccGetOperand(iValue).cod_slKind, SOK_POINTER_LOCAL);
  // The result shares the pointer's frame offset; only kind and type differ. Writing to the
  // pointer's slot therefore changes what the result refers to.
  EXPECT_EQ(sccGetOperandValue(iValue), sccGetOperandValue(iPointer));
  EXPECT_EQ(sccGetOperandType(iValue), pdtClass);

  // A pointer to a pointer: the result is the inner pointer, read through the outer one.
  CDataType* pdtPointerPointer = Pointer(pdtPointer);
  const INDEX iPP = Local(pdtPointerPointer);
  const INDEX iInner = sccEmitDereference(nullptr, iPP, nullptr);
  EXPECT_EQ(sccGetOperand(iInner).cod_slKind, SOK_POINTER_LOCAL);
  EXPECT_EQ(sccGetOperandType(iInner), pdtPointer);

  const INDEX iAddress = sccEmitAddressOf(Local(pdtClass));
  EXPECT_EQ(sccGetOperandType(iAddress), pdtPointer);
  // An operand that already is a pointer serves as its own address and comes back under the same
  // index.
  EXPECT_EQ(sccEmitAddressOf(iPointer), iPointer);
  const INDEX iCompare = sccEmitHandleCompareValue(Local(HandleOf(pdtClass)));
  EXPECT_EQ(sccGetOperandType(iCompare), pdtPointer);
  // Unlike sccEmitAddressOf, which refuses an SLONG above, this one makes a pointer to an operand
  // of a simple type.
  const INDEX iToOperand = sccEmitPointerToOperand(Local(md_pdtSLONG), nullptr);
  EXPECT_STREQ(sccGetOperandType(iToOperand)->GetNameText(), "SLONG*");
  // The list covers the whole test, so it also proves that both dereferences and the address of
  // iPointer emitted nothing.
  EXPECT_EQ(Opcodes(), (std::vector<std::string>{"OP_LADDR", "OP_LEA_CMP", "OP_LADDR"}));
}

// The edge cases through whole compiles of console-style texts.
TEST_F(ConversionsTest, CompiledAssignments) {
  const COperatorsOutcome ooFloat = CompileText("{ var SLONG a; var FLOAT f; a = f; }");
  // The first printed line explains a failure; the check for an empty list keeps the message from
  // indexing a line that is not there.
  EXPECT_TRUE(ooFloat.oo_bOK) << (ooFloat.oo_astrLines.empty() ? "" : ooFloat.oo_astrLines[0]);
  EXPECT_TRUE(Contains(OpcodesOf(ooFloat), "OP_MOV_F2L"));

  const COperatorsOutcome ooString = CompileText("{ var SLONG a; var CString s; s = a; }");
  EXPECT_TRUE(ooString.oo_bOK) << (ooString.oo_astrLines.empty() ? "" : ooString.oo_astrLines[0]);
  EXPECT_TRUE(Contains(OpcodesOf(ooString), "OP_MOV_LS2S"));

  const COperatorsOutcome ooBad = CompileText("{ var SLONG a; var CString s; a = s; }");
  EXPECT_FALSE(ooBad.oo_bOK);
  EXPECT_TRUE(Contains(ooBad.oo_astrLines, "(1) : error : unsupported type in assignment"));

  const COperatorsOutcome ooAdd = CompileText("{ var SLONG a; var CString s; s = s + a; }");
  EXPECT_TRUE(ooAdd.oo_bOK) << (ooAdd.oo_astrLines.empty() ? "" : ooAdd.oo_astrLines[0]);
  const std::vector<std::string> astrAdd = OpcodesOf(ooAdd);
  const auto itConvert = std::find(astrAdd.begin(), astrAdd.end(), "OP_MOV_LS2S");
  const auto itAdd = std::find(astrAdd.begin(), astrAdd.end(), "OP_ADD_S");
  // Both opcodes must be found before their order counts: with OP_ADD_S absent, itAdd would be the
  // end and the comparison alone would still hold. The integer has to become a string before it is
  // appended.
  EXPECT_TRUE(itConvert != astrAdd.end() && itAdd != astrAdd.end() && itConvert < itAdd);
}

}  // namespace
}  // namespace DrovaneEngine
