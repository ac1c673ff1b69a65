// Shader modifiers: a constant argument value, a float driven by a curve and a colour driven by
// a gradient, the two animated kinds looping over a period of the engine clock. Each contributes
// its value for an argument name to the current modification level.
#pragma once

#include "Core/Ident.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "Core/Types.h"
#include "materials/ShaderArgs.h"
#include "startup/Gradient.h"

namespace DrovaneEngine {

class CGraph;

// The phase 0..1 of a loop of fPeriod seconds at the clock tm; 0 for a period of 0 or less.
// Whole seconds and the fraction are reduced apart in double precision, so a clock of days
// keeps its fraction.
FLOAT shaGetModifierPhase(Time tm, FLOAT fPeriod);

// Sets one argument to a value of any kind.
class CConstantShaderModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CConstantShaderModifier)
 public:
  IDENT csm_idSrc;                            // argument whose earlier modification is redirected
  IDENT csm_idDst;                            // argument that receives the value
  CShaderArgumentValue* csm_psav = nullptr;  // owned; null: the modifier changes nothing

  CConstantShaderModifier() = default;
  CConstantShaderModifier(const CConstantShaderModifier& csm);
  CConstantShaderModifier& operator=(const CConstantShaderModifier& csm);
  ~CConstantShaderModifier() override;
  void Copy(const CObject* pobj) override;
  CObject* Clone() const override;
  void ApplyModifications() override;
  CString mdGetName() const { return "Constant Shader"; }
};

// A float argument read from a curve over one loop.
class CFloatGraphShaderModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CFloatGraphShaderModifier)
 public:
  IDENT fgsm_idSrc;
  IDENT fgsm_idDst;
  CGraph* fgsm_pgrGraph = nullptr;    // owned; the curve over 0..1
  FLOAT fgsm_fLoopPeriod = 0.0f;      // seconds per loop; 0 or less reads the curve at 0
  CShaderArgValFLOAT fgsm_savfValue;  // the value handed out, recomputed on every application

  CFloatGraphShaderModifier();
  CFloatGraphShaderModifier(const CFloatGraphShaderModifier& fgsm);
  CFloatGraphShaderModifier& operator=(const CFloatGraphShaderModifier& fgsm);
  ~CFloatGraphShaderModifier() override;
  void Copy(const CObject* pobj) override;
  CObject* Clone() const override;
  void ApplyModifications() override;
  CString mdGetName() const { return "Float graph shader"; }
};

// A colour argument read from a gradient over one loop.
class CGradientShaderModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CGradientShaderModifier)
 public:
  IDENT gsm_idSrc;
  IDENT gsm_idDst;
  CGradient gsm_gradGradient{0xFFFFFFFF};  // colour over 0..1
  FLOAT gsm_fLoopPeriod = 0.0f;            // seconds per loop
  CShaderArgValCOLOR gsm_savcColor;        // the value handed out

  CGradientShaderModifier() = default;
  CGradientShaderModifier(const CGradientShaderModifier& gsm);
  CGradientShaderModifier& operator=(const CGradientShaderModifier& gsm);
  ~CGradientShaderModifier() override = default;
  void Copy(const CObject* pobj) override;
  CObject* Clone() const override;
  void ApplyModifications() override;
  CString mdGetName() const { return "Gradient shader"; }
};

// Declares the three kinds (called by the shader declarations, after CShaderModifier).
void mdDeclareShaderModifiers();

}  // namespace DrovaneEngine
