// The per-world sound list's update and suspension, and the sound aspects.
#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Serialise.h"
#include "media/MediaDeclarationUnits.h"
#include "media/SoundAspects.h"
#include "media/Sound_local.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

CSoundSyncList::CSoundSyncList() {
  ssl_cscChannels.SetAllocationStep(16);
  ssl_aslListeners.SetAllocationStep(16);
  ssl_aseEnvironments.SetAllocationStep(16);
}

CSoundSyncList::~CSoundSyncList() { hvDismissPointer(this); }

void CSoundSyncList::RemoveSoundEnvironment(CSoundEnvironment* pse) {
  if (!ssl_aseEnvironments.IsMember(pse)) {
    corLogGuardBreach();
    return;
  }
  ssl_aseEnvironments.RemoveKeepOrder(pse);
}

void CSoundSyncList::mdPostRead(CMetaPointer) {
  ssl_bMustInitialize = TRUE;
  // A channel or environment unregisters itself from the list its handle names when it goes;
  // an entry the list holds otherwise would outlive its object.
  INDEX ctDropped = 0;
  CDynamicContainer<CSoundChannel> cscKept;
  cscKept.SetAllocationStep(16);
  for (INDEX i = 0; i < ssl_cscChannels.Count(); i++) {
    CSoundChannel* psc = ssl_cscChannels[i];
    if (psc == nullptr || cscKept.IsMember(psc) || psc->sc_hsslList.Get() != this) {
      ctDropped++;
    } else {
      cscKept.Add(psc);
    }
  }
  CDynamicContainer<CSoundEnvironment> cseKept;
  cseKept.SetAllocationStep(16);
  for (INDEX i = 0; i < ssl_aseEnvironments.Count(); i++) {
    CSoundEnvironment* pse = ssl_aseEnvironments[i];
    if (pse == nullptr || cseKept.IsMember(pse) || pse->se_hsslList.Get() != this) {
      ctDropped++;
    } else {
      cseKept.Add(pse);
    }
  }
  if (ctDropped > 0) {
    conErrorF("%1: %2 sound list entries did not name their list and were dropped.\n", mdGetReadingStreamFN(),
              ctDropped);
    ssl_cscChannels = cscKept;
    ssl_aseEnvironments = cseKept;
  }
  // The listeners were the frame's when the list was written.
  ssl_aslListeners.PopAll();
}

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
      if (psc == nullptr || psc->IsPlaying()) continue;
      const Ptr<CBaseSound> pbs = psc->sc_pbsPlaying;  // held while the channel lets it go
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
    if (psc == nullptr) continue;
    if (psc->sc_psfFeeder != nullptr && psc->sc_pbsPlaying != nullptr && psc->sc_iSource >= 0 &&
        sfxIsPlaying(psc->sc_iSource) && (psc->sc_ulFlags & SCF_VOICE) && psc->sc_fVolume > 0.1f) {
      fDucking = sfx_fAttenuationByVoice;
      break;
    }
  }
  // Backwards: an update may stop a channel and so remove it.
  for (INDEX i = ssl_cscChannels.Count() - 1; i >= 0; i--) {
    if (i < ssl_cscChannels.Count() && ssl_cscChannels[i] != nullptr) ssl_cscChannels[i]->Update(fDucking);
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
  if (ss_pscChannel->sc_pbsPlaying.Get() != nullptr && (ss_pscChannel->sc_ulFlags & SCF_LOOPING) &&
      pssl != nullptr && !pssl->IsChannelInList(ss_pscChannel)) {
    pssl->AddSoundChannel(ss_pscChannel);
    // A source copied into a world whose list has run already (an entity carried over a world
    // change) is restarted by the list's next update, as a copied list's are.
    if (!ss_pscChannel->IsPlaying()) pssl->ssl_bMustInitialize = TRUE;
  }
  CAspect::Initialize();
}

void CSoundSource::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  ss_pscChannel->SetLocation(qvNew, GetVelocity());
  CAspect::OnMoved(qvOld, qvNew);
}

void CSoundSource::mdRead_t(CMetaFrame& mf) {
  mdReadObjectDefault_t(mf);
  if (ss_pscChannel == nullptr) {
    ThrowF_t("%1: a sound source has no channel.", mdGetReadingStreamFN());
  }
}

void CSoundSource::mdPostRead(CMetaPointer mp) {
  // A file can name another source's channel as this one's: the channel would be deleted twice.
  // This source then gets a channel of its own.
  if (ss_pscChannel->sc_pvOwner != nullptr && ss_pscChannel->sc_pvOwner != this) {
    conErrorF("%1: two sound sources share a channel; one of them is silenced.\n", mdGetReadingStreamFN());
    ss_pscChannel = new CSoundChannel;
  }
  ss_pscChannel->sc_pvOwner = this;
  CAspect::mdPostRead(mp);
}

CSoundEnvironment::~CSoundEnvironment() {
  CSoundSyncList* pssl = se_hsslList;
  if (pssl != nullptr && pssl->IsEnvironmentInList(this)) pssl->RemoveSoundEnvironment(this);
}

void CSoundEnvironment::Initialize() {
  CSoundSyncList* pssl = wldGetSoundSyncList();
  se_hsslList = Handle<CSoundSyncList>(pssl);
  if (pssl != nullptr && !pssl->IsEnvironmentInList(this)) pssl->AddSoundEnvironment(this);
  CAspect::Initialize();
}

void CSoundEnvironment::mdRead_t(CMetaFrame& mf) {
  mdReadObjectDefault_t(mf);
  if (se_eEnvType < SFX_ENV_UNDEFINED || se_eEnvType > SFX_MAX_ENVFX) {
    ThrowF_t("%1: sound environment preset %2 is out of range (-1 to %3).", mdGetReadingStreamFN(),
             SLONG(se_eEnvType), SLONG(SFX_MAX_ENVFX));
  }
  if (!(se_boxInfluence.x0 <= se_boxInfluence.x1 && se_boxInfluence.y0 <= se_boxInfluence.y1 &&
        se_boxInfluence.z0 <= se_boxInfluence.z1) &&
      !(se_boxInfluence.x0 > se_boxInfluence.x1 && se_boxInfluence.y0 > se_boxInfluence.y1 &&
        se_boxInfluence.z0 > se_boxInfluence.z1)) {
    // Neither a box nor the empty box (which holds nothing): a mix of the two, or not a number.
    ThrowF_t("%1: a sound environment's box is damaged.", mdGetReadingStreamFN());
  }
}

// ---- Declarations ----

void mdDeclareSoundSyncList() {
  if (CSoundSyncList::md_pdtDataType != nullptr && CSoundSyncList::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  // The list's containers name them; worlds are written with them wherever worlds are declared.
  mdDeclareSoundChannel();
  mdDeclareSoundEnvironment();
  MD_BEGIN_CLASS(SoundListener, "SoundListener", 1, "", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSoundSyncList, "CSoundSyncList", 1, "", 0);
  MD_MEMBER(ssl_tmListTime, "Time", "", "5", 0);
  MD_MEMBER(ssl_bSuspended, "BOOL", "", "6", 0);
  MD_MEMBER(ssl_bMustInitialize, "BOOL", "", "8", 0);
  MD_MEMBER(ssl_cscChannels, "CDynamicContainer<CSoundChannel>", "", "3", SMF_DONTCOPY);
  MD_MEMBER(ssl_aslListeners, "CStaticStackArray<SoundListener>", "", "4", SMF_DONTCOPY);
  MD_MEMBER(ssl_aseEnvironments, "CDynamicContainer<CSoundEnvironment>", "", "7", SMF_DONTCOPY);
  MD_HOOK(MD_POSTREAD, &CSoundSyncList::mdPostRead);
  MD_HOOK(MD_POSTCOPY, &CSoundSyncList::mdPostCopy);
  MD_END_CLASS();
}

void mdDeclareSoundSource() {
  if (CSoundSource::md_pdtDataType != nullptr && CSoundSource::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CSoundSource, "CSoundSource", 1, "CAspect", 0);
  MD_MEMBER(ss_pscChannel, "CSoundChannel*", "", "1", SMF_OWNED);
  MD_HOOK(MD_READ, &CSoundSource::mdRead_t);
  MD_HOOK(MD_POSTREAD, &CSoundSource::mdPostRead);
  MD_END_CLASS();
}

void mdDeclareSoundEnvironment() {
  if (CSoundEnvironment::md_pdtDataType != nullptr && CSoundEnvironment::md_pdtDataType->IsRegistered())
    return;
  MD_BEGIN_CLASS(CSoundEnvironment, "CSoundEnvironment", 1, "CAspect", 0);
  MD_MEMBER(se_boxInfluence, "Box3f", "", "1", 0);
  MD_MEMBER(se_eEnvType, "SfxEnvironment", "", "2", 0);
  MD_MEMBER(se_hsslList, "Handle<CSoundSyncList>", "", "3", SMF_DONTCOPY);
  MD_HOOK(MD_READ, &CSoundEnvironment::mdRead_t);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
