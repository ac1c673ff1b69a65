// A material drawn pass by pass on the do-nothing back-end: shaExecutePreset of a two-pass
// material (the first pass with a modifier on its block, the second without), beside the same
// two execute functions called directly, which is what the material's bookkeeping costs
// against. Counter: passes (per second).
#include <benchmark/benchmark.h>

#include <new>

#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/Graphics.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/Material.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/ShadingState.h"

using namespace DrovaneEngine;

namespace {

// A block with one declared colour, as a game's shader declares its arguments.
class CBenchFillArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CBenchFillArgs)
 public:
  CShaderArgValCOLOR bfa_savcFill;
  // A pobj of another class, or null, fails the dynamic_cast and leaves the block as it was. Just
  // the colour's value is taken, so modifiers on the source block do not come along, in Clone
  // either.
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CBenchFillArgs*>(pobj)) bfa_savcFill.value = p->bfa_savcFill.value;
  }
  CObject* Clone() const override {
    CBenchFillArgs* p = shaNewObject<CBenchFillArgs>();
    p->Copy(this);
    return p;
  }
};

// A modifier that changes nothing: the cost of a level with one modifier on it.
class CBenchModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CBenchModifier)
 public:
  void Copy(const CObject*) override {}
  CObject* Clone() const override { return shaNewObject<CBenchModifier>(); }
  void ApplyModifications() override {}
};

// ExecuteFill folds each block's colour in here and the benchmarks pass the result to
// DoNotOptimize, which keeps the read of the block from being optimised away.
COLOR _colSeen = 0;
INDEX ExecuteFill(CShaderArgs* psa) {
  _colSeen ^= static_cast<CBenchFillArgs*>(psa)->bfa_savcFill.value;
  shaRender();
  return 1;
}
void ShutdownFill() {}
void StartupFill(CShader* psh) {
  psh->sh_pfnExecute = &ExecuteFill;
  psh->sh_pfnShutdown = &ShutdownFill;
}
void GetFillState(CShaderArgs*, CShaderState* pss) { *pss = CShaderState(); }
// Sets the startup and state functions and two separate blocks, but no execute function: that
// pointer is filled in when StartupFill runs.
void DeclareFill(CShader* psh) {
  psh->sh_pfnStartup = &StartupFill;
  psh->sh_pfnGetState = &GetFillState;
  psh->sh_psaDefault = shaNewObject<CBenchFillArgs>();
  psh->sh_psaScratch = shaNewObject<CBenchFillArgs>();
}

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count, and each call builds a scene, so the static flag keeps the classes from being declared
// twice. The engine's shader classes come before the two bench classes, which name their parents
// by string.
void Declare() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxTexWrap") == nullptr) mdDeclareGfxEnums();
  if (mdFindByName("GfxColorFormat") == nullptr) mdDeclareGfxColorFormat();
  mdDeclareTexture();
  mdDeclareBaseTexture();
  mdDeclareStaticTexture();
  mdDeclareShader();
  mdDeclareMaterials();
  MD_BEGIN_CLASS(CBenchFillArgs, "CBenchFillArgs", 1, "CShaderArgs", 0);
  MD_MEMBER(bfa_savcFill, "CShaderArgValCOLOR", "Fill", "1", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CBenchModifier, "CBenchModifier", 1, "CShaderModifier", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

struct CBenchScene {
  Ptr<CShader> bs_psh;
  Ptr<CShaderPreset> bs_psp;
  // The corners of a unit square at z = 0. The array is a member, so it lives as long as the scene
  // whose position channel points at it.
  FLOAT bs_afPositions[4 * 3] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

  CBenchScene() {
    corResetForTests();
    Declare();
    gfxLoadAPIModule(GFX_API_NULL);
    // The shader is constructed in place in memory obtained with its data type, because its
    // constructor needs the declare function as an argument.
    void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
    bs_psh = ::new (pv) CShader(&DeclareFill);
    // Startup is run by hand here; without it sh_pfnExecute would not point at ExecuteFill.
    bs_psh->sh_pfnStartup(bs_psh.Get());
    bs_psp = new CShaderPreset;
    bs_psp->sc_ascShaderConfigs.New(2);
    for (INDEX i = 0; i < 2; i++) {
      CShaderConfig& sc = bs_psp->sc_ascShaderConfigs[i];
      sc.sc_pshShader = bs_psh.Get();
      // The shader pointer was written directly, so the config has to be told of the change, and
      // before its sc_pspParams is used below.
      sc.mdPostChange(CMetaPointer(nullptr, &sc.sc_pshShader));
    }
    bs_psp->sc_ascShaderConfigs[0].sc_pspParams->sa_smlModifiers.sml_csmModifiers.Add(
        shaNewObject<CBenchModifier>());
    shaResetChannels();
    // Four vertices of three floats: a stride of 12 bytes and 48 bytes in all, just enough for the
    // one quad set next.
    shaSetChannel(SHA_POSITION, 0, GFX_FLOAT3, ShaOffset(bs_afPositions), sizeof(bs_afPositions), 12,
                  IDENT{});
    shaSetPrimitive(GFX_QUADS, 1);
  }
  ~CBenchScene() {
    // The preset goes first, as its configs point at the shader. The blocks are reached through
    // bs_psh, so they are deleted and their pointers cleared before that reference is dropped.
    bs_psp = nullptr;
    shaDeleteObject(bs_psh->sh_psaDefault);
    shaDeleteObject(bs_psh->sh_psaScratch);
    bs_psh->sh_psaDefault = bs_psh->sh_psaScratch = nullptr;
    bs_psh = nullptr;
    corResetForTests();
  }
};

void BM_ExecutePresetTwoPasses(benchmark::State& state) {
  CBenchScene bs;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shaExecutePreset(bs.bs_psp.Get()));
  }
  benchmark::DoNotOptimize(_colSeen);
  // One iteration draws two passes, so 1000 iterations count as 2000, which kIsRate then divides
  // by the time.
  state.counters["passes"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecutePresetTwoPasses);

// The reference: the two passes' execute functions called straight with their blocks.
void BM_DirectExecuteTwoPasses(benchmark::State& state) {
  CBenchScene bs;
  // The blocks are looked up once, outside the timed loop. The modifier on the first one costs
  // nothing here, since ExecuteFill never looks at it.
  CShaderArgs* psa0 = bs.bs_psp->sc_ascShaderConfigs[0].sc_pspParams;
  CShaderArgs* psa1 = bs.bs_psp->sc_ascShaderConfigs[1].sc_pspParams;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ExecuteFill(psa0) + ExecuteFill(psa1));
  }
  benchmark::DoNotOptimize(_colSeen);
  state.counters["passes"] = benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectExecuteTwoPasses);

}  // namespace
