// The texture-oven shader modifier: it names a static texture and a UV map, bakes its baker into
// that texture when the model is baked, and while the model is drawn puts its texture and UV
// map in place of two named shader arguments.
#pragma once

#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/String.h"
#include "materials/Bakers.h"
#include "materials/ShaderArgs.h"

namespace DrovaneEngine {

class CTextureOvenShaderModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CTextureOvenShaderModifier)
 public:
  CShaderArgValTexture sm_valTex;  // the bake target, shown in place of sm_idDstTex
  IDENT sm_idDstTex;               // invalid: replaces nothing
  CShaderArgValUVMap sm_valMap;    // the UV map of the bake, shown in place of sm_idDstMap
  IDENT sm_idDstMap;
  CTextureBaker* sm_ptbBaker = nullptr;  // owned; null bakes nothing

  CTextureOvenShaderModifier() = default;
  // Copies the platforms too, and clones the baker.
  CTextureOvenShaderModifier(const CTextureOvenShaderModifier& tosm);
  // Leaves the platforms as they were; the old baker goes and a clone of the other's comes.
  CTextureOvenShaderModifier& operator=(const CTextureOvenShaderModifier& tosm);
  ~CTextureOvenShaderModifier() override;

  void Copy(const CObject* pobj) override;
  CObject* Clone() const override;
  void ApplyModifications() override;
  // Bakes the baker into the static texture and uploads it.
  void Bake(CModelInstance* pmi, const Matrix34f& mPlacement) override;
  CString mdGetName() const { return "Texture Oven"; }
};

// Declares the modifier (once); the material declarations call it, as material blocks hold it.
void mdDeclareTextureOvenShaderModifier();

}  // namespace DrovaneEngine
