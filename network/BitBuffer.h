// CBitBuffer: the bit-granular byte store under the network packer.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// Bits are numbered from the least significant bit of each byte upwards, bytes in order. The
// data begins at bit 3 of byte 0; bits 0..2 of byte 0 hold the bit offset of the end of the
// data (0: the data ends on a byte boundary), written by Finish.
class CBitBuffer {
 public:
  static constexpr SLONG BB_CAPACITY = 1003;    // bytes of data the bit operations may fill
  static constexpr SLONG BB_BLOCKLIMIT = 1010;  // byte writes may reach this far
  // Word-wise bit stores touch up to 8 bytes from the cursor, so the storage reaches past the
  // byte-write limit by that much.
  static constexpr SLONG BB_STORAGE = 1024;

  CBitBuffer();

  void Clear();
  void Finish();
  SLONG GetSize() const;
  BOOL IsEOF() const;
  void Rewind();
  // At most BB_CAPACITY bytes; a longer one is a guard breach and changes nothing.
  void SetData(const void* pData, SLONG slLength);
  // Copies slLength bytes from the start; refused (guard breach) when they would not hold all of
  // the data.
  void GetData(void* pData, SLONG slLength) const;

  // Bit-exact write and read at the cursor. A transfer that would pass the end of the data
  // (for reading) or BB_CAPACITY bytes (both) is refused with a guard breach: nothing moves
  // and FALSE comes back.
  BOOL WriteBits(const void* pSource, SLONG ctBits);
  BOOL ReadBits(void* pTarget, SLONG ctBits);
  // Byte-aligned blocks; refused like the bit forms (writes up to BB_BLOCKLIMIT bytes).
  BOOL Write(const void* pSource, SLONG slLength);
  BOOL Read(void* pTarget, SLONG slLength);

  SLONG GetSlack() const { return bb_slSlack; }
  // A read was refused since the last Clear or Rewind (a value cut off by the end of the data).
  BOOL WasReadRefused() const { return bb_bReadRefused; }
  // Bits that can still be read before the end of the data.
  SLONG GetBitsLeft() const;
  // Bits that can still be written before the end of the data area.
  SLONG GetBitsFree() const;
  // The cursor as a bit index from the start of byte 0; -1 before Clear or SetData.
  SLONG GetBitPosition() const { return bb_slCursor < 0 ? -1 : bb_slCursor * 8 + bb_slBitOffset; }

 private:
  void NoteWritten();

  UBYTE bb_aubData[BB_STORAGE];
  SLONG bb_slCapacity;
  SLONG bb_slSize;       // complete bytes written (or loaded)
  SLONG bb_slSlack;      // statistics counter
  SLONG bb_slCursor;     // index of the current byte; -1 before Clear or SetData
  SLONG bb_slBitOffset;  // 0..7: the next bit inside the current byte
  // Bytes that hold data for reading: the loaded length, or every byte that writing touched
  // (a partly written last byte included).
  SLONG bb_slDataEnd;
  BOOL bb_bReadRefused = FALSE;
};

}  // namespace DrovaneEngine
