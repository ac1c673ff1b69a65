// The constant, float-graph and gradient shader modifiers, their phase and their declarations.
#include "materials/ShaderModifiers.h"

#include <cmath>

#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "materials/ShadingState.h"
#include "startup/Graph.h"
#include "startup/GraphKinds.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

// Animates shader arguments during a draw by handing a value to shaModifyValue under a source and
// a destination name. The constant kind passes on a stored argument value. The float-graph and
// gradient kinds turn the current time into a phase within their loop period, evaluate their curve
// there and keep the result in a member whose address they pass on. Copy, Clone and assignment
// deep-copy owned values and graphs, so two modifiers never share one.
FLOAT shaGetModifierPhase(Time tm, FLOAT fPeriod) {
  // Written as a negated test so that a NaN period is caught too, along with zero and negative
  // ones; they all give phase 0 instead of a division by zero below.
  if (!(fPeriod > 0.0f)) return 0.0f;
  const DOUBLE dPeriod = fPeriod;
  const ULONG ulLow = ULONG(UQUAD(tm.value) & 0xFFFFFFFFu);  // fraction of a second
  const SLONG slHigh = SLONG(UQUAD(tm.value) >> 32);         // whole seconds
  // Each part of the time is reduced by the period on its own: 5.5 s with period 2 gives dA 0.5,
  // dB 0 and dC 1, so the phase is 1.5 / 2 = 0.75.
  const DOUBLE dA = std::fmod(DOUBLE(ulLow) / 4294967296.0, dPeriod);
  // The cast back to SLONG keeps the sign in the upper half, so the two halves still add up to
  // slHigh below zero: -1 splits into -65536 and 65535.
  const DOUBLE dB = std::fmod(DOUBLE(SLONG(ULONG(slHigh) & 0xFFFF0000u)), dPeriod);
  const DOUBLE dC = std::fmod(DOUBLE(slHigh & 0xFFFF), dPeriod);
  // Three remainders can add up to more than one period, hence the second fmod: 65538.5 s with
  // period 3 gives 0.5 + 1 + 2 = 3.5, which wraps to 0.5, a phase of about 0.167.
  return FLOAT(std::fmod(dA + dB + dC, dPeriod) / dPeriod);
}

namespace {

template <class C>
C* NewModifier() {
  // Must come from the engine allocator, because shaDeleteObject ends with memDelete_internal.
  void* p = memNewRC_internal(static_cast<SLONG>(sizeof(C)), C::md_pdtDataType);
  return ::new (p) C();
}

// A clone keeps the platforms its source stays on, which the assignment leaves alone.
template <class C>
CObject* CloneModifier(const C& sm) {
  C* p = NewModifier<C>();
  p->Copy(&sm);
  // Without this the clone would stay on the default mask of all platforms, and
  // CShaderModifierList::Finalize would keep it where it removes the source.
  p->sm_ulPlatforms = sm.sm_ulPlatforms;
  return p;
}

// The virtual Clone keeps the concrete kind of the value; a modifier without a value yields a copy
// without one.
CShaderArgumentValue* CloneValue(const CShaderArgumentValue* psav) {
  return psav != nullptr ? static_cast<CShaderArgumentValue*>(psav->Clone()) : nullptr;
}

// A deep copy of a graph through the meta-data; its own clone where the meta-data cannot copy it.
CGraph* CopyGraph(const CGraph* pgr) {
  if (pgr == nullptr) return nullptr;
  if (pgr->mdGetDataType() != nullptr) {
    const CMetaPointer mp = mdCopy(CMetaPointer(pgr->mdGetDataType(), const_cast<CGraph*>(pgr)));
    if (!mp.IsNull()) return static_cast<CGraph*>(static_cast<CObject*>(mp.mp_pObject));
  }
  return grCloneGraph(pgr);
}

}  // namespace

// ---- Constant ----

CConstantShaderModifier::CConstantShaderModifier(const CConstantShaderModifier& csm)
    : CShaderModifier(csm),
      csm_idSrc(csm.csm_idSrc),
      csm_idDst(csm.csm_idDst),
      csm_psav(CloneValue(csm.csm_psav)) {}

CConstantShaderModifier& CConstantShaderModifier::operator=(const CConstantShaderModifier& csm) {
  if (this == &csm) return *this;
  csm_idSrc = csm.csm_idSrc;
  csm_idDst = csm.csm_idDst;
  // Cloned before the old value is deleted, so the member goes straight from one complete value to
  // the next.
  CShaderArgumentValue* psav = CloneValue(csm.csm_psav);
  shaDeleteObject(csm_psav);
  csm_psav = psav;
  return *this;
}

CConstantShaderModifier::~CConstantShaderModifier() { shaDeleteObject(csm_psav); }

void CConstantShaderModifier::Copy(const CObject* pobj) {
  // Only a modifier of the same kind can be taken.
  if (const CConstantShaderModifier* p = dynamic_cast<const CConstantShaderModifier*>(pobj)) *this = *p;
}

CObject* CConstantShaderModifier::Clone() const { return CloneModifier(*this); }

// Without a value nothing is added to the modification level, so this modifier changes no
// argument.
void CConstantShaderModifier::ApplyModifications() {
  if (csm_psav != nullptr) shaModifyValue(csm_idSrc, csm_idDst, csm_psav);
}

// ---- Float graph ----

CFloatGraphShaderModifier::CFloatGraphShaderModifier() : fgsm_pgrGraph(grNewGraph<CValueGraph>(0.0f)) {}

CFloatGraphShaderModifier::CFloatGraphShaderModifier(const CFloatGraphShaderModifier& fgsm)
    : CShaderModifier(fgsm),
      fgsm_idSrc(fgsm.fgsm_idSrc),
      fgsm_idDst(fgsm.fgsm_idDst),
      fgsm_pgrGraph(CopyGraph(fgsm.fgsm_pgrGraph)),
      fgsm_fLoopPeriod(fgsm.fgsm_fLoopPeriod),
      fgsm_savfValue(fgsm.fgsm_savfValue) {}

CFloatGraphShaderModifier& CFloatGraphShaderModifier::operator=(const CFloatGraphShaderModifier& fgsm) {
  if (this == &fgsm) return *this;
  fgsm_idSrc = fgsm.fgsm_idSrc;
  fgsm_idDst = fgsm.fgsm_idDst;
  fgsm_fLoopPeriod = fgsm.fgsm_fLoopPeriod;
  CGraph* pgr = CopyGraph(fgsm.fgsm_pgrGraph);
  // Inside Clone this frees the graph that the default constructor has just made.
  grDeleteGraph(fgsm_pgrGraph);
  fgsm_pgrGraph = pgr;
  return *this;
}

CFloatGraphShaderModifier::~CFloatGraphShaderModifier() { grDeleteGraph(fgsm_pgrGraph); }

void CFloatGraphShaderModifier::Copy(const CObject* pobj) {
  // Only a modifier of the same kind can be taken.
  if (const CFloatGraphShaderModifier* p = dynamic_cast<const CFloatGraphShaderModifier*>(pobj)) *this = *p;
}

CObject* CFloatGraphShaderModifier::Clone() const { return CloneModifier(*this); }

void CFloatGraphShaderModifier::ApplyModifications() {
  // The phase comes from the shared clock, not from a start time of its own, so modifiers with
  // equal periods run in step, clones included.
  const FLOAT fPhase = shaGetModifierPhase(_tmCurrentTime, fgsm_fLoopPeriod);
  // A graph removed through the meta-data hands out 0.
  fgsm_savfValue.value = fgsm_pgrGraph != nullptr ? fgsm_pgrGraph->GetValue(fPhase) : 0.0f;
  shaModifyValue(fgsm_idSrc, fgsm_idDst, &fgsm_savfValue);
}

// ---- Gradient ----

CGradientShaderModifier::CGradientShaderModifier(const CGradientShaderModifier& gsm)
    : CShaderModifier(gsm),
      gsm_idSrc(gsm.gsm_idSrc),
      gsm_idDst(gsm.gsm_idDst),
      gsm_gradGradient(gsm.gsm_gradGradient),
      gsm_fLoopPeriod(gsm.gsm_fLoopPeriod),
      gsm_savcColor(gsm.gsm_savcColor) {}

// The gradient is held by value, so plain assignment is enough. The platforms and the last
// computed colour are left alone; the colour is recomputed on each application.
CGradientShaderModifier& CGradientShaderModifier::operator=(const CGradientShaderModifier& gsm) {
  if (this == &gsm) return *this;
  gsm_idSrc = gsm.gsm_idSrc;
  gsm_idDst = gsm.gsm_idDst;
  gsm_fLoopPeriod = gsm.gsm_fLoopPeriod;
  gsm_gradGradient = gsm.gsm_gradGradient;
  return *this;
}

void CGradientShaderModifier::Copy(const CObject* pobj) {
  // Only a modifier of the same kind can be taken.
  if (const CGradientShaderModifier* p = dynamic_cast<const CGradientShaderModifier*>(pobj)) *this = *p;
}

CObject* CGradientShaderModifier::Clone() const { return CloneModifier(*this); }

void CGradientShaderModifier::ApplyModifications() {
  gsm_savcColor.value = gsm_gradGradient.GetColor(shaGetModifierPhase(_tmCurrentTime, gsm_fLoopPeriod));
  shaModifyValue(gsm_idSrc, gsm_idDst, &gsm_savcColor);
}

// ---- Declarations ----

void mdDeclareShaderModifiers() {
  // The platform mask is a member of the base class and is not listed in these three declarations.
  MD_BEGIN_CLASS(CConstantShaderModifier, "CConstantShaderModifier", 1, "CShaderModifier", 0);
  MD_MEMBER(csm_idSrc, "IDENT", "Source", "1", 0);
  MD_MEMBER(csm_idDst, "IDENT", "Destination", "2", 0);
  MD_MEMBER(csm_psav, "CShaderArgumentValue*", "Value", "3", 0x2005);
  MD_HOOK(MD_GETNAME, &CConstantShaderModifier::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CFloatGraphShaderModifier, "CFloatGraphShaderModifier", 1, "CShaderModifier", 0);
  MD_MEMBER(fgsm_idSrc, "IDENT", "Source", "1", 0);
  MD_MEMBER(fgsm_idDst, "IDENT", "Destination", "2", 0);
  // Declared as a pointer, so the graph can be null at run time, which ApplyModifications allows
  // for.
  MD_MEMBER(fgsm_pgrGraph, "CGraph*", "Graph", "3", 0x2001);
  MD_MEMBER(fgsm_fLoopPeriod, "FLOAT", "Loop period", "4", 0);
  MD_MEMBER(fgsm_savfValue, "CShaderArgValFLOAT", "", "5", 0);
  MD_HOOK(MD_GETNAME, &CFloatGraphShaderModifier::mdGetName);
  MD_END_CLASS();
  MD_BEGIN_CLASS(CGradientShaderModifier, "CGradientShaderModifier", 1, "CShaderModifier", 0);
  MD_MEMBER(gsm_idSrc, "IDENT", "Source", "1", 0);
  MD_MEMBER(gsm_idDst, "IDENT", "Destination", "2", 0);
  MD_MEMBER(gsm_gradGradient, "CGradient", "Gradient", "3", 0);
  MD_MEMBER(gsm_fLoopPeriod, "FLOAT", "Loop period", "4", 0);
  MD_MEMBER(gsm_savcColor, "CShaderArgValCOLOR", "", "5", 0);
  MD_HOOK(MD_GETNAME, &CGradientShaderModifier::mdGetName);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
