// Tests of the macro source: printed layout and its markers, finding markers, hinted variables,
// syntax attributes with a fake editor, copies, and the parser's variable and editor services.
#include <gtest/gtest.h>

#include <map>

#include "Core/MetaDeclare.h"
#include "Core/MetaGlue.h"
#include "Core/Serialise.h"
#include "MacroTestSupport.h"

using namespace DrovaneEngine;
using mactest::CMacroTest;

namespace {

// The editor's side, as a world editor would implement it.
class CFakeSelectionProvider : public CSelectionProvider {
  MD_DECLARE_CLASS_TYPE(CFakeSelectionProvider)
 public:
  // Counts live instances through the constructor and destructor, so a test can see that deleting
  // the edit interface also deletes the provider it was given.
  static inline INDEX ctLive = 0;
  std::vector<IDENT> fsp_aidSelected;
  CFakeSelectionProvider() { ctLive++; }
  ~CFakeSelectionProvider() override { ctLive--; }
  CDataType* mdGetDataType() const override { return md_pdtDataType; }
  BOOL IsSelected(IDENT id) override {
    for (IDENT idSel : fsp_aidSelected)
      if (idSel == id) return TRUE;
    return FALSE;
  }
  // Gives the first id when several are selected and a default IDENT when none is; IsSelected is
  // the call that looks through the whole list.
  IDENT GetSelection() override { return fsp_aidSelected.empty() ? IDENT() : fsp_aidSelected[0]; }
};

// Keeps types and values in maps keyed by the id's numeric value, and the ids a test declares
// invalid in a list. Tests fill or read these members directly to see what the source and the
// parser passed on and to steer the answers they get back.
class CFakeEditInterface : public CMacroProgramEditInterface {
 public:
  std::map<ULONG, CDataType*> fei_mapTypes;
  std::map<ULONG, std::string> fei_mapValues;
  std::vector<IDENT> fei_aidInvalid;
  CDataType* mdGetDataType() const override { return nullptr; }
  void SetVarValue(IDENT id, CVariant vnt) override {
    // Records only whether the variant was void. The tests check that the key exists, which proves
    // the call arrived.
    fei_mapValues[id.id_ulValue] = vnt.IsVoid() ? "void" : "value";
  }
  BOOL SetVarDataType(IDENT id, CDataType* pdt) override {
    // A null type is stored as well: the variable then counts as known in IsVarKnown, while
    // GetVarDataType still returns null for it.
    fei_mapTypes[id.id_ulValue] = pdt;
    return TRUE;
  }
  CDataType* GetVarDataType(IDENT id) override {
    auto it = fei_mapTypes.find(id.id_ulValue);
    return it != fei_mapTypes.end() ? it->second : nullptr;
  }
  BOOL IsVarKnown(IDENT id) override { return fei_mapTypes.count(id.id_ulValue) != 0; }
  BOOL IsVarSelected(IDENT id) override {
    // The provider pointer is optional, so without one no variable counts as selected.
    return mpei_pspSelectionProvider != nullptr && mpei_pspSelectionProvider->IsSelected(id);
  }
  // Variables are valid unless a test has put them in fei_aidInvalid, so an id the editor has
  // never heard of is valid but not known.
  BOOL IsVarValid(IDENT id) override {
    for (IDENT idBad : fei_aidInvalid)
      if (idBad == id) return FALSE;
    return TRUE;
  }
  void OnSourceChanged() override {}
};

class MacroSourceTest : public CMacroTest {
 protected:
  void SetUp() override {
    CMacroTest::SetUp();
    // The type pointer is static and outlasts a single test, so only the first test to run in the
    // process declares the class; later ones find it set and skip the declaration.
    if (CFakeSelectionProvider::md_pdtDataType == nullptr) {
      mdModuleDeclareBeg("Engine");
      MD_BEGIN_CLASS(CFakeSelectionProvider, "CFakeSelectionProvider", 1, "CSelectionProvider", 0);
      MD_END_CLASS();
      mdModuleDeclareEnd();
    }
  }
};

// One marker's attribute and position in a form that can be compared and printed. The end column
// is inclusive: a two-character marker at column 0 is 0..1, and an empty one at column 0 is 0..-1.
struct CSpan {
  INDEX iAttribute, iStartLine, iStartPos, iEndLine, iEndPos;
  bool operator==(const CSpan& s) const {
    return iAttribute == s.iAttribute && iStartLine == s.iStartLine && iStartPos == s.iStartPos &&
           iEndLine == s.iEndLine && iEndPos == s.iEndPos;
  }
};
// gtest uses this operator to show the spans when a comparison of two lists fails.
std::ostream& operator<<(std::ostream& os, const CSpan& s) {
  return os << "{" << s.iAttribute << ", " << s.iStartLine << ":" << s.iStartPos << ".." << s.iEndLine << ":"
            << s.iEndPos << "}";
}

// Keeps the order in which the markers were added, so comparing the result with an expected list
// checks that order as well as the positions.
std::vector<CSpan> SpansOf(CMacroSource& msrc) {
  std::vector<CSpan> as;
  for (INDEX i = 0; i < msrc.msrc_cmsmMarkers.Count(); i++) {
    CMacroSourceMarker* p = msrc.msrc_cmsmMarkers.Pointer(i);
    // The attribute is asked of the marker and not read from a field, so with an editor attached
    // it can depend on the current selection.
    as.push_back({INDEX(p->GetSintaxAttribute()), p->msm_iStartLine, p->msm_iStartPos, p->msm_iEndLine,
                  p->msm_iEndPos});
  }
  return as;
}

// A statement printed as the printers do: marker started, text, marker ended and added.
void PrintStatement(CMacroSource& msrc, const char* strText) {
  // The source takes over the marker at AddMarker and deletes it later, so each statement needs a
  // new one from the heap.
  CMacroSourceMarker* pmsm = new CStatementSourceMarker;
  // Starting a marker also writes the indentation still due on a new line. That puts the
  // indentation's own marker before this one in the list and makes the statement start after the
  // blanks.
  msrc.SetMarkerStart(pmsm);
  msrc.AddCode(strText);
  msrc.SetMarkerEnd(pmsm);
  msrc.AddMarker(pmsm);
}

TEST_F(MacroSourceTest, PrintedBlocksMarkTheirStatementsAtEveryDepth) {
  CMacroSource msrc;
  msrc.AddCode("Macro Main ?");
  msrc.NewLine();
  msrc.AddCode("{");
  msrc.NewLine();
  // NewLine only notes that a line is due, and its indentation is written with the line's first
  // text. A change of depth made after NewLine therefore still applies to that line, here and
  // before the closing brackets below.
  msrc.IncreaseIndentation();
  PrintStatement(msrc, "If x {");
  msrc.NewLine();
  msrc.IncreaseIndentation();
  PrintStatement(msrc, "Wait 1 sec");
  msrc.NewLine();
  msrc.DecreaseIndentation();
  msrc.AddCode("}");
  msrc.NewLine();
  msrc.DecreaseIndentation();
  msrc.AddCode("}");
  msrc.NewLine();
  msrc.AddCode(" ");
  EXPECT_STREQ(msrc.GetCode(), "Macro Main ?\n{\n  If x {\n    Wait 1 sec\n  }\n}\n ");
  // Each line's indentation, then the statement on it: the statement starts where its text does.
  const std::vector<CSpan> aexpected = {
      {MSA_STATEMENT, 1, 0, 1, -1}, {MSA_STATEMENT, 2, 0, 2, 1},  {MSA_STATEMENT, 2, 2, 2, 7},
      {MSA_STATEMENT, 3, 0, 3, 3},  {MSA_STATEMENT, 3, 4, 3, 13}, {MSA_STATEMENT, 4, 0, 4, 1},
      {MSA_STATEMENT, 5, 0, 5, -1}, {MSA_STATEMENT, 6, 0, 6, -1},
  };
  EXPECT_EQ(SpansOf(msrc), aexpected);
  for (INDEX i = 0; i < msrc.msrc_cmsmMarkers.Count(); i++) {
    // These are all statement markers, the indentation ones included, and that class sets the flag
    // by itself.
    EXPECT_TRUE(msrc.msrc_cmsmMarkers.Pointer(i)->msm_bDeleteEOL);
    EXPECT_EQ(msrc.msrc_cmsmMarkers.Pointer(i)->msm_pmsrcSource, &msrc);
  }
  EXPECT_EQ(msrc.msrc_iCurrentLine, 6);
  EXPECT_EQ(msrc.msrc_iCurrentCharInLine, 1);
}

TEST_F(MacroSourceTest, AddCodeDropsLineBreaksAndIndentsNewLines) {
  CMacroSource msrc;
  // Line breaks inside the text are removed and do not begin lines; only NewLine does that. Two
  // characters remain, so the column is 2.
  msrc.AddCode("a\nb\n");
  EXPECT_STREQ(msrc.GetCode(), "ab");
  EXPECT_EQ(msrc.msrc_iCurrentCharInLine, 2);
  EXPECT_EQ(msrc.msrc_cmsmMarkers.Count(), 0);  // no line was begun
  msrc.IncreaseIndentation();
  msrc.IncreaseIndentation();
  msrc.NewLine();
  msrc.AddCode("x");
  EXPECT_STREQ(msrc.GetCode(), "ab\n    x");
  EXPECT_EQ(SpansOf(msrc), (std::vector<CSpan>{{MSA_STATEMENT, 1, 0, 1, 3}}));
  // Four blanks of indentation and the "x" make five columns.
  EXPECT_EQ(msrc.msrc_iCurrentCharInLine, 5);
  // Columns count bytes.
  msrc.AddCode("\xC3\xA9\t");
  // The accented letter takes two bytes and the tab counts as one, so the column goes from 5 to 8.
  EXPECT_EQ(msrc.msrc_iCurrentCharInLine, 8);
  // An empty marker ends one column before its start.
  CCommentSourceMarker msm;
  // This marker lives on the stack and is never passed to AddMarker, because the source would
  // delete it.
  msrc.SetMarkerStart(&msm);
  msrc.SetMarkerEnd(&msm);
  EXPECT_EQ(msm.msm_iStartPos, 8);
  EXPECT_EQ(msm.msm_iEndPos, 7);
  // Indentation never goes below 0.
  for (int i = 0; i < 5; i++) msrc.DecreaseIndentation();
  EXPECT_EQ(msrc.msrc_iCurrentIndentation, 0);
  // With the depth back at 0, the "y" has to stand in column 0 of its line.
  msrc.NewLine();
  msrc.AddCode("y");
  EXPECT_STREQ(msrc.GetCode(), "ab\n    x\xC3\xA9\t\ny");
  msrc.Reset();
  EXPECT_STREQ(msrc.GetCode(), "");
  EXPECT_EQ(msrc.msrc_cmsmMarkers.Count(), 0);
  EXPECT_EQ(msrc.msrc_iCurrentLine, 0);
  EXPECT_EQ(msrc.msrc_iCurrentCharInLine, 0);
  EXPECT_FALSE(msrc.msrc_bNewLine);
}

TEST_F(MacroSourceTest, FindMarkerTakesTheFirstMarkerAddedThere) {
  CMacroSource msrc;
  msrc.IncreaseIndentation();
  msrc.NewLine();
  // A parent statement around a child expression: the child's marker is added first.
  CMacroSourceMarker* pmsmParent = new CStatementSourceMarker;
  // Writes the two blanks of indentation first, so the parent starts at column 2 and the
  // indentation's marker becomes number 0 in the list.
  msrc.SetMarkerStart(pmsmParent);
  msrc.AddCode("Wait ");
  CMacroSourceMarker* pmsmChild = new CStringSourceMarker;
  msrc.SetMarkerStart(pmsmChild);
  msrc.AddCode("10");
  msrc.SetMarkerEnd(pmsmChild);
  msrc.AddMarker(pmsmChild);
  msrc.AddCode(" sec");
  msrc.SetMarkerEnd(pmsmParent);
  msrc.AddMarker(pmsmParent);
  // The list now holds the indentation, the child and the parent, in that order.
  CMacroSourceMarker* pmsmIndent = msrc.msrc_cmsmMarkers.Pointer(0);
  // The columns are 0..1 for the indentation, 2..12 for the parent and 7..8 for the child. Columns
  // 7 and 8 lie in both of the last two, and the child wins because it was added earlier. Column
  // 13 is one past the end, since end columns are inclusive.
  struct {
    long lLine, lColumn;
    CMacroSourceMarker* pmsmExpected;
  } const acases[] = {
      {1, 0, pmsmIndent}, {1, 1, pmsmIndent},  {1, 2, pmsmParent}, {1, 7, pmsmChild}, {1, 8, pmsmChild},
      {1, 9, pmsmParent}, {1, 12, pmsmParent}, {1, 13, nullptr},   {0, 0, nullptr},   {2, 2, nullptr},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.lColumn);
    EXPECT_EQ(msrc.FindMarker(c.lLine, c.lColumn), c.pmsmExpected);
  }
}

TEST_F(MacroSourceTest, HintedVariablesKeepOneEntryPerName) {
  CMacroSource msrc;
  msrc.AddVar("door");
  msrc.AddVar("door");
  msrc.AddVar("light");
  ASSERT_EQ(msrc.msrc_ahvHintedVars.Count(), 2);
  // A variable that was only added has an invalid type id until it gets a hint.
  EXPECT_FALSE(msrc.msrc_ahvHintedVars[0].mshv_idHintedDataType.IsValid());
  msrc.HintVarDataType("ghost", strConvertStringToID("CMacroSource"));  // never added: nothing
  EXPECT_EQ(msrc.msrc_ahvHintedVars.Count(), 2);
  msrc.HintVarDataType("door", strConvertStringToID("CMacroSource"));
  msrc.HintVarDataType("light", strConvertStringToID("CNoSuchClass"));
  // The hint is given as the id of a class name and is turned into a type when it is asked for,
  // which is why "light" can carry a hint and still not count as hinted.
  EXPECT_EQ(msrc.GetVarHintedDataType("door"), CMacroSource::md_pdtDataType);
  EXPECT_TRUE(msrc.IsVarHinted("door"));
  EXPECT_FALSE(msrc.IsVarHinted("light"));  // a hint that names no type
  EXPECT_FALSE(msrc.IsVarHinted("ghost"));
  msrc.ClearVars();
  EXPECT_EQ(msrc.msrc_ahvHintedVars.Count(), 0);
  EXPECT_FALSE(msrc.IsVarHinted("door"));
}

TEST_F(MacroSourceTest, SyntaxAttributesFollowTheEditorsSelection) {
  CMacroSource msrc;
  const IDENT idDoor = strConvertStringToID("door");
  auto* pmsmVar = new CVarSourceMarker;
  pmsmVar->vsm_idVar = idDoor;
  // A second marker class for the same variable, to show that the selection overrides both
  // attributes and that each falls back to its own.
  auto* pmsmErrorVar = new CErrorVarSourceMarker;
  pmsmErrorVar->vsm_idVar = idDoor;
  // Not added yet, then added without an editor: the marker's own attribute.
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_VAR);
  msrc.AddMarker(pmsmVar);
  msrc.AddMarker(pmsmErrorVar);
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_VAR);

  auto* pfei = new CFakeEditInterface;
  // The source holds the editor by a Handle, which does not own it: the test deletes the editor
  // itself below, and the source then finds it gone.
  msrc.SetEditingInterface(Handle<CMacroProgramEditInterface>(pfei));
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_VAR);  // no selection provider
  auto* pfsp = new CFakeSelectionProvider;
  EXPECT_TRUE(pfsp->IsActive());
  // From here the edit interface owns the provider, so the test must not delete pfsp.
  pfei->mpei_pspSelectionProvider = pfsp;
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_VAR);  // nothing selected
  pfsp->fsp_aidSelected.push_back(idDoor);
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_SELECTED_VAR);
  EXPECT_EQ(pmsmErrorVar->GetSintaxAttribute(), MSA_SELECTED_VAR);
  // An inactive provider is not asked, even though the door is still in its list of selected ids.
  pfsp->Deactivate();
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_VAR);
  EXPECT_EQ(pmsmErrorVar->GetSintaxAttribute(), MSA_ERROR_VAR);
  pfsp->Activate();
  EXPECT_EQ(pmsmVar->GetVarName(), idDoor);

  // The value goes to the editor, as a copy.
  msrc.SetVarValue(idDoor, CVariant());
  EXPECT_EQ(pfei->fei_mapValues.count(idDoor.id_ulValue), 1u);

  // The editor goes (and its selection provider with it): the markers answer for themselves.
  delete pfei;
  EXPECT_EQ(CFakeSelectionProvider::ctLive, 0);
  EXPECT_EQ(pmsmVar->GetSintaxAttribute(), MSA_VAR);
  msrc.SetVarValue(idDoor, CVariant());  // nothing to call

  // The fixed answers of the other marker classes.
  struct {
    CMacroSourceMarker* pmsm;
    INDEX iAttribute;
    BOOL bDeleteEOL;
    CDataType* pdtBase;
  } const acases[] = {
      {new CCommentSourceMarker, MSA_COMMENT, FALSE, nullptr},
      {new CStatementSourceMarker, MSA_STATEMENT, TRUE, CMacroStatement::md_pdtDataType},
      {new CBoolExpressionSourceMarker, MSA_BOOL_EXPRESSION, FALSE, mdFindByName("CBoolMacroExpression")},
      {new CStringSourceMarker, MSA_STRING, FALSE, nullptr},
      {new CFunctionSourceMarker, MSA_FUNCTION, FALSE, nullptr},
      {new CMacroProgramSourceMarker, MSA_MACRO_PROGRAM, FALSE, nullptr},
      {new CEventSourceMarker, MSA_EVENT, FALSE, nullptr},
      {new CThisHintSourceMarker, MSA_THIS_HINT, FALSE, nullptr},
      {new CObjectExpressionSourceMarker, MSA_OBJECT_EXPRESSION, FALSE, nullptr},
      {new CStatementErrorMarker, MSA_STATEMENT_ERROR, FALSE, nullptr},
  };
  for (const auto& c : acases) {
    SCOPED_TRACE(c.iAttribute);
    // Hands the marker to the source, which frees it at the end of the test.
    msrc.AddMarker(c.pmsm);
    EXPECT_EQ(c.pmsm->GetSintaxAttribute(), c.iAttribute);
    EXPECT_EQ(c.pmsm->msm_bDeleteEOL, c.bDeleteEOL);
    EXPECT_EQ(c.pmsm->GetBaseClassDataType(), c.pdtBase);
    // Without statements declared and without types, only the object expression has choices:
    // the source's "This" and "NULL".
    EXPECT_EQ(c.pmsm->GetChoices().Count(), c.iAttribute == MSA_OBJECT_EXPRESSION ? 2 : 0);
    // These markers were never started or ended, so both columns keep their initial 0.
    EXPECT_EQ(c.pmsm->msm_iStartPos, 0);
    EXPECT_EQ(c.pmsm->msm_iEndPos, 0);
    if (c.iAttribute == MSA_OBJECT_EXPRESSION) {
      EXPECT_STREQ(strConvertIDToString(c.pmsm->GetVarName()), "?");
    } else {
      EXPECT_FALSE(c.pmsm->GetVarName().IsValid());
    }
  }
}

TEST_F(MacroSourceTest, CopiesOwnTheirMarkers) {
  CMacroSource msrc;
  msrc.NewLine();
  auto* pmsmVar = new CErrorVarSourceMarker;
  pmsmVar->vsm_idVar = strConvertStringToID("door");
  // Because of the NewLine above, this also adds an empty indentation marker. The source therefore
  // ends up with three: indentation, variable and function.
  msrc.SetMarkerStart(pmsmVar);
  msrc.AddCode("door");
  msrc.SetMarkerEnd(pmsmVar);
  msrc.AddMarker(pmsmVar);
  auto* pmsmFunction = new CFunctionSourceMarker;
  pmsmFunction->SetObjectDataType(CMacroSource::md_pdtDataType);
  msrc.AddMarker(pmsmFunction);
  msrc.AddVar("door");

  // Compares a copy with the original marker by marker: different objects of the same class, with
  // equal positions and names, and with back pointers that lead to the copy. A copy that kept the
  // old back pointer would ask the wrong source for its editor.
  auto Check = [&](CMacroSource& msrcCopy) {
    EXPECT_STREQ(msrcCopy.GetCode(), msrc.GetCode());
    ASSERT_EQ(msrcCopy.msrc_cmsmMarkers.Count(), 3);
    for (INDEX i = 0; i < 3; i++) {
      CMacroSourceMarker* pmsm = msrc.msrc_cmsmMarkers.Pointer(i);
      CMacroSourceMarker* pmsmCopy = msrcCopy.msrc_cmsmMarkers.Pointer(i);
      EXPECT_NE(pmsmCopy, pmsm);
      EXPECT_EQ(pmsmCopy->mdGetDataType(), pmsm->mdGetDataType());
      EXPECT_EQ(pmsmCopy->msm_pmsrcSource, &msrcCopy);
      EXPECT_EQ(pmsmCopy->msm_iStartLine, pmsm->msm_iStartLine);
      EXPECT_EQ(pmsmCopy->msm_iStartPos, pmsm->msm_iStartPos);
      EXPECT_EQ(pmsmCopy->msm_iEndPos, pmsm->msm_iEndPos);
      EXPECT_EQ(pmsmCopy->GetVarName(), pmsm->GetVarName());
    }
    // Index 2 is the function marker, so the cast is valid; its object type must survive the copy
    // too.
    EXPECT_EQ(static_cast<CFunctionSourceMarker*>(msrcCopy.msrc_cmsmMarkers.Pointer(2))->fsm_pdtObjectType,
              CMacroSource::md_pdtDataType);
    EXPECT_EQ(msrcCopy.msrc_ahvHintedVars.Count(), 1);
  };
  {
    // The inner block destroys both copies before the original is used again, so a marker shared
    // between them would already be deleted by then.
    CMacroSource msrcCopy(msrc);
    Check(msrcCopy);
    CMacroSource msrcAssigned;
    msrcAssigned.AddMarker(new CCommentSourceMarker);  // replaced by the copies
    msrcAssigned = msrc;
    Check(msrcAssigned);
    // Assigning a source to itself must not delete the markers before they are copied.
    msrcAssigned = msrcAssigned;
    Check(msrcAssigned);
  }
  // Core's generic copy, as a copied program makes it.
  CMetaPointer mpCopy = mdCopy(CMetaPointer(CMacroSource::md_pdtDataType, static_cast<void*>(&msrc)));
  ASSERT_NE(mpCopy.mp_pObject, nullptr);
  Check(*static_cast<CMacroSource*>(mpCopy.mp_pObject));
  mdDelete(mpCopy);
  // The original still owns its markers (the sanitizer build sees any double delete).
  EXPECT_EQ(msrc.msrc_cmsmMarkers.Pointer(0)->msm_pmsrcSource, &msrc);
}

TEST_F(MacroSourceTest, ReadSourceOwnsItsMarkers) {
  CMacroSource msrc;
  msrc.NewLine();
  auto* pmsmVar = new CVarSourceMarker;
  pmsmVar->vsm_idVar = strConvertStringToID("door");
  msrc.SetMarkerStart(pmsmVar);
  msrc.AddCode("door");
  msrc.SetMarkerEnd(pmsmVar);
  msrc.AddMarker(pmsmVar);
  // Goes through the same round trip in the binary and in the text form.
  for (BOOL bText : {FALSE, TRUE}) {
    SCOPED_TRACE(bText);
    CStream strm;
    strm.OpenMemory();
    CStaticStackArray<CResourceEntry> aeWrite;
    aeWrite.Push().re_mpObject = CMetaPointer(CMacroSource::md_pdtDataType, static_cast<void*>(&msrc));
    mdWriteResourceEntries_t(strm, aeWrite, bText);
    // Writing leaves the stream at its end, so it has to be rewound before reading.
    strm.SeekBeg_t(0);
    CStaticStackArray<CResourceEntry> aeRead;
    // The reader is not told which form was written; it has to recognise that from the stream.
    mdReadResourceEntries_t(strm, aeRead);
    ASSERT_EQ(aeRead.Count(), 1);
    auto* pmsrcRead = static_cast<CMacroSource*>(aeRead[0].re_mpObject.mp_pObject);
    EXPECT_STREQ(pmsrcRead->GetCode(), msrc.GetCode());
    ASSERT_EQ(pmsrcRead->msrc_cmsmMarkers.Count(), 2);
    for (INDEX i = 0; i < 2; i++) {
      CMacroSourceMarker* pmsm = pmsrcRead->msrc_cmsmMarkers.Pointer(i);
      EXPECT_EQ(pmsm->mdGetDataType(), msrc.msrc_cmsmMarkers.Pointer(i)->mdGetDataType());
      // The back pointer must lead to the source that was read, not to the one that was written.
      EXPECT_EQ(pmsm->msm_pmsrcSource, pmsrcRead);
      EXPECT_EQ(pmsm->msm_iEndPos, msrc.msrc_cmsmMarkers.Pointer(i)->msm_iEndPos);
    }
    EXPECT_EQ(pmsrcRead->msrc_cmsmMarkers.Pointer(1)->GetVarName(), pmsmVar->vsm_idVar);
    // The object that was read belongs to the test, and deleting it takes its markers along.
    mdDelete(aeRead[0].re_mpObject);
  }
}

TEST_F(MacroSourceTest, ParserVariableAndEditorServices) {
  // Outside a compilation: one breach per service, neutral answers, nothing changes.
  const IDENT idDoor = strConvertStringToID("door");
  // The capture has to begin before the first call, since the breaches are counted in the console
  // text it collects.
  mactest::CConsoleCapture cc;
  for (int i = 0; i < 2; i++) {
    mpaClearVars();
    mpaAddVar(idDoor);
    mpaHintVarDataType(idDoor, strConvertStringToID("CMacroSource"));
    EXPECT_FALSE(mpaIsVarHinted(idDoor));
    mpaAddMarker(new CCommentSourceMarker);
    EXPECT_FALSE(mpaIsVarKnown(idDoor));
    EXPECT_FALSE(mpaIsVarValid(idDoor));
    EXPECT_EQ(mpaGetVarDataType(idDoor), nullptr);
    EXPECT_FALSE(mpaSetEditorVarDataType(idDoor, nullptr));
    mpaSetEditorVarValue(idDoor, CVariant());
  }
  mpaAddMarker(nullptr);
  mpaAddMarker(nullptr);
  // The loop calls ten services twice, but each breach is reported only the first time, which
  // makes ten. The null marker is a breach of its own, also reported once for its two calls, which
  // makes eleven.
  EXPECT_EQ(mactest::CountGuardBreaches(cc.End()), 11);

  // In a compilation without an editor: the source's list and hints; the editor's queries neutral.
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  // The services work on the source of the current program, so this call is what puts them inside
  // a compilation.
  mpaSetCurrentProgram(pmp);
  CMacroSource& msrc = pmp->mp_msProgramSource;
  mpaAddVar(idDoor);
  mpaAddVar(idDoor);
  EXPECT_EQ(msrc.msrc_ahvHintedVars.Count(), 1);
  EXPECT_FALSE(mpaIsVarHinted(idDoor));
  mpaHintVarDataType(idDoor, strConvertStringToID("CMacroSource"));
  EXPECT_TRUE(mpaIsVarHinted(idDoor));
  EXPECT_FALSE(mpaIsVarKnown(idDoor));
  EXPECT_FALSE(mpaIsVarValid(idDoor));
  EXPECT_EQ(mpaGetVarDataType(idDoor), nullptr);  // the hint is not asked without an editor
  mpaAddMarker(new CVarSourceMarker);
  // No line was begun here, so there is no indentation marker beside the one added.
  EXPECT_EQ(msrc.msrc_cmsmMarkers.Count(), 1);

  // With an editor: its answers, and the hint where it has no type.
  auto* pfei = new CFakeEditInterface;
  msrc.SetEditingInterface(Handle<CMacroProgramEditInterface>(pfei));
  const IDENT idLight = strConvertStringToID("light");
  EXPECT_TRUE(mpaSetEditorVarDataType(idLight, CMacroError::md_pdtDataType));
  EXPECT_TRUE(mpaIsVarKnown(idLight));
  EXPECT_EQ(mpaGetVarDataType(idLight), CMacroError::md_pdtDataType);
  // The editor has no type for the door, so the answer is the hint given before the editor was
  // attached.
  EXPECT_EQ(mpaGetVarDataType(idDoor), CMacroSource::md_pdtDataType);
  EXPECT_TRUE(mpaIsVarValid(idDoor));
  pfei->fei_aidInvalid.push_back(idDoor);
  EXPECT_FALSE(mpaIsVarValid(idDoor));
  mpaSetEditorVarValue(idDoor, CVariant());
  EXPECT_EQ(pfei->fei_mapValues.count(idDoor.id_ulValue), 1u);
  mpaClearVars();
  EXPECT_EQ(msrc.msrc_ahvHintedVars.Count(), 0);
  // Deleted while the source still refers to it: the next query must notice that and answer as it
  // does without an editor.
  delete pfei;
  EXPECT_FALSE(mpaIsVarKnown(idLight));  // the editor is gone
  // Ends the compilation before pmp releases the program, so the parser is not left with a pointer
  // to it.
  mpaSetCurrentProgram(nullptr);
}

TEST_F(MacroSourceTest, ProgramLinksItsSource) {
  Ptr<CMacroProgram> pmp = new CMacroProgram;
  EXPECT_EQ(pmp->mp_msProgramSource.msrc_hmpProgram.Get(), pmp.Get());
  // A new program already contains one function, Main, before anything has been compiled into it.
  ASSERT_EQ(pmp->mp_cmfFunctions.Count(), 1);
  EXPECT_STREQ(strConvertIDToString(pmp->mp_cmfFunctions.Pointer(0)->mf_idName), "Main");
  // The lookup by name returns the stored function itself and not a copy.
  EXPECT_EQ(pmp->GetMacroFunction(strConvertStringToID("Main")), pmp->mp_cmfFunctions.Pointer(0));
  EXPECT_EQ(pmp->mp_ctIds, 0);
  EXPECT_FALSE(pmp->mp_bHasErrors);
}

}  // namespace
