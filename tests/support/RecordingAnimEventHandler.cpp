// The recording animation event handler.
#include "tests/support/RecordingAnimEventHandler.h"

#include <utility>

namespace DrovaneEngine {

// Turns the events' calls into text lines that pile up in raeh_astrCalls until Take hands them
// over, so a test can compare one step at a time.
void CRecordingAnimEventHandler::RecordExecute(INDEX iTag, ULONG ulEvent, ULONG ulPlayedAnim) {
  raeh_astrCalls.push_back("Execute " + std::to_string(iTag) + " #" + std::to_string(ulEvent) + " @" +
                           std::to_string(ulPlayedAnim));
}

void CRecordingAnimEventHandler::RecordTerminate(INDEX iTag, ULONG ulEvent) {
  raeh_astrCalls.push_back("Terminate " + std::to_string(iTag) + " #" + std::to_string(ulEvent));
}

std::vector<std::string> CRecordingAnimEventHandler::Take() {
  // Moves the texts out; clear then leaves the member ready for new calls.
  std::vector<std::string> astr = std::move(raeh_astrCalls);
  raeh_astrCalls.clear();
  return astr;
}

}  // namespace DrovaneEngine
