// An animation event class as a game declares one: a tag and a sound name besides the base
// members, a description built from them, and an Execute that says whether it stays active
// and records itself with a recording handler.
// Part of the test-support library.
#pragma once

#include "Core/String.h"
#include "models/AnimEvent.h"

namespace DrovaneEngine {

class CTestAnimEvent : public CAnimEvent {
  MD_DECLARE_CLASS(CTestAnimEvent)
 public:
  INDEX tae_iTag = 0;
  CString tae_strSound;
  BOOL tae_bStaysActive = FALSE;
  CString GetDescription() const override;
  // Recorded when the handler is a recording one (tests/support/RecordingAnimEventHandler.h).
  BOOL Execute(CAnimEventHandler* paeh, ULONG ulEvent, ULONG ulPlayedAnim) override;
  void Terminate(CAnimEventHandler* paeh, ULONG ulEvent) override;
};

// Declares CTestAnimEvent ("CTestAnimEvent", version 1, base "CAnimEvent") once.
void taeDeclareTestAnimEvent();

}  // namespace DrovaneEngine
