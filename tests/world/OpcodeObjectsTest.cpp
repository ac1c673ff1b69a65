// Tests of the object and handle opcodes: new, delete, copy and clone, casts, handles and
// smart pointers, script dispatch with state overrides, native choice, state operations,
// remote-call entry, checkpoints, construction in place and class resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "VMTestSupport.h"
#include "startup/NativeCall.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

// Root of the small class tree that the casts, copies and clones work on. Both members are
// declared to the type system, so a copy made through the class data carries a plain number and a
// string that owns memory.
class CVmBase : public CObject {
  MD_DECLARE_CLASS(CVmBase)
 public:
  SLONG b_slValue = 0;
  CString b_strName;
};

class CVmDerived : public CVmBase {
  MD_DECLARE_CLASS(CVmDerived)
 public:
  SLONG d_slExtra = 0;
};

// Shares CVmBase with CVmDerived, but neither derives from the other. A pair of the two fits an
// operand that names CVmBase and still differs in final type, which is the case OP_COPY has to
// refuse.
class CVmSibling : public CVmBase {
  MD_DECLARE_CLASS(CVmSibling)
};

// Derives straight from CObject, so a cast from the CVmBase line to this class has to give null.
class CVmOther : public CObject {
  MD_DECLARE_CLASS(CVmOther)
 public:
  SLONG o_slValue = 0;
};

// A record with a constructor and a destructor, constructed in place by the machine.
INDEX _ctLabelsDestroyed = 0;
// Has no base class and no data type pointer of its own, so the machine knows what it is only from
// the type operand. The defaults 42 and "label" prove that the constructor ran, and the destructor
// counts its calls for the destruct test.
struct CVmLabel {
  MD_DECLARE_CLASS(CVmLabel)
  SLONG l_slValue = 42;
  CString l_strText = "label";
  ~CVmLabel() { _ctLabelsDestroyed++; }
};

// A native adapter of scripted classes: its objects carry their class and state.
INDEX _ctAdaptersDestroyed = 0;
// Tests find the offset of ena_ulDataType through the declared member, so both fields must stay
// registered under these names in DeclareTestClasses.
class CVmAdapter : public CObject {
  MD_DECLARE_CLASS(CVmAdapter)
 public:
  // Null until a test or an opcode sets it. OP_DELETE takes the class from here, so it has to be
  // filled before an adapter is deleted that way.
  CDataType* ena_ulDataType = nullptr;
  SLONG ena_iCurrentState = -1;
  ~CVmAdapter() override { _ctAdaptersDestroyed++; }
};

// Counted by references: a test that makes one with new takes its own reference by AddRef and
// gives it back by RemRef.
class CVmResource : public CSmartObject {
  MD_DECLARE_CLASS(CVmResource)
};

// Registers the classes once per process. SetUp calls this before each test, and the static flag
// turns the later calls into no-ops, because the type data is global and outlives a single
// fixture.
void DeclareTestClasses() {
  static bool _bDeclared = false;
  if (_bDeclared) {
    return;
  }
  _bDeclared = true;
  mdModuleDeclareBeg("VmObjectsTest");
  MD_BEGIN_CLASS(CVmBase, "CVmBase", 1, "CObject", 0);
  MD_MEMBER(b_slValue, "SLONG", "Value", "1", 0);
  MD_MEMBER(b_strName, "CString", "Name", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVmDerived, "CVmDerived", 1, "CVmBase", 0);
  MD_MEMBER(d_slExtra, "SLONG", "Extra", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVmSibling, "CVmSibling", 1, "CVmBase", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVmOther, "CVmOther", 1, "CObject", 0);
  MD_MEMBER(o_slValue, "SLONG", "Value", "1", 0);
  MD_END_CLASS();
  // The base name is empty because CVmLabel is a plain record; the other classes here name
  // CObject, CSmartObject or CVmBase.
  MD_BEGIN_CLASS(CVmLabel, "CVmLabel", 1, "", 0);
  MD_MEMBER(l_slValue, "SLONG", "Value", "1", 0);
  MD_MEMBER(l_strText, "CString", "Text", "2", 0);
  MD_END_CLASS();
  // The only class declared with DTF_ADAPTER. Its destruction has extra rules about the stored
  // class and state, which the last OP_DESTRUCT_EXTERN test checks.
  MD_BEGIN_CLASS(CVmAdapter, "CVmAdapter", 1, "CObject", DTF_ADAPTER);
  MD_MEMBER(ena_ulDataType, "CDataType*", "", "1", 0);
  MD_MEMBER(ena_iCurrentState, "SLONG", "", "2", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CVmResource, "CVmResource", 1, "CSmartObject", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// Fills the two type tables that type operands index. Tests write these indices as literal numbers
// in their code, so the order of the pushes in SetUp is part of every such test. A new type
// belongs at the end of its table.
class OpcodeObjectsTest : public CVMFixture {
 protected:
  void SetUp() override {
    CVMFixture::SetUp();
    DeclareTestClasses();
    // The declaration fills these static pointers. Stopping here is clearer than pushing a null
    // type and failing later inside some opcode.
    ASSERT_NE(CVmDerived::md_pdtDataType, nullptr);
    ASSERT_NE(CVmAdapter::md_pdtDataType, nullptr);
    // OP_NEW, OP_LPDT and OP_CALL_SUPER look their type up in this table, so OP_NEW with #1 makes
    // a CVmDerived.
    Code().scm_apdtTypes.Push() = CVmBase::md_pdtDataType;     // module type 0
    Code().scm_apdtTypes.Push() = CVmDerived::md_pdtDataType;  // module type 1
    Code().scm_apdtTypes.Push() = CVmOther::md_pdtDataType;    // module type 2
    // The linked types are numbered apart from the module types: #1 in OP_DELETE_EXTERN means
    // CVmLabel, while #1 in OP_NEW means CVmDerived. A cast tells the two tables apart by the high
    // bit, so #0x80000000 is linked type 0.
    Code().AddTypeLink(CVmBase::md_pdtDataType);               // linked type 0
    Code().AddTypeLink(CVmLabel::md_pdtDataType);              // linked type 1
    Code().AddTypeLink(CVmAdapter::md_pdtDataType);            // linked type 2
  }
  // Creates the object through the type system, as the opcodes do, and hands it to the caller, who
  // must give it to Delete or let the tested code destroy it. The cast holds because the data type
  // passed is that of T itself.
  template <class T>
  T* New() {
    return static_cast<T*>(mdNew(T::md_pdtDataType).mp_pObject);
  }
  // Deletes by the type the object reports, not by the type of the pointer, so a CVmDerived held
  // as a CObject is destroyed whole. Null is accepted.
  static void Delete(CObject* pobj) {
    if (pobj != nullptr) {
      mdDelete(CMetaPointer(pobj->mdGetDataType(), pobj));
    }
  }
  // Calls the code at the label with two pointer arguments (argument 1 at [bp+RESULT-P-4],
  // argument 2 below it) and a 4-byte result at [bp+RESULT-4].
  template <class T>
  T CallWith(const char* strLabel, void* p1, void* p2 = nullptr, INDEX* piStop = nullptr,
             void* pObject = nullptr) {
    CVMScriptCall sc;
    // The arguments go in last to first and the result space follows them, which puts argument 1
    // right below the result. With a result of 8 bytes the same argument is therefore at
    // [bp+RESULT-8-P], and the code at the label must use the offset that fits T.
    sc.PushArgument<void*>(p2);
    sc.PushArgument<void*>(p1);
    sc.ReserveResult(SLONG(sizeof(T)));
    sc.Call_t(&Code(), Label(strLabel), pObject);
    // vm_iStopReason tells about the latest run only, so it is copied out before the caller can
    // start another one. Code that is meant to fail is judged by this value and its returned
    // result is ignored.
    if (piStop != nullptr) {
      *piStop = vm_iStopReason;
    }
    return sc.GetResult<T>();
  }
};

// A handle stays a plain number after its object is gone, but must no longer lead anywhere. The
// "look" code turns the handle into a pointer with OP_LEA and back with OP_LHANDLE, so a live
// handle comes back equal and a dead one comes back as 0 with a message.
TEST_F(OpcodeObjectsTest, NewMakesAnObjectWhoseHandleDiesWithIt) {
  Assemble(
      "make: OP_CALL_ENTER #0, #0\n OP_NEW [bp+RESULT-4], #1\n OP_RET\n"
      "kill: OP_CALL_ENTER #0, #0\n OP_DELETE_EXTERN [bp+RESULT-4-P], #0\n OP_RET\n"
      "look: OP_CALL_ENTER #8, #0\n OP_LEA [bp+0], [bp+RESULT-4-P]\n OP_LEA_CMP [bp+0], [bp+RESULT-4-P]\n"
      "      OP_LHANDLE [bp+RESULT-4], [bp+0]\n OP_RET\n");
  const HANDLE h = CallWith<HANDLE>("make", nullptr);
  void* p = hvHandleToPointer(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<CObject*>(p)->mdGetDataType(), CVmDerived::md_pdtDataType);
  // The handle travels in a pointer-sized argument. The opcodes read its 4 bytes from the low end
  // of that slot, so widening through uintptr_t keeps the value.
  const void* pHandle = reinterpret_cast<void*>(uintptr_t(h));
  EXPECT_EQ(CallWith<HANDLE>("look", const_cast<void*>(pHandle)), h);
  CallWith<HANDLE>("kill", const_cast<void*>(pHandle));
  EXPECT_EQ(hvHandleToPointer(h), nullptr);
  std::vector<std::string> astr =
      Capture([&]() { EXPECT_EQ(CallWith<HANDLE>("look", const_cast<void*>(pHandle)), 0u); });
  EXPECT_TRUE(Contains(astr, "Access to invalid handle detected."));
  // A second delete through the same handle has to be reported instead of reaching the destroyed
  // object again.
  astr = Capture([&]() { CallWith<HANDLE>("kill", const_cast<void*>(pHandle)); });
  EXPECT_TRUE(Contains(astr, "Access to invalid handle detected."));
}

TEST_F(OpcodeObjectsTest, ReadCodeDeletesAnObjectOnlyAsATypeOfItsLine) {
  // Code read from a file whose linked type was swapped for another: the object is not deleted
  // through that type's glue; a type of its line (its own, a base) deletes it.
  Assemble(
      "make: OP_CALL_ENTER #0, #0\n OP_NEW [bp+RESULT-4], #1\n OP_RET\n"
      "label: OP_CALL_ENTER #0, #0\n OP_DELETE_EXTERN [bp+RESULT-4-P], #1\n OP_RET\n"
      "base: OP_CALL_ENTER #0, #0\n OP_DELETE_EXTERN [bp+RESULT-4-P], #0\n OP_RET\n");
  // Turns on the check under test. The "label" code then names linked type 1, CVmLabel, which is
  // foreign to the CVmDerived object, and "base" names linked type 0, its base class.
  Code().scm_bCheckThisMembers = TRUE;
  const HANDLE h = CallWith<HANDLE>("make", nullptr);
  ASSERT_NE(hvHandleToPointer(h), nullptr);
  void* pHandle = reinterpret_cast<void*>(uintptr_t(h));
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr = Capture([&]() { CallWith<SLONG>("label", pHandle, nullptr, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "the object deleted is a CVmDerived, not a CVmLabel")) << astr.size();
  // The refused delete must leave the object alive. This also guards the next call, which destroys
  // it through CVmBase and so cleans up after the test.
  ASSERT_NE(hvHandleToPointer(h), nullptr);
  CallWith<SLONG>("base", pHandle, nullptr, &iStop);
  EXPECT_EQ(iStop, VSR_HALTED);
  EXPECT_EQ(hvHandleToPointer(h), nullptr);
}

TEST_F(OpcodeObjectsTest, DeleteReadsTheClassThroughTheDataTypeMember) {
  // The offset of the member as the class declaration gives it.
  const CDataType_StructMember* pdtsm =
      static_cast<CDataType_Struct*>(CVmAdapter::md_pdtDataType)->FindMemberByName("ena_ulDataType");
  ASSERT_NE(pdtsm, nullptr);
  // The offset is written into the code as an immediate number taken from the declaration, so the
  // test keeps working when the layout of CVmAdapter changes.
  Assemble("kill: OP_CALL_ENTER #0, #0\n OP_DELETE [bp+RESULT-4-P], #" + std::to_string(pdtsm->GetOffset()) +
           "\n OP_RET\n");
  CVmAdapter* pad = New<CVmAdapter>();
  // OP_DELETE gets an offset and no type operand, so this member is its only source for the class
  // to destroy.
  pad->ena_ulDataType = CVmAdapter::md_pdtDataType;
  const HANDLE h = hvPointerToHandle(pad);
  // The counter runs on over all tests in the process, so only its difference across the call
  // means anything.
  const INDEX ctDestroyed = _ctAdaptersDestroyed;
  CallWith<SLONG>("kill", reinterpret_cast<void*>(uintptr_t(h)));
  EXPECT_EQ(_ctAdaptersDestroyed, ctDestroyed + 1);
  EXPECT_EQ(hvHandleToPointer(h), nullptr);
}

// The type operand names only CVmBase, yet d_slExtra has to arrive too. That shows the copy works
// by the final type of the objects, and it is why two objects that merely share the base must be
// refused.
TEST_F(OpcodeObjectsTest, CopyNeedsTheSameFinalTypeAndCopiesExternalHandles) {
  Assemble(
      "copy: OP_CALL_ENTER #0, #0\n OP_COPY [bp+RESULT-4-P], [bp+RESULT-4-P-P], #0\n OP_RET\n"
      "copyx: OP_CALL_ENTER #0, #0\n OP_COPY_EXTERN [bp+RESULT-4-P], [bp+RESULT-4-P-P], #0\n OP_RET\n");
  CVmDerived* pdDst = New<CVmDerived>();
  CVmDerived* pdSrc = New<CVmDerived>();
  CVmSibling* ps = New<CVmSibling>();
  pdSrc->b_slValue = 17;
  pdSrc->b_strName = "source";
  pdSrc->d_slExtra = 5;
  INDEX iStop = VSR_NONE;
  CallWith<SLONG>("copy", pdDst, pdSrc, &iStop);
  EXPECT_EQ(iStop, VSR_HALTED);
  EXPECT_EQ(pdDst->b_slValue, 17);
  EXPECT_STREQ(pdDst->b_strName.c_str(), "source");
  EXPECT_EQ(pdDst->d_slExtra, 5);
  EXPECT_FALSE(md_bCopyExternalHandles);
  // A new value is needed here: d_slExtra of the target already holds 5 from the first copy, so
  // OP_COPY_EXTERN could do nothing and still pass.
  pdSrc->d_slExtra = 6;
  CallWith<SLONG>("copyx", pdDst, pdSrc, &iStop);
  EXPECT_EQ(pdDst->d_slExtra, 6);

  // Both are CVmBase objects, of different final types.
  const std::vector<std::string> astr = Capture([&]() { CallWith<SLONG>("copy", pdDst, ps, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  // The message names the class of the first operand, the target, and then the class of the
  // second.
  EXPECT_TRUE(
      Contains(astr, "Tried to copy objects of incompatible types: \"CVmDerived\" to \"CVmSibling\"."));
  // This flag is global to the type system. If a copy left it set, later copies in the same
  // process would treat external handles differently, so it must be clear again even after a
  // refused copy.
  EXPECT_FALSE(md_bCopyExternalHandles);
  Delete(pdDst);
  Delete(pdSrc);
  Delete(ps);
}

// The source is named as a CVmBase in the operand, and the clone must still be a whole CVmDerived
// with its own member. The result is the handle of a new object that the caller owns.
TEST_F(OpcodeObjectsTest, CloneMakesACopyOfTheFinalType) {
  Assemble(
      "clone: OP_CALL_ENTER #0, #0\n OP_CLONE [bp+RESULT-4], [bp+RESULT-4-P], #0\n OP_RET\n"
      "clonex: OP_CALL_ENTER #0, #0\n OP_CLONE_EXTERN [bp+RESULT-4], [bp+RESULT-4-P], #0\n OP_RET\n");
  CVmDerived* pd = New<CVmDerived>();
  pd->b_slValue = 3;
  pd->d_slExtra = 4;
  for (const char* strLabel : {"clone", "clonex"}) {
    const HANDLE h = CallWith<HANDLE>(strLabel, pd);
    CVmDerived* pdClone = static_cast<CVmDerived*>(hvHandleToPointer(h));
    ASSERT_NE(pdClone, nullptr);
    EXPECT_NE(pdClone, pd);
    EXPECT_EQ(pdClone->mdGetDataType(), CVmDerived::md_pdtDataType);
    EXPECT_EQ(pdClone->b_slValue, 3);
    EXPECT_EQ(pdClone->d_slExtra, 4);
    Delete(pdClone);
  }
  // Cloning null gives handle 0 and makes no object, so there is nothing to delete here.
  EXPECT_EQ(CallWith<HANDLE>("clone", nullptr), 0u);
  Delete(pd);
}

// A cast gives the same object when its final type is the target or derives from it, and null
// otherwise. The forms differ in whether a pointer or a handle goes in and comes out; the "h2p"
// and "h2h" code first makes a handle from the pointer argument with OP_LHANDLE.
TEST_F(OpcodeObjectsTest, RunTimeCastsFollowDerivation) {
  Assemble(
      // target Derived, source Base
      "p2p: OP_CALL_ENTER #0, #0\n OP_RTTC_PTR2PTR #1, [bp+RESULT-8], #0, [bp+RESULT-8-P]\n OP_RET\n"
      // target linked type 0 (Base), source Base
      "p2h: OP_CALL_ENTER #0, #0\n OP_RTTC_PTR2H #0x80000000, [bp+RESULT-8], #0, [bp+RESULT-8-P]\n OP_RET\n"
      // target Other
      "h2p: OP_CALL_ENTER #8, #0\n OP_LHANDLE [bp+0], [bp+RESULT-8-P]\n"
      "     OP_RTTC_H2PTR #2, [bp+RESULT-8], #0, [bp+0]\n OP_RET\n"
      "h2h: OP_CALL_ENTER #8, #0\n OP_LHANDLE [bp+0], [bp+RESULT-8-P]\n"
      "     OP_RTTC_H2H #0, [bp+RESULT-8], #0, [bp+0]\n OP_RET\n"
      "bad: OP_CALL_ENTER #0, #0\n OP_RTTC_PTR2PTR #9, [bp+RESULT-8], #0, [bp+RESULT-8-P]\n OP_RET\n");
  CVmDerived* pd = New<CVmDerived>();
  CVmBase* pb = New<CVmBase>();
  EXPECT_EQ(CallWith<void*>("p2p", pd), pd);
  // The object is exactly a CVmBase, so the cast down to CVmDerived fails although the source type
  // fits.
  EXPECT_EQ(CallWith<void*>("p2p", pb), nullptr);
  EXPECT_EQ(CallWith<void*>("p2p", nullptr), nullptr);
  // The handle is compared as 8 bytes, so the upper half of the result must be zero as well.
  EXPECT_EQ(CallWith<UQUAD>("p2h", pd), UQUAD(hvPointerToHandle(pd)));
  EXPECT_EQ(CallWith<void*>("h2p", pd), nullptr);
  EXPECT_EQ(CallWith<UQUAD>("h2h", pb), UQUAD(hvPointerToHandle(pb)));
  INDEX iStop = VSR_NONE;
  // SetUp fills module types 0 to 2, so index 9 has no type. That stops the run, unlike a failed
  // cast, which only gives null.
  Capture([&]() { CallWith<void*>("bad", pd, nullptr, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  Delete(pd);
  Delete(pb);
}

TEST_F(OpcodeObjectsTest, SmartPointerSlotsHoldReferences) {
  CVmResource* pres = new CVmResource;
  // The test's own reference, so the count is 1 before any slot holds the object and the object
  // cannot die while the slots change.
  pres->AddRef();
  // Argument 1 points to a smart-pointer slot, argument 2 is the object.
  Assemble(
      "assign: OP_CALL_ENTER #0, #0\n OP_MOV_L2SP *[bp+RESULT-4-P], [bp+RESULT-4-P-P]\n OP_RET\n"
      "again: OP_CALL_ENTER #8, #0\n OP_LHANDLE [bp+0], [bp+RESULT-4-P-P]\n"
      "       OP_LEA2SP *[bp+RESULT-4-P], [bp+0]\n OP_RET\n"
      "pushpop: OP_CALL_ENTER #16, #0\n OP_PUSH_SP [bp+RESULT-4-P-P]\n OP_MOV_L2L [bp+RESULT-4], [bp+16]\n"
      "       OP_MOV_L2SP [bp+16], [bp+0]\n OP_RET\n"
      "clear: OP_CALL_ENTER #8, #0\n OP_MOV_L2SP *[bp+RESULT-4-P], [bp+0]\n OP_RET\n");
  void* pSlot = nullptr;
  // The argument is the address of pSlot and the code reaches the slot through it with the star
  // operand. Filling the slot adds a reference: 1 becomes 2.
  CallWith<SLONG>("assign", &pSlot, pres);
  EXPECT_EQ(pSlot, pres);
  EXPECT_EQ(pres->GetReferencesCount(), 2);
  // Assigns the object the slot already holds, this time by handle. The new reference and the
  // released old one cancel out, so the count stays 2.
  CallWith<SLONG>("again", &pSlot, pres);
  EXPECT_EQ(pres->GetReferencesCount(), 2);
  // The pushed slot held the object; releasing it gives its reference back.
  EXPECT_EQ(CallWith<ULONG>("pushpop", &pSlot, pres), ULONG(reinterpret_cast<uintptr_t>(pres)));
  // The frame has 16 bytes of locals, so the pushed slot is at [bp+16]. The push takes a
  // reference, and assigning the zeroed local [bp+0] to that slot gives it back, which returns the
  // count to 2.
  EXPECT_EQ(pres->GetReferencesCount(), 2);
  // The assigned value is a zeroed local, so the slot becomes null and only the test's reference
  // is left.
  CallWith<SLONG>("clear", &pSlot, nullptr);
  EXPECT_EQ(pSlot, nullptr);
  EXPECT_EQ(pres->GetReferencesCount(), 1);
  pres->RemRef();
}

TEST_F(OpcodeObjectsTest, TypeAndInstanceAddressesComeFromTheTables) {
  SQUAD sqVariable = 0;
  // The code keeps the address of this instance in its link table, so it must live until the last
  // run of the test.
  CDataInstance diVariable("vmObjectsVariable", &sqVariable, CTypeID(md_pdtSQUAD), 0);
  // The first instance link gets index 0. Index 1 stays empty, which is what the "nolink" code
  // relies on to fail.
  Code().AddInstanceLink(&diVariable);
  Assemble(
      "lpdt: OP_CALL_ENTER #0, #0\n OP_LPDT [bp+RESULT-8], #1\n OP_RET\n"
      "laddrex: OP_CALL_ENTER #0, #0\n OP_LADDR_EX [bp+RESULT-8], #0\n OP_RET\n"
      "newx: OP_CALL_ENTER #0, #0\n OP_NEW_EXTERN [bp+RESULT-8], #0\n OP_RET\n"
      "nolink: OP_CALL_ENTER #0, #0\n OP_LADDR_EX [bp+RESULT-8], #1\n OP_RET\n");
  EXPECT_EQ(CallWith<CDataType*>("lpdt", nullptr), CVmDerived::md_pdtDataType);
  EXPECT_EQ(CallWith<void*>("laddrex", nullptr), &sqVariable);
  // The result slot is 8 bytes wide here, so it is read as such and then cut to a handle. The
  // operand #0 is linked type 0, hence a CVmBase.
  const HANDLE h = HANDLE(CallWith<UQUAD>("newx", nullptr));
  CObject* pobj = static_cast<CObject*>(hvHandleToPointer(h));
  ASSERT_NE(pobj, nullptr);
  EXPECT_EQ(pobj->mdGetDataType(), CVmBase::md_pdtDataType);
  Delete(pobj);
  INDEX iStop = VSR_NONE;
  Capture([&]() { CallWith<void*>("nolink", nullptr, nullptr, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
}

// ---- Script dispatch ----

class ScriptDispatchTest : public OpcodeObjectsTest {
 protected:
  // An object of a script class: its class and current state at the dt offset.
  struct CObjectImage {
    // Keeps the class pointer away from offset 0, so an opcode that ignored its offset operand
    // would read this null instead of the class.
    void* oi_pReserved = nullptr;
    CDataType* ena_ulDataType = nullptr;
    SLONG ena_iCurrentState = -1;
  };
  // The opcodes are given this one offset for both fields, so the state must keep its place right
  // behind the class pointer. With 8-byte pointers the offset is 8.
  static constexpr SLONG DT_OFFSET = offsetof(CObjectImage, ena_ulDataType);

  void SetUp() override {
    OpcodeObjectsTest::SetUp();
    m_dts.SetName("VmScriptClass");
    // The override lookup is handed the data type of the state, which it gets from this instance,
    // and GetOverride compares it with the address of m_dtss.
    m_diState.di_tiType = CTypeID(&m_dtss);
    // The same state is added twice, which gives the class states 0 and 1 with a common override.
    // Index 2 is thus the first invalid one.
    m_dts.dts_cdiVirtualStates.Add(&m_diState);
    m_dts.dts_cdiVirtualStates.Add(&m_diState);
    m_obj.ena_ulDataType = &m_dts;
    // Lands at index 3 only because the base SetUp has pushed its three types before.
    Code().scm_apdtTypes.Push() = &m_dts;  // module type 3
    const std::string strDt = "#" + std::to_string(DT_OFFSET);
    // Each dispatch label pushes 4 bytes of result space, makes its call and pops the result into
    // its own. The class version returns 1 and the state version 2, so the number that comes back
    // tells which function ran.
    Assemble(
        "virtual: OP_CALL_ENTER #0, #0\n OP_PUSH_L #0\n OP_CALL_VIRTUAL *[bp+THIS], " + strDt +
        ", #0\n"
        "   OP_POP_L [bp+RESULT-4]\n OP_RET\n"
        "super: OP_CALL_ENTER #0, #0\n OP_PUSH_L #0\n OP_CALL_SUPER *[bp+THIS], #3, #0\n"
        "   OP_POP_L [bp+RESULT-4]\n OP_RET\n"
        "native: OP_CALL_ENTER #0, #0\n OP_PUSH_L #0\n OP_CALL_NATIVE " +
        strDt +
        ", *[bp+THIS], #0, #0\n"
        "   OP_POP_L [bp+RESULT-4]\n OP_RET\n"
        "nativesuper: OP_CALL_ENTER #0, #0\n OP_PUSH_L #0\n OP_CALL_NATIVE_SUPER #3, *[bp+THIS], #0, #0\n"
        "   OP_POP_L [bp+RESULT-4]\n OP_RET\n"
        "classversion: OP_CALL_ENTER #0, #0\n OP_MOV_L2L [bp+RESULT-4], #1\n OP_RET\n"
        "stateversion: OP_CALL_ENTER #0, #0\n OP_MOV_L2L [bp+RESULT-4], #2\n OP_RET\n");
    // A script function is known by its code address, so these values can be set only after the
    // labels have been assembled.
    m_diClass.di_slValue = Label("classversion");
    m_diOverride.di_slValue = Label("stateversion");
    m_dts.dts_cdiVirtualFunctions.Add(&m_diClass);
    // The lookup hook is a plain function pointer and cannot see the fixture, so what it needs is
    // kept in static members.
    _pdtsState = &m_dtss;
    _pdiOverride = &m_diOverride;
    vm_vmsServices.vms_pfnGetStateOverride = &GetOverride;
  }
  void TearDown() override {
    // The state opcodes refer to m_obj by handle. The object dies with the fixture, so its handle
    // is given up first.
    hvDismissPointer(&m_obj);
    OpcodeObjectsTest::TearDown();
  }
  // Runs a label that must end normally and returns its 4-byte result. A null pObject stands for
  // m_obj, and a run that is expected to fail has to make its own call because of the check on the
  // stop reason.
  SLONG Dispatch(const char* strLabel, void* pObject = nullptr) {
    CVMScriptCall sc;
    sc.ReserveResult(4);
    sc.Call_t(&Code(), Label(strLabel), pObject != nullptr ? pObject : &m_obj);
    EXPECT_EQ(vm_iStopReason, VSR_HALTED) << strLabel;
    return sc.GetResult<SLONG>();
  }
  // Null means that the state does not override the function, and the call then falls back to the
  // class's own version.
  static CDataInstance* GetOverride(CDataType* pdtState, INDEX iFunction) {
    return pdtState == _pdtsState && iFunction == 0 ? _pdiOverride : nullptr;
  }
  static inline CDataType* _pdtsState = nullptr;
  static inline CDataInstance* _pdiOverride = nullptr;

  CDataType_Struct m_dts;
  CDataType_ScriptState m_dtss;
  CDataInstance m_diState;
  CDataInstance m_diClass;
  CDataInstance m_diOverride;
  CObjectImage m_obj;
};

SLONG _slNativeVersion = 0;
// Returns 3, which neither script version does, and leaves the same number in the global as a
// trace of having run.
SLONG NativeVersion() { return _slNativeVersion = 3; }

// States 0 and 1 take the override. No state (-1), a destroyed object and the index 2 past the
// last state must fall back to the class version instead of reading beyond the state list.
TEST_F(ScriptDispatchTest, VirtualCallRunsTheOverrideOfTheCurrentState) {
  const struct {
    ULONG ulState;
    SLONG slExpected;
  } acases[] = {{ULONG(-1), 1}, {0, 2}, {1, 2}, {VM_STATE_DESTROYED, 1}, {2, 1}};
  for (const auto& c : acases) {
    m_obj.ena_iCurrentState = SLONG(c.ulState);
    EXPECT_EQ(Dispatch("virtual"), c.slExpected) << c.ulState;
    // The super call takes the class's function, whatever the state.
    EXPECT_EQ(Dispatch("super"), 1) << c.ulState;
  }
  // Without an override table a state overrides nothing.
  vm_vmsServices.vms_pfnGetStateOverride = nullptr;
  m_obj.ena_iCurrentState = 0;
  EXPECT_EQ(Dispatch("virtual"), 1);
}

// A local object of script code lives in the value stack: calls on it dispatch as on any other,
// and one whose class word would lie past the stack's end is a script error.
TEST_F(ScriptDispatchTest, CallsOnAnObjectInTheValueStackReadItsClassInsideTheStack) {
  UBYTE* pStackEnd = vm_aubStackRAM.sa_Array + VM_STACK_SIZE;
  // The image ends exactly where the stack does, so it is the last place at which a whole object
  // fits. The frames of the run grow from the other end and stay clear of it.
  UBYTE* pImage = pStackEnd - sizeof(CObjectImage);
  for (SLONG slState : {-1, 0}) {
    m_obj.ena_iCurrentState = slState;
    memcpy(pImage, &m_obj, sizeof(m_obj));
    EXPECT_EQ(Dispatch("virtual", pImage), slState == -1 ? 1 : 2);
    EXPECT_EQ(Dispatch("super", pImage), 1);
  }
  UBYTE* pCut = pStackEnd - DT_OFFSET - 4;  // the class word's second half past the end
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr = Capture([&]() {
    // Dispatch would record a failure for a run that does not halt normally, so the call is
    // spelled out here.
    CVMScriptCall sc;
    sc.ReserveResult(4);
    sc.Call_t(&Code(), Label("virtual"), pCut);
    iStop = vm_iStopReason;
  });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "an access leaves the value stack"));
}

// Three lookups that miss: VmScriptClass has only function 0, module type 99 is not in the table,
// and CVmBase was declared without virtual functions.
TEST_F(ScriptDispatchTest, SuperCallsOfMissingTypesAndFunctionsAreScriptErrors) {
  Assemble(
      "nofunction: OP_CALL_ENTER #0, #0\n OP_CALL_SUPER *[bp+THIS], #3, #5\n OP_RET\n"
      "notype: OP_CALL_ENTER #0, #0\n OP_CALL_SUPER *[bp+THIS], #99, #0\n OP_RET\n"
      "notable: OP_CALL_ENTER #0, #0\n OP_CALL_SUPER *[bp+THIS], #0, #0\n OP_RET\n");
  const struct {
    const char* strLabel;
    const char* strExpected;
  } acases[] = {{"nofunction", "class VmScriptClass has no function 5"},
                {"notype", "module type 99 does not exist"},
                {"notable", "class CVmBase has no function 0"}};
  for (const auto& c : acases) {
    INDEX iStop = VSR_NONE;
    const std::vector<std::string> astr = Capture([&]() { iStop = Call(c.strLabel, &m_obj); });
    EXPECT_EQ(iStop, VSR_ERROR) << c.strLabel;
    EXPECT_TRUE(Contains(astr, c.strExpected)) << c.strLabel;
  }
}

TEST_F(ScriptDispatchTest, NativeOfAScriptFunctionRunsOnlyWhenAllowedAndMatching) {
  CDataInstance diNative("NativeVersion", vmNativeStubAddress<&NativeVersion>(), NativeType(), 0);
  // This is the first instance link, so it is the #0 that the "native" and "nativesuper" code
  // names.
  Code().AddInstanceLink(&diNative);
  // With state 0 the script fallback differs by call: the virtual form reaches the override and
  // returns 2, the super form reaches the class version and returns 1.
  m_obj.ena_iCurrentState = 0;
  struct {
    BOOL bUseScriptVersions;
    BOOL bAllowNatives;
    SLONG slVirtual;
    SLONG slSuper;
  } acases[] = {{FALSE, TRUE, 3, 3}, {TRUE, TRUE, 2, 1}, {FALSE, FALSE, 2, 1}, {TRUE, FALSE, 2, 1}};
  // The native runs only if natives are allowed and script versions are not asked for, as in the
  // first case. Each of the other three must end in ordinary script dispatch.
  for (const auto& c : acases) {
    Code().scm_bUseScriptVersions = c.bUseScriptVersions;
    vm_bAllowNatives = c.bAllowNatives;
    EXPECT_EQ(Dispatch("native"), c.slVirtual);
    EXPECT_EQ(Dispatch("nativesuper"), c.slSuper);
  }
}

TEST_F(ScriptDispatchTest, VirtualExternCallsTheClassFunctionsNativeEntry) {
  CDataInstance diNative("NativeVersion", vmNativeStubAddress<&NativeVersion>(), NativeType(), 0);
  m_dts.dts_cdiVirtualFunctions.Add(&diNative);  // class function 1
  // The index is taken from the return value and written into the code, so the test does not
  // depend on how many types SetUp has linked.
  const INDEX iLink = Code().AddTypeLink(&m_dts);
  Assemble("vx: OP_CALL_ENTER #0, #0\n OP_PUSH_L #0\n OP_CALL_VIRTUAL_EXTERN [bp+RESULT-4-P], *[bp+THIS], #" +
           std::to_string(iLink) +
           ", #1\n OP_POP_L [bp+RESULT-4]\n OP_RET\n"
           "vxscript: OP_CALL_ENTER #0, #0\n OP_CALL_VIRTUAL_EXTERN #0, *[bp+THIS], #" +
           std::to_string(iLink) + ", #0\n OP_RET\n");
  // Another test may have run the native before, so the trace is cleared to prove that this call
  // sets it.
  _slNativeVersion = 0;
  EXPECT_EQ(CallWith<SLONG>("vx", nullptr, nullptr, nullptr, &m_obj), 3);
  EXPECT_EQ(_slNativeVersion, 3);
  EXPECT_FALSE(vm_bInSuperClassCall);
  // The first operand says whether this is a super call: 0 left the flag clear above, and 1 has to
  // set it. The function called is the same.
  EXPECT_EQ(CallWith<SLONG>("vx", reinterpret_cast<void*>(intptr_t(1)), nullptr, nullptr, &m_obj), 3);
  EXPECT_TRUE(vm_bInSuperClassCall);
  // A class function that is script code is no native entry.
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr =
      Capture([&]() { CallWith<SLONG>("vxscript", nullptr, nullptr, &iStop, &m_obj); });
  // Function 0 of the class holds a code address in place of a native entry, so the native call
  // must be refused.
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "is not a function"));
}

TEST_F(ScriptDispatchTest, StateIndexIsCheckedAgainstTheClassStates) {
  Assemble(
      "lcsi: OP_CALL_ENTER #0, #0\n OP_LCSI [bp+RESULT-4], #3, [bp+RESULT-4-P]\n OP_RET\n"
      "lcsi0: OP_CALL_ENTER #0, #0\n OP_LCSI [bp+RESULT-4], #0, #0\n OP_RET\n");
  // The class has two states, so 0 and 1 pass, and -1 passes as the value for no state. The
  // neighbours 2 and -2 must fail.
  for (SLONG sl : {-1, 0, 1}) {
    EXPECT_EQ(CallWith<SLONG>("lcsi", reinterpret_cast<void*>(intptr_t(sl))), sl);
  }
  for (SLONG sl : {2, -2}) {
    INDEX iStop = VSR_NONE;
    const std::vector<std::string> astr =
        Capture([&]() { CallWith<SLONG>("lcsi", reinterpret_cast<void*>(intptr_t(sl)), nullptr, &iStop); });
    EXPECT_EQ(iStop, VSR_ERROR);
    EXPECT_TRUE(Contains(astr, "Invalid state transition for type: VmScriptClass."));
  }
  // A module type that has no states at all.
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr =
      Capture([&]() { CallWith<SLONG>("lcsi0", nullptr, nullptr, &iStop); });
  // CVmBase has no states, so even index 0 is refused.
  EXPECT_TRUE(Contains(astr, "Invalid state transition for type: CVmBase."));
}

// ---- State operations ----

struct CStateCall {
  std::string sc_strWhat;
  // The pointer is resolved from the handle when the call is recorded, so it shows what the state
  // manager would have reached.
  void* sc_pObject;
  CDataType* sc_pdtClass;
  INDEX sc_iValue;
  FLOAT sc_fSeconds;
};
// The hooks are lambdas without captures, as plain function pointers demand, so they can only
// record into a global.
std::vector<CStateCall> _ascCalls;

void RecordState(const char* strWhat, const CMetaHandle& mh, CDataType* pdt, INDEX i, FLOAT f = 0) {
  _ascCalls.push_back({strWhat, mh.GetPointer(), pdt, i, f});
}

TEST_F(ScriptDispatchTest, StateOperationsReachTheStateManager) {
  const std::string strDt = "#" + std::to_string(DT_OFFSET);
  Assemble(
      "states: OP_CALL_ENTER #0, #0\n"
      "   OP_GOTOSTATE *[bp+THIS], " +
      strDt +
      ", #1\n"
      "   OP_CHECKSTATE *[bp+THIS], " +
      strDt +
      "\n"
      "   OP_CALL_LATENT *[bp+THIS], " +
      strDt +
      ", #4\n"
      "   OP_RET_LATENT *[bp+THIS], " +
      strDt +
      "\n"
      "   OP_SLEEP *[bp+THIS], " +
      strDt +
      ", #0.5, #3\n"
      "   OP_MOV_L2L [bp+RESULT-4], #1\n"
      "   OP_RET\n"
      "now: OP_CALL_ENTER #0, #0\n OP_GOTOSTATE_NOW *[bp+THIS], " +
      strDt +
      ", #0\n OP_RET\n"
      "yield: OP_CALL_ENTER #0, #0\n OP_YIELD *[bp+THIS], " +
      strDt + ", #7\n OP_RET\n");
  // This run has to come before the hooks are set, since it checks what a state opcode does
  // without a state manager.
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr =
      Capture([&]() { CallWith<SLONG>("now", nullptr, nullptr, &iStop, &m_obj); });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "the state manager is not available"));

  _ascCalls.clear();
  // OP_GOTOSTATE arrives here and the run goes on, whereas OP_GOTOSTATE_NOW arrives at the goto
  // hook and ends the run.
  vm_vmsServices.vms_pfnSetCurrentState_t = [](const CMetaHandle& mh, CDataType* pdt, INDEX i) {
    RecordState("set", mh, pdt, i);
  };
  vm_vmsServices.vms_pfnGotoState_t = [](const CMetaHandle& mh, CDataType* pdt, INDEX i) {
    RecordState("goto", mh, pdt, i);
  };
  vm_vmsServices.vms_pfnCheckState_t = [](const CMetaHandle& mh, CDataType* pdt) {
    RecordState("check", mh, pdt, 0);
  };
  vm_vmsServices.vms_pfnEnterLatent_t = [](const CMetaHandle& mh, CDataType* pdt, INDEX i) {
    RecordState("enter", mh, pdt, i);
  };
  // The handler reached by OP_RET_LATENT; together with the enter hook it brackets a latent call.
  vm_vmsServices.vms_pfnAbortLatent_t = [](const CMetaHandle& mh, CDataType* pdt) {
    RecordState("abort", mh, pdt, 0);
  };
  vm_vmsServices.vms_pfnSleep_t = [](const CMetaHandle& mh, CDataType* pdt, FLOAT f, INDEX i) {
    RecordState("sleep", mh, pdt, i, f);
  };
  vm_vmsServices.vms_pfnYield_t = [](const CMetaHandle& mh, CDataType* pdt, INDEX i) {
    RecordState("yield", mh, pdt, i);
  };

  // The sleep hands control to the state manager: the run stops there.
  CallWith<SLONG>("states", nullptr, nullptr, &iStop, &m_obj);
  EXPECT_EQ(iStop, VSR_YIELDED);
  const std::vector<std::string> astrExpected = {"set", "check", "enter", "abort", "sleep"};
  // The loop below indexes the expected names by the number of recorded calls, so the sizes must
  // agree first.
  ASSERT_EQ(_ascCalls.size(), astrExpected.size());
  for (size_t i = 0; i < _ascCalls.size(); i++) {
    EXPECT_EQ(_ascCalls[i].sc_strWhat, astrExpected[i]);
    EXPECT_EQ(_ascCalls[i].sc_pObject, &m_obj);
    EXPECT_EQ(_ascCalls[i].sc_pdtClass, &m_dts);
  }
  // Entries 1 and 3, the check and the abort, carry no number; the hooks record 0 for them.
  EXPECT_EQ(_ascCalls[0].sc_iValue, 1);
  EXPECT_EQ(_ascCalls[2].sc_iValue, 4);
  EXPECT_EQ(_ascCalls[4].sc_iValue, 3);
  EXPECT_EQ(_ascCalls[4].sc_fSeconds, 0.5f);

  _ascCalls.clear();
  CallWith<SLONG>("now", nullptr, nullptr, &iStop, &m_obj);
  EXPECT_EQ(iStop, VSR_YIELDED);
  CallWith<SLONG>("yield", nullptr, nullptr, &iStop, &m_obj);
  EXPECT_EQ(iStop, VSR_YIELDED);
  ASSERT_EQ(_ascCalls.size(), 2u);
  EXPECT_EQ(_ascCalls[0].sc_strWhat, "goto");
  EXPECT_EQ(_ascCalls[1].sc_strWhat, "yield");
  EXPECT_EQ(_ascCalls[1].sc_iValue, 7);
}

// ---- Remote-call entry and checkpoints ----

BOOL _bRunRPCBody = FALSE;
SLONG _slRPCIndex = -1;
// Stands in for the network layer: TRUE lets the body of the function run, FALSE refuses it. The
// index must be the 3 given to OP_CALL_ENTER_RPC.
BOOL DecideRPC(BOOL bScript, SLONG slIndex) {
  EXPECT_TRUE(bScript);
  _slRPCIndex = slIndex;
  return _bRunRPCBody;
}

// The caller must not notice whether the body ran. A refused entry has to unwind the call as
// OP_RET would, leaving the pushed argument 5 for the caller's own OP_CALL_EXIT.
TEST_F(OpcodeObjectsTest, RefusedRemoteCallReturnsToTheCallerWithTheObjectPopped) {
  Assemble(
      "main: OP_CALL_ENTER #0, #0\n"
      "   OP_PUSH_L #5\n"
      "   OP_CALL [bp+0], #0\n"
      "   OP_CALL_EXIT #4\n"
      "   OP_MOV_L2L [bp+RESULT-4], #99\n"
      "   OP_RET\n"
      ".function Rpc\n"
      "   OP_CALL_ENTER_RPC #4, #3\n"
      "   OP_PRINT_L [bp+RESULT-4], #1\n"
      "   OP_PRINT_LN #1\n"
      "   OP_RET\n");
  INDEX iStop = VSR_NONE;
  std::vector<std::string> astr = Capture([&]() { CallWith<SLONG>("main", nullptr, nullptr, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "remote calls are not available"));

  vm_vmsServices.vms_pfnProcessRPC_t = &DecideRPC;
  for (BOOL bRun : {FALSE, TRUE}) {
    _bRunRPCBody = bRun;
    SLONG slResult = 0;
    // Taken before the call and compared after it: a refused entry that left something on the
    // stack, or popped too much, shows up here.
    const SLONG slSP = vm_slStackPointer;
    astr = Capture([&]() { slResult = CallWith<SLONG>("main", nullptr, nullptr, &iStop); });
    EXPECT_EQ(iStop, VSR_HALTED);
    // The 99 is written after the call, so it proves that control came back to the right place in
    // both cases.
    EXPECT_EQ(slResult, 99);
    EXPECT_EQ(_slRPCIndex, 3);
    EXPECT_EQ(vm_slStackPointer, slSP);
    // The body prints the argument (it lies below the object, there is no result).
    EXPECT_EQ(astr.size(), bRun ? 1u : 0u);
    if (bRun) {
      EXPECT_EQ(astr[0], " 5 ");
    }
  }
}

SLONG _slCheckpointAddress = -1;
BOOL RunCheckpoint(SLONG slAddress) {
  _slCheckpointAddress = slAddress;
  return TRUE;
}

TEST_F(OpcodeObjectsTest, CheckpointWithAHandlerContinues) {
  vm_vmsServices.vms_pfnRunCheckpoint_t = &RunCheckpoint;
  Assemble("main: OP_CALL_ENTER #0, #0\nspot: OP_CHECKPOINT\n OP_MOV_L2L [bp+RESULT-4], #8\n OP_RET\n");
  INDEX iStop = VSR_NONE;
  EXPECT_EQ(CallWith<SLONG>("main", nullptr, nullptr, &iStop), 8);
  EXPECT_EQ(iStop, VSR_HALTED);
  // The handler is given the address of the checkpoint opcode itself, where the label "spot"
  // stands, not that of the next instruction.
  EXPECT_EQ(_slCheckpointAddress, Label("spot"));
  EXPECT_EQ(vm_ctCheckpointHits, 1);
  EXPECT_FALSE(vm_bFatal);
}

// ---- Construction in place ----

TEST_F(OpcodeObjectsTest, ConstructAndDestructExternWorkInPlace) {
  // The operands are linked type 1, CVmLabel, and a count of 2 objects standing one after the
  // other.
  Assemble(
      "construct: OP_CALL_ENTER #0, #0\n OP_CONSTRUCT_EXTERN *[bp+RESULT-4-P], #1, #2\n OP_RET\n"
      "destruct: OP_CALL_ENTER #0, #0\n OP_DESTRUCT_EXTERN *[bp+RESULT-4-P], #1, #2\n OP_RET\n"
      "negative: OP_CALL_ENTER #0, #0\n OP_CONSTRUCT_EXTERN *[bp+RESULT-4-P], #1, #-1\n OP_RET\n");
  // Raw storage, aligned because real objects are built in it. It starts as zeros, so the 42 and
  // the text found later can only come from the constructor.
  alignas(CVmLabel) UBYTE aub[2 * sizeof(CVmLabel)] = {};
  CallWith<SLONG>("construct", aub);
  const CVmLabel* pl = reinterpret_cast<const CVmLabel*>(aub);
  EXPECT_EQ(pl[0].l_slValue, 42);
  EXPECT_STREQ(pl[1].l_strText.c_str(), "label");
  const INDEX ctDestroyed = _ctLabelsDestroyed;
  CallWith<SLONG>("destruct", aub);
  EXPECT_EQ(_ctLabelsDestroyed, ctDestroyed + 2);
  INDEX iStop = VSR_NONE;
  // A negative count must stop the run before it touches the buffer.
  Capture([&]() { CallWith<SLONG>("negative", aub, nullptr, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
}

TEST_F(OpcodeObjectsTest, DestructExternLeavesObjectsWhoseDestructionHasBegun) {
  Assemble(
      "construct: OP_CALL_ENTER #0, #0\n OP_CONSTRUCT_EXTERN *[bp+RESULT-4-P], #2, #2\n OP_RET\n"
      "destruct: OP_CALL_ENTER #0, #0\n OP_DESTRUCT_EXTERN *[bp+RESULT-4-P], #2, #2\n OP_RET\n");
  alignas(CVmAdapter) UBYTE aub[2 * sizeof(CVmAdapter)] = {};
  CallWith<SLONG>("construct", aub);
  CVmAdapter* pad = reinterpret_cast<CVmAdapter*>(aub);
  // The native destructor must run although the object claims another class, so the opcode first
  // puts the native type back.
  pad[0].ena_ulDataType = CVmDerived::md_pdtDataType;  // a script type
  // Marks the second object as already being destroyed, so its destructor must not be run by the
  // opcode: the count rises by 1 for two objects.
  pad[1].ena_iCurrentState = SLONG(VM_STATE_DESTROYED);
  const INDEX ctDestroyed = _ctAdaptersDestroyed;
  CallWith<SLONG>("destruct", aub);
  EXPECT_EQ(_ctAdaptersDestroyed, ctDestroyed + 1);
  // The one left alone got its class set back to the native type as well.
  EXPECT_EQ(pad[1].ena_ulDataType, CVmAdapter::md_pdtDataType);
  // The buffer is raw bytes and the opcode passed this object over, so its destructor has to be
  // called by hand.
  pad[1].~CVmAdapter();
}

// ---- Class resources ----

TEST_F(OpcodeObjectsTest, ResourcePointerIsObtainedOnceAndCached) {
  CDataType_Struct dts;
  dts.SetName("VmResourceHolder");
  CDataType_StructComponent& dtsc = dts.dts_aComponents.Push();
  dtsc.dtsc_tiType = CTypeID(CVmResource::md_pdtDataType);
  // No such file exists, so the first request is sure to fail: it gives null and a message, but
  // the run goes on to its normal end.
  dtsc.dtsc_strFile = "Content/NoSuchResource.vmtest";
  struct {
    void* pReserved = nullptr;
    CDataType* pdtClass = nullptr;
  } obj;
  obj.pdtClass = &dts;
  Assemble("res: OP_CALL_ENTER #0, #0\n OP_LRESPTR [bp+RESULT-8], *[bp+RESULT-8-P], #" +
           std::to_string(offsetof(decltype(obj), pdtClass)) +
           ", #0\n OP_RET\n"
           "missing: OP_CALL_ENTER #0, #0\n OP_LRESPTR [bp+RESULT-8], *[bp+RESULT-8-P], #" +
           std::to_string(offsetof(decltype(obj), pdtClass)) + ", #1\n OP_RET\n");
  INDEX iStop = VSR_NONE;
  std::vector<std::string> astr =
      Capture([&]() { EXPECT_EQ(CallWith<void*>("res", &obj, nullptr, &iStop), nullptr); });
  EXPECT_EQ(iStop, VSR_HALTED);
  EXPECT_FALSE(astr.empty());  // the failure to obtain it is reported
  CVmResource* pres = new CVmResource;
  // Puts an object straight into the cache. The next run must return it without a message, which
  // shows that the file was not tried again.
  dtsc.dtsc_pCached = pres;
  astr = Capture([&]() { EXPECT_EQ(CallWith<void*>("res", &obj, nullptr, &iStop), pres); });
  EXPECT_TRUE(astr.empty());
  // The class has only component 0, so index 1 is a script error, unlike a resource that cannot be
  // obtained.
  Capture([&]() { CallWith<void*>("missing", &obj, nullptr, &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
}

}  // namespace
