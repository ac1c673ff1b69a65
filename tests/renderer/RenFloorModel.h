// A floor model made in code for the light-bake tests and benchmark: a grid of quads with
// normals and a light-map UV map in one vertex buffer, uploaded to the back-end that runs.
#pragma once

#include <cstring>
#include <vector>

#include "Core/Ident.h"
#include "Core/Math.h"
#include "graphics/VertexBuffer.h"
#include "models/Mesh.h"
#include "models/RenderMesh.h"

namespace lbtest {

using namespace DrovaneEngine;

// A floor in the model's x-z plane over -half..half, facing +y, cut into cells x cells quads;
// vertex (x, z) has the UV ((x + half) / 2half, (z + half) / 2half) in the named map. Without
// normals the surface has no normal stream.
inline Ptr<CMesh> NewFloorMesh(FLOAT fHalf, INDEX ctCells, const char* strUVMap, BOOL bNormals = TRUE) {
  const INDEX ctSide = ctCells + 1, ctVertices = ctSide * ctSide;
  std::vector<Vector3f> avPositions, avNormals;
  std::vector<Vector2f> avUVs;
  for (INDEX j = 0; j < ctSide; j++) {
    for (INDEX i = 0; i < ctSide; i++) {
      const FLOAT u = FLOAT(i) / FLOAT(ctCells), v = FLOAT(j) / FLOAT(ctCells);
      avPositions.push_back(Vector3f{-fHalf + 2.0f * fHalf * u, 0.0f, -fHalf + 2.0f * fHalf * v});
      avNormals.push_back(Vector3f{0.0f, 1.0f, 0.0f});
      avUVs.push_back(Vector2f{u, v});
    }
  }
  std::vector<UWORD> auwIndices;
  for (INDEX j = 0; j < ctCells; j++) {
    for (INDEX i = 0; i < ctCells; i++) {
      const UWORD a = UWORD(j * ctSide + i), b = UWORD(a + 1), c = UWORD(a + ctSide), d = UWORD(c + 1);
      auwIndices.insert(auwIndices.end(), {a, c, b, b, c, d});
    }
  }
  Ptr<CMesh> pmsh = mshCreateMesh();
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  prm->rm_fCullDistance = 3e38f;
  mdlCreateMeshLODs(prm, 1);
  CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, 0);
  prml->rml_fMaxDistance = 3e38f;
  prml->rml_boxBoundingBox = Box3f{-fHalf, 0.0f, -fHalf, fHalf, 0.0f, fHalf};
  CRenderMeshSection* prmsec = mdlCreateSection(prml);
  mdlCreateSurfaces(prmsec, 1);
  CRenderMeshSurface* prms = mdlGetSurface(prmsec, 0);
  prms->rms_ctVertices = ctVertices;
  prms->rms_ctTriangles = INDEX(auwIndices.size() / 3);
  prms->rms_ctUVMaps = 1;
  const ULONG ulNormals = ULONG(ctVertices) * 12, ulUVs = ULONG(ctVertices) * 24;
  const INDEX iVB = mdlCreateVertexBuffer(prm, SLONG(ctVertices) * 32);
  const INDEX iIB = mdlCreateIndexBuffer(prm, SLONG(auwIndices.size() * 2), GFX_INDEX16);
  mdlSetSurfaceElementPath(prms, RMPT_INDICES, mdlCreateElementPath(RMET_UWORD, UBYTE(iIB), 0), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), 0), -1,
                           _st_idInvalid);
  if (bNormals) {
    mdlSetSurfaceElementPath(prms, RMPT_NORMALS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), ulNormals), -1,
                             _st_idInvalid);
  }
  mdlSetSurfaceElementPath(prms, RMPT_UVMAP, mdlCreateElementPath(RMET_FLOAT2, UBYTE(iVB), ulUVs), 0,
                           strConvertStringToID(strUVMap));
  UBYTE* pubVertices = static_cast<UBYTE*>(mdlGetVertexBuffer(prm, iVB)->GetContent());
  std::memcpy(pubVertices, avPositions.data(), avPositions.size() * 12);
  std::memcpy(pubVertices + ulNormals, avNormals.data(), avNormals.size() * 12);
  std::memcpy(pubVertices + ulUVs, avUVs.data(), avUVs.size() * 8);
  std::memcpy(mdlGetIndexBuffer(prm, iIB)->GetContent(), auwIndices.data(), auwIndices.size() * 2);
  mdlGetVertexBuffer(prm, iVB)->Upload(0, 0);
  mdlGetIndexBuffer(prm, iIB)->Upload(0, 0);
  return pmsh;
}

}  // namespace lbtest
