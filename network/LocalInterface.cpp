// The local game's network role.
#include "network/LocalInterface.h"

#include "Core/Console.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "network/Neighbours.h"
#include "world/Entity.h"
#include "world/World.h"

namespace DrovaneEngine {

void netBuildModuleList(CStaticStackArray<CString>& astrModules) {
  CDynamicContainer<CResource> cres;
  CDataType* pdtClass = mdFindByName("CEntityClass");
  if (pdtClass != nullptr) resListResourcesByDataType(pdtClass, cres);
  CStaticStackArray<CResource*> apres;
  for (INDEX i = 0; i < cres.Count(); i++) apres.Push() = cres[i];
  while (apres.Count() > 0) {
    CResourceFile* prf = apres[0]->GetResourceFile();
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

CLocalInterface::~CLocalInterface() = default;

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

long CLocalInterface::GetOutgoingStringIndex(const CString& str) {
  for (INDEX i = 0; i < li_astrOutgoingStrings.Count(); i++) {
    if (strCompareS(li_astrOutgoingStrings[i].c_str(), str.c_str()) == 0) return i;
  }
  li_astrOutgoingStrings.Push() = str;
  return li_astrOutgoingStrings.Count() - 1;
}

CString CLocalInterface::GetOutgoingString(long iString) {
  if (iString < 0 || iString >= li_astrOutgoingStrings.Count()) return CString("");
  return li_astrOutgoingStrings[INDEX(iString)];
}

void CLocalInterface::Initialize() {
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

void CLocalInterface::Step() {}

namespace {
class CRemapListFiller : public CEntityIterator {
 public:
  explicit CRemapListFiller(CStaticStackArray<CRemapListEntry>& arle) : rf_arle(arle) {}
  void ProcessEntity(Handle<CEntity> hen) override {
    CEntity* pen = hen.Get();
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
  li_arleRemapList.PopAll();
  CRemapListFiller rf(li_arleRemapList);
  wldIterateEntities(&rf);
}

}  // namespace DrovaneEngine
