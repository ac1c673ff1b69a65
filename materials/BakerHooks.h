// What the bakers need of models and the renderer, as the bakers see it: one hook record that
// those folders fill.
#pragma once

#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelInstance;
class CTexture;

// Models and the renderer sit above materials, so the bakers reach them only through these
// pointers, which each of them fills from a static object of its own folder while the engine
// library is loaded. An empty entry has a defined answer, noted at each.
struct CBakerHooks {
  // Renders the depth of the scene through the view (world to camera) and projection into pfOut
  // (width x height floats); FALSE when no depth buffer could be had (also while empty).
  BOOL (*bkh_pfnRenderDepth)(const Matrix34f& mView, const Matrix44f& mProjection, PIX pixWidth, PIX pixHeight,
                             FLOAT* pfOut) = nullptr;
  // The model-space bounding box of an instance; the empty box at the origin while empty.
  Box3f (*bkh_pfnModelBoundingBox)(CModelInstance* pmi) = nullptr;
  // A counted reference to the texture resource of a file; throws a CException when it cannot
  // be obtained (and while empty).
  Ptr<CTexture> (*bkh_pfnObtainTexture_t)(const CString& strFileName) = nullptr;
};
extern CBakerHooks mat_bkhBakers;

}  // namespace DrovaneEngine
