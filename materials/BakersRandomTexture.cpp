// Sampling of tiled noise textures and the default noise texture.
#include <cmath>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Reset.h"
#include "materials/Bakers.h"
#include "materials/BakerHooks.h"

namespace DrovaneEngine {

// Released by its static destructor at process exit.
Ptr<CTexture> _ptrRandomTexture;

namespace {
void ResetRandomTexture() { _ptrRandomTexture = nullptr; }
CResetHook _rhRandomTexture(&ResetRandomTexture);

// The cell of a tiled coordinate along a side of ct texels: trunc(frac(f) x ct), clamped to the
// last one, since frac of a value just below an integer can round up to 1.
INDEX TileCell(FLOAT f, PIX ct) {
  const FLOAT fFrac = f - std::floor(f);
  if (!(fFrac > 0.0f)) return 0;  // also NaN and infinities (whose frac is NaN)
  const INDEX i = INDEX(fFrac * FLOAT(ct));
  return i < ct ? i : ct - 1;
}
}  // namespace

FLOAT rtGetTextureRandom(FLOAT fU, FLOAT fV, FLOAT /*fSeed*/, FLOAT fStretch, CTexture* ptex) {
  if (ptex == nullptr) ptex = _ptrRandomTexture.Get();
  if (ptex == nullptr) return 0.5f;
  const PIX w = ptex->GetWidth(), h = ptex->GetHeight();
  if (w <= 0 || h <= 0) return 0.5f;
  const ULONG* pul = ptex->GetContent(TRUE);
  if (pul == nullptr) return 0.5f;
  const INDEX x = TileCell(fU * fStretch, w);
  const INDEX y = TileCell(fV * fStretch, h);
  return FLOAT(pul[SQUAD(y) * w + x] >> 24) / 255.0f;
}

void rtSetDefaultRandomTexture(const CString& strFileName) {
  try {
    if (mat_bkhBakers.bkh_pfnObtainTexture_t == nullptr) {
      ThrowF_t("Cannot obtain texture %1: no renderer.", strFileName);
    }
    _ptrRandomTexture = mat_bkhBakers.bkh_pfnObtainTexture_t(strFileName);
  } catch (const CException& ex) {
    conWarningF("%1\n", ex.GetDescription());
  }
}

void rtAssureRandomTextureAccess() {
  if (_ptrRandomTexture.Get() != nullptr) return;
  rtSetDefaultRandomTexture(RT_DEFAULT_RANDOM_TEXTURE);
}

}  // namespace DrovaneEngine
