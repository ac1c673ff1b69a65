// Benchmarks of the generic serialisation: writing and reading object graphs in both forms
// through file streams, against fwrite/fread of the same byte count ("ratio" counters). Two
// graphs: ~10 MB of nodes with arrays, and a world-like graph of 10,000 small entities (names,
// handles, placements, parent pointers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Handles.h"
#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "core/src/Memory_local.h"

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

// A placement: position and rotation, copied by its bytes.
struct CSerBenchPlacement {
  MD_DECLARE_CLASS(CSerBenchPlacement)
  FLOAT pl_fX = 0, pl_fY = 0, pl_fZ = 0;
  FLOAT pl_fQX = 0, pl_fQY = 0, pl_fQZ = 0, pl_fQW = 1;
};

// A small entity of a world: a name, a class name, a placement, a parent and a target.
class CSerBenchEntity : public CObject {
  MD_DECLARE_CLASS(CSerBenchEntity)
 public:
  CString en_strName;
  CString en_strClass;
  CSerBenchPlacement en_plPlacement;
  CSerBenchEntity* en_penParent = nullptr;
  Handle<CSerBenchEntity> en_hTarget;
  ULONG en_ulFlags = 0;
  FLOAT en_fHealth = 0;
};

class CSerBenchWorld : public CObject {
  MD_DECLARE_CLASS(CSerBenchWorld)
 public:
  ~CSerBenchWorld() override {
    for (INDEX i = 0; i < wo_cenEntities.Count(); i++) {
      CSerBenchEntity* pen = wo_cenEntities.Pointer(i);
      mdDelete(CMetaPointer(pen->mdGetDataType(), pen));
    }
  }
  CString wo_strName;
  CDynamicContainer<CSerBenchEntity> wo_cenEntities;  // owned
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
  MD_BEGIN_CLASS(CSerBenchPlacement, "CSerBenchPlacement", 1, "", DTF_RAW);
  MD_MEMBER(pl_fX, "FLOAT", "X", "1", 0);
  MD_MEMBER(pl_fY, "FLOAT", "Y", "2", 0);
  MD_MEMBER(pl_fZ, "FLOAT", "Z", "3", 0);
  MD_MEMBER(pl_fQX, "FLOAT", "QX", "4", 0);
  MD_MEMBER(pl_fQY, "FLOAT", "QY", "5", 0);
  MD_MEMBER(pl_fQZ, "FLOAT", "QZ", "6", 0);
  MD_MEMBER(pl_fQW, "FLOAT", "QW", "7", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerBenchEntity, "CSerBenchEntity", 2, "CObject", 0);
  MD_MEMBER(en_strName, "CString", "Name", "1", 0);
  MD_MEMBER(en_strClass, "CString", "Class", "2", 0);
  MD_MEMBER(en_plPlacement, "CSerBenchPlacement", "Placement", "3", 0);
  MD_MEMBER(en_penParent, "CSerBenchEntity*", "Parent", "4", 0);
  MD_MEMBER(en_hTarget, "Handle<CSerBenchEntity>", "Target", "5", 0);
  MD_MEMBER(en_ulFlags, "ULONG", "Flags", "6", 0);
  MD_MEMBER(en_fHealth, "FLOAT", "Health", "7", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CSerBenchWorld, "CSerBenchWorld", 1, "CObject", 0);
  MD_MEMBER(wo_strName, "CString", "Name", "1", 0);
  MD_MEMBER(wo_cenEntities, "CDynamicContainer<CSerBenchEntity>", "Entities", "2", SMF_OWNED);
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

// A world of ctEntities entities in a tree (each one's parent is an earlier entity), each
// aiming at another entity by handle: about 200 bytes of binary each.
CSerBenchWorld* BuildWorld(INDEX ctEntities) {
  DeclareBenchTypes();
  static const char* const astrClasses[] = {"Light", "Door", "Player", "Marker", "Static model"};
  CSerBenchWorld* pwo = static_cast<CSerBenchWorld*>(mdNew_t(CSerBenchWorld::md_pdtDataType).mp_pObject);
  pwo->wo_strName = "Bench world";
  std::vector<CSerBenchEntity*> apen;
  for (INDEX i = 0; i < ctEntities; i++) {
    CSerBenchEntity* pen = static_cast<CSerBenchEntity*>(mdNew_t(CSerBenchEntity::md_pdtDataType).mp_pObject);
    pen->en_strName = CString("Entity") + strFromIndex(i);
    pen->en_strClass = astrClasses[i % 5];
    pen->en_plPlacement.pl_fX = FLOAT(i) * 0.5f;
    pen->en_plPlacement.pl_fY = FLOAT(i % 17) - 3.25f;
    pen->en_plPlacement.pl_fZ = FLOAT(i) / 3.0f;
    pen->en_plPlacement.pl_fQY = 0.6f;
    pen->en_plPlacement.pl_fQW = 0.8f;
    pen->en_penParent = i > 0 ? apen[size_t((i - 1) / 4)] : nullptr;
    pen->en_ulFlags = ULONG(i) * 2654435761u;
    pen->en_fHealth = 100.0f - FLOAT(i % 100);
    apen.push_back(pen);
    pwo->wo_cenEntities.Add(pen);
  }
  for (INDEX i = 0; i < ctEntities; i++) {
    apen[size_t(i)]->en_hTarget = Handle<CSerBenchEntity>(apen[size_t((i * 7919) % ctEntities)]);
  }
  return pwo;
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
constexpr INDEX BENCH_ENTITIES = 10000;

// Graph 0: the nodes with arrays; graph 1: the world-like graph.
CMetaPointer BuildBenchGraph(INDEX iGraph) {
  CObject* pobj = iGraph == 0 ? static_cast<CObject*>(BuildGraph(BENCH_NODES))
                              : static_cast<CObject*>(BuildWorld(BENCH_ENTITIES));
  return CMetaPointer(pobj->mdGetDataType(), pobj);
}

void WriteGraph(const CBenchFiles& bf, CMetaPointer mpRoot, BOOL bText) {
  CStaticStackArray<CResourceEntry> aEntries;
  CResourceEntry& re = aEntries.Push();
  re.re_mpObject = mpRoot;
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

size_t ReadInto(const std::string& strHard, void* p, size_t ct) {
  FILE* pf = fopen(strHard.c_str(), "rb");
  const size_t ctRead = fread(p, 1, ct, pf);
  fclose(pf);
  return ctRead;
}

size_t PlainRead(const CBenchFiles& bf, std::vector<char>& ach) {
  return ReadInto(bf.Hard("/plain.bin"), ach.data(), ach.size());
}

SLONG FileSize(const std::string& strHard) {
  FILE* pf = fopen(strHard.c_str(), "rb");
  fseek(pf, 0, SEEK_END);
  const SLONG sl = SLONG(ftell(pf));
  fclose(pf);
  return sl;
}

// Arguments: the graph (0 nodes, 1 world), the form (0 binary, 1 text).
void BM_SerialiseWriteVsFwrite(benchmark::State& state) {
  const BOOL bText = BOOL(state.range(1));
  CBenchFiles bf;
  const CMetaPointer mpRoot = BuildBenchGraph(INDEX(state.range(0)));
  WriteGraph(bf, mpRoot, bText);
  std::vector<char> ach(size_t(FileSize(bf.Hard(bText ? "/graph.txt" : "/graph.bin"))), 'x');
  double dSerialise = 0, dPlain = 0;
  for (auto _ : state) {
    auto tp0 = std::chrono::steady_clock::now();
    WriteGraph(bf, mpRoot, bText);
    dSerialise += Seconds(tp0);
    tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainWrite(bf, ach));
    dPlain += Seconds(tp0);
  }
  state.SetBytesProcessed(state.iterations() * SQUAD(ach.size()));
  state.counters["bytes"] = double(ach.size());
  state.counters["ratio"] = dPlain > 0 ? dSerialise / dPlain : 0;
  // The two times apart (ms per iteration): on a loaded machine either one may swing alone.
  state.counters["ser_ms"] = dSerialise * 1000 / double(state.iterations());
  state.counters["plain_ms"] = dPlain * 1000 / double(state.iterations());
  mdDelete(mpRoot);
}
BENCHMARK(BM_SerialiseWriteVsFwrite)
    ->ArgNames({"graph", "text"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SerialiseReadVsFread(benchmark::State& state) {
  const BOOL bText = BOOL(state.range(1));
  CBenchFiles bf;
  const CMetaPointer mpRoot = BuildBenchGraph(INDEX(state.range(0)));
  WriteGraph(bf, mpRoot, bText);
  mdDelete(mpRoot);
  std::vector<char> ach(size_t(FileSize(bf.Hard(bText ? "/graph.txt" : "/graph.bin"))), 'x');
  PlainWrite(bf, ach);
  // Reading as the engine reads, which sets raw loading to 2 at start-up.
  const BOOL bOldRawLoading = md_bAllowRawLoading;
  md_bAllowRawLoading = 2;
  auto ReadAndDelete = [&] {
    const auto tp0 = std::chrono::steady_clock::now();
    CStaticStackArray<CResourceEntry> aEntries;
    {
      CStream strm;
      strm.OpenFile_t(bf.Soft(bText ? "/graph.txt" : "/graph.bin").c_str(), "r");
      mdReadResourceEntries_t(strm, aEntries);
    }
    const double d = Seconds(tp0);
    for (INDEX i = 0; i < aEntries.Count(); i++) mdDelete(aEntries[i].re_mpObject);
    return d;
  };
  // The first read of a process also faults in the memory its objects and bookkeeping take, as
  // the plain read's buffer was before its first read: both are timed warm.
  const double dFirst = ReadAndDelete();
  double dSerialise = 0, dPlain = 0;
  for (auto _ : state) {
    dSerialise += ReadAndDelete();
    auto tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(bf, ach));
    dPlain += Seconds(tp0);
  }
  md_bAllowRawLoading = bOldRawLoading;
  state.SetBytesProcessed(state.iterations() * SQUAD(ach.size()));
  state.counters["bytes"] = double(ach.size());
  state.counters["ratio"] = dPlain > 0 ? dSerialise / dPlain : 0;
  // The two times apart (ms per iteration): on a loaded machine either one may swing alone.
  state.counters["ser_ms"] = dSerialise * 1000 / double(state.iterations());
  state.counters["plain_ms"] = dPlain * 1000 / double(state.iterations());
  state.counters["first_ms"] = dFirst * 1000;
}
BENCHMARK(BM_SerialiseReadVsFread)
    ->ArgNames({"graph", "text"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Where the name of each object lies in the binary file, in object order: the names are
// strPrefix and the object's number, each stored as its length and its bytes. Found before the
// floor is timed: finding them is parsing, which the floor leaves out.
std::vector<size_t> FindNames(const std::vector<char>& ach, const char* strPrefix, INDEX ctNames) {
  std::vector<size_t> aiAt;
  size_t iFrom = 0;
  for (INDEX i = 0; i < ctNames; i++) {
    const std::string strName = strPrefix + std::to_string(i);
    SLONG slLength = SLONG(strName.size());
    std::string strRecord(reinterpret_cast<const char*>(&slLength), 4);
    strRecord += strName;
    const std::string_view sv(ach.data(), ach.size());
    const size_t iAt = sv.find(strRecord, iFrom);
    if (iAt == std::string_view::npos) abort();
    aiAt.push_back(iAt + 4);
    iFrom = iAt + strRecord.size();
  }
  return aiAt;
}

// The floor under a read of a graph: what any read must do besides parsing the file. The file
// is read into a buffer as the stream reads it; then every object is made through its class's
// glue as the reader makes it (the per-type counts batched, as a read batches them), with its
// numbers and arrays from the buffer's bytes, its texts from where they lie in the buffer (for
// an entity, its class is the text stored right after its name), its pointers, and its handles
// bound in one call. Nothing is checked and nothing recorded: the ratio is the least a read's
// can be.
CMetaPointer MakeGraphFromBytes(INDEX iGraph, const UBYTE* pub, size_t ctBytes,
                                const std::vector<size_t>& aiNames) {
  CTypedCountsBatch tcb;
  if (iGraph == 0) {
    CDataType* pdt = CSerBenchNode::md_pdtDataType;
    CSerBenchNode* pnRoot = static_cast<CSerBenchNode*>(mdNewObject<CSerBenchNode>(pdt, -1).mp_pObject);
    pnRoot->bn_cnOwned.SetAllocationStep(BENCH_NODES);
    const size_t ctStride = ctBytes / size_t(BENCH_NODES);
    CSerBenchNode* pnPrevious = nullptr;
    for (INDEX i = 0; i < BENCH_NODES; i++) {
      const UBYTE* p = pub + size_t(i) * ctStride;
      CSerBenchNode* pn = static_cast<CSerBenchNode*>(mdNewObject<CSerBenchNode>(pdt, -1).mp_pObject);
      memcpy(&pn->bn_slIndex, p, 4);
      memcpy(&pn->bn_fWeight, p + 8, 4);
      memcpy(&pn->bn_dTime, p + 16, 8);
      memcpy(&pn->bn_ptPos, p + 32, 12);
      const UBYTE* pubName = pub + aiNames[size_t(i)];
      SLONG slName;
      memcpy(&slName, pubName - 4, 4);
      pn->bn_strName = CString(reinterpret_cast<const char*>(pubName), slName);
      pn->bn_pnPrevious = pnPrevious;
      pn->bn_aslValues.New(16);
      memcpy(&pn->bn_aslValues[0], p + 64, 16 * sizeof(SLONG));
      pn->bn_aubData.New(128);
      memcpy(&pn->bn_aubData[0], p + 128, 128);
      pnRoot->bn_cnOwned.Add(pn);
      pnPrevious = pn;
    }
    return CMetaPointer(pdt, pnRoot);
  }
  CDataType* pdt = CSerBenchEntity::md_pdtDataType;
  CSerBenchWorld* pwo = static_cast<CSerBenchWorld*>(
      mdNewObject<CSerBenchWorld>(CSerBenchWorld::md_pdtDataType, -1).mp_pObject);
  pwo->wo_cenEntities.SetAllocationStep(BENCH_ENTITIES);
  const size_t ctStride = ctBytes / size_t(BENCH_ENTITIES);
  std::vector<void*> apTargets(static_cast<size_t>(BENCH_ENTITIES));
  for (INDEX i = 0; i < BENCH_ENTITIES; i++) {
    const UBYTE* p = pub + size_t(i) * ctStride;
    CSerBenchEntity* pen = static_cast<CSerBenchEntity*>(mdNewObject<CSerBenchEntity>(pdt, -1).mp_pObject);
    const UBYTE* pubName = pub + aiNames[size_t(i)];
    SLONG slName, slClass;
    memcpy(&slName, pubName - 4, 4);
    pen->en_strName = CString(reinterpret_cast<const char*>(pubName), slName);
    // The class's member key and size, then its length and its bytes.
    const UBYTE* pubClass = pubName + slName + 10;
    memcpy(&slClass, pubClass - 4, 4);
    pen->en_strClass = CString(reinterpret_cast<const char*>(pubClass), slClass);
    memcpy(&pen->en_plPlacement, p + 60, sizeof(CSerBenchPlacement));
    pen->en_penParent = i > 0 ? pwo->wo_cenEntities.Pointer((i - 1) / 4) : nullptr;
    memcpy(&pen->en_ulFlags, p + 100, 4);
    memcpy(&pen->en_fHealth, p + 110, 4);
    pwo->wo_cenEntities.Add(pen);
  }
  for (INDEX i = 0; i < BENCH_ENTITIES; i++)
    apTargets[size_t(i)] = pwo->wo_cenEntities.Pointer((i * 7919) % BENCH_ENTITIES);
  std::vector<HANDLE> ah(static_cast<size_t>(BENCH_ENTITIES));
  hvPointersToHandles(apTargets.data(), nullptr, ah.data(), BENCH_ENTITIES);
  for (INDEX i = 0; i < BENCH_ENTITIES; i++)
    pwo->wo_cenEntities.Pointer(i)->en_hTarget = Handle<CSerBenchEntity>(ah[size_t(i)]);
  return CMetaPointer(CSerBenchWorld::md_pdtDataType, pwo);
}

// Argument: the graph (0 nodes, 1 world); the binary file's bytes are read.
void BM_SerialiseReadFloorVsFread(benchmark::State& state) {
  const INDEX iGraph = INDEX(state.range(0));
  CBenchFiles bf;
  const CMetaPointer mpRoot = BuildBenchGraph(iGraph);
  WriteGraph(bf, mpRoot, FALSE);
  mdDelete(mpRoot);
  std::vector<char> ach(size_t(FileSize(bf.Hard("/graph.bin"))), 'x');
  if (ReadInto(bf.Hard("/graph.bin"), ach.data(), ach.size()) != ach.size()) abort();
  const std::vector<size_t> aiNames =
      iGraph == 0 ? FindNames(ach, "node", BENCH_NODES) : FindNames(ach, "Entity", BENCH_ENTITIES);
  PlainWrite(bf, ach);
  auto MakeAndDelete = [&] {
    const auto tp0 = std::chrono::steady_clock::now();
    std::unique_ptr<UBYTE[]> pub(new UBYTE[ach.size()]);
    const size_t ct = ReadInto(bf.Hard("/graph.bin"), pub.get(), ach.size());
    const CMetaPointer mp = MakeGraphFromBytes(iGraph, pub.get(), ct, aiNames);
    const double d = Seconds(tp0);
    mdDelete(mp);
    return d;
  };
  MakeAndDelete();
  double dFloor = 0, dPlain = 0;
  for (auto _ : state) {
    dFloor += MakeAndDelete();
    auto tp0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainRead(bf, ach));
    dPlain += Seconds(tp0);
  }
  state.counters["ratio"] = dPlain > 0 ? dFloor / dPlain : 0;
  state.counters["floor_ms"] = dFloor * 1000 / double(state.iterations());
  state.counters["plain_ms"] = dPlain * 1000 / double(state.iterations());
}
BENCHMARK(BM_SerialiseReadFloorVsFread)
    ->ArgName("graph")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
