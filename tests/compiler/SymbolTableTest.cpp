// Tests of the compiler's symbol table: bindings and scopes, operand allocation on the
// compile-time stack, constant pooling and the marking of used types.
#include <cstring>
#include <string>

#include "Core/Console.h"
#include "TypesTestSupport.h"
#include "compiler/Tokens.h"

namespace DrovaneEngine {

// Checks how the compiler's symbol table binds names to operands and where those operands get
// their storage. A name is first entered with sccDeclareName and then bound by a declare call,
// which returns an operand index; sccFindSymbol gives the binding and sccFindSymbolOperand the
// operand behind it. Frame operands take their offsets from the shared vm_slStackPointer, while
// constants are appended to the byte area or the lists of the module m_psm. Closing a scope or
// restoring a mark cuts bindings and operands back to an earlier point. Lookups and declarations
// that fail give -1.
class CSymbolTableTest : public CTypesTest {
 protected:
  CSymbolTable& Symbols() { return scc_pscCompiler->sc_symSymbols; }
};

TEST_F(CSymbolTableTest, ClosingAScopeUncoversTheOuterBindingAndReusesOperandIndexes) {
  sccDeclareName("x");
  const INDEX iOuter = sccDeclareLocal("x", SOK_LOCAL, md_pdtSLONG);
  ASSERT_GE(iOuter, 0);
  const INDEX iOuterBinding = sccFindSymbol("x");
  sccPushScope();
  // Binding the same name again in an inner scope covers the outer binding. The new entry keeps
  // the index of the old one in sb_iShadowed, which is what lets the pop bring the outer binding
  // back.
  const INDEX iInner = sccDeclareLocal("x", SOK_LOCAL, md_pdtFLOAT);
  // A temporary has no name, so nothing but its place in the operand list ties it to the scope;
  // the pop has to drop it together with the inner "x".
  sccAddTemporary(md_pdtDOUBLE);
  EXPECT_EQ(sccFindSymbolOperand("x"), iInner);
  EXPECT_EQ(sccGetSymbolEntry(sccFindSymbol("x")).sb_iShadowed, iOuterBinding);
  sccPopScope();
  EXPECT_EQ(sccFindSymbolOperand("x"), iOuter);
  // The outer operand keeps its place and type, so the pop cuts the operand list back to where the
  // scope began and no further.
  EXPECT_EQ(sccGetOperand(iOuter).cod_pdtType, md_pdtSLONG);
  // The operands made inside the scope are gone: the next one takes the first freed index.
  const INDEX iNext = sccAddTemporary(md_pdtSLONG);
  EXPECT_EQ(iNext, iInner);
}

TEST_F(CSymbolTableTest, ShadowedBindingsChainFromInnermostToOutermost) {
  sccDeclareName("v");
  const INDEX iA = sccDeclareLocal("v", SOK_LOCAL, md_pdtSLONG);
  sccPushScope();
  const INDEX iB = sccDeclareLocal("v", SOK_LOCAL, md_pdtSLONG);
  sccPushScope();
  const INDEX iC = sccDeclareLocal("v", SOK_LOCAL, md_pdtSLONG);
  INDEX iBinding = sccFindSymbol("v");
  std::vector<INDEX> aiOperands;
  // Walks from the innermost binding outwards. The outermost binding shadows nothing, so its
  // sb_iShadowed is negative and ends the loop.
  while (iBinding >= 0) {
    aiOperands.push_back(sccGetSymbolEntry(iBinding).sb_iOperand);
    iBinding = sccGetSymbolEntry(iBinding).sb_iShadowed;
  }
  EXPECT_EQ(aiOperands, (std::vector<INDEX>{iC, iB, iA}));
  sccPopScope();
  // One pop uncovers one link of the chain, so the middle binding shows before the outer one.
  EXPECT_EQ(sccFindSymbolOperand("v"), iB);
  sccPopScope();
  EXPECT_EQ(sccFindSymbolOperand("v"), iA);
}

TEST_F(CSymbolTableTest, ScopeDepthIsMinusOneAtTheGlobalLevel) {
  // The depth is the index of the innermost open scope, not a count: one open scope gives 0, two
  // give 1, none gives -1.
  EXPECT_EQ(sccGetScopeDepth(), -1);
  sccPushScope();
  EXPECT_EQ(sccGetScopeDepth(), 0);
  sccPushScope();
  EXPECT_EQ(sccGetScopeDepth(), 1);
  sccPopScope();
  sccPopScope();
  EXPECT_EQ(sccGetScopeDepth(), -1);
}

TEST_F(CSymbolTableTest, IsDeclaredInScopeTellsWhetherTheBindingIsInTheInnermostScope) {
  sccDeclareName("g");
  sccDeclareName("l");
  sccDeclareName("never");
  sccDeclareLocal("g", SOK_LOCAL, md_pdtSLONG);
  EXPECT_TRUE(Symbols().IsDeclaredInScope("g"));  // no scope open
  EXPECT_FALSE(Symbols().IsDeclaredInScope("never"));
  // A name that was entered but not bound and a name that was not entered give the same answer, so
  // this call can't tell them apart.
  EXPECT_FALSE(Symbols().IsDeclaredInScope("not entered at all"));
  sccPushScope();
  // "g" is still bound, but outside the scope just opened, so declaring it here would cover it
  // rather than repeat it.
  EXPECT_FALSE(Symbols().IsDeclaredInScope("g"));
  sccDeclareLocal("l", SOK_LOCAL, md_pdtSLONG);
  EXPECT_TRUE(Symbols().IsDeclaredInScope("l"));
  sccPushScope();
  EXPECT_FALSE(Symbols().IsDeclaredInScope("l"));
  sccPopScope();
  sccPopScope();
  EXPECT_FALSE(Symbols().IsDeclaredInScope("l"));  // unbound again
}

TEST_F(CSymbolTableTest, FrameOperandsTakeTheStackPointerAndGrowIt) {
  // Start values that differ from zero and from each other, so a frame offset and a code address
  // can't be mistaken for one another below.
  vm_slStackPointer = 20;
  cdc_slCurrentAddress = 96;
  sccDeclareName("a");
  const INDEX iLocal = sccDeclareLocal("a", SOK_LOCAL, md_pdtDOUBLE);
  const INDEX iReference = sccDeclareLocal("a", SOK_REFERENCE_LOCAL, md_pdtSLONG);
  const INDEX iTemporary = sccAddTemporary(md_pdtSWORD);
  const INDEX iCode = sccDeclareLocal("a", SOK_CODE_ADDRESS, md_pdtVoid);
  const INDEX iArgument = sccDeclareLocal("a", SOK_ARGUMENT, md_pdtSLONG);
  // The offsets run 20, then 28 after the 8-byte DOUBLE, then 32 after 4 bytes for the reference;
  // the 2-byte SWORD takes the pointer to 34, with no padding.
  EXPECT_EQ(sccGetOperandValue(iLocal), 20);
  EXPECT_EQ(sccGetOperandValue(iReference), 28);
  EXPECT_EQ(sccGetOperandValue(iTemporary), 32);
  EXPECT_EQ(vm_slStackPointer, 34);
  EXPECT_EQ(sccGetOperand(iTemporary).cod_slKind, SOK_TEMPORARY);
  // A code address records cdc_slCurrentAddress as it stands when declared. Neither it nor the
  // argument takes room in the frame, so the pointer is still 34 after both.
  EXPECT_EQ(sccGetOperandValue(iCode), 96);
  EXPECT_EQ(sccGetOperandValue(iArgument), 0);  // the caller sets it
  const INDEX iMember = sccDeclareThisMember("a", md_pdtFLOAT, 44);
  EXPECT_EQ(sccGetOperand(iMember).cod_slKind, SOK_THIS_MEMBER);
  // A member's value is the offset handed in, not a frame offset, so declaring one doesn't grow
  // the frame.
  EXPECT_EQ(sccGetOperandValue(iMember), 44);
  EXPECT_EQ(vm_slStackPointer, 34);
}

TEST_F(CSymbolTableTest, ClosingAScopeDoesNotLowerTheStackPointer) {
  sccPushScope();
  sccAddTemporary(md_pdtSLONG);
  EXPECT_EQ(vm_slStackPointer, 4);
  sccPopScope();
  // The pop gives back operand indexes but not frame bytes. The next temporary lands at 4,
  // although the first one, at 0, is gone.
  EXPECT_EQ(vm_slStackPointer, 4);
  EXPECT_EQ(sccGetOperandValue(sccAddTemporary(md_pdtSLONG)), 4);
}

TEST_F(CSymbolTableTest, EqualConstantsAreNotShared) {
  const SLONG sl = 7;
  const INDEX i1 = sccAddConstant(SCK_SLONG, &sl);
  const INDEX i2 = sccAddConstant(SCK_SLONG, &sl);
  const FLOAT f = 1.5f;
  const INDEX i3 = sccAddConstant(SCK_FLOAT, &f);
  // Adding 7 twice makes two operands with storage of their own, at bytes 0 and 4; values are not
  // compared with what is already there.
  EXPECT_NE(i1, i2);
  EXPECT_EQ(sccGetOperand(i1).cod_slKind, SOK_CONSTANT);
  EXPECT_EQ(sccGetOperandValue(i1), 0);
  EXPECT_EQ(sccGetOperandValue(i2), 4);
  EXPECT_EQ(sccGetOperandValue(i3), 8);
  EXPECT_EQ(sccGetOperand(i3).cod_pdtType, md_pdtFLOAT);
  // Three 4-byte values lie back to back, which makes 12 bytes.
  ASSERT_EQ(m_psm->scm_aubConstants.Count(), 12);
  SLONG slStored = 0;
  // The constant area is an array of bytes, so values are copied out with memcpy instead of being
  // read through a cast pointer.
  std::memcpy(&slStored, &m_psm->scm_aubConstants[4], 4);
  EXPECT_EQ(slStored, 7);
  FLOAT fStored = 0;
  std::memcpy(&fStored, &m_psm->scm_aubConstants[8], 4);
  EXPECT_EQ(fStored, 1.5f);
}

TEST_F(CSymbolTableTest, StringAndIdentifierConstantsGoToTheModuleLists) {
  const INDEX iS1 = sccAddConstant(SCK_STRING, "hello");
  const INDEX iS2 = sccAddConstant(SCK_STRING, "hello");
  const IDENT id = strConvertStringToID("Walk");
  // An identifier is passed by the address of its IDENT, while a string is passed as the character
  // pointer itself.
  const INDEX iId = sccAddConstant(SCK_IDENT, &id);
  EXPECT_EQ(sccGetOperand(iS1).cod_slKind, SOK_STRING);
  EXPECT_EQ(sccGetOperandValue(iS1), 0);
  // For these kinds the value is an index into the module's list, not a byte offset. The two lists
  // count separately, so the second string has 1 and the first identifier 0.
  EXPECT_EQ(sccGetOperandValue(iS2), 1);
  EXPECT_EQ(sccGetOperand(iS2).cod_pdtType, md_pdtCString);
  EXPECT_EQ(sccGetOperand(iId).cod_slKind, SOK_IDENT);
  EXPECT_EQ(sccGetOperandValue(iId), 0);
  EXPECT_EQ(sccGetOperand(iId).cod_pdtType, md_pdtIDENT);
  ASSERT_EQ(m_psm->scm_astrStrings.Count(), 2);
  EXPECT_STREQ(m_psm->scm_astrStrings[1].c_str(), "hello");
  ASSERT_EQ(m_psm->scm_aidIdentifiers.Count(), 1);
  EXPECT_EQ(m_psm->scm_aidIdentifiers[0], id);
}

TEST_F(CSymbolTableTest, UnsupportedConstantsPrintAnErrorAndMakeNoOperand) {
  const INDEX ctOperands = Symbols().GetOperandsCount();
  const SLONG sl = 1;
  // The errors go to the console, so its output is captured around both failing calls; they print
  // one line apiece.
  conBeginCapture();
  const INDEX iBad = sccAddConstant(7, &sl);
  CToken tokIdentifier;
  tokIdentifier.tk_iKind = TOKEN_IDENTIFIER;
  tokIdentifier.tk_strText = "x";
  const INDEX iBadToken = Symbols().AddTokenConstant(&tokIdentifier);
  const CStringArray astrLines = conEndCapture();
  EXPECT_EQ(iBad, -1);
  EXPECT_EQ(iBadToken, -1);
  // A refused constant must leave no half-made operand behind, since later operand indexes would
  // shift.
  EXPECT_EQ(Symbols().GetOperandsCount(), ctOperands);
  ASSERT_EQ(astrLines.Count(), 2);
  EXPECT_NE(std::string(astrLines[0].c_str()).find("Unsupported constant type in expression!"),
            std::string::npos);
  EXPECT_EQ(m_psm->scm_aubConstants.Count(), 0);
}

TEST_F(CSymbolTableTest, LiteralTokensBecomeConstantsOfTheirKind) {
  CToken tokInteger;
  tokInteger.tk_iKind = TOKEN_INTEGER;
  tokInteger.tk_slValue = 42;
  CToken tokFloat;
  tokFloat.tk_iKind = TOKEN_FLOAT;
  tokFloat.tk_fValue = 0.25f;
  CToken tokString;
  tokString.tk_iKind = TOKEN_STRING;
  tokString.tk_strText = "text";
  // The token's kind picks the field that is stored: tk_slValue, tk_fValue or tk_strText.
  const INDEX iInteger = Symbols().AddTokenConstant(&tokInteger);
  const INDEX iFloat = Symbols().AddTokenConstant(&tokFloat);
  const INDEX iString = Symbols().AddTokenConstant(&tokString);
  EXPECT_EQ(sccGetOperand(iInteger).cod_pdtType, md_pdtSLONG);
  EXPECT_EQ(sccGetOperand(iFloat).cod_pdtType, md_pdtFLOAT);
  EXPECT_EQ(sccGetOperand(iString).cod_slKind, SOK_STRING);
  SLONG sl = 0;
  // For a number the operand's value is a byte offset into the constant area; for the string below
  // it is an index into the string list.
  std::memcpy(&sl, &m_psm->scm_aubConstants[sccGetOperandValue(iInteger)], 4);
  EXPECT_EQ(sl, 42);
  EXPECT_STREQ(m_psm->scm_astrStrings[sccGetOperandValue(iString)].c_str(), "text");
}

TEST_F(CSymbolTableTest, NamedConstantsAreComponentIndexesInTheConstantArea) {
  sccDeclareName("Texture");
  // The number is stored as an SLONG in the constant area like a literal, but the operand gets a
  // kind of its own and is bound to the name.
  const INDEX i = sccDeclareNamedConstant("Texture", 3);
  EXPECT_EQ(sccGetOperand(i).cod_slKind, SOK_NAMED_CONSTANT);
  EXPECT_EQ(sccFindSymbolOperand("Texture"), i);
  SLONG sl = 0;
  std::memcpy(&sl, &m_psm->scm_aubConstants[sccGetOperandValue(i)], 4);
  EXPECT_EQ(sl, 3);
}

TEST_F(CSymbolTableTest, BindingANameThatWasNeverEnteredGivesNoOperand) {
  const INDEX ctOperands = Symbols().GetOperandsCount();
  // Declaring does not enter a missing name by itself. The call fails before it makes an operand
  // or moves the stack pointer.
  EXPECT_EQ(sccDeclareLocal("nobody entered me", SOK_LOCAL, md_pdtSLONG), -1);
  EXPECT_EQ(sccDeclareNamedConstant("nor me", 1), -1);
  EXPECT_EQ(Symbols().GetOperandsCount(), ctOperands);
  EXPECT_EQ(vm_slStackPointer, 0);
}

TEST_F(CSymbolTableTest, TemporariesOfEngineClassesMarkTheClassUsedButModuleTypesDoNot) {
  CDataType_Struct* pdtModuleClass = AddClass("CModuleOwnedClass", nullptr);
  CDataType* pdtEngineClass = mdFindByName("CResource");
  ASSERT_NE(pdtEngineClass, nullptr);
  // Collecting starts after the class was added and before the first temporary, so what lands in
  // the list comes from the temporaries.
  m_psm->EnableTypeCollect();
  sccAddTemporary(pdtModuleClass);
  EXPECT_EQ(m_psm->scm_apdtUsedTypes.Count(), 0);
  sccAddTemporary(pdtEngineClass);
  BOOL bMarked = FALSE;
  // The list is searched rather than compared whole, so the test does not depend on what else is
  // collected along with the class.
  for (INDEX i = 0; i < m_psm->scm_apdtUsedTypes.Count(); i++)
    bMarked |= m_psm->scm_apdtUsedTypes[i] == pdtEngineClass;
  EXPECT_TRUE(bMarked);
  m_psm->CleanUpCollected();
  m_psm->DisableTypeCollect();
}

TEST_F(CSymbolTableTest, ManyNamesInSharedBucketsAreAllFoundAfterMoveToFront) {
  // More names than buckets, so chains form; every hit reorders its bucket.
  constexpr INDEX CT_NAMES = 3000;
  for (INDEX i = 0; i < CT_NAMES; i++) {
    const std::string strName = "name" + std::to_string(i);
    sccDeclareName(strName.c_str());
    // The member offset is the loop number, so a lookup that stops at the wrong name of a shared
    // bucket shows up as a wrong value.
    sccDeclareThisMember(strName.c_str(), md_pdtSLONG, i);
  }
  for (INDEX iPass = 0; iPass < 2; iPass++) {
    // Steps of 7 down from 2999 look up 429 names. The second pass repeats them in buckets that
    // the first pass has reordered.
    for (INDEX i = CT_NAMES - 1; i >= 0; i -= 7) {
      const std::string strName = "name" + std::to_string(i);
      const INDEX iOperand = sccFindSymbolOperand(strName.c_str());
      ASSERT_GE(iOperand, 0) << strName;
      EXPECT_EQ(sccGetOperandValue(iOperand), i) << strName;
    }
  }
  EXPECT_EQ(sccFindSymbol("name3000"), -1);
}

TEST_F(CSymbolTableTest, RestoringAMarkDropsGlobalBindingsAndClosesScopes) {
  sccDeclareName("kept");
  sccDeclareName("dropped");
  const INDEX iKept = sccDeclareLocal("kept", SOK_LOCAL, md_pdtSLONG);
  const CSymbolTable::Mark mk = Symbols().GetMark();
  sccDeclareLocal("dropped", SOK_LOCAL, md_pdtSLONG);
  // "kept" is bound a second time at the global level, so restoring has to uncover the earlier
  // binding and not just delete new names.
  sccDeclareLocal("kept", SOK_LOCAL, md_pdtSLONG);
  sccPushScope();
  sccPushScope();
  // The argument is the depth to end at, not a number of scopes to close: from depth 1 it closes
  // one scope and leaves depth 0.
  Symbols().PopScopesTo(0);
  EXPECT_EQ(sccGetScopeDepth(), 0);
  sccPopScope();
  Symbols().RestoreMark(mk);
  EXPECT_EQ(sccFindSymbolOperand("kept"), iKept);
  EXPECT_EQ(sccFindSymbol("dropped"), -1);
  // The operand list ends right behind the operand of "kept", so the operands made after the mark
  // are gone too.
  EXPECT_EQ(Symbols().GetOperandsCount(), iKept + 1);
}

}  // namespace DrovaneEngine
