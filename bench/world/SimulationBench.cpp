// The simulation: a world start (the copy of a loaded world that the simulation runs) of 10,000
// entities against the generic binary read of the same world file (the reference; the goal is
// to stay within three times its time), and simulation steps of 10,000 script entities that
// think and change state in every step.
#include <benchmark/benchmark.h>

#include <string>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "Core/ResourceFile.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "compiler/Compiler.h"
#include "compiler/Declarations.h"
#include "tests/support/WorldTypes.h"
#include "world/entities/Entity.h"
#include "world/entities/EntityClass.h"
#include "world/entities/EntityProperties.h"
#include "world/machine/GenericCall.h"
#include "world/machine/ScriptModule.h"
#include "world/simulation/Simulation.h"
#include "world/machine/VirtualMachine.h"
#include "world/entities/World.h"

using namespace DrovaneEngine;

namespace {

constexpr INDEX CT_ENTITIES = 10000;

class CBenchLevelEntity : public CEntity {
  MD_DECLARE_CLASS(CBenchLevelEntity)
 public:
  SLONG ble_slHealth = 100;
  FLOAT ble_fSpeed = 2.5f;
};
class CBenchLevelProperties : public CEntityProperties {
  MD_DECLARE_CLASS(CBenchLevelProperties)
 public:
  SLONG blp_slValue = 0;
};

CEntityClass* LevelClass() {
  static CEntityClass* _pec = [] {
    DeclareWorldTypes();
    {
      MD_BEGIN_CLASS(CBenchLevelEntity, "CBenchLevelEntity", 1, "CEntity", 0);
      MD_MEMBER(ble_slHealth, "SLONG", "", "1", 0);
      MD_MEMBER(ble_fSpeed, "FLOAT", "", "2", 0);
      MD_END_CLASS();
    }
    {
      MD_BEGIN_CLASS(CBenchLevelProperties, "CBenchLevelProperties", 1, "CEntityProperties", 0);
      MD_MEMBER(blp_slValue, "SLONG", "", "1", 0);
      MD_END_CLASS();
    }
    CEntityClass* pec = new CEntityClass("CBenchLevelEntity", "CBenchLevelProperties");
    // A class of a named file, so that the level file refers to it.
    CResourceFile* prf = new CResourceFile;
    prf->AddRef();
    prf->SetFileName("Temp/SimulationBench.classes");
    prf->RegisterModuleResource(pec, 1, "Level");
    return pec;
  }();
  return _pec;
}

// A level of 10,000 entities made from their properties, as the loader leaves it; with
// bKeepEntities the properties keep their entities, as in a world the editor works on.
CWorld* MakeLevel(BOOL bKeepEntities = FALSE) {
  CEntityClass* pec = LevelClass();
  CWorld* pwo = wldCreateWorld();
  CSetCurrentWorld scw(pwo);
  for (INDEX i = 0; i < CT_ENTITIES; i++) {
    CEntityProperties* pep = pec->CreateEntityProperties();
    wldAddEntityProperties(pep, TRUE);
    pep->CreateEntity();
    if (!bKeepEntities) {
      pep->ep_penEntity = nullptr;  // a level keeps entities apart from their properties
    }
  }
  return pwo;
}

std::string WriteBinary(CWorld* pwo) {
  CStaticStackArray<CResourceEntry> aen;
  aen.Push().re_mpObject = CMetaPointer(pwo->mdGetDataType(), pwo);
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, aen, FALSE);
  const SLONG slSize = strm.GetPos_t();
  strm.SeekBeg_t(0);
  std::string str(size_t(slSize), '\0');
  strm.Read_t(str.data(), slSize);
  return str;
}

void BM_WorldStartCopy(benchmark::State& state) {
  CWorld* pwoLevel = MakeLevel();
  CSimulation sim;
  for (auto _ : state) {
    Ptr<CWorld> pwo = sim.LoadWorld(pwoLevel);
    benchmark::DoNotOptimize(pwo->wo_cenEntities.Count());
    state.PauseTiming();
    wldSetCurrent(nullptr);
    pwo = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * CT_ENTITIES);
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwoLevel);
}
BENCHMARK(BM_WorldStartCopy)->Unit(benchmark::kMillisecond);

// The end of a started world: the copy of the level destroyed, its properties and entities
// with it.
void BM_WorldStartTeardown(benchmark::State& state) {
  CWorld* pwoLevel = MakeLevel();
  CSimulation sim;
  for (auto _ : state) {
    state.PauseTiming();
    Ptr<CWorld> pwo = sim.LoadWorld(pwoLevel);
    wldSetCurrent(nullptr);
    state.ResumeTiming();
    pwo = nullptr;
  }
  state.SetItemsProcessed(state.iterations() * CT_ENTITIES);
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwoLevel);
}
BENCHMARK(BM_WorldStartTeardown)->Unit(benchmark::kMillisecond);

// The end of a world whose properties hold their entities (an edited level): each properties
// object deletes its entity.
void BM_WorldTeardownWithEntities(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CWorld* pwo = MakeLevel(TRUE);
    state.ResumeTiming();
    wldDestroyWorld(pwo);
  }
  state.SetItemsProcessed(state.iterations() * CT_ENTITIES);
}
BENCHMARK(BM_WorldTeardownWithEntities)->Unit(benchmark::kMillisecond);

// The reference: the same level read from its binary file (held in memory).
void BM_WorldFileBinaryRead(benchmark::State& state) {
  CWorld* pwoLevel = MakeLevel();
  const std::string strFile = WriteBinary(pwoLevel);
  wldDestroyWorld(pwoLevel);
  // Reading as the engine reads, which sets raw loading to 2 at start-up.
  const BOOL bOldRawLoading = md_bAllowRawLoading;
  md_bAllowRawLoading = 2;
  for (auto _ : state) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(strFile.data(), SLONG(strFile.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aen;
    mdReadResourceEntries_t(strm, aen);
    benchmark::DoNotOptimize(aen.Count());
    state.PauseTiming();
    for (INDEX i = 0; i < aen.Count(); i++) {
      CResource* pres = static_cast<CResource*>(static_cast<CWorld*>(aen[i].re_mpObject.mp_pObject));
      pres->AddRef();
      pres->RemRef();
    }
    state.ResumeTiming();
  }
  md_bAllowRawLoading = bOldRawLoading;
  state.SetItemsProcessed(state.iterations() * CT_ENTITIES);
  state.SetBytesProcessed(state.iterations() * int64_t(strFile.size()));
}
BENCHMARK(BM_WorldFileBinaryRead)->Unit(benchmark::kMillisecond);

const char* const _strThinkerScript =
    "ver(1) class CBenchWalker : CEntity {\n"
    "  var _(1) SLONG bw_slSteps;\n"
    "  function void Start() { gotostate Walk; }\n"
    "  state Walk {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    { bw_slSteps = bw_slSteps + 1; sleep(0.05); gotostate Rest; }\n"
    "  }\n"
    "  state Rest {\n"
    "    function void OnBegin() {}\n"
    "    function void OnEnd() {}\n"
    "    { bw_slSteps = bw_slSteps + 1; sleep(0.05); gotostate Walk; }\n"
    "  }\n"
    "};\n"
    "ver(1) class CBenchWalkerProperties : CEntityProperties { var _(1) SLONG bwp_sl; };\n"
    "entityclass(9, CBenchWalker, CBenchWalkerProperties);\n";

CEntityClass* WalkerClass() {
  static CEntityClass* _pec = [] {
    LevelClass();
    vmGetVirtualMachine();
    sccStartCompilerService();
    CScriptModule* psm = new CScriptModule;
    CResourceFile* prf = new CResourceFile;
    prf->AddRef();
    prf->SetFileName("Temp/SimulationBench.scm");
    prf->RegisterResource(psm, -1);
    conBeginCapture();
    const BOOL bOK = sccCompile(psm, CString(_strThinkerScript));
    conEndCapture();
    if (!bOK) return static_cast<CEntityClass*>(nullptr);
    resRegisterClassesInModule_t(psm);
    return static_cast<CEntityClass*>(prf->FindResourceByID(9));
  }();
  return _pec;
}

// One step of 0.05 s in which each of the 10,000 walkers thinks once and changes state.
void BM_SimulationStepThinkers(benchmark::State& state) {
  CEntityClass* pec = WalkerClass();
  if (pec == nullptr) {
    state.SkipWithError("the script did not compile");
    return;
  }
  CWorld* pwo = wldCreateWorld();
  {
    CSetCurrentWorld scw(pwo);
    for (INDEX i = 0; i < CT_ENTITIES; i++) {
      CEntityProperties* pep = pec->CreateEntityProperties();
      wldAddEntityProperties(pep, TRUE);
      pep->CreateEntity();
      vmGenericFunctionCall_t(CMetaPointer(pep->ep_penEntity->mdGetDataType(), pep->ep_penEntity), "Start",
                              nullptr, TRUE);
    }
  }
  CSimulation* psim = simAddNewSimulation();
  simSetCurrent(psim);
  psim->ResetTime();
  psim->si_pwoWorld = pwo;
  sim_fSyncRate = 20.0f;
  conBeginCapture();
  for (auto _ : state) {
    psim->Step();
  }
  conEndCapture();
  state.SetItemsProcessed(state.iterations() * CT_ENTITIES);
  state.counters["steps/s"] = benchmark::Counter(DOUBLE(state.iterations()), benchmark::Counter::kIsRate);
  simSetCurrent(nullptr);
  psim->si_pwoWorld = nullptr;
  simRemoveSimulation_t(psim);
  delete psim;
  sim_fSyncRate = 0.0f;
  wldSetCurrent(nullptr);
  wldDestroyWorld(pwo);
}
BENCHMARK(BM_SimulationStepThinkers)->Unit(benchmark::kMillisecond);

}  // namespace
