// The lifetime of script objects as the machine sees it: blocks whose deletion has begun, kept
// (retired) while script code runs, the checks of accesses against them, and their release
// when the outermost run ends.
#include <cstdint>
#include <map>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "world/machine/VirtualMachine_local.h"

namespace DrovaneEngine {

INDEX _vm_ctDeletedBlocks = 0;

namespace {

// A block whose deletion has begun: being destructed (no free function yet), or retired (its
// object is gone; the memory waits for the end of the outermost run).
struct CDeletedBlock {
  uintptr_t db_upEnd = 0;               // one past the block's last byte
  void (*db_pfnFree)(void*) = nullptr;  // set when the block is retired
};

// By start address; blocks never overlap (they are live heap blocks).
std::map<uintptr_t, CDeletedBlock>& Blocks() {
  static std::map<uintptr_t, CDeletedBlock> _map;
  return _map;
}

void UpdateCount() { _vm_ctDeletedBlocks = INDEX(Blocks().size()); }

// The block that holds an address of [up, up + ct) (ct 0: the address itself); end() if none.
std::map<uintptr_t, CDeletedBlock>::iterator FindBlock(uintptr_t up, uintptr_t ct) {
  auto& map = Blocks();
  auto it = map.upper_bound(up);
  // A block that starts inside the access.
  if (it != map.end() && ct > 0 && it->first - up < ct) {
    return it;
  }
  if (it == map.begin()) {
    return map.end();
  }
  --it;
  return up < it->second.db_upEnd ? it : map.end();
}

// Frees every retired block; a block still being destructed stays.
void ReleaseRetired() {
  auto& map = Blocks();
  for (auto it = map.begin(); it != map.end();) {
    if (it->second.db_pfnFree != nullptr) {
      void (*pfnFree)(void*) = it->second.db_pfnFree;
      void* p = reinterpret_cast<void*>(it->first);
      it = map.erase(it);
      pfnFree(p);
    } else {
      ++it;
    }
  }
  UpdateCount();
}

void ResetDeletedBlocks() {
  ReleaseRetired();
  Blocks().clear();
  UpdateCount();
}
CResetHook _rhDeletedBlocks(&ResetDeletedBlocks);

}  // namespace

BOOL vmBeginObjectDeletion(void* pBlock, SQUAD ctBytes) {
  if (pBlock == nullptr) {
    return FALSE;
  }
  const uintptr_t up = reinterpret_cast<uintptr_t>(pBlock);
  if (FindBlock(up, 0) != Blocks().end()) {
    return FALSE;
  }
  CDeletedBlock db;
  // An empty block still has its address.
  db.db_upEnd = up + uintptr_t(ctBytes > 0 ? ctBytes : 1);
  Blocks().emplace(up, db);
  UpdateCount();
  return TRUE;
}

void vmEndObjectDeletion(void* pBlock, void (*pfnFree)(void*)) {
  auto& map = Blocks();
  auto it = map.find(reinterpret_cast<uintptr_t>(pBlock));
  if (it == map.end() || it->second.db_pfnFree != nullptr) {
    return;  // not begun, or retired already
  }
  if (vmGetRunDepth() > 0) {
    it->second.db_pfnFree = pfnFree;
    return;
  }
  map.erase(it);
  UpdateCount();
  pfnFree(pBlock);
}

BOOL vmIsObjectDeleted(const void* p) {
  return p != nullptr && _vm_ctDeletedBlocks != 0 &&
         FindBlock(reinterpret_cast<uintptr_t>(p), 0) != Blocks().end();
}

void vmReleaseRetiredBlocks() {
  if (_vm_ctDeletedBlocks != 0) {
    ReleaseRetired();
  }
}

void vmCheckDeletedBlocks_t(const void* p, SQUAD ct, BOOL bWrite) {
  auto it = FindBlock(reinterpret_cast<uintptr_t>(p), uintptr_t(ct > 0 ? ct : 0));
  // A block being destructed is still its destructor's to use.
  if (it == Blocks().end() || it->second.db_pfnFree == nullptr) {
    return;
  }
  if (bWrite) {
    conErrorF("Write access on an invalid pointer detected.\n");
  } else {
    conErrorF("Read access on an invalid pointer detected.\n");
  }
  vmScriptError_t("the object at that address was deleted");
}

CVMNativePartWatch* vm_pnpwNativePart = nullptr;

CVMNativePartWatch::CVMNativePartWatch(void* pObject, SLONG slSize, CDataType* pdtNative)
    : npw_pObject(pObject), npw_slSize(slSize), npw_pdtNative(pdtNative), npw_pnpwOuter(vm_pnpwNativePart) {
  vm_pnpwNativePart = this;
}

CVMNativePartWatch::~CVMNativePartWatch() { vm_pnpwNativePart = npw_pnpwOuter; }

}  // namespace DrovaneEngine
