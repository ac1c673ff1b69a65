// CJointRenderable: a physics joint shown in the editor through its own copy of a joint
// template (a marker sphere without one), picked by rays on that sphere.
// CSimpleBackgroundViewerRenderable: a nested view of the same world from the renderable's
// position, turned with the main camera and drawn at the far end of the depth range behind the
// main scene.
#pragma once

#include "Core/Math.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CJointTemplate;

// What the joint renderable calls in physics, which lies above the renderer: the template's
// dynamic data type and its RenderJoint. Physics fills the entries when the engine library
// loads; without them a joint renderable keeps no template and draws its marker.
struct CRenJointHooks {
  CDataType* (*jrh_pfnDataTypeOf)(const CJointTemplate* pjt) = nullptr;
  void (*jrh_pfnRenderJoint)(CJointTemplate* pjt, const QuatVect& qvPlacement, ULONG colJoint) = nullptr;
};
extern CRenJointHooks ren_jrhJoints;

class CJointRenderable : public CRenderable {
  MD_DECLARE_CLASS(CJointRenderable)
 public:
  CJointRenderable() = default;
  // Deletes the template copy.
  ~CJointRenderable() override;

  // Deletes the current copy and keeps a copy of the argument when it is a joint template; the
  // caller keeps the argument.
  void SetJointTemplate(CJointTemplate* pjt);

  // A box so large that frustum culling never rejects the joint.
  Box3f GetBoundingBox() override;
  // Only while editor models are shown; an opaque command.
  void AddToRendering() override;
  // The template's RenderJoint in 0x80FFFF00, or a sphere of diameter 0.2 in 0xFF00FF00.
  void RenderObject(CObjRenCmd* porc) override;
  // The marker sphere, whatever the flags.
  BOOL CheckRay() override;

  CJointTemplate* jr_pjtJointToRender = nullptr;  // owned
};

class CSimpleBackgroundViewerRenderable : public CRenderable {
  MD_DECLARE_CLASS(CSimpleBackgroundViewerRenderable)
 public:
  CSimpleBackgroundViewerRenderable() = default;
  ~CSimpleBackgroundViewerRenderable() override = default;

  Box3f GetBoundingBox() override;
  // The nested view (key 0x60000, depth 0.9..1, clearing nothing), collected at once; the
  // enclosing view keeps depth 0..0.9 and no longer clears its colour.
  void AddToRendering() override;
  BOOL CheckRay() override { return FALSE; }

  FLOAT bv_fDistance = 0.0f;       // the background view's far clip is twice this
  BOOL bv_bInRendering = FALSE;    // while its own view collects; not declared
};

// Declared with the background viewer; nothing creates or reads one.
class CSimpleBackgroundViewer {
  MD_DECLARE_CLASS(CSimpleBackgroundViewer)
};

}  // namespace DrovaneEngine
