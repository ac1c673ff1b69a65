// What message dumps show of the entities a message names: the class of a create's module and
// class id, and the entity a handle stands for on this peer.
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/ResourceFile.h"
#include "Core/Stock.h"
#include "network/ClientInterface.h"
#include "network/Neighbours.h"
#include "network/NetworkInterface.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"

namespace DrovaneEngine {

BOOL netGetEntityClassName(SLONG slModuleIndex, SLONG slClassID, CString& strName) {
  strName = "Unknown";
  if (netGetCurrent() == nullptr || slModuleIndex < 0) return FALSE;
  const CString strModule = netGetModuleName(slModuleIndex);
  if (strModule == "") return FALSE;
  CResourceFile* prf = nullptr;
  try {
    prf = resObtainFile_t(strModule.c_str());
  } catch (const CException& e) {
    conErrorF("%1\n", e.GetDescription());
    return FALSE;
  }
  if (prf == nullptr) return FALSE;
  CEntityClass* pec = dynamic_cast<CEntityClass*>(prf->FindResourceByID(slClassID));
  if (pec != nullptr && pec->ec_pdtEntity != nullptr) strName = pec->ec_pdtEntity->GetNameText();
  return TRUE;
}

// A client and a demo playback know the server's entities by their own handles.
HANDLE netGetLocalEntityHandle(Handle<CEntity> hEntity) {
  if (netIsRemote()) return netClientRemapEntityHandle(hEntity.GetHandle());
  return hEntity.GetHandle();
}

CString netGetEntityTypeName(HANDLE hLocal) {
  CEntity* pen = hLocal != 0 ? Handle<CEntity>(hLocal).Get() : nullptr;
  if (pen == nullptr || pen->mdGetDataType() == nullptr) return CString("NULL");
  return CString(pen->mdGetDataType()->GetNameText());
}

}  // namespace DrovaneEngine
