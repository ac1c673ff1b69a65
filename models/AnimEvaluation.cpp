// The animation evaluation cycle: visible lists and contributing animations found at begin,
// envelopes merged by name, interpolated and blended by strength and fade in evaluate, and
// the motion handlers called in attach order.
#include "models/AnimEvaluation.h"

#include <cmath>
#include <typeinfo>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Reset.h"
#include "Core/Resource.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "models/EvaluationQuery.h"
#include "world/simulation/Simulation.h"

namespace DrovaneEngine {

namespace {

// One visible list of the open query: how far it has faded in, and which run of aec_apasAnims
// holds its contributing animations.
struct PlayedListState {
  FLOAT pls_fFade = 0.0f;  // not clamped: 1 or more is fully faded in
  // The list's animations are the entries from pls_iFirstAnim up to, but not including,
  // pls_iFirstAnim + pls_ctAnims.
  INDEX pls_iFirstAnim = 0;
  INDEX pls_ctAnims = 0;
  // Borrowed from the queue, and read only while aniBeginAnimationQuery gathers the animations.
  const PlayedListImp* pls_ppliList = nullptr;
};

// The state between begin and end; the stacks keep their storage from query to query.
struct AnimEvaluationContext {
  // Doubles as the mark of an open query: begin refuses a second one while it is set, and
  // aniEvaluate refuses to run while it is null.
  CAnimQueue* aec_paqQueue = nullptr;
  CAnimQueueImp* aec_paqiImp = nullptr;
  CAnimHost* aec_pahHost = nullptr;
  CStaticStackArray<PlayedListState> aec_aplsLists;  // newest first
  CStaticStackArray<PlayedAnimState> aec_apasAnims;  // oldest visible list first
};

// One context shared by all callers, which is why only one query can be open at a time.
AnimEvaluationContext _aec;
// Scratch query of the single-target functions, refilled by StartSingle at each call.
CEvaluationQuery ani_eqSingleTarget;

void CloseContext() {
  _aec.aec_paqQueue = nullptr;
  _aec.aec_paqiImp = nullptr;
  _aec.aec_pahHost = nullptr;
  _aec.aec_aplsLists.PopAll();
  _aec.aec_apasAnims.PopAll();
}
CResetHook _rhEvaluationContext(&CloseContext);

// The last key at or before g within keys 0..K-1, starting from a guess proportional to g's
// place in the envelope's frame span.
// The blend of every rotation; kept inside this file so that the evaluation inlines it.
__attribute__((always_inline)) inline Quaternion4f Slerp(const Quaternion4f& a, const Quaternion4f& bIn, FLOAT w) {
  // A quaternion and its negative are the same rotation. Flipping b when the dot product is
  // negative takes the shorter way round: a product of -0.5 becomes 0.5, an arc of 60 degrees
  // instead of 120.
  Quaternion4f b = bIn;
  FLOAT d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (d < 0.0f) {
    b = Quaternion4f{-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Close to parallel, the sine nears 0 and its reciprocal grows without bound, so from 0.99
  // (about 8 degrees) on a straight blend is used. Its result is not normalised: halfway at
  // exactly 0.99 the length is about 0.9975.
  if (d < 0.99f) {
    const FLOAT theta = std::acos(d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d);
    const FLOAT fSinTheta = std::sin(theta);
    const FLOAT k = 1.0f / fSinTheta;
    // A full blend (w = 1, as most strengths are) needs sin(0 * theta) = 0 and sin(theta),
    // which is at hand: the same factors, bit for bit, without two more calls.
    const bool bFull = w == 1.0f;
    // For theta = 60 degrees and w = 0.25 the factors are sin 45 / sin 60 = 0.816 for a and sin 15
    // / sin 60 = 0.299 for b.
    const FLOAT fa = bFull ? 0.0f : std::sin((1.0f - w) * theta) * k;
    const FLOAT fb = (bFull ? fSinTheta : std::sin(w * theta)) * k;
    return Quaternion4f{a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb};
  }
  return Quaternion4f{a.x + w * (b.x - a.x), a.y + w * (b.y - a.y), a.z + w * (b.z - a.z), a.w + w * (b.w - a.w)};
}

template <class Key>
__attribute__((always_inline)) inline INDEX FindKey(const Key* akey, INDEX K, INDEX iFirstFrame, FLOAT fOoFrameNum, INDEX g) {
  // Keys must be in ascending frame order. No keys gives -1; a frame before the first key gives 0,
  // and one past the last gives K - 1.
  if (K <= 0) return -1;
  if (g <= akey[0].af_iFrameNumber) return 0;
  if (g >= akey[K - 1].af_iFrameNumber) return K - 1;
  // The guess shortens the scan and does not decide the result. With 5 keys over 100 frames from
  // 0, frame 50 gives 2.5, so the scan starts at key 2.
  const FLOAT fGuess = FLOAT(g - iFirstFrame) * fOoFrameNum * FLOAT(K);
  INDEX i = 0;
  if (fGuess >= FLOAT(K - 1)) {
    i = K - 1;
  } else if (fGuess > 0.0f) {
    i = INDEX(fGuess);
  }
  const INDEX iAt = akey[i].af_iFrameNumber;
  if (iAt == g) return i;
  // The guess lies too far on, so scan down. The tests at the top ensure that key 0 is before g,
  // so the scan stops there at the latest.
  if (iAt > g) {
    for (INDEX j = i - 1; j >= 0; j--) {
      if (akey[j].af_iFrameNumber <= g) return j;
    }
    return 0;
  }
  // Scan up to the first key past g and step back one. With keys at 0, 10 and 20 and g = 14,
  // starting from key 1, key 2 is past g and the answer is 1.
  for (INDEX j = i + 1; j < K; j++) {
    if (akey[j].af_iFrameNumber == g) return j;
    if (akey[j].af_iFrameNumber > g) return j - 1;
  }
  return K - 1;
}

template <class Env>
__attribute__((always_inline)) inline INDEX FindKeyIn(const Env& ae, INDEX g) {
  const auto& akey = ae.ae_aafKeyFrames;
  return FindKey(akey.sa_Array, akey.sa_Count, ae.ae_iFirstFrame, ae.ae_fOoFrameNum, g);
}

// The key pair and the interpolation factor of an envelope for one animation state; false
// when the envelope has no keys.
template <class Env>
__attribute__((always_inline)) inline bool LocatePair(const Env& ae, const PlayedAnimState& pas, INDEX& i, INDEX& j, FLOAT& t) {
  // The whole frame number picks the key; the fractional pas_fFrame below gives the place between
  // the two keys.
  i = FindKeyIn(ae, pas.pas_iFrame);
  if (i < 0) return false;
  const auto* akey = ae.ae_aafKeyFrames.sa_Array;
  const INDEX K = ae.ae_aafKeyFrames.sa_Count;
  // When looping, the last key is followed by the first. Otherwise it is paired with itself, which
  // holds its value.
  if (pas.pas_ulFlags & PAF_LOOPING) {
    j = i + 1 >= K ? 0 : i + 1;
  } else {
    j = i + 1 < K - 1 ? i + 1 : K - 1;
  }
  const FLOAT f0 = FLOAT(akey[i].af_iFrameNumber);
  const FLOAT f1 = FLOAT(akey[j].af_iFrameNumber);
  // The ordinary case: keys at 10 and 20 and frame 12.5 give 0.25.
  if (f0 < f1) {
    t = (pas.pas_fFrame - f0) / (f1 - f0);
  } else if (pas.pas_ctFrames == 0) {
    // Both keys may be on the same frame here, and with no frames to add the division below would
    // be 0 / 0.
    t = 0.0f;
  } else {
    // The second key is one cycle ahead. In a 30-frame loop with keys at 0 and 25, frame 28 gives
    // (28 - 25) / (0 + 30 - 25) = 0.6. A key paired with itself also comes here; its factor has no
    // effect, as both values are equal.
    t = (pas.pas_fFrame - f0) / (f1 + FLOAT(pas.pas_ctFrames) - f0);
  }
  return true;
}

// Moves the running value towards x by the strength, so order matters and strength 1 replaces what
// was there. From 0, a value of 10 at strength 1 and then 20 at 0.5 give 15.
void Accumulate(Vector3f& vTemp, const Vector3f& x, FLOAT w) {
  vTemp.x += w * (x.x - vTemp.x);
  vTemp.y += w * (x.y - vTemp.y);
  vTemp.z += w * (x.z - vTemp.z);
}

void EvalPosition(const CVec3AnimEnvelope& ae, const PlayedAnimState& pas, Vector3f& vTemp) {
  INDEX i, j;
  FLOAT t;
  // An envelope without keys leaves the running value as earlier animations made it.
  if (!LocatePair(ae, pas, i, j, t)) return;
  const Vector3f& x0 = ae.ae_aafKeyFrames.sa_Array[i].af_Value;
  const Vector3f& x1 = ae.ae_aafKeyFrames.sa_Array[j].af_Value;
  const Vector3f x{x0.x + t * (x1.x - x0.x), x0.y + t * (x1.y - x0.y), x0.z + t * (x1.z - x0.z)};
  Accumulate(vTemp, x, pas.pas_fStrength);
}

void EvalPosLength(const CVec3LenAnimEnvelope& ae, const PlayedAnimState& pas, FLOAT fLength, Vector3f& vTemp) {
  INDEX i, j;
  FLOAT t;
  if (!LocatePair(ae, pas, i, j, t)) return;
  // Fits the keys to the caller's length: an envelope with a factor of 0.5, applied to a length of
  // 3, has its keys scaled by 1.5.
  const FLOAT c = fLength * ae.ae_fOneOverLength;
  const Vector3f& x0 = ae.ae_aafKeyFrames.sa_Array[i].af_Value;
  const Vector3f& x1 = ae.ae_aafKeyFrames.sa_Array[j].af_Value;
  const Vector3f x{c * x0.x + t * (c * x1.x - c * x0.x), c * x0.y + t * (c * x1.y - c * x0.y),
                   c * x0.z + t * (c * x1.z - c * x0.z)};
  Accumulate(vTemp, x, pas.pas_fStrength);
}

void EvalRotation(const CQuatAnimEnvelope& ae, const PlayedAnimState& pas, Quaternion4f& qTemp) {
  INDEX i, j;
  FLOAT t;
  if (!LocatePair(ae, pas, i, j, t)) return;
  // Two blends: first between the keys by time, then from the running rotation towards that result
  // by strength.
  const Quaternion4f q = Slerp(ae.ae_aafKeyFrames.sa_Array[i].af_Value, ae.ae_aafKeyFrames.sa_Array[j].af_Value, t);
  qTemp = Slerp(qTemp, q, pas.pas_fStrength);
}

void EvalStrength(const CFloatAnimEnvelope& ae, const PlayedAnimState& pas, FLOAT& fTemp) {
  INDEX i, j;
  FLOAT t;
  if (!LocatePair(ae, pas, i, j, t)) return;
  const FLOAT x0 = ae.ae_aafKeyFrames.sa_Array[i].af_Value;
  const FLOAT x1 = ae.ae_aafKeyFrames.sa_Array[j].af_Value;
  const FLOAT x = x0 + t * (x1 - x0);
  fTemp += (x - fTemp) * pas.pas_fStrength;
}

// The envelope at an index of the lookup row, when it is of the expected kind (each kind is
// one class, and no class derives from them).
template <class Env>
const Env* EnvelopeAt(const CAnimation& an, INDEX iEnvelope) {
  // An index outside the animation's envelopes means that the row has none of this kind; the
  // caller then leaves the target alone.
  if (iEnvelope < 0 || iEnvelope >= an.an_caeAnimEnvelopes.Count()) return nullptr;
  const CAnimEnvelope* pae = an.an_caeAnimEnvelopes[iEnvelope];
  // The class test reads the object's type record instead of calling a virtual function: the
  // same answer, cheaper in the innermost loop.
  if (pae == nullptr || typeid(*pae) != typeid(Env)) return nullptr;
  // The exact type test makes this cast valid. An object of a class derived from Env would be
  // turned away above.
  return static_cast<const Env*>(pae);
}

}  // namespace

Quaternion4f aniSlerp(const Quaternion4f& a, const Quaternion4f& b, FLOAT w) { return Slerp(a, b, w); }

// Gives -1 both for an envelope without keys and for an unknown envelope type.
INDEX aniFindKeyFrame(const CAnimEnvelope& ae, INDEX iFrame) {
  switch (ae.GetEnvelopeType()) {
    case AET_STRENGTH: return FindKeyIn(static_cast<const CFloatAnimEnvelope&>(ae), iFrame);
    case AET_POSITION: return FindKeyIn(static_cast<const CVec3AnimEnvelope&>(ae), iFrame);
    case AET_ROTATION: return FindKeyIn(static_cast<const CQuatAnimEnvelope&>(ae), iFrame);
    case AET_COLOR: return FindKeyIn(static_cast<const CColorAnimEnvelope&>(ae), iFrame);
    case AET_POSLENGTH: return FindKeyIn(static_cast<const CVec3LenAnimEnvelope&>(ae), iFrame);
  }
  return -1;
}

// Collects what aniEvaluate will need: first the visible lists, then their contributing
// animations. TRUE means that a visible list has an entry, even one whose animation is not found,
// or that a handler is attached. An empty queue gives FALSE but leaves the query open, so
// aniEndAnimationQuery is still needed before the next begin.
BOOL aniBeginAnimationQuery(CAnimQueue* paq) {
  if (paq == nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  // Queries do not nest: the open one stays as it is.
  if (_aec.aec_paqQueue != nullptr) {
    corLogGuardBreach();
    return FALSE;
  }
  BOOL bResult = FALSE;
  _aec.aec_paqQueue = paq;
  _aec.aec_paqiImp = paq->aq_paqi;
  _aec.aec_pahHost = paq->GetAnimHost();
  _aec.aec_aplsLists.PopAll();
  _aec.aec_apasAnims.PopAll();
  // Read once, so that all lists and animations are evaluated for the same moment.
  const Time tmNow = _tmCurrentTime;

  const CStaticStackArray<PlayedListImp>& apl = _aec.aec_paqiImp->aq_aplLists;
  // The newest list is at the end of the queue's array, so the walk goes backwards.
  for (INDEX i = apl.Count() - 1; i >= 0; i--) {
    const PlayedListImp& pli = apl[i];
    const FLOAT fElapsed = aniSecondsBetween(pli.pli_tmStartTime, tmNow);
    // A list that starts in the future is not visible yet and does not hide older ones.
    if (fElapsed < 0.0f) continue;
    PlayedListState& pls = _aec.aec_aplsLists.Push();
    // A fade time of 0 means fully in at once. Otherwise, 0.5 s into a fade of 2 s gives 0.25.
    pls.pls_fFade = pli.pli_fFadeTime == 0.0f ? 1.0f : fElapsed * pli.pli_fOoFadeTime;
    pls.pls_ppliList = &pli;
    pls.pls_iFirstAnim = 0;
    pls.pls_ctAnims = 0;
    // A fully faded list replaces the result of all older ones, so the search ends with it. With
    // fades of 0.2 s and lists started 0.1, 1 and 5 s ago, the first two are kept.
    if (!(fElapsed < pli.pli_fFadeTime)) break;
  }

  // From the oldest visible list to the newest, the order in which aniEvaluate blends them.
  for (INDEX l = _aec.aec_aplsLists.Count() - 1; l >= 0; l--) {
    PlayedListState& pls = _aec.aec_aplsLists[l];
    pls.pls_iFirstAnim = _aec.aec_apasAnims.Count();
    pls.pls_ctAnims = 0;
    const CStaticStackArray<PlayedAnimImp>& apa = pls.pls_ppliList->pli_apaPlayedAnims;
    for (INDEX a = 0; a < apa.Count(); a++) {
      const PlayedAnimImp& pai = apa[a];
      bResult = TRUE;
      const CAnimation* pan =
          _aec.aec_pahHost != nullptr ? aniFindAnimationInAnimHost(*_aec.aec_pahHost, pai.pai_idAnimation) : nullptr;
      if (pan == nullptr) {
        CResource* pres = _aec.aec_pahHost != nullptr ? _aec.aec_pahHost->GetResource() : nullptr;
        const CString strHost = pres != nullptr ? pres->GetStorageFileName() : CString("");
        // A missing animation is skipped and the rest of its list still plays. The warning is
        // given once, as this would otherwise repeat with each query.
        conOutputOnce(CMT_WARNING, "Can't find animation '%1' in anim host %2.\n",
                      strConvertIDToString(pai.pai_idAnimation), strHost);
        continue;
      }
      // The state is filled in place on the stack and taken off again if it does not contribute,
      // which keeps each list's run of entries unbroken.
      PlayedAnimState& pas = _aec.aec_apasAnims.Push();
      aniCalcPlayedAnimState(pas, tmNow, *pls.pls_ppliList, pai, *pan);
      // Drops animations that have not started or have no strength; written as a negated test, it
      // also drops a NaN strength.
      if (pas.pas_fTime < 0.0f || !(pas.pas_fStrength > 0.0f)) {
        _aec.aec_apasAnims.Pop();
      } else {
        pls.pls_ctAnims++;
      }
    }
  }

  CDynamicContainer<CMotionHandler>& cmh = _aec.aec_paqiImp->aq_amhMotionHandlers;
  for (INDEX i = 0; i < cmh.Count(); i++) {
    // Handlers are told after the lists and animations have been gathered.
    cmh[i]->BeginQuery();
    bResult = TRUE;
  }
  return bResult;
}

// Works in two stages per list: its animations are blended into er_vTemporary by strength, then
// er_vTemporary into er_vResult by the list's fade. Both must hold the default beforehand. It may
// be called repeatedly between begin and end.
void aniEvaluate(CEvaluationQuery& eq) {
  if (_aec.aec_paqQueue == nullptr) {
    corLogGuardBreach();
    return;
  }
  const INDEX N = eq.eq_aidEnvelopes.Count();
  // A kind of target takes part only if its array has one entry per envelope name; an array left
  // empty switches that kind off.
  const bool bPositions = eq.eq_apePositions.Count() == N;
  const bool bRotations = eq.eq_areRotations.Count() == N;
  const bool bStrengths = eq.eq_aseStrengths.Count() == N;
  const bool bColors = eq.eq_aceColors.Count() == N;
  const bool bLengths = eq.eq_afPosLengths.Count() == N;
  const IDENT* aidNames = eq.eq_aidEnvelopes.sa_Array;
  CPositionEval* ape = eq.eq_apePositions.sa_Array;
  CRotationEval* are = eq.eq_areRotations.sa_Array;
  CStrengthEval* ase = eq.eq_aseStrengths.sa_Array;
  const FLOAT* afLengths = eq.eq_afPosLengths.sa_Array;

  // Oldest first, so that newer lists fade in over older ones. er_vTemporary carries over from
  // list to list: if an old, fully faded list gives 10 and a newer one 20 at fade 0.25, the result
  // is 12.5. An envelope that the newer list lacks stays at 10.
  for (INDEX l = _aec.aec_aplsLists.Count() - 1; l >= 0; l--) {
    const PlayedListState& pls = _aec.aec_aplsLists[l];
    for (INDEX s = pls.pls_iFirstAnim; s < pls.pls_iFirstAnim + pls.pls_ctAnims; s++) {
      const PlayedAnimState& pas = _aec.aec_apasAnims[s];
      const CAnimation& an = *pas.pas_panAnimation;
      // Raw arrays in the innermost loop: the indices stay within the counts tested here.
      const EnvelopeLookup* ael = an.an_aelEnvelopeLookupTable.sa_Array;
      const INDEX ctRows = an.an_aelEnvelopeLookupTable.sa_UsedCount;
      INDEX j = 0;
      INDEX k = 0;
      // Walks names and lookup rows side by side, so both must be in ascending id order or matches
      // are missed. For names 3, 7, 9 and rows 5, 7 it passes over name 3 and row 5, then matches
      // 7.
      while (j < N && k < ctRows) {
        const ULONG ulName = aidNames[j].id_ulValue;
        const ULONG ulRow = ael[k].el_idEnvelopeName.id_ulValue;
        if (ulName < ulRow) {
          j++;
          continue;
        }
        if (ulName > ulRow) {
          k++;
          continue;
        }
        const INDEX* aiEnv = ael[k].el_aiEnvIndices;
        if (bPositions) {
          Vector3f& vTemp = ape[j].er_vTemporary;
          // When lengths are given, only the length-scaled position envelopes are used and plain
          // ones are ignored.
          if (bLengths) {
            const auto* pae = EnvelopeAt<CVec3LenAnimEnvelope>(an, aiEnv[AET_POSLENGTH]);
            if (pae != nullptr) EvalPosLength(*pae, pas, afLengths[j], vTemp);
          } else {
            const auto* pae = EnvelopeAt<CVec3AnimEnvelope>(an, aiEnv[AET_POSITION]);
            if (pae != nullptr) EvalPosition(*pae, pas, vTemp);
          }
        }
        if (bRotations) {
          const auto* pae = EnvelopeAt<CQuatAnimEnvelope>(an, aiEnv[AET_ROTATION]);
          if (pae != nullptr) EvalRotation(*pae, pas, are[j].er_vTemporary);
        }
        if (bStrengths) {
          const auto* pae = EnvelopeAt<CFloatAnimEnvelope>(an, aiEnv[AET_STRENGTH]);
          if (pae != nullptr) EvalStrength(*pae, pas, ase[j].er_vTemporary);
        }
        // Colour keys are located but give no value: colours pass through unchanged.
        j++;
        k++;
      }
    }

    const FLOAT f = pls.pls_fFade;
    if (bPositions) {
      for (INDEX j = 0; j < N; j++) {
        CPositionEval& pe = ape[j];
        // The fade may exceed 1, so a full fade assigns instead of interpolating: at 1.5, going
        // from 10 to 20 would overshoot to 25.
        if (f >= 1.0f) {
          pe.er_vResult = pe.er_vTemporary;
        } else {
          pe.er_vResult.x += f * (pe.er_vTemporary.x - pe.er_vResult.x);
          pe.er_vResult.y += f * (pe.er_vTemporary.y - pe.er_vResult.y);
          pe.er_vResult.z += f * (pe.er_vTemporary.z - pe.er_vResult.z);
        }
      }
    }
    if (bRotations) {
      for (INDEX j = 0; j < N; j++) {
        CRotationEval& re = are[j];
        re.er_vResult = f >= 1.0f ? re.er_vTemporary : Slerp(re.er_vResult, re.er_vTemporary, f);
      }
    }
    if (bStrengths) {
      for (INDEX j = 0; j < N; j++) {
        CStrengthEval& se = ase[j];
        if (f < 1.0f) {
          se.er_vResult += (se.er_vTemporary - se.er_vResult) * f;
        } else {
          se.er_vResult = se.er_vTemporary;
        }
      }
    }
    // Colours are not blended: they are taken over whole, and only from a fully faded list.
    if (bColors && f >= 1.0f) {
      for (INDEX j = 0; j < N; j++) eq.eq_aceColors[j].er_vResult = eq.eq_aceColors[j].er_vTemporary;
    }
  }

  // Handlers run after all lists, so they receive the finished blend, and each sees what the
  // handlers before it changed. They run even when no list is visible.
  CDynamicContainer<CMotionHandler>& cmh = _aec.aec_paqiImp->aq_amhMotionHandlers;
  for (INDEX i = 0; i < cmh.Count(); i++) cmh[i]->Evaluate(eq);
}

void aniEndAnimationQuery(CAnimQueue* paq) {
  (void)paq;
  // Closes whichever query is open; without one, no handler is called. The handlers' EndQuery
  // comes before the context is cleared, so the queue can still be asked for there.
  if (_aec.aec_paqiImp != nullptr) {
    CDynamicContainer<CMotionHandler>& cmh = _aec.aec_paqiImp->aq_amhMotionHandlers;
    for (INDEX i = 0; i < cmh.Count(); i++) cmh[i]->EndQuery();
  }
  CloseContext();
}

// Null outside a query.
CAnimQueue* aniGetEvaluatedAnimQueue() { return _aec.aec_paqQueue; }

// ---- Single targets ----

template <class Eval, class V>
static Eval& StartSingle(CStaticStackArray<Eval>& aer, const V& vDefault, IDENT idEnvelope) {
  // The reset must come first. One name and one entry in a single array then give just that kind a
  // matching count, so aniEvaluate skips the others. aer must be an array of ani_eqSingleTarget.
  ani_eqSingleTarget.Reset();
  ani_eqSingleTarget.eq_aidEnvelopes.Push() = idEnvelope;
  Eval& er = aer.Push();
  // The default goes into the working value and the result too, so it comes back unchanged when no
  // envelope or handler touches the target.
  er.er_vDefault = er.er_vTemporary = er.er_vResult = vDefault;
  return er;
}

void aniEvaluatePosition(const Vector3f& vDefault, IDENT idEnvelope, Vector3f& vResult) {
  StartSingle(ani_eqSingleTarget.eq_apePositions, vDefault, idEnvelope);
  // Without an open query this is a guard breach and the caller gets the default back.
  aniEvaluate(ani_eqSingleTarget);
  vResult = ani_eqSingleTarget.eq_apePositions[0].er_vResult;
}

void aniEvaluateRotation(const Quaternion4f& qDefault, IDENT idEnvelope, Quaternion4f& qResult) {
  StartSingle(ani_eqSingleTarget.eq_areRotations, qDefault, idEnvelope);
  aniEvaluate(ani_eqSingleTarget);
  qResult = ani_eqSingleTarget.eq_areRotations[0].er_vResult;
}

void aniEvaluateColor(const COLOR& colDefault, IDENT idEnvelope, COLOR& colResult) {
  StartSingle(ani_eqSingleTarget.eq_aceColors, colDefault, idEnvelope);
  // No envelope changes a colour, so the default comes back unless a motion handler alters it.
  aniEvaluate(ani_eqSingleTarget);
  colResult = ani_eqSingleTarget.eq_aceColors[0].er_vResult;
}

void aniEvaluateStrength(FLOAT fDefault, IDENT idEnvelope, FLOAT& fResult) {
  StartSingle(ani_eqSingleTarget.eq_aseStrengths, fDefault, idEnvelope);
  aniEvaluate(ani_eqSingleTarget);
  fResult = ani_eqSingleTarget.eq_aseStrengths[0].er_vResult;
}

void aniEvaluatePosLength(const Vector3f& vDefault, FLOAT fLength, IDENT idEnvelope, Vector3f& vResult) {
  StartSingle(ani_eqSingleTarget.eq_apePositions, vDefault, idEnvelope);
  // One length for one name makes the counts match, which switches aniEvaluate to the
  // length-scaled envelopes.
  ani_eqSingleTarget.eq_afPosLengths.Push() = fLength;
  aniEvaluate(ani_eqSingleTarget);
  vResult = ani_eqSingleTarget.eq_apePositions[0].er_vResult;
}

}  // namespace DrovaneEngine
