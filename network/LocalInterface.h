// The network role of a game played on one machine: the host, sending nothing anywhere. It
// keeps the tables a client would need (module names, outgoing strings, the remap list of
// static entities) for the demo it records: a recorder record plays a connected client, and
// what it would send goes into the demo instead.
#pragma once

#include "network/NetworkInterface.h"
#include "network/NetworkMessages.h"
#include "network/RemoteClient.h"

namespace DrovaneEngine {

class CLocalInterface : public CNetworkInterface {
 public:
  CRemoteClient li_rcRecorder;  // state 3 or more while a demo is recorded
  Handle<CEntity> li_hAvatar;
  CStaticStackArray<CRemapListEntry> li_arleRemapList;  // static entities: id and handle
  CStaticStackArray<CString> li_astrModuleNames;        // files holding entity classes
  CStringArray li_astrOutgoingStrings;                  // strings referred to by index

  CLocalInterface();
  ~CLocalInterface() override;

  long GetModuleIndex(CString& strModule) override;
  CString GetModuleName(long iModule) override;
  long GetOutgoingStringIndex(const CString& str) override;
  CString GetOutgoingString(long iString) override;
  void Initialize() override;
  void Close() override;
  BOOL IsLocal() override { return TRUE; }
  BOOL CanRecordDemo() override { return TRUE; }
  void SetAvatar(Handle<CEntity> hen, long iClient) override;
  void AddToRelevant(Handle<CEntity> hen) override;
  void RemoveFromRelevant(Handle<CEntity> hen) override;
  void SendMessageA(CNetworkMessage& nm) override;
  void StartDemoRecording() override;
  void StopDemoRecording() override;
  Time GetServerTime() override;
  void UpadateServerTime(Time) override {}
  void Step() override;

  BOOL IsRecording() const { return li_rcRecorder.rc_iState > 2; }
  // Refills the remap list and queues it on the recorder in as many messages as it takes.
  void SendRemapList();
  // One module-index message per module name, in order.
  void SendModuleList();

  // Clears the remap list and fills it with the current world's static entities.
  void FillRemapList();
};

// Lists the files that hold the loaded entity classes, as a server numbers its modules: the
// first class's file, then every class of that file removed by moving the last entry into its
// place (the moved entry examined next), and so on.
void netBuildModuleList(CStaticStackArray<CString>& astrModules);

}  // namespace DrovaneEngine
