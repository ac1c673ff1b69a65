// Loading a mesh of 200,000 triangles: the engine's binary ".bmf" read (with its checks and the
// buffers' upload onto the do-nothing back-end) beside assimp importing the same triangles from
// a GLB, and a plain copy of the file's bytes as the floor. MeshLoad reports vs_assimp, its time
// over assimp's (the goal is 0.5 at most).
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "models/Mesh.h"
#include "models/ModelsDeclarationUnits.h"

using namespace DrovaneEngine;

namespace {

// A grid of 316 × 317 quads: 200,344 triangles over 100,806 vertices.
constexpr INDEX GRID_W = 316, GRID_H = 317;

// Both arrays are flat: three floats make a vertex and three indices a triangle. Their elements
// are four bytes wide, which is why the byte sizes further down are size() * 4.
struct CGrid {
  std::vector<FLOAT> g_afPositions;
  std::vector<ULONG> g_aulIndices;
};

// Built on the first call and handed out by reference after that, so both file builders describe
// the same triangles. Filled positions are the sign that the grid is done.
const CGrid& Grid() {
  static CGrid g;
  if (!g.g_afPositions.empty()) return g;
  for (INDEX y = 0; y <= GRID_H; y++) {
    for (INDEX x = 0; x <= GRID_W; x++) {
      // The height repeats in five steps from 0 to 0.4: x = 1, y = 0 gives 7 % 5 = 2, so 0.2.
      // GlbFile() writes that 0.4 as the upper bound of its positions, so the two must change
      // together.
      g.g_afPositions.insert(g.g_afPositions.end(), {FLOAT(x), FLOAT((x * 7 + y * 3) % 5) * 0.1f, FLOAT(y)});
    }
  }
  for (INDEX y = 0; y < GRID_H; y++) {
    for (INDEX x = 0; x < GRID_W; x++) {
      // A row holds GRID_W + 1 = 317 vertices, one more than its quads. The quad at x = 0, y = 1
      // has ul = 317 and ulBelow = 634, giving the triangles 317, 634, 318 and 318, 634, 635.
      const ULONG ul = ULONG(y * (GRID_W + 1) + x), ulBelow = ul + ULONG(GRID_W + 1);
      g.g_aulIndices.insert(g.g_aulIndices.end(), {ul, ulBelow, ul + 1, ul + 1, ulBelow, ulBelow + 1});
    }
  }
  return g;
}

// Must run before a mesh is created or read. MeshFile() calls it, and ReadMesh() relies on that
// having happened. The flag makes later calls return at once.
void Declare() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  // The core module may already be declared in this process, so it is looked up by one of its
  // types first and not declared twice.
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareGfxEnums();
  mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareTextureUploadTask();
  mdDeclareVertexBufferUploadTask();
  mdDeclareVertexBuffer();
  mdDeclareShader();
  mdDeclareShaderReload();
  mdDeclareDefaultShaderService();
  mdDeclareMaterials();
  mdDeclareCollisionMesh();
  mdDeclareMesh();
  mdDeclareRenderMesh();
  mdDeclareSkeleton();
  mdModuleDeclareEnd();
  gfxLoadAPIModule(GFX_API_NULL);
}

// The grid as a binary mesh file: positions and 32-bit indices in one surface.
const std::string& MeshFile() {
  static std::string str;
  if (!str.empty()) return str;
  Declare();
  const CGrid& g = Grid();
  Ptr<CMesh> pmsh(mshCreateMesh());
  CRenderMesh* prm = mshCreateRenderMesh(*pmsh);
  mdlCreateMeshLODs(prm, 1);
  CRenderMeshSection* prmsec = mdlCreateSection(mdlGetRenderMeshLOD(prm, 0));
  mdlCreateSurfaces(prmsec, 1);
  CRenderMeshSurface* prms = mdlGetSurface(prmsec, 0);
  // Sizes are in bytes: 100,806 vertices of 12 bytes make 1,209,672, and 601,032 indices of 4
  // bytes make 2,404,128. The returned numbers find the buffers again below.
  const INDEX iVB = mdlCreateVertexBuffer(prm, SLONG(g.g_afPositions.size() * 4));
  const INDEX iIB = mdlCreateIndexBuffer(prm, SLONG(g.g_aulIndices.size() * 4), GFX_INDEX32);
  std::memcpy(mdlGetVertexBuffer(prm, iVB)->GetContent(), g.g_afPositions.data(), g.g_afPositions.size() * 4);
  std::memcpy(mdlGetIndexBuffer(prm, iIB)->GetContent(), g.g_aulIndices.data(), g.g_aulIndices.size() * 4);
  prms->rms_ctVertices = INDEX(g.g_afPositions.size() / 3);
  prms->rms_ctTriangles = INDEX(g.g_aulIndices.size() / 3);
  // The element paths tie the surface to its buffers by the numbers returned above. These are
  // narrowed to a byte, so a buffer number past 255 would not fit.
  mdlSetSurfaceElementPath(prms, RMPT_POSITIONS, mdlCreateElementPath(RMET_FLOAT3, UBYTE(iVB), 0), -1, _st_idInvalid);
  mdlSetSurfaceElementPath(prms, RMPT_INDICES, mdlCreateElementPath(RMET_ULONG, UBYTE(iIB), 0), -1, _st_idInvalid);
  CStaticStackArray<CResourceEntry> ae;
  // The mesh goes in first, as entry 0. The buffers follow, each with its own position as its ID:
  // 1 for the indices, 2 for the vertices.
  ae.Push().re_mpObject = CMetaPointer(pmsh->mdGetDataType(), pmsh.Get());
  for (CVertexBuffer* pvb : {mdlGetIndexBuffer(prm, iIB), mdlGetVertexBuffer(prm, iVB)}) {
    CResourceEntry& re = ae.Push();
    re.re_iID = ae.Count() - 1;
    re.re_mpObject = CMetaPointer(pvb->mdGetDataType(), pvb);
  }
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, FALSE);
  // The bytes are copied out because the stream and its memory end with this function, while the
  // string stays for the whole run.
  str.assign(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
  return str;
}

// The same triangles as a binary glTF: a JSON chunk and a BIN chunk of positions and indices.
const std::string& GlbFile() {
  static std::string str;
  if (!str.empty()) return str;
  const CGrid& g = Grid();
  const size_t ctPosBytes = g.g_afPositions.size() * 4, ctIdxBytes = g.g_aulIndices.size() * 4;
  const size_t ctVertices = g.g_afPositions.size() / 3;
  // View 0 covers the positions and view 1 the indices, which start where the positions end.
  // Component type 5126 is glTF's float and 5125 its 32-bit unsigned integer, matching the arrays'
  // element types.
  std::string strJson = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)") +
                        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)" +
                        R"("buffers":[{"byteLength":)" + std::to_string(ctPosBytes + ctIdxBytes) + "}]," +
                        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(ctPosBytes) +
                        R"(},{"buffer":0,"byteOffset":)" + std::to_string(ctPosBytes) + R"(,"byteLength":)" +
                        std::to_string(ctIdxBytes) + "}]," +
                        R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" + std::to_string(ctVertices) +
                        R"(,"type":"VEC3","min":[0,0,0],"max":[)" + std::to_string(GRID_W) + ",0.4," +
                        std::to_string(GRID_H) + R"(]},{"bufferView":1,"componentType":5125,"count":)" +
                        std::to_string(g.g_aulIndices.size()) + R"(,"type":"SCALAR"}]})";
  while (strJson.size() % 4 != 0) strJson += ' ';
  // Appends the four bytes as they lie in memory. GLB is little-endian, so this holds on a
  // little-endian machine.
  auto Word = [](std::string& s, ULONG ul) { s.append(reinterpret_cast<const char*>(&ul), 4); };
  const size_t ctBin = ctPosBytes + ctIdxBytes;
  Word(str, 0x46546C67u);  // "glTF"
  Word(str, 2);
  // The total length counts the 12-byte header, 8 bytes of length and type before each chunk, and
  // both chunks. The JSON was padded with spaces to a multiple of four beforehand, so its length
  // includes them.
  Word(str, ULONG(12 + 8 + strJson.size() + 8 + ctBin));
  Word(str, ULONG(strJson.size()));
  Word(str, 0x4E4F534Au);  // "JSON"
  str += strJson;
  // The BIN chunk needs no padding, being made of four-byte elements: 1,209,672 + 2,404,128 =
  // 3,613,800 bytes.
  Word(str, ULONG(ctBin));
  Word(str, 0x004E4942u);  // "BIN"
  str.append(reinterpret_cast<const char*>(g.g_afPositions.data()), ctPosBytes);
  str.append(reinterpret_cast<const char*>(g.g_aulIndices.data()), ctIdxBytes);
  return str;
}

void ReadMesh(const std::string& strFile) {
  CStream strm;
  strm.OpenMemory();
  // The file's bytes are first copied into a memory stream, so this copy is part of the measured
  // time. MeshPlainRead measures the same copy alone.
  strm.Write_t(strFile.data(), SLONG(strFile.size()));
  // Writing leaves the position at the end, so the stream is wound back before reading.
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  // The mesh and its buffers are resources: each is held first, so that none goes while
  // another still refers to it, then all go with their last reference.
  std::vector<Ptr<CResource>> apres;
  for (INDEX i = 0; i < ae.Count(); i++) {
    // static_cast checks nothing at run time, so each entry must really be a CResource, as the
    // mesh and the two buffers are.
    apres.emplace_back(static_cast<CResource*>(static_cast<CObject*>(ae[i].re_mpObject.mp_pObject)));
  }
}

// assimp's import of the GLB: triangles as they are, nothing made or joined.
void ImportGlb(const std::string& strGlb) {
  // The importer owns the scene and frees it on return, so an import's time includes the freeing,
  // as ReadMesh() includes letting go of its resources.
  Assimp::Importer imp;
  const aiScene* pas = imp.ReadFileFromMemory(strGlb.data(), strGlb.size(), 0, "glb");
  // A failed or incomplete import ends the program instead of being timed. The face count must be
  // 316 * 317 * 2 = 200,344.
  if (pas == nullptr || pas->mNumMeshes != 1 || pas->mMeshes[0]->mNumFaces != unsigned(GRID_W * GRID_H * 2)) {
    std::abort();
  }
}

// Seconds per assimp import, measured once.
double AssimpSeconds() {
  static double d = 0.0;
  if (d > 0.0) return d;
  const std::string& strGlb = GlbFile();
  // One import outside the clock, so that building the GLB and first-time costs stay out of the
  // average of the five that follow.
  ImportGlb(strGlb);
  const auto t0 = std::chrono::steady_clock::now();
  constexpr int CT = 5;
  for (int i = 0; i < CT; i++) ImportGlb(strGlb);
  d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / CT;
  return d;
}

void MeshLoad(benchmark::State& state) {
  // Fetched before the clock starts: the first call declares the types and builds the file, which
  // ReadMesh() needs.
  const std::string& strFile = MeshFile();
  const double dAssimp = AssimpSeconds();
  ReadMesh(strFile);
  // A clock of its own beside the library's, as the ratio needs seconds per read inside this
  // function. ct counts the reads it is divided by.
  const auto t0 = std::chrono::steady_clock::now();
  int64_t ct = 0;
  for (auto _ : state) {
    ReadMesh(strFile);
    ct++;
  }
  const double dOurs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(ct);
  // Below 1 means faster than assimp: 2 ms against 5 ms would give 0.4.
  state.counters["vs_assimp"] = dOurs / dAssimp;
  state.SetBytesProcessed(ct * int64_t(strFile.size()));
}
BENCHMARK(MeshLoad)->Unit(benchmark::kMillisecond);

void MeshLoadAssimp(benchmark::State& state) {
  const std::string& strGlb = GlbFile();
  for (auto _ : state) ImportGlb(strGlb);
  // Counts the GLB's bytes, where MeshLoad counts those of the engine's file, so the two byte
  // rates rest on different sizes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strGlb.size()));
}
BENCHMARK(MeshLoadAssimp)->Unit(benchmark::kMillisecond);

// The floor: the file's bytes copied into a memory stream.
void MeshPlainRead(benchmark::State& state) {
  const std::string& strFile = MeshFile();
  for (auto _ : state) {
    // A new stream for each turn, as in ReadMesh(), so that its setup and growth are counted here
    // too.
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(strFile.data(), SLONG(strFile.size()));
    benchmark::DoNotOptimize(strm.GetData());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strFile.size()));
}
BENCHMARK(MeshPlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
