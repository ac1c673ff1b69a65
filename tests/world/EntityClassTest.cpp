// Entity classes: registration from a compiled script module, entities of script classes, the
// class slots, and the refusals of registration.
#include "ScriptWorldTestSupport.h"
#include "world/entities/EntityNetworkDescriptor.h"

namespace wldtest {
namespace {

const char* const _strDoorScript =
    "ver(1) class CScrDoor : CEntity {\n"
    "  var _(1) SLONG sd_slOpened;\n"
    "  var _(2) net FLOAT sd_fSpeed;\n"
    "  function SLONG Open() { sd_slOpened = sd_slOpened + 1; return sd_slOpened; }\n"
    "};\n"
    "ver(1) class CScrDoorProperties : CEntityProperties { _(\"Door\" thumbnail = \"door.tga\")\n"
    // Script members are packed: the pointer goes first, where the native part ends aligned.
    "  var _(2) CEntityProperties* sdp_pepTarget;\n"
    "  var _(1) SLONG sdp_slKeys;\n"
    "};\n"
    "ver(1) class CScrLamp : CEntity { var _(1) SLONG sl_slWatts; };\n"
    "ver(1) class CScrLampProperties : CEntityProperties { var _(1) SLONG slp_slWatts; };\n"
    "entityclass(7, CScrDoor, CScrDoorProperties);\n"
    "entityclass(8, CScrLamp, CScrLampProperties);\n";

// A world test with a script module compiled from text and held by a resource file of its own.
class EntityClassTest : public CScriptWorldTest {
 protected:
  CEntityClass* ClassNamed(const char* strEntity) {
    for (INDEX i = 0; i < ent_cecClasses.Count(); i++) {
      CEntityClass* pec = ent_cecClasses.Pointer(i);
      if (pec->ec_pdtEntity != nullptr && strcmp(pec->ec_pdtEntity->GetNameText(), strEntity) == 0)
        return pec;
    }
    return nullptr;
  }
  template <class T>
  static T& Member(void* pObject, CDataType* pdt, const char* strMember) {
    const CDataType_StructMember* pdtsm = static_cast<CDataType_Struct*>(pdt)->FindMemberByName(strMember);
    EXPECT_NE(pdtsm, nullptr) << strMember;
    return *reinterpret_cast<T*>(static_cast<UBYTE*>(pObject) + pdtsm->GetOffset());
  }
};

TEST_F(EntityClassTest, ScriptEntityClassesRegisterAndCreateEntities) {
  CScriptModule* psm = Compile(_strDoorScript);
  ASSERT_TRUE(psm->scm_bCompiled);
  ASSERT_EQ(psm->scm_amecEntityClasses.Count(), 2);
  resRegisterClassesInModule_t(psm);
  CEntityClass* pecDoor = ClassNamed("CScrDoor");
  CEntityClass* pecLamp = ClassNamed("CScrLamp");
  ASSERT_NE(pecDoor, nullptr);
  ASSERT_NE(pecLamp, nullptr);
  EXPECT_EQ(m_prf->FindResourceByID(7), pecDoor);
  EXPECT_EQ(m_prf->FindResourceByID(8), pecLamp);
  // Named by the properties' label only when they have a thumbnail.
  EXPECT_EQ(m_prf->FindResourceByName("Door"), pecDoor);
  EXPECT_STREQ(pecDoor->GetThumbnailFileName().c_str(), "door.tga");
  EXPECT_STREQ(pecLamp->GetThumbnailFileName().c_str(), "");
  EXPECT_EQ(pecDoor->ec_pdtEntity->GetClassSlot(), pecDoor);
  EXPECT_EQ(pecDoor->ec_pdtProperties->GetClassSlot(), pecDoor);
  EXPECT_STREQ(pecDoor->mdGetName().c_str(), "CScrDoor");
  // The script's replicated member follows the machine's current state.
  ASSERT_NE(pecDoor->ec_pndNetwork, nullptr);
  ASSERT_EQ(pecDoor->ec_pndNetwork->end_aemdMembers.Count(), 2);
  EXPECT_STREQ(pecDoor->ec_pndNetwork->end_aemdMembers[1].emd_strName.c_str(), "CScrDoor.sd_fSpeed");
  EXPECT_EQ(pecDoor->ec_pndNetwork->end_aemdMembers[1].emd_eType, EMT_FLOAT);

  CEntityProperties* pepLamp = pecLamp->CreateEntityProperties();
  CEntityProperties* pepDoor = pecDoor->CreateEntityProperties();
  ASSERT_NE(pepDoor, nullptr);
  EXPECT_EQ(pepDoor->mdGetDataType(), pecDoor->ec_pdtProperties);
  EXPECT_EQ(entFindEntityClass(pepDoor), pecDoor);
  Member<SLONG>(pepDoor, pepDoor->mdGetDataType(), "sdp_slKeys") = 3;
  Member<CEntityProperties*>(pepDoor, pepDoor->mdGetDataType(), "sdp_pepTarget") = pepLamp;
  pepDoor->ep_strName = "Door";
  wldAddEntityProperties(pepLamp, TRUE);
  wldAddEntityProperties(pepDoor, TRUE);
  pepLamp->CreateEntity();
  pepDoor->CreateEntity();
  CEntity* penDoor = pepDoor->ep_penEntity;
  ASSERT_NE(penDoor, nullptr);
  EXPECT_EQ(penDoor->mdGetDataType(), pecDoor->ec_pdtEntity);
  EXPECT_EQ(penDoor->en_pecClass.Get(), pecDoor);
  EXPECT_EQ(penDoor->en_ulEntityID, 1u);
  EXPECT_EQ(penDoor->GetEntityProperties(), pepDoor);
  EXPECT_EQ(Member<SLONG>(penDoor, penDoor->mdGetDataType(), "sd_slOpened"), 0);
  CDynamicContainer<CEntityProperties> cep;
  pepDoor->GetTargets(cep);
  ASSERT_EQ(cep.Count(), 1);
  EXPECT_EQ(cep.Pointer(0), pepLamp);
  EXPECT_EQ(m_pwo->FindEntityByID(1), penDoor);
  pepDoor->AutoName();
  EXPECT_STREQ(pepDoor->ep_strName.c_str(), "ScrDoor001");
}

TEST_F(EntityClassTest, RegistrationRefusesBadModules) {
  try {
    resRegisterClassesInModule_t(nullptr);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.GetDescription(), "Failed to register module classes - invalid module.");
  }
  CScriptModule* psm = new CScriptModule;
  m_prf = new CResourceFile;
  m_prf->AddRef();
  m_prf->RegisterResource(psm, -1);
  try {
    resRegisterClassesInModule_t(psm);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ(e.GetDescription(),
                 "Failed to register module classes - module not successfully compiled.\n");
  }
}

// Unknown types are reported and skipped, a class whose descriptor cannot be built is reported,
// and the entries after both are still registered.
TEST_F(EntityClassTest, RegistrationGoesOnAfterABadEntry) {
  if (mdFindByName("CEcBadNet") == nullptr) {
    CDataType_Struct* pdts = mdBeginClassDeclaration("CEcBadNet", 1, "CEntity", 0, 64);
    mdAddMemberDeclaration(pdts, "QuatVect[2]", "", "bn_aqv", "1", 0, SMF_NETUPDATE);
    static CDataType* _pdt = nullptr;
    mdEndClassDeclaration(pdts, &_pdt);
  }
  CScriptModule* psm = new CScriptModule;
  m_prf = new CResourceFile;
  m_prf->AddRef();
  m_prf->RegisterResource(psm, -1);
  psm->scm_bCompiled = TRUE;
  psm->scm_amecEntityClasses.Push() = CModuleEntityClass{1, "CTstProperties", "CNoSuchEntity"};
  psm->scm_amecEntityClasses.Push() = CModuleEntityClass{2, "CNoSuchProperties", "CTstEntity"};
  psm->scm_amecEntityClasses.Push() = CModuleEntityClass{3, "CTstProperties", "CEcBadNet"};
  psm->scm_amecEntityClasses.Push() = CModuleEntityClass{4, "CTstProperties", "CDoorEntity"};
  const std::vector<std::string> astr = CaptureLines([&] { resRegisterClassesInModule_t(psm); });
  // The second message has no line end of its own, so the third continues its line.
  ASSERT_EQ(astr.size(), 2u);
  EXPECT_EQ(astr[0],
            "Unable to register class \"CNoSuchEntity\" because \"CNoSuchEntity\" is an unknown type.");
  EXPECT_EQ(astr[1],
            "Unable to register class \"CTstEntity\" because \"CNoSuchProperties\" is an unknown type."
            "Network updates are allowed only for one dimensional arrays of simple types.");
  EXPECT_EQ(m_prf->FindResourceByID(1), nullptr);
  EXPECT_EQ(m_prf->FindResourceByID(2), nullptr);
  EXPECT_NE(m_prf->FindResourceByID(3), nullptr);
  EXPECT_NE(m_prf->FindResourceByID(4), nullptr);
}

// A destroyed class leaves no type pointing at it; a later class of the same types takes over.
TEST_F(EntityClassTest, DestroyedClassClearsTheSlotsThatNameIt) {
  CDataType* pdtEntity = mdFindByName("CDoorEntity");
  CEntityClass* pecOld = new CEntityClass("CDoorEntity", "CTstProperties");
  EXPECT_EQ(pdtEntity->GetClassSlot(), pecOld);
  CEntityClass* pecNew = new CEntityClass("CDoorEntity", "CTstProperties");
  delete pecOld;  // no longer named by the slots: they stay with the new class
  EXPECT_EQ(pdtEntity->GetClassSlot(), pecNew);
  delete pecNew;
  EXPECT_EQ(pdtEntity->GetClassSlot(), nullptr);
  EXPECT_EQ(mdFindByName("CTstProperties")->GetClassSlot(), nullptr);
  EXPECT_FALSE(ent_cecClasses.IsMember(pecNew));
  // The fixture's class is named again for the tests that follow in this process.
  mdFindByName("CTstProperties")->SetClassSlot(m_pec);
}

}  // namespace
}  // namespace wldtest
