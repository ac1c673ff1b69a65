// Tests of the native-call adapters: the stack layout they read and write for arguments and
// results of each kind, member functions, their checks, and native calls from script code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaDeclare.h"
#include "VMTestSupport.h"
#include "startup/NativeCall.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

// Checks the native-call adapters first on a stack laid out by hand, then from assembled script
// code. The small natives vary the kinds of parameter and result, and some leave what they
// received in file-level variables for the test to read. A direct test puts arguments at offsets
// below the object slot, sets the stack pointer through PushObject, runs vmNativeStub and inspects
// the result slot and the pointer. The script tests reach the same adapters by address, through
// instances linked to the code.
FLOAT _fArg1 = 0, _fArg2 = 0;
void TakeTwoFloats(FLOAT f1, FLOAT f2) {
  _fArg1 = f1;
  _fArg2 = f2;
}
FLOAT Half(FLOAT f) { return f / 2; }
Vector3f MakeVector() { return Vector3f{1.0f, 2.0f, 3.0f}; }
CString Greet(const char* strName, CString strSuffix) { return CString("Hello, ") + strName + strSuffix; }
// Returns a plain character pointer, which the adapter has to turn into a string in the result
// slot.
const char* Choose(SLONG sl) { return sl != 0 ? "yes" : "no"; }
// Appends the number to the identifier's text: 'id' and 7 give id7.
IDENT NextIdent(IDENT id, SLONG sl) {
  return strConvertStringToID(strPrintF("%1%2", strConvertIDToString(id), sl).c_str());
}
HANDLE _hSeen = 0;
void* _pSeen = nullptr;
// The sum shows how the narrow and wide values were read: 200 + 40.75 cut to 40 gives 240. A byte
// read as signed would give -16.
SLONG SeeHandleAndPointer(Handle<CObject> h, void* p, UBYTE ub, DOUBLE d) {
  _hSeen = h.GetHandle();
  _pSeen = p;
  return SLONG(ub) + SLONG(d);
}
// Takes one vector by reference and one by value; on the stack both are 12-byte structures.
FLOAT Dot(const Vector3f& v1, Vector3f v2) { return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z; }

void ThrowsFailure() { ThrowF_t("native failure %1", 7); }
class CNcShared : public CSmartObject {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
};
SLONG _ctSeenReferences = 0;
// The count is read while the by-value parameter is alive, so it includes that parameter's own
// reference.
void TakeSmartPointer(Ptr<CSmartObject> p) { _ctSeenReferences = p->GetReferencesCount(); }

// Covers a member with argument and result, a const member, and one without a result.
class CCounter {
 public:
  SLONG c_slTotal = 0;
  SLONG Add(SLONG sl) { return c_slTotal += sl; }
  SLONG Get() const { return c_slTotal; }
  void Reset() { c_slTotal = 0; }
};

class NativeCallTest : public CVMFixture {
 protected:
  UBYTE* Stack() { return vm_aubStackRAM.sa_Array; }
  template <class T>
  void Put(SLONG sl, const T& value) {
    // Copies bytes instead of casting the address, since slots may be unaligned, such as a pointer
    // that follows a single byte.
    memcpy(Stack() + sl, &value, sizeof(T));
  }
  template <class T>
  T Get(SLONG sl) {
    T value;
    memcpy(&value, Stack() + sl, sizeof(T));
    return value;
  }
  // Lays out [arguments from the top down][result slot][object] ending at slTop.
  void PushObject(SLONG slTop, void* pObject) {
    // The object slot is the topmost part of the frame, right below the stack pointer. Free
    // functions get null there. Arguments are not touched, so they must be in place before the
    // stub runs.
    Put<void*>(slTop - VM_OBJECT_SLOT, pObject);
    vm_slStackPointer = slTop;
  }
};

TEST_F(NativeCallTest, TwoFloatArgumentsWithoutResultLeaveTheStackPointer) {
  const SLONG slSP = 100;
  Put<FLOAT>(slSP - VM_OBJECT_SLOT - 4, 1.5f);  // argument 1
  Put<FLOAT>(slSP - VM_OBJECT_SLOT - 8, 2.5f);  // argument 2
  PushObject(slSP, nullptr);
  vmNativeStub<&TakeTwoFloats>();
  EXPECT_EQ(_fArg1, 1.5f);
  EXPECT_EQ(_fArg2, 2.5f);
  // With no result to expose, the adapter leaves the pointer where it was, object slot included.
  EXPECT_EQ(vm_slStackPointer, slSP);
}

TEST_F(NativeCallTest, FloatResultGoesIntoTheSlotAndDropsTheObject) {
  const SLONG slSP = 100;
  Put<FLOAT>(slSP - VM_OBJECT_SLOT - 8, 7.0f);  // argument below the 4-byte result slot
  PushObject(slSP, nullptr);
  vmNativeStub<&Half>();
  EXPECT_EQ(Get<FLOAT>(slSP - VM_OBJECT_SLOT - 4), 3.5f);
  // Dropping the object slot leaves the result on top of the stack for the caller.
  EXPECT_EQ(vm_slStackPointer, slSP - VM_OBJECT_SLOT);
}

TEST_F(NativeCallTest, VectorResultFillsTwelveBytes) {
  const SLONG slSP = 100;
  PushObject(slSP, nullptr);
  vmNativeStub<&MakeVector>();
  const Vector3f v = Get<Vector3f>(slSP - VM_OBJECT_SLOT - 12);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.z, 3.0f);
  EXPECT_EQ(vm_slStackPointer, slSP - VM_OBJECT_SLOT);
}

TEST_F(NativeCallTest, StringArgumentsAndResultUseConstructedSlots) {
  const SLONG slSP = 200;
  const SLONG slResult = slSP - VM_OBJECT_SLOT - VM_STRING_SLOT;
  // A zeroed slot holds no string. The assignments below need that, because a slot's former
  // content is treated as a string it owns.
  memset(Stack(), 0, 256);
  vmAssignStringSlot(Stack() + slResult, "old");                     // the caller's CString
  vmAssignStringSlot(Stack() + slResult - VM_STRING_SLOT, "World");  // argument 1
  vmAssignStringSlot(Stack() + slResult - 2 * VM_STRING_SLOT, "!");  // argument 2
  PushObject(slSP, nullptr);
  vmNativeStub<&Greet>();
  EXPECT_STREQ(vmGetStringSlot(Stack() + slResult), "Hello, World!");
  EXPECT_EQ(vm_slStackPointer, slSP - VM_OBJECT_SLOT);
  // The adapter owns the pushed arguments, as a script callee does: their strings are released.
  EXPECT_EQ(vmGetStringSlot(Stack() + slResult - VM_STRING_SLOT), nullptr);
  EXPECT_EQ(vmGetStringSlot(Stack() + slResult - 2 * VM_STRING_SLOT), nullptr);
  // The result belongs to the caller, which here is the test, so the test releases it.
  vmDestroyStringSlot(Stack() + slResult);
}

TEST_F(NativeCallTest, StringThatHoldsNoneReachesACharPointerParameterAsEmptyText) {
  memset(Stack(), 0, 256);
  const SLONG slSP = 200;
  const SLONG slResult = slSP - VM_OBJECT_SLOT - VM_STRING_SLOT;
  PushObject(slSP, nullptr);  // argument 1 and 2 hold no string
  vmNativeStub<&Greet>();
  EXPECT_STREQ(vmGetStringSlot(Stack() + slResult), "Hello, ");
  vmDestroyStringSlot(Stack() + slResult);
}

// The reference a pushed smart pointer holds goes with the call; the object lives on in its
// owner's pointer.
TEST_F(NativeCallTest, SmartPointerArgumentIsReleasedWhenTheCallEnds) {
  memset(Stack(), 0, 256);
  Ptr<CSmartObject> pOwner(new CNcShared);
  const SLONG slSP = 200;
  CSmartObject* pso = pOwner.Get();
  // Storing the raw pointer does not change the count, so the slot's reference has to be added by
  // hand. The count goes from 1 to 2, then to 3 during the call and back to 1.
  Put(slSP - VM_OBJECT_SLOT - VM_SMART_POINTER_SLOT, pso);
  pso->AddRef();  // what the machine's push of a smart pointer does
  PushObject(slSP, nullptr);
  vmNativeStub<&TakeSmartPointer>();
  EXPECT_EQ(_ctSeenReferences, 3);  // the owner, the pushed slot, the parameter
  EXPECT_EQ(pOwner->GetReferencesCount(), 1);
  EXPECT_EQ(Get<CSmartObject*>(slSP - VM_OBJECT_SLOT - VM_SMART_POINTER_SLOT), nullptr);
}

TEST_F(NativeCallTest, ArgumentsOfMixedWidthsAreReadFromTheirOffsets) {
  // Offsets are built upwards from the last argument: the DOUBLE at 40, the byte at 48 and the
  // pointer at 49, which is deliberately unaligned. The first argument lies just below the result.
  SLONG slBottom = 40;
  const SLONG slD = slBottom;               // argument 4: DOUBLE
  const SLONG slUB = slD + 8;               // argument 3: UBYTE
  const SLONG slP = slUB + 1;               // argument 2: pointer
  const SLONG slH = slP + VM_POINTER_SIZE;  // argument 1: handle
  const SLONG slResult = slH + 4;
  const SLONG slSP = slResult + 4 + VM_OBJECT_SLOT;
  int iMarker = 0;
  Put<DOUBLE>(slD, 40.75);
  Put<UBYTE>(slUB, 200);
  Put<void*>(slP, &iMarker);
  Put<HANDLE>(slH, 0x12345);
  PushObject(slSP, nullptr);
  vmNativeStub<&SeeHandleAndPointer>();
  EXPECT_EQ(_hSeen, 0x12345u);
  EXPECT_EQ(_pSeen, &iMarker);
  EXPECT_EQ(Get<SLONG>(slResult), 240);
}

TEST_F(NativeCallTest, MemberFunctionRunsOnTheObjectSlot) {
  CCounter counter;
  counter.c_slTotal = 10;
  const SLONG slSP = 100;
  Put<SLONG>(slSP - VM_OBJECT_SLOT - 8, 5);
  PushObject(slSP, &counter);
  vmNativeStub<&CCounter::Add>();
  EXPECT_EQ(counter.c_slTotal, 15);
  EXPECT_EQ(Get<SLONG>(slSP - VM_OBJECT_SLOT - 4), 15);
  EXPECT_EQ(vm_slStackPointer, slSP - VM_OBJECT_SLOT);
  // The calls with a result lower the stack pointer, so the frame is set again before each further
  // call.
  PushObject(slSP, &counter);
  vmNativeStub<&CCounter::Get>();
  EXPECT_EQ(Get<SLONG>(slSP - VM_OBJECT_SLOT - 4), 15);
  PushObject(slSP, &counter);
  vmNativeStub<&CCounter::Reset>();
  EXPECT_EQ(counter.c_slTotal, 0);
  EXPECT_EQ(vm_slStackPointer, slSP);
}

TEST_F(NativeCallTest, AdapterChecksTheStackBeforeReading) {
  // The object slot starts at offset 0 here, so the 4-byte result and the 4-byte argument would
  // lie before the start of the stack.
  PushObject(VM_OBJECT_SLOT, nullptr);  // no room for a result and an argument below
  EXPECT_THROW(vmNativeStub<&Half>(), CException);
  PushObject(100, nullptr);
  EXPECT_THROW(vmNativeStub<&CCounter::Reset>(), CException);  // a member without an object
}

// ---- Through the machine ----

TEST_F(NativeCallTest, ScriptCallsNativesWithEveryKindOfArgumentAndResult) {
  // The order of the links below sets the numbers used in the code: #0 is Half and #4 is Dot.
  CDataInstance diHalf("Half", vmNativeStubAddress<&Half>(), NativeType(), 0);
  CDataInstance diGreet("Greet", vmNativeStubAddress<&Greet>(), NativeType(), 0);
  CDataInstance diChoose("Choose", vmNativeStubAddress<&Choose>(), NativeType(), 0);
  CDataInstance diNext("NextIdent", vmNativeStubAddress<&NextIdent>(), NativeType(), 0);
  CDataInstance diDot("Dot", vmNativeStubAddress<&Dot>(), NativeType(), 0);
  Code().AddInstanceLink(&diHalf);
  Code().AddInstanceLink(&diGreet);
  Code().AddInstanceLink(&diChoose);
  Code().AddInstanceLink(&diNext);
  Code().AddInstanceLink(&diDot);
  // Arguments are pushed last first, then room for the result. Its offset is the 16 bytes of
  // locals plus the arguments: 16 + 4 = 20 for Choose, 16 + 8 = 24 for NextIdent, 16 + 24 = 40 for
  // Dot. Each OP_CALL_EXIT drops what is left, such as 24 + 4 = 28 bytes after Dot, whose result
  // is 3 + 2 + 1 = 6.
  Assemble(
      "f: OP_CALL_ENTER #16, #0\n"
      // FLOAT Half(FLOAT)
      "   OP_PUSH_F #9\n OP_PUSH_F #0\n OP_CALL_EXTERN [bp+0], #0\n OP_POP_F [bp+0]\n OP_CALL_EXIT #4\n"
      "   OP_PRINT_F [bp+0], #1\n OP_PRINT_LN #1\n"
      // CString Greet(const char*, CString): arguments pushed last first, then the result CString
      "   OP_PUSH_S \"?\"\n OP_PUSH_S \"Script\"\n OP_PUSH_S \"\"\n OP_CALL_EXTERN [bp+0], #1\n"
      "   OP_PRINT_S [bp+32], #1\n OP_PRINT_LN #1\n"
      // The adapter released the two arguments; the caller takes the result and drops them.
      "   OP_POP_S [bp+8]\n OP_CALL_EXIT #P+P\n OP_MOV_ID2S [bp+8], ''\n"
      // const char* Choose(SLONG)
      "   OP_PUSH_L #1\n OP_PUSH_S \"\"\n OP_CALL_EXTERN [bp+0], #2\n OP_PRINT_S [bp+20], #1\n OP_PRINT_LN "
      "#1\n"
      "   OP_POP_S [bp+8]\n OP_CALL_EXIT #4\n OP_MOV_ID2S [bp+8], ''\n"
      // IDENT NextIdent(IDENT, SLONG)
      "   OP_PUSH_L #7\n OP_PUSH_ID 'id'\n OP_PUSH_L #0\n OP_CALL_EXTERN [bp+0], #3\n"
      "   OP_PRINT_ID [bp+24], #1\n OP_PRINT_LN #1\n OP_CALL_EXIT #12\n"
      // FLOAT Dot(const Vector3f&, Vector3f): two 12-byte structures
      "   OP_PUSH_F #1\n OP_PUSH_F #1\n OP_PUSH_F #1\n OP_PUSH_F #3\n OP_PUSH_F #2\n OP_PUSH_F #1\n "
      "OP_PUSH_F #0\n"
      "   OP_CALL_EXTERN [bp+0], #4\n OP_PRINT_F [bp+40], #1\n OP_PRINT_LN #1\n OP_CALL_EXIT #28\n"
      "   OP_RET\n");
  const std::vector<std::string> astr = Capture([&]() { EXPECT_EQ(Call("f"), VSR_HALTED); });
  const std::vector<std::string> astrExpected = {" 4.5 ", " Hello, Script? ", " yes ", "ID: id7 ", " 6 "};
  EXPECT_EQ(astr, astrExpected);
}

TEST_F(NativeCallTest, DeclaredFunctionIsReachedThroughItsAdapter) {
  // Static, so that repeating the test in one process does not declare the function again.
  static CDataInstance* _pdi = nullptr;
  if (_pdi == nullptr) {
    _pdi = MD_FUNCTION(Half, "FLOAT", {{"FLOAT", "f"}}, 0, DIF_CONSOLE, "", vmNativeStubAddress<&Half>());
  }
  ASSERT_NE(_pdi, nullptr);
  EXPECT_EQ(_pdi->GetAddress(), vmNativeStubAddress<&Half>());
  // Links the function by name, so the code below can refer to it as #ext:Half instead of by a
  // number.
  vmAssemble_t(Code(), ".extern Half");
  EXPECT_EQ(
      Eval<FLOAT>("OP_PUSH_F #5\n OP_PUSH_F #0\n OP_CALL_EXTERN [bp+0], #ext:Half\n OP_POP_F [bp+RESULT-4]\n"
                  " OP_CALL_EXIT #4"),
      2.5f);
}

TEST_F(NativeCallTest, ExceptionOfANativeStopsTheScript) {
  CDataInstance diThrow("Throws", vmNativeStubAddress<&ThrowsFailure>(), NativeType(), 0);
  Code().AddInstanceLink(&diThrow);
  // Starts from a value other than the expected one, so the check shows that the run reported its
  // stop.
  INDEX iStop = VSR_NONE;
  const std::vector<std::string> astr = Capture(
      [&]() { Eval<SLONG>("OP_CALL_EXTERN [bp+0], #0\n OP_PRINT_L #1, #1\n OP_PRINT_LN #1", &iStop); });
  EXPECT_EQ(iStop, VSR_ERROR);
  EXPECT_TRUE(Contains(astr, "native failure 7"));
  // The print after the call would give this text, so its absence shows that the script did not go
  // on.
  EXPECT_FALSE(Contains(astr, " 1 "));
}

}  // namespace
