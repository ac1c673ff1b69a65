// Glue traits of the base library's classes whose generic construction differs from a plain
// default constructor: records left as allocated, and classes without a default constructor.
#pragma once

#include "Core/Loader.h"
#include "Core/Math.h"
#include "Core/MetaGlue.h"
#include "Core/Threads.h"
#include "Core/Time.h"

namespace DrovaneEngine {

// Time and the math value types: construct and destruct in place do nothing, and one new
// object keeps its memory as allocated (zero-filled by the typed protocol). Array elements
// still get the default constructor.
template <class C>
struct mdLeftAsAllocatedTraits : mdDefaultGlueTraits<C> {
  static_assert(std::is_trivially_destructible_v<C>, "a record left as allocated has nothing to destroy");
  static constexpr bool bCountWord = false;
  static void Construct(C*) {}
  static void ConstructSingle(C*) {}
  static void Destruct(C*) {}
};

#define CORE_LEFT_AS_ALLOCATED(C) \
  template <>                     \
  struct mdGlueTraits<C> : mdLeftAsAllocatedTraits<C> {};
CORE_LEFT_AS_ALLOCATED(Time)
CORE_LEFT_AS_ALLOCATED(Vector2l)
CORE_LEFT_AS_ALLOCATED(Vector2f)
CORE_LEFT_AS_ALLOCATED(Vector3f)
CORE_LEFT_AS_ALLOCATED(Vector4f)
CORE_LEFT_AS_ALLOCATED(Matrix33f)
CORE_LEFT_AS_ALLOCATED(Matrix34f)
CORE_LEFT_AS_ALLOCATED(Matrix44f)
CORE_LEFT_AS_ALLOCATED(Box1f)
CORE_LEFT_AS_ALLOCATED(Box2l)
CORE_LEFT_AS_ALLOCATED(Box2f)
CORE_LEFT_AS_ALLOCATED(Box3f)
CORE_LEFT_AS_ALLOCATED(Plane4f)
CORE_LEFT_AS_ALLOCATED(Quaternion4f)
CORE_LEFT_AS_ALLOCATED(QuatVect)
CORE_LEFT_AS_ALLOCATED(Ray3f)
#undef CORE_LEFT_AS_ALLOCATED

// Classes whose only constructors take their owner or their work: the generic construction
// passes "none", which leaves an object that is safe to destroy.
template <class C, class A>
struct mdConstructWithTraits : mdDefaultGlueTraits<C> {
  static void Make(C* p) { ::new (static_cast<void*>(p)) C(A{}); }
  static void Construct(C* p) { Make(p); }
  static void ConstructSingle(C* p) { Make(p); }
  static void ConstructElement(C* p) { Make(p); }
};
template <>
struct mdGlueTraits<CTaskPoolThread> : mdConstructWithTraits<CTaskPoolThread, CTaskPool*> {};
template <>
struct mdGlueTraits<CLoadResourceTask> : mdConstructWithTraits<CLoadResourceTask, CLoadJob*> {};
// A pool needs at least one thread; the generic construction makes the smallest pool.
template <>
struct mdGlueTraits<CTaskPool> : mdDefaultGlueTraits<CTaskPool> {
  static void Make(CTaskPool* p) { ::new (static_cast<void*>(p)) CTaskPool(1); }
  static void Construct(CTaskPool* p) { Make(p); }
  static void ConstructSingle(CTaskPool* p) { Make(p); }
  static void ConstructElement(CTaskPool* p) { Make(p); }
};

}  // namespace DrovaneEngine
