// The scripted input device of the tests.
#include "tests/support/ScriptedInputDevice.h"

#include "Core/Format.h"

namespace DrovaneEngine {

// Plays the part of an input device whose control values are set by code. Values sit in two arrays
// indexed by control: Stage writes the staged one, PollValues copies it over the current one, and
// GetControlValue reads the current one. A staged value is therefore invisible until the next
// poll, while Set shows at once. Resets and vibration calls are also logged as text, in call
// order, in sid_astrCalls.
CScriptedInputDevice::CScriptedInputDevice(const char* strName, const char* strDesc,
                                           std::vector<std::string> astrControls)
    : sid_strName(strName), sid_strDesc(strDesc), sid_astrControls(std::move(astrControls)) {
  sid_afValues.assign(size_t(GetControlsCount()), 0.0f);
  sid_afStaged = sid_afValues;
}

INDEX CScriptedInputDevice::IndexOf(const char* strControl) const {
  for (size_t i = 0; i < sid_astrControls.size(); i++) {
    // Own controls follow the basic ones: the second name gets INP_BASIC_CONTROLS + 1. With
    // duplicate names the first wins.
    if (sid_astrControls[i] == strControl) return INP_BASIC_CONTROLS + INDEX(i);
  }
  return -1;
}

void CScriptedInputDevice::Stage(INDEX iControl, FLOAT fValue) { sid_afStaged.at(size_t(iControl)) = fValue; }
// An unknown name gives -1, which becomes a huge size_t, so at() throws instead of dropping the
// value.
void CScriptedInputDevice::Stage(const char* strControl, FLOAT fValue) { Stage(IndexOf(strControl), fValue); }
void CScriptedInputDevice::Set(INDEX iControl, FLOAT fValue) {
  // Without the staged copy, the next poll would put the older staged value back.
  sid_afStaged.at(size_t(iControl)) = fValue;
  sid_afValues.at(size_t(iControl)) = fValue;
}

CString CScriptedInputDevice::GetControlName(INDEX iControl) {
  if (iControl < INP_BASIC_CONTROLS) return inpGetBasicControlName(InputControlIndex(iControl));
  if (iControl >= GetControlsCount()) return "";
  return sid_astrControls[size_t(iControl - INP_BASIC_CONTROLS)].c_str();
}

CString CScriptedInputDevice::GetControlText(INDEX iControl) {
  if (iControl < INP_BASIC_CONTROLS) return inpGetBasicControlText(InputControlIndex(iControl));
  if (iControl >= GetControlsCount()) return "";
  const size_t i = size_t(iControl - INP_BASIC_CONTROLS);
  // Texts may be fewer than controls; with one text for two controls, the second shows its name.
  return i < sid_astrTexts.size() ? sid_astrTexts[i].c_str() : sid_astrControls[i].c_str();
}

void CScriptedInputDevice::PollValues() {
  sid_ctPolls++;
  // Staged values are kept, so a control staged at 1 reads 1 after every poll until it is changed
  // or reset.
  sid_afValues = sid_afStaged;
}

void CScriptedInputDevice::ResetValues() {
  sid_astrCalls.push_back("ResetValues");
  sid_afValues.assign(sid_afValues.size(), 0.0f);
  // Clears the staged values too, or the next poll would undo the reset.
  sid_afStaged = sid_afValues;
}

FLOAT CScriptedInputDevice::GetControlValue(INDEX iControl) {
  // Unlike Stage and Set, which throw, a bad index here reads as 0.
  if (iControl < 0 || iControl >= GetControlsCount()) return 0.0f;
  return sid_afValues[size_t(iControl)];
}

void CScriptedInputDevice::LoadVibrationEffects(const char* strFile) {
  sid_astrCalls.push_back(std::string("LoadVibrationEffects ") + strFile);
}
void CScriptedInputDevice::BeginVibroEffectUpdating(const Time& tm) {
  sid_astrCalls.push_back(strPrintF("Begin %1", tm.GetSeconds()).c_str());
}
void CScriptedInputDevice::EndVibroEffectUpdating(const Time& tm) {
  sid_astrCalls.push_back(strPrintF("End %1", tm.GetSeconds()).c_str());
}
void CScriptedInputDevice::PlayVibroEffectOnce(IDENT idEffect, FLOAT fIntensity, const Time& tm) {
  // Logs effect, intensity and seconds in that order; only the first word tells it from a looping
  // call.
  sid_astrCalls.push_back(
      strPrintF("Once %1 %2 %3", strConvertIDToString(idEffect), fIntensity, tm.GetSeconds()).c_str());
}
void CScriptedInputDevice::PlayVibroEffectLooping(IDENT idEffect, FLOAT fIntensity, const Time& tm) {
  sid_astrCalls.push_back(
      strPrintF("Loop %1 %2 %3", strConvertIDToString(idEffect), fIntensity, tm.GetSeconds()).c_str());
}

}  // namespace DrovaneEngine
