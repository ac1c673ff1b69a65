// CConsoleInput: the state behind an interactive console's input line: the history of the
// commands run, with prefix search, and completion of the word before the caret from the
// console-visible names and from the members of class instances.
#pragma once

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// The host's console owns the text field and the keys; it calls these and shows the results.
// One per process (vmGetConsoleInput), used from the thread that runs the console.
class CConsoleInput {
 public:
  static constexpr INDEX CI_MAX_HISTORY = 128;

  CConsoleInput();

  // ---- History ----
  // Each line-feed-ended part of the text becomes an entry (a text without any line feed is
  // one entry; text after the last line feed is dropped). A full history drops its oldest
  // entry first. The cursor becomes -1.
  void AddCommand(const CString& strText);
  // Moves to the nearest earlier (Previous) or later (Next) entry that begins with the prefix;
  // a new prefix starts the search over from the newest (Previous) or the oldest (Next)
  // entry. A non-empty prefix without a match leaves the cursor. Returns the cursor (-1 none).
  SLONG GotoPreviousCommand(const CString& strPrefix);
  SLONG GotoNextCommand(const CString& strPrefix);
  SLONG GotoLastCommand();
  // The entry at the index; "" for an index outside the history.
  CString GetCommand(SLONG slIndex) const;
  INDEX GetCommandsCount() const { return ci_astrHistory.Count(); }
  void ClearHistory();
  // Cursor, history prefix, completion word and member prefix are forgotten; entries stay.
  void ResetHistory();

  // ---- Completion of an input line ----
  // Completes the word before the caret (forward: the next candidate, backward: the previous)
  // and returns the whole line; slNewCaret is where the caret goes. A word that is empty or
  // does not begin with a letter or "_" gives "" and caret 0. A caret outside the line is
  // clamped to it.
  CString ProcessInputLineForward(const CString& strLine, SLONG slCaret, SLONG& slNewCaret);
  CString ProcessInputLineBackward(const CString& strLine, SLONG slCaret, SLONG& slNewCaret);
  // The trailing run of identifier characters (letters, digits, "_" and ".") of the text.
  static CString GetLastToken(const CString& strText);

  // Name completion over the console-visible instances (names, else aliases without blanks),
  // in the registry's order; a function gets "()".
  CString AutoCompleteNext(const CString& strHead, SLONG& slAdjustment);
  CString AutoCompletePrevious(const CString& strHead, SLONG& slAdjustment);
  CString AutoCompleteForward(const CString& strWord, const CDynamicContainer<CDataInstance>* pcdi,
                              SLONG& slAdjustment);
  CString AutoCompleteBackward(const CString& strWord, const CDynamicContainer<CDataInstance>* pcdi,
                               SLONG& slAdjustment);

  // Member completion. The host calls InitDrovaneSuggestion whenever the user changes the
  // input other than by completing, so that the next completion starts afresh.
  void InitDrovaneSuggestion();
  CString DrovaneSuggestionForward(const CString& strHead, SLONG& slAdjustment);
  CString DrovaneSuggestionBackward(const CString& strHead, SLONG& slAdjustment);
  // The names of a path "a.b.c.": from the last part to the first (the instance name last).
  static CStaticStackArray<CString> FillDataMembers(const CString& strPath);
  CString CompleteMemberForward(CStaticStackArray<CString>& astrList, SLONG& slAdjustment);
  CString CompleteMemberBackward(CStaticStackArray<CString>& astrList, SLONG& slAdjustment);
  CString FindMember(CStaticStackArray<CString>& astrList, SLONG& slAdjustment);
  // Follows the member names at the end of the list (each a class-typed member variable);
  // the last member matched, or null.
  static CDataType_StructMember* CheckMemberTree(CDataType_Struct* pdtsClass,
                                                 CStaticStackArray<CString>& astrList);
  // The instance of that name when its type is a class; otherwise null.
  static CDataInstance* GetClassInstance(const CString& strName);
  // Member variables of the instance's class; -1 when it is no class instance.
  static SLONG GetMemberCount(CDataInstance* pdi);
  // The index-th member variable or member function of the class; null for a bad index.
  static CDataType_StructMember* GetClassMemberVar(CDataType_Struct* pdtsClass, SLONG slIndex);
  static CDataType* GetClassMemberFunction(CDataType_Struct* pdtsClass, SLONG slIndex);
  // Prints the members of the class the path (ending with a dot) reaches, in columns.
  void DrovaneSuggestion(const CString& strPath);
  void OutputClassMembers(CStaticStackArray<CString>& astrList);

  // ---- State (read by the tests) ----
  CStaticStackArray<CString> ci_astrHistory;  // oldest first; at most CI_MAX_HISTORY
  SLONG ci_slHistoryCursor = -1;              // index into ci_astrHistory; -1 none
  CString ci_strHistoryPrefix;                // prefix of the last history move
  SLONG ci_slCompletionIndex = -1;            // index into the instance list; -1 none
  CString ci_strCompletionWord;               // word of the last successful name completion
  CString ci_strMemberPrefix;                 // partial member name when member completion began
  SLONG ci_slMemberVarIndex = -1;             // last member variable completed; -1 none
  SLONG ci_slMemberFuncIndex = -1;            // last member function completed; -1 none
  SLONG ci_slMemberListIndex = -1;            // position in the member list (list mode); -1 none
  BOOL ci_bListMode = FALSE;                  // the word ended with a dot: members one by one

 private:
  CString ProcessInputLine(const CString& strLine, SLONG slCaret, SLONG& slNewCaret, BOOL bForward);
  CString AutoComplete(const CString& strHead, SLONG& slAdjustment, BOOL bForward);
  CString DrovaneSuggestionStep(const CString& strHead, SLONG& slAdjustment, BOOL bForward);
  CString CompleteMember(CStaticStackArray<CString>& astrList, SLONG& slAdjustment, BOOL bForward);
};

// The console input of the process; made on first use, emptied by the test reset.
CConsoleInput& vmGetConsoleInput();

// A member function's name as completion shows it: the function type's name without a
// "Class::" qualification.
CString vmGetMemberFunctionName(const CDataType* pdtFunction);

}  // namespace DrovaneEngine
