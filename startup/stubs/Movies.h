// The per-world movie sync list, as far as worlds use it, until movies exist.
#pragma once

#include "Core/MetaData.h"

namespace DrovaneEngine {

class CMovieSyncList {
  MD_DECLARE_ROOT_CLASS(CMovieSyncList)
 public:
  CMovieSyncList() = default;
  CMovieSyncList(const CMovieSyncList&) = delete;
  CMovieSyncList& operator=(const CMovieSyncList&) = delete;
  virtual ~CMovieSyncList() = default;
  virtual void UpdateList() {}
  virtual void SuspendList() {}
};

}  // namespace DrovaneEngine
