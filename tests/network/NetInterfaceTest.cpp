// Tests of the network role's base behaviour and the net functions: the once-only guards, the
// network step with its cable rule, the debug view, entity templates and the prepared socket.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Core/DynamicLoader.h"
#include "Core/Service.h"
#include "Core/Time.h"
#include "NetRoleTestSupport.h"
#include "graphics/Graphics.h"
#include "network/Neighbours.h"
#include "network/NetworkMessages.h"
#include "network/NetworkSettings.h"
#include "network/OnlineInterface.h"
#include "startup/Gradient.h"
#include "tests/support/RecordingGfx.h"
#include "tests/world/WorldTestSupport.h"

namespace nettest {
namespace {

using wldtest::CaptureLines;
using wldtest::CTstEntity;

// An entity whose network behaviour and template id each test chooses.
class CNetTstEntity : public CTstEntity {
  MD_DECLARE_CLASS(CNetTstEntity)
 public:
  ENetBehavior GetNetBehavior() override { return nt_eneb; }
  QuatVect GetAbsPlacement() override { return nt_qvPlacement; }
  // The three sides differ, so a drawn box with two axes swapped would not pass. The corner lies
  // at the origin, which puts the centre at (1, 2, 3): the placement's turn then shows in where
  // the box is drawn.
  Box3f GetBoundingBox() override { return Box3f{0.0f, 0.0f, 0.0f, 2.0f, 4.0f, 6.0f}; }
  // Carries over the health alone. The cast relies on the template being of this same class, which
  // the template test checks through its data type.
  void CopyToTemplate(CEntity* penTemplate) override {
    static_cast<CNetTstEntity*>(penTemplate)->te_slHealth = te_slHealth;
  }
  ENetBehavior nt_eneb = NEB_DYNAMIC;
  // Half a turn about y with an offset: an entity's local x and z change sign on the way to the
  // world, while y only moves.
  QuatVect nt_qvPlacement = wldtest::Placement(3.14159265f, Vector3f{10.0f, 20.0f, 30.0f});
};

class NetInterfaceTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    wldtest::CWorldTest::SetUp();
    // The fixture is built anew for each test, but the class needs declaring only once in the
    // process, so the flag is static and outlives the fixture.
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      MD_BEGIN_CLASS(CNetTstEntity, "CNetTstEntity", 1, "CTstEntity", 0);
      MD_END_CLASS();
    }
    // With the test clocks on, a test moves the uptime by exact amounts. The debug view test needs
    // this to compare colours that depend on an entry's age.
    timSetTestClocks(TRUE);
    timSetTestUptime(Time::FromSeconds(100.0f));
    priSetCurrent(&m_rpi);
  }
  // The role settings are process-wide globals that tests change, so they are put back here, even
  // when a test left early through a failed ASSERT.
  void TearDown() override {
    priSetCurrent(nullptr);
    net_bCablePluggedIn = 1;
    net_bDebuggingEnabled = FALSE;
    net_fUpdateTimeLimit = 1.0f;
    timSetTestClocks(FALSE);
    wldtest::CWorldTest::TearDown();
  }
  // Both ids are written after wldAddEntity, so the values the test passes are the final ones,
  // whatever adding the entity sets.
  CNetTstEntity* NewEntity(ENetBehavior eneb, ULONG ulID, ULONG ulTemplateID) {
    CNetTstEntity* pen = wldtest::NewObject<CNetTstEntity>();
    pen->nt_eneb = eneb;
    wldAddEntity(pen);
    pen->en_ulEntityID = ulID;
    pen->en_ulTemplateID = ulTemplateID;
    return pen;
  }
  // Counts lines, not occurrences: the comparison adds 1 or 0, so a line that holds strPart twice
  // still counts once.
  static INDEX CountLines(const std::vector<std::string>& astr, const std::string& strPart) {
    INDEX ct = 0;
    for (const std::string& str : astr) ct += str.find(strPart) != std::string::npos;
    return ct;
  }
  // Current for the whole test. The step tests read its recorded messages to see what the host was
  // told.
  CRecordingProjectInstance m_rpi;
};

// No role is set here, so the functions find none. The first group must report that once however
// often it is called; the second must answer its default in silence.
TEST_F(NetInterfaceTest, WithoutARoleEachGuardedFunctionReportsOnceAndOthersStaySilent) {
  CNMKeepAlive nm;
  UBYTE aub[8] = {};
  SLONG sl = 8, slVoice = 0;
  CIPAddress adr;
  // Each name serves as the trace label and as the function name expected in the breach line, so
  // it must be spelled just as the function is. The lambdas check the default answer themselves,
  // and so check it on both calls.
  const struct {
    const char* strName;
    std::function<void()> fn;
  } aGuarded[] = {
      {"netCanRecordDemo", [] { EXPECT_FALSE(netCanRecordDemo()); }},
      {"netSetAvatar", [] { netSetAvatar(Handle<CEntity>(), 0); }},
      {"netSetAvatarPosition",
       [] {
         netSetAvatarPosition(Vector3f{1, 2, 3});
       }},
      {"netPreWorldChange", [] { netPreWorldChange("Next.wld"); }},
      {"netPostWorldChange", [] { netPostWorldChange(TRUE); }},
      {"netGetModuleName", [] { EXPECT_STREQ(netGetModuleName(0).c_str(), ""); }},
      {"netGetOutgoingStringIndex", [] { EXPECT_EQ(netGetOutgoingStringIndex("a"), -1); }},
      {"netGetIncommingString", [] { EXPECT_STREQ(netGetIncommingString(0).c_str(), ""); }},
      {"netDoesIncommingStringExist", [] { EXPECT_FALSE(netDoesIncommingStringExist(0)); }},
      {"netStartDemoRecording", [] { netStartDemoRecording(); }},
      {"netStopDemoRecording", [] { netStopDemoRecording(); }},
      {"netSendMessage", [&] { netSendMessage(nm); }},
      {"netSendMessageTo", [&] { netSendMessageTo(nm, 1); }},
      {"netSendVoice", [&] { netSendVoice(nm); }},
      {"netSendVoiceTo", [&] { netSendVoiceTo(nm, 1); }},
      {"netInitializeEntities", [] { netInitializeEntities(); }},
      {"netGetServerTime", [] { EXPECT_EQ(netGetServerTime().value, 0); }},
      {"netUpadateServerTime", [] { netUpadateServerTime(Time{5}); }},
      {"netAddDebugInfo", [] { netAddDebugInfo(Handle<CEntity>()); }},
      {"netSend", [&] { EXPECT_FALSE(netSend(0, aub, 8, nullptr, 0)); }},
      {"netSendTo", [&] { EXPECT_FALSE(netSendTo(0, adr, aub, 8, nullptr, 0)); }},
      {"netReceive", [&] { EXPECT_FALSE(netReceive(0, aub, sl, aub, slVoice)); }},
      {"netReceiveFrom", [&] { EXPECT_FALSE(netReceiveFrom(0, adr, aub, sl, aub, slVoice)); }},
  };
  for (const auto& c : aGuarded) {
    SCOPED_TRACE(c.strName);
    const std::vector<std::string> astr = CaptureLines([&] {
      c.fn();
      c.fn();
    });
    // Two calls, one line: the second call must fail as quietly as the rest of the frame would
    // need it to. This is an ASSERT because the next line reads element 0.
    ASSERT_EQ(astr.size(), 1u);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // " (" after the name keeps a report of netSendTo from passing for one of netSend.
    EXPECT_EQ(astr[0].rfind(std::string("Guard breach in ") + c.strName + " (", 0), 0u) << astr[0];
  }
  const std::vector<std::string> astr = CaptureLines([] {
    EXPECT_FALSE(netIsHost());
    EXPECT_FALSE(netIsRemote());
    EXPECT_FALSE(netIsServer());
    EXPECT_FALSE(netIsClient());
    EXPECT_FALSE(netIsLocal());
    EXPECT_FALSE(netIsDemoPlayback());
    EXPECT_FALSE(netIsEnumerator());
    EXPECT_STREQ(netGetServerName().c_str(), "");
    EXPECT_EQ(netGetSocket(), nullptr);
    EXPECT_EQ(netGetCurrent(), nullptr);
    netOnWorldStop();
    netRenderDebugInfo();
    netAddToRelevant(Handle<CEntity>());
    netRemoveFromRelevant(Handle<CEntity>());
  });
  // The streamed astr[0] is evaluated only when the expectation fails, and then the vector has an
  // element.
  EXPECT_TRUE(astr.empty()) << astr[0];
}

// Here a role is set and active, so a missing role cannot be the cause of the reports: the index
// check has a guard of its own.
TEST_F(NetInterfaceTest, ConnectionIndexesOutsideTheSlotsAreAGuardBreachOfTheirOwn) {
  CTestRole tr(RK_SERVER);
  tr.Initialize();
  netSetCurrent(&tr);
  UBYTE aub[8] = {1, 2, 3};
  SLONG sl = 8, slVoice = 8;
  CIPAddress adr;
  const std::vector<std::string> astr = CaptureLines([&] {
    // -1 lies just below the slots and 17 just above them, since 16 is still accepted at the end
    // of the test. Three indexes through four functions make twelve failing calls, yet only four
    // lines, one for each function.
    for (INDEX i : {-1, 17, 1000}) {
      EXPECT_FALSE(netSend(i, aub, 3, nullptr, 0));
      EXPECT_FALSE(netSendTo(i, adr, aub, 3, nullptr, 0));
      EXPECT_FALSE(netReceive(i, aub, sl, aub, slVoice));
      EXPECT_FALSE(netReceiveFrom(i, adr, aub, sl, aub, slVoice));
    }
  });
  ASSERT_EQ(astr.size(), 4u);
  EXPECT_EQ(CountLines(astr, "Guard breach in netSend ("), 1);
  EXPECT_EQ(CountLines(astr, "Guard breach in netSendTo ("), 1);
  EXPECT_EQ(CountLines(astr, "Guard breach in netReceive ("), 1);
  EXPECT_EQ(CountLines(astr, "Guard breach in netReceiveFrom ("), 1);
  // A slot in range reaches its connection: an unused one sends and receives nothing.
  sl = 8;
  EXPECT_FALSE(netReceive(16, aub, sl, aub, slVoice));
}

TEST_F(NetInterfaceTest, RolesAnswerHostAndRemoteAsTheirKindSays) {
  const struct {
    ERoleKind e;
    BOOL bHost, bRemote;
  } aCases[] = {
      {RK_SERVER, TRUE, FALSE}, {RK_LOCAL, TRUE, FALSE},       {RK_CLIENT, FALSE, TRUE},
      {RK_DEMO, FALSE, TRUE},   {RK_ENUMERATOR, FALSE, FALSE},
  };
  // The five kind queries are compared with the kind itself, so exactly one of them is true for
  // each role. Host and remote come from the table, because an enumerator is neither.
  for (const auto& c : aCases) {
    SCOPED_TRACE(RoleName(c.e));
    CTestRole tr(c.e);
    netSetCurrent(&tr);
    EXPECT_EQ(netIsHost(), c.bHost);
    EXPECT_EQ(netIsRemote(), c.bRemote);
    EXPECT_EQ(netIsServer(), c.e == RK_SERVER);
    EXPECT_EQ(netIsClient(), c.e == RK_CLIENT);
    EXPECT_EQ(netIsLocal(), c.e == RK_LOCAL);
    EXPECT_EQ(netIsDemoPlayback(), c.e == RK_DEMO);
    EXPECT_EQ(netIsEnumerator(), c.e == RK_ENUMERATOR);
    // The socket is the one inside the role's own communication interface, compared by address,
    // not a copy or a shared one.
    EXPECT_EQ(netGetSocket(), &tr.ni_ciComm.GetSocket());
    // The role lives in the loop body, so it must stop being current before it is destroyed.
    netSetCurrent(nullptr);
  }
}

// Works on a role that is never made current, so the answers come from the object's state alone.
// State 6 still counts as active but no longer as connected, which keeps a disconnecting role
// being treated as alive.
TEST_F(NetInterfaceTest, BaseStateAnswersFollowTheState) {
  CTestRole tr;
  EXPECT_FALSE(tr.IsActive());
  EXPECT_FALSE(tr.IsConnected());
  const struct {
    INDEX iState;
    BOOL bActive, bConnected, bDisconnecting;
  } aCases[] = {
      {-1, FALSE, FALSE, FALSE}, {1, TRUE, FALSE, FALSE}, {5, TRUE, TRUE, FALSE}, {6, TRUE, FALSE, TRUE}};
  for (const auto& c : aCases) {
    tr.ni_iState = c.iState;
    EXPECT_EQ(tr.IsActive(), c.bActive) << c.iState;
    EXPECT_EQ(tr.IsConnected(), c.bConnected) << c.iState;
    EXPECT_EQ(tr.IsDisconnecting(), c.bDisconnecting) << c.iState;
  }
  CString strModule = "Classes/A.ecl";
  // The base role has no modules or strings: index lookups give -1 and name lookups an empty
  // string, so callers can tell "not found" from index 0.
  EXPECT_EQ(tr.GetModuleIndex(strModule), -1);
  EXPECT_STREQ(tr.GetModuleName(0).c_str(), "");
  EXPECT_EQ(tr.GetOutgoingStringIndex("x"), -1);
  EXPECT_STREQ(tr.GetOutgoingString(0).c_str(), "");
  EXPECT_FALSE(tr.CanApplyMessage(3));
  EXPECT_FALSE(tr.CanRecordDemo());
}

// An online module that counts its steps and shutdowns; a shutdown leaves it offline.
struct CCountingOnline : COnlineInterface {
  INDEX co_ctSteps = 0;
  INDEX co_ctShutdowns = 0;
  void Step() override { co_ctSteps++; }
  void Shutdown() override {
    co_ctShutdowns++;
    oi_eStatus = OS_OFFLINE;
  }
};
// Handed out by plain pointer and used after its module is unregistered, so it has to outlive
// every test; that is why it is a global that gets reset and not a local.
CCountingOnline _coOnline;
COnlineInterface* CreateCountingOnline() { return &_coOnline; }
// Plays the part of a module's symbol lookup: it knows the one creation function and answers null
// for any other name.
void* CountingOnlineSymbol(const char* strSymbol) {
  return strcmp(strSymbol, "onlCreateInterface") == 0 ? reinterpret_cast<void*>(&CreateCountingOnline)
                                                      : nullptr;
}
// Loads the counting module as the current online interface, with the given status.
void LoadCountingOnline(EOnlineStatus eStatus) {
  // Zeroes the counters left by an earlier test or table row. It has to come before the status is
  // set, or it would wipe that too.
  _coOnline = CCountingOnline();
  _coOnline.oi_eStatus = eStatus;
  // The registration is needed only while onlInitialize looks the module up. Removing it straight
  // away leaves no built-in module behind for other tests, and the interface already taken keeps
  // working.
  dlRegisterBuiltinModule(ONL_MODULE_NAME, &CountingOnlineSymbol);
  onlInitialize();
  dlUnregisterBuiltinModule(ONL_MODULE_NAME);
}

// Four network steps are made: one without a role, one with an inactive role and two with an
// active one. The online step and the frame callbacks run in all four, the role's own step only in
// the last two.
TEST_F(NetInterfaceTest, TheStepRunsTheOnlineStepTheRoleAndThePerFrameCallbacks) {
  // Static so that the lambda can reach it without a capture, which it needs to be usable as a
  // plain function pointer.
  static INDEX _ctFrames = 0;
  _ctFrames = 0;
  auto pfnFrame = [](void*) { _ctFrames++; };
  pfuRegisterPerFrameCallback(pfnFrame, nullptr);
  LoadCountingOnline(OS_OFFLINE);
  netStep();
  EXPECT_EQ(_coOnline.co_ctSteps, 1);
  EXPECT_EQ(_ctFrames, 1);
  CTestRole tr(RK_LOCAL);
  netSetCurrent(&tr);
  netStep();  // inactive: not stepped
  EXPECT_EQ(tr.tr_ctSteps, 0);
  tr.Initialize();
  netStep();
  netStep();
  EXPECT_EQ(tr.tr_ctSteps, 2);
  EXPECT_EQ(_coOnline.co_ctSteps, 4);
  EXPECT_EQ(_ctFrames, 4);
  // The callback list outlives the test, so a callback left in it would run in later tests as
  // well.
  pfuUnregisterPerFrameCallback(pfnFrame, nullptr);
  EXPECT_TRUE(m_rpi.rp_astrMessages.empty());
}

// Each row runs three frames with the cable out. A wired role is closed in the first and not
// stepped at all; a role that does not need the cable is stepped in all three and nothing is said.
TEST_F(NetInterfaceTest, AnUnpluggedCableClosesAWiredRoleOnceAndTellsTheHostEveryFrame) {
  const struct {
    ERoleKind e;
    BOOL bOnline, bConnecting;
    const char* strMessage;  // every frame; "" for none
    INDEX ctCloses, ctSteps, ctShutdowns;
  } aCases[] = {
      {RK_CLIENT, FALSE, FALSE, "Message.Network.CableDisconnected", 1, 0, 0},
      {RK_SERVER, FALSE, FALSE, "Message.Network.CableDisconnected", 1, 0, 0},
      {RK_CLIENT, TRUE, FALSE, "Message.Network.ConnectionLost", 1, 0, 1},
      {RK_SERVER, FALSE, TRUE, "Message.Network.ConnectionLost", 1, 0, 1},
      // An enumerator stays inactive: told, never closed or stepped.
      {RK_ENUMERATOR, FALSE, FALSE, "Message.Network.CableDisconnected", 0, 0, 0},
      // Local games and demo playback do not care about the cable.
      {RK_LOCAL, FALSE, FALSE, "", 0, 3, 0},
      {RK_DEMO, TRUE, FALSE, "", 0, 3, 0},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(std::string(RoleName(c.e)) + (c.bOnline ? " online" : "") +
                 (c.bConnecting ? " connecting" : ""));
    // Each row starts from a reset core. The project instance is set again after the reset so that
    // the messages of this row reach the recorder.
    corResetForTests();
    priSetCurrent(&m_rpi);
    m_rpi.rp_astrMessages.clear();
    // Online is looked at first, then connecting; no row sets both.
    LoadCountingOnline(c.bOnline ? OS_ONLINE : c.bConnecting ? OS_CONNECTING : OS_OFFLINE);
    CTestRole tr(c.e);
    tr.Initialize();
    netSetCurrent(&tr);
    // The cable goes out only after the role is initialised and current, so the first step meets a
    // running role, as it would in a game.
    net_bCablePluggedIn = 0;
    EXPECT_FALSE(netIsCableConnected());
    // For the client that is online, frame 1 reports the lost connection, shuts the facade down
    // and closes the role. Frames 2 and 3 report the cable only, and the close and shutdown counts
    // stay at 1.
    for (INDEX i = 0; i < 3; i++) netStep();
    EXPECT_EQ(tr.tr_ctCloses, c.ctCloses);
    EXPECT_EQ(tr.tr_ctSteps, c.ctSteps);
    EXPECT_EQ(_coOnline.co_ctShutdowns, c.ctShutdowns);
    if (c.strMessage[0] == 0) {
      EXPECT_TRUE(m_rpi.rp_astrMessages.empty());
    } else {
      // The shutdown leaves the facade offline, so later frames tell of a cable out.
      std::vector<std::string> astrExpected(3, "Message.Network.CableDisconnected");
      astrExpected[0] = c.strMessage;
      EXPECT_EQ(m_rpi.rp_astrMessages, astrExpected);
    }
    // Plugged in again before the next row loads its module and initialises its role.
    net_bCablePluggedIn = 1;
    netSetCurrent(nullptr);
  }
}

TEST_F(NetInterfaceTest, TheDebugViewAgesEntriesAndDropsGoneEntitiesWithoutSkippingOne) {
  // What each draw saw: the primitive, the model position and matrix, the colour.
  struct CDrawn {
    CPrimitiveDesc pd;
    Vector3f vPos;
    Matrix34f m;
    COLOR col;
  };
  // Static because the drawer below has no capture and still has to store into it.
  static std::vector<CDrawn> _aDrawn;
  _aDrawn.clear();
  // The drawer is given neither position nor matrix as a parameter; it reads them from the
  // graphics globals at the moment of the draw, which is the only time they belong to this box.
  netSetDebugPrimitiveDrawer([](const CPrimitiveDesc& pd, COLOR col, BOOL bFlag) {
    EXPECT_FALSE(bFlag);
    EXPECT_EQ(_gfx_ulCachedMatrices & 0xD, 0u);
    _aDrawn.push_back({pd, _gfx_vCurrentModelPos, _gfx_mCurrentModel, col});
  });
  // The view writes these graphics globals, so they are saved here and put back at the end of the
  // test.
  const Matrix34f mSavedModel = _gfx_mCurrentModel;
  const Vector3f vSavedModelPos = _gfx_vCurrentModelPos;
  const ULONG ulSavedCached = _gfx_ulCachedMatrices;
  // Sets the four low bits, so the drawer's check against 0xD (bits 0, 2 and 3) passes only if the
  // view cleared those bits before drawing. Had they started at zero, the check would prove
  // nothing.
  _gfx_ulCachedMatrices = 0xF;
  rgfxReset();
  rgfxRegister("Bin/GfxSoftware.module");
  gfxLoadAPIModule(GFX_API_SWR);
  // Forgets the calls made while the module loaded, so the blend calls compared at the end come
  // from the debug view alone.
  rgfxClearCalls();
  CTestRole tr(RK_SERVER);
  tr.Initialize();
  netSetCurrent(&tr);
  CNetTstEntity* apen[3];
  for (INDEX i = 0; i < 3; i++) apen[i] = NewEntity(NEB_DYNAMIC, 10 + i, 0xFFFFFFFFu);
  // Without the debugging setting nothing is listed or drawn.
  netAddDebugInfo(Handle<CEntity>(apen[0]));
  EXPECT_EQ(tr.ni_adiDebugInfo.Count(), 0);
  net_bDebuggingEnabled = TRUE;
  // Rendering is expected to raise this to 0.1, and ages are measured against the raised value.
  net_fUpdateTimeLimit = 0.0f;
  for (INDEX i = 0; i < 3; i++) netAddDebugInfo(Handle<CEntity>(apen[i]));
  netAddDebugInfo(Handle<CEntity>(apen[1]));  // updated again: still one entry
  ASSERT_EQ(tr.ni_adiDebugInfo.Count(), 3);
  // The first entry is the one to go, because removing it moves the last entry into a place the
  // loop has already reached. The list goes from entities 0, 1, 2 to 2, 1, and a loop that simply
  // went on would never draw entity 2.
  apen[0]->Delete();
  timAdvanceTestUptime(Time::FromSeconds(0.05f));
  // Resets the age of entity 1 to zero, while entity 2 stays 0.05 s old. The two boxes must
  // therefore differ in colour.
  netAddDebugInfo(Handle<CEntity>(apen[1]));  // just updated
  netRenderDebugInfo();
  EXPECT_FLOAT_EQ(net_fUpdateTimeLimit, 0.1f);
  // The last entry moved into the gone one's place and was drawn too.
  ASSERT_EQ(tr.ni_adiDebugInfo.Count(), 2);
  EXPECT_EQ(tr.ni_adiDebugInfo[0].di_hEntity.Get(), apen[2]);
  ASSERT_EQ(_aDrawn.size(), 2u);
  // Entity 2 is 0.05 s old against a limit of 0.1 s, so its colour lies halfway between the fresh
  // and the old one.
  EXPECT_EQ(_aDrawn[0].col, colLerpL(0xC0BFBFFFu, 0xC00000FFu, 128));  // half the limit old
  EXPECT_EQ(_aDrawn[1].col, 0xC0BFBFFFu);
  // The box of the entity's bounding box, at its centre carried by its placement.
  EXPECT_EQ(_aDrawn[0].pd.pd_prtType, PRT_BOX);
  EXPECT_FLOAT_EQ(_aDrawn[0].pd.pd_fSizeX, 2.0f);
  EXPECT_FLOAT_EQ(_aDrawn[0].pd.pd_fSizeY, 4.0f);
  EXPECT_FLOAT_EQ(_aDrawn[0].pd.pd_fSizeZ, 6.0f);
  EXPECT_NEAR(_aDrawn[0].vPos.x, 10.0f - 1.0f, 1e-5f);  // centre (1, 2, 3) turned half a turn about y
  EXPECT_NEAR(_aDrawn[0].vPos.y, 20.0f + 2.0f, 1e-5f);
  EXPECT_NEAR(_aDrawn[0].vPos.z, 30.0f - 3.0f, 1e-5f);
  // The matrix has to agree with the separate position: its fourth column holds the same
  // translation, and m00 is the cosine of half a turn, -1.
  EXPECT_NEAR(_aDrawn[0].m.m03, _aDrawn[0].vPos.x, 1e-5f);
  EXPECT_NEAR(_aDrawn[0].m.m00, -1.0f, 1e-5f);
  // Five seconds are fifty times the limit. The colour must stop at the old end and not run past
  // it, and an old entry stays listed as long as its entity exists.
  timAdvanceTestUptime(Time::FromSeconds(5.0f));
  _aDrawn.clear();
  netRenderDebugInfo();
  ASSERT_EQ(_aDrawn.size(), 2u);
  EXPECT_EQ(_aDrawn[0].col, 0xC00000FFu);
  // Translucent blending around the boxes, off after them.
  const std::vector<std::string> astrBlend = rgfxCallTexts({"_gfxEnableBlend", "_gfxDisableBlend"});
  // Two renders of two boxes each give two pairs, so blending is switched once around a whole
  // render and not for each box.
  EXPECT_EQ(astrBlend, std::vector<std::string>({"_gfxEnableBlend()", "_gfxDisableBlend()",
                                                 "_gfxEnableBlend()", "_gfxDisableBlend()"}));
  netSetCurrent(nullptr);
  // Another API is loaded before the module is unregistered, so the one in use is never the one
  // being removed.
  gfxLoadAPIModule(GFX_API_NULL);
  rgfxUnregister("Bin/GfxSoftware.module");
  rgfxReset();
  _gfx_mCurrentModel = mSavedModel;
  _gfx_vCurrentModelPos = vSavedModelPos;
  _gfx_ulCachedMatrices = ulSavedCached;
}

// Of the four entities, two get a template: those that are networked and have a template id other
// than 0xFFFFFFFF. Id 0 is a valid one, as the static entity shows.
TEST_F(NetInterfaceTest, TemplatesAreMadeForNetworkedEntitiesAndGoWhenTheWorldStops) {
  CTestRole tr(RK_SERVER);
  tr.Initialize();
  netSetCurrent(&tr);
  CNetTstEntity* penNone = NewEntity(NEB_NONE, 1, 7);
  CNetTstEntity* penNoTemplate = NewEntity(NEB_DYNAMIC, 2, 0xFFFFFFFFu);
  CNetTstEntity* penDynamic = NewEntity(NEB_DYNAMIC, 3, 9);
  CNetTstEntity* penStatic = NewEntity(NEB_STATIC, 4, 0);
  // Set before the templates are made, because the template receives a copy of the value at that
  // moment.
  penDynamic->te_slHealth = 55;
  netInitializeEntities();
  ASSERT_EQ(tr.ni_apenTemplates.Count(), 2);
  EXPECT_EQ(penNone->GetTemplateID(), 7u);
  EXPECT_EQ(penNoTemplate->GetTemplateID(), 0xFFFFFFFFu);
  // The id from the world is replaced by the entity's own id, 9 by 3 here and 0 by 4 below, and
  // templates are looked up under that id. Entities without a template keep theirs.
  EXPECT_EQ(penDynamic->GetTemplateID(), 3u);
  EXPECT_EQ(penStatic->GetTemplateID(), 4u);
  EXPECT_EQ(tr.GetEntityTemplate(1), nullptr);
  CEntity* penTemplate = tr.GetEntityTemplate(3);
  ASSERT_NE(penTemplate, nullptr);
  EXPECT_EQ(penTemplate->mdGetDataType(), CNetTstEntity::md_pdtDataType);
  EXPECT_NE(penTemplate->en_ulFlags & ENF_BASELINE, 0u);
  EXPECT_EQ(static_cast<CNetTstEntity*>(penTemplate)->te_slHealth, 55);
  EXPECT_NE(tr.GetEntityTemplate(4), nullptr);
  // -1 names no template, even one that carries that id.
  CNetTstEntity* penOdd = wldtest::NewObject<CNetTstEntity>();
  tr.AddEntityTemplate(penOdd);
  EXPECT_EQ(tr.GetEntityTemplate(0xFFFFFFFFu), nullptr);
  // Empties the list as a whole, including the template added by hand, so ids from the old world
  // find nothing in the next.
  netOnWorldStop();
  EXPECT_EQ(tr.ni_apenTemplates.Count(), 0);
  EXPECT_EQ(tr.GetEntityTemplate(3), nullptr);
  netSetCurrent(nullptr);
}

// Follows one port number through the hand-over: from the prepared socket, to the transport's
// socket, to the address the system reports.
TEST_F(NetInterfaceTest, APreparedSocketKeepsItsPortWhenTheTransportTakesItOver) {
  CSocket* pso = netPrepareSocket();
  ASSERT_NE(pso, nullptr);
  EXPECT_EQ(netGetPreparedSocket(), pso);
  EXPECT_TRUE(pso->IsCreated());
  const UWORD uwPort = pso->so_uwPort;
  EXPECT_NE(uwPort, 0);
  CCommunicationInterface ci;
  // The capture keeps the start-up lines of the transport out of the test output.
  CaptureLines([&] { ASSERT_TRUE(ci.InitializeNetworkInteface(CIT_CLIENT)); });
  // Taking the socket over also clears the prepared one, so it cannot be taken twice. The pointer
  // pso is not used from here on.
  EXPECT_EQ(netGetPreparedSocket(), nullptr);
  EXPECT_EQ(ci.GetSocket().so_uwPort, uwPort);
  ULONG ulHost = 0;
  UWORD uwBound = 0;
  // Asks the socket for the address it is really bound to; so_uwPort alone is only the number that
  // was noted down.
  ci.GetSocket().GetLocalAddress_t(ulHost, uwBound);
  EXPECT_EQ(uwBound, uwPort);
  ci.CloseNetworkInterface();
  // A prepared socket nobody took is closed when cleared.
  ASSERT_NE(netPrepareSocket(), nullptr);
  netClearPreparedSocket();
  EXPECT_EQ(netGetPreparedSocket(), nullptr);
}

TEST_F(NetInterfaceTest, AServerNamesTheHostItOpenedOn) {
  CTestRole tr(RK_SERVER);
  tr.ni_ciComm.ci_strHostName = "gamehost";
  netSetCurrent(&tr);
  EXPECT_STREQ(netGetServerName().c_str(), "gamehost");
  // The client holds the same host name and still answers with an empty one, so it is the kind of
  // role that decides and not whether the name is set.
  CTestRole trClient(RK_CLIENT);
  trClient.ni_ciComm.ci_strHostName = "gamehost";
  netSetCurrent(&trClient);
  EXPECT_STREQ(netGetServerName().c_str(), "");
  netSetCurrent(nullptr);
}

}  // namespace
}  // namespace nettest
