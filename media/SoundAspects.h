// The entity aspects that place sounds in a world: a sound source that plays a channel at the
// aspect's placement, and an environment box in which a preset applies.
#pragma once

#include "media/SoundChannel.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

class CSoundSource : public CAspect {
  MD_DECLARE_CLASS(CSoundSource)
 public:
  CSoundSource() : ss_pscChannel(new CSoundChannel) { ss_pscChannel->sc_pvOwner = this; }
  CSoundSource(const CSoundSource&) = delete;
  CSoundSource& operator=(const CSoundSource&) = delete;
  ~CSoundSource() override { delete ss_pscChannel; }

  // Plays at the aspect's placement; a null sound is a guard breach.
  void Play(CBaseSound* pbs, ULONG ulFlags);
  void Stop() { ss_pscChannel->Stop(); }
  void Pause() { ss_pscChannel->Pause(); }
  void Resume() { ss_pscChannel->Resume(); }
  BOOL IsPlaying() const { return ss_pscChannel->IsPlaying(); }
  BOOL IsPaused() const { return ss_pscChannel->IsPaused(); }
  FLOAT GetPlayingLength() const { return ss_pscChannel->GetPlayingLength(); }
  void SetPitch(FLOAT fPitch, FLOAT fRandom) { ss_pscChannel->SetPitch(fPitch, fRandom); }
  void SetVolume(FLOAT f) { ss_pscChannel->SetVolume(f); }
  FLOAT GetVolume() const { return ss_pscChannel->GetVolume(); }
  // Range without cones.
  void SetRange(FLOAT fHotSpot, FLOAT fFallOff) {
    ss_pscChannel->SetRange(fHotSpot, fFallOff, 1.0f, 360, 360);
  }
  void SetCones(FLOAT fHotSpot, FLOAT fFallOff, FLOAT fConeVolume, SLONG slInner, SLONG slOuter) {
    ss_pscChannel->SetRange(fHotSpot, fFallOff, fConeVolume, slInner, slOuter);
  }
  void Clean() { ss_pscChannel->Clean(); }
  // Joins the current world's list; a looping sound read back rejoins it to be restarted.
  void Initialize() override;
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override;
  // A source read from a file must hold a channel of its own.
  void mdRead_t(CMetaFrame& mf);
  void mdPostRead(CMetaPointer mp) override;

  CSoundChannel* ss_pscChannel;  // owned; never null
};

class CSoundEnvironment : public CAspect {
  MD_DECLARE_CLASS(CSoundEnvironment)
 public:
  CSoundEnvironment() = default;
  CSoundEnvironment(const CSoundEnvironment&) = delete;
  CSoundEnvironment& operator=(const CSoundEnvironment&) = delete;
  ~CSoundEnvironment() override;
  void SetType(SfxEnvironment eType, const Box3f& box) {
    se_eEnvType = eType;
    se_boxInfluence = box;
  }
  // Registers in the current world's list.
  void Initialize() override;
  // Refuses a preset that is no environment.
  void mdRead_t(CMetaFrame& mf);

  Box3f se_boxInfluence = Box3f::Empty();  // in the aspect's own frame
  SfxEnvironment se_eEnvType = SFX_ENV_UNDEFINED;
  Handle<CSoundSyncList> se_hsslList;  // the list it is registered in
};

}  // namespace DrovaneEngine
