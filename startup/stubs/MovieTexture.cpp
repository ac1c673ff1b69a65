// The stand-in movie texture: it keeps the last frame in memory instead of a graphics texture.
#include "startup/stubs/MovieTexture.h"

#include <cstring>

#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"

namespace DrovaneEngine {

// Only the size and the count change here; the planes keep the old frame, at its old size, until
// Update resizes them.
void CMovieTexture::Prepare(PIX pixWidth, PIX pixHeight) {
  mt_pixWidth = pixWidth;
  mt_pixHeight = pixHeight;
  mt_ctUpdates = 0;
}

void CMovieTexture::Update(const HeaderYV12* pFrame) {
  // Before Prepare or after Clear the size is 0, so a frame is dropped without switching the
  // buffer or counting.
  if (pFrame == nullptr || mt_pixWidth <= 0 || mt_pixHeight <= 0) return;
  mt_iCurrent ^= 1;
  const SLONG w = SLONG(mt_pixWidth), h = SLONG(mt_pixHeight);
  // Chroma planes are halved rounding up, so a 5x3 frame has 3x2 ones.
  const SLONG wc = (w + 1) / 2, hc = (h + 1) / 2;
  auto Copy = [](std::vector<UBYTE>& aub, const UBYTE* pub, SLONG slStride, SLONG cx, SLONG cy) {
    aub.resize(size_t(cx) * size_t(cy));
    if (pub == nullptr) return;
    // Goes row by row because the source stride may exceed the width.
    for (SLONG y = 0; y < cy; y++)
      memcpy(&aub[size_t(y) * size_t(cx)], pub + SQUAD(y) * slStride, size_t(cx));
  };
  Copy(mt_aubY, pFrame->hy_pubY, pFrame->hy_slStrideY, w, h);
  Copy(mt_aubU, pFrame->hy_pubU, pFrame->hy_slStrideUV, wc, hc);
  Copy(mt_aubV, pFrame->hy_pubV, pFrame->hy_slStrideUV, wc, hc);
  mt_ctUpdates++;
}

void CMovieTexture::Clear() {
  mt_pixWidth = 0;
  mt_pixHeight = 0;
  mt_iCurrent = 0;
  mt_ctUpdates = 0;
  mt_aubY.clear();
  mt_aubU.clear();
  mt_aubV.clear();
}

void mdDeclareMovieTexture() {
  // A second start-up in the same process must not register the class again.
  if (CMovieTexture::md_pdtDataType != nullptr && CMovieTexture::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CMovieTexture, "CMovieTexture", 1, "CResource", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
