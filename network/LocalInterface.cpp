// The local game's network role.
#include "network/LocalInterface.h"

#include <algorithm>

#include "Core/Console.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "network/Neighbours.h"
#include "network/NetworkSettings.h"
#include "network/Replication.h"
#include "world/entities/Entity.h"
#include "world/simulation/Simulation.h"
#include "world/entities/World.h"

namespace DrovaneEngine {

// The order gives the module numbers, so the way entries are removed matters. Classes from files
// A, B, A, C give A, C, B: removing the first A moves C to the front, ahead of B.
void netBuildModuleList(CStaticStackArray<CString>& astrModules) {
  CDynamicContainer<CResource> cres;
  CDataType* pdtClass = mdFindByName("CEntityClass");
  if (pdtClass != nullptr) resListResourcesByDataType(pdtClass, cres);
  CStaticStackArray<CResource*> apres;
  for (INDEX i = 0; i < cres.Count(); i++) apres.Push() = cres[i];
  while (apres.Count() > 0) {
    CResourceFile* prf = apres[0]->GetResourceFile();
    // The name is taken before the inner loop, which overwrites entry 0 at once.
    astrModules.Push() = apres[0]->GetFileName();
    INDEX i = 0;
    while (i < apres.Count()) {
      if (apres[i]->GetResourceFile() == prf) {
        apres[i] = apres[apres.Count() - 1];
        apres.Pop();
      } else {
        i++;
      }
    }
  }
}

CLocalInterface::CLocalInterface() {
  li_arleRemapList.SetAllocationStep(16);
  li_astrModuleNames.SetAllocationStep(16);
  li_astrOutgoingStrings.SetAllocationStep(16);
}

CLocalInterface::~CLocalInterface() { li_rcRecorder.Reset(); }

long CLocalInterface::GetModuleIndex(CString& strModule) {
  for (INDEX i = 0; i < li_astrModuleNames.Count(); i++) {
    if (strCompareS(li_astrModuleNames[i].c_str(), strModule.c_str()) == 0) return i;
  }
  return -1;
}

CString CLocalInterface::GetModuleName(long iModule) {
  if (iModule < 0 || iModule >= li_astrModuleNames.Count()) {
    corLogGuardBreach();
    return CString("");
  }
  return li_astrModuleNames[INDEX(iModule)];
}

// Strings are only ever appended here, so an index once given out keeps its meaning.
long CLocalInterface::GetOutgoingStringIndex(const CString& str) {
  INDEX iString = -1;
  for (INDEX i = 0; i < li_astrOutgoingStrings.Count() && iString < 0; i++) {
    if (strCompareS(li_astrOutgoingStrings[i].c_str(), str.c_str()) == 0) iString = i;
  }
  if (iString < 0) {
    li_astrOutgoingStrings.Push() = str;
    iString = li_astrOutgoingStrings.Count() - 1;
  }
  // The recorder gets the text with the first use of its index and just the index afterwards. The
  // mark is kept by the recorder, not the table, so a string known from before the recording is
  // still written when it is next used.
  if (IsRecording() && !li_rcRecorder.IsStringSent(iString)) {
    CNMStringIndex nm;
    nm.SetData(iString, str);
    li_rcRecorder.rc_mcChannel.QueueMessage(&nm);
    li_rcRecorder.MarkStringSent(iString);
  }
  return iString;
}

CString CLocalInterface::GetOutgoingString(long iString) {
  if (iString < 0 || iString >= li_astrOutgoingStrings.Count()) return CString("");
  return li_astrOutgoingStrings[INDEX(iString)];
}

void CLocalInterface::Initialize() {
  // netBuildModuleList appends, so without this a second Initialize would list the modules twice.
  li_astrModuleNames.Clear();
  netBuildModuleList(li_astrModuleNames);
  ni_iState = 5;
}

void CLocalInterface::Close() {
  demStopDemoRecording();
  DeleteEntityTemplates();
  ni_iState = -1;
}

void CLocalInterface::SetAvatar(Handle<CEntity> hen, long) { li_hAvatar = hen; }

Time CLocalInterface::GetServerTime() { return simNow(); }

void CLocalInterface::AddToRelevant(Handle<CEntity> hen) {
  if (!IsRecording()) return;
  // The global points at this role's string table only for the duration of the recorder's call,
  // and is cleared again before returning. The other calls that relate or send entities do the
  // same.
  net_psaStringArray = &li_astrOutgoingStrings;
  li_rcRecorder.AddToRelevant(hen);
  net_psaStringArray = nullptr;
}

void CLocalInterface::RemoveFromRelevant(Handle<CEntity> hen) {
  if (IsRecording()) li_rcRecorder.RemoveFromRelevant(hen);
}

// The channel queues a clone, so the message stays the caller's. Without a recording it is
// dropped.
void CLocalInterface::SendMessageA(CNetworkMessage& nm) {
  if (IsRecording()) li_rcRecorder.rc_mcChannel.QueueMessage(&nm);
}

void CLocalInterface::SendRemapList() {
  FillRemapList();
  INDEX iNext = 0;
  while (iNext < li_arleRemapList.Count()) {
    CNMRemapList nm;
    // SetData returns how many entries it took, and the next message starts behind them: if one
    // held 100, 250 entries would go as 100, 100 and 50. A result of 0 would repeat for ever,
    // hence the break.
    const SLONG ctTaken = nm.SetData(li_arleRemapList.Count() - iNext, &li_arleRemapList[iNext]);
    if (ctTaken <= 0) break;
    li_rcRecorder.rc_mcChannel.QueueMessage(&nm);
    iNext += ctTaken;
  }
}

void CLocalInterface::SendModuleList() {
  for (INDEX i = 0; i < li_astrModuleNames.Count(); i++) {
    CNMModuleIndex nm;
    nm.SetData(i, li_astrModuleNames[i]);
    li_rcRecorder.rc_mcChannel.QueueMessage(&nm);
  }
}

// StartRecording comes first, because IsRecording depends on the state it sets. Kind 2 makes the
// channel write its messages to the demo instead of transmitting them. The connect response, remap
// list and module names are queued before the relevant set is built, as the entities refer to
// them.
void CLocalInterface::StartDemoRecording() {
  li_rcRecorder.StartRecording();
  demSetRecorderKind(2);
  li_rcRecorder.SetAvatar(li_hAvatar);
  CNMConnectResponse nm;
  nm.AcquireData();
  nm.SetData(TRUE, simGetWorldName(), CString("DemoRec"), 16);
  li_rcRecorder.rc_mcChannel.QueueMessage(&nm);
  SendRemapList();
  SendModuleList();
  li_rcRecorder.UpdateRelevancePosition();
  net_psaStringArray = &li_astrOutgoingStrings;
  li_rcRecorder.BuildRelevantSet();
  net_psaStringArray = nullptr;
  // A negative setting would turn into a huge ULONG. At 0 the channel still allows packets of 500
  // bytes whenever its link is free.
  li_rcRecorder.rc_mcChannel.SetMaxBPS(ULONG(std::max<INDEX>(dem_iMaxDemoBPS, 0)));
  net_psaStringArray = &li_astrOutgoingStrings;
  li_rcRecorder.Send();
  net_psaStringArray = nullptr;
}

void CLocalInterface::StopDemoRecording() { li_rcRecorder.StopRecording(); }

void CLocalInterface::Step() {
  // Both are needed: a recorder that is on and a demo being recorded. Until then, queued messages
  // stay in the channel.
  if (!IsRecording() || !demIsRecordingDemo()) return;
  net_psaStringArray = &li_astrOutgoingStrings;
  li_rcRecorder.Send();
  net_psaStringArray = nullptr;
}

namespace {
class CRemapListFiller : public CEntityIterator {
 public:
  explicit CRemapListFiller(CStaticStackArray<CRemapListEntry>& arle) : rf_arle(arle) {}
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
    // Only static entities are listed, each pairing its ID with the handle this host uses in
    // messages; playback has handles of its own and must translate.
    if (pen == nullptr || pen->GetEntityID() == 0xFFFFFFFFu || pen->GetNetBehavior() != NEB_STATIC) return;
    CRemapListEntry& rle = rf_arle.Push();
    rle.rle_ulEntityID = pen->GetEntityID();
    rle.rle_ulHandle = hen.GetHandle();
  }

 private:
  CStaticStackArray<CRemapListEntry>& rf_arle;
};
}  // namespace

void CLocalInterface::FillRemapList() {
  // Starts empty, so a later recording does not carry over handles from an earlier world.
  li_arleRemapList.PopAll();
  CRemapListFiller rf(li_arleRemapList);
  wldIterateEntities(&rf);
}

}  // namespace DrovaneEngine
