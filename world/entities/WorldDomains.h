// The domains and sync lists a world holds, as the world sees them: one hook record per kind,
// which the subsystem that owns the kind fills.
#pragma once

#include "Core/MetaData.h"
#include "Core/Time.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The rendering, physics and collision domains, the macro interpreter's domain and the sound,
// movie and vibration sync lists belong to subsystems above the world, so the world never sees
// their classes: CWorld holds them as pointers to forward-declared types and creates, resets,
// steps and destroys them through these entries. Each owner fills its entry from a static
// object of its own folder, so the entry is there whenever the engine library is loaded (tests
// build worlds without starting the engine). An empty entry has a defined answer: the world
// holds no such object (its pointer stays null) and the calls on it do nothing.
enum WorldDomainKind : INDEX {
  WDK_RENDERING = 0,
  WDK_PHYSICS,
  WDK_COLLISION,
  WDK_MACRO,
  WDK_SOUND,
  WDK_MOVIE,
  WDK_VIBRO,
  WDK_COUNT,
};

struct CWorldDomainHook {
  void* (*wdh_pfnCreate)() = nullptr;        // a new object, made through its declared type
  void (*wdh_pfnDestroy)(void* pv) = nullptr;  // deletes it through its dynamic type
  // Sets the 2D grids of the object to a world's subdivision and size (domains with grids).
  void (*wdh_pfnResetGrids)(void* pv, INDEX ctLevels, FLOAT fWorldSize) = nullptr;
  void (*wdh_pfnStep)(void* pv, const Time& tmNow) = nullptr;  // a sync list's update
  void (*wdh_pfnSuspend)(void* pv) = nullptr;                 // a sync list's suspension
};

extern CWorldDomainHook wld_awdhDomains[WDK_COUNT];

// The usual create and destroy entries of a declared class T.
template <class T>
void* wldNewDomain() {
  return mdNew_t(T::md_pdtDataType).mp_pObject;
}
template <class T>
void wldDeleteDomain(void* pv) {
  T* p = static_cast<T*>(pv);
  mdDelete(CMetaPointer(p->mdGetDataType(), static_cast<void*>(p)));
}

// Fills one entry while the engine library is loaded. Nothing empties it: the functions live in
// the same library as the record, and a world destroyed at exit still needs them.
struct CWorldDomainFill {
  CWorldDomainFill(WorldDomainKind ewdk, const CWorldDomainHook& wdh) { wld_awdhDomains[ewdk] = wdh; }
};

}  // namespace DrovaneEngine
