// Bodies and joints in world files and world copies: an entity's bodies and joints written and
// read in both forms and copied keep their members, flags, joint lists and sleep states; damaged
// and hostile files load with errors or replacements.
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "PhysicsTestSupport.h"
#include "physics/FrameJoints.h"
#include "physics/PhysicsSettings.h"
#include "world/simulation/Simulation.h"
#include "tests/world/WorldTestSupport.h"

namespace phytest {

// An entity that owns its bodies and joints, as game entities do.
class CTstBodyEntity : public wldtest::CTstEntity {
  MD_DECLARE_CLASS(CTstBodyEntity)
 public:
  ~CTstBodyEntity() override {
    for (INDEX i = 0; i < tb_cjoJoints.Count(); i++) {
      CJoint* pjo = tb_cjoJoints.Pointer(i);
      if (pjo != nullptr) mdDelete(CMetaPointer(pjo->mdGetDataType(), static_cast<void*>(pjo)));
    }
    for (INDEX i = 0; i < tb_cboBodies.Count(); i++) {
      CBody* pbo = tb_cboBodies.Pointer(i);
      if (pbo != nullptr) DeleteBody(pbo);
    }
  }
  CDynamicContainer<CBody> tb_cboBodies;   // owned
  CDynamicContainer<CJoint> tb_cjoJoints;  // owned
};

namespace {

void DeclareBodyEntity() {
  static bool _bDone = false;
  if (_bDone) return;
  _bDone = true;
  MD_BEGIN_CLASS(CTstBodyEntity, "CTstBodyEntity", 1, "CTstEntity", 0);
  MD_MEMBER(tb_cboBodies, "CDynamicContainer<CBody>", "", "1", SMF_OWNED);
  MD_MEMBER(tb_cjoJoints, "CDynamicContainer<CJoint>", "", "2", SMF_OWNED);
  MD_END_CLASS();
}

// A world file's bytes read; null with the error text when the file is refused.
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
  CWorld* pwo = static_cast<CWorld*>(static_cast<CResource*>(aEntries[0].re_mpObject.mp_pObject));
  pwo->AddRef();
  return pwo;
}

CTstBodyEntity* BodyEntityOf(CWorld* pwo) {
  for (INDEX i = 0; i < pwo->wo_cenEntities.Count(); i++) {
    if (CTstBodyEntity* pen = dynamic_cast<CTstBodyEntity*>(pwo->wo_cenEntities.Pointer(i))) return pen;
  }
  return nullptr;
}

// Where each object of a world sits: bodies and joints by their index in the entity's lists.
struct CShape {
  std::vector<INDEX> sh_aiActive;             // the active list as body indices
  std::vector<INDEX> sh_aiBodies;             // the registry as body indices
  std::vector<std::vector<INDEX>> sh_aaiLists;  // each body's joint list as joint indices
  std::vector<std::pair<INDEX, INDEX>> sh_aEnds;  // each joint's source and destination (-1: none)
  std::vector<ULONG> sh_aulFlags;             // each body's flags without the step's mark
};

CShape ShapeOf(CWorld* pwo) {
  CShape sh;
  CTstBodyEntity* pen = BodyEntityOf(pwo);
  EXPECT_NE(pen, nullptr);
  if (pen == nullptr) return sh;
  auto body = [pen](CBody* pbo) { return pbo == nullptr ? -1 : pen->tb_cboBodies.Index(pbo); };
  auto joint = [pen](CJoint* pjo) { return pjo == nullptr ? -1 : pen->tb_cjoJoints.Index(pjo); };
  CPhysicsDomain* ppd = pwo->wo_ppdPhysics;
  for (INDEX i = 0; i < ppd->pd_cboActiveBodies.Count(); i++) sh.sh_aiActive.push_back(body(ppd->pd_cboActiveBodies.Pointer(i)));
  for (INDEX i = 0; i < ppd->pd_cboBodies.Count(); i++) sh.sh_aiBodies.push_back(body(ppd->pd_cboBodies.Pointer(i)));
  for (INDEX i = 0; i < pen->tb_cboBodies.Count(); i++) {
    CBody* pbo = pen->tb_cboBodies.Pointer(i);
    std::vector<INDEX> ai;
    for (CJoint* pjo = pbo->GetFirstJoint(); pjo != nullptr && ai.size() < 10; pjo = pjo->GetNextInBody(pbo)) {
      ai.push_back(joint(pjo));
    }
    sh.sh_aaiLists.push_back(ai);
    sh.sh_aulFlags.push_back(pbo->as_ulFlags & ~(ULONG(ASF_CLUSTERACTIVATED) | ULONG(ASF_INITIALIZED) | ULONG(ASF_ADDEDTODOMAIN)));
  }
  for (INDEX i = 0; i < pen->tb_cjoJoints.Count(); i++) {
    CJoint* pjo = pen->tb_cjoJoints.Pointer(i);
    sh.sh_aEnds.push_back({body(pjo->jo_pboSrc), body(pjo->jo_pboDst)});
  }
  return sh;
}

void ExpectSameShape(const CShape& a, const CShape& b) {
  EXPECT_EQ(a.sh_aiActive, b.sh_aiActive);
  EXPECT_EQ(a.sh_aiBodies, b.sh_aiBodies);
  EXPECT_EQ(a.sh_aaiLists, b.sh_aaiLists);
  EXPECT_EQ(a.sh_aEnds, b.sh_aEnds);
  EXPECT_EQ(a.sh_aulFlags, b.sh_aulFlags);
}

class PhyWorldFileTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    DeclarePhysicsForTests();
    wldtest::DeclareForWorldTests();
    DeclareBodyEntity();
    wldtest::CWorldTest::SetUp();
    corResetGuardBreaches();
  }
  void TearDown() override {
    for (CWorld* pwo : m_apwo) pwo->RemRef();
    m_apwo.clear();
    wldtest::CWorldTest::TearDown();
  }

  // Three bodies of three kinds and three joints: A (dynamic) and B (hybrid) awake, C
  // (kinematic) asleep; A-B, B-C and A to the world.
  CTstBodyEntity* BuildLevel() {
    CEntityClass* pec = NewClass("CTstBodyEntity", "CTstProperties");
    wldtest::CTstProperties* pep = NewProperties("Bodies", pec);
    pep->CreateEntity();
    CTstBodyEntity* pen = static_cast<CTstBodyEntity*>(pep->GetEntity());
    CBody* apbo[3] = {NewBody<CDynamicBody>(), NewBody<CHybridBody>(), NewBody<CKinematicBody>()};
    for (INDEX i = 0; i < 3; i++) {
      apbo[i]->SetOwner(pen);
      apbo[i]->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i), 1.0f, 2.0f}});
      apbo[i]->bo_fMass = 2.0f + FLOAT(i);
      apbo[i]->bo_vVelocity = Vector3f{0.5f, FLOAT(i), 0.0f};
      apbo[i]->bo_fBounceMultiplier = 0.25f;
      apbo[i]->Initialize();
      pen->tb_cboBodies.Add(apbo[i]);
    }
    apbo[0]->bo_vI = Vector3f{3.0f, 4.0f, 5.0f};
    apbo[0]->EnableQuickSleep();
    apbo[1]->SetRandomFriction();
    CTstJoint* apjo[3] = {new CTstJoint, new CTstJoint, new CTstJoint};
    apjo[0]->Initialize(pen, apbo[0], apbo[1], QuatVect::Identity());
    apjo[1]->Initialize(pen, apbo[1], apbo[2], QuatVect::Identity());
    apjo[2]->Initialize(pen, apbo[0], nullptr, QuatVect::Identity());
    apjo[1]->SetBreakForce(40.0f);
    apjo[2]->SetEnabled(FALSE);
    for (CTstJoint* pjo : apjo) pen->tb_cjoJoints.Add(pjo);
    apbo[2]->Deactivate();
    // B woke first, then A: the active list says B, A.
    apbo[0]->Deactivate();
    apbo[0]->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
    apbo[1]->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
    apbo[2]->as_ulFlags |= ASF_CLUSTERACTIVATED;  // C is not woken along the joint here
    apbo[0]->Activate();
    apbo[2]->as_ulFlags &= ~ULONG(ASF_CLUSTERACTIVATED);
    return pen;
  }
  CWorld* Keep(CWorld* pwo) {
    if (pwo != nullptr) m_apwo.push_back(pwo);
    return pwo;
  }
  // A copy of the world, made while the copy is current, as world start and saving make it.
  CWorld* Copy(CWorld* pwo) {
    CWorld* pwoCopy = new CWorld;
    pwoCopy->AddRef();
    m_apwo.push_back(pwoCopy);
    CSetCurrentWorld scw(pwoCopy);
    mdCopy(CMetaPointer(pwoCopy->mdGetDataType(), pwoCopy), CMetaPointer(pwo->mdGetDataType(), pwo));
    return pwoCopy;
  }
  std::vector<CWorld*> m_apwo;
};

TEST_F(PhyWorldFileTest, BodiesAndJointsRoundTripInBothFormsAndCopies) {
  CTstBodyEntity* pen = BuildLevel();
  const CShape shOriginal = ShapeOf(m_pwo);
  ASSERT_EQ(shOriginal.sh_aiActive, (std::vector<INDEX>{1, 0}));
  ASSERT_EQ(shOriginal.sh_aaiLists[0], (std::vector<INDEX>{2, 0}));
  ASSERT_EQ(shOriginal.sh_aaiLists[1], (std::vector<INDEX>{1, 0}));

  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = wldtest::WriteWorldBytes(m_pwo, bText);
    std::string strError;
    CWorld* pwoRead = Keep(Read(str, &strError));
    ASSERT_NE(pwoRead, nullptr) << strError;
    ExpectSameShape(ShapeOf(pwoRead), shOriginal);
    CTstBodyEntity* penRead = BodyEntityOf(pwoRead);
    ASSERT_EQ(penRead->tb_cboBodies.Count(), 3);
    for (INDEX i = 0; i < 3; i++) {
      CBody* pboA = pen->tb_cboBodies.Pointer(i);
      CBody* pboB = penRead->tb_cboBodies.Pointer(i);
      EXPECT_EQ(pboB->mdGetDataType(), pboA->mdGetDataType());
      EXPECT_EQ(pboB->bo_fMass, pboA->bo_fMass);
      EXPECT_EQ(pboB->bo_vI.z, pboA->bo_vI.z);
      EXPECT_EQ(pboB->bo_vVelocity.y, pboA->bo_vVelocity.y);
      EXPECT_EQ(pboB->bo_iDof, pboA->bo_iDof);
      EXPECT_EQ(pboB->bo_fBounceMultiplier, 0.25f);
      EXPECT_EQ(pboB->as_qvAbsPlacement.v.x, FLOAT(i));
      EXPECT_EQ(pboB->GetOwner(), penRead);
      EXPECT_EQ(pboB->GetDomain(), pwoRead->wo_ppdPhysics);
    }
    EXPECT_EQ(penRead->tb_cjoJoints.Pointer(1)->GetBreakForce(), 40.0f);
    EXPECT_FALSE(penRead->tb_cjoJoints.Pointer(2)->IsEnabled());
    EXPECT_EQ(penRead->tb_cjoJoints.Pointer(0)->jo_penOwner, penRead);

    // Starting the read world copies it: nothing wakes that slept, and the wake order stays.
    CWorld* pwoStarted = Copy(pwoRead);
    ExpectSameShape(ShapeOf(pwoStarted), shOriginal);
    CTstBodyEntity* penStarted = BodyEntityOf(pwoStarted);
    EXPECT_EQ(penStarted->tb_cboBodies.Pointer(0)->GetDomain(), pwoStarted->wo_ppdPhysics);
    EXPECT_NE(penStarted->tb_cboBodies.Pointer(0), penRead->tb_cboBodies.Pointer(0));
    EXPECT_EQ(penStarted->tb_cjoJoints.Pointer(0)->jo_pboSrc, penStarted->tb_cboBodies.Pointer(0));
  }
  // A copy of the running world (a save) keeps the sleepers asleep as well.
  CWorld* pwoSaved = Copy(m_pwo);
  ExpectSameShape(ShapeOf(pwoSaved), shOriginal);
  EXPECT_FALSE(BodyEntityOf(pwoSaved)->tb_cboBodies.Pointer(2)->IsActive());
  // The original's lists are untouched by the copies.
  ExpectSameShape(ShapeOf(m_pwo), shOriginal);
}

// A read world that starts: copied and torn down, as a game would, under the sanitizer too.
void StartAndStop(CWorld* pwo) {
  CWorld* pwoCopy = new CWorld;
  pwoCopy->AddRef();
  {
    CSetCurrentWorld scw(pwoCopy);
    mdCopy(CMetaPointer(pwoCopy->mdGetDataType(), pwoCopy), CMetaPointer(pwo->mdGetDataType(), pwo));
  }
  pwoCopy->RemRef();
}

// The domain's lists hold only live bodies of the world, once each, the active ones among all.
void ExpectSoundLists(CWorld* pwo) {
  CPhysicsDomain* ppd = pwo->wo_ppdPhysics;
  if (ppd == nullptr) return;  // a damaged file can leave the world without one
  for (INDEX i = 0; i < ppd->pd_cboActiveBodies.Count(); i++) {
    CBody* pbo = ppd->pd_cboActiveBodies.Pointer(i);
    ASSERT_NE(pbo, nullptr);
    EXPECT_TRUE(ppd->pd_cboBodies.IsMember(pbo));
    EXPECT_EQ(ppd->pd_cboActiveBodies.Index(pbo), i);
  }
  for (INDEX i = 0; i < ppd->pd_cboBodies.Count(); i++) {
    CBody* pbo = ppd->pd_cboBodies.Pointer(i);
    ASSERT_NE(pbo, nullptr);
    EXPECT_EQ(pbo->GetDomain(), ppd);
    INDEX ct = 0;
    for (CJoint* pjo = pbo->GetFirstJoint(); pjo != nullptr; pjo = pjo->GetNextInBody(pbo)) {
      ASSERT_LT(++ct, 10) << "a joint list that does not end";
      EXPECT_TRUE(pjo->jo_pboSrc == pbo || pjo->jo_pboDst == pbo);
    }
  }
}

std::string Replaced(std::string str, const std::string& strOld, const std::string& strNew) {
  const size_t i = str.find(strOld);
  EXPECT_NE(i, std::string::npos) << strOld;
  if (i != std::string::npos) str.replace(i, strOld.size(), strNew);
  return str;
}

TEST_F(PhyWorldFileTest, ValuesThatWouldBreakTheSolverAreReplacedOnRead) {
  CTstBodyEntity* pen = BuildLevel();
  CBody* pbo = pen->tb_cboBodies.Pointer(0);
  pbo->bo_fMass = std::nanf("");
  pbo->bo_vI.y = -2.0f;
  pbo->bo_vVelocity.x = std::numeric_limits<FLOAT>::infinity();
  pbo->bo_vTorque.z = std::nanf("");
  pen->tb_cboBodies.Pointer(1)->bo_fMass = 0.0f;
  pen->tb_cboBodies.Pointer(2)->bo_iDof = 99;
  // Marks of a step in progress and bits no joint knows.
  pbo->as_ulFlags |= ASF_CLUSTERACTIVATED;
  pen->tb_cjoJoints.Pointer(0)->jo_ulFlags |= JOF_CLOSED | 0x100;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = wldtest::WriteWorldBytes(m_pwo, bText);
    std::string strError;
    CWorld* pwoRead = nullptr;
    const std::vector<std::string> astr = CaptureLines([&] { pwoRead = Keep(Read(str, &strError)); });
    ASSERT_NE(pwoRead, nullptr) << strError;
    CTstBodyEntity* penRead = BodyEntityOf(pwoRead);
    CBody* pboRead = penRead->tb_cboBodies.Pointer(0);
    EXPECT_EQ(pboRead->bo_fMass, 1.0f);
    EXPECT_EQ(pboRead->bo_vI.y, 1.0f);
    EXPECT_EQ(pboRead->bo_vI.x, 3.0f);
    EXPECT_EQ(pboRead->bo_vVelocity.x, 0.0f);
    EXPECT_EQ(pboRead->bo_vTorque.z, 0.0f);
    EXPECT_EQ(penRead->tb_cboBodies.Pointer(1)->bo_fMass, 1.0f);
    EXPECT_EQ(penRead->tb_cboBodies.Pointer(2)->bo_iDof, 6);
    EXPECT_EQ(pboRead->as_ulFlags & ASF_CLUSTERACTIVATED, 0u);
    EXPECT_EQ(penRead->tb_cjoJoints.Pointer(0)->jo_ulFlags, ULONG(JOF_ENABLED));
    // Each replacement is told, naming the owner.
    std::string strAll;
    for (const std::string& strLine : astr) strAll += strLine + "\n";
    EXPECT_NE(strAll.find("entity 0 (CTstBodyEntity) had mass nan"), std::string::npos) << strAll;
    EXPECT_NE(strAll.find("velocity"), std::string::npos) << strAll;
    EXPECT_NE(strAll.find("degrees of freedom"), std::string::npos) << strAll;
    ExpectSoundLists(pwoRead);
    StartAndStop(pwoRead);
  }
}

TEST_F(PhyWorldFileTest, HostileListsLoadWithErrorsAndNoCrash) {
  BuildLevel();
  const std::string str = wldtest::WriteWorldBytes(m_pwo, TRUE);
  struct CCase {
    const char* strName;
    std::string strFile;
  };
  const std::string strActive = "2 = DCTR [\n            @3\n            @2\n          ];  // pd_cboActiveBodies";
  const std::string strBodies = "1 = DCTR [\n            @2\n            @3\n            @4\n          ];  // pd_cboBodies";
  const CCase acase[] = {
      {"active list names a missing body",
       Replaced(str, strActive, "2 = DCTR [\n            @99\n            @2\n          ];  // pd_cboActiveBodies")},
      {"active list names a joint", Replaced(str, strActive, "2 = DCTR [\n            @5\n            @2\n            @2\n          ];  // pd_cboActiveBodies")},
      {"active body that is not registered",
       Replaced(str, strBodies, "1 = DCTR [\n            @2\n            @2\n          ];  // pd_cboBodies")},
      {"joint list head on a foreign joint", Replaced(str, "1 = @6;  // bo_pjoFirst\n                  5 = 4;", "1 = @5;  // bo_pjoFirst\n                  5 = 4;")},
      {"joint list in a circle", Replaced(str, "3 = @2;  // jo_pboSrc\n                  4 = null;", "3 = @2;  // jo_pboSrc\n                  4 = @7;")},
      {"joint list head on a missing joint", Replaced(str, "1 = @7;  // bo_pjoFirst", "1 = @42;  // bo_pjoFirst")},
      {"joint end on a missing body", Replaced(str, "5 = @4;  // jo_pboDst", "5 = @77;  // jo_pboDst")},
      {"joint end on a properties object", Replaced(str, "5 = @4;  // jo_pboDst", "5 = @8;  // jo_pboDst")},
  };
  for (const CCase& c : acase) {
    SCOPED_TRACE(c.strName);
    std::string strError;
    CWorld* pwoRead = nullptr;
    CaptureLines([&] { pwoRead = Keep(Read(c.strFile, &strError)); });
    if (pwoRead == nullptr) {
      EXPECT_FALSE(strError.empty());
      continue;
    }
    ExpectSoundLists(pwoRead);
    CaptureLines([&] { StartAndStop(pwoRead); });
  }
}

// Kept contact forces name the domain's own bodies and hold finite values; a file whose kept
// contacts do not is read without them, with an error, and a copy keeps them on its own bodies.
TEST_F(PhyWorldFileTest, KeptContactsLoadOnlyWhenSound) {
  CTstBodyEntity* pen = BuildLevel();
  CPhysicsDomain* ppd = m_pwo->wo_ppdPhysics;
  CKeptContact& kc = ppd->pd_akcKept.Push();
  kc.kc_pboBody1 = pen->tb_cboBodies.Pointer(0);
  kc.kc_pboBody2 = pen->tb_cboBodies.Pointer(1);
  kc.kc_vInBody1 = Vector3f{0.25f, -0.5f, 0.0f};
  kc.kc_vNormal = Vector3f{0.0f, 1.0f, 0.0f};
  kc.kc_fNormalForce = 12.5f;
  kc.kc_vFrictionForce = Vector3f{1.0f, 0.0f, 0.0f};
  // A copy (a saved game) keeps the contact on its own bodies.
  CWorld* pwoCopy = Copy(m_pwo);
  CTstBodyEntity* penCopy = BodyEntityOf(pwoCopy);
  ASSERT_EQ(pwoCopy->wo_ppdPhysics->pd_akcKept.Count(), 1);
  EXPECT_EQ(pwoCopy->wo_ppdPhysics->pd_akcKept[0].kc_pboBody1, penCopy->tb_cboBodies.Pointer(0));
  EXPECT_EQ(pwoCopy->wo_ppdPhysics->pd_akcKept[0].kc_pboBody2, penCopy->tb_cboBodies.Pointer(1));
  EXPECT_EQ(pwoCopy->wo_ppdPhysics->pd_akcKept[0].kc_fNormalForce, 12.5f);

  const std::string str = wldtest::WriteWorldBytes(m_pwo, TRUE);
  struct CCase {
    const char* strName;
    std::string strFile;
    INDEX ctKept;
  };
  const CCase acase[] = {
      {"sound", str, 1},
      {"first body missing", Replaced(str, "1 = @2;  // kc_pboBody1", "1 = @99;  // kc_pboBody1"), 0},
      {"first body null", Replaced(str, "1 = @2;  // kc_pboBody1", "1 = null;  // kc_pboBody1"), 0},
      {"first body a joint", Replaced(str, "1 = @2;  // kc_pboBody1", "1 = @5;  // kc_pboBody1"), 0},
      {"pulling force", Replaced(str, "5 = 12.5;  // kc_fNormalForce", "5 = -12.5;  // kc_fNormalForce"), 0},
      {"infinite friction", Replaced(str, "1 = 1;  // x\n                    2 = 0;  // y\n                    3 = 0;  // z\n                  }\n                };  // kc_vFrictionForce",
                                     "1 = 1e39;  // x\n                    2 = 0;  // y\n                    3 = 0;  // z\n                  }\n                };  // kc_vFrictionForce"), 0},
  };
  for (const CCase& c : acase) {
    SCOPED_TRACE(c.strName);
    std::string strError;
    CWorld* pwoRead = nullptr;
    const std::vector<std::string> astr = CaptureLines([&] { pwoRead = Keep(Read(c.strFile, &strError)); });
    if (pwoRead == nullptr) {
      EXPECT_FALSE(strError.empty());  // a refused file is fine too
      continue;
    }
    CPhysicsDomain* ppdRead = pwoRead->wo_ppdPhysics;
    ASSERT_EQ(ppdRead->pd_akcKept.Count(), c.ctKept);
    BOOL bReported = FALSE;
    for (const std::string& strLine : astr) bReported = bReported || strLine.find("kept contacts") != std::string::npos;
    EXPECT_EQ(bReported, c.ctKept == 0);
    if (c.ctKept > 0) {
      EXPECT_EQ(ppdRead->pd_akcKept[0].kc_pboBody1, BodyEntityOf(pwoRead)->tb_cboBodies.Pointer(0));
    }
    CaptureLines([&] { StartAndStop(pwoRead); });
  }
  // A body that leaves the world takes its kept contacts along: a body made later at the same
  // address starts cold.
  CBody* pboGone = pen->tb_cboBodies.Pointer(1);
  pen->tb_cboBodies.Remove(pboGone);
  DeleteBody(pboGone);
  EXPECT_EQ(ppd->pd_akcKept.Count(), 0);
}

// Damaged binary files (counts, ids and lengths overwritten, files cut short) are refused or
// read into sound lists; none crashes.
TEST_F(PhyWorldFileTest, DamagedBinaryFilesLoadOrAreRefused) {
  BuildLevel();
  const std::string str = wldtest::WriteWorldBytes(m_pwo, FALSE);
  INDEX ctRead = 0;
  for (size_t i = 0; i + 4 <= str.size(); i += 5) {
    for (INDEX iDamage = 0; iDamage < 2; iDamage++) {
      std::string strDamaged = str;
      if (iDamage == 0) {
        strDamaged.replace(i, 4, "\xFF\xFF\xFF\x7F");
      } else {
        strDamaged.resize(i);
      }
      CWorld* pwoRead = nullptr;
      CaptureLines([&] { pwoRead = Read(strDamaged); });
      if (pwoRead == nullptr) continue;
      ctRead++;
      ExpectSoundLists(pwoRead);
      CaptureLines([&] { StartAndStop(pwoRead); });
      pwoRead->RemRef();
    }
  }
  EXPECT_GT(ctRead, 0);
}

// Worlds written before the domain listed its bodies load with empty lists.
TEST_F(PhyWorldFileTest, OlderWorldsWithoutBodyListsLoad) {
  const std::string str = Replaced(wldtest::WriteWorldBytes(m_pwo, TRUE),
                                   "level CPhysicsDomain 1 {\n          1 = DCTR [ ];  // pd_cboBodies\n          2 = DCTR [ ];  // pd_cboActiveBodies\n"
                                   "          3 = STAR [ ];  // pd_akcKept\n        }",
                                   "level CPhysicsDomain 1 { }");
  std::string strError;
  CWorld* pwoRead = Keep(Read(str, &strError));
  ASSERT_NE(pwoRead, nullptr) << strError;
  EXPECT_EQ(pwoRead->wo_ppdPhysics->pd_cboBodies.Count(), 0);
}

}  // namespace

// ---- Determinism: the same scene gives the same bits, across runs, processes and copies ----

namespace {

// Every bit of every body's placement and velocities, folded in order.
ULONG SceneHash(CTstBodyEntity* pen) {
  ULONG ulHash = 2166136261u;
  auto Fold = [&](const void* pv, size_t ct) {
    const UBYTE* pub = static_cast<const UBYTE*>(pv);
    for (size_t i = 0; i < ct; i++) ulHash = (ulHash ^ pub[i]) * 16777619u;
  };
  for (INDEX i = 0; i < pen->tb_cboBodies.Count(); i++) {
    CBody* pbo = pen->tb_cboBodies.Pointer(i);
    const QuatVect qv = pbo->GetAbsPlacement();
    Fold(&qv, sizeof(qv));
    Fold(&pbo->bo_vVelocity, sizeof(Vector3f));
    Fold(&pbo->bo_vAngVelocity, sizeof(Vector3f));
    const ULONG ulActive = pbo->IsActive() ? 1 : 0;
    Fold(&ulActive, sizeof(ulActive));
  }
  return ulHash;
}

}  // namespace

class PhyDeterminism : public PhyWorldFileTest {
 protected:
  void SetUp() override {
    PhyWorldFileTest::SetUp();
    m_psim = std::make_unique<CSimulation>();
    simSetCurrent(m_psim.get());
    wldSetCurrent(m_pwo);  // making the simulation current forgot the world
  }
  void TearDown() override {
    PhyWorldFileTest::TearDown();
    simSetCurrent(nullptr);
    m_psim.reset();
  }
  // A mixed scene: a ball-jointed chain hanging from the world, a welded pair, a body that
  // spins freely and one that falls asleep, with random row order drawn from Core's state.
  CTstBodyEntity* BuildScene(wldtest::CTstProperties** ppep = nullptr) {
    CEntityClass* pec = NewClass("CTstBodyEntity", "CTstProperties");
    wldtest::CTstProperties* pep = NewProperties("Scene", pec);
    if (ppep != nullptr) *ppep = pep;
    pep->CreateEntity();
    CTstBodyEntity* pen = static_cast<CTstBodyEntity*>(pep->GetEntity());
    auto body = [&](const Vector3f& v) {
      CBody* pbo = NewBody<CDynamicBody>();
      pbo->SetOwner(pen);
      pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), v});
      pbo->bo_vI = Vector3f{0.2f, 0.3f, 0.4f};
      pbo->Initialize();
      pen->tb_cboBodies.Add(pbo);
      return pbo;
    };
    auto joint = [&](CJoint* pjo, CBody* pboSrc, CBody* pboDst, const Vector3f& v) {
      pjo->Initialize(pen, pboSrc, pboDst, QuatVect{Quaternion4f::Identity(), v});
      pen->tb_cjoJoints.Add(pjo);
    };
    CBody* pboPrev = nullptr;
    for (INDEX i = 0; i < 8; i++) {
      CBody* pbo = body({FLOAT(i) + 0.5f, 10.0f, 0.1f * FLOAT(i)});
      joint(new CBallJoint, pbo, pboPrev, {FLOAT(i), 10.0f, 0.1f * FLOAT(i)});
      pboPrev = pbo;
    }
    CBody* pboW1 = body({0.0f, 20.0f, 5.0f});
    CBody* pboW2 = body({1.0f, 20.5f, 5.0f});
    joint(new CFixedJoint, pboW1, pboW2, {0.5f, 20.2f, 5.0f});
    joint(new CBallJoint, pboW1, nullptr, {-0.5f, 20.0f, 5.0f});
    CBody* pboSpin = body({10.0f, 0.0f, 0.0f});
    pboSpin->SetGravityOff();
    pboSpin->bo_vAngVelocity = Vector3f{1.0f, 2.0f, 3.0f};
    CBody* pboRest = body({20.0f, 0.0f, 0.0f});
    pboRest->SetGravityOff();
    return pen;
  }
  void Run(CWorld* pwo, INDEX ctSteps) {
    CSetCurrentWorld scw(pwo);
    for (INDEX i = 0; i < ctSteps; i++) {
      m_psim->si_fStep = 0.02f;
      m_psim->si_tmNow += Time::FromSeconds(0.02f);
      pwo->wo_ppdPhysics->Step();
    }
  }
  // The scene run for 10 s from a fresh random state and clock.
  ULONG RunFresh() {
    mth_ulRandom1 = 1;
    mth_ulRandom2 = 2;
    m_psim->si_tmNow = Time::FromSeconds(1.0f);
    wldtest::CTstProperties* pep = nullptr;
    CTstBodyEntity* pen = BuildScene(&pep);
    Run(m_pwo, 500);
    const ULONG ulHash = SceneHash(pen);
    pep->DeleteEntity();
    return ulHash;
  }
  std::unique_ptr<CSimulation> m_psim;
};

TEST_F(PhyDeterminism, TwoRunsGiveTheSameBits) {
  phy_iEquationOrder = 1;  // random row order: Core's random state is part of the input
  const ULONG ul1 = RunFresh();
  const ULONG ul2 = RunFresh();
  EXPECT_EQ(ul1, ul2);
  phy_iEquationOrder = 2;
  EXPECT_EQ(RunFresh(), RunFresh());
}

// Run in a second process by the test below, which reads the hash it prints.
TEST_F(PhyDeterminism, PrintsTheSceneHash) {
  const ULONG ulHash = RunFresh();
  if (getenv("DROVANE_PHY_PRINT_HASH") != nullptr) printf("scene-hash=%08X\n", unsigned(ulHash));
}

TEST_F(PhyDeterminism, AnotherProcessGivesTheSameBits) {
  const ULONG ulHash = RunFresh();
  char strExe[4096] = {};
  const ssize_t ct = readlink("/proc/self/exe", strExe, sizeof(strExe) - 1);
  ASSERT_GT(ct, 0);
  const std::string strCommand =
      std::string("DROVANE_PHY_PRINT_HASH=1 '") + strExe + "' --gtest_filter=PhyDeterminism.PrintsTheSceneHash";
  FILE* pf = popen(strCommand.c_str(), "r");
  ASSERT_NE(pf, nullptr);
  char strLine[512];
  std::string strHash;
  while (fgets(strLine, sizeof(strLine), pf) != nullptr) {
    const std::string str(strLine);
    if (str.rfind("scene-hash=", 0) == 0) strHash = str.substr(11, 8);
  }
  EXPECT_EQ(pclose(pf), 0);
  char strOwn[16];
  snprintf(strOwn, sizeof(strOwn), "%08X", unsigned(ulHash));
  EXPECT_EQ(strHash, strOwn);
}

TEST_F(PhyDeterminism, ACopyAtFiveSecondsStepsOnToTheSameBits) {
  mth_ulRandom1 = 1;
  mth_ulRandom2 = 2;
  m_psim->si_tmNow = Time::FromSeconds(1.0f);
  CTstBodyEntity* pen = BuildScene();
  Run(m_pwo, 250);
  // The saved game: a copy of the world at 5 s, stepped on beside the original.
  CWorld* pwoSaved = Copy(m_pwo);
  CTstBodyEntity* penSaved = BodyEntityOf(pwoSaved);
  ASSERT_NE(penSaved, nullptr);
  EXPECT_EQ(SceneHash(penSaved), SceneHash(pen));
  const Time tmAtFive = m_psim->si_tmNow;
  const ULONG ulAtFive = SceneHash(pen);
  Run(m_pwo, 250);
  const ULONG ulOriginal = SceneHash(pen);
  EXPECT_NE(ulOriginal, ulAtFive);  // the scene still moves after 5 s
  m_psim->si_tmNow = tmAtFive;
  Run(pwoSaved, 250);
  EXPECT_EQ(SceneHash(penSaved), ulOriginal);
}

// A saved game on disk: the scene written at 5 s in either form, read into a fresh world and
// started (copied, as world start does), steps on to the same bits as the game that went on.
TEST_F(PhyDeterminism, AWorldFileWrittenAtFiveSecondsStepsOnToTheSameBits) {
  mth_ulRandom1 = 1;
  mth_ulRandom2 = 2;
  m_psim->si_tmNow = Time::FromSeconds(1.0f);
  CTstBodyEntity* pen = BuildScene();
  Run(m_pwo, 250);
  const Time tmAtFive = m_psim->si_tmNow;
  const ULONG ulAtFive = SceneHash(pen);
  const std::string astrFile[2] = {wldtest::WriteWorldBytes(m_pwo, FALSE), wldtest::WriteWorldBytes(m_pwo, TRUE)};
  Run(m_pwo, 250);
  const ULONG ulOriginal = SceneHash(pen);
  EXPECT_NE(ulOriginal, ulAtFive);  // the scene still moves after 5 s
  for (INDEX iForm = 0; iForm < 2; iForm++) {
    SCOPED_TRACE(iForm == 0 ? "binary" : "text");
    std::string strError;
    CWorld* pwoRead = nullptr;
    CaptureLines([&] { pwoRead = Keep(Read(astrFile[iForm], &strError)); });
    ASSERT_NE(pwoRead, nullptr) << strError;
    CWorld* pwoStarted = Copy(pwoRead);
    CTstBodyEntity* penStarted = BodyEntityOf(pwoStarted);
    ASSERT_NE(penStarted, nullptr);
    EXPECT_EQ(SceneHash(penStarted), ulAtFive);
    m_psim->si_tmNow = tmAtFive;
    Run(pwoStarted, 250);
    EXPECT_EQ(SceneHash(penStarted), ulOriginal);
  }
}

// An entity whose overload handler deletes the overloaded joint and, the first time, a body
// of the same island, and whose tunnelling handler moves the body.
class CTstBreakEntity : public CTstBodyEntity {
  MD_DECLARE_CLASS(CTstBreakEntity)
 public:
  void OnJointOverload(CJoint* pjo, FLOAT) override {
    tb_ctOverloads++;
    tb_cjoJoints.Remove(pjo);
    mdDelete(CMetaPointer(pjo->mdGetDataType(), static_cast<void*>(pjo)));
    if (tb_cboBodies.Count() > 1) {
      CBody* pbo = tb_cboBodies.Pointer(tb_cboBodies.Count() - 1);
      tb_cboBodies.Remove(pbo);
      DeleteBody(pbo);
    }
  }
  INDEX tb_ctOverloads = 0;
};

TEST_F(PhyDeterminism, OverloadHandlersMayDeleteJointsAndBodies) {
  static bool _bDeclared = false;
  if (!_bDeclared) {
    _bDeclared = true;
    MD_BEGIN_CLASS(CTstBreakEntity, "CTstBreakEntity", 1, "CTstBodyEntity", 0);
    MD_END_CLASS();
  }
  m_psim->si_tmNow = Time::FromSeconds(1.0f);
  CEntityClass* pec = NewClass("CTstBreakEntity", "CTstProperties");
  wldtest::CTstProperties* pep = NewProperties("Breaking", pec);
  pep->CreateEntity();
  CTstBreakEntity* pen = static_cast<CTstBreakEntity*>(pep->GetEntity());
  CBody* pboPrev = nullptr;
  for (INDEX i = 0; i < 4; i++) {
    CBody* pbo = NewBody<CDynamicBody>();
    pbo->SetOwner(pen);
    pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i) + 0.5f, 0.0f, 0.0f}});
    pbo->Initialize();
    pen->tb_cboBodies.Add(pbo);
    CBallJoint* pjo = NewBody<CBallJoint>();
    pjo->Initialize(pen, pbo, pboPrev, QuatVect{Quaternion4f::Identity(), Vector3f{FLOAT(i), 0.0f, 0.0f}});
    pjo->SetBreakForce(0.001f);
    pen->tb_cjoJoints.Add(pjo);
    pboPrev = pbo;
  }
  Run(m_pwo, 50);
  EXPECT_GT(pen->tb_ctOverloads, 0);
  EXPECT_EQ(pen->tb_cjoJoints.Count(), 4 - pen->tb_ctOverloads);
  EXPECT_GE(pen->tb_cboBodies.Count(), 1);
}

// A wall at x = 1 that a body's move check runs into.
class CTstWall : public CAspect {
  MD_DECLARE_CLASS(CTstWall)
 public:
  void CheckMove(const QuatVect& qvFrom, const QuatVect& qvTo, FLOAT& fFraction, CAspect*& pasHit) override {
    if (qvTo.v.x <= 1.0f) return;
    const FLOAT f = std::max((1.0f - qvFrom.v.x) / (qvTo.v.x - qvFrom.v.x), 0.0f);
    if (f < fFraction) {
      fFraction = f;
      pasHit = this;
    }
  }
};

// An entity whose tunnelling handler moves the body away.
class CTstTunnelEntity : public CTstBodyEntity {
  MD_DECLARE_CLASS(CTstTunnelEntity)
 public:
  void OnBodyTunneling(Handle<CBody> hbo, Handle<CAspect> has) override {
    tt_ctTunnels++;
    tt_pasHit = has.Get();
    if (CBody* pbo = hbo.Get()) pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{-5.0f, 0.0f, 0.0f}});
  }
  INDEX tt_ctTunnels = 0;
  CAspect* tt_pasHit = nullptr;
};

TEST_F(PhyDeterminism, ABlockedMoveStopsAtTheWallAndTellsTheOwner) {
  static bool _bDeclared = false;
  if (!_bDeclared) {
    _bDeclared = true;
    MD_BEGIN_CLASS(CTstWall, "CTstWall", 1, "CAspect", 0);
    MD_END_CLASS();
    MD_BEGIN_CLASS(CTstTunnelEntity, "CTstTunnelEntity", 1, "CTstBodyEntity", 0);
    MD_END_CLASS();
  }
  m_psim->si_tmNow = Time::FromSeconds(1.0f);
  CEntityClass* pec = NewClass("CTstTunnelEntity", "CTstProperties");
  wldtest::CTstProperties* pep = NewProperties("Tunnel", pec);
  pep->CreateEntity();
  CTstTunnelEntity* pen = static_cast<CTstTunnelEntity*>(pep->GetEntity());
  CBody* pbo = NewBody<CDynamicBody>();
  pbo->SetOwner(pen);
  pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{0.5f, 0.0f, 0.0f}});
  pbo->SetGravityOff();
  pbo->Initialize();
  pen->tb_cboBodies.Add(pbo);
  CTstWall* pwall = static_cast<CTstWall*>(mdNew_t(CTstWall::md_pdtDataType).mp_pObject);
  pwall->SetAbsPlacement(pbo->GetAbsPlacement());  // it moves with the body's frame
  pwall->SetParent(pbo);
  pwall->Initialize();
  pbo->bo_vVelocity = Vector3f{100.0f, 0.0f, 0.0f};
  // Without an owner's move the body stops at the wall.
  pbo->SetOwner(nullptr);
  Run(m_pwo, 1);
  EXPECT_NEAR(pbo->GetAbsPlacement().v.x, 1.0f, 1e-5f);
  EXPECT_EQ(pen->tt_ctTunnels, 0);
  pbo->SetOwner(pen);
  pbo->bo_vVelocity = Vector3f{100.0f, 0.0f, 0.0f};
  pbo->SetAbsPlacement(QuatVect{Quaternion4f::Identity(), Vector3f{0.5f, 0.0f, 0.0f}});
  Run(m_pwo, 1);
  EXPECT_EQ(pen->tt_ctTunnels, 1);
  EXPECT_EQ(pen->tt_pasHit, pwall);
  EXPECT_EQ(pbo->GetAbsPlacement().v.x, -5.0f);  // the handler's move stands
  mdDelete(CMetaPointer(pwall->mdGetDataType(), static_cast<void*>(pwall)));
}

}  // namespace phytest
