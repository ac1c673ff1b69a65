// Core-internal parts of the typed memory protocol.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// While a batch is open on a thread, the per-type statistics of the typed blocks the thread
// makes are gathered in the thread and added to the types' counters when its outermost batch
// closes, and before the thread deletes any typed block (so a count never falls below what
// was made). A long run of allocations, such as the objects of a file being read, then takes
// no locked update per block. Other threads see the batch's blocks counted when it closes;
// code running inside it must not expect the counters to include them.
class CTypedCountsBatch {
 public:
  CTypedCountsBatch();
  ~CTypedCountsBatch();
  CTypedCountsBatch(const CTypedCountsBatch&) = delete;
  CTypedCountsBatch& operator=(const CTypedCountsBatch&) = delete;
};

}  // namespace DrovaneEngine
