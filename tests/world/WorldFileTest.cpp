// World files: a world of entities from a compiled entity class written and read in both forms,
// compared member by member and reinitialised; a corpus of damaged files refused.
#include <type_traits>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "WorldTestSupport.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace wldtest {
namespace {

const char* const _strScript =
    "ver(1) class CFileGuard : CEntity { var _(1) SLONG fg_slAlert; };\n"
    "ver(1) class CFileGuardProperties : CEntityProperties {\n"
    // Script members are packed: pointer-sized ones first, where the native part ends aligned.
    "  var _(2) CEntityProperties* fgp_pepNext;\n"
    "  var _(3) CString fgp_strMotto;\n"
    "  var _(1) SLONG fgp_slPatience;\n"
    "};\n"
    "entityclass(3, CFileGuard, CFileGuardProperties);\n";

// Reads a world file's bytes; null with the error text when the file is refused.
CWorld* Read(const std::string& str, std::string* pstrError = nullptr) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aEntries;
  try {
    mdReadResourceEntries_t(strm, aEntries);
  } catch (const CException& e) {
    if (pstrError != nullptr) *pstrError = e.GetDescription();
    return nullptr;
  }
  if (aEntries.Count() != 1 || !mdIsDerivedFrom(aEntries[0].re_mpObject.mp_pdtType, CWorld::md_pdtDataType)) {
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    if (pstrError != nullptr) *pstrError = "not a world";
    return nullptr;
  }
  // The caller holds the one reference; the world dies when it is released.
  CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
  pwo->AddRef();
  return pwo;
}

class WorldFileTest : public CWorldTest {
 protected:
  void TearDown() override {
    wldSetCurrent(nullptr);
    for (CWorld* pwo : m_apwoRead) pwo->RemRef();
    m_apwoRead.clear();
    wldDestroyWorld(m_pwo);
    m_pwo = wldCreateWorld();
    if (m_bCompilerRunning) sccStopCompilerService();
    cdc_pmodCurrentModule = nullptr;
    CWorldTest::TearDown();
  }

  // The fixture's native class as a resource of a named file, so that worlds refer to it.
  void NameTheFixtureClass() {
    CResourceFile* prf = new CResourceFile;
    prf->SetFileName("Temp/WorldFileTest.classes");
    prf->RegisterModuleResource(m_pec, 1, "TestClass");
  }

  CEntityClass* CompileGuardClass() {
    vmGetVirtualMachine();
    sccStartCompilerService();
    m_bCompilerRunning = true;
    CScriptModule* psm = new CScriptModule;
    CResourceFile* prf = new CResourceFile;
    prf->SetFileName("Temp/WorldFileTest.scm");
    prf->RegisterResource(psm, -1);
    conBeginCapture();
    const BOOL bOK = sccCompile(psm, CString(_strScript));
    conFlushLogs();
    conEndCapture();
    EXPECT_TRUE(bOK);
    resRegisterClassesInModule_t(psm);
    return static_cast<CEntityClass*>(prf->FindResourceByID(3));
  }

  template <class T>
  static T& Member(void* p, const char* strMember) {
    CDataType_Struct* pdts =
        static_cast<CDataType_Struct*>(static_cast<CEntityProperties*>(p)->mdGetDataType());
    return *reinterpret_cast<T*>(static_cast<UBYTE*>(p) + pdts->FindMemberByName(strMember)->GetOffset());
  }

  // A small level: a tree of guards, links between them, a hidden one, entities made.
  void BuildLevel(CEntityClass* pec) {
    m_pwo->SetGravity(Vector3f{0, -9.5f, 0.25f});
    m_pwo->SetGlobalDamping(0.125f);
    m_pwo->wo_iGridSubdivision = 7;
    std::vector<CEntityProperties*> apep;
    for (INDEX i = 0; i < 5; i++) {
      CEntityProperties* pep = pec->CreateEntityProperties();
      pep->ep_strName = strPrintF("Guard%1", i);
      pep->SetPlacement(Placement(0.25f * FLOAT(i), {FLOAT(i), 2.0f * FLOAT(i), -1.0f}));
      pep->ep_ulPlatforms = i == 3 ? PLA_PC : PLA_ALL;
      Member<SLONG>(pep, "fgp_slPatience") = 10 * i;
      Member<CString>(pep, "fgp_strMotto") = strPrintF("motto \"%1\"\n", i);
      wldAddEntityProperties(pep, TRUE);
      apep.push_back(pep);
    }
    apep[1]->SetParent(apep[0]);
    apep[2]->SetParent(apep[1]);
    apep[3]->SetParent(apep[0]);
    Member<CEntityProperties*>(apep[0], "fgp_pepNext") = apep[2];
    Member<CEntityProperties*>(apep[2], "fgp_pepNext") = apep[4];
    for (CEntityProperties* pep : apep) pep->CreateEntity();
    apep[4]->Hide();
    wldSetWorldInfo(apep[0]->ep_penEntity);
  }

  // Properties of two worlds, compared member by member; pointers compare by position.
  static void ExpectSameProperties(CWorld* pwoA, CWorld* pwoB) {
    auto Index = [](CWorld* pwo, CEntityProperties* pep) -> INDEX {
      if (pep == nullptr) return -1;
      const INDEX i = pwo->wo_cepProperties.Index(pep);
      return i >= 0 ? i : 1000 + pwo->wo_cepHidden.Index(pep);
    };
    for (INDEX iList = 0; iList < 2; iList++) {
      CDynamicContainer<CEntityProperties>& cA = iList == 0 ? pwoA->wo_cepProperties : pwoA->wo_cepHidden;
      CDynamicContainer<CEntityProperties>& cB = iList == 0 ? pwoB->wo_cepProperties : pwoB->wo_cepHidden;
      ASSERT_EQ(cA.Count(), cB.Count());
      for (INDEX i = 0; i < cA.Count(); i++) {
        CEntityProperties* pepA = cA.Pointer(i);
        CEntityProperties* pepB = cB.Pointer(i);
        SCOPED_TRACE(pepA->ep_strName.c_str());
        EXPECT_EQ(pepA->mdGetDataType(), pepB->mdGetDataType());
        EXPECT_EQ(pepA->ep_pecClass.Get(), pepB->ep_pecClass.Get());
        EXPECT_STREQ(pepA->ep_strName.c_str(), pepB->ep_strName.c_str());
        EXPECT_EQ(pepA->ep_ulEntityID, pepB->ep_ulEntityID);
        EXPECT_EQ(pepA->ep_ulPlatforms, pepB->ep_ulPlatforms);
        ExpectNear(pepA->ep_qvPlacement, pepB->ep_qvPlacement, 0.0f);
        EXPECT_EQ(Index(pwoA, pepA->ep_pepParent), Index(pwoB, pepB->ep_pepParent));
        EXPECT_EQ(Index(pwoA, pepA->ep_pepFirstChild), Index(pwoB, pepB->ep_pepFirstChild));
        EXPECT_EQ(Index(pwoA, pepA->ep_pepNextSibling), Index(pwoB, pepB->ep_pepNextSibling));
        EXPECT_EQ(Member<SLONG>(pepA, "fgp_slPatience"), Member<SLONG>(pepB, "fgp_slPatience"));
        EXPECT_STREQ(Member<CString>(pepA, "fgp_strMotto").c_str(),
                     Member<CString>(pepB, "fgp_strMotto").c_str());
        EXPECT_EQ(Index(pwoA, Member<CEntityProperties*>(pepA, "fgp_pepNext")),
                  Index(pwoB, Member<CEntityProperties*>(pepB, "fgp_pepNext")));
      }
    }
  }

  // The entities and links of two running worlds.
  static void ExpectSameEntities(CWorld* pwoA, CWorld* pwoB) {
    ASSERT_EQ(pwoA->wo_cenEntities.Count(), pwoB->wo_cenEntities.Count());
    for (INDEX i = 0; i < pwoA->wo_cepProperties.Count(); i++) {
      CEntityProperties* pepA = pwoA->wo_cepProperties.Pointer(i);
      CEntityProperties* pepB = pwoB->wo_cepProperties.Pointer(i);
      ASSERT_NE(pepA->ep_penEntity, nullptr);
      ASSERT_NE(pepB->ep_penEntity, nullptr);
      EXPECT_EQ(pepA->ep_penEntity->en_ulEntityID, pepB->ep_penEntity->en_ulEntityID);
      EXPECT_EQ(pepA->ep_penEntity->mdGetDataType(), pepB->ep_penEntity->mdGetDataType());
      EXPECT_EQ(pepA->ep_penEntity->en_pecClass.Get(), pepB->ep_penEntity->en_pecClass.Get());
      ExpectNear(pepA->GetPlacement(), pepB->GetPlacement(), 0.0f);
      CDynamicContainer<CEntityProperties> cepA, cepB;
      {
        CSetCurrentWorld scw(pwoA);
        pepA->GetConnections(cepA);
      }
      {
        CSetCurrentWorld scw(pwoB);
        pepB->GetConnections(cepB);
      }
      ASSERT_EQ(cepA.Count(), cepB.Count());
      for (INDEX j = 0; j < cepA.Count(); j++) {
        EXPECT_STREQ(cepA.Pointer(j)->ep_strName.c_str(), cepB.Pointer(j)->ep_strName.c_str());
      }
    }
  }

  std::vector<CWorld*> m_apwoRead;
  bool m_bCompilerRunning = false;
};

TEST_F(WorldFileTest, WorldOfScriptEntitiesRoundTripsInBothForms) {
  CEntityClass* pec = CompileGuardClass();
  ASSERT_NE(pec, nullptr);
  BuildLevel(pec);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteWorldBytes(m_pwo, bText);
    EXPECT_NE(str.find("CMacroDomain"), std::string::npos);  // the macro domain is written
    std::string strError;
    CWorld* pwoRead = nullptr;
    // Properties written while their entities ran come back without them, each reported.
    const std::vector<std::string> astr = CaptureLines([&] { pwoRead = Read(str, &strError); });
    ASSERT_NE(pwoRead, nullptr) << strError;
    m_apwoRead.push_back(pwoRead);
    EXPECT_EQ(astr.size(), 4u);
    for (const std::string& strLine : astr) {
      EXPECT_EQ(strLine.rfind("Entity properties (ID: ", 0), 0u) << strLine;
    }
    EXPECT_EQ(pwoRead->wo_ulSaveCounter, m_pwo->wo_ulSaveCounter);
    EXPECT_EQ(pwoRead->wo_ulEntityID, m_pwo->wo_ulEntityID);
    EXPECT_EQ(pwoRead->GetGravity().z, 0.25f);
    EXPECT_EQ(pwoRead->GetGlobalDamping(), 0.125f);
    EXPECT_EQ(pwoRead->GetGrid2DSubdivision(), 7);
    ASSERT_NE(pwoRead->wo_pmdMacro, nullptr);
    ExpectSameProperties(m_pwo, pwoRead);
    // Run both from their properties again: the same entities, names, parents and links.
    {
      CSetCurrentWorld scw(pwoRead);
      pwoRead->ReinitializeAllEntities();
    }
    m_pwo->ReinitializeAllEntities();
    ExpectSameProperties(m_pwo, pwoRead);
    ExpectSameEntities(m_pwo, pwoRead);
    // And the read world writes the same file again.
    const ULONG ulCounter = m_pwo->wo_ulSaveCounter;
    pwoRead->wo_ulSaveCounter = m_pwo->wo_ulSaveCounter = ulCounter - 1;
    EXPECT_EQ(WriteWorldBytes(pwoRead, bText), WriteWorldBytes(m_pwo, bText));
  }
}

// A world read from its file lists what the file held in the file's order, and the world's
// calls treat those lists as their own: what it holds is refused, new entities and
// properties join at the end, removals move the last entry forward.
TEST_F(WorldFileTest, AReadWorldRefusesWhatItHoldsAndTakesNewEntries) {
  NameTheFixtureClass();
  for (INDEX i = 0; i < 12; i++) {
    CTstProperties* pep = NewProperties(strPrintF("Level%1", i).c_str());
    pep->CreateEntity();
    pep->ep_penEntity = nullptr;  // kept apart, as a level file holds them
  }
  m_pwo->FindEntityByID(2)->Delete();
  m_pwo->wo_cepProperties.Pointer(5)->Hide();
  auto Ids = [](const auto& c) {
    std::vector<ULONG> aul;
    for (INDEX i = 0; i < c.Count(); i++) {
      if constexpr (std::is_same_v<std::decay_t<decltype(c)>, CDynamicContainer<CEntity>>) {
        aul.push_back(c.Pointer(i)->en_ulEntityID);
      } else {
        aul.push_back(c.Pointer(i)->ep_ulEntityID);
      }
    }
    return aul;
  };
  CWorld* pwoRead = Read(WriteWorldBytes(m_pwo, FALSE));
  ASSERT_NE(pwoRead, nullptr);
  m_apwoRead.push_back(pwoRead);
  EXPECT_EQ(Ids(pwoRead->wo_cenEntities), Ids(m_pwo->wo_cenEntities));
  EXPECT_EQ(Ids(pwoRead->wo_cepProperties), Ids(m_pwo->wo_cepProperties));
  EXPECT_EQ(Ids(pwoRead->wo_cepHidden), Ids(m_pwo->wo_cepHidden));

  CSetCurrentWorld scw(pwoRead);
  std::vector<CEntity*> apen;
  for (INDEX i = 0; i < pwoRead->wo_cenEntities.Count(); i++)
    apen.push_back(pwoRead->wo_cenEntities.Pointer(i));
  std::vector<CEntityProperties*> apep;
  for (INDEX i = 0; i < pwoRead->wo_cepProperties.Count(); i++)
    apep.push_back(pwoRead->wo_cepProperties.Pointer(i));
  auto ExpectLists = [&](const char* strStep) {
    SCOPED_TRACE(strStep);
    std::vector<CEntity*> apenNow;
    for (INDEX i = 0; i < pwoRead->wo_cenEntities.Count(); i++)
      apenNow.push_back(pwoRead->wo_cenEntities.Pointer(i));
    std::vector<CEntityProperties*> apepNow;
    for (INDEX i = 0; i < pwoRead->wo_cepProperties.Count(); i++)
      apepNow.push_back(pwoRead->wo_cepProperties.Pointer(i));
    EXPECT_EQ(apenNow, apen);
    EXPECT_EQ(apepNow, apep);
    EXPECT_EQ(pwoRead->wo_cepHidden.Count(), 1);
  };
  for (CEntity* pen : apen) wldAddEntity(pen);
  for (CEntityProperties* pep : apep) wldAddEntityProperties(pep, TRUE);
  wldAddEntityProperties(pwoRead->wo_cepHidden.Pointer(0), TRUE);
  wldRemEntity(m_pwo->wo_cenEntities.Pointer(0));  // another world's entity
  ExpectLists("held entries added again");

  CEntityProperties* pepNew = m_pec->CreateEntityProperties();
  wldAddEntityProperties(pepNew, TRUE);
  pepNew->CreateEntity();
  apep.push_back(pepNew);
  apen.push_back(pepNew->ep_penEntity);
  ExpectLists("new properties and entity");

  CEntity* penMiddle = apen[4];
  penMiddle->Delete();
  apen[4] = apen.back();
  apen.pop_back();
  CEntityProperties* pepFirst = apep[0];
  pepFirst->Delete();
  apep[0] = apep.back();
  apep.pop_back();
  ExpectLists("removed");
}

// A damaged or hostile world file is refused with an error, and nothing of it stays.
TEST_F(WorldFileTest, DamagedWorldFilesAreRefusedAndLeaveNothing) {
  NameTheFixtureClass();
  for (INDEX i = 0; i < 4; i++) {
    CTstProperties* pep = NewProperties(strPrintF("Native%1", i).c_str());
    pep->tp_slValue = i;
    if (i > 0) pep->SetParent(static_cast<CEntityProperties*>(m_pwo->wo_cepProperties.Pointer(i - 1)));
    pep->tp_pepTarget = m_pwo->wo_cepProperties.Pointer(0);
    pep->CreateEntity();
  }
  m_pwo->wo_cepProperties.Pointer(2)->Hide();
  const std::string strBinary = WriteWorldBytes(m_pwo, FALSE);
  const std::string strText = WriteWorldBytes(m_pwo, TRUE);
  auto Live = [] {
    return std::vector<SLONG>{
        CWorld::md_pdtDataType->dt_ctObjects.load(), CTstProperties::md_pdtDataType->dt_ctObjects.load(),
        CTstEntity::md_pdtDataType->dt_ctObjects.load(),
        CRenderingDomain::md_pdtDataType->dt_ctObjects.load(), SLONG(ent_cecClasses.Count())};
  };
  const std::vector<SLONG> aslLive = Live();
  const INDEX ctEntities = m_pwo->wo_cenEntities.Count();
  const SLONG ctClassRefs = m_pec->GetReferencesCount();

  std::vector<std::string> astrCorpus;
  // Truncated at many offsets, in both forms.
  for (size_t i = 0; i < strBinary.size(); i += 1 + strBinary.size() / 160)
    astrCorpus.push_back(strBinary.substr(0, i));
  for (size_t i = 0; i < strText.size(); i += 1 + strText.size() / 80)
    astrCorpus.push_back(strText.substr(0, i));
  // Hostile counts and type references: every aligned 32-bit word of the binary form set to
  // values a hostile file would hold.
  for (size_t i = 8; i + 4 <= strBinary.size(); i += 4) {
    for (ULONG ul : {0xFFFFFFFFu, 0x7FFFFFFFu, 0xFFFEu}) {
      std::string str = strBinary;
      memcpy(&str[i], &ul, 4);
      astrCorpus.push_back(str);
    }
  }
  INDEX ctRefused = 0;
  for (const std::string& str : astrCorpus) {
    std::string strError;
    CWorld* pwoRead = nullptr;
    CaptureLines([&] { pwoRead = Read(str, &strError); });
    if (pwoRead == nullptr) {
      ctRefused++;
      EXPECT_FALSE(strError.empty());
      ASSERT_EQ(Live(), aslLive) << "after a refused file of " << str.size() << " bytes: " << strError;
    } else {
      // A change the reader cannot tell from real data: the world is whole and goes cleanly.
      pwoRead->RemRef();
    }
    ASSERT_EQ(m_pwo->wo_cenEntities.Count(), ctEntities);
  }
  EXPECT_EQ(Live(), aslLive);
  EXPECT_EQ(m_pec->GetReferencesCount(), ctClassRefs);
  EXPECT_GT(ctRefused, INDEX(astrCorpus.size() / 2));
}

}  // namespace
}  // namespace wldtest
