// Tests of CObject, CSmartObject reference counts and replacement, and Ptr<T>.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "Core/Handles.h"
#include "Core/Object.h"
#include "Core/Reset.h"

using namespace DrovaneEngine;

namespace {

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    CCountedSmart::ctLive = 0;
  }
  void TearDown() override { corResetForTests(); }

 public:
  // A smart object that counts its live instances and can hold a Ptr of its own.
  class CCountedSmart : public CSmartObject {
   public:
    static inline INDEX ctLive = 0;
    INDEX cs_iValue;
    Ptr<CCountedSmart> cs_pChild;
    explicit CCountedSmart(INDEX i = 0) : cs_iValue(i) { ctLive++; }
    ~CCountedSmart() override { ctLive--; }
    CDataType* mdGetDataType() const override { return nullptr; }
  };
};
using CCountedSmart = ObjectTest::CCountedSmart;

class CPlainObject : public CObject {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
};

// A forward-declared class may be held, copied and destroyed through a Ptr.
class CForwardOnly;
struct CHolder {
  Ptr<CForwardOnly> ho_p;
};

TEST_F(ObjectTest, ObjectDestructorDismissesItsHandle) {
  CPlainObject* pobj = new CPlainObject;
  const HANDLE h = hvPointerToHandle(pobj);
  ASSERT_EQ(hvHandleToPointer(h), pobj);
  delete pobj;
  EXPECT_EQ(hvHandleToPointer(h), nullptr);

  CCountedSmart* pso = new CCountedSmart;
  Handle<CCountedSmart> hso(pso);
  { Ptr<CCountedSmart> p(pso); }  // the last reference deletes it
  EXPECT_EQ(hso.Get(), nullptr);
}

TEST_F(ObjectTest, PtrCopiesMovesAndAssignmentsCount) {
  CCountedSmart* pso = new CCountedSmart;
  {
    Ptr<CCountedSmart> p1(pso);
    EXPECT_EQ(pso->GetReferencesCount(), 1);
    Ptr<CCountedSmart> p2 = p1;
    EXPECT_EQ(pso->GetReferencesCount(), 2);
    Ptr<CCountedSmart> p3(std::move(p1));  // a move counts like a copy
    EXPECT_EQ(pso->GetReferencesCount(), 3);
    EXPECT_EQ(p1.Get(), pso);
    p2 = p3;
    EXPECT_EQ(pso->GetReferencesCount(), 3);
    p3 = nullptr;
    EXPECT_EQ(pso->GetReferencesCount(), 2);
    p3 = pso;
    EXPECT_EQ(pso->GetReferencesCount(), 3);
    Ptr<CSmartObject> pBase = p3;  // to a base class
    EXPECT_EQ(pso->GetReferencesCount(), 4);
    EXPECT_EQ(pBase.Get(), static_cast<CSmartObject*>(pso));
  }
  EXPECT_EQ(CCountedSmart::ctLive, 0);
  EXPECT_EQ(sizeof(Ptr<CCountedSmart>), sizeof(void*));
  CHolder ho;
  CHolder hoCopy = ho;
  EXPECT_EQ(hoCopy.ho_p.GetRawObject(), nullptr);
}

TEST_F(ObjectTest, SelfAssignmentKeepsTheOnlyReference) {
  Ptr<CCountedSmart> p(new CCountedSmart);
  CCountedSmart* pso = p;
  Ptr<CCountedSmart>& pSame = p;
  p = pSame;
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  EXPECT_EQ(pso->GetReferencesCount(), 1);
  p = pso;
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  p = std::move(pSame);
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  EXPECT_EQ(pso->GetReferencesCount(), 1);
}

TEST_F(ObjectTest, AssignmentAddsTheNewReferenceBeforeRemovingTheOld) {
  // The parent holds the only reference to the child. Assigning the child to the Ptr that holds
  // the only reference to the parent deletes the parent, and with it the parent's Ptr: the
  // child survives only if its new reference came first.
  Ptr<CCountedSmart> p(new CCountedSmart(1));
  p->cs_pChild = new CCountedSmart(2);
  EXPECT_EQ(CCountedSmart::ctLive, 2);
  p = p->cs_pChild;
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  EXPECT_EQ(p->cs_iValue, 2);
  EXPECT_EQ(p->GetReferencesCount(), 1);
}

TEST_F(ObjectTest, ReadTakesAReadyReplacement) {
  CCountedSmart* psoOld = new CCountedSmart(1);
  CCountedSmart* psoNew = new CCountedSmart(2);
  psoOld->AddRef();  // pinned, so its count can be read afterwards
  Ptr<CCountedSmart> p(psoOld);
  Ptr<CCountedSmart> q(psoOld);
  EXPECT_FALSE(psoOld->IsReplaced());
  psoOld->SetReplacement(psoNew);
  EXPECT_TRUE(psoOld->IsReplaced());
  EXPECT_TRUE(psoOld->IsReplacementReady());
  EXPECT_EQ(psoNew->GetReferencesCount(), 1);  // held by the old object

  EXPECT_EQ(p->cs_iValue, 2);
  EXPECT_EQ(p.GetRawObject(), psoNew);
  EXPECT_EQ(psoOld->GetReferencesCount(), 2);  // the pin and q
  EXPECT_EQ(psoNew->GetReferencesCount(), 2);
  CCountedSmart* pso = q;  // the conversion is a read as well
  EXPECT_EQ(pso, psoNew);
  EXPECT_EQ(psoOld->GetReferencesCount(), 1);
  EXPECT_EQ(psoNew->GetReferencesCount(), 3);

  psoOld->RemRef();  // the old object goes, and its reference on the new one with it
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  EXPECT_EQ(psoNew->GetReferencesCount(), 2);
}

TEST_F(ObjectTest, ReadFollowsAReplacementChainToItsEnd) {
  CCountedSmart* psoA = new CCountedSmart(1);
  CCountedSmart* psoB = new CCountedSmart(2);
  CCountedSmart* psoC = new CCountedSmart(3);
  Ptr<CCountedSmart> p(psoA);
  psoA->SetReplacement(psoB);
  psoB->SetReplacement(psoC);
  EXPECT_EQ(p.Get(), psoC);
  p = nullptr;
  EXPECT_EQ(CCountedSmart::ctLive, 0);  // A held B, B held C
}

TEST_F(ObjectTest, ReplacementThatIsNotReadyIsNotTaken) {
  class CLateProxy : public CCountedSmart {
   public:
    BOOL IsReplacementReady() override { return FALSE; }
  };
  CLateProxy* psoProxy = new CLateProxy;
  Ptr<CCountedSmart> p(psoProxy);
  psoProxy->SetReplacement(new CCountedSmart(5));
  EXPECT_EQ(p.Get(), psoProxy);
  EXPECT_TRUE(psoProxy->IsReplaced());
  psoProxy->SetReplacement(nullptr);
  EXPECT_FALSE(psoProxy->IsReplaced());
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  EXPECT_EQ(psoProxy->AcquireReplacement(), nullptr);
  psoProxy->InitiateDelayedLoad();  // nothing by default
}

TEST_F(ObjectTest, RemovingAReferenceThatWasNeverAddedIsIgnored) {
  CCountedSmart* pso = new CCountedSmart;
  pso->RemRef();
  EXPECT_EQ(CCountedSmart::ctLive, 1);
  EXPECT_EQ(pso->GetReferencesCount(), 0);
  pso->AddRef();
  pso->RemRef();
  EXPECT_EQ(CCountedSmart::ctLive, 0);
}

TEST_F(ObjectTest, CountsStayExactWhenTwoThreadsShareAnObject) {
  Ptr<CCountedSmart> p(new CCountedSmart);
  auto Work = [&p] {
    for (INDEX i = 0; i < 100000; i++) {
      Ptr<CCountedSmart> pCopy = p;
      Ptr<CCountedSmart> pOther;
      pOther = pCopy;
    }
  };
  std::thread th1(Work);
  std::thread th2(Work);
  th1.join();
  th2.join();
  EXPECT_EQ(p->GetReferencesCount(), 1);
  EXPECT_EQ(CCountedSmart::ctLive, 1);
}

}  // namespace
