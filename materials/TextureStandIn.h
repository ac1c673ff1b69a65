// The texture classes as the graphics core uses them: the texture resource with its size, the
// file-backed texture that is prepared and filled in memory (the built-in font's glyphs), and
// binding a texture to a texture unit. A stand-in until the texture subsystem lands; it keeps
// only what fonts and the drawing utilities need, and includes only Core so that the graphics
// core can include it.
#pragma once

#include "Core/Containers.h"
#include "Core/Resource.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Stored forms of texels.
enum TexFormat : SLONG {
  TXF_A8 = 11,  // alpha only (8-bit)
};

// Texture flags; only the bits within TXF_STORED_FLAGS are kept.
constexpr ULONG TXF_CONSTANT = 4;
constexpr ULONG TXF_CUBEMAP = 0x40;
constexpr ULONG TXF_STORED_FLAGS = 0x4F;

// What a texture is bound for; the light-map debugging views may substitute textures by it.
enum TexBindType : SLONG {
  TBT_DEFAULT = 0,
};

// A texture resource.
class CTexture : public CResource {
  MD_DECLARE_CLASS(CTexture)
 public:
  // The size of the top mipmap, in texels.
  virtual SLONG GetWidth() const = 0;
  virtual SLONG GetHeight() const = 0;
  // The back-end's texture of the running display mode; 0 when it has none.
  virtual SLONG GetHandle() const = 0;
};

// A texture that keeps its texels in memory and uploads them to the back-end: at once when its
// content is set, and again whenever a display mode starts.
class CBaseTexture : public CTexture {
  MD_DECLARE_CLASS(CBaseTexture)
 public:
  CBaseTexture();
  CBaseTexture(const CBaseTexture& tex);
  CBaseTexture& operator=(const CBaseTexture&) = delete;
  ~CBaseTexture() override;

  SLONG GetWidth() const override { return bt_slWidth; }
  SLONG GetHeight() const override { return bt_slHeight; }
  SLONG GetHandle() const override { return bt_hTexture; }

  // An empty texture of that size, format and flags (flags within TXF_STORED_FLAGS; a cube map
  // takes its height from its width). Sizes below 0 count as 0.
  void Prepare(SLONG slWidth, SLONG slHeight, TexFormat eFormat, ULONG ulFlags);
  // Replaces the content with width x height 32-bit pixels, rows from the top, and uploads it.
  void SetContent(const ULONG* pulPixels);

  // The back-end side: (re)creates and uploads, or lets go of, the back-end texture.
  void Upload();
  void Release();

  SLONG bt_slWidth = 0;
  SLONG bt_slHeight = 0;
  TexFormat bt_eFormat = TXF_A8;
  ULONG bt_ulFlags = 0;
  CStaticStackArray<ULONG> bt_aulPixels;  // width x height when content was set, else empty
  SLONG bt_hTexture = 0;                  // the back-end's handle; 0 for none
};

// The file-backed texture class.
class CStaticTexture : public CBaseTexture {
  MD_DECLARE_CLASS(CStaticTexture)
 public:
  CStaticTexture() = default;
};

// Binds the texture on a texture unit with its own wrapping and the global texture filter; a
// null texture does nothing.
void gfuCurrentTexture(SLONG iUnit, CTexture* ptex, TexBindType eBindType);

// The textures that upload themselves, for the display mode's start and stop.
INDEX texGetLiveTextureCount();

}  // namespace DrovaneEngine
