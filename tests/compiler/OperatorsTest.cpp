// Tests of the operators on simple types, pointers and handles, member access, operator
// functions and the names every compile starts with.
#include <algorithm>
#include <cstring>

#include "Core/Ident.h"
#include "Core/Lexer.h"
#include "compiler/OperatorTable.h"
#include "compiler/Operators_local.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "tests/compiler/OperatorsTestSupport.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

namespace {

// Drives the operator emitters in two ways. Direct tests build a syntax node for one token, make
// operands through the base fixture, call an emitter and read back the disassembled opcodes, the
// type of the result operand or the raised message. Compiled tests pass a script text to
// CompileText, which puts a fresh module in m_pmod, and then inspect its printed lines and code.
// Both share m_pmod and the compiler's global state, so a direct test notes cdc_slCurrentAddress
// before a call when it wants the code of that call alone.
class OperatorsTest : public COperatorsTest {
 protected:
  void TearDown() override {
    // Nodes go before tokens because each node was built on a raw pointer to its token.
    m_apsn.clear();
    m_aptok.clear();
    COperatorsTest::TearDown();
  }

  // An operator node of a token, with its table entry of that position.
  CSyntaxNode* Node(SLONG slToken, SLONG ePosition = OPP_INFIX) {
    // Token and node both live behind unique_ptr, so the raw pointers handed out stay valid when a
    // later call makes the vectors grow.
    m_aptok.push_back(std::make_unique<CToken>());
    CToken* ptok = m_aptok.back().get();
    ptok->tk_iKind = slToken;
    m_apsn.push_back(std::make_unique<CSyntaxNode>(SNK_OPERATOR, ptok));
    CSyntaxNode* psn = m_apsn.back().get();
    // One token can have an entry in several positions: TID_OP_SUB is looked up as infix for a
    // difference and as prefix for a negation. The position asked for has to match the emitter
    // that receives the node.
    if (ePosition == OPP_INFIX)
      psn->stn_popOperator = COperatorPrecedence::FindInfix(slToken, scc_aopOperators);
    if (ePosition == OPP_PREFIX)
      psn->stn_popOperator = COperatorPrecedence::FindPrefix(slToken, scc_aopOperators);
    if (ePosition == OPP_POSTFIX)
      psn->stn_popOperator = COperatorPrecedence::FindPostfix(slToken, scc_aopOperators);
    return psn;
  }
  // Starts the result at -1, the index that the emitters reject as an operand, so an emitter that
  // sets no result cannot pass for one that did.
  INDEX Infix(SLONG slToken, INDEX iLeft, INDEX iRight) {
    INDEX iResult = -1;
    sccEmitInfixOperation(Node(slToken), iResult, iLeft, iRight);
    return iResult;
  }
  // Resolves to the type object itself, since Local and Temp take a CDataType pointer.
  CDataType* Pointer(CDataType* pdt) { return sccGetPointerType(pdt).Resolve(); }
  CDataType* HandleOf(CDataType* pdt) { return sccGetHandleType(CTypeID(pdt)).Resolve(); }

  // Declared before m_apsn: members are destroyed in reverse order, so the nodes would go first
  // here too.
  std::vector<std::unique_ptr<CToken>> m_aptok;
  std::vector<std::unique_ptr<CSyntaxNode>> m_apsn;
};

// The lower-ranked operand is converted to the type of the other one, whichever side it stands on,
// and the operation then runs in that type. UBYTE + SLONG and SLONG + UBYTE both give OP_MOV_B2L
// and OP_ADD_L with an SLONG result. CString outranks FLOAT, so there the FLOAT goes through
// OP_MOV_F2S before OP_ADD_S.
TEST_F(OperatorsTest, UnifyConvertsTheLowerRankedOperandOnEitherSide) {
  sccDeclareGlobalSymbols();  // CString temporaries are constructed as a linked type
  // Holds the addresses of the type globals, so each type is read only when its case runs.
  struct Case {
    CDataType** ppdtLeft;
    CDataType** ppdtRight;
    const char* strConversion;
    const char* strOperation;
    CDataType** ppdtResult;
  };
  const Case acases[] = {
      {&md_pdtUBYTE, &md_pdtSLONG, "OP_MOV_B2L", "OP_ADD_L", &md_pdtSLONG},
      {&md_pdtSLONG, &md_pdtUBYTE, "OP_MOV_B2L", "OP_ADD_L", &md_pdtSLONG},
      {&md_pdtSLONG, &md_pdtFLOAT, "OP_MOV_LS2F", "OP_ADD_F", &md_pdtFLOAT},
      {&md_pdtCString, &md_pdtFLOAT, "OP_MOV_F2S", "OP_ADD_S", &md_pdtCString},
      {&md_pdtSWORD, &md_pdtDOUBLE, "OP_MOV_WS2D", "OP_ADD_D", &md_pdtDOUBLE},
  };
  for (const Case& c : acases) {
    // Marks where the code of this case begins; without it, Opcodes would also return the
    // instructions of the earlier cases.
    const SLONG slCode = cdc_slCurrentAddress;
    const INDEX iResult = Infix(TID_OP_ADD, Local(*c.ppdtLeft), Local(*c.ppdtRight));
    std::vector<std::string> astr = Opcodes(slCode);
    // A CString result temporary is constructed first.
    astr.erase(std::remove(astr.begin(), astr.end(), "OP_CONSTRUCT_EXTERN"), astr.end());
    // Comparing the whole list also shows that the higher-ranked operand gets no conversion and
    // that the conversion comes before the operation.
    EXPECT_EQ(astr, (std::vector<std::string>{c.strConversion, c.strOperation}))
        << (*c.ppdtLeft)->GetNameText() << " + " << (*c.ppdtRight)->GetNameText();
    EXPECT_EQ(sccGetOperandType(iResult), *c.ppdtResult);
  }
  // With no conversion between the two types, unifying them raises an error that names the left
  // type as the source and the right one as the target.
  EXPECT_EQ(ErrorOf([&] { Infix(TID_OP_ADD, Local(md_pdtIDENT), Local(md_pdtSLONG)); }),
            "can't convert \"IDENT\" to \"SLONG\"");
}

// The result type of a comparison does not follow its operands: two DOUBLE values and two SLONG
// values both give ULONG. Pointer and handle comparisons differ from this, as their tests expect
// SLONG.
TEST_F(OperatorsTest, ComparisonsGiveULONG) {
  const INDEX iResult = Infix(TID_OP_CMP_EQ, Local(md_pdtDOUBLE), Local(md_pdtDOUBLE));
  EXPECT_EQ(sccGetOperandType(iResult), md_pdtULONG);
  const INDEX iLess = Infix(TID_OP_CMP_LT, Local(md_pdtSLONG), Local(md_pdtSLONG));
  EXPECT_EQ(sccGetOperandType(iLess), md_pdtULONG);
  // Reads from address 0, so both comparisons appear in the order of their calls, each as a single
  // instruction because its operands already have the same type.
  EXPECT_EQ(Opcodes(), (std::vector<std::string>{"OP_CMP_EQ_D", "OP_CMP_LT_LS"}));
}

// Each call must raise its own message before it emits anything. An operand of -1 stands for an
// expression that failed earlier, and every emitter tested here words its complaint about it
// differently. The other cases use valid operands whose type or kind the operator does not take.
TEST_F(OperatorsTest, SimpleOperatorErrors) {
  EXPECT_EQ(ErrorOf([&] { Infix(TID_OP_MOD, Local(md_pdtFLOAT), Local(md_pdtFLOAT)); }),
            "invalid type combination in an expression.");
  EXPECT_EQ(ErrorOf([&] { Infix(TID_KWD_CROSS, Local(md_pdtFLOAT), Local(md_pdtFLOAT)); }),
            "invalid type combination in an expression.");
  EXPECT_EQ(ErrorOf([&] { Infix(TID_OP_ADD, -1, Local(md_pdtFLOAT)); }),
            "invalid expression (infix operation).");
  EXPECT_EQ(ErrorOf([&] { sccEmitPrefixOperation(Node(TID_OP_SUB, OPP_PREFIX), Local(md_pdtCString)); }),
            "prefix operation on non-compatible type.");
  EXPECT_EQ(ErrorOf([&] { sccEmitPrefixOperation(Node(TID_OP_SUB, OPP_PREFIX), -1); }),
            "invalid expression (prefix operation).");
  EXPECT_EQ(ErrorOf([&] { sccEmitIncrement(Node(TID_OP_INC, OPP_PREFIX), -1); }),
            "invalid expression (increment)");
  // Increment has no FLOAT form and shares its message with the prefix operators, while the
  // postfix form below reports a non-integral type instead.
  EXPECT_EQ(ErrorOf([&] { sccEmitIncrement(Node(TID_OP_INC, OPP_PREFIX), Local(md_pdtFLOAT)); }),
            "prefix operation on non-compatible type.");
  EXPECT_EQ(ErrorOf([&] {
              sccEmitPostfixOperation(Node(TID_OP_INC, OPP_POSTFIX), Temp(md_pdtFLOAT), Local(md_pdtFLOAT));
            }),
            "postfix operation on non-integral type.");
  // The first index is the place for the old value and the second is the variable to step; here
  // the first one is invalid although the variable is fine.
  EXPECT_EQ(ErrorOf([&] { sccEmitPostfixOperation(Node(TID_OP_INC, OPP_POSTFIX), -1, Local(md_pdtSLONG)); }),
            "invalid expression (postfix operation).");
  // Temp leaves the operand a temporary, which cannot be assigned to. Local turns the same kind of
  // operand into an SOK_LOCAL, so the next case gets past this check and fails on its types.
  EXPECT_EQ(ErrorOf([&] { sccEmitCompoundAssignment(Node(TID_OP_ADD_ASSIGN), Temp(md_pdtSLONG), Const(1)); }),
            "left part of the expression is not a lvalue.");
  EXPECT_EQ(ErrorOf([&] {
              sccEmitCompoundAssignment(Node(TID_OP_MOD_ASSIGN), Local(md_pdtDOUBLE), Local(md_pdtDOUBLE));
            }),
            "invalid type combination in an expression.");
  // Covers all the calls above at once, since Code reads from address 0: a check that came after
  // the first emitted instruction would leave code behind.
  EXPECT_TRUE(Code().empty());
}

// Shows which operators make a new operand and which change the one they are given. Unary "+"
// returns its operand's own index, unary "-" writes to a new one, and increment, postfix and
// compound assignment work on the variable in place.
TEST_F(OperatorsTest, PrefixIncrementAndPostfix) {
  const INDEX iValue = Local(md_pdtSLONG);
  EXPECT_EQ(sccEmitPrefixOperation(Node(TID_OP_ADD, OPP_PREFIX), iValue), iValue);  // unary "+": no code
  const INDEX iNegated = sccEmitPrefixOperation(Node(TID_OP_SUB, OPP_PREFIX), iValue);
  // A negation that reused the operand would overwrite the variable, so the result needs an index
  // of its own.
  EXPECT_NE(iNegated, iValue);
  sccEmitIncrement(Node(TID_OP_INC, OPP_PREFIX), iValue);
  const INDEX iOld = Temp(md_pdtUWORD);
  const INDEX iWord = Local(md_pdtUWORD);
  // The old value is copied to iOld before the variable is stepped; the other order would hand the
  // already decremented value to the surrounding expression.
  sccEmitPostfixOperation(Node(TID_OP_DEC, OPP_POSTFIX), iOld, iWord);
  sccEmitCompoundAssignment(Node(TID_OP_BIT_SHR_ASSIGN), iValue, Local(md_pdtSLONG));
  // Five instructions for five emitting and non-emitting calls: none for "+", one each for the
  // negation, the increment and the shift, and two for the postfix decrement, its copy first.
  EXPECT_EQ(Opcodes(),
            (std::vector<std::string>{"OP_NEG_L", "OP_INC_LS", "OP_MOV_W2W", "OP_DEC_W", "OP_BIT_SHR_L"}));
}

TEST_F(OperatorsTest, PointerOperations) {
  // The size of 12 matters for the subtraction: scaling to elements would need a further
  // instruction after OP_SUB_L.
  CDataType* pdtClass = RegisterClass("TOpsPointee", nullptr, 0, 12);
  CDataType* pdtPointer = Pointer(pdtClass);
  const INDEX iP = Local(pdtPointer);
  const INDEX iQ = Local(pdtPointer);

  const INDEX iDistance = sccEmitPointerOperation(Node(TID_OP_SUB), iP, iQ);
  EXPECT_EQ(sccGetOperandType(iDistance), md_pdtSLONG);
  // Two pointers to neighbouring objects of this class differ by 12 here, not by 1, so a script
  // that wants a count has to divide by the size itself.
  EXPECT_EQ(Opcodes(), std::vector<std::string>{"OP_SUB_L"});  // bytes, not elements

  EXPECT_EQ(ErrorOf([&] { sccEmitPointerOperation(Node(TID_OP_ADD), iP, iQ); }),
            "addition of pointers is not allowed.");
  EXPECT_EQ(ErrorOf([&] { sccEmitPointerOperation(Node(TID_OP_MUL), iP, iQ); }),
            "operation not allowed on pointers.");
  // The check on the operands comes with its own wording, which tells this path apart from the
  // infix operation on simple types.
  EXPECT_EQ(ErrorOf([&] { sccEmitPointerOperation(Node(TID_OP_SUB), -1, iQ); }),
            "invalid expression (pointer infix operation).");
  EXPECT_EQ(ErrorOf([&] { sccEmitPointerCompoundAssignment(Node(TID_OP_ADD_ASSIGN), iP, Const(1)); }),
            "assignemnt operation not supported on pointer types.");
  // The right operand is an object of the class, not a pointer to it, and the comparison makes no
  // address out of it.
  EXPECT_EQ(ErrorOf([&] { sccEmitPointerOperation(Node(TID_OP_CMP_EQ), iP, Local(pdtClass)); }),
            "operation not supported on used type combination.");
  // The pointee derives from CResource here, and its smart pointer type has a subtraction error
  // separate from that of plain pointers.
  CDataType* pdtResource = RegisterClass("TOpsResource", "CResource", 0, 8);
  CDataType* pdtSmart = sccGetSmartPointerType(pdtResource).Resolve();
  EXPECT_EQ(ErrorOf([&] { sccEmitPointerOperation(Node(TID_OP_SUB), Local(pdtSmart), Local(pdtSmart)); }),
            "substraction not allowed on smart pointers.");

  // A pointer plus an integer yields no operand and no code.
  const SLONG slCode = cdc_slCurrentAddress;
  // No error is raised either, so the only sign is the returned -1. That is the index the emitters
  // report as an invalid expression when it reaches them as an operand.
  EXPECT_EQ(sccEmitPointerOperation(Node(TID_OP_ADD), iP, Const(1)), -1);
  EXPECT_TRUE(Code(slCode).empty());

  // Comparisons use every byte of the addresses: both halves, combined.
  const INDEX iEqual = sccEmitPointerOperation(Node(TID_OP_CMP_EQ), iP, iQ);
  EXPECT_EQ(sccGetOperandType(iEqual), md_pdtSLONG);
  // Equality needs both halves to match, hence the AND. For addresses 0x100000010 and 0x200000010
  // the low halves compare as 1 and the high halves as 0, and 1 AND 0 gives 0.
  EXPECT_EQ(Opcodes(slCode), (std::vector<std::string>{"OP_CMP_EQ_L", "OP_CMP_EQ_L", "OP_BIT_AND_L"}));
  const SLONG slCode2 = cdc_slCurrentAddress;
  // The constant 0 serves as the null pointer and is also compared over both halves. Inequality
  // joins them with OR, since one differing half is enough: a pointer whose low half happens to be
  // 0 still counts as not null.
  sccEmitPointerOperation(Node(TID_OP_CMP_NE), iP, Const(0));
  EXPECT_EQ(Opcodes(slCode2), (std::vector<std::string>{"OP_CMP_NE_L", "OP_CMP_NE_L", "OP_BIT_OR_L"}));
}

// Each postfix operation emits two instructions, a copy of the whole pointer to iOld and an
// addition to the pointer itself. With a pointee of 12 bytes the increment adds 12 and the
// decrement adds -12, so both directions use OP_ADD_L2PTR.
TEST_F(OperatorsTest, PostfixOnAPointerStepsByThePointeeSize) {
  CDataType* pdtClass = RegisterClass("TOpsStep", nullptr, 0, 12);
  CDataType* pdtPointer = Pointer(pdtClass);
  const INDEX iP = Local(pdtPointer);
  const INDEX iOld = Temp(pdtPointer);
  sccEmitPostfixOperation(Node(TID_OP_INC, OPP_POSTFIX), iOld, iP);
  sccEmitPostfixOperation(Node(TID_OP_DEC, OPP_POSTFIX), iOld, iP);
  const std::vector<std::string> astr = Code();
  // Stops the test here when the count is wrong, as the lines below index up to astr[3].
  ASSERT_EQ(astr.size(), 4u);
  // The trailing space in the expected text makes the whole opcode name match and not just its
  // beginning.
  EXPECT_EQ(astr[0].substr(0, 11), "OP_MOV_D2D ");
  EXPECT_EQ(astr[1].substr(0, 13), "OP_ADD_L2PTR ");
  EXPECT_NE(astr[1].find("#12"), std::string::npos) << astr[1];
  EXPECT_NE(astr[3].find("#-12"), std::string::npos) << astr[3];
  // Prefix "++" on a pointer is an operator function, which does not exist.
  EXPECT_EQ(ErrorOf([&] { sccEmitIncrement(Node(TID_OP_INC, OPP_PREFIX), iP); }),
            "operation not supported on used types.");
}

// A handle has two ways to be compared, and the right operand picks one. Another handle leads to a
// single comparison of the handle values, while a constant 0 leads to a comparison of the address
// of the object behind the handle.
TEST_F(OperatorsTest, HandleOperations) {
  CDataType* pdtClass = RegisterClass("TOpsHandled", nullptr, 0, 8);
  CDataType* pdtHandle = HandleOf(pdtClass);
  const INDEX iH1 = Local(pdtHandle);
  const INDEX iH2 = Local(pdtHandle);
  // Two handles compare as handle values.
  const INDEX iSame = sccEmitHandleOperation(Node(TID_OP_CMP_EQ), iH1, iH2);
  EXPECT_EQ(sccGetOperandType(iSame), md_pdtSLONG);
  EXPECT_EQ(Opcodes(), std::vector<std::string>{"OP_CMP_EQ_L"});
  // Against NULL, the object address is compared.
  const SLONG slCode = cdc_slCurrentAddress;
  sccEmitHandleOperation(Node(TID_OP_CMP_EQ), iH1, Const(0));
  const std::vector<std::string> astr = Opcodes(slCode);
  ASSERT_FALSE(astr.empty());
  // The address has to be fetched before it can be compared, so OP_LEA_CMP must be the first
  // instruction; the comparison is only looked for somewhere after that.
  EXPECT_EQ(astr[0], "OP_LEA_CMP");
  EXPECT_TRUE(Contains(astr, "OP_CMP_EQ_L"));
  EXPECT_EQ(ErrorOf([&] { sccEmitHandleOperation(Node(TID_OP_ADD), iH1, iH2); }),
            "only comparison operations and assignement are allowed on handles.");
  // Only the constant 0 is accepted as NULL above; an SLONG variable is refused because of its
  // type, whatever it might hold at run time.
  EXPECT_EQ(ErrorOf([&] { sccEmitHandleOperation(Node(TID_OP_CMP_EQ), iH1, Local(md_pdtSLONG)); }),
            "invalid type combination for a handle operation.");
  EXPECT_EQ(ErrorOf([&] { sccEmitHandleOperation(Node(TID_OP_CMP_EQ), -1, iH2); }),
            "invalid expression (handle infix operation).");
}

// These words are the first part of the names under which operator functions are looked up, as in
// "operatorAdd_" followed by the operand types. Changing a word therefore cuts off the functions
// registered under the old name.
TEST_F(OperatorsTest, OperatorFunctionWords) {
  struct Case {
    SLONG slToken;
    const char* strWord;
  };
  const Case acases[] = {
      {TID_OP_ADD, "operatorAdd"},
      {TID_OP_CMP_EQ, "operatorCmpEqual"},
      {TID_OP_CMP_NE, "operatorCmpNotEqual"},
      {TID_OP_INC, "operatorIncrement"},
      {TID_OP_BIT_SHL_ASSIGN, "operatorBitShlAssign"},
      {TID_OP_BIT_SHR_ASSIGN, "operatorBitShlAssign"},
      {TID_KWD_CROSS, "operatorDiv"},
      {TID_KWD_DOT, "operatorMod"},
      {TID_OP_ELIPSIS, "operatorElipsis"},
      {TID_OP_SCOPE, ""},
  };
  // EXPECT_STREQ tells an empty string from a null pointer, so a token without a word has to give
  // "", which callers can use as a string.
  for (const Case& c : acases) EXPECT_STREQ(sccGetOperatorFunctionWord(c.slToken), c.strWord) << c.slToken;
}

TEST_F(OperatorsTest, OperatorFunctionsAreCalledByTheirFormattedName) {
  // Core's Vector3f when it is declared, else a raw class of that name and shape.
  CDataType* pdtVector = mdFindByName("Vector3f");
  // Raw data of 12 bytes; the size is used again below to check where the stack ends after the
  // call.
  if (pdtVector == nullptr) pdtVector = RegisterClass("Vector3f", nullptr, DTF_RAW, 12);
  // The arguments are added last one first, "b" before "a", which is also the order in which the
  // parser builds an argument list.
  CDataType_Function* pdtAdd = new CDataType_Function(CTypeID(), "TOpsAddFunction", CTypeID(pdtVector), 0);
  pdtAdd->AddArgument(CDataType_FunctionArgument(CTypeID(pdtVector), "b"));
  pdtAdd->AddArgument(CDataType_FunctionArgument(CTypeID(pdtVector), "a"));
  RegisterType(pdtAdd);
  // The name is the operator word, "_", then the root type names of the left and right operands
  // with nothing between them. With a root name of Vector3f it reads
  // "operatorAdd_Vector3fVector3f".
  const CString strName =
      strPrintF("operatorAdd_%1%2", mdGetRootTypeName(pdtVector, 0), mdGetRootTypeName(pdtVector, 0));
  CDataInstance* pdiAdd = RegisterInstance(new CDataInstance(strName.c_str(), nullptr, CTypeID(pdtAdd), 0));
  // Takes two arguments on purpose, although its name below carries a single operand type. The
  // prefix lookup finds it by that name and then fails on the argument count.
  CDataType_Function* pdtNeg = new CDataType_Function(CTypeID(), "TOpsNegFunction", CTypeID(pdtVector), 0);
  pdtNeg->AddArgument(CDataType_FunctionArgument(CTypeID(pdtVector), "a"));
  pdtNeg->AddArgument(CDataType_FunctionArgument(CTypeID(pdtVector), "b"));
  RegisterType(pdtNeg);
  const CString strNeg = strPrintF("operatorSub_%1", mdGetRootTypeName(pdtVector, 0));
  RegisterInstance(new CDataInstance(strNeg.c_str(), nullptr, CTypeID(pdtNeg), 0));
  // Has to follow the registrations: the links are made from the instances registered at this
  // moment, and a module that already has links gets no more.
  sccDeclareGlobalSymbols();
  const INDEX iLink = sccGetExternInstanceIndex(pdiAdd);
  ASSERT_GE(iLink, 0);

  const INDEX iResult = Infix(TID_OP_ADD, Local(pdtVector), Local(pdtVector));
  EXPECT_EQ(sccGetOperandType(iResult), pdtVector);
  const std::vector<std::string> astr = Code();
  // rfind with position 0 can only match at the start of the line, so this finds the first
  // external call.
  const auto itCall = std::find_if(
      astr.begin(), astr.end(), [](const std::string& str) { return str.rfind("OP_CALL_EXTERN ", 0) == 0; });
  ASSERT_TRUE(itCall != astr.end());
  // The separator is part of the text searched for, so a link number 5 is not taken for the end of
  // 15.
  const std::string strLink = ", #" + std::to_string(iLink);
  EXPECT_EQ(itCall->substr(itCall->size() - strLink.size()), strLink) << *itCall;
  EXPECT_TRUE(Contains(Opcodes(), "OP_CALL_EXIT"));
  // The arguments are gone from the stack after the call and the result is the topmost thing on
  // it. A result of 12 bytes at offset 36 leaves the stack pointer at 48.
  EXPECT_EQ(vm_slStackPointer, sccGetOperandValue(iResult) + pdtVector->GetSize());

  EXPECT_EQ(ErrorOf([&] { Infix(TID_OP_MUL, Local(pdtVector), Local(pdtVector)); }),
            "operation not supported on used types.");
  // This message instead of "operation not supported" shows that the function was found by name
  // and rejected afterwards.
  EXPECT_EQ(ErrorOf([&] { sccEmitPrefixOperation(Node(TID_OP_SUB, OPP_PREFIX), Local(pdtVector)); }),
            "invalid number of operands.");
  // The right operand's type is part of the name, so the function for two vectors is not found for
  // a vector and an SLONG.
  EXPECT_EQ(ErrorOf([&] { Infix(TID_OP_ADD, Local(pdtVector), Local(md_pdtSLONG)); }),
            "operation not supported on used types.");

  // The same through a compile: the call names the linked instance.
  const COperatorsOutcome oo = CompileText("{ var Vector3f a; var Vector3f b; var Vector3f c; c = a + b; }");
  EXPECT_TRUE(oo.oo_bOK) << (oo.oo_astrLines.empty() ? "" : oo.oo_astrLines[0]);
  INDEX iCompiledLink = -1;
  // CompileText has replaced the module, so iLink from the old one no longer applies. The new
  // index is found through the link's target, which is the same instance.
  for (INDEX i = 0; i < m_pmod->scm_amleInstanceLinks.Count(); i++) {
    if (m_pmod->scm_amleInstanceLinks[i].mle_pTarget == pdiAdd) iCompiledLink = i;
  }
  ASSERT_GE(iCompiledLink, 0);
  const std::string strCall = ", #" + std::to_string(iCompiledLink);
  EXPECT_TRUE(std::any_of(oo.oo_astrCode.begin(), oo.oo_astrCode.end(), [&](const std::string& str) {
    // The length is checked before the subtraction, because size() is unsigned and a shorter line
    // would wrap to a huge position.
    return str.rfind("OP_CALL_EXTERN ", 0) == 0 && str.size() >= strCall.size() &&
           str.compare(str.size() - strCall.size(), strCall.size(), strCall) == 0;
  }));
}

// Declaring turns the registered types and instances into module links and enters their names as
// operands: constants for the built-in words and enumeration entries, external operands for the
// instances.
TEST_F(OperatorsTest, GlobalSymbolsAreDeclaredOncePerModule) {
  CDataType_ValueField* pdtEnum = new CDataType_ValueField("TOpsEnum", VFT_ENUM);
  pdtEnum->AddEntry(7, "OPS_SEVEN", "");
  RegisterType(pdtEnum);
  // Static because the registered instances keep its address beyond this statement.
  static SLONG _slSetting = 0;
  CDataInstance* pdiSetting =
      RegisterInstance(new CDataInstance("ops_slSetting", &_slSetting, CTypeID(md_pdtSLONG), 0, "opsShort"));
  // The alias with a space is no identifier that a script could write; the check below expects no
  // symbol for it.
  RegisterInstance(new CDataInstance("ops_slSpaced", &_slSetting, CTypeID(md_pdtSLONG), 0, "ops spaced"));

  sccDeclareGlobalSymbols();
  // One link for each registered instance and named type, including those that the test itself did
  // not add.
  EXPECT_EQ(m_pmod->scm_amleInstanceLinks.Count(), mdGetAllDataInstances().Count());
  EXPECT_EQ(m_pmod->scm_amleTypeLinks.Count(), mdGetAllNamedTypes().Count());

  // Looks a name up and reads its value from the module. The operand value of a constant is a byte
  // offset into scm_aubConstants, and memcpy reads the SLONG there without relying on its
  // alignment.
  auto ConstantValue = [&](const char* strName) -> SLONG {
    const INDEX i = sccFindSymbolOperand(strName);
    EXPECT_GE(i, 0) << strName;
    // Returns a value that no case expects instead of indexing with a negative operand. ASSERT_GE
    // cannot be used here, since it returns without a value and the lambda has to return one.
    if (i < 0) return -12345;
    EXPECT_EQ(sccGetOperand(i).cod_slKind, SOK_CONSTANT) << strName;
    SLONG sl = 0;
    std::memcpy(&sl, &m_pmod->scm_aubConstants[sccGetOperandValue(i)], sizeof(sl));
    return sl;
  };
  EXPECT_EQ(ConstantValue("TRUE"), 1);
  EXPECT_EQ(ConstantValue("FALSE"), 0);
  EXPECT_EQ(ConstantValue("NULL"), 0);
  EXPECT_EQ(ConstantValue("OPS_SEVEN"), 7);

  const INDEX iSetting = sccFindSymbolOperand("ops_slSetting");
  ASSERT_GE(iSetting, 0);
  EXPECT_EQ(sccGetOperand(iSetting).cod_slKind, SOK_EXTERN);
  // The value of an external operand is an index into the module's instance links, not an address.
  EXPECT_EQ(sccGetOperandValue(iSetting), sccGetExternInstanceIndex(pdiSetting));
  const INDEX iAlias = sccFindSymbolOperand("opsShort");
  ASSERT_GE(iAlias, 0);
  EXPECT_EQ(sccGetOperand(iAlias).cod_slKind, SOK_EXTERN);
  // The alias leads to the same link as the full name, so it adds a name but no second link.
  EXPECT_EQ(sccGetOperandValue(iAlias), sccGetOperandValue(iSetting));
  EXPECT_LT(sccFindSymbolOperand("ops spaced"), 0);

  // A module that already has links keeps them and gets no new names.
  const INDEX ctLinks = m_pmod->scm_amleInstanceLinks.Count();
  const INDEX ctOperands = scc_pscCompiler->sc_symSymbols.GetOperandsCount();
  sccDeclareGlobalSymbols();
  EXPECT_EQ(m_pmod->scm_amleInstanceLinks.Count(), ctLinks);
  EXPECT_EQ(scc_pscCompiler->sc_symSymbols.GetOperandsCount(), ctOperands);
}

// The second compile calls sccCompile on the same module, as CompileText would replace it and the
// links would start from nothing. Its text uses FALSE, so the built-in names must still resolve
// when declaring is skipped.
TEST_F(OperatorsTest, ModuleCompiledTwiceDoesNotDeclareItsGlobalsAgain) {
  const COperatorsOutcome oo = CompileText("{ var SLONG a; a = TRUE; }");
  EXPECT_TRUE(oo.oo_bOK) << (oo.oo_astrLines.empty() ? "" : oo.oo_astrLines[0]);
  const INDEX ctLinks = m_pmod->scm_amleInstanceLinks.Count();
  const INDEX ctTypes = m_pmod->scm_amleTypeLinks.Count();
  // Keeps the comparison at the end from passing on a module that never had type links.
  EXPECT_GT(ctTypes, 0);
  // CompileText switched the error reports off again on its way out; the capture then keeps the
  // printed lines off the console.
  sccAllowErrorReports();
  conBeginCapture();
  const BOOL bAgain = sccCompile(m_pmod.get(), CString("{ var SLONG b; b = FALSE; }"));
  conEndCapture();
  EXPECT_TRUE(bAgain);
  EXPECT_EQ(m_pmod->scm_amleInstanceLinks.Count(), ctLinks);
  EXPECT_EQ(m_pmod->scm_amleTypeLinks.Count(), ctTypes);
  // The fixture destroys the module after the test, so the global must not go on pointing to it.
  if (cdc_pmodCurrentModule == m_pmod.get()) cdc_pmodCurrentModule = nullptr;
}

// A member is reached by adding its offset to the address of the object. For m_b that is 4, and
// since the member is a UBYTE the SLONG constant 3 is stored with OP_MOV_L2B.
TEST_F(OperatorsTest, MemberAccess) {
  CDataType_Struct* pdtClass = RegisterClass("TOpsMembers", nullptr, DTF_RAW, 8);
  pdtClass->AddMember(CDataType_StructMember(CTypeID(md_pdtSLONG), "", "m_a", "", 0, 0));
  pdtClass->AddMember(CDataType_StructMember(CTypeID(md_pdtUBYTE), "", "m_b", "", 4, 0));
  const COperatorsOutcome oo = CompileText("{ var TOpsMembers t; t.m_b = 3; }");
  ASSERT_TRUE(oo.oo_bOK) << (oo.oo_astrLines.empty() ? "" : oo.oo_astrLines[0]);
  const std::vector<std::string> astr = OpcodesOf(oo);
  // OpcodesOf gives one name per instruction in the same order, so the position found here also
  // selects the full line in oo_astrCode.
  const auto itAddress = std::find(astr.begin(), astr.end(), "OP_ADD_L2PTR");
  ASSERT_TRUE(itAddress != astr.end());
  EXPECT_NE(oo.oo_astrCode[itAddress - astr.begin()].find("#4"), std::string::npos);
  EXPECT_TRUE(Contains(astr, "OP_MOV_L2B"));

  // The class stays registered across compiles although each gets a new module, so only the member
  // name is unknown here.
  const COperatorsOutcome ooMissing = CompileText("{ var TOpsMembers t; t.m_c = 3; }");
  EXPECT_FALSE(ooMissing.oo_bOK);
  EXPECT_TRUE(Contains(ooMissing.oo_astrLines, "\"m_c\" is not a member of class/struct \"TOpsMembers\"."));
  const COperatorsOutcome ooNotClass = CompileText("{ var SLONG s; s.m_a = 3; }");
  EXPECT_FALSE(ooNotClass.oo_bOK);
  EXPECT_TRUE(Contains(
      ooNotClass.oo_astrLines,
      "left part of member access expression must be class/struct or pointer/handle to class/struct."));
}

// Repeats some of the direct cases from source text, to show that the parser and the expression
// code lead to the same emitters and that their messages reach the printed lines.
TEST_F(OperatorsTest, CompiledPointerAndHandleEdgeCases) {
  RegisterClass("TOpsCompiled", nullptr, 0, 8);
  const COperatorsOutcome ooAdd =
      CompileText("{ var TOpsCompiled* p; var TOpsCompiled* q; var SLONG d; d = p + q; }");
  EXPECT_TRUE(Contains(ooAdd.oo_astrLines, "addition of pointers is not allowed."));
  const COperatorsOutcome ooCompound = CompileText("{ var TOpsCompiled* p; p += 1; }");
  EXPECT_TRUE(Contains(ooCompound.oo_astrLines, "assignemnt operation not supported on pointer types."));
  const COperatorsOutcome ooHandles =
      CompileText("{ var Handle<TOpsCompiled> h; var Handle<TOpsCompiled> g; h + g; }");
  EXPECT_TRUE(
      Contains(ooHandles.oo_astrLines, "only comparison operations and assignement are allowed on handles."));
  // NULL is a declared constant of value 0, so this takes the same path as Const(0) in the direct
  // handle test.
  const COperatorsOutcome ooNull = CompileText("{ var Handle<TOpsCompiled> h; var SLONG b; b = h == NULL; }");
  EXPECT_TRUE(ooNull.oo_bOK) << (ooNull.oo_astrLines.empty() ? "" : ooNull.oo_astrLines[0]);
  EXPECT_TRUE(Contains(OpcodesOf(ooNull), "OP_LEA_CMP"));
}

}  // namespace
}  // namespace DrovaneEngine

namespace DrovaneEngine {
namespace {

// Source texts with operands the operators do not take: each fails with its message and
// nothing else happens; the valid ones compile.
TEST_F(OperatorsTest, CompiledOperatorTable) {
  struct Case {
    const char* strSource;
    const char* strError;  // null: compiles
  };
  // The rows that compile are not checked for values. Worked by hand, the first one takes a
  // through 1, 4, 2, 2 and 0, and its last statement, where the inner assignment yields 3, sets it
  // to 4.
  const Case acases[] = {
      {"{ var SLONG a; a.b = 1; }",
       "left part of member access expression must be class/struct or pointer/handle to class/struct."},
      {"{ var SLONG a; a->b = 1; }",
       "left part of member access expression must be class/struct or pointer/handle to class/struct."},
      {"{ var SLONG a; *a = 1; }", "dereferencing on a non-pointer."},
      {"{ var SLONG a; &a = 1; }", "left part of the expression is not a lvalue."},
      {"{ 1 = 2; }", "left part of the expression is not a lvalue."},
      {"{ var FLOAT f; f++; }", "postfix operation on non-integral type."},
      {"{ var CString s; s = -s; }", "prefix operation on non-compatible type."},
      {"{ var IDENT i; var SLONG a; a = i + a; }", "can't convert \"IDENT\" to \"SLONG\""},
      {"{ var FLOAT a; a = a cross a; }", "invalid type combination in an expression."},
      {"{ var SLONG a; a = a dot a; }", "invalid type combination in an expression."},
      {"{ var DOUBLE d; d %= 2.0; }", "invalid type combination in an expression."},
      {"{ var CString s; s = s - s; }", "invalid type combination in an expression."},
      {"{ var SLONG a; a = TRUE + FALSE; a <<= 2; a >>= 1; a %= 3; a ^= a; a = (a = 3) + 1; }", nullptr},
      {"{ var UBYTE b; var SLONG a; a = b + a; a = a + b; b++; --b; a = !a; a = ~a; a = -a; }", nullptr},
      {"{ var DOUBLE d; var FLOAT f; var SLONG a; a = d == f; a = d < 2; f += d; }", nullptr},
      {"{ var CString s; var IDENT i; s = s + 1.5; i = s; s = i; }", nullptr},
  };
  for (const Case& c : acases) {
    const COperatorsOutcome oo = CompileText(c.strSource);
    if (c.strError == nullptr) {
      EXPECT_TRUE(oo.oo_bOK) << c.strSource << "\n" << (oo.oo_astrLines.empty() ? "" : oo.oo_astrLines[0]);
    } else {
      EXPECT_FALSE(oo.oo_bOK) << c.strSource;
      // The prefix ties the text to the start of an error message; what stands before it in the
      // line, such as the position, is left open.
      EXPECT_TRUE(Contains(oo.oo_astrLines, std::string(" : error : ") + c.strError))
          << c.strSource << "\n"
          << (oo.oo_astrLines.empty() ? "" : oo.oo_astrLines[0]);
    }
  }
}

}  // namespace
}  // namespace DrovaneEngine
