// The native-call frame that start-up's, coredecl's and every other folder's adapters read: a
// damaged frame is a script error, worded by the machine while it has filled its hook.
#include <gtest/gtest.h>

#include <string>

#include "Core/Exception.h"
#include "startup/NativeCall.h"

namespace DrovaneEngine {
namespace {

std::string FrameError() {
  try {
    NativeCallDetail::AdapterFrame_t(4, 8);
  } catch (const CException& ex) {
    return ex.GetDescription();
  }
  return "no error";
}

TEST(NativeCallFrameTest, AFrameWithoutItsArgumentsIsAScriptError) {
  const SLONG slSaved = vm_slStackPointer;
  vm_slStackPointer = 0;  // nothing on the stack
  ASSERT_NE(vm_pfnScriptError_t, nullptr);  // the machine fills it at load
  EXPECT_EQ(FrameError().rfind("Script error at ", 0), 0u) << FrameError();
  const VMScriptErrorFunction pfnSaved = vm_pfnScriptError_t;
  vm_pfnScriptError_t = nullptr;
  EXPECT_EQ(FrameError(), "Script error: the native call's arguments are not on the value stack.");
  vm_pfnScriptError_t = pfnSaved;
  vm_slStackPointer = slSaved;
}

TEST(NativeCallFrameTest, StringSlotsHoldTheirOwnCopy) {
  alignas(8) unsigned char aubSlot[8 + 1] = {};
  void* pSlot = aubSlot + 1;  // slots have any alignment
  vmAssignStringSlot(pSlot, "first");
  EXPECT_STREQ(vmGetStringSlot(pSlot), "first");
  vmAssignStringSlot(pSlot, vmGetStringSlot(pSlot));  // to itself
  EXPECT_STREQ(vmGetStringSlot(pSlot), "first");
  vmAssignStringSlot(pSlot, "second");
  EXPECT_STREQ(vmGetStringSlot(pSlot), "second");
  vmDestroyStringSlot(pSlot);
  EXPECT_EQ(vmGetStringSlot(pSlot), nullptr);
}

}  // namespace
}  // namespace DrovaneEngine
