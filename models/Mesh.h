// Meshes ("*.bmf"): a resource owning a render mesh, a collision mesh and the editor's edit
// object, with per-platform finalisation, the statistics row, the default cube and the editing
// kit the editor hands in.
#pragma once

#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Object.h"
#include "Core/Resource.h"
#include "Core/Service.h"
#include "Core/String.h"
#include "models/CollisionMesh.h"
#include "models/RenderMesh.h"

namespace DrovaneEngine {

// The editor's edit object of a mesh; the engine only stores and passes it.
class CEditMesh : public CObject {
  MD_DECLARE_CLASS(CEditMesh)
};

class CMesh : public CResource {
  MD_DECLARE_CLASS(CMesh)
 public:
  ~CMesh() override;
  CRenderMesh* msh_prmRender = nullptr;        // owned; may be null
  CCollisionMesh* msh_pcmCollision = nullptr;  // owned; may be null
  CEditMesh* msh_pemEdit = nullptr;            // the kit's edit object, or null

  CStockDumpInfo GetSimpleInfoCSV() override;
  void Finalize(EPlatform ePlatform, const char* strFileName) override;
  BOOL IsOpenForEdit();
  void RenderEditMesh(FLOAT f);
  BOOL EditMeshCheckRay(const Ray3f& ray);

  void mdPostRead();
  void mdPostCopy();
  void mdPreWrite();
};

// Implemented by the editor; slot 0 is never called by the engine.
class IMeshEditingKit {
 public:
  virtual ~IMeshEditingKit() = default;
  virtual CEditMesh* CreateEditMesh(CMesh& msh) = 0;
  virtual void DeleteEditMesh(CEditMesh* pem) = 0;
  virtual void AttachMesh(CEditMesh* pem, CMesh& msh) = 0;
  virtual void EnableEditMode(CEditMesh* pem) = 0;
  virtual void DisableEditMode(CEditMesh* pem) = 0;
  virtual BOOL IsOpenForEdit(CEditMesh* pem) = 0;
  virtual void RenderEditMesh(CEditMesh* pem, FLOAT f) = 0;
  virtual BOOL EditMeshCheckRay(CEditMesh* pem, const Ray3f& ray) = 0;
  virtual CString GetSourceFileName(CEditMesh* pem) = 0;
};

CMesh* mshCreateMesh();
CRenderMesh* mshCreateRenderMesh(CMesh& msh);
CRenderMesh* mshGetRenderMesh(CMesh& msh);
void mshDeleteRenderMesh(CMesh& msh);
CCollisionMesh* mshCreateCollisionMesh(CMesh& msh);
CCollisionMesh* mshGetCollisionMesh(CMesh& msh);
void mshDeleteCollisionMesh(CMesh& msh);
CEditMesh* mshCreateEditMesh(CMesh& msh);
CEditMesh* mshGetEditMesh(CMesh& msh);
void mshDeleteEditMesh(CMesh& msh);
void mshEnableEditMode(CMesh& msh);
void mshDisableEditMode(CMesh& msh);
CString mshGetSourceFileName(CMesh* pmsh);
void mshAssignEditingKit(IMeshEditingKit* pkit);
BOOL mshIsCollisionLinkedToRenderMesh(CCollisionMesh* pcm);
INDEX mshCountVertices(CRenderMesh* prm, FLOAT fDistance);
INDEX mshCountTriangles(CRenderMesh* prm, FLOAT fDistance);

// The default resource of "CMesh": a unit cube of 12 triangles and 24 vertices.
CResource* mshCreateDefaultMesh(IDENT idClass);

// Declared for the host and the console; no engine code reads it.
extern INDEX msh_iEnableCollisionMeshOnAllModels;

// Makes meshes browsable and gives "CMesh" its default resource while it runs.
extern CService _svc_Mesh;

}  // namespace DrovaneEngine
