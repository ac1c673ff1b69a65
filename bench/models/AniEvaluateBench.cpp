// The evaluation cycle: 64 bones blended from 4 animations in 2 played lists (the newer one
// fading in), beside the same keys blended by a plain loop over Eigen with its slerp (the
// reference). Both are timed in turns and the fastest turn of each kept.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AniPlaySupport.h"
#include "Core/Ident.h"
#include "Core/Memory.h"
#include "models/AnimEvaluation.h"
#include "models/EvaluationQuery.h"

namespace anibench {
namespace {

// Both sides index bones by position in b_aidBones and animations by creation order, so these
// sizes shape the engine's objects and the reference's flat arrays alike.
constexpr INDEX ctBones = 64;
constexpr INDEX ctAnims = 4;
constexpr INDEX ctKeys = 16;
constexpr INDEX ctKeyStep = 4;  // keys at frames 0, 4, .., 60 of a 61-frame loop
constexpr INDEX iLastFrame = 60;
// Animations 0 and 1 play in the older list, 2 and 3 in the newer one. The first of each pair has
// to stay at 1: EvaluateEigen does not clear its temporaries between lists, and only a
// full-strength blend replaces what the older list left there.
const FLOAT afStrength[ctAnims] = {1.0f, 0.5f, 1.0f, 0.5f};

Vector3f KeyPosition(INDEX a, INDEX b, INDEX k) {
  return {FLOAT(a + 1) * 0.1f + FLOAT(k), FLOAT(b) * 0.01f, std::sin(FLOAT(k + a + b))};
}
// A unit quaternion turning about y by fAngle. Negating all four parts at k = 2, 5, 8, 11 and 14
// leaves the rotation the same but makes the blend choose the shorter arc.
Quaternion4f KeyRotation(INDEX a, INDEX b, INDEX k) {
  const FLOAT fAngle = 0.3f * FLOAT(k) + 0.05f * FLOAT(b) + FLOAT(a);
  const FLOAT fS = std::sin(fAngle * 0.5f);
  // Alternating signs give pairs on both hemispheres, as exported keys often are.
  const FLOAT fSign = (k % 3 == 2) ? -1.0f : 1.0f;
  return {0.0f, fS * fSign, 0.0f, std::cos(fAngle * 0.5f) * fSign};
}

// The queue keeps a pointer to b_ah in the same struct, so a CBench must stay where it is once
// Make has run.
struct CBench {
  Ptr<CAnimSet> b_pas;
  CAnimHost b_ah;
  CBenchAnimQueue b_aq;
  std::vector<IDENT> b_aidBones;  // ascending by value, as queries want them
  CEvaluationQuery b_eq;
  // The reference's copy of the keys: [anim][bone][key].
  std::vector<Eigen::Vector3f> b_avPos;
  // Both key arrays are flat, with key k of a bone at (anim * ctBones + bone) * ctKeys + k;
  // animation 1, bone 2, key 3 is at 1059.
  std::vector<Eigen::Quaternionf> b_aqRot;
  std::vector<Eigen::Vector3f> b_avTemp, b_avResult;
  std::vector<Eigen::Quaternionf> b_aqTemp, b_aqResult;
};

// Fills the engine's objects and the reference's key copies from the same two functions. The start
// times 0 and 100 and the 10 s fade set here are repeated as constants in EvaluateEigen, so change
// them together.
void Make(CBench& b) {
  DeclareAnimationOnce();
  for (INDEX i = 0; i < ctBones; i++) b.b_aidBones.push_back(strConvertStringToID(("EvalBone" + std::to_string(i)).c_str()));
  std::sort(b.b_aidBones.begin(), b.b_aidBones.end(), [](IDENT x, IDENT y) { return x.id_ulValue < y.id_ulValue; });
  b.b_pas = aniNewObject<CAnimSet>();
  for (INDEX a = 0; a < ctAnims; a++) {
    CAnimation* pan = aniNewObject<CAnimation>();
    pan->an_idAnimationName = strConvertStringToID(("EvalAnim" + std::to_string(a)).c_str());
    pan->an_iFirstFrame = 0;
    pan->an_iLastFrame = iLastFrame;
    pan->an_fFramesPerSec = 30.0f;
    pan->an_fSecPerFrame = 1.0f / 30.0f;
    for (INDEX bone = 0; bone < ctBones; bone++) {
      auto* paePos = aniNewObject<CVec3AnimEnvelope>();
      auto* paeRot = aniNewObject<CQuatAnimEnvelope>();
      paePos->ae_idTargetName = paeRot->ae_idTargetName = b.b_aidBones[bone];
      paePos->ae_aafKeyFrames.New(ctKeys);
      paeRot->ae_aafKeyFrames.New(ctKeys);
      for (INDEX k = 0; k < ctKeys; k++) {
        // Key 15 lands on frame 60, the last one, so the loop has a single frame between its last
        // key and the first key of the next round.
        paePos->ae_aafKeyFrames[k].af_iFrameNumber = paeRot->ae_aafKeyFrames[k].af_iFrameNumber = k * ctKeyStep;
        paePos->ae_aafKeyFrames[k].af_Value = KeyPosition(a, bone, k);
        paeRot->ae_aafKeyFrames[k].af_Value = KeyRotation(a, bone, k);
        const Vector3f v = KeyPosition(a, bone, k);
        const Quaternion4f q = KeyRotation(a, bone, k);
        b.b_avPos.emplace_back(v.x, v.y, v.z);
        // Eigen's constructor takes w first, while KeyRotation returns it last.
        b.b_aqRot.emplace_back(q.w, q.x, q.y, q.z);
      }
      pan->an_caeAnimEnvelopes.Add(paePos);
      pan->an_caeAnimEnvelopes.Add(paeRot);
    }
    b.b_pas->as_canAnimations.Add(pan);
  }
  // Runs once all envelopes and animations are in place, before the queue plays any of them by
  // name.
  aniUpdateLookupTable(b.b_pas.Get());
  b.b_ah.ah_aasiAnimSets.New(1);
  b.b_ah.ah_aasiAnimSets[0].asi_pasAnimSet = b.b_pas.Get();
  b.b_aq.baq_pah = &b.b_ah;
  aniSetTime(Time{0});
  aniNewClearState(&b.b_aq, 0.0f);
  for (INDEX a = 0; a < 2; a++) aniPlayAnimation(&b.b_aq, b.b_pas->as_canAnimations[a]->an_idAnimationName, PAF_LOOPING, 1.0f, afStrength[a], a);
  aniSetTime(Time::FromSecondsD(100.0));
  aniNewClearState(&b.b_aq, 10.0f);  // fades in over 10 s, so both lists stay visible
  for (INDEX a = 2; a < 4; a++) aniPlayAnimation(&b.b_aq, b.b_pas->as_canAnimations[a]->an_idAnimationName, PAF_LOOPING, 1.0f, afStrength[a], a);
  for (INDEX bone = 0; bone < ctBones; bone++) {
    // One push to each of the three arrays per bone, so slot j means the same bone in all of them
    // and in the reference's results.
    b.b_eq.eq_aidEnvelopes.Push() = b.b_aidBones[bone];
    b.b_eq.eq_apePositions.Push();
    b.b_eq.eq_areRotations.Push();
  }
  b.b_avTemp.resize(ctBones);
  b.b_avResult.resize(ctBones);
  b.b_aqTemp.resize(ctBones);
  b.b_aqResult.resize(ctBones);
}

// The clock of turn i: frames move on, the newer list stays inside its fade.
DOUBLE ClockAt(INDEX i) { return 100.5 + 0.037 * DOUBLE(i % 97); }

// Resets each slot before the query, so that a turn starts from the defaults and not from the
// previous turn's result.
void EvaluateOurs(CBench& b) {
  for (INDEX j = 0; j < ctBones; j++) {
    CPositionEval& pe = b.b_eq.eq_apePositions[j];
    pe.er_vTemporary = pe.er_vResult = pe.er_vDefault;
    CRotationEval& re = b.b_eq.eq_areRotations[j];
    re.er_vTemporary = re.er_vResult = re.er_vDefault;
  }
  aniBeginAnimationQuery(&b.b_aq);
  aniEvaluate(b.b_eq);
  aniEndAnimationQuery(&b.b_aq);
}

// The same blend as a plain loop: looping frames, the key pair by index, lerp and Eigen's slerp.
void EvaluateEigen(CBench& b, DOUBLE dNow) {
  for (INDEX j = 0; j < ctBones; j++) {
    b.b_avTemp[j] = b.b_avResult[j] = Eigen::Vector3f::Zero();
    b.b_aqTemp[j] = b.b_aqResult[j] = Eigen::Quaternionf::Identity();
  }
  const DOUBLE adStart[2] = {0.0, 100.0};
  // ClockAt runs from 100.5 to about 104.05, so the newer list's fade goes from 0.05 to about 0.41
  // and never reaches the plain copy below.
  const FLOAT afFade[2] = {1.0f, FLOAT(dNow - 100.0) / 10.0f};
  const INDEX ctFrames = iLastFrame + 1;
  for (INDEX l = 0; l < 2; l++) {
    for (INDEX a = 2 * l; a < 2 * l + 2; a++) {
      const FLOAT fTime = FLOAT(dNow - adStart[l]);
      // At 100.5 s the older list is at frame 3015, which wraps to 26: keys 6 and 7 with t = 0.5.
      // The newer list is at frame 15: keys 3 and 4 with t = 0.75.
      FLOAT fFrame = std::fmod(30.0f * fTime, FLOAT(ctFrames));
      if (fFrame < 0.0f) fFrame += FLOAT(ctFrames);
      const INDEX i = std::min(INDEX(fFrame) / ctKeyStep, ctKeys - 1);
      const INDEX k = i + 1 >= ctKeys ? 0 : i + 1;
      const FLOAT f0 = FLOAT(i * ctKeyStep);
      const FLOAT f1 = FLOAT(k * ctKeyStep);
      // After the last key the pair is 15 and 0, so f1 is smaller than f0 and the loop length is
      // added: frame 60.5 gives (60.5 - 60) / (0 + 61 - 60) = 0.5.
      const FLOAT t = f0 < f1 ? (fFrame - f0) / (f1 - f0) : (fFrame - f0) / (f1 + FLOAT(ctFrames) - f0);
      const FLOAT w = afStrength[a];
      for (INDEX j = 0; j < ctBones; j++) {
        const size_t iBase = size_t((a * ctBones + j) * ctKeys);
        const Eigen::Vector3f v = b.b_avPos[iBase + i] + t * (b.b_avPos[iBase + k] - b.b_avPos[iBase + i]);
        b.b_avTemp[j] += w * (v - b.b_avTemp[j]);
        // Eigen's slerp takes the shorter arc when the dot product is negative, which the keys
        // with flipped signs rely on.
        const Eigen::Quaternionf q = b.b_aqRot[iBase + i].slerp(t, b.b_aqRot[iBase + k]);
        b.b_aqTemp[j] = b.b_aqTemp[j].slerp(w, q);
      }
    }
    const FLOAT f = afFade[l];
    for (INDEX j = 0; j < ctBones; j++) {
      // The older list has fade 1 and overwrites the result; the newer one is then mixed over it
      // by its fade.
      if (f >= 1.0f) {
        b.b_avResult[j] = b.b_avTemp[j];
        b.b_aqResult[j] = b.b_aqTemp[j];
      } else {
        b.b_avResult[j] += f * (b.b_avTemp[j] - b.b_avResult[j]);
        b.b_aqResult[j] = b.b_aqResult[j].slerp(f, b.b_aqTemp[j]);
      }
    }
  }
}

void BM_AniEvaluate(benchmark::State& state) {
  CBench b;
  Make(b);
  auto TimeTurn = [&](auto fn) {
    const auto t0 = std::chrono::steady_clock::now();
    // i restarts at 0 in each turn, so both sides go through the same 2000 clock values.
    for (INDEX i = 0; i < 2000; i++) fn(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto Ours = [&](INDEX i) {
    aniSetTime(Time::FromSecondsD(ClockAt(i)));
    EvaluateOurs(b);
    benchmark::DoNotOptimize(b.b_eq.eq_areRotations[i % ctBones].er_vResult);
  };
  auto Reference = [&](INDEX i) {
    // The clock goes through Time and back, so the reference works with the same rounded value
    // that the engine is given.
    EvaluateEigen(b, DOUBLE(Time::FromSecondsD(ClockAt(i)).GetSecondsD()));
    benchmark::DoNotOptimize(b.b_aqResult[i % ctBones]);
  };
  double dOurs = 1e30, dEigen = 1e30;
  for (INDEX iTurn = 0; iTurn < 15; iTurn++) {
    dEigen = std::min(dEigen, TimeTurn(Reference));
    dOurs = std::min(dOurs, TimeTurn(Ours));
  }
  INDEX i = 0;
  SQUAD ctAllocations = 0;
  for (auto _ : state) {
    // The turns above have already run the query many times, so allocations made only on first use
    // are not counted here.
    const SQUAD ctBefore = memGetAllocationCount();
    Ours(i++);
    ctAllocations += memGetAllocationCount() - ctBefore;
  }
  state.SetItemsProcessed(state.iterations() * ctBones);
  // Our time over the plain Eigen loop's; the goal is at most 1.5. Allocations: the goal is 0.
  state.counters["vs_eigen"] = dOurs / dEigen;
  state.counters["allocations"] = DOUBLE(ctAllocations);
  // Empties the queue while the host and set it plays from still exist, then puts the shared clock
  // back to 0 for whatever runs next.
  aniClearAnimationQueue(&b.b_aq);
  aniSetTime(Time{0});
}
BENCHMARK(BM_AniEvaluate)->Unit(benchmark::kMicrosecond);

// The reference alone, for its own figure.
void BM_AniEvaluateEigen(benchmark::State& state) {
  CBench b;
  // Builds the whole scene, although the loop reads only the key copies and result arrays; the
  // engine's clock is not moved during the timing.
  Make(b);
  INDEX i = 0;
  for (auto _ : state) {
    EvaluateEigen(b, ClockAt(i++));
    benchmark::DoNotOptimize(b.b_aqResult[0]);
  }
  state.SetItemsProcessed(state.iterations() * ctBones);
  aniClearAnimationQueue(&b.b_aq);
  aniSetTime(Time{0});
}
BENCHMARK(BM_AniEvaluateEigen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace anibench
