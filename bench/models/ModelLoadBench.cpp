// Loading a whole imported model: a 60-bone chain skinning a ribbon, with 20 animations of one
// second. drovane-model imports the binary glTF source once into binary files (".mdl" naming
// ".bmf", ".skl" and ".ans"); ModelLoad reads the model with everything it names through the
// stock and lets it go again, beside ModelLoadAssimp, assimp importing the source. ModelLoad
// reports vs_assimp, its time over assimp's (the goal is 1 at most).
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/MetaDeclare.h"
#include "Core/Stock.h"
#include "graphics/Graphics.h"
#include "models/AnimSet.h"
#include "models/Mesh.h"
#include "models/ModelConfiguration.h"
#include "models/Skeleton.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "models/ModelsDeclarationUnits.h"
#include "physics/PhysicsDeclarationUnits.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"

using namespace DrovaneEngine;

namespace {

// Vertices store their bone number in one byte, so more than 256 bones would not fit. The ribbon's
// rows grow with this count, four to a bone.
constexpr INDEX CT_BONES = 60;
constexpr INDEX CT_ANIMATIONS = 20;
// Both ends of the second have a key: key 0 is at 0 and key 30 at 30 / 30 = 1, the bounds
// GlbFile() writes for the times.
constexpr INDEX CT_KEYS = 31;  // one second at 30 frames a second, as the importer samples
// The ribbon: RIBBON_W vertices across, RIBBON_ROWS rows along the chain.
constexpr INDEX RIBBON_W = 16, RIBBON_ROWS = CT_BONES * 4;
// The distance between neighbouring bones. With 60 of them the ribbon's nominal height is 6. The
// vertices, inverse bind matrices, nodes and translation keys all use it and have to agree.
constexpr FLOAT BONE_LENGTH = 0.1f;

// Runs its work once. Folder() calls it before the first load, since the model, skeleton and
// animation types must be known before their files are read.
void Declare() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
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
  mdDeclareEvaluationQuery();
  mdDeclareAnimEvent();
  mdDeclareMotionHandler();
  mdDeclareAnimQueueImp();
  mdDeclarePlayedAnim();
  mdDeclareAnimSet();
  mdDeclareAnimHost();
  mdDeclareModelConfiguration();
  mdDeclareMechanismTemplate();
  mdModuleDeclareEnd();
  gfxLoadAPIModule(GFX_API_NULL);
}

// Appends the value's bytes as they lie in memory, sizeof(T) of them. The argument's type
// therefore sets the layout: UBYTE(0) adds one byte where a plain 0 would add four.
template <class T>
void Put(std::string& str, const T& t) {
  str.append(reinterpret_cast<const char*>(&t), sizeof(T));
}

// The source as a binary glTF: a JSON chunk and a BIN chunk.
const std::string& GlbFile() {
  static std::string strGlb;
  if (!strGlb.empty()) return strGlb;
  std::string strBin;
  // The JSON lists of views and accessors grow together with the binary data. An entry's number is
  // its place in the list, so the order of calls fixes the numbers used later.
  std::string strViews, strAccessors;
  INDEX ctViews = 0;
  // Returns the number of the view just added, counting from 0, and puts a comma before every
  // entry but the first.
  auto View = [&](size_t iOffset, size_t ctBytes) {
    strViews += std::string(ctViews > 0 ? "," : "") + R"({"buffer":0,"byteOffset":)" + std::to_string(iOffset) +
                R"(,"byteLength":)" + std::to_string(ctBytes) + "}";
    return ctViews++;
  };
  INDEX ctAccessors = 0;
  // Works like View() for accessors. strExtra is pasted in before the closing brace and must bring
  // its own leading comma, as the min and max bounds do.
  auto Accessor = [&](INDEX iView, int iComponent, size_t ct, const char* strType, const std::string& strExtra = "") {
    strAccessors += std::string(ctAccessors > 0 ? "," : "") + R"({"bufferView":)" + std::to_string(iView) +
                    R"(,"componentType":)" + std::to_string(iComponent) + R"(,"count":)" + std::to_string(ct) +
                    R"(,"type":")" + strType + "\"" + strExtra + "}";
    return ctAccessors++;
  };
  // Vertices: positions, the bone of their row (joints) and full weight on it.
  const INDEX ctVertices = RIBBON_W * RIBBON_ROWS;
  const FLOAT fHeight = BONE_LENGTH * FLOAT(CT_BONES);
  // i0 marks where a block starts. It has to be taken before the block's first Put(), since offset
  // and length are both worked out from it.
  size_t i0 = strBin.size();
  for (INDEX y = 0; y < RIBBON_ROWS; y++) {
    for (INDEX x = 0; x < RIBBON_W; x++) {
      Put(strBin, FLOAT(x) * 0.01f);
      // Row y stands at 6 * y / 240, so row 4 is at 0.1, the height of bone 1.
      Put(strBin, fHeight * FLOAT(y) / FLOAT(RIBBON_ROWS));
      Put(strBin, 0.0f);
    }
  }
  const INDEX iPositions = Accessor(View(i0, strBin.size() - i0), 5126, size_t(ctVertices), "VEC3",
                                    R"(,"min":[0,0,0],"max":[)" + std::to_string(FLOAT(RIBBON_W - 1) * 0.01f) + "," +
                                        std::to_string(fHeight) + ",0]");
  i0 = strBin.size();
  for (INDEX y = 0; y < RIBBON_ROWS; y++) {
    for (INDEX x = 0; x < RIBBON_W; x++) {
      // Integer division gives each bone four rows: rows 0 to 3 give 0, rows 4 to 7 give 1, and
      // row 239 gives 59. glTF wants four joints a vertex, so three zeros follow, which get zero
      // weight below.
      Put(strBin, UBYTE(y * CT_BONES / RIBBON_ROWS));
      Put(strBin, UBYTE(0));
      Put(strBin, UBYTE(0));
      Put(strBin, UBYTE(0));
    }
  }
  const INDEX iJoints = Accessor(View(i0, strBin.size() - i0), 5121, size_t(ctVertices), "VEC4");
  i0 = strBin.size();
  for (INDEX i = 0; i < ctVertices; i++) {
    for (FLOAT f : {1.0f, 0.0f, 0.0f, 0.0f}) Put(strBin, f);
  }
  const INDEX iWeights = Accessor(View(i0, strBin.size() - i0), 5126, size_t(ctVertices), "VEC4");
  i0 = strBin.size();
  INDEX ctIndices = 0;
  for (INDEX y = 0; y + 1 < RIBBON_ROWS; y++) {
    for (INDEX x = 0; x + 1 < RIBBON_W; x++) {
      // 16 * 240 = 3,840 vertices, so the numbers fit in 16 bits. The first quad has uw = 0 and
      // uwUp = 16, giving the triangles 0, 1, 16 and 1, 17, 16.
      const UWORD uw = UWORD(y * RIBBON_W + x), uwUp = UWORD(uw + RIBBON_W);
      for (UWORD u : {uw, UWORD(uw + 1), uwUp, UWORD(uw + 1), UWORD(uwUp + 1), uwUp}) Put(strBin, u);
      ctIndices += 6;
    }
  }
  while (strBin.size() % 4 != 0) strBin += '\0';
  // The length comes from the index count, not from the size of strBin, so that bytes added to
  // reach a multiple of four are not counted as indices. Here 239 * 15 * 6 = 21,510 indices take
  // 43,020 bytes.
  const INDEX iIndices = Accessor(View(i0, size_t(ctIndices) * 2), 5123, size_t(ctIndices), "SCALAR");
  // Inverse bind matrices: bone i stands at height i * BONE_LENGTH.
  i0 = strBin.size();
  for (INDEX i = 0; i < CT_BONES; i++) {
    // glTF stores matrices by columns, so the translation is in elements 12 to 14. Bone 3 stands
    // at 0.3 and gets -0.3 there, which brings its vertices back to the bone's origin.
    const FLOAT af[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -BONE_LENGTH * FLOAT(i), 0, 1};
    for (FLOAT f : af) Put(strBin, f);
  }
  const INDEX iIBM = Accessor(View(i0, strBin.size() - i0), 5126, size_t(CT_BONES), "MAT4");
  // Key times, shared by every sampler.
  i0 = strBin.size();
  for (INDEX k = 0; k < CT_KEYS; k++) Put(strBin, FLOAT(k) / 30.0f);
  const INDEX iTimes = Accessor(View(i0, strBin.size() - i0), 5126, size_t(CT_KEYS), "SCALAR", R"(,"min":[0],"max":[1])");
  std::string strAnimations;
  // Each animation adds a rotation and a translation track per bone, each with its own view and
  // accessor: 20 * 60 * 2 = 2,400 on top of the six made above.
  for (INDEX iAnim = 0; iAnim < CT_ANIMATIONS; iAnim++) {
    std::string strSamplers, strChannels;
    for (INDEX iBone = 0; iBone < CT_BONES; iBone++) {
      i0 = strBin.size();
      for (INDEX k = 0; k < CT_KEYS; k++) {
        // The angle swings within 0.3 radians either way. Animation and bone numbers shift the
        // phase, so the tracks hold different data.
        const FLOAT fAngle = 0.3f * std::sin(FLOAT(k) * 0.2f + FLOAT(iAnim) + FLOAT(iBone) * 0.1f);
        // A unit quaternion in the order x, y, z, w, turning about the x axis, hence the half
        // angles.
        for (FLOAT f : {std::sin(fAngle / 2), 0.0f, 0.0f, std::cos(fAngle / 2)}) Put(strBin, f);
      }
      const INDEX iRot = Accessor(View(i0, strBin.size() - i0), 5126, size_t(CT_KEYS), "VEC4");
      i0 = strBin.size();
      for (INDEX k = 0; k < CT_KEYS; k++) {
        // Translations are relative to the parent: the root stays at 0 and each other bone sits
        // one bone length up. The z part cycles through five steps, so key 7 gives 0.02.
        for (FLOAT f : {0.0f, iBone == 0 ? 0.0f : BONE_LENGTH, 0.01f * FLOAT(k % 5)}) Put(strBin, f);
      }
      const INDEX iPos = Accessor(View(i0, strBin.size() - i0), 5126, size_t(CT_KEYS), "VEC3");
      // Every bone adds two samplers, rotation first: bone 3 has 6 and 7. The channels below refer
      // to them by these numbers.
      const INDEX iSampler = iBone * 2;
      strSamplers += std::string(iBone > 0 ? "," : "") + R"({"input":)" + std::to_string(iTimes) + R"(,"output":)" +
                     std::to_string(iRot) + R"(},{"input":)" + std::to_string(iTimes) + R"(,"output":)" +
                     std::to_string(iPos) + "}";
      // The bone's number serves as the node's number, which holds because the bones are written
      // first, and in order, in the node list.
      strChannels += std::string(iBone > 0 ? "," : "") + R"({"sampler":)" + std::to_string(iSampler) +
                     R"(,"target":{"node":)" + std::to_string(iBone) + R"(,"path":"rotation"}},{"sampler":)" +
                     std::to_string(iSampler + 1) + R"(,"target":{"node":)" + std::to_string(iBone) +
                     R"(,"path":"translation"}})";
    }
    strAnimations += std::string(iAnim > 0 ? "," : "") + R"({"name":"Anim)" + std::to_string(iAnim) +
                     R"(","samplers":[)" + strSamplers + R"(],"channels":[)" + strChannels + "]}";
  }
  std::string strNodes, strJoints;
  for (INDEX i = 0; i < CT_BONES; i++) {
    // Each bone but the last names the next one as its child, which makes the chain. The comma is
    // always added, since the ribbon's node follows the last bone.
    strNodes += R"({"name":"Bone)" + std::to_string(i) + "\"" +
                (i > 0 ? R"(,"translation":[0,)" + std::to_string(BONE_LENGTH) + ",0]" : std::string()) +
                (i + 1 < CT_BONES ? R"(,"children":[)" + std::to_string(i + 1) + "]" : std::string()) + "},";
    strJoints += std::string(i > 0 ? "," : "") + std::to_string(i);
  }
  // Comes after the 60 bones and so is node 60, which the scene lists as CT_BONES beside the root
  // bone, node 0.
  strNodes += R"({"name":"Ribbon","mesh":0,"skin":0})";
  std::string strJson =
      std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,)") + std::to_string(CT_BONES) +
      R"(]}],"nodes":[)" + strNodes + R"(],"skins":[{"joints":[)" + strJoints + R"(],"inverseBindMatrices":)" +
      std::to_string(iIBM) + R"(}],"meshes":[{"name":"Ribbon","primitives":[{"attributes":{"POSITION":)" +
      std::to_string(iPositions) + R"(,"JOINTS_0":)" + std::to_string(iJoints) + R"(,"WEIGHTS_0":)" +
      std::to_string(iWeights) + R"(},"indices":)" + std::to_string(iIndices) + R"(}]}],"animations":[)" +
      strAnimations + R"(],"buffers":[{"byteLength":)" + std::to_string(strBin.size()) + R"(}],"bufferViews":[)" +
      strViews + R"(],"accessors":[)" + strAccessors + "]}";
  while (strJson.size() % 4 != 0) strJson += ' ';
  // The GLB header and chunks. The JSON has been padded with spaces by now and its length counts
  // them. The binary part ends in floats after an aligned start, so its size is already a multiple
  // of four.
  Put(strGlb, ULONG(0x46546C67u));  // "glTF"
  Put(strGlb, ULONG(2));
  Put(strGlb, ULONG(12 + 8 + strJson.size() + 8 + strBin.size()));
  Put(strGlb, ULONG(strJson.size()));
  Put(strGlb, ULONG(0x4E4F534Au));  // "JSON"
  strGlb += strJson;
  Put(strGlb, ULONG(strBin.size()));
  Put(strGlb, ULONG(0x004E4942u));  // "BIN"
  strGlb += strBin;
  return strGlb;
}

// The scratch folder holding the source and the imported files; it is also the application
// root while the benchmarks run, so that the model's references read back.
CScratchFolder& Folder() {
  // Static, so the folder and the imported files stay for all later calls, and the import runs
  // once however often the benchmark is entered.
  static CScratchFolder _sf("modelbench");
  static bool bImported = false;
  if (!bImported) {
    bImported = true;
    Declare();
    // Without a folder or a source file there is nothing to measure, so the run ends here.
    if (_sf.GetPath().empty() || !_sf.Write("src/rig.glb", GlbFile())) std::abort();
    // The paths are relative to the scratch folder passed along with them. The output path is the
    // one LoadModel() later asks for under the application root.
    const CProgramRun pr = tstRunProgram(DROVANE_MODEL_PROGRAM, {"import", "--no-collision", "src/rig.glb", "out/rig.mdl"},
                                         _sf.GetPath());
    // The importer's own error text is shown before the run ends, as nothing else would tell why
    // the import failed.
    if (pr.pr_iStatus != 0) {
      fprintf(stderr, "%s", pr.pr_strErr.c_str());
      std::abort();
    }
    // Set once the import has succeeded and before any load, since "out/rig.mdl" and the names
    // inside it are looked up from this root.
    corSetApplicationRoot(_sf.GetPath().c_str());
  }
  return _sf;
}

// The model with its mesh, skeleton and animation set, read through the stock and let go.
void LoadModel() {
  // dynamic_cast yields null for an object of another type, which the check below catches together
  // with a missing one.
  Ptr<CModelConfiguration> pmc(
      dynamic_cast<CModelConfiguration*>(resObtainResource_t(CModelConfiguration::md_pdtDataType, "out/rig.mdl")));
  // Makes sure that the skeleton and the one animation set with its 20 animations really came
  // along, so a partial load cannot pass as a fast one. The null test comes first because the
  // others go through the pointer.
  if (pmc.Get() == nullptr || pmc->mc_psklSkeletion.Get() == nullptr || pmc->mc_pmahAnimHost->ah_aasiAnimSets.Count() != 1 ||
      pmc->mc_pmahAnimHost->ah_aasiAnimSets[0].asi_pasAnimSet->as_canAnimations.Count() != CT_ANIMATIONS) {
    std::abort();
  }
  // The reference has to go before the stock is cleared. While it is held the model is still in
  // use, and the next call could be given the kept one without reading the files.
  pmc = nullptr;
  resFreeUnusedStock();
}

// assimp's import of the source: as it is, nothing made or joined.
void ImportGlb() {
  const std::string& strGlb = GlbFile();
  Assimp::Importer imp;
  const aiScene* pas = imp.ReadFileFromMemory(strGlb.data(), strGlb.size(), 0, "glb");
  // A missing scene, or one without the single mesh and all 20 animations, ends the program, so
  // only whole imports are timed.
  if (pas == nullptr || pas->mNumMeshes != 1 || pas->mNumAnimations != unsigned(CT_ANIMATIONS)) std::abort();
}

// Seconds per assimp import, measured once.
double AssimpSeconds() {
  // Zero stands for not measured yet. The result is kept, so further entries into ModelLoad divide
  // by the same figure.
  static double d = 0.0;
  if (d > 0.0) return d;
  // An import before the clock starts, which also builds the GLB if it is not there yet.
  ImportGlb();
  const auto t0 = std::chrono::steady_clock::now();
  constexpr int CT = 5;
  for (int i = 0; i < CT; i++) ImportGlb();
  d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / CT;
  return d;
}

void ModelLoad(benchmark::State& state) {
  // Has to come first: it declares the types, imports the model and sets the root that LoadModel()
  // depends on.
  Folder();
  const double dAssimp = AssimpSeconds();
  // One load outside the clock, so that first-time costs do not weigh on the measured ones.
  LoadModel();
  const auto t0 = std::chrono::steady_clock::now();
  int64_t ct = 0;
  for (auto _ : state) {
    LoadModel();
    ct++;
  }
  // Seconds per load, with reading, checking and letting go all included. ct is counted in the
  // loop and is at least 1 once it has run.
  const double dOurs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(ct);
  state.counters["vs_assimp"] = dOurs / dAssimp;
}
BENCHMARK(ModelLoad)->Unit(benchmark::kMillisecond);

void ModelLoadAssimp(benchmark::State& state) {
  for (auto _ : state) ImportGlb();
  // The rate is over the GLB's size, the bytes handed to assimp on each turn.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GlbFile().size()));
}
BENCHMARK(ModelLoadAssimp)->Unit(benchmark::kMillisecond);

}  // namespace
