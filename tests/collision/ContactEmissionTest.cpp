// Tests of contact emission: the notify, pass and veto table, normals as each owner sees them,
// the default material standing in, no notification outside a simulation, and a notification
// that deletes a hull ending the emission.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Core/Console.h"
#include "collision/ColliderRegistry.h"
#include "collision/Hull.h"
#include "collision/HullCategories.h"
#include "collision/PhysicsHooks.h"
#include "world/entities/Entity.h"
#include "world/simulation/Simulation.h"

using namespace DrovaneEngine;

namespace {

// The least a hull needs to exist: emission is driven here by its owner and category, so its box
// is empty and its type null.
class CTstEmitHull : public CHull {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  Box3f GetAbsBoundingBox() override { return Box3f{0, 0, 0, 0, 0, 0}; }
  BOOL CheckRay() override { return FALSE; }
  void Render() override {}
};

// Raw pointers taken from the handles at the time of the call. They may dangle once a test deletes
// a hull, so compare them only while the hulls live.
struct CTouch {
  CHull* phuThis;
  CHull* phuOther;
  Vector3f vNormal;
};

// An owner that logs what it is told, answers with m_bAccept, where FALSE is a veto, and can
// delete one hull from inside the notification.
class CTstOwner : public CEntity {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  BOOL OnHullTouched(Handle<CHull> hhuThis, Handle<CHull> hhuOther, CMaterialAttributes* pmaThis,
                     CMaterialAttributes* pmaOther, Vector3f, Vector3f vNormal, FLOAT) override {
    // Logged before the delete below, while both handles still lead to their hulls.
    m_aTouches.push_back({hhuThis.Get(), hhuOther.Get(), vNormal});
    m_apmaSeen.push_back(pmaThis);
    m_apmaSeen.push_back(pmaOther);
    if (m_phuToDelete != nullptr) {
      delete m_phuToDelete;
      // Cleared so that a second notification does not delete the same hull again.
      m_phuToDelete = nullptr;
    }
    return m_bAccept;
  }
  std::vector<CTouch> m_aTouches;
  std::vector<CMaterialAttributes*> m_apmaSeen;
  BOOL m_bAccept = TRUE;
  CHull* m_phuToDelete = nullptr;
};

// Globals, because the contact hook is a plain function pointer and carries no fixture.
INDEX _ctContacts = 0;
Vector3f _vLastNormal;
void CountContact(CBody*, CBody*, CMaterialAttributes*, CMaterialAttributes*, const Vector3f&, const Vector3f& vNormal,
                  FLOAT, ULONG) {
  _ctContacts++;
  _vLastNormal = vNormal;
}

class CldEmitTest : public ::testing::Test {
 protected:
  // Builds hulls A and B, each with its own owner and category, but gives the categories no flags:
  // each test sets those it needs. The physics record is saved before its hook is replaced.
  void SetUp() override {
    m_cphKept = cld_cphPhysics;
    cldClearCategories();
    cld_cphPhysics.cph_pfnAddContact = &CountContact;
    _ctContacts = 0;
    m_phuA = new CTstEmitHull;
    m_phuB = new CTstEmitHull;
    m_phuA->SetOwner(&m_enA);
    m_phuB->SetOwner(&m_enB);
    m_idA = strConvertStringToID("CldEmitA");
    m_idB = strConvertStringToID("CldEmitB");
    m_phuA->SetCategory(m_idA);
    m_phuB->SetCategory(m_idB);
    // Owners are told only while a simulation is current, so without this the notify cases would
    // see no touches.
    simSetCurrent(&m_sim);
  }
  void TearDown() override {
    simSetCurrent(nullptr);
    // A test that lets an owner delete one of these hulls must set the member to null, which makes
    // the delete here harmless.
    delete m_phuA;
    delete m_phuB;
    cld_cphPhysics = m_cphKept;
    cldClearCategories();
  }  CCollisionPhysicsHooks m_cphKept;  // the record as the engine filled it

  // The normal (0, 1, 0) points from A toward B. The result is FALSE when a notification deleted a
  // hull, and TRUE otherwise, even if no contact was made.
  BOOL Emit() {
    cldSetCurrentPair(m_phuA, m_phuB);
    return cldEmitContact(m_phuA, m_phuB, nullptr, nullptr, Vector3f{0, 0, 0}, Vector3f{0, 1, 0}, 0.1f, 0);
  }
  CSimulation m_sim;
  // Being members, the owners outlive the hulls, which TearDown deletes before the fixture's
  // members are destroyed.
  CTstOwner m_enA, m_enB;
  CHull* m_phuA = nullptr;
  CHull* m_phuB = nullptr;
  IDENT m_idA, m_idB;
};

// A hull with HCF_NOTIFY is told unless the other passes and it does not itself pass. A contact is
// made only if neither passes and neither owner vetoes. A veto by A does not keep B from being
// told: the fifth row expects 1 and 1 touches but 0 contacts.
TEST_F(CldEmitTest, NotifyPassAndVetoFollowTheTable) {
  struct {
    ULONG fA, fB;
    BOOL bVetoA, bVetoB;
    size_t ctToldA, ctToldB;
    INDEX ctContacts;
  } aCases[] = {
      {0, 0, FALSE, FALSE, 0, 0, 1},                                    // no categories: a plain contact
      {HCF_NOTIFY | HCF_PASS, 0, FALSE, FALSE, 1, 0, 0},                // A told, passes through
      {HCF_NOTIFY, HCF_PASS, FALSE, FALSE, 0, 0, 0},                    // B passes: A not told
      {HCF_NOTIFY, HCF_NOTIFY, FALSE, FALSE, 1, 1, 1},                  // both told
      {HCF_NOTIFY, HCF_NOTIFY, TRUE, FALSE, 1, 1, 0},                   // A vetoes
      {HCF_NOTIFY, HCF_NOTIFY, FALSE, TRUE, 1, 1, 0},                   // B vetoes
      {HCF_NOTIFY | HCF_PASS, HCF_NOTIFY | HCF_PASS, FALSE, FALSE, 1, 1, 0},
      {HCF_PASS, 0, FALSE, FALSE, 0, 0, 0},
  };
  for (const auto& c : aCases) {
    // Flags, touches and the count would otherwise carry over from the row before.
    cldClearCategories();
    cldSetHullCategoryDefaultFlags(m_idA, c.fA);
    cldSetHullCategoryDefaultFlags(m_idB, c.fB);
    m_enA.m_aTouches.clear();
    m_enB.m_aTouches.clear();
    m_enA.m_bAccept = !c.bVetoA;
    m_enB.m_bAccept = !c.bVetoB;
    _ctContacts = 0;
    // TRUE for passed and vetoed pairs too: the result tells whether the hulls survived, not
    // whether a contact was made.
    EXPECT_TRUE(Emit());
    EXPECT_EQ(m_enA.m_aTouches.size(), c.ctToldA) << c.fA << " " << c.fB;
    EXPECT_EQ(m_enB.m_aTouches.size(), c.ctToldB) << c.fA << " " << c.fB;
    EXPECT_EQ(_ctContacts, c.ctContacts) << c.fA << " " << c.fB;
    if (c.ctToldA == 1) {
      EXPECT_EQ(m_enA.m_aTouches[0].phuThis, m_phuA);
      EXPECT_EQ(m_enA.m_aTouches[0].vNormal.y, 1.0f);
    }
    if (c.ctToldB == 1) {
      EXPECT_EQ(m_enB.m_aTouches[0].phuThis, m_phuB);
      EXPECT_EQ(m_enB.m_aTouches[0].vNormal.y, -1.0f);  // from B toward A
    }
  }
}

TEST_F(CldEmitTest, FlagsFollowTheHullsWhicheverComesFirst) {
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  cldSetCurrentPair(m_phuA, m_phuB);
  // The pair was set as A, B but the contact names B first, so (1, 0, 0) runs from B toward A.
  // Flags must be matched by hull, not by position: A is still the one told, with x turned to -1.
  EXPECT_TRUE(cldEmitContact(m_phuB, m_phuA, nullptr, nullptr, Vector3f{0, 0, 0}, Vector3f{1, 0, 0}, 0.1f, 0));
  ASSERT_EQ(m_enA.m_aTouches.size(), 1u);
  EXPECT_TRUE(m_enB.m_aTouches.empty());
  EXPECT_EQ(m_enA.m_aTouches[0].vNormal.x, -1.0f);  // A sees the normal pointing away from itself
}

// Only the notification is held back: both emissions still reach the contact hook, hence the count
// of 2.
TEST_F(CldEmitTest, NoOwnerIsToldOutsideASimulationOrWhileContactsAreDrawn) {
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  simSetCurrent(nullptr);
  EXPECT_TRUE(Emit());
  simSetCurrent(&m_sim);
  cld_bRenderingContacts = TRUE;
  EXPECT_TRUE(Emit());
  // This flag is global and the fixture does not restore it, so it must be lowered here.
  cld_bRenderingContacts = FALSE;
  EXPECT_TRUE(m_enA.m_aTouches.empty());
  EXPECT_EQ(_ctContacts, 2);
}

// A's owner is told first, so when it deletes B, B's owner hears nothing and no contact is made.
// FALSE tells the caller that a hull of the pair is gone and must not be touched again.
TEST_F(CldEmitTest, ANotificationThatDeletesAHullEndsTheEmission) {
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  cldSetHullCategoryDefaultFlags(m_idB, HCF_NOTIFY);
  m_enA.m_phuToDelete = m_phuB;
  EXPECT_FALSE(Emit());
  m_phuB = nullptr;
  EXPECT_TRUE(m_enB.m_aTouches.empty());
  EXPECT_EQ(_ctContacts, 0);
  // The owner deleting its own hull ends it the same way.
  CHull* phuC = new CTstEmitHull;
  // B is gone, so a new hull takes its place, with B's owner and category so that it has
  // HCF_NOTIFY as well.
  phuC->SetOwner(&m_enB);
  phuC->SetCategory(m_idB);
  m_enA.m_phuToDelete = m_phuA;
  cldSetCurrentPair(m_phuA, phuC);
  EXPECT_FALSE(cldEmitContact(m_phuA, phuC, nullptr, nullptr, Vector3f{0, 0, 0}, Vector3f{0, 1, 0}, 0.1f, 0));
  m_phuA = nullptr;
  // The fixture knows only A and B, so the test frees this one itself.
  delete phuC;
  EXPECT_EQ(_ctContacts, 0);
}

}  // namespace

namespace {

// Each bad contact must cost exactly one guard breach and go no further: neither the owner nor the
// hook hears of it.
TEST_F(CldEmitTest, ContactsThatWouldPoisonTheSolverAreRefused) {
  const FLOAT fNaN = std::nanf("");
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  const struct {
    const char* strName;
    Vector3f vPoint, vNormal;
    FLOAT fDepth;
  } acs[] = {
      {"point not a number", {fNaN, 0, 0}, {0, 1, 0}, 0.1f},
      {"point infinite", {0, fInf, 0}, {0, 1, 0}, 0.1f},
      {"depth not a number", {0, 0, 0}, {0, 1, 0}, fNaN},
      {"depth infinite", {0, 0, 0}, {0, 1, 0}, -fInf},
      {"zero normal", {0, 0, 0}, {0, 0, 0}, 0.1f},
      {"long normal", {0, 0, 0}, {0, 2, 0}, 0.1f},
      {"normal not a number", {0, 0, 0}, {fNaN, 1, 0}, 0.1f},
  };
  // A asks to be told, so its empty touch list shows that the refusal comes before the
  // notification.
  cldSetHullCategoryDefaultFlags(m_idA, HCF_NOTIFY);
  cldSetCurrentPair(m_phuA, m_phuB);
  for (const auto& c : acs) {
    // Reset for each row, so that the breach count of 1 belongs to that row alone.
    corResetGuardBreaches();
    _ctContacts = 0;
    // The hulls stay, so the collider may go on.
    EXPECT_TRUE(cldEmitContact(m_phuA, m_phuB, nullptr, nullptr, c.vPoint, c.vNormal, c.fDepth, 0)) << c.strName;
    EXPECT_EQ(_ctContacts, 0) << c.strName;
    EXPECT_TRUE(m_enA.m_aTouches.empty()) << c.strName;
    EXPECT_EQ(corGetGuardBreachCount(), 1) << c.strName;
  }
  // A normal off unit length by float rounding still passes, as do depth 0 and negative depths.
  corResetGuardBreaches();
  _ctContacts = 0;
  EXPECT_TRUE(cldEmitContact(m_phuA, m_phuB, nullptr, nullptr, {0, 0, 0}, {0, 1.0001f, 0}, 0.0f, 0));
  // This normal is of unit length, as 0.36 + 0.64 = 1, so the row tests the negative depth alone.
  EXPECT_TRUE(cldEmitContact(m_phuA, m_phuB, nullptr, nullptr, {0, 0, 0}, {0.6f, 0.8f, 0}, -0.5f, 0));
  // A is notified of these two and accepts by default, so both reach the hook.
  EXPECT_EQ(_ctContacts, 2);
  EXPECT_EQ(corGetGuardBreachCount(), 0);
}

}  // namespace
