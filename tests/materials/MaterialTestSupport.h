// Shared pieces of the material tests: the material classes declared once, and writing and
// reading declared objects through the generic serialisation as resource files hold them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "materials/Material.h"
#include "startup/EngineDeclarations.h"

namespace mtrtest {

using namespace DrovaneEngine;

inline void DeclareMaterialTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareMaterials();
  mdModuleDeclareEnd();
}

// The bytes of one object written as the default resource of a file.
inline std::string WriteObject(CObject& obj, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = CMetaPointer(obj.mdGetDataType(), &obj);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// The first object of class T read from bytes (the others are deleted); throws as the reader
// does, and gives null when no object is of that class.
template <class T>
Ptr<T> ReadObject_t(const std::string& strBytes) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  Ptr<T> p;
  for (INDEX i = 0; i < ae.Count(); i++) {
    T* pt = dynamic_cast<T*>(static_cast<CObject*>(ae[i].re_mpObject.mp_pObject));
    if (pt != nullptr && p.Get() == nullptr) {
      p = pt;
    } else {
      mdDelete(ae[i].re_mpObject);
    }
  }
  return p;
}

class CMaterialFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareMaterialTypes();
  }
  void TearDown() override { corResetForTests(); }
};

}  // namespace mtrtest
