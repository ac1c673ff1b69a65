// Render meshes: construction for the mesh builder, the queries of the model code, master
// surfaces, the conversion of buffers stored below version 6 and the check made after a read.
#include "models/RenderMesh.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Loader.h"
#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "graphics/GfxSlots.h"
#include "materials/Material.h"
#include "materials/ShaderArgs.h"
#include "models/ModelsDeclarationUnits.h"
#include "startup/Engine.h"

namespace DrovaneEngine {

// Builds, owns, queries and checks meshes made of LODs, sections and surfaces, whose surfaces find
// their vertex and index data through element paths: a type, a buffer index and a byte offset. A
// builder creates LODs, then sections, surfaces and buffers, and sets the paths. After a read, the
// meta-data hooks turn old embedded buffers into held ones and resolve master surfaces from their
// stored indices; rmValidateRenderMesh then walks the surfaces and marks those whose data would
// reach outside buffers or arrays. Modifier lists are owned by raw pointer and freed through
// DeleteModifierList.
const UBYTE _aubRenderMeshElementSize[RMET_COUNT] = {4, 4, 8, 4, 8, 12, 16, 2, 4};
// Indexed by element type like the size table above, so a new type needs an entry in both;
// CheckPath multiplies by that size to find where a stream ends.
const GfxUsageType _aeRenderMeshElementUsage[RMET_COUNT] = {
    GfxUsageType(130), GfxUsageType(131), GfxUsageType(132), GfxUsageType(133), GfxUsageType(134),
    GfxUsageType(135), GfxUsageType(136), GfxUsageType(137), GfxUsageType(138)};

namespace {

// Starting value of the search in mdlFindRenderMeshLOD, just under the largest FLOAT; a LOD whose
// maximum lies above it is not chosen.
constexpr FLOAT RM_NOLIMIT = 3.0e38f;

// Owned lists come from the meta-data (a read) or from Clone; both delete through the type.
void DeleteModifierList(CShaderModifierList*& psml) {
  // The pointer comes in by reference and is cleared, so the owner's field does not keep a deleted
  // address and a second call does nothing.
  if (psml != nullptr) mdDelete(CMetaPointer(CShaderModifierList::md_pdtDataType, psml));
  psml = nullptr;
}

}  // namespace

// ---- Construction and destruction ----

CRenderMeshSurface::CRenderMeshSurface() { rms_aidWeightMaps.SetAllocationStep(16); }

// The modifier list is the surface's one owned raw pointer. rms_prmsMasterSurface points at a
// sibling in the section's array and must not be deleted.
CRenderMeshSurface::~CRenderMeshSurface() { DeleteModifierList(rms_psmlModifiers); }

// Delegates to the default constructor first, because the assignment swaps and the source receives
// whatever this object held; it is left as a default surface.
CRenderMeshSurface::CRenderMeshSurface(CRenderMeshSurface&& rms) noexcept : CRenderMeshSurface() {
  *this = std::move(rms);
}

// Swapping keeps one owner for each modifier list: the old contents go to rms and are freed with
// it. A field added to the class has to be added here too, or it stays behind in a move.
CRenderMeshSurface& CRenderMeshSurface::operator=(CRenderMeshSurface&& rms) noexcept {
  using std::swap;
  swap(rms_idName, rms.rms_idName);
  swap(rms_ulFlags, rms.rms_ulFlags);
  swap(rms_ctTriangles, rms.rms_ctTriangles);
  swap(rms_ctVertices, rms.rms_ctVertices);
  swap(rms_ctUVMaps, rms.rms_ctUVMaps);
  swap(rms_ctColorMaps, rms.rms_ctColorMaps);
  swap(rms_rmepIndices, rms.rms_rmepIndices);
  swap(rms_rmepPositions, rms.rms_rmepPositions);
  swap(rms_rmepNormals, rms.rms_rmepNormals);
  swap(rms_rmepTangents, rms.rms_rmepTangents);
  swap(rms_rmepBoneWeights, rms.rms_rmepBoneWeights);
  swap(rms_rmepBoneIndices, rms.rms_rmepBoneIndices);
  swap(rms_aidUVMapIDs, rms.rms_aidUVMapIDs);
  swap(rms_aidColorMapIDs, rms.rms_aidColorMapIDs);
  swap(rms_armepUVMaps, rms.rms_armepUVMaps);
  swap(rms_armepColorMaps, rms.rms_armepColorMaps);
  swap(rms_aidWeightMaps, rms.rms_aidWeightMaps);
  swap(rms_asmmMorphs, rms.rms_asmmMorphs);
  swap(rms_iMasterSurface, rms.rms_iMasterSurface);
  // Swapped as a plain address. When surfaces move to other storage, mdlUpdateMasterSurface has to
  // run again to point into the new array.
  swap(rms_prmsMasterSurface, rms.rms_prmsMasterSurface);
  swap(rms_pspShaderPreset, rms.rms_pspShaderPreset);
  swap(rms_psmlModifiers, rms.rms_psmlModifiers);
  swap(rms_bRejected, rms.rms_bRejected);
  return *this;
}

CRenderMeshLOD::~CRenderMeshLOD() { DeleteModifierList(rml_psmlModifiers); }

CRenderMeshLOD::CRenderMeshLOD(CRenderMeshLOD&& rml) noexcept { *this = std::move(rml); }

CRenderMeshLOD& CRenderMeshLOD::operator=(CRenderMeshLOD&& rml) noexcept {
  using std::swap;
  swap(rml_ulFlags, rml.rml_ulFlags);
  swap(rml_idName, rml.rml_idName);
  swap(rml_fMaxDistance, rml.rml_fMaxDistance);
  swap(rml_plaPlatform, rml.rml_plaPlatform);
  swap(rml_boxBoundingBox, rml.rml_boxBoundingBox);
  swap(rml_psmlModifiers, rml.rml_psmlModifiers);
  swap(rml_armsecSections, rml.rml_armsecSections);
  return *this;
}

CRenderMesh::~CRenderMesh() {
  DeleteModifierList(rm_psmlModifiers);
  rm_aMeshLODs.Clear();
  rm_avbVertexBuffers.Clear();
  rm_avbIndexBuffers.Clear();
  rm_aIB_OLD.Clear();
  rm_aVB_OLD.Clear();
}

// Allocated with its data type, as a read allocates the mesh's owned render mesh, so both are
// deleted the same way.
CRenderMesh* mdlCreateRenderMesh() {
  return static_cast<CRenderMesh*>(mdNew(CRenderMesh::md_pdtDataType).mp_pObject);
}

void mdlDeleteRenderMesh(CRenderMesh* prm) {
  if (prm != nullptr) mdDelete(CMetaPointer(CRenderMesh::md_pdtDataType, prm));
}

void mdlCreateMeshLODs(CRenderMesh* prm, INDEX ct) {
  // Meant for a mesh without LODs; a rebuild calls mdlRemoveAllRenderMeshLODs first. A count of 0
  // leaves the array empty.
  assert(prm->rm_aMeshLODs.Count() == 0);
  if (ct > 0) prm->rm_aMeshLODs.New(ct);
}

void mdlRemoveAllRenderMeshLODs(CRenderMesh* prm) { prm->rm_aMeshLODs.Clear(); }

CRenderMeshSection* mdlCreateSection(CRenderMeshLOD* prml) {
  assert(prml->rml_armsecSections.Count() == 0);
  // Gives the LOD exactly one section. The returned address points into the array and holds until
  // the array is cleared or resized.
  prml->rml_armsecSections.New(1);
  return &prml->rml_armsecSections[0];
}

void mdlCreateSurfaces(CRenderMeshSection* prmsec, INDEX ct) {
  assert(prmsec->rmsec_amsrfSurfaces.Count() == 0);
  if (ct > 0) prmsec->rmsec_amsrfSurfaces.New(ct);
}

namespace {

// Takes a new buffer into the list and returns its position: with 2 buffers present the new one
// becomes index 2. Element paths store that position in a UBYTE, where RMEP_NOBUFFER means no
// buffer, so later removal or reordering would break them.
INDEX AppendBuffer(CStaticArray<VBufferHolder>& avb, CVertexBuffer* pvb) {
  const INDEX i = avb.Count();
  avb.Expand(i + 1);
  avb[i].vbh_vb = pvb;
  return i;
}

}  // namespace

INDEX mdlCreateVertexBuffer(CRenderMesh* prm, SLONG slSize) {
  CVertexBuffer* pvb = new CVertexBuffer;
  pvb->Create(GFX_STATIC, slSize, nullptr);
  return AppendBuffer(prm->rm_avbVertexBuffers, pvb);
}

INDEX mdlCreateIndexBuffer(CRenderMesh* prm, SLONG slSize, GfxBufferType eIndexFlag) {
  CVertexBuffer* pvb = new CVertexBuffer;
  pvb->Create(GfxBufferType(eIndexFlag | GFX_STATIC), slSize, nullptr);
  return AppendBuffer(prm->rm_avbIndexBuffers, pvb);
}

INDEX mdlFormVertexBuffer(CRenderMesh* prm, SLONG hBuffer) {
  CVertexBuffer* pvb = new CVertexBuffer;
  pvb->Acquire(hBuffer, TRUE);
  return AppendBuffer(prm->rm_avbVertexBuffers, pvb);
}

INDEX mdlFormIndexBuffer(CRenderMesh* prm, SLONG hBuffer) {
  CVertexBuffer* pvb = new CVertexBuffer;
  pvb->Acquire(hBuffer, TRUE);
  return AppendBuffer(prm->rm_avbIndexBuffers, pvb);
}

CRenderMeshElementPath mdlCreateElementPath(RenderMeshElementType eType, UBYTE ubIndex, ULONG ulOffset) {
  return CRenderMeshElementPath(eType, ubIndex, ulOffset);
}

// Stores one path of a surface; iSlot and idName matter for UV and colour maps alone. The map
// counts are not touched, so the builder sets rms_ctUVMaps and rms_ctColorMaps itself, or the
// queries will not see the new slots.
void mdlSetSurfaceElementPath(CRenderMeshSurface* prms, RenderMeshPathType ePath, CRenderMeshElementPath rmep,
                              INDEX iSlot, IDENT idName) {
  switch (ePath) {
    case RMPT_INDICES: prms->rms_rmepIndices = rmep; break;
    case RMPT_POSITIONS: prms->rms_rmepPositions = rmep; break;
    case RMPT_NORMALS: prms->rms_rmepNormals = rmep; break;
    case RMPT_TANGENTS: prms->rms_rmepTangents = rmep; break;
    case RMPT_BONEWEIGHTS: prms->rms_rmepBoneWeights = rmep; break;
    case RMPT_BONEINDICES: prms->rms_rmepBoneIndices = rmep; break;
    case RMPT_UVMAP:
    case RMPT_COLORMAP:
      // A slot outside the eight maps would write past the arrays.
      if (iSlot < 0 || iSlot >= RMS_MAXMAPS) {
        corLogGuardBreach();
        return;
      }
      if (ePath == RMPT_UVMAP) {
        prms->rms_armepUVMaps[iSlot] = rmep;
        prms->rms_aidUVMapIDs[iSlot] = idName;
      } else {
        prms->rms_armepColorMaps[iSlot] = rmep;
        prms->rms_aidColorMapIDs[iSlot] = idName;
      }
      break;
    default: break;
  }
}

void mdlSetSurfaceMaterial(CRenderMeshSurface* prms, CShaderPreset* psp, CShaderModifierList* psml) {
  // The preset is replaced even by null, while a null psml keeps the list already there.
  prms->rms_pspShaderPreset = psp;
  if (psml != nullptr) {
    // Cloned before the old list is deleted, so passing the surface's own list works. The caller
    // keeps ownership of psml.
    CShaderModifierList* psmlNew = psml->Clone();
    DeleteModifierList(prms->rms_psmlModifiers);
    prms->rms_psmlModifiers = psmlNew;
  }
}

void mdlUpdateMasterSurface(CRenderMeshSurface* prms, CRenderMeshSection* prmsec) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Cleared first, so that each return below leaves the surface using its own material rather than
  // a stale address. An index of -1 means no master and is not logged.
  prms->rms_prmsMasterSurface = nullptr;
  if (prms->rms_iMasterSurface == -1) return;
  if (prmsec == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (prms->rms_iMasterSurface < 0 || prms->rms_iMasterSurface >= prmsec->rmsec_amsrfSurfaces.Count()) {
    corLogGuardBreach();
    return;
  }
  CRenderMeshSurface* prmsMaster = &prmsec->rmsec_amsrfSurfaces[prms->rms_iMasterSurface];
  // A surface naming itself is refused; the material queries follow a single step, so a master's
  // own master is not considered.
  if (prmsMaster == prms) {
    corLogGuardBreach();
    return;
  }
  prms->rms_prmsMasterSurface = prmsMaster;
}

void CRenderMeshSection::mdPostRead() {
  // Resolved for the whole section at once, because the masters live in the same array; after a
  // copy this makes the pointers aim at the copy's own surfaces.
  for (INDEX i = 0; i < rmsec_amsrfSurfaces.Count(); i++) mdlUpdateMasterSurface(&rmsec_amsrfSurfaces[i], this);
}

void CRenderMesh::mdPostRead() { rmConvertOldBuffers(this, mdGetReadVersion()); }

void rmConvertOldBuffers(CRenderMesh* prm, SLONG slStoredVersion) {
  if (slStoredVersion >= 6) return;
  CRenderMesh* const _this = prm;
  // The buffers embedded by value become resources of their own in the holders, in the same
  // order, so the element paths' buffer indices stay right.
  auto Convert = [](CStaticArray<CVertexBuffer>& avbOld, CStaticArray<VBufferHolder>& avbNew) {
    const INDEX ct = avbOld.Count();
    if (ct == 0) return;
    avbNew.New(ct);
    for (INDEX i = 0; i < ct; i++) {
      CVertexBuffer& vbOld = avbOld[i];
      CVertexBuffer* pvbNew = new CVertexBuffer;
      mlReplaceResourceTaskList(&vbOld, pvbNew);
      pvbNew->vb_eType = vbOld.vb_eType;
      // The contents and the graphics handle are taken over, not duplicated, so that each has one
      // owner once the old slot is blanked below.
      pvbNew->vb_aubContent = std::move(vbOld.vb_aubContent);
      pvbNew->vb_hBuffer = vbOld.vb_hBuffer;
      pvbNew->vb_bExternalBuffer = vbOld.vb_bExternalBuffer;
      // The embedded slot is left blank: it no longer holds the API buffer.
      vbOld.vb_hBuffer = 0;
      vbOld.vb_bExternalBuffer = FALSE;
      vbOld.vb_aubContent.Clear();
      avbNew[i].vbh_vb = pvbNew;
    }
    avbOld.Clear();
  };
  // Index and vertex buffers are numbered separately, so each list is converted on its own.
  Convert(_this->rm_aIB_OLD, _this->rm_avbIndexBuffers);
  Convert(_this->rm_aVB_OLD, _this->rm_avbVertexBuffers);
}

// ---- Queries ----

FLOAT rmGetCullDistance(const CRenderMesh* prm) { return prm->rm_fCullDistance; }
FLOAT rmGetFadeOutStart(const CRenderMesh* prm) { return prm->rm_fFadeOutStart; }
FLOAT rmGetFadeOutEnd(const CRenderMesh* prm) { return prm->rm_fFadeOutEnd; }
FLOAT rmGetFadeLength(const CRenderMesh* prm) { return prm->rm_fFadeLength; }

INDEX mdlGetRenderMeshLODCount(CRenderMesh* prm) { return prm->rm_aMeshLODs.Count(); }
CRenderMeshLOD* mdlGetRenderMeshLOD(CRenderMesh* prm, INDEX iLOD) { return &prm->rm_aMeshLODs[iLOD]; }

// Picks the smallest maximum strictly above the distance, whatever order the LODs are in. With
// maxima 10, 50 and 100, distance 5 gives the 10 LOD, distance 10 the 50 LOD, and distance 100
// gives null, as the mesh is beyond its last LOD.
CRenderMeshLOD* mdlFindRenderMeshLOD(CRenderMesh* prm, FLOAT fDistance) {
  CRenderMeshLOD* prmlResult = nullptr;
  FLOAT fBest = RM_NOLIMIT;
  for (INDEX i = 0; i < prm->rm_aMeshLODs.Count(); i++) {
    CRenderMeshLOD& rml = prm->rm_aMeshLODs[i];
    // "<=" lets a later LOD of the same maximum replace the earlier one.
    if (rml.rml_fMaxDistance > fDistance && rml.rml_fMaxDistance <= fBest) {
      prmlResult = &rml;
      fBest = rml.rml_fMaxDistance;
    }
  }
  return prmlResult;
}

FLOAT mdlGetRenderMeshLODMaxDistance(const CRenderMeshLOD* prml) {
  if (prml == nullptr) {
    corLogGuardBreach();
    return -1.0f;
  }
  return prml->rml_fMaxDistance;
}

Box3f mdlGetRenderMeshBoundingBox(const CRenderMesh* prm) {
  if (prm == nullptr || prm->rm_aMeshLODs.Count() == 0) return Box3f{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
  // Starts from the empty box so that the union covers the LOD boxes and nothing else, for
  // instance not the origin.
  Box3f box = Box3f::Empty();
  for (INDEX i = 0; i < prm->rm_aMeshLODs.Count(); i++) box = box.Union(prm->rm_aMeshLODs[i].rml_boxBoundingBox);
  return box;
}

CVertexBuffer* mdlGetVertexBuffer(CRenderMesh* prm, INDEX iBuffer) {
  if (iBuffer < 0 || iBuffer >= prm->rm_avbVertexBuffers.Count()) return nullptr;
  return prm->rm_avbVertexBuffers[iBuffer].vbh_vb.Get();
}

CVertexBuffer* mdlGetIndexBuffer(CRenderMesh* prm, INDEX iBuffer) {
  if (iBuffer < 0 || iBuffer >= prm->rm_avbIndexBuffers.Count()) return nullptr;
  return prm->rm_avbIndexBuffers[iBuffer].vbh_vb.Get();
}

INDEX mdlGetSectionsCount(CRenderMeshLOD* prml) { return prml->rml_armsecSections.Count(); }
CRenderMeshSection* mdlGetSection(CRenderMeshLOD* prml, INDEX i) { return &prml->rml_armsecSections[i]; }
INDEX mdlGetSurfaceCount(CRenderMeshSection* prmsec) { return prmsec->rmsec_amsrfSurfaces.Count(); }
CRenderMeshSurface* mdlGetSurface(CRenderMeshSection* prmsec, INDEX i) { return &prmsec->rmsec_amsrfSurfaces[i]; }

INDEX mdlGetSurfaceTriangleCount(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return prms->rms_ctTriangles;
}

INDEX mdlGetSurfaceVertexCount(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return prms->rms_ctVertices;
}

INDEX mdlGetSurfaceTangentsCount(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  // Tangents come one per vertex, so the answer is the vertex count or 0: 300 vertices with a
  // tangent stream give 300, without one 0.
  return prms->rms_rmepTangents.rmep_ubIndex != RMEP_NOBUFFER ? prms->rms_ctVertices : 0;
}

INDEX mdlGetSurfaceWeightsCount(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return prms->rms_rmepBoneWeights.rmep_ubIndex != RMEP_NOBUFFER ? prms->rms_ctVertices : 0;
}

INDEX mdlGetSurfaceUVMapsCount(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return prms->rms_ctUVMaps;
}

INDEX mdlGetSurfaceColorMapsCount(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return 0;
  }
  return prms->rms_ctColorMaps;
}

namespace {

// The used count of maps clamped to the arrays (a checked file never has more than 8).
INDEX MapCount(INDEX ct) { return ct < 0 ? 0 : (ct > RMS_MAXMAPS ? RMS_MAXMAPS : ct); }

// Each name once: every later entry equal to the one at i is replaced by the last entry and
// the array shortened; the moved entry is compared again.
void RemoveDuplicates(CStaticStackArray<IDENT>& aid) {
  for (INDEX i = 0; i < aid.Count(); i++) {
    for (INDEX j = i + 1; j < aid.Count();) {
      if (aid[j] == aid[i]) {
        // For A, B, A, A the entry at 2 is overwritten by the last A and the array shortened to A,
        // B, A; j stays at 2, finds that A and shortens again to A, B. The order of the names is
        // not kept.
        aid[j] = aid[aid.Count() - 1];
        aid.Pop();
      } else {
        j++;
      }
    }
  }
}

}  // namespace

void mdlGetSurfaceUVMaps(const CRenderMeshSurface* prms, CStaticStackArray<IDENT>& aid) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Appends to aid without clearing it, so rmGetUVMaps can gather several surfaces in one array. A
  // name shared by surfaces appears several times until duplicates are removed.
  for (INDEX i = 0; i < MapCount(prms->rms_ctUVMaps); i++) aid.Push() = prms->rms_aidUVMapIDs[i];
}

void mdlGetSurfaceColorMaps(const CRenderMeshSurface* prms, CStaticStackArray<IDENT>& aid) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return;
  }
  for (INDEX i = 0; i < MapCount(prms->rms_ctColorMaps); i++) aid.Push() = prms->rms_aidColorMapIDs[i];
}

void rmGetUVMaps(CRenderMeshLOD* prml, CStaticStackArray<IDENT>& aid) {
  for (INDEX iSec = 0; iSec < prml->rml_armsecSections.Count(); iSec++) {
    CRenderMeshSection& sec = prml->rml_armsecSections[iSec];
    for (INDEX i = 0; i < sec.rmsec_amsrfSurfaces.Count(); i++) mdlGetSurfaceUVMaps(&sec.rmsec_amsrfSurfaces[i], aid);
  }
  RemoveDuplicates(aid);
}

void rmGetColorMaps(CRenderMeshLOD* prml, CStaticStackArray<IDENT>& aid) {
  for (INDEX iSec = 0; iSec < prml->rml_armsecSections.Count(); iSec++) {
    CRenderMeshSection& sec = prml->rml_armsecSections[iSec];
    for (INDEX i = 0; i < sec.rmsec_amsrfSurfaces.Count(); i++) {
      mdlGetSurfaceColorMaps(&sec.rmsec_amsrfSurfaces[i], aid);
    }
  }
  RemoveDuplicates(aid);
}

CRenderMeshSurface* mdlGetMasterSurface(const CRenderMeshSurface* prms) {
  if (prms == nullptr) {
    corLogGuardBreach();
    return nullptr;
  }
  return prms->rms_prmsMasterSurface;
}

CShaderPreset* mdlGetSurfaceMaterial(const CRenderMeshSurface* prms) {
  // A surface with a master takes its material from there and its own preset is ignored, even when
  // the master's is null. mldGetSurfaceShaderArgs makes the same choice, so preset and arguments
  // come from one surface.
  const CRenderMeshSurface* prmsFrom = prms->rms_prmsMasterSurface != nullptr ? prms->rms_prmsMasterSurface : prms;
  return prmsFrom->rms_pspShaderPreset.Get();
}

CShaderModifierList* mldGetSurfaceShaderArgs(const CRenderMeshSurface* prms) {
  const CRenderMeshSurface* prmsFrom = prms->rms_prmsMasterSurface != nullptr ? prms->rms_prmsMasterSurface : prms;
  return prmsFrom->rms_psmlModifiers;
}

// ---- The check after a read ----

namespace {

// State of the check of one surface: where it is, for the warnings, whether it failed, and the
// buffers locked on its behalf. It has to outlive the use of the pointers CheckPath returns,
// because its destructor unlocks those buffers.
struct CSurfaceCheck {
  CRenderMesh* sc_prm;
  const char* sc_strFile;
  INDEX sc_iLOD;
  INDEX sc_iSurface;  // counted over the LOD's sections
  BOOL sc_bBad = FALSE;

  void Reject(const char* strWhat) {
    conWarningF("Mesh '%1', LOD %2, surface %3: %4; the surface is not drawn.\n", sc_strFile, sc_iLOD, sc_iSurface,
                strWhat);
    sc_bBad = TRUE;
  }

  // The buffer a set path names, with its size; null (and rejected) when it is missing.
  // ctElements elements from the offset must lie inside it.
  const UBYTE* CheckPath(const CRenderMeshElementPath& rmep, BOOL bIndex, INDEX ctElements, const char* strName,
                         INDEX* piElementType = nullptr) {
    // An unset path is no error. Null can thus mean unset, rejected or unreadable, and sc_bBad
    // tells a rejection from the others.
    if (!rmep.IsSet()) return nullptr;
    // The type byte also carries flags such as RMEP_SET, which are masked off before it indexes
    // the size table.
    const INDEX iType = rmep.rmep_ubType & RMEP_TYPEMASK;
    if (iType >= RMET_COUNT) {
      Reject(strPrintF("the %1 stream has a bad element type %2", strName, iType).c_str());
      return nullptr;
    }
    if (piElementType != nullptr) *piElementType = iType;
    CStaticArray<VBufferHolder>& avb = bIndex ? sc_prm->rm_avbIndexBuffers : sc_prm->rm_avbVertexBuffers;
    if (rmep.rmep_ubIndex >= avb.Count() || avb[rmep.rmep_ubIndex].vbh_vb.Get() == nullptr) {
      Reject(strPrintF("the %1 stream names a missing buffer %2", strName, rmep.rmep_ubIndex).c_str());
      return nullptr;
    }
    CVertexBuffer* pvb = avb[rmep.rmep_ubIndex].vbh_vb.Get();
    // Offset 64 with 100 elements of 12 bytes ends at 64 + 1200 = 1264, which may equal the buffer
    // size but not exceed it. Summed as SQUAD, as a large offset plus a large count would not fit
    // 32 bits.
    const SQUAD sqEnd = SQUAD(rmep.rmep_ulOffset) + SQUAD(ctElements) * _aubRenderMeshElementSize[iType];
    if (sqEnd > SQUAD(pvb->GetSize())) {
      Reject(strPrintF("the %1 stream runs past its buffer", strName).c_str());
      return nullptr;
    }
    // The system copy when there is one; else the uploaded buffer, locked for reading until
    // the surface is checked; else only the sizes could be checked.
    const UBYTE* pub = static_cast<const UBYTE*>(pvb->GetContent());
    if (pub != nullptr) return pub + rmep.rmep_ulOffset;
    if (pvb->GetHandle() == 0 || sqEnd == SQUAD(rmep.rmep_ulOffset)) return nullptr;
    const SLONG h = pvb->GetHandle();
    const SLONG slSize = SLONG(sqEnd - SQUAD(rmep.rmep_ulOffset));
    // The lock begins at the offset, so the offset is not added to the returned address as it is
    // for the system copy. In the example above the lock covers 1200 bytes from 64.
    void* pv = bIndex ? gfxLockIndexBuffer(h, GFX_READONLY, slSize, SLONG(rmep.rmep_ulOffset))
                      : gfxLockVertexBuffer(h, GFX_READONLY, slSize, SLONG(rmep.rmep_ulOffset));
    if (pv == nullptr) return nullptr;
    sc_aLocked.push_back({h, bIndex});
    return static_cast<const UBYTE*>(pv);
  }

  struct CLocked {
    SLONG l_hBuffer;
    BOOL l_bIndex;
  };
  std::vector<CLocked> sc_aLocked;
  ~CSurfaceCheck() {
    // One entry was made per lock, so a buffer shared by several streams is unlocked as often as
    // it was locked, the latest first.
    for (auto it = sc_aLocked.rbegin(); it != sc_aLocked.rend(); ++it) {
      if (it->l_bIndex) {
        gfxUnlockIndexBuffer(it->l_hBuffer);
      } else {
        gfxUnlockVertexBuffer(it->l_hBuffer);
      }
    }
  }
};

// Checks the counts first, then each stream, then the contents that serve as indices: triangle
// indices, bone indices and morph rows.
void CheckSurface(CSurfaceCheck& chk, CRenderMeshSurface& rms, CRenderMeshSection& sec) {
  const INDEX ctVtx = rms.rms_ctVertices;
  const INDEX ctTri = rms.rms_ctTriangles;
  // The limit is 715827882, the largest count whose triple, 2147483646, still fits a signed 32-bit
  // number; the index loop uses ctTri * 3.
  if (ctVtx < 0 || ctTri < 0 || ctTri > 0x7FFFFFFF / 3) {
    chk.Reject("the vertex or triangle count is out of range");
    return;
  }
  if (rms.rms_ctUVMaps < 0 || rms.rms_ctUVMaps > RMS_MAXMAPS) chk.Reject("it has more than 8 UV maps");
  if (rms.rms_ctColorMaps < 0 || rms.rms_ctColorMaps > RMS_MAXMAPS) chk.Reject("it has more than 8 colour maps");
  if (rms.rms_aidWeightMaps.Count() > RMS_MAXWEIGHTMAPS) chk.Reject("it has more than 256 weight maps");
  // -1 means no master. The rest mirrors the tests of mdlUpdateMasterSurface, so an index it
  // refused also rejects the surface.
  if (rms.rms_iMasterSurface != -1 &&
      (rms.rms_iMasterSurface < 0 || rms.rms_iMasterSurface >= sec.rmsec_amsrfSurfaces.Count() ||
       &sec.rmsec_amsrfSurfaces[rms.rms_iMasterSurface] == &rms)) {
    chk.Reject("its master surface is out of range");
  }
  // The loops below index the eight-entry map arrays with these counts, so a bad count must not
  // get that far.
  if (chk.sc_bBad) return;

  INDEX iIndexType = -1;
  const UBYTE* pubIndices = chk.CheckPath(rms.rms_rmepIndices, TRUE, ctTri * 3, "index", &iIndexType);
  if (pubIndices != nullptr) {
    if (iIndexType != RMET_UWORD && iIndexType != RMET_ULONG) {
      chk.Reject("the index stream is neither 16 nor 32 bits");
    } else {
      for (INDEX i = 0; i < ctTri * 3; i++) {
        ULONG ul;
        if (iIndexType == RMET_UWORD) {
          UWORD uw;
          memcpy(&uw, pubIndices + 2 * i, 2);
          ul = uw;
        } else {
          memcpy(&ul, pubIndices + 4 * i, 4);
        }
        // With 24 vertices index 23 passes and 24 is rejected. The first bad index ends the loop,
        // so a damaged stream logs one warning instead of one per index.
        if (ul >= ULONG(ctVtx)) {
          chk.Reject(strPrintF("index %1 is %2, not below the vertex count %3", i, ul, ctVtx).c_str());
          break;
        }
      }
    }
  }
  chk.CheckPath(rms.rms_rmepPositions, FALSE, ctVtx, "position");
  chk.CheckPath(rms.rms_rmepNormals, FALSE, ctVtx, "normal");
  chk.CheckPath(rms.rms_rmepTangents, FALSE, ctVtx, "tangent");
  chk.CheckPath(rms.rms_rmepBoneWeights, FALSE, ctVtx, "bone-weight");
  const UBYTE* pubBones = chk.CheckPath(rms.rms_rmepBoneIndices, FALSE, ctVtx, "bone-index");
  // The type byte is compared together with its set flag. Each vertex has four bone bytes, and
  // each must be below the number of weight maps: with 3 maps, 0 to 2 pass.
  if (pubBones != nullptr && rms.rms_rmepBoneIndices.rmep_ubType == (RMET_UBYTE4N | RMEP_SET)) {
    const INDEX ctMaps = rms.rms_aidWeightMaps.Count();
    for (INDEX i = 0; i < ctVtx * 4; i++) {
      if (pubBones[i] >= ctMaps) {
        chk.Reject(strPrintF("bone index %1 names no weight map", INDEX(pubBones[i])).c_str());
        break;
      }
    }
  }
  for (INDEX i = 0; i < rms.rms_ctUVMaps; i++) {
    // CheckPath accepts an unset path, so a map that is counted but has no stream has to be caught
    // here.
    if (!rms.rms_armepUVMaps[i].IsSet()) chk.Reject(strPrintF("UV map %1 has no stream", i).c_str());
    chk.CheckPath(rms.rms_armepUVMaps[i], FALSE, ctVtx, "UV");
  }
  for (INDEX i = 0; i < rms.rms_ctColorMaps; i++) {
    if (!rms.rms_armepColorMaps[i].IsSet()) chk.Reject(strPrintF("colour map %1 has no stream", i).c_str());
    chk.CheckPath(rms.rms_armepColorMaps[i], FALSE, ctVtx, "colour");
  }
  for (INDEX iMorph = 0; iMorph < rms.rms_asmmMorphs.Count(); iMorph++) {
    const CSurfaceMorphMap& smm = rms.rms_asmmMorphs[iMorph];
    const INDEX ctRows = smm.smm_aulIndices.Count();
    // An empty array is allowed for an attribute; otherwise it needs one row per index. With 5
    // indices, 5 positions and no normals pass, 4 tangents do not.
    if ((smm.smm_avPositions.Count() != 0 && smm.smm_avPositions.Count() != ctRows) ||
        (smm.smm_avNormals.Count() != 0 && smm.smm_avNormals.Count() != ctRows) ||
        (smm.smm_avTangents.Count() != 0 && smm.smm_avTangents.Count() != ctRows)) {
      chk.Reject(strPrintF("morph map %1 has rows of different lengths", iMorph).c_str());
      continue;
    }
    for (INDEX i = 0; i < ctRows; i++) {
      if (smm.smm_aulIndices[i] >= ULONG(ctVtx)) {
        chk.Reject(strPrintF("morph map %1 moves vertex %2, not below the vertex count", iMorph,
                             smm.smm_aulIndices[i]).c_str());
        break;
      }
    }
  }
}

}  // namespace

// Returns how many surfaces were rejected and records the result in each one's rms_bRejected, in
// both directions, so a later run can clear the mark. It looks in the holder arrays alone, so old
// buffers have to be converted first.
INDEX rmValidateRenderMesh(CRenderMesh* prm, const char* strFileName) {
  INDEX ctRejected = 0;
  for (INDEX iLOD = 0; iLOD < prm->rm_aMeshLODs.Count(); iLOD++) {
    CRenderMeshLOD& rml = prm->rm_aMeshLODs[iLOD];
    INDEX iSurface = 0;
    for (INDEX iSec = 0; iSec < rml.rml_armsecSections.Count(); iSec++) {
      CRenderMeshSection& sec = rml.rml_armsecSections[iSec];
      // iSurface runs on across sections: after a section of 2 surfaces the next section starts at
      // 2.
      for (INDEX i = 0; i < sec.rmsec_amsrfSurfaces.Count(); i++, iSurface++) {
        // Made anew for each surface, so its locks are released before the next surface is
        // checked.
        CSurfaceCheck chk{prm, strFileName, iLOD, iSurface, FALSE, {}};
        CRenderMeshSurface& rms = sec.rmsec_amsrfSurfaces[i];
        CheckSurface(chk, rms, sec);
        rms.rms_bRejected = chk.sc_bBad;
        if (chk.sc_bBad) ctRejected++;
      }
    }
  }
  return ctRejected;
}

// ---- Declarations ----

void mdDeclareRenderMesh() {
  // Testing the mesh is enough, as it is declared last, after the types its members name.
  if (mdIsDeclared(CRenderMesh::md_pdtDataType)) return;
  MD_BEGIN_CLASS(VBufferHolder, "VBufferHolder", 1, "", 0);
  MD_MEMBER(vbh_vb, "Ptr<CVertexBuffer>", "", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CRenderMeshElementPath, "CRenderMeshElementPath", 1, "", 0);
  MD_MEMBER(rmep_ubType, "UBYTE", "", "1", 0);
  MD_MEMBER(rmep_ubIndex, "UBYTE", "", "2", 0);
  MD_MEMBER(rmep_ulOffset, "ULONG", "", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSurfaceMorphMap, "CSurfaceMorphMap", 1, "", 0);
  MD_MEMBER(smm_idMorphMap, "IDENT", "", "1", 0);
  MD_MEMBER(smm_bRelative, "BOOL", "", "2", 0);
  MD_MEMBER(smm_aulIndices, "CStaticArray<ULONG>", "", "3", 0);
  MD_MEMBER(smm_avPositions, "CStaticArray<Vector3f>", "", "4", 0);
  MD_MEMBER(smm_avNormals, "CStaticArray<Vector3f>", "", "5", 0);
  MD_MEMBER(smm_avTangents, "CStaticArray<Vector4f>", "", "6", 0);
  MD_END_CLASS();
  if (mdFindByName("MeshSurfaceFlags") == nullptr) {
    MD_ENUM("MeshSurfaceFlags", MD_FLAGSET, {{RMSF_DYNAMIC, "RMSF_DYNAMIC", ""}, {RMSF_SUBSRF, "RMSF_SUBSRF", ""}});
  }
  if (mdFindByName("MeshLODFlags") == nullptr) {
    MD_ENUM("MeshLODFlags", MD_FLAGSET, {{RMLODF_FACEFORWARD, "RMLODF_FACEFORWARD", ""}});
  }
  MD_BEGIN_CLASS(CRenderMeshSurface, "CRenderMeshSurface", 6, "", 0);
  MD_MEMBER(rms_idName, "IDENT", "", "23", 0);
  MD_MEMBER(rms_ulFlags, "MeshSurfaceFlags", "", "1", 0);
  MD_MEMBER(rms_ctTriangles, "INDEX", "", "2", 0);
  MD_MEMBER(rms_ctVertices, "INDEX", "", "3", 0);
  MD_MEMBER(rms_ctUVMaps, "INDEX", "", "4", 0);
  MD_MEMBER(rms_ctColorMaps, "INDEX", "", "5", 0);
  MD_MEMBER(rms_rmepIndices, "CRenderMeshElementPath", "", "6", 0);
  MD_MEMBER(rms_rmepPositions, "CRenderMeshElementPath", "", "7", 0);
  MD_MEMBER(rms_rmepNormals, "CRenderMeshElementPath", "", "8", 0);
  MD_MEMBER(rms_rmepTangents, "CRenderMeshElementPath", "", "9", 0);
  MD_MEMBER(rms_rmepBoneWeights, "CRenderMeshElementPath", "", "10", 0);
  MD_MEMBER(rms_rmepBoneIndices, "CRenderMeshElementPath", "", "11", 0);
  MD_MEMBER(rms_aidUVMapIDs, "IDENT[8]", "", "12", 0);
  MD_MEMBER(rms_aidColorMapIDs, "IDENT[8]", "", "13", 0);
  MD_MEMBER(rms_armepUVMaps, "CRenderMeshElementPath[8]", "", "14", 0);
  MD_MEMBER(rms_armepColorMaps, "CRenderMeshElementPath[8]", "", "15", 0);
  MD_MEMBER(rms_aidWeightMaps, "CStaticStackArray<IDENT>", "", "18", 0);
  MD_MEMBER(rms_asmmMorphs, "CStaticArray<CSurfaceMorphMap>", "", "22", 0);
  MD_MEMBER(rms_iMasterSurface, "INDEX", "", "20", 0);
  // Temporary: the address is worked out again from rms_iMasterSurface after a read or copy.
  MD_MEMBER(rms_prmsMasterSurface, "CRenderMeshSurface*", "", "21", SMF_TEMPORARY);
  MD_MEMBER(rms_pspShaderPreset, "Ptr<CShaderPreset>", "", "16", 0);
  MD_MEMBER(rms_psmlModifiers, "CShaderModifierList*", "", "17", SMF_OWNED);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CRenderMeshSection, "CRenderMeshSection", 1, "", 0);
  MD_MEMBER(rmsec_amsrfSurfaces, "CStaticArray<CRenderMeshSurface>", "", "1", 0);
  MD_HOOK(MD_POSTREAD, &CRenderMeshSection::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CRenderMeshSection::mdPostRead);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CRenderMeshLOD, "CRenderMeshLOD", 4, "", 0);
  MD_MEMBER(rml_ulFlags, "MeshLODFlags", "", "1", 0);
  MD_MEMBER(rml_idName, "IDENT", "", "8", 0);
  MD_MEMBER(rml_fMaxDistance, "FLOAT", "", "6", 0);
  MD_MEMBER(rml_plaPlatform, "EPlatform", "", "7", 0);
  MD_MEMBER(rml_boxBoundingBox, "Box3f", "", "3", 0);
  MD_MEMBER(rml_psmlModifiers, "CShaderModifierList*", "", "4", SMF_OWNED);
  MD_MEMBER(rml_armsecSections, "CStaticArray<CRenderMeshSection>", "", "5", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CRenderMesh, "CRenderMesh", 6, "", 0);
  MD_MEMBER(rm_ulExternIndexBuffers, "ULONG", "", "1", 0);
  MD_MEMBER(rm_ulExternVertexBuffers, "ULONG", "", "2", 0);
  // Kept in the declaration so that meshes stored below version 6 can still be read;
  // rmConvertOldBuffers then empties both arrays.
  MD_MEMBER(rm_aIB_OLD, "CStaticArray<CVertexBuffer>", "", "3", 0);
  MD_MEMBER(rm_aVB_OLD, "CStaticArray<CVertexBuffer>", "", "4", 0);
  MD_MEMBER(rm_avbIndexBuffers, "CStaticArray<VBufferHolder>", "", "12", 0);
  MD_MEMBER(rm_avbVertexBuffers, "CStaticArray<VBufferHolder>", "", "13", 0);
  MD_MEMBER(rm_aMeshLODs, "CStaticArray<CRenderMeshLOD>", "", "5", 0);
  MD_MEMBER(rm_psmlModifiers, "CShaderModifierList*", "", "6", SMF_OWNED);
  MD_MEMBER(rm_fFadeOutStart, "FLOAT", "", "7", 0);
  MD_MEMBER(rm_fFadeOutEnd, "FLOAT", "", "8", 0);
  MD_MEMBER(rm_fCullDistance, "FLOAT", "", "9", 0);
  MD_MEMBER(rm_fFadeLength, "FLOAT", "", "11", 0);
  // Hooked to the read alone, since the conversion depends on the version that was stored.
  MD_HOOK(MD_POSTREAD, &CRenderMesh::mdPostRead);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
