// Tests of text resources: splitting and joining lines, markers, colorizers, copies, the file
// type through the stock, the service and the declarations.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Core/Loader.h"
#include "Core/MetaGlue.h"
#include "Core/Service.h"
#include "Core/Stream.h"
#include "TextTestSupport.h"

using namespace DrovaneEngine;
using txttest::CTextTest;
using txttest::LinesOf;
using txttest::NewText;

namespace {

class TextResourceTest : public CTextTest {};

TEST_F(TextResourceTest, FromStringSplitsAfterLineFeedsAndToStringJoinsBack) {
  struct {
    const char* str;
    // A line keeps its own line feed, and a carriage return alone does not split. A text that ends
    // in a line feed gets no further empty line, so "a\n" is one line and "\n\n" is two.
    std::vector<std::string> astrLines;
  } const acases[] = {
      {"a\nb", {"a\n", "b"}},
      {"a\n", {"a\n"}},
      {"", {""}},
      {"a\r\nb", {"a\r\n", "b"}},
      {"\n\n", {"\n", "\n"}},
      {"\r", {"\r"}},
      {"one line without an end", {"one line without an end"}},
      {"x\n\ny\n", {"x\n", "\n", "y\n"}},
      {"\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9\n"}},
  };
  Ptr<CText> ptxt = NewText();
  // The attribute table and the markers are not the lines' business.
  ptxt->txt_aatAttributes.Push().at_colInk = 0xFF00FF00;
  // Registered once before the loop; the count of 1 checked in each round shows that new lines do
  // not throw markers out.
  CTextMarker tm(ptxt.Get());
  RegisterTextMarker(&tm);
  for (const auto& c : acases) {
    SCOPED_TRACE(c.str);
    const UQUAD uqChanges = ptxt->GetChangeCounter();
    ptxt->FromString(c.str);
    EXPECT_EQ(LinesOf(*ptxt), c.astrLines);
    for (INDEX i = 0; i < ptxt->txt_chlHardLines.Count(); i++) {
      const CHardLine& hl = *ptxt->txt_chlHardLines.Pointer(i);
      ASSERT_EQ(hl.hl_aubAttributes.Count(), hl.hl_strLine.Length());
      for (INDEX iChar = 0; iChar < hl.hl_aubAttributes.Count(); iChar++)
        EXPECT_EQ(hl.hl_aubAttributes[iChar], 0);
    }
    EXPECT_STREQ(ptxt->ToString().c_str(), c.str);
    // One call counts as one change, however many lines it replaces.
    EXPECT_EQ(ptxt->GetChangeCounter(), uqChanges + 1);
    // The entry a new text starts with and the one pushed above.
    EXPECT_EQ(ptxt->txt_aatAttributes.Count(), 2);
    EXPECT_EQ(ptxt->txt_ctmTextMarkers.Count(), 1);
  }
  UnregisterTextMarker(&tm);
}

TEST_F(TextResourceTest, ABigTextSplitsIntoAllItsLines) {
  std::string str;
  for (INDEX i = 0; i < 5000; i++) str += "line " + std::to_string(i) + "\r\n";
  Ptr<CText> ptxt = NewText();
  ptxt->FromString(str.c_str());
  ASSERT_EQ(ptxt->txt_chlHardLines.Count(), 5000);
  // The carriage return stays in the line in front of the line feed, so joining gives back the
  // same bytes.
  EXPECT_STREQ(ptxt->txt_chlHardLines.Pointer(4999)->hl_strLine.c_str(), "line 4999\r\n");
  EXPECT_EQ(std::string(ptxt->ToString().c_str()), str);
}

TEST_F(TextResourceTest, EmptyTexts) {
  Ptr<CText> ptxt = NewText();
  EXPECT_TRUE(ptxt->IsTextEmpty());
  EXPECT_EQ(ptxt->txt_aatAttributes.Count(), 1);
  struct {
    const char* str;
    // Only a text without a single character counts as empty; "\n" is one line that holds a line
    // feed.
    BOOL bEmpty;
  } const acases[] = {{"", TRUE}, {"\n", FALSE}, {"a", FALSE}, {"a\nb", FALSE}, {" ", FALSE}};
  for (const auto& c : acases) {
    ptxt->FromString(c.str);
    EXPECT_EQ(ptxt->IsTextEmpty(), c.bEmpty) << c.str;
  }
  CText txtNoLines;
  // The line object is deleted first because the container holds the pointer to it, which is gone
  // after PopAll. This gives a text with no lines at all, which must behave like one with a single
  // empty line.
  mdDelete(CMetaPointer(CHardLine::md_pdtDataType, txtNoLines.txt_chlHardLines.Pointer(0)));
  txtNoLines.txt_chlHardLines.PopAll();
  EXPECT_TRUE(txtNoLines.IsTextEmpty());
  EXPECT_STREQ(txtNoLines.ToString().c_str(), "");
}

TEST_F(TextResourceTest, DefaultAttributes) {
  const CAttributes at;
  EXPECT_EQ(at.at_colPaper, 0xFFFFFFFFu);
  EXPECT_EQ(at.at_colInk, 0xFF000000u);
  EXPECT_EQ(at.at_bBold, FALSE);
  EXPECT_EQ(at.at_bItalic, FALSE);
  EXPECT_STREQ(strConvertIDToString(at.at_idFont), "Font.Default_Fixed");
  const CHardLine hl(CString("abc"));
  // The constructor sizes the attributes to the string: three characters, three bytes.
  EXPECT_EQ(hl.hl_aubAttributes.Count(), 3);
  EXPECT_EQ(CHardLine().hl_aubAttributes.Count(), 0);
}

TEST_F(TextResourceTest, EveryLiveTextIsListedOnce) {
  // Checked against the count at the start, so texts that are alive elsewhere do not disturb the
  // test.
  const INDEX ct = _ctxtAllTexts.Count();
  {
    CText txt;
    EXPECT_EQ(_ctxtAllTexts.Count(), ct + 1);
    EXPECT_TRUE(_ctxtAllTexts.IsMember(&txt));
    Ptr<CText> ptxt = NewText();
    EXPECT_EQ(_ctxtAllTexts.Count(), ct + 2);
  }
  EXPECT_EQ(_ctxtAllTexts.Count(), ct);
}

// ---- Copies ----

class CCountingColorizer : public CTextColorizer {
 public:
  // The counter belongs to the test and must outlive the colorizer, since the destructor writes to
  // it.
  explicit CCountingColorizer(INDEX* pctDestroyed) : cc_pctDestroyed(pctDestroyed) {}
  ~CCountingColorizer() override { (*cc_pctDestroyed)++; }
  CDataType* mdGetDataType() const override { return nullptr; }
  // Notes the range it is given, as in "0..2;", and then paints the whole text with attribute 3
  // whatever the range, so a test can tell from the lines that it ran.
  void ColorizeLines(CText* ptxt, INDEX iFirst, INDEX iLast) override {
    cc_strCalls += std::to_string(iFirst) + ".." + std::to_string(iLast) + ";";
    ColorizeWholeTextWithAtribute(ptxt, 3);
  }
  INDEX* cc_pctDestroyed;
  std::string cc_strCalls;
};

TEST_F(TextResourceTest, ACopyOwnsItsLinesAndHasNoColorizerOrMarkers) {
  // Counts the destruction of the original's colorizer. It must stay 0 to the end, which would
  // fail if a copy had taken over the pointer and deleted it.
  INDEX ctDestroyed = 0;
  Ptr<CText> ptxt = NewText();
  ptxt->FromString("first\nsecond\n");
  ptxt->txt_aatAttributes.Push().at_bBold = TRUE;
  ptxt->SetColorizer(new CCountingColorizer(&ctDestroyed));
  CTextMarker tm(ptxt.Get());
  RegisterTextMarker(&tm);
  // Taken after the original was made, so the two copies must raise it by exactly 2.
  const INDEX ctTexts = _ctxtAllTexts.Count();

  // The C++ copy and the registry's copy (as resources are copied for saving and editing).
  Ptr<CText> ptxtCopy = new CText(*ptxt);
  Ptr<CText> ptxtGeneric = static_cast<CText*>(resUnshareResource(ptxt.Get()));
  ASSERT_NE(ptxtGeneric.Get(), nullptr);
  for (CText* pCopy : {ptxtCopy.Get(), ptxtGeneric.Get()}) {
    SCOPED_TRACE(pCopy == ptxtCopy.Get() ? "C++ copy" : "generic copy");
    EXPECT_EQ(LinesOf(*pCopy), LinesOf(*ptxt));
    EXPECT_EQ(pCopy->txt_aatAttributes.Count(), 2);
    EXPECT_EQ(pCopy->txt_aatAttributes[1].at_bBold, TRUE);
    EXPECT_EQ(pCopy->txt_ptcTextColorizer, nullptr);
    EXPECT_EQ(pCopy->txt_ctmTextMarkers.Count(), 0);
    for (INDEX i = 0; i < pCopy->txt_chlHardLines.Count(); i++) {
      // Equal text is not enough: each copy must have line objects of its own, or the first text
      // to die would free the lines of the others.
      EXPECT_NE(pCopy->txt_chlHardLines.Pointer(i), ptxt->txt_chlHardLines.Pointer(i));
    }
    // New texts go to the end of the list in the order of their making. The C++ copy is therefore
    // last but one and the registry's copy last: with three texts the indices are 1 and 2.
    EXPECT_EQ(_ctxtAllTexts.Index(pCopy), _ctxtAllTexts.Count() - 1 - (pCopy == ptxtCopy.Get() ? 1 : 0));
  }
  EXPECT_EQ(_ctxtAllTexts.Count(), ctTexts + 2);
  // Changing one copy and dropping the other must both leave the original as it was.
  ptxtCopy->FromString("changed");
  ptxtGeneric = nullptr;
  EXPECT_EQ(LinesOf(*ptxt), (std::vector<std::string>{"first\n", "second\n"}));

  // Assignment replaces the lines and keeps the target's own colorizer.
  INDEX ctDestroyedCopy = 0;
  // A second counter keeps the colorizer of the copy apart from that of the original.
  ptxtCopy->SetColorizer(new CCountingColorizer(&ctDestroyedCopy));
  *ptxtCopy = *ptxt;
  EXPECT_EQ(LinesOf(*ptxtCopy), LinesOf(*ptxt));
  EXPECT_NE(ptxtCopy->txt_ptcTextColorizer, nullptr);
  // The death of the copy destroys the one colorizer it was given itself, and not the original's.
  ptxtCopy = nullptr;
  EXPECT_EQ(ctDestroyedCopy, 1);
  EXPECT_EQ(ctDestroyed, 0);
  UnregisterTextMarker(&tm);
}

// ---- Colorizers ----

TEST_F(TextResourceTest, ColorizerIsCalledForTheLinesAndDestroyedByItsText) {
  INDEX ctDestroyed = 0;
  Ptr<CText> ptxt = NewText();
  ptxt->FromString("a\nbc\ndef");
  ptxt->ColorizeText();  // no colorizer: nothing happens
  ptxt->ColorizeTextRange(0, 2);
  EXPECT_EQ(ptxt->txt_chlHardLines.Pointer(2)->hl_aubAttributes[0], 0);

  CCountingColorizer* pcc = new CCountingColorizer(&ctDestroyed);
  ptxt->SetColorizer(pcc);
  ptxt->SetColorizer(pcc);  // taking the one it has keeps it
  EXPECT_EQ(ctDestroyed, 0);
  ptxt->ColorizeText();
  ptxt->ColorizeTextRange(1, 1);
  // The whole text of three lines is asked for as 0..2, so the last index is included.
  EXPECT_EQ(pcc->cc_strCalls, "0..2;1..1;");
  for (INDEX i = 0; i < 3; i++) {
    const CHardLine& hl = *ptxt->txt_chlHardLines.Pointer(i);
    for (INDEX iChar = 0; iChar < hl.hl_aubAttributes.Count(); iChar++)
      EXPECT_EQ(hl.hl_aubAttributes[iChar], 3);
  }
  // The text owns its colorizer: a replacement destroys the old one (1), nullptr destroys the next
  // (2), and the end of the text destroys the last (3).
  ptxt->SetColorizer(new CCountingColorizer(&ctDestroyed));
  EXPECT_EQ(ctDestroyed, 1);
  ptxt->SetColorizer(nullptr);
  EXPECT_EQ(ctDestroyed, 2);
  ptxt->SetColorizer(new CCountingColorizer(&ctDestroyed));
  ptxt = nullptr;
  EXPECT_EQ(ctDestroyed, 3);
}

TEST_F(TextResourceTest, WholeTextAttributeFitsLinesWithTooFewOrTooManyBytes) {
  INDEX ctDestroyed = 0;
  // Lives on the stack and is not handed to a text with SetColorizer, since the text would delete
  // it.
  CCountingColorizer cc(&ctDestroyed);
  Ptr<CText> ptxt = NewText();
  ptxt->FromString("abcd\nxy");
  // As a damaged file of declarations can leave them.
  ptxt->txt_chlHardLines.Pointer(0)->hl_aubAttributes.PopUntil(0);
  // The first line now has 0 bytes for 5 characters and the second 3 bytes for 2, so the call
  // below must both add and remove.
  ptxt->txt_chlHardLines.Pointer(1)->hl_aubAttributes.Push(5);
  // Attributes are stored in one byte, so 257 arrives as 257 - 256 = 1.
  cc.ColorizeWholeTextWithAtribute(ptxt.Get(), 257);
  for (INDEX i = 0; i < 2; i++) {
    const CHardLine& hl = *ptxt->txt_chlHardLines.Pointer(i);
    ASSERT_EQ(hl.hl_aubAttributes.Count(), hl.hl_strLine.Length());
    for (INDEX iChar = 0; iChar < hl.hl_aubAttributes.Count(); iChar++)
      EXPECT_EQ(hl.hl_aubAttributes[iChar], 1);
  }
  // A missing text has to be accepted without a crash.
  cc.ColorizeWholeTextWithAtribute(nullptr, 1);
}

// ---- Markers ----

TEST_F(TextResourceTest, MarkersOrderByLineThenCharacter) {
  // The markers made here carry only a position, no text, and are not registered.
  auto At = [](INDEX iLine, INDEX iChar) {
    CTextMarker tm;
    tm.tm_iHardLine = iLine;
    tm.tm_iCharacter = iChar;
    return tm;
  };
  struct {
    INDEX l0, c0, l1, c1;
    bool bLess, bGreater;
  } const acases[] = {{3, 5, 3, 7, true, false},
                      {2, 9, 3, 0, true, false},
                      {3, 7, 3, 5, false, true},
                      {4, 0, 3, 9, false, true},
                      {3, 5, 3, 5, false, false}};
  for (const auto& c : acases) {
    EXPECT_EQ(At(c.l0, c.c0) < At(c.l1, c.c1), c.bLess) << c.l0 << "," << c.c0 << " " << c.l1 << "," << c.c1;
    EXPECT_EQ(At(c.l0, c.c0) > At(c.l1, c.c1), c.bGreater)
        << c.l0 << "," << c.c0 << " " << c.l1 << "," << c.c1;
  }
}

TEST_F(TextResourceTest, RegisteringIsIdempotentAndUnregisteringUnknownChangesNothing) {
  Ptr<CText> ptxt = NewText();
  CTextMarker tm(ptxt.Get());
  EXPECT_EQ(tm.tm_htxtText.Get(), ptxt.Get());
  EXPECT_STREQ(tm.tm_strFileName.c_str(), "");  // the text is in no file
  const INDEX ctAll = _ctmAllTextMarkers.Count();
  RegisterTextMarker(&tm);
  // The second call must not add the marker again, neither to the global list nor to that of its
  // text.
  RegisterTextMarker(&tm);
  EXPECT_EQ(_ctmAllTextMarkers.Count(), ctAll + 1);
  EXPECT_EQ(ptxt->txt_ctmTextMarkers.Count(), 1);

  // Points to the same text but was not registered, so removing it must not take tm out by
  // mistake.
  CTextMarker tmOther(ptxt.Get());
  UnregisterTextMarker(&tmOther);
  UnregisterTextMarker(nullptr);
  EXPECT_EQ(_ctmAllTextMarkers.Count(), ctAll + 1);
  EXPECT_EQ(ptxt->txt_ctmTextMarkers.Count(), 1);

  // Without a text there is only the global list to enter, so that count rises while the one of
  // the text stays at 1.
  CTextMarker tmNoText;
  RegisterTextMarker(&tmNoText);
  EXPECT_EQ(_ctmAllTextMarkers.Count(), ctAll + 2);
  EXPECT_EQ(ptxt->txt_ctmTextMarkers.Count(), 1);
  UnregisterTextMarker(&tmNoText);
  UnregisterTextMarker(&tm);
  EXPECT_EQ(_ctmAllTextMarkers.Count(), ctAll);
  EXPECT_EQ(ptxt->txt_ctmTextMarkers.Count(), 0);
}

TEST_F(TextResourceTest, AMarkerUnregistersItselfWhenDestroyed) {
  Ptr<CText> ptxt = NewText();
  const INDEX ctAll = _ctmAllTextMarkers.Count();
  {
    CTextMarker tm(ptxt.Get());
    RegisterTextMarker(&tm);
    // Destroyed before tm, as locals die in reverse order; its destructor also tries to unregister
    // and must find nothing to remove.
    CTextMarker tmCopy(tm);  // a copy is not registered
    EXPECT_EQ(_ctmAllTextMarkers.Count(), ctAll + 1);
  }
  EXPECT_EQ(_ctmAllTextMarkers.Count(), ctAll);
  EXPECT_EQ(ptxt->txt_ctmTextMarkers.Count(), 0);
  // A text that dies first leaves its markers alive, pointing nowhere.
  CTextMarker tmSurvivor(ptxt.Get());
  RegisterTextMarker(&tmSurvivor);
  // Drops the only reference, so the text dies while its marker is still registered. The marker
  // stays in the global list until its own destructor takes it out at the end of the test.
  ptxt = nullptr;
  EXPECT_EQ(tmSurvivor.tm_htxtText.Get(), nullptr);
  EXPECT_TRUE(_ctmAllTextMarkers.IsMember(&tmSurvivor));
}

TEST_F(TextResourceTest, MarkersMoveToTheReloadedTextOfTheirFile) {
  WriteHard("Content/Notes.txt", "first\nsecond\n");
  WriteHard("Content/Other.txt", "other\n");
  Ptr<CText> ptxtOld = static_cast<CText*>(resObtainResource_t(CText::md_pdtDataType, "Content/Notes.txt"));
  Ptr<CText> ptxtOther = static_cast<CText*>(resObtainResource_t(CText::md_pdtDataType, "Content/Other.txt"));
  ASSERT_TRUE(ptxtOld->IsShared());
  CTextMarker tm(ptxtOld.Get());
  EXPECT_STREQ(tm.tm_strFileName.c_str(), "Content/Notes.txt");
  // A position inside the second line, so that it can be seen below whether the reload keeps it.
  tm.tm_iHardLine = 1;
  tm.tm_iCharacter = 3;
  CTextMarker tmOther(ptxtOther.Get());
  RegisterTextMarker(&tm);
  RegisterTextMarker(&tmOther);
  EXPECT_EQ(ptxtOld->txt_ctmTextMarkers.Count(), 1);

  WriteHard("Content/Notes.txt", "first\nsecond, edited\n");
  resReloadFile_t("Content/Notes.txt");
  // Read before Get(), because Get() moves the Ptr on to the replacement and the old object could
  // no longer be compared.
  CText* ptxtOldRaw = static_cast<CText*>(ptxtOld.GetRawObject());
  CText* ptxtNew = ptxtOld.Get();  // the Ptr takes the replacement
  ASSERT_NE(ptxtNew, ptxtOldRaw);
  EXPECT_EQ(LinesOf(*ptxtNew), (std::vector<std::string>{"first\n", "second, edited\n"}));
  EXPECT_EQ(tm.tm_htxtText.Get(), ptxtNew);
  // The position is carried over as it is; it is not fitted to the edited line.
  EXPECT_EQ(tm.tm_iHardLine, 1);
  EXPECT_EQ(tm.tm_iCharacter, 3);
  EXPECT_TRUE(ptxtNew->txt_ctmTextMarkers.IsMember(&tm));
  EXPECT_EQ(ptxtNew->txt_ctmTextMarkers.Count(), 1);
  // Reloading one file must leave the marker of another file where it was.
  EXPECT_EQ(tmOther.tm_htxtText.Get(), ptxtOther.Get());
  EXPECT_TRUE(ptxtOther->txt_ctmTextMarkers.IsMember(&tmOther));
  UnregisterTextMarker(&tm);
  UnregisterTextMarker(&tmOther);
  EXPECT_EQ(ptxtNew->txt_ctmTextMarkers.Count(), 0);
}

// ---- The file type ----

TEST_F(TextResourceTest, StreamTestAcceptsTextAndByteOrderMarks) {
  Ptr<CTextFileType> pft = new CTextFileType;
  CTextFileType& tft = *pft;
  struct {
    const char* strName;
    // Strings that contain 0 bytes are built with an explicit length, since they would otherwise
    // end at the first one.
    std::string strBytes;
    BOOL bText;
  } const acases[] = {
      {"UTF-16 little-endian mark and junk", std::string("\xFF\xFE\x00\x01\x02", 5), TRUE},
      {"UTF-16 big-endian mark", std::string("\xFE\xFF\x00\x41", 4), TRUE},
      {"UTF-8 mark and a 0 byte", std::string("\xEF\xBB\xBF\x00", 4), TRUE},
      {"a 0 byte first", std::string("\x00text", 5), FALSE},
      {"a 0 byte inside", std::string("text\x00text", 9), FALSE},
      {"empty", "", TRUE},
      {"lines with line feeds, returns and tabs", "one\r\ntwo\n\tthree\n", TRUE},
      {"only line feeds", "\n\n\n\n", TRUE},
      {"byte 31",
       "a\x1F"
       "b",
       TRUE},
      {"a control byte",
       "a\x01"
       "b",
       FALSE},
      {"escape", "a\x1B[0m", FALSE},
      {"UTF-8 text", "caf\xC3\xA9\n", TRUE},
      {"a single byte of a mark", "\xFF", TRUE},
      {"a 0 byte past the first 256", std::string(256, 'x') + std::string("\x00", 1), TRUE},
  };
  for (const auto& c : acases) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(c.strBytes.data(), SLONG(c.strBytes.size()));
    strm.SeekBeg_t(0);
    EXPECT_EQ(tft.TestStream(strm), c.bText) << c.strName;
    // The test must put the stream back to where it was, so that whoever reads next starts at the
    // first byte.
    EXPECT_EQ(strm.GetPos_t(), 0) << c.strName;
  }
  EXPECT_TRUE(tft.TestFileName("Anything.bin"));
  EXPECT_TRUE(tft.TestFileName(""));
  // As a signed 32-bit number this is -2147483647, one above the lowest value. It goes with a type
  // that accepts every file name asked about here.
  EXPECT_EQ(tft.GetLoadPriority(), INDEX(0x80000001));
  EXPECT_GT(tft.GetSavePriority(), 100);
  EXPECT_EQ(tft.mdGetDataType(), nullptr);
}

TEST_F(TextResourceTest, LoadReadsTheStreamItIsGiven) {
  Ptr<CTextFileType> pft = new CTextFileType;
  CTextFileType& tft = *pft;
  struct {
    const char* strName;
    // In UTF-16 of odd length the single last byte is dropped, so 'h', 0, 'i' gives "h". The unit
    // 0x00E9 becomes the two UTF-8 bytes C3 A9, and a mark does not become part of the text.
    std::string strBytes;
    std::vector<std::string> astrLines;
  } const acases[] = {
      {"plain", "alpha\nbeta", {"alpha\n", "beta"}},
      {"UTF-8 mark", "\xEF\xBB\xBFmark\n", {"mark\n"}},
      {"UTF-16 little-endian", std::string("\xFF\xFEh\0i\0\n\0\xE9\0", 10), {"hi\n", "\xC3\xA9"}},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0h\0\n", 6), {"h\n"}},
      {"UTF-16 of odd length", std::string("\xFF\xFEh\0i", 5), {"h"}},
      {"empty", "", {""}},
      {"only a mark", "\xEF\xBB\xBF", {""}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strName);
    // A memory stream: no file of its name exists to be read again.
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(c.strBytes.data(), SLONG(c.strBytes.size()));
    strm.SeekBeg_t(0);
    Ptr<CResourceFile> prf = tft.Load_t(strm);
    ASSERT_NE(prf.Get(), nullptr);
    ASSERT_EQ(prf->GetResourcesCount(), 1);
    // A plain pointer is enough, as prf keeps the file and its resource alive through the checks.
    CText* ptxt = static_cast<CText*>(prf->FindDefaultResource());
    ASSERT_TRUE(mdIsDerivedFrom(ptxt->mdGetDataType(), CText::md_pdtDataType));
    EXPECT_EQ(LinesOf(*ptxt), c.astrLines);
    // Filling the text while loading must not count as a change, or each freshly loaded file would
    // look edited.
    EXPECT_EQ(ptxt->GetChangeCounter(), 0u);
  }
}

TEST_F(TextResourceTest, CanSaveOnlyAFileOfOneText) {
  Ptr<CTextFileType> pft = new CTextFileType;
  CTextFileType& tft = *pft;
  Ptr<CResourceFile> prfText = static_cast<CResourceFile*>(mdNew_t(CResourceFile::md_pdtDataType).mp_pObject);
  // Under the id -1 a resource becomes the default one of its file.
  prfText->RegisterResource(NewText(), -1);
  EXPECT_TRUE(tft.CanSave(prfText));
  prfText->RegisterModuleResource(NewText(), 1000, "More");
  EXPECT_FALSE(tft.CanSave(prfText));  // the type would write the default text alone
  Ptr<CResourceFile> prfEmpty =
      static_cast<CResourceFile*>(mdNew_t(CResourceFile::md_pdtDataType).mp_pObject);
  EXPECT_FALSE(tft.CanSave(prfEmpty));
  EXPECT_FALSE(tft.CanSave(nullptr));
  // Saving checks for itself and throws, so a caller that did not ask CanSave first gets an error
  // and not an empty file.
  EXPECT_THROW(tft.Save_t(prfEmpty), CFileException);
}

TEST_F(TextResourceTest, ATextFromTheStockSavesBackAsText) {
  WriteHard("Content/Readme.txt", "one\r\ntwo\nthree");
  WriteHard("Content/Wide.txt", std::string("\xFF\xFEw\0\n\0", 6));
  Ptr<CText> ptxt = static_cast<CText*>(resObtainResource_t(CText::md_pdtDataType, "Content/Readme.txt"));
  EXPECT_EQ(LinesOf(*ptxt), (std::vector<std::string>{"one\r\n", "two\n", "three"}));
  EXPECT_EQ(ptxt->GetChangeCounter(), 0u);
  EXPECT_EQ(ptxt->GetResourceFile()->GetFileName(), "Content/Readme.txt");
  EXPECT_EQ(_ctxtAllTexts.Count(), m_ctTextsBefore + 1);
  // The counter was 0 after loading; the new content must reach the same file when it is saved.
  ptxt->FromString("changed\nlines\n");
  ptxt->GetResourceFile()->SaveFile_t();
  EXPECT_EQ(ReadHard("Content/Readme.txt"), "changed\nlines\n");

  // A UTF-16 text is written back as UTF-8, without a mark.
  Ptr<CText> ptxtWide = static_cast<CText*>(resObtainResource_t(CText::md_pdtDataType, "Content/Wide.txt"));
  ptxtWide->GetResourceFile()->SaveFile_t();
  EXPECT_EQ(ReadHard("Content/Wide.txt"), "w\n");

  // A preload list made in code and saved under a new name.
  Ptr<CResourceFile> prf = static_cast<CResourceFile*>(mdNew_t(CResourceFile::md_pdtDataType).mp_pObject);
  CText* ptxtList = NewText();
  ptxtList->FromString("120:Levels/A.wld\n");
  prf->RegisterResource(ptxtList, -1);
  // The file holds a single text, so it is written as plain text even under an ending that has
  // nothing to do with text files.
  prf->SaveFileAs_t("Saves/Quick.sav.preload");
  EXPECT_EQ(ReadHard("Saves/Quick.sav.preload"), "120:Levels/A.wld\n");
}

TEST_F(TextResourceTest, TextsBesideOtherResourcesGoThroughTheGenericForm) {
  INDEX ctDestroyed = 0;
  Ptr<CResourceFile> prf = static_cast<CResourceFile*>(mdNew_t(CResourceFile::md_pdtDataType).mp_pObject);
  CText* ptxt = NewText();
  ptxt->FromString("kept\nas declared\n");
  ptxt->txt_aatAttributes.Push().at_colInk = 0xFF112233;
  ptxt->SetColorizer(new CCountingColorizer(&ctDestroyed));
  CTextMarker tm(ptxt);
  // Colorizer and marker are attached on purpose: both belong to the running program and must be
  // missing from what is read back.
  RegisterTextMarker(&tm);
  prf->RegisterResource(ptxt, -1);
  CText* ptxtMore = NewText();
  ptxtMore->FromString("second");
  prf->RegisterModuleResource(ptxtMore, 1000, "More");
  prf->SaveFileAs_t("Content/Two.res");
  // Two resources are more than the text type can save, so the file begins with the magic of the
  // generic binary form.
  EXPECT_EQ(ReadHard("Content/Two.res").substr(0, 4), "DRVB");

  CResourceFile* prfRead = resObtainFile_t("Content/Two.res");
  CText* ptxtRead = static_cast<CText*>(prfRead->FindDefaultResource());
  EXPECT_EQ(LinesOf(*ptxtRead), LinesOf(*ptxt));
  // Unlike a plain text file, this form also keeps the attribute table: the default entry and the
  // pushed one with its ink colour.
  ASSERT_EQ(ptxtRead->txt_aatAttributes.Count(), 2);
  EXPECT_EQ(ptxtRead->txt_aatAttributes[1].at_colInk, 0xFF112233u);
  EXPECT_STREQ(strConvertIDToString(ptxtRead->txt_aatAttributes[0].at_idFont), "Font.Default_Fixed");
  EXPECT_EQ(ptxtRead->txt_ptcTextColorizer, nullptr);
  EXPECT_EQ(ptxtRead->txt_ctmTextMarkers.Count(), 0);
  EXPECT_EQ(LinesOf(*static_cast<CText*>(prfRead->FindResourceByName("More"))),
            (std::vector<std::string>{"second"}));
  UnregisterTextMarker(&tm);
}

TEST_F(TextResourceTest, ATextLoadedOnTheLoaderIsListedWhenItResolves) {
  WriteHard("Content/Async.txt", "async\n");
  const INDEX ctTexts = _ctxtAllTexts.Count();
  CResourceLoader rl;
  rl.PrepareLoader(CText::md_pdtDataType, "Content/Async.txt");
  rl.BeginLoading();
  // A time limit, so that a loader that gets stuck fails the test instead of blocking the run.
  const auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!rl.IsFinished() && std::chrono::steady_clock::now() < tmEnd) {
    // The text may already exist while the loader works, but it must not be listed yet; the list
    // grows only when the resource is resolved.
    EXPECT_EQ(_ctxtAllTexts.Count(), ctTexts);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(rl.IsFinished());
  EXPECT_EQ(_ctxtAllTexts.Count(), ctTexts);
  rl.ResolveResource();
  CText* ptxt = static_cast<CText*>(rl.GetLoadedResource());
  ASSERT_NE(ptxt, nullptr);
  EXPECT_EQ(_ctxtAllTexts.Count(), ctTexts + 1);
  EXPECT_TRUE(_ctxtAllTexts.IsMember(ptxt));
  EXPECT_EQ(LinesOf(*ptxt), (std::vector<std::string>{"async\n"}));
  // Comes last, since ptxt is a plain pointer to what the loader holds.
  rl.ResetLoader();
}

// ---- Service and declarations ----

TEST_F(TextResourceTest, TheTextServiceListsTextsInTheBrowser) {
  EXPECT_STREQ(strConvertIDToString(_svc_Text.svc_idName), "Service.Text");
  EXPECT_STREQ(strConvertIDToString(_svc_Text.svc_idGroup), "Group.Application");
  EXPECT_EQ(_svc_Text.svc_iRunLevel, 11);
  EXPECT_EQ(_svc_Text.svc_iPriority, 100);
  EXPECT_EQ(_svc_Text.svc_sstType, SST_AUTOMATIC);
  EXPECT_EQ(_svc_Text.svc_ulFlags, 0u);
  CDataInstance* pdi = mdFindDataByName("_svc_Text");
  ASSERT_NE(pdi, nullptr);
  // The registry must know the very same object and not a copy of it.
  EXPECT_EQ(pdi->di_pAddress, static_cast<void*>(&_svc_Text));

  auto HasTextBrowseInfo = [] {
    for (INDEX i = 0; i < rscGetBrowseInfoCount(); i++) {
      const CResourceBrowseInfo rbi = rscGetBrowseInfo(i);
      // All five fields must match in one entry; matches spread over several entries do not count.
      if (rbi.rbi_strClass == "CText" && rbi.rbi_strCategory == "Text" &&
          rbi.rbi_strPatterns == "*.txt;*.ssc" && rbi.rbi_strClasses == "CText" &&
          rbi.rbi_strItem == "Text") {
        return true;
      }
    }
    return false;
  };
  // The run level is global, so the old one is kept and set again at the end.
  const INDEX iLevel = svcGetRunLevel(_svc_Text.svc_idGroup);
  // The service has run level 11, so raising its group to 11 starts it, and lowering the group to
  // 10 stops it and must take the entry out again.
  svcChangeRunLevel("Group.Application", 11);
  EXPECT_TRUE(HasTextBrowseInfo());
  svcChangeRunLevel("Group.Application", 10);
  EXPECT_FALSE(HasTextBrowseInfo());
  svcChangeRunLevel("Group.Application", iLevel);
}

TEST_F(TextResourceTest, DeclarationsGiveVersionsIdsAndBases) {
  struct {
    const char* strClass;
    SLONG slVersion;
    const char* strBase;
    // Members are compared in the order of declaration, and ids need not follow that order: those
    // of CTextMarker run 5, 4, 2, 3, and CText has no 4. Ids and versions are part of what is
    // checked, so changing a declaration means changing this table.
    std::vector<std::pair<std::string, std::string>> aMembers;  // code name, id
  } const acases[] = {
      {"CAttributes",
       2,
       "",
       {{"at_colPaper", "1"},
        {"at_colInk", "2"},
        {"at_bBold", "3"},
        {"at_bItalic", "4"},
        {"at_idFont", "5"}}},
      {"CHardLine", 1, "", {{"hl_strLine", "1"}, {"hl_aubAttributes", "2"}}},
      {"CTextMarker",
       3,
       "",
       {{"tm_htxtText", "5"}, {"tm_strFileName", "4"}, {"tm_iHardLine", "2"}, {"tm_iCharacter", "3"}}},
      {"CTextColorizer", 1, "", {}},
      {"CText",
       4,
       "CResource",
       {{"txt_chlHardLines", "1"},
        {"txt_aatAttributes", "2"},
        {"txt_ctmTextMarkers", "3"},
        {"txt_ptcTextColorizer", "5"}}},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.strClass);
    CDataType* pdt = mdFindByName(c.strClass);
    ASSERT_NE(pdt, nullptr);
    ASSERT_EQ(pdt->GetKind(), DTT_STRUCT);
    // The cast is valid only because the kind was checked just above.
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    EXPECT_EQ(pdts->GetVersion(), c.slVersion);
    CDataType* pdtBase = pdts->GetBase();
    EXPECT_STREQ(pdtBase != nullptr ? pdtBase->GetNameText() : "", c.strBase);
    // Stops the test if the counts differ, since the loop uses the index of the declared members
    // on the expected list too.
    ASSERT_EQ(pdts->GetMembersCount(), INDEX(c.aMembers.size()));
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      EXPECT_STREQ(pdts->GetMember(i)->GetName(), c.aMembers[size_t(i)].first.c_str());
      EXPECT_STREQ(pdts->GetMember(i)->GetID(), c.aMembers[size_t(i)].second.c_str());
    }
  }
  EXPECT_TRUE(mdIsAbstract(CTextColorizer::md_pdtDataType));
}

}  // namespace
