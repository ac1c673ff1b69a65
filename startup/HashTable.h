// CHashTable: the chained hash table that maps keys to small integer values (as a rule indexes
// into an array that the user owns), with buckets and overflow chains in one slot array.
#pragma once

#include "Core/Containers.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Values of CHashTableEntry::hte_iNext that are not slot indexes.
constexpr INDEX HTE_EMPTY = -2;  // an empty bucket head (only bucket heads take it)
constexpr INDEX HTE_END = -1;    // the last entry of a chain

// One slot: a bucket head or an overflow slot of a chain.
struct CHashTableEntry {
  INDEX hte_iNext = HTE_EMPTY;  // HTE_EMPTY, HTE_END or the slot index of the next entry
  INDEX hte_iValue = 0;         // the stored value; the table never interprets it
  ULONG hte_ulHash = 0;         // the value's full hash, kept to skip key comparisons
};
static_assert(sizeof(CHashTableEntry) == 12, "a hash table slot is three 32-bit words");

// The user's side of a table. Each function gets the table's context cell (ht_pvContext),
// through which it reaches the user's own data (the array that the values index).
// The hash of a stored value; Add and Remove use it.
typedef ULONG (*HashTableValueHashFunction)(void* pvContext, INDEX iValue);
// The hash of a probe key; for the value that belongs to a key it must equal that value's hash.
typedef ULONG (*HashTableKeyHashFunction)(void* pvContext, ULONG ulKey);
// Whether a probe key belongs to a stored value.
typedef BOOL (*HashTableCompareFunction)(void* pvContext, ULONG ulKey, INDEX iValue);

// Slots 0 .. ht_ctBuckets - 1 of ht_aeSlots are the bucket heads; overflow slots follow them.
// A value lives in bucket (hash mod bucket count) on unsigned 32-bit numbers. New values go to
// the head of their chain and a found value is moved there, so that frequent lookups touch one
// slot. Overflow slots freed by removals are reused (last freed first) before the array grows.
//
// Invariants: a bucket head is empty or the first entry of its chain; every entry of a chain has
// its bucket's index as hash mod bucket count; an overflow slot is on exactly one chain or on the
// free stack; ht_ctEntries = non-empty heads + overflow slots on chains.
//
// The table does not look for duplicates: adding a value twice stores it twice.
class CHashTable {
 public:
  INDEX ht_ctBuckets = 0;                         // 0 until SetAllocationParameters
  INDEX ht_ctEntries = 0;                         // values stored
  CStaticStackArray<CHashTableEntry> ht_aeSlots;  // bucket heads, then overflow slots
  CStaticStackArray<INDEX> ht_aiFreeSlots;        // overflow slots given back by Remove; top reused first
  void* ht_pvContext = nullptr;                   // the user's cell, passed to the functions below
  HashTableValueHashFunction ht_pfnGetValueHash = nullptr;
  HashTableKeyHashFunction ht_pfnGetKeyHash = nullptr;
  HashTableCompareFunction ht_pfnCompareKey = nullptr;

  // Empty: no buckets, no slots, growth step 16 for both arrays. Copies copy counts, slots, the
  // free stack, the context cell and the functions.
  CHashTable() = default;

  // Sets the user's functions and context cell; they survive Clear.
  void SetFunctions(HashTableValueHashFunction pfnGetValueHash, HashTableKeyHashFunction pfnGetKeyHash,
                    HashTableCompareFunction pfnCompareKey, void* pvContext = nullptr);

  // Sets up max(ctBuckets, 1) empty buckets, with room for buckets × max(first factor, 1) slots;
  // later growth adds buckets × max(growth factor, 1) slots at a time. A table that already holds
  // slots is cleared first. Bucket counts and steps beyond HT_MAXBUCKETS / HT_MAXSTEP are a guard
  // breach and are clamped.
  void SetAllocationParameters(INDEX ctBuckets, INDEX ctFirstFactor, INDEX ctGrowthFactor);
  // Frees both arrays and sets the bucket and entry counts to 0. The table needs
  // SetAllocationParameters again before use.
  void Clear();

  // Adds the value at the head of its bucket's chain.
  void Add(INDEX iValue);
  // Looks a key up: on a match, stores the value in iValue, moves it to the head of its chain and
  // returns TRUE; otherwise returns FALSE and leaves iValue untouched.
  BOOL Find(ULONG ulKey, INDEX& iValue);
  // Removes the first entry of the value's chain that holds exactly that value; nothing when
  // there is none.
  void Remove(INDEX iValue);

  // Bounds on the arguments of SetAllocationParameters, far above any real use.
  static constexpr INDEX HT_MAXBUCKETS = 1 << 22;
  static constexpr INDEX HT_MAXSTEP = 1 << 22;
  // The most slots one table holds: the allocator's bound on one array.
  static constexpr INDEX HT_MAXSLOTS = INDEX(0x7FFFFFFF / sizeof(CHashTableEntry));

 private:
  INDEX BucketOf(ULONG ulHash) const { return INDEX(ulHash % ULONG(ht_ctBuckets)); }
};

}  // namespace DrovaneEngine
