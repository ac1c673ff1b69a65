// The per-world vibration list as worlds and the host see it, with its channels and feelers;
// the vibration code in media/ implements it.
#pragma once

#include "Core/Containers.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Math.h"
#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CInputDevice;
class CVibroSyncList;

// One effect playing at a place in the world, with a volume, a hot spot and a fall-off.
class CVibroChannel {
  MD_DECLARE_CLASS(CVibroChannel)
 public:
  CVibroChannel() = default;
  CVibroChannel(const CVibroChannel&) = default;
  CVibroChannel& operator=(const CVibroChannel&) = default;
  // Leaves its list, which would otherwise keep a dangling pointer.
  ~CVibroChannel();

  void Initialize(CVibroSyncList* pvsl) { vc_hvslList = Handle<CVibroSyncList>(pvsl); }
  // Joins the list (once) and starts the effect anew at the next update.
  void Play(IDENT idEffect, BOOL bLooping);
  void Stop();
  void SetVolume(FLOAT fVolume) { vc_fVolume = fVolume; }
  // hot spot >= 0, fall-off at least 0.01 beyond it
  void SetRange(FLOAT fHotSpot, FLOAT fFallOff);
  void SetLocation(const Vector3f& v) { vc_vPlacement = v; }

  Handle<CVibroSyncList> vc_hvslList;
  FLOAT vc_fVolume = 1.0f;
  FLOAT vc_fHotSpot = 1.0f;  // full intensity up to this distance
  FLOAT vc_fFallOff = 1.0f;  // zero intensity from this distance on
  Vector3f vc_vPlacement = {0.0f, 0.0f, 0.0f};
  IDENT vc_idEffect;
  BOOL vc_bLooping = FALSE;
  BOOL vc_bDeployed = FALSE;  // started on the devices since Play
};

// A point where an input device feels vibration; added anew every frame.
class CVibroFeeler {
  MD_DECLARE_CLASS(CVibroFeeler)
 public:
  FLOAT vf_fVolume = 1.0f;
  Vector3f vf_vPlacement = {0.0f, 0.0f, 0.0f};
  CInputDevice* vf_pDevice = nullptr;  // not saved; null is skipped
};

// The world's playing channels and the feelers of the current frame.
class CVibroSyncList {
  MD_DECLARE_ROOT_CLASS(CVibroSyncList)
 public:
  CVibroSyncList();
  CVibroSyncList(const CVibroSyncList& vsl);
  CVibroSyncList& operator=(const CVibroSyncList&) = delete;
  virtual ~CVibroSyncList();

  void AddVibroChannel(CVibroChannel* pvc) { vsl_cvcChannels.Add(pvc); }
  void RemoveVibroChannel(CVibroChannel* pvc);  // keeps the order; not listed: a guard breach
  BOOL IsChannelInList(CVibroChannel* pvc) const { return vsl_cvcChannels.IsMember(pvc); }
  void AddVibroFeeler(FLOAT fVolume, const Vector3f& v, CInputDevice* pDevice);
  void AddVibroFeeler(CVibroFeeler& vf) { vsl_avfFeelers.Push() = vf; }
  // 1 within the hot spot, falling linearly to 0 at the fall-off; the feeler's volume is not in it.
  FLOAT CalcEffectIntensity(const CVibroFeeler& vf, const CVibroChannel& vc) const;
  // Hands every channel's effect to every feeler's device, then forgets the feelers.
  virtual void UpdateList(const Time& tm);
  // Stops the feelers' devices and forgets the feelers; channels stay as they are.
  virtual void SuspendList();

  Time vsl_tmListTime{0};
  CDynamicContainer<CVibroChannel> vsl_cvcChannels;  // not owned
  CStaticStackArray<CVibroFeeler> vsl_avfFeelers;
};

}  // namespace DrovaneEngine
