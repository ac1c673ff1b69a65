// The identifier table and the pool of shared texts.
#include "Core/Ident.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Core/Console.h"

namespace DrovaneEngine {

namespace {

// An interned text. Nothing in it changes after it is published, and it is never freed, so
// readers may hold its pointer and text for the life of the process.
struct CInternEntry {
  const CInternEntry* ie_pNext;  // next in the bucket's chain
  UQUAD ie_uqHash;
  ULONG ie_ulValue;   // 1, 2, 3... in creation order
  size_t ie_ctBytes;  // without the terminator
  char ie_achText[1];
};

// A set of texts with creation-order values. Insertion takes the mutex; finding a text or a
// value takes none: bucket heads and value slots are atomic pointers written with release order,
// the value slots live in chunks that never move (chunk c holds 1024 << c slots), and the count
// is raised after the new entry's slot is filled and before its bucket shows it.
class CInternTable {
 public:
  const CInternEntry* Find(const char* str, size_t ctBytes, UQUAD uqHash) const {
    const CInternEntry* pe = it_apBuckets[uqHash & BUCKET_MASK].load(std::memory_order_acquire);
    for (; pe != nullptr; pe = pe->ie_pNext) {
      if (pe->ie_uqHash == uqHash && pe->ie_ctBytes == ctBytes && memcmp(pe->ie_achText, str, ctBytes) == 0) {
        return pe;
      }
    }
    return nullptr;
  }

  // Null only when memory runs out or the values are exhausted.
  const CInternEntry* Add(const char* str) {
    const size_t ctBytes = strlen(str);
    const UQUAD uqHash = Hash(str, ctBytes);
    const CInternEntry* pe = Find(str, ctBytes, uqHash);
    if (pe != nullptr) return pe;

    std::lock_guard<std::mutex> lock(it_mutex);
    pe = Find(str, ctBytes, uqHash);  // another thread may have added it meanwhile
    if (pe != nullptr) return pe;

    const ULONG ulIndex = it_ctEntries.load(std::memory_order_relaxed);
    if (ulIndex >= 0xFFFFFFF0u) return nullptr;
    std::atomic<const CInternEntry*>* ppSlot = Slot(ulIndex, true);
    if (ppSlot == nullptr) return nullptr;
    CInternEntry* peNew =
        static_cast<CInternEntry*>(malloc(offsetof(CInternEntry, ie_achText) + ctBytes + 1));
    if (peNew == nullptr) return nullptr;
    std::atomic<const CInternEntry*>& apHead = it_apBuckets[uqHash & BUCKET_MASK];
    peNew->ie_pNext = apHead.load(std::memory_order_relaxed);
    peNew->ie_uqHash = uqHash;
    peNew->ie_ulValue = ulIndex + 1;
    peNew->ie_ctBytes = ctBytes;
    memcpy(peNew->ie_achText, str, ctBytes + 1);
    // Slot, count, then bucket: whoever finds the text through its bucket also finds its value.
    ppSlot->store(peNew, std::memory_order_release);
    it_ctEntries.store(ulIndex + 1, std::memory_order_release);
    apHead.store(peNew, std::memory_order_release);
    return peNew;
  }

  // The entry of a value, or null for 0 and values not handed out.
  const CInternEntry* FindValue(ULONG ulValue) const {
    if (ulValue == 0 || ulValue > it_ctEntries.load(std::memory_order_acquire)) return nullptr;
    std::atomic<const CInternEntry*>* ppSlot = const_cast<CInternTable*>(this)->Slot(ulValue - 1, false);
    return ppSlot != nullptr ? ppSlot->load(std::memory_order_acquire) : nullptr;
  }

  ULONG Count() const { return it_ctEntries.load(std::memory_order_acquire); }

  static UQUAD Hash(const char* str, size_t ctBytes) {
    // FNV-1a: good enough spread for names, and cheap.
    UQUAD uq = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < ctBytes; i++) {
      uq ^= UBYTE(str[i]);
      uq *= 0x100000001B3ull;
    }
    return uq;
  }

 private:
  static constexpr ULONG BUCKET_BITS = 15;
  static constexpr ULONG BUCKET_MASK = (1u << BUCKET_BITS) - 1;
  static constexpr ULONG CHUNK_BASE = 1024;
  static constexpr INDEX CT_CHUNKS = 23;  // 1024 * (2^23 - 1) slots cover every 32-bit value

  // Slot of a 0-based index: chunk c starts at index 1024 * (2^c - 1).
  std::atomic<const CInternEntry*>* Slot(ULONG ulIndex, bool bCreate) {
    const UQUAD uqN = UQUAD(ulIndex) / CHUNK_BASE + 1;
    const INDEX iChunk = INDEX(std::bit_width(uqN)) - 1;
    const UQUAD uqOffset = UQUAD(ulIndex) - UQUAD(CHUNK_BASE) * ((UQUAD(1) << iChunk) - 1);
    if (iChunk >= CT_CHUNKS) return nullptr;
    std::atomic<const CInternEntry*>* pChunk = it_apChunks[iChunk].load(std::memory_order_acquire);
    if (pChunk == nullptr && bCreate) {  // only under the mutex
      const size_t ctSlots = size_t(CHUNK_BASE) << iChunk;
      pChunk = static_cast<std::atomic<const CInternEntry*>*>(calloc(ctSlots, sizeof(*pChunk)));
      if (pChunk == nullptr) return nullptr;
      it_apChunks[iChunk].store(pChunk, std::memory_order_release);
    }
    return pChunk != nullptr ? pChunk + uqOffset : nullptr;
  }

  std::atomic<const CInternEntry*> it_apBuckets[1u << BUCKET_BITS] = {};
  std::atomic<std::atomic<const CInternEntry*>*> it_apChunks[CT_CHUNKS] = {};
  std::atomic<ULONG> it_ctEntries{0};
  std::mutex it_mutex;
};

// Both tables are made on first use (declarations may intern names during static
// initialisation) and never destroyed (texts must outlive every other static).
CInternTable& Identifiers() {
  static CInternTable* pit = new CInternTable;
  return *pit;
}
CInternTable& Literals() {
  static CInternTable* pit = new CInternTable;
  return *pit;
}

}  // namespace

IDENT strConvertStringToID(const char* str) {
  if (str == nullptr || *str == 0) return _st_idInvalid;
  const CInternEntry* pe = Identifiers().Add(str);
  return pe != nullptr ? IDENT(pe->ie_ulValue) : _st_idInvalid;
}

const char* strConvertIDToString(IDENT id) {
  const CInternEntry* pe = Identifiers().FindValue(id.id_ulValue);
  return pe != nullptr ? pe->ie_achText : "";
}

const char* strAddLiteralToStringTable(const char* str) {
  if (str == nullptr) str = "";
  const CInternEntry* pe = Literals().Add(str);
  return pe != nullptr ? pe->ie_achText : "";
}

void dbgDumpIDENTs() {
  CInternTable& it = Identifiers();
  const ULONG ctIdents = it.Count();
  for (ULONG ul = 1; ul <= ctIdents; ul++) {
    const CInternEntry* pe = it.FindValue(ul);
    if (pe != nullptr) conInfoF("%1: %2\n", pe->ie_ulValue, pe->ie_achText);
  }
  conInfoF("%1 identifiers.\n", ctIdents);
}

}  // namespace DrovaneEngine
