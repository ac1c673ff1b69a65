// Tests of the registry: declarations read back, glue and arrays, lookups, modules,
// unregistration, class relations, spelled names and the pre-registered types.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Core/Service.h"
#include "Core/Threads.h"

using namespace DrovaneEngine;

namespace {

// The underlying type makes it 4 bytes wide, which is the size its description must report.
enum MdTestColor : INDEX { MTC_RED = 0, MTC_GREEN = 1, MTC_BLUE = 2 };
// The values start at 0x10, so the lower bits have no name. The text conversion test uses one of
// them to see how an unnamed rest is written.
enum MdTestFlags : ULONG { MTF_A = 0x10, MTF_B = 0x20, MTF_C = 0x40 };

// The three counters run through the whole process, so tests compare differences and never
// absolute values.
INDEX _ctBaseConstructed = 0;
INDEX _ctBaseDestroyed = 0;
INDEX _ctPostReads = 0;

// The polymorphic base of the fixture.
class CMdTestBase : public CObject {
  MD_DECLARE_CLASS(CMdTestBase)
 public:
  // Starts at 7 and not 0, so an array element whose constructor was skipped can be told from a
  // constructed one.
  INDEX tb_iValue = 7;
  FLOAT tb_fValue = 0.5f;
  CString tb_strName;
  MdTestColor tb_eColor = MTC_GREEN;
  ULONG tb_ulFlags = 0;
  CMdTestBase* tb_ptbNext = nullptr;
  CStaticStackArray<INDEX> tb_aiList;

  CMdTestBase() { _ctBaseConstructed++; }
  ~CMdTestBase() override { _ctBaseDestroyed++; }
  void mdPostRead(CMetaPointer) { _ctPostReads++; }
};

// Derived from the base; declared before it.
class CMdTestDerived : public CMdTestBase {
  MD_DECLARE_CLASS(CMdTestDerived)
 public:
  DOUBLE td_dExtra = 0.0;
  IDENT td_idTag;
  // Registered as a hook for this class alone; the base has no name hook, so its objects have an
  // empty name.
  CString mdGetName() const { return "derived name"; }
};

class CMdTestAbstract : public CObject {
  MD_DECLARE_CLASS(CMdTestAbstract)
 public:
  INDEX ta_iValue = 0;
  virtual void Act() = 0;
};

// A trivially destructible record.
struct CMdTestRecord {
  // The members have no initializers, so the zeros that the array test finds come from the
  // creation by mdNew and not from the class.
  MD_DECLARE_CLASS(CMdTestRecord)
  SLONG tr_slA;
  FLOAT tr_fB;
  SQUAD tr_sqC;
};
// The array test relies on this: a member with a working destructor would bring in the count word
// and defeat the comparison.
static_assert(std::is_trivially_destructible_v<CMdTestRecord>);

INDEX md_iTestSetting = 5;
FLOAT md_fTestOther = 1.5f;
BOOL md_bTestPersistent = TRUE;

[[maybe_unused]] void mdTestFunction(FLOAT fA, INDEX iB, const CString& strC) {
  (void)fA;
  (void)iB;
  (void)strC;
}
// Only its address matters. It is registered as the address of mdTestFunction, and a test compares
// the two.
INDEX _iAdapterDummy = 0;

// The fixture, declared once per process under module "MdTestModule".
void DeclareFixture() {
  // Declared once, although every SetUp calls this; a second round would be refused because the
  // names are taken.
  static bool _bDeclared = false;
  if (_bDeclared) {
    return;
  }
  _bDeclared = true;
  mdModuleDeclareBeg("MdTestModule");
  MD_ENUM("MdTestColor", MD_PLAIN,
          {{MTC_RED, "MTC_RED", "Red"}, {MTC_GREEN, "MTC_GREEN", "Green"}, {MTC_BLUE, "MTC_BLUE", ""}});
  // MD_FLAGSET makes the values combinable, written as names joined with "|", where MD_PLAIN above
  // expects a single entry.
  MD_ENUM("MdTestFlags", MD_FLAGSET, {{MTF_A, "MTF_A", "A"}, {MTF_B, "MTF_B", "B"}, {MTF_C, "MTF_C", "C"}});
  // Comes before its base on purpose. The base is given by name and looked up later, so the order
  // of declaration is free.
  MD_BEGIN_CLASS(CMdTestDerived, "CMdTestDerived", 2, "CMdTestBase", 0);
  MD_MEMBER(td_dExtra, "DOUBLE", "Extra", "1", 0);
  // The ID is 3 although this is the second member. IDs are kept as written, so gaps remain and
  // they can't be used as positions.
  MD_MEMBER(td_idTag, "IDENT", "", "3", SMF_EDIT);
  MD_HOOK(MD_GETNAME, &CMdTestDerived::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMdTestBase, "CMdTestBase", 3, "CObject", 0);
  MD_MEMBER(tb_iValue, "INDEX", "Value", "1", 0);
  MD_MEMBER(tb_fValue, "FLOAT", "", "2", SMF_DONTSAVE);
  MD_MEMBER(tb_strName, "CString", "Name", "4", 0);
  MD_MEMBER(tb_eColor, "MdTestColor", "", "5", 0);
  MD_MEMBER(tb_ulFlags, "MdTestFlags", "", "6", 0);
  // Declared without an ID, so its key is built from its name: "=tb_ptbNext".
  MD_MEMBER(tb_ptbNext, "CMdTestBase*", "", "", 0);
  MD_MEMBER(tb_aiList, "CStaticStackArray<INDEX>", "", "8", 0);
  MD_HOOK(MD_POSTREAD, &CMdTestBase::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMdTestAbstract, "CMdTestAbstract", 1, "CObject", DTF_ABSTRACT);
  MD_MEMBER(ta_iValue, "INDEX", "", "1", 0);
  MD_END_CLASS();
  // The empty base name makes it a class on its own, and DTF_RAW is read back as its only flag.
  MD_BEGIN_CLASS(CMdTestRecord, "CMdTestRecord", 1, "", DTF_RAW);
  MD_MEMBER(tr_slA, "SLONG", "", "1", 0);
  MD_MEMBER(tr_fB, "FLOAT", "", "2", 0);
  MD_MEMBER(tr_sqC, "SQUAD", "", "3", 0);
  MD_END_CLASS();
  MD_SETTING(md_iTestSetting, "INDEX", DIF_CONSOLE | DIF_PERSISTENT, "mdtestset");
  MD_SETTING(md_fTestOther, "FLOAT", DIF_CONSOLE, "");
  MD_SETTING(md_bTestPersistent, "BOOL", DIF_PERSISTENT, "Use test switch");
  // The arguments are written here in the order of the C++ declaration but are stored the other
  // way round, the last one first.
  MD_FUNCTION(mdTestFunction, "void", {{"FLOAT", "fA"}, {"INDEX", "iB"}, {"CString&", "strC"}},
              DTF_MACROBUILTIN, DIF_CONSOLE, "mdtestfn", &_iAdapterDummy);
  mdModuleDeclareEnd();
}

class MetaDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset runs before the fixture is declared, and again in TearDown, so changes to the
    // global state don't pass from one test to the next.
    corResetForTests();
    DeclareFixture();
  }
  void TearDown() override { corResetForTests(); }
};

CDataType_Struct* FindStruct(const char* strName) {
  CDataType* pdt = mdFindByName(strName);
  // The kind is checked before the cast, so a name that belongs to another kind of type gives null
  // just like an unknown name.
  return (pdt != nullptr && pdt->GetKind() == DTT_STRUCT) ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

// Whether a captured console output holds a line.
bool HasLine(const CStringArray& astr, const char* strLine) {
  for (INDEX i = 0; i < astr.Count(); i++) {
    if (astr[i] == strLine) {
      return true;
    }
  }
  return false;
}

// A bare class description for relation tests; registered under its name.
CDataType_Struct* NewStruct(const char* strName, const char* strBase) {
  // Only fills in the description. A caller that wants it found by name calls mdRegister, and must
  // call mdUnregister before deleting it.
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
  pdts->SetName(strName);
  pdts->SetBase(CTypeID(strBase));
  // The fixed size of 8 is used later: an array of three such classes has to report 24 bytes.
  pdts->SetSize(8);
  return pdts;
}
// Goes through mdDelete with the type of the description itself, so that the object counts of the
// description classes come back down.
void DeleteType(CDataType* pdt) { mdDelete(CMetaPointer(pdt->mdGetDataType(), pdt)); }

}  // namespace

TEST_F(MetaDataTest, ClassDescriptionsReadBackExactly) {
  struct CCase {
    const char* strName;
    SLONG slVersion;
    SLONG slSize;
    ULONG ulFlags;
    ULONG ulMask;
    const char* strBase;
  };
  // Each class expects only its own hooks in the mask: CMdTestDerived has MD_GETNAME but not the
  // MD_POSTREAD of its base. The abstract class has fewer bits, since it can't be created.
  const CCase acases[] = {
      {"CMdTestBase", 3, SLONG(sizeof(CMdTestBase)), 0, 0x30000B | MD_POSTREAD, "CObject"},
      {"CMdTestDerived", 2, SLONG(sizeof(CMdTestDerived)), 0, 0x30000B | MD_GETNAME, "CMdTestBase"},
      {"CMdTestAbstract", 1, SLONG(sizeof(CMdTestAbstract)), 0x40, 0xA, "CObject"},
      {"CMdTestRecord", 1, SLONG(sizeof(CMdTestRecord)), DTF_RAW, 0x30000B, ""},
  };
  for (const CCase& c : acases) {
    SCOPED_TRACE(c.strName);
    CDataType_Struct* pdts = FindStruct(c.strName);
    ASSERT_NE(pdts, nullptr);
    EXPECT_STREQ(strConvertIDToString(pdts->GetName()), c.strName);
    EXPECT_EQ(pdts->GetKind(), DTT_STRUCT);
    EXPECT_EQ(pdts->GetVersion(), c.slVersion);
    EXPECT_EQ(pdts->GetSize(), c.slSize);
    EXPECT_EQ(pdts->GetFlags(), c.ulFlags);
    EXPECT_EQ(pdts->GetGlueMask(), c.ulMask);
    // The mask is read once from the type and once from its function table, and the two must
    // agree.
    EXPECT_EQ(pdts->GetFunctions()->dtf_ulMask, c.ulMask);
    EXPECT_STREQ(pdts->GetBaseID().GetName(), c.strBase);
    EXPECT_EQ(pdts->GetModule(), mdFindModuleByName("MdTestModule"));
  }
  EXPECT_EQ(CMdTestBase::md_pdtDataType, mdFindByName("CMdTestBase"));
  EXPECT_EQ(CMdTestRecord::md_pdtDataType, mdFindByName("CMdTestRecord"));
  EXPECT_TRUE(mdIsAbstract(CMdTestAbstract::md_pdtDataType));
  EXPECT_FALSE(mdIsAbstract(CMdTestBase::md_pdtDataType));
}

TEST_F(MetaDataTest, MembersKeepOrderIdsGapsAndRealOffsets) {
  struct CMemberCase {
    const char* strName;
    const char* strType;
    const char* strLabel;
    const char* strID;
    // The key equals the ID when there is one, and is "=" followed by the member name otherwise.
    const char* strKey;
    size_t iOffset;
    ULONG ulFlags;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // offsetof on a class with virtual functions is something the compiler warns about, so the
  // warning is switched off around these two tables. The offsets come from the compiler and serve
  // as an independent check of what the macros recorded.
  const CMemberCase acBase[] = {
      {"tb_iValue", "INDEX", "Value", "1", "1", offsetof(CMdTestBase, tb_iValue), 0},
      {"tb_fValue", "FLOAT", "", "2", "2", offsetof(CMdTestBase, tb_fValue), SMF_DONTSAVE},
      {"tb_strName", "CString", "Name", "4", "4", offsetof(CMdTestBase, tb_strName), 0},
      {"tb_eColor", "MdTestColor", "", "5", "5", offsetof(CMdTestBase, tb_eColor), 0},
      {"tb_ulFlags", "MdTestFlags", "", "6", "6", offsetof(CMdTestBase, tb_ulFlags), 0},
      {"tb_ptbNext", "CMdTestBase*", "", "", "=tb_ptbNext", offsetof(CMdTestBase, tb_ptbNext), 0},
      {"tb_aiList", "CStaticStackArray<INDEX>", "", "8", "8", offsetof(CMdTestBase, tb_aiList), 0},
  };
  // Lists only the members declared in the derived class; those of the base aren't repeated in its
  // description.
  const CMemberCase acDerived[] = {
      {"td_dExtra", "DOUBLE", "Extra", "1", "1", offsetof(CMdTestDerived, td_dExtra), 0},
      {"td_idTag", "IDENT", "", "3", "3", offsetof(CMdTestDerived, td_idTag), SMF_EDIT},
  };
#pragma GCC diagnostic pop
  struct CClassCase {
    const char* strClass;
    const CMemberCase* pmc;
    INDEX ct;
  };
  const CClassCase accases[] = {{"CMdTestBase", acBase, INDEX(std::size(acBase))},
                                {"CMdTestDerived", acDerived, INDEX(std::size(acDerived))}};
  for (const CClassCase& cc : accases) {
    CDataType_Struct* pdts = FindStruct(cc.strClass);
    ASSERT_NE(pdts, nullptr);
    // Stops the test on a different count, because the loop below uses cc.ct to index the members.
    ASSERT_EQ(pdts->GetMembersCount(), cc.ct);
    for (INDEX i = 0; i < cc.ct; i++) {
      const CMemberCase& mc = cc.pmc[i];
      SCOPED_TRACE(mc.strName);
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      EXPECT_STREQ(pdtsm->GetName(), mc.strName);
      EXPECT_STREQ(pdtsm->GetTypeID().GetName(), mc.strType);
      EXPECT_STREQ(pdtsm->GetLabel(), mc.strLabel);
      EXPECT_STREQ(pdtsm->GetID(), mc.strID);
      EXPECT_EQ(pdtsm->GetKey(), mc.strKey);
      EXPECT_EQ(pdtsm->GetOffset(), SLONG(mc.iOffset));
      EXPECT_EQ(pdtsm->GetFlags(), mc.ulFlags);
      EXPECT_NE(pdtsm->GetType(), nullptr);  // every member type resolves
      // Finding a member by its key has to return the very same entry as asking for it by
      // position.
      EXPECT_EQ(pdts->FindMemberByKey(mc.strKey), pdtsm);
    }
  }
}

TEST_F(MetaDataTest, BaseDeclaredAfterDerivedResolves) {
  CDataType_Struct* pdtsDerived = FindStruct("CMdTestDerived");
  ASSERT_NE(pdtsDerived, nullptr);
  EXPECT_EQ(pdtsDerived->GetBase(), CMdTestBase::md_pdtDataType);
  // The same base is reached through two calls, as a general type and as a class description.
  EXPECT_EQ(pdtsDerived->GetBaseStruct(), CMdTestBase::md_pdtDataType);
  // The member type "CMdTestBase*" of the base itself resolves to a pointer to the base.
  CDataType* pdtNext = FindStruct("CMdTestBase")->FindMemberByName("tb_ptbNext")->GetType();
  ASSERT_NE(pdtNext, nullptr);
  EXPECT_EQ(pdtNext->GetKind(), DTT_POINTER);
  EXPECT_EQ(static_cast<CDataType_Pointer*>(pdtNext)->GetTarget(), CMdTestBase::md_pdtDataType);
}

TEST_F(MetaDataTest, EnumerationsAndFlagSetsReadBack) {
  CDataType* pdt = mdFindByName("MdTestColor");
  ASSERT_NE(pdt, nullptr);
  ASSERT_EQ(pdt->GetKind(), DTT_VALUEFIELD);
  CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(pdt);
  EXPECT_EQ(pdtvf->GetSize(), 4);
  EXPECT_FALSE(pdtvf->IsFlagSet());
  ASSERT_EQ(pdtvf->GetEntriesCount(), 3);
  EXPECT_EQ(pdtvf->GetEntry(2).GetValue(), MTC_BLUE);
  EXPECT_STREQ(pdtvf->GetEntry(2).GetName(), "MTC_BLUE");
  EXPECT_STREQ(pdtvf->GetEntry(1).GetLabel(), "Green");
  EXPECT_STREQ(pdtvf->GetEntry(2).GetLabel(), "");

  CDataType_ValueField* pdtFlags = static_cast<CDataType_ValueField*>(mdFindByName("MdTestFlags"));
  ASSERT_NE(pdtFlags, nullptr);
  EXPECT_TRUE(pdtFlags->IsFlagSet());
  struct CCase {
    CDataType_ValueField* pdtvf;
    SLONG slValue;
    const char* strText;
  };
  // The value 9 matches no entry and becomes a decimal number. For flags, 0x50 is 0x40 + 0x10 and
  // gives two names in the order of declaration, while 0x21 is MTF_B plus an unnamed bit, written
  // as "0X1".
  const CCase acases[] = {
      {pdtvf, MTC_GREEN, "MTC_GREEN"}, {pdtvf, 9, "9"},
      {pdtFlags, 0x30, "MTF_A|MTF_B"}, {pdtFlags, 0x50, "MTF_A|MTF_C"},
      {pdtFlags, 0x21, "MTF_B|0X1"},   {pdtFlags, 0, "0"},
  };
  for (const CCase& c : acases) {
    SCOPED_TRACE(c.strText);
    EXPECT_EQ(c.pdtvf->ValueToString(c.slValue), c.strText);
    // Starts at a value that no case expects, so a conversion that returns TRUE without storing
    // its result would fail.
    SLONG slBack = -1;
    EXPECT_TRUE(c.pdtvf->StringToValue(c.strText, slBack));
    EXPECT_EQ(slBack, c.slValue);
  }
  SLONG sl = 0;
  // A single unknown name makes the whole text invalid, even though MTF_A in front of it is known.
  EXPECT_FALSE(pdtFlags->StringToValue("MTF_A|MTF_Z", sl));
}

TEST_F(MetaDataTest, ArraysHaveTheirCountWordExactlyWhenTheDestructorDoesSomething) {
  // The count word tells the delete how many destructors to run. A type with nothing to destroy
  // goes without it, and its elements begin at the start of the block.
  static_assert(mdGlueTraits<CMdTestBase>::bCountWord);
  static_assert(!mdGlueTraits<CMdTestRecord>::bCountWord);
  static_assert(!mdGlueTraits<CService>::bCountWord);

  // The 0 is included because an empty array is still a real block: it has an address, reports a
  // count of 0 and must be deleted.
  for (INDEX ct : {0, 1, 3, 17}) {
    SCOPED_TRACE(ct);
    const INDEX ctConstructed = _ctBaseConstructed;
    const INDEX ctDestroyed = _ctBaseDestroyed;
    CMetaPointer mp = mdNew(CMdTestBase::md_pdtDataType, ct);
    ASSERT_NE(mp.mp_pObject, nullptr);
    EXPECT_EQ(mp.mp_pdtType, CMdTestBase::md_pdtDataType);
    // The elements themselves must lie on a 16 byte boundary, also when a count word is stored in
    // front of them.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mp.mp_pObject) % 16, 0u);
    // Can be asked here because the base class has the count word; for the record arrays below the
    // test never asks.
    EXPECT_EQ(memGetArrayCount(mp.mp_pObject), ct);
    EXPECT_EQ(_ctBaseConstructed - ctConstructed, ct);
    CMdTestBase* ptb = static_cast<CMdTestBase*>(mp.mp_pObject);
    for (INDEX i = 0; i < ct; i++) {
      EXPECT_EQ(ptb[i].tb_iValue, 7);
    }
    // Passes the count that was given to mdNew; the destructor counter then shows that each
    // element was destroyed once.
    mdDelete(mp, ct);
    EXPECT_EQ(_ctBaseDestroyed - ctDestroyed, ct);

    // Without a count word the elements start the block (the sanitizer build would catch a
    // wrong free address).
    CMetaPointer mpRecords = mdNew(CMdTestRecord::md_pdtDataType, ct);
    ASSERT_NE(mpRecords.mp_pObject, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mpRecords.mp_pObject) % 16, 0u);
    CMdTestRecord* ptr = static_cast<CMdTestRecord*>(mpRecords.mp_pObject);
    for (INDEX i = 0; i < ct; i++) {
      EXPECT_EQ(ptr[i].tr_sqC, 0);  // zero-filled
      ptr[i].tr_sqC = i;
    }
    mdDelete(mpRecords, ct);
  }
}

TEST_F(MetaDataTest, StatisticsGoUpAndBackDown) {
  CDataType* pdt = CMdTestDerived::md_pdtDataType;
  // The baselines come first, since other tests and containers may already have left objects
  // counted under the type.
  const SLONG ctObjects = pdt->dt_ctObjects;
  const SLONG ctArrays = pdt->dt_ctArrays;
  CMetaPointer mp1 = mdNew(pdt);
  CMetaPointer mp2 = mdNew(pdt);
  CMetaPointer mpArray = mdNew(pdt, 4);
  // An array of four counts as one array and adds nothing to the number of objects, so the
  // differences are 2 and 1.
  EXPECT_EQ(pdt->dt_ctObjects - ctObjects, 2);
  EXPECT_EQ(pdt->dt_ctArrays - ctArrays, 1);
  EXPECT_GT(pdt->dt_slApproxBytes, 0);
  // Deleting through the base pointer uses the dynamic type.
  mdDelete(CMetaPointer(CMdTestBase::md_pdtDataType, mp1.mp_pObject));
  mdDelete(mp2);
  mdDelete(mpArray, 4);
  EXPECT_EQ(pdt->dt_ctObjects, ctObjects);
  EXPECT_EQ(pdt->dt_ctArrays, ctArrays);

  // Container storage of a declared class counts under it too.
  CDataType* pdtRecord = CMdTestRecord::md_pdtDataType;
  const SLONG ctRecordArrays = pdtRecord->dt_ctArrays;
  {
    // The inner scope ends the life of the container, so that its storage is released before the
    // last check.
    CStaticStackArray<CMdTestRecord> ar;
    ar.Push();
    EXPECT_EQ(pdtRecord->dt_ctArrays - ctRecordArrays, 1);
  }
  EXPECT_EQ(pdtRecord->dt_ctArrays, ctRecordArrays);
}

TEST_F(MetaDataTest, GlueIgnoresNullAndMetaPointersCarryTheDynamicType) {
  // The count -1 stands for a single object and 3 for an array; both paths must accept a null
  // pointer.
  mdDeleteObject<CMdTestBase>(CMetaPointer(), -1);
  mdDeleteObject<CMdTestBase>(CMetaPointer(), 3);
  mdConstructObject<CMdTestBase>(CMetaPointer());
  mdDestructObject<CMdTestBase>(CMetaPointer());
  mdDelete(CMetaPointer());

  CMetaPointer mp = mdNew(CMdTestDerived::md_pdtDataType);
  ASSERT_NE(mp.mp_pObject, nullptr);
  // The object is cast to the class it was created as and only then converted to its base, which
  // gives the compiler the chance to adjust the address.
  CMdTestBase* ptb = static_cast<CMdTestDerived*>(mp.mp_pObject);
  const CMetaPointer mpFinal = mdGetFinalObject(CMetaPointer(CMdTestBase::md_pdtDataType, ptb));
  EXPECT_EQ(mpFinal.mp_pdtType, CMdTestDerived::md_pdtDataType);
  EXPECT_EQ(mpFinal.mp_pObject, mp.mp_pObject);
  EXPECT_EQ(mdMakeMetaPointer<CMdTestBase>(ptb).mp_pdtType, CMdTestDerived::md_pdtDataType);

  CSafeDataType sdt;
  // A null pointer has no object to ask, so the static type of the pointer is used. With a real
  // object on the next call, the dynamic type wins.
  static_cast<const CMdTestBase*>(nullptr) >> sdt;
  EXPECT_EQ(sdt.sdt_pdtType, CMdTestBase::md_pdtDataType);
  ptb >> sdt;
  EXPECT_EQ(sdt.sdt_pdtType, CMdTestDerived::md_pdtDataType);
  EXPECT_EQ(mdGetDataTypeOf<CMdTestDerived>(), CMdTestDerived::md_pdtDataType);
  mdDelete(mp);
}

TEST_F(MetaDataTest, HooksAreFoundUpTheBaseChain) {
  CMetaPointer mp = mdNew(CMdTestDerived::md_pdtDataType);
  const INDEX ctPostReads = _ctPostReads;
  // The derived class does not repeat the base's post-read bit.
  EXPECT_EQ(mdFindFunctions(CMdTestDerived::md_pdtDataType, MD_POSTREAD),
            static_cast<CDataType_Struct*>(CMdTestBase::md_pdtDataType)->GetFunctions());
  // The object is passed under its base type, the dynamic type is CMdTestDerived, and the hook is
  // found one step up the chain. The difference of 1 shows that it isn't called again for each
  // class of the chain.
  mdCallPostRead(CMetaPointer(CMdTestBase::md_pdtDataType, mp.mp_pObject));
  EXPECT_EQ(_ctPostReads - ctPostReads, 1);
  EXPECT_EQ(mdCallGetName(mp), "derived name");
  EXPECT_EQ(mdGetObjectDescription(static_cast<CObject*>(static_cast<CMdTestDerived*>(mp.mp_pObject))),
            "CMdTestDerived 'derived name'");
  mdDelete(mp);

  CMetaPointer mpBase = mdNew(CMdTestBase::md_pdtDataType);
  // Without a name the description is just the class name; the quoted part appears only when there
  // is something to quote.
  EXPECT_EQ(mdGetObjectDescription(static_cast<CMdTestBase*>(mpBase.mp_pObject)), "CMdTestBase");
  EXPECT_EQ(mdCallGetName(mpBase), "");
  mdDelete(mpBase);
}

TEST_F(MetaDataTest, NewOfAnAbstractTypeGivesNullWithAMessage) {
  conBeginCapture();
  const CMetaPointer mp = mdNew(CMdTestAbstract::md_pdtDataType);
  // The request for an array is refused like the one for a single object; it must not return an
  // empty block.
  const CMetaPointer mpArray = mdNew(CMdTestAbstract::md_pdtDataType, 2);
  const CStringArray astr = conEndCapture();
  EXPECT_EQ(mp.mp_pObject, nullptr);
  EXPECT_EQ(mpArray.mp_pObject, nullptr);
  EXPECT_TRUE(HasLine(astr, "Cannot create an object of abstract data type CMdTestAbstract."));
  // mdNew_t reports the same refusal by throwing, for callers that don't want to check for null.
  EXPECT_THROW(mdNew_t(CMdTestAbstract::md_pdtDataType), CException);
  // The abstract class still has delete and meta-pointer glue for its derived classes.
  EXPECT_NE(mdFindFunctions(CMdTestAbstract::md_pdtDataType, MD_DELETE), nullptr);
}

TEST_F(MetaDataTest, FunctionArgumentsComeBackLastFirst) {
  CDataInstance* pdi = mdFindDataByName("mdTestFunction");
  ASSERT_NE(pdi, nullptr);
  // The editor name is a second way to the same instance, not a separate registration.
  EXPECT_EQ(pdi, mdFindDataByEditorName("mdtestfn"));
  // A function entry holds the adapter address given to the macro, not the address of
  // mdTestFunction.
  EXPECT_EQ(pdi->GetAddress(), &_iAdapterDummy);
  EXPECT_EQ(pdi->GetFlags(), DIF_CONSOLE);
  CDataType* pdt = pdi->GetType();
  ASSERT_NE(pdt, nullptr);
  ASSERT_EQ(pdt->GetKind(), DTT_FUNCTION);
  CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
  EXPECT_EQ(pdtf->GetFlags(), DTF_MACROBUILTIN);
  EXPECT_EQ(pdtf->GetResult(), md_pdtVoid);
  EXPECT_TRUE(pdtf->GetOwnerID().IsEmpty());
  // Checked with an assertion that ends the test, since the loop below asks for three arguments by
  // index.
  ASSERT_EQ(pdtf->GetArgumentsCount(), 3);
  const char* astrNames[] = {"strC", "iB", "fA"};
  const char* astrTypes[] = {"CString&", "INDEX", "FLOAT"};
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_STREQ(pdtf->GetArgument(i).GetName(), astrNames[i]);
    EXPECT_STREQ(pdtf->GetArgument(i).dtfa_tiType.GetName(), astrTypes[i]);
    EXPECT_NE(pdtf->GetArgument(i).GetType(), nullptr);
  }
  // Although the arguments are stored last first, the text puts them back in the order of the
  // declaration. Their names don't appear in it.
  EXPECT_EQ(mdGetTypeDescription(pdtf, 1), "void(FLOAT,INDEX,CString&)");
}

TEST_F(MetaDataTest, SettingsAreFoundByNameAndAliasAndStoreTheAddress) {
  CDataInstance* pdi = mdFindDataByName("md_iTestSetting");
  ASSERT_NE(pdi, nullptr);
  EXPECT_EQ(pdi->GetAddress(), &md_iTestSetting);
  EXPECT_EQ(pdi->GetType(), md_pdtINDEX);
  EXPECT_EQ(mdFindDataByEditorName("mdtestset"), pdi);
  // The label doubles as the editor name here, spaces included.
  EXPECT_EQ(mdFindDataByEditorName("Use test switch"), mdFindDataByName("md_bTestPersistent"));
  EXPECT_EQ(mdFindDataByName("md_iNoSuchSetting"), nullptr);
  EXPECT_EQ(mdFindDataByEditorName(""), nullptr);
  // The registry keeps the address, not a value.
  md_iTestSetting = 11;
  EXPECT_EQ(*static_cast<INDEX*>(pdi->GetAddress()), 11);
  // Puts the initial value back, because the variable is global and other tests in the process
  // share it.
  md_iTestSetting = 5;
}

TEST_F(MetaDataTest, ModulesGroupTheirRegistrationsAndThePersistentFilterFindsFlag4) {
  CMetaModule* pmm = mdFindModuleByName("MdTestModule");
  ASSERT_NE(pmm, nullptr);
  EXPECT_STREQ(pmm->GetNameText(), "MdTestModule");
  // The order is that of the registrations in DeclareFixture, so the derived class comes before
  // its base. Types built from spelled names, such as "CMdTestBase*", don't count as members of
  // the module.
  const char* astrTypes[] = {"MdTestColor", "MdTestFlags",     "CMdTestDerived",
                             "CMdTestBase", "CMdTestAbstract", "CMdTestRecord"};
  ASSERT_EQ(pmm->GetTypesCount(), INDEX(std::size(astrTypes)));
  for (INDEX i = 0; i < pmm->GetTypesCount(); i++) {
    EXPECT_STREQ(pmm->GetType(i)->GetNameText(), astrTypes[i]);
  }
  // Three settings and one function: functions are data instances too.
  ASSERT_EQ(pmm->GetDataCount(), 4);
  std::string strPersistent;
  for (INDEX i = 0; i < pmm->GetDataCount(); i++) {
    if (pmm->GetData(i)->GetFlags() & DIF_PERSISTENT) {
      strPersistent += std::string(pmm->GetData(i)->GetNameText()) + ";";
    }
  }
  // md_fTestOther and the function carry only DIF_CONSOLE and drop out of the list.
  EXPECT_EQ(strPersistent, "md_iTestSetting;md_bTestPersistent;");

  // The base types live in module "Core"; registrations outside a pair in the pseudo-module.
  EXPECT_EQ(md_pdtINDEX->GetModule(), mdFindModuleByName("Core"));
  CDataType* pdt = NewStruct("CMdTestOutsideModule", "");
  ASSERT_TRUE(mdRegister(pdt));
  ASSERT_NE(pdt->GetModule(), nullptr);
  // The pseudo-module is a real module object with an invalid name, so it can't be recognized by
  // name. The loop below shows that it is still listed among the modules.
  EXPECT_FALSE(pdt->GetModule()->GetName().IsValid());
  BOOL bListed = FALSE;
  for (INDEX i = 0; i < mdGetModulesCount(); i++) {
    bListed |= mdGetModule(i) == pdt->GetModule();
  }
  EXPECT_TRUE(bListed);
  // Has to come before the delete, so that neither the registry nor the module keeps a pointer to
  // freed memory.
  mdUnregister(pdt);
  DeleteType(pdt);
}

TEST_F(MetaDataTest, ReopeningAModuleAddsToIt) {
  mdModuleDeclareBeg("MdTestReopen");
  CDataType* pdt1 = NewStruct("CMdTestReopen1", "");
  mdRegister(pdt1);
  mdModuleDeclareEnd();
  mdModuleDeclareBeg("MdTestReopen");
  CDataType* pdt2 = NewStruct("CMdTestReopen2", "");
  mdRegister(pdt2);
  mdModuleDeclareEnd();
  CMetaModule* pmm = mdFindModuleByName("MdTestReopen");
  ASSERT_NE(pmm, nullptr);
  ASSERT_EQ(pmm->GetTypesCount(), 2);
  // The first type is still in front, so the second declaration continued the existing module and
  // didn't replace it.
  EXPECT_EQ(pmm->GetType(0), pdt1);
  EXPECT_EQ(pmm->GetType(1), pdt2);
  mdUnregister(pdt1);
  mdUnregister(pdt2);
  // The module itself outlives its types: the pointer stays usable and the list is simply empty.
  EXPECT_EQ(pmm->GetTypesCount(), 0);
  DeleteType(pdt1);
  DeleteType(pdt2);
}

TEST_F(MetaDataTest, DuplicatesAreRefused) {
  CDataType* pdt = NewStruct("CMdTestBase", "");
  // Can live on the stack because its registration is refused and nothing keeps a pointer to it.
  CDataInstance di("md_iTestSetting", &md_iTestSetting, CTypeID("INDEX"), 0);
  conBeginCapture();
  EXPECT_FALSE(mdRegister(pdt));
  // Even the very object that is already registered is refused; the call isn't treated as a
  // harmless repeat.
  EXPECT_FALSE(mdRegister(CMdTestBase::md_pdtDataType));
  EXPECT_FALSE(mdRegisterData(&di));
  const CStringArray astr = conEndCapture();
  EXPECT_TRUE(HasLine(astr, "Data type CMdTestBase is already registered."));
  // The message says "Data type" for data instances as well.
  EXPECT_TRUE(HasLine(astr, "Data type md_iTestSetting is already registered."));
  // After the refusals the name still leads to the first registration.
  EXPECT_EQ(mdFindByName("CMdTestBase"), CMdTestBase::md_pdtDataType);
  EXPECT_FALSE(mdRegister(nullptr));
  DeleteType(pdt);
}

TEST_F(MetaDataTest, UnregisteringMakesLookupsAndCachedTypeIDsMiss) {
  CDataType_Struct* pdts = NewStruct("CMdTestTemporary", "CMdTestBase");
  // The type IDs are made before the type exists. They hold the name, and the same three objects
  // are asked again after every change to the registry.
  const CTypeID ti("CMdTestTemporary");
  const CTypeID tiPtr("Ptr<CMdTestTemporary>");
  const CTypeID tiArray("CMdTestTemporary[3]");
  EXPECT_EQ(ti.Resolve(), nullptr);  // unknown names resolve to null, silently
  // The number changes with a registration. That is how an answer kept from before, a miss
  // included, can be recognized as outdated.
  const ULONG ulGeneration = mdGetRegistryGeneration();
  ASSERT_TRUE(mdRegister(pdts));
  EXPECT_NE(mdGetRegistryGeneration(), ulGeneration);
  EXPECT_EQ(ti.Resolve(), pdts);
  ASSERT_NE(tiPtr.Resolve(), nullptr);
  EXPECT_EQ(tiPtr.Resolve()->GetKind(), DTT_SMARTPOINTER);
  // Three elements of 8 bytes, the size that NewStruct sets.
  EXPECT_EQ(tiArray.Resolve()->GetSize(), 24);
  // New types are added at the end of the list.
  EXPECT_EQ(mdGetAllNamedTypes().Index(pdts), mdGetAllNamedTypes().Count() - 1);
  EXPECT_EQ(mdFindDerivedClasses(CMdTestBase::md_pdtDataType).IsMember(pdts), TRUE);

  mdUnregister(pdts);
  EXPECT_EQ(ti.Resolve(), nullptr);
  // The derived spellings must go as well: their descriptions were built around a type that can no
  // longer be found.
  EXPECT_EQ(tiPtr.Resolve(), nullptr);
  EXPECT_EQ(tiArray.Resolve(), nullptr);
  EXPECT_EQ(mdFindByName("CMdTestTemporary"), nullptr);
  EXPECT_EQ(mdFindByNameNoCase("cmdtesttemporary"), nullptr);
  EXPECT_FALSE(mdGetAllNamedTypes().IsMember(pdts));
  EXPECT_FALSE(mdFindDerivedClasses(CMdTestBase::md_pdtDataType).IsMember(pdts));
  // Registered again, the same names find it again.
  ASSERT_TRUE(mdRegister(pdts));
  EXPECT_EQ(ti.Resolve(), pdts);
  mdUnregister(pdts);
  DeleteType(pdts);

  // An unregistered instance is gone from every lookup.
  static INDEX _iValue = 0;
  CDataInstance* pdi =
      new CDataInstance("md_iTestTemporary", &_iValue, CTypeID("INDEX"), DIF_CONSOLE, "mdtemp");
  ASSERT_TRUE(mdRegisterData(pdi));
  EXPECT_EQ(mdFindDataByEditorName("mdtemp"), pdi);
  EXPECT_TRUE(mdGetAllDataInstances().IsMember(pdi));
  delete pdi;  // unregisters itself
  EXPECT_EQ(mdFindDataByName("md_iTestTemporary"), nullptr);
  EXPECT_EQ(mdFindDataByEditorName("mdtemp"), nullptr);
  EXPECT_FALSE(mdGetAllDataInstances().IsMember(pdi));
}

TEST_F(MetaDataTest, DerivedFromAndCommonTypeTables) {
  // A <- B <- C, A <- D, E alone; TB is a typedef of B.
  CDataType_Struct* pdtA = NewStruct("CMdRelA", "");
  CDataType_Struct* pdtB = NewStruct("CMdRelB", "CMdRelA");
  CDataType_Struct* pdtC = NewStruct("CMdRelC", "CMdRelB");
  CDataType_Struct* pdtD = NewStruct("CMdRelD", "CMdRelA");
  CDataType_Struct* pdtE = NewStruct("CMdRelE", "");
  CDataType_Typedef* pdtTB = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
  pdtTB->SetName("CMdRelTB");
  pdtTB->SetTarget(CTypeID("CMdRelB"));
  // Also the order of registration, which decides the order in which the derived classes are
  // listed below.
  CDataType* apdt[] = {pdtA, pdtB, pdtC, pdtD, pdtE, pdtTB};
  for (CDataType* pdt : apdt) {
    ASSERT_TRUE(mdRegister(pdt));
  }
  struct CCase {
    CDataType* pdt;
    CDataType* pdtBase;
    BOOL bDerived;
    CDataType* pdtCommon;
  };
  // Being derived has a direction, the common type hasn't: C and A give A both ways, but only C is
  // derived from A. C and D meet in A without being derived from each other, and a typedef stands
  // for its target.
  const CCase acases[] = {
      {pdtC, pdtA, TRUE, pdtA},        {pdtC, pdtB, TRUE, pdtB},        {pdtA, pdtC, FALSE, pdtA},
      {pdtC, pdtD, FALSE, pdtA},       {pdtD, pdtC, FALSE, pdtA},       {pdtB, pdtB, TRUE, pdtB},
      {pdtE, pdtA, FALSE, nullptr},    {pdtC, pdtTB, TRUE, pdtB},       {pdtTB, pdtA, TRUE, pdtA},
      {nullptr, pdtA, FALSE, nullptr}, {pdtA, nullptr, FALSE, nullptr},
  };
  for (size_t i = 0; i < std::size(acases); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mdIsDerivedFrom(acases[i].pdt, acases[i].pdtBase), acases[i].bDerived);
    EXPECT_EQ(mdGetCommonDataType(acases[i].pdt, acases[i].pdtBase), acases[i].pdtCommon);
  }
  CDynamicContainer<CDataType> cdt = mdFindDerivedClasses(pdtA);
  // The base itself isn't in the result, nor is the typedef of B; C is found although it derives
  // from A only through B.
  ASSERT_EQ(cdt.Count(), 3);
  EXPECT_EQ(cdt[0], pdtB);
  EXPECT_EQ(cdt[1], pdtC);
  EXPECT_EQ(cdt[2], pdtD);
  for (CDataType* pdt : apdt) {
    mdUnregister(pdt);
    DeleteType(pdt);
  }
}

TEST_F(MetaDataTest, SpelledNamesBuildDerivedTypesOnDemand) {
  struct CCase {
    const char* strName;
    INDEX iKind;
    SLONG slSize;
    CDataType* pdtInner;
  };
  // References, pointers and Ptr take 8 bytes, a handle 4. "INDEX[5]" is 5 * 4 = 20 bytes, and the
  // sizes of the containers come from the real templates.
  const CCase acases[] = {
      {"CString&", DTT_REFERENCE, 8, md_pdtCString},
      {"FLOAT&", DTT_REFERENCE, 8, md_pdtFLOAT},
      {"CMdTestBase*", DTT_POINTER, 8, CMdTestBase::md_pdtDataType},
      {"Ptr<CMdTestBase>", DTT_SMARTPOINTER, 8, CMdTestBase::md_pdtDataType},
      {"Handle<CMdTestBase>", DTT_HANDLE, 4, CMdTestBase::md_pdtDataType},
      {"INDEX[5]", DTT_ARRAY, 20, md_pdtINDEX},
      {"CStaticArray<UBYTE>", DTT_CSTATICARRAY, SLONG(sizeof(CStaticArray<UBYTE>)), md_pdtUBYTE},
      {"CStaticStackArray<INDEX>", DTT_CSTATICSTACKARRAY, SLONG(sizeof(CStaticStackArray<INDEX>)),
       md_pdtINDEX},
      {"CDynamicContainer<CMdTestBase>", DTT_CDYNAMICCONTAINER, SLONG(sizeof(CDynamicContainer<CMdTestBase>)),
       CMdTestBase::md_pdtDataType},
      {"void*", DTT_POINTER, 8, md_pdtVoid},
  };
  for (const CCase& c : acases) {
    SCOPED_TRACE(c.strName);
    CDataType* pdt = mdFindByName(c.strName);
    ASSERT_NE(pdt, nullptr);
    EXPECT_EQ(pdt->GetKind(), c.iKind);
    EXPECT_EQ(pdt->GetSize(), c.slSize);
    EXPECT_EQ(mdGetTypeDescription(pdt, 1), c.strName);
    EXPECT_EQ(mdFindByName(c.strName), pdt);  // built once
    // Containers and fixed arrays keep their inner type as the element type, the other kinds as
    // the target. The kind picks the class for the cast, so a new container kind in the table must
    // be covered by this condition.
    CDataType* pdtInner =
        (c.iKind == DTT_ARRAY || (c.iKind >= DTT_CSTATICARRAY && c.iKind <= DTT_CDYNAMICCONTAINER))
            ? static_cast<CDataType_Container*>(pdt)->GetElementType()
            : static_cast<CDataType_Targeted*>(pdt)->GetTarget();
    EXPECT_EQ(pdtInner, c.pdtInner);
    EXPECT_FALSE(mdGetAllNamedTypes().IsMember(pdt));  // built types are not named types
  }
  // The spelled name leads to the existing object and doesn't build a second description of the
  // same pointer.
  EXPECT_EQ(mdFindByName("void*"), md_pdtVoidPointer);
  // Spellings can be nested: here the pointer is taken to a smart pointer type.
  EXPECT_EQ(mdFindByName("Ptr<CMdTestBase>*")->GetKind(), DTT_POINTER);

  conBeginCapture();
  // Covers an unknown type, alone and inside a pointer, and spellings that are malformed or name
  // no known template. Each must give null without a message, because callers use the lookup to
  // ask whether a type exists.
  for (const char* str :
       {"CMdNoSuchType", "CMdNoSuchType*", "Ptr<>", "INDEX[0]", "INDEX[x]", "Foo<INDEX>", ""}) {
    EXPECT_EQ(mdFindByName(str), nullptr) << str;
  }
  EXPECT_EQ(conEndCapture().Count(), 0);  // silently
  // The throwing variant is checked by its text and not just by its type, so the call is wrapped
  // by hand; reaching ADD_FAILURE means that nothing was thrown.
  try {
    mdMustResolve_t(CTypeID("CMdNoSuchType"));
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.GetDescription(), "Unknown data type \"CMdNoSuchType\".");
  }
  EXPECT_EQ(mdMustResolve_t(CTypeID("INDEX")), md_pdtINDEX);
}

TEST_F(MetaDataTest, LookupsWithoutRegardToCase) {
  EXPECT_EQ(mdFindByNameNoCase("cmdtestbase"), CMdTestBase::md_pdtDataType);
  EXPECT_EQ(mdFindByNameNoCase("CMDTESTBASE"), CMdTestBase::md_pdtDataType);
  // The exact lookup still respects case; ignoring it has to be asked for with the other function.
  EXPECT_EQ(mdFindByName("cmdtestbase"), nullptr);
}

TEST_F(MetaDataTest, BaseTypesArePreRegistered) {
  struct CCase {
    const char* strName;
    INDEX iKind;
    SLONG slSize;
    const char* strTarget;
  };
  // The kinds are written as numbers, which also pins the values of the constants. The target name
  // is compared only for typedefs, the rows with 13.
  const CCase acases[] = {
      {"SBYTE", 0, 1, ""},          {"UBYTE", 0, 1, ""},        {"SWORD", 0, 2, ""},
      {"UWORD", 0, 2, ""},          {"SLONG", 0, 4, ""},        {"ULONG", 0, 4, ""},
      {"SQUAD", 0, 8, ""},          {"FLOAT", 0, 4, ""},        {"DOUBLE", 0, 8, ""},
      {"IDENT", 0, 4, ""},          {"CString", 0, 8, ""},      {"CWString", 0, 8, ""},
      {"void", 10, 0, ""},          {"BOOL", 13, 4, "SLONG"},   {"INDEX", 13, 4, "SLONG"},
      {"PIX", 13, 4, "SLONG"},      {"COLOR", 13, 4, "ULONG"},  {"CHAR", 13, 1, "SBYTE"},
      {"STRING", 13, 8, "CString"}, {"BFLAGS", 13, 1, "UBYTE"}, {"WFLAGS", 13, 2, "UWORD"},
      {"LFLAGS", 13, 4, "ULONG"},
  };
  CMetaModule* pmmCore = mdFindModuleByName("Core");
  ASSERT_NE(pmmCore, nullptr);
  for (const CCase& c : acases) {
    SCOPED_TRACE(c.strName);
    CDataType* pdt = mdFindByName(c.strName);
    ASSERT_NE(pdt, nullptr);
    EXPECT_EQ(pdt->GetKind(), c.iKind);
    EXPECT_EQ(pdt->GetSize(), c.slSize);
    // Masks the flags before comparing, so a base type may carry others besides DTF_CORE.
    EXPECT_EQ(pdt->GetFlags() & DTF_CORE, DTF_CORE);
    EXPECT_EQ(pdt->GetModule(), pmmCore);
    if (c.iKind == DTT_TYPEDEF) {
      EXPECT_EQ(static_cast<CDataType_Typedef*>(pdt)->GetTarget(), mdFindByName(c.strTarget));
    }
  }
  for (const char* str : {"CObject", "CSmartObject", "CResource", "CResourceFile", "CResourceFileType",
                          "CMetaHandle", "CMetaPointer", "CDataInstance", "CDataTypeFunctions", "CDataType",
                          "CDataType_Struct", "CDataType_ValueField", "CDataType_ScriptLatent"}) {
    SCOPED_TRACE(str);
    CDataType* pdt = mdFindByName(str);
    ASSERT_NE(pdt, nullptr);
    EXPECT_EQ(pdt->GetKind(), DTT_STRUCT);
    EXPECT_EQ(pdt->GetFlags() & DTF_CORE, DTF_CORE);
  }
  // Compared without a mask: the class must have exactly these two flags.
  EXPECT_EQ(mdFindByName("CObject")->GetFlags(), DTF_CORE | DTF_ABSTRACT);
  EXPECT_EQ(static_cast<CDataType_Struct*>(mdFindByName("CObject"))->GetGlueMask(), MD_ABSTRACT_MASK);
  EXPECT_EQ(mdFindByName("CService"), CService::md_pdtDataType);  // not pre-registered: null until declared
  EXPECT_EQ(md_pdtBOOL, mdFindByName("BOOL"));
  EXPECT_EQ(md_pdtVoidPointer->GetSize(), SLONG(sizeof(void*)));
  EXPECT_EQ(md_pdtUnknown->GetSize(), 0);
  EXPECT_EQ(mdFollowTypedefs(md_pdtINDEX), md_pdtSLONG);
  // Both layers are removed, first the reference and then the typedef STRING, which leaves
  // CString.
  EXPECT_EQ(mdGetRootTypeName(mdFindByName("STRING&"), 0), "CString");
  EXPECT_EQ(mdGetTypeDescription(md_pdtBOOL, 1), "BOOL");  // typedefs are not followed
}

TEST_F(MetaDataTest, DescriptionsAreCountedUnderTheirOwnTypes) {
  CDataType* pdtStructType = CDataType_Struct::md_pdtDataType;
  ASSERT_NE(pdtStructType, nullptr);
  const SLONG ctObjects = pdtStructType->dt_ctObjects;
  CDataType* pdt = mdCreateDataType(DTT_STRUCT);
  // A description is an object like any other and has a description of its own, the one for
  // CDataType_Struct.
  EXPECT_EQ(pdt->mdGetDataType(), pdtStructType);
  EXPECT_EQ(pdtStructType->dt_ctObjects - ctObjects, 1);
  DeleteType(pdt);
  EXPECT_EQ(pdtStructType->dt_ctObjects, ctObjects);
  // Every kind but 14 can be made empty.
  for (INDEX iKind = -1; iKind <= DTT_COUNT; iKind++) {
    CDataType* pdtKind = mdCreateDataType(iKind);
    if (iKind < 0 || iKind == 14 || iKind >= DTT_COUNT) {
      EXPECT_EQ(pdtKind, nullptr) << iKind;
      continue;
    }
    ASSERT_NE(pdtKind, nullptr) << iKind;
    EXPECT_EQ(pdtKind->GetKind(), iKind);
    // A new type hasn't been given a used index yet, and -1 marks that state.
    EXPECT_EQ(pdtKind->GetUsedIndex(), -1);
    pdtKind->SetDisplayName(strConvertStringToID("Display"));
    pdtKind->SetExtraIdentifier(strConvertStringToID("Extra"));
    // The address serves only as a value to compare with two lines down, so a local variable will
    // do.
    pdtKind->SetClassSlot(&iKind);
    EXPECT_STREQ(strConvertIDToString(pdtKind->GetDisplayName()), "Display");
    EXPECT_STREQ(strConvertIDToString(pdtKind->GetExtraIdentifier()), "Extra");
    EXPECT_EQ(pdtKind->GetClassSlot(), &iKind);
    DeleteType(pdtKind);
  }
}

TEST_F(MetaDataTest, TypeCRCFollowsTheLayout) {
  auto MakeClass = [](const char* strName, SLONG slOffset, const char* strType) {
    // All four descriptions may share one name because none of them is registered.
    CDataType_Struct* pdts = NewStruct(strName, "");
    pdts->AddMember(CDataType_StructMember(CTypeID(strType), "", "m_x", "1", slOffset, 0));
    return pdts;
  };
  CDataType_Struct* pdt1 = MakeClass("CMdCrc", 0, "INDEX");
  CDataType_Struct* pdt2 = MakeClass("CMdCrc", 0, "INDEX");
  // Differs from the first only in the offset, and the next one only in the member type, so each
  // inequality below has a single cause.
  CDataType_Struct* pdt3 = MakeClass("CMdCrc", 4, "INDEX");
  CDataType_Struct* pdt4 = MakeClass("CMdCrc", 0, "FLOAT");
  EXPECT_EQ(pdt1->GetCRC(), pdt2->GetCRC());
  EXPECT_NE(pdt1->GetCRC(), pdt3->GetCRC());
  EXPECT_NE(pdt1->GetCRC(), pdt4->GetCRC());
  // The second argument chooses the form of the text. With 1 it is the bare name; the form with 0
  // must be equal for two classes of the same layout.
  EXPECT_EQ(mdGetTypeDescription(pdt1, 0), mdGetTypeDescription(pdt2, 0));
  EXPECT_EQ(mdGetTypeDescription(pdt1, 1), "CMdCrc");
  // A value set by hand replaces the computed one and is returned from then on.
  pdt2->SetCRC(0x12345678);
  EXPECT_EQ(pdt2->GetCRC(), 0x12345678u);
  for (CDataType* pdt : {pdt1, pdt2, pdt3, pdt4}) {
    DeleteType(pdt);
  }
}

TEST_F(MetaDataTest, ChainMemberOffsetsFollowEveryChangeOfTheChain) {
  static const char* const strMember = "m_iSlot";
  CDataType_Struct* pdtsBase = NewStruct("CMdChainBase", "");
  // A member in front of the searched one, so the right answer is offset 4 and not simply the
  // first member.
  pdtsBase->AddMember(CDataType_StructMember(CTypeID("INDEX"), "", "m_iOther", "1", 0, 0));
  pdtsBase->AddMember(CDataType_StructMember(CTypeID("INDEX"), "", strMember, "2", 4, 0));
  mdRegister(pdtsBase);
  CDataType_Struct* pdtsDerived = NewStruct("CMdChainDerived", "CMdChainBase");
  mdRegister(pdtsDerived);
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 4);
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 4);  // the kept answer
  // A miss is -1, since 0 is a valid offset.
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset("m_iAbsent"), -1);
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(nullptr), -1);
  // A member edited in place is read anew.
  pdtsBase->GetMember(1)->dtsm_slOffset = 12;
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 12);
  pdtsBase->GetMember(1)->dtsm_strName = "m_iRenamed";
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), -1);
  pdtsBase->GetMember(1)->dtsm_strName = strMember;
  // A nearer member of the same name hides the base's.
  pdtsDerived->AddMember(CDataType_StructMember(CTypeID("INDEX"), "", strMember, "1", 20, 0));
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 20);
  pdtsDerived->ClearMembers();
  // The answer is 12 and not the original 4, because the edit of the base member above still
  // holds.
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 12);
  // The base unregistered and another registered under its name: the chain is the new one.
  mdUnregister(pdtsBase);
  // The derived class names its base by text, and with that name gone from the registry its chain
  // ends at itself.
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), -1);
  CDataType_Struct* pdtsOtherBase = NewStruct("CMdChainBase", "");
  pdtsOtherBase->AddMember(CDataType_StructMember(CTypeID("INDEX"), "", strMember, "1", 8, 0));
  mdRegister(pdtsOtherBase);
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 8);
  // A base set anew: the chain is the new one.
  pdtsDerived->SetBase(CTypeID(pdtsBase));
  // pdtsBase is no longer registered, but a type ID made from the pointer reaches it anyway, so
  // its offset 12 counts and not the 8 of the class now holding the name.
  EXPECT_EQ(pdtsDerived->FindChainMemberOffset(strMember), 12);
  // A class made where a freed one was starts with nothing kept.
  EXPECT_EQ(pdtsOtherBase->FindChainMemberOffset(strMember), 8);
  mdUnregister(pdtsOtherBase);
  DeleteType(pdtsOtherBase);
  // The new description may get the memory just freed. It has no members, so an answer of 8 would
  // be left over from the old class.
  pdtsOtherBase = NewStruct("CMdChainOther", "");
  EXPECT_EQ(pdtsOtherBase->FindChainMemberOffset(strMember), -1);
  mdRegister(pdtsOtherBase);
  // Only two types remain to be unregistered; pdtsBase was taken out earlier and is just deleted.
  mdUnregister(pdtsDerived);
  mdUnregister(pdtsOtherBase);
  for (CDataType* pdt : {static_cast<CDataType*>(pdtsDerived), static_cast<CDataType*>(pdtsOtherBase),
                         static_cast<CDataType*>(pdtsBase)}) {
    DeleteType(pdt);
  }
}

TEST_F(MetaDataTest, HintsAreKeptPerClass) {
  CDataType* pdt = NewStruct("CMdHinted", "");
  pdt->AddHint("thumbnail", "yes");
  pdt->AddHint("Event", "");
  pdt->AddHint("thumbnail", "no");
  // Adding "thumbnail" again replaces its value, so three calls leave two hints and the last value
  // counts.
  EXPECT_EQ(pdt->GetHintsCount(), 2);
  EXPECT_EQ(mdGetHint(pdt, "thumbnail"), "no");
  EXPECT_TRUE(mdHasHint(pdt, "Event"));
  // Hint names respect case.
  EXPECT_FALSE(mdHasHint(pdt, "event"));
  EXPECT_EQ(mdGetHint(pdt, "absent"), "");
  // A missing type is answered like a missing hint, so callers needn't check for null first.
  EXPECT_EQ(mdGetHint(nullptr, "absent"), "");
  DeleteType(pdt);
}

TEST_F(MetaDataTest, TheEndOfAModuleReportsUnresolvedTypesOnce) {
  // Names unique per run: a report is made once per process.
  static INDEX _iRun = 0;
  // The number keeps the names new when the test is repeated within one process, where the reports
  // for the old ones would no longer appear.
  const std::string strRun = std::to_string(_iRun++);
  const std::string strClass = "CMdTestUnresolved" + strRun;
  const std::string strBase = "CMdNoSuchBase" + strRun;
  const std::string strMember = "CMdNoSuchMember" + strRun + "*";
  const std::string strSetting = "md_iTestUnresolved" + strRun;
  const std::string strSettingType = "CMdNoSuchSetting" + strRun;
  CDataType_Struct* pdts = NewStruct(strClass.c_str(), strBase.c_str());
  pdts->AddMember(CDataType_StructMember(CTypeID(strMember.c_str()), "", "m_p", "1", 0, 0));
  // The instance needs no address, because only its type name is checked at the end of the module.
  CDataInstance* pdi = new CDataInstance(strSetting.c_str(), nullptr, CTypeID(strSettingType.c_str()), 0);
  conBeginCapture();
  mdModuleDeclareBeg("MdTestUnresolved");
  mdRegister(pdts);
  mdRegisterData(pdi);
  mdModuleDeclareEnd();
  // Opens and closes the same module again with the gaps still there. The total of 3 below shows
  // that this second end reports nothing.
  mdModuleDeclareBeg("MdTestUnresolved");
  mdModuleDeclareEnd();
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 3);
  // The reports come in a fixed order: the base of the class, its member, then the data instance.
  EXPECT_EQ(astr[0], ("Unresolved data type " + strBase + " used by " + strClass + ".").c_str());
  EXPECT_EQ(astr[1], ("Unresolved data type " + strMember + " used by " + strClass + ".").c_str());
  EXPECT_EQ(astr[2], ("Unresolved data type " + strSettingType + " used by " + strSetting + ".").c_str());
  // Deleting the instance also takes it out of the registry, while the type needs the explicit
  // call that follows.
  delete pdi;
  mdUnregister(pdts);
  DeleteType(pdts);
}

TEST_F(MetaDataTest, TheMetaMutexIsRecursive) {
  CSyncMutex& mtx = mdGetMetaMutex();
  // Held until the end of the test, so all the calls below run while this thread already has the
  // mutex.
  CSyncLock lock(mtx);
  // A walk that holds the lock may call lookups, which take it again.
  const CDynamicContainer<CDataType>& cdt = mdGetAllNamedTypes();
  for (INDEX i = 0; i < cdt.Count(); i++) {
    EXPECT_EQ(mdFindByName(cdt[i]->GetNameText()), cdt[i]);
  }
  // Succeeds only because the same thread may lock again. The Unlock below gives back this second
  // lock; the first one is released by the CSyncLock.
  EXPECT_TRUE(mtx.TryToLock());
  mtx.Unlock();
}

TEST_F(MetaDataTest, LookupsAreSafeWhileAnotherThreadRegisters) {
  std::atomic<bool> bStop{false};
  // The thread counts its misses, and the main thread checks the total once it has ended.
  std::atomic<INDEX> ctMisses{0};
  std::thread th([&] {
    // These IDs live through the whole loop, so they have to find their types again after each
    // change that the other thread makes to the registry.
    const CTypeID ti("CMdTestBase");
    const CTypeID tiSpelled("Ptr<CMdTestBase>");
    while (!bStop.load()) {
      if (ti.Resolve() != CMdTestBase::md_pdtDataType || tiSpelled.Resolve() == nullptr ||
          mdFindByName("CMdTestDerived") != CMdTestDerived::md_pdtDataType) {
        ctMisses++;
      }
    }
  });
  // Each round changes the registry twice. The types involved are unrelated to the three names the
  // thread looks up, so those must be found at every moment.
  for (INDEX i = 0; i < 200; i++) {
    const std::string strName = "CMdThreaded" + std::to_string(i);
    CDataType* pdt = NewStruct(strName.c_str(), "CMdTestBase");
    mdRegister(pdt);
    // Only checks that let the test go on are used while the thread runs: leaving early would
    // destroy a thread not yet joined, and that ends the process.
    EXPECT_EQ(CTypeID(strName.c_str()).Resolve(), pdt);
    mdUnregister(pdt);
    DeleteType(pdt);
  }
  // The flag must be set before the join, or the thread would never leave its loop. The counter is
  // read after the join, when it can't change any more.
  bStop = true;
  th.join();
  EXPECT_EQ(ctMisses.load(), 0);
}
