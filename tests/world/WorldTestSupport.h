// Shared set-up of the entity and world tests: the declarations, native test entity and
// properties classes with switches, a current world, a fake network interface and helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "network/NetworkInterface.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Aspect.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityLinkRegistry.h"
#include "world/entities/EntityProperties.h"
#include "world/entities/World.h"

namespace wldtest {

using namespace DrovaneEngine;

// What the test classes do; reset by every fixture.
struct CTestSwitches {
  BOOL ts_bThrowOnCreate = FALSE;
  BOOL ts_bThrowOnUpdate = FALSE;
  ENetBehavior ts_eneb = NEB_NONE;
  std::vector<std::string>* ts_pastrLog = nullptr;  // destructions and calls, when set
  INDEX ts_ctCreates = 0;
  INDEX ts_ctUpdates = 0;
  INDEX ts_ctSpawns = 0;
};
inline CTestSwitches& Switches() {
  static CTestSwitches _ts;
  return _ts;
}
inline void Log(const std::string& str) {
  if (Switches().ts_pastrLog != nullptr) Switches().ts_pastrLog->push_back(str);
}

class CTstEntity : public CEntity {
  MD_DECLARE_CLASS(CTstEntity)
 public:
  ~CTstEntity() override { Log("entity " + std::to_string(en_ulEntityID)); }
  void OnCreate(CEntityProperties*) override {
    Switches().ts_ctCreates++;
    if (Switches().ts_bThrowOnCreate) ThrowF_t("Creation refused.");
  }
  void OnUpdate(CEntityProperties*) override {
    Switches().ts_ctUpdates++;
    if (Switches().ts_bThrowOnUpdate) ThrowF_t("Update refused.");
  }
  void OnSpawn() override { Switches().ts_ctSpawns++; }
  ENetBehavior GetNetBehavior() override { return Switches().ts_eneb; }
  SLONG te_slHealth = 100;
};

// An entity that must be processed after the entity it depends on.
class CTstDependentEntity : public CTstEntity {
  MD_DECLARE_CLASS(CTstDependentEntity)
 public:
  void CollectForSortedIteration() override {
    CEntity* pen = td_henDependsOn.Get();
    if (pen != nullptr && wldIsPendingForSortedIteration(pen)) pen->CollectForSortedIteration();
    CEntity::CollectForSortedIteration();
  }
  Handle<CEntity> td_henDependsOn;
};

// An override that forgets to collect itself.
class CTstForgetfulEntity : public CTstEntity {
  MD_DECLARE_CLASS(CTstForgetfulEntity)
 public:
  void CollectForSortedIteration() override {}
};

class CTstProperties : public CEntityProperties {
  MD_DECLARE_CLASS(CTstProperties)
 public:
  ~CTstProperties() override { Log("properties " + std::string(ep_strName.c_str())); }
  BOOL IsHideable() override { return tp_bHideable; }
  CEntityProperties* tp_pepTarget = nullptr;  // a link to other properties
  CEntityProperties* tp_pepOther = nullptr;   // a second link
  SLONG tp_slValue = 0;
  BOOL tp_bHideable = TRUE;  // not declared
};

// Entity types named as a game would name them, for names made from the class.
class CTstDoorEntity : public CTstEntity {
  MD_DECLARE_CLASS(CTstDoorEntity)
};
class CTstSDoor : public CTstEntity {
  MD_DECLARE_CLASS(CTstSDoor)
};

// Stand-in domains whose deletion is logged.
#define WLDTEST_LOGGING_DOMAIN(C, Base) \
  class C : public Base {               \
    MD_DECLARE_CLASS(C)                 \
   public:                              \
    ~C() override { Log(#Base); }       \
  };

// The bytes of a world file holding the world, in the text or the binary form.
inline std::string WriteWorldBytes(CWorld* pwo, BOOL bText) {
  CStaticStackArray<CResourceEntry> aEntries;
  aEntries.Push().re_mpObject = CMetaPointer(pwo->mdGetDataType(), pwo);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aEntries, bText);
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}
}  // namespace wldtest

#include "macro/MacroDomain.h"
#include "media/MovieSyncList.h"
#include "media/SoundSyncList.h"
#include "media/VibroSyncList.h"
#include "collision/CollisionDomain.h"
#include "physics/PhysicsDomain.h"
#include "physics/mechanisms/MechanismTemplate.h"
#include "renderer/domain/RenderingDomain.h"
#include "world/entities/ScriptingDomain.h"
#include "world/simulation/Simulation.h"

namespace wldtest {
WLDTEST_LOGGING_DOMAIN(CLogRenderingDomain, CRenderingDomain)
WLDTEST_LOGGING_DOMAIN(CLogPhysicsDomain, CPhysicsDomain)
WLDTEST_LOGGING_DOMAIN(CLogCollisionDomain, CCollisionDomain)
WLDTEST_LOGGING_DOMAIN(CLogScriptingDomain, CScriptingDomain)
WLDTEST_LOGGING_DOMAIN(CLogMacroDomain, CMacroDomain)
WLDTEST_LOGGING_DOMAIN(CLogSoundSyncList, CSoundSyncList)
WLDTEST_LOGGING_DOMAIN(CLogMovieSyncList, CMovieSyncList)
WLDTEST_LOGGING_DOMAIN(CLogVibroSyncList, CVibroSyncList)
WLDTEST_LOGGING_DOMAIN(CLogWorldSaveData, CWorldSaveData)

// A network role that records the relevance calls: a local game (a host) or a client (remote)
// as the test says, neither by default.
class CFakeNetwork : public CNetworkInterface {
 public:
  BOOL IsLocal() override { return fn_bHost; }
  BOOL IsClient() override { return fn_bRemote; }
  void Initialize() override {}
  void Close() override {}
  Time GetServerTime() override { return Time{0}; }
  void UpadateServerTime(Time) override {}
  void Step() override {}
  void AddToRelevant(Handle<CEntity> hen) override { fn_ahAdded.push_back(hen.GetHandle()); }
  void RemoveFromRelevant(Handle<CEntity> hen) override { fn_ahRemoved.push_back(hen.GetHandle()); }
  BOOL fn_bHost = FALSE;
  BOOL fn_bRemote = FALSE;
  std::vector<HANDLE> fn_ahAdded;
  std::vector<HANDLE> fn_ahRemoved;
};

// Declares everything once per process: declarations stay registered across the test reset.
inline void DeclareForWorldTests() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  DeclareWorldTypes();
  {
    MD_BEGIN_CLASS(CTstEntity, "CTstEntity", 1, "CEntity", 0);
    MD_MEMBER(te_slHealth, "SLONG", "Health", "1", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstDependentEntity, "CTstDependentEntity", 1, "CTstEntity", 0);
    MD_MEMBER(td_henDependsOn, "Handle<CEntity>", "", "1", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstForgetfulEntity, "CTstForgetfulEntity", 1, "CTstEntity", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstDoorEntity, "CDoorEntity", 1, "CTstEntity", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstSDoor, "SDoor", 1, "CTstEntity", 0);
    MD_END_CLASS();
  }
  {
    MD_BEGIN_CLASS(CTstProperties, "CTstProperties", 1, "CEntityProperties", 0);
    MD_MEMBER(tp_pepTarget, "CEntityProperties*", "Target", "1", 0);
    MD_MEMBER(tp_pepOther, "CEntityProperties*", "Other", "3", 0);
    MD_MEMBER(tp_slValue, "SLONG", "Value", "2", 0);
    MD_END_CLASS();
  }
#define WLDTEST_DECLARE(C, Base)        \
  {                                     \
    MD_BEGIN_CLASS(C, #C, 1, #Base, 0); \
    MD_END_CLASS();                     \
  }
  WLDTEST_DECLARE(CLogRenderingDomain, CRenderingDomain)
  WLDTEST_DECLARE(CLogPhysicsDomain, CPhysicsDomain)
  WLDTEST_DECLARE(CLogCollisionDomain, CCollisionDomain)
  WLDTEST_DECLARE(CLogScriptingDomain, CScriptingDomain)
  WLDTEST_DECLARE(CLogMacroDomain, CMacroDomain)
  WLDTEST_DECLARE(CLogSoundSyncList, CSoundSyncList)
  WLDTEST_DECLARE(CLogMovieSyncList, CMovieSyncList)
  WLDTEST_DECLARE(CLogVibroSyncList, CVibroSyncList)
  WLDTEST_DECLARE(CLogWorldSaveData, CWorldSaveData)
#undef WLDTEST_DECLARE
}

template <class T>
T* NewObject() {
  return static_cast<T*>(mdNew_t(T::md_pdtDataType).mp_pObject);
}

// Every line the console printed while the function ran.
template <class F>
std::vector<std::string> CaptureLines(F fn) {
  conBeginCapture();
  fn();
  conFlushLogs();
  const CStringArray astr = conEndCapture();
  std::vector<std::string> astrOut;
  for (INDEX i = 0; i < astr.Count(); i++) astrOut.push_back(astr[i].c_str());
  return astrOut;
}

// A current world of its own, with the test entity class, for every test.
class CWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeclareForWorldTests();
    corResetForTests();
    Switches() = CTestSwitches();
    m_pwo = wldCreateWorld();
    wldSetCurrent(m_pwo);
    m_pec = NewClass("CTstEntity", "CTstProperties");
  }
  void TearDown() override {
    wldSetCurrent(nullptr);
    wldDestroyWorld(m_pwo);
    for (CEntityClass* pec : m_apecClasses) pec->RemRef();
    m_apecClasses.clear();
    netSetCurrent(nullptr);
    entAssignEditingKit(nullptr);
    Switches() = CTestSwitches();
    corResetForTests();
  }

  // A class that the fixture holds until the test ends.
  CEntityClass* NewClass(const char* strEntity, const char* strProperties) {
    CEntityClass* pec = new CEntityClass(strEntity, strProperties);
    pec->AddRef();
    m_apecClasses.push_back(pec);
    return pec;
  }

  // Properties of the class, named and placed, that the world lists (with the next id).
  CTstProperties* NewProperties(const char* strName = "", CEntityClass* pec = nullptr) {
    CTstProperties* pep =
        static_cast<CTstProperties*>((pec != nullptr ? pec : m_pec)->CreateEntityProperties());
    pep->ep_strName = strName;
    wldAddEntityProperties(pep, TRUE);
    return pep;
  }

  CWorld* m_pwo = nullptr;
  CEntityClass* m_pec = nullptr;
  std::vector<CEntityClass*> m_apecClasses;
};

inline QuatVect Placement(FLOAT fAngle, Vector3f v) {
  // A rotation about the y axis by the angle (radians).
  return QuatVect{Quaternion4f{0.0f, std::sin(fAngle / 2), 0.0f, std::cos(fAngle / 2)}, v};
}

inline void ExpectNear(const QuatVect& a, const QuatVect& b, FLOAT fEps = 1e-5f) {
  EXPECT_NEAR(a.q.x, b.q.x, fEps);
  EXPECT_NEAR(a.q.y, b.q.y, fEps);
  EXPECT_NEAR(a.q.z, b.q.z, fEps);
  EXPECT_NEAR(a.q.w, b.q.w, fEps);
  EXPECT_NEAR(a.v.x, b.v.x, fEps);
  EXPECT_NEAR(a.v.y, b.v.y, fEps);
  EXPECT_NEAR(a.v.z, b.v.z, fEps);
}

}  // namespace wldtest
