// The network role of a game played on one machine: the host, sending nothing anywhere. It
// keeps the tables a client would need (module names, outgoing strings, the remap list of
// static entities) for the demo it records.
#pragma once

#include "network/NetworkInterface.h"
#include "network/NetworkMessages.h"

namespace DrovaneEngine {

class CLocalInterface : public CNetworkInterface {
 public:
  Handle<CEntity> li_hAvatar;
  CStaticStackArray<CRemapListEntry> li_arleRemapList;  // static entities: id and handle
  CStaticStackArray<CString> li_astrModuleNames;     // files holding entity classes
  CStaticStackArray<CString> li_astrOutgoingStrings;  // strings referred to by index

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
  Time GetServerTime() override;
  void UpadateServerTime(Time) override {}
  void Step() override;

  // Clears the remap list and fills it with the current world's static entities.
  void FillRemapList();
};

// Lists the files that hold the loaded entity classes, as a server numbers its modules: the
// first class's file, then every class of that file removed by moving the last entry into its
// place (the moved entry examined next), and so on.
void netBuildModuleList(CStaticStackArray<CString>& astrModules);

}  // namespace DrovaneEngine
