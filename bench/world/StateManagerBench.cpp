// The state manager and calls by name: a tick of the think queue with N entities that think
// every 0.1 s (per-tick cost for 1,000 to 100,000 thinkers, and its growth), and calls by name
// of a two-argument script function against a direct CVMScriptCall of the same function (the
// reference: what a call costs without the name lookup and the variant conversions).
#include <benchmark/benchmark.h>

#include "Core/MetaDeclare.h"
#include "Core/Resource.h"
#include "Core/ResourceFile.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "coredecl/CoreDeclarations.h"
#include "startup/VariantList.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"
#include "startup/NativeCall.h"
#include "world/machine/ScriptModule.h"
#include "world/entities/ScriptingDomain.h"
#include "world/simulation/Simulation.h"
#include "world/machine/VirtualMachine.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

// A native entity whose think function asks for the next think, as a game's thinkers do.
class CBenchThinker : public CEntity {
  MD_DECLARE_CLASS(CBenchThinker)
 public:
  void Think() {
    bt_ctThinks++;
    SetNextThink(0.1f, _idThink);
  }
  static inline IDENT _idThink;
  SLONG bt_ctThinks = 0;
};
class CBenchThinkerProperties : public CEntityProperties {
  MD_DECLARE_CLASS(CBenchThinkerProperties)
};

CEntityClass* ThinkerClass() {
  static CEntityClass* _pec = [] {
    if (CWorld::md_pdtDataType == nullptr || !CWorld::md_pdtDataType->IsRegistered()) {
      DeclareWorldTypes();
    }
    {
      MD_BEGIN_CLASS(CBenchThinker, "CBenchThinker", 1, "CEntity", 0);
      MD_MEMBER(bt_ctThinks, "SLONG", "", "1", 0);
      MD_END_CLASS();
    }
    {
      MD_BEGIN_CLASS(CBenchThinkerProperties, "CBenchThinkerProperties", 1, "CEntityProperties", 0);
      MD_END_CLASS();
    }
    mdDeclareFunction("CBenchThinker::Think", "void", {}, 0, 0, "",
                      vmNativeStubAddress<&CBenchThinker::Think>());
    CBenchThinker::_idThink = strConvertStringToID("Think");
    vmGetVirtualMachine();
    CEntityClass* pec = new CEntityClass("CBenchThinker", "CBenchThinkerProperties");
    pec->AddRef();
    return pec;
  }();
  return _pec;
}

// RunTick_t of a world of N thinkers, all due every 0.1 s and spread over the interval.
void BM_RunTickThinkers(benchmark::State& state) {
  const INDEX ct = INDEX(state.range(0));
  ThinkerClass();
  CWorld* pwo = wldCreateWorld();
  wldSetCurrent(pwo);
  CStateManager* pstm = pwo->wo_psdScripting->GetStateManager();
  for (INDEX i = 0; i < ct; i++) {
    CEntityProperties* pep = ThinkerClass()->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    pep->ep_penEntity->SetNextThink(0.1f * FLOAT(i) / FLOAT(ct), CBenchThinker::_idThink);
  }
  // One tick is one 0.1 s step: every thinker runs once in it.
  DOUBLE dNow = 0.0;
  for (auto _ : state) {
    dNow += 0.1;
    pstm->SetCurrentTime(Time::FromSecondsD(dNow));
    pstm->RunTick_t();
  }
  state.SetItemsProcessed(state.iterations() * ct);
  state.SetComplexityN(ct);
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
}
BENCHMARK(BM_RunTickThinkers)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A compiled module with a two-argument global script function.
CScriptModule* AddModule() {
  static CScriptModule* _psm = [] {
    ThinkerClass();
    sccStartCompilerService();
    CScriptModule* psm = new CScriptModule;
    CResourceFile* prf = new CResourceFile;
    prf->AddRef();
    prf->RegisterResource(psm, -1);
    sccCompile(psm, CString("function SLONG BenchAdd(SLONG a, FLOAT f) { return a + f; }\n"));
    return psm;
  }();
  return _psm;
}

void BM_CallByName(benchmark::State& state) {
  AddModule();
  CVariant vntA = vntINDEXToVariant(3);
  CVariant vntB = vntFLOATToVariant(4.0f);
  CDynamicContainer<CVariant> cvnt;
  cvnt.Add(&vntA);
  cvnt.Add(&vntB);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vmGenericFunctionCall_t(CMetaPointer(), "BenchAdd", &cvnt, TRUE));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallByName);

void BM_DirectScriptCall(benchmark::State& state) {
  CScriptModule* psm = AddModule();
  CDataInstance* pdi = mdFindDataByName("BenchAdd");
  if (pdi == nullptr) {
    state.SkipWithError("the function did not compile");
    return;
  }
  for (auto _ : state) {
    CVMScriptCall sc;
    sc.PushArgument<FLOAT>(4.0f);
    sc.PushArgument<SLONG>(3);
    sc.ReserveResult(4);
    sc.Call_t(psm, pdi->di_slValue, nullptr);
    benchmark::DoNotOptimize(sc.GetResult<SLONG>());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectScriptCall);

}  // namespace
