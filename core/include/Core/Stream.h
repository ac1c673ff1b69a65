// CStream: byte streams over a file or a memory buffer, with typed little-endian I/O and chunk ids.
#pragma once

#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Settings of the file layer that streams obey.
extern INDEX fil_iWriteCacheSize;  // bytes of the write buffer per file stream (65536)
extern INDEX fil_iReadFailRange;   // test fault injection: n > 0 fails every file read past n bytes
extern BOOL fil_bReportFileOpen;   // log every file opened for reading
extern INDEX fil_iReportStats;     // 0 nothing; 1 a statistics line per file at close

// Four characters that open a chunk ("SCB_", "HASH"). Comparable and printable.
struct CChunkID {
  char cid_ID[5] = {0, 0, 0, 0, 0};  // NUL-terminated; may hold any byte values read from a file

  CChunkID() = default;
  explicit CChunkID(const char* strID);  // the first four characters, padded with spaces
  bool operator==(const CChunkID& other) const;
  bool operator!=(const CChunkID& other) const { return !(*this == other); }
  bool operator==(const char* strID) const { return *this == CChunkID(strID); }
  bool operator!=(const char* strID) const { return !(*this == CChunkID(strID)); }
  // The id as text; bytes that are not printable ASCII appear as "\xNN".
  CString ToString() const;
};

// An owned block of bytes; copies copy the bytes.
class CDataBlock {
 public:
  CDataBlock() = default;
  CDataBlock(const void* pData, SLONG slSize);
  CDataBlock(const CDataBlock& db);
  CDataBlock(CDataBlock&& db) noexcept;
  CDataBlock& operator=(const CDataBlock& db);
  CDataBlock& operator=(CDataBlock&& db) noexcept;
  ~CDataBlock();

  void Clear();
  void Allocate(SLONG slSize);  // replaces the content by slSize zero bytes
  bool operator==(const CDataBlock& db) const;

  SLONG db_slSize = 0;
  UBYTE* db_pubData = nullptr;  // owned; null when empty
};

class CStreamProfiler;

// One concrete stream over two kinds of backing. A stream is used by one thread at a time.
// Every _t operation throws a CFileException that carries the stream's description.
class CStream {
 public:
  CStream();
  ~CStream();  // closes; a "ws" stream destroyed while an exception unwinds keeps the old file
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // Opens a file by its soft path. Modes "r", "w", "a" and "ws" (a safe write: the data goes
  // to a new temporary file of its own, "<name>.<process>-<n>.tmp", which replaces the name at
  // Close()); always binary. Writing modes create missing folders.
  void OpenFile_t(const char* strName, const char* strMode);
  // Makes this an empty read-write memory stream (closing what was open).
  void OpenMemory();
  // Flushes and closes. A "ws" stream renames its temporary file here; throws when that fails.
  void Close_t();
  void Close();  // the same, reporting a failure instead of throwing
  BOOL IsOpen() const { return strm_eKind != SK_CLOSED; }

  static CStream* CreateFileStream_t(const char* strName, const char* strMode);
  static CStream* CreateMemoryStream();
  // The file read whole into a memory stream; its description is the file name.
  static CStream* CreateMemoryStream_t(const char* strFileName);

  // Raw bytes.
  void Read_t(void* pData, SLONG slBytes);          // "Unexpected end of file." on a short read
  SLONG ReadPartial_t(void* pData, SLONG slBytes);  // up to slBytes; returns the count
  SLONG Peek_t(void* pData, SLONG slBytes);         // up to slBytes without moving
  void Write_t(const void* pData, SLONG slBytes);

  // Typed values, always little-endian, each field by itself.
  void Read_t(UBYTE& ub) { ReadLE_t(&ub, 1); }
  void Read_t(SBYTE& sb) { ReadLE_t(&sb, 1); }
  void Read_t(char& ch) { ReadLE_t(&ch, 1); }
  void Read_t(UWORD& uw) { ReadLE_t(&uw, 2); }
  void Read_t(SWORD& sw) { ReadLE_t(&sw, 2); }
  void Read_t(ULONG& ul) { ReadLE_t(&ul, 4); }
  void Read_t(SLONG& sl) { ReadLE_t(&sl, 4); }
  void Read_t(UQUAD& uq) { ReadLE_t(&uq, 8); }
  void Read_t(SQUAD& sq) { ReadLE_t(&sq, 8); }
  void Read_t(FLOAT& f) { ReadLE_t(&f, 4); }
  void Read_t(DOUBLE& d) { ReadLE_t(&d, 8); }
  void Write_t(const UBYTE& ub) { WriteLE_t(&ub, 1); }
  void Write_t(const SBYTE& sb) { WriteLE_t(&sb, 1); }
  void Write_t(const char& ch) { WriteLE_t(&ch, 1); }
  void Write_t(const UWORD& uw) { WriteLE_t(&uw, 2); }
  void Write_t(const SWORD& sw) { WriteLE_t(&sw, 2); }
  void Write_t(const ULONG& ul) { WriteLE_t(&ul, 4); }
  void Write_t(const SLONG& sl) { WriteLE_t(&sl, 4); }
  void Write_t(const UQUAD& uq) { WriteLE_t(&uq, 8); }
  void Write_t(const SQUAD& sq) { WriteLE_t(&sq, 8); }
  void Write_t(const FLOAT& f) { WriteLE_t(&f, 4); }
  void Write_t(const DOUBLE& d) { WriteLE_t(&d, 8); }

  // Chunk ids.
  void WriteID_t(const char* strID);
  void WriteID_t(const CChunkID& cid);
  CChunkID GetID_t();
  CChunkID PeekID_t();
  // Throws "Chunk ID \"<expected>\" expected, \"<found>\" found." when they differ.
  void ExpectID_t(const char* strID);

  // Text lines. GetLine_t drops the LF and a CR before it; the last line may lack its LF;
  // throws at the end of the stream.
  void GetLine_t(CString& strLine);
  void PutLine_t(const char* strLine);
  template <class... A>
  void FPrintF_t(const char* strFormat, const A&... args) {
    CORE_FORMAT_ARGS(fas, args);
    FPrintFV_t(strFormat, fas);
  }
  // The same without throwing: a failure is reported once and marks the stream as failed (a
  // "ws" stream then keeps the old file at Close).
  template <class... A>
  void FPrintF(const char* strFormat, const A&... args) {
    CORE_FORMAT_ARGS(fas, args);
    FPrintFV(strFormat, fas);
  }
  void FPrintFV_t(const char* strFormat, const CFormatArgs& args);
  void FPrintFV(const char* strFormat, const CFormatArgs& args);
  // Reads one line and scans it (strScanF). -1 at the end of the stream or on a read failure;
  // loops that advance by the result stop at <= 0.
  template <class... P>
  INDEX FScanF(const char* strFormat, P... outputs) {
    CString strLine;
    if (!GetLineForScan(strLine)) return -1;
    return strScanF(strLine.c_str(), strFormat, outputs...);
  }

  // Searches the bytes from the current position. Found: the position is just after the match
  // and the result is TRUE; otherwise the position is at the end.
  BOOL Find_t(const char* strText);

  // Position and size.
  SLONG GetPos_t() const;
  void SeekBeg_t(SLONG slOffset);
  void SeekCur_t(SLONG slOffset);
  void SeekEnd_t(SLONG slOffset);  // slOffset <= 0 goes back from the end
  SLONG GetSize_t() const;
  BOOL IsAtEOF_t() const;
  SLONG GetBytesLeft_t() const { return GetSize_t() - GetPos_t(); }

  // Data blocks: reads slSize bytes, or all that remain with -1; writes without a size.
  void ReadDataBlock_t(CDataBlock& db, SLONG slSize = -1);
  void WriteDataBlock_t(const CDataBlock& db);

  // The soft file name as opened, or "memory stream".
  CString GetDescription() const;
  // The bytes of a memory stream (null and 0 for other streams).
  const UBYTE* GetData() const;
  SLONG GetDataSize() const;

  // Throws a CFileException with this stream's description as the file name.
  [[noreturn]] void Throw_t(const char* strDescription) const;

 private:
  friend class CStreamProfiler;
  enum StreamKind { SK_CLOSED, SK_MEMORY, SK_FILE };

  void ReadLE_t(void* pValue, SLONG slBytes);
  void WriteLE_t(const void* pValue, SLONG slBytes);
  void CheckReadable_t() const;
  void CheckWritable_t() const;
  void FlushWrite_t();
  SLONG FillRead_t();
  void SeekTo_t(SQUAD sqPos);
  void ReserveMemory_t(SQUAD sqBytes);
  bool GetLineForScan(CString& strLine);
  void ReleaseFile(bool bKeepTemporary);
  void NoteRead_t(SLONG slBytes);
  // The bytes readable at the current position without a copy (at least one unless at the end).
  const UBYTE* GetReadView_t(SLONG& slAvailable);

  StreamKind strm_eKind = SK_CLOSED;
  CString strm_strDescription;                // soft name as opened, or "memory stream"
  CStreamProfiler* strm_pProfiler = nullptr;  // not owned; attached by the profiler

  // Memory backing: the stream's whole content.
  UBYTE* strm_pubMemory = nullptr;  // owned
  SLONG strm_slMemorySize = 0;      // bytes of content
  SLONG strm_slMemoryCapacity = 0;  // bytes allocated

  // File backing: one buffer, holding either read-ahead bytes or pending writes.
  int strm_iFD = -1;
  bool strm_bReadable = false;
  bool strm_bWritable = false;
  bool strm_bSafeWrite = false;   // "ws": rename strm_strTempPath over strm_strHardPath at Close
  bool strm_bAppend = false;      // "a": every write goes to the end
  bool strm_bFailed = false;      // a device write failed; a "ws" close then keeps the old file
  int strm_ctUncaughtAtOpen = 0;  // std::uncaught_exceptions() when the stream opened
  CString strm_strHardPath;
  CString strm_strTempPath;
  UBYTE* strm_pubBuffer = nullptr;  // owned
  SLONG strm_slBufferCapacity = 0;
  SQUAD strm_sqBufferStart = 0;  // file offset of strm_pubBuffer[0]
  SLONG strm_slBufferFill = 0;   // valid read-ahead bytes (read mode)
  SLONG strm_slBufferDirty = 0;  // pending bytes to write (write mode)
  SQUAD strm_sqFileSize = 0;     // bytes in the file, including pending writes
  SQUAD strm_sqReadTotal = 0;    // bytes read from the file so far (fault injection)
  SQUAD strm_sqWriteTotal = 0;   // bytes written to the file so far (statistics)

  // Shared: the current position (memory: offset; file: offset in the file).
  SQUAD strm_sqPos = 0;
};

// Counts what an attached stream reads, writes and seeks, and the time spent in it.
class CStreamProfiler {
 public:
  explicit CStreamProfiler(CStream& strm);
  ~CStreamProfiler();
  CStreamProfiler(const CStreamProfiler&) = delete;
  CStreamProfiler& operator=(const CStreamProfiler&) = delete;

  // "<description>: read <n> bytes in <c> calls, wrote <n> bytes in <c> calls, <s> seeks, <t> ms"
  CString GetStatistics() const;

  SQUAD sp_sqBytesRead = 0;
  SQUAD sp_sqBytesWritten = 0;
  SLONG sp_ctReads = 0;
  SLONG sp_ctWrites = 0;
  SLONG sp_ctSeeks = 0;
  SQUAD sp_sqTicks = 0;  // nanoseconds spent inside the stream's device calls

 private:
  CStream* sp_pStream;  // not owned; null after the stream went away
  friend class CStream;
};

// The stream form of a CString: SLONG byte count (-1 for a null string), then the bytes.
void strWriteString_t(CStream& strm, const CString& str);
// Refuses a count below -1 or beyond the bytes left in the stream.
void strReadString_t(CStream& strm, CString& str);

}  // namespace DrovaneEngine
