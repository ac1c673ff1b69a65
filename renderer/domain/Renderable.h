// CRenderable: the base of every aspect that is drawn. It registers in its world's rendering
// domain when initialised, tells the domain when it moves and leaves it when destroyed.
// CRenderingEffect: the memberless base of rendering effects.
#pragma once

#include "Core/Math.h"
#include "Core/String.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

class CEffectRenCmd;
class CObjRenCmd;
class CRenderingDomain;

// Bits of as_ulFlags that renderables use, above CAspect's own.
enum RenderableAspectFlags : ULONG {
  ASF_INVISIBLE = 0x10000,               // not collected
  ASF_INEDITMODE = 0x20000,              // never distance- or frustum-culled
  ASF_DYNAMICSHADOW = 0x40000,           // casts a dynamic shadow
  ASF_VISGROUP = 0x80000,                // a visibility group; lives in the groups' grid
  ASF_HIGHPRIORITY = 0x100000,           // collected first, outside grids and groups
  ASF_FROZENVISIBLE = 0x200000,          // drawn during the frame that froze visibility
  ASF_CONDITIONAL_VISIBILITY = 0x400000,  // collected only when the owner says so
  ASF_STATICSHADOW = 0x800000,           // casts a static shadow
};

enum RenderingEffectFamily : ULONG {
  REF_DUMMY = 1,
};

class CRenderable : public CAspect {
  MD_DECLARE_CLASS_TYPE(CRenderable)
 public:
  // Takes the next serial id.
  CRenderable();
  CRenderable(const CRenderable&) = delete;
  CRenderable& operator=(const CRenderable&) = delete;

  // Pure; the body answers CRenderable's own type for explicit calls.
  CDataType* mdGetDataType() const override = 0;
  // A copy is in no grid and no group; it registers again as it initialises.
  void mdPostCopy(CMetaPointer mp) override;
  // Leaves the domain it registered in, whatever world is current then.
  ~CRenderable() override;
  // Registers in the current world's rendering domain.
  void Initialize() override;
  // Updates the grid entry and the visibility group, then moves the children.
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override;

  // The box in the renderable's own frame.
  virtual Box3f GetBoundingBox() = 0;
  virtual void AddToRendering() {}
  virtual void RenderObject(CObjRenCmd*) {}
  virtual void RenderEffect(CEffectRenCmd*) {}
  // Tests the current ray (world/RayQueries.h); TRUE on a hit nearer than the hit distance,
  // which it lowers.
  virtual BOOL CheckRay() = 0;
  virtual void RenderDepth() {}
  virtual void Bake() {}
  virtual INDEX GetBakePriority() const { return 0; }
  virtual CString GetDescription() { return "None"; }
  // Visibility groups keep their members through these; other renderables ignore them.
  virtual void AddVisMember(CRenderable*) {}
  virtual void RemVisMember(CRenderable*) {}
  virtual void RemAllVisMembers() {}

  // AddToRendering unless the owner is the avatar, the renderable is hidden, or it is shown
  // conditionally and its owner says no.
  void MaybeAddToRendering();
  // The same test without the call.
  BOOL IsCollected();

  // An object command prepared for this renderable in the collecting view (its key is then the
  // caller's to set); null when culled, the command taken back.
  CObjRenCmd* AddObjRenCmd(FLOAT fCullDistance, BOOL bBoxDistance);
  // An effect command, kept only while the viewer stands in the box; null otherwise.
  CEffectRenCmd* AddEffectRenCmd();
  // The owner's IsRenderableVisible for this renderable; requires an owner.
  BOOL IsOwnerVisible();

  void Hide() { as_ulFlags |= ASF_INVISIBLE; }
  void Unhide() { as_ulFlags &= ~ULONG(ASF_INVISIBLE); }
  ULONG IsHidden() const { return as_ulFlags & ASF_INVISIBLE; }
  void GoToEditMode() { as_ulFlags |= ASF_INEDITMODE; }
  void ExitEditMode() { as_ulFlags &= ~ULONG(ASF_INEDITMODE); }
  ULONG IsInEditMode() const { return as_ulFlags & ASF_INEDITMODE; }
  void EnableDynamicShadow() { as_ulFlags |= ASF_DYNAMICSHADOW; }
  void DisableDynamicShadow() { as_ulFlags &= ~ULONG(ASF_DYNAMICSHADOW); }
  ULONG HasDynamicShadow() const { return as_ulFlags & ASF_DYNAMICSHADOW; }
  ULONG IsVisGroup() const { return as_ulFlags & ASF_VISGROUP; }
  void EnableConditionalVisibility() { as_ulFlags |= ASF_CONDITIONAL_VISIBILITY; }
  void EnableStaticShadow() { as_ulFlags |= ASF_STATICSHADOW; }
  void DisableStaticShadow() { as_ulFlags &= ~ULONG(ASF_STATICSHADOW); }
  ULONG HasStaticShadow() const { return as_ulFlags & ASF_STATICSHADOW; }

  // The box in world space: GetBoundingBox around the absolute placement, axis-aligned.
  Box3f GetWorldBox();
  // The box in world space along the renderable's own axes.
  OBox3f GetWorldOBox();
  // FALSE when the placement or the box holds a value that is not finite: such a renderable
  // takes no grid entry and no place in the collected lists.
  BOOL IsPlacementFinite();

  INDEX re_iEntry = -1;                  // entry in the renderables' or groups' grid, -1 for none
  CRenderable* re_preVisGroup = nullptr;  // group that holds it as a member
  FLOAT re_fFrozenDistance = 0.0f;       // LOD distance recorded while visibility freezes
  // The domain the renderable registered in; not declared (neither saved nor copied).
  CRenderingDomain* re_prdDomain = nullptr;
  // Unique among the renderables of the process and fixed for the renderable's life (a copy
  // takes its own); keys its occlusion queries. Not declared.
  ULONG re_ulSerial;
};

class CRenderingEffect : public CAspect {
  MD_DECLARE_CLASS(CRenderingEffect)
 public:
  CRenderingEffect() = default;
  CRenderingEffect(const CRenderingEffect&) = delete;
  CRenderingEffect& operator=(const CRenderingEffect&) = delete;
  ~CRenderingEffect() override = default;
};

}  // namespace DrovaneEngine
