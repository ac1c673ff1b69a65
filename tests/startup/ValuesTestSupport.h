// Shared set-up of the value-type tests: declaring the engine's value types once per process,
// console capture and resource-entry round trips.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Core/Console.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/StartupDeclarationUnits.h"

namespace DrovaneEngine {
namespace valtest {

// Declares the base library's module (for the math types) and then the value types under
// "Engine", in the engine's order, once per process.
inline void DeclareValueTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("Vector2f") == nullptr) {
    mdDeclareModuleCore();
  }
  mdModuleDeclareBeg("Engine");
  mdDeclareCombineGraph();
  mdDeclareGenericGrid2D();
  mdDeclareGradient();
  mdDeclareGraph();
  mdDeclareLinearGraph();
  mdDeclareRandomGraph();
  mdDeclareSineGraph();
  mdDeclareStepDownGraph();
  mdDeclareStepGraph();
  mdDeclareStepUpGraph();
  mdDeclareValueGraph();
  mdDeclareVariantKinds();
  mdDeclareVariantImpVoid();
  mdDeclareVariantList();
  mdDeclareVariant();
  mdModuleDeclareEnd();
}

// TRUE when the math value types the declarations name are registered.
inline bool HaveMathTypes() {
  return mdFindByName("Vector2f") != nullptr && mdFindByName("Vector3f") != nullptr &&
         mdFindByName("Quaternion4f") != nullptr && mdFindByName("QuatVect") != nullptr;
}

class CValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareValueTypes();
  }
  void TearDown() override { corResetForTests(); }
};

// The captured lines joined, each followed by "\n". An unfinished line is completed first.
inline std::string EndCapture() {
  conInfoF("\n");
  CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) {
    str += astr[i].c_str();
    str += "\n";
  }
  return str;
}

inline std::string WriteEntries(const CStaticStackArray<CResourceEntry>& aEntries, BOOL bText) {
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aEntries, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

inline void ReadEntries(const std::string& strBytes, CStaticStackArray<CResourceEntry>& aEntries) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  strm.SeekBeg_t(0);
  mdReadResourceEntries_t(strm, aEntries);
}

}  // namespace valtest
}  // namespace DrovaneEngine
