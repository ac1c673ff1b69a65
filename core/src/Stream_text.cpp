// CStream's structured operations: chunk ids, text lines, formatted output, searching, data
// blocks, the CString stream form, and the stream profiler.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Console.h"
#include "Core/Stream.h"

namespace DrovaneEngine {

// Builds chunk ids, text lines, searches, data blocks and stored strings on the stream's raw reads
// and writes. Line reading and file searches work on bytes lent by GetReadView_t, so they must
// note the read and advance the position themselves; the other readers go through Read_t or
// Peek_t. Stored sizes are checked against the bytes left before memory is taken. The profiler and
// its stream point at each other, and a stream being destroyed clears its profiler's pointer.
CChunkID::CChunkID(const char* strID) {
  INDEX i = 0;
  if (strID != nullptr) {
    for (; i < 4 && strID[i] != 0; i++) cid_ID[i] = strID[i];
  }
  // Short ids are padded with spaces and long ones cut, so "AB" equals "AB" followed by two
  // spaces.
  for (; i < 4; i++) cid_ID[i] = ' ';
  cid_ID[4] = 0;
}

bool CChunkID::operator==(const CChunkID& other) const { return memcmp(cid_ID, other.cid_ID, 4) == 0; }

CString CChunkID::ToString() const {
  static const char achHex[] = "0123456789ABCDEF";
  CString str = "";
  for (INDEX i = 0; i < 4; i++) {
    const UBYTE ub = UBYTE(cid_ID[i]);
    // The backslash is escaped too, which keeps the result unambiguous. A byte of 10 becomes \x0A.
    if (ub >= 32 && ub < 127 && ub != '\\') {
      str += char(ub);
    } else {
      str += "\\x";
      str += achHex[ub >> 4];
      str += achHex[ub & 15];
    }
  }
  return str;
}

CDataBlock::CDataBlock(const void* pData, SLONG slSize) {
  Allocate(slSize);
  if (db_slSize > 0 && pData != nullptr) memcpy(db_pubData, pData, size_t(db_slSize));
}

CDataBlock::CDataBlock(const CDataBlock& db) : CDataBlock(db.db_pubData, db.db_slSize) {}

CDataBlock::CDataBlock(CDataBlock&& db) noexcept : db_slSize(db.db_slSize), db_pubData(db.db_pubData) {
  db.db_slSize = 0;
  db.db_pubData = nullptr;
}

CDataBlock& CDataBlock::operator=(const CDataBlock& db) {
  if (this != &db) {
    CDataBlock dbCopy(db);
    *this = static_cast<CDataBlock&&>(dbCopy);
  }
  return *this;
}

CDataBlock& CDataBlock::operator=(CDataBlock&& db) noexcept {
  // Without this test, self-assignment would free the very block it is about to take.
  if (this != &db) {
    std::free(db_pubData);
    db_slSize = db.db_slSize;
    db_pubData = db.db_pubData;
    db.db_slSize = 0;
    db.db_pubData = nullptr;
  }
  return *this;
}

CDataBlock::~CDataBlock() { std::free(db_pubData); }

void CDataBlock::Clear() {
  std::free(db_pubData);
  db_pubData = nullptr;
  db_slSize = 0;
}

// Gives zeroed memory. A failed allocation leaves a null pointer with size 0, so a caller finds
// out by comparing db_slSize with what it asked for.
void CDataBlock::Allocate(SLONG slSize) {
  Clear();
  if (slSize <= 0) return;
  db_pubData = static_cast<UBYTE*>(std::calloc(size_t(slSize), 1));
  if (db_pubData != nullptr) db_slSize = slSize;
}

bool CDataBlock::operator==(const CDataBlock& db) const {
  return db_slSize == db.db_slSize &&
         (db_slSize == 0 || memcmp(db_pubData, db.db_pubData, size_t(db_slSize)) == 0);
}

void CStream::WriteID_t(const char* strID) { WriteID_t(CChunkID(strID)); }
void CStream::WriteID_t(const CChunkID& cid) { Write_t(cid.cid_ID, 4); }

CChunkID CStream::GetID_t() {
  CChunkID cid;
  Read_t(cid.cid_ID, 4);
  return cid;
}

CChunkID CStream::PeekID_t() {
  CChunkID cid;
  if (Peek_t(cid.cid_ID, 4) != 4) Throw_t("Unexpected end of file.");
  return cid;
}

// The four bytes are consumed even when they do not match; PeekID_t looks without moving.
void CStream::ExpectID_t(const char* strID) {
  const CChunkID cidExpected(strID);
  const CChunkID cidFound = GetID_t();
  if (cidFound != cidExpected) {
    Throw_t(strPrintF("Chunk ID \"%1\" expected, \"%2\" found.", cidExpected.ToString(), cidFound.ToString())
                .c_str());
  }
}

void CStream::GetLine_t(CString& strLine) {
  SLONG slAvailable = 0;
  // This first look tells the end of the stream, which throws, from an empty line, which is
  // returned as "".
  GetReadView_t(slAvailable);
  if (slAvailable <= 0) Throw_t("Unexpected end of file.");
  std::string strText;
  for (;;) {
    const UBYTE* pub = GetReadView_t(slAvailable);
    if (slAvailable <= 0) break;  // the last line lacks its LF
    const void* pvLF = memchr(pub, '\n', size_t(slAvailable));
    const SLONG slTake = pvLF != nullptr ? SLONG(static_cast<const UBYTE*>(pvLF) - pub) + 1 : slAvailable;
    NoteRead_t(slTake);
    strText.append(reinterpret_cast<const char*>(pub), size_t(pvLF != nullptr ? slTake - 1 : slTake));
    strm_sqPos += slTake;
    if (strm_pProfiler != nullptr) {
      strm_pProfiler->sp_sqBytesRead += slTake;
      strm_pProfiler->sp_ctReads++;
    }
    if (pvLF != nullptr) break;
  }
  // Done after the loop, since the CR can end one buffer and the LF begin the next. The bytes a,
  // b, CR, LF move the position by 4 and give "ab".
  if (!strText.empty() && strText.back() == '\r') strText.pop_back();
  strLine = CString(strText.c_str(), INDEX(strText.size()));
}

// False means either the end or a failed read; a failure has already been logged.
bool CStream::GetLineForScan(CString& strLine) {
  try {
    if (strm_eKind == SK_CLOSED || IsAtEOF_t()) return false;
    GetLine_t(strLine);
    return true;
  } catch (const CException& ex) {
    conErrorF("%1\n", ex.GetDescription());
    return false;
  }
}

void CStream::PutLine_t(const char* strLine) {
  const INDEX ct = strLen(strLine);
  if (ct > 0) Write_t(strLine, ct);
  Write_t("\n", 1);
}

void CStream::FPrintFV_t(const char* strFormat, const CFormatArgs& args) {
  const CString str = strPrintFV(strFormat, args);
  const INDEX ct = str.Length();
  if (ct > 0) Write_t(str.c_str(), ct);
}

// Only the first failure is logged. Setting strm_bFailed also makes Close_t keep the old file of a
// safe write instead of replacing it with incomplete output.
void CStream::FPrintFV(const char* strFormat, const CFormatArgs& args) {
  try {
    FPrintFV_t(strFormat, args);
  } catch (const CException& ex) {
    if (!strm_bFailed) conErrorF("%1\n", ex.GetDescription());
    strm_bFailed = true;
  }
}

// Leaves the position just after the match, or at the end if there is none. Empty text matches at
// once without moving.
BOOL CStream::Find_t(const char* strText) {
  const SLONG slLen = strLen(strText);
  CheckReadable_t();
  if (slLen == 0) return TRUE;
  // A window that keeps the last slLen-1 bytes of the previous chunk, so a match across a
  // buffer boundary is found.
  std::string strWindow;
  // Stream offset of the window's first byte. It must move with each erase, as the match position
  // is computed from it.
  SQUAD sqWindowStart = strm_sqPos;
  for (;;) {
    SLONG slAvailable = 0;
    const UBYTE* pub = GetReadView_t(slAvailable);
    if (slAvailable <= 0) return FALSE;  // at the end
    if (strm_eKind == SK_MEMORY && strWindow.empty()) {
      // The whole rest is in view: search it in place.
      const void* pvFound = memmem(pub, size_t(slAvailable), strText, size_t(slLen));
      if (pvFound == nullptr) {
        strm_sqPos += slAvailable;
        return FALSE;
      }
      strm_sqPos += (static_cast<const UBYTE*>(pvFound) - pub) + slLen;
      return TRUE;
    }
    NoteRead_t(slAvailable);
    strWindow.append(reinterpret_cast<const char*>(pub), size_t(slAvailable));
    strm_sqPos += slAvailable;
    const size_t iFound = strWindow.find(strText, 0, size_t(slLen));
    if (iFound != std::string::npos) {
      // Searching for "abcd" from 0, a first chunk of 65536 bytes leaves 3 in the window, which
      // then starts at 65533. A match at index 1 begins at 65534 and puts the position at 65538.
      strm_sqPos = sqWindowStart + SQUAD(iFound) + slLen;
      return TRUE;
    }
    if (strWindow.size() >= size_t(slLen)) {
      const size_t ctDrop = strWindow.size() - size_t(slLen - 1);
      strWindow.erase(0, ctDrop);
      sqWindowStart += SQUAD(ctDrop);
    }
  }
}

// A negative size means the rest of the stream. The block is read into a temporary, so db keeps
// its old contents if anything throws.
void CStream::ReadDataBlock_t(CDataBlock& db, SLONG slSize) {
  const SLONG slLeft = GetBytesLeft_t();
  if (slSize < 0) slSize = slLeft;
  if (slSize > slLeft) Throw_t("Unexpected end of file.");
  CDataBlock dbNew;
  dbNew.Allocate(slSize);
  if (dbNew.db_slSize != slSize) Throw_t("Out of memory for a data block.");
  Read_t(dbNew.db_pubData, slSize);
  db = static_cast<CDataBlock&&>(dbNew);
}

// The size is not stored with the data, so the reader has to know it.
void CStream::WriteDataBlock_t(const CDataBlock& db) {
  if (db.db_slSize > 0) Write_t(db.db_pubData, db.db_slSize);
}

// Stores the length, then the bytes without a terminator. Null is written as -1 and empty as 0, so
// the reader can tell them apart; "abc" gives 3 and then three bytes.
void strWriteString_t(CStream& strm, const CString& str) {
  if (str.IsNull()) {
    strm.Write_t(SLONG(-1));
    return;
  }
  const SLONG slLength = str.Length();
  strm.Write_t(slLength);
  if (slLength > 0) strm.Write_t(str.c_str(), slLength);
}

void strReadString_t(CStream& strm, CString& str) {
  SLONG slLength = 0;
  strm.Read_t(slLength);
  if (slLength == -1) {
    str.Clear();
    return;
  }
  if (slLength < -1 || slLength > strm.GetBytesLeft_t()) {
    strm.Throw_t(strPrintF("Invalid string length %1.", slLength).c_str());
  }
  if (slLength == 0) {
    str = "";
    return;
  }
  char* pch = static_cast<char*>(std::malloc(size_t(slLength)));
  if (pch == nullptr) strm.Throw_t("Out of memory for a string.");
  // The malloc block has no owner object, so it must be freed by hand if reading or building the
  // string throws.
  try {
    strm.Read_t(pch, slLength);
    str = CString(pch, slLength);
  } catch (...) {
    std::free(pch);
    throw;
  }
  std::free(pch);
}

CStreamProfiler::CStreamProfiler(CStream& strm) : sp_pStream(&strm) { strm.strm_pProfiler = this; }

// Detaches only if the stream still points here, so a profiler attached later stays in place.
CStreamProfiler::~CStreamProfiler() {
  if (sp_pStream != nullptr && sp_pStream->strm_pProfiler == this) sp_pStream->strm_pProfiler = nullptr;
}

CString CStreamProfiler::GetStatistics() const {
  const CString strName = sp_pStream != nullptr ? sp_pStream->GetDescription() : CString("(closed stream)");
  // The ticks are nanoseconds, so 2500000 is shown as 2.500 ms.
  return strPrintF("%1: read %2 bytes in %3 calls, wrote %4 bytes in %5 calls, %6 seeks, %7 ms", strName,
                   sp_sqBytesRead, sp_ctReads, sp_sqBytesWritten, sp_ctWrites, sp_ctSeeks,
                   strArg(DOUBLE(sp_sqTicks) / 1e6, ".3f"));
}

}  // namespace DrovaneEngine
