// Animation data: the lookup tables and envelope precomputation, the accessors, copies that own
// what they hold, the statistics row, and ".ans" files of both forms as the engine writes them.
#include <vector>

#include "AniTestSupport.h"
#include "Core/Resource.h"
#include "Core/Service.h"

namespace anitest {
namespace {

// Exercises animation sets built in memory, from the tables derived from their envelopes to the
// bytes they are stored as. The empty fixture classes only group the cases; setup and teardown
// come from CAniFixture. Lookup cases fill the containers by hand and must call
// aniUpdateLookupTable before they read any derived member, while most later cases start from
// NewSampleSet, which has already made that call. Copy and file cases pass source and result to
// the ExpectAnimationsEqual and ExpectSetsEqual helpers, so derived tables are compared along with
// the stored data.
class AniSetLookup : public CAniFixture {};

// Plain data, so a case can list its envelopes before any engine object is made. The target name
// is borrowed; the cases point it at string literals.
struct CEnvelopeSpec {
  AnimEnvelopeType es_eType;
  const char* es_strTarget;
};

// Turns a kind known only at run time into the template argument NewEnvelope needs. The keys are
// the same for each kind because the lookup case reads only names and positions. A value outside
// the five kinds gives null, which the caller would add to the animation as it is.
CAnimEnvelope* NewEnvelopeOfKind(AnimEnvelopeType eType, const char* strTarget) {
  switch (eType) {
    case AET_STRENGTH: return NewEnvelope<CFloatAnimEnvelope>(strTarget, {0, 5});
    case AET_POSITION: return NewEnvelope<CVec3AnimEnvelope>(strTarget, {0, 5});
    case AET_ROTATION: return NewEnvelope<CQuatAnimEnvelope>(strTarget, {0, 5});
    case AET_COLOR: return NewEnvelope<CColorAnimEnvelope>(strTarget, {0, 5});
    case AET_POSLENGTH: return NewEnvelope<CVec3LenAnimEnvelope>(strTarget, {0, 5});
  }
  return nullptr;
}

// A row's five indices stand in the order of the kinds: strength, position, rotation, color,
// position with length. Each is a position in an_caeAnimEnvelopes, and -1 means the name has no
// envelope of that kind.
TEST_F(AniSetLookup, RowsHoldTheIndexOfEachKindPerName) {
  // The names are made in this order, so their values ascend in it.
  const IDENT idA = Id("LookupBoneA"), idB = Id("LookupBoneB"), idC = Id("LookupBoneC");
  struct Case {
    const char* c_strName;
    // The position in this list becomes the envelope's index in the animation, so reordering a
    // case changes its expected rows.
    std::vector<CEnvelopeSpec> c_aes;
    // Expected rows in order: name and the five indices.
    std::vector<std::pair<IDENT, std::vector<INDEX>>> c_aRows;
  };
  // In the third case envelope 0 is the color of C, 1 the length kind of A, 2 the strength of B
  // and 3 the position of C. C's row is therefore {-1, 3, -1, 0, -1}, and it comes last although C
  // was added first.
  const std::vector<Case> acase = {
      {"one bone with strength, position and rotation",
       {{AET_STRENGTH, "LookupBoneA"}, {AET_POSITION, "LookupBoneA"}, {AET_ROTATION, "LookupBoneA"}},
       {{idA, {0, 1, 2, -1, -1}}}},
      {"the same name and kind twice points to the later",
       {{AET_ROTATION, "LookupBoneA"}, {AET_POSITION, "LookupBoneA"}, {AET_ROTATION, "LookupBoneA"}},
       {{idA, {-1, 1, 2, -1, -1}}}},
      {"rows ascend by the names' values whatever the envelope order",
       {{AET_COLOR, "LookupBoneC"}, {AET_POSLENGTH, "LookupBoneA"}, {AET_STRENGTH, "LookupBoneB"},
        {AET_POSITION, "LookupBoneC"}},
       {{idA, {-1, -1, -1, -1, 1}}, {idB, {2, -1, -1, -1, -1}}, {idC, {-1, 3, -1, 0, -1}}}},
      {"an animation without envelopes has no rows", {}, {}},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strName);
    Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
    CAnimation* pan = NewAnimation("Lookup");
    for (const CEnvelopeSpec& es : c.c_aes) pan->an_caeAnimEnvelopes.Add(NewEnvelopeOfKind(es.es_eType, es.es_strTarget));
    pas->as_canAnimations.Add(pan);
    // Rows left from before are dropped, not kept beside the new ones.
    pan->an_aelEnvelopeLookupTable.Push().el_idEnvelopeName = Id("StaleRow");
    aniUpdateLookupTable(pas.Get());
    const auto& ael = pan->an_aelEnvelopeLookupTable;
    // Must stop the case on a mismatch, because the loop below indexes the expected rows by the
    // actual count.
    ASSERT_EQ(size_t(ael.Count()), c.c_aRows.size());
    for (INDEX i = 0; i < ael.Count(); i++) {
      EXPECT_EQ(ael[i].el_idEnvelopeName, c.c_aRows[size_t(i)].first) << "row " << i;
      // Copied into a vector so that the five indices compare by value; the bare array would
      // compare as an address.
      EXPECT_EQ(std::vector<INDEX>(ael[i].el_aiEnvIndices, ael[i].el_aiEnvIndices + AET_COUNT),
                c.c_aRows[size_t(i)].second)
          << "row " << i;
    }
  }
}

// The derived frame span, key count and reciprocal are filled by aniUpdateLookupTable, not by
// NewEnvelope, so the call has to come after the last envelope is added.
TEST_F(AniSetLookup, EveryKindPrecachesFromItsKeys) {
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  CAnimation* pan = NewAnimation("Precache");
  pan->an_caeAnimEnvelopes.Add(NewEnvelope<CFloatAnimEnvelope>("P", {0, 10, 20}));
  pan->an_caeAnimEnvelopes.Add(NewEnvelope<CVec3AnimEnvelope>("P", {0, 10, 20}));
  pan->an_caeAnimEnvelopes.Add(NewEnvelope<CQuatAnimEnvelope>("P", {0, 10, 20}));
  pan->an_caeAnimEnvelopes.Add(NewEnvelope<CColorAnimEnvelope>("P", {0, 10, 20}));
  pan->an_caeAnimEnvelopes.Add(NewEnvelope<CVec3LenAnimEnvelope>("P", {0, 10, 20}));
  pan->an_caeAnimEnvelopes.Add(NewEnvelope<CQuatAnimEnvelope>("Q", {-7}));
  pas->as_canAnimations.Add(pan);
  aniUpdateLookupTable(pas.Get());
  // The first five envelopes were added in the order of the kinds, so i serves both as index and
  // as expected enum value. The sixth is checked apart.
  for (INDEX i = 0; i < 5; i++) {
    const CAnimEnvelope& ae = *pan->an_caeAnimEnvelopes[i];
    SCOPED_TRACE(ae.GetEnvelopeType());
    EXPECT_EQ(ae.GetEnvelopeType(), AnimEnvelopeType(i));
    EXPECT_EQ(ae.ae_iFirstFrame, 0);
    EXPECT_EQ(ae.ae_iLastFrame, 20);
    EXPECT_EQ(ae.ae_ctKeyFrames, 3);
    // Both end frames count: 0 to 20 is 20 - 0 + 1 = 21 frames. The comparison is exact, so the
    // stored value must be the same FLOAT that the double quotient rounds to.
    EXPECT_EQ(ae.ae_fOoFrameNum, FLOAT(1.0 / 21.0));
  }
  // One key: the span is one frame.
  const CAnimEnvelope& aeOne = *pan->an_caeAnimEnvelopes[5];
  // A negative frame keeps its sign, and -7 - (-7) + 1 = 1 gives a reciprocal of 1.
  EXPECT_EQ(aeOne.ae_iFirstFrame, -7);
  EXPECT_EQ(aeOne.ae_iLastFrame, -7);
  EXPECT_EQ(aeOne.ae_ctKeyFrames, 1);
  EXPECT_EQ(aeOne.ae_fOoFrameNum, 1.0f);
  // Never passed through the precomputation, so these are the constructor's own values.
  CVec3LenAnimEnvelope aeNew;
  EXPECT_EQ(aeNew.ae_fOneOverLength, 1.0f);
  EXPECT_EQ(aeNew.ae_ctKeyFrames, 0);
  EXPECT_FALSE(aeNew.ae_idTargetName.IsValid());
}

// Each function gets null twice and must return both times, yet the captured text may hold only
// one message for each of them.
TEST_F(AniSetLookup, NullSetsLogOneGuardBreachPerFunction) {
  // Comes before the capture so that the counts below start from this test's own calls.
  corResetGuardBreaches();
  conBeginCapture();
  aniUpdateLookupTable(nullptr);
  aniUpdateLookupTable(nullptr);
  aniClearAnimSetEditPtr(nullptr);
  aniClearAnimSetEditPtr(nullptr);
  const std::string str = EndCapture();
  EXPECT_EQ(CountOf(str, "Guard breach in aniUpdateLookupTable"), 1) << str;
  EXPECT_EQ(CountOf(str, "Guard breach in aniClearAnimSetEditPtr"), 1) << str;
}

class AniSetAccessors : public CAniFixture {};

// The length is (last - first) * seconds per frame, with one more frame when looping, for the step
// from the last frame back to the first. For 0..30 at 0.1 that is 30 * 0.1 = 3.0, or 31 * 0.1 =
// 3.1 looped; a single frame lasts 0 unlooped.
TEST_F(AniSetAccessors, LengthsAndSpeedUseSecondsPerFrame) {
  struct Case {
    INDEX c_iFirst, c_iLast;
    FLOAT c_fSecPerFrame, c_fFramesPerSec;
    BOOL c_bLooping;
    FLOAT c_fLength;
  };
  const Case acase[] = {
      {0, 30, 0.1f, 10.0f, FALSE, 3.0f},
      {0, 30, 0.1f, 10.0f, TRUE, 3.1f},
      {0, 30, 0.1f, 99.0f, TRUE, 3.1f},  // frames per second play no part
      {10, 10, 0.5f, 2.0f, FALSE, 0.0f},
      {10, 10, 0.5f, 2.0f, TRUE, 0.5f},
      {-4, 4, 1.0f / 24.0f, 24.0f, FALSE, 8.0f / 24.0f},
  };
  for (const Case& c : acase) {
    CAnimation an;
    an.an_iFirstFrame = c.c_iFirst;
    an.an_iLastFrame = c.c_iLast;
    an.an_fSecPerFrame = c.c_fSecPerFrame;
    an.an_fFramesPerSec = c.c_fFramesPerSec;
    // Compared with a tolerance because the product rounds; the getters below return stored values
    // and are compared exactly.
    EXPECT_FLOAT_EQ(aniAnimationGetLength(an, c.c_bLooping), c.c_fLength) << c.c_iFirst << ".." << c.c_iLast;
    EXPECT_EQ(aniAnimationGetSpeed(an), c.c_fSecPerFrame);
    EXPECT_EQ(aniAnimationGetFirstFrame(an), c.c_iFirst);
    EXPECT_EQ(aniAnimationGetLastFrame(an), c.c_iLast);
  }
}

TEST_F(AniSetAccessors, NewObjectsHoldTheirDefaults) {
  CAnimation an;
  EXPECT_FALSE(an.an_idAnimationName.IsValid());
  EXPECT_EQ(an.an_iFirstFrame, 0);
  EXPECT_EQ(an.an_iLastFrame, 30);
  EXPECT_EQ(an.an_fSecPerFrame, 1.0f);
  EXPECT_EQ(an.an_fFramesPerSec, 1.0f);
  EXPECT_EQ(an.an_paehHolder, nullptr);
  Ptr<CAnimSet> pas(aniNewObject<CAnimSet>());
  // A set without a name still converts to text, and this is the text an invalid identifier gives.
  EXPECT_EQ(Str(aniAnimSetGetName(*pas)), "Invalid");
  EXPECT_EQ(pas->as_peasEdit, nullptr);
  EnvelopeLookup el;
  EXPECT_EQ(std::vector<INDEX>(el.el_aiEnvIndices, el.el_aiEnvIndices + AET_COUNT),
            (std::vector<INDEX>{-1, -1, -1, -1, -1}));
}

// The container starts with a foreign entry to show that enumeration adds behind what is there
// instead of clearing it. The entries added are the set's own pointers, not copies.
TEST_F(AniSetAccessors, EnumerationAppendsTheAnimationsInOrder) {
  Ptr<CAnimSet> pas = NewSampleSet();
  CAnimation anOther;
  CDynamicContainer<const CAnimation> can;
  can.Add(&anOther);
  aniAnimSetEnumerateAnimations(*pas, can);
  ASSERT_EQ(can.Count(), 4);
  EXPECT_EQ(can[0], &anOther);
  for (INDEX i = 0; i < 3; i++) EXPECT_EQ(can[i + 1], pas->as_canAnimations[i]);
  EXPECT_EQ(Str(aniAnimationGetName(*can[1])), "Walk");
  // Asks for the display name through the type description, the way code that doesn't know the
  // class would, and must get the animation's name.
  EXPECT_STREQ(mdCallGetName(CMetaPointer(CAnimation::md_pdtDataType, pas->as_canAnimations[2])).c_str(), "Die");
}

class AniSetCopy : public CAniFixture {};

// The copy owns copies: destroying the source leaves it whole (the sanitizer build sees any
// shared envelope or event freed twice).
TEST_F(AniSetCopy, CopiedAnimationsOwnTheirEnvelopesAndEvents) {
  // Assignment into a new object and copy construction are separate paths to a copy, so both are
  // compared with the source.
  Ptr<CAnimSet> pas = NewSampleSet();
  const CAnimation& anWalk = *pas->as_canAnimations[0];
  CAnimation* panCopy = aniNewObject<CAnimation>();
  *panCopy = anWalk;
  CAnimation anConstructed(anWalk);
  ExpectAnimationsEqual(anWalk, *panCopy);
  ExpectAnimationsEqual(anWalk, anConstructed);
  // Assigning over a filled animation frees what it held.
  anConstructed = *pas->as_canAnimations[1];
  ExpectAnimationsEqual(*pas->as_canAnimations[1], anConstructed);
  // Built by the same function before the source goes, since the source can't be compared with
  // afterwards. From the next statement on, anWalk refers to a destroyed animation and must not be
  // used.
  Ptr<CAnimSet> pasReference = NewSampleSet();
  pas = nullptr;
  ExpectAnimationsEqual(*pasReference->as_canAnimations[0], *panCopy);
  // Held by a raw pointer, so it has to be deleted by hand; anConstructed is freed at the end of
  // the scope.
  aniDeleteObject(panCopy);
}

// The holder stores base pointers, so a copy made as a plain CAnimEvent would lose the tag and the
// sound. The name read back through the copy's own type shows that the derived class survived.
TEST_F(AniSetCopy, EventHoldersCopyEventsByTheirClass) {
  CAnimEventHolder aeh;
  aeh.aeh_caeEvents.Add(NewEvent(3.0f, AEF_ONLY_REVERSE, 7, "Clang"));
  CAnimEventHolder aehCopy(aeh);
  ASSERT_EQ(aehCopy.aeh_caeEvents.Count(), 1);
  EXPECT_NE(aehCopy.aeh_caeEvents[0], aeh.aeh_caeEvents[0]);
  ExpectEventsEqual(*aeh.aeh_caeEvents[0], *aehCopy.aeh_caeEvents[0]);
  EXPECT_STREQ(mdCallGetName(CMetaPointer(aehCopy.aeh_caeEvents[0]->mdGetDataType(), aehCopy.aeh_caeEvents[0])).c_str(),
               "Test event 7 (Clang)");
}

// The comparison covers lookup rows and precomputed envelope members, so a copy that carried only
// the stored members would fail here.
TEST_F(AniSetCopy, TheGenericCopyOfASetRebuildsItsTables) {
  Ptr<CAnimSet> pas = NewSampleSet();
  Ptr<CResource> presCopy(resUnshareResource(pas.Get()));
  ASSERT_NE(presCopy.Get(), nullptr);
  // Gives null if the copy came back as another class, which the next check reports before
  // anything is dereferenced.
  CAnimSet* pasCopy = dynamic_cast<CAnimSet*>(presCopy.Get());
  ASSERT_NE(pasCopy, nullptr);
  ExpectSetsEqual(*pas, *pasCopy);
}

class AniSetCSV : public CAniFixture {};

TEST_F(AniSetCSV, RowAndHeaderShareTheSixteenColumnsOfModelRelated) {
  Ptr<CAnimSet> pas = NewSampleSet();
  const CStockDumpInfo sdi = pas->GetSimpleInfoCSV();
  EXPECT_STREQ(sdi.sdi_strDumpFile.c_str(), "ModelRelated.csv");
  const std::string strHeader = sdi.sdi_strHeader.c_str();
  // Each title right-aligned to its column width.
  EXPECT_EQ(strHeader,
            "Size [KB],"
            " Attachments,"
            " Meshes,"
            "   LODs,"
            "                         Surfaces [LOD:n],"
            "                          Vertices [LOD:n],"
            "                          Triangles [LOD:n],"
            "                          Shaders [LOD:n],"
            "                          Weights [LOD:n],"
            "                          Tangents [LOD:n],"
            "                          UVMaps [LOD:n],"
            "                          ColorMaps [LOD:n],"
            " Skeleton LODs,"
            "                         Skeleton Bones [LOD:(MaxDist)-NBones],"
            " AnimSets,"
            " Animations Size");
  const std::string strRow = sdi.sdi_strRow.c_str();
  std::vector<std::string> astrColumns;
  size_t iStart = 0;
  // Runs one step past the last character so that the end of the row closes the final column,
  // which has no comma after it.
  for (size_t i = 0; i <= strRow.size(); i++) {
    if (i == strRow.size() || strRow[i] == ',') {
      astrColumns.push_back(strRow.substr(iStart, i - iStart));
      iStart = i + 1;
    }
  }
  ASSERT_EQ(astrColumns.size(), 16u);
  const SLONG slSize = mdGetResourceSize_t(pas.Get());
  EXPECT_GT(slSize, 0);
  EXPECT_EQ(astrColumns[0], std::string(strPrintF("%1", strArg(DOUBLE(slSize) / 1024.0, "9.2")).c_str()));
  EXPECT_EQ(astrColumns[1], "           0");
  // Columns that don't apply to a set are blank but keep the width of their title: 25 spaces and
  // the 16 characters of "Surfaces [LOD:n]" make 41.
  EXPECT_EQ(astrColumns[4], std::string(41, ' '));
  EXPECT_EQ(astrColumns[13], std::string(62, ' '));
  EXPECT_EQ(astrColumns[14], "        1");
  // This column divides by 1000 where the first divides by 1024, so 2048 bytes show as 2.05 here
  // and 2.00 there.
  EXPECT_EQ(astrColumns[15], std::string(strPrintF("%1", strArg(DOUBLE(slSize) * 0.001, "16.2")).c_str()));
}

class AniSetFile : public CAniFixture {};

// Each form is read back, compared, written again and then passed through the other form, so a
// member dropped by either writer or reader shows up as a difference from the set built in code.
TEST_F(AniSetFile, ASetBuiltInCodeComesBackMemberByMemberInBothForms) {
  Ptr<CAnimSet> pas = NewSampleSet();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteSet(*pas, bText);
    Ptr<CAnimSet> pasRead = ReadSet_t(str);
    ASSERT_NE(pasRead.Get(), nullptr);
    ExpectSetsEqual(*pas, *pasRead);
    // The same content goes out again to the same bytes, and through the other form.
    EXPECT_EQ(WriteSet(*pasRead, bText), str);
    Ptr<CAnimSet> pasOther = ReadSet_t(WriteSet(*pasRead, !bText));
    ASSERT_NE(pasOther.Get(), nullptr);
    ExpectSetsEqual(*pas, *pasOther);
  }
}

}  // namespace
}  // namespace anitest

namespace anitest {
namespace {

class AniSetService : public CAniFixture {};

TEST_F(AniSetService, RunningMakesAnimationSetsBrowsable) {
  // Searches by class name and falls through to a default record when there is no match, so the
  // same lambda can show both presence and absence.
  auto Find = []() {
    for (INDEX i = 0; i < rscGetBrowseInfoCount(); i++) {
      const CResourceBrowseInfo rbi = rscGetBrowseInfo(i);
      if (std::string(rbi.rbi_strClass.c_str()) == "CAnimSet") return rbi;
    }
    return CResourceBrowseInfo();
  };
  EXPECT_EQ(_svc_AnimSet.svc_idGroup, Id("Group.Application"));
  EXPECT_EQ(_svc_AnimSet.svc_iRunLevel, 11);
  EXPECT_EQ(_svc_AnimSet.svc_iPriority, 100);
  EXPECT_EQ(_svc_AnimSet.svc_sstType, SST_AUTOMATIC);
  // Registration is tied to the running service: the entry is looked up between start and stop,
  // and the last check expects the default record again.
  svcStartService(_svc_AnimSet.svc_idName);
  const CResourceBrowseInfo rbi = Find();
  EXPECT_STREQ(rbi.rbi_strCategory.c_str(), "Animsets");
  EXPECT_STREQ(rbi.rbi_strPatterns.c_str(), "*.ans");
  EXPECT_STREQ(rbi.rbi_strClasses.c_str(), "CAnimSet");
  EXPECT_STREQ(rbi.rbi_strItem.c_str(), "Animset");
  svcStopService(_svc_AnimSet.svc_idName);
  EXPECT_STREQ(Find().rbi_strClass.c_str(), "");
}

}  // namespace
}  // namespace anitest
