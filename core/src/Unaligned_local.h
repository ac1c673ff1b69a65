// Values at any alignment: the generic operations reach members of packed objects (script
// classes lay their members out without gaps), where a string, a smart pointer or a pointer
// may start at any byte. Such a value is never referenced where it lies: its bytes are moved
// to an aligned copy, worked on there and moved back. The types handled this way (strings,
// smart pointers, pointers, handles, meta handles and pointers) hold no pointer to
// themselves, so moving their bytes moves them.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace DrovaneEngine {

template <class T>
inline bool corIsAligned(const void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & (alignof(T) - 1)) == 0;
}

// A plain value read from or written to any address.
template <class T>
inline T corLoadUnaligned(const void* p) {
  T value;
  std::memcpy(static_cast<void*>(&value), p, sizeof(T));
  return value;
}
template <class T>
inline void corStoreUnaligned(void* p, const T& value) {
  std::memcpy(p, static_cast<const void*>(&value), sizeof(T));
}

// Runs f on the object of type T at p, which may be misaligned; what f leaves in the object
// goes back to p. When f throws, p keeps what it held before.
template <class T, class F>
inline void corWithAligned(void* p, F&& f) {
  if (corIsAligned<T>(p)) {
    f(*static_cast<T*>(p));
    return;
  }
  alignas(T) unsigned char aub[sizeof(T)];
  std::memcpy(aub, p, sizeof(T));
  f(*std::launder(reinterpret_cast<T*>(aub)));
  std::memcpy(p, aub, sizeof(T));
}

// Runs f on the object of type T at p, read only.
template <class T, class F>
inline void corWithAlignedConst(const void* p, F&& f) {
  if (corIsAligned<T>(p)) {
    f(*static_cast<const T*>(p));
    return;
  }
  alignas(T) unsigned char aub[sizeof(T)];
  std::memcpy(aub, p, sizeof(T));
  f(*std::launder(reinterpret_cast<const T*>(aub)));
}

// Constructs a default T at p (any alignment).
template <class T>
inline void corConstructUnaligned(void* p) {
  if (corIsAligned<T>(p)) {
    ::new (p) T();
    return;
  }
  alignas(T) unsigned char aub[sizeof(T)];
  ::new (static_cast<void*>(aub)) T();
  std::memcpy(p, aub, sizeof(T));
}

// Destroys the T at p (any alignment).
template <class T>
inline void corDestructUnaligned(void* p) {
  if (corIsAligned<T>(p)) {
    static_cast<T*>(p)->~T();
    return;
  }
  alignas(T) unsigned char aub[sizeof(T)];
  std::memcpy(aub, p, sizeof(T));
  std::launder(reinterpret_cast<T*>(aub))->~T();
}

}  // namespace DrovaneEngine
