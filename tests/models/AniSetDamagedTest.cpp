// ".ans" files as other programs and damaged disks leave them: hand-written text with stored
// lookup rows and version-8 events, envelopes without keys, keys out of order, every
// truncation, hostile counts and objects of the wrong classes. Each is read or refused with an
// error that names what is wrong; nothing of a refused file stays in the stock.
#include <string>
#include <vector>

#include "AniTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace anitest {
namespace {

// A hand-written set "Hand" of one animation "Wave", frames 0 to 20, with the given envelope
// and holder texts; object numbers are handed out in order.
class CHandSet {
 public:
  std::string Envelope(const char* strClass, const char* strTarget, std::initializer_list<INDEX> aiFrames) {
    std::string str = std::string(strClass) + " #" + std::to_string(hs_iObject++) + " {\n";
    str += "  level CAnimEnvelope 2 { 1 = ident \"" + std::string(strTarget) + "\"; }\n";
    str += "  level " + std::string(strClass) + " 1 { 1 = STAR [";
    for (INDEX iFrame : aiFrames) str += " { level CAnimFrame 1 { 1 = " + std::to_string(iFrame) + "; } }";
    str += " ]; }\n}\n";
    return str;
  }
  std::string Event(const char* strClass, INDEX iVersion, const char* strMembers) {
    return std::string(strClass) + " #" + std::to_string(hs_iObject++) + " { level CAnimEvent " +
           std::to_string(iVersion) + " { " + strMembers + " } }\n";
  }
  std::string Holder(const std::string& strEvents) {
    return "CAnimEventHolder #" + std::to_string(hs_iObject++) +
           " { level CAnimEventHolder 1 { \"=aeh_caeEvents\" = DCTR [\n" + strEvents + "]; } }";
  }
  std::string File(const std::string& strEnvelopes, const std::string& strHolder = "null",
                   const std::string& strExtra = "") const {
    return "DRVT 1\n{\n  resource -1 null = CAnimSet #0 {\n    level CAnimSet 2 {\n"
           "      1 = DCTR [\n        CAnimation #1 {\n          level CAnimation 3 {\n"
           "            1 = ident \"Wave\";\n            3 = 20;\n            6 = DCTR [\n" +
           strEnvelopes + "];\n" + strExtra + "            8 = " + strHolder +
           ";\n          }\n        }\n      ];\n      3 = ident \"Hand\";\n    }\n  };\n}\n";
  }

 private:
  INDEX hs_iObject = 2;
};

class AniSetHandWritten : public CAniFixture {};

TEST_F(AniSetHandWritten, StoredLookupRowsAreDiscardedAndRebuilt) {
  CHandSet hs;
  const std::string strEnvelopes = hs.Envelope("CQuatAnimEnvelope", "Arm", {0, 10, 20}) +
                                   hs.Envelope("CFloatAnimEnvelope", "Arm", {5});
  const std::string str = hs.File(
      strEnvelopes, "null",
      "            7 = STAR [ { level EnvelopeLookup 1 { 1 = ident \"Bogus\"; } }"
      " { level EnvelopeLookup 1 { 1 = ident \"Arm\"; } } ];\n");
  Ptr<CAnimSet> pas = ReadSet_t(str);
  ASSERT_NE(pas.Get(), nullptr);
  EXPECT_EQ(Str(pas->as_idAnimSetName), "Hand");
  ASSERT_EQ(pas->as_canAnimations.Count(), 1);
  const CAnimation& an = *pas->as_canAnimations[0];
  ASSERT_EQ(an.an_aelEnvelopeLookupTable.Count(), 1);
  const EnvelopeLookup& el = an.an_aelEnvelopeLookupTable[0];
  EXPECT_EQ(Str(el.el_idEnvelopeName), "Arm");
  EXPECT_EQ(std::vector<INDEX>(el.el_aiEnvIndices, el.el_aiEnvIndices + AET_COUNT),
            (std::vector<INDEX>{1, -1, 0, -1, -1}));
  // The precomputed members were not in the file: they come from the keys.
  EXPECT_EQ(an.an_caeAnimEnvelopes[0]->ae_iLastFrame, 20);
  EXPECT_EQ(an.an_caeAnimEnvelopes[0]->ae_ctKeyFrames, 3);
  EXPECT_EQ(an.an_caeAnimEnvelopes[1]->ae_fOoFrameNum, 1.0f);
}

TEST_F(AniSetHandWritten, VersionEightEventsTakeTheOldFirstLoopSwitch) {
  struct Case {
    INDEX c_iVersion;
    const char* c_strMembers;
    ULONG c_ulFlags;
  };
  const Case acase[] = {
      {8, "\"=ae_fFrame\" = 5; \"ae_bOnlyInFirstLoop\" = 1;", AEF_ONLY_FIRST_LOOP},
      {8, "\"=ae_ulFlags\" = AEF_ONLY_REVERSE; \"ae_bOnlyInFirstLoop\" = 1;", AEF_ONLY_REVERSE | AEF_ONLY_FIRST_LOOP},
      {8, "\"ae_bOnlyInFirstLoop\" = 0;", 0},
      {9, "\"ae_bOnlyInFirstLoop\" = 1;", 0},  // current data is left as read
  };
  CHandSet hs;
  const std::string strEnvelope = hs.Envelope("CVec3AnimEnvelope", "Arm", {0});
  std::string strEvents;
  for (const Case& c : acase) strEvents += hs.Event("CAnimEvent", c.c_iVersion, c.c_strMembers);
  Ptr<CAnimSet> pas = ReadSet_t(hs.File(strEnvelope, hs.Holder(strEvents)));
  ASSERT_NE(pas.Get(), nullptr);
  const CAnimEventHolder* paeh = pas->as_canAnimations[0]->an_paehHolder;
  ASSERT_NE(paeh, nullptr);
  ASSERT_EQ(paeh->aeh_caeEvents.Count(), INDEX(std::size(acase)));
  for (INDEX i = 0; i < INDEX(std::size(acase)); i++) {
    EXPECT_EQ(paeh->aeh_caeEvents[i]->ae_ulFlags, acase[i].c_ulFlags) << acase[i].c_strMembers;
  }
  EXPECT_EQ(paeh->aeh_caeEvents[0]->ae_fFrame, 5.0f);
}

TEST_F(AniSetHandWritten, EnvelopesWithoutKeysAreDroppedWithAWarning) {
  CHandSet hs;
  const std::string strEnvelopes = hs.Envelope("CQuatAnimEnvelope", "Arm", {0, 20}) +
                                   hs.Envelope("CVec3AnimEnvelope", "Hand", {}) +
                                   hs.Envelope("CColorAnimEnvelope", "Arm", {0});
  conBeginCapture();
  Ptr<CAnimSet> pas = ReadSet_t(hs.File(strEnvelopes));
  const std::string strLog = EndCapture();
  ASSERT_NE(pas.Get(), nullptr);
  EXPECT_NE(strLog.find("animation \"Wave\": position envelope \"Hand\" has no keys and is dropped"),
            std::string::npos)
      << strLog;
  const CAnimation& an = *pas->as_canAnimations[0];
  ASSERT_EQ(an.an_caeAnimEnvelopes.Count(), 2);
  EXPECT_EQ(an.an_caeAnimEnvelopes[1]->GetEnvelopeType(), AET_COLOR);
  ASSERT_EQ(an.an_aelEnvelopeLookupTable.Count(), 1);
  EXPECT_EQ(an.an_aelEnvelopeLookupTable[0].el_aiEnvIndices[AET_COLOR], 1);

  // The binary form of a set that an exporter left an empty envelope in reads the same way.
  Ptr<CAnimSet> pasCode = NewSampleSet();
  pasCode->as_canAnimations[1]->an_caeAnimEnvelopes.Add(NewEnvelope<CFloatAnimEnvelope>("Empty", {}));
  conBeginCapture();
  Ptr<CAnimSet> pasBinary = ReadSet_t(WriteSet(*pasCode, FALSE));
  EXPECT_NE(EndCapture().find("animation \"Idle\": strength envelope \"Empty\" has no keys"), std::string::npos);
  ASSERT_NE(pasBinary.Get(), nullptr);
  EXPECT_EQ(pasBinary->as_canAnimations[1]->an_caeAnimEnvelopes.Count(), 2);
}

class AniSetDamaged : public CAniFixture {
 protected:
  void TearDown() override {
    resFreeUnusedStock();
    CAniFixture::TearDown();
  }
  // Writes the bytes to a file of the scratch folder and loads it through the stock; the
  // message of the refusal, or "" when the file loaded.
  std::string LoadFromDisk(const char* strName, const std::string& strBytes) {
    const std::string strFile = asd_sf.GetSoftPath() + "/" + strName;
    CStream strm;
    strm.OpenFile_t(strFile.c_str(), "w");
    strm.Write_t(strBytes.data(), SLONG(strBytes.size()));
    strm.Close_t();
    try {
      Ptr<CResource> pres(resObtainResource_t(CAnimSet::md_pdtDataType, strFile.c_str()));
    } catch (const CFileException& ex) {
      return ex.GetDescription();
    }
    return "";
  }
  INDEX CountStockSets() {
    CDynamicContainer<CResource> cres;
    resListResourcesByDataType(CAnimSet::md_pdtDataType, cres);
    return cres.Count();
  }
  CScratchFolder asd_sf{"anisets"};
};

TEST_F(AniSetDamaged, KeysNotStrictlyAscendingFailTheReadNamingFileAnimationAndEnvelope) {
  struct Case {
    const char* c_strClass;
    const char* c_strKeysID;  // the member id of the class's key array
    std::vector<INDEX> c_aiFrames;
  };
  const Case acase[] = {
      {"CQuatAnimEnvelope", "1", {0, 10, 10}},
      {"CFloatAnimEnvelope", "1", {5, 3}},
      {"CVec3LenAnimEnvelope", "2", {0, 20, 19, 30}},
  };
  INDEX iCase = 0;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strClass);
    CHandSet hs;
    std::string strEnvelopes = hs.Envelope("CColorAnimEnvelope", "Arm", {0, 1});
    std::string strBad = std::string(c.c_strClass) + " #90 { level CAnimEnvelope 2 { 1 = ident \"Elbow\"; } level " +
                         c.c_strClass + " 1 { " + c.c_strKeysID + " = STAR [";
    for (INDEX iFrame : c.c_aiFrames) strBad += " { level CAnimFrame 1 { 1 = " + std::to_string(iFrame) + "; } }";
    strBad += " ]; } }\n";
    const std::string strName = "unordered" + std::to_string(iCase++) + ".ans";
    const std::string strError = LoadFromDisk(strName.c_str(), hs.File(strEnvelopes + strBad));
    EXPECT_NE(strError.find(strName), std::string::npos) << strError;
    EXPECT_NE(strError.find("animation \"Wave\", envelope \"Elbow\""), std::string::npos) << strError;
    EXPECT_NE(strError.find("not in strictly ascending frame order"), std::string::npos) << strError;
    EXPECT_EQ(CountStockSets(), 0);
  }
  // The binary form of a set built in code with keys out of order.
  Ptr<CAnimSet> pas = NewSampleSet();
  pas->as_canAnimations[2]->an_caeAnimEnvelopes.Add(NewEnvelope<CVec3AnimEnvelope>("Knee", {4, 2}));
  const std::string strError = LoadFromDisk("unordered.ans", WriteSet(*pas, FALSE));
  EXPECT_NE(strError.find("unordered.ans: animation \"Die\", envelope \"Knee\": position keys"), std::string::npos)
      << strError;
  EXPECT_EQ(CountStockSets(), 0);
  // The sound file loads.
  Ptr<CAnimSet> pasSound = NewSampleSet();
  EXPECT_EQ(LoadFromDisk("sound.ans", WriteSet(*pasSound, FALSE)), "");
  EXPECT_EQ(CountStockSets(), 1);
}

TEST_F(AniSetDamaged, CountsBeyondTheFileFailNamingTheEnvelope) {
  Ptr<CAnimSet> pas = NewSampleSet();
  const std::string strBytes = WriteSet(*pas, FALSE);
  // The first key array ("STAR" and its count) is the walk's hip positions.
  const size_t iStar = strBytes.find("STAR");
  ASSERT_NE(iStar, std::string::npos);
  for (ULONG ulCount : {4u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(ulCount);
    std::string str = strBytes;
    memcpy(&str[iStar + 4], &ulCount, 4);
    const std::string strError = LoadFromDisk("counts.ans", str);
    EXPECT_NE(strError.find("counts.ans: animation \"Walk\", envelope \"Hips\": "), std::string::npos) << strError;
    EXPECT_EQ(CountStockSets(), 0);
  }
}

TEST_F(AniSetDamaged, EveryTruncationIsRefused) {
  Ptr<CAnimSet> pas = NewSampleSet();
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteSet(*pas, bText);
    // Cutting only the text's last line break leaves a whole file.
    const size_t ctWhole = bText ? str.find_last_not_of(" \n") + 1 : str.size();
    INDEX ctRefused = 0, ctRead = 0;
    for (size_t ct = 0; ct < ctWhole; ct++) {
      try {
        Ptr<CAnimSet> pasRead = ReadSet_t(str.substr(0, ct));
        ctRead++;
        ADD_FAILURE() << "a file cut at " << ct << " of " << str.size() << " bytes was read";
      } catch (const CException&) {
        ctRefused++;
      }
    }
    EXPECT_EQ(ctRefused, INDEX(ctWhole));
    EXPECT_EQ(ctRead, 0);
  }
}

// Every 32-bit word of the binary file in turn set to a hostile value: refused or read, and
// whatever is read keeps the invariants the evaluation relies on.
TEST_F(AniSetDamaged, HostileWordsAreRefusedOrReadIntoASoundSet) {
  Ptr<CAnimSet> pas = NewSampleSet();
  const std::string strBytes = WriteSet(*pas, FALSE);
  INDEX ctRead = 0;
  for (ULONG ulValue : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00010000u}) {
    for (size_t i = 0; i + 4 <= strBytes.size(); i += 4) {
      std::string str = strBytes;
      memcpy(&str[i], &ulValue, 4);
      Ptr<CAnimSet> pasRead;
      try {
        pasRead = ReadSet_t(str);
      } catch (const CException&) {
        continue;
      }
      if (pasRead.Get() == nullptr) continue;
      ctRead++;
      for (INDEX iAnim = 0; iAnim < pasRead->as_canAnimations.Count(); iAnim++) {
        const CAnimation* pan = pasRead->as_canAnimations[iAnim];
        ASSERT_NE(pan, nullptr) << i;
        for (INDEX iEnv = 0; iEnv < pan->an_caeAnimEnvelopes.Count(); iEnv++) {
          const CAnimEnvelope* pae = pan->an_caeAnimEnvelopes[iEnv];
          ASSERT_NE(pae, nullptr) << i;
          ASSERT_GT(pae->GetKeyCount(), 0) << i;
          ASSERT_EQ(pae->ae_ctKeyFrames, pae->GetKeyCount()) << i;
          for (INDEX k = 1; k < pae->GetKeyCount(); k++) {
            ASSERT_LT(pae->GetKeyFrameNumber(k - 1), pae->GetKeyFrameNumber(k)) << i;
          }
        }
      }
    }
  }
  EXPECT_GT(ctRead, 0);  // words that only change values are read
}

// An object of a class that its slot cannot hold is skipped with a warning naming the file, and
// the set loads without it (an animation, envelope or event fewer), never as the wrong type.
TEST_F(AniSetDamaged, ObjectsOfTheWrongClassAreLeftOutWithAWarning) {
  Ptr<CAnimSet> pas = NewSampleSet();
  const std::string strText = WriteSet(*pas, TRUE);
  struct Case {
    const char* c_strFrom;
    const char* c_strTo;
    INDEX c_ctAnimations, c_ctWalkEnvelopes, c_ctWalkEvents;
  };
  const Case acase[] = {
      {"CQuatAnimEnvelope #3", "CAnimation #3", 3, 4, 3},    // an animation among the envelopes
      {"CAnimation #11", "CQuatAnimEnvelope #11", 2, 5, 3},  // an envelope among the animations
      {"CTestAnimEvent #8", "CAnimation #8", 3, 5, 2},       // an animation among the events
      {"CTestAnimEvent #8", "CAnimEnvelope #8", 3, 5, 2},    // an abstract class
      {"CTestAnimEvent #8", "CNoSuchClass #8", 3, 5, 2},     // a class nobody declared
  };
  INDEX iCase = 0;
  for (const Case& c : acase) {
    SCOPED_TRACE(c.c_strTo);
    std::string str = strText;
    const size_t i = str.find(c.c_strFrom);
    ASSERT_NE(i, std::string::npos);
    str.replace(i, strlen(c.c_strFrom), c.c_strTo);
    const std::string strName = "classes" + std::to_string(iCase++) + ".ans";
    const std::string strFile = asd_sf.GetSoftPath() + "/" + strName;
    ASSERT_TRUE(asd_sf.Write(strName, str));
    conBeginCapture();
    Ptr<CAnimSet> pasRead;
    try {
      pasRead = static_cast<CAnimSet*>(resObtainResource_t(CAnimSet::md_pdtDataType, strFile.c_str()));
    } catch (const CFileException& ex) {
      ADD_FAILURE() << ex.GetDescription();
    }
    const std::string strLog = EndCapture();
    EXPECT_NE(strLog.find(strName), std::string::npos) << strLog;
    ASSERT_NE(pasRead.Get(), nullptr);
    ASSERT_EQ(pasRead->as_canAnimations.Count(), c.c_ctAnimations);
    const CAnimation& anWalk = *pasRead->as_canAnimations[0];
    EXPECT_EQ(anWalk.an_caeAnimEnvelopes.Count(), c.c_ctWalkEnvelopes);
    ASSERT_NE(anWalk.an_paehHolder, nullptr);
    EXPECT_EQ(anWalk.an_paehHolder->aeh_caeEvents.Count(), c.c_ctWalkEvents);
    for (INDEX iEnv = 0; iEnv < anWalk.an_caeAnimEnvelopes.Count(); iEnv++) {
      EXPECT_TRUE(mdIsDerivedFrom(anWalk.an_caeAnimEnvelopes[iEnv]->mdGetDataType(), CAnimEnvelope::md_pdtDataType));
    }
    for (INDEX iEvent = 0; iEvent < anWalk.an_paehHolder->aeh_caeEvents.Count(); iEvent++) {
      EXPECT_TRUE(mdIsDerivedFrom(anWalk.an_paehHolder->aeh_caeEvents[iEvent]->mdGetDataType(),
                                  CAnimEvent::md_pdtDataType));
    }
  }
  // A file whose resource is no set is refused as a set.
  CAnimEventHolder aeh;
  EXPECT_NE(LoadFromDisk("holder.ans", WriteObject(CMetaPointer(CAnimEventHolder::md_pdtDataType, &aeh), FALSE)), "");
}

}  // namespace
}  // namespace anitest
