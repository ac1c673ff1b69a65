// The constant, float-graph and gradient shader modifiers: the phase of a loop on the engine
// clock, the values they hand to the modification level, redirection, and their copies and
// clones, which never share an owned object.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/MetaData.h"
#include "Core/Reset.h"
#include "Core/Serialise.h"
#include "Core/Stream.h"
#include "coredecl/CoreDeclarations.h"
#include "graphics/GraphicsDeclarationUnits.h"
#include "materials/MaterialsDeclarationUnits.h"
#include "materials/ShaderModifiers.h"
#include "materials/ShadingState.h"
#include "startup/GraphKinds.h"
#include "startup/StartupDeclarationUnits.h"
#include "tests/materials/TexTestSupport.h"
#include "world/simulation/Simulation.h"

namespace {

using namespace DrovaneEngine;

// The types the modifiers hold, declared under "Engine" once per process.
void DeclareModifierTypes() {
  // Declarations last for the whole process, while the fixture calls this before each test, so
  // later calls must do nothing.
  static bool bDone = false;
  if (bDone) return;
  bDone = true;
  // Other tests in the same process may have declared some of these types already, so each group
  // is looked up by one of its names first. The core types go in before the "Engine" module is
  // opened.
  if (mdFindByName("Vector2f") == nullptr) mdDeclareModuleCore();
  mdModuleDeclareBeg("Engine");
  // CGraph stands for the whole group: if it is known, the gradient and the other graph kinds are
  // taken as declared too.
  if (mdFindByName("CGraph") == nullptr) {
    mdDeclareGradient();
    mdDeclareGraph();
    mdDeclareLinearGraph();
    mdDeclareValueGraph();
  }
  if (mdFindByName("GfxComp") == nullptr) mdDeclareGfxEnums();
  mdDeclareTexture();
  mdDeclareShader();
  mdModuleDeclareEnd();
}

Time Seconds(DOUBLE d) { return Time::FromSecondsD(d); }

// Starts from a reset core with the modifier types declared. Modifier levels are global state, so
// the fixture counts those a test pushes and TearDown pops the ones still open, also when a failed
// ASSERT has left the test early.
class ShaModifier : public ::testing::Test {
 protected:
  void SetUp() override {
    corResetForTests();
    DeclareModifierTypes();
  }
  void TearDown() override {
    while (m_ctLevels-- > 0) shaPopModifiers();
    corResetForTests();
  }
  // Applies the list as a new level.
  void Push(CShaderModifierList& sml) {
    shaPushModifiers(&sml);
    m_ctLevels++;
  }
  static IDENT Id(const char* str) { return strConvertStringToID(str); }
  template <class C>
  static C* New() {
    // What this returns is either handed to a modifier or a list, or released with
    // shaDeleteObject.
    return shaNewObject<C>();
  }
  // A test that pops a level itself must lower this count as well, or TearDown would pop one level
  // too many.
  INDEX m_ctLevels = 0;
};

// The phase is the clock modulo the period, divided by the period: 5.5 s with period 2 leaves 1.5,
// so 0.75. A zero or negative period gives 0, and a whole number of loops, such as 3.0 s with
// period 1.5, gives 0 and not 1.
TEST_F(ShaModifier, PhaseLoopsOverThePeriodOfTheClock) {
  struct Case {
    DOUBLE dClock;
    FLOAT fPeriod;
    FLOAT fPhase;
  } acase[] = {
      {5.5, 2.0f, 0.75f},
      {5.5, 0.0f, 0.0f},
      {5.5, -1.0f, 0.0f},
      {100000.25, 0.5f, 0.5f},  // whole seconds and the fraction reduced apart: exact
      {70000.75, 3.0f, FLOAT(1.75 / 3.0)},
      {0.0, 1.0f, 0.0f},
      {3.0, 1.5f, 0.0f},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(testing::Message() << c.dClock << " s, period " << c.fPeriod);
    // Compared exactly. For 70000.75 s and period 3 the whole seconds leave 1, so the phase is
    // 1.75 / 3.
    EXPECT_EQ(shaGetModifierPhase(Seconds(c.dClock), c.fPeriod), c.fPhase);
  }
  // A clock of about 12 days keeps the fraction that a single float would lose.
  EXPECT_EQ(shaGetModifierPhase(Seconds(1048576.125), 0.25f), 0.5f);
}

TEST_F(ShaModifier, FloatGraphReadsItsCurveAtThePhase) {
  CShaderModifierList sml;
  auto* pfgsm = New<CFloatGraphShaderModifier>();
  CStaticStackArray<Vector2f> av;
  av.Push() = {0.0f, 0.0f};
  av.Push() = {1.0f, 10.0f};
  // A new modifier already owns a graph, so that one is deleted before its pointer is replaced.
  grDeleteGraph(pfgsm->fgsm_pgrGraph);
  // A straight line from 0 to 10, which makes the value ten times the phase: 0.75 reads 7.5 and
  // 0.5 reads 5.
  pfgsm->fgsm_pgrGraph = grNewGraph<CLinearGraph>(av);
  pfgsm->fgsm_idDst = Id("Scale");
  sml.sml_csmModifiers.Add(pfgsm);
  struct Case {
    DOUBLE dClock;
    FLOAT fPeriod;
    FLOAT fValue;
  } acase[] = {{5.5, 2.0f, 7.5f}, {5.5, 0.0f, 0.0f}, {100000.25, 0.5f, 5.0f}};
  for (const Case& c : acase) {
    SCOPED_TRACE(c.dClock);
    // The clock and the period are set before the push, and each case pushes a level of its own,
    // so no value from the previous case can be read.
    _tmCurrentTime = Seconds(c.dClock);
    pfgsm->fgsm_fLoopPeriod = c.fPeriod;
    Push(sml);
    CShaderArgValFLOAT savf;
    // The curve stays between 0 and 10, so a -1 that survives the read means the modification did
    // not arrive.
    savf.value = -1.0f;
    shaReadValue(Id("Scale"), &savf);
    EXPECT_FLOAT_EQ(savf.value, c.fValue);
    // The modifier keeps the value it hands out in a member of its own, which must agree with what
    // was read.
    EXPECT_FLOAT_EQ(pfgsm->fgsm_savfValue.value, c.fValue);
    shaPopModifiers();
    m_ctLevels--;
  }
}

TEST_F(ShaModifier, ConstantAndGradientHandOutTheirValues) {
  CShaderModifierList sml;
  auto* pcsmEmpty = New<CConstantShaderModifier>();  // no value: changes nothing
  pcsmEmpty->csm_idDst = Id("Fill");
  auto* pcsm = New<CConstantShaderModifier>();
  auto* psavc = New<CShaderArgValCOLOR>();
  psavc->value = 0x80FF0000;
  pcsm->csm_psav = psavc;
  pcsm->csm_idDst = Id("Wire");
  auto* pgsmDefault = New<CGradientShaderModifier>();
  pgsmDefault->gsm_idDst = Id("BackFill");
  // At 7 s this loop stands at 1/3. The gradient was left at its default, which reads opaque white
  // there.
  pgsmDefault->gsm_fLoopPeriod = 3.0f;
  auto* pgsm = New<CGradientShaderModifier>();
  pgsm->gsm_gradGradient = CGradient(0xFF000000, 0xFFFFFFFF);
  pgsm->gsm_fLoopPeriod = 2.0f;
  pgsm->gsm_idDst = Id("BackWire");
  for (CShaderModifier* psm :
       {static_cast<CShaderModifier*>(pcsmEmpty), static_cast<CShaderModifier*>(pcsm),
        static_cast<CShaderModifier*>(pgsmDefault), static_cast<CShaderModifier*>(pgsm)}) {
    sml.sml_csmModifiers.Add(psm);
  }
  _tmCurrentTime = Seconds(7.0);  // phase 0.5 of the two-second loop
  Push(sml);
  CShaderArgValCOLOR savc;
  // A recognisable colour that must survive the read, because the modifier for "Fill" has no value
  // to hand out.
  savc.value = 0x12345678;
  shaReadValue(Id("Fill"), &savc);
  EXPECT_EQ(savc.value, 0x12345678u);
  shaReadValue(Id("Wire"), &savc);
  EXPECT_EQ(savc.value, 0x80FF0000u);
  shaReadValue(Id("BackFill"), &savc);
  EXPECT_EQ(savc.value, 0xFFFFFFFFu);
  shaReadValue(Id("BackWire"), &savc);
  EXPECT_EQ(savc.value, CGradient(0xFF000000, 0xFFFFFFFF).GetColor(0.5f));
  // Being different from both end colours shows that the phase was applied and the gradient was
  // not simply read at one end.
  EXPECT_NE(savc.value, 0xFF000000u);
  EXPECT_NE(savc.value, 0xFFFFFFFFu);
  // A colour modification is no float one.
  CShaderArgValFLOAT savf;
  savf.value = 3.0f;
  shaReadValue(Id("Wire"), &savf);
  EXPECT_EQ(savf.value, 3.0f);
}

TEST_F(ShaModifier, SourceRedirectsAnEarlierModification) {
  CShaderModifierList sml;
  auto* pcsmA = New<CConstantShaderModifier>();
  auto* psavA = New<CShaderArgValFLOAT>();
  psavA->value = 2.0f;
  pcsmA->csm_psav = psavA;
  pcsmA->csm_idDst = Id("A");
  auto* pcsmRedirect = New<CConstantShaderModifier>();
  auto* psavOwn = New<CShaderArgValFLOAT>();
  // A value of its own that must not turn up: when the source names an earlier modification, that
  // one's value is used, so B reads 2 and not 9.
  psavOwn->value = 9.0f;
  pcsmRedirect->csm_psav = psavOwn;
  pcsmRedirect->csm_idSrc = Id("A");
  pcsmRedirect->csm_idDst = Id("B");
  sml.sml_csmModifiers.Add(pcsmA);
  // The order matters. The redirecting modifier looks for "A" among the modifications made before
  // it.
  sml.sml_csmModifiers.Add(pcsmRedirect);
  Push(sml);
  CShaderArgValFLOAT savf;
  savf.value = -1.0f;
  shaReadValue(Id("B"), &savf);
  EXPECT_EQ(savf.value, 2.0f);  // the first modifier's value lands on B
  // Back to the marker value, because a redirected modification no longer answers under its old
  // name and should leave -1 in place.
  savf.value = -1.0f;
  shaReadValue(Id("A"), &savf);
  EXPECT_EQ(savf.value, -1.0f);  // and A keeps its own value
}

TEST_F(ShaModifier, ClonesAndCopiesShareNothing) {
  // Constant: the clone owns another value object.
  auto* pcsm = New<CConstantShaderModifier>();
  auto* psav = New<CShaderArgValFLOAT>();
  psav->value = 4.5f;
  pcsm->csm_psav = psav;
  pcsm->csm_idDst = Id("Scale");
  // Differs from the default, which has all platform bits set, so the clone can be seen to take it
  // over.
  pcsm->sm_ulPlatforms = PLA_CONSOLE;
  auto* pcsmClone = static_cast<CConstantShaderModifier*>(pcsm->Clone());
  ASSERT_NE(pcsmClone->csm_psav, nullptr);
  EXPECT_NE(pcsmClone->csm_psav, pcsm->csm_psav);
  EXPECT_EQ(pcsmClone->sm_ulPlatforms, PLA_CONSOLE);  // a clone stays on its source's platforms
  // The source goes first on purpose: the value read next can come only from an object the clone
  // owns.
  shaDeleteObject(pcsm);
  EXPECT_EQ(static_cast<CShaderArgValFLOAT*>(pcsmClone->csm_psav)->value, 4.5f);
  EXPECT_EQ(pcsmClone->csm_idDst, Id("Scale"));
  // Copying an empty constant drops the value; copying over itself keeps it.
  CConstantShaderModifier csmEmpty;
  // Copying over itself is the risky case: releasing the old value before cloning the source would
  // destroy the very value to be copied.
  pcsmClone->Copy(pcsmClone);
  ASSERT_NE(pcsmClone->csm_psav, nullptr);
  pcsmClone->Copy(&csmEmpty);
  EXPECT_EQ(pcsmClone->csm_psav, nullptr);
  shaDeleteObject(pcsmClone);

  // Float graph: a deep copy of the graph; the value handed out is copied by construction only.
  auto* pfgsm = New<CFloatGraphShaderModifier>();
  pfgsm->fgsm_fLoopPeriod = 4.0f;
  // A mark in the value last handed out. Clone leaves it at the default 0, while the copy
  // constructor carries the 7 over.
  pfgsm->fgsm_savfValue.value = 7.0f;
  ASSERT_NE(pfgsm->fgsm_pgrGraph, nullptr);
  auto* pfgsmClone = static_cast<CFloatGraphShaderModifier*>(pfgsm->Clone());
  CFloatGraphShaderModifier fgsmCopied(*pfgsm);
  ASSERT_NE(pfgsmClone->fgsm_pgrGraph, nullptr);
  EXPECT_NE(pfgsmClone->fgsm_pgrGraph, pfgsm->fgsm_pgrGraph);
  EXPECT_NE(fgsmCopied.fgsm_pgrGraph, pfgsm->fgsm_pgrGraph);
  EXPECT_EQ(pfgsmClone->fgsm_fLoopPeriod, 4.0f);
  EXPECT_EQ(pfgsmClone->fgsm_savfValue.value, 0.0f);
  EXPECT_EQ(fgsmCopied.fgsm_savfValue.value, 7.0f);
  // Both copies must outlive the source. Their graphs are evaluated after it is gone and still
  // give the default curve's 0 at 0.5.
  shaDeleteObject(pfgsm);
  EXPECT_EQ(pfgsmClone->fgsm_pgrGraph->GetValue(0.5f), 0.0f);
  EXPECT_EQ(fgsmCopied.fgsm_pgrGraph->GetValue(0.5f), 0.0f);
  shaDeleteObject(pfgsmClone);

  // Gradient: its own keys.
  auto* pgsm = New<CGradientShaderModifier>();
  pgsm->gsm_gradGradient = CGradient(0xFF102030, 0xFF405060);
  pgsm->gsm_savcColor.value = 0x01020304;
  CGradientShaderModifier gsmCopied(*pgsm);
  auto* pgsmClone = static_cast<CGradientShaderModifier*>(pgsm->Clone());
  EXPECT_EQ(gsmCopied.gsm_savcColor.value, 0x01020304u);
  // White is the member's default, so the clone did not take the colour last handed out, unlike
  // the copy constructed above.
  EXPECT_EQ(pgsmClone->gsm_savcColor.value, 0xFFFFFFFFu);
  // Comparing the addresses of the key arrays shows that the keys were copied and not shared.
  EXPECT_NE(pgsmClone->gsm_gradGradient.grad_ackfColorKeyFrames.sa_Array,
            pgsm->gsm_gradGradient.grad_ackfColorKeyFrames.sa_Array);
  shaDeleteObject(pgsm);
  EXPECT_EQ(pgsmClone->gsm_gradGradient.GetColor(1.0f), 0xFF405060u);
  EXPECT_EQ(gsmCopied.gsm_gradGradient.GetColor(0.0f), 0xFF102030u);
  shaDeleteObject(pgsmClone);

  // A list copy clones every modifier.
  CShaderModifierList sml;
  sml.sml_csmModifiers.Add(New<CConstantShaderModifier>());
  sml.sml_csmModifiers.Add(New<CFloatGraphShaderModifier>());
  sml.sml_csmModifiers.Add(New<CGradientShaderModifier>());
  CShaderModifierList smlCopy(sml);
  ASSERT_EQ(smlCopy.sml_csmModifiers.Count(), 3);
  for (INDEX i = 0; i < 3; i++) {
    EXPECT_NE(smlCopy.sml_csmModifiers[i], sml.sml_csmModifiers[i]);
    // The copies keep both the order and the concrete class of the modifiers, although the list
    // holds them through base pointers.
    EXPECT_EQ(smlCopy.sml_csmModifiers[i]->mdGetDataType(), sml.sml_csmModifiers[i]->mdGetDataType());
  }
}

TEST_F(ShaModifier, KindsAreDeclaredWithTheirMembersAndNames) {
  struct Case {
    const char* strClass;
    CDataType* pdt;
    const char* strName;
  } acase[] = {
      {"CConstantShaderModifier", CConstantShaderModifier::md_pdtDataType, "Constant Shader"},
      {"CFloatGraphShaderModifier", CFloatGraphShaderModifier::md_pdtDataType, "Float graph shader"},
      {"CGradientShaderModifier", CGradientShaderModifier::md_pdtDataType, "Gradient shader"},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strClass);
    ASSERT_NE(c.pdt, nullptr);
    // The lookup by name must lead to the same declaration object as the class's static pointer,
    // not to a second one of that name.
    EXPECT_EQ(mdFindByName(c.strClass), c.pdt);
    EXPECT_TRUE(mdIsDerivedFrom(c.pdt, CShaderModifier::md_pdtDataType));
    EXPECT_EQ(c.pdt->GetVersion(), 1);
  }
  // The members files key: code name, label, id and flags, in declaration order.
  struct Member {
    const char* strName;
    const char* strLabel;
    const char* strID;
    ULONG ulFlags;
  };
  // The ids are what tie stored values to members, so renumbering one would break files already
  // written. The damaged-list test below also relies on 3 for the graph and 4 for the loop period.
  const struct {
    CDataType* pdt;
    std::vector<Member> am;
  } aclass[] = {
      {CConstantShaderModifier::md_pdtDataType,
       {{"csm_idSrc", "Source", "1", 0},
        {"csm_idDst", "Destination", "2", 0},
        {"csm_psav", "Value", "3", 0x2005}}},
      {CFloatGraphShaderModifier::md_pdtDataType,
       {{"fgsm_idSrc", "Source", "1", 0},
        {"fgsm_idDst", "Destination", "2", 0},
        {"fgsm_pgrGraph", "Graph", "3", 0x2001},
        {"fgsm_fLoopPeriod", "Loop period", "4", 0},
        {"fgsm_savfValue", "", "5", 0}}},
      {CGradientShaderModifier::md_pdtDataType,
       {{"gsm_idSrc", "Source", "1", 0},
        {"gsm_idDst", "Destination", "2", 0},
        {"gsm_gradGradient", "Gradient", "3", 0},
        {"gsm_fLoopPeriod", "Loop period", "4", 0},
        {"gsm_savcColor", "", "5", 0}}},
  };
  for (const auto& c : aclass) {
    const auto* pdts = static_cast<const CDataType_Struct*>(c.pdt);
    // This has to stop the test on a mismatch, because the loop indexes the expected members by
    // the declared count and could run past their end.
    ASSERT_EQ(pdts->GetMembersCount(), INDEX(c.am.size()));
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      SCOPED_TRACE(c.am[i].strName);
      EXPECT_STREQ(pdtsm->GetName(), c.am[i].strName);
      EXPECT_STREQ(pdtsm->GetLabel(), c.am[i].strLabel);
      EXPECT_STREQ(pdtsm->GetID(), c.am[i].strID);
      EXPECT_EQ(pdtsm->GetFlags(), c.am[i].ulFlags);
    }
  }
  EXPECT_EQ(CConstantShaderModifier().mdGetName(), "Constant Shader");
  EXPECT_EQ(CFloatGraphShaderModifier().mdGetName(), "Float graph shader");
  EXPECT_EQ(CGradientShaderModifier().mdGetName(), "Gradient shader");
  EXPECT_EQ(CGradientShaderModifier().gsm_savcColor.value, 0xFFFFFFFFu);
  // All bits set: a new modifier applies to every platform until it is restricted.
  EXPECT_EQ(CGradientShaderModifier().sm_ulPlatforms, EPlatform(0xFFFFFFFF));
}

// A modifier list as a material file keeps it: written in either form and read back.
std::string WriteList(CShaderModifierList& sml, BOOL bText) {
  return textest::WriteEntry(CMetaPointer(CShaderModifierList::md_pdtDataType, &sml), bText);
}

// The list read back from the bytes; null when the read refused them (and reported why).
CShaderModifierList* ReadList(const std::string& strBytes) {
  return static_cast<CShaderModifierList*>(
      textest::ReadEntryOfType(strBytes, CShaderModifierList::md_pdtDataType));
}

// Swaps the first occurrence only. If the text is not found the test fails, so a change in the
// written format cannot quietly turn a damage case into a read of intact data.
std::string Replaced(std::string str, const std::string& strOld, const std::string& strNew) {
  const size_t i = str.find(strOld);
  EXPECT_NE(i, std::string::npos) << strOld;
  if (i != std::string::npos) str.replace(i, strOld.size(), strNew);
  return str;
}

// A constant scale, a scale that climbs from 0 to 10 over four seconds and a colour that goes
// from black to white over two.
void FillList(CShaderModifierList& sml) {
  auto* pcsm = shaNewObject<CConstantShaderModifier>();
  auto* psav = shaNewObject<CShaderArgValFLOAT>();
  psav->value = 4.5f;
  pcsm->csm_psav = psav;
  pcsm->csm_idDst = strConvertStringToID("Bias");
  // A restriction that differs from the default, so the test can see it survive the file.
  pcsm->sm_ulPlatforms = PLA_CONSOLE;
  auto* pfgsm = shaNewObject<CFloatGraphShaderModifier>();
  CStaticStackArray<Vector2f> av;
  av.Push() = {0.0f, 0.0f};
  av.Push() = {1.0f, 10.0f};
  // The graph the modifier was created with is released before its own curve takes the place.
  grDeleteGraph(pfgsm->fgsm_pgrGraph);
  pfgsm->fgsm_pgrGraph = grNewGraph<CLinearGraph>(av);
  // Written to text under id 4 as "4 = 4;", the very string the damage cases replace. Change the
  // number in both places.
  pfgsm->fgsm_fLoopPeriod = 4.0f;
  pfgsm->fgsm_idDst = strConvertStringToID("Scale");
  auto* pgsm = shaNewObject<CGradientShaderModifier>();
  pgsm->gsm_gradGradient = CGradient(0xFF000000, 0xFFFFFFFF);
  pgsm->gsm_fLoopPeriod = 2.0f;
  pgsm->gsm_idDst = strConvertStringToID("Fill");
  // The order counts: the round-trip test expects the constant modifier, with its platforms, at
  // index 0.
  sml.sml_csmModifiers.Add(pcsm);
  sml.sml_csmModifiers.Add(pfgsm);
  sml.sml_csmModifiers.Add(pgsm);
}

TEST_F(ShaModifier, ListsReadFromFilesHandOutWhatWasWritten) {
  // The line from 0 to 10 at phase 0.75 gives the 7.5 expected for "Scale".
  _tmCurrentTime = Seconds(7.0);  // phase 0.75 of four seconds, 0.5 of two
  // The text and the binary form must both bring back the same three modifiers and the same
  // values.
  for (BOOL bText : {TRUE, FALSE}) {
    SCOPED_TRACE(bText);
    CShaderModifierList sml;
    FillList(sml);
    CShaderModifierList* psml = ReadList(WriteList(sml, bText));
    ASSERT_NE(psml, nullptr);
    ASSERT_EQ(psml->sml_csmModifiers.Count(), 3);
    EXPECT_EQ(psml->sml_csmModifiers[0]->sm_ulPlatforms, PLA_CONSOLE);
    Push(*psml);
    CShaderArgValFLOAT savf;
    shaReadValue(Id("Bias"), &savf);
    EXPECT_EQ(savf.value, 4.5f);
    shaReadValue(Id("Scale"), &savf);
    EXPECT_FLOAT_EQ(savf.value, 7.5f);
    CShaderArgValCOLOR savc;
    shaReadValue(Id("Fill"), &savc);
    EXPECT_EQ(savc.value, CGradient(0xFF000000, 0xFFFFFFFF).GetColor(0.5f));
    // The level was pushed with a pointer to the list, so it is popped before the list is deleted.
    shaPopModifiers();
    m_ctLevels--;
    mdDelete(CMetaPointer(CShaderModifierList::md_pdtDataType, psml));
  }
}

TEST_F(ShaModifier, DamagedListsReadBackAndHandOutSafeValues) {
  _tmCurrentTime = Seconds(7.0);
  CShaderModifierList sml;
  FillList(sml);
  // The text form is used because the damage is done by replacing strings in it.
  const std::string strText = WriteList(sml, TRUE);
  // The float-graph modifier damaged; whatever it hands out, the others keep theirs.
  struct Case {
    const char* strName;
    std::string strBytes;
  } acase[] = {
      {"no graph", Replaced(strText, "3 = CLinearGraph", "3 = null; 99 = CLinearGraph")},
      {"a period that is no number", Replaced(strText, "4 = 4;", "4 = nan;")},
      {"an endless period", Replaced(strText, "4 = 4;", "4 = inf;")},
  };
  for (const Case& c : acase) {
    SCOPED_TRACE(c.strName);
    CShaderModifierList* psml = ReadList(c.strBytes);
    // Damaged members do not make the read fail; the list still comes back and can be pushed.
    ASSERT_NE(psml, nullptr);
    Push(*psml);
    CShaderArgValFLOAT savf;
    // The -1 tells a modifier that handed out 0 from one that handed out nothing.
    savf.value = -1.0f;
    shaReadValue(Id("Scale"), &savf);
    EXPECT_EQ(savf.value, 0.0f);  // no graph hands out 0; a period that is no length reads at 0
    shaReadValue(Id("Bias"), &savf);
    // The neighbours on both sides of the damaged modifier keep their values, so the damage does
    // not spread through the list.
    EXPECT_EQ(savf.value, 4.5f);
    CShaderArgValCOLOR savc;
    shaReadValue(Id("Fill"), &savc);
    EXPECT_EQ(savc.value, CGradient(0xFF000000, 0xFFFFFFFF).GetColor(0.5f));
    shaPopModifiers();
    m_ctLevels--;
    mdDelete(CMetaPointer(CShaderModifierList::md_pdtDataType, psml));
  }
}

}  // namespace
