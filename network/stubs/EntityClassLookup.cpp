// Stand-ins for the entity lookups of message dumps until entities and client interfaces
// exist: no module file, no remapping, no entity.
#include "network/Neighbours.h"

namespace DrovaneEngine {

BOOL netGetEntityClassName(SLONG, SLONG, CString& strName) {
  strName = "Unknown";
  return FALSE;
}

HANDLE netGetLocalEntityHandle(Handle<CEntity> hEntity) { return hEntity.GetHandle(); }

CString netGetEntityTypeName(HANDLE) { return CString("NULL"); }

}  // namespace DrovaneEngine
