// The cost of running a shader through the shading state: shaExecuteShader with a trivial execute
// function and a block of three arguments, without modifiers and with three (each overwriting one
// argument, so the scratch block is prepared and restored), beside calling the execute function
// directly. Counter: draws (per second).
#include <benchmark/benchmark.h>

#include <new>

#include "Core/Memory.h"
#include "Core/MetaDeclare.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/Shader.h"
#include "materials/ShaderArgs.h"
#include "materials/ShadingState.h"

using namespace DrovaneEngine;

namespace {

// A block of three arguments, as a shader's code declares one.
class CBenchArgs : public CShaderArgs {
  MD_DECLARE_CLASS(CBenchArgs)
 public:
  CShaderArgValCOLOR ba_savcColor;
  CShaderArgValCOLOR ba_savcTint;
  CShaderArgValFLOAT ba_savfScale;
  CBenchArgs() = default;
  CBenchArgs(const CBenchArgs&) = default;
  // Assigns the three arguments and leaves the CShaderArgs part of the target, with its
  // sa_smlModifiers, untouched. The defaulted copy constructor differs: it copies the base as
  // well.
  CBenchArgs& operator=(const CBenchArgs& ba) {
    ba_savcColor = ba.ba_savcColor;
    ba_savcTint = ba.ba_savcTint;
    ba_savfScale = ba.ba_savfScale;
    return *this;
  }
  // Goes through the assignment above, so the target keeps its own modifiers; a null pobj or one
  // of another class changes nothing.
  void Copy(const CObject* pobj) override {
    if (auto* p = dynamic_cast<const CBenchArgs*>(pobj)) *this = *p;
  }
  // Copy-constructs into fresh memory, so unlike Copy it also carries over the base part.
  CObject* Clone() const override {
    void* pv = memNewRC_internal(SLONG(sizeof(*this)), md_pdtDataType);
    return ::new (pv) CBenchArgs(*this);
  }
};

// Sets one colour argument by its label.
class CBenchModifier : public CShaderModifier {
  MD_DECLARE_CLASS(CBenchModifier)
 public:
  // The ID of an argument's label, such as "Tint", and not of its member name.
  IDENT bm_idTarget;
  CShaderArgValCOLOR bm_savcValue;
  void Copy(const CObject* pobj) override {
    // The assignment here is the implicit one, which covers the base class too.
    if (auto* p = dynamic_cast<const CBenchModifier*>(pobj)) *this = *p;
  }
  CObject* Clone() const override {
    CBenchModifier* p = shaNewObject<CBenchModifier>();
    p->Copy(this);
    return p;
  }
  // Names its target by label and passes the address of its own value, so the modifier needs to
  // know nothing of the block's class.
  void ApplyModifications() override { shaModifyValue(IDENT{}, bm_idTarget, &bm_savcValue); }
};

// Runs its body once per process, although every CBenchShader calls it. Types that may already be
// declared are looked up by name first, and the parent classes are declared before the two bench
// classes that name them.
void Declare() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  mdModuleDeclareBeg("Core");
  if (mdFindByName("CService") == nullptr) mdDeclareService();
  if (mdFindByName("Vector3f") == nullptr) mdDeclareMathTypes();
  mdModuleDeclareEnd();
  mdModuleDeclareBeg("Engine");
  if (mdFindByName("GfxComp") == nullptr) mdDeclareGfxEnums();
  mdDeclareTexture();
  mdDeclareShader();
  MD_BEGIN_CLASS(CBenchArgs, "CBenchArgs", 1, "CShaderArgs", 0);
  // These labels must match the strings BM_ExecuteShader turns into IDs, or its modifiers would
  // have no argument to find.
  MD_MEMBER(ba_savcColor, "CShaderArgValCOLOR", "Color", "1", 0);
  MD_MEMBER(ba_savcTint, "CShaderArgValCOLOR", "Tint", "2", 0);
  MD_MEMBER(ba_savfScale, "CShaderArgValFLOAT", "Scale", "3", 0);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CBenchModifier, "CBenchModifier", 1, "CShaderModifier", 0);
  MD_END_CLASS();
  mdModuleDeclareEnd();
}

COLOR _colSink = 0;
// The cast is unchecked, so psa must be a CBenchArgs; the default block, the scratch block and the
// benchmarks' own blocks all are.
INDEX TrivialExecute(CShaderArgs* psa) {
  _colSink += static_cast<CBenchArgs*>(psa)->ba_savcColor.value;
  return 1;
}
// The execute function is set here and not by a startup function, so sh_pfnExecute can be used as
// soon as the shader is constructed.
void DeclareBenchShader(CShader* psh) {
  psh->sh_psaDefault = shaNewObject<CBenchArgs>();
  psh->sh_psaScratch = shaNewObject<CBenchArgs>();
  psh->sh_pfnExecute = &TrivialExecute;
}

struct CBenchShader {
  // A raw pointer whose one reference is counted by hand: AddRef in the constructor, RemRef in the
  // destructor.
  CShader* bs_psh;
  CBenchShader() {
    Declare();
    void* pv = memNewRC_internal(SLONG(sizeof(CShader)), CShader::md_pdtDataType);
    bs_psh = ::new (pv) CShader(&DeclareBenchShader);
    bs_psh->AddRef();
  }
  ~CBenchShader() {
    // The blocks must go before RemRef, because bs_psh may no longer be valid after it.
    shaDeleteObject(bs_psh->sh_psaDefault);
    shaDeleteObject(bs_psh->sh_psaScratch);
    bs_psh->sh_psaDefault = bs_psh->sh_psaScratch = nullptr;
    bs_psh->RemRef();
  }
};

void BM_DirectCall(benchmark::State& state) {
  CBenchShader bs;
  CBenchArgs ba;
  ShaderExecuteFunction pfn = bs.bs_psh->sh_pfnExecute;
  // Hides the pointer's value from the compiler, so that the loop makes a real indirect call and
  // not an inlined one.
  benchmark::DoNotOptimize(pfn);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pfn(&ba));
  }
  state.counters["draws"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectCall);

void BM_ExecuteShader(benchmark::State& state) {
  CBenchShader bs;
  CBenchArgs ba;
  // With three modifiers two aim at Color and one at Tint, so one argument is overwritten twice
  // and Scale keeps its value.
  const char* astrLabels[3] = {"Color", "Tint", "Color"};
  for (INDEX i = 0; i < INDEX(state.range(0)); i++) {
    CBenchModifier* pbm = shaNewObject<CBenchModifier>();
    pbm->bm_idTarget = strConvertStringToID(astrLabels[i % 3]);
    // The index in the low bits gives each modifier its own value: 0xFF000000, 0xFF000001 and
    // 0xFF000002.
    pbm->bm_savcValue.value = 0xFF000000 | ULONG(i);
    ba.sa_smlModifiers.sml_csmModifiers.Add(pbm);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(shaExecuteShader(bs.bs_psh, &ba));
  }
  state.counters["draws"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// The argument is the number of modifiers, so the run with 0 is the baseline for the run with 3.
BENCHMARK(BM_ExecuteShader)->Arg(0)->Arg(3);

}  // namespace
