// An entity script gives its entity a model and a point light through the declared functions,
// as a game programmer writes it: the default model stretched and placed, an animation it
// lacks warned about, a bone it lacks answered with its own position, a light of a colour at
// an offset; values that are not numbers are refused; the aspects go with the entity and with
// the world's rendering domain.
#include <cstring>
#include <limits>

#include "Core/Resource.h"
#include "RendererTestSupport.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "renderer/RendererDeclarationUnits.h"
#include "renderer/renderables/EntityRenderables.h"
#include "renderer/renderables/ModelRenderable.h"
#include "tests/models/MdlDrawSupport.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"

namespace rentest {
namespace {

const char* const _strLamp =
    "ver(1) class CLampPost : CEntity {\n"
    "  var _(1) FLOAT lp_fBoneY;\n"
    "  var _(2) FLOAT lp_fLength;\n"
    "  function void OnSimStart() {\n"
    "    renEntitySetModel(this, \"\");\n"
    "    renEntitySetStretch(this, 2.0, 0.5, 3.0);\n"
    "    renEntitySetPlacement(this, 1.0, 2.0, 3.0, 90.0, 0.0, 0.0);\n"
    "    renEntitySetPointLight(this, 1.0, 0.5, 0.0, 1.0, 8.0, 0.0, 1.0, 0.0);\n"
    "    renEntityPlayAnimation(this, \"Glow\", TRUE);\n"
    "    var Vector3f v = renEntityGetBonePosition(this, \"Head\");\n"
    "    lp_fBoneY = v.y;\n"
    "    lp_fLength = renEntityGetAnimationLength(this, \"Glow\");\n"
    "  }\n"
    "};\n"
    "ver(1) class CLampPostProperties : CEntityProperties { var _(1) SLONG lpp_sl; };\n"
    "entityclass(43, CLampPost, CLampPostProperties);\n";

class RenModelScript : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    wldtest::CScriptWorldTest::SetUp();
    DeclareForRendererTests();
    mdldraw::DeclareDrawTypes();
    mdModuleDeclareBeg("Engine");
    mdDeclareModelRenderableEnvelopeProvider();
    mdDeclareModelRenderable();
    mdModuleDeclareEnd();
    gfxLoadAPIModule(GFX_API_NULL);
    // The default model, as the models' services give it while the engine runs.
    rscRegisterDefaultResourceCreator("CMesh", &mshCreateDefaultMesh);
    rscRegisterDefaultResourceCreator("CModelConfiguration", &mdlCreateDefaultModelConfiguration);
  }
  void TearDown() override {
    wldtest::CScriptWorldTest::TearDown();
    rscUnregisterDefaultResourceCreator("CModelConfiguration");
    rscUnregisterDefaultResourceCreator("CMesh");
    resFreeUnusedStock();
  }
  // An entity of the lamp class in the test's world.
  CEntity* NewLamp() {
    if (m_pec == nullptr) {
      CScriptModule* psm = Compile(_strLamp);
      EXPECT_TRUE(psm->scm_bCompiled);
      resRegisterClassesInModule_t(psm);
      wldSetCurrent(m_pwo);
      m_pec = dynamic_cast<CEntityClass*>(m_prf->FindResourceByID(43));
    }
    EXPECT_NE(m_pec, nullptr);
    if (m_pec == nullptr) return nullptr;
    CEntityProperties* pep = m_pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    return pep->ep_penEntity;
  }
  template <class T>
  static T Get(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    EXPECT_NE(pdtsm, nullptr) << strMember;
    T t{};
    if (pdtsm != nullptr) memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(pen) + pdtsm->GetOffset(), sizeof(T));
    return t;
  }
  CEntityClass* m_pec = nullptr;
};

TEST_F(RenModelScript, AnEntityScriptGivesItselfAStretchedPlacedModelAndALight) {
  CEntity* pen = NewLamp();
  ASSERT_NE(pen, nullptr);
  mdltest::CConsoleRecorder cr;
  pen->OnSimStart();
  EXPECT_EQ(cr.Count("has no animation \"Glow\""), 1) << cr.All();

  CModelRenderable* pmr = renGetEntityModel(pen);
  ASSERT_NE(pmr, nullptr);
  EXPECT_NE(pmr->GetModel(), nullptr);
  const Vector3f vStretch = pmr->GetStretch();
  EXPECT_EQ(vStretch.x, 2.0f);
  EXPECT_EQ(vStretch.y, 0.5f);
  EXPECT_EQ(vStretch.z, 3.0f);
  EXPECT_EQ(pmr->GetOwner(), pen);
  EXPECT_EQ(pmr->re_prdDomain, m_pwo->wo_prdRendering);
  EXPECT_FLOAT_EQ(pmr->GetAbsPlacement().v.x, 1.0f);
  EXPECT_FLOAT_EQ(pmr->GetAbsPlacement().v.z, 3.0f);
  // Heading 90 degrees turns about the vertical axis only.
  EXPECT_NEAR(std::fabs(pmr->GetAbsPlacement().q.y), std::sqrt(0.5f), 1e-5f);
  // A bone the model lacks answers the entity's own position; an unknown animation has no length.
  EXPECT_FLOAT_EQ(Get<FLOAT>(pen, "lp_fBoneY"), 2.0f);
  EXPECT_EQ(Get<FLOAT>(pen, "lp_fLength"), 0.0f);

  CPointLightSource* pls = renGetEntityLight(pen);
  ASSERT_NE(pls, nullptr);
  EXPECT_EQ(pls->ls_colDiffuse, 0xFF8000u);
  EXPECT_EQ(pls->ls_fHotSpot, 1.0f);
  EXPECT_EQ(pls->ls_fFallOff, 8.0f);
  EXPECT_EQ(pls->ls_prdDomain, m_pwo->wo_prdRendering);
  EXPECT_FLOAT_EQ(pls->GetPosition().y, 3.0f);

  QuatVect qv = QuatVect::Identity();
  ASSERT_TRUE(renGetEntityPlacement(pen, qv));
  EXPECT_FLOAT_EQ(qv.v.y, 2.0f);

  // A saved game starts again: the same aspects are given again, not doubled.
  pen->OnSimStart();
  EXPECT_EQ(renGetEntityModel(pen), pmr);
  EXPECT_EQ(renGetEntityLight(pen), pls);
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_creRenderables.Count(), 1);
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_cliLights.Count(), 1);
}

TEST_F(RenModelScript, BadValuesAreRefusedAndNothingIsLeftBehind) {
  CEntity* pen = NewLamp();
  ASSERT_NE(pen, nullptr);
  pen->OnSimStart();
  const Handle<CEntity> hen(pen);
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  {
    mdltest::CConsoleRecorder cr;
    renEntitySetPlacement(hen, fNaN, 0, 0, 0, 0, 0);
    renEntitySetPlacement(hen, 0, 0, 0, fInf, 0, 0);
    renEntitySetPointLight(hen, 1, 1, 1, 0, fNaN, 0, 0, 0);
    renEntitySetModel(hen, "Missing/Nothing.mdl");
    EXPECT_EQ(cr.Count("not a finite number"), 3) << cr.All();
    EXPECT_GE(cr.Count("Nothing.mdl"), 1) << cr.All();
  }
  EXPECT_FLOAT_EQ(renGetEntityModel(pen)->GetAbsPlacement().v.x, 1.0f);
  EXPECT_EQ(renGetEntityLight(pen)->ls_fFallOff, 8.0f);
  EXPECT_NE(renGetEntityModel(pen)->GetModel(), nullptr);
  // An entity that is gone, or none, is ignored.
  renEntitySetModel(Handle<CEntity>(), "");
  renEntitySetPointLight(Handle<CEntity>(), 1, 1, 1, 0, 5, 0, 0, 0);

  // The entity goes: its aspects leave the domain with it.
  CEntityProperties* pep = pen->GetEntityProperties();
  ASSERT_NE(pep, nullptr);
  pep->ep_penEntity = nullptr;
  pen->Delete();
  renSweepEntityAspects();
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_creRenderables.Count(), 0);
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_cliLights.Count(), 0);
  // Another lamp stays until its world goes (the fixture destroys it; the sanitizer build sees
  // nothing leak).
  CEntity* penOther = NewLamp();
  ASSERT_NE(penOther, nullptr);
  penOther->OnSimStart();
  EXPECT_EQ(m_pwo->wo_prdRendering->rd_creRenderables.Count(), 1);
}

}  // namespace
}  // namespace rentest
