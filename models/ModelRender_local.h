// The surface cursor that model drawing and CPU skinning share.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "models/RenderMesh.h"

namespace DrovaneEngine {

struct ModelSurfaceCursor {
  INDEX msc_iSurface = -1;  // into the precache's surfaces; -1 for none
  INDEX msc_iModel = -1;
  INDEX msc_ctVertices = 0;
  INDEX msc_ctTriangles = 0;
  // Locked streams (null when not locked), with the buffer handle each was locked through.
  const ULONG* msc_pulIndices = nullptr;
  const UWORD* msc_puwIndices = nullptr;
  const Vector3f* msc_pvPositions = nullptr;
  const Vector3f* msc_pvNormals = nullptr;
  const Vector2f* msc_apvUVMaps[RMS_MAXMAPS] = {};
  const UBYTE* msc_pubWeights = nullptr;
  const UBYTE* msc_pubBoneIndices = nullptr;
  const Vector4f* msc_pvTangents = nullptr;
  SLONG msc_hIndices = 0, msc_hPositions = 0, msc_hNormals = 0, msc_hWeights = 0, msc_hBoneIndices = 0,
        msc_hTangents = 0;
  SLONG msc_ahUVMaps[RMS_MAXMAPS] = {};
  // The current streams: the locked ones, or the scratch arrays after morphing and skinning.
  const Vector3f* msc_pvCurPositions = nullptr;
  const Vector3f* msc_pvCurNormals = nullptr;
  const Vector4f* msc_pvCurTangents = nullptr;
  // Temporary vertex buffers over the scratch arrays; -1 for none.
  SLONG msc_hTempPositions = -1, msc_hTempNormals = -1, msc_hTempTangents = -1;
  INDEX msc_ctMaxBones = 0;  // the bone limit of the surface's shader
};
extern ModelSurfaceCursor _mdl_mscCursor;

// Morphing and skinning of the current surface (ModelSkinning.cpp).
void MorphSurface();
void SkinSurface();
// Empties the scratch arrays (memory kept).
void ResetSkinningScratch();

}  // namespace DrovaneEngine
