// Render meshes: the drawable part of a mesh. Vertex and index data live in a few vertex-buffer
// resources; per LOD, section and surface, element paths say where each planar stream lies.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Types.h"
#include "graphics/GfxBackEnd.h"
#include "graphics/VertexBuffer.h"

namespace DrovaneEngine {

class CShaderPreset;
class CShaderModifierList;

enum MeshSurfaceFlags : ULONG { RMSF_DYNAMIC = 1, RMSF_SUBSRF = 2 };
enum MeshLODFlags : ULONG { RMLODF_FACEFORWARD = 1 };

// The low seven bits of rmep_ubType: the element of a stream.
enum RenderMeshElementType : UBYTE {
  RMET_UBYTE4N = 0,
  RMET_SWORD2 = 1,
  RMET_SWORD4 = 2,
  RMET_FLOAT = 3,
  RMET_FLOAT2 = 4,
  RMET_FLOAT3 = 5,
  RMET_FLOAT4 = 6,
  RMET_UWORD = 7,
  RMET_ULONG = 8,
};
constexpr INDEX RMET_COUNT = 9;
// Bytes of one element, and the usage type a stream of it is bound with, by element type.
extern const UBYTE _aubRenderMeshElementSize[RMET_COUNT];
extern const GfxUsageType _aeRenderMeshElementUsage[RMET_COUNT];

enum RenderMeshPathType : INDEX {
  RMPT_INDICES = 0,
  RMPT_POSITIONS = 1,
  RMPT_NORMALS = 2,
  RMPT_TANGENTS = 3,
  RMPT_BONEWEIGHTS = 4,
  RMPT_BONEINDICES = 5,
  RMPT_UVMAP = 6,
  RMPT_COLORMAP = 7,
};

constexpr UBYTE RMEP_SET = 0x80;      // in rmep_ubType: the path is set
constexpr UBYTE RMEP_TYPEMASK = 0x7F;  // in rmep_ubType: the element type
constexpr UBYTE RMEP_NOBUFFER = 255;   // rmep_ubIndex of no stream
constexpr INDEX RMS_MAXMAPS = 8;       // UV and colour maps a surface can have
constexpr INDEX RMS_MAXWEIGHTMAPS = 256;  // bone-index bytes reach this many weight maps

struct VBufferHolder {
  MD_DECLARE_CLASS(VBufferHolder)
 public:
  Ptr<CVertexBuffer> vbh_vb;
};

// Where one stream lies: element k at rmep_ulOffset + k × element size of buffer rmep_ubIndex.
struct CRenderMeshElementPath {
  MD_DECLARE_CLASS(CRenderMeshElementPath)
 public:
  CRenderMeshElementPath() = default;
  CRenderMeshElementPath(RenderMeshElementType eType, UBYTE ubIndex, ULONG ulOffset)
      : rmep_ubType(UBYTE(eType | RMEP_SET)), rmep_ubIndex(ubIndex), rmep_ulOffset(ulOffset) {}
  UBYTE rmep_ubType = 0;
  UBYTE rmep_ubIndex = RMEP_NOBUFFER;
  ULONG rmep_ulOffset = 0xFFFFFFFFu;
  BOOL IsSet() const { return (rmep_ubType & RMEP_SET) != 0; }
};

// One morph target; row k of every value array belongs to vertex smm_aulIndices[k].
struct CSurfaceMorphMap {
  MD_DECLARE_CLASS(CSurfaceMorphMap)
 public:
  IDENT smm_idMorphMap;
  BOOL smm_bRelative = FALSE;  // TRUE: offsets added to the vertices; FALSE: target values
  CStaticArray<ULONG> smm_aulIndices;
  CStaticArray<Vector3f> smm_avPositions;
  CStaticArray<Vector3f> smm_avNormals;
  CStaticArray<Vector4f> smm_avTangents;
};

struct CRenderMeshSurface {
  MD_DECLARE_CLASS(CRenderMeshSurface)
 public:
  CRenderMeshSurface();
  ~CRenderMeshSurface();
  CRenderMeshSurface(const CRenderMeshSurface&) = delete;
  CRenderMeshSurface& operator=(const CRenderMeshSurface&) = delete;
  // Moves swap every member, so the owned list goes with the surface.
  CRenderMeshSurface(CRenderMeshSurface&& rms) noexcept;
  CRenderMeshSurface& operator=(CRenderMeshSurface&& rms) noexcept;

  IDENT rms_idName;
  ULONG rms_ulFlags = 0;  // MeshSurfaceFlags
  INDEX rms_ctTriangles = 0;
  INDEX rms_ctVertices = 0;
  INDEX rms_ctUVMaps = 0;     // 0..8: the first this many UV paths are set
  INDEX rms_ctColorMaps = 0;  // 0..8
  CRenderMeshElementPath rms_rmepIndices;
  CRenderMeshElementPath rms_rmepPositions;
  CRenderMeshElementPath rms_rmepNormals;
  CRenderMeshElementPath rms_rmepTangents;     // four floats, w the handedness
  CRenderMeshElementPath rms_rmepBoneWeights;  // four bytes a vertex
  CRenderMeshElementPath rms_rmepBoneIndices;  // four bytes a vertex, each into rms_aidWeightMaps
  IDENT rms_aidUVMapIDs[RMS_MAXMAPS];
  IDENT rms_aidColorMapIDs[RMS_MAXMAPS];
  CRenderMeshElementPath rms_armepUVMaps[RMS_MAXMAPS];
  CRenderMeshElementPath rms_armepColorMaps[RMS_MAXMAPS];
  CStaticStackArray<IDENT> rms_aidWeightMaps;
  CStaticArray<CSurfaceMorphMap> rms_asmmMorphs;
  INDEX rms_iMasterSurface = -1;                      // in the same section; -1 for none
  CRenderMeshSurface* rms_prmsMasterSurface = nullptr;  // temporary: resolved from the index
  Ptr<CShaderPreset> rms_pspShaderPreset;
  CShaderModifierList* rms_psmlModifiers = nullptr;  // owned; may be null
  // Temporary: the read found the surface's data inconsistent with its buffers, so it is not
  // drawn (the warning named it); false for surfaces built in code.
  BOOL rms_bRejected = FALSE;
};

struct CRenderMeshSection {
  MD_DECLARE_CLASS(CRenderMeshSection)
 public:
  CStaticArray<CRenderMeshSurface> rmsec_amsrfSurfaces;
  // After read and copy: resolves every surface's master.
  void mdPostRead();
};

struct CRenderMeshLOD {
  MD_DECLARE_CLASS(CRenderMeshLOD)
 public:
  CRenderMeshLOD() = default;
  ~CRenderMeshLOD();
  CRenderMeshLOD(const CRenderMeshLOD&) = delete;
  CRenderMeshLOD& operator=(const CRenderMeshLOD&) = delete;
  CRenderMeshLOD(CRenderMeshLOD&& rml) noexcept;
  CRenderMeshLOD& operator=(CRenderMeshLOD&& rml) noexcept;

  ULONG rml_ulFlags = 0;  // MeshLODFlags
  IDENT rml_idName;
  FLOAT rml_fMaxDistance = 3.0e38f;  // serves distances below this
  EPlatform rml_plaPlatform = PLA_ALL;
  // Starts empty, so a LOD built in code without a box adds nothing to the mesh's union.
  Box3f rml_boxBoundingBox = Box3f::Empty();
  CShaderModifierList* rml_psmlModifiers = nullptr;  // owned; may be null
  CStaticArray<CRenderMeshSection> rml_armsecSections;
};

struct CRenderMesh {
  MD_DECLARE_CLASS(CRenderMesh)
 public:
  CRenderMesh() = default;
  ~CRenderMesh();
  CRenderMesh(const CRenderMesh&) = delete;
  CRenderMesh& operator=(const CRenderMesh&) = delete;

  ULONG rm_ulExternIndexBuffers = 0;
  ULONG rm_ulExternVertexBuffers = 0;
  CStaticArray<CVertexBuffer> rm_aIB_OLD;  // as stored below version 6; empty after the read
  CStaticArray<CVertexBuffer> rm_aVB_OLD;
  CStaticArray<VBufferHolder> rm_avbIndexBuffers;
  CStaticArray<VBufferHolder> rm_avbVertexBuffers;
  CStaticArray<CRenderMeshLOD> rm_aMeshLODs;
  CShaderModifierList* rm_psmlModifiers = nullptr;  // owned; may be null
  FLOAT rm_fFadeOutStart = 3.0e38f;
  FLOAT rm_fFadeOutEnd = 3.0e38f;
  FLOAT rm_fCullDistance = -1.0f;  // -1: not computed yet (not drawn)
  FLOAT rm_fFadeLength = 10.0f;

  // Moves buffers stored by value in files below version 6 into the holder arrays.
  void mdPostRead();
};

// ---- Construction ----
CRenderMesh* mdlCreateRenderMesh();
void mdlDeleteRenderMesh(CRenderMesh* prm);
void mdlCreateMeshLODs(CRenderMesh* prm, INDEX ct);
void mdlRemoveAllRenderMeshLODs(CRenderMesh* prm);
CRenderMeshSection* mdlCreateSection(CRenderMeshLOD* prml);
void mdlCreateSurfaces(CRenderMeshSection* prmsec, INDEX ct);
INDEX mdlCreateVertexBuffer(CRenderMesh* prm, SLONG slSize);
INDEX mdlCreateIndexBuffer(CRenderMesh* prm, SLONG slSize, GfxBufferType eIndexFlag);
INDEX mdlFormVertexBuffer(CRenderMesh* prm, SLONG hBuffer);
INDEX mdlFormIndexBuffer(CRenderMesh* prm, SLONG hBuffer);
CRenderMeshElementPath mdlCreateElementPath(RenderMeshElementType eType, UBYTE ubIndex, ULONG ulOffset);
void mdlSetSurfaceElementPath(CRenderMeshSurface* prms, RenderMeshPathType ePath, CRenderMeshElementPath rmep,
                              INDEX iSlot, IDENT idName);
void mdlSetSurfaceMaterial(CRenderMeshSurface* prms, CShaderPreset* psp, CShaderModifierList* psml);
void mdlUpdateMasterSurface(CRenderMeshSurface* prms, CRenderMeshSection* prmsec);

// ---- Queries ----
FLOAT rmGetCullDistance(const CRenderMesh* prm);
FLOAT rmGetFadeOutStart(const CRenderMesh* prm);
FLOAT rmGetFadeOutEnd(const CRenderMesh* prm);
FLOAT rmGetFadeLength(const CRenderMesh* prm);
INDEX mdlGetRenderMeshLODCount(CRenderMesh* prm);
CRenderMeshLOD* mdlGetRenderMeshLOD(CRenderMesh* prm, INDEX iLOD);
CRenderMeshLOD* mdlFindRenderMeshLOD(CRenderMesh* prm, FLOAT fDistance);
FLOAT mdlGetRenderMeshLODMaxDistance(const CRenderMeshLOD* prml);
Box3f mdlGetRenderMeshBoundingBox(const CRenderMesh* prm);
CVertexBuffer* mdlGetVertexBuffer(CRenderMesh* prm, INDEX iBuffer);
CVertexBuffer* mdlGetIndexBuffer(CRenderMesh* prm, INDEX iBuffer);
INDEX mdlGetSectionsCount(CRenderMeshLOD* prml);
CRenderMeshSection* mdlGetSection(CRenderMeshLOD* prml, INDEX iSection);
INDEX mdlGetSurfaceCount(CRenderMeshSection* prmsec);
CRenderMeshSurface* mdlGetSurface(CRenderMeshSection* prmsec, INDEX iSurface);
INDEX mdlGetSurfaceTriangleCount(const CRenderMeshSurface* prms);
INDEX mdlGetSurfaceVertexCount(const CRenderMeshSurface* prms);
INDEX mdlGetSurfaceTangentsCount(const CRenderMeshSurface* prms);
INDEX mdlGetSurfaceWeightsCount(const CRenderMeshSurface* prms);
INDEX mdlGetSurfaceUVMapsCount(const CRenderMeshSurface* prms);
INDEX mdlGetSurfaceColorMapsCount(const CRenderMeshSurface* prms);
void mdlGetSurfaceUVMaps(const CRenderMeshSurface* prms, CStaticStackArray<IDENT>& aid);
void mdlGetSurfaceColorMaps(const CRenderMeshSurface* prms, CStaticStackArray<IDENT>& aid);
void rmGetUVMaps(CRenderMeshLOD* prml, CStaticStackArray<IDENT>& aid);
void rmGetColorMaps(CRenderMeshLOD* prml, CStaticStackArray<IDENT>& aid);
CRenderMeshSurface* mdlGetMasterSurface(const CRenderMeshSurface* prms);
CShaderPreset* mdlGetSurfaceMaterial(const CRenderMeshSurface* prms);
CShaderModifierList* mldGetSurfaceShaderArgs(const CRenderMeshSurface* prms);

// Below version 6 (the stored version of the render mesh's class), moves the buffers stored by
// value into new buffer resources in the holder arrays, in the same order, and empties the old
// arrays; a second call finds them empty.
void rmConvertOldBuffers(CRenderMesh* prm, SLONG slStoredVersion);

// Checks every surface of the mesh against its buffers once, after a read: a surface with
// more than 8 UV or colour maps, a path to a missing buffer, a bad element type, a stream past
// its buffer, an index or morph row not below the vertex count, more than 256 weight maps or a
// master out of range is marked rejected (not drawn) with a warning naming the file, LOD and
// surface. Returns the number of surfaces rejected.
INDEX rmValidateRenderMesh(CRenderMesh* prm, const char* strFileName);

}  // namespace DrovaneEngine
