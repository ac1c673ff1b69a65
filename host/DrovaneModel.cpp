// drovane-model: turns OBJ, glTF 2.0, Collada, FBX, PLY and STL files into the engine's mesh,
// skeleton, animation, model and material files, and describes them.
//   drovane-model import [--text] [--no-collision] IN OUT.bmf|OUT.mdl
//     one LOD with a surface per source mesh, planar streams in one vertex buffer, 16- or
//     32-bit indices, morph targets as relative morph maps; a collision mesh of the same
//     triangles; a ".mtr" per material beside OUT ("OUT_<material>.mtr"); OUT.skl beside it
//     when the source has bones. For OUT.mdl the mesh goes to OUT.bmf, the source's animations
//     to OUT.ans (30 frames a second, a key at every frame) and OUT.mdl puts the mesh, the
//     skeleton, an anim host holding OUT.ans and the mesh's box together.
//   drovane-model info FILE
//     prints the "ModelRelated.csv" header line, then the row of the mesh, model (".mdl") or
//     animation set (".ans").
// Paths are the engine's, under the application root (the current directory). Errors print
// the message to standard error and exit 1; a wrong command line exits 2 with the usage.
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "materials/Material.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/Texture.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "models/CollisionTreeBuilder.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/RenderMesh.h"
#include "models/Skeleton.h"
#include "startup/Engine.h"

using namespace DrovaneEngine;

namespace {

const char* USAGE =
    "Usage: drovane-model import [--text] [--no-collision] IN OUT.bmf|OUT.mdl\n"
    "       drovane-model info FILE\n";

// Collision meshes list triangles in 16-bit node slices.
constexpr INDEX MAX_COLLISION_TRIANGLES = 65535;
// Weights a vertex keeps, and bones a surface may name (its bone-index bytes).
constexpr unsigned MAX_WEIGHTS = 4;
constexpr INDEX MAX_SURFACE_BONES = 256;

// One source mesh as it is written: its vertices and triangles after assimp's processing.
struct CSourceSurface {
  const aiMesh* ss_pam = nullptr;
  std::string ss_strName;
  INDEX ss_ctVertices = 0;
  INDEX ss_ctTriangles = 0;
  INDEX ss_ctUVMaps = 0;
  INDEX ss_ctColorMaps = 0;
  BOOL ss_bTangents = FALSE;
  std::vector<std::string> ss_astrBones;  // weight-map names, in bone-index order
  ULONG ss_ulPositions = 0, ss_ulNormals = 0, ss_ulTangents = 0, ss_ulWeights = 0, ss_ulBones = 0;
  ULONG ss_aulUV[8] = {}, ss_aulColors[8] = {};
  ULONG ss_ulIndices = 0;
};

// Whether the path ends in the extension, in any case.
BOOL HasExtension(const std::string& str, const char* strExt) {
  const size_t ct = std::strlen(strExt);
  if (str.size() < ct) return FALSE;
  for (size_t i = 0; i < ct; i++) {
    if (std::tolower(static_cast<unsigned char>(str[str.size() - ct + i])) != strExt[i]) return FALSE;
  }
  return TRUE;
}

// The last part of a path.
std::string FileName(const std::string& str) {
  const size_t i = str.find_last_of("/\\");
  return i == std::string::npos ? str : str.substr(i + 1);
}

std::string Stem(const std::string& str) {
  const size_t iDot = str.rfind('.');
  const size_t iSlash = str.find_last_of("/\\");
  return iDot != std::string::npos && (iSlash == std::string::npos || iDot > iSlash) ? str.substr(0, iDot) : str;
}

// A material name as a file-name piece: letters, digits, '-' and '_' kept, the rest '_'.
std::string FilePiece(const std::string& str, size_t iMaterial) {
  std::string strOut;
  for (char ch : str) {
    const BOOL bKeep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                       ch == '_';
    strOut += bKeep ? ch : '_';
  }
  if (strOut.empty() || strOut.size() > 64) strOut = strPrintF("Material%1", INDEX(iMaterial)).c_str();
  return strOut;
}

BOOL IsFinite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Checks what assimp handed over before any of it is used: counts, indices, weights.
void CheckSourceMesh_t(const char* strIn, const aiMesh* pam, INDEX iMesh) {
  if (pam->mVertices == nullptr || pam->mNumVertices == 0) ThrowF_t("%1: mesh %2 has no vertices.", strIn, iMesh);
  if (pam->mNumVertices > 0x7FFFFFFu || pam->mNumFaces > 0x7FFFFFFu) {
    ThrowF_t("%1: mesh %2 is too large.", strIn, iMesh);
  }
  if (pam->mFaces == nullptr) ThrowF_t("%1: mesh %2 has no faces.", strIn, iMesh);
  for (unsigned i = 0; i < pam->mNumVertices; i++) {
    if (!IsFinite(pam->mVertices[i])) ThrowF_t("%1: mesh %2 has a vertex that is not a number.", strIn, iMesh);
  }
  for (unsigned iFace = 0; iFace < pam->mNumFaces; iFace++) {
    const aiFace& af = pam->mFaces[iFace];
    if (af.mNumIndices != 3 || af.mIndices == nullptr) {
      ThrowF_t("%1: mesh %2 has a face that is no triangle.", strIn, iMesh);
    }
    for (unsigned k = 0; k < 3; k++) {
      if (af.mIndices[k] >= pam->mNumVertices) {
        ThrowF_t("%1: mesh %2 has an index %3 beyond its %4 vertices.", strIn, iMesh, af.mIndices[k],
                 pam->mNumVertices);
      }
    }
  }
  if (pam->mNumBones > 0 && pam->mBones == nullptr) ThrowF_t("%1: mesh %2 lacks its bones.", strIn, iMesh);
  for (unsigned iBone = 0; iBone < pam->mNumBones; iBone++) {
    const aiBone* pab = pam->mBones[iBone];
    if (pab == nullptr || (pab->mNumWeights > 0 && pab->mWeights == nullptr)) {
      ThrowF_t("%1: mesh %2 has a damaged bone.", strIn, iMesh);
    }
    for (unsigned i = 0; i < pab->mNumWeights; i++) {
      if (pab->mWeights[i].mVertexId >= pam->mNumVertices || !std::isfinite(pab->mWeights[i].mWeight)) {
        ThrowF_t("%1: bone '%2' of mesh %3 weighs a vertex that is not there.", strIn, pab->mName.C_Str(), iMesh);
      }
    }
  }
}

// Appends bytes to the vertex data and returns where they start.
ULONG Append(std::vector<UBYTE>& aub, const void* pv, size_t ct) {
  const ULONG ulAt = ULONG(aub.size());
  aub.insert(aub.end(), static_cast<const UBYTE*>(pv), static_cast<const UBYTE*>(pv) + ct);
  return ulAt;
}

UBYTE ToByte(FLOAT f) {
  const FLOAT fClamped = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  return UBYTE(std::lround(fClamped * 255.0f));
}

void WriteStreams(CSourceSurface& ss, std::vector<UBYTE>& aubVertices) {
  const aiMesh* pam = ss.ss_pam;
  const INDEX ct = ss.ss_ctVertices;
  std::vector<FLOAT> af;
  auto Floats3 = [&](const aiVector3D* pav) {
    af.assign(size_t(ct) * 3, 0.0f);
    for (INDEX i = 0; i < ct; i++) {
      af[i * 3] = pav[i].x;
      af[i * 3 + 1] = pav[i].y;
      af[i * 3 + 2] = pav[i].z;
    }
    return Append(aubVertices, af.data(), af.size() * 4);
  };
  ss.ss_ulPositions = Floats3(pam->mVertices);
  if (pam->mNormals != nullptr) ss.ss_ulNormals = Floats3(pam->mNormals);
  if (ss.ss_bTangents) {
    // w is the handedness: the sign of the bitangent against normal × tangent.
    af.assign(size_t(ct) * 4, 0.0f);
    for (INDEX i = 0; i < ct; i++) {
      const aiVector3D& t = pam->mTangents[i];
      const aiVector3D& n = pam->mNormals[i];
      const aiVector3D& b = pam->mBitangents[i];
      const aiVector3D c = n ^ t;
      af[i * 4] = t.x;
      af[i * 4 + 1] = t.y;
      af[i * 4 + 2] = t.z;
      af[i * 4 + 3] = (c * b) < 0.0f ? -1.0f : 1.0f;
    }
    ss.ss_ulTangents = Append(aubVertices, af.data(), af.size() * 4);
  }
  for (INDEX iUV = 0; iUV < ss.ss_ctUVMaps; iUV++) {
    af.assign(size_t(ct) * 2, 0.0f);
    for (INDEX i = 0; i < ct; i++) {
      af[i * 2] = pam->mTextureCoords[iUV][i].x;
      af[i * 2 + 1] = pam->mTextureCoords[iUV][i].y;
    }
    ss.ss_aulUV[iUV] = Append(aubVertices, af.data(), af.size() * 4);
  }
  std::vector<UBYTE> aub;
  for (INDEX iColor = 0; iColor < ss.ss_ctColorMaps; iColor++) {
    // Bytes in the order of a COLOR word in memory: blue, green, red, alpha.
    aub.assign(size_t(ct) * 4, 0);
    for (INDEX i = 0; i < ct; i++) {
      const aiColor4D& c = pam->mColors[iColor][i];
      aub[i * 4] = ToByte(c.b);
      aub[i * 4 + 1] = ToByte(c.g);
      aub[i * 4 + 2] = ToByte(c.r);
      aub[i * 4 + 3] = ToByte(c.a);
    }
    ss.ss_aulColors[iColor] = Append(aubVertices, aub.data(), aub.size());
  }
  if (!ss.ss_astrBones.empty()) {
    // The four heaviest weights of each vertex, scaled to bytes that sum to 255.
    std::vector<std::vector<std::pair<FLOAT, UBYTE>>> aaw(static_cast<size_t>(ct));
    for (unsigned iBone = 0; iBone < pam->mNumBones; iBone++) {
      const aiBone* pab = pam->mBones[iBone];
      const auto it = std::find(ss.ss_astrBones.begin(), ss.ss_astrBones.end(), pab->mName.C_Str());
      const UBYTE ubBone = UBYTE(it - ss.ss_astrBones.begin());
      for (unsigned i = 0; i < pab->mNumWeights; i++) {
        if (pab->mWeights[i].mWeight > 0.0f) aaw[pab->mWeights[i].mVertexId].push_back({pab->mWeights[i].mWeight, ubBone});
      }
    }
    std::vector<UBYTE> aubW(size_t(ct) * 4, 0), aubB(size_t(ct) * 4, 0);
    for (INDEX i = 0; i < ct; i++) {
      auto& aw = aaw[i];
      std::sort(aw.begin(), aw.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      if (aw.size() > MAX_WEIGHTS) aw.resize(MAX_WEIGHTS);
      FLOAT fSum = 0.0f;
      for (const auto& w : aw) fSum += w.first;
      INDEX iLeft = 255;
      for (size_t k = 0; k < aw.size(); k++) {
        const INDEX iByte = k + 1 == aw.size() ? iLeft : INDEX(std::lround(aw[k].first / fSum * 255.0f));
        aubW[i * 4 + k] = UBYTE(std::clamp(iByte, INDEX(0), iLeft));
        iLeft -= aubW[i * 4 + k];
        aubB[i * 4 + k] = aw[k].second;
      }
    }
    ss.ss_ulWeights = Append(aubVertices, aubW.data(), aubW.size());
    ss.ss_ulBones = Append(aubVertices, aubB.data(), aubB.size());
  }
}

// ---- Collision ----

void BuildCollision(CMesh& msh, const std::vector<CSourceSurface>& ass, const char* strIn) {
  INDEX ctVertices = 0, ctTriangles = 0;
  for (const CSourceSurface& ss : ass) {
    ctVertices += ss.ss_ctVertices;
    ctTriangles += ss.ss_ctTriangles;
  }
  if (ctTriangles > MAX_COLLISION_TRIANGLES) {
    conWarningF("%1: %2 triangles are more than a collision mesh holds (65,535); the mesh gets none.\n", strIn,
                ctTriangles);
    return;
  }
  CCollisionMesh& cm = *mshCreateCollisionMesh(msh);
  cm.cm_avPositions.New(ctVertices);
  const BOOL b16 = ctVertices <= 65536;
  if (b16) {
    cm.cm_auwIndices.New(ctTriangles * 3);
  } else {
    cm.cm_aulIndices.New(ctTriangles * 3);
  }
  cm.cm_aubSurfaceIndices.New(ctTriangles);
  const INDEX ctSurfaces = std::min(INDEX(ass.size()), INDEX(128));
  if (INDEX(ass.size()) > ctSurfaces) {
    conWarningF("%1: surfaces after the 128th collide as the last one.\n", strIn);
  }
  cm.cm_acmsSurfaces.New(ctSurfaces);
  std::vector<CCollisionTriangleBox> atb(static_cast<size_t>(ctTriangles));
  Box3f box = Box3f::Empty();
  INDEX iVtx0 = 0, iTri0 = 0;
  for (INDEX iSurface = 0; iSurface < INDEX(ass.size()); iSurface++) {
    const aiMesh* pam = ass[iSurface].ss_pam;
    for (INDEX i = 0; i < ass[iSurface].ss_ctVertices; i++) {
      const aiVector3D& v = pam->mVertices[i];
      cm.cm_avPositions[iVtx0 + i] = {v.x, v.y, v.z};
      box = box.Union(Box3f{v.x, v.y, v.z, v.x, v.y, v.z});
    }
    for (INDEX iTri = 0; iTri < ass[iSurface].ss_ctTriangles; iTri++) {
      CCollisionTriangleBox& tb = atb[size_t(iTri0 + iTri)];
      for (INDEX k = 0; k < 3; k++) {
        tb.tb_afMin[k] = 3.0e38f;
        tb.tb_afMax[k] = -3.0e38f;
      }
      for (INDEX j = 0; j < 3; j++) {
        const ULONG ul = ULONG(iVtx0) + pam->mFaces[iTri].mIndices[j];
        if (b16) {
          cm.cm_auwIndices[(iTri0 + iTri) * 3 + j] = UWORD(ul);
        } else {
          cm.cm_aulIndices[(iTri0 + iTri) * 3 + j] = ul;
        }
        const aiVector3D& v = pam->mVertices[pam->mFaces[iTri].mIndices[j]];
        const FLOAT af[3] = {v.x, v.y, v.z};
        for (INDEX k = 0; k < 3; k++) {
          tb.tb_afMin[k] = std::min(tb.tb_afMin[k], af[k]);
          tb.tb_afMax[k] = std::max(tb.tb_afMax[k], af[k]);
        }
      }
      cm.cm_aubSurfaceIndices[iTri0 + iTri] = UBYTE(std::min(iSurface, ctSurfaces - 1));
    }
    iVtx0 += ass[iSurface].ss_ctVertices;
    iTri0 += ass[iSurface].ss_ctTriangles;
  }
  cm.cm_boxMesh = box;
  cm.cm_ctVertices = ctVertices;
  BuildCollisionTree(cm, atb);
}

// ---- Materials ----

// A file of the material: the default material's pass with the source's diffuse colour as the
// lit fill and its TGA texture, when it has one under the root.
Ptr<CShaderPreset> WriteMaterial_t(const aiMaterial* pamt, size_t iMaterial, const std::string& strOutStem,
                                   const std::string& strInFolder, BOOL bText) {
  aiString strName;
  pamt->Get(AI_MATKEY_NAME, strName);
  const std::string strFile = strOutStem + "_" + FilePiece(strName.C_Str(), iMaterial) + ".mtr";
  Ptr<CShaderPreset> psp(static_cast<CShaderPreset*>(mtrCreateDefaultMaterial(strConvertStringToID("CShaderPreset"))));
  CShaderArgs* psa = psp->sc_ascShaderConfigs.Count() > 0 ? psp->sc_ascShaderConfigs[0].sc_pspParams : nullptr;
  CDefaultShaderArgs* pdsa = dynamic_cast<CDefaultShaderArgs*>(psa);
  if (pdsa != nullptr) {
    aiColor4D c(1.0f, 1.0f, 1.0f, 1.0f);
    pamt->Get(AI_MATKEY_COLOR_DIFFUSE, c);
    pdsa->dsa_savcFill.value = (ULONG(ToByte(c.a)) << 24) | (ULONG(ToByte(c.r)) << 16) | (ULONG(ToByte(c.g)) << 8) |
                               ULONG(ToByte(c.b));
    pdsa->dsa_savfUScale.value = 1.0f;
    pdsa->dsa_savfVScale.value = 1.0f;
    aiString strTexture;
    pdsa->dsa_savtTexture.value = nullptr;
    if (pamt->GetTexture(aiTextureType_DIFFUSE, 0, &strTexture) == AI_SUCCESS) {
      const std::string strTga = strInFolder + strTexture.C_Str();
      if (strTga.size() > 4 && strcasecmp(strTga.c_str() + strTga.size() - 4, ".tga") == 0 &&
          filExists(strTga.c_str())) {
        CResource* pres = resObtainResource_t(CTexture::md_pdtDataType, strTga.c_str());
        pdsa->dsa_savtTexture.value = dynamic_cast<CTexture*>(pres);
      } else {
        conWarningF("%1: the texture '%2' is no TGA picture under the root; the material has none.\n",
                    strFile.c_str(), strTexture.C_Str());
      }
    }
  }
  Ptr<CResourceFile> prf(new CResourceFile);
  prf->RegisterResource(psp.Get(), -1);
  prf->SetTextForm(bText);
  prf->SaveFileAs_t(strFile.c_str());
  prf->RemoveResource(psp.Get());
  // The mesh refers to the material by its file.
  return Ptr<CShaderPreset>(dynamic_cast<CShaderPreset*>(resObtainResource_t(CShaderPreset::md_pdtDataType, strFile.c_str())));
}

// ---- Skeleton ----

Matrix34f ToMatrix34(const aiMatrix4x4& m) {
  return {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4};
}

// The nodes from a bone's parent bone (exclusive) down to the bone (inclusive): the product of
// their transforms is the bone's placement relative to its parent bone.
typedef std::vector<const aiNode*> CNodeChain;

// One LOD of the bones every mesh names, parented to their nearest bone ancestor in the node
// tree; the relative placement is the transform from that ancestor. Null without bones.
Ptr<CSkeleton> BuildSkeleton(const aiScene* pas, std::map<std::string, CNodeChain>& mapChains) {
  std::map<std::string, aiMatrix4x4> mapOffsets;
  for (unsigned iMesh = 0; iMesh < pas->mNumMeshes; iMesh++) {
    const aiMesh* pam = pas->mMeshes[iMesh];
    for (unsigned i = 0; i < pam->mNumBones; i++) mapOffsets[pam->mBones[i]->mName.C_Str()] = pam->mBones[i]->mOffsetMatrix;
  }
  if (mapOffsets.empty()) return Ptr<CSkeleton>();
  Ptr<CSkeleton> pskl(sklCreateSkeleton());
  pskl->skl_aslodSkeletonLODs.New(1);
  CSkeletonLOD& slod = pskl->skl_aslodSkeletonLODs[0];
  struct CVisit {
    const aiNode* v_pan;
    std::string v_strParent;
    aiMatrix4x4 v_mFromParent;
    CNodeChain v_chain;  // the nodes above this one since the parent bone
  };
  std::vector<CVisit> aStack{{pas->mRootNode, "", aiMatrix4x4(), {}}};
  INDEX ctVisited = 0;
  while (!aStack.empty()) {
    CVisit v = aStack.back();
    aStack.pop_back();
    if (v.v_pan == nullptr || ++ctVisited > 1000000) continue;
    const std::string strName = v.v_pan->mName.C_Str();
    aiMatrix4x4 mFromParent = v.v_mFromParent * v.v_pan->mTransformation;
    CNodeChain chain = v.v_chain;
    chain.push_back(v.v_pan);
    std::string strParent = v.v_strParent;
    const auto it = mapOffsets.find(strName);
    // A name met twice keeps its first bone (the lookup table refuses duplicates).
    if (it != mapOffsets.end() && mapChains.find(strName) == mapChains.end()) {
      SkeletonBone& sb = slod.slod_asbBones.Push();
      sb.sb_idName = strConvertStringToID(strName.c_str());
      sb.sb_idParent = strParent.empty() ? _st_idInvalid : strConvertStringToID(strParent.c_str());
      aiVector3D vScale, vPos;
      aiQuaternion q;
      mFromParent.Decompose(vScale, q, vPos);
      sb.sb_qvRelPlacement = {{q.x, q.y, q.z, q.w}, {vPos.x, vPos.y, vPos.z}};
      sb.sb_mInvAbsPlacement = ToMatrix34(it->second);
      sb.sb_fLength = 1.0f;
      // Animated positions are stored relative to this length; a bone at its parent's origin
      // keeps 1, so that the factor stays finite.
      const FLOAT fOffset = std::sqrt(vPos.x * vPos.x + vPos.y * vPos.y + vPos.z * vPos.z);
      sb.sb_fOffsetLength = fOffset > 1e-6f && std::isfinite(fOffset) ? fOffset : 1.0f;
      mapChains[strName] = chain;
      strParent = strName;
      mFromParent = aiMatrix4x4();
      chain.clear();
    }
    for (unsigned i = v.v_pan->mNumChildren; i-- > 0;) {
      aStack.push_back({v.v_pan->mChildren[i], strParent, mFromParent, chain});
    }
  }
  // A bone's length reaches its first child.
  for (INDEX i = 0; i < slod.slod_asbBones.Count(); i++) {
    for (INDEX j = 0; j < slod.slod_asbBones.Count(); j++) {
      if (slod.slod_asbBones[j].sb_idParent != slod.slod_asbBones[i].sb_idName) continue;
      const Vector3f& v = slod.slod_asbBones[j].sb_qvRelPlacement.v;
      const FLOAT f = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (f > 0.0f && std::isfinite(f)) slod.slod_asbBones[i].sb_fLength = f;
      break;
    }
  }
  sklUpdateLookupTable(pskl.Get());
  return pskl;
}

// Writes the resource as the default resource of its own file.
void SaveResource_t(CResource* pres, const std::string& strFile, BOOL bText) {
  Ptr<CResourceFile> prf(new CResourceFile);
  prf->RegisterResource(pres, -1);
  prf->SetTextForm(bText);
  try {
    prf->SaveFileAs_t(strFile.c_str());
  } catch (const CException&) {
    prf->RemoveResource(pres);
    throw;
  }
  prf->RemoveResource(pres);
}

// ---- Animations ----

// Animations are sampled at this rate, a key at every frame.
constexpr FLOAT FRAMES_PER_SECOND = 30.0f;
// Longer animations are refused rather than sampled into millions of keys, and so are sources
// whose animations would need more keys than this altogether.
constexpr DOUBLE MAX_ANIMATION_SECONDS = 3600.0;
constexpr SQUAD MAX_ANIMATION_KEYS = 16 * 1024 * 1024;

// The key pair around time t of a key array sorted by time (clamped at both ends) and the
// weight of the second.
template <class Key>
void FindKeys(const Key* akeys, unsigned ct, DOUBLE dTime, unsigned& i0, unsigned& i1, FLOAT& fWeight) {
  i0 = 0;
  i1 = 0;
  fWeight = 0.0f;
  if (ct == 0 || dTime <= akeys[0].mTime) return;
  if (dTime >= akeys[ct - 1].mTime) {
    i0 = i1 = ct - 1;
    return;
  }
  unsigned lo = 0, hi = ct - 1;  // akeys[lo].mTime < t < akeys[hi].mTime
  while (hi - lo > 1) {
    const unsigned mid = (lo + hi) / 2;
    (akeys[mid].mTime <= dTime ? lo : hi) = mid;
  }
  i0 = lo;
  i1 = hi;
  const DOUBLE dSpan = akeys[hi].mTime - akeys[lo].mTime;
  fWeight = dSpan > 0.0 ? FLOAT((dTime - akeys[lo].mTime) / dSpan) : 0.0f;
}

// A node's transform at time t (in ticks): its channel's keys where it has one, else its own.
aiMatrix4x4 NodeTransformAt(const aiNode* pan, const aiNodeAnim* pna, DOUBLE dTicks) {
  if (pna == nullptr) return pan->mTransformation;
  aiVector3D vScale0, vPos0;
  aiQuaternion q0;
  pan->mTransformation.Decompose(vScale0, q0, vPos0);
  unsigned i0, i1;
  FLOAT w;
  aiVector3D vPos = vPos0, vScale = vScale0;
  aiQuaternion q = q0;
  if (pna->mNumPositionKeys > 0) {
    FindKeys(pna->mPositionKeys, pna->mNumPositionKeys, dTicks, i0, i1, w);
    vPos = pna->mPositionKeys[i0].mValue * (1.0f - w) + pna->mPositionKeys[i1].mValue * w;
  }
  if (pna->mNumRotationKeys > 0) {
    FindKeys(pna->mRotationKeys, pna->mNumRotationKeys, dTicks, i0, i1, w);
    aiQuaternion::Interpolate(q, pna->mRotationKeys[i0].mValue, pna->mRotationKeys[i1].mValue, w);
    q.Normalize();
  }
  if (pna->mNumScalingKeys > 0) {
    FindKeys(pna->mScalingKeys, pna->mNumScalingKeys, dTicks, i0, i1, w);
    vScale = pna->mScalingKeys[i0].mValue * (1.0f - w) + pna->mScalingKeys[i1].mValue * w;
  }
  return aiMatrix4x4(vScale, q, vPos);
}

// The morph maps the importer gives a surface, by source mesh: their names in anim-mesh order.
typedef std::map<const aiMesh*, std::vector<IDENT>> CMorphNames;

// The animation's name, or "Animation<i>" for an unnamed one; names already taken get "_<i>".
std::string AnimationName(const aiAnimation* paa, unsigned iAnim, const std::vector<std::string>& astrTaken) {
  std::string str = paa->mName.length > 0 ? paa->mName.C_Str() : strPrintF("Animation%1", INDEX(iAnim)).c_str();
  if (std::find(astrTaken.begin(), astrTaken.end(), str) != astrTaken.end()) str += strPrintF("_%1", INDEX(iAnim)).c_str();
  return str;
}

// Every source animation as one CAnimation: a quaternion and a pos-length envelope for every
// bone whose node chain it moves, a strength envelope for every morph target it weighs. Null
// when the source has no animations.
Ptr<CAnimSet> BuildAnimSet_t(const aiScene* pas, const char* strIn, CSkeleton* pskl,
                             const std::map<std::string, CNodeChain>& mapChains, const CMorphNames& mapMorphs,
                             const std::string& strSetName) {
  if (pas->mNumAnimations == 0 || pas->mAnimations == nullptr) return Ptr<CAnimSet>();
  Ptr<CAnimSet> pset(aniNewObject<CAnimSet>());
  pset->as_idAnimSetName = strConvertStringToID(strSetName.c_str());
  std::vector<std::string> astrTaken;
  SQUAD ctKeys = 0;
  auto CountKeys_t = [&](INDEX ct) {
    ctKeys += ct;
    if (ctKeys > MAX_ANIMATION_KEYS) ThrowF_t("%1: the animations need more than %2 keys.", strIn, INDEX(MAX_ANIMATION_KEYS));
  };
  for (unsigned iAnim = 0; iAnim < pas->mNumAnimations; iAnim++) {
    const aiAnimation* paa = pas->mAnimations[iAnim];
    if (paa == nullptr) continue;
    const DOUBLE dTicksPerSecond = paa->mTicksPerSecond > 0.0 ? paa->mTicksPerSecond : 25.0;
    const DOUBLE dSeconds = paa->mDuration / dTicksPerSecond;
    if (!std::isfinite(dSeconds) || dSeconds < 0.0 || dSeconds > MAX_ANIMATION_SECONDS) {
      ThrowF_t("%1: animation %2 has an unusable duration.", strIn, INDEX(iAnim));
    }
    const INDEX ctFrames = INDEX(std::lround(dSeconds * FRAMES_PER_SECOND)) + 1;
    const std::string strName = AnimationName(paa, iAnim, astrTaken);
    astrTaken.push_back(strName);
    CAnimation* pan = aniNewObject<CAnimation>();
    pset->as_canAnimations.Add(pan);
    pan->an_idAnimationName = strConvertStringToID(strName.c_str());
    pan->an_iFirstFrame = 0;
    pan->an_iLastFrame = ctFrames - 1;
    pan->an_fSecPerFrame = 1.0f / FRAMES_PER_SECOND;
    pan->an_fFramesPerSec = FRAMES_PER_SECOND;
    auto FrameTicks = [&](INDEX iFrame) { return DOUBLE(iFrame) / DOUBLE(FRAMES_PER_SECOND) * dTicksPerSecond; };
    std::map<std::string, const aiNodeAnim*> mapChannels;
    for (unsigned i = 0; i < paa->mNumChannels; i++) {
      if (paa->mChannels[i] != nullptr) mapChannels.emplace(paa->mChannels[i]->mNodeName.C_Str(), paa->mChannels[i]);
    }
    // Bones, in skeleton order.
    const CSkeletonLOD* pslod = pskl != nullptr ? &pskl->skl_aslodSkeletonLODs[0] : nullptr;
    for (INDEX iBone = 0; pslod != nullptr && iBone < pslod->slod_asbBones.Count(); iBone++) {
      const SkeletonBone& sb = pslod->slod_asbBones[iBone];
      const auto itChain = mapChains.find(strConvertIDToString(sb.sb_idName));
      if (itChain == mapChains.end()) continue;
      std::vector<const aiNodeAnim*> apna;
      BOOL bMoved = FALSE;
      for (const aiNode* pnode : itChain->second) {
        const auto it = mapChannels.find(pnode->mName.C_Str());
        apna.push_back(it != mapChannels.end() ? it->second : nullptr);
        bMoved = bMoved || it != mapChannels.end();
      }
      if (!bMoved) continue;
      CountKeys_t(ctFrames * 2);
      CQuatAnimEnvelope* paeRot = aniNewObject<CQuatAnimEnvelope>();
      pan->an_caeAnimEnvelopes.Add(paeRot);
      CVec3LenAnimEnvelope* paePos = aniNewObject<CVec3LenAnimEnvelope>();
      pan->an_caeAnimEnvelopes.Add(paePos);
      paeRot->ae_idTargetName = sb.sb_idName;
      paePos->ae_idTargetName = sb.sb_idName;
      paePos->ae_fOneOverLength = 1.0f / sb.sb_fOffsetLength;
      paeRot->ae_aafKeyFrames.New(ctFrames);
      paePos->ae_aafKeyFrames.New(ctFrames);
      Quaternion4f qLast{0.0f, 0.0f, 0.0f, 1.0f};
      for (INDEX iFrame = 0; iFrame < ctFrames; iFrame++) {
        aiMatrix4x4 m;
        for (size_t i = 0; i < itChain->second.size(); i++) m = m * NodeTransformAt(itChain->second[i], apna[i], FrameTicks(iFrame));
        aiVector3D vScale, vPos;
        aiQuaternion q;
        m.Decompose(vScale, q, vPos);
        Quaternion4f qKey{q.x, q.y, q.z, q.w};
        if (!std::isfinite(qKey.x) || !std::isfinite(qKey.y) || !std::isfinite(qKey.z) || !std::isfinite(qKey.w) ||
            !IsFinite(vPos)) {
          ThrowF_t("%1: animation %2 moves bone %3 to a value that is not a number.", strIn, INDEX(iAnim),
                   strConvertIDToString(sb.sb_idName));
        }
        // Neighbouring keys on the same side of the sphere, so that nothing flips.
        if (qKey.x * qLast.x + qKey.y * qLast.y + qKey.z * qLast.z + qKey.w * qLast.w < 0.0f) {
          qKey = Quaternion4f{-qKey.x, -qKey.y, -qKey.z, -qKey.w};
        }
        qLast = qKey;
        paeRot->ae_aafKeyFrames[iFrame].af_iFrameNumber = iFrame;
        paeRot->ae_aafKeyFrames[iFrame].af_Value = qKey;
        paePos->ae_aafKeyFrames[iFrame].af_iFrameNumber = iFrame;
        paePos->ae_aafKeyFrames[iFrame].af_Value = Vector3f{vPos.x, vPos.y, vPos.z};
      }
    }
    // Morph targets: the weight of each target over time, on the meshes of the channel's node.
    for (unsigned iChannel = 0; iChannel < paa->mNumMorphMeshChannels; iChannel++) {
      const aiMeshMorphAnim* pmma = paa->mMorphMeshChannels[iChannel];
      if (pmma == nullptr || pmma->mNumKeys == 0) continue;
      // The channel names the node; assimp may add "*<n>" after the name.
      std::string strNode = pmma->mName.C_Str();
      const aiNode* pnode = pas->mRootNode != nullptr ? pas->mRootNode->FindNode(strNode.c_str()) : nullptr;
      if (pnode == nullptr && strNode.find('*') != std::string::npos) {
        strNode = strNode.substr(0, strNode.find('*'));
        pnode = pas->mRootNode->FindNode(strNode.c_str());
      }
      if (pnode == nullptr) continue;
      for (unsigned iNodeMesh = 0; iNodeMesh < pnode->mNumMeshes; iNodeMesh++) {
        if (pnode->mMeshes[iNodeMesh] >= pas->mNumMeshes) continue;
        const auto itMorphs = mapMorphs.find(pas->mMeshes[pnode->mMeshes[iNodeMesh]]);
        if (itMorphs == mapMorphs.end()) continue;
        for (size_t iTarget = 0; iTarget < itMorphs->second.size(); iTarget++) {
          if (!itMorphs->second[iTarget].IsValid()) continue;  // a target left out of the mesh
          CountKeys_t(ctFrames);
          CFloatAnimEnvelope* pae = aniNewObject<CFloatAnimEnvelope>();
          pan->an_caeAnimEnvelopes.Add(pae);
          pae->ae_idTargetName = itMorphs->second[iTarget];
          pae->ae_aafKeyFrames.New(ctFrames);
          for (INDEX iFrame = 0; iFrame < ctFrames; iFrame++) {
            const DOUBLE dTicks = FrameTicks(iFrame);
            unsigned i0, i1;
            FLOAT w;
            FindKeys(pmma->mKeys, pmma->mNumKeys, dTicks, i0, i1, w);
            auto WeightOf = [iTarget](const aiMeshMorphKey& key) {
              for (unsigned i = 0; i < key.mNumValuesAndWeights; i++) {
                if (key.mValues != nullptr && key.mWeights != nullptr && key.mValues[i] == iTarget) return FLOAT(key.mWeights[i]);
              }
              return 0.0f;
            };
            FLOAT f = WeightOf(pmma->mKeys[i0]) * (1.0f - w) + WeightOf(pmma->mKeys[i1]) * w;
            if (!std::isfinite(f)) f = 0.0f;
            pae->ae_aafKeyFrames[iFrame].af_iFrameNumber = iFrame;
            pae->ae_aafKeyFrames[iFrame].af_Value = f;
          }
        }
      }
    }
  }
  aniUpdateLookupTable(pset.Get());
  return pset;
}

// The names of a source mesh's morph maps, in target order: the target's own name, or
// "<mesh>_Morph<i>"; the invalid name for a target whose vertex count differs from the mesh's.
std::vector<IDENT> MorphMapNames(const aiMesh* pam) {
  std::vector<IDENT> aid;
  for (unsigned iTarget = 0; pam->mAnimMeshes != nullptr && iTarget < pam->mNumAnimMeshes; iTarget++) {
    const aiAnimMesh* paam = pam->mAnimMeshes[iTarget];
    if (paam == nullptr || paam->mVertices == nullptr || paam->mNumVertices != pam->mNumVertices) {
      aid.push_back(_st_idInvalid);
      continue;
    }
    const std::string strName = paam->mName.length > 0 ? std::string(paam->mName.C_Str())
                                                       : std::string(pam->mName.C_Str()) + strPrintF("_Morph%1", INDEX(iTarget)).c_str();
    aid.push_back(strConvertStringToID(strName.c_str()));
  }
  return aid;
}

// The source mesh's morph targets as relative morph maps of its surface: the offsets of the
// vertices each target moves. Targets whose vertex count differs from the mesh's are left out
// with a warning.
void AddMorphMaps(CRenderMeshSurface* prms, const aiMesh* pam, const char* strIn) {
  if (pam->mNumAnimMeshes == 0 || pam->mAnimMeshes == nullptr) return;
  std::vector<CSurfaceMorphMap> asmm;
  const std::vector<IDENT> aidNames = MorphMapNames(pam);
  for (unsigned iTarget = 0; iTarget < pam->mNumAnimMeshes; iTarget++) {
    const aiAnimMesh* paam = pam->mAnimMeshes[iTarget];
    if (!aidNames[iTarget].IsValid()) {
      conWarningF("%1: morph target %2 of mesh '%3' does not match the mesh; it is left out.\n", strIn, INDEX(iTarget),
                  pam->mName.C_Str());
      continue;
    }
    const BOOL bNormals = paam->mNormals != nullptr && pam->mNormals != nullptr;
    std::vector<ULONG> aulRows;
    for (unsigned i = 0; i < pam->mNumVertices; i++) {
      const aiVector3D v = paam->mVertices[i] - pam->mVertices[i];
      const aiVector3D n = bNormals ? paam->mNormals[i] - pam->mNormals[i] : aiVector3D();
      if (!IsFinite(v) || !IsFinite(n)) ThrowF_t("%1: morph target %2 holds a value that is not a number.", strIn, INDEX(iTarget));
      if (v.SquareLength() > 0.0f || n.SquareLength() > 0.0f) aulRows.push_back(ULONG(i));
    }
    CSurfaceMorphMap& smm = asmm.emplace_back();
    smm.smm_idMorphMap = aidNames[iTarget];
    smm.smm_bRelative = TRUE;
    smm.smm_aulIndices.New(INDEX(aulRows.size()));
    smm.smm_avPositions.New(INDEX(aulRows.size()));
    if (bNormals) smm.smm_avNormals.New(INDEX(aulRows.size()));
    for (size_t k = 0; k < aulRows.size(); k++) {
      const ULONG i = aulRows[k];
      smm.smm_aulIndices[INDEX(k)] = i;
      const aiVector3D v = paam->mVertices[i] - pam->mVertices[i];
      smm.smm_avPositions[INDEX(k)] = Vector3f{v.x, v.y, v.z};
      if (bNormals) {
        const aiVector3D n = paam->mNormals[i] - pam->mNormals[i];
        smm.smm_avNormals[INDEX(k)] = Vector3f{n.x, n.y, n.z};
      }
    }
  }
  prms->rms_asmmMorphs.New(INDEX(asmm.size()));
  for (size_t i = 0; i < asmm.size(); i++) {
    CSurfaceMorphMap& smmTo = prms->rms_asmmMorphs[INDEX(i)];
    CSurfaceMorphMap& smmFrom = asmm[i];
    smmTo.smm_idMorphMap = smmFrom.smm_idMorphMap;
    smmTo.smm_bRelative = smmFrom.smm_bRelative;
    smmTo.smm_aulIndices = smmFrom.smm_aulIndices;
    smmTo.smm_avPositions = smmFrom.smm_avPositions;
    smmTo.smm_avNormals = smmFrom.smm_avNormals;
  }
}

// ---- Import ----

// Files a source names (an OBJ's material library, a glTF's buffers and pictures) are opened
// only when they lie under the application root, as the tool's own paths do.
class CRootIOSystem : public Assimp::DefaultIOSystem {
 public:
  CRootIOSystem() {
    const std::string str = filSoftToHardPath("x").c_str();
    char ach[PATH_MAX];
    if (str.size() > 2 && realpath(str.substr(0, str.size() - 2).c_str(), ach) != nullptr) ris_strRoot = ach;
  }
  bool Exists(const char* strFile) const override { return IsUnderRoot(strFile) && DefaultIOSystem::Exists(strFile); }
  Assimp::IOStream* Open(const char* strFile, const char* strMode = "rb") override {
    if (!IsUnderRoot(strFile)) {
      conWarningF("The source names '%1', outside the application root; it is not read.\n", strFile);
      return nullptr;
    }
    return DefaultIOSystem::Open(strFile, strMode);
  }

 private:
  bool IsUnderRoot(const char* strFile) const {
    char ach[PATH_MAX];
    if (ris_strRoot.empty() || strFile == nullptr || realpath(strFile, ach) == nullptr) return false;
    const std::string str = ach;
    return str.size() > ris_strRoot.size() && str.compare(0, ris_strRoot.size(), ris_strRoot) == 0 &&
           (ris_strRoot.back() == '/' || str[ris_strRoot.size()] == '/');
  }
  std::string ris_strRoot;  // the root's real path; empty when it could not be found
};

void Import_t(const char* strIn, const char* strOut, BOOL bText, BOOL bCollision) {
  if (!filExists(strIn)) ThrowF_t("%1: no such file under the application root.", strIn);
  const CString strHardIn = filSoftToHardPath(strIn);
  if (strHardIn == "") ThrowF_t("%1: the path is refused.", strIn);
  if (filSoftToHardPath(strOut) == "") ThrowF_t("%1: the path is refused.", strOut);
  Assimp::Importer imp;
  imp.SetIOHandler(new CRootIOSystem);  // the importer owns it
  imp.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, int(MAX_WEIGHTS));
  // Points and lines are dropped; what is left is triangles.
  imp.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* pas = imp.ReadFile(strHardIn.c_str(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                           aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace |
                                                           aiProcess_LimitBoneWeights | aiProcess_SortByPType |
                                                           aiProcess_ValidateDataStructure);
  if (pas == nullptr) ThrowF_t("%1: %2", strIn, imp.GetErrorString());
  if (pas->mNumMeshes == 0 || pas->mMeshes == nullptr) ThrowF_t("%1 holds no triangles.", strIn);
  std::vector<CSourceSurface> ass;
  for (unsigned iMesh = 0; iMesh < pas->mNumMeshes; iMesh++) {
    const aiMesh* pam = pas->mMeshes[iMesh];
    if (pam == nullptr || (pam->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0 || pam->mNumFaces == 0) continue;
    CheckSourceMesh_t(strIn, pam, INDEX(iMesh));
    CSourceSurface& ss = ass.emplace_back();
    ss.ss_pam = pam;
    ss.ss_strName = pam->mName.C_Str();
    ss.ss_ctVertices = INDEX(pam->mNumVertices);
    ss.ss_ctTriangles = INDEX(pam->mNumFaces);
    ss.ss_bTangents = pam->mTangents != nullptr && pam->mBitangents != nullptr && pam->mNormals != nullptr;
    while (ss.ss_ctUVMaps < 8 && pam->mTextureCoords[ss.ss_ctUVMaps] != nullptr) ss.ss_ctUVMaps++;
    while (ss.ss_ctColorMaps < 8 && pam->mColors[ss.ss_ctColorMaps] != nullptr) ss.ss_ctColorMaps++;
    for (unsigned iBone = 0; iBone < pam->mNumBones; iBone++) {
      const std::string strBone = pam->mBones[iBone]->mName.C_Str();
      if (std::find(ss.ss_astrBones.begin(), ss.ss_astrBones.end(), strBone) == ss.ss_astrBones.end()) {
        ss.ss_astrBones.push_back(strBone);
      }
    }
    if (INDEX(ss.ss_astrBones.size()) > MAX_SURFACE_BONES) {
      ThrowF_t("%1: mesh %2 has more than 256 bones.", strIn, INDEX(iMesh));
    }
  }
  if (ass.empty()) ThrowF_t("%1 holds no triangles.", strIn);
  // The skeleton and the animations are built before the first file is written, so that a
  // source refused on the way leaves no files behind.
  const std::string strOutStem = Stem(strOut);
  const BOOL bModel = HasExtension(strOut, ".mdl");
  CMorphNames mapMorphs;
  for (const CSourceSurface& ss : ass) mapMorphs[ss.ss_pam] = MorphMapNames(ss.ss_pam);
  std::map<std::string, CNodeChain> mapChains;
  Ptr<CSkeleton> pskl = BuildSkeleton(pas, mapChains);
  Ptr<CAnimSet> pset;
  if (bModel) pset = BuildAnimSet_t(pas, strIn, pskl.Get(), mapChains, mapMorphs, FileName(strOutStem));
  // One vertex buffer of every surface's planar streams, one index buffer; 16-bit indices
  // when every surface has few enough vertices.
  std::vector<UBYTE> aubVertices;
  BOOL b16 = TRUE;
  INDEX ctIndices = 0;
  for (CSourceSurface& ss : ass) {
    WriteStreams(ss, aubVertices);
    if (ss.ss_ctVertices > 65536) b16 = FALSE;
    ss.ss_ulIndices = ULONG(ctIndices);
    ctIndices += ss.ss_ctTriangles * 3;
  }
  if (aubVertices.size() > 0x7FFFFFFFu || SQUAD(ctIndices) * 4 > 0x7FFFFFFF) ThrowF_t("%1 is too large.", strIn);
  const ULONG ulIndexSize = b16 ? 2 : 4;
  Ptr<CMesh> pmsh(mshCreateMesh());
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  prm->rm_fCullDistance = 3.0e38f;
  mdlCreateMeshLODs(prm, 1);
  CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, 0);
  CRenderMeshSection* prmsec = mdlCreateSection(prml);
  mdlCreateSurfaces(prmsec, INDEX(ass.size()));
  const INDEX iVB = mdlCreateVertexBuffer(prm, SLONG(aubVertices.size()));
  const INDEX iIB = mdlCreateIndexBuffer(prm, SLONG(ctIndices * ulIndexSize), b16 ? GFX_INDEX16 : GFX_INDEX32);
  CVertexBuffer* pvb = mdlGetVertexBuffer(prm, iVB);
  CVertexBuffer* pib = mdlGetIndexBuffer(prm, iIB);
  std::memcpy(pvb->GetContent(), aubVertices.data(), aubVertices.size());
  UBYTE* pubIndices = static_cast<UBYTE*>(pib->GetContent());
  std::string strInFolder = strIn;
  strInFolder = strInFolder.substr(0, strInFolder.find_last_of("/\\") + 1);
  std::map<unsigned, Ptr<CShaderPreset>> mapMaterials;
  Box3f box = Box3f::Empty();
  for (size_t iSurface = 0; iSurface < ass.size(); iSurface++) {
    const CSourceSurface& ss = ass[iSurface];
    const aiMesh* pam = ss.ss_pam;
    CRenderMeshSurface* prms = mdlGetSurface(prmsec, INDEX(iSurface));
    prms->rms_idName = strConvertStringToID(ss.ss_strName.c_str());
    prms->rms_ctVertices = ss.ss_ctVertices;
    prms->rms_ctTriangles = ss.ss_ctTriangles;
    prms->rms_ctUVMaps = ss.ss_ctUVMaps;
    prms->rms_ctColorMaps = ss.ss_ctColorMaps;
    AddMorphMaps(prms, pam, strIn);
    for (INDEX iTri = 0; iTri < ss.ss_ctTriangles; iTri++) {
      for (INDEX j = 0; j < 3; j++) {
        const ULONG ul = pam->mFaces[iTri].mIndices[j];
        UBYTE* pub = pubIndices + (ss.ss_ulIndices + ULONG(iTri * 3 + j)) * ulIndexSize;
        if (b16) {
          const UWORD uw = UWORD(ul);
          std::memcpy(pub, &uw, 2);
        } else {
          std::memcpy(pub, &ul, 4);
        }
      }
    }
    for (INDEX i = 0; i < ss.ss_ctVertices; i++) {
      const aiVector3D& v = pam->mVertices[i];
      box = box.Union(Box3f{v.x, v.y, v.z, v.x, v.y, v.z});
    }
    const UBYTE ubVB = UBYTE(iVB);
    const IDENT idNone = _st_idInvalid;
    mdlSetSurfaceElementPath(prms, RMPT_INDICES,
                             mdlCreateElementPath(b16 ? RMET_UWORD : RMET_ULONG, UBYTE(iIB), ss.ss_ulIndices * ulIndexSize),
                             -1, idNone);
    mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, ubVB, ss.ss_ulPositions), -1, idNone);
    if (pam->mNormals != nullptr) {
      mdlSetSurfaceElementPath(prms, RMPT_NORMALS, mdlCreateElementPath(RMET_FLOAT3, ubVB, ss.ss_ulNormals), -1, idNone);
    }
    if (ss.ss_bTangents) {
      mdlSetSurfaceElementPath(prms, RMPT_TANGENTS, mdlCreateElementPath(RMET_FLOAT4, ubVB, ss.ss_ulTangents), -1, idNone);
    }
    for (INDEX i = 0; i < ss.ss_ctUVMaps; i++) {
      const CString strMap = i == 0 ? CString("Default") : strPrintF("UV%1", i);
      mdlSetSurfaceElementPath(prms, RMPT_UVMAP, mdlCreateElementPath(RMET_FLOAT2, ubVB, ss.ss_aulUV[i]), i,
                               strConvertStringToID(strMap.c_str()));
    }
    for (INDEX i = 0; i < ss.ss_ctColorMaps; i++) {
      mdlSetSurfaceElementPath(prms, RMPT_COLORMAP, mdlCreateElementPath(RMET_UBYTE4N, ubVB, ss.ss_aulColors[i]), i,
                               strConvertStringToID(strPrintF("Color%1", i).c_str()));
    }
    if (!ss.ss_astrBones.empty()) {
      mdlSetSurfaceElementPath(prms, RMPT_BONEWEIGHTS, mdlCreateElementPath(RMET_UBYTE4N, ubVB, ss.ss_ulWeights), -1,
                               idNone);
      mdlSetSurfaceElementPath(prms, RMPT_BONEINDICES, mdlCreateElementPath(RMET_UBYTE4N, ubVB, ss.ss_ulBones), -1,
                               idNone);
      for (const std::string& str : ss.ss_astrBones) prms->rms_aidWeightMaps.Push() = strConvertStringToID(str.c_str());
    }
    if (pas->mMaterials != nullptr && pam->mMaterialIndex < pas->mNumMaterials &&
        pas->mMaterials[pam->mMaterialIndex] != nullptr) {
      auto it = mapMaterials.find(pam->mMaterialIndex);
      if (it == mapMaterials.end()) {
        it = mapMaterials
                 .emplace(pam->mMaterialIndex, WriteMaterial_t(pas->mMaterials[pam->mMaterialIndex], pam->mMaterialIndex,
                                                               strOutStem, strInFolder, bText))
                 .first;
      }
      mdlSetSurfaceMaterial(prms, it->second.Get(), nullptr);
    }
  }
  prml->rml_boxBoundingBox = box;
  if (bCollision) BuildCollision(*pmsh, ass, strIn);
  // A model goes beside its mesh: OUT.mdl names OUT.bmf.
  const std::string strMeshFile = bModel ? strOutStem + ".bmf" : std::string(strOut);
  Ptr<CResourceFile> prf(new CResourceFile);
  prf->RegisterResource(pmsh.Get(), -1);
  prf->RegisterResource(pib, 1);
  prf->RegisterResource(pvb, 2);
  prf->SetTextForm(bText);
  try {
    prf->SaveFileAs_t(strMeshFile.c_str());
  } catch (const CException&) {
    prf->RemoveResource(pvb);
    prf->RemoveResource(pib);
    prf->RemoveResource(pmsh.Get());
    throw;
  }
  prf->RemoveResource(pvb);
  prf->RemoveResource(pib);
  prf->RemoveResource(pmsh.Get());
  if (pskl.Get() != nullptr) SaveResource_t(pskl.Get(), strOutStem + ".skl", bText);
  if (!bModel) return;
  if (pset.Get() != nullptr) SaveResource_t(pset.Get(), strOutStem + ".ans", bText);
  // The model refers to the files just written, as they are read back.
  Ptr<CModelConfiguration> pmc(mdlCreateModelConfiguration());
  mdlModelConfigAddMesh(pmc.Get(), dynamic_cast<CMesh*>(resObtainResource_t(CMesh::md_pdtDataType, strMeshFile.c_str())));
  if (pskl.Get() != nullptr) {
    const std::string strFile = strOutStem + ".skl";
    mdlModelConfigurationSetSkeleton(
        pmc.Get(), dynamic_cast<CSkeleton*>(resObtainResource_t(CSkeleton::md_pdtDataType, strFile.c_str())));
  }
  if (pset.Get() != nullptr) {
    const std::string strFile = strOutStem + ".ans";
    pmc->mc_pmahAnimHost->ah_aasiAnimSets.New(1);
    pmc->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet =
        dynamic_cast<CAnimSet*>(resObtainResource_t(CAnimSet::md_pdtDataType, strFile.c_str()));
  }
  mdlModelConfigurationRecalculateBoundingBox(pmc.Get());
  mdlUpdateFadeAndCullRanges(pmc.Get());
  SaveResource_t(pmc.Get(), strOut, bText);
}

// Prints a row of a resource that is not a mesh: a model or an animation set.
template <class T>
void InfoOf_t(const char* strFile, const char* strWhat) {
  T* pres = dynamic_cast<T*>(resObtainResource_t(T::md_pdtDataType, strFile));
  if (pres == nullptr) ThrowF_t("%1 holds no %2.", strFile, strWhat);
  Ptr<T> presHeld(pres);
  const CStockDumpInfo sdi = pres->GetSimpleInfoCSV();
  if (sdi.sdi_strRow == "") ThrowF_t("%1 holds a %2 whose meshes cannot be counted.", strFile, strWhat);
  printf("%s\n%s\n", sdi.sdi_strHeader.c_str(), sdi.sdi_strRow.c_str());
}

void Info_t(const char* strFile) {
  if (HasExtension(strFile, ".mdl")) return InfoOf_t<CModelConfiguration>(strFile, "model");
  if (HasExtension(strFile, ".ans")) return InfoOf_t<CAnimSet>(strFile, "animation set");
  CMesh* pmsh = dynamic_cast<CMesh*>(resObtainResource_t(CMesh::md_pdtDataType, strFile));
  if (pmsh == nullptr) ThrowF_t("%1 holds no mesh.", strFile);
  Ptr<CMesh> pmshHeld(pmsh);
  const CStockDumpInfo sdi = pmsh->GetSimpleInfoCSV();
  if (sdi.sdi_strHeader == "") ThrowF_t("%1 holds a mesh without a render mesh.", strFile);
  printf("%s\n%s\n", sdi.sdi_strHeader.c_str(), sdi.sdi_strRow.c_str());
}

void ToolMain() {
  std::vector<std::string> astrArgs;
  for (INDEX i = 1; i < corGetArgC(); i++) astrArgs.push_back(corGetArgV(i));
  auto Usage = [] {
    fputs(USAGE, stderr);
    corSetExitCode(2);
  };
  if (astrArgs.empty()) return Usage();
  const std::string strCommand = astrArgs[0];
  BOOL bText = FALSE, bCollision = TRUE;
  std::vector<std::string> astrFiles;
  for (size_t i = 1; i < astrArgs.size(); i++) {
    const std::string& str = astrArgs[i];
    if (strCommand == "import" && str == "--text") {
      bText = TRUE;
    } else if (strCommand == "import" && str == "--no-collision") {
      bCollision = FALSE;
    } else if (!str.empty() && str[0] == '-') {
      return Usage();
    } else {
      astrFiles.push_back(str);
    }
  }
  const size_t ctFiles = strCommand == "info" ? 1 : 2;
  if ((strCommand != "import" && strCommand != "info") || astrFiles.size() != ctFiles) return Usage();
  try {
    if (strCommand == "import") {
      Import_t(astrFiles[0].c_str(), astrFiles[1].c_str(), bText, bCollision);
    } else {
      Info_t(astrFiles[0].c_str());
    }
  } catch (const CException& ex) {
    fprintf(stderr, "drovane-model: %s\n", ex.GetDescription());
    corSetExitCode(1);
  }
  // What the files brought into the stock goes while the graphics layer still runs, so that
  // the buffers' uploaded copies are freed with them.
  resFreeUnusedStock();
}

}  // namespace

int main(int argc, char** argv) { return engRun(&ToolMain, argc, argv, "drovane-model"); }
