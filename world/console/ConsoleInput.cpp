// The console input line's history and completion (CConsoleInput).
#include "world/console/ConsoleInput.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Ident.h"
#include "Core/Reset.h"

namespace DrovaneEngine {

namespace {

CConsoleInput* _pciInput = nullptr;  // owned; made on first use

// Deletes the input object together with its history; the next vmGetConsoleInput call makes an
// empty one. A reference got before the reset dangles afterwards.
void ResetConsoleInput() {
  delete _pciInput;
  _pciInput = nullptr;
}
CResetHook _rhConsoleInput(&ResetConsoleInput);

inline BOOL IsAsciiAlpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
// Characters of a name; with bDot also of a path of names ("a.b.c").
inline BOOL IsNameChar(char ch, BOOL bDot) {
  return IsAsciiAlpha(ch) || (ch >= '0' && ch <= '9') || ch == '_' || (bDot && ch == '.');
}
// A digit or a dot cannot start a name, so "5.x" and ".x" are turned away before any lookup.
inline BOOL IsNameStart(const CString& str) {
  return str.Length() > 0 && (IsAsciiAlpha(str[0]) || str[0] == '_');
}

// The class of a type, typedefs followed; null when it is no class.
CDataType_Struct* ClassOf(CDataType* pdt) {
  // Typedefs go first, because a typedef has a kind of its own and would fail the DTT_STRUCT test
  // that guards the cast.
  pdt = mdFollowTypedefs(pdt);
  return pdt != nullptr && pdt->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdt) : nullptr;
}

BOOL IsFunctionType(const CDataType* pdt) {
  return pdt != nullptr && (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTLATENT);
}

// Takes the list's last entry (the instance name) off it, spaces trimmed.
CString PopName(CStaticStackArray<CString>& astrList) {
  if (astrList.Count() == 0) {
    return CString("");
  }
  // The entry is copied before Pop, since it is no longer part of the list after that. An empty
  // list gives "", which IsNameStart then refuses.
  CString strName = astrList[astrList.Count() - 1];
  astrList.Pop();
  strTrimSpaces(strName);
  return strName;
}

SLONG FunctionsCount(const CDataType_Struct* pdts) { return pdts->dts_cdtFunctions.Count(); }

}  // namespace

// The reference stays valid until the reset hook runs, so callers should fetch it anew rather than
// store it.
CConsoleInput& vmGetConsoleInput() {
  if (_pciInput == nullptr) {
    _pciInput = new CConsoleInput;
  }
  return *_pciInput;
}

// Cuts at the last colon: "CBox::Open" gives "Open", and a name without a colon comes back whole.
CString vmGetMemberFunctionName(const CDataType* pdtFunction) {
  if (pdtFunction == nullptr) {
    return CString("");
  }
  const char* strName = pdtFunction->GetNameText();
  const char* pchQualified = strrchr(strName, ':');
  return CString(pchQualified != nullptr ? pchQualified + 1 : strName);
}

CConsoleInput::CConsoleInput() {
  ci_astrHistory.SetAllocationStep(16);
  ci_astrHistory.Reserve(CI_MAX_HISTORY);
}

// ---- History ----

void CConsoleInput::AddCommand(const CString& strText) {
  // Keeps at most CI_MAX_HISTORY entries by dropping the oldest, at index 0, before the push.
  // Deleting shifts the other entries down by one, so an old cursor would point at the wrong
  // entry; it goes back to -1, which means no entry is selected.
  auto Append = [&](const CString& strEntry) {
    if (ci_astrHistory.Count() >= CI_MAX_HISTORY) {
      ci_astrHistory.Delete(0);
    }
    ci_astrHistory.Push() = strEntry;
    ci_slHistoryCursor = -1;
  };
  const char* str = strText.c_str();
  if (strchr(str, '\n') == nullptr) {
    Append(strText);
    return;
  }
  // Text with line feeds is stored as one entry per line ended by a line feed: "a\nb\n" gives the
  // entries "a" and "b", without the line feeds.
  for (const char* pchLF = strchr(str, '\n'); pchLF != nullptr; pchLF = strchr(str, '\n')) {
    Append(CString(str, INDEX(pchLF - str)));
    str = pchLF + 1;
  }
}

// Steps back to the nearest older entry that begins with the prefix. With the history "map a",
// "quit", "map b" and the new prefix "map", the cursor starts at 3 and the calls give 2, then 0,
// then 0 again because nothing older matches.
SLONG CConsoleInput::GotoPreviousCommand(const CString& strPrefix) {
  const SLONG ct = ci_astrHistory.Count();
  if (ct == 0) {
    ci_slHistoryCursor = -1;
    return -1;
  }
  // Saved before a new prefix moves the cursor, so that a search without a match can put it back.
  // The prefix is stored only on success, so a failed one counts as new again on the next call.
  const SLONG slBefore = ci_slHistoryCursor;
  if (strCompareS(strPrefix.c_str(), ci_strHistoryPrefix.c_str()) != 0) {
    ci_slHistoryCursor = ct;  // a new prefix searches from the newest entry on
  }
  if (ci_slHistoryCursor == -1) {
    ci_slHistoryCursor = ct - 1;
    ci_strHistoryPrefix = strPrefix;
    return ci_slHistoryCursor;
  }
  // The search begins one below the cursor: a cursor equal to the count tests the newest entry
  // first, and a cursor on a match does not find that match again.
  for (SLONG i = (ci_slHistoryCursor > ct ? ct : ci_slHistoryCursor) - 1; i >= 0; i--) {
    if (strHasHead(ci_astrHistory[i].c_str(), strPrefix.c_str())) {
      ci_slHistoryCursor = i;
      ci_strHistoryPrefix = strPrefix;
      return i;
    }
  }
  ci_slHistoryCursor = slBefore;  // no earlier match: the cursor stays
  return ci_slHistoryCursor;
}

// The mirror of GotoPreviousCommand, towards newer entries. With "map a", "quit", "map b", the
// stored prefix "map" and the cursor at 0, the result is 2, and further calls stay at 2. A new
// prefix starts at -1, so that entry 0 is tested too.
SLONG CConsoleInput::GotoNextCommand(const CString& strPrefix) {
  const SLONG ct = ci_astrHistory.Count();
  if (ct == 0) {
    ci_slHistoryCursor = -1;
    return -1;
  }
  const SLONG slBefore = ci_slHistoryCursor;
  const BOOL bSamePrefix = strCompareS(strPrefix.c_str(), ci_strHistoryPrefix.c_str()) == 0;
  if (!bSamePrefix) {
    ci_slHistoryCursor = -1;  // a new prefix searches from the oldest entry on
  } else if (ci_slHistoryCursor == -1) {
    ci_slHistoryCursor = 0;
    return 0;
  }
  for (SLONG i = ci_slHistoryCursor + 1; i < ct; i++) {
    if (strHasHead(ci_astrHistory[i].c_str(), strPrefix.c_str())) {
      ci_slHistoryCursor = i;
      ci_strHistoryPrefix = strPrefix;
      return i;
    }
  }
  ci_slHistoryCursor = slBefore;  // no later match: the cursor stays
  return ci_slHistoryCursor;
}

// An empty history gives -1, the same value as no selection. The stored prefix is left as it is.
SLONG CConsoleInput::GotoLastCommand() {
  ci_slHistoryCursor = ci_astrHistory.Count() - 1;
  return ci_slHistoryCursor;
}

// An index out of range gives "", so the -1 that the Goto methods return for an empty history can
// be passed in directly.
CString CConsoleInput::GetCommand(SLONG slIndex) const {
  if (slIndex < 0 || slIndex >= ci_astrHistory.Count()) {
    return CString("");
  }
  return ci_astrHistory[slIndex];
}

// The cursor has to go with the entries it points into, and the prefix with the search it belongs
// to.
void CConsoleInput::ClearHistory() {
  ci_astrHistory.Clear();
  ci_slHistoryCursor = -1;
  ci_strHistoryPrefix.Clear();
}

// Keeps the entries and forgets only where the searches stood. With the completion word empty, the
// next word typed counts as new in AutoComplete, which then sets ci_slCompletionIndex afresh; that
// is why the index needs no reset here.
void CConsoleInput::ResetHistory() {
  ci_slHistoryCursor = -1;
  ci_strHistoryPrefix.Clear();
  ci_strCompletionWord.Clear();
  ci_strMemberPrefix.Clear();
}

// ---- Completion of an input line ----

CString CConsoleInput::GetLastToken(const CString& strText) {
  // Walks back over name characters and dots from the end of the text: "print(a.b" gives "a.b",
  // and a text ending in a blank or a bracket gives "".
  const char* str = strText.c_str();
  INDEX i = strText.Length();
  while (i > 0 && IsNameChar(str[i - 1], TRUE)) {
    i--;
  }
  return CString(str + i);
}

// Completes the word that ends at the caret. Only the text before the caret takes part; the text
// after it is appended unchanged, so a caret inside a word completes the part to its left.
CString CConsoleInput::ProcessInputLine(const CString& strLine, SLONG slCaret, SLONG& slNewCaret,
                                        BOOL bForward) {
  const SLONG ctLine = strLine.Length();
  // The caret comes from outside and is brought into 0..length before the line is split there.
  slCaret = slCaret < 0 ? 0 : (slCaret > ctLine ? ctLine : slCaret);
  CString strHead, strTail;
  strSplit(strLine.c_str(), slCaret, strHead, strTail);
  const CString strWord = GetLastToken(strHead);
  // Without a word to complete, the result is an empty string and caret 0, not the input line, so
  // the caller has to tell this case apart before it replaces its text.
  if (!IsNameStart(strWord)) {
    slNewCaret = 0;
    return CString("");
  }
  SLONG slAdjustment = 0;
  CString strCompleted;
  // A dot in the word selects member completion; a plain name is looked up among all data
  // instances.
  if (strchr(strWord.c_str(), '.') == nullptr) {
    strCompleted =
        bForward ? AutoCompleteNext(strHead, slAdjustment) : AutoCompletePrevious(strHead, slAdjustment);
  } else {
    strCompleted = bForward ? DrovaneSuggestionForward(strHead, slAdjustment)
                            : DrovaneSuggestionBackward(strHead, slAdjustment);
  }
  // The adjustment moves the caret back from the end of the completed text. For "obj.Run()" the
  // length is 9 and the adjustment -1, so the caret lands at 8, between the brackets. Completion
  // of plain names leaves it at 0, so there the caret ends behind "()".
  slNewCaret = strCompleted.Length() + slAdjustment;
  return strCompleted + strTail;
}

CString CConsoleInput::ProcessInputLineForward(const CString& strLine, SLONG slCaret, SLONG& slNewCaret) {
  return ProcessInputLine(strLine, slCaret, slNewCaret, TRUE);
}

CString CConsoleInput::ProcessInputLineBackward(const CString& strLine, SLONG slCaret, SLONG& slNewCaret) {
  return ProcessInputLine(strLine, slCaret, slNewCaret, FALSE);
}

// ---- Name completion ----

CString CConsoleInput::AutoComplete(const CString& strHead, SLONG& slAdjustment, BOOL bForward) {
  // Repeated calls with the same word step through the matches, because ci_slCompletionIndex
  // remembers the last one. The caller has to pass the typed word again, not the completed one,
  // which would start a new search. For the console instances mapName, quit, mapSize and the word
  // "map", forward calls give mapName, then mapSize, then the head unchanged.
  const CDynamicContainer<CDataInstance>& cdi = mdGetAllDataInstances();
  if (cdi.Count() == 0) {
    ci_slCompletionIndex = -1;
    return strHead;
  }
  // The head is what comes before the word plus the word (the name characters at its end).
  const char* str = strHead.c_str();
  INDEX iWord = strHead.Length();
  while (iWord > 0 && IsNameChar(str[iWord - 1], FALSE)) {
    iWord--;
  }
  const CString strPrefix(str, iWord);
  const CString strWord(str + iWord);
  // ci_strCompletionWord is the word of the last successful search, so a different word restarts:
  // forward from -1, which tests index 0 first, and backward from the count, which tests the last
  // index first.
  const BOOL bNewWord = strCompareS(strWord.c_str(), ci_strCompletionWord.c_str()) != 0;
  if (bForward) {
    if (bNewWord) {
      ci_slCompletionIndex = -1;
    }
  } else if (bNewWord || ci_slCompletionIndex == -1) {
    // A backward search also restarts at the count when the index has run down to -1, so stepping
    // backward wraps round to the last instance.
    ci_slCompletionIndex = cdi.Count();
  }
  const CString strFound = bForward ? AutoCompleteForward(strWord, &cdi, slAdjustment)
                                    : AutoCompleteBackward(strWord, &cdi, slAdjustment);
  if (strFound == "") {
    return strHead;
  }
  return strPrefix + strFound;
}

CString CConsoleInput::AutoCompleteNext(const CString& strHead, SLONG& slAdjustment) {
  return AutoComplete(strHead, slAdjustment, TRUE);
}

CString CConsoleInput::AutoCompletePrevious(const CString& strHead, SLONG& slAdjustment) {
  return AutoComplete(strHead, slAdjustment, FALSE);
}

namespace {

// The completion an instance gives a word: its name when that begins with the word, else its
// alias when that does and holds no blank (the name is what the compiler knows, so the name is
// given); "" when neither. A function gets "()".
CString CompletionOf(CDataInstance* pdi, const CString& strWord) {
  // Only instances flagged DIF_CONSOLE are offered; the others are skipped whatever their name.
  if (pdi == nullptr || (pdi->GetFlags() & DIF_CONSOLE) == 0) {
    return CString("");
  }
  const char* strName = pdi->GetNameText();
  BOOL bMatch = strHasHead(strName, strWord.c_str());
  if (!bMatch && pdi->GetAlias() != _st_idInvalid) {
    const char* strAlias = strConvertIDToString(pdi->GetAlias());
    bMatch = strAlias[0] != 0 && strchr(strAlias, ' ') == nullptr && strHasHead(strAlias, strWord.c_str());
  }
  if (!bMatch) {
    return CString("");
  }
  CString strCompletion(strName);
  if (IsFunctionType(pdi->GetType())) {
    strCompletion += "()";
  }
  return strCompletion;
}

}  // namespace

CString CConsoleInput::AutoCompleteForward(const CString& strWord,
                                           const CDynamicContainer<CDataInstance>* pcdi, SLONG&) {
  const SLONG ct = pcdi->Count();
  // Starts one past the last match, so that a repeated call moves on instead of finding the same
  // instance again.
  for (SLONG i = ci_slCompletionIndex + 1; i < ct; i++) {
    const CString strCompletion =
        CompletionOf((*const_cast<CDynamicContainer<CDataInstance>*>(pcdi))[i], strWord);
    if (strCompletion != "") {
      ci_strCompletionWord = strWord;
      ci_slCompletionIndex = i;
      return strCompletion;
    }
  }
  // Without a match the index still moves on by one, but not beyond the count. From there a
  // backward search of the same word begins at the last instance.
  ci_slCompletionIndex = ci_slCompletionIndex + 1 < ct ? ci_slCompletionIndex + 1 : ct;
  return CString("");
}

CString CConsoleInput::AutoCompleteBackward(const CString& strWord,
                                            const CDynamicContainer<CDataInstance>* pcdi, SLONG&) {
  const SLONG ct = pcdi->Count();
  // The index outlives the call, so it is limited to the present count before it is used on the
  // container.
  const SLONG slStart = ci_slCompletionIndex > ct ? ct : ci_slCompletionIndex;
  for (SLONG i = slStart - 1; i >= 0; i--) {
    const CString strCompletion =
        CompletionOf((*const_cast<CDynamicContainer<CDataInstance>*>(pcdi))[i], strWord);
    if (strCompletion != "") {
      ci_strCompletionWord = strWord;
      ci_slCompletionIndex = i;
      return strCompletion;
    }
  }
  // Without a match the index goes down by one per call and stops at -1, the value from which
  // AutoComplete restarts a backward search at the end.
  ci_slCompletionIndex = ci_slCompletionIndex - 1 > -1 ? ci_slCompletionIndex - 1 : -1;
  return CString("");
}

// ---- Member completion ----

void CConsoleInput::InitDrovaneSuggestion() {
  // Call this before completing another path or another partial name. The steps set ci_bListMode
  // without clearing it and keep the first member prefix, so a new word would otherwise be matched
  // with the state of the old one.
  ci_slMemberListIndex = -1;
  ci_bListMode = FALSE;
  ci_slMemberVarIndex = -1;
  ci_slMemberFuncIndex = -1;
  ci_strMemberPrefix.Clear();
}

// Takes the text apart, replaces the part after the last dot and joins it again: "x = obj.wi"
// splits into "x = ", "obj." and "wi", and a match "width" gives "x = obj.width".
CString CConsoleInput::DrovaneSuggestionStep(const CString& strHead, SLONG& slAdjustment, BOOL bForward) {
  const CString strWord = GetLastToken(strHead);
  const CString strBefore(strHead.c_str(), strHead.Length() - strWord.Length());
  const char* pchDot = strrchr(strWord.c_str(), '.');
  if (pchDot == nullptr) {
    return strHead;
  }
  const CString strPath(strWord.c_str(), INDEX(pchDot - strWord.c_str()) + 1);
  const CString strPartial(pchDot + 1);
  // Nothing after the dot means that all members are stepped through. The mode stays on for later
  // steps, whose text may already hold the member filled in before.
  if (strPartial == "") {
    ci_bListMode = TRUE;
  }
  // Only the first partial name is kept. After "obj.wi" has become "obj.width", the next step
  // still searches for "wi" and so can reach other members.
  if (ci_strMemberPrefix == "") {
    ci_strMemberPrefix = strPartial;
  }
  CStaticStackArray<CString> astrList = FillDataMembers(strPath);
  CString strResult;
  if (ci_bListMode) {
    // The index may leave the valid range here by one step; FindMember brings it back once it
    // knows the member count.
    ci_slMemberListIndex += bForward ? 1 : -1;
    strResult = FindMember(astrList, slAdjustment);
  } else {
    strResult = bForward ? CompleteMemberForward(astrList, slAdjustment)
                         : CompleteMemberBackward(astrList, slAdjustment);
    // Without a match the partial name is put back, so the text stays as it was.
    if (strResult == "") {
      strResult = strPartial;
    }
  }
  return strBefore + strPath + strResult;
}

CString CConsoleInput::DrovaneSuggestionForward(const CString& strHead, SLONG& slAdjustment) {
  return DrovaneSuggestionStep(strHead, slAdjustment, TRUE);
}

CString CConsoleInput::DrovaneSuggestionBackward(const CString& strHead, SLONG& slAdjustment) {
  return DrovaneSuggestionStep(strHead, slAdjustment, FALSE);
}

// The path has to end with a dot, because its last character is cut off unread. "a.b.c." gives the
// list c, b, a, from which PopName takes a, then b, then c. An empty path gives one empty name,
// which finds no instance.
CStaticStackArray<CString> CConsoleInput::FillDataMembers(const CString& strPath) {
  CStaticStackArray<CString> astrParts;
  const CString strNames(strPath.c_str(), strPath.Length() > 0 ? strPath.Length() - 1 : 0);
  const char* str = strNames.c_str();
  for (;;) {
    const char* pchDot = strchr(str, '.');
    if (pchDot == nullptr) {
      astrParts.Push() = CString(str);
      break;
    }
    astrParts.Push() = CString(str, INDEX(pchDot - str));
    str = pchDot + 1;
  }
  // The list runs from the last part to the first, so that the instance's name is its last entry.
  CStaticStackArray<CString> astrList;
  for (INDEX i = astrParts.Count() - 1; i >= 0; i--) {
    astrList.Push() = astrParts[i];
  }
  return astrList;
}

// Tries the variables and then the functions, in both directions, each with an index of its own.
// For the prefix "w", the variables width, size, weight and the function wash, forward calls give
// width, weight, wash(), then "", after which the round begins again; backward calls give weight,
// width, wash().
CString CConsoleInput::CompleteMember(CStaticStackArray<CString>& astrList, SLONG& slAdjustment,
                                      BOOL bForward) {
  const CString strName = PopName(astrList);
  CDataInstance* pdi = IsNameStart(strName) ? GetClassInstance(strName) : nullptr;
  CDataType_Struct* pdts = pdi != nullptr ? ClassOf(pdi->GetType()) : nullptr;
  // Only one level below an instance completes; deeper paths are listed instead.
  if (pdts != nullptr && astrList.Count() == 0) {
    const SLONG ctVars = pdts->GetMembersCount();
    const SLONG ctFunctions = FunctionsCount(pdts);
    const char* strPrefix = ci_strMemberPrefix.c_str();
    if (bForward) {
      for (SLONG i = ci_slMemberVarIndex + 1; i < ctVars; i++) {
        if (strHasHead(pdts->GetMember(i)->GetName(), strPrefix)) {
          ci_slMemberVarIndex = i;
          return CString(pdts->GetMember(i)->GetName());
        }
      }
      for (SLONG i = ci_slMemberFuncIndex + 1; i < ctFunctions; i++) {
        const CString strFunction = vmGetMemberFunctionName(pdts->dts_cdtFunctions[i]);
        if (strHasHead(strFunction.c_str(), strPrefix)) {
          ci_slMemberFuncIndex = i;
          // Moves the caret back by one, between the brackets, so that arguments can be typed at
          // once.
          slAdjustment = -1;
          return strFunction + "()";
        }
      }
    } else {
      // An index of -1 means a fresh round; a backward search then starts at the count, so that
      // the last member is tested first.
      if (ci_slMemberVarIndex == -1) {
        ci_slMemberVarIndex = ctVars;
      }
      for (SLONG i = (ci_slMemberVarIndex > ctVars ? ctVars : ci_slMemberVarIndex) - 1; i >= 0; i--) {
        if (strHasHead(pdts->GetMember(i)->GetName(), strPrefix)) {
          ci_slMemberVarIndex = i;
          return CString(pdts->GetMember(i)->GetName());
        }
      }
      if (ci_slMemberFuncIndex == -1) {
        ci_slMemberFuncIndex = ctFunctions;
      }
      for (SLONG i = (ci_slMemberFuncIndex > ctFunctions ? ctFunctions : ci_slMemberFuncIndex) - 1; i >= 0;
           i--) {
        const CString strFunction = vmGetMemberFunctionName(pdts->dts_cdtFunctions[i]);
        if (strHasHead(strFunction.c_str(), strPrefix)) {
          ci_slMemberFuncIndex = i;
          slAdjustment = -1;
          return strFunction + "()";
        }
      }
    }
  }
  // Reached when both searches are exhausted or the path names no class instance. Clearing both
  // indices lets the next call start a new round.
  ci_slMemberVarIndex = -1;
  ci_slMemberFuncIndex = -1;
  return CString("");
}

CString CConsoleInput::CompleteMemberForward(CStaticStackArray<CString>& astrList, SLONG& slAdjustment) {
  return CompleteMember(astrList, slAdjustment, TRUE);
}

CString CConsoleInput::CompleteMemberBackward(CStaticStackArray<CString>& astrList, SLONG& slAdjustment) {
  return CompleteMember(astrList, slAdjustment, FALSE);
}

// Gives the member at ci_slMemberListIndex, which counts the variables first and the functions
// after them. With 3 variables and 2 functions, index 3 is the first function, 5 wraps to 0 and a
// negative index wraps to 4.
CString CConsoleInput::FindMember(CStaticStackArray<CString>& astrList, SLONG& slAdjustment) {
  const CString strName = PopName(astrList);
  CDataInstance* pdi = IsNameStart(strName) ? GetClassInstance(strName) : nullptr;
  CDataType_Struct* pdts = pdi != nullptr ? ClassOf(pdi->GetType()) : nullptr;
  if (pdts == nullptr) {
    return CString("");
  }
  // Names left in the list are members below the instance; the last of them has to be a class
  // itself, since its members are the ones listed.
  if (astrList.Count() > 0) {
    CDataType_StructMember* pdtsm = CheckMemberTree(pdts, astrList);
    pdts = pdtsm != nullptr ? ClassOf(pdtsm->GetType()) : nullptr;
    if (pdts == nullptr) {
      return CString("");
    }
  }
  const SLONG ctVars = pdts->GetMembersCount();
  const SLONG ctMembers = ctVars + FunctionsCount(pdts);
  // Has to come before the wrap below, which would otherwise leave an index into empty lists.
  if (ctMembers == 0) {
    return CString("");
  }
  if (ci_slMemberListIndex > ctMembers - 1) {
    ci_slMemberListIndex = 0;
  } else if (ci_slMemberListIndex < 0) {
    ci_slMemberListIndex = ctMembers - 1;
  }
  if (ci_slMemberListIndex < ctVars) {
    return CString(pdts->GetMember(ci_slMemberListIndex)->GetName());
  }
  slAdjustment = -1;
  return vmGetMemberFunctionName(pdts->dts_cdtFunctions[ci_slMemberListIndex - ctVars]) + "()";
}

// Follows the names down from the class, one PopName per level, and uses up the list. The result
// is the member of the last name, or null when a name is empty (as in "a..b"), is not found, or is
// not of a class type; this holds for the last name too. A list that is empty from the start also
// gives null.
CDataType_StructMember* CConsoleInput::CheckMemberTree(CDataType_Struct* pdtsClass,
                                                       CStaticStackArray<CString>& astrList) {
  CDataType_StructMember* pdtsmLast = nullptr;
  while (astrList.Count() > 0 && pdtsClass != nullptr) {
    const CString strName = PopName(astrList);
    if (strName == "") {
      return nullptr;
    }
    CDataType_StructMember* pdtsmFound = nullptr;
    for (INDEX i = 0; i < pdtsClass->GetMembersCount(); i++) {
      if (strCompare(pdtsClass->GetMember(i)->GetName(), strName.c_str()) == 0) {
        pdtsmFound = pdtsClass->GetMember(i);
        break;
      }
    }
    if (pdtsmFound == nullptr) {
      return nullptr;
    }
    pdtsClass = ClassOf(pdtsmFound->GetType());
    if (pdtsClass == nullptr) {
      return nullptr;
    }
    pdtsmLast = pdtsmFound;
  }
  return pdtsmLast;
}

// An instance that is no class counts as not found, since it has no members to offer.
CDataInstance* CConsoleInput::GetClassInstance(const CString& strName) {
  CDataInstance* pdi = mdFindDataByName(strName.c_str());
  return pdi != nullptr && ClassOf(pdi->GetType()) != nullptr ? pdi : nullptr;
}

// Counts variables only, not functions. -1 means no class at all, as opposed to 0 for a class
// without variables.
SLONG CConsoleInput::GetMemberCount(CDataInstance* pdi) {
  CDataType_Struct* pdts = pdi != nullptr ? ClassOf(pdi->GetType()) : nullptr;
  return pdts != nullptr ? pdts->GetMembersCount() : -1;
}

CDataType_StructMember* CConsoleInput::GetClassMemberVar(CDataType_Struct* pdtsClass, SLONG slIndex) {
  if (pdtsClass == nullptr || slIndex < 0 || slIndex >= pdtsClass->GetMembersCount()) {
    return nullptr;
  }
  return pdtsClass->GetMember(slIndex);
}

// The index counts functions alone from 0, unlike ci_slMemberListIndex, where they follow the
// variables.
CDataType* CConsoleInput::GetClassMemberFunction(CDataType_Struct* pdtsClass, SLONG slIndex) {
  if (pdtsClass == nullptr || slIndex < 0 || slIndex >= FunctionsCount(pdtsClass)) {
    return nullptr;
  }
  return pdtsClass->dts_cdtFunctions[slIndex];
}

// Prints the members without touching the completion state, so a round of suggestions can go on
// afterwards. The path needs its closing dot, as FillDataMembers cuts off the last character.
void CConsoleInput::DrovaneSuggestion(const CString& strPath) {
  CStaticStackArray<CString> astrList = FillDataMembers(strPath);
  OutputClassMembers(astrList);
}

// For an instance itself, prints its variables and then its functions; for a deeper path, only the
// variables of the member reached.
void CConsoleInput::OutputClassMembers(CStaticStackArray<CString>& astrList) {
  const CString strName = PopName(astrList);
  CDataInstance* pdi = IsNameStart(strName) ? GetClassInstance(strName) : nullptr;
  CDataType_Struct* pdts = pdi != nullptr ? ClassOf(pdi->GetType()) : nullptr;
  if (pdts == nullptr) {
    return;
  }
  auto PrintColumns = [](INDEX ct, const char* strWidth, auto GetName) {
    for (INDEX i = 0; i < ct; i++) {
      conInfoF("%1 ", strArg(GetName(i), strWidth));
      // Ends the row after every fourth name: 5 names make a row of four and an open row of one,
      // which the caller has to end.
      if (i % 4 == 3) {
        conInfoF("\n");
      }
    }
  };
  if (astrList.Count() == 0) {
    conInfoF("\n");
    PrintColumns(pdts->GetMembersCount(), "-40",
                 [&](INDEX i) { return CString(pdts->GetMember(i)->GetName()); });
    conInfoF("\n");
    PrintColumns(FunctionsCount(pdts), "-40",
                 [&](INDEX i) { return vmGetMemberFunctionName(pdts->dts_cdtFunctions[i]) + "()"; });
    // Complete the last row, so that the listing reaches the console now.
    if (FunctionsCount(pdts) % 4 != 0) {
      conInfoF("\n");
    }
    return;
  }
  // The path is resolved before anything is printed, so one that leads to no class leaves the
  // console untouched.
  CDataType_StructMember* pdtsm = CheckMemberTree(pdts, astrList);
  CDataType_Struct* pdtsMember = pdtsm != nullptr ? ClassOf(pdtsm->GetType()) : nullptr;
  if (pdtsMember == nullptr) {
    return;
  }
  conInfoF("\n");
  PrintColumns(pdtsMember->GetMembersCount(), "-25",
               [&](INDEX i) { return CString(pdtsMember->GetMember(i)->GetName()); });
  conInfoF("\n");
}

}  // namespace DrovaneEngine
