// Tests of argument values, modifier lists and argument blocks: the kinds' defaults, copies and
// clones (textures by reference), the lists' deep copies, platform finalising and index guard,
// the default shader's block, and the declarations that the editor and files see.
#include <functional>

#include "ShaTestSupport.h"

namespace shatest {
namespace {

using ShaArgsTest = CShaFixture;

// Gives null both for no member and for several, so the caller's null check also catches a member
// added to a kind. The cast is unchecked: pass struct types here.
const CDataType_StructMember* OnlyMember(CDataType* pdt) {
  auto* pdts = static_cast<CDataType_Struct*>(pdt);
  return pdts->GetMembersCount() == 1 ? pdts->GetMember(0) : nullptr;
}

TEST_F(ShaArgsTest, EachKindStartsAtItsDefaultAndIsDeclaredWithOneValueMember) {
  // The matrix case captures this by reference, so it has to stay in scope while the table is
  // used.
  const Matrix44f mZero{};
  struct Case {
    const char* strClass;
    CDataType* pdt;
    // Run inside the loop rather than while the table is built, so a wrong default is reported
    // under its class name.
    std::function<bool()> bDefault;
    const char* strType;
    ULONG ulFlags;
  } aCases[] = {
      {"CShaderArgValBOOL", CShaderArgValBOOL::md_pdtDataType, [] { return CShaderArgValBOOL().value == FALSE; },
       "BOOL", 0x80},
      {"CShaderArgValFLOAT", CShaderArgValFLOAT::md_pdtDataType,
       [] { return CShaderArgValFLOAT().value == 0.0f; }, "FLOAT", 0x80},
      {"CShaderArgValSLONG", CShaderArgValSLONG::md_pdtDataType, [] { return CShaderArgValSLONG().value == 0; },
       "SLONG", 0x80},
      {"CShaderArgValVector3f", CShaderArgValVector3f::md_pdtDataType,
       [] {
         // Copied out of the temporary, which is gone at the end of this statement, so that all
         // three components come from one object.
         const Vector3f v = CShaderArgValVector3f().value;
         return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
       },
       "Vector3f", 0x80},
      // Sixteen zeros, not the identity.
      {"CShaderArgValMatrix44f", CShaderArgValMatrix44f::md_pdtDataType,
       [&] {
         // A named object, because memcmp needs an address. The comparison is by bits, so a -0.0
         // element would fail where == would pass.
         const CShaderArgValMatrix44f savm;
         return memcmp(&savm.value, &mZero, sizeof(Matrix44f)) == 0;
       }, "Matrix44f",
       0x80},
      {"CShaderArgValCOLOR", CShaderArgValCOLOR::md_pdtDataType,
       [] { return CShaderArgValCOLOR().value == 0xFFFFFFFF; }, "COLOR", 0x80},
      {"CShaderArgValUVMap", CShaderArgValUVMap::md_pdtDataType,
       [] { return !CShaderArgValUVMap().value.IsValid(); }, "IDENT", 0x80},
      {"CShaderArgValColorMap", CShaderArgValColorMap::md_pdtDataType,
       [] { return !CShaderArgValColorMap().value.IsValid(); }, "IDENT", 0x80},
      {"CShaderArgValTexture", CShaderArgValTexture::md_pdtDataType,
       [] { return CShaderArgValTexture().value.Get() == nullptr; }, "Ptr<CTexture>", 0x8B},
      {"CShaderArgValDepthCmp", CShaderArgValDepthCmp::md_pdtDataType,
       [] { return CShaderArgValDepthCmp().value == GFX_LESS_EQUAL; }, "GfxComp", 0x80},
      {"CShaderArgValBlendType", CShaderArgValBlendType::md_pdtDataType,
       [] { return CShaderArgValBlendType().value == GFU_BT_OPAQUE; }, "GfuBlendType", 0x80},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strClass);
    EXPECT_TRUE(c.bDefault());
    // The lines below dereference the type. A failed ASSERT leaves the whole test, so the kinds
    // further down the table are not reached.
    ASSERT_NE(c.pdt, nullptr);
    // The registry must hold the very object that the class's static points to, not an equal one.
    EXPECT_EQ(mdFindByName(c.strClass), c.pdt);
    EXPECT_EQ(c.pdt->GetVersion(), 1);
    EXPECT_TRUE(mdIsDerivedFrom(c.pdt, CShaderArgumentValue::md_pdtDataType));
    const CDataType_StructMember* pdtsm = OnlyMember(c.pdt);
    ASSERT_NE(pdtsm, nullptr);
    EXPECT_STREQ(pdtsm->GetLabel(), "value");
    EXPECT_STREQ(pdtsm->GetName(), "value");
    EXPECT_STREQ(pdtsm->GetID(), "1");
    EXPECT_EQ(pdtsm->GetFlags(), c.ulFlags);
    // Without this check a member with no type would pass the next line whenever the name lookup
    // also gave null.
    ASSERT_NE(pdtsm->GetType(), nullptr);
    EXPECT_EQ(pdtsm->GetType(), mdFindByName(c.strType));
  }
}

TEST_F(ShaArgsTest, CloneAndCopyTakeTheValueOfTheSameKindOnly) {
  CShaderArgValCOLOR savc;
  savc.value = 0x80112233;
  // Clone returns the base pointer, so the dynamic_cast is what proves the clone's kind. The clone
  // belongs to the caller, who frees it with shaDeleteObject below.
  CObject* pobj = savc.Clone();
  auto* pClone = dynamic_cast<CShaderArgValCOLOR*>(pobj);
  ASSERT_NE(pClone, nullptr);
  EXPECT_EQ(pClone->mdGetDataType(), CShaderArgValCOLOR::md_pdtDataType);
  EXPECT_EQ(pClone->value, 0x80112233u);
  // A value of another kind, or none, leaves the value alone.
  CShaderArgValSLONG savsl;
  // A value unlike the colour: had Copy ignored the kind, the clone would now hold 7 instead of
  // 0x80112233.
  savsl.value = 7;
  pClone->Copy(&savsl);
  pClone->Copy(nullptr);
  EXPECT_EQ(pClone->value, 0x80112233u);
  CShaderArgValCOLOR savcOther;
  savcOther.value = 5;
  pClone->Copy(&savcOther);
  EXPECT_EQ(pClone->value, 5u);
  shaDeleteObject(pClone);

  CShaderArgValMatrix44f savm;
  // Fills the elements with 1 to 16, all different, so a clone that drops, repeats or transposes
  // one cannot compare equal.
  for (INDEX i = 0; i < 16; i++) reinterpret_cast<FLOAT*>(&savm.value)[i] = FLOAT(i + 1);
  auto* pm = dynamic_cast<CShaderArgValMatrix44f*>(savm.Clone());
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(memcmp(&pm->value, &savm.value, sizeof(Matrix44f)), 0);
  shaDeleteObject(pm);
}

// Follows the counts step by step. The first texture goes 1, 2 (the value), 3 (its clone), 2 (the
// value deleted) and 1 (the clone takes another texture), which leaves just the local Ptr.
TEST_F(ShaArgsTest, TextureValuesHoldOneReferenceEach) {
  Ptr<CTexture> ptex = shaNewObject<CStaticTexture>();
  Ptr<CTexture> ptexOther = shaNewObject<CStaticTexture>();
  ASSERT_EQ(ptex->GetReferencesCount(), 1);
  // On the heap, so that it can be destroyed in mid-test and its reference seen to go while the
  // clone keeps its own.
  auto* psav = shaNewObject<CShaderArgValTexture>();
  psav->value = ptex;
  EXPECT_EQ(ptex->GetReferencesCount(), 2);
  auto* pClone = dynamic_cast<CShaderArgValTexture*>(psav->Clone());
  ASSERT_NE(pClone, nullptr);
  EXPECT_EQ(pClone->value.Get(), ptex.Get());
  EXPECT_EQ(ptex->GetReferencesCount(), 3);
  shaDeleteObject(psav);
  // Down from 3: the local Ptr and the clone remain. A clone that had borrowed the pointer without
  // counting it would leave 1 here.
  EXPECT_EQ(ptex->GetReferencesCount(), 2);
  // Copying another texture in drops only the clone's reference to the first.
  CShaderArgValTexture savOther;
  savOther.value = ptexOther;
  pClone->Copy(&savOther);
  EXPECT_EQ(ptex->GetReferencesCount(), 1);
  // Held by the local Ptr, by savOther and now by the clone.
  EXPECT_EQ(ptexOther->GetReferencesCount(), 3);
  // Copying the same texture over itself keeps it alive.
  pClone->Copy(pClone);
  // A release without a matching add would give 2 here, and an add without a release 4.
  EXPECT_EQ(ptexOther->GetReferencesCount(), 3);
  shaDeleteObject(pClone);
  // Back to the local Ptr and savOther, which shows that deleting the clone gives back its
  // reference.
  EXPECT_EQ(ptexOther->GetReferencesCount(), 2);
}

// ---- Modifier lists ----

std::vector<COLOR> Colors(const CShaderModifierList& sml) {
  std::vector<COLOR> acol;
  for (INDEX i = 0; i < sml.sml_csmModifiers.Count(); i++) {
    // A dynamic_cast of null gives null, so an empty entry also reads as 0xDEAD. Comparing the
    // colours therefore checks the count, the order and the absence of holes at once.
    auto* p = dynamic_cast<CTestModifier*>(sml.sml_csmModifiers[i]);
    acol.push_back(p != nullptr ? p->tm_savcColor.value : 0xDEAD);
  }
  return acol;
}

TEST_F(ShaArgsTest, ListCopiesCloneEveryModifierAndAnEmptyListClonesToNull) {
  CShaderModifierList sml;
  // Callers of Clone must expect null from a list without modifiers; it stands for nothing to
  // copy.
  EXPECT_EQ(sml.Clone(), nullptr);
  sml.sml_csmModifiers.Add(NewColorModifier("Color", 1));
  sml.sml_csmModifiers.Add(NewColorModifier("Color", 2));

  CShaderModifierList smlCopy(sml);
  CShaderModifierList smlAssigned;
  // Something for the assignment to replace. If it appended instead, the list would read 9, 1, 2
  // and the comparison below would fail.
  smlAssigned.sml_csmModifiers.Add(NewColorModifier("Color", 9));
  smlAssigned = sml;
  CShaderModifierList* psmlClone = sml.Clone();
  ASSERT_NE(psmlClone, nullptr);
  EXPECT_EQ(psmlClone->mdGetDataType(), CShaderModifierList::md_pdtDataType);
  // The three ways to copy a list go through the same checks, so they cannot drift apart
  // unnoticed.
  for (const CShaderModifierList* p : std::vector<const CShaderModifierList*>{&smlCopy, &smlAssigned, psmlClone}) {
    EXPECT_EQ(Colors(*p), (std::vector<COLOR>{1, 2}));
    for (INDEX i = 0; i < 2; i++) {
      EXPECT_NE(p->sml_csmModifiers[i], sml.sml_csmModifiers[i]);  // never shared
    }
  }
  // The list is declared without a base class, so it is no CObject and does not go through
  // shaDeleteObject. mdDelete is given the data type together with the pointer.
  mdDelete(CMetaPointer(CShaderModifierList::md_pdtDataType, psmlClone));
  // Assigning a list to itself keeps its modifiers.
  smlAssigned = smlAssigned;
  // An assignment that empties its target before cloning the source would leave nothing here, as
  // the two are the same list.
  EXPECT_EQ(Colors(smlAssigned), (std::vector<COLOR>{1, 2}));
}

// Each colour doubles as the number of its modifier, so the colours left name the modifiers kept.
// For the console, 1 goes as its mask has just the PC bit, while 2, 3 and 4 share a bit with the
// platform.
TEST_F(ShaArgsTest, FinalizeKeepsTheModifiersOfThePlatformInOrder) {
  struct Case {
    const char* strName;
    ULONG ulPlatform;
    std::vector<COLOR> acolKept;
  } aCases[] = {
      {"console", PLA_CONSOLE, {2, 3, 4}},
      {"pc", PLA_PC, {1, 3, 4}},
      {"a platform no modifier names", PLA_HANDHELD, {3}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strName);
    // A fresh list per case, because Finalize removes entries from the list itself and the next
    // platform needs all four again.
    CShaderModifierList sml;
    sml.sml_csmModifiers.Add(NewColorModifier("Color", 1, EPlatform(PLA_PC)));
    sml.sml_csmModifiers.Add(NewColorModifier("Color", 2, EPlatform(PLA_CONSOLE)));
    // All bits set, so this one survives on any platform, including the one that no other mask
    // names.
    sml.sml_csmModifiers.Add(NewColorModifier("Color", 3, EPlatform(0xFFFFFFFF)));
    // Two bits in one mask: sharing a single bit with the platform is enough, so this is kept for
    // PC and for the console.
    sml.sml_csmModifiers.Add(NewColorModifier("Color", 4, EPlatform(PLA_PC | PLA_CONSOLE)));
    sml.Finalize(EPlatform(c.ulPlatform));
    EXPECT_EQ(Colors(sml), c.acolKept);
  }
  // A mask of 0 is kept nowhere.
  CShaderModifierList sml;
  // A mask of 0 shares no bit even with a platform value that has all of them set, so the list
  // ends up empty.
  sml.sml_csmModifiers.Add(NewColorModifier("Color", 1, EPlatform(0)));
  sml.Finalize(EPlatform(0xFFFFFFFF));
  EXPECT_EQ(sml.sml_csmModifiers.Count(), 0);
}

TEST_F(ShaArgsTest, GetModifierOutOfRangeGivesNullWithOneGuardBreach) {
  CShaderModifierList sml;
  CTestModifier* ptm = NewColorModifier("Color", 1);
  sml.sml_csmModifiers.Add(ptm);
  // Capturing starts before the first bad index, as the breach is logged at that first call and
  // not again.
  conBeginCapture();
  // The entry itself is returned, not a copy; the valid index comes first to show that it works
  // before any breach.
  EXPECT_EQ(sml.GetModifier(0), ptm);
  EXPECT_EQ(sml.GetModifier(-1), nullptr);
  EXPECT_EQ(sml.GetModifier(-1), nullptr);
  // With one modifier in the list, 1 is the first index past the end, which catches a check
  // written with <= instead of <.
  EXPECT_EQ(sml.GetModifier(1), nullptr);
  // Logged once for the function, however often it is reached.
  EXPECT_EQ(textest::CountOf(textest::EndCapture(), "Guard breach in GetModifier"), 1);
}

TEST_F(ShaArgsTest, NullEntriesOfAListAreSkippedEverywhere) {
  // A list as a damaged file leaves it: holes between the modifiers.
  CShaderModifierList sml;
  // Holes at both ends, so that loops meet a null as the first and as the last entry.
  sml.sml_csmModifiers.Add(nullptr);
  CTestModifier* ptm = NewColorModifier("Color", 1, EPlatform(PLA_PC));
  sml.sml_csmModifiers.Add(ptm);
  sml.sml_csmModifiers.Add(nullptr);
  sml.ApplyModifications();  // no level: the modifier adds nothing, and nothing crashes
  // Counts the calls on the modifier: one from ApplyModifications, then a second from the push
  // below. The count proves that the loop went on past the leading hole.
  EXPECT_EQ(ptm->tm_ctApplied, 1);
  shaPushModifiers(&sml);
  EXPECT_EQ(ptm->tm_ctApplied, 2);
  // Balances the push while the local list still exists.
  shaPopModifiers();
  CShaderModifierList smlCopy(sml);
  // Copying closes the holes: three entries become one. A hole carried over would show up as
  // 0xDEAD beside the 1.
  EXPECT_EQ(Colors(smlCopy), (std::vector<COLOR>{1}));
  CShaderModifierList smlAssigned;
  smlAssigned = sml;
  EXPECT_EQ(Colors(smlAssigned), (std::vector<COLOR>{1}));
  CShaderModifierList* psml = sml.Clone();
  ASSERT_NE(psml, nullptr);
  EXPECT_EQ(Colors(*psml), (std::vector<COLOR>{1}));
  mdDelete(CMetaPointer(CShaderModifierList::md_pdtDataType, psml));
  // Finalising leaves the holes in place; the destructor passes over them.
  sml.Finalize(EPlatform(PLA_CONSOLE));
  // The PC modifier is removed for the console, so of three entries the two nulls remain and move
  // together.
  EXPECT_EQ(sml.sml_csmModifiers.Count(), 2);
  EXPECT_EQ(sml.sml_csmModifiers[0], nullptr);
  EXPECT_EQ(sml.sml_csmModifiers[1], nullptr);
}

// ---- Blocks ----

TEST_F(ShaArgsTest, DefaultShaderBlockStartsAtItsDefaults) {
  CDefaultShaderArgs dsa;
  // Alpha is the top byte. The two front colours start opaque and the two back colours at alpha 0,
  // so a fresh block draws its front faces alone.
  EXPECT_EQ(dsa.dsa_savcWire.value, 0xFFEEEEEEu);
  EXPECT_EQ(dsa.dsa_savcFill.value, 0xFFAAAAAAu);
  EXPECT_EQ(dsa.dsa_savcBackWire.value, 0u);
  EXPECT_EQ(dsa.dsa_savcBackFill.value, 0u);
  EXPECT_EQ(dsa.dsa_savbFullBright.value, TRUE);
  EXPECT_FALSE(dsa.dsa_savcmColorMap.value.IsValid());
  EXPECT_EQ(dsa.dsa_savtTexture.value.Get(), nullptr);
  EXPECT_FALSE(dsa.dsa_savuvUVMap.value.IsValid());
  EXPECT_EQ(dsa.dsa_savfUScale.value, 1.0f);
  EXPECT_EQ(dsa.dsa_savfVScale.value, 1.0f);
  EXPECT_EQ(dsa.dsa_savfUOffset.value, 0.0f);
  EXPECT_EQ(dsa.dsa_savfVOffset.value, 0.0f);
  EXPECT_EQ(dsa.sa_smlModifiers.sml_csmModifiers.Count(), 0);
}

TEST_F(ShaArgsTest, BlockCopiesTakeTheValuesAndOnlyTheCopyConstructorTakesTheModifiers) {
  Ptr<CTexture> ptex = shaNewObject<CStaticTexture>();
  CDefaultShaderArgs dsa;
  // The values set here all differ from the defaults, so a copy that skips one of them fails in
  // bSameValues.
  dsa.dsa_savcWire.value = 1;
  dsa.dsa_savcFill.value = 2;
  dsa.dsa_savbFullBright.value = FALSE;
  dsa.dsa_savtTexture.value = ptex;
  dsa.dsa_savuvUVMap.value = strConvertStringToID("UV");
  dsa.dsa_savfVOffset.value = 0.5f;
  dsa.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 7));

  // Compares the six values changed above, the texture by its pointer, since copies share it. An
  // argument added to the block needs a line both there and here to be covered.
  auto bSameValues = [&](const CDefaultShaderArgs& d) {
    return d.dsa_savcWire.value == 1 && d.dsa_savcFill.value == 2 && d.dsa_savbFullBright.value == FALSE &&
           d.dsa_savtTexture.value.Get() == ptex.Get() && d.dsa_savuvUVMap.value == strConvertStringToID("UV") &&
           d.dsa_savfVOffset.value == 0.5f;
  };
  CDefaultShaderArgs dsaCopy(dsa);
  EXPECT_TRUE(bSameValues(dsaCopy));
  EXPECT_EQ(Colors(dsaCopy.sa_smlModifiers), (std::vector<COLOR>{7}));
  EXPECT_NE(dsaCopy.sa_smlModifiers.sml_csmModifiers[0], dsa.sa_smlModifiers.sml_csmModifiers[0]);

  CDefaultShaderArgs dsaAssigned;
  // The target has a modifier of its own. It must come out as 8 alone: 7 would mean the list was
  // replaced, and 8, 7 that it was added to.
  dsaAssigned.sa_smlModifiers.sml_csmModifiers.Add(NewColorModifier("Color", 8));
  dsaAssigned = dsa;
  EXPECT_TRUE(bSameValues(dsaAssigned));
  EXPECT_EQ(Colors(dsaAssigned.sa_smlModifiers), (std::vector<COLOR>{8}));

  CDefaultShaderArgs dsaCopied;
  // Behaves as the assignment does: values are taken and the modifier list is left as it was, here
  // empty.
  dsaCopied.Copy(&dsa);
  EXPECT_TRUE(bSameValues(dsaCopied));
  EXPECT_EQ(dsaCopied.sa_smlModifiers.sml_csmModifiers.Count(), 0);
  // A block of another class is not taken.
  CTestShaderArgs tsa;
  dsaCopied.Copy(&tsa);
  EXPECT_TRUE(bSameValues(dsaCopied));
  // Checked before the clone is made, as that would add a sixth reference.
  EXPECT_EQ(ptex->GetReferencesCount(), 5);  // the Ptr and the four blocks

  auto* pClone = dynamic_cast<CDefaultShaderArgs*>(dsa.Clone());
  ASSERT_NE(pClone, nullptr);
  EXPECT_EQ(pClone->mdGetDataType(), CDefaultShaderArgs::md_pdtDataType);
  EXPECT_TRUE(bSameValues(*pClone));
  // Clone follows the copy constructor, not Copy, and brings the modifiers along.
  EXPECT_EQ(Colors(pClone->sa_smlModifiers), (std::vector<COLOR>{7}));
  shaDeleteObject(pClone);
}

TEST_F(ShaArgsTest, DeclarationsGiveTheLabelsVersionsAndFlagsThatFilesAndTheEditorSee) {
  struct Case {
    const char* strClass;
    SLONG slVersion;
    const char* strBase;
    std::vector<std::vector<const char*>> aastrMembers;  // name, type, label, id
    // Runs parallel to aastrMembers, with one entry per member. Both are read with the same index,
    // so they must grow together.
    std::vector<ULONG> aulFlags;
  } aCases[] = {
      {"CShaderArgumentValue", 1, "CObject", {}, {}},
      {"CShaderModifier", 2, "CObject", {{"sm_ulPlatforms", "EPlatform", "Platforms", "1"}}, {0}},
      {"CShaderModifierList",
       2,
       nullptr,
       {{"sml_csmModifiers", "CDynamicContainer<CShaderModifier>", "Modifiers", "1"}},
       {0x2035}},
      {"CShaderArgs", 2, "CObject", {{"sa_smlModifiers", "CShaderModifierList", "Shader modifiers", "1"}}, {0}},
      // Its arguments are not members: neither files nor modifiers see them.
      {"CDefaultShaderArgs", 2, "CShaderArgs", {}, {}},
      {"CShader",
       1,
       "CResource",
       {{"sh_psaDefault", "CShaderArgs*", "", "1"}, {"sh_psaScratch", "CShaderArgs*", "", "2"}},
       {0, 0}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.strClass);
    // The cast is unchecked. The null test comes next, and the kind is compared before the members
    // are read.
    auto* pdts = static_cast<CDataType_Struct*>(mdFindByName(c.strClass));
    ASSERT_NE(pdts, nullptr);
    EXPECT_EQ(pdts->GetKind(), DTT_STRUCT);
    EXPECT_EQ(pdts->GetVersion(), c.slVersion);
    EXPECT_EQ(pdts->GetBase(), c.strBase != nullptr ? mdFindByName(c.strBase) : nullptr);
    // An ASSERT, because the loop below indexes the expected rows by the real member count and
    // would run past their end if the class had gained a member.
    ASSERT_EQ(pdts->GetMembersCount(), INDEX(c.aastrMembers.size()));
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      EXPECT_STREQ(pdtsm->GetName(), c.aastrMembers[i][0]);
      EXPECT_EQ(pdtsm->GetType(), mdFindByName(c.aastrMembers[i][1]));
      // Guards the line above, which would also hold if the member had no type and the expected
      // name were not registered.
      EXPECT_NE(pdtsm->GetType(), nullptr);
      EXPECT_STREQ(pdtsm->GetLabel(), c.aastrMembers[i][2]);
      EXPECT_STREQ(pdtsm->GetID(), c.aastrMembers[i][3]);
      EXPECT_EQ(pdtsm->GetFlags(), c.aulFlags[i]);
    }
  }
  // Stands outside the table because it is not a struct: it has no base or members to compare.
  auto* pdtChannel = mdFindByName("ShaChannel");
  ASSERT_NE(pdtChannel, nullptr);
  EXPECT_EQ(pdtChannel->GetKind(), DTT_VALUEFIELD);
}

}  // namespace
}  // namespace shatest
