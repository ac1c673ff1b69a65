// The per-world vibration sync list, as far as worlds use it, until vibration effects exist.
#pragma once

#include "Core/MetaData.h"
#include "Core/Time.h"

namespace DrovaneEngine {

class CVibroSyncList {
  MD_DECLARE_ROOT_CLASS(CVibroSyncList)
 public:
  CVibroSyncList() = default;
  CVibroSyncList(const CVibroSyncList&) = delete;
  CVibroSyncList& operator=(const CVibroSyncList&) = delete;
  virtual ~CVibroSyncList() = default;
  virtual void UpdateList(Time) {}
  virtual void SuspendList() {}
};

}  // namespace DrovaneEngine
