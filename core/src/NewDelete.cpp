// The process-wide global operator new and delete, routed through Core's accounting.
// Blocks are plain malloc/posix_memalign blocks without a hidden header, so GoogleTest,
// libstdc++ and anything else that meets them can free them with free(). The sanitizer build
// compiles this out, so that the sanitizer sees and checks new/delete pairs itself.
#ifdef CORE_REPLACE_GLOBAL_NEW

#include <cstdlib>
#include <new>

#include "Core/Memory.h"

namespace {

using namespace DrovaneEngine;

void* AllocateOrThrow(std::size_t size) {
  if (size == 0) {
    size = 1;  // every new gives a distinct block
  }
  for (;;) {
    void* p = memAllocCounted_internal(size);
    if (p != nullptr) {
      return p;
    }
    std::new_handler pfnHandler = std::get_new_handler();
    if (pfnHandler == nullptr) {
      throw std::bad_alloc();
    }
    pfnHandler();
  }
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t al) {
  std::size_t sizeAlign = static_cast<std::size_t>(al);
  if (sizeAlign < sizeof(void*)) {
    sizeAlign = sizeof(void*);  // posix_memalign's minimum
  }
  if (size == 0) {
    size = 1;
  }
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, sizeAlign, size) == 0 && p != nullptr) {
      memCountAllocation_internal(p);
      return p;
    }
    std::new_handler pfnHandler = std::get_new_handler();
    if (pfnHandler == nullptr) {
      throw std::bad_alloc();
    }
    pfnHandler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new(std::size_t size, std::align_val_t al) { return AllocateAlignedOrThrow(size, al); }
void* operator new[](std::size_t size, std::align_val_t al) { return AllocateAlignedOrThrow(size, al); }

void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAlignedOrThrow(size, al);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAlignedOrThrow(size, al);
  } catch (...) {
    return nullptr;
  }
}

// Every delete frees the plain block; sizes and alignments are not needed for that.
void operator delete(void* p) noexcept { DrovaneEngine::memDelete_internal(p); }
void operator delete[](void* p) noexcept { DrovaneEngine::memDeleteArray_internal(p); }
void operator delete(void* p, std::size_t) noexcept { DrovaneEngine::memDelete_internal(p); }
void operator delete[](void* p, std::size_t) noexcept { DrovaneEngine::memDeleteArray_internal(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DrovaneEngine::memDelete_internal(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DrovaneEngine::memDeleteArray_internal(p); }
void operator delete(void* p, std::align_val_t) noexcept { DrovaneEngine::memDelete_internal(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DrovaneEngine::memDeleteArray_internal(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  DrovaneEngine::memDelete_internal(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  DrovaneEngine::memDeleteArray_internal(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  DrovaneEngine::memDelete_internal(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  DrovaneEngine::memDeleteArray_internal(p);
}

#endif  // CORE_REPLACE_GLOBAL_NEW
