// Seeded mutations of text-form files as the writer leaves them, aimed at what hand edits and
// other programs do to them: byte lines joined into one line of any length, runs of digits
// added, characters replaced, lines cut. Each read gives the objects or a file error, leaves no
// object behind, and stays within a bound of time. Meant for the sanitizer build as well.
#include <chrono>
#include <random>

#include "SerialiseTestFixture.h"

using namespace DrovaneEngine;
using namespace DrovaneEngine::sertest;

namespace {

class TextFormFuzzTest : public CSerialiseFixture {};

// A node with a byte block long enough for many lines, numbers, a name and a child.
std::string WrittenFile(INDEX ctBytes) {
  CSerTestNode* pn = NewObject<CSerTestNode>();
  pn->nd_strName = "blob holder";
  pn->nd_aslValues.New(3);
  pn->nd_aslValues[1] = -77;
  pn->nd_aubBlob.New(ctBytes);
  for (INDEX i = 0; i < ctBytes; i++) pn->nd_aubBlob[i] = UBYTE(i * 13 + 5);
  pn->nd_pnChild = NewObject<CSerTestNode>();
  CStaticStackArray<CResourceEntry> aEntries;
  AddEntry(aEntries, pn);
  const std::string str = WriteEntries(aEntries, TRUE);
  FreeEntries(aEntries);
  return str;
}

TEST_F(TextFormFuzzTest, SeededMutationsReadOrFailCleanly) {
  const std::vector<std::string> astrSeeds = {WrittenFile(1), WrittenFile(300), WrittenFile(1500)};
  std::mt19937 rng(20261228);
  const char achDigits[] = "0123456789abcdefABCDEF";
  const char achText[] = "{}[]@#;=\" \n0123456789abcdef-";
  INDEX ctRead = 0;
  const CDataType* pdtNode = mdGetDataTypeOf<CSerTestNode>();
  const SLONG ctNodesBefore = pdtNode->dt_ctObjects.load();
  for (INDEX iRun = 0; iRun < 3000; iRun++) {
    std::string str = astrSeeds[rng() % astrSeeds.size()];
    const INDEX ctEdits = 1 + INDEX(rng() % 4);
    for (INDEX e = 0; e < ctEdits && !str.empty(); e++) {
      const size_t i = rng() % str.size();
      switch (rng() % 5) {
        case 0: {
          // Every line end from here on for a while goes, with the indentation after it.
          size_t iAt = i;
          for (INDEX ct = INDEX(rng() % 40); ct >= 0; ct--) {
            iAt = str.find('\n', iAt);
            if (iAt == std::string::npos) break;
            size_t iEnd = iAt + 1;
            while (iEnd < str.size() && str[iEnd] == ' ') iEnd++;
            str.erase(iAt, iEnd - iAt);
          }
          break;
        }
        case 1: {
          // A run of digit pairs of any length, the blocks' sizes and one past them among them.
          const size_t ctPairs = rng() % 2 ? 1 + rng() % 600 : 255 + rng() % 4;
          std::string strRun;
          for (size_t j = 0; j < 2 * ctPairs; j++) strRun += achDigits[rng() % (sizeof(achDigits) - 1)];
          str.insert(i, strRun);
          break;
        }
        case 2:
          str[i] = achText[rng() % (sizeof(achText) - 1)];
          break;
        case 3:
          str.resize(i);
          break;
        default:
          str.erase(i, 1 + rng() % 8);
          break;
      }
    }
    const auto tpStart = std::chrono::steady_clock::now();
    CStaticStackArray<CResourceEntry> aRead;
    try {
      ReadEntries(str, aRead);
      ctRead++;
    } catch (const CFileException&) {
      EXPECT_EQ(aRead.Count(), 0) << "run " << iRun;
    }
    FreeEntries(aRead);
    ASSERT_EQ(pdtNode->dt_ctObjects.load(), ctNodesBefore) << "run " << iRun << " left objects";
    ASSERT_LT(std::chrono::steady_clock::now() - tpStart, std::chrono::seconds(5)) << "run " << iRun;
  }
  // Joined lines and added pairs keep many files readable.
  EXPECT_GT(ctRead, 300);
}

}  // namespace
