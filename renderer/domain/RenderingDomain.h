// The rendering domain of a world: its registered renderables and lights in lists and in three
// 2D grids over the horizontal plane, the filing of renderables into visibility groups, and the
// renderer's spatial queries on the current world.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "startup/GenericGrid2D.h"

namespace DrovaneEngine {

class CLightSource;
class CRenderable;
// A renderable's box placed in the world: its rotation's columns are the box's axes. Worked
// out once per move in single precision; filing and culling need no more.
struct CPlacedBox {
  Matrix33f pb_m;
  Vector3f pb_vCentre;
  Vector3f pb_vHalf;
};

class CRenderableGrid : public CGenericGrid2D {
  MD_DECLARE_CLASS(CRenderableGrid)
 public:
  CRenderableGrid() { rg_creRenderables.SetAllocationStep(16); }
  ~CRenderableGrid() override = default;

  // A renderable whose box is not finite gets no entry (re_iEntry stays -1).
  void AddRenderable(CRenderable* pre);
  void MoveRenderable(CRenderable* pre);
  void RemRenderable(CRenderable* pre);
  // Appends the renderables of the entries near the box, each once.
  void GetRenderablesNearBox(CDynamicContainer<CRenderable>& cre, const Box3f& box);

  CDynamicContainer<CRenderable> rg_creRenderables;  // by entry; null for a free entry
};

class CLightGrid : public CGenericGrid2D {
  MD_DECLARE_CLASS(CLightGrid)
 public:
  CLightGrid() { lg_clsLights.SetAllocationStep(16); }
  ~CLightGrid() override = default;

  void AddLight(CLightSource* pls);
  void MoveLight(CLightSource* pls);
  void RemLight(CLightSource* pls);
  void GetLightsNearBox(CDynamicContainer<CLightSource>& cls, const Box3f& box);

  CDynamicContainer<CLightSource> lg_clsLights;  // by entry; null for a free entry
};

class CRenderingDomain {
  MD_DECLARE_ROOT_CLASS(CRenderingDomain)
 public:
  CRenderingDomain();
  CRenderingDomain(const CRenderingDomain&) = delete;
  CRenderingDomain& operator=(const CRenderingDomain&) = delete;
  // Deletes the grids; renderables and lights still registered forget the domain.
  virtual ~CRenderingDomain();
  static CDataType* GetDataType() { return md_pdtDataType; }

  // Sizes the three grids.
  void InitializeGrids(INDEX ctLevels, FLOAT fWorldSize);

  // Registration of renderables: a second add, or a remove of one that is not registered here,
  // is ignored.
  void AddRenderable(CRenderable* pre);
  void RemRenderable(CRenderable* pre);
  void MoveRenderable(CRenderable* pre, const QuatVect& qvOld, const QuatVect& qvNew);

  // Lights: the same rules.
  void AddLight(CLightSource* pls);
  void RemLight(CLightSource* pls);
  void MoveLight(CLightSource* pls, const QuatVect& qvOld, const QuatVect& qvNew);
  // Appends the lights whose grid entries lie near the box.
  void CollectLightsInBox(CDynamicContainer<CLightSource>& cls, const Box3f& box);
  void RenderLightGrid();

  // Files the renderable into the smallest group that contains it, or into the root list.
  void UpdateVisGroup(CRenderable* pre);
  // The same with the renderable's box placed already (bFinite FALSE: it is not finite).
  void FileInVisGroup(CRenderable* pre, BOOL bFinite, const CPlacedBox& pb);
  void RemFromVisGroup(CRenderable* pre);
  // Files again every renderable and group around a group.
  void UpdateVisGroupSurroundings(CRenderable* preGroup);
  // With a group, that group's AddVisMember; with null, appends to the root list.
  void AddToVisGroup(CRenderable* pre, CRenderable* preGroup);

  CDynamicContainer<CRenderable> rd_creRenderables;
  CDynamicContainer<CLightSource> rd_cliLights;
  CLightGrid* rd_plgLightGrid;         // owned
  CRenderableGrid* rd_prgVisGroups;    // owned
  CRenderableGrid* rd_prgRenderables;  // owned
  CDynamicContainer<CRenderable> rd_creHiPriRenderables;
  CDynamicContainer<CRenderable> rd_creRootRenderables;
  // Unique among the domains of the process; identifies the frame's root view. Not declared.
  ULONG rd_ulSerial;
};

// The six frustum planes in view space: near, left, right, far, top, bottom.
extern Plane4f ren_aplFrustum[6];
void renSetFrustumPlanes(const Matrix44f& mProjection);
// -1 when the box lies outside a plane, 1 when inside all six, 0 when it crosses one.
SLONG renIsBoxCulled(const OBox3f& box);
// The current world's renderables whose boxes are not outside the view; sets the frustum
// planes and ren_mView.
void renGetRenderablesFromView(const Matrix34f& mView, const Matrix44f& mProjection,
                               CDynamicContainer<CRenderable>& creResult);
// Tests the current ray against every renderable of the current world that the avatar does not
// own; TRUE on a hit, whose renderable renGetHitAspect answers until the next call.
BOOL renCheckRay();
CRenderable* renGetHitAspect();

}  // namespace DrovaneEngine
