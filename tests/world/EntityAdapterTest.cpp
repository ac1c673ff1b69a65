// Script entity classes answer the entity's virtual operations: each operation called natively,
// as the engine's subsystems call it, reaches the script function of its name with its arguments
// and returns its result; a class without the function, with a function of another shape or
// with one that fails, gets CEntity's answer. And the entity operations scripts call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ScriptWorldTestSupport.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"

namespace wldtest {
namespace {

// Each hook records its name and its arguments in members and answers from members that the
// test sets, so that both directions of every slot are seen.
const char* const _strScript =
    "ver(1) class CHooked : CEntity {\n"
    "  var _(1) IDENT hk_idLast;\n"
    "  var _(22) SLONG hk_ctCalls;\n"
    "  var _(2) FLOAT hk_f;\n"
    "  var _(3) SLONG hk_sl;\n"
    "  var _(4) ULONG hk_ul;\n"
    "  var _(5) BOOL hk_b;\n"
    "  var _(6) Vector3f hk_v;\n"
    "  var _(7) Vector3f hk_v2;\n"
    "  var _(8) QuatVect hk_qv;\n"
    "  var _(9) Box3f hk_box;\n"
    "  var _(10) Handle<CHull> hk_hhu;\n"
    "  var _(11) Handle<CHull> hk_hhu2;\n"
    "  var _(12) Handle<CBody> hk_hbo;\n"
    "  var _(13) Handle<CAspect> hk_has;\n"
    "  var _(14) CEntityProperties* hk_pep;\n"
    "  var _(15) CEntity* hk_pen;\n"
    "  var _(16) CJoint* hk_pjt;\n"
    "  var _(17) CHull* hk_phu;\n"
    "  var _(18) CHull* hk_phu2;\n"
    "  var _(19) CRenderable* hk_pre;\n"
    "  var _(20) CMaterialAttributes* hk_pma;\n"
    "  var _(21) CMaterialAttributes* hk_pma2;\n"
    "  function void Note(IDENT id) { hk_idLast = id; hk_ctCalls = hk_ctCalls + 1; }\n"
    "  function void OnCreate(CEntityProperties* pep) { Note(ident(\"OnCreate\")); hk_pep = pep; }\n"
    "  function void OnNetCreate(CEntityProperties* pep) { Note(ident(\"OnNetCreate\")); hk_pep = pep; }\n"
    "  function void OnUpdate(CEntityProperties* pep) { Note(ident(\"OnUpdate\")); hk_pep = pep; }\n"
    "  function void OnDelete() { Note(ident(\"OnDelete\")); }\n"
    "  function void OnJointUnlinked(CJoint* pjt) { Note(ident(\"OnJointUnlinked\")); hk_pjt = pjt; }\n"
    "  function void OnJointOverload(CJoint* pjt, FLOAT f) { Note(ident(\"OnJointOverload\")); hk_pjt = pjt; hk_f = f; }\n"
    "  function BOOL OnHullTouched(Handle<CHull> h1, Handle<CHull> h2, CMaterialAttributes* pma1,\n"
    "                              CMaterialAttributes* pma2, Vector3f v1, Vector3f v2, FLOAT f) {\n"
    "    Note(ident(\"OnHullTouched\")); hk_hhu = h1; hk_hhu2 = h2; hk_pma = pma1; hk_pma2 = pma2; hk_v = v1; hk_v2 = v2;\n"
    "    hk_f = f; return hk_b;\n"
    "  }\n"
    "  function void OnFluidTouched(Handle<CHull> h1, Handle<CHull> h2, FLOAT f) {\n"
    "    Note(ident(\"OnFluidTouched\")); hk_hhu = h1; hk_hhu2 = h2; hk_f = f;\n"
    "  }\n"
    "  function void OnForceFieldTouched(CHull* phu1, CHull* phu2, Vector3f v) {\n"
    "    Note(ident(\"OnForceFieldTouched\")); hk_phu = phu1; hk_phu2 = phu2; hk_v = v;\n"
    "  }\n"
    "  function void OnBodyTunneling(Handle<CBody> hbo, Handle<CAspect> has) {\n"
    "    Note(ident(\"OnBodyTunneling\")); hk_hbo = hbo; hk_has = has;\n"
    "  }\n"
    "  function BOOL IsRenderableVisible(CRenderable* pre) { Note(ident(\"IsRenderableVisible\")); hk_pre = pre; return hk_b; }\n"
    "  function void OnSimStart() { Note(ident(\"OnSimStart\")); }\n"
    "  function void OnPostSimStart() { Note(ident(\"OnPostSimStart\")); }\n"
    "  function void OnSpawn() { Note(ident(\"OnSpawn\")); }\n"
    "  function void OnStep() { Note(ident(\"OnStep\")); }\n"
    "  function void SetAbsPlacement(QuatVect qv) { Note(ident(\"SetAbsPlacement\")); hk_qv = qv; }\n"
    "  function QuatVect GetAbsPlacement() { Note(ident(\"GetAbsPlacement\")); return hk_qv; }\n"
    "  function BOOL PreWorldChange() { Note(ident(\"PreWorldChange\")); return hk_b; }\n"
    "  function void PostWorldChange() { Note(ident(\"PostWorldChange\")); }\n"
    "  function ULONG GetTemplateID() { Note(ident(\"GetTemplateID\")); return hk_ul; }\n"
    "  function void SetTemplateID(ULONG ul) { Note(ident(\"SetTemplateID\")); hk_ul = ul; }\n"
    "  function void CopyToTemplate(CEntity* pen) { Note(ident(\"CopyToTemplate\")); hk_pen = pen; }\n"
    "  function void CopyFromTemplate(CEntity* pen) { Note(ident(\"CopyFromTemplate\")); hk_pen = pen; }\n"
    "  function SLONG GetLastUpdateSequence() { Note(ident(\"GetLastUpdateSequence\")); return hk_sl; }\n"
    "  function void SetLastUpdateSequence(SLONG sl) { Note(ident(\"SetLastUpdateSequence\")); hk_sl = sl; }\n"
    "  function void PreSendUpdate() { Note(ident(\"PreSendUpdate\")); }\n"
    "  function void AdjustBaseline(CEntity* pen, SLONG sl) { Note(ident(\"AdjustBaseline\")); hk_pen = pen; hk_sl = sl; }\n"
    "  function void PostReceiveUpdate() { Note(ident(\"PostReceiveUpdate\")); }\n"
    "  function Box3f GetBoundingBox() { Note(ident(\"GetBoundingBox\")); return hk_box; }\n"
    "  function void RenderRanges() { Note(ident(\"RenderRanges\")); }\n"
    "  function void GoHidden() { gotostate Hidden; }\n"
    "  state Hidden {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    function BOOL IsRenderableVisible(CRenderable* pre) { Note(ident(\"Hidden\")); return FALSE; }\n"
    "    { sleep(100.0); }\n"
    "  }\n"
    "};\n"
    "ver(1) class CHookedProperties : CEntityProperties {\n"
    "  var _(1) SLONG hp_sl;\n"
    "  var _(2) Vector3f hp_v;\n"
    "  function BOOL IsHideable() { return FALSE; }\n"
    "  function BOOL IsImportant() { return TRUE; }\n"
    "  function BOOL OnStretch(Vector3f v) { hp_v = v; return TRUE; }\n"
    "  function CEntity* GetEffectiveEntity() { return NULL; }\n"
    "};\n"
    "entityclass(31, CHooked, CHookedProperties);\n"
    "ver(1) class CPlain : CEntity { var _(1) SLONG pl_sl; };\n"
    "ver(1) class CPlainProperties : CEntityProperties { var _(1) SLONG pp_sl; };\n"
    "entityclass(32, CPlain, CPlainProperties);\n"
    // Hooks of another shape, and hooks that stop with a script error (they call themselves
    // until the value stack is full).
    "ver(1) class COdd : CEntity {\n"
    "  var _(1) SLONG od_ctCalls;\n"
    "  function BOOL IsRenderableVisible(SLONG sl) { od_ctCalls = od_ctCalls + 1; return FALSE; }\n"
    "  function FLOAT PreWorldChange() { od_ctCalls = od_ctCalls + 1; return 1.0; }\n"
    "  function void OnStep(SLONG sl) { od_ctCalls = od_ctCalls + 1; }\n"
    "  function FLOAT GetTemplateID() { od_ctCalls = od_ctCalls + 1; return 1.0; }\n"
    "  function Box3f GetBoundingBox() { return GetBoundingBox(); }\n"
    "  function BOOL OnHullTouched(Handle<CHull> h1, Handle<CHull> h2, CMaterialAttributes* pma1,\n"
    "                              CMaterialAttributes* pma2, Vector3f v1, Vector3f v2, FLOAT f) {\n"
    "    return OnHullTouched(h1, h2, pma1, pma2, v1, v2, f);\n"
    "  }\n"
    "};\n"
    "ver(1) class COddProperties : CEntityProperties { var _(1) SLONG op_sl; };\n"
    "entityclass(33, COdd, COddProperties);\n";

// Types of subsystems that are not built yet, which the hooks name: declared here as plain
// types so that a script can take them.
void DeclareHookTypes() {
  for (const char* str : {"CJoint", "CHull", "CBody", "CRenderable", "CMaterialAttributes"}) {
    if (mdFindByName(str) == nullptr) {
      mdRegister(new CDataType_Struct(str, 1, nullptr, CTypeID(), DTF_RAW, 8));
    }
  }
}

template <class T>
T* Fake(uintptr_t up) {
  return reinterpret_cast<T*>(up);
}

class EntityAdapterTest : public CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    DeclareHookTypes();
    m_psm = Compile(_strScript);
    ASSERT_TRUE(m_psm->scm_bCompiled);
    resRegisterClassesInModule_t(m_psm);
    wldSetCurrent(m_pwo);
  }
  CEntity* Make(const char* strClass) {
    CEntityClass* pec = nullptr;
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* p = ent_cecClasses.Pointer(i);
      if (p->ec_pdtEntity != nullptr && strcmp(p->ec_pdtEntity->GetNameText(), strClass) == 0) pec = p;
    }
    EXPECT_NE(pec, nullptr) << strClass;
    if (pec == nullptr) return nullptr;
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    EXPECT_NE(pep->ep_penEntity, nullptr) << strClass;
    return pep->ep_penEntity;
  }
  // Script members are packed, so they are read and written by their bytes.
  static SLONG Offset(CEntity* pen, const char* strMember) {
    const CDataType_StructMember* pdtsm =
        static_cast<CDataType_Struct*>(pen->mdGetDataType())->FindMemberByName(strMember);
    EXPECT_NE(pdtsm, nullptr) << strMember;
    return pdtsm != nullptr ? pdtsm->GetOffset() : 0;
  }
  template <class T>
  static T Get(CEntity* pen, const char* strMember) {
    T t;
    memcpy(static_cast<void*>(&t), reinterpret_cast<UBYTE*>(pen) + Offset(pen, strMember), sizeof(T));
    return t;
  }
  template <class T>
  static void Set(CEntity* pen, const char* strMember, const T& t) {
    memcpy(reinterpret_cast<UBYTE*>(pen) + Offset(pen, strMember), static_cast<const void*>(&t), sizeof(T));
  }
  template <class T>
  static bool MemberIs(CEntity* pen, const char* strMember, const T& t) {
    return memcmp(reinterpret_cast<UBYTE*>(pen) + Offset(pen, strMember), &t, sizeof(T)) == 0;
  }
  CScriptModule* m_psm = nullptr;
};

bool SameBytes(const void* p0, const void* p1, size_t ct) { return memcmp(p0, p1, ct) == 0; }

TEST_F(EntityAdapterTest, EachForwardedSlotReachesItsScriptFunctionWithItsArgumentsAndResult) {
  CEntity* pen = Make("CHooked");
  ASSERT_NE(pen, nullptr);
  SLONG ctCalls = Get<SLONG>(pen, "hk_ctCalls");  // creation's own hooks are another test's
  CEntityProperties* pep = pen->GetEntityProperties();
  ASSERT_NE(pep, nullptr);
  const Vector3f v1{1.0f, 2.0f, 3.0f};
  const Vector3f v2{-4.0f, 5.5f, 6.25f};
  const QuatVect qv{{0.0f, 0.6f, 0.0f, 0.8f}, {7.0f, 8.0f, 9.0f}};
  const Box3f box{-2.0f, -3.0f, -4.0f, 5.0f, 6.0f, 7.0f};
  const Handle<CHull> hhu1(HANDLE(0x1234));
  const Handle<CHull> hhu2(HANDLE(0x5678));
  const struct {
    const char* strHook;
    std::function<void()> fnCall;   // the native call, as the engine makes it
    std::function<void()> fnCheck;  // what the script received and answered
  } ahk[] = {
      {"OnCreate", [&] { pen->OnCreate(pep); }, [&] { EXPECT_EQ(Get<CEntityProperties*>(pen, "hk_pep"), pep); }},
      {"OnNetCreate", [&] { pen->OnNetCreate(nullptr); },
       [&] { EXPECT_EQ(Get<CEntityProperties*>(pen, "hk_pep"), nullptr); }},
      {"OnUpdate", [&] { pen->OnUpdate(pep); }, [&] { EXPECT_EQ(Get<CEntityProperties*>(pen, "hk_pep"), pep); }},
      {"OnDelete", [&] { pen->OnDelete(); }, [] {}},
      {"OnJointUnlinked", [&] { pen->OnJointUnlinked(Fake<CJoint>(0x1000)); },
       [&] { EXPECT_EQ(Get<CJoint*>(pen, "hk_pjt"), Fake<CJoint>(0x1000)); }},
      {"OnJointOverload", [&] { pen->OnJointOverload(Fake<CJoint>(0x2000), 12.5f); },
       [&] {
         EXPECT_EQ(Get<CJoint*>(pen, "hk_pjt"), Fake<CJoint>(0x2000));
         EXPECT_EQ(Get<FLOAT>(pen, "hk_f"), 12.5f);
       }},
      {"OnHullTouched",
       [&] {
         Set<BOOL>(pen, "hk_b", FALSE);
         EXPECT_EQ(pen->OnHullTouched(hhu1, hhu2, Fake<CMaterialAttributes>(0x3000),
                                      Fake<CMaterialAttributes>(0x4000), v1, v2, 0.25f),
                   FALSE);
       },
       [&] {
         EXPECT_EQ(Get<Handle<CHull>>(pen, "hk_hhu"), hhu1);
         EXPECT_EQ(Get<Handle<CHull>>(pen, "hk_hhu2"), hhu2);
         EXPECT_EQ(Get<CMaterialAttributes*>(pen, "hk_pma"), Fake<CMaterialAttributes>(0x3000));
         EXPECT_EQ(Get<CMaterialAttributes*>(pen, "hk_pma2"), Fake<CMaterialAttributes>(0x4000));
         EXPECT_TRUE(MemberIs(pen, "hk_v", v1));
         EXPECT_TRUE(MemberIs(pen, "hk_v2", v2));
         EXPECT_EQ(Get<FLOAT>(pen, "hk_f"), 0.25f);
       }},
      {"OnFluidTouched", [&] { pen->OnFluidTouched(hhu2, hhu1, 3.0f); },
       [&] {
         EXPECT_EQ(Get<Handle<CHull>>(pen, "hk_hhu"), hhu2);
         EXPECT_EQ(Get<Handle<CHull>>(pen, "hk_hhu2"), hhu1);
         EXPECT_EQ(Get<FLOAT>(pen, "hk_f"), 3.0f);
       }},
      {"OnForceFieldTouched", [&] { pen->OnForceFieldTouched(Fake<CHull>(0x5000), Fake<CHull>(0x6000), v2); },
       [&] {
         EXPECT_EQ(Get<CHull*>(pen, "hk_phu"), Fake<CHull>(0x5000));
         EXPECT_EQ(Get<CHull*>(pen, "hk_phu2"), Fake<CHull>(0x6000));
         EXPECT_TRUE(MemberIs(pen, "hk_v", v2));
       }},
      {"OnBodyTunneling", [&] { pen->OnBodyTunneling(Handle<CBody>(HANDLE(77)), Handle<CAspect>(HANDLE(88))); },
       [&] {
         EXPECT_EQ(Get<Handle<CBody>>(pen, "hk_hbo").GetHandle(), HANDLE(77));
         EXPECT_EQ(Get<Handle<CAspect>>(pen, "hk_has").GetHandle(), HANDLE(88));
       }},
      {"IsRenderableVisible",
       [&] {
         Set<BOOL>(pen, "hk_b", FALSE);
         EXPECT_EQ(pen->IsRenderableVisible(Fake<CRenderable>(0x7000)), FALSE);
       },
       [&] { EXPECT_EQ(Get<CRenderable*>(pen, "hk_pre"), Fake<CRenderable>(0x7000)); }},
      {"OnSimStart", [&] { pen->OnSimStart(); }, [] {}},
      {"OnPostSimStart", [&] { pen->OnPostSimStart(); }, [] {}},
      {"OnSpawn", [&] { pen->OnSpawn(); }, [] {}},
      {"OnStep", [&] { pen->OnStep(); }, [] {}},
      {"SetAbsPlacement", [&] { pen->SetAbsPlacement(qv); },
       [&] { EXPECT_TRUE(MemberIs(pen, "hk_qv", qv)); }},
      {"GetAbsPlacement",
       [&] {
         const QuatVect qvGot = pen->GetAbsPlacement();
         EXPECT_TRUE(SameBytes(&qvGot, &qv, sizeof(qv)));
       },
       [] {}},
      {"PreWorldChange",
       [&] {
         Set<BOOL>(pen, "hk_b", TRUE);
         EXPECT_EQ(pen->PreWorldChange(), TRUE);
       },
       [] {}},
      {"PostWorldChange", [&] { pen->PostWorldChange(); }, [] {}},
      {"SetTemplateID", [&] { pen->SetTemplateID(4321u); },
       [&] {
         EXPECT_EQ(Get<ULONG>(pen, "hk_ul"), 4321u);
         EXPECT_EQ(pen->en_ulTemplateID, 0xFFFFFFFFu) << "the script's version stands for CEntity's";
       }},
      {"GetTemplateID", [&] { EXPECT_EQ(pen->GetTemplateID(), 4321u); }, [] {}},
      {"CopyToTemplate", [&] { pen->CopyToTemplate(pen); }, [&] { EXPECT_EQ(Get<CEntity*>(pen, "hk_pen"), pen); }},
      {"CopyFromTemplate", [&] { pen->CopyFromTemplate(nullptr); },
       [&] { EXPECT_EQ(Get<CEntity*>(pen, "hk_pen"), nullptr); }},
      {"SetLastUpdateSequence", [&] { pen->SetLastUpdateSequence(-17); },
       [&] {
         EXPECT_EQ(Get<SLONG>(pen, "hk_sl"), -17);
         EXPECT_EQ(pen->en_slLastUpdateSequence, -1);
       }},
      {"GetLastUpdateSequence", [&] { EXPECT_EQ(pen->GetLastUpdateSequence(), -17); }, [] {}},
      {"PreSendUpdate", [&] { pen->PreSendUpdate(); }, [] {}},
      {"AdjustBaseline", [&] { pen->AdjustBaseline(pen, 99); },
       [&] {
         EXPECT_EQ(Get<CEntity*>(pen, "hk_pen"), pen);
         EXPECT_EQ(Get<SLONG>(pen, "hk_sl"), 99);
       }},
      {"PostReceiveUpdate", [&] { pen->PostReceiveUpdate(); }, [] {}},
      {"GetBoundingBox",
       [&] {
         Set<Box3f>(pen, "hk_box", box);
         const Box3f boxGot = pen->GetBoundingBox();
         EXPECT_TRUE(SameBytes(&boxGot, &box, sizeof(box)));
       },
       [] {}},
      {"RenderRanges", [&] { pen->RenderRanges(); }, [] {}},
  };
  for (const auto& hk : ahk) {
    SCOPED_TRACE(hk.strHook);
    const std::vector<std::string> astr = CaptureLines([&] { hk.fnCall(); });
    EXPECT_TRUE(astr.empty());
    EXPECT_EQ(Get<SLONG>(pen, "hk_ctCalls"), ++ctCalls);
    EXPECT_STREQ(strConvertIDToString(Get<IDENT>(pen, "hk_idLast")), hk.strHook);
    hk.fnCheck();
  }
  // The current state's version comes first.
  vmGenericFunctionCall_t(CMetaPointer(pen->mdGetDataType(), pen), "GoHidden", nullptr, TRUE);
  Set<BOOL>(pen, "hk_b", TRUE);
  EXPECT_EQ(pen->IsRenderableVisible(nullptr), FALSE);
  EXPECT_STREQ(strConvertIDToString(Get<IDENT>(pen, "hk_idLast")), "Hidden");
}

TEST_F(EntityAdapterTest, WithoutAFunctionOfTheSameShapeOrWhenItFailsCEntityAnswers) {
  for (const char* strClass : {"CPlain", "COdd"}) {
    SCOPED_TRACE(strClass);
    CEntity* pen = Make(strClass);
    ASSERT_NE(pen, nullptr);
    const bool bOdd = strcmp(strClass, "COdd") == 0;
    // Functions of another shape are not called; no hook says anything.
    const std::vector<std::string> astrQuiet = CaptureLines([&] {
      EXPECT_EQ(pen->IsRenderableVisible(nullptr), TRUE);
      EXPECT_EQ(pen->PreWorldChange(), FALSE);
      pen->OnStep();
      pen->SetTemplateID(55u);
      EXPECT_EQ(pen->GetTemplateID(), 55u);
      pen->SetLastUpdateSequence(12);
      EXPECT_EQ(pen->GetLastUpdateSequence(), 12);
      const QuatVect qv = pen->GetAbsPlacement();
      const QuatVect qvIdentity = QuatVect::Identity();
      EXPECT_TRUE(SameBytes(&qv, &qvIdentity, sizeof(qv)));
      pen->OnSimStart();
      pen->OnDelete();
    });
    EXPECT_TRUE(astrQuiet.empty());
    if (bOdd) {
      EXPECT_EQ(Get<SLONG>(pen, "od_ctCalls"), 0);
    }
    // A hook that stops with a script error is reported, and CEntity's answer stands.
    const std::vector<std::string> astrFailed = CaptureLines([&] {
      const Box3f box = pen->GetBoundingBox();
      const Box3f boxUnit{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
      EXPECT_TRUE(SameBytes(&box, &boxUnit, sizeof(box)));
      EXPECT_EQ(pen->OnHullTouched(Handle<CHull>(), Handle<CHull>(), nullptr, nullptr, Vector3f{}, Vector3f{}, 0.0f),
                TRUE);
    });
    EXPECT_EQ(astrFailed.empty(), !bOdd);
    // The machine is usable afterwards.
    EXPECT_EQ(pen->IsRenderableVisible(nullptr), TRUE);
  }
}

TEST_F(EntityAdapterTest, ThePropertiesHooksReachTheirScriptFunctionsToo) {
  CEntity* penHooked = Make("CHooked");
  CEntity* penPlain = Make("CPlain");
  ASSERT_NE(penHooked, nullptr);
  ASSERT_NE(penPlain, nullptr);
  CEntityProperties* pepHooked = penHooked->GetEntityProperties();
  CEntityProperties* pepPlain = penPlain->GetEntityProperties();
  ASSERT_NE(pepHooked, nullptr);
  ASSERT_NE(pepPlain, nullptr);
  EXPECT_EQ(pepHooked->IsHideable(), FALSE);
  EXPECT_EQ(pepHooked->IsImportant(), TRUE);
  const Vector3f v{2.0f, 3.0f, 4.0f};
  EXPECT_EQ(pepHooked->OnStretch(v), TRUE);
  const CDataType_StructMember* pdtsm =
      static_cast<CDataType_Struct*>(pepHooked->mdGetDataType())->FindMemberByName("hp_v");
  ASSERT_NE(pdtsm, nullptr);
  EXPECT_TRUE(SameBytes(reinterpret_cast<UBYTE*>(pepHooked) + pdtsm->GetOffset(), &v, sizeof(v)));
  EXPECT_EQ(pepHooked->GetEffectiveEntity(), nullptr);
  // Without them, CEntityProperties' answers.
  EXPECT_EQ(pepPlain->IsHideable(), TRUE);
  EXPECT_EQ(pepPlain->IsImportant(), FALSE);
  EXPECT_EQ(pepPlain->OnStretch(v), FALSE);
  EXPECT_EQ(pepPlain->GetEffectiveEntity(), penPlain);
  const Box3f box = pepPlain->GetBoundingBox();
  const Box3f boxUnit{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_TRUE(SameBytes(&box, &boxUnit, sizeof(box)));
}

}  // namespace
}  // namespace wldtest
