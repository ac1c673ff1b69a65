// Stand-ins for the replication walkers until replication exists: nothing is read or copied.
#include "world/NetworkHooks.h"

namespace DrovaneEngine {

void netReadUpdateObject(CMetaPointer) {}
void netCopyObject(CMetaPointer, CMetaPointer) {}

}  // namespace DrovaneEngine
