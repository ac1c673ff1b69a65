// The value stack as native-call adapters see it: the stack pointer, the stack's bytes, the frame
// check of an adapter and the CString slots. They sit here, below every folder that declares
// script-callable functions, so that start-up's and coredecl's adapters link nothing above them;
// the machine (world/machine/) creates the stack and runs the code that moves the pointer.
#include <string.h>

#include "Core/Exception.h"
#include "startup/NativeCall.h"

namespace DrovaneEngine {

SLONG vm_slStackPointer = 0;
// The stack's bytes; null until the machine creates the stack. Declared for the machine in
// world/machine/VirtualMachine_local.h, hidden from the library's exports as the machine's own
// state is.
__attribute__((visibility("hidden"))) UBYTE* _vm_pubStack = nullptr;
VMScriptErrorFunction vm_pfnScriptError_t = nullptr;

namespace {
[[noreturn]] void AdapterError_t(const char* strText) {
  if (vm_pfnScriptError_t != nullptr) vm_pfnScriptError_t(strText);
  ThrowF_t("Script error: %1.", strText);
}

// A slot's pointer word, read and written by bytes: slots have any alignment.
char* LoadPointer(const void* pSlot) {
  char* pch;
  memcpy(&pch, pSlot, sizeof(pch));
  return pch;
}
void StorePointer(void* pSlot, char* pch) { memcpy(pSlot, &pch, sizeof(pch)); }
}  // namespace

UBYTE* NativeCallDetail::AdapterFrame_t(SLONG slResultSize, SLONG slArgumentsSize) {
  const SLONG slSP = vm_slStackPointer;
  // Damaged code may call a native without its arguments: nothing is read below the stack.
  if (_vm_pubStack == nullptr || slSP > VM_STACK_SIZE || slSP < VM_OBJECT_SLOT + slResultSize + slArgumentsSize) {
    AdapterError_t("the native call's arguments are not on the value stack");
  }
  return _vm_pubStack + vmAdapterResultOffset(slSP, slResultSize);
}

// ---- CString slots (any alignment: the bytes are moved, the object never referenced) ----

const char* vmGetStringSlot(const void* pSlot) { return LoadPointer(pSlot); }

void vmAssignStringSlot(void* pSlot, const char* str) {
  char* pchOld = LoadPointer(pSlot);
  if (str != nullptr && str == pchOld) {
    return;  // assigning a string to itself
  }
  CString strNew(str);
  StorePointer(pSlot, strNew.Release());
  CString strOld = CString::Adopt(pchOld);  // frees the old text
}

void vmDestroyStringSlot(void* pSlot) { vmAssignStringSlot(pSlot, nullptr); }

}  // namespace DrovaneEngine
