// A fake force-feedback wrapper registered in-process under the wrapper's module name: scripted
// results for its entries and a record of the calls it got. Part of the test-support library.
#pragma once

#include <string>
#include <vector>

namespace DrovaneEngine {

struct CFakeIFeel {
  bool fi_bCreates = true;        // Imm_CreateDevice finds a mouse
  bool fi_bHasName = true;        // Imm_GetProductName answers
  bool fi_bUnterminated = false;  // it fills the whole buffer without a terminator
  std::string fi_strProduct = "IFeel Mouse";
  std::vector<int> fi_aiLoadResults;        // results of the Imm_LoadFile calls in turn; 1 after
  std::vector<std::string> fi_astrMissing;  // entries the module does not export
  std::vector<std::string> fi_astrCalls;    // "Imm_LoadFile <path>", "Imm_ChangeGain 1" ...
};

// The fake's state; Install registers the module (fresh state), Uninstall removes it.
CFakeIFeel& FakeIFeel();
void InstallFakeIFeel();
void UninstallFakeIFeel();

}  // namespace DrovaneEngine
