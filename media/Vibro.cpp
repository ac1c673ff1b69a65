// Vibration: the effect resource, channels, the vibration aspect, the per-world list's update
// and suspension, the "VibroFX" service and the declarations.
#include "media/Vibro.h"

#include <cmath>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/Service.h"
#include "media/Input.h"
#include "media/MediaDeclarationUnits.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

namespace {

// Deletes through the dynamic data type (a derived graph), or with delete when it has none.
template <class T>
void DeleteThroughType(T*& p) {
  // The caller's pointer is cleared before the object is destroyed, so it does not name a dying
  // object while the destructor runs. A null pointer is left alone, which lets the owners pass
  // optional members.
  if (p == nullptr) return;
  T* pDead = p;
  p = nullptr;
  // The type is asked of the object, not taken from T, so that a derived graph is destroyed as
  // what it really is.
  CDataType* pdt = pDead->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, static_cast<void*>(pDead)));
  } else {
    delete pDead;
  }
}

}  // namespace

CXboxVibroFX::~CXboxVibroFX() {
  DeleteThroughType(xvfx_pgMotorLow);
  DeleteThroughType(xvfx_pgMotorHigh);
}

// ---- Channels ----

CVibroChannel::~CVibroChannel() {
  // The handle yields null once the list has been destroyed, so a channel may outlive its list.
  // Membership is tested because a channel joins only at Play and may have left through Stop.
  CVibroSyncList* pvsl = vc_hvslList.Get();
  if (pvsl != nullptr && pvsl->IsChannelInList(this)) pvsl->vsl_cvcChannels.RemoveKeepOrder(this);
}

// Only records the request; the devices hear of it in CVibroSyncList::UpdateList. Playing again on
// a listed channel replaces its effect in place.
void CVibroChannel::Play(IDENT idEffect, BOOL bLooping) {
  CVibroSyncList* pvsl = vc_hvslList.Get();
  if (pvsl == nullptr) {
    corLogGuardBreach();  // not initialised, or its list is gone
    return;
  }
  // AddVibroChannel does not look for duplicates itself. A channel listed twice would be handed to
  // each device twice per update.
  if (!pvsl->IsChannelInList(this)) pvsl->AddVibroChannel(this);
  vc_idEffect = idEffect;
  vc_bLooping = bLooping;
  // Clearing the mark lets a once-effect start again, even when the same effect has already been
  // played on this channel.
  vc_bDeployed = FALSE;
}

// Quiet when the channel is not listed, so it may be called before Play or twice. No device is
// told here: later updates simply no longer pass the effect on.
void CVibroChannel::Stop() {
  CVibroSyncList* pvsl = vc_hvslList.Get();
  if (pvsl != nullptr && pvsl->IsChannelInList(this)) pvsl->RemoveVibroChannel(this);
}

void CVibroChannel::SetRange(FLOAT fHotSpot, FLOAT fFallOff) {
  // A negative or NaN hot spot becomes 0. The gap of 0.01 keeps the divisor in CalcEffectIntensity
  // above zero for ordinary ranges: SetRange(5, 3) stores 5 and 5.01.
  vc_fHotSpot = fHotSpot > 0.0f ? fHotSpot : 0.0f;
  const FLOAT fMinFallOff = vc_fHotSpot + 0.01f;
  vc_fFallOff = fFallOff > fMinFallOff ? fFallOff : fMinFallOff;
}

// ---- The aspect ----

CVibroSource::~CVibroSource() {
  // Destroying the channel also takes it off the world's list, so a source may be destroyed while
  // its effect is still playing.
  CVibroChannel* pvc = vs_pvcChannel;
  vs_pvcChannel = nullptr;
  if (pvc != nullptr) {
    CDataType* pdt = CVibroChannel::md_pdtDataType;
    if (pdt != nullptr) {
      mdDelete(CMetaPointer(pdt, static_cast<void*>(pvc)));
    } else {
      delete pvc;
    }
  }
}

// Binds the channel to the list without adding it; Play does that. Before this call the channel's
// handle is empty and Play ends in a guard breach.
void CVibroSource::Initialize() {
  vs_pvcChannel->Initialize(wldGetVibroSyncList());
  vs_pvcChannel->SetLocation(as_qvAbsPlacement.v);
  CAspect::Initialize();
}

void CVibroSource::OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) {
  // The channel holds its own copy of the place, and intensities are computed from that copy, so
  // each move has to be passed on.
  vs_pvcChannel->SetLocation(qvNew.v);
  CAspect::OnMoved(qvOld, qvNew);
}

void CVibroSource::Play(IDENT idEffect, BOOL bLooping) {
  // An invalid effect is refused before the channel is touched, so whatever it was playing goes
  // on.
  if (idEffect == _st_idInvalid) {
    corLogGuardBreach();
    return;
  }
  // SetLocation may have put the channel elsewhere since the last move; playing brings it back to
  // the aspect.
  vs_pvcChannel->SetLocation(as_qvAbsPlacement.v);
  vs_pvcChannel->Play(idEffect, bLooping);
}

// ---- The list ----

CVibroSyncList::CVibroSyncList() {
  vsl_cvcChannels.SetAllocationStep(16);
  vsl_avfFeelers.SetAllocationStep(16);
}

CVibroSyncList::CVibroSyncList(const CVibroSyncList& vsl)
    : vsl_tmListTime(vsl.vsl_tmListTime),
      vsl_cvcChannels(vsl.vsl_cvcChannels),
      vsl_avfFeelers(vsl.vsl_avfFeelers) {}

CVibroSyncList::~CVibroSyncList() {
  vsl_cvcChannels.Clear();
  vsl_avfFeelers.Clear();
  hvDismissPointer(this);  // channels that still name the list find it gone
}

void CVibroSyncList::RemoveVibroChannel(CVibroChannel* pvc) {
  // Stricter than CVibroChannel::Stop, which tests membership first and so does not reach this
  // breach.
  if (!vsl_cvcChannels.IsMember(pvc)) {
    corLogGuardBreach();
    return;
  }
  vsl_cvcChannels.RemoveKeepOrder(pvc);
}

// The device is not owned and must stay alive until the next UpdateList or SuspendList, which use
// the feeler and then drop it.
void CVibroSyncList::AddVibroFeeler(FLOAT fVolume, const Vector3f& v, CInputDevice* pDevice) {
  CVibroFeeler& vf = vsl_avfFeelers.Push();
  vf.vf_fVolume = fVolume;
  vf.vf_vPlacement = v;
  vf.vf_pDevice = pDevice;
}

FLOAT CVibroSyncList::CalcEffectIntensity(const CVibroFeeler& vf, const CVibroChannel& vc) const {
  const FLOAT dx = vf.vf_vPlacement.x - vc.vc_vPlacement.x;
  const FLOAT dy = vf.vf_vPlacement.y - vc.vc_vPlacement.y;
  const FLOAT dz = vf.vf_vPlacement.z - vc.vc_vPlacement.z;
  const FLOAT fDistance = sqrtf(dx * dx + dy * dy + dz * dz);
  if (fDistance <= vc.vc_fHotSpot) return 1.0f;
  // With hot spot 1 and fall-off 5, distance 2 gives t = 0.25 and intensity 0.75. With the default
  // range, 1 and 1, distance 2 divides by zero; the infinite t is clamped to 1 and the intensity
  // is 0, a hard edge at the hot spot.
  FLOAT t = (fDistance - vc.vc_fHotSpot) / (vc.vc_fFallOff - vc.vc_fHotSpot);
  // A range read from a file may be empty or reversed: the clamp keeps the result in [0, 1].
  if (!(t > 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return 1.0f - t;
}

void CVibroSyncList::UpdateList(const Time& tm) {
  vsl_tmListTime = tm;
  // A once-effect starts on every feeler of the frame after its Play (every player of a split
  // screen feels it), so the channels are marked deployed only after all feelers had them.
  for (INDEX iFeeler = 0; iFeeler < vsl_avfFeelers.Count(); iFeeler++) {
    const CVibroFeeler& vf = vsl_avfFeelers[iFeeler];
    CInputDevice* pind = vf.vf_pDevice;
    if (pind == nullptr) continue;
    // All effects of this update for one device are handed over between its begin and end calls.
    pind->BeginVibroEffectUpdating(vsl_tmListTime);
    for (INDEX iChannel = 0; iChannel < vsl_cvcChannels.Count(); iChannel++) {
      const CVibroChannel& vc = *vsl_cvcChannels[iChannel];
      // A channel out of range is still handed over, with intensity 0. A distance intensity of
      // 0.75 and a volume of 0.5 give 0.375; the product is not clamped, so a volume above 1 can
      // exceed 1.
      const FLOAT fIntensity = CalcEffectIntensity(vf, vc) * vc.vc_fVolume;
      if (vc.vc_bLooping) {
        // Looping effects are passed on at each update with a fresh intensity, so they follow
        // moves of channel and feeler. A once-effect gets only the intensity of its start.
        pind->PlayVibroEffectLooping(vc.vc_idEffect, fIntensity, vsl_tmListTime);
      } else if (!vc.vc_bDeployed) {
        pind->PlayVibroEffectOnce(vc.vc_idEffect, fIntensity, vsl_tmListTime);
      }
    }
    pind->EndVibroEffectUpdating(vsl_tmListTime);
  }
  // Deployed once some device had the effect; with no feeler a once-effect waits.
  for (INDEX iFeeler = 0; iFeeler < vsl_avfFeelers.Count(); iFeeler++) {
    // One feeler with a device is enough, since the loop above gave the whole channel list to each
    // such device; hence the break below.
    if (vsl_avfFeelers[iFeeler].vf_pDevice == nullptr) continue;
    for (INDEX iChannel = 0; iChannel < vsl_cvcChannels.Count(); iChannel++) {
      vsl_cvcChannels[iChannel]->vc_bDeployed = TRUE;
    }
    break;
  }
  // Feelers count for one update only; the caller adds them again before the next.
  vsl_avfFeelers.PopAll();
}

// Reaches only the devices whose feelers were added since the list was last emptied, so it has no
// device to stop directly after UpdateList.
void CVibroSyncList::SuspendList() {
  for (INDEX i = 0; i < vsl_avfFeelers.Count(); i++) {
    if (vsl_avfFeelers[i].vf_pDevice != nullptr) vsl_avfFeelers[i].vf_pDevice->StopVibration();
  }
  vsl_avfFeelers.PopAll();
}

// ---- The service ----

namespace {

void StartVibroFXService() {
  rscRegisterBrowseInfo("CXboxVibroFX", "Xbox vibration FX", "*.vfx", "CXboxVibroFX", "CXboxVibroFX");
}
void StopVibroFXService() {
  // Repeats the arguments of the start function; change the two together.
  rscUnregisterBrowseInfo("CXboxVibroFX", "Xbox vibration FX", "*.vfx", "CXboxVibroFX", "CXboxVibroFX");
}

}  // namespace

CService _svc_VibroFX("VibroFX", "Application", 11, &StartVibroFXService, &StopVibroFXService, SST_AUTOMATIC,
                      100);

// ---- Declarations ----

void mdDeclareXboxVibroFX() {
  if (CXboxVibroFX::md_pdtDataType == nullptr || !CXboxVibroFX::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CXboxVibroFX, "CXboxVibroFX", 1, "CResource", 0);
    MD_MEMBER(xvfx_pgMotorLow, "CGraph*", "Low Freq Motor", "4", 0x2005);
    MD_MEMBER(xvfx_pgMotorHigh, "CGraph*", "High Freq Motor", "5", 0x2005);
    MD_MEMBER(xvfx_fDuration, "FLOAT", "Duration [s]", "6", 0);
    MD_EXTRA_IDENTIFIER("Xbox vibration effect");
    MD_END_CLASS();
  }
  // Tested apart from the class, so the service is declared even when the class already was.
  if (mdFindDataByName("_svc_VibroFX") == nullptr) MD_SERVICE(_svc_VibroFX);
}

void mdDeclareVibroChannel() {
  if (CVibroChannel::md_pdtDataType != nullptr && CVibroChannel::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CVibroChannel, "CVibroChannel", 1, "", 0);
  MD_MEMBER(vc_hvslList, "Handle<CVibroSyncList>", "", "1", 0x800);
  MD_MEMBER(vc_fVolume, "FLOAT", "", "2", 0);
  MD_MEMBER(vc_fHotSpot, "FLOAT", "", "3", 0);
  MD_MEMBER(vc_fFallOff, "FLOAT", "", "4", 0);
  MD_MEMBER(vc_vPlacement, "Vector3f", "", "5", 0);
  MD_MEMBER(vc_idEffect, "IDENT", "", "7", 0);
  MD_MEMBER(vc_bLooping, "BOOL", "", "8", 0);
  MD_MEMBER(vc_bDeployed, "BOOL", "", "9", 0);
  MD_END_CLASS();
}

void mdDeclareVibroFeeler() {
  if (CVibroFeeler::md_pdtDataType != nullptr && CVibroFeeler::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CVibroFeeler, "CVibroFeeler", 1, "", 0);
  MD_MEMBER(vf_fVolume, "FLOAT", "", "1", 0);
  MD_MEMBER(vf_vPlacement, "Vector3f", "", "2", 0);
  MD_END_CLASS();
}

void mdDeclareVibroSource() {
  if (CVibroSource::md_pdtDataType != nullptr && CVibroSource::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CVibroSource, "CVibroSource", 1, "CAspect", 0);
  // Marked as owned, in step with the destructor, which deletes the channel.
  MD_MEMBER(vs_pvcChannel, "CVibroChannel*", "", "1", SMF_OWNED);
  MD_END_CLASS();
}

void mdDeclareVibroSyncList() {
  if (CVibroSyncList::md_pdtDataType != nullptr && CVibroSyncList::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CVibroSyncList, "CVibroSyncList", 1, "", 0);
  MD_MEMBER(vsl_tmListTime, "Time", "", "1", 0);
  MD_MEMBER(vsl_cvcChannels, "CDynamicContainer<CVibroChannel>", "", "3", 0);
  MD_MEMBER(vsl_avfFeelers, "CStaticStackArray<CVibroFeeler>", "", "4", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
