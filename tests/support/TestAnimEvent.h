// An animation event class as a game declares one: a tag and a sound name besides the base
// members, a description built from them, and an Execute that says whether it stays active.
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
  BOOL Execute(CAnimEventHandler*, ULONG, ULONG) override { return tae_bStaysActive; }
};

// Declares CTestAnimEvent ("CTestAnimEvent", version 1, base "CAnimEvent") once.
void taeDeclareTestAnimEvent();

}  // namespace DrovaneEngine
