// Memory and data-type reference debugging: marking and unmarking with the saved marks text,
// the analysis over a deliberately leaking test class, sorting, the two text reports in a
// scratch application root, and hostile console arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Containers.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/MetaData.h"
#include "Core/MetaDeclare.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Core/Time.h"
#include "core/src/Path_local.h"
#include "startup/MemoryDebugging.h"
#include "tests/support/ScratchFolder.h"

using namespace DrovaneEngine;

namespace {

// The leaking fixture's class: its objects are made and kept by a test, and freed only at the
// test's end.
class CLeakyTestObject : public CObject {
  MD_DECLARE_CLASS(CLeakyTestObject)
 public:
  // The payload gives each object at least 240 bytes, so even a few hundred leaked objects show in
  // a summary that prints megabytes to two decimals.
  UBYTE lto_aubPayload[240] = {};
};
class CLeakyTestOther : public CObject {
  MD_DECLARE_CLASS(CLeakyTestOther)
};

// Runs from SetUp before each test, but the static flag lets the declaration through only once per
// process. The types therefore stay declared across tests, and later calls return at once.
void DeclareLeakyTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("MemoryDebuggingTest");
  MD_BEGIN_CLASS(CLeakyTestObject, "CLeakyTestObject", 1, "CObject", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CLeakyTestOther, "CLeakyTestOther", 1, "CObject", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// Gives each test a reset core, a clock that moves only on request, and an application root inside
// a scratch folder. Objects made by Leak belong to the fixture until TearDown, so a failed
// assertion does not lose them.
class CMemoryDebuggingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareLeakyTypes();
    timSetTestClocks(TRUE);
    // Starting at 100 seconds leaves room for old changes: a type whose change time is 0 is 100
    // seconds old here, well outside the 10-second window the tests use.
    m_tmNow = Time::FromSeconds(100.0f);
    timSetTestUptime(m_tmNow);
    // The old root has to be read before the next line replaces it, because TearDown puts it back
    // for whatever runs later in the process.
    m_strOldRoot = corGetApplicationRootPath();
    corSetApplicationRoot(m_sf.GetPath().c_str());
  }
  void TearDown() override {
    // The deletion names CLeakyTestObject for every pointer, so m_apLeaked may hold only objects
    // of that type. It runs before the reset, while the state the objects were created under is
    // still in place.
    for (CObject* p : m_apLeaked) mdDelete(CMetaPointer(CLeakyTestObject::md_pdtDataType, p));
    m_apLeaked.clear();
    corSetApplicationRoot(m_strOldRoot.c_str());
    corResetForTests();
  }
  // Adds to the objects already held rather than replacing them: Leak(5) followed by Leak(1)
  // leaves six alive.
  void Leak(INDEX ct) {
    for (INDEX i = 0; i < ct; i++) {
      m_apLeaked.push_back(static_cast<CObject*>(mdNew(CLeakyTestObject::md_pdtDataType).mp_pObject));
    }
  }
  // Moves the test uptime without waiting. m_tmNow is kept in step with it, so tests can compare
  // it with the recorded change times.
  void Pass(FLOAT fSeconds) {
    m_tmNow += Time::FromSeconds(fSeconds);
    timSetTestUptime(m_tmNow);
  }
  // The rows of an analysis, by name.
  static const CDataTypeReferencesAnalyses* Row(const CStaticStackArray<CDataTypeReferencesAnalyses>& adra,
                                                const char* strName) {
    // Returns a pointer into the given array, or null when the name has no row. The pointer lasts
    // only as long as that array, so a result taken from a temporary may be compared with null but
    // not read after the statement.
    for (INDEX i = 0; i < adra.Count(); i++) {
      if (std::string(strConvertIDToString(adra[i].dra_idName)) == strName) return &adra[i];
    }
    return nullptr;
  }
  // A negative age asks for every tracked type, a positive one for types changed within that many
  // seconds plus the marked ones. The call also builds the tracked table, which is why several
  // tests run it and ignore the rows.
  static CStaticStackArray<CDataTypeReferencesAnalyses> Analyse(FLOAT fMaxAge) {
    CStaticStackArray<CDataTypeReferencesAnalyses> adra;
    dbgAnalyzeDataTypeReferences(adra, Time::FromSeconds(fMaxAge));
    return adra;
  }
  // A missing file gives an empty string instead of an error, so callers check for content. Binary
  // mode keeps the line ends exactly as they were written.
  std::string ReadFile(const std::string& strName) const {
    std::ifstream f(m_sf.GetPath() + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Ends the capture that conBeginCapture started, so each call needs its own begin. Every
  // captured line gets a newline, and no output at all gives an empty string.
  static std::string Captured() {
    CStringArray astr = conEndCapture();
    std::string str;
    for (INDEX i = 0; i < astr.Count(); i++) {
      str += astr[i].c_str();
      str += "\n";
    }
    return str;
  }

  // Being a member, the folder object outlives TearDown, so the application root is switched back
  // before the folder object is destroyed.
  CScratchFolder m_sf{"drvmemdbg"};
  std::string m_strOldRoot;
  Time m_tmNow{0};
  std::vector<CObject*> m_apLeaked;
};

class MemoryDebuggingMarkTest : public CMemoryDebuggingFixture {};

// A mark is held in three places that have to agree: the saved text, the list of indices into the
// tracked table, and the flag in the tracked row. The test follows them through marking, unmarking
// and clearing.
TEST_F(MemoryDebuggingMarkTest, MarksNeedTrackedTypesAndAreWrittenOnce) {
  EXPECT_TRUE(dbgMarkDataType("CLeakyTestObject"));  // nothing is tracked yet
  // TRUE means only that the name was acceptable. With no tracked types nothing matched, so
  // nothing was recorded.
  EXPECT_EQ(std::string(dbg_strMarkedDataTypes.c_str()), "");
  Analyse(-1.0f);
  EXPECT_TRUE(dbgMarkDataType("CLeakyTestObject"));
  EXPECT_TRUE(dbgMarkDataType("CLeakyTestObject"));
  // Each entry is written as a blank, the name and a comma. Marking the same type twice still
  // leaves one entry and one index.
  EXPECT_EQ(std::string(dbg_strMarkedDataTypes.c_str()), " CLeakyTestObject,");
  EXPECT_EQ(dbg_aiMarkedTypes.Count(), 1);
  // A name containing a blank is refused by both calls, while a valid name that matches nothing is
  // not a failure.
  EXPECT_FALSE(dbgMarkDataType("CLeaky TestObject"));
  EXPECT_FALSE(dbgUnMarkDataType("CLeaky TestObject"));
  // The pattern matches both test classes, but CLeakyTestObject is already marked, so only
  // CLeakyTestOther is appended.
  EXPECT_TRUE(dbgMarkDataType("CLeakyTest*"));
  EXPECT_EQ(std::string(dbg_strMarkedDataTypes.c_str()), " CLeakyTestObject, CLeakyTestOther,");
  EXPECT_TRUE(dbgUnMarkDataType("CLeakyTestObject"));
  EXPECT_EQ(std::string(dbg_strMarkedDataTypes.c_str()), " CLeakyTestOther,");
  EXPECT_TRUE(dbgUnMarkDataType("*"));
  EXPECT_EQ(std::string(dbg_strMarkedDataTypes.c_str()), "");
  EXPECT_EQ(dbg_aiMarkedTypes.Count(), 0);
  EXPECT_TRUE(dbgMarkDataType("*"));  // only wildcards: every tracked type
  EXPECT_EQ(dbg_aiMarkedTypes.Count(), dbg_atdtTrackedTypes.Count());
  dbgClearMarkDataTypes();
  EXPECT_EQ(dbg_aiMarkedTypes.Count(), 0);
  EXPECT_EQ(std::string(dbg_strMarkedDataTypes.c_str()), "");
  for (INDEX i = 0; i < dbg_atdtTrackedTypes.Count(); i++) EXPECT_FALSE(dbg_atdtTrackedTypes[i].tdt_bMarked);
}

TEST_F(MemoryDebuggingMarkTest, UnmarkingStopsAtAnInconsistentMark) {
  Analyse(-1.0f);
  ASSERT_TRUE(dbgMarkDataType("CLeakyTestObject"));
  // Only the text is damaged here; the index and the flag still say the type is marked. Unmarking
  // must notice the disagreement and return FALSE.
  dbg_strMarkedDataTypes = "";  // the text lost the entry
  EXPECT_FALSE(dbgUnMarkDataType("CLeakyTestObject"));
  dbgClearMarkDataTypes();
  ASSERT_TRUE(dbgMarkDataType("CLeakyTestOther"));
  // dbg_aiMarkedTypes holds positions in dbg_atdtTrackedTypes, so its first element leads to the
  // row of the only marked type.
  dbg_atdtTrackedTypes[dbg_aiMarkedTypes[0]].tdt_bMarked = FALSE;  // listed but not marked
  conBeginCapture();
  EXPECT_FALSE(dbgUnMarkDataType("CLeakyTestOther"));
  EXPECT_FALSE(dbgUnMarkDataType("CLeakyTestOther"));
  // Position 0 means that the guard message is the very first thing printed.
  EXPECT_EQ(Captured().find("Guard breach in dbgUnMarkDataType"), 0u);
}

TEST_F(MemoryDebuggingMarkTest, SavedMarksAreReappliedFromMalformedText) {
  struct Case {
    const char* strSaved;
    bool bObjectMarked;
    bool bOtherMarked;
  };
  // The text is split at commas, blanks around a name are dropped and empty pieces are skipped. A
  // refused piece does not stop the following ones: "C Leaky" is passed over and CLeakyTestOther
  // is still marked. In "CLeakyTest?ther" the question mark stands for the single letter O.
  const Case acase[] = {
      {"CLeakyTestObject", true, false},    // no comma
      {" CLeakyTestObject,", true, false},  // as written
      {",,, ,CLeakyTestObject ,  ,,", true, false},
      {"   ", false, false},
      {",", false, false},
      {"C Leaky, CLeakyTestOther", false, true},  // a name with a blank is refused
      {" CLeakyTest?ther,", false, true},
      {"", false, false},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strSaved);
    // Emptying the table and the index list leaves the saved text as the only source of marks, so
    // whatever is marked after the analysis came from it.
    dbg_atdtTrackedTypes.Clear();  // the next analysis rebuilds
    dbg_aiMarkedTypes.Clear();
    dbg_strMarkedDataTypes = c.strSaved;
    const CStaticStackArray<CDataTypeReferencesAnalyses> adra = Analyse(10.0f);
    const CDataTypeReferencesAnalyses* pdraObject = Row(adra, "CLeakyTestObject");
    const CDataTypeReferencesAnalyses* pdraOther = Row(adra, "CLeakyTestOther");
    // An unmarked type may have no row at all under a 10-second limit, so a missing row counts as
    // unmarked.
    EXPECT_EQ(pdraObject != nullptr && pdraObject->dra_bMarked, c.bObjectMarked);
    EXPECT_EQ(pdraOther != nullptr && pdraOther->dra_bMarked, c.bOtherMarked);
    if (c.bObjectMarked) {
      // Whatever form the name was read in, the text must afterwards contain the entry as marking
      // writes it, with its leading blank and its comma.
      EXPECT_NE(std::string(dbg_strMarkedDataTypes.c_str()).find(" CLeakyTestObject,"), std::string::npos);
    }
    conBeginCapture();
    dbgDumpMarkDataTypes();  // ends on any text
    // The output is thrown away, since only the dump's return matters here, but the capture still
    // has to be ended before the next case begins one.
    Captured();
  }
}

TEST_F(MemoryDebuggingMarkTest, TheMarkedListPrintsItemByItem) {
  Analyse(-1.0f);
  dbgMarkDataType("CLeakyTestOther");
  dbgMarkDataType("CLeakyTestObject");
  conBeginCapture();
  dbgDumpMarkDataTypes();
  // The list keeps the order of marking, not of names, and each item is printed with its comma.
  EXPECT_EQ(Captured(), "CLeakyTestOther,\nCLeakyTestObject,\n");
  dbg_strMarkedDataTypes = " \t ";
  conBeginCapture();
  dbgDumpMarkDataTypes();
  EXPECT_EQ(Captured(), "");
}

class MemoryDebuggingAnalysisTest : public CMemoryDebuggingFixture {};

TEST_F(MemoryDebuggingAnalysisTest, ALeakShowsWhileItChangesAndTenSecondsAfter) {
  // This first analysis sets the baseline of counts. Without it the five new objects would be part
  // of the starting state and not a change.
  Analyse(10.0f);  // builds the tracked table (times 0: nothing recent)
  const ULONG ulAllocBefore = memGetMemSizeInfo().msi_ulApplication;
  Leak(5);
  const ULONG ulAllocAfter = memGetMemSizeInfo().msi_ulApplication;
  // The growth is a lower bound, as an allocation may take more than the object's own size.
  EXPECT_GE(ulAllocAfter - ulAllocBefore, 5 * sizeof(CLeakyTestObject));
  CStaticStackArray<CDataTypeReferencesAnalyses> adra = Analyse(10.0f);
  const CDataTypeReferencesAnalyses* pdra = Row(adra, "CLeakyTestObject");
  ASSERT_NE(pdra, nullptr);
  EXPECT_EQ(pdra->dra_ctObjects, 5);
  EXPECT_GE(pdra->dra_slBytes, SLONG(5 * sizeof(CLeakyTestObject)));
  EXPECT_EQ(pdra->dra_tmChanged, m_tmNow);
  EXPECT_EQ(Row(adra, "CLeakyTestOther"), nullptr);  // unchanged
  // Uptime is now 109.9 seconds, 9.9 after the change and just inside the limit.
  Pass(9.9f);
  EXPECT_NE(Row(Analyse(10.0f), "CLeakyTestObject"), nullptr);
  Leak(1);  // a new change restarts the ten seconds
  Pass(0.1f);
  // The array is replaced, so pdra must not be used from here on; rows are looked up again.
  adra = Analyse(10.0f);
  ASSERT_NE(Row(adra, "CLeakyTestObject"), nullptr);
  EXPECT_EQ(Row(adra, "CLeakyTestObject")->dra_ctObjects, 6);
  // Uptime is now 120.5 seconds, more than 10 past the sixth object whether its change is counted
  // from 109.9 or from 110.0, so the row drops out.
  Pass(10.5f);
  EXPECT_EQ(Row(Analyse(10.0f), "CLeakyTestObject"), nullptr);
  dbgMarkDataType("CLeakyTestObject");
  adra = Analyse(10.0f);
  ASSERT_NE(Row(adra, "CLeakyTestObject"), nullptr);  // a marked type always shows
  EXPECT_TRUE(Row(adra, "CLeakyTestObject")->dra_bMarked);
  EXPECT_NE(Row(Analyse(-1.0f), "CLeakyTestOther"), nullptr);  // a negative age shows all
}

TEST_F(MemoryDebuggingAnalysisTest, ANewTypeRebuildsTheTableAndKeepsTheMarks) {
  Analyse(-1.0f);
  dbgMarkDataType("CLeakyTestOther");
  const INDEX ctTracked = dbg_atdtTrackedTypes.Count();
  // A type registered meanwhile changes the count: the table is rebuilt and re-marked.
  CDataType dtNew;
  dtNew.SetName(strConvertStringToID("CAaaMemoryDebuggingNewType"));
  // The type object lives on the stack, so it has to be unregistered before the test returns.
  ASSERT_TRUE(mdRegister(&dtNew));
  const CStaticStackArray<CDataTypeReferencesAnalyses> adra = Analyse(-1.0f);
  EXPECT_EQ(dbg_atdtTrackedTypes.Count(), ctTracked + 1);
  ASSERT_NE(Row(adra, "CAaaMemoryDebuggingNewType"), nullptr);
  ASSERT_NE(Row(adra, "CLeakyTestOther"), nullptr);
  EXPECT_TRUE(Row(adra, "CLeakyTestOther")->dra_bMarked);
  mdUnregister(&dtNew);
  Analyse(-1.0f);
  EXPECT_EQ(dbg_atdtTrackedTypes.Count(), ctTracked);
}

TEST_F(MemoryDebuggingAnalysisTest, RowsSortMarkedFirstThenByFiguresThenByName) {
  CStaticStackArray<CDataTypeReferencesAnalyses> adra;
  // This local type hides the fixture's Row function inside the test, so rows cannot be looked up
  // by name here.
  struct Row {
    const char* strName;
    BOOL bMarked;
    SLONG slBytes;
    INDEX ctObjects, ctArrays;
  };
  const Row arow[] = {{"B", FALSE, 10, 1, 1}, {"A", FALSE, 10, 1, 1}, {"C", FALSE, 10, 2, 0},
                      {"D", FALSE, 10, 1, 5}, {"E", FALSE, 99, 0, 0}, {"F", TRUE, 0, 0, 0},
                      {"G", TRUE, 5, 0, 0}};
  for (const Row& r : arow) {
    CDataTypeReferencesAnalyses& dra = adra.Push();
    dra.dra_idName = strConvertStringToID(r.strName);
    dra.dra_bMarked = r.bMarked;
    dra.dra_slBytes = r.slBytes;
    dra.dra_ctObjects = r.ctObjects;
    dra.dra_ctArrays = r.ctArrays;
  }
  dbgSortDataTypeReferences(adra);
  std::string str;
  for (INDEX i = 0; i < adra.Count(); i++) str += strConvertIDToString(adra[i].dra_idName);
  // G and F are marked, and G has more bytes. E leads the rest with 99 bytes. Among the 10-byte
  // rows C has two objects, D beats A and B with five arrays, and A and B tie on every figure, so
  // the name decides although B was pushed first.
  EXPECT_EQ(str, "GFECDAB");
}

class MemoryDebuggingReportTest : public CMemoryDebuggingFixture {};

TEST_F(MemoryDebuggingReportTest, EachReferencesDumpGoesToTheNextNumberedLog) {
  Leak(3);
  dbgDumpReferences();
  dbgDumpReferences();
  const std::string str0 = ReadFile("Temp/DebugInfo/dbgReferencesDump_0000.log");
  const std::string str1 = ReadFile("Temp/DebugInfo/dbgReferencesDump_0001.log");
  ASSERT_FALSE(str0.empty());
  ASSERT_FALSE(str1.empty());
  const std::string strHeading =
      "DataType name                               Age         Refs    ArrayRefs Approx. bytes\n" +
      std::string(85, '-') + "\n";
  // Searching backwards from position 0 can only match at the very start, so this tests that the
  // log begins with the heading.
  EXPECT_EQ(str0.rfind(strHeading, 0), 0u) << str0;
  // The leaking class's line: name, age, 3 objects, 0 arrays, its bytes.
  const size_t iLine = str0.find("\nCLeakyTestObject ");
  // The newline before the name and the blank after it make the match a whole name at the start of
  // a line.
  ASSERT_NE(iLine, std::string::npos) << str0;
  std::istringstream ssLine(str0.substr(iLine + 1, str0.find('\n', iLine + 1) - iLine - 1));
  std::string strName;
  long lAge = 0, lObjects = 0, lArrays = 0, lBytes = 0;
  ssLine >> strName >> lAge >> lObjects >> lArrays >> lBytes;
  EXPECT_EQ(lObjects, 3);
  EXPECT_EQ(lArrays, 0);
  EXPECT_GE(lBytes, long(3 * sizeof(CLeakyTestObject)));
  for (const char* strTotal :
       {"Number of datatypes:        ", "Number of objects:          ", "Number of arrays:           ",
        "Memory used by objects:     ", "Memory used by application: "}) {
    EXPECT_NE(str0.find(std::string("\n") + strTotal), std::string::npos) << strTotal;
  }
  EXPECT_EQ(std::count(str0.begin(), str0.end(), '\n') > 10, true);
}

TEST_F(MemoryDebuggingReportTest, TheMemorySummaryIsAppendedToTheLogGiven) {
  dbgDumpMemoryInfo("Logs/Memory.log", "Before the level");
  dbgDumpMemoryInfo("Logs/Memory.log", "After the level");
  const std::string str = ReadFile("Logs/Memory.log");
  const std::string strRule = "------------------------------\n";
  // The log starts with the first block: a rule, the title, another rule, then the figures. The
  // second block must follow the first block's closing rule and two line ends, which shows that
  // the first was not overwritten.
  EXPECT_EQ(str.rfind(strRule + "Before the level\n" + strRule + "Free: ", 0), 0u) << str;
  EXPECT_NE(str.find("\n" + strRule + "\n\n" + strRule + "After the level\n" + strRule), std::string::npos)
      << str;
  EXPECT_NE(str.find("\nPeak: 2048.00 MB\n"), std::string::npos) << str;  // no box drawn yet
  for (const char* strLine : {"\nUsed: ", "\nAlloc: ", "\nExtern: ", "\nTotal: "}) {
    EXPECT_NE(str.find(strLine), std::string::npos) << strLine;
  }
}

// The "Alloc" figure of a memory summary in the log, in megabytes.
double AllocOf(const std::string& strLog, size_t iBlock) {
  // Blocks count from 0. The search steps over one "Alloc" line per round, 8 characters being the
  // length of the searched text, and gives -1 when the log has too few blocks. The number is then
  // read up to the first character that cannot belong to it.
  size_t i = 0;
  for (size_t iSeen = 0; iSeen <= iBlock; iSeen++) {
    i = strLog.find("\nAlloc: ", i);
    if (i == std::string::npos) return -1.0;
    i += 8;
  }
  return std::stod(strLog.substr(i));
}

TEST_F(MemoryDebuggingReportTest, TheSummarysAllocGrowsByTheLeakedBytes) {
  dbgDumpMemoryInfo("Memory.log", "Before");
  // 400 objects of at least 240 bytes are 96,000 bytes or about 0.09 MB, clearly more than the
  // rounding allowance of 0.01.
  Leak(400);
  dbgDumpMemoryInfo("Memory.log", "After");
  const std::string str = ReadFile("Memory.log");
  const double dLeaked = 400.0 * sizeof(CLeakyTestObject) / 1048576.0;
  // Both figures are rounded to hundredths.
  EXPECT_GE(AllocOf(str, 1) - AllocOf(str, 0), dLeaked - 0.01) << str;
}

TEST_F(MemoryDebuggingReportTest, AReferencesDumpThatCannotBeWrittenIsReported) {
  // A plain file named Temp makes it impossible to create the dump's folder below it.
  ASSERT_TRUE(m_sf.Write("Temp", "a file where the dump folder would be"));
  conBeginCapture();
  dbgDumpReferences();
  const std::string str = Captured();
  EXPECT_NE(str.find("Cannot write the references dump to \"Temp/DebugInfo/dbgReferencesDump_0000.log\"."),
            std::string::npos)
      << str;
  // The report must not turn up on the console in place of the log.
  EXPECT_EQ(str.find("Number of datatypes:"), std::string::npos) << str;
}

TEST_F(MemoryDebuggingReportTest, HostileLogNamesAreRefusedWithAClearError) {
  ASSERT_TRUE(m_sf.Write("Blocker", "a file where a folder would be"));
  // All but the last name are turned down for where they point, including the empty one. The last
  // lies under the root and fails only on opening, because its parent is a file.
  const struct {
    const char* strName;
    const char* strError;
  } acase[] = {
      {"../Escape.log", "must lie under the application root"},
      {"Logs/../../Escape.log", "must lie under the application root"},
      {"/tmp/Escape.log", "must lie under the application root"},
      {"$/tmp/Escape.log", "must lie under the application root"},
      {"\\Escape.log", "must lie under the application root"},
      {"", "must lie under the application root"},
      {"Blocker/Memory.log", "Cannot open the log file \"Blocker/Memory.log\"."},
  };
  for (const auto& c : acase) {
    SCOPED_TRACE(c.strName);
    conBeginCapture();
    dbgDumpMemoryInfo(c.strName, "x");
    const std::string str = Captured();
    EXPECT_NE(str.find(c.strError), std::string::npos) << str;
    EXPECT_EQ(str.find("Free: "), std::string::npos) << str;
  }
}

TEST_F(MemoryDebuggingReportTest, TheUsageCommandSaysItIsUnavailable) {
  conBeginCapture();
  dbgShowMemUsage();
  EXPECT_EQ(Captured(), "Memory usage unavailable while MEMORY_CHECKER is disabled!\n");
}

}  // namespace
