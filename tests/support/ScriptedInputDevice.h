// A scripted input device for tests: named controls after the basic ones, values staged for the
// next poll, and a record of the exclusive-mode, reset and vibration calls it got.
#pragma once

#include <string>
#include <vector>

#include "media/Input.h"

namespace DrovaneEngine {

class CScriptedInputDevice : public CInputDevice {
 public:
  // Controls 0 to 11 are the basic ones; astrControls follow from index 12.
  CScriptedInputDevice(const char* strName, const char* strDesc, std::vector<std::string> astrControls);

  // The value a control takes at the next poll (and keeps until staged again).
  void Stage(INDEX iControl, FLOAT fValue);
  void Stage(const char* strControl, FLOAT fValue);
  // The value at once, without a poll.
  void Set(INDEX iControl, FLOAT fValue);
  INDEX IndexOf(const char* strControl) const;  // -1 when none

  CString GetDeviceName() override { return sid_strName.c_str(); }
  CString GetDeviceDesc() override { return sid_strDesc.c_str(); }
  INDEX GetControlsCount() override { return INP_BASIC_CONTROLS + INDEX(sid_astrControls.size()); }
  CString GetControlName(INDEX iControl) override;
  CString GetControlText(INDEX iControl) override;
  BOOL IsDeviceConnected() override { return sid_bConnected; }
  void StartExclusiveMode() override { sid_astrCalls.push_back("StartExclusiveMode"); }
  void StopExclusiveMode() override { sid_astrCalls.push_back("StopExclusiveMode"); }
  void PollValues() override;
  void ResetValues() override;
  FLOAT GetControlValue(INDEX iControl) override;
  void LoadVibrationEffects(const char* strFile) override;
  void BeginVibroEffectUpdating(const Time& tm) override;
  void EndVibroEffectUpdating(const Time& tm) override;
  void PlayVibroEffectOnce(IDENT idEffect, FLOAT fIntensity, const Time& tm) override;
  void PlayVibroEffectLooping(IDENT idEffect, FLOAT fIntensity, const Time& tm) override;
  void StopVibration() override { sid_astrCalls.push_back("StopVibration"); }

  std::string sid_strName;
  std::string sid_strDesc;
  std::vector<std::string> sid_astrControls;
  std::vector<std::string> sid_astrTexts;  // texts by own control; the name when missing
  std::vector<FLOAT> sid_afValues;
  std::vector<FLOAT> sid_afStaged;
  BOOL sid_bConnected = TRUE;
  INDEX sid_ctPolls = 0;
  std::vector<std::string> sid_astrCalls;  // "Once <effect> <intensity> <seconds>" and the like
};

}  // namespace DrovaneEngine
