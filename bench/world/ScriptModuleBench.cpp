// Reading a compiled script module of 1,000 functions from its bytes, against a plain read of
// the same bytes out of a memory stream (the reference).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Core/MetaData.h"
#include "world/machine/ScriptModule.h"

using namespace DrovaneEngine;

namespace {

// The compiled bytes of a module with ctFunctions script functions, each of its own type.
const std::vector<UBYTE>& ModuleBytes(INDEX ctFunctions) {
  static std::vector<UBYTE> _aub;
  // The first call fixes the result: later calls return the same bytes whatever ctFunctions they
  // pass. Both benchmarks ask for 1,000.
  if (!_aub.empty()) {
    return _aub;
  }
  mdInitRegistry();
  CScriptModule* psm = new CScriptModule;
  psm->AttachSourceFile("Scripts/Bench.ssc");
  // One byte ahead of the first function, so no function starts at offset 0.
  psm->scm_aubCode.Push() = 0;
  for (INDEX i = 0; i < ctFunctions; i++) {
    const std::string strName = "benchFunc" + std::to_string(i);
    CDataType_Function* pdtf = static_cast<CDataType_Function*>(mdCreateDataType(DTT_FUNCTION));
    pdtf->SetName((strName + "_t").c_str());
    pdtf->SetFlags(DTF_SCRIPTDEFINED);
    pdtf->SetResult(CTypeID(md_pdtSLONG));
    pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtFLOAT), "fB"));
    pdtf->AddArgument(CDataType_FunctionArgument(CTypeID(md_pdtSLONG), "iA"));
    psm->AddDataType(pdtf);
    CDataInstance* pdi = new CDataInstance(strName.c_str(), nullptr, CTypeID(pdtf), DIF_SCRIPTCODE);
    // Taken before the body is appended, so it is the function's start: function i begins at 1 +
    // 40 * i, which puts function 2 at 81.
    pdi->di_slValue = psm->scm_aubCode.Count();
    pdi->di_pmodOwner = psm;
    psm->AddDataInstance(pdi);
    for (INDEX j = 0; j < 40; j++) {
      // The bodies are filler bytes 0 to 39; the module is only written and read here, never run.
      psm->scm_aubCode.Push() = UBYTE(j);
    }
    CSourceLineEntry& sle = psm->scm_asleDebugLines.Push();
    sle = CSourceLineEntry{0, i * 3, pdi->di_slValue};
  }
  CStream strm;
  strm.OpenMemory();
  psm->Write_t(strm);
  // Copied out because the stream and its memory end with this function.
  _aub.assign(strm.GetData(), strm.GetData() + strm.GetDataSize());
  // Deleting the module withdraws its functions, so the timed reads can register the same names.
  delete psm;
  return _aub;
}

void BM_ReadModule1000Functions(benchmark::State& state) {
  const std::vector<UBYTE>& aub = ModuleBytes(1000);
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(aub.data(), SLONG(aub.size()));
  for (auto _ : state) {
    // Writing, and each read after it, leaves the position past the data, so every pass has to
    // rewind.
    strm.SeekBeg_t(0);
    CScriptModule* psm = new CScriptModule;
    benchmark::DoNotOptimize(psm->Read_t(strm));
    // The deletion is left out, so the time covers creating the module object and reading into it.
    state.PauseTiming();
    delete psm;  // withdraws the registered functions before the next read
    state.ResumeTiming();
  }
  state.SetBytesProcessed(SQUAD(state.iterations()) * SQUAD(aub.size()));
}
BENCHMARK(BM_ReadModule1000Functions)->Unit(benchmark::kMicrosecond);

void BM_ReadModuleBytesReference(benchmark::State& state) {
  const std::vector<UBYTE>& aub = ModuleBytes(1000);
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(aub.data(), SLONG(aub.size()));
  // Sized once up front, so the reference loop only rewinds and copies, without allocating its
  // target.
  std::vector<UBYTE> aubOut(aub.size());
  for (auto _ : state) {
    strm.SeekBeg_t(0);
    strm.Read_t(aubOut.data(), SLONG(aubOut.size()));
    benchmark::DoNotOptimize(aubOut.data());
  }
  state.SetBytesProcessed(SQUAD(state.iterations()) * SQUAD(aub.size()));
}
BENCHMARK(BM_ReadModuleBytesReference)->Unit(benchmark::kMicrosecond);

}  // namespace
