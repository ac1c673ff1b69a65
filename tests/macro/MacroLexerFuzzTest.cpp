// Macro source text is outside input: random and mutated bytes through the lexer and the error
// routine, as the program parser drives them. Seeded and bounded; every read ends, every lexer
// failure becomes an error record with a line and a column, and nothing leaks (the sanitizer
// build checks).
#include <gtest/gtest.h>

#include <random>

#include "MacroTestSupport.h"

using namespace DrovaneEngine;
using mactest::CMacroTest;

namespace {

class MacroLexerFuzzTest : public CMacroTest {
 protected:
  void SetUp() override {
    CMacroTest::SetUp();
    m_pmp = new CMacroProgram;
    mpaSetCurrentProgram(m_pmp);
  }
  void TearDown() override {
    mpaSetCurrentProgram(nullptr);
    m_pmp = nullptr;
    CMacroTest::TearDown();
  }

  // Reads the whole input as a parser that raises an error at every "?" and after every lexer
  // failure. Checks that it ends within a bound of reads and that every record has a position
  // inside the text.
  void Drive(const std::string& strInput) {
    PrepareLexer(strInput);
    m_pmp->mp_msProgramSource.ClearMarkers();
    INDEX ctLines = 1;
    for (char ch : strInput) ctLines += ch == '\n';
    const INDEX ctBound = INDEX(strInput.size()) * 3 + 16;
    INDEX ctReads = 0;
    INDEX ctFailures = 0;
    bool bEnded = false;
    while (ctReads++ < ctBound) {
      try {
        CToken* ptok = mpaNextToken();
        if (ptok->tk_iKind == TOKEN_ENDOFINPUT) {
          bEnded = true;
          break;
        }
        if (ptok->tk_iKind == TID_MOP_QUESTION)
          mpaThrowError("Macro function expected.", mpaGetCurrentLine());
      } catch (const CMacroException& mex) {
        ASSERT_GE(mex.GetErrorIndex(), 0);
        ASSERT_LT(mex.GetErrorIndex(), mpaGetErrorCount());
        if (mpaGetCurrentToken() != nullptr && mpaGetCurrentToken()->tk_iKind == TOKEN_ENDOFINPUT) {
          bEnded = true;
          break;
        }
      } catch (const CSimpleException& ex) {
        ctFailures++;
        try {
          mpaThrowError(ex.GetDescription(), 0);
        } catch (const CMacroException&) {
        }
      }
    }
    ASSERT_TRUE(bEnded) << "the reads did not end";
    EXPECT_GE(mpaGetErrorCount(), ctFailures);
    for (INDEX i = 0; i < mpaGetErrorCount(); i++) {
      const CMacroError& mer = mpaGetError(i);
      ASSERT_GE(mer.mer_iLineNumber, 1);
      ASSERT_LE(mer.mer_iLineNumber, ctLines);
      ASSERT_GE(mer.mer_iColumn, 0);
    }
    const CDynamicContainer<CMacroSourceMarker>& c = m_pmp->mp_msProgramSource.msrc_cmsmMarkers;
    for (INDEX i = 0; i < c.Count(); i++) {
      ASSERT_GE(c.Pointer(i)->msm_iStartLine, 0);
      ASSERT_LE(c.Pointer(i)->msm_iStartLine, c.Pointer(i)->msm_iEndLine);
      ASSERT_LT(c.Pointer(i)->msm_iEndLine, ctLines);
    }
  }

  Ptr<CMacroProgram> m_pmp;
};

const char* const _strSample =
    "// Opens the gate\n"
    "Macro Main CDoor\n"
    "{\n"
    "  If This.IsOpen() == TRUE and Not (x >= 2.5) {\n"
    "    Wait 1.5 sec /* then */ ? \n"
    "    Send event Opened to door\n"
    "  } else {\n"
    "    foreach o in Null { once }\n"
    "    Print \"done \\\"now\\\"\"\n"
    "  }\n"
    "}\n";

TEST_F(MacroLexerFuzzTest, HostileTextsEndAndPlaceTheirErrors) {
  const std::string astrCases[] = {
      "",
      std::string("Wait \0 sec\n", 11),
      "Print \"never closed\nWait 1\n",
      "/* never closed\nMacro Main",
      "Wait 4294967295 sec\nWait 4294967296 sec\nWait 0xFFFFFFFFF\n",
      "Wait 1e99999 sec\nWait 3.4e38\nWait 1x2\n",
      "\xFF\xFE\x80 Macro \xC3\xA9t\xC3\xA9 { } ?",
      "{{{{{{{{{{ ? {",
      "? }}}}}}} ?\n?",
      "\"\\",
      "/*/",
      "?",
  };
  for (const std::string& str : astrCases) {
    SCOPED_TRACE(str);
    Drive(str);
  }
}

TEST_F(MacroLexerFuzzTest, RandomAndMutatedBytesEndAndPlaceTheirErrors) {
  std::mt19937 rng(20261227u);
  const std::string strSample = _strSample;
  const char achInteresting[] = {'\0', '"', '\\', '/', '*', '{',    '}',   '?',
                                 '\n', '.', '9',  'e', 'x', '\xFF', '\x80'};
  for (int iCase = 0; iCase < 300; iCase++) {
    std::string str;
    if (iCase % 3 == 0) {
      // Random bytes.
      const size_t ct = rng() % 200;
      for (size_t i = 0; i < ct; i++) str += char(rng() & 0xFF);
    } else {
      // The sample with bytes changed, inserted and deleted.
      str = strSample;
      const int ctMutations = 1 + int(rng() % 8);
      for (int i = 0; i < ctMutations; i++) {
        const size_t iPos = rng() % (str.size() + 1);
        const char ch = (rng() & 1) ? achInteresting[rng() % sizeof(achInteresting)] : char(rng() & 0xFF);
        switch (rng() % 3) {
          case 0:
            if (iPos < str.size()) str[iPos] = ch;
            break;
          case 1:
            str.insert(iPos, 1, ch);
            break;
          default:
            if (iPos < str.size()) str.erase(iPos, 1);
            break;
        }
      }
    }
    SCOPED_TRACE(iCase);
    Drive(str);
    if (HasFatalFailure()) return;
  }
}

TEST_F(MacroLexerFuzzTest, TenMegabyteLineEnds) {
  // One line of 10 MB: a long run of names and numbers, and an unclosed string at its end.
  std::string str = "Macro Main ? ";
  str.reserve(10u << 20);
  while (str.size() < (10u << 20)) str += "door 12 ";
  str += "\"open";
  Drive(str);
  ASSERT_GE(mpaGetErrorCount(), 1);
  EXPECT_EQ(mpaGetError(0).mer_iLineNumber, 1);
  EXPECT_EQ(mpaGetError(0).mer_iColumn, 11);
  // The skip from the "?" met the unclosed string: reported, and its marker dropped.
  EXPECT_EQ(m_pmp->mp_msProgramSource.msrc_cmsmMarkers.Count(), 0);
}

}  // namespace
