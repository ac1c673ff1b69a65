// Depth rendering: the depth of the scene seen from a light, drawn into a float buffer in main
// memory by the software rasteriser. The shadow-buffer and light-map bakers and the texture
// bakers' height passes size and clear the buffer, set the light's view and projection, point
// the rasteriser's canvas at the buffer and call renRenderDepth, which forces the depth shader on
// every draw and asks each renderable inside the light's frustum for its depth.
#pragma once

#include "Core/Math.h"
#include "Core/Object.h"
#include "Core/Service.h"
#include "Core/Types.h"
#include "materials/ShadingState.h"

namespace DrovaneEngine {

class CShader;
class CShaderArgs;
struct CShaderState;
class CTexture;

// The buffer: drn_ctDepthBufferFaces images of width x height floats, face after face, each
// row after row; null when freed. Depths are the rasteriser's 0 (near) .. 1 (far); the cleared
// 1.0 means nothing was drawn there.
extern FLOAT* drn_pfDepthBuffer;
extern PIX drn_pixDepthBufferWidth;
extern PIX drn_pixDepthBufferHeight;
extern INDEX drn_ctDepthBufferFaces;
// World to light, and the light's projection (identity at load).
extern Matrix34f drn_mDepthView;
extern Matrix44f drn_mDepthProjection;
// The depth shader; null while the service "DepthRendering" is stopped.
extern Ptr<CShader> drn_pshDepthShaderSWR;

// Sizes the buffer to width x height x faces floats. Memory grows only (its contents are then not
// kept); the number of floats that clearing fills follows the last size, also when it shrinks.
// When the memory cannot be had the buffer and its shape stay as they were.
void drnSetDepthRenderingBuffer(PIX pixWidth, PIX pixHeight, INDEX ctFaces);
// Sets the floats of the last size to 1.0.
void drnClearDepthRenderingBuffer();
void drnFreeDepthRenderingBuffer();
// Kept for the bakers' sequence; the buffer needs no averaging.
void drnAverageDepthRenderingBuffer();
// The number of floats that clearing fills (width x height x faces of the last size).
SQUAD drnGetDepthRenderingBufferCount();

// Draws the depth of every renderable of the current world that is not outside the frustum of
// drn_mDepthProjection seen through drn_mDepthView, into the current rasteriser canvas.
void renRenderDepth();

// Rasterises indexed triangles (16- or 32-bit indices) into the depth of the current rasteriser
// canvas with the depth view and projection, both faces drawn. bAllFaces biases every triangle
// (2, slope 3); otherwise only front faces are pushed back (4, slope 3). With a mask texture and
// its UVs, only texels whose alpha is at least one half cast depth. Face culling is back and
// every bias 0 afterwards.
void drnRenderDepth(const Matrix34f& mModel, SLONG ctTriangles, SLONG ctVertices, const void* pvIndices,
                    BOOL bWordIndices, BOOL bAllFaces, const Vector3f* pvPositions, CTexture* ptexMask,
                    const Vector2f* pvMaskUVs);

// A channel of the shading layer's current draw, locked read-only for the rasteriser's shaders:
// a buffer's range, or the caller's memory when the channel names buffer 0 (its offset is then
// the address). Null when it cannot be read; unlocked with drnUnlockChannel.
const void* drnLockChannel(INDEX hBuffer, ShaOffset iOffset, INDEX slSize, BOOL bIndices);
void drnUnlockChannel(INDEX hBuffer, BOOL bIndices);

// The depth shader.
void drnDeclareDepthShader(CShader* psh);
void drnStartupDepthShader(CShader* psh);
void drnGetDepthShaderState(CShaderArgs* psa, CShaderState* pss);
// One draw: 1 when drawn, -1 when the draw casts no depth (translucent without alpha test, or
// masked through a UV channel that is not a texture-coordinate channel), also when its index
// channel is neither 16- nor 32-bit.
INDEX drnExecuteDepthShader(CShaderArgs* psa);

// "DepthRendering" (group "GFX", level 2): makes and starts the depth shader.
extern CService _svc_DepthRendering;
void drnStartDepthRendering();
void drnStopDepthRendering();

}  // namespace DrovaneEngine
