// Shared fixture of the module "Core" declaration tests: the module declared once per process,
// Core's state reset around each test, and calls of native adapters on the script value stack.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace coredecltest {

using namespace DrovaneEngine;

inline void EnsureCoreDeclared() {
  static bool bDeclared = false;
  if (!bDeclared) {
    bDeclared = true;
    mdDeclareModuleCore();
  }
}

class CCoreDeclFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureCoreDeclared();
    corResetForTests();
  }
  void TearDown() override { corResetForTests(); }
};

// The adapter of a declared function, by the function's name.
inline void (*AdapterOf(const char* strName))() {
  CDataInstance* pdi = mdFindDataByName(strName);
  if (pdi == nullptr || pdi->GetAddress() == nullptr) {
    ADD_FAILURE() << "no adapter for " << strName;
    return nullptr;
  }
  return reinterpret_cast<void (*)()>(pdi->GetAddress());
}

// Lays out a native call on the value stack as the call opcode leaves it: the arguments from the
// last (lowest) to the first, the result slot, then the object slot on top.
class CStackCall {
 public:
  explicit CStackCall(SLONG slBase = 256) : sc_slBase(slBase), sc_slTop(slBase) { vmGetVirtualMachine(); }

  // Arguments are pushed in call order; they are placed last first when the call is made.
  template <class T>
  CStackCall& Arg(const T& value) {
    std::vector<UBYTE> aub(sizeof(T));
    memcpy(aub.data(), &value, sizeof(T));
    sc_aArgs.push_back(aub);
    return *this;
  }

  // Runs the adapter with a result slot of slResultSize bytes. Returns the stack pointer the
  // adapter left; the result slot's address is ResultSlot().
  SLONG Call(void (*pfnAdapter)(), SLONG slResultSize) {
    SLONG sl = sc_slBase;
    for (auto it = sc_aArgs.rbegin(); it != sc_aArgs.rend(); ++it) {
      memcpy(Stack() + sl, it->data(), it->size());
      sl += SLONG(it->size());
    }
    sc_slResult = sl;
    memset(Stack() + sl, 0xEE, size_t(slResultSize));
    sl += slResultSize;
    memset(Stack() + sl, 0, size_t(VM_OBJECT_SLOT));
    sl += VM_OBJECT_SLOT;
    sc_slTop = sl;
    vm_slStackPointer = sl;
    pfnAdapter();
    const SLONG slAfter = vm_slStackPointer;
    vm_slStackPointer = 0;
    return slAfter;
  }

  template <class T>
  T Result() const {
    T value;
    memcpy(&value, Stack() + sc_slResult, sizeof(T));
    return value;
  }
  SLONG Top() const { return sc_slTop; }
  SLONG ResultOffset() const { return sc_slResult; }
  static UBYTE* Stack() { return vm_aubStackRAM.sa_Array; }

 private:
  SLONG sc_slBase;
  SLONG sc_slTop;
  SLONG sc_slResult = 0;
  std::vector<std::vector<UBYTE>> sc_aArgs;
};

inline ULONG Bits(FLOAT f) {
  ULONG ul;
  memcpy(&ul, &f, 4);
  return ul;
}
inline FLOAT FromBits(ULONG ul) {
  FLOAT f;
  memcpy(&f, &ul, 4);
  return f;
}

}  // namespace coredecltest
