// Tests of the execution loop: entry from native code and the return through address 0,
// frames and the stack limit, calls and recursion, nested entry from a native function,
// script errors, the fatal flag, the stack dump and the profile counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Profile.h"
#include "Core/Time.h"
#include "VMTestSupport.h"
#include "startup/NativeCall.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

class VirtualMachineTest : public CVMFixture {};

TEST_F(VirtualMachineTest, FunctionEnteredFromNativeCodeReturnsThroughAddressZero) {
  Assemble(
      "f: OP_CALL_ENTER #4, #0\n"
      "   OP_MOV_L2L [bp+RESULT-4], #42\n"
      "   OP_RET\n");
  // Values other than zero let the checks after the block tell a register that was put back from
  // one that was merely reset.
  vm_slStackPointer = 100;
  cdc_slCurrentAddress = 77;
  {
    // The inner block sets the lifetime of sc: its destructor puts back the stack pointer, the
    // address and the halt flag, so the state the run itself left has to be checked before the
    // brace closes.
    CVMScriptCall sc;
    sc.ReserveResult(4);
    EXPECT_TRUE(sc.Call_t(&Code(), Label("f"), nullptr));
    EXPECT_EQ(vm_iStopReason, VSR_HALTED);
    EXPECT_TRUE(vm_bHalt);
    EXPECT_EQ(sc.GetResult<SLONG>(), 42);
    // The return popped the frame link and the object: the result slot is on top.
    EXPECT_EQ(vm_slStackPointer, 100 + 4);
    EXPECT_EQ(cdc_slCurrentAddress, 4);  // behind the OP_END at address 0
  }
  // The entry restored what it changed and cleared the halt for an outer loop.
  EXPECT_FALSE(vm_bHalt);
  EXPECT_EQ(vm_slStackPointer, 100);
  EXPECT_EQ(cdc_slCurrentAddress, 77);
}

TEST_F(VirtualMachineTest, ReturnFromAFrameWithoutReturnAddressHaltsWithoutTouchingTheBasePointer) {
  // The print behind OP_RET is a tripwire: if the return failed to stop the run, execution would
  // fall into it and the captured lines would not be empty.
  Assemble("f: OP_CALL_ENTER #8, #0\n   OP_RET\n   OP_PRINT_L #1, #1\n");
  // The registers are set by hand instead of through CVMScriptCall, because that would push the
  // object and the return address this test wants absent.
  vm_slStackPointer = 0;
  vm_slBasePointer = 0;
  cdc_pmodCurrentModule = &Code();
  cdc_slCurrentAddress = Label("f");
  const std::vector<std::string> astr = Capture([]() { vm_pvmInterpreter->Execute_t(); });
  EXPECT_EQ(vm_iStopReason, VSR_HALTED);
  // OP_CALL_ENTER saves the old base pointer in bytes 0 to 3 and sets the new one to 4. The return
  // drops the 8 bytes of locals, which brings the stack pointer back to 4, finds no return address
  // below the frame and stops there.
  EXPECT_EQ(vm_slBasePointer, 4);
  EXPECT_EQ(vm_slStackPointer, 4);
  EXPECT_TRUE(astr.empty());
}

TEST_F(VirtualMachineTest, FrameReachingTheStackEndIsAStackOverflowScriptError) {
  // Entered at stack pointer 0: object and return address, then the saved base pointer.
  const SLONG slBP = VM_OBJECT_SLOT + VM_RETURN_ADDRESS_SLOT + VM_BASE_POINTER_SLOT;
  struct CCase {
    SLONG slLocals;
    BOOL bOverflow;
  };
  // The limit is exclusive: a frame whose locals end exactly at VM_STACK_SIZE is refused, and one
  // byte less is accepted. The last case asks for far more than the limit, so the check must not
  // depend on a near miss.
  const CCase acases[] = {{VM_STACK_SIZE - slBP, TRUE}, {VM_STACK_SIZE - slBP - 1, FALSE}, {100000, TRUE}};
  for (const CCase& c : acases) {
    SCOPED_TRACE(c.slLocals);
    // A new code object for each case makes Assemble put OP_END at address 0 again and lets the
    // label f name the function with this case's frame size.
    m_pcode = std::make_unique<CAssembledCode>();
    Assemble("f: OP_CALL_ENTER #" + std::to_string(c.slLocals) + ", #0\n   OP_RET\n");
    LastFatalMessage().clear();
    vm_slStackPointer = 0;
    vm_slBasePointer = 0;
    const std::vector<std::string> astr = Capture([&]() { Call("f"); });
    // Never fatal: the script stops, the process goes on.
    EXPECT_EQ(LastFatalMessage(), "");
    if (c.bOverflow) {
      EXPECT_TRUE(Contains(astr, "stack overflow"));
      EXPECT_EQ(vm_iStopReason, VSR_ERROR);
      EXPECT_EQ(vm_slBasePointer, 0);  // the frame was not entered
    } else {
      EXPECT_EQ(vm_iStopReason, VSR_HALTED);
    }
  }
}

TEST_F(VirtualMachineTest, LocalsOfANewFrameReadZero) {
  // Filling the stack with a pattern first means a zero read below can come only from the frame
  // entry clearing its locals. Eval gives 64 bytes of them, so offsets 60 and 0 are the last and
  // the first 4-byte slot.
  memset(vm_aubStackRAM.sa_Array, 0xAB, VM_STACK_SIZE);
  EXPECT_EQ(Eval<ULONG>("OP_MOV_L2L [bp+RESULT-4], [bp+60]"), 0u);
  EXPECT_EQ(Eval<ULONG>("OP_MOV_L2L [bp+RESULT-4], [bp+0]"), 0u);
}

// The caller pushes the argument first and the result slot second, so the callee finds n at
// RESULT-8 and its result at RESULT-4. For n = 3 the comparison with 1 fails, 2 goes into [bp+4]
// and is pushed, the inner call gives 2, OP_POP_L fetches it, OP_CALL_EXIT drops the 4 argument
// bytes, and 3 * 2 = 6 is stored.
TEST_F(VirtualMachineTest, RecursiveScriptCallsComputeFactorial) {
  Assemble(
      ".function Fact\n"
      "fact:                              ; SLONG Fact(SLONG n)\n"
      "   OP_CALL_ENTER #8, #0\n"
      "   OP_CMP_LE_LS [bp+0], [bp+RESULT-8], #1\n"
      "   OP_BRA_EQ [bp+0], @base\n"
      "   OP_SUB_L [bp+4], [bp+RESULT-8], #1\n"
      "   OP_PUSH_L [bp+4]                ; the argument\n"
      "   OP_PUSH_L #0                    ; the result slot\n"
      "   OP_CALL [bp+0], #0\n"
      "   OP_POP_L [bp+4]\n"
      "   OP_CALL_EXIT #4\n"
      "   OP_MUL_L [bp+RESULT-4], [bp+RESULT-8], [bp+4]\n"
      "   OP_RET\n"
      "base:\n"
      "   OP_MOV_L2L [bp+RESULT-4], #1\n"
      "   OP_RET\n");
  const SLONG aslExpected[] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880, 3628800, 39916800, 479001600};
  // The loop ends at 12 because 12! = 479001600 is the last factorial that fits a signed 32-bit
  // value; 13! would overflow the result slot.
  for (SLONG n = 0; n <= 12; n++) {
    CVMScriptCall sc;
    sc.PushArgument<SLONG>(n);
    sc.ReserveResult(4);
    EXPECT_TRUE(sc.Call_t(&Code(), Code().GetFunction("Fact"), nullptr));
    EXPECT_EQ(sc.GetResult<SLONG>(), aslExpected[n]) << n;
    EXPECT_EQ(vm_slBasePointer, 0);
  }
}

// ---- A native function that calls back into script code ----

CAssembledCode* _pcodeCallback = nullptr;
// The native receives just the script's argument, so the test hands it the function to call back
// through this address and _pcodeCallback, both set before the run.
SLONG _slCallbackAddress = -1;

// Starts a second run inside the one that called it. When sc goes out of scope it restores the
// registers, without which the outer script could not go on behind its OP_CALL_EXTERN. The 1 added
// at the end shows in the result that the native's own code ran after the nested call.
SLONG CallsBackIntoScript(SLONG sl) {
  CVMScriptCall sc;
  sc.PushArgument<SLONG>(sl);
  sc.ReserveResult(4);
  sc.Call_t(_pcodeCallback, _slCallbackAddress, nullptr);
  return sc.GetResult<SLONG>() + 1;
}

TEST_F(VirtualMachineTest, NativeFunctionCallsBackIntoScriptAndTheOuterRunContinues) {
  // The instance is linked before the script runs, as the first link of this code, which is what
  // the #0 of OP_CALL_EXTERN refers to.
  CDataInstance diNative("CallsBackIntoScript", vmNativeStubAddress<&CallsBackIntoScript>(), NativeType(), 0);
  Code().AddInstanceLink(&diNative);
  Assemble(
      "twice:                             ; SLONG twice(SLONG x)\n"
      "   OP_CALL_ENTER #0, #0\n"
      "   OP_ADD_L [bp+RESULT-4], [bp+RESULT-8], [bp+RESULT-8]\n"
      "   OP_RET\n"
      "main:                              ; SLONG main(SLONG x): 10 * native(x)\n"
      "   OP_CALL_ENTER #8, #0\n"
      "   OP_PUSH_L [bp+RESULT-8]\n"
      "   OP_PUSH_L #0\n"
      "   OP_CALL_EXTERN [bp+0], #0\n"
      "   OP_POP_L [bp+0]\n"
      "   OP_CALL_EXIT #4\n"
      "   OP_MUL_L [bp+RESULT-4], [bp+0], #10\n"
      "   OP_RET\n");
  _pcodeCallback = &Code();
  _slCallbackAddress = Label("twice");
  CVMScriptCall sc;
  sc.PushArgument<SLONG>(5);
  sc.ReserveResult(4);
  EXPECT_TRUE(sc.Call_t(&Code(), Label("main"), nullptr));
  // With x = 5, twice gives 10, the native adds 1 to make 11, and main multiplies by 10.
  EXPECT_EQ(sc.GetResult<SLONG>(), 110);
  _pcodeCallback = nullptr;
}

TEST_F(VirtualMachineTest, OpcodeWithoutHandlerStopsTheScriptAndTheNextRunStartsNormally) {
  // 0xFC is 252, the table entry without a handler. The bytes 0x06 0x01, low byte first, make 262,
  // one past the last entry of the table (0 to 261), and the third case lies far beyond it. So
  // both the empty entry and the range check are covered.
  for (const char* strRaw :
       {".raw 0xFC 0x00 0x00 0x00", ".raw 0x06 0x01 0x00 0x00", ".raw 0xFF 0xFF 0x00 0x00"}) {
    SCOPED_TRACE(strRaw);
    m_pcode = std::make_unique<CAssembledCode>();
    Assemble(std::string("bad: OP_CALL_ENTER #0, #0\n") + strRaw + "\ngood: OP_CALL_ENTER #0, #0\n OP_RET\n");
    const std::vector<std::string> astr = Capture([&]() { EXPECT_EQ(Call("bad"), VSR_ERROR); });
    EXPECT_TRUE(Contains(astr, "has no handler")) << (astr.empty() ? "" : astr[0]);
    EXPECT_TRUE(Contains(astr, "Script stack dump:"));
    // The same code object is entered again at a sound function: a script error ends just its own
    // run, in contrast to the fatal flag an invalid checkpoint sets.
    EXPECT_EQ(Call("good"), VSR_HALTED);
  }
}

TEST_F(VirtualMachineTest, RunEndsWhenTheAddressLeavesTheCode) {
  // Without an OP_RET the address runs past the last instruction. That gives VSR_ENDED, which
  // callers can tell from VSR_HALTED, the reason for a return through address 0.
  Assemble("f: OP_CALL_ENTER #0, #0\n   OP_MOV_L2L [bp+0], #1\n");
  EXPECT_EQ(Call("f"), VSR_ENDED);
}

TEST_F(VirtualMachineTest, InvalidCheckpointStopsEveryLaterRun) {
  Assemble("f: OP_CHECKPOINT\ng: OP_END\n");
  const std::vector<std::string> astr = Capture([&]() { EXPECT_EQ(Call("f"), VSR_ERROR); });
  EXPECT_TRUE(Contains(astr, "Invalid checkpoint reached at "));
  EXPECT_TRUE(vm_bFatal);
  EXPECT_EQ(vm_ctCheckpointHits, 1);
  // The function g is a bare OP_END and would halt normally if it were executed, so VSR_FATAL
  // shows that the run was turned away because vm_bFatal was still set.
  EXPECT_EQ(Call("g"), VSR_FATAL);
}

TEST_F(VirtualMachineTest, ExecuteSingleStepRunsOneInstructionWithoutCatching) {
  Assemble("f: OP_MOV_L2L [bp+0], #9\n   OP_MOV_L2L [bp+4], #9\n   .raw 0xFC 0x00 0x00 0x00\n");
  // The cleared 256 bytes include both slots the script writes, at 64 and 68, so an untouched slot
  // reads 0.
  memset(vm_aubStackRAM.sa_Array, 0, 256);
  vm_slBasePointer = 64;
  cdc_pmodCurrentModule = &Code();
  cdc_slCurrentAddress = Label("f");
  vm_pvmInterpreter->ExecuteSingleStep_t();
  SLONG sl0, sl4;
  memcpy(&sl0, vm_aubStackRAM.sa_Array + 64, 4);
  memcpy(&sl4, vm_aubStackRAM.sa_Array + 68, 4);
  EXPECT_EQ(sl0, 9);
  EXPECT_EQ(sl4, 0);
  vm_pvmInterpreter->ExecuteSingleStep_t();
  // The third instruction has no handler. Execute_t would turn that into VSR_ERROR; a single step
  // lets the exception through, so its caller has to catch it.
  EXPECT_THROW(vm_pvmInterpreter->ExecuteSingleStep_t(), CException);
}

TEST_F(VirtualMachineTest, OpcodeTableHoldsEveryOpcodeButTheUnusedNumber) {
  INDEX ctFilled = 0;
  for (INDEX i = 0; i < VM_OPCODE_COUNT; i++) {
    const CVirtualMachine::COpcodeEntry& oe = CVirtualMachine::vm_aoeOpcodes[i];
    if (i == 252) {
      EXPECT_EQ(oe.oe_pfnHandler, nullptr);
      EXPECT_STREQ(oe.oe_strName.c_str(), "");
      continue;
    }
    EXPECT_NE(oe.oe_pfnHandler, nullptr) << i;
    EXPECT_EQ(oe.oe_slOpcode, i);
    EXPECT_STREQ(oe.oe_strName.c_str(), vmGetOpcodeName(i));
    ctFilled++;
  }
  // 262 numbers less the empty 252. Adding an opcode means raising this count as well.
  EXPECT_EQ(ctFilled, 261);
  struct CNumber {
    INDEX iOpcode;
    const char* strName;
  };
  // The numbers are spelled out on purpose. The loop above compares the table with vmGetOpcodeName
  // at the same index, so it would still pass if both were renumbered together; these fixed pairs
  // would not.
  const CNumber an[] = {{0, "OP_PRINT_D"},     {61, "OP_ADD_L2PTR"}, {110, "OP_STOSB"},
                        {166, "OP_CMP_LE_ID"}, {210, "OP_POP_N"},    {223, "OP_RET_LATENT"},
                        {251, "OP_JUMP"},      {253, "OP_END"},      {257, "OP_RTTC_PTR2PTR"},
                        {261, "OP_CHECKPOINT"}};
  for (const CNumber& n : an) {
    EXPECT_STREQ(vmGetOpcodeName(n.iOpcode), n.strName);
    EXPECT_EQ(vmFindOpcode(n.strName), n.iOpcode);
  }
  // Shared handlers.
  EXPECT_EQ(CVirtualMachine::vm_aoeOpcodes[OP_MUL_L].oe_pfnHandler,
            CVirtualMachine::vm_aoeOpcodes[OP_MUL_LS].oe_pfnHandler);
  EXPECT_EQ(CVirtualMachine::vm_aoeOpcodes[OP_PRINT_L].oe_pfnHandler,
            CVirtualMachine::vm_aoeOpcodes[OP_PRINT_LS].oe_pfnHandler);
  EXPECT_EQ(CVirtualMachine::vm_aoeOpcodes[OP_CMP_EQ_L].oe_pfnHandler,
            CVirtualMachine::vm_aoeOpcodes[OP_CMP_EQ_ID].oe_pfnHandler);
}

// ---- Stack dump ----

CString _strCapturedStack;
// A dump has frames to list only while a script runs, so this native takes it from inside the run
// and keeps it for the test to read afterwards.
void CaptureScriptStack() { _strCapturedStack = dbgGetScriptStackDump(); }

TEST_F(VirtualMachineTest, StackDumpListsTheFramesFromTheCurrentOne) {
  EXPECT_STREQ(dbgGetScriptStackDump().c_str(), "");
  CDataInstance diCapture("CaptureScriptStack", vmNativeStubAddress<&CaptureScriptStack>(), NativeType(), 0);
  Code().AddInstanceLink(&diCapture);
  Assemble(
      ".function Main\n"
      "main:\n"
      "   OP_CALL_ENTER #0, #0\n"
      "   OP_CALL [bp+0], #1\n"
      "   OP_RET\n"
      ".function Inner\n"
      "   OP_CALL_ENTER #0, #0\n"
      "   OP_CALL_EXTERN [bp+0], #0\n"
      "   OP_RET\n");
  EXPECT_EQ(Call("main"), VSR_HALTED);
  const std::string str = _strCapturedStack.c_str();
  const size_t iInner = str.find(") Inner\n");
  const size_t iMain = str.find(") Main\n");
  EXPECT_NE(iInner, std::string::npos) << str;
  EXPECT_NE(iMain, std::string::npos) << str;
  // The dump begins with the innermost frame, so Inner, which made the native call, must stand
  // before Main, which called it.
  EXPECT_LT(iInner, iMain);
  EXPECT_NE(str.find("(+"), std::string::npos);
  _strCapturedStack.Clear();
}

// The machine keeps a pre-decoded form of code that ran; code emitted anew over the same bytes,
// or grown by more code, runs as it is now.
TEST_F(VirtualMachineTest, CodeEmittedAgainAfterItRanRunsAsEmitted) {
  const char* astrBodies[] = {"#1", "#2", "#3"};
  for (const char* strValue : astrBodies) {
    // Emptying the code makes Assemble start again at address 0, so each pass puts the same
    // instructions at the same addresses and changes just the added constant. A decoded form kept
    // from the previous pass would give that pass's sum.
    Code().scm_aubCode.PopAll();
    Assemble(std::string("f: OP_CALL_ENTER #8, #0\n"
                         "   OP_MOV_L2L [bp+0], #0\n"
                         "loop: OP_ADD_L [bp+RESULT-4], [bp+RESULT-4], ") +
             strValue +
             "\n"
             "   OP_ADD_L [bp+0], [bp+0], #1\n"
             "   OP_CMP_LT_LS [bp+4], [bp+0], #10\n"
             "   OP_BRA_EQ [bp+4], @loop\n"
             "   OP_RET\n");
    CVMScriptCall sc;
    sc.ReserveResult(4);
    EXPECT_TRUE(sc.Call_t(&Code(), Label("f"), nullptr));
    // The loop adds the constant ten times, so "#2" must give 20; the + 1 skips the '#' before
    // atoi. The script adds to the result slot without setting it first, so it relies on
    // ReserveResult giving a zeroed slot.
    EXPECT_EQ(sc.GetResult<SLONG>(), 10 * atoi(strValue + 1)) << strValue;
  }
  // Code appended behind a function that ran runs, and the function still does.
  EXPECT_EQ(Eval<SLONG>("OP_MOV_L2L [bp+RESULT-4], #5"), 5);
  CVMScriptCall sc;
  sc.ReserveResult(4);
  EXPECT_TRUE(sc.Call_t(&Code(), Label("f"), nullptr));
  EXPECT_EQ(sc.GetResult<SLONG>(), 30);
}

TEST_F(VirtualMachineTest, ProfileNodeCountsInstructionsAndCallsOut) {
  CDataInstance diNative("CaptureScriptStack", vmNativeStubAddress<&CaptureScriptStack>(), NativeType(), 0);
  Code().AddInstanceLink(&diNative);
  Assemble(
      "f: OP_CALL_ENTER #0, #0\n"
      "   OP_CALL_EXTERN [bp+0], #0\n"
      "   OP_RET\n");
  // This is the node the machine charges, found by its name, so the differences taken around the
  // call measure this run alone.
  CProfileNode* ppn = prf_pnGlobal.GetSubNode("VM Execute");
  ppn->pn_fCounter = 0.0f;  // a float counter: start low so that every increment counts
  const FLOAT fCounter = ppn->pn_fCounter;
  const INDEX ctCalls = ppn->pn_ctCalls;
  EXPECT_EQ(Call("f"), VSR_HALTED);
  // CALL_ENTER, CALL_EXTERN, RET and the OP_END at address 0.
  EXPECT_EQ(ppn->pn_fCounter - fCounter, 4.0f);
  // One run and one call out of the machine.
  EXPECT_EQ(ppn->pn_ctCalls - ctCalls, 2);
  _strCapturedStack.Clear();
}

// A native that takes a long time by the test clock, and may switch the profiler on meanwhile.
SQUAD _sqNativeTicks = 0;
BOOL _bNativeShowsProfiler = FALSE;
void SpendTicks() {
  _sqNativeTicks += 1000000;
  timSetTestTicks(_sqNativeTicks, 1000000000);
  if (_bNativeShowsProfiler) prf_bShowProfiler = TRUE;
}

// The machine's own time leaves out the time of the natives it calls, with the profiler on, and
// a run the profiler was switched on during charges nothing it did not stamp.
TEST_F(VirtualMachineTest, ProfileNodeTimeLeavesOutNativeCalls) {
  CDataInstance diNative("SpendTicks", vmNativeStubAddress<&SpendTicks>(), NativeType(), 0);
  Code().AddInstanceLink(&diNative);
  Assemble(
      "f: OP_CALL_ENTER #0, #0\n"
      "   OP_CALL_EXTERN [bp+0], #0\n"
      "   OP_CALL_EXTERN [bp+0], #0\n"
      "   OP_RET\n");
  timSetTestClocks(TRUE);
  _sqNativeTicks = 5000;
  timSetTestTicks(_sqNativeTicks, 1000000000);
  CProfileNode* ppn = prf_pnGlobal.GetSubNode("VM Execute");
  // The cases are: profiler on throughout, off throughout, and off at the start but switched on by
  // the first native call.
  struct {
    BOOL bShown, bSwitchedOn;
  } const acase[] = {{TRUE, FALSE}, {FALSE, FALSE}, {FALSE, TRUE}};
  for (const auto& c : acase) {
    prf_bShowProfiler = c.bShown;
    _bNativeShowsProfiler = c.bSwitchedOn;
    const SQUAD sqTime = ppn->pn_sqTime;
    const INDEX ctCalls = ppn->pn_ctCalls;
    EXPECT_EQ(Call("f"), VSR_HALTED);
    // Nothing but SpendTicks moves the test clock, so the machine's own time is zero in each case.
    // A native call charged by mistake would show as at least 1000000 ticks.
    EXPECT_EQ(ppn->pn_sqTime, sqTime) << c.bShown << c.bSwitchedOn;
    // One run and two calls out, counted whether the profiler is on or not.
    EXPECT_EQ(ppn->pn_ctCalls - ctCalls, 3);
  }
  // Three cases with two native calls each; this makes sure the natives really moved the clock,
  // since the time check would also hold if they had not run.
  EXPECT_EQ(_sqNativeTicks, 5000 + 6 * 1000000);
  prf_bShowProfiler = FALSE;
  _bNativeShowsProfiler = FALSE;
  timSetTestClocks(FALSE);
}

}  // namespace
