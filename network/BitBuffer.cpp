// The bit buffer: word-wise bit stores and loads, byte blocks, and the end-of-data header.
#include "network/BitBuffer.h"

#include <bit>
#include <cstring>

#include "Core/Console.h"

namespace DrovaneEngine {

namespace {

// Little-endian 64-bit loads and stores through memcpy: the cursor is any byte, so a cast to a
// wider type would be an unaligned access. On a little-endian host the copy is the value.
inline UQUAD Load64(const UBYTE* p) {
  if constexpr (std::endian::native == std::endian::little) {
    UQUAD uq;
    memcpy(&uq, p, 8);
    return uq;
  } else {
    UQUAD uq = 0;
    for (INDEX i = 7; i >= 0; i--) uq = (uq << 8) | p[i];
    return uq;
  }
}
inline void Store64(UBYTE* p, UQUAD uq) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(p, &uq, 8);
  } else {
    for (INDEX i = 0; i < 8; i++) p[i] = UBYTE(uq >> (8 * i));
  }
}

}  // namespace

CBitBuffer::CBitBuffer() {
  memset(bb_aubData, 0, sizeof(bb_aubData));
  bb_slCapacity = BB_CAPACITY;
  bb_slSize = -1;
  bb_slSlack = -1;
  bb_slCursor = -1;
  bb_slBitOffset = -1;
  bb_slDataEnd = 0;
}

void CBitBuffer::Clear() {
  bb_bReadRefused = FALSE;
  bb_slCapacity = BB_CAPACITY;
  bb_slSize = 0;
  bb_slSlack = 0;
  bb_slCursor = 0;
  bb_slBitOffset = 3;
  bb_aubData[0] = 0;
  bb_slDataEnd = 0;
}

void CBitBuffer::Finish() {
  if (bb_slBitOffset < 0) return;
  bb_aubData[0] = UBYTE((bb_aubData[0] & ~0x07) | (bb_slBitOffset & 0x07));
}

SLONG CBitBuffer::GetSize() const {
  if (bb_slSize <= 0 && bb_slBitOffset == 3) return 0;
  if (bb_slSize < 0) return 0;
  return bb_slSize + (bb_slBitOffset != 0 ? 1 : 0);
}

BOOL CBitBuffer::IsEOF() const {
  if (bb_slCursor < 0) return TRUE;
  const SLONG slEndBits = bb_aubData[0] & 0x07;
  // On the last byte the header tells where inside it the data ends; 0 means the whole byte
  // is data, so the end is only reached past it.
  if (slEndBits != 0 && bb_slSize == bb_slCursor + 1) return bb_slBitOffset >= slEndBits;
  return bb_slCursor >= bb_slSize;
}

void CBitBuffer::Rewind() {
  bb_bReadRefused = FALSE;
  bb_slCursor = 0;
  bb_slBitOffset = 3;
}

void CBitBuffer::SetData(const void* pData, SLONG slLength) {
  if (slLength < 0 || slLength > BB_CAPACITY || (slLength > 0 && pData == nullptr)) {
    corLogGuardBreach();
    return;
  }
  if (slLength > 0) memcpy(bb_aubData, pData, size_t(slLength));
  bb_slSize = slLength;
  bb_slCursor = 0;
  bb_slBitOffset = 3;
  bb_slDataEnd = slLength;
  if (bb_slSlack < 0) bb_slSlack = 0;
}

void CBitBuffer::GetData(void* pData, SLONG slLength) const {
  // Measured against the bytes that hold data, which do not move when the cursor is rewound.
  if (slLength < bb_slDataEnd || pData == nullptr) {
    corLogGuardBreach();
    return;
  }
  // Bytes past the storage do not exist: they come out as zeros.
  const SLONG slCopy = slLength < BB_STORAGE ? slLength : BB_STORAGE;
  memcpy(pData, bb_aubData, size_t(slCopy));
  if (slLength > slCopy) memset(static_cast<UBYTE*>(pData) + slCopy, 0, size_t(slLength - slCopy));
}

SLONG CBitBuffer::GetBitsLeft() const {
  if (bb_slCursor < 0) return 0;
  const SLONG slLeft = bb_slDataEnd * 8 - (bb_slCursor * 8 + bb_slBitOffset);
  return slLeft > 0 ? slLeft : 0;
}

SLONG CBitBuffer::GetBitsFree() const {
  if (bb_slCursor < 0) return 0;
  const SLONG slFree = BB_CAPACITY * 8 - (bb_slCursor * 8 + bb_slBitOffset);
  return slFree > 0 ? slFree : 0;
}

void CBitBuffer::NoteWritten() {
  const SLONG slTouched = bb_slCursor + (bb_slBitOffset != 0 ? 1 : 0);
  if (slTouched > bb_slDataEnd) bb_slDataEnd = slTouched;
}

BOOL CBitBuffer::WriteBits(const void* pSource, SLONG ctBits) {
  if (ctBits <= 0) return TRUE;
  if (bb_slCursor < 0 || pSource == nullptr ||
      SQUAD(bb_slCursor) * 8 + bb_slBitOffset + ctBits > SQUAD(BB_CAPACITY) * 8) {
    corLogGuardBreach();
    return FALSE;
  }
  const UBYTE* pubSource = static_cast<const UBYTE*>(pSource);
  SLONG ctLeft = ctBits;
  while (ctLeft > 0) {
    const SLONG ctChunk = ctLeft >= 32 ? 32 : ctLeft;
    // The chunk, read from the source byte by byte so that no byte past it is touched (and
    // assembled in a register: a copy through a small array would stall the load after it).
    UQUAD uqChunk = 0;
    const SLONG ctBytes = (ctChunk + 7) >> 3;
    for (SLONG i = 0; i < ctBytes; i++) uqChunk |= UQUAD(pubSource[i]) << (8 * i);
    if (ctChunk < 32) uqChunk &= (UQUAD(1) << ctChunk) - 1;
    // The bits below the offset stay; the chunk goes above them, and everything above the
    // chunk in these 8 bytes is cleared, so stale bytes never leak into the data.
    UBYTE* pub = bb_aubData + bb_slCursor;
    const UQUAD uqKeep = Load64(pub) & ((UQUAD(1) << bb_slBitOffset) - 1);
    Store64(pub, uqKeep | (uqChunk << bb_slBitOffset));
    const SLONG t = ctChunk + bb_slBitOffset;
    bb_slCursor += t >> 3;
    bb_slSize += t >> 3;
    bb_slBitOffset = t & 7;
    pubSource += 4;
    ctLeft -= ctChunk;
  }
  NoteWritten();
  return TRUE;
}

BOOL CBitBuffer::ReadBits(void* pTarget, SLONG ctBits) {
  if (ctBits <= 0) return TRUE;
  if (bb_slCursor < 0 || pTarget == nullptr || ctBits > GetBitsLeft() ||
      SQUAD(bb_slCursor) * 8 + bb_slBitOffset + ctBits > SQUAD(BB_CAPACITY) * 8) {
    bb_bReadRefused = TRUE;
    corLogGuardBreach();
    return FALSE;
  }
  UBYTE* pubTarget = static_cast<UBYTE*>(pTarget);
  SLONG ctLeft = ctBits;
  while (ctLeft > 0) {
    const SLONG ctChunk = ctLeft >= 32 ? 32 : ctLeft;
    UQUAD uq = Load64(bb_aubData + bb_slCursor) >> bb_slBitOffset;
    if (ctChunk < 32) uq &= (UQUAD(1) << ctChunk) - 1;
    const SLONG ctBytes = (ctChunk + 7) >> 3;
    for (SLONG i = 0; i < ctBytes; i++) pubTarget[i] = UBYTE(uq >> (8 * i));
    const SLONG t = ctChunk + bb_slBitOffset;
    bb_slCursor += t >> 3;
    bb_slBitOffset = t & 7;
    pubTarget += 4;
    ctLeft -= ctChunk;
  }
  return TRUE;
}

BOOL CBitBuffer::Write(const void* pSource, SLONG slLength) {
  if (slLength <= 0) return slLength == 0;
  const SLONG slStart = bb_slCursor + (bb_slBitOffset != 0 ? 1 : 0);
  if (bb_slCursor < 0 || pSource == nullptr || SQUAD(slStart) + slLength > BB_BLOCKLIMIT) {
    corLogGuardBreach();
    return FALSE;
  }
  if (bb_slBitOffset != 0) {
    bb_slCursor++;
    bb_slSize++;
  }
  memcpy(bb_aubData + bb_slCursor, pSource, size_t(slLength));
  bb_slCursor += slLength;
  bb_slSize += slLength;
  bb_slBitOffset = 0;
  NoteWritten();
  return TRUE;
}

BOOL CBitBuffer::Read(void* pTarget, SLONG slLength) {
  if (slLength <= 0) return slLength == 0;
  const SLONG slStart = bb_slCursor + (bb_slBitOffset != 0 ? 1 : 0);
  if (bb_slCursor < 0 || pTarget == nullptr || SQUAD(slStart) + slLength > bb_slDataEnd) {
    bb_bReadRefused = TRUE;
    corLogGuardBreach();
    return FALSE;
  }
  memcpy(pTarget, bb_aubData + slStart, size_t(slLength));
  bb_slCursor = slStart + slLength;
  bb_slBitOffset = 0;
  return TRUE;
}

}  // namespace DrovaneEngine
