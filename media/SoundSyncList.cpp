// The per-world sound list's update and suspension, and the sound aspects.
#include <cstring>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "media/SoundAspects.h"
#include "media/Sound_local.h"
#include "startup/EngineDeclarations.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

CSoundSyncList::CSoundSyncList() {
  ssl_cscChannels.SetAllocationStep(16);
  ssl_aslListeners.SetAllocationStep(16);
  ssl_aseEnvironments.SetAllocationStep(16);
}

void CSoundSyncList::RemoveSoundEnvironment(CSoundEnvironment* pse) {
  if (!ssl_aseEnvironments.IsMember(pse)) {
    corLogGuardBreach();
    return;
  }
  ssl_aseEnvironments.RemoveKeepOrder(pse);
}

void CSoundSyncList::mdPostRead(CMetaPointer) { ssl_bMustInitialize = TRUE; }

void CSoundSyncList::mdPostCopy(CMetaPointer) {
  ssl_tmListTime = Time{0};
  ssl_bSuspended = TRUE;
  ssl_bMustInitialize = TRUE;
}

void CSoundSyncList::SuspendList() {
  if (ssl_bSuspended) return;
  sfxSoundTimer(&ssl_tmListTime);
  sfxSuspend();
  ssl_bSuspended = TRUE;
}

namespace {

FLOAT BoxVolume(const Box3f& box) { return (box.x1 - box.x0) * (box.y1 - box.y0) * (box.z1 - box.z0); }

int CompareByBoxVolume(const void* p0, const void* p1) {
  const FLOAT f0 = BoxVolume((*static_cast<CSoundEnvironment* const*>(p0))->se_boxInfluence);
  const FLOAT f1 = BoxVolume((*static_cast<CSoundEnvironment* const*>(p1))->se_boxInfluence);
  return f0 < f1 ? -1 : f0 > f1 ? 1 : 0;
}

FLOAT Outside(FLOAT f, FLOAT fMin, FLOAT fMax) {
  return f < fMin ? (f - fMin) * (f - fMin) : f > fMax ? (f - fMax) * (f - fMax) : 0.0f;
}

}  // namespace

void CSoundSyncList::UpdateList(Time tmNow) {
  if (prf_bShowProfiler) prfStartProfile("UpdateSounds");
  ssl_tmListTime = tmNow;
  sfxSoundTimer(&ssl_tmListTime);

  if (ssl_bMustInitialize) {
    // Channels that played before a read or copy and do not now lose their sound; looping ones
    // start again.
    INDEX ctReinit = 0;
    const INDEX ct = ssl_cscChannels.Count();
    for (INDEX i = 0; i < ct && i < ssl_cscChannels.Count(); i++) {
      CSoundChannel* psc = ssl_cscChannels[i];
      if (psc->IsPlaying()) continue;
      CBaseSound* pbs = psc->sc_pbsPlaying;
      const ULONG ulFlags = psc->sc_ulFlags;
      psc->sc_pbsPlaying = nullptr;
      psc->sc_ulFlags = 0;
      if ((ulFlags & SCF_LOOPING) && pbs != nullptr) psc->Play(pbs, ulFlags);
      ctReinit++;
    }
    if (ctReinit > 0) conTraceF("%1 sound channels reinitialized.\n", ctReinit);
    ssl_bMustInitialize = FALSE;
  }
  ssl_bSuspended = FALSE;

  // Speech that is loud enough ducks every other channel.
  FLOAT fDucking = 1.0f;
  for (INDEX i = 0; i < ssl_cscChannels.Count(); i++) {
    const CSoundChannel* psc = ssl_cscChannels[i];
    if (psc->sc_psfFeeder != nullptr && psc->sc_pbsPlaying != nullptr && psc->sc_iSource >= 0 &&
        sfxIsPlaying(psc->sc_iSource) && (psc->sc_ulFlags & SCF_VOICE) && psc->sc_fVolume > 0.1f) {
      fDucking = sfx_fAttenuationByVoice;
      break;
    }
  }
  // Backwards: an update may stop a channel and so remove it.
  for (INDEX i = ssl_cscChannels.Count() - 1; i >= 0; i--) {
    if (i < ssl_cscChannels.Count()) ssl_cscChannels[i]->Update(fDucking);
  }
  if (prf_bShowProfiler) prfStopProfile();

  // The smallest box holding the single listener gives the preset; otherwise none is asked for.
  SfxEnvironment eEnv = SFX_ENV_UNDEFINED;
  if (ssl_aslListeners.Count() == 1 && ssl_aseEnvironments.Count() > 0) {
    srtQuickSort(&ssl_aseEnvironments[0], ssl_aseEnvironments.Count(), sizeof(CSoundEnvironment*),
                 &CompareByBoxVolume);
    const Vector3f vListener = ssl_aslListeners[0].sl_qvPlacement.v;
    for (INDEX i = 0; i < ssl_aseEnvironments.Count(); i++) {
      const CSoundEnvironment* pse = ssl_aseEnvironments[i];
      const QuatVect qv = pse->GetAbsPlacement();
      const Vector3f p = Transpose(mthQuaternionToMatrix(qv.q)) * (vListener - qv.v);
      const Box3f& box = pse->se_boxInfluence;
      const FLOAT s =
          Outside(p.x, box.x0, box.x1) + Outside(p.y, box.y0, box.y1) + Outside(p.z, box.z0, box.z1);
      if (s <= 0.0f) {
        eEnv = pse->se_eEnvType;
        break;
      }
    }
  }
  sfxAddEnvironmentFX(eEnv, 1.0f);
  sfxApplyChanges();
  ssl_aslListeners.PopAll();
}

// ---- Aspects ----

void CSoundSource::Play(CBaseSound* pbs, ULONG ulFlags) {
  if (pbs == nullptr) {
    corLogGuardBreach();
    return;
  }
  ss_pscChannel->SetLocation(as_qvAbsPlacement, GetVelocity());
  ss_pscChannel->Play(pbs, ulFlags);
  pbs->bs_ctPlayed++;
}

void CSoundSource::Initialize() {
  CSoundSyncList* pssl = wldGetSoundSyncList();
  ss_pscChannel->Initialize(pssl);
  ss_pscChannel->SetLocation(as_qvAbsPlacement, GetVelocity());
  if (ss_pscChannel->sc_pbsPlaying != nullptr && (ss_pscChannel->sc_ulFlags & SCF_LOOPING) &&
      pssl != nullptr && !pssl->IsChannelInList(ss_pscChannel)) {
    pssl->AddSoundChannel(ss_pscChannel);
  }
  CAspect::Initialize();
}

void CSoundSource::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  ss_pscChannel->SetLocation(qvNew, GetVelocity());
  CAspect::OnMoved(qvOld, qvNew);
}

CSoundEnvironment::~CSoundEnvironment() {
  if (se_psslList != nullptr && se_psslList->IsEnvironmentInList(this))
    se_psslList->RemoveSoundEnvironment(this);
}

void CSoundEnvironment::Initialize() {
  se_psslList = wldGetSoundSyncList();
  if (se_psslList != nullptr && !se_psslList->IsEnvironmentInList(this))
    se_psslList->AddSoundEnvironment(this);
  CAspect::Initialize();
}

// ---- Declarations ----

void mdDeclareSoundSyncList() {
  if (CSoundSyncList::md_pdtDataType != nullptr && CSoundSyncList::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CSoundSyncList, "CSoundSyncList", 1, "", 0);
  MD_MEMBER(ssl_bSuspended, "BOOL", "", "6", 0);
  MD_MEMBER(ssl_bMustInitialize, "BOOL", "", "8", 0);
  MD_HOOK(MD_POSTREAD, &CSoundSyncList::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CSoundSyncList::mdPostCopy);
  MD_END_CLASS();
}

void mdDeclareSoundSource() {
  if (CSoundSource::md_pdtDataType != nullptr && CSoundSource::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CSoundSource, "CSoundSource", 1, "CAspect", 0);
  MD_END_CLASS();
}

void mdDeclareSoundEnvironment() {
  if (CSoundEnvironment::md_pdtDataType != nullptr && CSoundEnvironment::md_pdtDataType->IsRegistered())
    return;
  MD_BEGIN_CLASS(CSoundEnvironment, "CSoundEnvironment", 1, "CAspect", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
