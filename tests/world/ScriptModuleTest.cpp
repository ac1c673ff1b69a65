// Tests of script modules: the compiled file's round trip per kind of content, refusal of damaged
// files without leftovers, lookups of source lines and names, and the dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Files.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "Core/Reset.h"
#include "core/src/Path_local.h"
#include "tests/support/FailSwitch.h"
#include "world/machine/CodeVerifier.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

using namespace DrovaneEngine;

namespace {

// Builds a script module holding each kind of content by hand, writes it to bytes and reads those
// bytes back, intact or spoilt. FillModule makes the module, WriteModule and ReadModule move it
// through a memory stream, and Describe turns its types into text that can be compared. The
// fixture writes the file once in SetUp and deletes the module, because types and instances are
// registered globally by name and would otherwise meet the ones being read. For the same reason
// tests check, after a failed read, that no name from these lists is still registered.
const char* const _astrModuleTypes[] = {
    "tstColor",        "tstFlags", "tstBase",      "tstDerived",   "tstBase*", "tstBase&",  "tstArray",
    "tstStaticArray",  "tstStack", "tstContainer", "tstFunc",      "tstState", "tstLatent", "Ptr<tstBase>",
    "Handle<tstBase>", "tstAlias", "tstBaseState", "tstStateFunc", "Begin",    "Run"};
// The order is that in which FillModule adds the instances; the round trip test relies on it when
// it indexes scm_apdiInstances.
const char* const _astrModuleInstances[] = {"tstDerived::Think", "tstDerived::Idle",
                                            "tstDerived::Idle::Touch", "tstDerived::tstLatent::Begin",
                                            "tstDerived::tstLatent::Run"};
// A function of another module: the state's function table and the latent name it, so the file
// refers to it by name.
const char* const _strOutsideFunction = "tstOutside::Hook";

template <class T>
T* Make(CScriptModule& sm, INDEX iKind, const char* strName, SLONG slSize) {
  // The cast is unchecked, so iKind has to be the kind that belongs to T.
  T* p = static_cast<T*>(mdCreateDataType(iKind));
  p->SetName(strName);
  p->SetFlags(DTF_SCRIPTDEFINED);
  p->SetSize(slSize);
  // The name is set before this call because the module files its types by name. From here on the
  // type is the module's, and no test deletes it.
  sm.AddDataType(p);
  return p;
}

// A module holding one type of every kind that a compiled file stores, and two functions.
void FillModule(CScriptModule& sm) {
  sm.AttachSourceFile("Scripts/A.ssc");
  sm.AttachSourceFile("Scripts/B.ssc");
  sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 10, 1};
  sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 12, 9};
  sm.scm_asleDebugLines.Push() = CSourceLineEntry{1, 3, 20};
  auto* pdtvf = Make<CDataType_ValueField>(sm, DTT_VALUEFIELD, "tstColor", 4);
  pdtvf->AddEntry(0, "COL_RED", "Red");
  pdtvf->AddEntry(5, "COL_BLUE", "");
  auto* pdtfl = Make<CDataType_ValueField>(sm, DTT_VALUEFIELD, "tstFlags", 4);
  pdtfl->SetFieldType(VFT_FLAGS);
  pdtfl->AddEntry(1, "TF_A", "A");
  auto* pdtsBase = Make<CDataType_Struct>(sm, DTT_STRUCT, "tstBase", 16);
  pdtsBase->SetGlueMask(MD_CONCRETE_MASK);
  // The member takes bytes 8 to 11 of the 16. The first 8 bytes stay free for the class pointer
  // that script objects carry at their start.
  pdtsBase->AddMember(CDataType_StructMember(CTypeID(md_pdtSLONG), "Count", "tb_ctCount", "1", 8, SMF_EDIT));
  auto* pdtsDerived = Make<CDataType_Struct>(sm, DTT_STRUCT, "tstDerived", 32);
  pdtsDerived->SetBase(CTypeID(pdtsBase));
  pdtsDerived->AddHint("Category", "Tests");
  pdtsDerived->SetDisplayName(strConvertStringToID("Derived thing"));
  pdtsDerived->SetGlueMask(MD_CONCRETE_MASK);
  CDataType_StructMember& dtsm =
      pdtsDerived->AddMember(CDataType_StructMember(CTypeID(pdtvf), "Colour", "td_eColor", "1", 16, 0));
  dtsm.dtsm_aHints.Push() = CDataType_Hint("Range", "0;5");
  dtsm.dtsm_ubContext = 3;
  CDataType_StructComponent& dtsc = pdtsDerived->dts_aComponents.Push();
  dtsc.dtsc_tiType = CTypeID(md_pdtCString);
  dtsc.dtsc_strName = "Model";
  // The blanks around the name are deliberate: the compiled file has to keep them, while the
  // dependency list prints the name without them.
  dtsc.dtsc_strFile = " Models/Thing.mdl ";
  auto* pdtp = Make<CDataType_Pointer>(sm, DTT_POINTER, "tstBase*", 8);
  pdtp->SetTarget(CTypeID(pdtsBase));
  auto* pdtr = Make<CDataType_Reference>(sm, DTT_REFERENCE, "tstBase&", 8);
  pdtr->SetTarget(CTypeID(pdtsBase));
  auto* pdta = Make<CDataType_Array>(sm, DTT_ARRAY, "tstArray", 24);
  pdta->SetElementType(CTypeID(md_pdtSLONG));
  // 2 x 3 elements of 4 bytes give the 24 bytes declared as the size of the array.
  const SLONG aslDims[2] = {2, 3};
  pdta->SetDimensions(aslDims, 2);
  Make<CDataType_CStaticArray>(sm, DTT_CSTATICARRAY, "tstStaticArray", SLONG(sizeof(CStaticArray<UBYTE>)))
      ->SetElementType(CTypeID(pdtsBase));
  Make<CDataType_CStaticStackArray>(sm, DTT_CSTATICSTACKARRAY, "tstStack",
                                    SLONG(sizeof(CStaticStackArray<UBYTE>)))
      ->SetElementType(CTypeID(md_pdtFLOAT));
  Make<CDataType_CDynamicContainer>(sm, DTT_CDYNAMICCONTAINER, "tstContainer",
                                    SLONG(sizeof(CDynamicContainer<CDataType>)))
      ->SetElementType(CTypeID(pdtsBase));
  auto* pdtf = Make<CDataType_Function>(sm, DTT_FUNCTION, "tstFunc", 0);
  pdtf->SetOwner(CTypeID(pdtsDerived));
  pdtf->SetResult(CTypeID(md_pdtBOOL));
  pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtFLOAT), "fB", 1));
  pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(pdtp), "pA", 0));
  auto* pdtss = Make<CDataType_ScriptState>(sm, DTT_SCRIPTSTATE, "tstState", 0);
  pdtss->SetOwner(CTypeID(pdtsDerived));
  // Label offsets are code addresses and must lie below the 41 bytes pushed further down. Start
  // has the same address, 20, as the instance tstDerived::Idle.
  CDataType_ScriptLabel dtslStart("Start", 20);
  CDataType_ScriptLabel dtslWait("Wait", 30);
  dtslWait.dtsl_slStackDepth = 16;
  pdtss->AddLabel(dtslStart);
  pdtss->AddLabel(dtslWait);
  auto* pdtssBase = Make<CDataType_ScriptState>(sm, DTT_SCRIPTSTATE, "tstBaseState", 0);
  pdtssBase->SetOwner(CTypeID(pdtsDerived));
  CDataType_ScriptLabel dtslBase("Start", 25);
  dtslBase.dtsl_slStackDepth = 8;
  pdtssBase->AddLabel(dtslBase);
  // tstBaseState was added after tstState, so this reference points forward in the module's type
  // list, and a reader cannot count on the base having come first.
  pdtss->SetBase(CTypeID(pdtssBase));
  auto* pdtfState = Make<CDataType_Function>(sm, DTT_FUNCTION, "tstStateFunc", 0);
  pdtfState->SetOwner(CTypeID(pdtss));
  pdtfState->SetResult(CTypeID(md_pdtVoid));
  pdtss->dtss_cdtFunctions.Add(pdtfState);
  auto* pdtl = Make<CDataType_ScriptLatent>(sm, DTT_SCRIPTLATENT, "tstLatent", 0);
  pdtl->SetOwner(CTypeID(pdtsDerived));
  pdtl->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtSLONG), "iTimes", 0));
  CDataType_Function* apdtfParts[2];
  for (INDEX i = 0; i < 2; i++) {
    apdtfParts[i] = Make<CDataType_Function>(sm, DTT_FUNCTION, i == 0 ? "Begin" : "Run", 0);
    apdtfParts[i]->SetOwner(CTypeID(pdtl));
    apdtfParts[i]->SetResult(CTypeID(md_pdtVoid));
  }
  Make<CDataType_SmartPointer>(sm, DTT_SMARTPOINTER, "Ptr<tstBase>", 8)->SetTarget(CTypeID(pdtsBase));
  Make<CDataType_Handle>(sm, DTT_HANDLE, "Handle<tstBase>", 4)->SetTarget(CTypeID(pdtsBase));
  Make<CDataType_Typedef>(sm, DTT_TYPEDEF, "tstAlias", 0)->SetTarget(CTypeID(pdtvf));
  pdtsDerived->dts_cdtFunctions.Add(pdtf);
  pdtsDerived->dts_cdtStates.Add(pdtss);
  pdtsDerived->dts_cdtLatents.Add(pdtl);
  // Only the value fields and the structs go into the global registry. The other types are reached
  // through the module's own list or through references.
  EXPECT_TRUE(mdRegister(pdtvf));
  EXPECT_TRUE(mdRegister(pdtfl));
  EXPECT_TRUE(mdRegister(pdtsBase));
  EXPECT_TRUE(mdRegister(pdtsDerived));
  // One zero byte and forty counting ones make 41 bytes of code. They are filler and not
  // instructions, which is why tests that expect a successful read of this module switch the
  // verifier off.
  sm.scm_aubCode.Push() = 0;
  for (int i = 0; i < 40; i++) {
    sm.scm_aubCode.Push() = UBYTE(i);
  }
  CDataInstance* pdiFunc = new CDataInstance("tstDerived::Think", nullptr, CTypeID(pdtf), DIF_SCRIPTCODE);
  // For script code the value is the start address in the module's code, and the map file lists it
  // as such.
  pdiFunc->di_slValue = 1;
  pdiFunc->di_pmodOwner = &sm;
  CDataInstance* pdiState = new CDataInstance("tstDerived::Idle", nullptr, CTypeID(pdtss), DIF_SCRIPTCODE);
  pdiState->di_slValue = 20;
  pdiState->di_pmodOwner = &sm;
  EXPECT_TRUE(mdRegisterData(pdiFunc));
  EXPECT_TRUE(mdRegisterData(pdiState));
  sm.AddDataInstance(pdiFunc);
  sm.AddDataInstance(pdiState);
  // The virtual tables hold instances, while dts_cdtFunctions and dts_cdtStates above hold types;
  // a function or state that can be called appears in both.
  pdtsDerived->dts_cdiVirtualFunctions.Add(pdiFunc);
  pdtsDerived->dts_cdiVirtualStates.Add(pdiState);
  // Makes, registers and adds an instance in one go, and returns it so that the caller can also
  // enter it in a table.
  auto addCode = [&](const char* strName, CDataType* pdt, SLONG slAddress) {
    CDataInstance* pdi = new CDataInstance(strName, nullptr, CTypeID(pdt), DIF_SCRIPTCODE);
    pdi->di_slValue = slAddress;
    pdi->di_pmodOwner = &sm;
    EXPECT_TRUE(mdRegisterData(pdi));
    sm.AddDataInstance(pdi);
    return pdi;
  };
  CDataInstance* pdiTouch = addCode("tstDerived::Idle::Touch", pdtfState, 5);
  pdtl->dtsl_apdiParts[0] = addCode("tstDerived::tstLatent::Begin", apdtfParts[0], 2);
  pdtl->dtsl_apdiParts[1] = addCode("tstDerived::tstLatent::Run", apdtfParts[1], 3);
  pdtl->dtsl_apdiParts[2] = nullptr;  // no Abort part
  // The state's table: its own function, an empty entry, and another module's function.
  CDataInstance* pdiOutside = mdFindDataByName(_strOutsideFunction);
  EXPECT_NE(pdiOutside, nullptr);
  pdtss->dtss_cdiVirtualFunctions.Add(pdiTouch);
  // An empty slot has to survive the round trip as an empty slot, since the position in the table
  // identifies the function.
  pdtss->dtss_cdiVirtualFunctions.Add(nullptr);
  pdtss->dtss_cdiVirtualFunctions.Add(pdiOutside);
  pdtssBase->dtss_cdiVirtualFunctions.Add(pdiOutside);
  sm.scm_aubConstants.Push() = 7;
  sm.scm_astrStrings.Push() = "hello";
  sm.scm_aidIdentifiers.Push() = strConvertStringToID("Thing");
  CModuleLinkEntry& mle = sm.scm_amleTypeLinks.Push();
  mle.mle_pTarget = pdtsDerived;
  mle.mle_strName = "tstDerived";
  sm.scm_amleTypeLinks.Push();  // an entry without a type
  CModuleLinkEntry& mleI = sm.scm_amleInstanceLinks.Push();
  mleI.mle_pTarget = pdiFunc;
  mleI.mle_strName = "tstDerived::Think";
  sm.scm_amecEntityClasses.Push() = CModuleEntityClass{7, "tstBase", "tstDerived"};
}

// The descriptions of the module's own types, by name.
std::map<std::string, std::string> Describe(CScriptModule& sm) {
  std::map<std::string, std::string> m;
  for (INDEX i = 0; i < sm.scm_apdtTypes.Count(); i++) {
    CDataType* pdt = sm.scm_apdtTypes[i];
    // The general description comes first; kind, size and the details below are added so that a
    // loss in any of them makes two strings differ.
    std::string str = mdGetTypeDescription(pdt, 0).c_str();
    str += "|" + std::to_string(pdt->GetKind()) + "|" + std::to_string(pdt->GetSize());
    if (pdt->GetKind() == DTT_STRUCT) {
      auto* pdts = static_cast<CDataType_Struct*>(pdt);
      // The six counts are joined without separators: tstDerived gives 111111 and tstBase 000000.
      str += "|" + std::to_string(pdts->dts_cdtFunctions.Count()) +
             std::to_string(pdts->dts_cdtStates.Count()) + std::to_string(pdts->dts_cdtLatents.Count()) +
             std::to_string(pdts->dts_cdiVirtualFunctions.Count()) +
             std::to_string(pdts->dts_cdiVirtualStates.Count()) +
             std::to_string(pdts->dts_aComponents.Count());
      if (pdts->dts_aComponents.Count() > 0) {
        str += std::string("|") + pdts->dts_aComponents[0].dtsc_strFile.c_str();
      }
      if (pdts->GetMembersCount() > 0) {
        str += std::string("|") + std::to_string(pdts->GetMember(0)->dtsm_ubContext);
      }
    }
    // An empty slot is written as "-", so a null entry and a missing entry give different text.
    auto name = [](CDataInstance* pdi) { return std::string(pdi == nullptr ? "-" : pdi->GetNameText()); };
    if (pdt->GetKind() == DTT_SCRIPTSTATE) {
      auto* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      str += std::string("|") + pdtss->GetOwnerID().GetName() + "|base " + pdtss->GetBaseID().GetName();
      // Each label adds name, offset and stack depth, for example "|Wait 30 16".
      for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
        const CDataType_ScriptLabel& dtsl = pdtss->GetLabel(i);
        str += std::string("|") + dtsl.dtsl_strName + " " + std::to_string(dtsl.dtsl_slOffset) + " " +
               std::to_string(dtsl.dtsl_slStackDepth);
      }
      for (INDEX i = 0; i < pdtss->dtss_cdtFunctions.Count(); i++) {
        str += std::string("|function ") + pdtss->dtss_cdtFunctions.Pointer(i)->GetNameText();
      }
      // The order of the table is part of the text. For tstState it reads "|table
      // tstDerived::Idle::Touch|table -|table tstOutside::Hook".
      for (INDEX i = 0; i < pdtss->dtss_cdiVirtualFunctions.Count(); i++) {
        str += "|table " + name(pdtss->dtss_cdiVirtualFunctions.Pointer(i));
      }
    }
    if (pdt->GetKind() == DTT_SCRIPTLATENT) {
      auto* pdtsl = static_cast<CDataType_ScriptLatent*>(pdt);
      str += std::string("|") + pdtsl->GetOwnerID().GetName();
      for (CDataInstance* pdi : pdtsl->dtsl_apdiParts) {
        str += "|part " + name(pdi);
      }
    }
    if (pdt->GetKind() == DTT_FUNCTION) {
      str += std::string("|owner ") + static_cast<CDataType_Function*>(pdt)->GetOwnerID().GetName();
    }
    // A repeated name would overwrite the earlier entry. The round trip test therefore compares
    // the size of the map with the length of the name list.
    m[pdt->GetNameText()] = str;
  }
  return m;
}

std::vector<UBYTE> WriteModule(CScriptModule& sm) {
  CStream strm;
  strm.OpenMemory();
  sm.Write_t(strm);
  // The bytes are copied out because the buffer belongs to the stream, which ends with this
  // function.
  return std::vector<UBYTE>(strm.GetData(), strm.GetData() + strm.GetDataSize());
}

// Reads bytes into a new module: 1 read, 0 asked for a recompile, -1 refused.
// The module made here holds bytes for code, not instructions: tests of the format read it past
// the verifier of read code while this lives.
struct CMadeUpCode {
  CMadeUpCode() { vm_bVerifyReadCode = FALSE; }
  // This sets TRUE and not the value found before, so two of these must not overlap: the end of
  // the inner one would switch the verifier on for the outer one too.
  ~CMadeUpCode() { vm_bVerifyReadCode = TRUE; }
};

// A false return of Read_t and an exception are kept apart, since the first asks for a new compile
// and the second rejects the file. Exceptions of other types pass through and fail the test.
int ReadModule(CScriptModule& sm, const std::vector<UBYTE>& aub) {
  CStream strm;
  strm.OpenMemory();
  // An empty vector may have a null data pointer. The truncation test starts with such a file of
  // length 0.
  if (!aub.empty()) {
    strm.Write_t(aub.data(), SLONG(aub.size()));
  }
  strm.SeekBeg_t(0);
  try {
    return sm.Read_t(strm) ? 1 : 0;
  } catch (const CException&) {
    return -1;
  }
}

// Looks in the global registries and not in a module. The outside function is not among the names,
// as it belongs to the fixture and stays registered.
BOOL NothingLeftRegistered() {
  for (const char* str : _astrModuleTypes) {
    if (mdFindByName(str) != nullptr) {
      return FALSE;
    }
  }
  for (const char* str : _astrModuleInstances) {
    if (mdFindDataByName(str) != nullptr) {
      return FALSE;
    }
  }
  return TRUE;
}

class ScriptModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    mdInitRegistry();
    scc_bAllowCompile = FALSE;
    // The outside function is set up before FillModule, which looks it up by name. Only the
    // instance is registered; its type is reached through it.
    m_pdtOutside = mdCreateDataType(DTT_FUNCTION);
    m_pdtOutside->SetName("tstOutsideHook");
    static_cast<CDataType_Function*>(m_pdtOutside)->SetResult(CTypeID(md_pdtVoid));
    m_pdiOutside = new CDataInstance(_strOutsideFunction, nullptr, CTypeID(m_pdtOutside), DIF_SCRIPTCODE);
    ASSERT_TRUE(mdRegisterData(m_pdiOutside));
    // The written file of the full module, made once and the module then withdrawn.
    CScriptModule* psm = new CScriptModule;
    FillModule(*psm);
    m_mapBefore = Describe(*psm);
    m_aubFile = WriteModule(*psm);
    // Deleting the module withdraws its names. If one stayed, the reads in the tests would run
    // into it, so the next line stops the test in that case.
    delete psm;
    ASSERT_TRUE(NothingLeftRegistered());
  }
  void TearDown() override {
    scc_bAllowCompile = FALSE;
    // The instance goes before the type it refers to, and is withdrawn from the registry before it
    // is deleted.
    if (m_pdiOutside != nullptr) {
      mdUnregisterData(m_pdiOutside);
      delete m_pdiOutside;
    }
    if (m_pdtOutside != nullptr) {
      mdDelete(CMetaPointer(m_pdtOutside->mdGetDataType(), static_cast<void*>(m_pdtOutside)));
    }
    corResetForTests();
  }
  CDataType* m_pdtOutside = nullptr;
  CDataInstance* m_pdiOutside = nullptr;
  std::map<std::string, std::string> m_mapBefore;
  std::vector<UBYTE> m_aubFile;
};

TEST_F(ScriptModuleTest, MadeUpCodeIsRefusedByTheVerifierWithoutLeftovers) {
  CScriptModule sm;
  // No CMadeUpCode here, so the verifier is on and meets the filler bytes. Types that were read
  // before the refusal must be gone again.
  EXPECT_EQ(ReadModule(sm, m_aubFile), -1);
  EXPECT_EQ(sm.scm_apdtTypes.Count(), 0);
  EXPECT_TRUE(NothingLeftRegistered());
}

TEST_F(ScriptModuleTest, RoundTripGivesEqualTypeDescriptions) {
  CMadeUpCode muc;
  CScriptModule sm;
  ASSERT_EQ(ReadModule(sm, m_aubFile), 1);
  EXPECT_TRUE(sm.scm_bCompiled);
  EXPECT_EQ(Describe(sm), m_mapBefore);
  EXPECT_EQ(m_mapBefore.size(), std::size(_astrModuleTypes));
  ASSERT_EQ(sm.scm_astrSourceFiles.Count(), 2);
  EXPECT_STREQ(sm.scm_astrSourceFiles[1].c_str(), "Scripts/B.ssc");
  ASSERT_EQ(sm.scm_asleDebugLines.Count(), 3);
  EXPECT_EQ(sm.scm_asleDebugLines[2].sle_slAddress, 20);
  EXPECT_EQ(sm.scm_aubCode.Count(), 41);
  ASSERT_EQ(sm.scm_apdiInstances.Count(), INDEX(std::size(_astrModuleInstances)));
  EXPECT_EQ(sm.scm_apdiInstances[1]->di_slValue, 20);
  // The owner is a pointer and has to be set by the reader; it must be the new module and not the
  // deleted one that was written.
  EXPECT_EQ(sm.scm_apdiInstances[0]->di_pmodOwner, static_cast<CModule*>(&sm));
  ASSERT_EQ(sm.scm_amleTypeLinks.Count(), 2);
  EXPECT_STREQ(sm.scm_amleTypeLinks[0].mle_strName.c_str(), "tstDerived");
  EXPECT_EQ(sm.scm_amleTypeLinks[1].mle_pTarget, nullptr);
  ASSERT_EQ(sm.scm_amleInstanceLinks.Count(), 1);
  // The link has to lead to the instance object that this module read, not merely to one of the
  // same name.
  EXPECT_EQ(sm.scm_amleInstanceLinks[0].mle_pTarget, sm.scm_apdiInstances[0]);
  ASSERT_EQ(sm.scm_amecEntityClasses.Count(), 1);
  EXPECT_STREQ(sm.scm_amecEntityClasses[0].mec_strEntityType.c_str(), "tstDerived");
  EXPECT_STREQ(sm.scm_astrStrings[0].c_str(), "hello");
  // Read types are not in the name index.
  EXPECT_EQ(sm.FindDataTypeByName(strConvertStringToID("tstBase")), nullptr);
  EXPECT_NE(mdFindByName("tstDerived"), nullptr);
  // Writing the read module gives the same bytes.
  EXPECT_EQ(WriteModule(sm), m_aubFile);
}

TEST_F(ScriptModuleTest, StatesAndLatentsKeepTheirReferencesAcrossTheRoundTrip) {
  // Writing and deleting the uncompiled module in SetUp withdrew only its own definitions.
  EXPECT_TRUE(m_pdiOutside->IsRegistered());
  CMadeUpCode muc;
  CScriptModule sm;
  ASSERT_EQ(ReadModule(sm, m_aubFile), 1);
  CDataType_ScriptState* pdtss = nullptr;
  CDataType_ScriptState* pdtssBase = nullptr;
  CDataType_ScriptLatent* pdtsl = nullptr;
  CDataType* pdtStateFunc = nullptr;
  // States, latents and functions were not registered by name, so they are picked from the
  // module's own list.
  for (INDEX i = 0; i < sm.scm_apdtTypes.Count(); i++) {
    CDataType* pdt = sm.scm_apdtTypes[i];
    const std::string strName = pdt->GetNameText();
    if (strName == "tstState") pdtss = static_cast<CDataType_ScriptState*>(pdt);
    if (strName == "tstBaseState") pdtssBase = static_cast<CDataType_ScriptState*>(pdt);
    if (strName == "tstLatent") pdtsl = static_cast<CDataType_ScriptLatent*>(pdt);
    if (strName == "tstStateFunc") pdtStateFunc = pdt;
  }
  ASSERT_TRUE(pdtss != nullptr && pdtssBase != nullptr && pdtsl != nullptr && pdtStateFunc != nullptr);
  // The references are the read objects themselves, and the outside function is the registered one.
  EXPECT_EQ(pdtss->GetBase(), pdtssBase);
  EXPECT_TRUE(pdtssBase->GetBaseID().IsEmpty());
  ASSERT_EQ(pdtss->dtss_cdtFunctions.Count(), 1);
  EXPECT_EQ(pdtss->dtss_cdtFunctions.Pointer(0), pdtStateFunc);
  ASSERT_EQ(pdtss->dtss_cdiVirtualFunctions.Count(), 3);
  EXPECT_EQ(pdtss->dtss_cdiVirtualFunctions.Pointer(0), mdFindDataByName("tstDerived::Idle::Touch"));
  // Both sides of the comparison above would be equal if both were null; this line rules that out.
  // The latent's Run part gets the same treatment below.
  EXPECT_NE(pdtss->dtss_cdiVirtualFunctions.Pointer(0), nullptr);
  EXPECT_EQ(pdtss->dtss_cdiVirtualFunctions.Pointer(1), nullptr);
  EXPECT_EQ(pdtss->dtss_cdiVirtualFunctions.Pointer(2), m_pdiOutside);
  ASSERT_EQ(pdtss->GetLabelsCount(), 2);
  EXPECT_EQ(pdtss->GetLabel(1).dtsl_slStackDepth, 16);
  EXPECT_EQ(pdtsl->dtsl_apdiParts[0], mdFindDataByName("tstDerived::tstLatent::Begin"));
  EXPECT_EQ(pdtsl->dtsl_apdiParts[1], mdFindDataByName("tstDerived::tstLatent::Run"));
  EXPECT_NE(pdtsl->dtsl_apdiParts[1], nullptr);
  EXPECT_EQ(pdtsl->dtsl_apdiParts[2], nullptr);
  // A state's objects are its class's: both states use the glue of their owner.
  auto* pdtsDerived = static_cast<CDataType_Struct*>(mdFindByName("tstDerived"));
  ASSERT_NE(pdtsDerived, nullptr);
  EXPECT_NE(pdtss->dtss_pFunctions, nullptr);
  EXPECT_EQ(pdtss->dtss_pFunctions, pdtsDerived->GetFunctions());
  EXPECT_EQ(pdtssBase->dtss_pFunctions, pdtsDerived->GetFunctions());
  // The description tells a state with a base from the same state without one.
  EXPECT_NE(std::string(mdGetTypeDescription(pdtss, 0).c_str()).find(" base tstBaseState"),
            std::string::npos);
  const CString strWithBase = mdGetTypeDescription(pdtss, 0);
  pdtss->SetBase(CTypeID());
  EXPECT_FALSE(mdGetTypeDescription(pdtss, 0) == strWithBase);
  // The base was removed only for the comparison and is put back, so that the module is taken
  // apart in the form in which it was read.
  pdtss->SetBase(CTypeID(pdtssBase));
}

TEST_F(ScriptModuleTest, UnsoundStatesAndLatentsAreRefused) {
  // Each case spoils the written module so that a reference names the wrong kind of thing, a
  // state derives from itself, or a label lies outside the code or has a negative frame.
  auto state = [](CScriptModule& sm, const char* strName) {
    // Finds any type of the module by name, latents included, and gives null when there is none.
    // The spoiling functions use the result unchecked, so the names passed in must be ones that
    // FillModule makes.
    for (INDEX i = 0; i < sm.scm_apdtTypes.Count(); i++) {
      if (strcmp(sm.scm_apdtTypes[i]->GetNameText(), strName) == 0) {
        return sm.scm_apdtTypes[i];
      }
    }
    return static_cast<CDataType*>(nullptr);
  };
  struct {
    const char* strCase;
    void (*pfnSpoil)(CScriptModule& sm, CDataType* pdtState, CDataType* pdtBaseState, CDataType* pdtLatent);
  } aCases[] = {
      {"base is a class",
       [](CScriptModule&, CDataType* pdtS, CDataType*, CDataType*) {
         static_cast<CDataType_ScriptState*>(pdtS)->SetBase(CTypeID("tstBase"));
       }},
      {"state derives from itself",
       [](CScriptModule&, CDataType*, CDataType* pdtB, CDataType*) {
         static_cast<CDataType_ScriptState*>(pdtB)->SetBase(CTypeID(pdtB));
       }},
      {"two states derive from each other",
       [](CScriptModule&, CDataType* pdtS, CDataType* pdtB, CDataType*) {
         // tstState already derives from tstBaseState, so pointing the base back at it closes a
         // loop of two.
         static_cast<CDataType_ScriptState*>(pdtB)->SetBase(CTypeID(pdtS));
       }},
      {"function list names a class",
       [](CScriptModule&, CDataType* pdtS, CDataType*, CDataType*) {
         static_cast<CDataType_ScriptState*>(pdtS)->dtss_cdtFunctions.Add(mdFindByName("tstBase"));
       }},
      {"function table names a state",
       [](CScriptModule&, CDataType* pdtS, CDataType*, CDataType*) {
         // This instance exists and is registered, but its type is a state and not a function.
         static_cast<CDataType_ScriptState*>(pdtS)->dtss_cdiVirtualFunctions.Add(
             mdFindDataByName("tstDerived::Idle"));
       }},
      {"latent part is a state",
       [](CScriptModule&, CDataType*, CDataType*, CDataType* pdtL) {
         // Part 2 is the empty one in FillModule, so the wrong entry replaces nothing.
         static_cast<CDataType_ScriptLatent*>(pdtL)->dtsl_apdiParts[2] = mdFindDataByName("tstDerived::Idle");
       }},
      {"label past the code",
       [](CScriptModule& sm, CDataType* pdtS, CDataType*, CDataType*) {
         // The code has 41 bytes at addresses 0 to 40, so 41 is the first offset outside it.
         static_cast<CDataType_ScriptState*>(pdtS)->GetLabel(0).dtsl_slOffset = sm.scm_aubCode.Count();
       }},
      {"negative frame size",
       [](CScriptModule&, CDataType* pdtS, CDataType*, CDataType*) {
         static_cast<CDataType_ScriptState*>(pdtS)->GetLabel(1).dtsl_slStackDepth = -4;
       }},
  };
  for (const auto& c : aCases) {
    std::vector<UBYTE> aub;
    {
      // The block ends the spoilt module before its bytes are read, so that its registered names
      // are withdrawn first. The check for leftovers would otherwise find them.
      CScriptModule smSpoilt;
      FillModule(smSpoilt);
      c.pfnSpoil(smSpoilt, state(smSpoilt, "tstState"), state(smSpoilt, "tstBaseState"),
                 state(smSpoilt, "tstLatent"));
      aub = WriteModule(smSpoilt);
    }
    CScriptModule sm;
    EXPECT_EQ(ReadModule(sm, aub), -1) << c.strCase;
    EXPECT_TRUE(NothingLeftRegistered()) << c.strCase;
  }
}

TEST_F(ScriptModuleTest, OutsideFunctionThatIsGoneAsksForRecompile) {
  // The state's table and the latent refer to another module's function by name.
  mdUnregisterData(m_pdiOutside);
  CScriptModule sm;
  conBeginCapture();
  // The verifier is on here, and still the answer is 0 and not -1: the missing function is noticed
  // before the filler code could be refused.
  EXPECT_EQ(ReadModule(sm, m_aubFile), 0);
  conFlushLogs();
  CStringArray astr = conEndCapture();
  EXPECT_TRUE(NothingLeftRegistered());
  INDEX ctMessages = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    ctMessages += strstr(astr[i].c_str(), "tstOutside::Hook") != nullptr;
  }
  // The tables of tstState and tstBaseState both name the function, yet one message has to do for
  // both.
  EXPECT_EQ(ctMessages, 1);
  ASSERT_TRUE(mdRegisterData(m_pdiOutside));
}

TEST_F(ScriptModuleTest, EmptyModuleRoundTrips) {
  CScriptModule smEmpty;
  const std::vector<UBYTE> aub = WriteModule(smEmpty);
  CScriptModule sm;
  // The verifier stays on for this read, since an empty module brings no filler code with it.
  ASSERT_EQ(ReadModule(sm, aub), 1);
  EXPECT_TRUE(sm.scm_bCompiled);
  EXPECT_EQ(sm.scm_apdtTypes.Count(), 0);
}

TEST_F(ScriptModuleTest, OutsideTypeWithChangedCRCAsksForRecompile) {
  // The file refers to SLONG by name and CRC; a changed CRC is an out-of-date file.
  const ULONG ulOld = md_pdtSLONG->GetCRC();
  // Flipping the lowest bit is enough, as any difference from the stored value counts. The type is
  // shared by the whole program, so the old CRC is put back before the test ends.
  md_pdtSLONG->SetCRC(ulOld ^ 1);
  CScriptModule sm;
  EXPECT_EQ(ReadModule(sm, m_aubFile), 0);
  md_pdtSLONG->SetCRC(ulOld);
  EXPECT_TRUE(NothingLeftRegistered());
}

TEST_F(ScriptModuleTest, TruncationAtEveryByteIsRefusedWithoutLeftovers) {
  // The loop stops one byte short of the full size, because the whole file is not a truncated one.
  // Every shorter length, 0 included, must give -1 and not a request to recompile.
  for (size_t ct = 0; ct < m_aubFile.size(); ct++) {
    CScriptModule sm;
    EXPECT_EQ(ReadModule(sm, std::vector<UBYTE>(m_aubFile.begin(), m_aubFile.begin() + ct)), -1) << ct;
    EXPECT_TRUE(NothingLeftRegistered()) << ct;
  }
}

TEST_F(ScriptModuleTest, HostileWordsAnywhereNeverCrashOrLeaveTypes) {
  // Every 32-bit position gets values that stand for out-of-range counts and indexes.
  const ULONG aulHostile[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1000u, 17u, 14u, 0u};
  // The start moves one byte at a time, so the values also land across the borders of fields.
  // Writing the bound as i + 4 <= size avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 4 <= m_aubFile.size(); i++) {
    for (ULONG ul : aulHostile) {
      std::vector<UBYTE> aub = m_aubFile;
      // Copied byte by byte because i need not be a multiple of 4.
      memcpy(&aub[i], &ul, 4);
      {
        CScriptModule sm;
        const int iResult = ReadModule(sm, aub);
        // Some changed files may still be read. Their types are then rightly registered while sm
        // lives, so this check is only for reads that failed.
        if (iResult != 1) {
          EXPECT_TRUE(NothingLeftRegistered()) << i << " " << ul;
        }
      }
      // By now sm is gone, so nothing may be registered whatever the result was.
      EXPECT_TRUE(NothingLeftRegistered()) << i << " " << ul;
    }
  }
}

TEST_F(ScriptModuleTest, UnknownChunkIdsAreRefused) {
  static const char* const _astrIDs[] = {
      "SCB_", "HASH", "FNMS", "DBGI", "USDT", "EXDT", "DTTY", "VFLD", "VFEN", "PNTR", "REFE", "ARRY", "ARDI",
      "CLAS", "CHNT", "MBRS", "MMBR", "MHNT", "FNCS", "STTS", "LTTS", "CMPS", "COMP", "VFT_", "VST_", "VLT_",
      "FUNC", "FRET", "FARG", "SARR", "STAR", "DCTR", "SPTR", "HNDL", "TDEF", "STTE", "LABS", "LTNT", "LARG",
      "DINT", "DIN_", "DTIX", "CODE", "CNST", "CSTR", "CIDS", "DTLT", "DILT", "ENCL", "END_"};
  INDEX ctChunks = 0;
  for (size_t i = 0; i + 4 <= m_aubFile.size(); i++) {
    // The ids are looked for at every byte position, since the file is not parsed here.
    const bool bID = std::any_of(std::begin(_astrIDs), std::end(_astrIDs),
                                 [&](const char* str) { return memcmp(&m_aubFile[i], str, 4) == 0; });
    if (!bID) {
      continue;
    }
    std::vector<UBYTE> aub = m_aubFile;
    memcpy(&aub[i], "QQQQ", 4);
    CScriptModule sm;
    EXPECT_EQ(ReadModule(sm, aub), -1) << i;
    EXPECT_TRUE(NothingLeftRegistered()) << i;
    ctChunks++;
  }
  // The total counts places and not different ids. It keeps the test from passing emptily if the
  // ids were no longer found in the file.
  EXPECT_GT(ctChunks, 40);
}

TEST_F(ScriptModuleTest, FindAddressAndFindLineFollowDebugLines) {
  CScriptModule sm;
  sm.AttachSourceFile("A.ssc");
  // The second attach of the same name adds nothing, so B.ssc gets index 1, which the third debug
  // line uses.
  sm.AttachSourceFile("A.ssc");
  sm.AttachSourceFile("B.ssc");
  EXPECT_EQ(sm.scm_astrSourceFiles.Count(), 2);
  sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 5, 10};
  sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 9, 30};
  // The addresses run 10, 30, 20 on purpose: a search that takes the entries to be sorted would
  // give wrong answers.
  sm.scm_asleDebugLines.Push() = CSourceLineEntry{1, 2, 20};
  struct {
    const char* strFile;
    // A line without code moves on to the next line of that file that has some, and the line
    // argument follows: 6 becomes 9 at address 30. Past the last line, or for an unknown file, the
    // result is -1 and the line stays as it was.
    SLONG slLine, slAddress, slLineAfter;
  } aCases[] = {{"A.ssc", 1, 10, 5},
                {"A.ssc", 6, 30, 9},
                {"A.ssc", 10, -1, 10},
                {"C.ssc", 1, -1, 1},
                {"B.ssc", 2, 20, 2}};
  for (const auto& c : aCases) {
    SLONG sl = c.slLine;
    EXPECT_EQ(sm.FindAddress(c.strFile, sl), c.slAddress) << c.strFile << c.slLine;
    EXPECT_EQ(sl, c.slLineAfter);
  }
  CString strFile;
  SLONG slLine = 0;
  // Address 9 lies before the lowest entry, 10, so no line belongs to it.
  EXPECT_FALSE(sm.FindLine(9, strFile, slLine));
  // The entry with the highest address not above 25 is the one at 20, in B.ssc, although the entry
  // at 30 stands before it in the list.
  ASSERT_TRUE(sm.FindLine(25, strFile, slLine));
  EXPECT_STREQ(strFile.c_str(), "B.ssc");
  EXPECT_EQ(slLine, 2);
}

TEST_F(ScriptModuleTest, NameIndexFindsAddedTypesAndInstances) {
  CScriptModule sm;
  CDataType* pdt = mdCreateDataType(DTT_POINTER);
  pdt->SetName("tstBase*");
  // Neither the type nor the instance below is registered globally, so a hit can only come from
  // the module's own index.
  sm.AddDataType(pdt);
  EXPECT_EQ(sm.FindDataTypeByName(strConvertStringToID("tstBase*")), pdt);
  EXPECT_EQ(sm.FindDataTypeByName(strConvertStringToID("nothing")), nullptr);
  CDataInstance* pdi = new CDataInstance("tstX", nullptr, CTypeID(md_pdtSLONG), 0);
  sm.AddDataInstance(pdi);
  EXPECT_EQ(sm.FindDataInstanceByName(strConvertStringToID("tstX")), pdi);
}

TEST_F(ScriptModuleTest, ReadScriptClassesGetGlueThatMakesObjects) {
  CMadeUpCode muc;
  CScriptModule sm;
  ASSERT_EQ(ReadModule(sm, m_aubFile), 1);
  auto* pdtsBase = static_cast<CDataType_Struct*>(mdFindByName("tstBase"));
  auto* pdtsDerived = static_cast<CDataType_Struct*>(mdFindByName("tstDerived"));
  ASSERT_NE(pdtsBase, nullptr);
  ASSERT_NE(pdtsDerived, nullptr);
  ASSERT_NE(pdtsBase->GetFunctions(), nullptr);
  ASSERT_NE(pdtsDerived->GetFunctions(), nullptr);
  // A script class without native code of its own uses the function of its base to find the class
  // of an object.
  EXPECT_EQ(pdtsDerived->GetFunctions()->dtf_pfnMetaPointer, pdtsBase->GetFunctions()->dtf_pfnMetaPointer);
  EXPECT_EQ(pdtsDerived->GetGlueMask(), MD_CONCRETE_MASK);
  CMetaPointer mp = mdNew(pdtsBase);
  ASSERT_NE(mp.mp_pObject, nullptr);
  // Starts at -1, so that the expected 0 can only come from the object. Offset 8 is where
  // FillModule placed the Count member.
  SLONG slCount = -1;
  memcpy(&slCount, static_cast<UBYTE*>(mp.mp_pObject) + 8, 4);
  EXPECT_EQ(slCount, 0);
  // The compiler's hidden first member holds the object's class; the meta pointer reads it.
  memcpy(mp.mp_pObject, &mp.mp_pdtType, sizeof(CDataType*));
  // The pointer claims the object is a tstDerived, but its first bytes name tstBase, and the
  // object's own word wins.
  EXPECT_EQ(mdGetFinalObject(CMetaPointer(pdtsDerived, mp.mp_pObject)).mp_pdtType, pdtsBase);
  mdDelete(mp);
}

TEST_F(ScriptModuleTest, NativeLibraryLoadsOnlyWhenAllowedAndOnlyOnce) {
  const BOOL bOld = vm_bAllowNatives;
  CScriptModule sm;
  sm.SetPath("Scripts/tstNoSuchLibrary.scm");
  sm.scm_bUseScriptVersions = FALSE;
  vm_bAllowNatives = FALSE;
  sm.LoadNativeModule();
  // With natives off, no library is tried and the module falls back to its script versions.
  EXPECT_TRUE(sm.ShouldUseScriptVersions());
  vm_bAllowNatives = TRUE;
  conBeginCapture();
  // The flag is cleared again, so that the TRUE expected after the next call must come from that
  // call.
  sm.scm_bUseScriptVersions = FALSE;
  sm.LoadNativeModule();  // "Bin/tstNoSuchLibrary.module" is missing: logged, scripts used
  EXPECT_TRUE(sm.ShouldUseScriptVersions());
  CScriptModule sm2;
  // The library name is made from the file name without its folder, so this path leads to the same
  // library as the first module's.
  sm2.SetPath("Other/tstNoSuchLibrary.scm");
  sm2.scm_bUseScriptVersions = FALSE;
  sm2.LoadNativeModule();  // the same library name: already listed, nothing happens
  // The flag keeps the FALSE set above, which shows that the second call returned without a new
  // attempt.
  EXPECT_FALSE(sm2.ShouldUseScriptVersions());
  conFlushLogs();
  CStringArray astr = conEndCapture();
  vm_bAllowNatives = bOld;
  INDEX ctFailures = 0;
  for (INDEX i = 0; i < astr.Count(); i++) {
    ctFailures += strstr(astr[i].c_str(), "Native function module failed to load") != nullptr;
  }
  EXPECT_EQ(ctFailures, 1);
}

TEST_F(ScriptModuleTest, UnsoundLayoutsAreRefused) {
  // Each case changes only the declared size of one type, to a value that does not fit its kind: 2
  // bytes for a pointer that was made with 8, or 64 for a handle that was made with 4.
  struct {
    const char* strType;
    void (*pfnSpoil)(CDataType* pdt);
  } aCases[] = {
      {"tstBase", [](CDataType* pdt) { pdt->SetSize(10); }},  // SLONG member at 8 sticks out
      {"tstBase*", [](CDataType* pdt) { pdt->SetSize(2); }},
      {"Handle<tstBase>", [](CDataType* pdt) { pdt->SetSize(64); }},
      {"tstArray", [](CDataType* pdt) { pdt->SetSize(8); }},  // 2 x 3 SLONGs need 24 bytes
      {"tstStack", [](CDataType* pdt) { pdt->SetSize(1); }},
  };
  for (const auto& c : aCases) {
    std::vector<UBYTE> aub;
    {
      // As with the spoilt states, the block withdraws this module's names before the bytes are
      // read.
      CScriptModule smSpoilt;
      FillModule(smSpoilt);
      for (INDEX i = 0; i < smSpoilt.scm_apdtTypes.Count(); i++) {
        if (strcmp(smSpoilt.scm_apdtTypes[i]->GetNameText(), c.strType) == 0) {
          c.pfnSpoil(smSpoilt.scm_apdtTypes[i]);
        }
      }
      aub = WriteModule(smSpoilt);
    }
    CScriptModule sm;
    EXPECT_EQ(ReadModule(sm, aub), -1) << c.strType;
    EXPECT_TRUE(NothingLeftRegistered()) << c.strType;
  }
}

TEST_F(ScriptModuleTest, DumpsListDependenciesDebugLinesAndMap) {
  char achTemplate[] = "/tmp/scmdumpXXXXXX";
  ASSERT_NE(mkdtemp(achTemplate), nullptr);
  const std::string strRoot = achTemplate;
  const std::string strOldRoot = corGetApplicationRootPath();
  // The dump functions take names relative to the application root, so the temporary root catches
  // their files.
  corSetApplicationRoot(strRoot.c_str());
  auto slurp = [&](const char* strName) {
    // A file that is not there gives an empty string, which then fails the comparison and not the
    // reading.
    std::ifstream f(strRoot + "/" + strName, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  {
    CScriptModule sm;
    FillModule(sm);
    sm.scm_asleDebugLines.Push() = CSourceLineEntry{0, 4, 0x30};
    sm.DumpDependentList("dep.lst");
    sm.DumpDebugInfo_t("debug.txt");
    sm.GenerateMapFile_t("map.txt");
  }
  // The component was stored with blanks around its name, and the list shows it without them.
  EXPECT_EQ(slurp("dep.lst"), "Models/Thing.mdl\n");
  const std::string strDebug = slurp("debug.txt");
  EXPECT_NE(strDebug.find("Debug info for file: Scripts/A.ssc\n"), std::string::npos);
  // Lines of a file come in ascending line order.
  EXPECT_LT(strDebug.find("     4       "), strDebug.find("    10       "));
  // Functions, states and latents in address order.
  std::string strMap =
      "Address        Type      Name\n-------------------------------------------------------------\n";
  const struct {
    SLONG slAddress;
    const char *strKind, *strName;
  } aLines[] = {{1, "function", "tstDerived::Think"},
                {2, "function", "tstDerived::tstLatent::Begin"},
                {3, "function", "tstDerived::tstLatent::Run"},
                {5, "function", "tstDerived::Idle::Touch"},
                {20, "state", "tstDerived::Idle"}};
  for (const auto& l : aLines) {
    strMap += strPrintF("%1     %2     %3\n", strArg(l.slAddress, "#08X"), strArg(l.strKind, "8"), l.strName)
                  .c_str();
  }
  EXPECT_EQ(slurp("map.txt"), strMap);
  // The old root is restored before the folder goes, so the application does not keep a root that
  // no longer exists.
  corSetApplicationRoot(strOldRoot.c_str());
  std::system(("rm -rf '" + strRoot + "'").c_str());
}

TEST_F(ScriptModuleTest, ReadFailsCleanlyAtEveryAllocation) {
  CMadeUpCode muc;
  bool bRead = false;
  INDEX ctFailed = 0;
  // The failure moves one allocation further each round, until a read goes through without meeting
  // it. The upper limit ends the loop if that never happens.
  for (SQUAD ctFailAt = 1; !bRead && ctFailAt < 20000; ctFailAt++) {
    SCOPED_TRACE(ctFailAt);
    {
      // Every round has its own module and stream, so no state of a failed read carries over.
      CScriptModule sm;
      CStream strm;
      strm.OpenMemory();
      strm.Write_t(m_aubFile.data(), SLONG(m_aubFile.size()));
      strm.SeekBeg_t(0);
      BOOL bOK = FALSE;
      bool bThrown = false;
      std::string strError;
      // Switched on only now, so that filling the stream cannot use up the count and the failure
      // falls into the read.
      memSetFailAfter(ctFailAt);
      try {
        // Read_t is called directly and not through ReadModule, which would swallow the text of
        // the exception.
        bOK = sm.Read_t(strm);
      } catch (const CException& ex) {
        bThrown = true;
        strError = ex.GetDescription();
        EXPECT_NE(strError, "");
      }
      const bool bFired = FailSwitchFired(ctFailAt);
      if (bThrown || !bOK) {
        // A failure can show as an exception or as a false return, and both are held to the same
        // rule.
        ctFailed++;
        // A failed read leaves no type, instance or used-table index behind.
        EXPECT_TRUE(bFired) << "a read failed without an allocation failure: " << strError;
        EXPECT_FALSE(sm.scm_bCompiled);
        EXPECT_EQ(sm.scm_apdtTypes.Count(), 0);
        EXPECT_EQ(sm.scm_apdiInstances.Count(), 0);
        EXPECT_TRUE(NothingLeftRegistered());
        // Reading numbers the outside types and instances it uses by writing an index into them.
        // They outlive the module, so the index has to be back at -1 or the next read or write
        // would find a stale one.
        EXPECT_EQ(md_pdtSLONG->GetUsedIndex(), -1);
        EXPECT_EQ(m_pdiOutside->di_slUsedIndex, -1);
      } else {
        // A read that went through holds exactly what was written.
        EXPECT_TRUE(Describe(sm) == m_mapBefore);
        EXPECT_TRUE(WriteModule(sm) == m_aubFile);
        // A read can succeed even though an allocation failed on the way. Only a success without
        // any failure means that all allocations have been tried.
        bRead = !bFired;
      }
    }
    // The module is gone here, so this covers the successful rounds too. It stops the test,
    // because a leftover name would disturb each later round.
    ASSERT_TRUE(NothingLeftRegistered());
  }
  EXPECT_TRUE(bRead);
  // Guards against a switch that never fires, where the first round would succeed and nothing
  // would have been tested.
  EXPECT_GT(ctFailed, 0);
}

}  // namespace
