// What the editor and the stored programs see of the expression classes: versions, bases,
// suggestion names, display names, templates and precedences, members by id, and the instance
// class each stateful condition keeps per thread.
#include <string>

#include "MacroExpressionTestSupport.h"

using namespace DrovaneEngine;
using mactest::CExpressionTest;

namespace {

// Looks up the expression classes by name in the type registry and compares what it reports with
// fixed tables. Nothing is parsed or evaluated here. The first test also creates one object per
// table row, because display name, code template and precedence are read from an object, while the
// other tests read type descriptions alone. A declaration that changes in the engine therefore
// needs its row changed here too, and SCOPED_TRACE names the row that no longer agrees.
class MacroExpressionDeclarationsTest : public CExpressionTest {};

TEST_F(MacroExpressionDeclarationsTest, EveryClassCarriesItsEditorNamesAndTemplate) {
  struct {
    const char* strClass;
    const char* strBase;
    SLONG slVersion;
    const char* strSuggestion;  // "" for none
    // Comes from a created object, whereas the suggestion belongs to the type. The two can differ:
    // CNegObjectExpression has no suggestion but displays as "Negate".
    const char* strDisplay;
    // Compared character by character, case included: CTrueMacroExpression displays as "True" but
    // its template is "TRUE".
    const char* strTemplate;
    // Multiply and Divide have 7000, Add and Substract 6000, the comparisons 3000 or 3500, And
    // 2500 and Or 2000.
    INDEX iPrecedence;
  } const acases[] = {
      {"CAndBoolMacroExpression", "CBoolMacroExpression", 1, "? And ?", "And", "(^? And ?)", 2500},
      {"CAndThenBoolMacroExpression", "CBoolMacroExpression", 1, "? And then ?", "And then", "^? And then ?",
       1000},
      {"COrBoolMacroExpression", "CBoolMacroExpression", 1, "? Or ?", "Or", "(^? Or ?)", 2000},
      {"CNotBoolMacroExpression", "CBoolMacroExpression", 1, "Not ?", "Not", "Not ^?", 9000},
      {"CTrueMacroExpression", "CBoolMacroExpression", 1, "TRUE", "True", "TRUE", 10000},
      {"CFalseMacroExpression", "CBoolMacroExpression", 1, "FALSE", "False", "FALSE", 10000},
      {"CAddObjectExpression", "CBinaryObjectExpression", 2, "?+?", "Add", "^?+?", 6000},
      {"CSubstractObjectExpression", "CBinaryObjectExpression", 1, "?-?", "Substract", "^?-?", 6000},
      {"CMultiplyObjectExpression", "CBinaryObjectExpression", 1, "?*?", "Multiply", "^?*?", 7000},
      {"CDivideObjectExpression", "CBinaryObjectExpression", 1, "?/?", "Divide", "^?/?", 7000},
      {"CNegObjectExpression", "CObjectExpression", 1, "", "Negate", "-?", 9000},
      {"CObjectCompareBoolExpression", "CBoolMacroExpression", 1, "?==?", "Object compare", "^?==?", 3000},
      {"CObjectDifferBoolExpression", "CBoolMacroExpression", 1, "?!=?", "Object Differ", "^?!=?", 3000},
      {"CIsEqualBoolExpression", "CBinaryBoolMacroExpression", 2, "?==?", "Is equal", "^?==?", 3000},
      {"CNotEqualBoolExpression", "CBinaryBoolMacroExpression", 2, "?!=?", "Not equal", "^?!=?", 3000},
      {"CIsGreaterThanBoolExpression", "CBinaryBoolMacroExpression", 1, "?>?", "Is greater than", "^?>?",
       3500},
      {"CIsLessThanBoolExpression", "CBinaryBoolMacroExpression", 1, "?<?", "Is less than", "^?<?", 3500},
      {"CIsGreaterOrEqualThanBoolExpression", "CBinaryBoolMacroExpression", 1, "?>=?", "Is greater or equal",
       "^?>=?", 3500},
      {"CIsLessOrEqualThanBoolExpression", "CBinaryBoolMacroExpression", 2, "?<=?", "Is less or equal than",
       "^?<=?", 3500},
      {"CTimeMacroExpression", "CBoolMacroExpression", 2, "? sec", "Time", "^? sec", 4000},
      {"CCounterMacroExpression", "CBoolMacroExpression", 1, "? times ?", "N times", "^? times ?", 5000},
      {"COnceMacroExpression", "CBoolMacroExpression", 1, "once ?", "once", "once ^?", 5000},
      {"CEveryMacroExpression", "CBoolMacroExpression", 1, "every ? times ?", "Every", "every ^?", 5000},
      {"CEventBoolExpression", "CBoolMacroExpression", 3, "event Object.Event", "Event", "event ^?.?", 5000},
      {"CFloatConstObjectExpression", "CConstObjectExpression", 1, "", "Float", "^?", 10000},
      {"CIntegerConstObjectExpression", "CConstObjectExpression", 1, "", "Integer", "^?", 10000},
      {"CStringConstObjectExpression", "CConstObjectExpression", 1, "", "String", "\"^\"", 10000},
      {"CNullObjectExpression", "CObjectExpression", 1, "Null", "NULL", "Null", 10000},
      {"CThisObjectExpression", "CObjectExpression", 1, "This", "This", "This", 0},
      {"CVarObjectExpression", "CObjectExpression", 1, "Var", "Var", "^?", 10000},
      {"CAssignmentObjectExpression", "CObjectExpression", 1, "var =", "Var =", "^?=?", 0},
      {"CFunctionObjectExpression", "CObjectExpression", 2, "Object.Function()", "Function", "^?.?()", 0},
      {"CObjectAdapterBoolExpression", "CBoolMacroExpression", 3, "Object", "bool", "^?", 0},
      {"CMacroVariantInteger", "CMacroVariant", 1, "Integer", "Integer", "", 0},
      {"CMacroVariantBOOL", "CMacroVariant", 1, "BOOL", "BOOL", "", 0},
      {"CMacroVariantFloat", "CMacroVariant", 1, "Float", "Float", "", 0},
      {"CMacroVariantString", "CMacroVariant", 1, "String", "String", "", 0},
      {"CMacroVariantVar", "CMacroVariant", 1, "Var", "Var", "", 0},
      {"CMacroVariantNull", "CMacroVariant", 1, "Null", "NULL", "", 0},
      {"CMacroVariantThis", "CMacroVariant", 1, "This", "This", "", 0},
      {"CMacroVariant", "CMacroExpression", 1, "", "", "", 0},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strClass);
    CDataType* pdt = mdFindByName(c.strClass);
    // An unknown class ends the whole test, not just its row, since every later check goes through
    // this pointer.
    ASSERT_NE(pdt, nullptr);
    EXPECT_EQ(pdt->GetVersion(), c.slVersion);
    // The inner cast is unchecked, so each row must name a struct type. The outer one turns the
    // base into a plain CDataType pointer, the type mdFindByName returns, so that the two sides
    // compare as the same type.
    EXPECT_EQ(static_cast<CDataType*>(static_cast<CDataType_Struct*>(pdt)->GetBaseStruct()),
              mdFindByName(c.strBase));
    // The type keeps its suggestion as an ID, so it is turned back into text first, and the
    // contents are compared rather than the pointers.
    EXPECT_STREQ(strConvertIDToString(pdt->GetExtraIdentifier()), c.strSuggestion);
    // Needs a class that can be created, which is why the abstract bases are checked in a loop of
    // their own below.
    CMetaPointer mp = mdNew_t(pdt);
    ASSERT_NE(mp.mp_pObject, nullptr);
    EXPECT_STREQ(mdCallGetName(mp).c_str(), c.strDisplay);
    // Unchecked as well: a row for a class not derived from CMacroExpression would be read through
    // the wrong type.
    CMacroExpression* pme = static_cast<CMacroExpression*>(mp.mp_pObject);
    EXPECT_STREQ(pme->GetCodeTemplate().c_str(), c.strTemplate);
    // Read from an object nobody has changed since its creation, so this is the class's initial
    // value.
    EXPECT_EQ(pme->me_iPrecedence, c.iPrecedence);
    // The EXPECT checks above do not leave the loop, so a row with a wrong value still frees its
    // object here.
    mdDelete(mp);
  }
  // These classes stand in the table only as bases of other rows. CMacroVariant is a base too, but
  // it can be created and so has a row of its own.
  for (const char* str : {"CBoolMacroExpression", "CObjectExpression", "CBinaryObjectExpression",
                          "CBinaryBoolMacroExpression", "CConstObjectExpression"}) {
    SCOPED_TRACE(str);
    ASSERT_NE(mdFindByName(str), nullptr);
    EXPECT_TRUE(mdIsAbstract(mdFindByName(str)));
  }
  EXPECT_EQ(mdFindByName("CMacroExpression")->GetVersion(), 3);
}

TEST_F(MacroExpressionDeclarationsTest, StatefulConditionsHaveTheirInstanceClasses) {
  CDataType* pdtBase = mdFindByName("CMacroExpressionInstance");
  ASSERT_NE(pdtBase, nullptr);
  for (const char* str : {"CAndThenBoolMacroExpression", "CTimeMacroExpression", "CCounterMacroExpression",
                          "COnceMacroExpression", "CEventBoolExpression"}) {
    SCOPED_TRACE(str);
    // The instance class is found by name alone: CTimeMacroExpression leads to
    // CTimeMacroExpressionInstance. The temporary string lives until the call returns, so its
    // c_str() stays valid for the lookup.
    CDataType* pdt = mdFindByName((std::string(str) + "Instance").c_str());
    ASSERT_NE(pdt, nullptr);
    EXPECT_TRUE(mdIsDerivedFrom(pdt, pdtBase));
    // Deriving from the common base is not enough; the class must also be concrete for objects of
    // it to exist.
    EXPECT_FALSE(mdIsAbstract(pdt));
  }
  EXPECT_EQ(mdFindByName("CEventBoolExpressionInstance")->GetVersion(), 7);
  // Checked apart from the loop because its name does not end in Instance.
  EXPECT_EQ(mdFindByName("CEBEArrayMemberFulfillment")->GetVersion(), 4);
  // Every won't keep state of its own.
  EXPECT_EQ(mdFindByName("CEveryMacroExpressionInstance"), nullptr);
}

// Finds each member by name and checks its ID, so a renamed member fails its row just as a
// renumbered one does. IDs count per class: "1" is me_pbmeLeft in one and me_fWaitPeriod in
// another. Inherited members are listed under the class that declares them, as ms_poeOperandB is
// under CBinaryObjectExpression.
TEST_F(MacroExpressionDeclarationsTest, MembersAreStoredByTheirIds) {
  struct {
    const char* strClass;
    const char* strMember;
    const char* strID;
  } const acases[] = {
      {"CAndBoolMacroExpression", "me_pbmeLeft", "1"},
      {"CAndBoolMacroExpression", "me_pbmeRight", "2"},
      {"CNotBoolMacroExpression", "me_pbmeOperand", "1"},
      {"CBinaryObjectExpression", "ms_poeOperandB", "2"},
      {"CTimeMacroExpression", "me_fWaitPeriod", "1"},
      {"CTimeMacroExpression", "me_poePeriodValue", "2"},
      {"CCounterMacroExpression", "me_pbmeCondition", "2"},
      {"CEventBoolExpression", "ebe_aseEvents", "5"},
      {"CEventBoolExpression", "ebe_eetType", "4"},
      {"CEBEArrayMemberFulfillment", "amf_hobObject", "5"},
      {"CFunctionObjectExpression", "foe_cmvFunctionArguments", "3"},
      {"CConstObjectExpression", "me_vntValue", "1"},
      {"CMacroVariantVar", "mv_strVarName", "1"},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(std::string(c.strClass) + "::" + c.strMember);
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdFindByName(c.strClass));
    // Casting a null pointer gives null again, so an unknown class is still caught here, after the
    // cast.
    ASSERT_NE(pdts, nullptr);
    const CDataType_StructMember* pdtsm = pdts->FindMemberByName(c.strMember);
    ASSERT_NE(pdtsm, nullptr);
    // IDs are text, not numbers, hence the string comparison.
    EXPECT_STREQ(pdtsm->GetID(), c.strID);
  }
}

}  // namespace
