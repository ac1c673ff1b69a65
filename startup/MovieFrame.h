// The frame record in which a movie decoder hands decoded YV12 frames to a movie texture; the
// texture passes it unchanged to the graphics back-end as the pixels of a GFX_YV12 upload.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// Three plane pointers (Y, then Cb, then Cr) and the row strides in bytes of the luma plane
// and of both chroma planes; the chroma planes hold one sample per 2x2 pixels.
struct HeaderYV12 {
  const UBYTE* hy_pubY;
  const UBYTE* hy_pubU;
  const UBYTE* hy_pubV;
  SLONG hy_slStrideY;
  SLONG hy_slStrideUV;
};
static_assert(sizeof(HeaderYV12) == 3 * sizeof(void*) + 8);

}  // namespace DrovaneEngine
