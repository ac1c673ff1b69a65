// The sound aspects in a world: a sound source plays at the aspect's placement in the current
// world's list and follows its moves; an environment box registers itself for its lifetime.
#include <gtest/gtest.h>

#include <vector>

#include "media/SoundAspects.h"
#include "tests/support/SfxRecorder.h"
#include "tests/world/WorldTestSupport.h"

namespace DrovaneEngine {
namespace {

using wldtest::CWorldTest;
using wldtest::NewObject;

class SoundAspect : public CWorldTest {
 protected:
  CStaticSound sound;
  void SetUp() override {
    CWorldTest::SetUp();
    sound.AddRef();  // held by the fixture: a channel's reference must never free it
    mdDeclareSoundSource();
    mdDeclareSoundEnvironment();
    InstallSfxRecorder();
    sfuChangeAPI_t(SFX_API_OAL, 44100);
    std::vector<SWORD> asw(4410, 1000);
    sound.SetSamples(asw.data(), SLONG(asw.size()), 44100, 1);
  }
  void TearDown() override {
    for (CAspect* pas : m_apasSound) mdDelete(CMetaPointer(pas->mdGetDataType(), pas));
    m_apasSound.clear();
    sound.ss_hBuffer = 0;
    sfxShutdown();
    UninstallSfxRecorder();
    _sfx_rec.Clear();
    CWorldTest::TearDown();
  }
  template <class T>
  T* Make(const Vector3f& v) {
    T* pas = NewObject<T>();
    pas->SetRelPlacement({Quaternion4f::Identity(), v});
    m_apasSound.push_back(pas);
    return pas;
  }
  void Delete(CAspect* pas) {
    std::erase(m_apasSound, pas);
    mdDelete(CMetaPointer(pas->mdGetDataType(), pas));
  }
  std::vector<CAspect*> m_apasSound;
};

TEST_F(SoundAspect, SourcePlaysInTheWorldsListAndFollowsItsMoves) {
  CSoundSyncList* pssl = wldGetSoundSyncList();
  ASSERT_NE(pssl, nullptr);
  CSoundSource* pss = Make<CSoundSource>({3, 0, 0});
  pss->Initialize();
  pss->SetRange(5, 50);
  EXPECT_EQ(pss->ss_pscChannel->sc_fConeVolume, 1.0f);
  pss->Play(&sound, SCF_3D);
  EXPECT_TRUE(pssl->IsChannelInList(pss->ss_pscChannel));
  EXPECT_EQ(sound.bs_ctPlayed, 1);
  EXPECT_FLOAT_EQ(pss->ss_pscChannel->sc_qvPlacement.v.x, 3);
  pss->SetRelPlacement({Quaternion4f::Identity(), {7, 0, 0}});
  EXPECT_FLOAT_EQ(pss->ss_pscChannel->sc_qvPlacement.v.x, 7);
  // Heard through the world's list by a listener at the origin, on its right.
  pssl->AddSoundListener(1, 0, QuatVect::Identity(), {0, 0, 0});
  pssl->UpdateList(Time::FromSecondsD(1));
  const SoundSource& ss = _sfx_assSoundSources[pss->ss_pscChannel->sc_iSource];
  EXPECT_NEAR(ss.ssr_qvPlacement.v.x, 7, 1e-4);
  EXPECT_GT(ss.ssr_fVolume, 0);
  // A null sound plays nothing and counts nothing.
  pss->Play(nullptr, 0);
  EXPECT_EQ(sound.bs_ctPlayed, 1);
  // The source's destruction stops its channel, which leaves the list.
  CSoundChannel* psc = pss->ss_pscChannel;
  Delete(pss);
  EXPECT_FALSE(pssl->IsChannelInList(psc));
}

TEST_F(SoundAspect, LoopingSourceReadBackRejoinsItsList) {
  CSoundSource* pss = Make<CSoundSource>({0, 0, 0});
  // As a read leaves it: a sound and looping flags, but no list and no feeder.
  pss->ss_pscChannel->sc_pbsPlaying = &sound;
  pss->ss_pscChannel->sc_ulFlags = SCF_LOOPING;
  pss->Initialize();
  CSoundSyncList* pssl = wldGetSoundSyncList();
  EXPECT_TRUE(pssl->IsChannelInList(pss->ss_pscChannel));
  pssl->mdPostRead(CMetaPointer());
  pssl->UpdateList(Time::FromSecondsD(1));
  EXPECT_TRUE(pss->IsPlaying());
}

TEST_F(SoundAspect, SourceWithoutAWorldRegistersNothing) {
  wldSetCurrent(nullptr);
  CSoundSource* pss = Make<CSoundSource>({0, 0, 0});
  pss->ss_pscChannel->sc_pbsPlaying = &sound;
  pss->ss_pscChannel->sc_ulFlags = SCF_LOOPING;
  pss->Initialize();
  EXPECT_EQ(pss->ss_pscChannel->sc_hsslList.Get(), nullptr);
  pss->ss_pscChannel->sc_pbsPlaying = nullptr;
  pss->Play(&sound, 0);  // no list: a guard breach, no play
  EXPECT_FALSE(pss->IsPlaying());
  wldSetCurrent(m_pwo);
}

TEST_F(SoundAspect, EnvironmentIsInItsListFromInitializeToDestruction) {
  CSoundSyncList* pssl = wldGetSoundSyncList();
  CSoundEnvironment* pse = Make<CSoundEnvironment>({100, 0, 0});
  pse->SetType(SFX_ENV_CAVE, {-5, -5, -5, 5, 5, 5});
  EXPECT_FALSE(pssl->IsEnvironmentInList(pse));
  pse->Initialize();
  pse->Initialize();  // once only
  EXPECT_EQ(pssl->ssl_aseEnvironments.Count(), 1);
  sfx_ulFlags |= 2;
  _sfx_eEnvType = SFX_ENV_CITY;
  pssl->AddSoundListener(1, 0, {Quaternion4f::Identity(), {103, 0, 0}}, {0, 0, 0});
  pssl->UpdateList(Time::FromSecondsD(1));
  EXPECT_EQ(_sfx_eEnvType, SFX_ENV_CAVE);  // the box is in the aspect's own frame
  Delete(pse);
  EXPECT_EQ(pssl->ssl_aseEnvironments.Count(), 0);
}

}  // namespace
}  // namespace DrovaneEngine
