// The commands that renderables add while a view collects: object commands, culled and given
// their level-of-detail and sort distances when prepared and drawn with a hardware occlusion
// test when asked; effect commands, kept only while the viewer stands in the effect's box.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "renderer/commands/RenCmd.h"

namespace DrovaneEngine {

class CRenderable;
class CTestRenCmd;

class CObjRenCmd : public CRenCmd {
 public:
  CObjRenCmd() = default;
  ~CObjRenCmd() override = default;

  // Decides whether the renderable is drawn this frame (frozen visibility, distance and frustum
  // culling) and works out its LOD and sort distances. fCullDistance is the farthest distance at
  // which it is seen (3e38: any); bBoxDistance measures the distance to its box, not its origin.
  // FALSE: rejected (the caller cancels the command).
  BOOL Prepare(CRenderable* pre, FLOAT fCullDistance, BOOL bBoxDistance);
  // Reads last frame's occlusion answer, issues this frame's query and draws the renderable
  // through its RenderObject unless it was found hidden.
  void Execute() override;
  // The key of the command's occlusion query: the same for the same renderable in the same view
  // from frame to frame (from the renderable's serial id and the view's identifier).
  ULONG GetUniqueID() const;

  CRenderable* orc_preRenderable = nullptr;         // not owned
  QuatVect orc_qvPlacement = QuatVect::Identity();  // the renderable's absolute placement
  FLOAT orc_fLODDistance = 0.0f;                    // distance for level-of-detail choices
  FLOAT orc_fLODBias = 1.0f;
  FLOAT orc_fCullBias = 1.0f;
  Box3f orc_boxLocal{0, 0, 0, 0, 0, 0};                  // GetBoundingBox, in the renderable's frame
  OBox3f orc_boxView{Matrix34f::Identity(), {0, 0, 0}};  // the same box placed in view space
  BOOL orc_bCrossesFrustum = FALSE;                      // the view box crosses a frustum plane
  CTestRenCmd* orc_ptrcTest = nullptr;                   // the visibility group's test current when prepared
};

// A visibility group's test command: an object command whose key the object commands prepared
// and drawn inside its group mark (RCF_TESTPREPARED, RCF_TESTDRAWN). Executing it runs the
// group's RenderTest (renderer/renderables/VisGroupRenderable.cpp).
class CTestRenCmd : public CObjRenCmd {
 public:
  CTestRenCmd() = default;
  ~CTestRenCmd() override = default;
  void Execute() override;

  BOOL trc_bVisible = FALSE;  // the group passed its visibility check when collected
};

class CEffectRenCmd : public CRenCmd {
 public:
  CEffectRenCmd() = default;
  ~CEffectRenCmd() override = default;

  // TRUE when the viewer stands in the renderable's box (bounds included); sort distance 0.
  BOOL Prepare(CRenderable* pre);
  // The renderable's RenderEffect.
  void Execute() override;

  CRenderable* erc_preRenderable = nullptr;  // not owned
  QuatVect erc_qvPlacement = QuatVect::Identity();
  Box3f erc_boxLocal{0, 0, 0, 0, 0, 0};
};

// The test command whose group is collecting its members; null outside group collection.
extern CTestRenCmd* ren_ptrcCurrent;

}  // namespace DrovaneEngine
