// What a world's sound holds survives the world's copies and files: two looping sources in an
// environment box, written as a text world file, sound on after a saved game is loaded and after
// a world change that carries their entity, sample for sample as the uninterrupted game; a
// sound plays to its end while unused resources are freed; damaged worlds are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Core/Application.h"
#include "Core/Files.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "graphics/Graphics.h"
#include "media/Sound.h"
#include "media/SoundAspects.h"
#include "media/SoundResource.h"
#include "network/LocalInterface.h"
#include "tests/support/QuietProjectInstance.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WaveBytes.h"
#include "tests/world/ScriptWorldTestSupport.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {
namespace {

using wldtest::CTstEntity;
using wldtest::NewObject;

constexpr FLOAT FRAME = 0.05f;         // one simulation step and one mixed frame
constexpr INDEX FRAME_SAMPLES = 2205;  // sample frames mixed per frame at 44100 Hz
constexpr INDEX FRAMES_TO_SAVE = 40;   // 2 s
constexpr INDEX FRAMES_AFTER = 30;     // 1.5 s compared after the save or the change

// An entity with two looping sources, a one-shot bell and an environment box; it travels to
// the next world when asked to.
class CTstSoundEntity : public CTstEntity {
  MD_DECLARE_CLASS(CTstSoundEntity)
 public:
  ~CTstSoundEntity() override {
    for (CAspect* pas : {static_cast<CAspect*>(tse_pssHum), static_cast<CAspect*>(tse_pssDrip),
                         static_cast<CAspect*>(tse_pssBell), static_cast<CAspect*>(tse_pseHall)}) {
      if (pas != nullptr) mdDelete(CMetaPointer(pas->mdGetDataType(), pas));
    }
  }
  BOOL PreWorldChange() override { return tse_bTravels; }
  CSoundSource* tse_pssHum = nullptr;        // owned
  CSoundSource* tse_pssDrip = nullptr;       // owned
  CSoundSource* tse_pssBell = nullptr;       // owned
  CSoundEnvironment* tse_pseHall = nullptr;  // owned
  BOOL tse_bTravels = TRUE;
};

// The left channel of the mixer's 16-bit stereo WAV file.
std::vector<SWORD> LeftSamples(const std::string& strPath) {
  const std::string str = wavReadFile(strPath);
  std::vector<SWORD> asw;
  if (str.size() < 44 || str.compare(0, 4, "RIFF") != 0) return asw;
  for (size_t i = 44; i + 3 < str.size(); i += 4)
    asw.push_back(SWORD(UBYTE(str[i]) | UBYTE(str[i + 1]) << 8));
  return asw;
}

class WorldPersistenceSound : public wldtest::CScriptWorldTest {
 protected:
  void SetUp() override {
    CScriptWorldTest::SetUp();
    static bool _bDeclared = false;
    if (!_bDeclared) {
      _bDeclared = true;
      if (mdFindByName("SfxFormat") == nullptr) mdDeclareSfxAPI();
      mdDeclareBaseSound();
      mdDeclareSound();
      mdDeclareSoundSource();
      mdDeclareSoundEnvironment();
      MD_BEGIN_CLASS(CTstSoundEntity, "CTstSoundEntity", 1, "CTstEntity", 0);
      MD_MEMBER(tse_pssHum, "CSoundSource*", "", "1", SMF_OWNED);
      MD_MEMBER(tse_pssDrip, "CSoundSource*", "", "2", SMF_OWNED);
      MD_MEMBER(tse_pssBell, "CSoundSource*", "", "3", SMF_OWNED);
      MD_MEMBER(tse_pseHall, "CSoundEnvironment*", "", "4", SMF_OWNED);
      MD_MEMBER(tse_bTravels, "BOOL", "", "5", 0);
      MD_END_CLASS();
    }
    ASSERT_FALSE(m_sf.GetPath().empty());
    ASSERT_EQ(mkdir((m_sf.GetPath() + "/Bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(DROVANE_SFX_SOFTWARE_MODULE, (m_sf.GetPath() + "/Bin/SfxSoftware.module").c_str()), 0);
    corSetApplicationRoot(m_sf.GetPath().c_str());
    sndCreateWaveFileType();
    // Loops whose lengths divide the 2 s of the save, so that the uninterrupted game is back at
    // their starts where the loaded one starts them again; and a bell that has long ended.
    ASSERT_TRUE(m_sf.Write("Content/Hum.wav", wavPCMFile(wavTone(220, 0.5, 9000), 1)));
    ASSERT_TRUE(m_sf.Write("Content/Drip.wav", wavPCMFile(wavTone(1330, 0.25, 6000), 1)));
    ASSERT_TRUE(m_sf.Write("Content/Bell.wav", wavPCMFile(wavTone(880, 0.1, 12000), 1)));
    swm_fFixedFrameTime = FRAME;
    sim_fSyncRate = 1.0f / FRAME;
    m_ppri = new CQuietProjectInstance;
    m_ppri->pri_psimSimulation = simAddNewSimulation();
    m_psim = m_ppri->pri_psimSimulation;
    simSetCurrent(m_psim);
    priSetCurrent(m_ppri);
    m_li.Initialize();
    netSetCurrent(&m_li);
  }
  void TearDown() override {
    if (m_psim != nullptr) m_psim->Stop();
    sfxShutdown();
    priSetCurrent(nullptr);
    delete m_ppri;
    m_li.Close();
    netSetCurrent(nullptr);
    resFreeUnusedStock();
    char ach[4096];
    if (getcwd(ach, sizeof(ach)) != nullptr) corSetApplicationRoot(ach);
    CScriptWorldTest::TearDown();
  }

  CBaseSound* Sound(const char* strFile) {
    return static_cast<CBaseSound*>(resObtainResource_t(CStaticSound::md_pdtDataType, strFile));
  }
  static CSoundSource* Source(CBaseSound* pbs, ULONG ulFlags, const Vector3f& v) {
    CSoundSource* pss = wldtest::NewObject<CSoundSource>();
    pss->SetRelPlacement({Quaternion4f::Identity(), v});
    pss->SetRange(5, 60);
    // As the editor leaves a source that plays from the start: its sound and flags.
    pss->ss_pscChannel->sc_pbsPlaying = pbs;
    pss->ss_pscChannel->sc_ulFlags = ulFlags;
    return pss;
  }
  // A level with the sounding entity (and a plain one), written in the text form.
  std::string WriteLevel(const char* strName, bool bSounding) {
    CWorld* pwo = wldCreateWorld();
    {
      CSetCurrentWorld scw(pwo);
      CEntity* penPlain = static_cast<CEntity*>(mdNew_t(CTstEntity::md_pdtDataType).mp_pObject);
      wldAddEntity(penPlain);
      if (bSounding) {
        CTstSoundEntity* pen =
            static_cast<CTstSoundEntity*>(mdNew_t(CTstSoundEntity::md_pdtDataType).mp_pObject);
        pen->tse_pssHum = Source(Sound("Content/Hum.wav"), SCF_LOOPING | SCF_3D, {3, 0, -4});
        pen->tse_pssDrip = Source(Sound("Content/Drip.wav"), SCF_LOOPING | SCF_3D, {-6, 1, 2});
        pen->tse_pssBell = Source(nullptr, 0, {0, 0, -2});
        pen->tse_pseHall = wldtest::NewObject<CSoundEnvironment>();
        pen->tse_pseHall->SetType(SFX_ENV_HALLWAY, Box3f{-20, -5, -20, 20, 5, 20});
        wldAddEntity(pen);
      }
    }
    const std::string strPath = std::string("Content/") + strName;
    CStaticStackArray<CResourceEntry> aen;
    aen.Push().re_mpObject = CMetaPointer(pwo->mdGetDataType(), pwo);
    CStream strm;
    strm.OpenFile_t(strPath.c_str(), "w");
    mdWriteResourceEntries_t(strm, aen, TRUE);
    strm.Close_t();
    wldDestroyWorld(pwo);
    return strPath;
  }
  CTstSoundEntity* SoundingEntity() {
    CWorld* pwo = m_psim->si_pwoWorld.Get();
    for (INDEX i = 0; pwo != nullptr && i < pwo->wo_cenEntities.Count(); i++) {
      CEntity* pen = pwo->wo_cenEntities.Pointer(i);
      if (pen != nullptr && mdIsDerivedFrom(pen->mdGetDataType(), CTstSoundEntity::md_pdtDataType))
        return static_cast<CTstSoundEntity*>(pen);
    }
    return nullptr;
  }
  // One host frame: the step, the listener at the origin, the sound list and the mixer's frame.
  // While a world loads nothing is mixed, so the mixer's output holds only running frames.
  void Frame() {
    m_psim->Step();
    if (m_psim->IsLoading() || m_psim->si_pwoWorld.Get() == nullptr) return;
    wldGetSoundSyncList()->AddSoundListener(1, 0, QuatVect::Identity(), {0, 0, 0});
    wldUpdateSyncLists();
    m_ctMixed++;
  }
  // Steps until the pending world runs (the loader reads on a pool thread).
  void UntilRunning() {
    m_psim->UnblockWorldStart();
    for (INDEX i = 0; i < 4000 && (m_psim->IsLoading() || m_psim->si_pwoWorld.Get() == nullptr); i++) {
      Frame();
      m_psim->UnblockWorldStart();
      if (m_psim->IsLoading()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(m_psim->IsLoading());
    ASSERT_NE(m_psim->si_pwoWorld.Get(), nullptr);
  }
  void Frames(INDEX ct) {
    for (INDEX i = 0; i < ct; i++) Frame();
  }
  // Starts the mixer on its own file.
  void StartMixer(const char* strWave) {
    swm_strWaveFile = strWave;
    sfuChangeAPI_t(SFX_API_SWM, 44100);
  }
  std::vector<SWORD> FinishMixer(const char* strWave) {
    sfxShutdown();
    return LeftSamples(m_sf.GetPath() + "/" + strWave);
  }
  // Starts the level, rings the bell once early on, and plays until 2 s of frames were mixed.
  void StartAndPlayToTwoSeconds(const std::string& strLevel) {
    m_psim->Start_t(strLevel.c_str(), FALSE);
    UntilRunning();
    Frames(3);
    CTstSoundEntity* pen = SoundingEntity();
    ASSERT_NE(pen, nullptr);
    pen->tse_pssBell->Play(Sound("Content/Bell.wav"), SCF_3D);
    while (m_ctMixed < FRAMES_TO_SAVE) Frame();
    // The bell has ended: its channel stays in the list, silent, holding its sound.
    EXPECT_FALSE(pen->tse_pssBell->IsPlaying());
    EXPECT_TRUE(pen->tse_pssHum->IsPlaying());
    EXPECT_TRUE(pen->tse_pssDrip->IsPlaying());
  }
  static void ExpectSameSamples(const std::vector<SWORD>& aswA, size_t iA, const std::vector<SWORD>& aswB,
                                size_t iB, size_t ct) {
    ASSERT_GE(aswA.size(), iA + ct);
    ASSERT_GE(aswB.size(), iB + ct);
    DOUBLE dEnergy = 0;
    for (size_t i = 0; i < ct; i++) {
      ASSERT_EQ(aswA[iA + i], aswB[iB + i]) << "sample " << i;
      dEnergy += DOUBLE(aswA[iA + i]) * aswA[iA + i];
    }
    EXPECT_GT(dEnergy / DOUBLE(ct), 1e5);  // the sources are heard, not two silences
  }

  CScratchFolder m_sf{"WorldPersistence"};
  CQuietProjectInstance* m_ppri = nullptr;
  CLocalInterface m_li;
  CSimulation* m_psim = nullptr;
  INDEX m_ctMixed = 0;
};

TEST_F(WorldPersistenceSound, ASavedGameSoundsOnAsTheUninterruptedGame) {
  const std::string strLevel = WriteLevel("Hall.wld", true);
  StartMixer("Temp/game.wav");
  StartAndPlayToTwoSeconds(strLevel);
  m_psim->Save_t("Temp/Hall.sav");
  // A screenshot of the playing world is named after it.
  EXPECT_EQ(std::string(gfuMakeScreenShotFileName().c_str()), "Temp/ScreenShots/Hall_0000.tga");
  Frames(FRAMES_AFTER);  // the uninterrupted game
  const INDEX ctBeforeLoad = m_ctMixed;
  std::vector<std::string> astr = wldtest::CaptureLines([&] {
    m_psim->Load_t("Temp/Hall.sav");
    UntilRunning();
  });
  ASSERT_EQ(m_ctMixed, ctBeforeLoad + 1);  // the frame that started the loaded game
  Frames(FRAMES_AFTER - 1);
  // The loaded list holds the box with its preset, and restarted the two loops only.
  CSoundSyncList* pssl = wldGetSoundSyncList();
  ASSERT_NE(pssl, nullptr);
  ASSERT_EQ(pssl->ssl_aseEnvironments.Count(), 1);
  EXPECT_EQ(pssl->ssl_aseEnvironments[0]->se_eEnvType, SFX_ENV_HALLWAY);
  EXPECT_EQ(pssl->ssl_aseEnvironments[0]->se_boxInfluence.x1, 20.0f);
  CTstSoundEntity* pen = SoundingEntity();
  ASSERT_NE(pen, nullptr);
  EXPECT_FALSE(pen->tse_pssBell->IsPlaying());
  EXPECT_TRUE(pen->tse_pssHum->IsPlaying());
  const std::vector<SWORD> asw = FinishMixer("Temp/game.wav");
  ExpectSameSamples(asw, size_t(FRAMES_TO_SAVE * FRAME_SAMPLES), asw, size_t(ctBeforeLoad * FRAME_SAMPLES),
                    size_t(FRAMES_AFTER * FRAME_SAMPLES));
}

TEST_F(WorldPersistenceSound, AWorldChangeCarriesTheSoundingEntityAndItSoundsOn) {
  const std::string strLevel = WriteLevel("Hall.wld", true);
  const std::string strNext = WriteLevel("Yard.wld", false);
  StartMixer("Temp/plain.wav");
  StartAndPlayToTwoSeconds(strLevel);
  Frames(FRAMES_AFTER);
  const std::vector<SWORD> aswPlain = FinishMixer("Temp/plain.wav");
  m_psim->Stop();
  simSetCurrent(m_psim);  // stopping let it go

  m_ctMixed = 0;
  StartMixer("Temp/changed.wav");
  StartAndPlayToTwoSeconds(strLevel);
  m_psim->ChangeWorld(strNext.c_str());
  UntilRunning();
  ASSERT_EQ(m_ctMixed, FRAMES_TO_SAVE + 1);
  EXPECT_EQ(std::string(m_psim->GetWorldName().c_str()), strNext);
  ASSERT_NE(SoundingEntity(), nullptr);
  Frames(FRAMES_AFTER - 1);
  const std::vector<SWORD> aswChanged = FinishMixer("Temp/changed.wav");
  ExpectSameSamples(aswPlain, size_t(FRAMES_TO_SAVE * FRAME_SAMPLES), aswChanged,
                    size_t(FRAMES_TO_SAVE * FRAME_SAMPLES), size_t(FRAMES_AFTER * FRAME_SAMPLES));
}

// The bytes of the running world in either form, as a saved game holds it.
std::string WorldBytes(CWorld* pwo, BOOL bText) {
  CStaticStackArray<CResourceEntry> aen;
  aen.Push().re_mpObject = CMetaPointer(pwo->mdGetDataType(), pwo);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aen, bText);
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}

// Reads world bytes: "" when the world was read (and is gone again), else the refusal.
std::string ReadWorld(const std::string& str, std::vector<std::string>* pastrLines = nullptr) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(str.data(), SLONG(str.size()));
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> aen;
  std::string strError;
  std::vector<std::string> astr = wldtest::CaptureLines([&] {
    try {
      mdReadResourceEntries_t(strm, aen);
    } catch (const CException& ex) {
      strError = ex.GetDescription();
    }
  });
  if (pastrLines != nullptr) *pastrLines = astr;
  for (INDEX i = 0; i < aen.Count(); i++) {
    CResource* pres = static_cast<CResource*>(aen[i].re_mpObject.mp_pObject);
    pres->AddRef();
    pres->RemRef();
  }
  return strError;
}

bool Replace(std::string& str, const std::string& strOld, const std::string& strNew, size_t iFrom = 0) {
  const size_t i = str.find(strOld, iFrom);
  if (i == std::string::npos) return false;
  str.replace(i, strOld.size(), strNew);
  return true;
}

bool AnyLineHas(const std::vector<std::string>& astr, const char* strPart) {
  for (const std::string& str : astr) {
    if (str.find(strPart) != std::string::npos) return true;
  }
  return false;
}

// A sound world as a game in progress leaves it (channels in the list, feeders, handles),
// damaged as disks and hostile files leave it: refused with a message, or read with the entries
// the list cannot hold safely dropped; nothing crashes or leaks.
TEST_F(WorldPersistenceSound, DamagedWorldsAreRefusedOrReadWithoutWhatTheyBreak) {
  const std::string strLevel = WriteLevel("Hall.wld", true);
  StartMixer("Temp/damaged.wav");
  StartAndPlayToTwoSeconds(strLevel);
  const std::string strText = WorldBytes(m_psim->si_pwoWorld.Get(), TRUE);
  const std::string strBinary = WorldBytes(m_psim->si_pwoWorld.Get(), FALSE);
  EXPECT_EQ(ReadWorld(strText), "");
  EXPECT_EQ(ReadWorld(strBinary), "");
  // The list's number, and where its first channel entry stands.
  const size_t iList = strText.find("CSoundSyncList #");
  ASSERT_NE(iList, std::string::npos);
  const std::string strListRef = "@" + strText.substr(iList + 16, strText.find(' ', iList + 16) - iList - 16);
  const size_t iContainer = strText.find("3 = DCTR [", iList);
  ASSERT_NE(iContainer, std::string::npos);
  const size_t iEntry = strText.find('@', iContainer);
  const size_t iEntryEnd = strText.find('\n', iEntry);
  ASSERT_LT(iEntryEnd, strText.find(']', iContainer));
  const std::string strFirstChannel = strText.substr(iEntry, iEntryEnd - iEntry);
  auto WithEntry = [&](const std::string& strEntry) {
    std::string str = strText;
    str.replace(iEntry, iEntryEnd - iEntry, strEntry);
    return str;
  };
  auto WithEdit = [&](const std::string& strOld, const std::string& strNew) {
    std::string str = strText;
    EXPECT_TRUE(Replace(str, strOld, strNew)) << strOld;
    return str;
  };

  // Refused: each case's world and a part of its message.
  const struct {
    const char* strCase;
    std::string strWorld;
    const char* strMessage;
  } acRefused[] = {
      {"preset above the last", WithEdit("2 = SFX_ENV_HALLWAY;", "2 = 77;"), "preset 77 is out of range"},
      {"preset below none", WithEdit("2 = SFX_ENV_HALLWAY;", "2 = -5;"), "preset -5 is out of range"},
      {"box not a number", WithEdit("4 = 20;  // x1", "4 = nan;  // x1"), "box is damaged"},
      {"list handle past the file",
       WithEdit("4 = " + strListRef + ";  // sc_hsslList", "4 = @99999;  // sc_hsslList"), "99999"},
      {"list entry past the file", WithEntry("@99999"), "99999"},
  };
  for (const auto& c : acRefused) {
    SCOPED_TRACE(c.strCase);
    const std::string strError = ReadWorld(c.strWorld);
    EXPECT_NE(strError.find(c.strMessage), std::string::npos) << strError;
  }

  // Read, with what the list cannot hold dropped: a channel twice, and a channel whose handle
  // names an entity instead of its list (cleared by the reader as a misfit).
  {
    std::vector<std::string> astr;
    EXPECT_EQ(ReadWorld(WithEntry(strFirstChannel + "\n" + strFirstChannel), &astr), "");
    EXPECT_TRUE(AnyLineHas(astr, "sound list entries did not name their list and were dropped"));
  }
  {
    std::vector<std::string> astr;
    EXPECT_EQ(
        ReadWorld(WithEdit("4 = " + strListRef + ";  // sc_hsslList", "4 = @1;  // sc_hsslList"), &astr), "");
    EXPECT_TRUE(AnyLineHas(astr, "did not fit their members"));
    EXPECT_TRUE(AnyLineHas(astr, "sound list entries did not name their list and were dropped"));
  }

  // Counts beyond the data in the binary form: the list's channels and its listeners.
  for (const char* strChunk : {"DCTR", "STAR"}) {
    SCOPED_TRACE(strChunk);
    std::string str = strBinary;
    const size_t iType = str.find("CSoundSyncList");
    ASSERT_NE(iType, std::string::npos);
    const size_t i = str.find(strChunk, iType);
    ASSERT_NE(i, std::string::npos);
    str.replace(i + 4, 4, std::string("\xF0\xFF\xFF\x0F", 4));
    EXPECT_NE(ReadWorld(str), "");
  }
  // Cut anywhere in the sound list's part: refused, never a crash.
  const size_t iType = strBinary.find("CSoundSyncList");
  for (size_t ct = iType; ct < strBinary.size() && ct < iType + 200; ct += 7) {
    EXPECT_NE(ReadWorld(strBinary.substr(0, ct)), "") << ct;
  }
}

// A sound playing while unused resources are freed (as a world change frees them) keeps its
// sound alive through the channel and plays to its end; only then may the sound go.
TEST_F(WorldPersistenceSound, FreeingUnusedResourcesKeepsAPlayingSoundToItsEnd) {
  ASSERT_TRUE(m_sf.Write("Content/Long.wav", wavPCMFile(wavTone(440, 0.3, 12000), 1)));
  StartMixer("Temp/free.wav");
  Time tmClock{0};
  CSoundSyncList* pssl = NewObject<CSoundSyncList>();
  CSoundChannel* psc = NewObject<CSoundChannel>();
  psc->Initialize(pssl);
  {
    Ptr<CBaseSound> pbs = Sound("Content/Long.wav");
    psc->Play(pbs, 0);
  }
  INDEX ctPlaying = 0;
  for (INDEX i = 0; i < 10; i++) {
    resFreeUnusedStock();
    tmClock += Time::FromSecondsD(FRAME);
    pssl->UpdateList(tmClock);
    if (psc->IsPlaying()) ctPlaying++;
    ASSERT_NE(psc->GetPlayingLength(), 0.0f);  // reads the sound the feeder plays
  }
  EXPECT_GE(ctPlaying, 5);
  EXPECT_FALSE(psc->IsPlaying());
  const std::vector<SWORD> asw = FinishMixer("Temp/free.wav");
  ASSERT_GE(asw.size(), size_t(0.35 * 44100));
  DOUBLE dEnergy = 0;
  for (size_t i = 0; i < size_t(0.25 * 44100); i++) dEnergy += DOUBLE(asw[i]) * asw[i];
  EXPECT_GT(dEnergy / (0.25 * 44100), 1e5);  // heard to its end, not cut when freed
  // Stopped, the channel lets the sound go: the next free takes it, as it would have taken it
  // from under a channel that did not count its reference.
  auto Sounds = [] {
    CDynamicContainer<CResource> cres;
    resListResourcesByDataType(CStaticSound::md_pdtDataType, cres);
    return cres.Count();
  };
  const INDEX ctSounds = Sounds();
  psc->Stop();
  EXPECT_EQ(psc->sc_pbsPlaying.Get(), nullptr);
  resFreeUnusedStock();
  EXPECT_EQ(Sounds(), ctSounds - 1);
  mdDelete(CMetaPointer(CSoundChannel::md_pdtDataType, psc));
  mdDelete(CMetaPointer(CSoundSyncList::md_pdtDataType, pssl));
}

}  // namespace
}  // namespace DrovaneEngine
