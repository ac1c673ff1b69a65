// A small shared library that the dynamic loader's tests open from "Bin/" by name.
#include "Core/String.h"
#include "Core/Types.h"

using namespace DrovaneEngine;

namespace {
INDEX _ctStartups = 0;  // calls of tmModuleStartup since the library was mapped
}

extern "C" {

// The entry the tests call first; counts calls, so a second open can be seen to share them.
__attribute__((visibility("default"))) INDEX tmModuleStartup() { return ++_ctStartups; }

// Goes through Core, to show that the module shares the process's Core library.
__attribute__((visibility("default"))) BOOL tmMatches(const char* str, const char* strPattern) {
  return strMatches(str, strPattern);
}

// Exported plain; the tests ask for it with its Windows decoration "_tmAddNumbers@8".
__attribute__((visibility("default"))) INDEX tmAddNumbers(INDEX i1, INDEX i2) { return i1 + i2; }

}  // extern "C"
