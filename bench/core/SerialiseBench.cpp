// Benchmarks of the generic serialisation: writing and reading a ~10 MB object graph in both
// forms through file streams, against fwrite/fread of the same byte count ("ratio" counters).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"

using namespace DrovaneEngine;

namespace {

struct CSerBenchPoint {
  MD_DECLARE_CLASS(CSerBenchPoint)
  FLOAT pt_fX = 0, pt_fY = 0, pt_fZ = 0;
};

class CSerBenchNode : public CObject {
  MD_DECLARE_CLASS(CSerBenchNode)
 public:
  ~CSerBenchNode() override {
    for (INDEX i = 0; i < bn_cnOwned.Count(); i++) {
      CSerBenchNode* pn = bn_cnOwned.Pointer(i);
      mdDelete(CMetaPointer(pn->mdGetDataType(), pn));
    }
  }
  SLONG bn_slIndex = 0;
  CString bn_strName;
  FLOAT bn_fWeight = 0;
  DOUBLE bn_dTime = 0;
  CSerBenchPoint bn_ptPos;
  CSerBenchNode* bn_pnPrevious = nullptr;
  CStaticArray<SLONG> bn_aslValues;
  CStaticArray<UBYTE> bn_aubData;
  CDynamicContainer<CSerBenchNode> bn_cnOwned;  // owned
};

void DeclareBenchTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("SerialiseBench");
  MD_BEGIN_CLASS(CSerBenchPoint, "CSerBenchPoint", 1, "", DTF_RAW);
  MD_MEMBER(pt_fX, "FLOAT", "X", "1", 0);
  MD_MEMBER(pt_fY, "FLOAT", "Y", "2", 0);
  MD_MEMBER(pt_fZ, "FLOAT", "Z", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerBenchNode, "CSerBenchNode", 1, "CObject", 0);
  MD_MEMBER(bn_slIndex, "SLONG", "Index", "1", 0);
  MD_MEMBER(bn_strName, "CString", "Name", "2", 0);
  MD_MEMBER(bn_fWeight, "FLOAT", "Weight", "3", 0);
  MD_MEMBER(bn_dTime, "DOUBLE", "Time", "4", 0);
  MD_MEMBER(bn_ptPos, "CSerBenchPoint", "Position", "5", 0);
  MD_MEMBER(bn_pnPrevious, "CSerBenchNode*", "Previous", "6", 0);
  MD_MEMBER(bn_aslValues, "CStaticArray<SLONG>", "Values", "7", 0);
  MD_MEMBER(bn_aubData, "CStaticArray<UBYTE>", "Data", "8", 0);
  MD_MEMBER(bn_cnOwned, "CDynamicContainer<CSerBenchNode>", "Owned", "9", SMF_OWNED);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

// A root that owns ctNodes nodes, each with numbers, a name, floats, an embedded point, a
// reference to the previous node, 16 integers and 128 bytes: about 400 bytes of binary each.
CSerBenchNode* BuildGraph(INDEX ctNodes) {
  DeclareBenchTypes();
  CSerBenchNode* pnRoot = static_cast<CSerBenchNode*>(mdNew_t(CSerBenchNode::md_pdtDataType).mp_pObject);
  CSerBenchNode* pnPrevious = nullptr;
  for (INDEX i = 0; i < ctNodes; i++) {
    CSerBenchNode* pn = static_cast<CSerBenchNode*>(mdNew_t(CSerBenchNode::md_pdtDataType).mp_pObject);
    pn->bn_slIndex = i;
    pn->bn_strName = CString("node") + strFromIndex(i);
    pn->bn_fWeight = FLOAT(i) * 0.37f;
    pn->bn_dTime = DOUBLE(i) / 7.0;
    pn->bn_ptPos.pt_fX = FLOAT(i);
    pn->bn_pnPrevious = pnPrevious;
    pn->bn_aslValues.New(16);
    for (INDEX j = 0; j < 16; j++) pn->bn_aslValues[j] = i * 31 + j;
    pn->bn_aubData.New(128);
    for (INDEX j = 0; j < 128; j++) pn->bn_aubData[j] = UBYTE(i + j);
    pnRoot->bn_cnOwned.Add(pn);
    pnPrevious = pn;
  }
  return pnRoot;
}

struct CBenchFiles {
  std::string bf_strDir;
  CBenchFiles() {
    char achTemplate[] = "/tmp/drvserbenchXXXXXX";
    if (mkdtemp(achTemplate) == nullptr) abort();
    bf_strDir = achTemplate;
  }
  ~CBenchFiles() {
    for (const char* str : {"/graph.bin", "/graph.txt", "/plain.bin"}) unlink((bf_strDir + str).c_str());
    rmdir(bf_strDir.c_str());
  }
  std::string Soft(const char* str) const { return "$" + bf_strDir + str; }
  std::string Hard(const char* str) const { return bf_strDir + str; }
};

double Seconds(std::chrono::steady_clock::time_point tp0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tp0).count();
}

constexpr INDEX BENCH_NODES = 25000;

void WriteGraph(const CBenchFiles& bf, CSerBenchNode* pnRoot, BOOL bText) {
  CStaticStackArray<CResourceEntry> aEntries;
  CResourceEntry& re = aEntries.Push();
  re.re_mpObject = CMetaPointer(pnRoot->mdGetDataType(), pnRoot);
  CStream strm;
  strm.OpenFile_t(bf.Soft(bText ? "/graph.txt" : "/graph.bin").c_str(), "w");
  mdWriteResourceEntries_t(strm, aEntries, bText);
  strm.Close_t();
}

size_t PlainWrite(const CBenchFiles& bf, const std::vector<char>& ach) {
  FILE* pf = fopen(bf.Hard("/plain.bin").c_str(), "wb");
  const size_t ct = fwrite(ach.data(), 1, ach.size(), pf);
  fclose(pf);
  return ct;
}

size_t PlainRead(const CBenchFiles& bf, std::vector<char>& ach) {
  FILE* pf = fopen(bf.Hard("/plain.bin").c_str(), "rb");
  const size_t ct = fread(ach.data(), 1, ach.size(), pf);
  fclose(pf);
  return ct;
}

SLONG FileSize(const std::string& strHard) {
  FILE* pf = fopen(strHard.c_str(), "rb");
  fseek(pf, 0, SEEK_END);
  const SLONG sl = SLONG(ftell(pf));
  fclose(pf);
  return sl;
}

void BM_SerialiseWriteVsFwrite(benchmark::State& state) {
  const BOOL bText = BOOL(state.range(0));
  CBenchFiles bf;
  CSerBenchNode* pnRoot = BuildGraph(BENCH_NODES);
  WriteGraph(bf, pnRoot, bText);
  std::vector<char> ach(size_t(FileSize(bf.Hard(bText ? "/graph.txt" : "/graph.bin"))), 'x');
  double dSerialise = 0, dPlain = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    WriteGraph(bf, pnRoot, bText);
    dSerialise += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainWrite(bf, ach));
    dPlain += Seconds(tp0);
  }
  state.SetBytesProcessed(state.iterations() * SQUAD(ach.size()));
  state.counters["bytes"] = double(ach.size());
  state.counters["ratio"] = dPlain > 0 ? dSerialise / dPlain : 0;
  mdDelete(CMetaPointer(pnRoot->mdGetDataType(), pnRoot));
}
BENCHMARK(BM_SerialiseWriteVsFwrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SerialiseReadVsFread(benchmark::State& state) {
  const BOOL bText = BOOL(state.range(0));
  CBenchFiles bf;
  CSerBenchNode* pnRoot = BuildGraph(BENCH_NODES);
  WriteGraph(bf, pnRoot, bText);
  mdDelete(CMetaPointer(pnRoot->mdGetDataType(), pnRoot));
  std::vector<char> ach(size_t(FileSize(bf.Hard(bText ? "/graph.txt" : "/graph.bin"))), 'x');
  PlainWrite(bf, ach);
  double dSerialise = 0, dPlain = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    CStaticStackArray<CResourceEntry> aEntries;
    {
      CStream strm;
      strm.OpenFile_t(bf.Soft(bText ? "/graph.txt" : "/graph.bin").c_str(), "r");
      mdReadResourceEntries_t(strm, aEntries);
    }
    dSerialise += Seconds(tp0);
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(bf, ach));
    dPlain += Seconds(tp0);
  }
  state.SetBytesProcessed(state.iterations() * SQUAD(ach.size()));
  state.counters["bytes"] = double(ach.size());
  state.counters["ratio"] = dPlain > 0 ? dSerialise / dPlain : 0;
}
BENCHMARK(BM_SerialiseReadVsFread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
