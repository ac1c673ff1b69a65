// Shared helpers of the type-model and symbol-table tests: the compiler tests' fixture with a
// running compiler and a script module set as the current one, error capture, parsed type nodes
// and classes built by hand.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "compiler/Compiler.h"
#include "compiler/SymbolTable.h"
#include "compiler/TypeModel.h"
#include "tests/compiler/CompilerTestFixture.h"
#include "world/machine/Bytecode.h"
#include "world/machine/ScriptModule.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

class CTypesTest : public CCompilerTest {
 protected:
  void SetUp() override {
    CCompilerTest::SetUp();
    StartService();
    sccInitSimpleTypes();
    sccSuppressErrorReports();
    sccClearResolutionStack();
    m_psm = new CScriptModule;
    cdc_pmodCurrentModule = m_psm;
    vm_slStackPointer = 0;
  }
  void TearDown() override {
    cdc_pmodCurrentModule = nullptr;
    StopService();
    delete m_psm;  // unregisters and deletes every type and instance it got
    m_psm = nullptr;
    CCompilerTest::TearDown();
  }

  // The message of the compile error that f raises ("" when it raises none), without the
  // "unknown file(0) : error : " frame and the line end.
  template <class F>
  static std::string ErrorOf(F f) {
    try {
      f();
    } catch (const CSimpleException& ex) {
      std::string str = ex.GetDescription();
      const std::string strHead = "unknown file(0) : error : ";
      if (str.rfind(strHead, 0) == 0) str = str.substr(strHead.size());
      if (!str.empty() && str.back() == '\n') str.pop_back();
      return str;
    }
    return "";
  }

  // Parses a source with the running compiler and gives the root of its tree (valid until the
  // next parse).
  static CSyntaxNode* Parse(const char* strSource) {
    CScriptCompiler& sc = *scc_pscCompiler;
    sc.Reset();
    sc.sc_pLexer->PrepareInputText("test.ssc", strSource);
    sc.SetLexerTables();
    const BOOL bOK = sc.ParseSource();
    EXPECT_TRUE(bOK) << strSource;
    return sc.sc_apsnRoots[sc.sc_apsnRoots.Count() - 1];
  }
  // The return-type node of "function <strType> f() {}".
  static CSyntaxNode* ParseType(const std::string& strType) {
    const std::string strSource = "function " + strType + " f() {}";
    CSyntaxNode* psnFunction = Parse(strSource.c_str())->GetFirstChild();
    return psnFunction != nullptr ? psnFunction->GetFirstChild() : nullptr;
  }
  // The declared-name node of the top-level "var <strDeclaration>;".
  static CSyntaxNode* ParseDeclaredName(const std::string& strDeclaration) {
    const std::string strSource = "var " + strDeclaration + ";";
    CSyntaxNode* psnVariable = Parse(strSource.c_str())->GetFirstChild();
    return psnVariable != nullptr ? psnVariable->GetChild(1) : nullptr;
  }

  // A class of the module, registered as the compiler registers its classes. Members are
  // (type name, code name) pairs.
  CDataType_Struct* AddClass(const char* strName, const char* strBase,
                             std::initializer_list<std::pair<const char*, const char*>> aMembers = {}) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdCreateDataType(DTT_STRUCT));
    pdts->SetName(strName);
    pdts->SetFlags(pdts->GetFlags() | DTF_SCRIPTDEFINED);
    if (strBase != nullptr) pdts->SetBase(CTypeID(strBase));
    for (const auto& m : aMembers)
      pdts->AddMember(CDataType_StructMember(CTypeID(m.first), "", m.second, "", 0, 0));
    EXPECT_TRUE(mdRegister(pdts));
    m_psm->AddDataType(pdts);
    return pdts;
  }
  // A function type of the module with a script instance of the full name.
  CDataType_Function* AddFunction(const char* strName, const CTypeID& tiOwner, const char* strInstance) {
    CDataType_Function* pdtf = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
    pdtf->SetName(strName);
    pdtf->SetFlags(pdtf->GetFlags() | DTF_SCRIPTDEFINED);
    pdtf->SetOwner(tiOwner);
    pdtf->SetResult(CTypeID(md_pdtVoid));
    m_psm->AddDataType(pdtf);
    CDataInstance* pdi = new CDataInstance(strInstance, nullptr, CTypeID(pdtf), DIF_SCRIPTCODE);
    EXPECT_TRUE(mdRegisterData(pdi));
    m_psm->AddDataInstance(pdi);
    return pdtf;
  }
  CDataInstance* Instance(const char* strName) {
    return m_psm->FindDataInstanceByName(strConvertStringToID(strName));
  }

  CScriptModule* m_psm = nullptr;
};

}  // namespace DrovaneEngine
