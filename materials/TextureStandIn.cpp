// The texture stand-in: textures that keep their texels and upload them through the back-end
// slots, their declarations, texture binding and the display mode's texture start and stop.
#include "materials/TextureStandIn.h"

#include <cstring>

#include "Core/MetaDeclare.h"
#include "graphics/GfxBackEnd.h"
#include "startup/EngineDeclarations.h"
#include "startup/stubs/Materials.h"

namespace DrovaneEngine {

namespace {

// Textures with content, which a display-mode start uploads again. A texture joins when its
// content is first set (always on the engine thread) and leaves when it is destroyed.
CStaticStackArray<CBaseTexture*>& LiveTextures() {
  static CStaticStackArray<CBaseTexture*> _aptex;
  return _aptex;
}

void Enlist(CBaseTexture* ptex) {
  CStaticStackArray<CBaseTexture*>& aptex = LiveTextures();
  for (INDEX i = 0; i < aptex.Count(); i++) {
    if (aptex[i] == ptex) {
      return;
    }
  }
  aptex.Push() = ptex;
}

void Delist(CBaseTexture* ptex) {
  CStaticStackArray<CBaseTexture*>& aptex = LiveTextures();
  for (INDEX i = 0; i < aptex.Count(); i++) {
    if (aptex[i] == ptex) {
      aptex.Delete(i);
      return;
    }
  }
}

GfxColorFormat BackEndFormat(TexFormat eFormat) {
  switch (eFormat) {
    case TXF_A8:
      return GFX_A8;
  }
  return GFX_RGBA8;
}

// The global texture filter until texture filtering is kept up by its own settings: bilinear
// with the nearest mipmap, no anisotropy, no bias.
constexpr GfxTexFilter TEX_FILTER_STANDIN = GFX_BILINEAR_BILINEAR_NEAREST;

}  // namespace

CBaseTexture::CBaseTexture() = default;

CBaseTexture::CBaseTexture(const CBaseTexture& tex)
    : CTexture(tex),
      bt_slWidth(tex.bt_slWidth),
      bt_slHeight(tex.bt_slHeight),
      bt_eFormat(tex.bt_eFormat),
      bt_ulFlags(tex.bt_ulFlags),
      bt_aulPixels(tex.bt_aulPixels) {}

CBaseTexture::~CBaseTexture() {
  Release();
  Delist(this);
}

void CBaseTexture::Prepare(SLONG slWidth, SLONG slHeight, TexFormat eFormat, ULONG ulFlags) {
  Release();
  bt_ulFlags = ulFlags & TXF_STORED_FLAGS;
  bt_slWidth = slWidth > 0 ? slWidth : 0;
  bt_slHeight = (bt_ulFlags & TXF_CUBEMAP) ? bt_slWidth : (slHeight > 0 ? slHeight : 0);
  bt_eFormat = eFormat;
  bt_aulPixels.Clear();
}

void CBaseTexture::SetContent(const ULONG* pulPixels) {
  const SQUAD sqCount = SQUAD(bt_slWidth) * SQUAD(bt_slHeight);
  if (pulPixels == nullptr || sqCount <= 0 || sqCount > 0x4000000) {
    return;
  }
  bt_aulPixels.PopAll();
  ULONG* pul = bt_aulPixels.Push(INDEX(sqCount));
  std::memcpy(pul, pulPixels, size_t(sqCount) * 4);
  Enlist(this);
  Upload();
}

void CBaseTexture::Upload() {
  // Before any back-end is installed there is nothing to upload to; the display mode's start
  // uploads the texels later.
  if (bt_aulPixels.Count() == 0 || _gfxCreateTexture == nullptr || _gfxUploadTexture == nullptr) {
    return;
  }
  if (bt_hTexture == 0) {
    bt_hTexture = _gfxCreateTexture(bt_slWidth, bt_slHeight, 1, FALSE, BackEndFormat(bt_eFormat));
  }
  if (bt_hTexture != 0) {
    _gfxUploadTexture(bt_hTexture, reinterpret_cast<const UBYTE*>(&bt_aulPixels[0]), GFX_RGBA8, 0, 15, 0, 0);
  }
}

void CBaseTexture::Release() {
  if (bt_hTexture != 0 && _gfxDeleteTexture != nullptr) {
    _gfxDeleteTexture(bt_hTexture);
    bt_hTexture = 0;
  }
}

void gfuCurrentTexture(SLONG iUnit, CTexture* ptex, TexBindType) {
  if (ptex == nullptr) {
    return;
  }
  _gfxBindTexture(iUnit, ptex->GetHandle());
  _gfxTextureWrapping(iUnit, GFX_REPEAT, GFX_REPEAT, GFX_REPEAT);
  _gfxTextureFiltering(iUnit, TEX_FILTER_STANDIN, 1, 0.0f);
}

INDEX texGetLiveTextureCount() { return LiveTextures().Count(); }

void texStartupTextures() {
  CStaticStackArray<CBaseTexture*>& aptex = LiveTextures();
  for (INDEX i = 0; i < aptex.Count(); i++) {
    aptex[i]->Upload();
  }
}

void texShutdownTextures() {
  CStaticStackArray<CBaseTexture*>& aptex = LiveTextures();
  for (INDEX i = 0; i < aptex.Count(); i++) {
    aptex[i]->Release();
  }
}

// ---- Declarations ----

namespace {

BOOL IsDeclared(CDataType* pdt) { return pdt != nullptr && pdt->IsRegistered(); }

// Each class is declared once, its bases first whatever order the declarations run in.
void DeclareTextureClasses() {
  if (!IsDeclared(CTexture::md_pdtDataType)) {
    MD_BEGIN_CLASS(CTexture, "CTexture", 1, "CResource", DTF_ABSTRACT);
    MD_END_CLASS();
  }
  if (!IsDeclared(CBaseTexture::md_pdtDataType)) {
    MD_BEGIN_CLASS(CBaseTexture, "CBaseTexture", 1, "CTexture", 0);
    MD_END_CLASS();
  }
  if (!IsDeclared(CStaticTexture::md_pdtDataType)) {
    MD_BEGIN_CLASS(CStaticTexture, "CStaticTexture", 1, "CBaseTexture", 0);
    MD_END_CLASS();
  }
}

}  // namespace

void mdDeclareTexture() { DeclareTextureClasses(); }
void mdDeclareBaseTexture() { DeclareTextureClasses(); }
void mdDeclareStaticTexture() { DeclareTextureClasses(); }

}  // namespace DrovaneEngine
