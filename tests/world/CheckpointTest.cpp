// Tests of debug checkpoints: a hit at a source line is reported and execution continues, lines
// move to code, the code is restored, and compiled-file entries follow their modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "VMTestSupport.h"
#include "world/machine/Checkpoints.h"
#include "world/machine/ScriptModule.h"

using namespace DrovaneEngine;
using namespace vmtest;

namespace {

class CheckpointTest : public CVMFixture {
 protected:
  void SetUp() override {
    CVMFixture::SetUp();
    Assemble(
        "f:\n OP_CALL_ENTER #0, #0\n"
        "l1:\n OP_PRINT_L #5, #1\n OP_PRINT_LN #1\n"
        "l2:\n OP_PRINT_L #6, #1\n OP_PRINT_LN #1\n"
        " OP_RET");
    m_sm.scm_aubCode = Code().scm_aubCode;
    m_sm.scm_aubConstants = Code().scm_aubConstants;
    m_sm.AttachSourceFile("Scripts/a.ssc");
    m_sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 10, Label("l1")};
    m_sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 12, Label("l2")};
    vmAddFileInfo("Scripts/a.ssc", &m_sm, 0);
  }
  void TearDown() override {
    vmClearFileInfos();
    CVMFixture::TearDown();
  }
  std::vector<std::string> Run() {
    return Capture([&]() {
      CVMScriptCall sc;
      sc.Call_t(&m_sm, Label("f"), nullptr);
      EXPECT_EQ(vm_iStopReason, VSR_HALTED);
    });
  }
  CScriptModule m_sm;
};

TEST_F(CheckpointTest, HitAtSourceLineIsReportedAndExecutionContinues) {
  SLONG slLine = 11;  // no code: the checkpoint lands on line 12
  CCheckpoint* pcp = vmAddCheckpoint("Scripts/a.ssc", slLine);
  ASSERT_NE(pcp, nullptr);
  EXPECT_EQ(slLine, 12);
  pcp->cp_strEvalExpression = "here";
  const std::vector<std::string> astr = Run();
  EXPECT_TRUE(Contains(astr, "Checkpoint: Scripts/a.ssc(12) - Global.  Note: \"here\""));
  EXPECT_TRUE(Contains(astr, " 5 "));
  EXPECT_TRUE(Contains(astr, " 6 "));
  // The instruction is patched again after the resumed step: a second run hits again.
  EXPECT_TRUE(Contains(Run(), "Checkpoint: Scripts/a.ssc(12)"));
  EXPECT_EQ(vm_ctCheckpointHits, 2);
}

// A checkpoint limited to a class reports only in code running for an object of that class: a
// free function runs for none, so the hit is passed over and execution goes on.
TEST_F(CheckpointTest, ClassLimitedCheckpointSkipsCodeWithoutAnObject) {
  SLONG slLine = 12;
  CCheckpoint* pcp = vmAddCheckpoint("Scripts/a.ssc", slLine);
  ASSERT_NE(pcp, nullptr);
  pcp->cp_strValidClass = "CObject";
  const std::vector<std::string> astr = Run();
  EXPECT_FALSE(Contains(astr, "Checkpoint:"));
  EXPECT_TRUE(Contains(astr, " 5 "));
  EXPECT_TRUE(Contains(astr, " 6 "));
}

// Code that ran already runs again as changed: a checkpoint set or removed between runs is hit
// or passed over.
TEST_F(CheckpointTest, CheckpointSetAfterTheCodeRanIsHitAndGoneAfterRemoval) {
  EXPECT_FALSE(Contains(Run(), "Checkpoint:"));
  SLONG slLine = 12;
  ASSERT_NE(vmAddCheckpoint("Scripts/a.ssc", slLine), nullptr);
  std::vector<std::string> astr = Run();
  EXPECT_TRUE(Contains(astr, "Checkpoint: Scripts/a.ssc(12)"));
  EXPECT_TRUE(Contains(astr, " 6 "));
  vmRemoveCheckpoint("Scripts/a.ssc", 12);
  astr = Run();
  EXPECT_FALSE(Contains(astr, "Checkpoint:"));
  EXPECT_TRUE(Contains(astr, " 5 "));
  EXPECT_TRUE(Contains(astr, " 6 "));
  EXPECT_EQ(vm_ctCheckpointHits, 1);
}

TEST_F(CheckpointTest, RemovingRestoresCodeByteForByte) {
  const CStaticStackArray<UBYTE> aubBefore = m_sm.scm_aubCode;
  SLONG slLine = 10;
  ASSERT_NE(vmAddCheckpoint("Scripts/a.ssc", slLine), nullptr);
  EXPECT_NE(memcmp(&aubBefore[0], &m_sm.scm_aubCode[0], size_t(aubBefore.Count())), 0);
  EXPECT_TRUE(vmIsCheckpointAt("Scripts/a.ssc", 10));
  vmRemoveCheckpoint("Scripts/a.ssc", 10);
  EXPECT_FALSE(vmIsCheckpointAt("Scripts/a.ssc", 10));
  ASSERT_EQ(aubBefore.Count(), m_sm.scm_aubCode.Count());
  EXPECT_EQ(memcmp(&aubBefore[0], &m_sm.scm_aubCode[0], size_t(aubBefore.Count())), 0);
  vmRemoveCheckpoint("Scripts/a.ssc", 10);  // nothing left to remove
}

TEST_F(CheckpointTest, RefusedRequestsChangeNothing) {
  SLONG slLine = 9;
  ASSERT_NE(vmAddCheckpoint("Scripts/a.ssc", slLine), nullptr);
  SLONG slSame = 10;  // resolves to the same debug line
  EXPECT_EQ(vmAddCheckpoint("Scripts/a.ssc", slSame), nullptr);
  SLONG slAfter = 13;
  EXPECT_EQ(vmAddCheckpoint("Scripts/a.ssc", slAfter), nullptr);
  EXPECT_EQ(slAfter, 13);
  SLONG slOther = 1;
  EXPECT_EQ(vmAddCheckpoint("Scripts/none.ssc", slOther), nullptr);
}

TEST_F(CheckpointTest, FileEntryOfFirstModuleStaysAndGoesWithIt) {
  {
    CScriptModule smOther;
    vmAddFileInfo("Scripts/a.ssc", &smOther, 3);
    vmAddFileInfo("Scripts/b.ssc", &smOther, 0);
    ASSERT_NE(vmFindFileInfo("Scripts/a.ssc"), nullptr);
    EXPECT_EQ(vmFindFileInfo("Scripts/a.ssc")->cfi_psmModule, &m_sm);
  }
  EXPECT_EQ(vmFindFileInfo("Scripts/b.ssc"), nullptr);
  EXPECT_NE(vmFindFileInfo("Scripts/a.ssc"), nullptr);
}

// A debugger's checkpoint settings are declared: they keep every member through a binary and a
// text write and read, while what the patch holds (address, line, file) stays the checkpoint's
// own and the copy read back starts unpatched.
class WorldPersistenceCheckpoints : public CheckpointTest {
 protected:
  void SetUp() override {
    CheckpointTest::SetUp();
    if (CCheckpoint::md_pdtDataType == nullptr || !CCheckpoint::md_pdtDataType->IsRegistered()) {
      mdModuleDeclareBeg("WorldPersistenceCheckpoints");
      mdDeclareCheckpoints();
      mdModuleDeclareEnd();
    }
  }
};

TEST_F(WorldPersistenceCheckpoints, DeclaredMembersCarryTheirIdsLabelsAndVersion) {
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(CCheckpoint::md_pdtDataType);
  ASSERT_NE(pdts, nullptr);
  EXPECT_EQ(pdts->GetVersion(), 3);
  const struct {
    const char* strName;
    const char* strLabel;
    const char* strID;
  } acase[] = {{"cp_bShouldBreak", "Break execution", "1"},
               {"cp_strEvalExpression", "Expression", "2"},
               {"cp_bDumpScriptStack", "Dump script stack", "3"},
               {"cp_strValidClass", "Valid class", "4"}};
  ASSERT_EQ(pdts->GetMembersCount(), 4);
  for (INDEX i = 0; i < 4; i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    EXPECT_STREQ(pdtsm->GetName(), acase[i].strName);
    EXPECT_STREQ(pdtsm->GetLabel(), acase[i].strLabel);
    EXPECT_STREQ(pdtsm->GetID(), acase[i].strID);
  }
  ASSERT_NE(CCompiledFileInfo::md_pdtDataType, nullptr);
  EXPECT_EQ(static_cast<CDataType_Struct*>(CCompiledFileInfo::md_pdtDataType)->GetMembersCount(), 0);
}

TEST_F(WorldPersistenceCheckpoints, SettingsSurviveBinaryAndTextRoundTrips) {
  SLONG slLine = 10;
  CCheckpoint* pcp = vmAddCheckpoint("Scripts/a.ssc", slLine);
  ASSERT_NE(pcp, nullptr);
  pcp->cp_bShouldBreak = TRUE;
  pcp->cp_strEvalExpression = "door \"north\"\n opened";
  pcp->cp_bDumpScriptStack = TRUE;
  pcp->cp_strValidClass = "CDoor";
  for (BOOL bText : {FALSE, TRUE}) {
    CStaticStackArray<CResourceEntry> aen;
    aen.Push().re_mpObject = CMetaPointer(CCheckpoint::md_pdtDataType, pcp);
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aen, bText);
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aenRead;
    const ULONG ulFlags = mdReadResourceEntries_t(strm, aenRead);
    EXPECT_EQ((ulFlags & RFF_TEXTFORM) != 0, bText != FALSE);
    ASSERT_EQ(aenRead.Count(), 1);
    ASSERT_EQ(aenRead[0].re_mpObject.mp_pdtType, CCheckpoint::md_pdtDataType);
    const CCheckpoint* pcpRead = static_cast<const CCheckpoint*>(aenRead[0].re_mpObject.mp_pObject);
    EXPECT_EQ(pcpRead->cp_bShouldBreak, TRUE);
    EXPECT_EQ(std::string(pcpRead->cp_strEvalExpression.c_str()), "door \"north\"\n opened");
    EXPECT_EQ(pcpRead->cp_bDumpScriptStack, TRUE);
    EXPECT_EQ(std::string(pcpRead->cp_strValidClass.c_str()), "CDoor");
    EXPECT_EQ(pcpRead->cp_slAddress, -1);
    EXPECT_EQ(pcpRead->cp_slLine, -1);
    EXPECT_EQ(pcpRead->cp_pcfiFile, nullptr);
    EXPECT_EQ(pcpRead->cp_uwSavedWord, 0xFFFF);
    // The same bytes again: nothing is lost or added on the way.
    CStream strmAgain;
    strmAgain.OpenMemory();
    mdWriteResourceEntries_t(strmAgain, aenRead, bText);
    EXPECT_EQ(strmAgain.GetSize_t(), strm.GetSize_t());
    mdDelete(aenRead[0].re_mpObject);
  }
  // The registry's own checkpoint is untouched and still patched.
  EXPECT_EQ(vmFindCheckpoint("Scripts/a.ssc", 10), pcp);
  vmRemoveCheckpoint("Scripts/a.ssc", 10);
}

}  // namespace
