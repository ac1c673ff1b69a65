// Shared pieces of the animation tests: the animation classes declared once, sets built in
// code as an exporter would fill them, member-by-member comparison, and ".ans" bytes written
// and read through the generic serialisation.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Ident.h"
#include "Core/MetaDeclare.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stock.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "models/AnimEvent.h"
#include "models/AnimHost.h"
#include "models/AnimSet.h"
#include "models/ModelsDeclarationUnits.h"
#include "tests/support/TestAnimEvent.h"

namespace anitest {

using namespace DrovaneEngine;

// Builds animation data, compares it and moves it through the generic serialisation, for use by
// test cases. CAniFixture declares the types before each case, which the builders and the reader
// and writer depend on. The builders return raw pointers that the caller hands to a container or
// deletes, while whole sets come back in a Ptr with their lookup tables already built. Comparison
// descends from set to animation to envelope or event to key, and each level checks counts and
// kinds before it indexes or casts.
inline IDENT Id(const char* str) { return strConvertStringToID(str); }
inline std::string Str(IDENT id) { return strConvertIDToString(id); }

// Type descriptions are global, so the static flag limits the declaration to once per process
// although SetUp calls this for each test. The flag is not guarded by a lock.
inline void DeclareAnimTypes() {
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  // The core module may already have been declared by something else in the same program; finding
  // CService is taken as the sign of that.
  if (mdFindByName("CService") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  mdDeclareEvaluationQuery();
  mdDeclareAnimEvent();
  mdDeclareMotionHandler();
  mdDeclareAnimQueueImp();
  mdDeclarePlayedAnim();
  mdDeclareAnimSet();
  mdDeclareAnimHost();
  // Declared in the same bracket as the engine's types, so that events of this class can be copied
  // and serialised by their type description.
  taeDeclareTestAnimEvent();
  mdModuleDeclareEnd();
}

// Resets shared engine state on both sides of a test, so that a case depends neither on the one
// before it nor leaves anything for the next. A fixture that overrides SetUp or TearDown has to
// call these.
class CAniFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareAnimTypes();
    // Cleared here and again in TearDown, so a kit assigned by one case can't reach another.
    aniAssignEditingKit(nullptr);
  }
  void TearDown() override {
    aniAssignEditingKit(nullptr);
    // Runs after the test body's local Ptr objects are gone, so resources only they held are
    // already released, and before the core is reset.
    resFreeUnusedStock();
    corResetForTests();
  }
};

// An envelope of kind T for a target with keys at the given frames; key k's value is made from
// the frame so that copies and files can be checked key by key.
template <class T>
T* NewEnvelope(const char* strTarget, std::initializer_list<INDEX> aiFrames) {
  // Only the target and the keys are filled below. Frame span, key count and reciprocal keep their
  // defaults until aniUpdateLookupTable runs on the set.
  T* pae = aniNewObject<T>();
  pae->ae_idTargetName = Id(strTarget);
  pae->ae_aafKeyFrames.New(INDEX(aiFrames.size()));
  INDEX k = 0;
  for (INDEX iFrame : aiFrames) {
    // Bound by reference so that the writes land in the envelope's own array.
    auto& key = pae->ae_aafKeyFrames[k++];
    key.af_iFrameNumber = iFrame;
    // Halves and quarters are exact in binary, so small frames give exact values: frame 12 gives
    // 6.25 and frame -5 gives -2.25.
    const FLOAT f = FLOAT(iFrame) * 0.5f + 0.25f;
    using V = decltype(key.af_Value);
    // The branch is chosen at compile time and the others are discarded, which is needed because
    // the assignments don't compile for each other's value types.
    if constexpr (std::is_same_v<V, FLOAT>) {
      key.af_Value = f;
    } else if constexpr (std::is_same_v<V, COLOR>) {
      // Unsigned arithmetic, so negative frames wrap instead of overflowing. Frame 24 gives
      // 0x80183048, a different step in each of the three low bytes.
      key.af_Value = COLOR(0x80000000u + ULONG(iFrame) * 0x010203u);
    } else if constexpr (std::is_same_v<V, Vector3f>) {
      // Three different components, so swapped or dropped ones show: frame 12 gives {6.25, -6.25,
      // 12.5}.
      key.af_Value = Vector3f{f, -f, f * 2.0f};
    } else {
      // Not of unit length for these frames. It serves to tell keys apart, not as a rotation to
      // evaluate.
      key.af_Value = Quaternion4f{0.0f, f, 0.0f, 1.0f};
    }
  }
  return pae;
}

// The default range matches that of a new CAnimation. Both speed members stay at their default of
// 1 unless the caller sets them.
inline CAnimation* NewAnimation(const char* strName, INDEX iFirst = 0, INDEX iLast = 30) {
  CAnimation* pan = aniNewObject<CAnimation>();
  pan->an_idAnimationName = Id(strName);
  pan->an_iFirstFrame = iFirst;
  pan->an_iLastFrame = iLast;
  return pan;
}

inline CTestAnimEvent* NewEvent(FLOAT fFrame, ULONG ulFlags, INDEX iTag, const char* strSound) {
  CTestAnimEvent* pae = aniNewObject<CTestAnimEvent>();
  pae->ae_fFrame = fFrame;
  pae->ae_ulFlags = ulFlags;
  pae->tae_iTag = iTag;
  pae->tae_strSound = strSound;
  return pae;
}

// A set of one animation per name, each without envelopes; the lookup tables built.
inline Ptr<CAnimSet> NewNamedSet(const char* strSet, std::initializer_list<const char*> astrAnimations) {
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  pas->as_idAnimSetName = Id(strSet);
  for (const char* str : astrAnimations) pas->as_canAnimations.Add(NewAnimation(str));
  // Has to follow the last Add, since the tables are derived from the animations present at the
  // time of the call.
  aniUpdateLookupTable(pas.Get());
  return pas;
}

// Three animations with every envelope kind and events of the base and of a game's class.
inline Ptr<CAnimSet> NewSampleSet() {
  // The three animations differ on purpose in what they hold: Walk has a filled event holder, Idle
  // has none, and Die has an empty one. Adding or reordering members here changes what each test
  // using the sample set covers.
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  pas->as_idAnimSetName = Id("Soldier");
  CAnimation* panWalk = NewAnimation("Walk", 0, 24);
  panWalk->an_fSecPerFrame = 1.0f / 24.0f;
  panWalk->an_fFramesPerSec = 24.0f;
  // The two Hips envelopes have indices 0 and 1 and share one lookup row, {-1, 0, 1, -1, -1};
  // Blink, Visor and Foot get a row each.
  panWalk->an_caeAnimEnvelopes.Add(NewEnvelope<CVec3AnimEnvelope>("Hips", {0, 12, 24}));
  panWalk->an_caeAnimEnvelopes.Add(NewEnvelope<CQuatAnimEnvelope>("Hips", {0, 6, 12, 18, 24}));
  panWalk->an_caeAnimEnvelopes.Add(NewEnvelope<CFloatAnimEnvelope>("Blink", {3, 4}));
  panWalk->an_caeAnimEnvelopes.Add(NewEnvelope<CColorAnimEnvelope>("Visor", {0, 24}));
  auto* paeLen = NewEnvelope<CVec3LenAnimEnvelope>("Foot", {0, 8, 16});
  // Differs from the default of 1, so a copy or a file that loses this member is noticed.
  paeLen->ae_fOneOverLength = 0.5f;
  panWalk->an_caeAnimEnvelopes.Add(paeLen);
  panWalk->an_paehHolder = aniNewObject<CAnimEventHolder>();
  panWalk->an_paehHolder->aeh_caeEvents.Add(NewEvent(6.0f, AEF_ONLY_FORWARD, 1, "Step left"));
  panWalk->an_paehHolder->aeh_caeEvents.Add(NewEvent(18.0f, AEF_ONLY_FIRST_LOOP, 2, "Step right"));
  // A plain base event beside two derived ones, so that the holder mixes classes and each must
  // come back as its own.
  CAnimEvent* paeBase = aniNewObject<CAnimEvent>();
  paeBase->ae_fFrame = 24.0f;
  paeBase->ae_ulFlags = AEF_ONLY_REVERSE;
  panWalk->an_paehHolder->aeh_caeEvents.Add(paeBase);
  pas->as_canAnimations.Add(panWalk);

  CAnimation* panIdle = NewAnimation("Idle", 10, 70);
  panIdle->an_fSecPerFrame = 0.1f;
  panIdle->an_fFramesPerSec = 12.5f;  // deliberately not the reciprocal
  panIdle->an_caeAnimEnvelopes.Add(NewEnvelope<CQuatAnimEnvelope>("Head", {10, 40, 70}));
  panIdle->an_caeAnimEnvelopes.Add(NewEnvelope<CFloatAnimEnvelope>("Breath", {10, 70}));
  pas->as_canAnimations.Add(panIdle);

  CAnimation* panDie = NewAnimation("Die", -5, 5);
  // Starts below zero, so negative frame numbers go through copying and both file forms as well.
  panDie->an_caeAnimEnvelopes.Add(NewEnvelope<CVec3AnimEnvelope>("Hips", {-5, 5}));
  panDie->an_caeAnimEnvelopes.Add(NewEnvelope<CColorAnimEnvelope>("Visor", {-5, 0, 5}));
  // Left without events: an empty holder must stay distinct from a null one.
  panDie->an_paehHolder = aniNewObject<CAnimEventHolder>();
  pas->as_canAnimations.Add(panDie);
  aniUpdateLookupTable(pas.Get());
  return pas;
}

template <class T>
void ExpectKeysEqual(const CAnimEnvelope& ae0, const CAnimEnvelope& ae1) {
  // The casts are unchecked, so both envelopes must really be of class T. ExpectEnvelopesEqual
  // makes sure of equal kinds before it calls this.
  const auto& a0 = static_cast<const T&>(ae0).GetAnimFrames();
  const auto& a1 = static_cast<const T&>(ae1).GetAnimFrames();
  ASSERT_EQ(a0.Count(), a1.Count());
  for (INDEX k = 0; k < a0.Count(); k++) {
    EXPECT_EQ(a0[k].af_iFrameNumber, a1[k].af_iFrameNumber);
    // Compares bits, not numbers: 0.0 and -0.0 count as different, and identical NaNs as equal. It
    // also spares the value types a comparison operator.
    EXPECT_EQ(0, memcmp(&a0[k].af_Value, &a1[k].af_Value, sizeof(a0[k].af_Value))) << "key " << k;
  }
}

inline void ExpectEnvelopesEqual(const CAnimEnvelope& ae0, const CAnimEnvelope& ae1) {
  EXPECT_EQ(ae0.mdGetDataType(), ae1.mdGetDataType());
  // Must stop here on a mismatch, because the switch picks the class for both envelopes from the
  // first one's kind.
  ASSERT_EQ(ae0.GetEnvelopeType(), ae1.GetEnvelopeType());
  EXPECT_EQ(ae0.ae_idTargetName, ae1.ae_idTargetName);
  EXPECT_EQ(ae0.ae_iFirstFrame, ae1.ae_iFirstFrame);
  EXPECT_EQ(ae0.ae_iLastFrame, ae1.ae_iLastFrame);
  EXPECT_EQ(ae0.ae_ctKeyFrames, ae1.ae_ctKeyFrames);
  EXPECT_EQ(ae0.ae_fOoFrameNum, ae1.ae_fOoFrameNum);
  switch (ae0.GetEnvelopeType()) {
    case AET_STRENGTH: ExpectKeysEqual<CFloatAnimEnvelope>(ae0, ae1); break;
    case AET_POSITION: ExpectKeysEqual<CVec3AnimEnvelope>(ae0, ae1); break;
    case AET_ROTATION: ExpectKeysEqual<CQuatAnimEnvelope>(ae0, ae1); break;
    case AET_COLOR: ExpectKeysEqual<CColorAnimEnvelope>(ae0, ae1); break;
    case AET_POSLENGTH:
      EXPECT_EQ(static_cast<const CVec3LenAnimEnvelope&>(ae0).ae_fOneOverLength,
                static_cast<const CVec3LenAnimEnvelope&>(ae1).ae_fOneOverLength);
      ExpectKeysEqual<CVec3LenAnimEnvelope>(ae0, ae1);
      break;
  }
}

inline void ExpectEventsEqual(const CAnimEvent& ae0, const CAnimEvent& ae1) {
  EXPECT_EQ(ae0.mdGetDataType(), ae1.mdGetDataType());
  EXPECT_EQ(ae0.ae_fFrame, ae1.ae_fFrame);
  EXPECT_EQ(ae0.ae_ulFlags, ae1.ae_ulFlags);
  EXPECT_EQ(ae0.ae_bOIFL_OLD, ae1.ae_bOIFL_OLD);
  auto* pte0 = dynamic_cast<const CTestAnimEvent*>(&ae0);
  auto* pte1 = dynamic_cast<const CTestAnimEvent*>(&ae1);
  // Either both are test events or neither is, which is what allows pte1 to be dereferenced below
  // after testing only pte0.
  ASSERT_EQ(pte0 == nullptr, pte1 == nullptr);
  if (pte0 != nullptr) {
    EXPECT_EQ(pte0->tae_iTag, pte1->tae_iTag);
    EXPECT_STREQ(pte0->tae_strSound.c_str(), pte1->tae_strSound.c_str());
  }
}

// Equal member by member, with copies that own their own objects (no pointer shared).
inline void ExpectAnimationsEqual(const CAnimation& an0, const CAnimation& an1) {
  // Names the animation in any failure reported further down. A failed ASSERT leaves only the
  // function it stands in, so the callers go on with their remaining checks.
  SCOPED_TRACE("animation " + Str(an0.an_idAnimationName));
  EXPECT_EQ(an0.an_idAnimationName, an1.an_idAnimationName);
  EXPECT_EQ(an0.an_iFirstFrame, an1.an_iFirstFrame);
  EXPECT_EQ(an0.an_iLastFrame, an1.an_iLastFrame);
  EXPECT_EQ(an0.an_fSecPerFrame, an1.an_fSecPerFrame);
  EXPECT_EQ(an0.an_fFramesPerSec, an1.an_fFramesPerSec);
  ASSERT_EQ(an0.an_caeAnimEnvelopes.Count(), an1.an_caeAnimEnvelopes.Count());
  for (INDEX i = 0; i < an0.an_caeAnimEnvelopes.Count(); i++) {
    SCOPED_TRACE("envelope " + std::to_string(i));
    ASSERT_NE(an1.an_caeAnimEnvelopes[i], nullptr);
    // Passing the same animation twice therefore fails: the helper demands equal content in
    // separate objects.
    EXPECT_NE(an0.an_caeAnimEnvelopes[i], an1.an_caeAnimEnvelopes[i]);
    ExpectEnvelopesEqual(*an0.an_caeAnimEnvelopes[i], *an1.an_caeAnimEnvelopes[i]);
  }
  const auto& ael0 = an0.an_aelEnvelopeLookupTable;
  const auto& ael1 = an1.an_aelEnvelopeLookupTable;
  ASSERT_EQ(ael0.Count(), ael1.Count());
  for (INDEX i = 0; i < ael0.Count(); i++) {
    EXPECT_EQ(ael0[i].el_idEnvelopeName, ael1[i].el_idEnvelopeName);
    for (INDEX k = 0; k < AET_COUNT; k++) EXPECT_EQ(ael0[i].el_aiEnvIndices[k], ael1[i].el_aiEnvIndices[k]);
  }
  // Tells a missing holder from an empty one, and guards the access to the second holder below.
  ASSERT_EQ(an0.an_paehHolder == nullptr, an1.an_paehHolder == nullptr);
  if (an0.an_paehHolder != nullptr) {
    EXPECT_NE(an0.an_paehHolder, an1.an_paehHolder);
    const auto& cae0 = an0.an_paehHolder->aeh_caeEvents;
    const auto& cae1 = an1.an_paehHolder->aeh_caeEvents;
    ASSERT_EQ(cae0.Count(), cae1.Count());
    for (INDEX i = 0; i < cae0.Count(); i++) {
      ASSERT_NE(cae1[i], nullptr);
      EXPECT_NE(cae0[i], cae1[i]);
      ExpectEventsEqual(*cae0[i], *cae1[i]);
    }
  }
}

inline void ExpectSetsEqual(const CAnimSet& as0, const CAnimSet& as1) {
  EXPECT_EQ(as0.as_idAnimSetName, as1.as_idAnimSetName);
  // Compares the addresses, not what they point to, so sets with separate edit data would differ
  // here.
  EXPECT_EQ(as0.as_peasEdit, as1.as_peasEdit);
  ASSERT_EQ(as0.as_canAnimations.Count(), as1.as_canAnimations.Count());
  for (INDEX i = 0; i < as0.as_canAnimations.Count(); i++) {
    ASSERT_NE(as1.as_canAnimations[i], nullptr);
    ExpectAnimationsEqual(*as0.as_canAnimations[i], *as1.as_canAnimations[i]);
  }
}

// The bytes of a file holding one resource of the object, in either form.
inline std::string WriteObject(const CMetaPointer& mp, BOOL bText) {
  CStaticStackArray<CResourceEntry> ae;
  // Push returns the new entry, so the list holds exactly one, which refers to the object without
  // copying it.
  ae.Push().re_mpObject = mp;
  CStream strm;
  strm.OpenMemory();
  mdWriteResourceEntries_t(strm, ae, bText);
  // Built with an explicit length because the binary form can contain zero bytes, and copied out
  // before the stream is destroyed.
  return std::string(reinterpret_cast<const char*>(strm.GetData()), size_t(strm.GetDataSize()));
}
inline std::string WriteSet(CAnimSet& as, BOOL bText) {
  return WriteObject(CMetaPointer(as.mdGetDataType(), &as), bText);
}

// The first set read from bytes (other entries deleted); throws as the reader does, null when
// no entry is a set.
inline Ptr<CAnimSet> ReadSet_t(const std::string& strBytes) {
  CStream strm;
  strm.OpenMemory();
  strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
  // Writing leaves the position at the end, so without the rewind the reader would find nothing to
  // read.
  strm.SeekBeg_t(0);
  CStaticStackArray<CResourceEntry> ae;
  mdReadResourceEntries_t(strm, ae);
  Ptr<CAnimSet> pas;
  for (INDEX i = 0; i < ae.Count(); i++) {
    // Matches the exact type, so an object of a class derived from CAnimSet would count as another
    // entry.
    CAnimSet* p = ae[i].re_mpObject.mp_pdtType == CAnimSet::md_pdtDataType
                      ? static_cast<CAnimSet*>(ae[i].re_mpObject.mp_pObject)
                      : nullptr;
    // Each entry read is either kept by the Ptr or deleted, so none leaks; a second set is deleted
    // like any other entry.
    if (p != nullptr && pas.Get() == nullptr) {
      pas = p;
    } else {
      mdDelete(ae[i].re_mpObject);
    }
  }
  return pas;
}

// The console output captured between conBeginCapture and now, as one text.
inline std::string EndCapture() {
  // Ends the capture, so it can be called once for each conBeginCapture. Each line gets its own
  // line break, which keeps a search from matching across two messages.
  CStringArray astr = conEndCapture();
  std::string str;
  for (INDEX i = 0; i < astr.Count(); i++) {
    str += astr[i].c_str();
    str += "\n";
  }
  return str;
}

inline INDEX CountOf(const std::string& str, const std::string& strPart) {
  INDEX ct = 0;
  // Moves on by one character after each hit, so overlapping hits count: "aa" is found twice in
  // "aaa".
  for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) ct++;
  return ct;
}

}  // namespace anitest
