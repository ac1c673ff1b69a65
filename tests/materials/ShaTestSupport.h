// Shared pieces of the shading tests: the shading classes declared once (with a test argument
// block and a test modifier that overwrites one argument, as a game's shader code would declare
// them), and a fixture over the recording back-end that leaves the shading state as it found it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "TexTestSupport.h"
#include "coredecl/CoreDeclarations.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/ShadingState.h"
#include "tests/support/RecordingShader.h"

namespace shatest {

using namespace DrovaneEngine;

// An argument block as a shader's code declares one: arguments addressed by their labels, one
// without a label (never overwritten), and a plain member that is no argument value.
class CTestShaderArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CTestShaderArgs)
 public:
  CShaderArgValCOLOR tsa_savcColor;
  CShaderArgValCOLOR tsa_savcTint;
  CShaderArgValFLOAT tsa_savfScale;
  CShaderArgValTexture tsa_savtTexture;
  CShaderArgValFLOAT tsa_savfHidden;  // no label
  FLOAT tsa_fPlain = 5.0f;            // a label, but no argument value
  CTestShaderArgs() {
    tsa_savcColor.value = 0xFF112233;
    tsa_savcTint.value = 0xFF445566;
    tsa_savfScale.value = 2.0f;
    tsa_savfHidden.value = 7.0f;
  }
  CTestShaderArgs(const CTestShaderArgs&) = default;
  CTestShaderArgs& operator=(const CTestShaderArgs& tsa) {
    CShaderArgs::operator=(tsa);
    tsa_savcColor = tsa.tsa_savcColor;
    tsa_savcTint = tsa.tsa_savcTint;
    tsa_savfScale = tsa.tsa_savfScale;
    tsa_savtTexture = tsa.tsa_savtTexture;
    tsa_savfHidden = tsa.tsa_savfHidden;
    tsa_fPlain = tsa.tsa_fPlain;
    return *this;
  }
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestShaderArgs*>(pobj)) *this = *p;
  }
  CObject* Clone() const override {
    void* pv = memNewRC_internal(SLONG(sizeof(*this)), md_pdtDataType);
    return ::new (pv) CTestShaderArgs(*this);
  }
};

// A block derived from the one above: the reading walks its own members, then the base's.
class CTestDerivedArgs : public CTestShaderArgs {
  MD_DECLARE_CLASS(CTestDerivedArgs)
 public:
  CShaderArgValSLONG tda_savslCount;
  CTestDerivedArgs() = default;
  CTestDerivedArgs(const CTestDerivedArgs&) = default;
  CTestDerivedArgs& operator=(const CTestDerivedArgs& tda) {
    CTestShaderArgs::operator=(tda);
    tda_savslCount = tda.tda_savslCount;
    return *this;
  }
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestDerivedArgs*>(pobj)) *this = *p;
  }
  CObject* Clone() const override {
    void* pv = memNewRC_internal(SLONG(sizeof(*this)), md_pdtDataType);
    return ::new (pv) CTestDerivedArgs(*this);
  }
};

// A modifier that sets one argument (by label and kind) to its value, or, with a source label,
// redirects the source's modification to its target.
class CTestModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CTestModifier)
 public:
  CString tm_strSource;
  CString tm_strTarget;
  CShaderArgValCOLOR tm_savcColor;
  CShaderArgValFLOAT tm_savfFloat;
  BOOL tm_bFloat = FALSE;  // which of the two values it applies
  INDEX tm_ctApplied = 0;
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CTestModifier*>(pobj)) *this = *p;
  }
  CObject* Clone() const override {
    CTestModifier* p = shaNewObject<CTestModifier>();
    p->Copy(this);
    return p;
  }
  void ApplyModifications() override {
    tm_ctApplied++;
    const IDENT idSource = tm_strSource.Length() > 0 ? strConvertStringToID(tm_strSource.c_str()) : IDENT{};
    shaModifyValue(idSource, strConvertStringToID(tm_strTarget.c_str()),
                   tm_bFloat ? static_cast<CShaderArgumentValue*>(&tm_savfFloat) : &tm_savcColor);
  }
};

inline CTestModifier* NewColorModifier(const char* strTarget, COLOR col,
                                       EPlatform ePlatforms = EPlatform(0xFFFFFFFF)) {
  CTestModifier* p = shaNewObject<CTestModifier>();
  p->tm_strTarget = strTarget;
  p->tm_savcColor.value = col;
  p->sm_ulPlatforms = ePlatforms;
  return p;
}
inline CTestModifier* NewFloatModifier(const char* strTarget, FLOAT f) {
  CTestModifier* p = shaNewObject<CTestModifier>();
  p->tm_strTarget = strTarget;
  p->tm_savfFloat.value = f;
  p->tm_bFloat = TRUE;
  return p;
}
inline CTestModifier* NewRedirection(const char* strSource, const char* strTarget) {
  CTestModifier* p = NewColorModifier(strTarget, 0);
  p->tm_strSource = strSource;
  return p;
}

// The base library's types that the shading declarations name.
inline void DeclareCoreTypes() {
  mdModuleDeclareBeg("Core");
  if (mdFindByName("CService") == nullptr) mdDeclareService();
  if (mdFindByName("Vector3f") == nullptr) mdDeclareMathTypes();
  mdModuleDeclareEnd();
}

inline void DeclareShadingTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareCoreTypes();
  textest::DeclareTextureTypes();
  mdModuleDeclareBeg("Engine");
  mdDeclareShader();
  mdDeclareShaderReload();
  mdDeclareDefaultShaderService();
  MD_BEGIN_CLASS(CTestShaderArgs, "CTestShaderArgs", 1, "CShaderArgs", 0);
  MD_MEMBER(tsa_savcColor, "CShaderArgValCOLOR", "Color", "1", 0);
  MD_MEMBER(tsa_savfScale, "CShaderArgValFLOAT", "Scale", "2", 0);
  MD_MEMBER(tsa_savtTexture, "CShaderArgValTexture", "Texture", "3", 0);
  MD_MEMBER(tsa_savfHidden, "CShaderArgValFLOAT", "", "4", 0);
  MD_MEMBER(tsa_fPlain, "FLOAT", "Plain", "5", 0);
  MD_MEMBER(tsa_savcTint, "CShaderArgValCOLOR", "Tint", "6", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestDerivedArgs, "CTestDerivedArgs", 1, "CTestShaderArgs", 0);
  MD_MEMBER(tda_savslCount, "CShaderArgValSLONG", "Count", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CTestModifier, "CTestModifier", 1, "CShaderModifier", 0);
  MD_MEMBER(tm_strSource, "CString", "Source", "1", 0);
  MD_MEMBER(tm_strTarget, "CString", "Target", "2", 0);
  MD_MEMBER(tm_savcColor, "CShaderArgValCOLOR", "Color", "3", 0);
  MD_MEMBER(tm_savfFloat, "CShaderArgValFLOAT", "Float", "4", 0);
  MD_MEMBER(tm_bFloat, "BOOL", "Float value", "5", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

inline CTestShaderArgs& TestArgsOf(CShaderArgs* psa) { return *dynamic_cast<CTestShaderArgs*>(psa); }

inline CShaderArgs* NewTestBlock() { return shaNewObject<CTestShaderArgs>(); }

// The recording back-end, the shading classes and recording shaders that go with the test.
class CShaFixture : public textest::CTexFixture {
 protected:
  std::vector<Ptr<CShader>> sf_apsh;
  void SetUp() override {
    DeclareCoreTypes();
    textest::CTexFixture::SetUp();
    DeclareShadingTypes();
  }
  void TearDown() override {
    shaForceShader(nullptr, nullptr);
    for (Ptr<CShader>& psh : sf_apsh) rshReleaseBlocks(psh);
    sf_apsh.clear();
    textest::CTexFixture::TearDown();
  }
  // A recording shader with its execute function set, kept until the test ends.
  CShader* NewShader(RecordingBlockMaker pfn = nullptr) {
    sf_apsh.push_back(rshNewStartedShader(pfn));
    return sf_apsh.back();
  }
  CShader* NewTestShader() { return NewShader(&NewTestBlock); }
};

// A material of the given passes (shader and block each), held by the caller; it owns the
// blocks, as a material owns its passes' blocks.
inline Ptr<CShaderPreset> NewMaterial(std::vector<std::pair<CShader*, CShaderArgs*>> aPasses) {
  Ptr<CShaderPreset> pmtr = shaNewShaderPreset();
  pmtr->sc_ascShaderConfigs.New(INDEX(aPasses.size()));
  for (size_t i = 0; i < aPasses.size(); i++) {
    pmtr->sc_ascShaderConfigs[INDEX(i)].sc_pshShader = aPasses[i].first;
    pmtr->sc_ascShaderConfigs[INDEX(i)].sc_pspParams = aPasses[i].second;
  }
  return pmtr;
}

}  // namespace shatest
