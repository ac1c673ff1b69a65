// The scene renderer's texture loading and depth rendering, as far as the bakers use them, until
// the renderer has them.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/String.h"

namespace DrovaneEngine {

class CTexture;

// A counted reference to the texture resource of a file, through the resource stock; throws a
// CException when it cannot be obtained (renderer/renderables/BillboardRenderable.cpp).
Ptr<CTexture> renObtainTexture_t(const CString& strFileName);

// ---- Depth rendering ----
// The shared depth buffer (width x height x faces floats, grown only), its shape, and the view
// (world to camera) and projection that the bakers set before renRenderDepth.
extern FLOAT* drn_pfDepthBuffer;
extern PIX drn_pixDepthBufferWidth;
extern PIX drn_pixDepthBufferHeight;
extern INDEX drn_ctDepthBufferFaces;
extern Matrix34f drn_mDepthView;
extern Matrix44f drn_mDepthProjection;
void drnSetDepthRenderingBuffer(PIX pixWidth, PIX pixHeight, INDEX ctFaces);
// Every float of the depth buffer becomes 1.0.
void drnClearDepthRenderingBuffer();
void drnFreeDepthRenderingBuffer();
// Until the scene renderer exists this draws no world: it fills the depth buffer from the height
// field given to renSetDepthHeightField, resampled bilinearly, and leaves the cleared 1.0 where
// none is set.
void renRenderDepth();
// The depths (0 near, 1 far) that renRenderDepth draws, copied; null clears them.
void renSetDepthHeightField(const FLOAT* pfDepths, PIX pixWidth, PIX pixHeight);


}  // namespace DrovaneEngine
