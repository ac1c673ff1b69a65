// Tests of CStream: typed little-endian values, chunk ids, bounds, lines, searching, files and
// the safe-write mode, data blocks and the CString stream form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Reset.h"
#include "Core/Stream.h"
#include "core/src/Path_local.h"

using namespace DrovaneEngine;

namespace {

// Each test gets its own application root in a fresh temporary folder.
class StreamTest : public ::testing::Test {
 protected:
  // The reset comes first, so the root path saved below is the one in force after it. mkdtemp()
  // writes the unique name into the array it is given, which is why the template is a local char
  // array and not a string literal, and why m_strRoot is taken from it only afterwards.
  void SetUp() override {
    corResetForTests();
    char achTemplate[] = "/tmp/drvstreamXXXXXX";
    ASSERT_NE(mkdtemp(achTemplate), nullptr);
    m_strRoot = achTemplate;
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRootPath(m_strRoot.c_str());
  }
  // The former root goes back before the folder is deleted, so the library is not left pointing at
  // a folder that is gone. Tests that set fil_iWriteCacheSize or fil_iReadFailRange do not restore
  // them themselves.
  void TearDown() override {
    corSetApplicationRootPath(m_strOldRoot.c_str());
    const std::string strCommand = "rm -rf '" + m_strRoot + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
    corResetForTests();
  }
  std::string HardPath(const char* strSoft) const { return m_strRoot + "/" + strSoft; }
  // Reads past the library, through the standard file stream, so a test sees what is really on
  // disk and not what a CStream still buffers. A missing file gives "" just as an empty one does,
  // so a comparison with "" alone does not prove that the file exists.
  std::string ReadHard(const char* strSoft) const {
    std::ifstream f(HardPath(strSoft), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The file is replaced if it exists, and it is closed when f leaves scope, so a CStream can open
  // it right after the call. Folders in the path must already exist.
  void WriteHard(const char* strSoft, const std::string& strData) const {
    std::ofstream f(HardPath(strSoft), std::ios::binary);
    f << strData;
  }
  bool ExistsHard(const char* strSoft) const {
    struct stat st;
    return stat(HardPath(strSoft).c_str(), &st) == 0;
  }
  // The names in the root that end with ".tmp", sorted.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> astr;
    for (const auto& de : std::filesystem::directory_iterator(m_strRoot)) {
      const std::string str = de.path().filename().string();
      // The length test must come first: for a shorter name size() - 4 would wrap around and
      // compare() would throw. It also leaves out a file named just ".tmp".
      if (str.size() > 4 && str.compare(str.size() - 4, 4, ".tmp") == 0) astr.push_back(str);
    }
    // A directory iterator gives its names in no fixed order, so comparing the result with an
    // expected vector needs the sort.
    std::sort(astr.begin(), astr.end());
    return astr;
  }

  std::string m_strRoot;
  // A copy of the path that was set before the test, kept because SetUp replaces it right away.
  std::string m_strOldRoot;
};

// Takes the pointer and the size, not a C string, so zero bytes in the data are kept. The result
// covers all the data, wherever the stream's position stands.
std::string MemoryBytes(const CStream& strm) {
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}

// Writes one value of every fixed-width type with edge values; the exact little-endian bytes.
void WriteTypedValues_t(CStream& strm) {
  // The casts choose the overload and with it the number of bytes written; a bare literal such as
  // 0xFE would be an int and take four.
  strm.Write_t(UBYTE(0xFE));
  strm.Write_t(SBYTE(-2));
  strm.Write_t(UWORD(0xBEEF));
  strm.Write_t(SWORD(-32768));
  strm.Write_t(ULONG(0xDEADBEEFu));
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
  // have the type int either.
  strm.Write_t(SLONG(-2147483647 - 1));
  // Every byte of the value differs, so a swapped pair would show. Negating inverts all bits and
  // adds one: the lowest byte 08 becomes F7 + 1 = F8, and the next, 07, becomes F8 with no carry.
  strm.Write_t(SQUAD(-0x0102030405060708LL));
  strm.Write_t(UQUAD(0xF1F2F3F4F5F6F7F8ULL));
  strm.Write_t(FLOAT(-1.5f));
  strm.Write_t(DOUBLE(0.1));
}
// 42 bytes in the order of the writes above. The writer, this table and the reader below describe
// one layout and have to change together.
const unsigned char aubTypedBytes[] = {
    0xFE,                                            // UBYTE
    0xFE,                                            // SBYTE -2
    0xEF, 0xBE,                                      // UWORD
    0x00, 0x80,                                      // SWORD min
    0xEF, 0xBE, 0xAD, 0xDE,                          // ULONG
    0x00, 0x00, 0x00, 0x80,                          // SLONG min
    0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,  // -0x0102030405060708
    0xF8, 0xF7, 0xF6, 0xF5, 0xF4, 0xF3, 0xF2, 0xF1,  // UQUAD
    0x00, 0x00, 0xC0, 0xBF,                          // -1.5f
    0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F,  // 0.1
};

// The stream holds bare values with no type marks, so the reads must follow the order and the
// widths of the writes exactly. The floating-point values are compared for equality because their
// bits are carried over unchanged, with no rounding on the way.
void ExpectTypedValues_t(CStream& strm) {
  UBYTE ub;
  SBYTE sb;
  UWORD uw;
  SWORD sw;
  ULONG ul;
  SLONG sl;
  SQUAD sq;
  UQUAD uq;
  FLOAT f;
  DOUBLE d;
  strm.Read_t(ub);
  strm.Read_t(sb);
  strm.Read_t(uw);
  strm.Read_t(sw);
  strm.Read_t(ul);
  strm.Read_t(sl);
  strm.Read_t(sq);
  strm.Read_t(uq);
  strm.Read_t(f);
  strm.Read_t(d);
  EXPECT_EQ(ub, 0xFE);
  EXPECT_EQ(sb, -2);
  EXPECT_EQ(uw, 0xBEEF);
  EXPECT_EQ(sw, -32768);
  EXPECT_EQ(ul, 0xDEADBEEFu);
  EXPECT_EQ(sl, -2147483647 - 1);
  EXPECT_EQ(sq, -0x0102030405060708LL);
  EXPECT_EQ(uq, 0xF1F2F3F4F5F6F7F8ULL);
  EXPECT_EQ(f, -1.5f);
  EXPECT_EQ(d, 0.1);
}

TEST_F(StreamTest, TypedValuesAreLittleEndianInMemory) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  WriteTypedValues_t(*pstrm);
  EXPECT_EQ(MemoryBytes(*pstrm),
            std::string(reinterpret_cast<const char*>(aubTypedBytes), sizeof(aubTypedBytes)));
  // Writing leaves the position at the end of the data, so it has to go back before anything can
  // be read.
  pstrm->SeekBeg_t(0);
  ExpectTypedValues_t(*pstrm);
  // Being at the end here shows that the reads took up exactly the bytes that were written, none
  // fewer.
  EXPECT_TRUE(pstrm->IsAtEOF_t());
}

TEST_F(StreamTest, TypedValuesRoundTripThroughAFile) {
  {
    CStream strm;
    strm.OpenFile_t("Data/Typed.bin", "w");  // creates the folder
    WriteTypedValues_t(strm);
    // The stream is closed before the file is read from outside, as written bytes may wait in its
    // cache until then.
    strm.Close();
  }
  EXPECT_EQ(ReadHard("Data/Typed.bin"),
            std::string(reinterpret_cast<const char*>(aubTypedBytes), sizeof(aubTypedBytes)));
  CStream strm;
  strm.OpenFile_t("Data/Typed.bin", "r");
  EXPECT_EQ(strm.GetSize_t(), SLONG(sizeof(aubTypedBytes)));
  ExpectTypedValues_t(strm);
  EXPECT_TRUE(strm.IsAtEOF_t());
}

// An empty (0-byte) file reads as empty: nothing to copy, read whole or peek, and one byte more
// is the end of the file.
TEST_F(StreamTest, AnEmptyFileReadsAsEmpty) {
  {
    CStream strm;
    strm.OpenFile_t("Data/Empty.ini", "w");
    strm.Close();
  }
  CStream strm;
  strm.OpenFile_t("Data/Empty.ini", "r");
  EXPECT_EQ(strm.GetSize_t(), 0);
  // A null destination is accepted when the count is 0; the call must neither throw nor move.
  strm.Read_t(nullptr, 0);
  EXPECT_TRUE(strm.IsAtEOF_t());
  UBYTE ub = 0;
  EXPECT_THROW(strm.Read_t(&ub, 1), CFileException);
  strm.Close();
  // The same empty file loaded whole into memory: a size of 0 is a valid result and not a failure
  // to load.
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream_t("Data/Empty.ini"));
  EXPECT_EQ(pstrm->GetDataSize(), 0);
  pstrm->Read_t(nullptr, 0);
  EXPECT_EQ(ReadHard("Data/Empty.ini"), "");
}

// Every kind of file stream gives its descriptor back when it closes.
TEST_F(StreamTest, ClosedFilesLeaveNoDescriptorOpen) {
  // fcntl() with F_GETFD fails for a number that is not an open descriptor, so this counts the
  // open ones from 0 to 1023 without changing any.
  const auto CountOpen = [] {
    INDEX ct = 0;
    for (INDEX i = 0; i < 1024; i++) ct += fcntl(int(i), F_GETFD) != -1 ? 1 : 0;
    return ct;
  };
  WriteHard("Plain.txt", "text");
  const INDEX ctBefore = CountOpen();
  for (const char* strMode : {"r", "w", "a", "ws"}) {
    for (INDEX i = 0; i < 8; i++) {
      CStream strm;
      // Only "r" needs a file that exists. The writing modes go to another name, so Plain.txt is
      // still there for the later opens.
      strm.OpenFile_t(strcmp(strMode, "r") == 0 ? "Plain.txt" : "Written.txt", strMode);
      strm.Close();
    }
    // Left open on purpose: here the destructor has to give the descriptor back, while the loop
    // above checks Close().
    CStream strmDestroyedOpen;
    strmDestroyedOpen.OpenFile_t("Plain.txt", "r");
  }
  EXPECT_EQ(CountOpen(), ctBefore);
}

TEST_F(StreamTest, FloatsKeepEveryBit) {
  // In order: a NaN with an extra low bit, minus infinity, minus zero, the smallest denormal and
  // the largest finite value. A conversion on the way could change the NaN's bits or flush the
  // denormal to zero.
  const ULONG aulBits[] = {0x7FC00001u, 0xFF800000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu};
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  for (ULONG ul : aulBits) {
    FLOAT f;
    memcpy(&f, &ul, 4);
    pstrm->Write_t(f);
  }
  pstrm->SeekBeg_t(0);
  for (ULONG ul : aulBits) {
    FLOAT f;
    pstrm->Read_t(f);
    ULONG ulRead;
    // The bits are compared as integers because as floats a NaN differs even from itself, and
    // minus zero equals plus zero.
    memcpy(&ulRead, &f, 4);
    EXPECT_EQ(ulRead, ul);
  }
}

// A read that would pass the end throws with the stream's description and does not move.
TEST_F(StreamTest, TruncatedReadsThrowAndKeepThePosition) {
  WriteHard("Short.bin", std::string("\x01\x02\x03", 3));
  std::unique_ptr<CStream> pstrmFile(CStream::CreateFileStream_t("Short.bin", "r"));
  std::unique_ptr<CStream> pstrmMemory(CStream::CreateMemoryStream());
  pstrmMemory->Write_t("\x01\x02\x03", 3);
  pstrmMemory->SeekBeg_t(0);
  // The file stream and the memory stream must behave alike, so both go through the same steps.
  for (CStream* pstrm : {pstrmFile.get(), pstrmMemory.get()}) {
    SCOPED_TRACE(pstrm->GetDescription().c_str());
    UWORD uw;
    // Takes the bytes 01 02, low byte first, which makes 0x0201 and leaves one byte.
    pstrm->Read_t(uw);
    EXPECT_EQ(uw, 0x0201);
    ULONG ul;
    try {
      // Asks for four bytes where one is left. The read must be refused as a whole, not filled
      // with the one byte.
      pstrm->Read_t(ul);
      FAIL() << "read past the end";
    } catch (const CFileException& ex) {
      EXPECT_STREQ(ex.GetDescription(), "Unexpected end of file.");
      EXPECT_STREQ(ex.GetFileName(), pstrm->GetDescription().c_str());
    }
    EXPECT_EQ(pstrm->GetPos_t(), 2);
    UBYTE ub;
    // The third byte is still there to be read, which proves that the failed read did not use it
    // up.
    pstrm->Read_t(ub);
    EXPECT_EQ(ub, 3);
    EXPECT_THROW(pstrm->Read_t(ub), CFileException);
    char ach[8];
    // At the end a partial read returns 0 instead of throwing, so callers can loop on its result.
    EXPECT_EQ(pstrm->ReadPartial_t(ach, 8), 0);
  }
  EXPECT_STREQ(pstrmFile->GetDescription().c_str(), "Short.bin");
  EXPECT_STREQ(pstrmMemory->GetDescription().c_str(), "memory stream");
}

TEST_F(StreamTest, ChunkIDsWritePeekAndExpect) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pstrm->WriteID_t("SCB_");
  pstrm->WriteID_t("HASH");
  pstrm->SeekBeg_t(0);
  EXPECT_TRUE(pstrm->PeekID_t() == "SCB_");
  // Peeking leaves the position where it was, so the same id can then be expected and consumed.
  EXPECT_EQ(pstrm->GetPos_t(), 0);
  pstrm->ExpectID_t("SCB_");
  EXPECT_EQ(pstrm->GetPos_t(), 4);
  try {
    // A mismatch still consumes the id it read. The position goes from 4 to 8, the end of the
    // data, and that is why GetID_t and PeekID_t throw below instead of giving "HASH".
    pstrm->ExpectID_t("TIME");
    FAIL() << "wrong chunk accepted";
  } catch (const CFileException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "Chunk ID \"TIME\" expected, \"HASH\" found.");
    EXPECT_STREQ(ex.GetFileName(), "memory stream");
  }
  EXPECT_THROW(pstrm->GetID_t(), CFileException);
  EXPECT_THROW(pstrm->PeekID_t(), CFileException);
}

TEST_F(StreamTest, ChunkIDsOfBinaryBytesPrintEscaped) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pstrm->Write_t("A\x01\xFF\\", 4);
  pstrm->SeekBeg_t(0);
  try {
    pstrm->ExpectID_t("ABCD");
    FAIL();
  } catch (const CFileException& ex) {
    // Printable characters stay as they are, and others become \x with two hexadecimal digits. The
    // backslash itself is escaped as 5C, so an escape in the message cannot be confused with real
    // text.
    EXPECT_STREQ(ex.GetDescription(), "Chunk ID \"ABCD\" expected, \"A\\x01\\xFF\\x5C\" found.");
  }
}

TEST_F(StreamTest, StringFormRoundTripsNullEmptyAndText) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  strWriteString_t(*pstrm, CString());
  strWriteString_t(*pstrm, CString(""));
  strWriteString_t(*pstrm, CString("abc"));
  // A four-byte count comes before the characters, and no terminator is stored. Null is written as
  // -1, which is four FF bytes, and the empty string as 0. That makes 4 + 4 + 7 = 15 bytes; the
  // length is given because the literal contains zeros.
  EXPECT_EQ(MemoryBytes(*pstrm), std::string("\xFF\xFF\xFF\xFF\0\0\0\0\3\0\0\0abc", 15));
  pstrm->SeekBeg_t(0);
  // str1 starts with text to show that reading a null string clears what the target held.
  CString str1("x"), str2, str3;
  strReadString_t(*pstrm, str1);
  strReadString_t(*pstrm, str2);
  strReadString_t(*pstrm, str3);
  EXPECT_TRUE(str1.IsNull());
  EXPECT_FALSE(str2.IsNull());
  EXPECT_STREQ(str2.c_str(), "");
  EXPECT_STREQ(str3.c_str(), "abc");
}

TEST_F(StreamTest, StringFormRefusesBadCounts) {
  // Two negative counts other than the -1 that means null, then 4, which is one more than the
  // three characters that follow, and the largest count there is.
  const SLONG aslCounts[] = {-2, -2147483647 - 1, 4, 0x7FFFFFFF};
  for (SLONG slCount : aslCounts) {
    SCOPED_TRACE(slCount);
    std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
    pstrm->Write_t(slCount);
    pstrm->Write_t("abc", 3);
    pstrm->SeekBeg_t(0);
    CString str("kept");
    EXPECT_THROW(strReadString_t(*pstrm, str), CFileException);
    // The target changes only after a successful read, so a caller keeps its old value when the
    // data is bad.
    EXPECT_STREQ(str.c_str(), "kept");
  }
}

TEST_F(StreamTest, LinesDropLineFeedsAndCarriageReturns) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pstrm->PutLine_t("first");
  // 13 bytes: a line ended by a carriage return and a line feed, an empty line, and a last line
  // with no line feed. The last one still counts as a line; only the call after it throws.
  pstrm->Write_t("second\r\n\nlast", 13);
  pstrm->SeekBeg_t(0);
  const char* astrExpected[] = {"first", "second", "", "last"};
  for (const char* strExpected : astrExpected) {
    CString strLine;
    pstrm->GetLine_t(strLine);
    EXPECT_STREQ(strLine.c_str(), strExpected);
  }
  CString strLine;
  EXPECT_THROW(pstrm->GetLine_t(strLine), CFileException);
}

TEST_F(StreamTest, LinesLongerThanTheFileBufferComeWhole) {
  // Longer than three 64 KiB windows (196608 bytes), so GetLine_t has to join pieces of several
  // reads and still drop the carriage return at the end.
  const std::string strLong(200000, 'x');
  WriteHard("Long.txt", strLong + "\r\nshort");
  CStream strm;
  strm.OpenFile_t("Long.txt", "r");
  CString strLine;
  strm.GetLine_t(strLine);
  EXPECT_EQ(strLine.Length(), INDEX(strLong.size()));
  strm.GetLine_t(strLine);
  EXPECT_STREQ(strLine.c_str(), "short");
  EXPECT_TRUE(strm.IsAtEOF_t());
}

TEST_F(StreamTest, FPrintFAndFScanFRoundTrip) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  // The placeholders carry the number of the argument, not its type, so the same %1 serves an
  // integer here and a float in the next call.
  pstrm->FPrintF("%1 %2\n", 17, "abc");
  pstrm->FPrintF_t("%1\n", 3.5f);
  pstrm->SeekBeg_t(0);
  SLONG sl = 0;
  CString str;
  EXPECT_GT(pstrm->FScanF("%1 %2", &sl, &str), 0);
  EXPECT_EQ(sl, 17);
  EXPECT_STREQ(str.c_str(), "abc");
  FLOAT f = 0;
  EXPECT_GT(pstrm->FScanF("%1", &f), 0);
  EXPECT_EQ(f, 3.5f);
  EXPECT_EQ(pstrm->FScanF("%1", &sl), -1);  // the end
}

TEST_F(StreamTest, FindStopsAfterTheMatchOrAtTheEnd) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pstrm->Write_t("abcSTARdefSTAR", 14);
  pstrm->SeekBeg_t(0);
  EXPECT_TRUE(pstrm->Find_t("STAR"));
  // "STAR" starts at 3, so the position after it is 7. The next search goes on from there and
  // finds the second one, which ends at 14.
  EXPECT_EQ(pstrm->GetPos_t(), 7);
  EXPECT_TRUE(pstrm->Find_t("STAR"));
  EXPECT_EQ(pstrm->GetPos_t(), 14);
  // Starting one byte in hides the only "abc". A search that fails has read everything and stays
  // at the end, so a caller who wants to look again must seek first.
  pstrm->SeekBeg_t(1);
  EXPECT_FALSE(pstrm->Find_t("abc"));
  EXPECT_TRUE(pstrm->IsAtEOF_t());
}

// The file stream reads in 64 KiB windows: a match that straddles two of them is found.
TEST_F(StreamTest, FindInAFileSeesMatchesAcrossBufferBoundaries) {
  std::string strData(65536 * 3, '.');
  // The word starts at 65534, with two bytes in the first window and four in the second, so the
  // search must carry a partial match over. The position after it is 65534 + 6 = 65540.
  strData.replace(65536 - 2, 6, "NEEDLE");
  strData.replace(65536 * 2 + 100, 6, "NEEDLE");
  WriteHard("Hay.bin", strData);
  CStream strm;
  strm.OpenFile_t("Hay.bin", "r");
  EXPECT_TRUE(strm.Find_t("NEEDLE"));
  EXPECT_EQ(strm.GetPos_t(), 65536 + 4);
  EXPECT_TRUE(strm.Find_t("NEEDLE"));
  EXPECT_EQ(strm.GetPos_t(), 65536 * 2 + 106);
  EXPECT_FALSE(strm.Find_t("NEEDLE"));
  EXPECT_EQ(strm.GetPos_t(), SLONG(strData.size()));
}

TEST_F(StreamTest, PeekAndPartialReadReturnWhatIsThere) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pstrm->Write_t("0123456789", 10);
  pstrm->SeekBeg_t(6);
  char ach[16] = {};
  // Asks for 16 bytes with four left: the count returned says how much of the buffer is valid.
  EXPECT_EQ(pstrm->Peek_t(ach, 16), 4);
  EXPECT_EQ(std::string(ach, 4), "6789");
  EXPECT_EQ(pstrm->GetPos_t(), 6);
  EXPECT_EQ(pstrm->ReadPartial_t(ach, 3), 3);
  EXPECT_EQ(pstrm->GetPos_t(), 9);
}

TEST_F(StreamTest, SeeksOutsideTheStreamThrow) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  pstrm->Write_t("0123", 4);
  pstrm->SeekEnd_t(-1);
  EXPECT_EQ(pstrm->GetPos_t(), 3);
  // The position just after the last byte, here 4, is valid. One step further is not, and each
  // refused seek below leaves the position at 4.
  pstrm->SeekCur_t(1);
  EXPECT_TRUE(pstrm->IsAtEOF_t());
  EXPECT_THROW(pstrm->SeekCur_t(1), CFileException);
  EXPECT_THROW(pstrm->SeekBeg_t(-1), CFileException);
  EXPECT_THROW(pstrm->SeekEnd_t(1), CFileException);
  EXPECT_EQ(pstrm->GetPos_t(), 4);
}

TEST_F(StreamTest, DataBlocksReadTheRestOrAnExactSize) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  const CDataBlock dbOut("hello world", 11);
  pstrm->Write_t(SLONG(5));
  pstrm->WriteDataBlock_t(dbOut);
  // 4 bytes of the number plus 11 of the block: a data block is written bare, without its size, so
  // the reader must know the size or take the rest.
  EXPECT_EQ(pstrm->GetSize_t(), 15);
  pstrm->SeekBeg_t(4);
  CDataBlock db;
  pstrm->ReadDataBlock_t(db, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(db.db_pubData), 5), "hello");
  // With no size given the block takes all that is left, here the 6 bytes after "hello", and
  // replaces what it held before.
  pstrm->ReadDataBlock_t(db);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(db.db_pubData), size_t(db.db_slSize)), " world");
  EXPECT_THROW(pstrm->ReadDataBlock_t(db, 1), CFileException);
  CDataBlock dbCopy = dbOut;
  EXPECT_TRUE(dbCopy == dbOut);
  // Equality goes by content, while each block owns its own memory: the copy has the same bytes at
  // another address.
  EXPECT_NE(dbCopy.db_pubData, dbOut.db_pubData);
}

TEST_F(StreamTest, OpeningFailuresNameTheFile) {
  CStream strm;
  try {
    strm.OpenFile_t("Missing/Nothing.bin", "r");
    FAIL();
  } catch (const CFileException& ex) {
    EXPECT_NE(strstr(ex.GetDescription(), "Missing/Nothing.bin"), nullptr) << ex.GetDescription();
    EXPECT_STREQ(ex.GetFileName(), "Missing/Nothing.bin");
  }
  // A mode string that is not known is refused with the same exception type as a missing file.
  EXPECT_THROW(strm.OpenFile_t("X.bin", "rw+"), CFileException);
  ASSERT_EQ(mkdir(HardPath("Folder").c_str(), 0777), 0);
  // The platform lets a folder be opened for reading, so the stream has to refuse it itself. After
  // all three failures the same object is still closed.
  EXPECT_THROW(strm.OpenFile_t("Folder", "r"), CFileException);
  EXPECT_FALSE(strm.IsOpen());
}

TEST_F(StreamTest, WrongDirectionThrows) {
  CStream strm;
  strm.OpenFile_t("Dir.bin", "w");
  UBYTE ub = 0;
  EXPECT_THROW(strm.Read_t(ub), CFileException);
  // The refused read leaves the stream usable: the write after it goes through.
  strm.Write_t(ub);
  strm.Close();
  strm.OpenFile_t("Dir.bin", "r");
  EXPECT_THROW(strm.Write_t(ub), CFileException);
}

TEST_F(StreamTest, AppendModeAddsAtTheEnd) {
  WriteHard("Log.txt", "one\n");
  CStream strm;
  strm.OpenFile_t("Log.txt", "a");
  // The position starts at the size of the old content, "one\n", and not at 0.
  EXPECT_EQ(strm.GetPos_t(), 4);
  strm.PutLine_t("two");
  strm.Close();
  EXPECT_EQ(ReadHard("Log.txt"), "one\ntwo\n");
}

// Writes through a tiny cache, with seeks back to patch earlier bytes, come out in order.
TEST_F(StreamTest, BufferedWritesWithSeeksPatchTheFile) {
  fil_iWriteCacheSize = 512;
  std::string strExpected;
  {
    CStream strm;
    strm.OpenFile_t("Patch.bin", "w");
    // 40000 bytes in small pieces; strExpected grows alongside as a model of what the file must
    // hold.
    for (ULONG ul = 0; ul < 10000; ul++) {
      strm.Write_t(ul);
      strExpected.append(reinterpret_cast<const char*>(&ul), 4);
    }
    // Offset 4 is the second number. Its bytes are overwritten in place, low byte first, and the
    // size does not change.
    strm.SeekBeg_t(4);
    strm.Write_t(ULONG(0xAABBCCDD));
    strExpected.replace(4, 4, "\xDD\xCC\xBB\xAA");
    strm.SeekEnd_t(0);
    strm.Write_t("end", 3);
    strExpected += "end";
    // 40000 + 3 bytes: the size has to include writes that may still be in the cache. The stream
    // is not closed explicitly; its destructor must write out the rest before the file is checked.
    EXPECT_EQ(strm.GetSize_t(), SLONG(strExpected.size()));
  }
  EXPECT_EQ(ReadHard("Patch.bin"), strExpected);
}

TEST_F(StreamTest, SafeWriteReplacesTheFileOnlyAtClose) {
  WriteHard("Save.sav", "old");
  CStream strm;
  strm.OpenFile_t("Save.sav", "ws");
  strm.Write_t("new content", 11);
  // The new bytes go to a temporary file next to the target, so until the close any reader still
  // finds the complete old version.
  EXPECT_EQ(TemporaryFiles().size(), 1u);
  EXPECT_EQ(ReadHard("Save.sav"), "old");
  strm.Close_t();
  EXPECT_EQ(ReadHard("Save.sav"), "new content");
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

TEST_F(StreamTest, SafeWriteAbandonedByAnExceptionKeepsTheOldFile) {
  WriteHard("Save.sav", "old");
  try {
    // Declared inside the try block so that the exception destroys it before the handler runs.
    // This destruction must drop the temporary file and not put it in place of the old one.
    CStream strm;
    strm.OpenFile_t("Save.sav", "ws");
    strm.Write_t("half", 4);
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadHard("Save.sav"), "old");
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// Two writers of one file at once (two hosts saving their settings): each writes a temporary
// file of its own, so the file ends as one writer's whole version, never a mix.
TEST_F(StreamTest, SafeWritersOfOneFileLeaveOneWholeVersion) {
  WriteHard("Save.sav", "old");
  // A temporary file left by a writer that died keeps no one from writing.
  WriteHard("Save.sav.tmp", "stale");
  // Different letters and lengths make a mix visible: a shorter version over a longer one would
  // leave a tail. Both lengths are multiples of 1000, so the loop below never reads past either
  // text.
  const std::string strFirst(100000, 'a');
  const std::string strSecond(70000, 'b');
  CStream strm1;
  CStream strm2;
  strm1.OpenFile_t("Save.sav", "ws");
  strm2.OpenFile_t("Save.sav", "ws");
  for (size_t i = 0; i < strFirst.size(); i += 1000) {
    strm1.Write_t(strFirst.data() + i, 1000);
    if (i < strSecond.size()) strm2.Write_t(strSecond.data() + i, 1000);
  }
  // Closed in the opposite order to the opening: the last writer to close decides the content, not
  // the last to open.
  strm2.Close_t();
  EXPECT_EQ(ReadHard("Save.sav"), strSecond);
  strm1.Close_t();
  EXPECT_EQ(ReadHard("Save.sav"), strFirst);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{"Save.sav.tmp"});
}

TEST_F(StreamTest, MemoryStreamOfAFileHoldsItWhole) {
  // The literal is split because "abcde" are all hexadecimal digits and would otherwise be taken
  // into the \x00 escape. The bytes are a count of 5 and five characters, 9 in all.
  WriteHard("Whole.bin", std::string("\x05\x00\x00\x00"
                                     "abcde",
                                     9));
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream_t("Whole.bin"));
  // A memory stream made from a file is described by that file's path, so errors in reading it
  // still name the source.
  EXPECT_STREQ(pstrm->GetDescription().c_str(), "Whole.bin");
  EXPECT_EQ(pstrm->GetDataSize(), 9);
  CString str;
  strReadString_t(*pstrm, str);
  EXPECT_STREQ(str.c_str(), "abcde");
  EXPECT_THROW(CStream::CreateMemoryStream_t("NotThere.bin"), CFileException);
}

TEST_F(StreamTest, SimulatedReadFailureAfterTheRange) {
  WriteHard("Fail.bin", std::string(100, 'x'));
  fil_iReadFailRange = 10;
  CStream strm;
  strm.OpenFile_t("Fail.bin", "r");
  char ach[8];
  // The first 8 bytes lie within the range of 10; the next read would reach 16 and fails. The file
  // has 100 bytes, so its end cannot be the cause.
  strm.Read_t(ach, 8);
  try {
    strm.Read_t(ach, 8);
    FAIL();
  } catch (const CFileException& ex) {
    EXPECT_STREQ(ex.GetDescription(), "Simulated read failure.");
  }
}

TEST_F(StreamTest, ProfilerCountsBytesCallsAndSeeks) {
  std::unique_ptr<CStream> pstrm(CStream::CreateMemoryStream());
  // Attached before the first write, because the expected counts include every call made on the
  // stream below.
  CStreamProfiler sp(*pstrm);
  pstrm->Write_t(ULONG(1));
  pstrm->Write_t(ULONG(2));
  pstrm->SeekBeg_t(0);
  ULONG ul;
  pstrm->Read_t(ul);
  EXPECT_EQ(sp.sp_sqBytesWritten, 8);
  EXPECT_EQ(sp.sp_ctWrites, 2);
  EXPECT_EQ(sp.sp_sqBytesRead, 4);
  EXPECT_EQ(sp.sp_ctReads, 1);
  EXPECT_EQ(sp.sp_ctSeeks, 1);
  const CString str = sp.GetStatistics();
  // Only the start of the text is compared, as it goes on after the number of seeks.
  EXPECT_TRUE(std::string(str.c_str())
                  .starts_with("memory stream: read 4 bytes in 1 calls, wrote 8 bytes in 2 calls, 1 seeks, "))
      << str.c_str();
}

}  // namespace
