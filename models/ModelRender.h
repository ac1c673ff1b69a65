// Model rendering: a model instance drawn with every model attached to it, surface by surface
// through the shading state, skinned on the graphics card or on the CPU, morphed, faded and
// culled per mesh; the module operations that the model queries share; the bone gizmo, the
// skeleton overlay and model baking.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CModelInstance;

// Draws the instance and its attached models at a placement for a viewing distance; with
// bRenderShadow (and a shadow quality above 0) its shadow follows. Not re-entrant: a call made
// while one runs (from a material) is a guard breach and draws nothing.
void mdlRenderModel(CModelInstance* pmi, const Matrix34f& mPlacement, FLOAT fDistance, BOOL bRenderShadow);

// Draws one bone gizmo in the current model space: a double pyramid from the origin to the tip
// at (0, 0, -length), its waist a tenth of the length down and a tenth wide.
void mdlRenderBone(const Matrix34f& mPlacement, FLOAT fLength, COLOR col);
// Calls the bake operation of every shader modifier of the instance, in order.
void mdlBakeModel(CModelInstance* pmi, const Matrix34f& mPlacement);

// ---- Pass state (set by the drawing, the queries and the shadow pass; each restores it) ----
extern INDEX mdl_ctWeightsLimit;        // most bone weights per vertex in this pass
extern BOOL mdl_bUseHardwareSkinning;   // the shading state may skin on the graphics card
extern ULONG mdl_ulStreamMask;          // vertex streams that may be locked (MDL_STREAM_*)

enum ModelStreamFlags : ULONG {
  MDL_STREAM_INDICES = 0x01,
  MDL_STREAM_POSITIONS = 0x02,
  MDL_STREAM_NORMALS = 0x04,
  MDL_STREAM_WEIGHTS = 0x08,
  MDL_STREAM_BONEINDICES = 0x10,
  MDL_STREAM_TEXCOORDS = 0x20,
  MDL_STREAM_TANGENTS = 0x40,
};

// Saves the pass state on construction and restores it on destruction, also when an
// exception leaves the scope.
class CModelPassState {
 public:
  CModelPassState();
  ~CModelPassState();
  CModelPassState(const CModelPassState&) = delete;
  CModelPassState& operator=(const CModelPassState&) = delete;

 private:
  INDEX mps_ctWeightsLimit;
  BOOL mps_bUseHardwareSkinning;
  ULONG mps_ulStreamMask;
};

// ---- Module operations over the current precache ----
void RenderModelEntries();
void RenderModelEntry(INDEX iModel);
// Makes the surface current and locks the streams of the mask (ANDed with mdl_ulStreamMask).
void LockSurfaceStreams(INDEX iSurface, ULONG ulMask);
// Morphs and skins the current surface on the CPU where needed and wraps the results in
// temporary vertex buffers.
void DeformSurface();
void UnlockSurfaceStreams(ULONG ulMask);
// Binds the current surface's streams and executes its material.
void SetSurfaceChannels();
// Deletes the temporary buffers, empties the scratch arrays and clears the surface cursor.
void FinishSurface();
void PrepareBufferHandles(INDEX iLOD);
void ResetBufferHandles();
// The skeleton overlay of the current precache.
void RenderModelBones();

// The surface cursor's locked indices (one of the two is set) and current positions.
const ULONG* mdlGetSurfaceIndices32();
const UWORD* mdlGetSurfaceIndices16();
const Vector3f* mdlGetSurfacePositions();
INDEX mdlGetSurfaceVertexCount();

// CPU skinning of vertices, for callers that keep their own streams (and the benchmark): k
// weights per vertex (1..4), the link matrices of the surface (ctLinks of them), four weight and
// four index bytes a vertex. Positions are placed, normals and tangents turned (tangent w kept);
// any input may be null, its output is then not written.
void mdlSkinVertices(INDEX ctVertices, INDEX ctWeights, const Matrix34f* amLinks, INDEX ctLinks,
                     const UBYTE* pubWeights, const UBYTE* pubIndices, const Vector3f* pvPositions,
                     const Vector3f* pvNormals, const Vector4f* pvTangents, Vector3f* pvOutPositions,
                     Vector3f* pvOutNormals, Vector4f* pvOutTangents);
// The approximate inverse square root of the normalisation after morphing: 0x5F3759DF minus
// half the bit pattern, then one Newton step.
FLOAT mdlApproxInvSqrt(FLOAT fLengthSquared);

}  // namespace DrovaneEngine
