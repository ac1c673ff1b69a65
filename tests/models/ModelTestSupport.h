// Shared pieces of the model tests: the classes declared once, the console's warnings
// recorded, files of both forms written and read as resource files hold them, and recording
// editing kits.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GfxSlots.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/Material.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "models/Mesh.h"
#include "models/ModelsDeclarationUnits.h"
#include "models/Skeleton.h"

namespace mdltest {

using namespace DrovaneEngine;

inline void DeclareModelTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareTextureUploadTask();
  mdDeclareVertexBufferUploadTask();
  mdDeclareVertexBuffer();
  mdDeclareShader();
  mdDeclareShaderReload();
  mdDeclareDefaultShaderService();
  mdDeclareMaterials();
  mdDeclareCollisionMesh();
  mdDeclareMesh();
  mdDeclareRenderMesh();
  mdDeclareSkeleton();
  mdModuleDeclareEnd();
}

// Every warning and error line printed while it lives.
class CConsoleRecorder {
 public:
  CConsoleRecorder() { conAddLineCallback(&OnLine, this); }
  ~CConsoleRecorder() { conRemLineCallback(&OnLine, this); }
  CConsoleRecorder(const CConsoleRecorder&) = delete;
  CConsoleRecorder& operator=(const CConsoleRecorder&) = delete;
  std::vector<std::string> cr_astrLines;
  // Lines holding the text.
  INDEX Count(const std::string& str) const {
    INDEX ct = 0;
    for (const std::string& strLine : cr_astrLines) ct += strLine.find(str) != std::string::npos ? 1 : 0;
    return ct;
  }
  std::string All() const {
    std::string str;
    for (const std::string& strLine : cr_astrLines) str += strLine + "\n";
    return str;
  }

 private:
  static void OnLine(void* pUser, const char* strLine, ConsoleMessageType eType) {
    if (eType == CMT_WARNING || eType == CMT_ERROR) static_cast<CConsoleRecorder*>(pUser)->cr_astrLines.push_back(strLine);
  }
};

// The bytes of an object written as the default resource of a file (pre-write hook included).
inline std::string WriteObject(CObject& obj, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = CMetaPointer(obj.mdGetDataType(), &obj);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// A mesh file as the editor writes one: the mesh as the default resource, then every buffer
// its render mesh holds as a resource of the same file (the holders refer to them).
inline std::string WriteObject(CMesh& msh, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  ae.Push().re_mpObject = CMetaPointer(msh.mdGetDataType(), &msh);
  if (msh.msh_prmRender != nullptr) {
    for (CStaticArray<VBufferHolder>* pavb : {&msh.msh_prmRender->rm_avbIndexBuffers, &msh.msh_prmRender->rm_avbVertexBuffers}) {
      for (INDEX i = 0; i < pavb->Count(); i++) {
        CVertexBuffer* pvb = (*pavb)[i].vbh_vb.Get();
        if (pvb == nullptr) continue;
        CResourceEntry& re = ae.Push();
        re.re_iID = ae.Count() - 1;
        re.re_mpObject = CMetaPointer(pvb->mdGetDataType(), pvb);
      }
    }
  }
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// The first object of class T read from bytes (others released); throws as the reader does.
template <class T>
Ptr<T> ReadObject_t(const std::string& strBytes) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  Ptr<T> p;
  // Resources are held until every entry was looked at, so that none goes while another
  // still refers to it.
  std::vector<Ptr<CResource>> apres;
  for (INDEX i = 0; i < ae.Count(); i++) {
    T* pt = dynamic_cast<T*>(static_cast<CObject*>(ae[i].re_mpObject.mp_pObject));
    if (pt != nullptr && p.Get() == nullptr) {
      p = pt;
    } else if (mdIsDerivedFrom(ae[i].re_mpObject.mp_pdtType, CResource::md_pdtDataType)) {
      apres.emplace_back(static_cast<CResource*>(static_cast<CObject*>(ae[i].re_mpObject.mp_pObject)));
    } else {
      mdDelete(ae[i].re_mpObject);
    }
  }
  return p;
}

// Reads bytes that may be damaged: the object, or null when the read refused them (the error
// is then in *pstrError).
template <class T>
Ptr<T> TryRead(const std::string& strBytes, std::string* pstrError = nullptr) {
  try {
    return ReadObject_t<T>(strBytes);
  } catch (const CException& ex) {
    if (pstrError != nullptr) *pstrError = ex.GetDescription();
  }
  return Ptr<T>();
}

class CModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareModelTypes();
    corResetGuardBreaches();
    // Buffers read from files upload at once, onto the do-nothing back-end.
    gfxLoadAPIModule(GFX_API_NULL);
  }
  void TearDown() override {
    md_bInEditor = FALSE;
    resFreeUnusedStock();
    gfxStopDisplayMode();
    corResetForTests();
  }
};

// Records the calls an editing kit receives, in order.
class CRecordingMeshKit : public IMeshEditingKit {
 public:
  std::vector<std::string> rk_astrCalls;
  CEditMesh* CreateEditMesh(CMesh&) override {
    rk_astrCalls.push_back("Create");
    return reinterpret_cast<CEditMesh*>(&rk_ubEdit);
  }
  void DeleteEditMesh(CEditMesh*) override { rk_astrCalls.push_back("Delete"); }
  void AttachMesh(CEditMesh*, CMesh&) override { rk_astrCalls.push_back("Attach"); }
  void EnableEditMode(CEditMesh*) override { rk_astrCalls.push_back("Enable"); }
  void DisableEditMode(CEditMesh*) override { rk_astrCalls.push_back("Disable"); }
  BOOL IsOpenForEdit(CEditMesh*) override { return TRUE; }
  void RenderEditMesh(CEditMesh*, FLOAT) override { rk_astrCalls.push_back("Render"); }
  BOOL EditMeshCheckRay(CEditMesh*, const Ray3f&) override { return TRUE; }
  CString GetSourceFileName(CEditMesh*) override { return "Source.obj"; }
  UBYTE rk_ubEdit = 0;  // the edit object the kit hands out: only its address is used
};

class CRecordingSkeletonKit : public ISkeletonEditingKit {
 public:
  std::vector<std::string> rk_astrCalls;
  CEditSkeleton* CreateEditSkeleton(CSkeleton&) override {
    rk_astrCalls.push_back("Create");
    return reinterpret_cast<CEditSkeleton*>(&rk_ubEdit);
  }
  void DeleteEditSkeleton(CEditSkeleton*) override { rk_astrCalls.push_back("Delete"); }
  void EnableEditMode(CEditSkeleton*) override { rk_astrCalls.push_back("Enable"); }
  void DisableEditMode(CEditSkeleton*) override { rk_astrCalls.push_back("Disable"); }
  BOOL IsOpenForEdit(CEditSkeleton*) override { return TRUE; }
  UBYTE rk_ubEdit = 0;
};

// Every prefix of the bytes and a few flipped bytes, each read: no crash, no leak; a refused
// read reports an error. Returns how many reads were refused.
template <class T>
INDEX ReadDamagedForms(const std::string& strBytes) {
  INDEX ctRefused = 0;
  const size_t ctStep = strBytes.size() > 400 ? strBytes.size() / 200 : 1;
  for (size_t ct = 0; ct < strBytes.size(); ct += ctStep) {
    std::string strError;
    if (TryRead<T>(strBytes.substr(0, ct), &strError).Get() == nullptr) ctRefused++;
  }
  for (size_t i = 8; i < strBytes.size(); i += 7) {
    std::string str = strBytes;
    str[i] = char(str[i] ^ 0xFF);
    TryRead<T>(str);
  }
  return ctRefused;
}

}  // namespace mdltest

namespace mdltest {

// A quad (4 vertices, 2 triangles) in the render mesh's buffers: positions at 0, normals at
// 48, UVs at 96, tangents at 128, colours at 192, bone weights at 208 and bone indices at 224
// of a new 240-byte vertex buffer; 16-bit indices in a new 12-byte index buffer. Returns the
// vertex buffer's index.
inline INDEX AddQuadSurface(CRenderMesh* prm, CRenderMeshSurface* prms) {
  const INDEX iVB = mdlCreateVertexBuffer(prm, 240);
  const INDEX iIB = mdlCreateIndexBuffer(prm, 12, GFX_INDEX16);
  UBYTE* pubV = static_cast<UBYTE*>(mdlGetVertexBuffer(prm, iVB)->GetContent());
  const FLOAT afPos[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const FLOAT afNormals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const FLOAT afUV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const FLOAT afTangents[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
  const UBYTE aubColor[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  const UBYTE aubWeights[16] = {255, 0, 0, 0, 128, 127, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  const UBYTE aubBones[16] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(pubV + 0, afPos, 48);
  std::memcpy(pubV + 48, afNormals, 48);
  std::memcpy(pubV + 96, afUV, 32);
  std::memcpy(pubV + 128, afTangents, 64);
  std::memcpy(pubV + 192, aubColor, 16);
  std::memcpy(pubV + 208, aubWeights, 16);
  std::memcpy(pubV + 224, aubBones, 16);
  const UWORD auwIndices[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(mdlGetIndexBuffer(prm, iIB)->GetContent(), auwIndices, 12);
  prms->rms_ctTriangles = 2;
  prms->rms_ctVertices = 4;
  prms->rms_ctUVMaps = 1;
  prms->rms_ctColorMaps = 1;
  const UBYTE ubVB = UBYTE(iVB);
  mdlSetSurfaceElementPath(prms, RMPT_INDICES, mdlCreateElementPath(RMET_UWORD, UBYTE(iIB), 0), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, ubVB, 0), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_NORMALS, mdlCreateElementPath(RMET_FLOAT3, ubVB, 48), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_UVMAP, mdlCreateElementPath(RMET_FLOAT2, ubVB, 96), 0,
                           strConvertStringToID("Base"));
  mdlSetSurfaceElementPath(prms, RMPT_TANGENTS, mdlCreateElementPath(RMET_FLOAT4, ubVB, 128), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_COLORMAP, mdlCreateElementPath(RMET_UBYTE4N, ubVB, 192), 0,
                           strConvertStringToID("Tint"));
  mdlSetSurfaceElementPath(prms, RMPT_BONEWEIGHTS, mdlCreateElementPath(RMET_UBYTE4N, ubVB, 208), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_BONEINDICES, mdlCreateElementPath(RMET_UBYTE4N, ubVB, 224), -1, _st_idInvalid);
  prms->rms_aidWeightMaps.Push() = strConvertStringToID("Root");
  prms->rms_aidWeightMaps.Push() = strConvertStringToID("Tip");
  return iVB;
}

// A mesh of one LOD with one quad surface and a collision mesh of the same two triangles.
inline Ptr<CMesh> NewQuadMesh() {
  Ptr<CMesh> pmsh(mshCreateMesh());
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  mdlCreateMeshLODs(prm, 1);
  CRenderMeshLOD* prml = mdlGetRenderMeshLOD(prm, 0);
  prml->rml_boxBoundingBox = Box3f{0, 0, 0, 1, 1, 0};
  CRenderMeshSection* prmsec = mdlCreateSection(prml);
  mdlCreateSurfaces(prmsec, 1);
  AddQuadSurface(prm, mdlGetSurface(prmsec, 0));
  CCollisionMesh* pcm = mshCreateCollisionMesh(*pmsh);
  pcm->cm_avPositions.New(4);
  const Vector3f av[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (INDEX i = 0; i < 4; i++) pcm->cm_avPositions[i] = av[i];
  pcm->cm_ctVertices = 4;
  pcm->cm_auwIndices.New(6);
  const UWORD auw[6] = {0, 1, 2, 0, 2, 3};
  for (INDEX i = 0; i < 6; i++) pcm->cm_auwIndices[i] = auw[i];
  pcm->cm_aubSurfaceIndices.New(2);
  pcm->cm_aubSurfaceIndices[0] = 0;
  pcm->cm_aubSurfaceIndices[1] = 0;
  pcm->cm_acmsSurfaces.New(1);
  pcm->cm_aNodes.New(1);
  pcm->cm_aNodes[0].mnd_ctTriCount = 2;
  pcm->cm_aiTriangles.New(2);
  pcm->cm_aiTriangles[0] = 0;
  pcm->cm_aiTriangles[1] = 1;
  pcm->cm_boxMesh = Box3f{0, 0, 0, 1, 1, 0};
  return pmsh;
}

// A buffer's bytes: the system copy, else the uploaded buffer's read back.
inline std::vector<UBYTE> BufferBytes(CVertexBuffer* pvb) {
  std::vector<UBYTE> aub(size_t(pvb->GetSize()));
  if (pvb->GetContent() != nullptr) {
    std::memcpy(aub.data(), pvb->GetContent(), aub.size());
  } else if (pvb->GetHandle() != 0) {
    const BOOL bIndex = (pvb->GetType() & (GFX_INDEX16 | GFX_INDEX32)) != 0;
    const void* pv = bIndex ? gfxLockIndexBuffer(pvb->GetHandle(), GFX_READONLY, 0, 0)
                            : gfxLockVertexBuffer(pvb->GetHandle(), GFX_READONLY, 0, 0);
    if (pv != nullptr) std::memcpy(aub.data(), pv, aub.size());
    if (bIndex) {
      gfxUnlockIndexBuffer(pvb->GetHandle());
    } else {
      gfxUnlockVertexBuffer(pvb->GetHandle());
    }
  }
  return aub;
}

inline CRenderMeshSurface* FirstSurface(CMesh& msh) {
  return &msh.msh_prmRender->rm_aMeshLODs[0].rml_armsecSections[0].rmsec_amsrfSurfaces[0];
}

}  // namespace mdltest
