// CStream's backings (memory and buffered file), raw reads and writes, positions and closing.
#include "Core/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Core/Console.h"
#include "Core/Reset.h"
#include "Path_local.h"

namespace DrovaneEngine {

// Gives a stream one of two backings, a growable heap block or a file descriptor with one buffer,
// behind the same position, read, write and seek calls. Opening closes whatever was open and sets
// the kind that later calls branch on. A file is open either for reading or for writing, so its
// buffer holds either bytes read ahead or bytes still to be written. Seeking only moves the
// position; the next read or write sorts out the buffer. In safe mode the data goes to a temporary
// file, which closing renames over the target if no write failed.
static_assert(std::endian::native == std::endian::little,
              "typed stream values are stored little-endian by copying their bytes");

// Taken when a file is opened for writing, so a change affects only streams opened later.
INDEX fil_iWriteCacheSize = 65536;
// Zero or less turns this off; a positive value is how many bytes a file stream may read before
// its reads throw.
INDEX fil_iReadFailRange = 0;
BOOL fil_bReportFileOpen = FALSE;
INDEX fil_iReportStats = 0;

namespace {

constexpr SLONG READ_BUFFER_SIZE = 65536;
constexpr SQUAD MAX_STREAM_SIZE = 0x7FFFFFFF;  // positions and sizes are SLONGs

// The values repeat the initialisers above, so change both together.
void ResetStreamSettings() {
  fil_iWriteCacheSize = 65536;
  fil_iReadFailRange = 0;
  fil_bReportFileOpen = FALSE;
  fil_iReportStats = 0;
}
CResetHook _rhStream(&ResetStreamSettings);

SQUAD NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Times one stream operation into the attached profiler, if any.
class CProfileScope {
 public:
  explicit CProfileScope(CStreamProfiler* psp) : ps_psp(psp), ps_sqStart(psp ? NowNanoseconds() : 0) {}
  // Adding the time here also counts operations that leave by an exception.
  ~CProfileScope() {
    if (ps_psp != nullptr) ps_psp->sp_sqTicks += NowNanoseconds() - ps_sqStart;
  }

 private:
  CStreamProfiler* ps_psp;
  SQUAD ps_sqStart;
};

// A file opened for reading can be larger than an SLONG can express: 2147483648 is reported as
// 2147483647 instead of turning negative.
SLONG ClampSize(SQUAD sq) { return sq > MAX_STREAM_SIZE ? SLONG(MAX_STREAM_SIZE) : SLONG(sq); }

}  // namespace

CStream::CStream() = default;

// The profiler may outlive the stream, so its pointer is cleared first. Close logs errors instead
// of throwing them, as an exception leaving a destructor would end the program.
CStream::~CStream() {
  if (strm_pProfiler != nullptr) strm_pProfiler->sp_pStream = nullptr;
  // More exceptions in flight than at opening means that unwinding is destroying this stream.
  // Comparing with the count at opening, not with zero, lets a stream opened and finished during
  // some other unwinding still replace its file: 1 then and 1 now is a normal end.
  if (strm_eKind == SK_FILE && strm_bSafeWrite && std::uncaught_exceptions() > strm_ctUncaughtAtOpen) {
    // The writer is failing: the old file must survive, so the half-written data goes.
    ReleaseFile(/*bKeepTemporary=*/false);
    return;
  }
  Close();
}

// Does not return, and callers rely on that: their checks have no else branch.
void CStream::Throw_t(const char* strDescription) const {
  throw CFileException(strDescription, strm_strDescription.c_str());
}

CStream* CStream::CreateFileStream_t(const char* strName, const char* strMode) {
  CStream* pstrm = new CStream;
  try {
    pstrm->OpenFile_t(strName, strMode);
  } catch (...) {
    delete pstrm;
    throw;
  }
  return pstrm;
}

CStream* CStream::CreateMemoryStream() {
  CStream* pstrm = new CStream;
  pstrm->OpenMemory();
  return pstrm;
}

// Reads the file straight into the reserved block. Write_t is not involved, so the size is set by
// hand and the position stays at 0, ready for reading from the start.
CStream* CStream::CreateMemoryStream_t(const char* strFileName) {
  CStream strmFile;
  strmFile.OpenFile_t(strFileName, "r");
  CStream* pstrm = new CStream;
  try {
    pstrm->OpenMemory();
    const SLONG slSize = strmFile.GetSize_t();
    pstrm->ReserveMemory_t(slSize);
    strmFile.Read_t(pstrm->strm_pubMemory, slSize);
    pstrm->strm_slMemorySize = slSize;
    pstrm->strm_strDescription = strFileName;
  } catch (...) {
    delete pstrm;
    throw;
  }
  return pstrm;
}

void CStream::OpenMemory() {
  Close();
  strm_eKind = SK_MEMORY;
  strm_strDescription = "memory stream";
  strm_sqPos = 0;
  strm_slMemorySize = 0;
}

// The stream becomes SK_FILE only after the descriptor has been opened and checked, so a refused
// name or a failed open leaves it closed.
void CStream::OpenFile_t(const char* strName, const char* strMode) {
  Close();
  strm_strDescription = strName != nullptr ? strName : "";
  const CString strModeText = strMode != nullptr ? strMode : "";
  const bool bRead = strModeText == "r";
  const bool bWrite = strModeText == "w";
  const bool bAppend = strModeText == "a";
  const bool bSafe = strModeText == "ws";
  if (!bRead && !bWrite && !bAppend && !bSafe) {
    Throw_t(strPrintF("Cannot open file %1: unknown mode \"%2\".", strm_strDescription, strModeText).c_str());
  }
  if (strm_strDescription == "") Throw_t("Cannot open a file without a name.");

  std::string strHard, strRefusal;
  if (!corSoftToHardPathChecked(strm_strDescription.c_str(), strHard, &strRefusal)) {
    Throw_t(strPrintF("Cannot open file %1: %2.", strm_strDescription, strRefusal.c_str()).c_str());
  }
  std::string strOpen = strHard;
  if (!bRead && !corMakeDirsForFile(strOpen)) {
    Throw_t(strPrintF("Cannot create the folder of file %1.", strm_strDescription).c_str());
  }
  if (bRead && fil_bReportFileOpen) conLogF("Opening file %1.\n", strm_strDescription);

  int iFD = -1;
  if (bSafe) {
    // A temporary file of this writer's own ("<name>.<process>-<n>.tmp", created new), so that
    // two writers of one file, in one process or two, never write into the same temporary
    // file: each renames a whole version over the name, and the last one stays.
    static std::atomic<ULONG> _ulSafeWrites{0};
    for (INDEX iTry = 0; iTry < 100 && iFD < 0; iTry++) {
      strOpen = strHard + "." + std::to_string(getpid()) + "-" + std::to_string(++_ulSafeWrites) + ".tmp";
      iFD = open(strOpen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (iFD < 0 && errno != EEXIST) break;
    }
  } else {
    // Appending needs no O_APPEND: pwrite gets explicit offsets, and Write_t moves the position to
    // the end first.
    const int iFlags = bRead ? O_RDONLY : (O_WRONLY | O_CREAT | (bAppend ? 0 : O_TRUNC));
    iFD = open(strOpen.c_str(), iFlags | O_CLOEXEC, 0666);
  }
  if (iFD < 0) {
    const int iErr = errno;
    Throw_t(strPrintF("Cannot open file %1 (%2).", strm_strDescription, strerror(iErr)).c_str());
  }
  struct stat st;
  if (fstat(iFD, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(iFD);
    Throw_t(strPrintF("Cannot open file %1 (not a regular file).", strm_strDescription).c_str());
  }

  // Set before the buffer is allocated, because ReleaseFile needs the descriptor, the temporary
  // path and the safe flag to undo the opening if malloc fails.
  strm_eKind = SK_FILE;
  strm_iFD = iFD;
  strm_bReadable = bRead;
  strm_bWritable = !bRead;
  strm_bSafeWrite = bSafe;
  strm_bAppend = bAppend;
  strm_bFailed = false;
  strm_ctUncaughtAtOpen = std::uncaught_exceptions();
  strm_strHardPath = strHard.c_str();
  strm_strTempPath = bSafe ? strOpen.c_str() : "";
  strm_sqFileSize = st.st_size;
  strm_sqPos = bAppend ? st.st_size : 0;
  strm_sqBufferStart = 0;
  strm_slBufferFill = 0;
  strm_slBufferDirty = 0;
  strm_sqReadTotal = 0;
  strm_sqWriteTotal = 0;
  SLONG slCapacity = READ_BUFFER_SIZE;
  if (!bRead) {
    // Clamped to between 512 bytes and 64 MiB, so 0 gives 512 and 100000000 gives 67108864. A
    // buffer without room would keep the loop in Write_t from ever advancing.
    slCapacity = fil_iWriteCacheSize;
    if (slCapacity < 512) slCapacity = 512;
    if (slCapacity > (64 << 20)) slCapacity = 64 << 20;
  }
  strm_pubBuffer = static_cast<UBYTE*>(std::malloc(size_t(slCapacity)));
  if (strm_pubBuffer == nullptr) {
    ReleaseFile(false);
    Throw_t("Out of memory for the file buffer.");
  }
  strm_slBufferCapacity = slCapacity;
}

// Drops the file without flushing, so bytes still pending are lost. Close_t flushes first and
// arrives with the descriptor already closed; the destructor and OpenFile_t call this to abandon a
// file that is still open.
void CStream::ReleaseFile(bool bKeepTemporary) {
  if (fil_iReportStats >= 1) {
    conLogF("%1: %2 bytes read, %3 bytes written.\n", strm_strDescription, strm_sqReadTotal,
            strm_sqWriteTotal);
  }
  if (strm_iFD >= 0) close(strm_iFD);
  strm_iFD = -1;
  if (strm_bSafeWrite && !bKeepTemporary) unlink(strm_strTempPath.c_str());
  std::free(strm_pubBuffer);
  strm_pubBuffer = nullptr;
  strm_slBufferCapacity = 0;
  strm_slBufferFill = 0;
  strm_slBufferDirty = 0;
  strm_bSafeWrite = false;
  strm_eKind = SK_CLOSED;
}

// Flushes, closes and then renames, so that only a fully written temporary file takes the target's
// name. Errors are collected, not thrown on the spot: descriptor, temporary file and buffer are
// released first, and the first error is thrown with the stream already closed.
void CStream::Close_t() {
  if (strm_eKind == SK_MEMORY) {
    std::free(strm_pubMemory);
    strm_pubMemory = nullptr;
    strm_slMemorySize = 0;
    strm_slMemoryCapacity = 0;
    strm_eKind = SK_CLOSED;
    return;
  }
  if (strm_eKind != SK_FILE) return;
  bool bFlushed = true;
  CString strError;
  try {
    FlushWrite_t();
  } catch (const CException& ex) {
    bFlushed = false;
    strError = ex.GetDescription();
  }
  // A read-only file is closed too; only a writer's close can lose data, so only it reports.
  if (close(strm_iFD) != 0 && strm_bWritable) {
    bFlushed = false;
    if (strError == "")
      strError = strPrintF("Cannot write file %1 (%2).", strm_strDescription, strerror(errno));
  }
  // ReleaseFile must not close this number again, since it may by then belong to another open
  // file.
  strm_iFD = -1;
  if (strm_bSafeWrite) {
    if (bFlushed && !strm_bFailed) {
      if (rename(strm_strTempPath.c_str(), strm_strHardPath.c_str()) != 0) {
        bFlushed = false;
        strError = strPrintF("Cannot replace file %1 (%2).", strm_strDescription, strerror(errno));
      }
    }
    // After an earlier failed flush nothing is dirty, so the flush above succeeds; strm_bFailed is
    // what still blocks the rename.
    if (!bFlushed || strm_bFailed) {
      unlink(strm_strTempPath.c_str());
      if (strError == "")
        strError = strPrintF("File %1 was not replaced: a write failed.", strm_strDescription);
    }
  }
  strm_bSafeWrite = false;
  ReleaseFile(true);
  if (strError != "") Throw_t(strError.c_str());
}

void CStream::Close() {
  try {
    Close_t();
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
  }
}

void CStream::CheckReadable_t() const {
  if (strm_eKind == SK_CLOSED) Throw_t("The stream is not open.");
  if (strm_eKind == SK_FILE && !strm_bReadable) Throw_t("The stream is not open for reading.");
}

void CStream::CheckWritable_t() const {
  if (strm_eKind == SK_CLOSED) Throw_t("The stream is not open.");
  if (strm_eKind == SK_FILE && !strm_bWritable) Throw_t("The stream is not open for writing.");
}

// Doubles the block so that many small writes do not each reallocate. From 256 bytes, a need of
// 300 gives 512 and a need of 1000 gives exactly 1000. The block may move, which invalidates
// pointers obtained from GetData or GetReadView_t.
void CStream::ReserveMemory_t(SQUAD sqBytes) {
  if (sqBytes <= strm_slMemoryCapacity) return;
  if (sqBytes > MAX_STREAM_SIZE) Throw_t("The memory stream would exceed 2 GiB.");
  SQUAD sqNew = strm_slMemoryCapacity < 256 ? 256 : SQUAD(strm_slMemoryCapacity) * 2;
  if (sqNew < sqBytes) sqNew = sqBytes;
  if (sqNew > MAX_STREAM_SIZE) sqNew = MAX_STREAM_SIZE;
  // Kept in a separate pointer because a failed realloc returns null and leaves the old block
  // allocated, still owned by strm_pubMemory.
  UBYTE* pubNew = static_cast<UBYTE*>(std::realloc(strm_pubMemory, size_t(sqNew)));
  if (pubNew == nullptr) Throw_t("Out of memory for the memory stream.");
  strm_pubMemory = pubNew;
  strm_slMemoryCapacity = SLONG(sqNew);
}

// Writes the pending bytes at strm_sqBufferStart, looping because pwrite may take fewer than
// asked. Write_t sets the start of the next batch itself.
void CStream::FlushWrite_t() {
  if (strm_eKind != SK_FILE || strm_slBufferDirty == 0) return;
  const UBYTE* pub = strm_pubBuffer;
  SQUAD sqOffset = strm_sqBufferStart;
  SLONG slLeft = strm_slBufferDirty;
  // Cleared before writing, so that Close_t does not try the same bytes again after a failure.
  strm_slBufferDirty = 0;
  while (slLeft > 0) {
    const ssize_t ct = pwrite(strm_iFD, pub, size_t(slLeft), off_t(sqOffset));
    if (ct < 0 && errno == EINTR) continue;
    if (ct <= 0) {
      strm_bFailed = true;
      Throw_t(strPrintF("Cannot write file %1 (%2).", strm_strDescription, strerror(ct < 0 ? errno : ENOSPC))
                  .c_str());
    }
    pub += ct;
    sqOffset += ct;
    slLeft -= SLONG(ct);
  }
}

// Refills the read buffer at the current position; returns the bytes now readable there.
SLONG CStream::FillRead_t() {
  strm_sqBufferStart = strm_sqPos;
  strm_slBufferFill = 0;
  SLONG slWant = strm_slBufferCapacity;
  // The position must lie before the known end, which GetReadView_t has checked. With 100 bytes
  // left in the file, only 100 are asked for.
  if (strm_sqFileSize - strm_sqPos < slWant) slWant = SLONG(strm_sqFileSize - strm_sqPos);
  while (strm_slBufferFill < slWant) {
    const ssize_t ct = pread(strm_iFD, strm_pubBuffer + strm_slBufferFill, size_t(slWant - strm_slBufferFill),
                             off_t(strm_sqBufferStart + strm_slBufferFill));
    if (ct < 0 && errno == EINTR) continue;
    if (ct < 0) Throw_t(strPrintF("Cannot read file %1 (%2).", strm_strDescription, strerror(errno)).c_str());
    if (ct == 0) {
      // The file shrank under us: what is gone is the end now.
      strm_sqFileSize = strm_sqBufferStart + strm_slBufferFill;
      break;
    }
    strm_slBufferFill += SLONG(ct);
  }
  return strm_slBufferFill;
}

// Runs before the bytes are consumed. With a limit of 100 and 96 bytes read so far, reading 4 more
// passes and reading 5 throws.
void CStream::NoteRead_t(SLONG slBytes) {
  if (strm_eKind != SK_FILE) return;
  if (fil_iReadFailRange > 0 && strm_sqReadTotal + slBytes > fil_iReadFailRange)
    Throw_t("Simulated read failure.");
  strm_sqReadTotal += slBytes;
}

// Lends a pointer to the bytes at the position without consuming them; the caller advances
// strm_sqPos by what it used. Zero available means the end. The pointer holds only until the
// buffer is refilled or the memory block moves.
const UBYTE* CStream::GetReadView_t(SLONG& slAvailable) {
  CheckReadable_t();
  if (strm_eKind == SK_MEMORY) {
    slAvailable = strm_slMemorySize - SLONG(strm_sqPos);
    return strm_pubMemory + strm_sqPos;
  }
  if (strm_sqPos < strm_sqBufferStart || strm_sqPos >= strm_sqBufferStart + strm_slBufferFill) {
    if (strm_sqPos >= strm_sqFileSize) {
      slAvailable = 0;
      return strm_pubBuffer;
    }
    FillRead_t();
  }
  const SLONG slInBuffer = SLONG(strm_sqPos - strm_sqBufferStart);
  slAvailable = strm_slBufferFill - slInBuffer;
  return strm_pubBuffer + slInBuffer;
}

// Returns how many bytes it got: fewer than asked near the end, 0 at it. A short count is no error
// here; Read_t turns it into one.
SLONG CStream::ReadPartial_t(void* pData, SLONG slBytes) {
  CheckReadable_t();
  if (slBytes <= 0) return 0;
  CProfileScope ps(strm_pProfiler);
  SQUAD sqSize = strm_eKind == SK_MEMORY ? strm_slMemorySize : strm_sqFileSize;
  SLONG slCount = slBytes;
  if (sqSize - strm_sqPos < slCount) slCount = SLONG(sqSize - strm_sqPos);
  if (slCount <= 0) return 0;
  NoteRead_t(slCount);
  UBYTE* pubDest = static_cast<UBYTE*>(pData);
  if (strm_eKind == SK_MEMORY) {
    memcpy(pubDest, strm_pubMemory + strm_sqPos, size_t(slCount));
    strm_sqPos += slCount;
  } else {
    SLONG slDone = 0;
    while (slDone < slCount) {
      const bool bInBuffer =
          strm_sqPos >= strm_sqBufferStart && strm_sqPos < strm_sqBufferStart + strm_slBufferFill;
      // Buffered bytes are used up first. If 1000 are left in a 65536-byte buffer, a read of 70000
      // copies those and then asks for the other 69000 directly.
      if (!bInBuffer && slCount - slDone >= strm_slBufferCapacity) {
        // A large read goes straight into the caller's memory, without the buffer's copy.
        const ssize_t ct = pread(strm_iFD, pubDest + slDone, size_t(slCount - slDone), off_t(strm_sqPos));
        if (ct < 0 && errno == EINTR) continue;
        if (ct < 0)
          Throw_t(strPrintF("Cannot read file %1 (%2).", strm_strDescription, strerror(errno)).c_str());
        if (ct == 0) {
          strm_sqFileSize = strm_sqPos;  // the file shrank under us
          break;
        }
        slDone += SLONG(ct);
        strm_sqPos += ct;
        continue;
      }
      SLONG slAvailable = 0;
      const UBYTE* pub = GetReadView_t(slAvailable);
      if (slAvailable <= 0) break;  // the file shrank
      const SLONG slNow = slAvailable < slCount - slDone ? slAvailable : slCount - slDone;
      memcpy(pubDest + slDone, pub, size_t(slNow));
      slDone += slNow;
      strm_sqPos += slNow;
    }
    slCount = slDone;
  }
  if (strm_pProfiler != nullptr) {
    strm_pProfiler->sp_sqBytesRead += slCount;
    strm_pProfiler->sp_ctReads++;
  }
  return slCount;
}

// All or nothing: when too few bytes are left, it throws with the position where it was. The size
// test catches the usual case before any copying, and the restore at the end covers a file that
// shrinks during the read.
void CStream::Read_t(void* pData, SLONG slBytes) {
  if (slBytes < 0) Throw_t("Negative read size.");
  // Fast path: the bytes are in memory already.
  if (strm_eKind == SK_MEMORY && strm_pProfiler == nullptr) {
    if (strm_slMemorySize - strm_sqPos < slBytes) Throw_t("Unexpected end of file.");
    if (slBytes > 0) memcpy(pData, strm_pubMemory + strm_sqPos, size_t(slBytes));
    strm_sqPos += slBytes;
    return;
  }
  // A profiler or a read-fail limit rules this shortcut out, because the counting and the
  // simulated failure happen in ReadPartial_t.
  if (strm_eKind == SK_FILE && strm_bReadable && strm_pProfiler == nullptr && fil_iReadFailRange <= 0 &&
      strm_sqPos >= strm_sqBufferStart && strm_sqPos + slBytes <= strm_sqBufferStart + strm_slBufferFill) {
    // Nothing to copy from an empty file (whose buffer and destination may both be null).
    if (slBytes > 0) memcpy(pData, strm_pubBuffer + (strm_sqPos - strm_sqBufferStart), size_t(slBytes));
    strm_sqPos += slBytes;
    strm_sqReadTotal += slBytes;
    return;
  }
  CheckReadable_t();
  const SQUAD sqSize = strm_eKind == SK_MEMORY ? strm_slMemorySize : strm_sqFileSize;
  if (sqSize - strm_sqPos < slBytes) Throw_t("Unexpected end of file.");
  const SQUAD sqStart = strm_sqPos;
  if (ReadPartial_t(pData, slBytes) != slBytes) {
    strm_sqPos = sqStart;
    Throw_t("Unexpected end of file.");
  }
}

// Peeked bytes still count in the read totals, as they go through ReadPartial_t.
SLONG CStream::Peek_t(void* pData, SLONG slBytes) {
  CheckReadable_t();
  const SQUAD sqStart = strm_sqPos;
  const SLONG slCount = ReadPartial_t(pData, slBytes);
  strm_sqPos = sqStart;
  return slCount;
}

// Memory is overwritten at the position and grows only past its end. File data waits in the
// buffer, so a disk error may surface only in a later write or on closing.
void CStream::Write_t(const void* pData, SLONG slBytes) {
  CheckWritable_t();
  if (slBytes < 0) Throw_t("Negative write size.");
  if (slBytes == 0) return;
  CProfileScope ps(strm_pProfiler);
  if (strm_pProfiler != nullptr) {
    strm_pProfiler->sp_sqBytesWritten += slBytes;
    strm_pProfiler->sp_ctWrites++;
  }
  const UBYTE* pubSrc = static_cast<const UBYTE*>(pData);
  if (strm_eKind == SK_MEMORY) {
    ReserveMemory_t(strm_sqPos + slBytes);
    memcpy(strm_pubMemory + strm_sqPos, pubSrc, size_t(slBytes));
    strm_sqPos += slBytes;
    if (strm_sqPos > strm_slMemorySize) strm_slMemorySize = SLONG(strm_sqPos);
    return;
  }
  if (strm_sqPos + slBytes > MAX_STREAM_SIZE) Throw_t("The file would exceed 2 GiB.");
  if (strm_bFailed)
    Throw_t(strPrintF("Cannot write file %1 (an earlier write failed).", strm_strDescription).c_str());
  // "a" appends whatever the position.
  if (strm_bAppend) strm_sqPos = strm_sqFileSize;
  // Pending bytes must be contiguous with this write.
  if (strm_slBufferDirty > 0 && strm_sqPos != strm_sqBufferStart + strm_slBufferDirty) FlushWrite_t();
  // With 20 bytes pending from offset 100, a write at 120 joins them, while one at 50 has just
  // flushed them and starts a new batch at 50.
  if (strm_slBufferDirty == 0) strm_sqBufferStart = strm_sqPos;
  SLONG slLeft = slBytes;
  while (slLeft > 0) {
    SLONG slRoom = strm_slBufferCapacity - strm_slBufferDirty;
    // Writing 700 bytes from offset 0 through a 512-byte buffer flushes the first 512 and leaves
    // 188 pending from offset 512.
    if (slRoom == 0) {
      FlushWrite_t();
      strm_sqBufferStart = strm_sqPos;
      slRoom = strm_slBufferCapacity;
    }
    const SLONG slNow = slLeft < slRoom ? slLeft : slRoom;
    memcpy(strm_pubBuffer + strm_slBufferDirty, pubSrc, size_t(slNow));
    strm_slBufferDirty += slNow;
    pubSrc += slNow;
    slLeft -= slNow;
    strm_sqPos += slNow;
  }
  strm_sqWriteTotal += slBytes;
  if (strm_sqPos > strm_sqFileSize) strm_sqFileSize = strm_sqPos;
}

// A plain copy is enough because the static_assert above admits only little-endian targets.
void CStream::ReadLE_t(void* pValue, SLONG slBytes) { Read_t(pValue, slBytes); }
void CStream::WriteLE_t(const void* pValue, SLONG slBytes) { Write_t(pValue, slBytes); }

SLONG CStream::GetPos_t() const {
  if (strm_eKind == SK_CLOSED) Throw_t("The stream is not open.");
  return ClampSize(strm_sqPos);
}

SLONG CStream::GetSize_t() const {
  if (strm_eKind == SK_CLOSED) Throw_t("The stream is not open.");
  return strm_eKind == SK_MEMORY ? strm_slMemorySize : ClampSize(strm_sqFileSize);
}

BOOL CStream::IsAtEOF_t() const { return GetPos_t() >= GetSize_t(); }

// The end itself is allowed so that writing can go on from there; anything beyond is refused, so
// no gap can form. The buffer needs no care here: reads test whether it covers the position, and
// Write_t flushes if the new place does not adjoin the pending bytes.
void CStream::SeekTo_t(SQUAD sqPos) {
  if (strm_eKind == SK_CLOSED) Throw_t("The stream is not open.");
  const SQUAD sqSize = strm_eKind == SK_MEMORY ? strm_slMemorySize : strm_sqFileSize;
  if (sqPos < 0 || sqPos > sqSize) Throw_t("Seek outside the stream.");
  if (strm_pProfiler != nullptr) strm_pProfiler->sp_ctSeeks++;
  strm_sqPos = sqPos;
}

void CStream::SeekBeg_t(SLONG slOffset) { SeekTo_t(slOffset); }
void CStream::SeekCur_t(SLONG slOffset) { SeekTo_t(strm_sqPos + slOffset); }
// The offset is added to the size, so -4 lands four bytes before the end and a positive one is
// refused.
void CStream::SeekEnd_t(SLONG slOffset) {
  SeekTo_t((strm_eKind == SK_MEMORY ? strm_slMemorySize : strm_sqFileSize) + slOffset);
}

CString CStream::GetDescription() const { return strm_strDescription; }
// Null for a file, and also for a memory stream that has not reserved anything yet.
const UBYTE* CStream::GetData() const { return strm_eKind == SK_MEMORY ? strm_pubMemory : nullptr; }
SLONG CStream::GetDataSize() const { return strm_eKind == SK_MEMORY ? strm_slMemorySize : 0; }

}  // namespace DrovaneEngine
