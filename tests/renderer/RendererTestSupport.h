// Shared set-up of the renderer tests: a current world (the world tests' fixture), a box
// renderable, a visibility group that keeps its members, a counting light and an entity that
// hides its conditional renderables.
#pragma once

#include <vector>

#include "renderer/domain/RenderState.h"
#include "renderer/domain/Renderable.h"
#include "renderer/domain/RenderingDomain.h"
#include "renderer/lighting/LightSource.h"
#include "renderer/lighting/SceneLighting.h"
#include "startup/Engine.h"
#include "tests/world/WorldTestSupport.h"
#include "world/entities/RayQueries.h"

namespace rentest {
using namespace DrovaneEngine;

// A box of its own size around its origin; its ray test hits at a distance set by the test.
class CTstBoxRenderable : public CRenderable {
  MD_DECLARE_CLASS(CTstBoxRenderable)
 public:
  Box3f GetBoundingBox() override { return tb_box; }
  void AddToRendering() override { tb_ctAdded++; }
  BOOL CheckRay() override {
    tb_ctRayTests++;
    if (tb_fHitDistance < ray_fHitDistance) {
      ray_fHitDistance = tb_fHitDistance;
      return TRUE;
    }
    return FALSE;
  }
  Box3f tb_box{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
  FLOAT tb_fHitDistance = 3e38f;  // no hit
  INDEX tb_ctAdded = 0;
  INDEX tb_ctRayTests = 0;
};

// A visibility group as visibility boxes keep one: a member list that sets and clears the
// members' group and hands them back to the domain when it gives them up.
class CTstVisGroup : public CTstBoxRenderable {
  MD_DECLARE_CLASS(CTstVisGroup)
 public:
  CTstVisGroup() { as_ulFlags |= ASF_VISGROUP; }
  void AddVisMember(CRenderable* pre) override {
    tg_apreMembers.push_back(pre);
    pre->re_preVisGroup = this;
  }
  void RemVisMember(CRenderable* pre) override {
    for (size_t i = 0; i < tg_apreMembers.size(); i++) {
      if (tg_apreMembers[i] == pre) {
        tg_apreMembers.erase(tg_apreMembers.begin() + ptrdiff_t(i));
        break;
      }
    }
    pre->re_preVisGroup = nullptr;
  }
  void RemAllVisMembers() override {
    std::vector<CRenderable*> apre;
    apre.swap(tg_apreMembers);
    for (CRenderable* pre : apre) {
      pre->re_preVisGroup = nullptr;
      if (pre->re_prdDomain != nullptr) {
        pre->re_prdDomain->AddToVisGroup(pre, nullptr);
        pre->re_prdDomain->UpdateVisGroup(pre);
      }
    }
  }
  std::vector<CRenderable*> tg_apreMembers;
};

// A point light that counts its Illuminate calls and records their order.
class CTstPointLight : public CPointLightSource {
  MD_DECLARE_CLASS(CTstPointLight)
 public:
  void Illuminate() override {
    tl_ctIlluminated++;
    if (tl_pastrOrder != nullptr) tl_pastrOrder->push_back(tl_strName);
    CPointLightSource::Illuminate();
  }
  INDEX tl_ctIlluminated = 0;
  std::string tl_strName;
  std::vector<std::string>* tl_pastrOrder = nullptr;
};

// An entity that answers its conditional renderables as the test says.
class CTstShyEntity : public wldtest::CTstEntity {
  MD_DECLARE_CLASS(CTstShyEntity)
 public:
  BOOL IsRenderableVisible(CRenderable*) override { return se_bShow; }
  BOOL se_bShow = TRUE;
};

inline void DeclareForRendererTests() {
  if (mdIsDeclared(CTstBoxRenderable::md_pdtDataType)) return;
  // The renderer's own declarations, as the engine's start-up makes them.
  mdDeclareLightGrid();
  mdDeclareLightSource();
  mdDeclarePointLightSource();
  mdDeclareRenderableGrid();
  mdDeclareRenderable();
  mdDeclareRenderingSettings();
  mdDeclareRenderingVariables();
  {
    MD_BEGIN_CLASS(CTstBoxRenderable, "CTstBoxRenderable", 1, "CRenderable", 0);
    MD_MEMBER(tb_box, "Box3f", "", "1", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstVisGroup, "CTstVisGroup", 1, "CTstBoxRenderable", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstPointLight, "CTstPointLight", 1, "CPointLightSource", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstShyEntity, "CTstShyEntity", 1, "CTstEntity", 0);
    MD_END_CLASS();
  }
}

inline QuatVect At(FLOAT x, FLOAT y, FLOAT z) { return QuatVect{Quaternion4f::Identity(), Vector3f{x, y, z}}; }

class CRendererTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    DeclareForRendererTests();
  }
  CRenderingDomain* Domain() { return m_pwo->wo_prdRendering; }

  // A renderable of the given half size at a place, initialised (so registered) unless asked.
  template <class T = CTstBoxRenderable>
  T* NewBox(const QuatVect& qv, FLOAT fHalf = 0.5f, ULONG ulFlags = 0, BOOL bInitialize = TRUE) {
    T* p = new T;
    p->tb_box = Box3f{-fHalf, -fHalf, -fHalf, fHalf, fHalf, fHalf};
    p->as_ulFlags |= ulFlags;
    p->SetAbsPlacement(qv);
    if (bInitialize) p->Initialize();
    return p;
  }
  // Moves a renderable or light as entities move aspects (an initialised one is told).
  static void MoveTo(CAspect* pas, const QuatVect& qv) { pas->SetAbsPlacement(qv); }
  CTstPointLight* NewLight(const QuatVect& qv, FLOAT fFallOff = 10.0f, BOOL bInitialize = TRUE) {
    CTstPointLight* p = new CTstPointLight;
    p->ls_fFallOff = fFallOff;
    p->SetAbsPlacement(qv);
    if (bInitialize) p->Initialize();
    return p;
  }
};

}  // namespace rentest
