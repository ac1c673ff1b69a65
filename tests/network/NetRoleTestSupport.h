// Shared helpers of the network-role tests: a role of any kind that counts its steps and
// closes, and a project instance that records the messages the engine sends it.
#pragma once

#include <string>
#include <vector>

#include "network/NetworkInterface.h"
#include "tests/support/QuietProjectInstance.h"

namespace nettest {

using namespace DrovaneEngine;

// The values index the name table in RoleName, so a kind added here needs its name at the same
// position there: RK_DEMO is 4 and gives "demo playback". The index is not range-checked.
enum ERoleKind { RK_SERVER, RK_CLIENT, RK_ENUMERATOR, RK_LOCAL, RK_DEMO };

inline const char* RoleName(ERoleKind e) {
  static const char* astr[] = {"server", "client", "enumerator", "local", "demo playback"};
  return astr[e];
}

class CTestRole : public CNetworkInterface {
 public:
  explicit CTestRole(ERoleKind e = RK_SERVER) : tr_eKind(e) {}
  // An enumerator gets the state -1, which is also what Close leaves in a role of any kind; the
  // others get 5.
  void Initialize() override { ni_iState = tr_eKind == RK_ENUMERATOR ? -1 : 5; }
  void Close() override {
    tr_ctCloses++;
    ni_iState = -1;
  }
  BOOL IsServer() override { return tr_eKind == RK_SERVER; }
  BOOL IsClient() override { return tr_eKind == RK_CLIENT; }
  BOOL IsEnumerator() override { return tr_eKind == RK_ENUMERATOR; }
  BOOL IsLocal() override { return tr_eKind == RK_LOCAL; }
  BOOL IsDemoPlayback() override { return tr_eKind == RK_DEMO; }
  Time GetServerTime() override { return tr_tmServer; }
  // The name is spelled as the base class declares it; with another spelling, override would not
  // compile.
  void UpadateServerTime(Time tm) override { tr_tmServer = tm; }
  void Step() override { tr_ctSteps++; }
  using CNetworkInterface::DeleteEntityTemplates;

  ERoleKind tr_eKind;
  INDEX tr_ctSteps = 0;
  INDEX tr_ctCloses = 0;
  Time tr_tmServer{0};
};

class CRecordingProjectInstance : public CQuietProjectInstance {
 public:
  // The text is copied into a std::string, so a test can compare it after the message is gone. The
  // variant list is ignored.
  void HandleMessage(const CString& strMessage, const CVariantList*) override {
    rp_astrMessages.push_back(strMessage.c_str());
  }
  std::vector<std::string> rp_astrMessages;
};

}  // namespace nettest
