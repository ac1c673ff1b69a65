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
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/Material.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "tests/materials/TexTestSupport.h"

namespace mtrtest {

using namespace DrovaneEngine;

// A modifier that changes nothing and carries a tag, to tell modifiers apart after copies,
// finalising and files.
class CTestTagModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CTestTagModifier)
 public:
  ULONG tm_ulTag = 0;
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestTagModifier*>(pobj)) tm_ulTag = p->tm_ulTag;
  }
  CObject* Clone() const override {
    CTestTagModifier* p = shaNewObject<CTestTagModifier>();
    p->sm_ulPlatforms = sm_ulPlatforms;
    p->Copy(this);
    return p;
  }
  void ApplyModifications() override {}
};

// An argument block with one declared colour "Fill", as a shader of a game declares its own.
class CTestFillArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CTestFillArgs)
 public:
  CShaderArgValCOLOR ta_savcFill;
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestFillArgs*>(pobj)) ta_savcFill.value = p->ta_savcFill.value;
  }
  CObject* Clone() const override {
    CTestFillArgs* p = shaNewObject<CTestFillArgs>();
    p->Copy(this);
    return p;
  }
};

inline void DeclareTestClasses() {
  MD_BEGIN_CLASS(CTestTagModifier, "CTestTagModifier", 1, "CShaderModifier", 0);
  MD_MEMBER(tm_ulTag, "ULONG", "Tag", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestFillArgs, "CTestFillArgs", 1, "CShaderArgs", 0);
  MD_MEMBER(ta_savcFill, "CShaderArgValCOLOR", "Fill", "1", 0);
  MD_END_CLASS();
}

inline void DeclareMaterialTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareTextureUploadTask();
  mdDeclareShader();
  mdDeclareShaderReload();
  mdDeclareDefaultShaderService();
  mdDeclareMaterials();
  DeclareTestClasses();
  mdModuleDeclareEnd();
}

using textest::ReadObject_t;
using textest::WriteObject;

// The default shader's blocks live as long as the program (the shader does not own them); a
// test that made the default shader frees them before the module file goes.
inline void ReleaseDefaultShaderBlocks() {
  CShader* psh = nullptr;
  try {
    psh = dynamic_cast<CShader*>(resFindResourceByID(resObtainFile_t("Bin/Engine.module"), 1001));
  } catch (const CException&) {
  }
  if (psh == nullptr) return;
  shaDeleteObject(psh->sh_psaDefault);
  if (psh->sh_psaScratch != psh->sh_psaDefault) shaDeleteObject(psh->sh_psaScratch);
  psh->sh_psaDefault = nullptr;
  psh->sh_psaScratch = nullptr;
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
