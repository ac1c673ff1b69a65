// Models built in code, for tests and benchmarks alike: a skeleton of named bones, a render
// mesh whose surfaces have positions, normals, tangents, weights, bone indices and morphs in one
// uploaded vertex buffer, configurations with children, and a motion handler that poses bones
// and morphs by name.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Core/Ident.h"
#include "models/AnimQueue.h"
#include "models/EvaluationQuery.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/RenderMesh.h"
#include "models/Skeleton.h"

namespace mdldraw {

using namespace DrovaneEngine;

struct BoneSpec {
  const char* bs_strName;
  const char* bs_strParent;  // null for a root
  Vector3f bs_vPos;          // relative to the parent, no rotation
};

// A skeleton of one LOD; each bone's inverse bind placement is that of its rest pose.
inline Ptr<CSkeleton> NewSkeleton(const std::vector<BoneSpec>& abs, FLOAT fMaxDistance = 1e6f) {
  Ptr<CSkeleton> pskl = sklCreateSkeleton();
  pskl->skl_aslodSkeletonLODs.New(1);
  CSkeletonLOD& slod = pskl->skl_aslodSkeletonLODs[0];
  slod.slod_fMaxDistance = fMaxDistance;
  std::map<std::string, Vector3f> mapAbs;
  for (const BoneSpec& bs : abs) {
    SkeletonBone& sb = slod.slod_asbBones.Push();
    sb.sb_idName = strConvertStringToID(bs.bs_strName);
    sb.sb_idParent = bs.bs_strParent != nullptr ? strConvertStringToID(bs.bs_strParent) : IDENT();
    sb.sb_qvRelPlacement = QuatVect{Quaternion4f::Identity(), bs.bs_vPos};
    Vector3f vAbs = bs.bs_vPos;
    if (bs.bs_strParent != nullptr && mapAbs.count(bs.bs_strParent) != 0) vAbs += mapAbs[bs.bs_strParent];
    mapAbs[bs.bs_strName] = vAbs;
    sb.sb_mInvAbsPlacement = Matrix34f{1, 0, 0, -vAbs.x, 0, 1, 0, -vAbs.y, 0, 0, 1, -vAbs.z};
  }
  sklUpdateLookupTable(pskl.Get());
  return pskl;
}

struct MorphSpec {
  const char* ms_strName;
  BOOL ms_bRelative;
  std::vector<ULONG> ms_aulIndices;
  std::vector<Vector3f> ms_avPositions, ms_avNormals;
  std::vector<Vector4f> ms_avTangents;
};

struct SurfaceSpec {
  std::vector<Vector3f> ss_avPositions;
  std::vector<Vector3f> ss_avNormals;    // empty: no normal stream
  std::vector<Vector4f> ss_avTangents;   // empty: no tangent stream
  std::vector<UBYTE> ss_aubWeights;      // four a vertex; empty: no weights
  std::vector<UBYTE> ss_aubBoneIndices;  // four a vertex
  std::vector<const char*> ss_astrWeightMaps;
  std::vector<UWORD> ss_auwIndices;      // three a triangle
  std::vector<MorphSpec> ss_amsMorphs;
};

// A quad of two triangles over (x0, y0)..(x1, y1) at z, facing +z.
inline SurfaceSpec QuadSurface(FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, FLOAT z = 0.0f) {
  SurfaceSpec ss;
  ss.ss_avPositions = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  ss.ss_avNormals.assign(4, Vector3f{0.0f, 0.0f, 1.0f});
  ss.ss_auwIndices = {0, 1, 2, 0, 2, 3};
  return ss;
}

template <class T>
void AppendBytes(std::vector<UBYTE>& aub, const std::vector<T>& a) {
  const UBYTE* pub = reinterpret_cast<const UBYTE*>(a.data());
  aub.insert(aub.end(), pub, pub + a.size() * sizeof(T));
}

// A mesh of one LOD per entry of aaSurfaces (LOD i serving distances below afMaxDistances[i]),
// every stream planar in one vertex buffer, the indices in one 16-bit index buffer, both
// uploaded to the back-end that runs (kept in system memory, as a file holds them, without bUpload).
inline Ptr<CMesh> NewMesh(const std::vector<std::vector<SurfaceSpec>>& aaSurfaces,
                          const std::vector<FLOAT>& afMaxDistances = {3e38f}, FLOAT fCull = 1000.0f,
                          FLOAT fFadeLength = 10.0f, BOOL bUpload = TRUE) {
  Ptr<CMesh> pmsh = mshCreateMesh();
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  prm->rm_fCullDistance = fCull;
  prm->rm_fFadeLength = fFadeLength;
  std::vector<UBYTE> aubVertices, aubIndices;
  mdlCreateMeshLODs(prm, INDEX(aaSurfaces.size()));
  struct Paths {
    ULONG p_ulPos, p_ulNormal, p_ulTangent, p_ulWeights, p_ulBones, p_ulIndices;
  };
  std::vector<std::vector<Paths>> aap;
  for (const auto& as : aaSurfaces) {
    aap.emplace_back();
    for (const SurfaceSpec& ss : as) {
      Paths p{};
      p.p_ulPos = ULONG(aubVertices.size());
      AppendBytes(aubVertices, ss.ss_avPositions);
      p.p_ulNormal = ULONG(aubVertices.size());
      AppendBytes(aubVertices, ss.ss_avNormals);
      p.p_ulTangent = ULONG(aubVertices.size());
      AppendBytes(aubVertices, ss.ss_avTangents);
      p.p_ulWeights = ULONG(aubVertices.size());
      AppendBytes(aubVertices, ss.ss_aubWeights);
      p.p_ulBones = ULONG(aubVertices.size());
      AppendBytes(aubVertices, ss.ss_aubBoneIndices);
      p.p_ulIndices = ULONG(aubIndices.size());
      AppendBytes(aubIndices, ss.ss_auwIndices);
      aap.back().push_back(p);
    }
  }
  const INDEX iVB = mdlCreateVertexBuffer(prm, SLONG(std::max<size_t>(aubVertices.size(), 4)));
  const INDEX iIB = mdlCreateIndexBuffer(prm, SLONG(std::max<size_t>(aubIndices.size(), 2)), GFX_INDEX16);
  CVertexBuffer* pvb = mdlGetVertexBuffer(prm, iVB);
  CVertexBuffer* pib = mdlGetIndexBuffer(prm, iIB);
  std::copy(aubVertices.begin(), aubVertices.end(), static_cast<UBYTE*>(pvb->GetContent()));
  std::copy(aubIndices.begin(), aubIndices.end(), static_cast<UBYTE*>(pib->GetContent()));
  if (bUpload) {
    pvb->Upload(0, 0);
    pib->Upload(0, 0);
  }
  for (size_t l = 0; l < aaSurfaces.size(); l++) {
    CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, INDEX(l));
    prml->rml_fMaxDistance = l < afMaxDistances.size() ? afMaxDistances[l] : 3e38f;
    prml->rml_idName = strConvertStringToID(("LOD" + std::to_string(l)).c_str());
    CRenderMeshSection* prmsec = mdlCreateSection(prml);
    mdlCreateSurfaces(prmsec, INDEX(aaSurfaces[l].size()));
    for (size_t s = 0; s < aaSurfaces[l].size(); s++) {
      const SurfaceSpec& ss = aaSurfaces[l][s];
      const Paths& p = aap[l][s];
      CRenderMeshSurface* prms = mdlGetSurface(prmsec, INDEX(s));
      prms->rms_idName = strConvertStringToID(("Surface" + std::to_string(s)).c_str());
      prms->rms_ctVertices = INDEX(ss.ss_avPositions.size());
      prms->rms_ctTriangles = INDEX(ss.ss_auwIndices.size() / 3);
      const UBYTE ubVB = UBYTE(iVB);
      prms->rms_rmepPositions = CRenderMeshElementPath(RMET_FLOAT3, ubVB, p.p_ulPos);
      if (!ss.ss_avNormals.empty()) prms->rms_rmepNormals = CRenderMeshElementPath(RMET_FLOAT3, ubVB, p.p_ulNormal);
      if (!ss.ss_avTangents.empty()) prms->rms_rmepTangents = CRenderMeshElementPath(RMET_FLOAT4, ubVB, p.p_ulTangent);
      if (!ss.ss_aubWeights.empty()) {
        prms->rms_rmepBoneWeights = CRenderMeshElementPath(RMET_UBYTE4N, ubVB, p.p_ulWeights);
        prms->rms_rmepBoneIndices = CRenderMeshElementPath(RMET_UBYTE4N, ubVB, p.p_ulBones);
      }
      prms->rms_rmepIndices = CRenderMeshElementPath(RMET_UWORD, UBYTE(iIB), p.p_ulIndices);
      for (const char* str : ss.ss_astrWeightMaps) prms->rms_aidWeightMaps.Push() = strConvertStringToID(str);
      if (!ss.ss_amsMorphs.empty()) {
        prms->rms_asmmMorphs.New(INDEX(ss.ss_amsMorphs.size()));
        for (size_t m = 0; m < ss.ss_amsMorphs.size(); m++) {
          const MorphSpec& ms = ss.ss_amsMorphs[m];
          CSurfaceMorphMap& smm = prms->rms_asmmMorphs[INDEX(m)];
          smm.smm_idMorphMap = strConvertStringToID(ms.ms_strName);
          smm.smm_bRelative = ms.ms_bRelative;
          smm.smm_aulIndices.New(INDEX(ms.ms_aulIndices.size()));
          std::copy(ms.ms_aulIndices.begin(), ms.ms_aulIndices.end(), smm.smm_aulIndices.sa_Array);
          smm.smm_avPositions.New(INDEX(ms.ms_avPositions.size()));
          std::copy(ms.ms_avPositions.begin(), ms.ms_avPositions.end(), smm.smm_avPositions.sa_Array);
          smm.smm_avNormals.New(INDEX(ms.ms_avNormals.size()));
          std::copy(ms.ms_avNormals.begin(), ms.ms_avNormals.end(), smm.smm_avNormals.sa_Array);
          smm.smm_avTangents.New(INDEX(ms.ms_avTangents.size()));
          std::copy(ms.ms_avTangents.begin(), ms.ms_avTangents.end(), smm.smm_avTangents.sa_Array);
        }
      }
    }
  }
  return pmsh;
}

inline Ptr<CModelConfiguration> NewConfig(std::initializer_list<CMesh*> apmsh, CSkeleton* pskl = nullptr) {
  Ptr<CModelConfiguration> pmc = mdlCreateModelConfiguration();
  for (CMesh* pmsh : apmsh) mdlModelConfigAddMesh(pmc.Get(), pmsh);
  if (pskl != nullptr) mdlModelConfigurationSetSkeleton(pmc.Get(), pskl);
  return pmc;
}

// A child record attached to a bone (null: to the parent model) with its configuration.
inline CModelConfigChild* AddChild(CModelConfiguration* pmcParent, const char* strName, const char* strBone,
                                   CModelConfiguration* pmcChild, const Vector3f& vOffset = {0.0f, 0.0f, 0.0f}) {
  CModelConfigChild* pmcc = mdlCreateChild();
  mdlSetChildName(pmcc, strConvertStringToID(strName));
  if (strBone != nullptr) mdlSetChildTarget(pmcc, strConvertStringToID(strBone));
  mdlSetChildOffset(pmcc, QuatVect{Quaternion4f::Identity(), vOffset});
  mdlSetChildModel(pmcc, pmcChild);
  mdlModelConfigurationAddChild(pmcParent, pmcc);
  return pmcc;
}

// Poses named bones (position and rotation) and sets named strengths; counts its queries.
class CPoseHandler : public CMotionHandler {
 public:
  std::map<ULONG, Vector3f> ph_mapPositions;
  std::map<ULONG, Quaternion4f> ph_mapRotations;
  std::map<ULONG, FLOAT> ph_mapStrengths;
  INDEX ph_ctBegins = 0;
  void BeginQuery() override { ph_ctBegins++; }
  BOOL EvaluatePosition(IDENT id, const Vector3f&, Vector3f& vResult) override {
    auto it = ph_mapPositions.find(id.id_ulValue);
    if (it == ph_mapPositions.end()) return FALSE;
    vResult = it->second;
    return TRUE;
  }
  // The precache asks for positions with the bones' offset lengths.
  BOOL EvaluatePosLength(IDENT id, const Vector3f& vDefault, Vector3f& vResult, FLOAT) override {
    return EvaluatePosition(id, vDefault, vResult);
  }
  BOOL EvaluateRotation(IDENT id, const Quaternion4f&, Quaternion4f& qResult) override {
    auto it = ph_mapRotations.find(id.id_ulValue);
    if (it == ph_mapRotations.end()) return FALSE;
    qResult = it->second;
    return TRUE;
  }
  BOOL EvaluateStrength(IDENT id, const FLOAT&, FLOAT& fResult) override {
    auto it = ph_mapStrengths.find(id.id_ulValue);
    if (it == ph_mapStrengths.end()) return FALSE;
    fResult = it->second;
    return TRUE;
  }
};

inline Quaternion4f TurnZ(FLOAT fRadians) {
  return Quaternion4f{0.0f, 0.0f, std::sin(fRadians * 0.5f), std::cos(fRadians * 0.5f)};
}

}  // namespace mdldraw
