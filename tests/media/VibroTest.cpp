// Vibration over scripted devices: the intensity by distance, once and looping effects across
// feelers, suspension, channel bookkeeping, the effect resource, and the vibration aspect in a
// world.
#include "Core/Ident.h"
#include "InputTestSupport.h"
#include "media/Vibro.h"
#include "startup/GraphKinds.h"
#include "tests/world/WorldTestSupport.h"

namespace DrovaneEngine {
namespace {

// Checks vibration by reading the call logs of two scripted devices, which note each call as text
// with its intensity and the list's time. A test plays channels into the list, places feelers that
// tie a device to a position, and runs an update, which hands the effects to the devices and
// empties the feelers. Feelers therefore have to be placed again before each update. The later
// tests turn to lifetimes: channels that die before their list, a list that dies before its
// channel, and a source in a world that owns its channel.
IDENT ID(const char* str) { return strConvertStringToID(str); }

class VibroList : public InputFixture {
 protected:
  CVibroSyncList vsl;
  CScriptedInputDevice* psid1 = nullptr;
  CScriptedInputDevice* psid2 = nullptr;
  Time tm{0};
  void SetUp() override {
    InputFixture::SetUp();
    psid1 = &AddDevice("Pad1", {});
    psid2 = &AddDevice("Pad2", {});
  }
  void Feel(CInputDevice* pind, const Vector3f& v) { vsl.AddVibroFeeler(1.0f, v, pind); }
  void Update() {
    // Each update moves the clock by half a second, so the logs read 0.5, 1, 1.5. Nothing else
    // advances it.
    tm = tm + Time::FromSecondsD(0.5);
    vsl.UpdateList(tm);
  }
  void ClearCalls() {
    psid1->sid_astrCalls.clear();
    psid2->sid_astrCalls.clear();
  }
};

// The intensity is 1 up to the hot spot and falls in a straight line to 0 at the fall-off. With 2
// and 8, distance 5 gives (8 - 5) / (8 - 2) = 0.5 and distance 6.5 gives 0.25; the point (3, 0, 4)
// is also at distance 5.
TEST_F(VibroList, IntensityFallsFromTheHotSpotToTheFallOff) {
  CVibroChannel vc;
  vc.SetRange(2, 8);
  CVibroFeeler vf;
  struct {
    Vector3f v;
    FLOAT f;
  } acase[] = {{{0, 0, 0}, 1.0f}, {{2, 0, 0}, 1.0f},  {{0, 5, 0}, 0.5f},     {{3, 0, 4}, 0.5f},
               {{0, 0, 8}, 0.0f}, {{10, 0, 0}, 0.0f}, {{0, -6.5f, 0}, 0.25f}};
  for (const auto& c : acase) {
    vf.vf_vPlacement = c.v;
    vf.vf_fVolume = 0.1f;  // not part of the intensity
    EXPECT_NEAR(vsl.CalcEffectIntensity(vf, vc), c.f, 1e-6) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
  // SetRange raises a negative hot spot to 0 and keeps the fall-off at least 0.01 beyond it, so
  // the width that the intensity is divided by does not become 0.
  vc.SetRange(-3, 0);
  EXPECT_EQ(vc.vc_fHotSpot, 0.0f);
  EXPECT_FLOAT_EQ(vc.vc_fFallOff, 0.01f);
  vc.SetRange(4, 1);
  EXPECT_FLOAT_EQ(vc.vc_fFallOff, 4.01f);
  // A damaged range (as a file may hold) still gives a value in [0, 1].
  vc.vc_fHotSpot = 5;
  // Written straight to the fields, past SetRange, so hot spot and fall-off coincide and the width
  // is 0.
  vc.vc_fFallOff = 5;
  vf.vf_vPlacement = {6, 0, 0};
  EXPECT_EQ(vsl.CalcEffectIntensity(vf, vc), 0.0f);
  vc.SetVolume(3.0f);  // kept as given
  EXPECT_EQ(vc.vc_fVolume, 3.0f);
}

TEST_F(VibroList, OnceEffectStartsOnEveryFeelerOfItsFrameAndAgainAfterPlay) {
  CVibroChannel vc;
  vc.Initialize(&vsl);
  vc.SetRange(2, 8);
  vc.SetVolume(0.5f);
  vc.Play(ID("Bump"), FALSE);
  Feel(psid1, {5, 0, 0});
  Feel(nullptr, {0, 0, 0});  // skipped
  Feel(psid2, {0, 0, 0});
  Update();
  // Distance 5 gives intensity 0.5, times the channel's volume 0.5 is 0.25. The last number in
  // each entry is the list's time.
  EXPECT_EQ(psid1->sid_astrCalls, (std::vector<std::string>{"Begin 0.5", "Once Bump 0.25 0.5", "End 0.5"}));
  EXPECT_EQ(psid2->sid_astrCalls, (std::vector<std::string>{"Begin 0.5", "Once Bump 0.5 0.5", "End 0.5"}));
  EXPECT_TRUE(vc.vc_bDeployed);
  EXPECT_EQ(vsl.vsl_avfFeelers.Count(), 0);
  ClearCalls();
  Feel(psid1, {5, 0, 0});
  Update();
  // The device is still opened and closed for the frame, but a once effect that has been deployed
  // is not sent again.
  EXPECT_EQ(psid1->sid_astrCalls, (std::vector<std::string>{"Begin 1", "End 1"}));
  EXPECT_TRUE(vsl.IsChannelInList(&vc));  // listed until stopped
  ClearCalls();
  // Playing a channel that is already listed arms it again without adding a second entry.
  vc.Play(ID("Bump"), FALSE);
  EXPECT_EQ(vsl.vsl_cvcChannels.Count(), 1);
  Feel(psid1, {5, 0, 0});
  Update();
  EXPECT_EQ(psid1->sid_astrCalls, (std::vector<std::string>{"Begin 1.5", "Once Bump 0.25 1.5", "End 1.5"}));
  vc.Stop();
  EXPECT_FALSE(vsl.IsChannelInList(&vc));
}

TEST_F(VibroList, LoopingEffectReachesEveryFeelerAtEveryUpdate) {
  CVibroChannel vc;
  vc.Initialize(&vsl);
  vc.SetRange(2, 8);
  vc.Play(ID("Engine"), TRUE);
  for (INDEX i = 0; i < 3; i++) {
    ClearCalls();
    // Moving the source along x brings it nearer to the first feeler and away from the second:
    // distances 5, 4, 3 and 5, 6, 7.
    vc.SetLocation({FLOAT(i), 0, 0});
    Feel(psid1, {5, 0, 0});
    Feel(psid2, {-5, 0, 0});
    Update();
    const std::string strTime = i == 0 ? "0.5" : i == 1 ? "1" : "1.5";
    const FLOAT f1 = vsl.CalcEffectIntensity(CVibroFeeler{1, {5, 0, 0}, nullptr}, vc);
    const FLOAT f2 = vsl.CalcEffectIntensity(CVibroFeeler{1, {-5, 0, 0}, nullptr}, vc);
    // Entry 0 is the Begin call, so the effect is entry 1. The channel's volume is left at its
    // default, and the logged value equals the bare intensity.
    EXPECT_EQ(psid1->sid_astrCalls[1], strPrintF("Loop Engine %1 %2", f1, strTime.c_str()).c_str());
    EXPECT_EQ(psid2->sid_astrCalls[1], strPrintF("Loop Engine %1 %2", f2, strTime.c_str()).c_str());
  }
}

TEST_F(VibroList, UpdateWithoutFeelersCallsNothingAndLeavesTheChannels) {
  CVibroChannel vc;
  vc.Initialize(&vsl);
  vc.Play(ID("Bump"), FALSE);
  Update();
  EXPECT_TRUE(psid1->sid_astrCalls.empty());
  EXPECT_FALSE(vc.vc_bDeployed);  // it waits for a feeler
  // The list's time moves on even when there is nobody to feel anything, which is why the effect
  // below starts at time 1.
  EXPECT_EQ(vsl.vsl_tmListTime, tm);
  Feel(psid1, {0, 0, 0});
  Update();
  EXPECT_EQ(psid1->sid_astrCalls[1], "Once Bump 1 1");
}

TEST_F(VibroList, SuspensionStopsTheDevicesAndResumesOnlyLoops) {
  CVibroChannel vcOnce, vcLoop;
  vcOnce.Initialize(&vsl);
  vcLoop.Initialize(&vsl);
  vcOnce.Play(ID("Bump"), FALSE);
  vcLoop.Play(ID("Engine"), TRUE);
  Feel(psid1, {0, 0, 0});
  Update();
  ClearCalls();
  Feel(psid1, {0, 0, 0});
  Feel(nullptr, {0, 0, 0});
  // Stops the devices of the feelers waiting at this moment, passing over the one without a
  // device, and then drops those feelers. Hence they are placed before the call.
  vsl.SuspendList();
  EXPECT_EQ(psid1->sid_astrCalls, std::vector<std::string>{"StopVibration"});
  EXPECT_EQ(vsl.vsl_avfFeelers.Count(), 0);
  ClearCalls();
  Feel(psid1, {0, 0, 0});
  Update();
  // The once effect had already been deployed and stays silent; the loop is sent again at the next
  // update, with no new Play.
  EXPECT_EQ(psid1->sid_astrCalls, (std::vector<std::string>{"Begin 1", "Loop Engine 1 1", "End 1"}));
}

TEST_F(VibroList, ChannelsKeepTheListConsistent) {
  CVibroChannel vcA, vcB;
  {
    CVibroChannel vcDying;
    vcDying.Initialize(&vsl);
    vcA.Initialize(&vsl);
    vcB.Initialize(&vsl);
    vcA.Play(ID("A"), TRUE);
    // Played between the other two, so its removal has to close a gap in the middle of the list.
    vcDying.Play(ID("D"), TRUE);
    vcB.Play(ID("B"), TRUE);
  }
  // A channel that dies leaves the list; the others keep their order.
  ASSERT_EQ(vsl.vsl_cvcChannels.Count(), 2);
  EXPECT_EQ(vsl.vsl_cvcChannels[0], &vcA);
  EXPECT_EQ(vsl.vsl_cvcChannels[1], &vcB);
  const INDEX ctBreaches = corGetGuardBreachCount();
  conBeginCapture();
  CVibroChannel vcOther;
  vsl.RemoveVibroChannel(&vcOther);
  vcOther.Play(ID("X"), TRUE);  // not initialised
  conEndCapture();
  // One breach for removing a channel that is not in the list, one for playing a channel that has
  // no list.
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 2);
  vcOther.Stop();
  // A list that dies first leaves its channels harmless.
  CVibroChannel vcLate;
  {
    CVibroSyncList vslShort;
    vcLate.Initialize(&vslShort);
    vcLate.Play(ID("L"), FALSE);
    // The copy takes over the channel entry, so two lists that name vcLate die at the end of this
    // scope, the copy first.
    CVibroSyncList vslCopy(vslShort);
    EXPECT_EQ(vslCopy.vsl_cvcChannels.Count(), 1);
  }
  // Both lists are gone by now, and stopping the channel must not reach into them.
  vcLate.Stop();
}

TEST(VibroEffect, ResourceDefaultsAndOwnsItsCurves) {
  CXboxVibroFX fx;
  EXPECT_EQ(fx.xvfx_pgMotorLow, nullptr);
  EXPECT_EQ(fx.xvfx_fDuration, 1.0f);
  CXboxVibroFX* pfx = new CXboxVibroFX;
  pfx->xvfx_pgMotorLow = new CLinearGraph;
  pfx->xvfx_pgMotorHigh = new CLinearGraph;
  delete pfx;  // deletes both curves (the sanitizer build checks)
}

class VibroSourceTest : public wldtest::CWorldTest {
 protected:
  void SetUp() override {
    CWorldTest::SetUp();
    mdDeclareVibroChannel();
    mdDeclareVibroSource();
  }
};

TEST_F(VibroSourceTest, PlaysAtTheAspectsPlaceInTheWorldsList) {
  CVibroSyncList* pvsl = wldGetVibroSyncList();
  ASSERT_NE(pvsl, nullptr);
  CVibroSource* pvs = wldtest::NewObject<CVibroSource>();
  pvs->SetRelPlacement({Quaternion4f::Identity(), {3, 0, 0}});
  // Initialize ties the channel to the world's list and takes over the placement set just before,
  // so the channel is at x = 3 without a further move.
  pvs->Initialize();
  EXPECT_EQ(pvs->vs_pvcChannel->vc_hvslList.Get(), pvsl);
  EXPECT_FLOAT_EQ(pvs->vs_pvcChannel->vc_vPlacement.x, 3);
  const INDEX ctBreaches = corGetGuardBreachCount();
  conBeginCapture();
  // An empty effect name is refused with one guard breach, and the channel stays out of the list.
  pvs->Play(IDENT(), TRUE);
  conEndCapture();
  EXPECT_EQ(corGetGuardBreachCount(), ctBreaches + 1);
  EXPECT_FALSE(pvsl->IsChannelInList(pvs->vs_pvcChannel));
  pvs->SetRange(1, 2);
  pvs->SetVolume(0.5f);
  pvs->Play(strConvertStringToID("Rumble"), TRUE);
  EXPECT_TRUE(pvsl->IsChannelInList(pvs->vs_pvcChannel));
  pvs->SetRelPlacement({Quaternion4f::Identity(), {7, 0, 0}});
  EXPECT_FLOAT_EQ(pvs->vs_pvcChannel->vc_vPlacement.x, 7);
  pvs->Stop();
  EXPECT_FALSE(pvsl->IsChannelInList(pvs->vs_pvcChannel));
  pvs->Play(strConvertStringToID("Rumble"), TRUE);
  // Deleted while still playing, so the source's own channel has to take itself out of the world's
  // list.
  mdDelete(CMetaPointer(pvs->mdGetDataType(), pvs));  // its channel leaves the list with it
  EXPECT_EQ(pvsl->vsl_cvcChannels.Count(), 0);
}

}  // namespace
}  // namespace DrovaneEngine
