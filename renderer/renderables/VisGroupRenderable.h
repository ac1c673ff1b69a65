// Visibility groups: renderables that hold other renderables as members and collect them only
// when they find themselves visible. CVisGroupRenderable keeps the member list;
// CVisBoxRenderable is an oriented box tested against the frustum, its cull distance and,
// optionally, a hardware occlusion query of the box against the opaque scene. CTestRenCmd (in
// renderer/commands/ObjRenCmd.h) is the box's command; its execution calls RenderTest.
#pragma once

#include "Core/Containers.h"
#include "Core/Math.h"
#include "renderer/domain/Renderable.h"

namespace DrovaneEngine {

class CTestRenCmd;

class CVisGroupRenderable : public CRenderable {
  MD_DECLARE_CLASS_TYPE(CVisGroupRenderable)
 public:
  // Sets ASF_VISGROUP: the rendering domain keeps the group in its grid of groups.
  CVisGroupRenderable();
  // Leaves the domain first (which hands every member back to it), then frees the list.
  ~CVisGroupRenderable() override;
  // A copy starts with no members.
  void mdPostCopy(CMetaPointer mp) override;

  void AddToRendering() override {}
  // Appends the renderable and makes this its group; one that is a member already stays
  // listed once.
  void AddVisMember(CRenderable* pre) override;
  // The last member takes the removed one's place; the renderable has no group afterwards.
  void RemVisMember(CRenderable* pre) override;
  // Each member loses its group and is filed again by its rendering domain; the list ends empty.
  void RemAllVisMembers() override;

  // AddToRendering of each member that is collected (not the avatar's, not hidden, not refused
  // by its owner).
  void AddMembersToRendering();
  // Run when the view executes the group's test command.
  virtual void RenderTest(CTestRenCmd* ptrc) = 0;

  CDynamicContainer<CRenderable> re_creMembers;  // not owned, in insertion order
};

class CVisBoxRenderable : public CVisGroupRenderable {
  MD_DECLARE_CLASS(CVisBoxRenderable)
 public:
  CVisBoxRenderable() = default;
  ~CVisBoxRenderable() override = default;

  void SetSize(const Vector3f& vSize) { re_vSize = vSize; }
  void SetCullDistance(FLOAT fDistance) { re_fCullDistance = fDistance; }

  // From -size/2 to +size/2.
  Box3f GetBoundingBox() override;
  // The debug box (with RSF_VISIBILITY), then the test command; the members are collected when
  // the box passes the culling and the last query did not find it hidden.
  void AddToRendering() override;
  // The translucent debug box.
  void RenderObject(CObjRenCmd* porc) override;
  // Only while RSF_VISIBILITY shows the boxes.
  BOOL CheckRay() override;
  // A visible group whose members were all occluded records a fake occluded answer; a hidden
  // one puts its box into a real query. With ren_bShowOccludees the outline tells the state.
  void RenderTest(CTestRenCmd* ptrc) override;

  Vector3f re_vSize{1.0f, 1.0f, 1.0f};  // edge lengths, centred on the origin
  FLOAT re_fCullDistance = 3e38f;       // 3e38: distance never culls
  BOOL re_bOcclusionTest = TRUE;
};

}  // namespace DrovaneEngine
