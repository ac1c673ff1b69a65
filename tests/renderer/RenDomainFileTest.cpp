// Renderables and lights in files: a tree of a visibility group, a box and a light written in
// both forms, read into another world and registered there again; damaged files holding them
// are refused or read into objects that register without a crash (no grid entry for what is
// not finite).
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "RendererTestSupport.h"

namespace rentest {
namespace {

class RenDomainFileTest : public CRendererTest {
 protected:
  static std::string Write(CAspect* pas, BOOL bText) {
    CStaticStackArray<CResourceEntry> aEntries;
    aEntries.Push().re_mpObject = CMetaPointer(pas->mdGetDataType(), pas);
    CStream strm;
    strm.OpenMemory();
    mdWriteResourceEntries_t(strm, aEntries, bText);
    const SLONG slSize = strm.GetPos_t();
    strm.SeekBeg_t(0);
    std::string str(size_t(slSize), '\0');
    strm.Read_t(str.data(), slSize);
    return str;
  }
  // The aspects read from the bytes; empty with the error when the file is refused.
  static std::vector<CMetaPointer> Read(const std::string& str, std::string* pstrError) {
    CStream strm;
    strm.OpenMemory();
    strm.Write_t(str.data(), SLONG(str.size()));
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aEntries;
    std::vector<CMetaPointer> amp;
    try {
      mdReadResourceEntries_t(strm, aEntries);
    } catch (const CException& e) {
      *pstrError = e.GetDescription();
      return amp;
    }
    for (INDEX i = 0; i < aEntries.Count(); i++) amp.push_back(aEntries[i].re_mpObject);
    return amp;
  }
  // Initialises a tree of aspects as an entity does, parents first.
  static void InitializeTree(CAspect* pas, INDEX ctDepth = 0) {
    if (pas == nullptr || ctDepth > 64) return;
    pas->Initialize();
    for (CAspect* pasChild = pas->GetFirstChild(); pasChild != nullptr; pasChild = pasChild->GetNextSibling()) {
      InitializeTree(pasChild, ctDepth + 1);
    }
  }
  // A group holding a box and a light, as an entity places them.
  CTstVisGroup* BuildTree(BOOL bInitialize = TRUE) {
    CTstVisGroup* prg = NewBox<CTstVisGroup>(At(5, 0, 5), 10.0f, 0, FALSE);
    CTstBoxRenderable* pre = NewBox(At(7, 0, 5), 0.5f, 0, FALSE);
    CTstPointLight* pls = NewLight(At(4, 0, 4), 3.0f, FALSE);
    pls->ls_colDiffuse = 0x336699;
    pls->ls_bDarkLight = TRUE;
    pre->SetParent(prg);
    pls->SetParent(prg);
    if (bInitialize) InitializeTree(prg);
    return prg;
  }
};

TEST_F(RenDomainFileTest, TreeRoundTripsInBothFormsAndRegistersAgain) {
  CTstVisGroup* prg = BuildTree();
  ASSERT_EQ(Domain()->rd_creRenderables.Count(), 2);
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = Write(prg, bText);
    std::string strError;
    CWorld* pwoOther = wldCreateWorld();
    std::vector<CMetaPointer> amp;
    {
      CSetCurrentWorld scw(pwoOther);
      amp = Read(str, &strError);
      ASSERT_EQ(amp.size(), 1u) << strError;
      CTstVisGroup* prgRead = static_cast<CTstVisGroup*>(static_cast<CAspect*>(amp[0].mp_pObject));
      InitializeTree(prgRead);
      CRenderingDomain* prd = pwoOther->wo_prdRendering;
      EXPECT_EQ(prd->rd_creRenderables.Count(), 2);
      ASSERT_EQ(prd->rd_cliLights.Count(), 1);
      CPointLightSource* plsRead = static_cast<CPointLightSource*>(prd->rd_cliLights[0]);
      EXPECT_EQ(plsRead->ls_colDiffuse, 0x336699u);
      EXPECT_TRUE(plsRead->ls_bDarkLight);
      EXPECT_EQ(plsRead->ls_fFallOff, 3.0f);
      EXPECT_EQ(plsRead->ls_prdDomain, prd);
      CDynamicContainer<CLightSource> cls;
      prd->CollectLightsInBox(cls, Box3f{4, 0, 4, 4.5f, 1, 4.5f});
      EXPECT_EQ(cls.Count(), 1);
      // The box went into the read group, not the original one.
      CRenderable* preRead = static_cast<CRenderable*>(prgRead->GetFirstChild() == plsRead
                                                           ? plsRead->GetNextSibling()
                                                           : prgRead->GetFirstChild());
      ASSERT_NE(preRead, nullptr);
      EXPECT_EQ(preRead->re_preVisGroup, prgRead);
      EXPECT_EQ(prgRead->tg_apreMembers.size(), 1u);
      EXPECT_EQ(Domain()->rd_creRenderables.Count(), 2);  // the original world is untouched
      EXPECT_EQ(Domain()->rd_cliLights.Count(), 1);
      prgRead->DeleteTree();
      EXPECT_EQ(prd->rd_creRenderables.Count(), 0);
      EXPECT_EQ(prd->rd_cliLights.Count(), 0);
    }
    wldDestroyWorld(pwoOther);
  }
  prg->DeleteTree();
  EXPECT_EQ(Domain()->rd_creRenderables.Count(), 0);
  EXPECT_EQ(Domain()->rd_cliLights.Count(), 0);
}

TEST_F(RenDomainFileTest, DamagedFilesAreRefusedOrRegisterWithoutACrash) {
  CTstVisGroup* prg = BuildTree();
  const std::string strBinary = Write(prg, FALSE);
  const std::string strText = Write(prg, TRUE);
  prg->DeleteTree();
  std::vector<std::string> astrCorpus;
  for (size_t i = 0; i < strBinary.size(); i += 1 + strBinary.size() / 80) astrCorpus.push_back(strBinary.substr(0, i));
  for (size_t i = 0; i < strText.size(); i += 1 + strText.size() / 60) astrCorpus.push_back(strText.substr(0, i));
  // Trees written with the values a damaged or hostile file holds: placements and boxes that
  // are not finite, grid entries and flags that belong to no domain.
  const FLOAT fNaN = std::numeric_limits<FLOAT>::quiet_NaN();
  const FLOAT fInf = std::numeric_limits<FLOAT>::infinity();
  for (FLOAT fBad : {fNaN, fInf, -fInf, 3e38f}) {
    for (INDEX iWhere = 0; iWhere < 4; iWhere++) {
      // Never registered: the entries are only what the file says.
      CTstVisGroup* prgBad = BuildTree(FALSE);
      CAspect* pasChild = prgBad->GetFirstChild();
      CTstPointLight* plsBad = dynamic_cast<CTstPointLight*>(pasChild);
      CTstBoxRenderable* preBad = dynamic_cast<CTstBoxRenderable*>(
          plsBad != nullptr ? static_cast<CAspect*>(pasChild->GetNextSibling()) : pasChild);
      if (plsBad == nullptr) plsBad = dynamic_cast<CTstPointLight*>(pasChild->GetNextSibling());
      if (iWhere == 0) prgBad->as_qvRelPlacement.v.x = fBad;
      if (iWhere == 1) preBad->tb_box.x1 = fBad;
      if (iWhere == 2) plsBad->ls_fFallOff = fBad;
      if (iWhere == 3) plsBad->as_qvRelPlacement.q.w = fBad;
      preBad->re_iEntry = 123456;
      plsBad->ls_iEntry = 99;
      prgBad->re_iEntry = -77;
      const std::string strBadBinary = Write(prgBad, FALSE);
      const std::string strBadText = Write(prgBad, TRUE);
      prgBad->DeleteTree();
      astrCorpus.push_back(strBadBinary);
      astrCorpus.push_back(strBadText);
      astrCorpus.push_back(strBadBinary.substr(0, strBadBinary.size() / 2));
    }
  }
  // NaN and infinities typed into the text form.
  for (const char* strBad : {"nan", "inf", "-inf", "1e39", "-1e39"}) {
    std::string str = strText;
    for (const char* strValue : {"3", "5", "7", "10", "4"}) {
      const size_t iAt = str.find(std::string(" ") + strValue);
      if (iAt != std::string::npos) str.replace(iAt + 1, strlen(strValue), strBad);
    }
    astrCorpus.push_back(str);
  }
  INDEX ctRead = 0;
  for (const std::string& str : astrCorpus) {
    std::string strError;
    CWorld* pwoOther = wldCreateWorld();
    {
      CSetCurrentWorld scw(pwoOther);
      std::vector<CMetaPointer> amp;
      wldtest::CaptureLines([&] { amp = Read(str, &strError); });
      for (const CMetaPointer& mp : amp) {
        if (!mdIsDerivedFrom(mp.mp_pdtType, CAspect::md_pdtDataType)) {
          mdDelete(mp);
          continue;
        }
        ctRead++;
        CAspect* pas = static_cast<CAspect*>(mp.mp_pObject);
        InitializeTree(pas);
        // Every registered renderable and light either has a sound entry or none.
        CRenderingDomain* prd = pwoOther->wo_prdRendering;
        for (INDEX i = 0; i < prd->rd_creRenderables.Count(); i++) {
          CRenderable* pre = prd->rd_creRenderables[i];
          if (!pre->IsPlacementFinite()) {
            EXPECT_EQ(pre->re_iEntry, -1);
          }
        }
        for (INDEX i = 0; i < prd->rd_cliLights.Count(); i++) {
          CLightSource* pls = prd->rd_cliLights[i];
          if (!pls->IsPlacementFinite()) {
            EXPECT_EQ(pls->ls_iEntry, -1);
          }
        }
        CDynamicContainer<CLightSource> cls;
        prd->CollectLightsInBox(cls, Box3f{-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f});
        rayInit();
        renCheckRay();
        MoveTo(pas, At(1, 2, 3));
        pas->DeleteTree();
        EXPECT_EQ(prd->rd_creRenderables.Count(), 0);
        EXPECT_EQ(prd->rd_cliLights.Count(), 0);
      }
    }
    wldDestroyWorld(pwoOther);
  }
  EXPECT_GT(ctRead, 0);
}

}  // namespace
}  // namespace rentest
