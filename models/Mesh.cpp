// Meshes: the parts' life cycle, the editing-kit forwarding, the read, copy and write hooks,
// finalising for a platform, the statistics row, the default cube and the service.
#include "models/Mesh.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "materials/Material.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Carries a mesh resource through its life: creating its render, collision and edit parts,
// reading, copying, writing, finalising for a platform and deleting. Edit meshes are made and
// deleted by a kit that the host assigns once for all meshes, and the functions here forward to
// it. Reading converts and validates the render mesh first, because a collision mesh may borrow
// its buffers. Finalize drops the LODs of other platforms and then the buffers that no kept
// surface uses. The service offers a built-in cube as the default mesh while it runs.
INDEX msh_iEnableCollisionMeshOnAllModels = -1;

namespace {

IMeshEditingKit* _pkitMesh = nullptr;  // not owned; null until the host assigns one

void ResetMeshes() {
  _pkitMesh = nullptr;
  msh_iEnableCollisionMeshOnAllModels = -1;
}
CResetHook _rhMeshes(&ResetMeshes);

}  // namespace

// ---- Parts and the kit ----

CMesh::~CMesh() {
  // The test spares a mesh without an edit mesh the guard breach that mshDeleteEditMesh would log.
  // The edit mesh goes first, while the mesh the kit attached it to still has its other parts.
  if (msh_pemEdit != nullptr) mshDeleteEditMesh(*this);
  msh_pemEdit = nullptr;
  mdlDeleteRenderMesh(msh_prmRender);
  msh_prmRender = nullptr;
  mdlDeleteCollisionMesh(msh_pcmCollision);
  msh_pcmCollision = nullptr;
}

CMesh* mshCreateMesh() { return static_cast<CMesh*>(mdNew(CMesh::md_pdtDataType).mp_pObject); }

// The pointer is overwritten, not released, so the mesh must have no render mesh when this is
// called; mshDeleteRenderMesh brings it to that state.
CRenderMesh* mshCreateRenderMesh(CMesh& msh) {
  msh.msh_prmRender = mdlCreateRenderMesh();
  return msh.msh_prmRender;
}

CRenderMesh* mshGetRenderMesh(CMesh& msh) { return msh.msh_prmRender; }

void mshDeleteRenderMesh(CMesh& msh) {
  mdlDeleteRenderMesh(msh.msh_prmRender);
  msh.msh_prmRender = nullptr;
}

CCollisionMesh* mshCreateCollisionMesh(CMesh& msh) {
  msh.msh_pcmCollision = mdlCreateCollisionMesh();
  return msh.msh_pcmCollision;
}

CCollisionMesh* mshGetCollisionMesh(CMesh& msh) { return msh.msh_pcmCollision; }

void mshDeleteCollisionMesh(CMesh& msh) {
  mdlDeleteCollisionMesh(msh.msh_pcmCollision);
  msh.msh_pcmCollision = nullptr;
}

CEditMesh* mshCreateEditMesh(CMesh& msh) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  msh.msh_pemEdit = _pkitMesh->CreateEditMesh(msh);
  // Attaching needs the edit mesh to exist already. mdPostRead and mdPostCopy repeat only this
  // step, for an edit mesh that is already there after a read or a copy.
  _pkitMesh->AttachMesh(msh.msh_pemEdit, msh);
  return msh.msh_pemEdit;
}

CEditMesh* mshGetEditMesh(CMesh& msh) { return msh.msh_pemEdit; }

void mshDeleteEditMesh(CMesh& msh) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (msh.msh_pemEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pkitMesh->DeleteEditMesh(msh.msh_pemEdit);
  msh.msh_pemEdit = nullptr;
}

void mshEnableEditMode(CMesh& msh) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Enabling creates a missing edit mesh, whereas mshDisableEditMode treats one as a breach. The
  // kit was tested above, so the creation cannot stop at its own kit check.
  if (msh.msh_pemEdit == nullptr) mshCreateEditMesh(msh);
  _pkitMesh->EnableEditMode(msh.msh_pemEdit);
}

void mshDisableEditMode(CMesh& msh) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (msh.msh_pemEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pkitMesh->DisableEditMode(msh.msh_pemEdit);
}

CString mshGetSourceFileName(CMesh* pmsh) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return CString();
  }
  if (pmsh == nullptr) {
    corLogGuardBreach();
    return CString();
  }
  // Having no edit mesh is an ordinary state, so it gives an empty name without a logged breach.
  if (pmsh->msh_pemEdit == nullptr) return CString();
  return _pkitMesh->GetSourceFileName(pmsh->msh_pemEdit);
}

void mshAssignEditingKit(IMeshEditingKit* pkit) { _pkitMesh = pkit; }

BOOL CMesh::IsOpenForEdit() {
  // A missing kit or edit mesh simply means not open, and no breach is logged. The two null tests
  // must stay ahead of the call through the kit.
  return msh_pemEdit != nullptr && _pkitMesh != nullptr && _pkitMesh->IsOpenForEdit(msh_pemEdit) != 0;
}

void CMesh::RenderEditMesh(FLOAT f) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (msh_pemEdit == nullptr) {
    corLogGuardBreach();
    return;
  }
  _pkitMesh->RenderEditMesh(msh_pemEdit, f);
}

BOOL CMesh::EditMeshCheckRay(const Ray3f& ray) {
  if (_pkitMesh == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  if (msh_pemEdit == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  return _pkitMesh->EditMeshCheckRay(msh_pemEdit, ray);
}

BOOL mshIsCollisionLinkedToRenderMesh(CCollisionMesh* pcm) { return pcm->cm_bUseRenderingGeometry; }

namespace {

// Adds up fn over every surface of every section of one LOD, which must not be null; a LOD without
// surfaces gives 0. A function returning 1 counts the surfaces: sections of 3 and 2 give 5.
template <class F>
INDEX SumOverLOD(CRenderMeshLOD* prml, F fn) {
  INDEX ct = 0;
  for (INDEX iSec = 0; iSec < prml->rml_armsecSections.Count(); iSec++) {
    CRenderMeshSection& sec = prml->rml_armsecSections[iSec];
    for (INDEX i = 0; i < sec.rmsec_amsrfSurfaces.Count(); i++) ct += fn(sec.rmsec_amsrfSurfaces[i]);
  }
  return ct;
}

}  // namespace

INDEX mshCountVertices(CRenderMesh* prm, FLOAT fDistance) {
  if (prm == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  CRenderMeshLOD* prml = mdlFindRenderMeshLOD(prm, fDistance);
  if (prml == nullptr) return 0;
  return SumOverLOD(prml, [](CRenderMeshSurface& rms) { return rms.rms_ctVertices; });
}

INDEX mshCountTriangles(CRenderMesh* prm, FLOAT fDistance) {
  if (prm == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  CRenderMeshLOD* prml = mdlFindRenderMeshLOD(prm, fDistance);
  if (prml == nullptr) return 0;
  return SumOverLOD(prml, [](CRenderMeshSurface& rms) { return rms.rms_ctTriangles; });
}

// ---- Hooks ----

void CMesh::mdPostRead() {
  if (_pkitMesh != nullptr && msh_pemEdit != nullptr) _pkitMesh->AttachMesh(msh_pemEdit, *this);
  CString strFile = mdGetReadingStreamFN();
  if (strFile == "") strFile = GetFileName();
  // Outside input is checked once here, so that drawing and queries need no checks.
  if (msh_prmRender != nullptr) {
    // The owner's hook runs before the render mesh's, so an older render mesh is converted
    // here first, for the check to see its buffers.
    const SLONG slVersion = mdGetReadVersion(CMetaPointer(CRenderMesh::md_pdtDataType, msh_prmRender),
                                             CRenderMesh::md_pdtDataType);
    if (slVersion >= 0) rmConvertOldBuffers(msh_prmRender, slVersion);
    rmValidateRenderMesh(msh_prmRender, strFile.c_str());
  }
  CCollisionMesh* pcm = msh_pcmCollision;
  if (pcm == nullptr) return;
  // Older borrowing collision meshes lack the normals offset: the first surface of the LOD for
  // distance 0 describes where the normals lie.
  if (pcm->cm_ulNormalsOffset == 0xFFFFFFFFu && pcm->cm_bUseRenderingGeometry && pcm->cm_ubVtxBufferIndex != 255 &&
      pcm->cm_ulPositionsOffset != 0xFFFFFFFFu && pcm->cm_ctVertices > 0 && msh_prmRender != nullptr) {
    // Only a borrowing mesh with vertices, a buffer index and a positions offset gets here. If the
    // LOD, its first section or its first surface is missing, the offset stays 0xFFFFFFFF and goes
    // into ValidateAfterRead as it is.
    CRenderMeshLOD* prml = mdlFindRenderMeshLOD(msh_prmRender, 0.0f);
    if (prml != nullptr && prml->rml_armsecSections.Count() > 0 &&
        prml->rml_armsecSections[0].rmsec_amsrfSurfaces.Count() > 0) {
      pcm->cm_ulNormalsOffset = prml->rml_armsecSections[0].rmsec_amsrfSurfaces[0].rms_rmepNormals.rmep_ulOffset;
    }
  }
  // This comes last: it is given the render mesh, whose old buffers have been converted by now,
  // and it sees the normals offset filled in above.
  pcm->ValidateAfterRead(msh_prmRender, strFile.c_str());
}

void CMesh::mdPostCopy() {
  if (_pkitMesh != nullptr && msh_pemEdit != nullptr) _pkitMesh->AttachMesh(msh_pemEdit, *this);
}

void CMesh::mdPreWrite() {
  if (msh_pcmCollision == nullptr) return;
  // A zero result from CheckForErrors is what triggers the warning. The hook only reports; it does
  // not stop the write.
  if (!msh_pcmCollision->CheckForErrors(msh_prmRender)) {
    conWarningF("A collision mesh for resource %1:%2 has errors!\n", GetStorageFileName(), GetResourceID());
  }
}

// ---- Finalising ----

void CMesh::Finalize(EPlatform ePlatform, const char* strFileName) {
  CResource::Finalize(ePlatform, strFileName);
  CRenderMesh* prm = msh_prmRender;
  if (prm == nullptr) return;
  CStaticArray<BOOL> abVBUsed, abIBUsed;
  abVBUsed.New(prm->rm_avbVertexBuffers.Count());
  abIBUsed.New(prm->rm_avbIndexBuffers.Count());
  for (INDEX i = 0; i < abVBUsed.Count(); i++) abVBUsed[i] = FALSE;
  for (INDEX i = 0; i < abIBUsed.Count(); i++) abIBUsed[i] = FALSE;
  auto Mark = [](CStaticArray<BOOL>& ab, const CRenderMeshElementPath& rmep) {
    // An unset path or an index past the array marks nothing: with 3 buffers, index 3 is ignored
    // instead of writing outside the flags.
    if (rmep.IsSet() && rmep.rmep_ubIndex < ab.Count()) ab[rmep.rmep_ubIndex] = TRUE;
  };
  BOOL bAnyRemoved = FALSE;
  for (INDEX iLOD = 0; iLOD < prm->rm_aMeshLODs.Count(); iLOD++) {
    CRenderMeshLOD& rml = prm->rm_aMeshLODs[iLOD];
    // Platforms are bit masks: a LOD with mask 3 is kept for platform 2 (3 & 2 = 2) and left out
    // for platform 4 (3 & 4 = 0). A LOD left out marks no buffers.
    if ((ULONG(rml.rml_plaPlatform) & ULONG(ePlatform)) == 0) {
      bAnyRemoved = TRUE;
      continue;
    }
    for (INDEX iSec = 0; iSec < rml.rml_armsecSections.Count(); iSec++) {
      CRenderMeshSection& sec = rml.rml_armsecSections[iSec];
      for (INDEX i = 0; i < sec.rmsec_amsrfSurfaces.Count(); i++) {
        const CRenderMeshSurface& rms = sec.rmsec_amsrfSurfaces[i];
        Mark(abIBUsed, rms.rms_rmepIndices);
        for (const CRenderMeshElementPath* prmep :
             {&rms.rms_rmepPositions, &rms.rms_rmepNormals, &rms.rms_rmepTangents, &rms.rms_rmepBoneWeights,
              &rms.rms_rmepBoneIndices}) {
          // Each kind of path a surface holds must be marked here or in the lines around, or its
          // buffer is released below while a kept surface still uses it.
          Mark(abVBUsed, *prmep);
        }
        // The second bound stops the walk at RMS_MAXMAPS entries even when the surface's count is
        // higher.
        for (INDEX j = 0; j < rms.rms_ctUVMaps && j < RMS_MAXMAPS; j++) Mark(abVBUsed, rms.rms_armepUVMaps[j]);
        for (INDEX j = 0; j < rms.rms_ctColorMaps && j < RMS_MAXMAPS; j++) Mark(abVBUsed, rms.rms_armepColorMaps[j]);
      }
    }
  }
  // Decided before any LOD or buffer is touched, so a refused mesh keeps them all. The refusal
  // needs both a linked collision mesh and a LOD to remove; otherwise the function goes on.
  if (msh_pcmCollision != nullptr && mshIsCollisionLinkedToRenderMesh(msh_pcmCollision) && bAnyRemoved) {
    conWarningF(
        "Can't finalize '%1' mesh for '%2' platform because it's rendering LODs are used by collision system.\n",
        strFileName, corContentPlatformToName(ePlatform));
    return;
  }
  if (bAnyRemoved) {
    // The kept LODs move down in order into an array of their number.
    INDEX ctKept = 0;
    for (INDEX i = 0; i < prm->rm_aMeshLODs.Count(); i++) {
      if ((ULONG(prm->rm_aMeshLODs[i].rml_plaPlatform) & ULONG(ePlatform)) != 0) ctKept++;
    }
    CStaticArray<CRenderMeshLOD> armlKept;
    armlKept.New(ctKept);
    for (INDEX i = 0, k = 0; i < prm->rm_aMeshLODs.Count(); i++) {
      if ((ULONG(prm->rm_aMeshLODs[i].rml_plaPlatform) & ULONG(ePlatform)) != 0) {
        // The test is the same as in the count, so k ends at ctKept. With LODs 0, 1, 2 and the
        // middle one dropped, 0 and 2 land in slots 0 and 1.
        armlKept[k++] = std::move(prm->rm_aMeshLODs[i]);
      }
    }
    prm->rm_aMeshLODs = std::move(armlKept);
  }
  // The arrays keep their length, so the buffer indices of the kept paths stay valid.
  for (INDEX i = 0; i < abVBUsed.Count(); i++) {
    if (!abVBUsed[i]) prm->rm_avbVertexBuffers[i].vbh_vb = nullptr;
  }
  for (INDEX i = 0; i < abIBUsed.Count(); i++) {
    if (!abIBUsed[i]) prm->rm_avbIndexBuffers[i].vbh_vb = nullptr;
  }
}

// ---- Statistics ----

CStockDumpInfo CMesh::GetSimpleInfoCSV() {
  CStockDumpInfo sdi;
  CRenderMesh* prm = msh_prmRender;
  if (prm == nullptr) return sdi;
  FLOAT fKB = 0.0f;
  try {
    // The size calculation can throw; the row is then still produced, with 0 KB.
    fKB = FLOAT(mdGetResourceSize_t(this)) / 1024.0f;
  } catch (const CException&) {
    fKB = 0.0f;
  }
  CString strSurfaces, strVertices, strTriangles, strShaders, strWeights, strTangents, strUVMaps, strColorMaps;
  for (INDEX iLOD = 0; iLOD < prm->rm_aMeshLODs.Count(); iLOD++) {
    CRenderMeshLOD* prml = &prm->rm_aMeshLODs[iLOD];
    // Each LOD appends one piece to each column: 24 vertices in LOD 0 and 12 in LOD 1 give
    // [0:24][1:12].
    auto Piece = [iLOD](INDEX ct) { return strPrintF("[%1:%2]", iLOD, ct); };
    strSurfaces += Piece(SumOverLOD(prml, [](CRenderMeshSurface&) { return INDEX(1); }));
    strVertices += Piece(SumOverLOD(prml, [](CRenderMeshSurface& rms) { return rms.rms_ctVertices; }));
    strTriangles += Piece(SumOverLOD(prml, [](CRenderMeshSurface& rms) { return rms.rms_ctTriangles; }));
    strShaders += Piece(SumOverLOD(prml, [](CRenderMeshSurface& rms) {
      CShaderPreset* psp = rms.rms_pspShaderPreset.Get();
      return psp != nullptr ? psp->sc_ascShaderConfigs.Count() : INDEX(0);
    }));
    strWeights += Piece(SumOverLOD(prml, [](CRenderMeshSurface& rms) { return mdlGetSurfaceWeightsCount(&rms); }));
    strTangents += Piece(SumOverLOD(prml, [](CRenderMeshSurface& rms) { return mdlGetSurfaceTangentsCount(&rms); }));
    CStaticStackArray<IDENT> aidUV, aidColor;
    rmGetUVMaps(prml, aidUV);
    rmGetColorMaps(prml, aidColor);
    strUVMaps += Piece(aidUV.Count());
    strColorMaps += Piece(aidColor.Count());
  }
  sdi.sdi_strHeader =
      strPrintF("%1,%2,%3,%4,%5,%6,%7,%8,", strArg("Size [KB]", "9"), strArg("Attachments", "12"),
                strArg("Meshes", "7"), strArg("LODs", "7"), strArg("Surfaces [LOD:n]", "41"),
                strArg("Vertices [LOD:n]", "42"), strArg("Triangles [LOD:n]", "43"),
                strArg("Shaders [LOD:n]", "41")) +
      strPrintF("%1,%2,%3,%4,%5,%6,%7,%8", strArg("Weights [LOD:n]", "41"), strArg("Tangents [LOD:n]", "42"),
                strArg("UVMaps [LOD:n]", "40"), strArg("ColorMaps [LOD:n]", "43"), strArg("Skeleton LODs", "14"),
                strArg("Skeleton Bones [LOD:(MaxDist)-NBones]", "62"), strArg("AnimSets", "9"),
                strArg("Animations Size", "16"));
  // Values and widths follow the header column by column, so a change to one needs the same change
  // in the other. A lone mesh has no attachments, skeleton or animations, so those columns get 0
  // or an empty text.
  sdi.sdi_strRow =
      strPrintF("%1,%2,%3,%4,%5,%6,%7,%8,", strArg(fKB, "9.2f"), strArg(0, "12"), strArg(1, "7"),
                strArg(prm->rm_aMeshLODs.Count(), "7"), strArg(strSurfaces, "41"), strArg(strVertices, "42"),
                strArg(strTriangles, "43"), strArg(strShaders, "41")) +
      strPrintF("%1,%2,%3,%4,%5,%6,%7,%8", strArg(strWeights, "41"), strArg(strTangents, "42"),
                strArg(strUVMaps, "40"), strArg(strColorMaps, "43"), strArg(0, "14"), strArg("", "62"),
                strArg(0, "9"), strArg(0.0f, "16.2f"));
  sdi.sdi_strDumpFile = "ModelRelated.csv";
  return sdi;
}

// ---- The default mesh ----

namespace {

// No normal is stored here: mshCreateDefaultMesh takes it from _avCubeNormals by face. The cube
// needs 24 vertices, not 8, because each corner belongs to three faces with different normals.
struct CCubeVertex {
  FLOAT x, y, z, u, v;
};

// Six faces of four vertices: positions with their UVs; the normals follow the face.
const CCubeVertex _acvCube[24] = {
    {-0.5f, 0.5f, 0.5f, 1, 0},   {-0.5f, 0.5f, -0.5f, 0, 0},  {-0.5f, -0.5f, 0.5f, 1, 1},  {-0.5f, -0.5f, -0.5f, 0, 1},
    {-0.5f, -0.5f, -0.5f, 1, 0}, {-0.5f, -0.5f, 0.5f, 1, 1},  {0.5f, -0.5f, -0.5f, 0, 0},  {0.5f, -0.5f, 0.5f, 0, 1},
    {-0.5f, -0.5f, -0.5f, 1, 1}, {-0.5f, 0.5f, -0.5f, 1, 0},  {0.5f, 0.5f, -0.5f, 0, 0},   {0.5f, -0.5f, -0.5f, 0, 1},
    {0.5f, 0.5f, 0.5f, 1, 1},    {0.5f, 0.5f, -0.5f, 1, 0},   {-0.5f, 0.5f, 0.5f, 0, 1},   {-0.5f, 0.5f, -0.5f, 0, 0},
    {0.5f, -0.5f, 0.5f, 1, 1},   {0.5f, 0.5f, 0.5f, 1, 0},    {-0.5f, -0.5f, 0.5f, 0, 1},  {-0.5f, 0.5f, 0.5f, 0, 0},
    {0.5f, -0.5f, 0.5f, 0, 1},   {0.5f, -0.5f, -0.5f, 1, 1},  {0.5f, 0.5f, -0.5f, 1, 0},   {0.5f, 0.5f, 0.5f, 0, 0},
};
// The order is that of the faces in _acvCube, four vertices to an entry: vertex 13 uses entry 13 /
// 4 = 3, the face at y = 0.5.
const Vector3f _avCubeNormals[6] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
// Six indices per face, drawn from that face's four vertices. In each triangle a, b, c the cross
// product (b - a) x (c - a) points along the face's normal; swapping two indices would turn the
// triangle round.
const UWORD _auwCubeIndices[36] = {2,  0,  1,  2,  1,  3,  5,  4,  6,  5,  6,  7,  8,  9,  10, 8,  10, 11,
                                   14, 12, 13, 14, 13, 15, 18, 16, 17, 18, 17, 19, 20, 21, 22, 20, 22, 23};

}  // namespace

CResource* mshCreateDefaultMesh(IDENT) {
  CMesh* pmsh = mshCreateMesh();
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  prm->rm_fCullDistance = 3.0e38f;
  mdlCreateMeshLODs(prm, 1);
  CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, 0);
  prml->rml_boxBoundingBox = Box3f{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
  CRenderMeshSection* prmsec = mdlCreateSection(prml);
  mdlCreateSurfaces(prmsec, 1);
  CRenderMeshSurface* prms = mdlGetSurface(prmsec, 0);
  // A creator hands out a new object or a shared one; holding it by Ptr frees a new one that
  // is not kept.
  Ptr<CResource> presMaterial = rscCreateDefaultResource("CShaderPreset");
  // The creator is found by name and could return another class, so the type is tested before the
  // cast; without a match no material is set.
  if (presMaterial.Get() != nullptr && mdIsDerivedFrom(presMaterial->mdGetDataType(), CShaderPreset::md_pdtDataType)) {
    mdlSetSurfaceMaterial(prms, static_cast<CShaderPreset*>(presMaterial.Get()), nullptr);
  }
  prms->rms_ctTriangles = 12;
  prms->rms_ctVertices = 24;
  prms->rms_ctUVMaps = 1;
  const INDEX iIB = mdlCreateIndexBuffer(prm, 72, GFX_INDEX16);
  // 24 vertices of 32 bytes make 768: positions take bytes 0 to 287, normals 288 to 575 and UVs
  // 576 to 767, which gives the offsets of the paths below.
  const INDEX iVB = mdlCreateVertexBuffer(prm, 768);
  mdlSetSurfaceElementPath(prms, RMPT_INDICES, mdlCreateElementPath(RMET_UWORD, UBYTE(iIB), 0), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), 0), -1,
                           _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_NORMALS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), 288), -1,
                           _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_UVMAP, mdlCreateElementPath(RMET_FLOAT2, UBYTE(iVB), 576), 0,
                           strConvertStringToID("Default"));
  FLOAT afVertices[192];
  for (INDEX i = 0; i < 24; i++) {
    const CCubeVertex& cv = _acvCube[i];
    const Vector3f& vN = _avCubeNormals[i / 4];
    afVertices[i * 3 + 0] = cv.x;
    afVertices[i * 3 + 1] = cv.y;
    afVertices[i * 3 + 2] = cv.z;
    // Float 72 is byte 288 and float 144 is byte 576, matching the paths' offsets. Vertex 1 has
    // its position in floats 3 to 5, its normal in 75 to 77 and its UV in 146 and 147.
    afVertices[72 + i * 3 + 0] = vN.x;
    afVertices[72 + i * 3 + 1] = vN.y;
    afVertices[72 + i * 3 + 2] = vN.z;
    afVertices[144 + i * 2 + 0] = cv.u;
    afVertices[144 + i * 2 + 1] = cv.v;
  }
  CVertexBuffer* pvb = mdlGetVertexBuffer(prm, iVB);
  CVertexBuffer* pib = mdlGetIndexBuffer(prm, iIB);
  std::memcpy(pvb->GetContent(), afVertices, sizeof(afVertices));
  std::memcpy(pib->GetContent(), _auwCubeIndices, sizeof(_auwCubeIndices));
  // Both uploads are scheduled only after the copies, when the buffers hold their full 72 and 768
  // bytes.
  pib->ScheduleForUpload();
  pvb->ScheduleForUpload();
  return pmsh;
}

// ---- The service ----

namespace {

void StartMeshService() {
  rscRegisterBrowseInfo("CMesh", "Meshes", "*.bmf", "CMesh", "Mesh");
  rscRegisterDefaultResourceCreator("CMesh", &mshCreateDefaultMesh);
}

// Undoes both registrations of StartMeshService, repeating its browse texts exactly; a change
// there belongs here too.
void StopMeshService() {
  rscUnregisterBrowseInfo("CMesh", "Meshes", "*.bmf", "CMesh", "Mesh");
  rscUnregisterDefaultResourceCreator("CMesh");
}

}  // namespace

CService _svc_Mesh("Mesh", "Application", 11, &StartMeshService, &StopMeshService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareMesh() {
  if (mdIsDeclared(CMesh::md_pdtDataType)) return;
  // The mesh's members name the render and collision meshes' classes.
  mdDeclareCollisionMesh();
  mdDeclareRenderMesh();
  // Declared before CMesh, whose msh_pemEdit names it, and abstract because the kit supplies the
  // actual object.
  MD_BEGIN_CLASS(CEditMesh, "CEditMesh", 1, "CObject", DTF_ABSTRACT);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CMesh, "CMesh", 2, "CResource", 0);
  MD_MEMBER(msh_prmRender, "CRenderMesh*", "", "1", SMF_OWNED);
  MD_MEMBER(msh_pcmCollision, "CCollisionMesh*", "", "2", SMF_OWNED);
  MD_MEMBER(msh_pemEdit, "CEditMesh*", "", "3", SMF_OWNED | SMF_EDIT);
  MD_HOOK(MD_POSTREAD, &CMesh::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CMesh::mdPostCopy);
  MD_HOOK(MD_PREWRITE, &CMesh::mdPreWrite);
  MD_END_CLASS();
  // The class check above does not cover the setting or the service, so each is looked up by name
  // to avoid registering it twice.
  if (mdFindDataByName("msh_iEnableCollisionMeshOnAllModels") == nullptr) {
    MD_SETTING(msh_iEnableCollisionMeshOnAllModels, "INDEX", DIF_CONSOLE, "");
  }
  if (mdFindDataByName("_svc_Mesh") == nullptr) MD_SERVICE(_svc_Mesh);
}

}  // namespace DrovaneEngine
