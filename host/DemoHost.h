// The host's demos: recording the game it plays, serves or joins into a demo file, playing a
// demo back headless, and a trace of the networked state at every demo block on both sides.
#pragma once

#include <string>

namespace drovane_host {

struct CDemoOptions {
  std::string do_strRecord;  // --record-demo FILE
  std::string do_strPlay;    // --demo FILE
  std::string do_strTrace;   // --net-trace FILE
  double do_dRecordAfter = 0.0;  // --record-after SECONDS: of the world's running time
  double do_dStepSeconds = 0.05;
};

// Takes the option at argv[i] when it is one of the demo options (moving i past its value);
// false when it is not. A missing value leaves its message in strError.
bool dhParseOption(int argc, const char* const* argv, int& i, CDemoOptions& dop, std::string& strError);
// The options' consistency with the session they go with ("" when fine): recording and the
// trace need a game, a served or a joined session or (the trace) a demo played back.
std::string dhCheckOptions(const CDemoOptions& dop, bool bSession);
// The options the session loops follow.
void dhSetOptions(const CDemoOptions& dop);
// The network step of a session's frame: a recording asked for starts just before the first
// frame whose world runs; after the step the trace gets the frame's demo block, if any.
void dhNetStep();
// Ends the session's trace (recording ends with its role); false when the trace could not be
// written (the reason printed).
bool dhEndSession();
// Plays the demo headless: 0 at its end, 1 when it cannot be read or played to its end.
int dhPlayDemo(const CDemoOptions& dop);
extern const char* const dh_strUsage;

}  // namespace drovane_host
