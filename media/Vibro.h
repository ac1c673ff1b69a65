// Vibration effects: the effect resource with its two motor curves, and the aspect that plays a
// vibration channel at an entity's place. The channels, feelers and the world's list are in
// media/VibroSyncList.h.
#pragma once

#include "Core/Resource.h"
#include "startup/Graph.h"
#include "media/VibroSyncList.h"
#include "world/entities/Aspect.h"

namespace DrovaneEngine {

// A "*.vfx" effect: strength curves of the low- and high-frequency motors and a duration. The
// devices load and play them; the engine does not evaluate the curves.
class CXboxVibroFX : public CResource {
  MD_DECLARE_CLASS(CXboxVibroFX)
 public:
  CXboxVibroFX() = default;
  CXboxVibroFX(const CXboxVibroFX&) = delete;
  CXboxVibroFX& operator=(const CXboxVibroFX&) = delete;
  ~CXboxVibroFX() override;

  CGraph* xvfx_pgMotorLow = nullptr;   // owned; may be null
  CGraph* xvfx_pgMotorHigh = nullptr;  // owned; may be null
  FLOAT xvfx_fDuration = 1.0f;         // seconds
};

class CVibroSource : public CAspect {
  MD_DECLARE_CLASS(CVibroSource)
 public:
  CVibroSource() : vs_pvcChannel(new CVibroChannel) {}
  CVibroSource(const CVibroSource&) = delete;
  CVibroSource& operator=(const CVibroSource&) = delete;
  ~CVibroSource() override;

  // Joins the current world's list at the aspect's place.
  void Initialize() override;
  void OnMoved(const QuatVect& qvOld, const QuatVect& qvNew) override;
  // Plays at the aspect's place; the invalid effect is a guard breach.
  void Play(IDENT idEffect, BOOL bLooping);
  void Stop() { vs_pvcChannel->Stop(); }
  void SetVolume(FLOAT fVolume) { vs_pvcChannel->SetVolume(fVolume); }
  void SetRange(FLOAT fHotSpot, FLOAT fFallOff) { vs_pvcChannel->SetRange(fHotSpot, fFallOff); }
  void SetLocation(const Vector3f& v) { vs_pvcChannel->SetLocation(v); }

  CVibroChannel* vs_pvcChannel;  // owned
};

}  // namespace DrovaneEngine
