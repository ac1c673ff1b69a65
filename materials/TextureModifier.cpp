// The wrapping override: a texture that answers for the texture it shows, except for wrapping
// and border colour, which are its own; and its declaration.
#include "Core/MetaDeclare.h"
#include "materials/ColorTexture.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// Calls f on the texture shown, or gives rNone without one. A texture that leads back to this
// modifier while it forwards counts as none, so a modifier shown by itself cannot recurse.
template <class R, class F>
R Forward(CTextureModifier& txm, R rNone, F f) {
  if (txm.txm_bForwarding) return rNone;
  CTexture* ptx = txm.txm_ptxTexture.Get();  // takes a reloaded texture's replacement
  if (ptx == nullptr) return rNone;
  txm.txm_bForwarding = TRUE;
  const R r = f(ptx);
  txm.txm_bForwarding = FALSE;
  return r;
}

}  // namespace

PIX CTextureModifier::GetWidth() {
  return Forward(*this, PIX(0), [](CTexture* p) { return p->GetWidth(); });
}
PIX CTextureModifier::GetHeight() {
  return Forward(*this, PIX(0), [](CTexture* p) { return p->GetHeight(); });
}
BOOL CTextureModifier::HasMipmaps() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->HasMipmaps(); });
}
BOOL CTextureModifier::HasAlpha() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->HasAlpha(); });
}
BOOL CTextureModifier::IsCubeMap() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->IsCubeMap(); });
}
BOOL CTextureModifier::IsLightMap() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->IsLightMap(); });
}
BOOL CTextureModifier::IsRectangle() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->IsRectangle(); });
}
BOOL CTextureModifier::IsConstant() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->IsConstant(); });
}
BOOL CTextureModifier::IsResident() {
  return Forward(*this, BOOL(FALSE), [](CTexture* p) { return p->IsResident(); });
}
SLONG CTextureModifier::GetSize() {
  return Forward(*this, SLONG(0), [](CTexture* p) { return p->GetSize(); });
}
ULONG CTextureModifier::GetFlags() {
  return Forward(*this, ULONG(0), [](CTexture* p) { return p->GetFlags(); });
}
TexFormat CTextureModifier::GetFormat() {
  return Forward(*this, TXF_RGBA4, [](CTexture* p) { return p->GetFormat(); });
}
INDEX CTextureModifier::GetHandle() {
  return Forward(*this, INDEX(0), [](CTexture* p) { return p->GetHandle(); });
}
ULONG* CTextureModifier::GetContent(BOOL bReadOnly) {
  return Forward(*this, static_cast<ULONG*>(nullptr),
                 [bReadOnly](CTexture* p) { return p->GetContent(bReadOnly); });
}

void mdDeclareTextureModifier() {
  if (mdIsDeclared(CTextureModifier::md_pdtDataType)) return;
  mdDeclareTexture();
  MD_BEGIN_CLASS(CTextureModifier, "CTextureModifier", 3, "CTexture", 0);
  MD_MEMBER(txm_ptxTexture, "Ptr<CTexture>", "Texture", "1", 11);
  MD_MEMBER(txm_eWrapU, "GfxTexWrap", "Wrapping U", "2", 0);
  MD_MEMBER(txm_eWrapV, "GfxTexWrap", "Wrapping V", "3", 0);
  MD_MEMBER(txm_colBorder, "COLOR", "Border color", "7", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
