// Tests of the compiler's type model: lookups, relations, derived types, type nodes and
// declarators, modifier tables, entity-class offsets, and finishing (layout, circular nesting,
// adapters, state function tables, name clashes).
#include <string>
#include <vector>

#include "Core/Stream.h"
#include "TypesTestSupport.h"
#include "compiler/Declarations.h"
#include "compiler/SyntaxTree.h"
#include "compiler/Tokens.h"
#include "compiler/TypeModel_local.h"
#include "startup/VMABI.h"

namespace DrovaneEngine {

// Checks how the compiler finds, compares, builds and finishes the types of a script module. Names
// are looked up in the registry and then in the module m_psm; pointer, handle and array types are
// made on demand and join the module's list when they are its own. sccFinishModuleTypes then
// resolves names, lays out members and fills the function tables of states. Until that step a type
// may be known by name alone, so sizes and offsets count after it. The tests build types by hand
// or parse short sources, and read compile errors through ErrorOf.
class CTypeModelTest : public CTypesTest {
 protected:
  // A flag list or context node built by hand from words (tokens outlive the nodes).
  CSyntaxNode* MakeWordNode(ESyntaxNodeKind eKind, const std::vector<std::string>& astrWords) {
    // The call starts by throwing away the tokens of the call before, so an earlier node must not
    // be used once this has run again.
    m_atok.clear();
    // The nodes keep pointers into this vector, so it must not grow while it is filled. Room is
    // needed for one token per word and one for the list node itself.
    m_atok.reserve(astrWords.size() + 1);
    m_atok.emplace_back();
    m_atok.back().tk_iKind = TOKEN_IDENTIFIER;
    // The list node's own token repeats the first word, or stays empty when there are no words.
    m_atok.back().tk_strText = astrWords.empty() ? "" : astrWords[0].c_str();
    CSyntaxNode* psn = new CSyntaxNode(eKind, &m_atok.back());
    for (const std::string& str : astrWords) {
      m_atok.emplace_back();
      m_atok.back().tk_iKind = TOKEN_IDENTIFIER;
      m_atok.back().tk_strText = str.c_str();
      psn->AddChild(new CSyntaxNode(SNK_FLAG, &m_atok.back()));
    }
    return psn;
  }
  std::vector<CToken> m_atok;
};

// ---- Lookups ----

TEST_F(CTypeModelTest, FindDataTypeAsksTheRegistryFirstThenTheModule) {
  EXPECT_EQ(sccFindDataType("SLONG"), md_pdtSLONG);
  // A name that is unknown, empty or null gives null and raises no error, so the caller decides
  // whether that is a failure.
  EXPECT_EQ(sccFindDataType("Nothing by this name"), nullptr);
  EXPECT_EQ(sccFindDataType(""), nullptr);
  EXPECT_EQ(sccFindDataType(nullptr), nullptr);
  // A type only the module knows is found in the module.
  CDataType* pdtOwn = mdCreateDataType(DTT_POINTER);
  pdtOwn->SetName("CModuleOnly*");
  m_psm->AddDataType(pdtOwn);
  EXPECT_EQ(sccFindDataType("CModuleOnly*"), pdtOwn);
  // The lookup by identifier falls back to the module in the same way as the lookup by text.
  EXPECT_EQ(sccFindDataTypeByIdent(strConvertStringToID("CModuleOnly*")), pdtOwn);
  // A module type named like an engine type never hides it.
  CDataType* pdtShadow = mdCreateDataType(DTT_SIMPLE);
  pdtShadow->SetName("FLOAT");
  m_psm->AddDataType(pdtShadow);
  EXPECT_EQ(sccFindDataType("FLOAT"), md_pdtFLOAT);
}

TEST_F(CTypeModelTest, FindDataInstanceMarksNativeInstancesUsed) {
  SLONG slValue = 0;
  CDataInstance* pdiNative = new CDataInstance("tst_slNativeSetting", &slValue, CTypeID("SLONG"), 0);
  ASSERT_TRUE(mdRegisterData(pdiNative));
  CDataInstance* pdiScript = new CDataInstance("CTest::Script", nullptr, CTypeID("SLONG"), DIF_SCRIPTCODE);
  m_psm->AddDataInstance(pdiScript);  // only the module knows it
  m_psm->EnableTypeCollect();
  // The script instance is the module's own, so finding it puts nothing on the list of used
  // instances; the native one found next must be put there.
  EXPECT_EQ(sccFindDataInstance("CTest::Script"), pdiScript);
  EXPECT_EQ(m_psm->scm_apdiUsedInstances.Count(), 0);
  EXPECT_EQ(sccFindDataInstanceByIdent(strConvertStringToID("tst_slNativeSetting")), pdiNative);
  ASSERT_EQ(m_psm->scm_apdiUsedInstances.Count(), 1);
  EXPECT_EQ(m_psm->scm_apdiUsedInstances[0], pdiNative);
  EXPECT_EQ(sccFindDataInstance("no such instance"), nullptr);
  m_psm->CleanUpCollected();
  m_psm->DisableTypeCollect();
  // The instance is taken out of the registry before it is deleted, or the registry would be left
  // with a pointer to freed memory.
  mdUnregisterData(pdiNative);
  delete pdiNative;
}

TEST_F(CTypeModelTest, ModuleListIndexesAreFoundByIdentity) {
  // Neither type gets a name, so nothing but the pointer can tell the two apart.
  CDataType* pdtA = mdCreateDataType(DTT_POINTER);
  CDataType* pdtB = mdCreateDataType(DTT_POINTER);
  m_psm->AddDataType(pdtA);
  m_psm->AddDataType(pdtB);
  EXPECT_EQ(sccGetModuleTypeIndex(pdtB), 1);
  EXPECT_EQ(sccGetModuleTypeIndex(md_pdtSLONG), -1);
  EXPECT_EQ(sccGetModuleTypeIndex(nullptr), -1);
  // Links to outside types are a list apart from the module's own types; the index found below is
  // the place in this list.
  m_psm->scm_amleTypeLinks.Push().mle_pTarget = md_pdtFLOAT;
  m_psm->scm_amleTypeLinks.Push().mle_pTarget = md_pdtSLONG;
  EXPECT_EQ(sccGetExternTypeIndex(md_pdtSLONG), 1);
  EXPECT_EQ(sccGetExternTypeIndex(md_pdtDOUBLE), -1);
  CDataInstance* pdi = new CDataInstance("CTest::F", nullptr, CTypeID(), DIF_SCRIPTCODE);
  m_psm->AddDataInstance(pdi);
  EXPECT_EQ(sccGetModuleInstanceIndex(pdi), 0);
  EXPECT_EQ(sccGetExternInstanceIndex(pdi), -1);
  // Once it is linked, the same instance has an index in both lists, since each function searches
  // its own.
  m_psm->scm_amleInstanceLinks.Push().mle_pTarget = pdi;
  EXPECT_EQ(sccGetExternInstanceIndex(pdi), 0);
  // Without a current module there is no list to search, and the answer is -1 even for a type that
  // had an index before.
  cdc_pmodCurrentModule = nullptr;
  EXPECT_EQ(sccGetModuleTypeIndex(pdtA), -1);
}

TEST_F(CTypeModelTest, FindInstanceIndexSkipsNullEntries) {
  CDataInstance diA("A::f", nullptr, CTypeID(), 0);
  CDataInstance diB("B::f", nullptr, CTypeID(), 0);
  // "A::f" stands at 1 and again at 3, so the test also shows that the first match wins. The null
  // at 0 is passed over but still counts as a place.
  CDataInstance* apdi[] = {nullptr, &diA, &diB, &diA};
  EXPECT_EQ(sccFindInstanceIndex("A::f", apdi, 4), 1);
  EXPECT_EQ(sccFindInstanceIndex("B::f", apdi, 4), 2);
  EXPECT_EQ(sccFindInstanceIndex("C::f", apdi, 4), -1);
  // The count of 2 ends the search in front of index 2, where "B::f" lies.
  EXPECT_EQ(sccFindInstanceIndex("B::f", apdi, 2), -1);
}

TEST_F(CTypeModelTest, FunctionStateAndLatentIndexesComeFromTheClassTables) {
  CDataType_Struct* pdtClass = AddClass("CTables", nullptr);
  CDataType_Function* pdtF = AddFunction("f", CTypeID(pdtClass), "CTables::f");
  CDataType_Function* pdtG = AddFunction("g", CTypeID(pdtClass), "CTables::g");
  (void)pdtF;
  (void)pdtG;
  // The index of a function is its place in the virtual table, not in the list of declared
  // functions. The table is filled by hand here because the class is not finished.
  pdtClass->dts_cdiVirtualFunctions.Add(Instance("CTables::f"));
  pdtClass->dts_cdiVirtualFunctions.Add(Instance("CTables::g"));
  CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
  pdtState->SetName("Idle");
  m_psm->AddDataType(pdtState);
  CDataInstance* pdiState = new CDataInstance("CTables::Idle", nullptr, CTypeID(pdtState), DIF_SCRIPTCODE);
  m_psm->AddDataInstance(pdiState);
  // The empty place in front is skipped by the search but keeps its number, so "Idle" is found at
  // 1.
  pdtClass->dts_cdiVirtualStates.Add(nullptr);
  pdtClass->dts_cdiVirtualStates.Add(pdiState);
  EXPECT_EQ(sccFindFunctionIndex("g", pdtClass), 1);
  EXPECT_EQ(sccFindFunctionIndex("h", pdtClass), -1);
  EXPECT_EQ(sccFindStateIndex(pdtClass, "Idle"), 1);
  EXPECT_EQ(sccFindStateIndex(pdtClass, "Walk"), -1);
  // The name of a state does not answer to the latent lookup, though the same class holds it.
  EXPECT_EQ(sccFindLatentIndex(pdtClass, "Idle"), -1);
  EXPECT_EQ(sccFindStateIndex(nullptr, "Idle"), -1);

  // A state's table: null where it overrides nothing, which still names the class's entry.
  pdtState->SetOwner(CTypeID(pdtClass));
  AddFunction("g", CTypeID(pdtState), "CTables::Idle::g");
  AddFunction("k", CTypeID(pdtState), "CTables::Idle::k");
  pdtState->dtss_cdiVirtualFunctions.Add(nullptr);
  pdtState->dtss_cdiVirtualFunctions.Add(Instance("CTables::Idle::g"));
  pdtState->dtss_cdiVirtualFunctions.Add(Instance("CTables::Idle::k"));
  // The table of the state has null at 0, so "f" is matched through the class's entry at 0. "g" is
  // overridden at 1, and "k", which the class lacks, comes behind the class's two entries at 2.
  EXPECT_EQ(sccFindFunctionIndex("f", pdtState), 0);
  EXPECT_EQ(sccFindFunctionIndex("g", pdtState), 1);
  EXPECT_EQ(sccFindFunctionIndex("k", pdtState), 2);
  EXPECT_EQ(sccFindFunctionIndex("h", pdtState), -1);
}

TEST_F(CTypeModelTest, FindFunctionIndexOnAnotherKindIsAnError) {
  const CTypeID tiHandle = sccGetHandleType(CTypeID("CResource"));
  const CTypeID tiPointer = sccGetPointerType(mdFindByName("CResource"));
  for (CDataType* pdt :
       {tiHandle.Resolve(), tiPointer.Resolve(), md_pdtSLONG, static_cast<CDataType*>(nullptr)}) {
    // A handle, a pointer, a simple type and null have no function table to search. That is an
    // error, while -1 is kept for a name that a class or state lacks.
    EXPECT_EQ(ErrorOf([&] { sccFindFunctionIndex("f", pdt); }), "invalid function call base type.")
        << (pdt != nullptr ? pdt->GetNameText() : "null");
  }
}

// ---- Relations ----

TEST_F(CTypeModelTest, SimpleTypeIndexesFollowTheTable) {
  // The order of this list is the numbering, from DOUBLE at 0 to IDENT at 9.
  const CDataType* apdt[] = {md_pdtDOUBLE, md_pdtFLOAT, md_pdtULONG, md_pdtSLONG,   md_pdtUWORD,
                             md_pdtSWORD,  md_pdtUBYTE, md_pdtSBYTE, md_pdtCString, md_pdtIDENT};
  for (INDEX i = 0; i < 10; i++) EXPECT_EQ(sccGetSimpleTypeIndex(apdt[i]), i) << apdt[i]->GetNameText();
  // Typedefs have none of their own; callers skip them first.
  EXPECT_EQ(sccGetSimpleTypeIndex(md_pdtINDEX), -1);
  // INDEX is a typedef of SLONG, which stands at place 3.
  EXPECT_EQ(sccGetSimpleTypeIndex(sccSkipTypedefs(md_pdtINDEX)), 3);
  EXPECT_EQ(sccGetSimpleTypeIndex(md_pdtVoid), -1);
  EXPECT_EQ(sccGetSimpleTypeIndex(md_pdtSQUAD), -1);
  EXPECT_EQ(sccGetSimpleTypeIndex(nullptr), -1);
}

TEST_F(CTypeModelTest, SkipTypedefsFollowsTheChain) {
  EXPECT_EQ(sccSkipTypedefs(md_pdtINDEX), md_pdtSLONG);
  EXPECT_EQ(sccSkipTypedefs(mdFindByName("STRING")), md_pdtCString);
  EXPECT_EQ(sccSkipTypedefs(md_pdtFLOAT), md_pdtFLOAT);
  EXPECT_EQ(sccSkipTypedefs(nullptr), nullptr);
  CDataType_Typedef* pdtOuter = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
  pdtOuter->SetName("tst_OuterIndex");
  // This typedef leads to INDEX, and INDEX leads to SLONG, so a walk that took a single step would
  // stop too early.
  pdtOuter->SetTarget(CTypeID("INDEX"));
  m_psm->AddDataType(pdtOuter);
  EXPECT_EQ(sccSkipTypedefs(pdtOuter), md_pdtSLONG);
  // A typedef of itself ends nowhere.
  CDataType_Typedef* pdtLoop = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
  pdtLoop->SetName("tst_Loop");
  // Following the target here would go round for ever; the walk has to give up and return null, so
  // callers must expect null even for a type that isn't.
  pdtLoop->SetTarget(CTypeID(pdtLoop));
  m_psm->AddDataType(pdtLoop);
  EXPECT_EQ(sccSkipTypedefs(pdtLoop), nullptr);
}

TEST_F(CTypeModelTest, EquivalenceTreatsLongsAndEnumerationsAsOne) {
  CDataType_ValueField* pdtEnum = static_cast<CDataType_ValueField*>(mdCreateDataType(DTT_VALUEFIELD));
  pdtEnum->SetName("tst_Enum");
  pdtEnum->SetSize(4);
  m_psm->AddDataType(pdtEnum);
  // A second type called "SLONG*" is made apart from the registry's, so the pair below compares
  // two objects that agree in kind and target but not in address.
  CDataType* pdtOwnPointer = mdCreateDataType(DTT_POINTER);
  pdtOwnPointer->SetName("SLONG*");
  static_cast<CDataType_Pointer*>(pdtOwnPointer)->SetTarget(CTypeID("SLONG"));
  m_psm->AddDataType(pdtOwnPointer);
  struct {
    CDataType* pdtA;
    CDataType* pdtB;
    BOOL bEquivalent;
  } aCases[] = {
      {md_pdtULONG, md_pdtSLONG, TRUE},
      {md_pdtSLONG, pdtEnum, TRUE},
      {pdtEnum, md_pdtULONG, TRUE},
      {md_pdtUWORD, md_pdtSWORD, TRUE},
      {md_pdtSBYTE, md_pdtUBYTE, TRUE},
      {md_pdtSLONG, md_pdtSWORD, FALSE},
      {md_pdtUWORD, md_pdtUBYTE, FALSE},
      {md_pdtFLOAT, md_pdtDOUBLE, FALSE},
      {md_pdtCString, md_pdtIDENT, FALSE},
      {md_pdtINDEX, md_pdtSLONG, TRUE},  // a typedef is its target
      {md_pdtBOOL, md_pdtULONG, TRUE},
      {pdtOwnPointer, mdFindByName("SLONG*"), TRUE},  // structurally identical
      {pdtOwnPointer, mdFindByName("FLOAT*"), FALSE},
      {md_pdtSLONG, nullptr, FALSE},
      {nullptr, nullptr, TRUE},
  };
  for (const auto& c : aCases) {
    // Signed and unsigned types of one width count as equal, and so does a 4-byte enumeration.
    // Widths don't mix, so SLONG and SWORD differ, and so do FLOAT and DOUBLE. Two nulls are
    // equal, but a type and null are not.
    EXPECT_EQ(sccAreTypesEquivalent(c.pdtA, c.pdtB), c.bEquivalent)
        << (c.pdtA ? c.pdtA->GetNameText() : "null") << " / " << (c.pdtB ? c.pdtB->GetNameText() : "null");
  }
}

TEST_F(CTypeModelTest, RelatedTypesDeriveOneFromTheOther) {
  CDataType* pdtObject = mdFindByName("CObject");
  CDataType* pdtResource = mdFindByName("CResource");
  ASSERT_NE(pdtObject, nullptr);
  ASSERT_NE(pdtResource, nullptr);
  EXPECT_TRUE(sccAreTypesRelated(pdtResource, pdtResource));
  // Either argument may be the base, so a true answer does not tell which of the two derives from
  // the other.
  EXPECT_TRUE(sccAreTypesRelated(pdtResource, pdtObject));
  EXPECT_TRUE(sccAreTypesRelated(pdtObject, pdtResource));
  EXPECT_FALSE(sccAreTypesRelated(pdtResource, mdFindByName("CDataType")));
  // Unlike sccAreTypesEquivalent, this gives false for two nulls.
  EXPECT_FALSE(sccAreTypesRelated(nullptr, nullptr));
  EXPECT_FALSE(sccAreTypesRelated(nullptr, pdtObject));
  EXPECT_FALSE(sccAreTypesRelated(pdtObject, nullptr));
}

TEST_F(CTypeModelTest, ConstructionIsNeededForClassesSmartPointersStringsAndTheirArrays) {
  CDataType_Struct* pdtClass = AddClass("CConstructed", nullptr);
  CDataType* pdtPtr = sccGetSmartPointerType(mdFindByName("CResource")).Resolve();
  // Makes an array type without setting a dimension, since the answer depends on the element type
  // and not on the length.
  auto ArrayOf = [&](const char* strElement) {
    CDataType_Array* pdta = static_cast<CDataType_Array*>(mdCreateDataType(DTT_ARRAY));
    pdta->SetElementType(CTypeID(strElement));
    m_psm->AddDataType(pdta);
    return static_cast<CDataType*>(pdta);
  };
  struct {
    CDataType* pdt;
    BOOL bNeeds;
  } aCases[] = {
      {pdtClass, TRUE},
      {pdtPtr, TRUE},
      {md_pdtCString, TRUE},
      {md_pdtIDENT, TRUE},
      {mdFindByName("STRING"), TRUE},
      {ArrayOf("CString"), TRUE},
      {ArrayOf("CConstructed"), TRUE},
      {md_pdtSLONG, FALSE},
      {md_pdtFLOAT, FALSE},
      {ArrayOf("SLONG"), FALSE},
      {mdFindByName("CResource*"), FALSE},
      {sccGetHandleType(CTypeID("CResource")).Resolve(), FALSE},
      {nullptr, FALSE},
  };
  for (const auto& c : aCases) {
    // An array follows its element: one of CString needs construction and one of SLONG does not.
    // Among the ways to refer to a CResource, Ptr needs it, while a plain pointer and a handle
    // don't.
    EXPECT_EQ(sccNeedsConstruction(c.pdt), c.bNeeds) << (c.pdt ? c.pdt->GetNameText() : "null");
  }
}

TEST_F(CTypeModelTest, UnderlyingTypesFollowTheKindTable) {
  CDataType_Struct* pdtBase = AddClass("CUnderBase", nullptr);
  CDataType_Struct* pdtClass = AddClass("CUnderDerived", "CUnderBase");
  CDataType_Function* pdtf = AddFunction("f", CTypeID("CUnderDerived"), "CUnderDerived::f");
  CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
  pdtState->SetOwner(CTypeID("CUnderDerived"));
  m_psm->AddDataType(pdtState);
  CDataType_ScriptState* pdtDerivedState =
      static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
  pdtDerivedState->SetOwner(CTypeID("CUnderDerived"));
  pdtDerivedState->SetBase(CTypeID(pdtState));
  m_psm->AddDataType(pdtDerivedState);
  // The answer goes one step down, and the kind of type decides where: to the target of a pointer,
  // smart pointer or typedef, the element of an array, the base of a class, or the owner of a
  // function.
  EXPECT_EQ(sccGetUnderlyingType(mdFindByName("FLOAT*")), md_pdtFLOAT);
  EXPECT_EQ(sccGetUnderlyingType(mdFindByName("Ptr<CResource>")), mdFindByName("CResource"));
  EXPECT_EQ(sccGetUnderlyingType(mdFindByName("CStaticArray<UBYTE>")), md_pdtUBYTE);
  EXPECT_EQ(sccGetUnderlyingType(md_pdtINDEX), md_pdtSLONG);
  EXPECT_EQ(sccGetUnderlyingType(pdtClass), pdtBase);
  // A class without a base has nothing under it and gives null, as simple types, void and null do.
  EXPECT_EQ(sccGetUnderlyingType(pdtBase), nullptr);
  EXPECT_EQ(sccGetUnderlyingType(pdtf), pdtClass);
  EXPECT_EQ(sccGetUnderlyingType(pdtState), pdtClass);
  // A state with a base leads to that base and not to its owner; without a base, as in the line
  // before, it leads to the owning class.
  EXPECT_EQ(sccGetUnderlyingType(pdtDerivedState), pdtState);
  EXPECT_EQ(sccGetUnderlyingType(md_pdtSLONG), nullptr);
  EXPECT_EQ(sccGetUnderlyingType(md_pdtVoid), nullptr);
  EXPECT_EQ(sccGetUnderlyingType(nullptr), nullptr);
}

TEST_F(CTypeModelTest, OperandTypesSkipTypedefs) {
  const INDEX iOperand = sccAddTemporary(md_pdtINDEX);
  EXPECT_EQ(sccGetOperandType(iOperand), md_pdtSLONG);
  // An index below or beyond the operand list gives null instead of a read outside it.
  EXPECT_EQ(sccGetOperandType(-1), nullptr);
  EXPECT_EQ(sccGetOperandType(iOperand + 1000), nullptr);
}

// ---- Construction ----

TEST_F(CTypeModelTest, DerivedTypesOfModuleTypesAreNamedCreatedOnceAndOwnedByTheModule) {
  CDataType* pdtTarget = mdCreateDataType(DTT_STRUCT);
  pdtTarget->SetName("CUnregisteredTarget");
  // The target is marked as made by the script and is known to the module alone, so the types
  // derived from it must belong to the module as well.
  pdtTarget->SetFlags(DTF_SCRIPTDEFINED);
  m_psm->AddDataType(pdtTarget);
  struct {
    // Three of the makers take the target itself. The one for handles takes an id, because the
    // target may not be declared yet, so a small lambda adapts it to this signature.
    CTypeID (*pfnMake)(CDataType*);
    const char* strName;
    INDEX iKind;
  } aCases[] = {
      {&sccGetPointerType, "CUnregisteredTarget*", DTT_POINTER},
      {&sccGetReferenceType, "CUnregisteredTarget&", DTT_REFERENCE},
      {[](CDataType* pdt) { return sccGetHandleType(CTypeID(pdt)); }, "Handle<CUnregisteredTarget>",
       DTT_HANDLE},
      {&sccGetSmartPointerType, "Ptr<CUnregisteredTarget>", DTT_SMARTPOINTER},
  };
  for (const auto& c : aCases) {
    const INDEX ctTypes = m_psm->scm_apdtTypes.Count();
    CTypeID ti = c.pfnMake(pdtTarget);
    CDataType* pdt = ti.Resolve();
    ASSERT_NE(pdt, nullptr) << c.strName;
    EXPECT_STREQ(pdt->GetNameText(), c.strName);
    EXPECT_EQ(pdt->GetKind(), c.iKind);
    EXPECT_EQ(pdt->GetVersion(), 1);
    EXPECT_TRUE(sccIsModuleDefined(pdt));
    EXPECT_EQ(static_cast<CDataType_Targeted*>(pdt)->GetTarget(), pdtTarget);
    // The handle has a slot size of its own; the smart pointer is as wide as a plain pointer.
    EXPECT_EQ(pdt->GetSize(), c.iKind == DTT_HANDLE ? VM_HANDLE_SLOT : VM_POINTER_SIZE);
    ASSERT_EQ(m_psm->scm_apdtTypes.Count(), ctTypes + 1);
    EXPECT_EQ(m_psm->scm_apdtTypes[ctTypes], pdt);
    // The second time the type of that name is found again.
    EXPECT_EQ(c.pfnMake(pdtTarget).Resolve(), pdt) << c.strName;
    EXPECT_EQ(m_psm->scm_apdtTypes.Count(), ctTypes + 1);
  }
}

TEST_F(CTypeModelTest, DerivedTypesOfRegisteredScriptClassesAreStillTheModulesOwn) {
  CDataType_Struct* pdtClass = AddClass("CRegisteredScriptClass", "CResource");
  for (const char* strType : {"CRegisteredScriptClass*", "CRegisteredScriptClass&",
                              "Handle<CRegisteredScriptClass>", "Ptr<CRegisteredScriptClass>"}) {
    const INDEX ctTypes = m_psm->scm_apdtTypes.Count();
    CDataType* pdt = sccResolveTypeNode(ParseType(strType)).Resolve();
    ASSERT_NE(pdt, nullptr) << strType;
    EXPECT_STREQ(pdt->GetNameText(), strType);
    EXPECT_TRUE(sccIsModuleDefined(pdt)) << strType;
    // Whatever the registry gives for this name, the module must have another object of its own,
    // so that its compiled file can carry the type together with the class.
    EXPECT_NE(pdt, mdFindByName(strType)) << strType;
    EXPECT_EQ(m_psm->scm_apdtTypes.Count(), ctTypes + 1) << strType;
    EXPECT_EQ(static_cast<CDataType_Targeted*>(pdt)->GetTarget(), pdtClass);
    // Resolving the same text again finds the module's type by name instead of adding a second
    // one.
    EXPECT_EQ(sccResolveTypeNode(ParseType(strType)).Resolve(), pdt) << strType;
  }
}

TEST_F(CTypeModelTest, DerivedTypesOfEngineTypesAreTheRegistrysOwn) {
  const INDEX ctTypes = m_psm->scm_apdtTypes.Count();
  CDataType* pdtPointer = sccGetPointerType(md_pdtFLOAT).Resolve();
  ASSERT_NE(pdtPointer, nullptr);
  EXPECT_EQ(pdtPointer, mdFindByName("FLOAT*"));
  EXPECT_STREQ(sccGetHandleType(CTypeID("CResource")).Resolve()->GetNameText(), "Handle<CResource>");
  // "FLOAT*" and "Handle<CResource>" came from the registry, so the module's list did not grow.
  EXPECT_EQ(m_psm->scm_apdtTypes.Count(), ctTypes);
}

TEST_F(CTypeModelTest, NewDerivedTypesMarkTheirNativeTargetUsed) {
  // A native type that the registry does not know by name, so the derived type is the module's.
  CDataType* pdtNative = mdCreateDataType(DTT_SIMPLE);
  pdtNative->SetName("tst_Native");
  pdtNative->SetSize(4);
  m_psm->AddDataType(pdtNative);
  m_psm->EnableTypeCollect();
  sccGetPointerType(pdtNative);
  // The mark goes to the target and not to the new pointer type, which the module owns itself.
  ASSERT_EQ(m_psm->scm_apdtUsedTypes.Count(), 1);
  EXPECT_EQ(m_psm->scm_apdtUsedTypes[0], pdtNative);
  m_psm->CleanUpCollected();
  m_psm->DisableTypeCollect();
}

TEST_F(CTypeModelTest, HandlesOfTypesDeclaredLaterKeepTheName) {
  CTypeID ti = sccGetHandleType(CTypeID("CLaterDeclared"));
  CDataType* pdt = ti.Resolve();
  ASSERT_NE(pdt, nullptr);
  EXPECT_STREQ(pdt->GetNameText(), "Handle<CLaterDeclared>");
  EXPECT_STREQ(static_cast<CDataType_Handle*>(pdt)->GetTargetID().GetName(), "CLaterDeclared");
  // The handle keeps its target as a name, which is enough to name and size it. GetTarget gives
  // null until a class of that name exists, so callers must be ready for that.
  EXPECT_EQ(static_cast<CDataType_Handle*>(pdt)->GetTarget(), nullptr);
}

TEST_F(CTypeModelTest, ArraysAreAlwaysNewAndNamedWithAReferenceMark) {
  CSyntaxNode* psnName = ParseDeclaredName("SLONG a[4]");
  ASSERT_NE(psnName, nullptr);
  CTypeID ti1 = sccMakeArrayType(CTypeID("SLONG"), psnName->GetFirstChild());
  // Both arrays are made from the same dimension node, which is read and not used up.
  CTypeID ti2 = sccMakeArrayType(CTypeID("SLONG"), psnName->GetFirstChild());
  CDataType_Array* pdta1 = static_cast<CDataType_Array*>(ti1.Resolve());
  CDataType_Array* pdta2 = static_cast<CDataType_Array*>(ti2.Resolve());
  ASSERT_NE(pdta1, nullptr);
  ASSERT_NE(pdta2, nullptr);
  // The name "SLONG&[]" says nothing about the length, so reusing an array found by name could
  // give one of the wrong size. That is why a new type is made for each call.
  EXPECT_NE(pdta1, pdta2);
  EXPECT_STREQ(pdta1->GetNameText(), "SLONG&[]");
  EXPECT_STREQ(pdta2->GetNameText(), "SLONG&[]");
  EXPECT_EQ(pdta1->GetKind(), DTT_ARRAY);
  ASSERT_EQ(pdta1->GetDimensionsCount(), 1);
  EXPECT_EQ(pdta1->GetDimension(0), 4);
  // Four elements of 4 bytes make 16.
  EXPECT_EQ(pdta1->GetSize(), 16);
  EXPECT_EQ(pdta1->GetVersion(), 1);
  EXPECT_TRUE(sccIsModuleDefined(pdta1));
  EXPECT_EQ(pdta1->GetElementType(), md_pdtSLONG);
  // New types are appended, so the two arrays stand next to each other in the module in the order
  // they were made.
  EXPECT_EQ(sccGetModuleTypeIndex(pdta2), sccGetModuleTypeIndex(pdta1) + 1);
  // An element that does not resolve yet gives size 0 until finishing.
  CDataType* pdtLater = sccMakeArrayType(CTypeID("CNotYet"), psnName->GetFirstChild()).Resolve();
  EXPECT_STREQ(pdtLater->GetNameText(), "CNotYet&[]");
  EXPECT_EQ(pdtLater->GetSize(), 0);
}

TEST_F(CTypeModelTest, ArrayDimensionErrors) {
  CSyntaxNode* psnName = ParseDeclaredName("FLOAT f[4][2]");
  EXPECT_EQ(ErrorOf([&] { sccMakeArrayType(CTypeID("FLOAT"), psnName->GetFirstChild()); }),
            "Multi dimensional arays are not supported at the moment.");
  // 4294967295 is 2^32 - 1, which would turn into -1 in a signed 32-bit dimension; it is refused
  // instead.
  psnName = ParseDeclaredName("FLOAT f[4294967295]");
  EXPECT_EQ(ErrorOf([&] { sccMakeArrayType(CTypeID("FLOAT"), psnName->GetFirstChild()); }),
            "invalid array dimension.");
  // 1073741824 fits a signed 32-bit number by itself, but at 8 bytes an element the array would
  // take 8589934592 bytes. The product has to be checked too, not just the dimension.
  psnName = ParseDeclaredName("DOUBLE d[1073741824]");
  EXPECT_EQ(ErrorOf([&] { sccMakeArrayType(CTypeID("DOUBLE"), psnName->GetFirstChild()); }),
            "invalid array dimension.");
}

// ---- Type nodes and declarators ----

TEST_F(CTypeModelTest, TypeKeywordsAndNamesResolveToTheirTypes) {
  struct {
    const char* strType;
    CDataType* pdt;
  } aCases[] = {
      {"void", md_pdtVoid},
      {"SBYTE", md_pdtSBYTE},
      {"UBYTE", md_pdtUBYTE},
      {"SWORD", md_pdtSWORD},
      {"UWORD", md_pdtUWORD},
      {"SLONG", md_pdtSLONG},
      {"ULONG", md_pdtULONG},
      {"FLOAT", md_pdtFLOAT},
      {"DOUBLE", md_pdtDOUBLE},
      {"STRING", mdFindByName("STRING")},
      {"BFLAGS", mdFindByName("BFLAGS")},
      {"INDEX", md_pdtINDEX},
      {"CString", md_pdtCString},
      {"SLONG*", mdFindByName("SLONG*")},
      {"FLOAT**", mdFindByName("FLOAT**")},
      {"DOUBLE&", mdFindByName("DOUBLE&")},
      {"Ptr<CResource>", mdFindByName("Ptr<CResource>")},
      {"Handle<CResource>", mdFindByName("Handle<CResource>")},
  };
  for (const auto& c : aCases) {
    // A missing expected type would compare equal to a failed resolve, so this is ruled out before
    // the comparison.
    ASSERT_NE(c.pdt, nullptr) << c.strType;
    const CTypeID ti = sccResolveTypeNode(ParseType(c.strType));
    // The result is the typedef itself for names such as STRING and INDEX; resolving a node does
    // not skip to the type behind it.
    EXPECT_EQ(ti.Resolve(), c.pdt) << c.strType;
  }
}

TEST_F(CTypeModelTest, UnknownTypeNamesStayNamedForLaterResolution) {
  CTypeID ti = sccResolveTypeNode(ParseType("CDeclaredFurtherDown"));
  EXPECT_TRUE(ti.IsByName());
  EXPECT_STREQ(ti.GetName(), "CDeclaredFurtherDown");
  EXPECT_EQ(ti.Resolve(), nullptr);
  // Resolve gives null without complaint, while sccResolveTypeID turns the same miss into a
  // compile error. The second call belongs where the type must exist by then.
  EXPECT_EQ(ErrorOf([&] { sccResolveTypeID(ti); }),
            "unable to resolve data type : \"CDeclaredFurtherDown\".");
  // Once the module declares it, the same id resolves.
  CDataType_Struct* pdts = AddClass("CDeclaredFurtherDown", nullptr);
  // The id still holds the name and asks again, so declaring the class later is enough and no
  // stored id has to be corrected.
  EXPECT_EQ(sccResolveTypeID(ti), pdts);
  // A pointer to it, spelled before it existed, is the module's own type of that name.
  CDataType* pdtPointer = sccResolveTypeNode(ParseType("CNeverDeclared*")).Resolve();
  ASSERT_NE(pdtPointer, nullptr);
  EXPECT_STREQ(pdtPointer->GetNameText(), "CNeverDeclared*");
  EXPECT_TRUE(sccIsModuleDefined(pdtPointer));
}

TEST_F(CTypeModelTest, HandlesAcceptAnyTargetAndTakeTheirDeclarators) {
  CDataType* pdtHandle = sccResolveTypeNode(ParseType("Handle<CNotDeclared>")).Resolve();
  ASSERT_NE(pdtHandle, nullptr);
  EXPECT_STREQ(pdtHandle->GetNameText(), "Handle<CNotDeclared>");
  CDataType* pdtInner = sccResolveTypeNode(ParseType("Handle<SLONG*>")).Resolve();
  ASSERT_NE(pdtInner, nullptr);
  // A declarator inside the brackets belongs to the target: this is a handle to SLONG*, not a
  // pointer to a handle.
  EXPECT_EQ(static_cast<CDataType_Handle*>(pdtInner)->GetTarget(), mdFindByName("SLONG*"));
  // A declarator after the container applies to the handle: a pointer to a handle.
  CDataType* pdtPointer = sccResolveTypeNode(ParseType("Handle<CNotDeclared>*")).Resolve();
  ASSERT_NE(pdtPointer, nullptr);
  EXPECT_EQ(pdtPointer->GetKind(), DTT_POINTER);
  EXPECT_STREQ(pdtPointer->GetNameText(), "Handle<CNotDeclared>*");
  // The handle made by the first parse is found again by name, so both texts lead to one object.
  EXPECT_EQ(static_cast<CDataType_Pointer*>(pdtPointer)->GetTarget(), pdtHandle);
  CDataType* pdtPtrPointer = sccResolveTypeNode(ParseType("Ptr<CResource>*")).Resolve();
  EXPECT_EQ(pdtPtrPointer, mdFindByName("Ptr<CResource>*"));
}

TEST_F(CTypeModelTest, SmartPointersNeedAnExistingResourceType) {
  EXPECT_EQ(ErrorOf([&] { sccResolveTypeNode(ParseType("Ptr<SLONG>")); }),
            "type \"SLONG\" is not derived from \"CResource\", so Ptr<SLONG> can't be declared.");
  // CObject is the base of CResource, so being related is not enough: the target must derive from
  // CResource, not the other way round.
  EXPECT_EQ(ErrorOf([&] { sccResolveTypeNode(ParseType("Ptr<CObject>")); }),
            "type \"CObject\" is not derived from \"CResource\", so Ptr<CObject> can't be declared.");
  // A handle may wait for a class declared later, but a smart pointer can't, since the check of
  // its base needs the type itself.
  EXPECT_EQ(ErrorOf([&] { sccResolveTypeNode(ParseType("Ptr<CNotThere>")); }),
            "unable to resolve type \"CNotThere\".");
  // A script class derived from a resource class may be held by a smart pointer.
  AddClass("CScriptResource", "CResource");
  CDataType* pdt = sccResolveTypeNode(ParseType("Ptr<CScriptResource>")).Resolve();
  ASSERT_NE(pdt, nullptr);
  EXPECT_EQ(pdt->GetKind(), DTT_SMARTPOINTER);
}

TEST_F(CTypeModelTest, DeclaratorsSetTheOperandKind) {
  struct {
    const char* strType;
    const char* strName;
    SLONG slKind;
  } aCases[] = {
      {"SLONG", "SLONG", SOK_LOCAL},
      {"SLONG*", "SLONG*", SOK_LOCAL},
      {"SLONG&", "SLONG&", SOK_REFERENCE_LOCAL},
      {"SLONG*&", "SLONG*&", SOK_REFERENCE_LOCAL},
      {"SLONG&*", "SLONG&*", SOK_LOCAL},
  };
  for (const auto& c : aCases) {
    CSyntaxNode* psnType = ParseType(c.strType);
    // Set anew for each row, so a reference found in one case doesn't carry over into the next.
    SLONG slKind = SOK_LOCAL;
    const CTypeID ti = sccApplyDeclarators(psnType->GetFirstChild(), CTypeID(md_pdtSLONG), &slKind);
    // The last declarator decides the kind. "SLONG*&" ends in a reference and gives
    // SOK_REFERENCE_LOCAL; "SLONG&*" ends in a pointer and goes back to SOK_LOCAL.
    EXPECT_EQ(slKind, c.slKind) << c.strType;
    EXPECT_STREQ(ti.GetName(), c.strName) << c.strType;
  }
}

TEST_F(CTypeModelTest, AReferenceToAReferenceIsAnError) {
  // The marks are written apart, so that they are read as two declarators.
  CSyntaxNode* psnType = ParseType("SLONG& &");
  SLONG slKind = SOK_LOCAL;
  EXPECT_EQ(ErrorOf([&] { sccApplyDeclarators(psnType->GetFirstChild(), CTypeID(md_pdtSLONG), &slKind); }),
            "reference to a reference is not allowed.");
  // Resolving a type node meets the same check, though no operand kind is passed there.
  EXPECT_EQ(ErrorOf([&] { sccResolveTypeNode(ParseType("FLOAT& &")); }),
            "reference to a reference is not allowed.");
}

TEST_F(CTypeModelTest, ArrayDimensionsAmongTheDeclaredNamesChildrenMakeAnArray) {
  CSyntaxNode* psnClass = Parse("ver(1) struct E { var SLONG a[3]; _(\"Name\") };")->GetFirstChild();
  // Child 1 of the struct is the variable, and child 1 of that is its declared name. The dimension
  // and the _("Name") text both hang under the name, so applying declarators has to pass over a
  // child that is none.
  CSyntaxNode* psnName = psnClass->GetChild(1)->GetChild(1);
  ASSERT_EQ(psnName->GetChildCount(), 2);
  SLONG slKind = SOK_LOCAL;
  const CTypeID ti = sccApplyDeclarators(psnName->GetFirstChild(), CTypeID(md_pdtSLONG), &slKind);
  CDataType* pdt = ti.Resolve();
  ASSERT_NE(pdt, nullptr);
  EXPECT_EQ(pdt->GetKind(), DTT_ARRAY);
  // Three elements of 4 bytes. The operand kind is left alone, as an array is no reference.
  EXPECT_EQ(pdt->GetSize(), 12);
  EXPECT_EQ(slKind, SOK_LOCAL);
  // Nothing to apply leaves the type as it is.
  EXPECT_EQ(sccApplyDeclarators(nullptr, CTypeID(md_pdtSLONG), &slKind).Resolve(), md_pdtSLONG);
}

// ---- Modifiers ----

TEST_F(CTypeModelTest, FunctionModifiersCombineInOrder) {
  struct {
    const char* strModifiers;
    ULONG ulFlags;
  } aCases[] = {
      {"native", 0x2000},
      {"reliable", 0xC00},
      {"unreliable", 0x400},
      {"reliable unreliable", 0x400},
      {"unreliable reliable", 0xC00},
      {"compacted", 0x40000},
      {"server", 0x1000},
      {"server client", 0},
      {"client server", 0x1000},
      {"macro", 0x4000},
      {"macro_latent", 0x8000},
      {"native server reliable", 0x3C00},
  };
  for (const auto& c : aCases) {
    // The modifiers go through the parser in front of a real member function, so the list has the
    // shape the compiler meets; it becomes the function node's first child.
    const std::string strSource =
        "ver(1) struct E { " + std::string(c.strModifiers) + " function void f() {} };";
    CSyntaxNode* psnFunction = Parse(strSource.c_str())->GetFirstChild()->GetChild(1);
    ASSERT_EQ(psnFunction->GetFirstChild()->stn_eKind, SNK_FLAG_LIST) << c.strModifiers;
    // Words are applied from left to right, and a later one can undo an earlier one. "reliable"
    // gives 0xC00, and "unreliable" after it takes 0x800 away and leaves 0x400; "client" clears
    // the 0x1000 of "server". Unrelated flags add up: 0x2000 + 0x1000 + 0xC00 = 0x3C00.
    EXPECT_EQ(sccParseFunctionModifiers(psnFunction->GetFirstChild()), c.ulFlags) << c.strModifiers;
  }
  // A function without modifiers has no list node, so null is a normal argument and means no
  // flags.
  EXPECT_EQ(sccParseFunctionModifiers(nullptr), 0u);
  // One word that is no function modifier fails the list, even behind a valid one.
  CSyntaxNode* psnBad = MakeWordNode(SNK_FLAG_LIST, {"native", "owned"});
  EXPECT_EQ(ErrorOf([&] { sccParseFunctionModifiers(psnBad); }), "invalid function type.");
  delete psnBad;
}

TEST_F(CTypeModelTest, MetaFlagsTable) {
  struct {
    const char* strName;
    ULONG ulValue;
  } aCases[] = {
      {"DTF_ABSTRACT", 0x40},
      {"DTF_SCRIPTED", 0x20},
      {"DTF_ADAPTER", 0x10},
      {"DTF_RPC", 0x400},
      {"DTF_RELIABLE", 0x800},
      {"DTF_SERVER", 0x1000},
      {"SMF_TEMPORARY", 0x1000},
      {"SMF_OWNED", 0x2000},
      {"SMF_NETUPDATE", 0x4000},
      {"SMF_EDIT", 0x100},
      {"SMF_NEW", 0x1},
      {"SMF_DELETE", 0x4},
      {"SMF_NONE", 0x2},
      {"SMF_BROWSE", 0x8},
      {"SMF_RESIZE", 0x10},
      {"SMF_REARRANGE", 0x20},
      {"SMF_AUTOROUTED", 0x40},
      {"SMF_DONTCOPY", 0x800},
      {"SMF_NOCLIPBOARD", 0x8000},
      {"SMF_SHOWOWNERNAME", 0x80},
      {"SMF_AUTOEXPAND", 0x200},
      {"SMF_DONTSAVE", 0x400},
      {"SMF_AUTOSHARE", 0x10000},
  };
  for (const auto& c : aCases) {
    CSyntaxNode* psn = MakeWordNode(SNK_FLAG_LIST, {c.strName});
    EXPECT_EQ(sccParseMetaFlags(psn), c.ulValue) << c.strName;
    // The node goes before the next turn, because MakeWordNode clears the tokens it points to.
    delete psn;
  }
  // Flag names are matched with their case, so "smf_edit" is unknown, and the valid "SMF_EDIT" in
  // front does not save the list.
  CSyntaxNode* psnBad = MakeWordNode(SNK_FLAG_LIST, {"SMF_EDIT", "smf_edit"});
  EXPECT_EQ(ErrorOf([&] { sccParseMetaFlags(psnBad); }), "invalid meta flag in 'flags()'.");
  delete psnBad;
  // As the parser builds it from a member's flag list.
  CSyntaxNode* psnClass =
      Parse("ver(1) struct E { var SLONG w; flags(SMF_EDIT | DTF_RPC SMF_OWNED) };")->GetFirstChild();
  CSyntaxNode* psnName = psnClass->GetChild(1)->GetChild(1);
  ASSERT_EQ(psnName->GetFirstChild()->stn_eKind, SNK_FLAG_LIST);
  // SMF_EDIT 0x100, DTF_RPC 0x400 and SMF_OWNED 0x2000 add up to 0x2500. The words may be
  // separated by a bar or by a space alone.
  EXPECT_EQ(sccParseMetaFlags(psnName->GetFirstChild()), 0x2500u);
}

TEST_F(CTypeModelTest, MetaContextsTable) {
  const char* astrNames[] = {"CTX_NONE",          "CTX_ANGLE",        "CTX_EULER",    "CTX_ABS_POSITION",
                             "CTX_REL_POSITION",  "CTX_DIRECTION",    "CTX_VELOCITY", "CTX_ANGULAR_VELOCITY",
                             "CTX_ABS_PLACEMENT", "CTX_REL_PLACEMENT"};
  for (INDEX i = 0; i < 10; i++) {
    CSyntaxNode* psn = MakeWordNode(SNK_CONTEXT, {astrNames[i]});
    // The value of a context is its place in this list, from CTX_NONE at 0 to CTX_REL_PLACEMENT at
    // 9.
    EXPECT_EQ(sccParseMetaContext(psn), UBYTE(i)) << astrNames[i];
    delete psn;
  }
  CSyntaxNode* psnBad = MakeWordNode(SNK_CONTEXT, {"CTX_SIDEWAYS"});
  // The message quotes the word that was refused and ends in a line break, and the comparison
  // covers the whole text.
  EXPECT_EQ(ErrorOf([&] { sccParseMetaContext(psnBad); }),
            "ERROR: invalid meta context (\"CTX_SIDEWAYS\") in 'context()'.\n");
  delete psnBad;
}

// ---- Entity classes ----

TEST_F(CTypeModelTest, DataTypeOffsetIsFoundUpTheBaseChain) {
  CDataType_Struct* pdtRoot =
      AddClass("COffsetRoot", nullptr, {{"ULONG", "ena_ulDataType"}, {"SLONG", "ena_iCurrentState"}});
  // The class is not finished in this test, so the offset that layout would fill in is set by
  // hand.
  pdtRoot->GetMember(0)->dtsm_slOffset = 0;
  CDataType_Struct* pdtDerived = AddClass("COffsetDerived", "COffsetRoot", {{"FLOAT", "f"}});
  EXPECT_EQ(sccGetDataTypeOffset(pdtRoot), 0);
  // The derived class doesn't hold the member itself. The base's offset is valid for it as well,
  // because members of a derived class are laid out behind those of its base.
  EXPECT_EQ(sccGetDataTypeOffset(pdtDerived), 0);
  EXPECT_EQ(sccFindMember(pdtDerived, "ena_iCurrentState"), pdtRoot->GetMember(1));
  EXPECT_EQ(sccFindMember(pdtDerived, "f"), pdtDerived->GetMember(0));
  // The search climbs from a class to its bases and does not look into classes derived from it.
  EXPECT_EQ(sccFindMember(pdtRoot, "f"), nullptr);
  EXPECT_EQ(sccFindMember(pdtDerived, "g"), nullptr);

  // A scripted native class keeps it in its adapter.
  CDataType_Struct* pdtScripted = AddClass("CNativeScripted", nullptr);
  pdtScripted->SetFlags(pdtScripted->GetFlags() | DTF_SCRIPTED);
  // For a class flagged DTF_SCRIPTED the offset is taken from the class whose name has "Adapter"
  // added. It is an error as long as no such class exists.
  EXPECT_EQ(ErrorOf([&] { sccGetDataTypeOffset(pdtScripted); }),
            "missing adapter class for class \"CNativeScripted\".");
  CDataType_Struct* pdtAdapter =
      AddClass("CNativeScriptedAdapter", "CNativeScripted", {{"SLONG", "x"}, {"ULONG", "ena_ulDataType"}});
  // The member stands second and has an offset that no layout has worked out, so 24 can come from
  // nowhere but this field.
  pdtAdapter->GetMember(1)->dtsm_slOffset = 24;
  EXPECT_EQ(sccGetDataTypeOffset(pdtScripted), 24);

  CDataType_Struct* pdtPlain = AddClass("CNoDataType", nullptr, {{"SLONG", "x"}});
  // No such member, no base to climb to and no DTF_SCRIPTED flag that would lead to an adapter, so
  // the lookup ends in an error.
  EXPECT_EQ(ErrorOf([&] { sccGetDataTypeOffset(pdtPlain); }),
            "Invalid class declaration - no data type offset.");
}

// ---- Finishing ----

class CTypeFinishTest : public CTypeModelTest {};

TEST_F(CTypeFinishTest, MembersArePackedFromTheBaseSize) {
  CDataType_Struct* pdtRoot =
      AddClass("CPackedRoot", nullptr,
               {{"ULONG", "ena_ulDataType"}, {"SLONG", "ena_iCurrentState"}, {"SBYTE", "b"}, {"FLOAT", "f"}});
  CDataType_Struct* pdtDerived =
      AddClass("CPackedDerived", "CPackedRoot", {{"SBYTE", "c"}, {"FLOAT", "g"}, {"DOUBLE", "d"}});
  // Finishing gives the members their offsets in the order of declaration, one right behind the
  // other.
  sccFinishModuleTypes();
  // The hidden members take one pointer-wide slot each.
  const SLONG slHidden = VM_DATA_TYPE_MEMBER_SIZE + VM_POINTER_SIZE;
  EXPECT_EQ(pdtRoot->GetMember(0)->GetOffset(), 0);
  EXPECT_EQ(pdtRoot->GetMember(1)->GetOffset(), VM_CURRENT_STATE_OFFSET);
  EXPECT_EQ(pdtRoot->GetMember(2)->GetOffset(), slHidden);
  EXPECT_EQ(pdtRoot->GetMember(3)->GetOffset(), slHidden + 1);  // no alignment gap
  EXPECT_EQ(pdtRoot->GetSize(), slHidden + 5);
  // The derived class goes on where its base ends: c takes 1 byte, g follows at +1 and d at +5,
  // and the 8 bytes of the DOUBLE bring the class to +13.
  EXPECT_EQ(pdtDerived->GetMember(0)->GetOffset(), pdtRoot->GetSize());
  EXPECT_EQ(pdtDerived->GetMember(1)->GetOffset(), pdtRoot->GetSize() + 1);
  EXPECT_EQ(pdtDerived->GetMember(2)->GetOffset(), pdtRoot->GetSize() + 5);
  EXPECT_EQ(pdtDerived->GetSize(), pdtRoot->GetSize() + 13);
  // The flag stays set when the work is over and so marks a finished type; sccFinishType passes
  // over a type that has it.
  EXPECT_NE(pdtRoot->GetFlags() & DTF_FINISHING, 0u);
}

TEST_F(CTypeFinishTest, MembersOfClassesDeclaredLaterTakeTheirFinishedSize) {
  // The outer class is added first and names CInner before it exists, so its layout has to finish
  // CInner on the way to get a size.
  CDataType_Struct* pdtOuter = AddClass("COuter", nullptr, {{"CInner", "inner"}, {"SBYTE", "b"}});
  CDataType_Struct* pdtInner = AddClass("CInner", nullptr, {{"DOUBLE", "d"}, {"SWORD", "w"}});
  CSyntaxNode* psnName = ParseDeclaredName("CInner a[3]");
  CDataType* pdtArray = sccMakeArrayType(CTypeID("CInner"), psnName->GetFirstChild()).Resolve();
  pdtOuter->AddMember(CDataType_StructMember(CTypeID(pdtArray), "", "arr", "", 0, 0));
  sccFinishModuleTypes();
  EXPECT_EQ(pdtInner->GetSize(), 10);
  EXPECT_EQ(pdtOuter->GetMember(1)->GetOffset(), 10);
  // The size of the array is worked out from the finished element: 8 + 2 = 10 bytes, three times.
  // The outer class then takes 10 + 1 + 30 = 41 bytes.
  EXPECT_EQ(pdtArray->GetSize(), 30);
  EXPECT_EQ(pdtOuter->GetMember(2)->GetOffset(), 11);
  EXPECT_EQ(pdtOuter->GetSize(), 41);
}

TEST_F(CTypeFinishTest, CircularNestingIsReportedWithTheChain) {
  AddClass("CNestA", nullptr, {{"SLONG", "x"}, {"CNestB", "b"}});
  AddClass("CNestB", nullptr, {{"CNestA", "a"}});
  // Both classes hold the other by value, so neither size can be worked out first. The chain runs
  // from the type where finishing began back to the same type.
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }),
            "circular type nesting :\"CNestA\" -> \"CNestB\" -> \"CNestA\".");
  // The stack was emptied: an unrelated class finishes afterwards.
  CDataType_Struct* pdtFree = AddClass("CNestFree", nullptr, {{"SLONG", "x"}});
  // This class is finished alone, since the module still holds the circular pair and finishing the
  // whole of it would meet them again.
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtFree); }), "");
  EXPECT_EQ(pdtFree->GetSize(), 4);
}

TEST_F(CTypeFinishTest, AClassHoldingItselfIsCircular) {
  AddClass("CSelf", nullptr, {{"SLONG", "x"}, {"CSelf", "me"}});
  // The shortest circle: the chain names the class twice, with nothing in between.
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "circular type nesting :\"CSelf\" -> \"CSelf\".");
}

TEST_F(CTypeFinishTest, AClassHoldingAnArrayOfItselfIsCircular) {
  CDataType_Struct* pdtSelf = AddClass("CSelfArray", nullptr);
  CSyntaxNode* psnName = ParseDeclaredName("CSelfArray a[2]");
  // The member is added after the class, because its array type is made from the name of that
  // class. The array needs the size of its element, so it appears as a link of its own in the
  // chain.
  pdtSelf->AddMember(CDataType_StructMember(sccMakeArrayType(CTypeID("CSelfArray"), psnName->GetFirstChild()),
                                            "", "a", "", 0, 0));
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }),
            "circular type nesting :\"CSelfArray\" -> \"CSelfArray&[]\" -> \"CSelfArray\".");
}

TEST_F(CTypeFinishTest, PointersHandlesAndSmartPointersToItselfFinish) {
  CDataType_Struct* pdtNode = AddClass("CListNodeClass", "CResource");
  const CTypeID tiPointer = sccResolveTypeNode(ParseType("CListNodeClass*"));
  const CTypeID tiHandle = sccResolveTypeNode(ParseType("Handle<CListNodeClass>"));
  const CTypeID tiPtr = sccResolveTypeNode(ParseType("Ptr<CListNodeClass>"));
  pdtNode->AddMember(CDataType_StructMember(tiPointer, "", "next", "", 0, 0));
  pdtNode->AddMember(CDataType_StructMember(tiHandle, "", "handle", "", 0, 0));
  pdtNode->AddMember(CDataType_StructMember(tiPtr, "", "ptr", "", 0, 0));
  // A pointer, a handle and a smart pointer have a size that doesn't depend on the target, so the
  // layout needn't finish the class they lead to. That is what keeps this from being circular.
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "");
  // The class derives from CResource, so its own members start at the size of that class and not
  // at 0.
  const SLONG slBase = mdFindByName("CResource")->GetSize();
  EXPECT_EQ(pdtNode->GetMember(1)->GetOffset(), slBase + VM_POINTER_SIZE);
  // The smart pointer after the 4-byte handle starts at the next multiple of 8.
  EXPECT_EQ(pdtNode->GetMember(2)->GetOffset(), slBase + VM_POINTER_SIZE + 8);
  // The total is the base, the pointer, 8 bytes for the handle with the gap behind it, and the
  // slot of the smart pointer.
  EXPECT_EQ(pdtNode->GetSize(), slBase + VM_POINTER_SIZE + 8 + VM_SMART_POINTER_SLOT);
}

TEST_F(CTypeFinishTest, UnresolvedMemberTypesAreReportedWhenFinishing) {
  AddClass("CHasUnknown", nullptr, {{"CNowhere", "x"}});
  // The unknown name was accepted when the member was added; finishing is where it has to lead to
  // a type, since the layout needs its size.
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "unable to resolve data type : \"CNowhere\".");
  // The failure left no name behind on the resolution stack.
  CDataType_Struct* pdtOther = AddClass("CHasUnknownOther", nullptr, {{"SLONG", "x"}});
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtOther); }), "");
}

TEST_F(CTypeFinishTest, OnlyTheOneVoidMayExist) {
  CDataType* pdtVoid = mdCreateDataType(DTT_VOID);
  // The name differs from that of the built-in type on purpose: the kind DTT_VOID on an object
  // other than md_pdtVoid is what gets refused.
  pdtVoid->SetName("void2");
  m_psm->AddDataType(pdtVoid);
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtVoid); }), "Second instance of void type found.");
  EXPECT_EQ(ErrorOf([&] { sccFinishType(md_pdtVoid); }), "");
}

TEST_F(CTypeFinishTest, TypesWithAdapterOrScratchFlagsAreNotFinished) {
  for (ULONG ulFlag : {DTF_ADAPTER, DTF_SCRIPTED, DTF_COMPILERSCRATCH, DTF_FINISHING}) {
    CDataType_Typedef* pdt = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
    // The target does not exist, so finishing this typedef would raise an error. An empty error
    // text therefore proves that it was left alone.
    pdt->SetTarget(CTypeID("CNoSuchTarget"));
    pdt->SetFlags(ulFlag);
    m_psm->AddDataType(pdt);
    EXPECT_EQ(ErrorOf([&] { sccFinishType(pdt); }), "") << ulFlag;
    // The flags are unchanged, so a skipped type is not marked as finished either.
    EXPECT_EQ(pdt->GetFlags(), ulFlag);
  }
}

TEST_F(CTypeFinishTest, FunctionsResolveTheirTypesWithoutFinishingThem) {
  CDataType_Function* pdtf = AddFunction("f", CTypeID("CFuncOwner"), "CFuncOwner::f");
  pdtf->SetResult(CTypeID("CFuncResult"));
  pdtf->AddArgument(CDataType_FunctionArgument(CTypeID("CFuncArg"), "a"));
  // The owner is looked for before the result: with three unknown names the first error is about
  // CFuncOwner, and once that exists the next one is about CFuncResult.
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtf); }), "unable to resolve data type : \"CFuncOwner\".");
  CDataType_Struct* pdtOwner = AddClass("CFuncOwner", nullptr, {{"CFuncResult", "r"}});
  // Setting the flags anew clears DTF_FINISHING, which would make sccFinishType pass over the
  // function on the second try.
  pdtf->SetFlags(DTF_SCRIPTDEFINED);
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtf); }), "unable to resolve data type : \"CFuncResult\".");
  CDataType_Struct* pdtResult = AddClass("CFuncResult", nullptr);
  CDataType_Struct* pdtArg = AddClass("CFuncArg", nullptr);
  pdtf->SetFlags(DTF_SCRIPTDEFINED);
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtf); }), "");
  EXPECT_EQ(pdtf->GetOwner(), pdtOwner);
  EXPECT_EQ(pdtf->GetResult(), pdtResult);
  EXPECT_EQ(pdtf->GetArgument(0).GetType(), pdtArg);
  EXPECT_EQ(pdtOwner->GetFlags() & DTF_FINISHING, 0u);  // resolved, not finished
}

TEST_F(CTypeFinishTest, NameClashesOfAClass) {
  CDataType_Struct* pdtBase = AddClass("CClashBase", nullptr, {{"SLONG", "shared"}});
  CDataType_Struct* pdtTwice = AddClass("CClashTwice", nullptr, {{"SLONG", "m"}, {"FLOAT", "m"}});
  // The name alone makes the clash; the different types of the two members don't matter.
  EXPECT_EQ(ErrorOf([&] { sccCheckClassNameClashes(pdtTwice); }),
            "two member variables of class \"CClashTwice\" share the same name: \"m\"");
  AddClass("CClashMiddle", "CClashBase");
  CDataType_Struct* pdtDerived =
      AddClass("CClashDerived", "CClashMiddle", {{"SLONG", "own"}, {"SLONG", "shared"}});
  // The search climbs past the direct base: "shared" is declared in CClashBase, two levels up,
  // while the message names the direct base CClashMiddle.
  EXPECT_EQ(
      ErrorOf([&] { sccCheckClassNameClashes(pdtDerived); }),
      "member variable \"shared\" of class \"CClashDerived\" share the same name with a member of it's base "
      "class \"CClashMiddle\".");
  (void)pdtBase;

  CDataType_Struct* pdtFunctions = AddClass("CClashFunctions", nullptr);
  pdtFunctions->dts_cdtFunctions.Add(AddFunction("f", CTypeID("CClashFunctions"), "CClashFunctions::f"));
  pdtFunctions->dts_cdtFunctions.Add(AddFunction("g", CTypeID("CClashFunctions"), "CClashFunctions::g"));
  EXPECT_EQ(ErrorOf([&] { sccCheckClassNameClashes(pdtFunctions); }), "");
  // Its instance has the new name "f2", but the function type is again called "f", and the clash
  // is judged by that.
  pdtFunctions->dts_cdtFunctions.Add(AddFunction("f", CTypeID("CClashFunctions"), "CClashFunctions::f2"));
  EXPECT_EQ(ErrorOf([&] { sccCheckClassNameClashes(pdtFunctions); }),
            "two member functions of class \"CClashFunctions\" share the same name: \"f\"");

  // Puts the state into the declared list and into the virtual table as well, because the check
  // runs here on classes that were not finished.
  auto AddState = [&](CDataType_Struct* pdtClass, const char* strName) {
    CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
    pdtState->SetName(strName);
    pdtState->SetOwner(CTypeID(pdtClass));
    m_psm->AddDataType(pdtState);
    const std::string strInstance = std::string(pdtClass->GetNameText()) + "::" + strName;
    CDataInstance* pdi = new CDataInstance(strInstance.c_str(), nullptr, CTypeID(pdtState), DIF_SCRIPTCODE);
    m_psm->AddDataInstance(pdi);
    pdtClass->dts_cdtStates.Add(pdtState);
    pdtClass->dts_cdiVirtualStates.Add(pdi);
  };
  CDataType_Struct* pdtStates = AddClass("CClashStates", nullptr);
  // Functions and states of a class share one set of names, so a function called "Idle" rules out
  // a state of that name.
  pdtStates->dts_cdtFunctions.Add(AddFunction("Idle", CTypeID("CClashStates"), "CClashStates::Idle"));
  AddState(pdtStates, "Idle");
  EXPECT_EQ(
      ErrorOf([&] { sccCheckClassNameClashes(pdtStates); }),
      "member function \"Idle\" of class \"CClashStates\" shares the same name with the state: \"Idle\"");

  CDataType_Struct* pdtTwoStates = AddClass("CClashTwoStates", nullptr);
  AddState(pdtTwoStates, "Walk");
  AddState(pdtTwoStates, "Run");
  AddState(pdtTwoStates, "Walk");
  EXPECT_EQ(ErrorOf([&] { sccCheckClassNameClashes(pdtTwoStates); }),
            "two states of class \"CClashTwoStates\" share the same name: \"Walk\"");

  CDataType_Struct* pdtInherited = AddClass("CClashInherited", nullptr);
  AddFunction("Jump", CTypeID("CClashInherited"), "CClashBase::Jump");
  // The function stands in the virtual table under the instance name of another class and is
  // missing from the declared ones, as an inherited function would be. A new state must not take
  // its name either.
  pdtInherited->dts_cdiVirtualFunctions.Add(Instance("CClashBase::Jump"));
  AddState(pdtInherited, "Jump");
  EXPECT_EQ(
      ErrorOf([&] { sccCheckClassNameClashes(pdtInherited); }),
      "state \"Jump\" of class \"CClashInherited\" shares the same name with member function: \"Jump\"");
}

TEST_F(CTypeFinishTest, ScriptedBasesAreReplacedByTheirAdapter) {
  CDataType_Struct* pdtNative = AddClass("CScriptedNative", nullptr, {{"SLONG", "n"}});
  pdtNative->SetFlags(DTF_SCRIPTED);  // native: not finished by the compiler
  pdtNative->SetSize(40);
  CDataType_Struct* pdtClass = AddClass("CUsesScripted", "CScriptedNative", {{"SLONG", "x"}});
  // A base flagged DTF_SCRIPTED can't be used directly, so finishing asks for its adapter and
  // fails while there is none.
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "missing adapter class for class \"CScriptedNative\".");
  CDataType_Struct* pdtAdapter = AddClass("CScriptedNativeAdapter", "CScriptedNative");
  pdtAdapter->SetFlags(DTF_ADAPTER);
  // The size differs from the 40 of the native class, so the member's offset below tells which of
  // the two served as the base.
  pdtAdapter->SetSize(48);
  // Drops DTF_FINISHING, which the failed run may have left on the class; with it set, the second
  // run would skip the layout.
  pdtClass->SetFlags(DTF_SCRIPTDEFINED);
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "");
  // The class was declared on CScriptedNative, and finishing put the adapter in its place. Its
  // member therefore starts at 48, and with 4 bytes the class ends at 52.
  EXPECT_EQ(pdtClass->GetBase(), pdtAdapter);
  EXPECT_EQ(pdtClass->GetMember(0)->GetOffset(), 48);
  EXPECT_EQ(pdtClass->GetSize(), 52);
}

TEST_F(CTypeFinishTest, StateFunctionTablesOverrideTheClassTableInPlace) {
  CDataType_Struct* pdtClass = AddClass("CGuard", nullptr);
  CDataType_Function* pdtF = AddFunction("f", CTypeID("CGuard"), "CGuard::f");
  CDataType_Function* pdtG = AddFunction("g", CTypeID("CGuard"), "CGuard::g");
  pdtClass->dts_cdtFunctions.Add(pdtF);
  pdtClass->dts_cdtFunctions.Add(pdtG);
  CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
  pdtState->SetName("Patrol");
  pdtState->SetOwner(CTypeID("CGuard"));
  pdtState->SetFlags(DTF_SCRIPTDEFINED);
  m_psm->AddDataType(pdtState);
  CDataInstance* pdiState = new CDataInstance("CGuard::Patrol", nullptr, CTypeID(pdtState), DIF_SCRIPTCODE);
  m_psm->AddDataInstance(pdiState);
  pdtClass->dts_cdtStates.Add(pdtState);
  CDataType_Function* pdtStateG = AddFunction("g", CTypeID(pdtState), "CGuard::Patrol::g");
  CDataType_Function* pdtStateH = AddFunction("h", CTypeID(pdtState), "CGuard::Patrol::h");
  // "h" is added before "g", so the order in the state can't be what gives them their places. The
  // table begins with one place for each class function; "g" takes the one of CGuard's "g", and
  // "h" is new and goes behind.
  pdtState->dtss_cdtFunctions.Add(pdtStateH);
  pdtState->dtss_cdtFunctions.Add(pdtStateG);
  ASSERT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "");
  ASSERT_EQ(pdtClass->dts_cdiVirtualFunctions.Count(), 2);
  ASSERT_EQ(pdtState->dtss_cdiVirtualFunctions.Count(), 3);
  // The state has no "f" of its own. The null keeps the place, so an index means the same function
  // in the table of the class and in that of the state.
  EXPECT_EQ(pdtState->dtss_cdiVirtualFunctions[0], nullptr);
  EXPECT_EQ(pdtState->dtss_cdiVirtualFunctions[1], Instance("CGuard::Patrol::g"));
  EXPECT_EQ(pdtState->dtss_cdiVirtualFunctions[2], Instance("CGuard::Patrol::h"));
  EXPECT_EQ(pdtStateG->GetOwner(), pdtState);
  EXPECT_EQ(pdtState->GetOwner(), pdtClass);
  // The empty place is looked up through the class, so "f" still has an index when asked for by
  // way of the state.
  EXPECT_EQ(sccFindFunctionIndex("f", pdtState), 0);
  EXPECT_EQ(sccFindFunctionIndex("h", pdtState), 2);
}

TEST_F(CTypeFinishTest, MissingStateFunctionInstanceIsReported) {
  AddClass("CLonely", nullptr);
  CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
  pdtState->SetName("Wait");
  pdtState->SetOwner(CTypeID("CLonely"));
  m_psm->AddDataType(pdtState);
  CDataType_Function* pdtf = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
  pdtf->SetName("tick");
  m_psm->AddDataType(pdtf);
  // The function type is put into the state without a data instance. Finishing looks for one under
  // class, state and function name joined by "::", and the error shows that full name.
  pdtState->dtss_cdtFunctions.Add(pdtf);
  EXPECT_EQ(ErrorOf([&] { sccFinishType(pdtState); }), "function not defined : \"CLonely::Wait::tick\"");
}

// States declared by hand as the declarations make them: the state type, its instance and its
// place among the class's declared states.
class CTypeStateTest : public CTypeFinishTest {
 protected:
  // Makes the state type, an instance called Class::State and one called Class::State::function
  // for each function, which are the names finishing looks up. The class's virtual state table is
  // left empty here, unlike in the clash test above.
  CDataType_ScriptState* AddState(CDataType_Struct* pdtClass, const char* strName, CDataType* pdtBase,
                                  std::initializer_list<const char*> astrFunctions) {
    CDataType_ScriptState* pdtState = static_cast<CDataType_ScriptState*>(mdCreateDataType(DTT_SCRIPTSTATE));
    pdtState->SetName(strName);
    pdtState->SetOwner(CTypeID(pdtClass->GetNameText()));
    if (pdtBase != nullptr) pdtState->SetBase(CTypeID(pdtBase));
    pdtState->SetFlags(DTF_SCRIPTDEFINED);
    m_psm->AddDataType(pdtState);
    const std::string strState = std::string(pdtClass->GetNameText()) + "::" + strName;
    m_psm->AddDataInstance(new CDataInstance(strState.c_str(), nullptr, CTypeID(pdtState), DIF_SCRIPTCODE));
    for (const char* strFunction : astrFunctions) {
      const std::string strInstance = strState + "::" + strFunction;
      // The functions get the state object as their owner and not its name, because two classes
      // may each have a state called the same.
      pdtState->dtss_cdtFunctions.Add(AddFunction(strFunction, CTypeID(pdtState), strInstance.c_str()));
    }
    pdtClass->dts_cdtStates.Add(pdtState);
    return pdtState;
  }
  // Adds to the declared functions alone; the virtual table of the class is filled from them when
  // it is finished.
  void AddClassFunction(CDataType_Struct* pdtClass, const char* strFunction) {
    const std::string strInstance = std::string(pdtClass->GetNameText()) + "::" + strFunction;
    pdtClass->dts_cdtFunctions.Add(
        AddFunction(strFunction, CTypeID(pdtClass->GetNameText()), strInstance.c_str()));
  }
};

TEST_F(CTypeStateTest, AStateWithABaseStateExtendsTheBaseStatesTable) {
  CDataType_Struct* pdtClass = AddClass("CWalker", nullptr);
  AddClassFunction(pdtClass, "f");
  AddClassFunction(pdtClass, "g");
  CDataType_ScriptState* pdtBase = AddState(pdtClass, "Base", nullptr, {"g"});
  // "h" is listed before "f" so that the order of declaration and the order in the table differ.
  CDataType_ScriptState* pdtDerived = AddState(pdtClass, "Derived", pdtBase, {"h", "f"});
  ASSERT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "");
  // The table of the base state has one place for each class function: "f" stays null and "g" is
  // overridden at 1.
  ASSERT_EQ(pdtBase->dtss_cdiVirtualFunctions.Count(), 2);
  EXPECT_EQ(pdtBase->dtss_cdiVirtualFunctions[0], nullptr);
  EXPECT_EQ(pdtBase->dtss_cdiVirtualFunctions[1], Instance("CWalker::Base::g"));
  // "f" overrides the class's entry that the base state left alone; "g" stays the base's.
  ASSERT_EQ(pdtDerived->dtss_cdiVirtualFunctions.Count(), 3);
  EXPECT_EQ(pdtDerived->dtss_cdiVirtualFunctions[0], Instance("CWalker::Derived::f"));
  EXPECT_EQ(pdtDerived->dtss_cdiVirtualFunctions[1], nullptr);
  // The derived state starts from the two places of its base, so its new function "h" gets index
  // 2.
  EXPECT_EQ(pdtDerived->dtss_cdiVirtualFunctions[2], Instance("CWalker::Derived::h"));
  // The place at 1 is null in the derived state, so the name "g" has to be found further up, and
  // it keeps the index it has there.
  EXPECT_EQ(sccFindFunctionIndex("g", pdtDerived), 1);
  EXPECT_EQ(sccFindFunctionIndex("h", pdtDerived), 2);
  EXPECT_EQ(pdtDerived->GetBase(), pdtBase);
}

TEST_F(CTypeStateTest, ABaseStateFoundInAnotherClassIsReplacedByTheClasssOwn) {
  CDataType_Struct* pdtOther = AddClass("COtherOwner", nullptr);
  AddClassFunction(pdtOther, "r");
  CDataType_ScriptState* pdtForeign = AddState(pdtOther, "Idle", nullptr, {"q"});
  CDataType_Struct* pdtClass = AddClass("CRightOwner", nullptr);
  AddClassFunction(pdtClass, "f");
  CDataType_ScriptState* pdtIdle = AddState(pdtClass, "Idle", nullptr, {"f"});
  // Looked up by name at declaration, the base was the first "Idle" of the module.
  CDataType_ScriptState* pdtWalk = AddState(pdtClass, "Walk", pdtForeign, {"q"});
  ASSERT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "");
  // Finishing looks for a state with the base's name among the owner's own states and takes that
  // one, so Walk ends up on the Idle of CRightOwner.
  EXPECT_EQ(pdtWalk->GetBase(), pdtIdle);
  ASSERT_EQ(pdtWalk->dtss_cdiVirtualFunctions.Count(), 2);
  // Place 0 belongs to "f" of the class, which Walk does not override itself; its "q" is new to
  // that chain and comes behind.
  EXPECT_EQ(pdtWalk->dtss_cdiVirtualFunctions[0], nullptr);
  EXPECT_EQ(pdtWalk->dtss_cdiVirtualFunctions[1], Instance("CRightOwner::Walk::q"));
  EXPECT_EQ(pdtWalk->GetOwner(), pdtClass);
  // The Idle of the other class is untouched by the exchange: one place for "r" of its own class,
  // then its "q".
  ASSERT_EQ(pdtForeign->dtss_cdiVirtualFunctions.Count(), 2);
  EXPECT_EQ(pdtForeign->dtss_cdiVirtualFunctions[1], Instance("COtherOwner::Idle::q"));
}

TEST_F(CTypeStateTest, AForeignBaseStateOfAClassFinishedLaterKeepsItsOwnTable) {
  CDataType_Struct* pdtClass = AddClass("CEarlyOwner", nullptr);
  CDataType_Struct* pdtOther = AddClass("CLateOwner", nullptr);
  AddClassFunction(pdtOther, "r");
  CDataType_ScriptState* pdtForeign = AddState(pdtOther, "Idle", nullptr, {"q"});
  // A base that the class's state table does not know stays as it was found.
  AddState(pdtClass, "Walk", pdtForeign, {"q"});
  // CEarlyOwner comes first in the module, so its Walk leads to the foreign Idle before the turn
  // of CLateOwner. Built from a class table that was still empty, Idle would have "q" at 0; the
  // place for "r" must come first.
  ASSERT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "");
  ASSERT_EQ(pdtOther->dts_cdiVirtualFunctions.Count(), 1);
  ASSERT_EQ(pdtForeign->dtss_cdiVirtualFunctions.Count(), 2);
  EXPECT_EQ(pdtForeign->dtss_cdiVirtualFunctions[0], nullptr);
  EXPECT_EQ(pdtForeign->dtss_cdiVirtualFunctions[1], Instance("CLateOwner::Idle::q"));
}

TEST_F(CTypeStateTest, ModuleTypesFinishClassesFirstThenTheRest) {
  CDataType_Typedef* pdtTypedef = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
  pdtTypedef->SetName("tst_LaterClass");
  pdtTypedef->SetTarget(CTypeID("CFinishedFirst"));
  // The typedef is added ahead of the class it names, so finishing the module in plain list order
  // would reach it first.
  m_psm->AddDataType(pdtTypedef);
  CDataType_Struct* pdtClass = AddClass("CFinishedFirst", nullptr, {{"SLONG", "a"}});
  CDataType_Typedef* pdtBroken = static_cast<CDataType_Typedef*>(mdCreateDataType(DTT_TYPEDEF));
  pdtBroken->SetName("tst_Broken");
  pdtBroken->SetTarget(CTypeID("CNoneAnywhere"));
  // Added last and without a target that exists, so the run breaks off here with what came before
  // already done.
  m_psm->AddDataType(pdtBroken);
  EXPECT_EQ(ErrorOf([&] { sccFinishModuleTypes(); }), "unable to resolve data type : \"CNoneAnywhere\".");
  // The run ended in an error, yet the class and the first typedef carry the flag: classes are
  // dealt with first, then the other types up to the one that failed.
  EXPECT_NE(pdtClass->GetFlags() & DTF_FINISHING, 0u);
  EXPECT_EQ(pdtClass->GetSize(), 4);
  EXPECT_NE(pdtTypedef->GetFlags() & DTF_FINISHING, 0u);
}

// Derived types of a module's own classes are the module's, so its compiled file carries them
// with the classes and reads back without asking the registry for names it cannot know yet.
TEST_F(CTypeModelTest, AClassPointingToItselfRoundTripsThroughTheCompiledFile) {
  // Kept outside the block, so that the module that wrote the bytes is gone before they are read
  // back.
  std::vector<UBYTE> aub;
  {
    CScriptModule sm;
    ASSERT_TRUE(sccCompile(&sm, CString("ver(1) class CRoundTrip { var CRoundTrip* m_pNext; "
                                        "var Handle<CRoundTrip> m_hSelf; };")));
    // Makes the fixture's module the current one again before sm goes out of scope, so the global
    // pointer doesn't lead to a destroyed module.
    cdc_pmodCurrentModule = m_psm;
    CStream strm;
    strm.OpenMemory();
    sm.Write_t(strm);
    // The bytes are copied out, because the stream and its buffer end with the block.
    aub.assign(strm.GetData(), strm.GetData() + strm.GetDataSize());
  }
  // The class is no longer registered once sm is destroyed, so what is found after reading must
  // come from the file.
  ASSERT_EQ(mdFindByName("CRoundTrip"), nullptr);
  CScriptModule smRead;
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(aub.data(), SLONG(aub.size()));
  // Writing leaves the position at the end of the data, and reading has to begin at its start.
  strm.SeekBeg_t(0);
  ASSERT_TRUE(smRead.Read_t(strm));
  CDataType_Struct* pdts = static_cast<CDataType_Struct*>(mdFindByName("CRoundTrip"));
  ASSERT_NE(pdts, nullptr);
  // The source declares two members, but the class has four: two hidden ones stand in front, so
  // m_pNext is at 2 and m_hSelf at 3.
  ASSERT_EQ(pdts->GetMembersCount(), 4);
  CDataType* pdtPointer = pdts->GetMember(2)->GetType();
  ASSERT_NE(pdtPointer, nullptr);
  EXPECT_STREQ(pdtPointer->GetNameText(), "CRoundTrip*");
  // The pointer leads to the class that was just read, so the file ties the two together again
  // without a registered "CRoundTrip*".
  EXPECT_EQ(static_cast<CDataType_Pointer*>(pdtPointer)->GetTarget(), pdts);
  CDataType* pdtHandle = pdts->GetMember(3)->GetType();
  ASSERT_NE(pdtHandle, nullptr);
  EXPECT_EQ(static_cast<CDataType_Handle*>(pdtHandle)->GetTarget(), pdts);
}

// The declarators that follow a node are found wherever its tree lies among the parsed sources.
TEST_F(CTypeModelTest, DeclaratorsAreFoundInAnyTopLevelNode) {
  CSyntaxNode* psnRoot = Parse(
      "function void a() {}\n"
      "function void b() { var SLONG x[2]; }\n"
      "function void c() {\n"
      "  var SLONG i;\n"
      "  var FLOAT y[3][4];\n"
      "}\n");
  // The body is the last child of a function. Its statements are counted from 0, and child 1 of a
  // declaration is the declared name, as in a struct member.
  auto DeclaredName = [](CSyntaxNode* psnFunction, INDEX iStatement) {
    return psnFunction->GetLastChild()->GetChild(iStatement)->GetChild(1);
  };
  CSyntaxNode* psnX = DeclaredName(psnRoot->GetChild(1), 0);
  CSyntaxNode* psnY = DeclaredName(psnRoot->GetChild(2), 1);
  ASSERT_EQ(psnX->GetFirstChild()->stn_eKind, SNK_ARRAY_DIMENSION);
  // The two dimensions of y are two children of the same name node and not nested in one another.
  ASSERT_EQ(psnY->GetChildCount(), 2);
  EXPECT_EQ(sccFindParentNode(psnY->GetChild(1)), psnY);
  EXPECT_EQ(sccFindParentNode(psnRoot->GetChild(2)), psnRoot);
  // The root has no parent, and the search answers null rather than failing.
  EXPECT_EQ(sccFindParentNode(psnRoot), nullptr);
  // Two elements of 4 bytes. The pointer for the operand kind may be null when the caller has no
  // use for it.
  EXPECT_EQ(sccApplyDeclarators(psnX->GetFirstChild(), CTypeID("SLONG"), nullptr).Resolve()->GetSize(), 8);
  // Just the first dimension is passed in, and still the second one is noticed: the call goes on
  // to the siblings behind the node it is given.
  EXPECT_EQ(ErrorOf([&] { sccApplyDeclarators(psnY->GetFirstChild(), CTypeID("FLOAT"), nullptr); }),
            "Multi dimensional arays are not supported at the moment.");
  // A node that no parsed tree holds stands alone.
  CToken tok;
  tok.tk_iKind = TOKEN_INTEGER;
  tok.tk_slValue = 5;
  CSyntaxNode snLoose(SNK_ARRAY_DIMENSION, &tok);
  EXPECT_EQ(sccFindParentNode(&snLoose), nullptr);
  // The node has no siblings to go on to, so its own dimension is the one that counts: 5 elements
  // of 4 bytes make 20.
  EXPECT_EQ(sccApplyDeclarators(&snLoose, CTypeID("SLONG"), nullptr).Resolve()->GetSize(), 20);
}

}  // namespace DrovaneEngine
