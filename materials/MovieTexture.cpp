// The movie texture: two GFX_YUV back-end textures, each frame uploaded as GFX_YV12 into the
// one not shown; and its declaration.
#include "materials/MovieTexture.h"

#include <algorithm>

#include "Core/MetaDeclare.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

namespace {

// The sign test is needed because 0 would pass the bit test. 512 & 511 is 0, so 512 is a power of
// two; 640 & 639 is 512, so 640 is not.
BOOL IsPow2(PIX pix) { return pix > 0 && (pix & (pix - 1)) == 0; }

// The handle is zeroed even when the back end has no delete call, so a second call with it does
// nothing.
void DeleteBackEndTexture(INDEX& hTexture) {
  if (hTexture != 0 && _gfxDeleteTexture != nullptr) _gfxDeleteTexture(hTexture);
  hTexture = 0;
}

}  // namespace

CMovieTexture::~CMovieTexture() { Clear(); }

BOOL CMovieTexture::IsRectangle() { return !IsPow2(mt_pixWidth) || !IsPow2(mt_pixHeight); }

SLONG CMovieTexture::GetSize() {
  // Widened before multiplying: 32768 by 32768 at 4 bytes a pixel is 4294967296, past the SLONG
  // range, and comes back as 2147483647.
  const SQUAD sq = SQUAD(mt_pixWidth) * mt_pixHeight * 4;
  return SLONG(std::min(sq, SQUAD(0x7FFFFFFF)));
}

void CMovieTexture::Upload() {
  // Both handles are set or cleared together, so testing the first is enough.
  if (mt_ahTextures[0] != 0 || mt_pixWidth < 1 || mt_pixHeight < 1) return;
  if (gfx_eCurrentAPI == GFX_API_NULL || _gfxCreateTexture == nullptr) return;
  mt_ahTextures[0] = _gfxCreateTexture(mt_pixWidth, mt_pixHeight, 1, FALSE, GFX_YUV);
  mt_ahTextures[1] = _gfxCreateTexture(mt_pixWidth, mt_pixHeight, 1, FALSE, GFX_YUV);
  // Both buffers or none: a frame is never written into the picture shown.
  if (mt_ahTextures[0] == 0 || mt_ahTextures[1] == 0) {
    DeleteBackEndTexture(mt_ahTextures[0]);
    DeleteBackEndTexture(mt_ahTextures[1]);
  }
}

void CMovieTexture::Unbind() {
  if (mt_ahTextures[0] == 0) return;
  DeleteBackEndTexture(mt_ahTextures[0]);
  DeleteBackEndTexture(mt_ahTextures[1]);
}

void CMovieTexture::Prepare(PIX pixWidth, PIX pixHeight) {
  // Textures of an earlier size go first.
  if (pixWidth != mt_pixWidth || pixHeight != mt_pixHeight) Unbind();
  mt_pixWidth = pixWidth;
  mt_pixHeight = pixHeight;
  Upload();
}

void CMovieTexture::Update(const HeaderYV12* pFrame) {
  if (pFrame == nullptr || mt_ahTextures[0] == 0 || _gfxUploadTexture == nullptr) return;
  // The index goes 0, 1, 0, so the frame goes into the other buffer and GetHandle returns that one
  // from here on.
  mt_iCurrent ^= 1;
  _gfxUploadTexture(mt_ahTextures[mt_iCurrent], reinterpret_cast<const UBYTE*>(pFrame), GFX_YV12, 0, 15, 0,
                    0);
}

void CMovieTexture::Clear() {
  DeleteBackEndTexture(mt_ahTextures[0]);
  DeleteBackEndTexture(mt_ahTextures[1]);
  // With the size at zero, Upload makes nothing until the next Prepare; Unbind keeps the size
  // instead.
  mt_iCurrent = 0;
  mt_pixWidth = 0;
  mt_pixHeight = 0;
}

void mdDeclareMovieTexture() {
  if (mdIsDeclared(CMovieTexture::md_pdtDataType)) return;
  mdDeclareTexture();
  MD_BEGIN_CLASS(CMovieTexture, "CMovieTexture", 1, "CTexture", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
