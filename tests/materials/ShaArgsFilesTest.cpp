// Argument blocks and their modifier lists as material files bring them: written by the generic
// serialisation, read back, and read damaged (holes in the list, classes this program does not
// know, values of a kind no argument has, empty labels). A block read so draws, and goes, as any.
#include "ShaTestSupport.h"

namespace shatest {
namespace {

using ShaArgsFilesTest = CShaFixture;

std::string WriteBlock(CShaderArgs& sa, BOOL bText) { return textest::WriteObject(sa, bText); }

// The first block read from the bytes (the rest deleted); null when none was read.
CTestShaderArgs* ReadBlock(const std::string& strBytes) {
  return static_cast<CTestShaderArgs*>(textest::ReadEntryOfType(strBytes, CTestShaderArgs::md_pdtDataType));
}

std::string Replaced(std::string str, const std::string& strOld, const std::string& strNew) {
  const size_t i = str.find(strOld);
  EXPECT_NE(i, std::string::npos) << strOld;
  if (i != std::string::npos) str.replace(i, strOld.size(), strNew);
  return str;
}

TEST_F(ShaArgsFilesTest, BlocksReadBackDrawWithTheirModifiers) {
  CShader* psh = NewTestShader();
  for (BOOL bText : {TRUE, FALSE}) {
    SCOPED_TRACE(bText);
    CTestShaderArgs tsa;
    tsa.tsa_savfScale.value = 8.0f;
    tsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
    tsa.sa_smlModifiers.sml_csmModifiers.Add(NewRedirection("Color", "Tint"));
    CTestShaderArgs* ptsa = ReadBlock(WriteBlock(tsa, bText));
    ASSERT_NE(ptsa, nullptr);
    EXPECT_EQ(ptsa->tsa_savfScale.value, 8.0f);
    ASSERT_EQ(ptsa->sa_smlModifiers.sml_csmModifiers.Count(), 2);
    CTestShaderArgs seen;
    rshGetRecorder(psh).sr_fnOnExecute = [&](CShaderArgs* psa) { seen = TestArgsOf(psa); };
    shaExecuteShader(psh, ptsa);
    EXPECT_EQ(seen.tsa_savcTint.value, 0xFF0000FFu);
    EXPECT_EQ(seen.tsa_savcColor.value, 0xFF112233u);
    shaDeleteObject(ptsa);
  }
}

TEST_F(ShaArgsFilesTest, DamagedBlocksDrawWhatIsLeftAndReportTheRest) {
  CShader* psh = NewTestShader();
  CTestShaderArgs tsaWritten;
  tsaWritten.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 0xFF0000FF));
  tsaWritten.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Tint", 0xFF00FF00));
  tsaWritten.sa_smlModifiers.sml_csmModifiers.Add(nullptr);
  const std::string str = WriteBlock(tsaWritten, TRUE);
  struct Case {
    const char* strName;
    std::string strFile;
    BOOL bRead;
    COLOR colColor, colTint;
    const char* strLog;  // a part of what is reported; "" for nothing in particular
  } aCases[] = {
      {"a hole in the list", str, TRUE, 0xFF0000FF, 0xFF00FF00, ""},
      {"a modifier class this program does not know", Replaced(str, "CTestModifier #1", "CNoSuchModifier #1"),
       TRUE, 0xFF112233, 0xFF00FF00, "CNoSuchModifier"},
      {"a value of a kind no argument of that label has",
       Replaced(str, "5 = 0;  // tm_bFloat", "5 = 1;  // tm_bFloat"), TRUE, 0xFF112233, 0xFF00FF00, ""},
      {"an empty label", Replaced(str, "2 = \"Color\";", "2 = \"\";"), TRUE, 0xFF112233, 0xFF00FF00, ""},
      {"a label of no argument", Replaced(str, "2 = \"Tint\";", "2 = \"Plain\";"), TRUE, 0xFF0000FF,
       0xFF445566, ""},
      {"a block class this program does not know", Replaced(str, "CTestShaderArgs #0", "CNoSuchArgs #0"),
       FALSE, 0, 0, "CNoSuchArgs"},
      {"a truncated file", str.substr(0, str.size() / 2), FALSE, 0, 0, ""},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    conBeginCapture();
    CTestShaderArgs* ptsa = ReadBlock(c.strFile);
    const std::string strLog = textest::EndCapture();
    if (c.strLog[0] != 0) {
      EXPECT_NE(strLog.find(c.strLog), std::string::npos) << strLog;
    }
    if (!c.bRead) {
      EXPECT_EQ(ptsa, nullptr);
      shaDeleteObject(ptsa);
      continue;
    }
    ASSERT_NE(ptsa, nullptr);
    CTestShaderArgs seen;
    rshGetRecorder(psh).sr_fnOnExecute = [&](CShaderArgs* psa) { seen = TestArgsOf(psa); };
    EXPECT_EQ(shaExecuteShader(psh, ptsa), 1);
    EXPECT_EQ(seen.tsa_savcColor.value, c.colColor);
    EXPECT_EQ(seen.tsa_savcTint.value, c.colTint);
    // Copies and clones of what was read, then the block goes with its list.
    CShaderModifierList* psml = ptsa->sa_smlModifiers.Clone();
    CTestShaderArgs tsaCopy(*ptsa);
    mdDelete(CMetaPointer(CShaderModifierList::md_pdtDataType, psml));
    shaDeleteObject(ptsa);
  }
}

}  // namespace
}  // namespace shatest
