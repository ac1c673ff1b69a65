// Tests of the service manager (run levels, order, manual services, failures, shut-down) and
// of the per-frame callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Service.h"

using namespace DrovaneEngine;

namespace {

// Drives the service manager and the per-frame callback list with small functions that log each
// call, then compares the log with the expected sequence. A service test declares its records
// through the fixture, moves a group to a run level and reads what was started or stopped. The
// fixture withdraws the declared instances after each test and resets the core on both sides of
// it. The event log is shared by the service tests, so it is cleared before each test and between
// steps. The per-frame test keeps a log of its own and declares no services.
std::vector<std::string> _astrEvents;

// The number is a template argument because a start function takes no parameters: each N gives a
// separate function with its own log text.
template <int N>
void Start() {
  _astrEvents.push_back("start " + std::to_string(N));
}
template <int N>
void Stop() {
  _astrEvents.push_back("stop " + std::to_string(N));
}
// Logs before it throws, so the log shows that the start was attempted. The 7 takes the place of
// %1, which gives the "boom 7" expected on the console.
void StartThrows() {
  _astrEvents.push_back("start throws");
  ThrowF_t("boom %1", 7);
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    _astrEvents.clear();
  }
  void TearDown() override {
    for (CDataInstance* pdi : st_apdi) {
      mdUnregisterData(pdi);  // withdraws the service (stopping it if it runs)
      // Declared instances are allocated with no data type; they go the same way.
      memPreDeleteRC_internal(pdi, nullptr);
      // The destructor is called by hand because the memory is released separately in the next
      // step. The instance must be destroyed before its memory goes.
      pdi->~CDataInstance();
      memDelete_internal(pdi);
      memPostDeleteRC_internal(nullptr);
    }
    corResetForTests();
  }
  // Declares a service record as the engine does; instance names are unique per test.
  void Declare(CService& svc) {
    // The service identifier already carries its prefix, so a record made with "Text" gets the
    // instance name "_svc_Service.Text".
    const std::string strInstance = std::string("_svc_") + strConvertIDToString(svc.svc_idName);
    CDataInstance* pdi = mdDeclareServiceInstance(strAddLiteralToStringTable(strInstance.c_str()), &svc);
    // A failed ASSERT leaves only this function, not the calling test. It keeps a null instance
    // out of st_apdi, which TearDown dereferences.
    ASSERT_NE(pdi, nullptr);
    st_apdi.push_back(pdi);
  }
  std::vector<CDataInstance*> st_apdi;
};

std::vector<std::string> Events(std::initializer_list<const char*> astr) {
  return std::vector<std::string>(astr.begin(), astr.end());
}

}  // namespace

TEST_F(ServiceTest, RecordsNameTheirIdentifiers) {
  // This record is never declared, so it can be a local variable. Priority and type are left out
  // to check their defaults.
  CService svc("Text", "Application", 11, nullptr, nullptr);
  EXPECT_STREQ(strConvertIDToString(svc.svc_idName), "Service.Text");
  EXPECT_STREQ(strConvertIDToString(svc.svc_idGroup), "Group.Application");
  EXPECT_EQ(svc.svc_iPriority, 100);
  EXPECT_EQ(svc.svc_sstType, SST_AUTOMATIC);
  EXPECT_EQ(svc.svc_pmodModule, nullptr);
}

TEST_F(ServiceTest, LevelsStartAndStopInLevelPriorityAndReverseOrder) {
  // Records passed to Declare are static because TearDown withdraws them after the test body has
  // returned, when a local record would already be gone.
  static CService svc1("Order1", "TestOrder", 1, &Start<1>, &Stop<1>);
  static CService svc2("Order2", "TestOrder", 2, &Start<2>, &Stop<2>);
  static CService svc3("Order3", "TestOrder", 2, &Start<3>, &Stop<3>, SST_AUTOMATIC, 200);
  static CService svc4("Order4", "TestOrder", 3, &Start<4>, &Stop<4>, SST_MANUAL);
  static CService svc5("Order5", "TestOrder", 5, &Start<5>, &Stop<5>);
  static CService svc6("Order6", "TestOrder", 2, &Start<6>, &Stop<6>);
  static CService svcOther("Other", "TestOther", 1, &Start<9>, &Stop<9>);
  for (CService* psvc : {&svc1, &svc2, &svc3, &svc4, &svc5, &svc6, &svcOther}) {
    Declare(*psvc);
  }
  EXPECT_TRUE(_astrEvents.empty());  // every group starts at level 0

  svcChangeRunLevel("Group.TestOrder", 3);
  // Level 1 comes first. In level 2, service 3 leads with priority 200, then 2 and 6, both at the
  // default 100, follow in the order they were declared. Service 4 is manual and stays out,
  // although its level is reached.
  EXPECT_EQ(_astrEvents, Events({"start 1", "start 3", "start 2", "start 6"}));
  EXPECT_EQ(svcGetRunLevel(strConvertStringToID("Group.TestOrder")), 3);
  _astrEvents.clear();
  svcChangeRunLevel("Group.TestOrder", 1);
  // Services above the new level stop in exactly the reverse of their start order. Service 1 stays
  // up because its level equals the new one.
  EXPECT_EQ(_astrEvents, Events({"stop 6", "stop 2", "stop 3"}));
  _astrEvents.clear();
  svcChangeRunLevel(strConvertStringToID("Group.TestOrder"), 5);
  // One call passes through levels 2 to 5, and service 1 is not started again because it still
  // runs.
  EXPECT_EQ(_astrEvents, Events({"start 3", "start 2", "start 6", "start 5"}));
  _astrEvents.clear();
  svcChangeRunLevel("Group.TestOrder", 5);  // no change
  EXPECT_TRUE(_astrEvents.empty());
  svcChangeRunLevel("Group.TestOrder", 0);
  EXPECT_EQ(_astrEvents, Events({"stop 5", "stop 6", "stop 2", "stop 3", "stop 1"}));
  // Services 1 to 6 went up and down without touching this one: a run level belongs to one group.
  EXPECT_FALSE(svcIsServiceRunning(svcOther.svc_idName));
}

TEST_F(ServiceTest, AManualServiceStartsOnlyOnRequest) {
  static CService svcManual("Manual", "TestManual", 2, &Start<1>, &Stop<1>, SST_MANUAL);
  Declare(svcManual);
  svcChangeRunLevel("Group.TestManual", 10);
  EXPECT_TRUE(_astrEvents.empty());
  svcStartService(svcManual.svc_idName);
  svcStartService(svcManual.svc_idName);  // already running
  EXPECT_EQ(_astrEvents, Events({"start 1"}));
  EXPECT_TRUE(svcIsServiceRunning(svcManual.svc_idName));
  svcChangeRunLevel("Group.TestManual", 1);  // lowering stops manual services too
  EXPECT_EQ(_astrEvents, Events({"start 1", "stop 1"}));
  // A manual start works whatever the level.
  svcStartService(svcManual.svc_idName);
  // The group is at level 1 here while the record's level is 2, so the level did not hold the
  // request back.
  EXPECT_TRUE(svcIsServiceRunning(svcManual.svc_idName));
  svcStopService(svcManual.svc_idName);
  EXPECT_EQ(_astrEvents, Events({"start 1", "stop 1", "start 1", "stop 1"}));
}

TEST_F(ServiceTest, AnUnknownServiceGivesAWarning) {
  conBeginCapture();
  svcStartService(strConvertStringToID("Service.NoSuchService"));
  const CStringArray astr = conEndCapture();
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(astr[0], "Unknown service Service.NoSuchService.");
}

TEST_F(ServiceTest, AnExceptionInStartIsReportedAndTheServiceDoesNotRun) {
  static CService svcBad("Bad", "TestBad", 1, &StartThrows, &Stop<1>);
  static CService svcGood("Good", "TestBad", 2, &Start<2>, &Stop<2>);
  Declare(svcBad);
  Declare(svcGood);
  conBeginCapture();
  svcChangeRunLevel("Group.TestBad", 2);
  const CStringArray astr = conEndCapture();
  // The exception does not leave svcChangeRunLevel: it becomes one console line, and the change
  // goes on to level 2, where svcGood starts.
  ASSERT_EQ(astr.Count(), 1);
  EXPECT_EQ(astr[0], "Service Service.Bad failed to start: boom 7");
  EXPECT_FALSE(svcIsServiceRunning(svcBad.svc_idName));
  EXPECT_TRUE(svcIsServiceRunning(svcGood.svc_idName));
  svcChangeRunLevel("Group.TestBad", 0);
  EXPECT_EQ(_astrEvents, Events({"start throws", "start 2", "stop 2"}));  // no stop for the failed one
}

TEST_F(ServiceTest, ALateServiceStartsAtOnce) {
  static CService svcEarly("Early", "TestLate", 1, &Start<1>, &Stop<1>);
  static CService svcLate("Late", "TestLate", 3, &Start<2>, &Stop<2>);
  static CService svcAbove("Above", "TestLate", 7, &Start<3>, &Stop<3>);
  Declare(svcEarly);
  svcChangeRunLevel("Group.TestLate", 5);
  Declare(svcLate);
  Declare(svcAbove);
  // The group is already at 5, so declaring the level 3 record starts it with no further level
  // change. The level 7 record stays waiting.
  EXPECT_EQ(_astrEvents, Events({"start 1", "start 2"}));
  // Unregistering the instance withdraws the service and stops it.
  mdUnregisterData(st_apdi[1]);
  // Index 1 is svcLate, the second record declared. svcEarly is not affected.
  EXPECT_EQ(_astrEvents, Events({"start 1", "start 2", "stop 2"}));
  svcChangeRunLevel("Group.TestLate", 0);
}

TEST_F(ServiceTest, LoweringEveryGroupStopsEverything) {
  static CService svcA("AllA", "TestAllA", 10, &Start<1>, &Stop<1>);
  static CService svcB("AllB", "TestAllB", 20, &Start<2>, &Stop<2>);
  // At level 0 this record is never above a group's level, so lowering the group cannot reach it.
  // Only the last step of svcLowerAllGroups stops it.
  static CService svcM("AllM", "TestAllA", 0, &Start<3>, &Stop<3>, SST_MANUAL);
  Declare(svcA);
  Declare(svcB);
  Declare(svcM);
  svcChangeRunLevel("Group.TestAllA", 20);
  svcChangeRunLevel("Group.TestAllB", 20);
  // svcA has level 10 and keeps running. The second change of this group must not move it behind
  // group B in the order of first use.
  svcChangeRunLevel("Group.TestAllA", 10);  // as the engine's shut-down does
  svcStartService(svcM.svc_idName);
  _astrEvents.clear();
  svcLowerAllGroups();
  // Reverse order of first use: group B, then A; then what still runs.
  EXPECT_EQ(_astrEvents, Events({"stop 2", "stop 1", "stop 3"}));
  EXPECT_FALSE(svcIsServiceRunning(svcA.svc_idName));
  EXPECT_FALSE(svcIsServiceRunning(svcB.svc_idName));
  EXPECT_FALSE(svcIsServiceRunning(svcM.svc_idName));
}

namespace {

std::vector<std::string> _astrFrames;
INDEX _ctSelfRemoving = 0;
char _achUser1[] = "1";
char _achUser2[] = "2";
char _achUserNew[] = "new";
void FrameA(void* pUser) { _astrFrames.push_back(std::string("A") + static_cast<const char*>(pUser)); }
void FrameSelfRemoving(void* pUser) {
  // Counts its calls and removes itself while the list is being walked. The callbacks after it
  // must still run in the same pass.
  _ctSelfRemoving++;
  _astrFrames.push_back("S");
  pfuUnregisterPerFrameCallback(&FrameSelfRemoving, pUser);
}
// Changes the list in both ways during a pass: it removes itself and adds a new callback at the
// end.
void FrameRegistering(void*) {
  _astrFrames.push_back("R");
  pfuUnregisterPerFrameCallback(&FrameRegistering, nullptr);
  pfuRegisterPerFrameCallback(&FrameA, _achUserNew);
}

}  // namespace

TEST_F(ServiceTest, PerFrameCallbacksRunInOrderAndMayUnregisterThemselves) {
  _astrFrames.clear();
  _ctSelfRemoving = 0;
  pfuRegisterPerFrameCallback(&FrameA, _achUser1);
  pfuRegisterPerFrameCallback(&FrameSelfRemoving, nullptr);
  pfuRegisterPerFrameCallback(&FrameA, _achUser2);
  pfuRegisterPerFrameCallback(&FrameRegistering, nullptr);
  pfuCallPerFrameCallbacks();
  // "Anew" is absent: a callback registered during a pass first runs in the next one.
  EXPECT_EQ(_astrFrames, Events({"A1", "S", "A2", "R"}));
  _astrFrames.clear();
  pfuCallPerFrameCallbacks();
  EXPECT_EQ(_astrFrames, Events({"A1", "A2", "Anew"}));
  EXPECT_EQ(_ctSelfRemoving, 1);
  // FrameA is registered with three different user pointers. Function and pointer together select
  // the entry, so only "A2" goes.
  pfuUnregisterPerFrameCallback(&FrameA, _achUser2);
  _astrFrames.clear();
  pfuCallPerFrameCallbacks();
  EXPECT_EQ(_astrFrames, Events({"A1", "Anew"}));
  // The reset clears them.
  corResetForTests();
  _astrFrames.clear();
  pfuCallPerFrameCallbacks();
  EXPECT_TRUE(_astrFrames.empty());
}
