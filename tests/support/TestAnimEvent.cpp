// The test-declared animation event class.
#include "tests/support/TestAnimEvent.h"

#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "tests/support/RecordingAnimEventHandler.h"

namespace DrovaneEngine {

// Gives tests an event whose description, result and recorded calls follow from its own members,
// and declares its class to the metadata system.
CString CTestAnimEvent::GetDescription() const {
  return strPrintF("Test event %1 (%2)", tae_iTag, tae_strSound);
}

// The result is tae_bStaysActive for every handler; one that is not a recording handler just
// leaves no record.
BOOL CTestAnimEvent::Execute(CAnimEventHandler* paeh, ULONG ulEvent, ULONG ulPlayedAnim) {
  if (auto* praeh = dynamic_cast<CRecordingAnimEventHandler*>(paeh)) praeh->RecordExecute(tae_iTag, ulEvent, ulPlayedAnim);
  return tae_bStaysActive;
}

void CTestAnimEvent::Terminate(CAnimEventHandler* paeh, ULONG ulEvent) {
  if (auto* praeh = dynamic_cast<CRecordingAnimEventHandler*>(paeh)) praeh->RecordTerminate(tae_iTag, ulEvent);
}

void taeDeclareTestAnimEvent() {
  // Makes repeated calls harmless; the pointer is tested first because it may still be null before
  // the first declaration.
  if (CTestAnimEvent::md_pdtDataType != nullptr && CTestAnimEvent::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CTestAnimEvent, "CTestAnimEvent", 1, "CAnimEvent", 0);
  MD_MEMBER(tae_iTag, "INDEX", "Tag", "1", 0);
  MD_MEMBER(tae_strSound, "CString", "Sound", "2", 0);
  MD_MEMBER(tae_bStaysActive, "BOOL", "Stays active", "3", 0);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
