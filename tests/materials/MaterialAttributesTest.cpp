// Physical material attributes: their declaration as files store them, the default material
// of start-up, the service's browse entries, and attribute files in both forms, hand-written
// and damaged.
#include <bit>
#include <cstring>

#include "Core/Ident.h"
#include "Core/Service.h"
#include "MaterialTestSupport.h"

namespace mtrtest {
namespace {

using MaterialAttributes = CMaterialFixture;

// One local object serves as the yardstick: the registry's name, label, id, type and offset for
// each member are compared with a table row, and the row's pointer into that object yields both
// the expected offset and the value the constructor left there.
TEST_F(MaterialAttributes, DeclaredMembersKeepTheirIdsLabelsAndInitialValues) {
  CDataType* pdt = mdFindByName("CMaterialAttributes");
  ASSERT_NE(pdt, nullptr);
  EXPECT_EQ(pdt, CMaterialAttributes::md_pdtDataType);
  EXPECT_EQ(pdt->GetVersion(), 7);
  EXPECT_TRUE(mdIsDerivedFrom(pdt, CResource::md_pdtDataType));
  const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(pdt);
  CMaterialAttributes ma;
  // Initial values are kept as bit patterns so that the comparison is exact, with none of the
  // leeway a float macro would allow.
  struct CMemberCase {
    const char* mc_strName;
    const char* mc_strLabel;
    const char* mc_strID;
    const FLOAT* mc_pf;
    ULONG mc_ulInitialBits;
  };
  // Rows follow the order in which GetMember returns the members, not the order of ids: rolling
  // friction has id 4 yet stands before bounce with id 3. A member added or moved needs its row at
  // the same position.
  const CMemberCase amc[] = {
      {"ma_fBuoyancyDensity", "Buoyancy density", "1", &ma.ma_fBuoyancyDensity,
       std::bit_cast<ULONG>(1000.0f)},
      {"ma_fFriction", "Friction", "2", &ma.ma_fFriction, std::bit_cast<ULONG>(0.707f)},
      {"ma_fRollingFriction", "Rolling friction", "4", &ma.ma_fRollingFriction, std::bit_cast<ULONG>(0.1f)},
      {"ma_fBounce", "Bounce", "3", &ma.ma_fBounce, 0x3F0C3782u},
  };
  // This has to be fatal, because the loop runs to the registry's count and would read past the
  // table if that were larger.
  ASSERT_EQ(pdts->GetMembersCount(), INDEX(std::size(amc)));
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CMemberCase& mc = amc[i];
    SCOPED_TRACE(mc.mc_strName);
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    EXPECT_STREQ(pdtsm->GetName(), mc.mc_strName);
    EXPECT_STREQ(pdtsm->GetLabel(), mc.mc_strLabel);
    EXPECT_STREQ(pdtsm->GetID(), mc.mc_strID);
    EXPECT_EQ(pdtsm->GetType(), md_pdtFLOAT);
    EXPECT_EQ(pdtsm->GetFlags(), 0u);
    // The expected offset is the distance in bytes from the start of the object to the field,
    // hence the casts to char pointers.
    EXPECT_EQ(pdtsm->GetOffset(),
              SLONG(reinterpret_cast<const char*>(mc.mc_pf) - reinterpret_cast<const char*>(&ma)));
    EXPECT_EQ(std::bit_cast<ULONG>(*mc.mc_pf), mc.mc_ulInitialBits);
  }
  // The bounce is the root of 0.3 as single precision rounds it to seven digits.
  EXPECT_FLOAT_EQ(ma.ma_fBounce, 0.5477220f);
  // A new object through the registry starts from the same values.
  CMetaPointer mp = mdNew(pdt);
  ASSERT_NE(mp.mp_pObject, nullptr);
  // The downcast is unchecked; it relies on mdNew having built the very type that pdt describes.
  const CMaterialAttributes& maNew = *static_cast<CMaterialAttributes*>(static_cast<CObject*>(mp.mp_pObject));
  // The exact bits matter here: the root of 0.3 taken directly in single precision is 0x3F0C378C,
  // ten steps higher, which even the four-step tolerance of EXPECT_FLOAT_EQ would reject.
  EXPECT_EQ(std::bit_cast<ULONG>(maNew.ma_fBounce), 0x3F0C3782u);
  EXPECT_EQ(maNew.ma_fBuoyancyDensity, 1000.0f);
  // No Ptr owns this object, so it is released by hand, and maNew must not be used after this.
  mdDelete(mp);
}

TEST_F(MaterialAttributes, DefaultMaterialIsNullBeforeInitialisationAndHoldsTheInitialValuesAfter) {
  // Holds only if no earlier test leaves a default material behind, since the default is global
  // state.
  EXPECT_EQ(_mtrGetDefaultMaterial().Get(), nullptr);
  _mtrInitializeMaterials();
  Ptr<CMaterialAttributes> pma = _mtrGetDefaultMaterial();
  ASSERT_NE(pma.Get(), nullptr);
  EXPECT_EQ(pma->ma_fBuoyancyDensity, 1000.0f);
  EXPECT_EQ(pma->ma_fFriction, 0.707f);
  EXPECT_EQ(pma->ma_fRollingFriction, 0.1f);
  EXPECT_EQ(std::bit_cast<ULONG>(pma->ma_fBounce), 0x3F0C3782u);
  EXPECT_EQ(pma->mdGetDataType(), CMaterialAttributes::md_pdtDataType);
  // The global and the caller each hold one reference.
  EXPECT_EQ(pma->GetReferencesCount(), 2);
  // Any reference the call takes for its temporary is gone by the end of the statement, so the
  // count below is still 2.
  EXPECT_EQ(_mtrGetDefaultMaterial().Get(), pma.Get());
  EXPECT_EQ(pma->GetReferencesCount(), 2);
}

TEST_F(MaterialAttributes, SettingTheDefaultMaterialReplacesItAndReleasesTheOldOne) {
  _mtrInitializeMaterials();
  // Holding the old default here keeps it alive after it is replaced, so that its count can still
  // be read and its address cannot be reused.
  Ptr<CMaterialAttributes> pmaOld = _mtrGetDefaultMaterial();
  Ptr<CMaterialAttributes> pmaIce(new CMaterialAttributes);
  pmaIce->ma_fFriction = 0.05f;
  _mtrSetDefaultMaterial(pmaIce);
  EXPECT_EQ(_mtrGetDefaultMaterial().Get(), pmaIce.Get());
  EXPECT_EQ(_mtrGetDefaultMaterial()->ma_fFriction, 0.05f);
  EXPECT_EQ(pmaOld->GetReferencesCount(), 1);  // only this test's
  EXPECT_EQ(pmaIce->GetReferencesCount(), 2);
  // An empty pointer is a valid argument: it clears the default and drops the global's reference
  // to the ice material.
  _mtrSetDefaultMaterial(Ptr<CMaterialAttributes>());
  EXPECT_EQ(_mtrGetDefaultMaterial().Get(), nullptr);
  EXPECT_EQ(pmaIce->GetReferencesCount(), 1);
  // Initialising again makes fresh attributes.
  _mtrInitializeMaterials();
  EXPECT_NE(_mtrGetDefaultMaterial().Get(), nullptr);
  // Comparing addresses proves a new object only because pmaOld still occupies the old one.
  EXPECT_NE(_mtrGetDefaultMaterial().Get(), pmaOld.Get());
}

// Index of the browse entry with these five strings, -1 when there is none.
INDEX FindBrowseInfo(const char* strClass, const char* strCategory, const char* strPatterns,
                     const char* strClasses, const char* strItem) {
  // A linear scan that returns the first entry matching in all five strings. The tests only
  // compare the result with -1, so they do not depend on where an entry lands in the list.
  for (INDEX i = 0; i < rscGetBrowseInfoCount(); i++) {
    const CResourceBrowseInfo rbi = rscGetBrowseInfo(i);
    if (rbi.rbi_strClass == strClass && rbi.rbi_strCategory == strCategory &&
        rbi.rbi_strPatterns == strPatterns && rbi.rbi_strClasses == strClasses &&
        rbi.rbi_strItem == strItem) {
      return i;
    }
  }
  return -1;
}

TEST_F(MaterialAttributes, ServiceRegistersBothBrowseEntriesWhileItRuns) {
  CDataInstance* pdi = mdFindDataByName("_svc_MaterialAttributes");
  ASSERT_NE(pdi, nullptr);
  // The registered instance is the global itself, so the fields read through svc below are those
  // the service system sees.
  EXPECT_EQ(pdi->GetAddress(), static_cast<void*>(&_svc_MaterialAttributes));
  EXPECT_EQ(pdi->GetType(), mdFindByName("CService"));
  EXPECT_EQ(pdi->GetFlags(), 0u);
  const CService& svc = _svc_MaterialAttributes;
  EXPECT_STREQ(strConvertIDToString(svc.svc_idName), "Service.MaterialAttributes");
  EXPECT_STREQ(strConvertIDToString(svc.svc_idGroup), "Group.Application");
  EXPECT_EQ(svc.svc_iRunLevel, 11);
  EXPECT_EQ(svc.svc_iPriority, 100);
  EXPECT_EQ(svc.svc_sstType, SST_AUTOMATIC);

  // Counts are taken relative to this one, so entries registered by others do not disturb the
  // test.
  const INDEX ctBefore = rscGetBrowseInfoCount();
  EXPECT_EQ(FindBrowseInfo("CMaterialAttributes", "Material attributes", "", "CMaterialAttributes",
                           "MaterialAttributes"),
            -1);
  svcStartService(svc.svc_idName);
  ASSERT_TRUE(svcIsServiceRunning(svc.svc_idName));
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore + 2);
  EXPECT_NE(FindBrowseInfo("CShaderPreset", "Material attributes", "*.mtr", "CShaderPreset", "ShaderPreset"),
            -1);
  EXPECT_NE(FindBrowseInfo("CMaterialAttributes", "Material attributes", "", "CMaterialAttributes",
                           "MaterialAttributes"),
            -1);
  // Stopping must take back exactly what starting added: the count returns to its earlier value
  // and the entry can no longer be found.
  svcStopService(svc.svc_idName);
  EXPECT_FALSE(svcIsServiceRunning(svc.svc_idName));
  EXPECT_EQ(rscGetBrowseInfoCount(), ctBefore);
  EXPECT_EQ(FindBrowseInfo("CShaderPreset", "Material attributes", "*.mtr", "CShaderPreset", "ShaderPreset"),
            -1);
}

// An attributes file as a designer writes it: members by id in any order, one left out.
constexpr const char* HAND_WRITTEN_ICE =
    "DRVT 1 // ice\n"
    "{\n"
    "  resource -1 \"\" = CMaterialAttributes #0 {\n"
    "    level CMaterialAttributes 7 {\n"
    "      3 = 0.125;   // bounce\n"
    "      2 = 0.02;\n"
    "      1 = 917;\n"
    "    }\n"
    "  };\n"
    "}\n";

TEST_F(MaterialAttributes, HandWrittenTextFileReadsByIdAndKeepsTheRestAtInitialValues) {
  Ptr<CMaterialAttributes> pma = ReadObject_t<CMaterialAttributes>(HAND_WRITTEN_ICE);
  ASSERT_NE(pma.Get(), nullptr);
  EXPECT_EQ(pma->ma_fBuoyancyDensity, 917.0f);
  EXPECT_EQ(pma->ma_fFriction, 0.02f);
  // Id 4 is the one the text leaves out, so this value comes from the constructor.
  EXPECT_EQ(pma->ma_fRollingFriction, 0.1f);
  EXPECT_EQ(pma->ma_fBounce, 0.125f);
}

// Each form goes through write, read and write again; the values are picked to expose a lossy
// number format.
TEST_F(MaterialAttributes, BothFormsWriteAndReadBackEveryValueToTheBit) {
  CMaterialAttributes ma;
  ma.ma_fBuoyancyDensity = 7850.0f;
  ma.ma_fFriction = std::bit_cast<FLOAT>(0x3F3504F3u);  // no short decimal form
  // Negative zero equals positive zero as a float, so only the bit comparison below would notice a
  // lost sign.
  ma.ma_fRollingFriction = -0.0f;
  // Text with a fixed count of decimals would turn this into zero.
  ma.ma_fBounce = 1e-30f;
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText ? "text" : "binary");
    const std::string str = WriteObject(ma, bText);
    Ptr<CMaterialAttributes> pma = ReadObject_t<CMaterialAttributes>(str);
    ASSERT_NE(pma.Get(), nullptr);
    for (auto pmf : {&CMaterialAttributes::ma_fBuoyancyDensity, &CMaterialAttributes::ma_fFriction,
                     &CMaterialAttributes::ma_fRollingFriction, &CMaterialAttributes::ma_fBounce}) {
      EXPECT_EQ(std::bit_cast<ULONG>((*pma).*pmf), std::bit_cast<ULONG>(ma.*pmf));
    }
    // Writing the copy again must give the same characters, so the output depends on the values
    // alone and not on which object holds them.
    EXPECT_EQ(WriteObject(*pma, bText), str);
  }
}

// Every truncation of both forms, and a text file with values of the wrong kind: each gives an
// error or attributes, never a crash (the sanitizer build watches).
TEST_F(MaterialAttributes, DamagedFilesGiveAnErrorAndNoCrash) {
  // Left at its initial values on purpose: whatever a cut file manages to restore, friction must
  // then be 0.707, whether it was read or never reached.
  CMaterialAttributes ma;
  for (BOOL bText : {FALSE, TRUE}) {
    const std::string str = WriteObject(ma, bText);
    // Starts with the empty string and stops one character short of the whole file.
    for (size_t ct = 0; ct < str.size(); ct++) {
      SCOPED_TRACE(ct);
      try {
        Ptr<CMaterialAttributes> pma = ReadObject_t<CMaterialAttributes>(str.substr(0, ct));
        // A text form cut after its last brace can still be whole.
        if (pma.Get() != nullptr) {
          EXPECT_EQ(pma->ma_fFriction, 0.707f);
        }
      } catch (const CException&) {
      }
    }
  }
  // In turn: a string for a float, an array for a float, a class that is not registered, and a
  // number too large for a float.
  const char* astrBad[] = {
      "DRVT 1 { resource -1 \"\" = CMaterialAttributes #0 { level CMaterialAttributes 7 { 2 = \"x\"; } }; }",
      "DRVT 1 { resource -1 \"\" = CMaterialAttributes #0 { level CMaterialAttributes 7 { 2 = [ 1 ]; } }; }",
      "DRVT 1 { resource -1 \"\" = CNoSuchAttributes #0 { level CNoSuchAttributes 7 { 2 = 1; } }; }",
      "DRVT 1 { resource -1 \"\" = CMaterialAttributes #0 { level CMaterialAttributes 7 { 2 = 1e999999; } }; "
      "}",
  };
  for (const char* str : astrBad) {
    SCOPED_TRACE(str);
    try {
      Ptr<CMaterialAttributes> pma = ReadObject_t<CMaterialAttributes>(str);
      if (pma.Get() != nullptr) {
        // None of the texts sets id 4, so this member must keep its initial value; what becomes of
        // friction, the damaged one, is left open.
        EXPECT_EQ(pma->ma_fRollingFriction, 0.1f);
      }
    } catch (const CException&) {
    }
  }
}

}  // namespace
}  // namespace mtrtest
