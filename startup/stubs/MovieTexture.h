// The movie texture as movies see it, until textures exist: it takes the size and each YV12
// frame, and keeps a copy of the last frame so that its content can be checked.
#pragma once

#include <vector>

#include "Core/Resource.h"
#include "startup/MovieFrame.h"

namespace DrovaneEngine {

class CMovieTexture : public CResource {
  MD_DECLARE_CLASS(CMovieTexture)
 public:
  CMovieTexture() = default;
  PIX GetWidth() const { return mt_pixWidth; }
  PIX GetHeight() const { return mt_pixHeight; }
  // Sizes the texture for frames of that size.
  void Prepare(PIX pixWidth, PIX pixHeight);
  // Takes the next frame (of the prepared size); a null frame is ignored.
  void Update(const HeaderYV12* pFrame);
  // Forgets the size and the frame.
  void Clear();

  PIX mt_pixWidth = 0;
  PIX mt_pixHeight = 0;
  INDEX mt_iCurrent = 0;   // the buffer shown: 0 or 1, switched at each update
  INDEX mt_ctUpdates = 0;  // frames taken since the last Prepare or Clear
  // The last frame, plane by plane, without row padding.
  std::vector<UBYTE> mt_aubY, mt_aubU, mt_aubV;
};

}  // namespace DrovaneEngine
