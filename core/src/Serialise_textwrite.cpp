// The writer of the text form ("DRVT"): the same content as the binary form, as UTF-8 text
// with one member per line and its code name as a trailing comment.
#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

namespace {

// Words of the grammar; an enumeration entry of such a name is written as its number.
bool IsReservedWord(const char* str) {
  // The match is exact and minds case, so an entry named "Star" passes while "STAR" does not.
  static const char* const astrWords[] = {"null",  "ident",    "res",  "bytes", "STAR", "ARRY", "DCTR",
                                          "level", "resource", "meta", "nan",   "inf",  "true", "false"};
  for (const char* strWord : astrWords) {
    if (strcmp(str, strWord) == 0) return true;
  }
  return false;
}

// Takes a non-null, zero-terminated string. An empty one fails the first test, as its first char
// is the terminator. The ranges are spelled out in ASCII, so the locale has no say in the result.
bool IsPlainName(const char* str) {
  if (!((str[0] >= 'A' && str[0] <= 'Z') || (str[0] >= 'a' && str[0] <= 'z') || str[0] == '_')) return false;
  for (const char* pch = str; *pch != 0; pch++) {
    const char ch = *pch;
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
      return false;
  }
  return !IsReservedWord(str);
}

// An empty key counts as not decimal, so PutKey writes it as a pair of quotes instead of nothing
// at all.
bool IsDecimalKey(const std::string& str) {
  if (str.empty()) return false;
  for (char ch : str) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

const char achHex[] = "0123456789abcdef";

// Builds the whole text in tw_bb by walking the objects the collector has already numbered. An
// object's body is written where its number equals tw_iNextObject; elsewhere it is only referred
// to as @number. The counters are never reset, so an instance serves for one file.
class CTextWriter {
 public:
  // The collector and the cache are held by reference and must outlive the writer. The collector
  // must have finished its numbering before WriteFile_t runs.
  CTextWriter(CCollector& co, CSerialCache& sc, const CString& strFile)
      : tw_co(co), tw_sc(sc), tw_strFile(strFile) {}
  void WriteFile_t(const CStaticStackArray<CResourceEntry>& aEntries);
  CByteBuffer tw_bb;

 private:
  [[noreturn]] void Fail_t(const char* strReason) const {
    throw CFileException(strPrintF("Cannot write %1: %2.", tw_strFile, strReason).c_str(),
                         tw_strFile.c_str());
  }
  // Two spaces per level. The count must not be negative, since the cast to size_t would make it
  // huge.
  void Indent(INDEX ct) {
    UBYTE* pub = tw_bb.Grow(size_t(ct) * 2);
    memset(pub, ' ', size_t(ct) * 2);
  }
  void Put(const char* str) { tw_bb.Append(str); }
  void Put(const std::string& str) { tw_bb.Append(str); }
  void PutInt(SQUAD sq) {
    // The longest value, -9223372036854775808, takes 20 characters and the terminator, so 24 bytes
    // are enough.
    char ach[24];
    snprintf(ach, sizeof(ach), "%lld", static_cast<long long>(sq));
    Put(ach);
  }
  void PutQuoted(const char* str, size_t ct);
  void PutQuoted(const CString& str) { PutQuoted(str.c_str(), size_t(str.Length())); }
  void PutWideQuoted(const CWString& wstr);
  // A key of digits goes out bare, any other in quotes: 12 stays 12, while a-b becomes "a-b".
  void PutKey(const std::string& strKey) {
    if (IsDecimalKey(strKey)) {
      Put(strKey);
    } else {
      PutQuoted(strKey.c_str(), strKey.size());
    }
  }

  void WriteObject_t(CMetaPointer mpFinal, INDEX ctIndent);
  void WriteLevels_t(const CTypePlan& tp, const void* pObject, INDEX ctIndent);
  void WriteValue_t(const CSerialType& st, const void* pSlot, ULONG ulFlags, INDEX ctIndent);
  // The kinds of WriteValue_t that take more than a line.
  void WriteText(const CSerialType& st, const void* pSlot);
  void WriteSmartPointer(const void* pSlot);
  void WriteMeta(const CSerialType& st, const void* pSlot);
  void WriteArray_t(const CSerialType& st, const void* pSlot, ULONG ulFlags, INDEX ctIndent);
  void WriteDynamicContainer_t(const CSerialType& st, const void* pSlot, ULONG ulFlags, INDEX ctIndent);
  void WriteNumber(const CSerialType& st, const void* pSlot);
  void WriteEnum(const CSerialType& st, const void* pSlot);
  void WriteReference(CMetaPointer mpTarget, bool bResources, bool bCountOutside);
  void WriteResource(const CString& strFile, INDEX iID, const CString& strName) {
    Put("res(");
    PutQuoted(strFile);
    Put(", ");
    PutInt(iID);
    Put(", ");
    PutQuoted(strName);
    Put(")");
  }
  void WriteBytes(const UBYTE* pub, size_t ct, INDEX ctIndent);
  // The identifier hook may be unset. The result is then false and the output arguments keep what
  // the caller put there.
  bool Identify(CMetaPointer mp, CString& strFile, INDEX& iID, CString& strName) const {
    MetaResourceIdentifier pfn = serGetIdentifier();
    return pfn != nullptr && pfn(mp, strFile, iID, strName);
  }

  CCollector& tw_co;
  CSerialCache& tw_sc;
  CString tw_strFile;
  // Number of the next object whose body is due; it rises by one for each body written.
  INDEX tw_iNextObject = 0;
  // Targets written as null because they are not in the file; only feeds the warning at the end of
  // WriteFile_t.
  INDEX tw_ctOutside = 0;
  // Counts nested WriteLevels_t calls, which is not the same as the indentation.
  INDEX tw_ctDepth = 0;
};

// Works by length and not by terminator, so a zero byte inside the string is kept and written as
// \x00.
void CTextWriter::PutQuoted(const char* str, size_t ct) {
  tw_bb.AppendChar('"');
  for (size_t i = 0; i < ct; i++) {
    // Without the unsigned cast, a signed char of a UTF-8 sequence would be negative, pass the
    // test for control characters and index achHex out of range.
    const UBYTE ub = UBYTE(str[i]);
    switch (ub) {
      case '"':
        Put("\\\"");
        break;
      case '\\':
        Put("\\\\");
        break;
      case '\n':
        Put("\\n");
        break;
      case '\r':
        Put("\\r");
        break;
      case '\t':
        Put("\\t");
        break;
      default:
        // Control characters become two hex digits, 0x1F giving \x1f. Bytes from 128 up go through
        // unchanged, which keeps UTF-8 sequences whole.
        if (ub < 32 || ub == 127) {
          const char ach[5] = {'\\', 'x', achHex[ub >> 4], achHex[ub & 15], 0};
          Put(ach);
        } else {
          tw_bb.AppendChar(char(ub));
        }
    }
  }
  tw_bb.AppendChar('"');
}

void CTextWriter::PutWideQuoted(const CWString& wstr) {
  tw_bb.AppendChar('"');
  const UWORD* pwch = wstr.c_str();
  for (INDEX i = 0; i < wstr.Length(); i++) {
    const UWORD uw = pwch[i];
    if (uw == '"') {
      Put("\\\"");
    } else if (uw == '\\') {
      Put("\\\\");
    } else if (uw >= 32 && uw < 127) {
      tw_bb.AppendChar(char(uw));
    } else {
      const char ach[7] = {
          '\\', 'u', achHex[(uw >> 12) & 15], achHex[(uw >> 8) & 15], achHex[(uw >> 4) & 15], achHex[uw & 15],
          0};
      Put(ach);
    }
  }
  tw_bb.AppendChar('"');
}

// The entries must be the ones the collector was run on, in the same order, or the numbers will
// not match the walk.
void CTextWriter::WriteFile_t(const CStaticStackArray<CResourceEntry>& aEntries) {
  Put("DRVT ");
  PutInt(MD_TEXT_FORMAT_VERSION);
  Put("\n{\n");
  for (INDEX i = 0; i < aEntries.Count(); i++) {
    const CResourceEntry& re = aEntries[i];
    Indent(1);
    Put("resource ");
    PutInt(re.re_iID);
    Put(" ");
    // A null name and an empty one are kept apart: null against a pair of quotes.
    if (re.re_strName.IsNull()) {
      Put("null");
    } else {
      PutQuoted(re.re_strName);
    }
    Put(" = ");
    WriteObject_t(serFinal(re.re_mpObject.mp_pdtType, re.re_mpObject.mp_pObject), 1);
    Put(";\n");
  }
  Put("}\n");
  // A lower count means some object never got its body, so references to it would lead nowhere.
  // With objects 0, 1 and 2, meeting 2 before 1 writes only @2 there; if 2 is not met again, the
  // counter ends at 2 instead of 3.
  if (tw_iNextObject != INDEX(tw_co.co_ampObjects.size())) {
    Fail_t("a collect hook visited objects in another order than they are written");
  }
  if (tw_ctOutside > 0)
    conWarningF("%1 references to objects outside the file were not saved.\n", tw_ctOutside);
}

// Writes an owned object in one of three ways: null if it is absent, not a structure or not
// collected; @number if its number is not the one due; otherwise the full body, nested in its
// owner's text.
void CTextWriter::WriteObject_t(CMetaPointer mpFinal, INDEX ctIndent) {
  CDataType_Struct* pdts = serAsStruct(mpFinal.mp_pdtType);
  if (mpFinal.mp_pObject == nullptr || pdts == nullptr) {
    Put("null");
    return;
  }
  const INDEX iNumber = tw_co.FindNumber(mpFinal.mp_pObject);
  if (iNumber < 0) {
    Put("null");
    tw_ctOutside++;
    return;
  }
  if (iNumber != tw_iNextObject) {
    Put("@");
    PutInt(iNumber);
    return;
  }
  // Must rise before the members are written. The first owned object inside then finds its own
  // number due, and a pointer back to this object comes out as @number instead of recursing
  // without end.
  tw_iNextObject++;
  Put(pdts->GetNameText());
  Put(" #");
  PutInt(iNumber);
  Put(" {\n");
  WriteLevels_t(*tw_sc.GetPlan(pdts), mpFinal.mp_pObject, ctIndent + 1);
  Indent(ctIndent);
  Put("}");
}

void CTextWriter::WriteLevels_t(const CTypePlan& tp, const void* pObject, INDEX ctIndent) {
  // Bounds the recursion before the stack runs out. The throw skips the decrement at the end,
  // which does no harm as the writer is then given up.
  if (++tw_ctDepth > MD_MAX_NESTING * 4) Fail_t("values nest too deep");
  const UBYTE* pub = static_cast<const UBYTE*>(pObject);
  for (const CLevelPlan* plp : tp.tp_aplpLevels) {
    Indent(ctIndent);
    Put("level ");
    Put(plp->lp_strName);
    Put(" ");
    PutInt(plp->lp_pdts->GetVersion());
    // A level without members is still written, so its name and version are in the file.
    if (plp->lp_ampMembers.empty()) {
      Put(" { }\n");
      continue;
    }
    Put(" {\n");
    for (const CMemberPlan& mp : plp->lp_ampMembers) {
      Indent(ctIndent + 1);
      PutKey(mp.mp_strKey);
      Put(" = ");
      // Offsets count from the start of the whole object at every level, so pub is not moved
      // between levels.
      WriteValue_t(*mp.mp_pst, pub + mp.mp_slOffset, mp.mp_ulFlags, ctIndent + 1);
      // The semicolon has to come before the comment, and the newline after the name ends it;
      // otherwise the next member would be part of the comment.
      Put(";  // ");
      Put(mp.mp_pdtsm->GetName());
      Put("\n");
    }
    Indent(ctIndent);
    Put("}\n");
  }
  tw_ctDepth--;
}

void CTextWriter::WriteNumber(const CSerialType& st, const void* pSlot) {
  switch (st.st_eNumber) {
    case SN_SBYTE:
      PutInt(*static_cast<const SBYTE*>(pSlot));
      break;
    case SN_UBYTE:
      PutInt(*static_cast<const UBYTE*>(pSlot));
      break;
    case SN_SWORD:
      PutInt(*static_cast<const SWORD*>(pSlot));
      break;
    case SN_UWORD:
      PutInt(*static_cast<const UWORD*>(pSlot));
      break;
    case SN_SLONG:
      PutInt(*static_cast<const SLONG*>(pSlot));
      break;
    case SN_ULONG:
      PutInt(*static_cast<const ULONG*>(pSlot));
      break;
    case SN_SQUAD: {
      SQUAD sq;
      // Copied bytewise for the same reason as the DOUBLE below: the slot may not be aligned to 8
      // bytes.
      memcpy(&sq, pSlot, 8);
      PutInt(sq);
      break;
    }
    case SN_FLOAT:
      Put(serFloatToText(*static_cast<const FLOAT*>(pSlot)));
      break;
    case SN_DOUBLE: {
      DOUBLE d;  // script members of 8 bytes may lie at 4-byte offsets
      memcpy(&d, pSlot, sizeof(d));
      Put(serDoubleToText(d));
      break;
    }
  }
}

// Writes names only where they read back as the same value, and falls back to the number
// otherwise, so no value is lost to an unknown, reserved or shared name.
void CTextWriter::WriteEnum(const CSerialType& st, const void* pSlot) {
  const SLONG sl = serGetEnumSlot(st, pSlot);
  const CDataType_ValueField& dtvf = *st.st_pdtvf;
  if (!dtvf.IsFlagSet()) {
    const CDataType_ValueFieldEntry* pvfe = dtvf.FindEntryByValue(sl);
    if (pvfe != nullptr && IsPlainName(pvfe->GetName())) {
      SLONG slBack = 0;
      // A name that another entry shares would read back as that one's value.
      if (dtvf.FindValueByName(pvfe->GetName(), slBack) && slBack == sl) {
        Put(pvfe->GetName());
        return;
      }
    }
    PutInt(sl);
    return;
  }
  // A flag set: the entries whose bits are all set, in declaration order, when they cover the
  // value exactly; otherwise the number.
  std::string str;
  // Bits of the value that no chosen name covers yet.
  ULONG ulLeft = ULONG(sl);
  for (INDEX i = 0; i < dtvf.GetEntriesCount(); i++) {
    const CDataType_ValueFieldEntry& vfe = dtvf.GetEntry(i);
    const ULONG ulEntry = ULONG(vfe.GetValue());
    // Skips entries that are zero, that have a bit the value lacks, or that add nothing new. With
    // A=1, B=2 and AB=3 declared in that order, the value 3 gives A|B, and AB is passed over
    // because no bits are left.
    if (ulEntry == 0 || (ulEntry & ~ULONG(sl)) != 0 || (ulEntry & ulLeft) == 0) continue;
    SLONG slBack = 0;
    if (!IsPlainName(vfe.GetName()) || !dtvf.FindValueByName(vfe.GetName(), slBack) ||
        slBack != vfe.GetValue())
      continue;
    if (!str.empty()) str += "|";
    str += vfe.GetName();
    ulLeft &= ~ulEntry;
  }
  // Value 5 with only A=1 known leaves 4 uncovered and is written as 5. Value 0 picks no entry, so
  // it is written as 0 even if an entry of value zero exists.
  if (ulLeft == 0 && !str.empty()) {
    Put(str);
  } else {
    PutInt(sl);
  }
}

// Never writes a body, only @number, a resource or null. bResources allows naming a resource of
// another file; bCountOutside decides whether a lost target adds to the warning.
void CTextWriter::WriteReference(CMetaPointer mpTarget, bool bResources, bool bCountOutside) {
  if (mpTarget.mp_pObject == nullptr) {
    Put("null");
    return;
  }
  const INDEX iNumber = tw_co.FindNumber(mpTarget.mp_pObject);
  // The number may belong to an object whose body comes further down, so references can point
  // forward.
  if (iNumber >= 0) {
    Put("@");
    PutInt(iNumber);
    return;
  }
  CString strFile, strName;
  INDEX iID = -1;
  if (bResources && Identify(mpTarget, strFile, iID, strName)) {
    WriteResource(strFile, iID, strName);
    return;
  }
  Put("null");
  if (bCountOutside) tw_ctOutside++;
}

// Two lower-case hex digits per byte, high half first: 0x3A gives 3a. pub may be null when ct is
// zero, as it is not read then.
void CTextWriter::WriteBytes(const UBYTE* pub, size_t ct, INDEX ctIndent) {
  Put("bytes [");
  if (ct == 0) {
    Put(" ]");
    return;
  }
  // 32 bytes per line.
  for (size_t i = 0; i < ct; i += 32) {
    Put("\n");
    Indent(ctIndent + 1);
    // The last line takes what remains: 70 bytes make lines of 32, 32 and 6.
    const size_t ctLine = ct - i < 32 ? ct - i : 32;
    char* pch = reinterpret_cast<char*>(tw_bb.Grow(ctLine * 2));
    for (size_t j = 0; j < ctLine; j++) {
      pch[j * 2] = achHex[pub[i + j] >> 4];
      pch[j * 2 + 1] = achHex[pub[i + j] & 15];
    }
  }
  Put("\n");
  Indent(ctIndent);
  Put("]");
}

// ctIndent is the indentation of the line the value starts on; values of several lines put their
// closing bracket back at that depth. ulFlags come from the member and decide whether pointers
// carry bodies.
void CTextWriter::WriteValue_t(const CSerialType& st, const void* pSlot, ULONG ulFlags, INDEX ctIndent) {
  switch (st.st_eKind) {
    case SRK_NUMBER:
      WriteNumber(st, pSlot);
      break;
    case SRK_RAW:
      WriteBytes(static_cast<const UBYTE*>(pSlot), size_t(st.st_slSize), ctIndent);
      break;
    case SRK_IDENT:
      Put("ident ");
      PutQuoted(CString(strConvertIDToString(*static_cast<const IDENT*>(pSlot))));
      break;
    case SRK_CSTRING:
    case SRK_CWSTRING:
      WriteText(st, pSlot);
      break;
    case SRK_ENUM:
      WriteEnum(st, pSlot);
      break;
    case SRK_EMBEDDED:
      Put("{\n");
      // An embedded structure has no type name or number of its own in the text, only its levels.
      WriteLevels_t(*tw_sc.GetPlan(st.st_pdts), pSlot, ctIndent + 1);
      Indent(ctIndent);
      Put("}");
      break;
    case SRK_POINTER: {
      const CMetaPointer mp = serFinal(st.st_pdtTarget, *static_cast<void* const*>(pSlot));
      // An owned pointer is where the target's body may appear; any other pointer gives a
      // reference.
      if ((ulFlags & SMF_OWNED) != 0) {
        WriteObject_t(mp, ctIndent);
      } else {
        WriteReference(mp, true, true);
      }
      break;
    }
    case SRK_SMARTPTR:
      WriteSmartPointer(pSlot);
      break;
    case SRK_HANDLE:
      // A handle whose target is not in the file becomes null without adding to the warning.
      WriteReference(serResolveHandle(st.st_pdtTarget, *static_cast<const HANDLE*>(pSlot)), false, false);
      break;
    case SRK_METAHANDLE:
    case SRK_METAPOINTER:
      WriteMeta(st, pSlot);
      break;
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY:
      WriteArray_t(st, pSlot, ulFlags, ctIndent);
      break;
    case SRK_DYNCONTAINER:
      WriteDynamicContainer_t(st, pSlot, ulFlags, ctIndent);
      break;
    case SRK_SKIP:
      break;
  }
}

void CTextWriter::WriteText(const CSerialType& st, const void* pSlot) {
  if (st.st_eKind == SRK_CSTRING) {
    const CString& str = *static_cast<const CString*>(pSlot);
    // Null and empty strings are different values and stay so in the text.
    if (str.IsNull()) {
      Put("null");
    } else {
      PutQuoted(str);
    }
    return;
  }
  const CWString& wstr = *static_cast<const CWString*>(pSlot);
  if (wstr.IsNull()) {
    Put("null");
  } else {
    PutWideQuoted(wstr);
  }
}

// An object of this file by reference, a resource of another file by name, else null.
void CTextWriter::WriteSmartPointer(const void* pSlot) {
  CSmartObject* pso = static_cast<const Ptr<CSmartObject>*>(pSlot)->Get();
  if (pso == nullptr) {
    Put("null");
    return;
  }
  const CMetaPointer mp = serFinal(pso->mdGetDataType(), pso);
  if (tw_co.FindNumber(mp.mp_pObject) >= 0) {
    WriteReference(mp, false, false);
    return;
  }
  CString strFile, strName;
  INDEX iID = -1;
  if (Identify(mp, strFile, iID, strName)) {
    WriteResource(strFile, iID, strName);
  } else {
    Put("null");
    tw_ctOutside++;
  }
}

// `meta "<type>" <reference>`; a meta handle refers within the file only.
void CTextWriter::WriteMeta(const CSerialType& st, const void* pSlot) {
  if (st.st_eKind == SRK_METAHANDLE) {
    const CMetaHandle& mh = *static_cast<const CMetaHandle*>(pSlot);
    Put("meta ");
    // A missing type is written as an empty name, so the type's place in the line is always
    // filled.
    PutQuoted(CString(mh.mh_pdtType != nullptr ? mh.mh_pdtType->GetNameText() : ""));
    Put(" ");
    WriteReference(serResolveHandle(mh.mh_pdtType, mh.mh_hHandle), false, false);
    return;
  }
  const CMetaPointer& mp = *static_cast<const CMetaPointer*>(pSlot);
  Put("meta ");
  PutQuoted(CString(mp.mp_pdtType != nullptr ? mp.mp_pdtType->GetNameText() : ""));
  Put(" ");
  WriteReference(serFinal(mp.mp_pdtType, mp.mp_pObject), true, true);
}

void CTextWriter::WriteArray_t(const CSerialType& st, const void* pSlot, ULONG ulFlags, INDEX ctIndent) {
  // The container functions take a non-const pointer; the writer only reads through it.
  void* pContainer = const_cast<void*>(pSlot);
  const INDEX ct = mdContainerCount(st.st_pdt, pContainer);
  const CSerialType& stElement = *st.st_pstElement;
  // Byte and raw elements are written as one block without ARRY or STAR, read in one run from
  // element 0. Three raw elements of 8 bytes give 24 bytes.
  if ((stElement.st_eKind == SRK_NUMBER && stElement.st_eNumber == SN_UBYTE) ||
      stElement.st_eKind == SRK_RAW) {
    const UBYTE* pub =
        ct > 0 ? static_cast<const UBYTE*>(mdContainerElement(st.st_pdt, pContainer, 0)) : nullptr;
    WriteBytes(pub, size_t(ct) * size_t(stElement.st_slSize), ctIndent);
    return;
  }
  Put(st.st_eKind == SRK_FIXEDARRAY ? "ARRY [" : "STAR [");
  if (ct == 0) {
    Put(" ]");
    return;
  }
  // Numbers and enumerations sixteen to a line; everything else one to a line.
  const bool bShort = stElement.st_eKind == SRK_NUMBER || stElement.st_eKind == SRK_ENUM;
  for (INDEX i = 0; i < ct; i++) {
    // Short elements 0, 16, 32 and so on begin a new line; the rest follow after a space.
    if (!bShort || i % 16 == 0) {
      Put("\n");
      Indent(ctIndent + 1);
    } else {
      Put(" ");
    }
    // The member's flags are passed on, so an array of owned pointers writes the bodies of its
    // targets.
    WriteValue_t(stElement, mdContainerElement(st.st_pdt, pContainer, i), ulFlags, ctIndent + 1);
  }
  Put("\n");
  Indent(ctIndent);
  Put("]");
}

void CTextWriter::WriteDynamicContainer_t(const CSerialType& st, const void* pSlot, ULONG ulFlags,
                                          INDEX ctIndent) {
  void* pContainer = const_cast<void*>(pSlot);
  const INDEX ct = mdContainerCount(st.st_pdt, pContainer);
  Put("DCTR [");
  if (ct == 0) {
    Put(" ]");
    return;
  }
  for (INDEX i = 0; i < ct; i++) {
    Put("\n");
    Indent(ctIndent + 1);
    void* const* pp = static_cast<void* const*>(mdContainerElement(st.st_pdt, pContainer, i));
    // A null slot or a null pointer in it still yields an entry, null, so the position of the
    // others is kept.
    const CMetaPointer mp = serFinal(st.st_pdtTarget, pp != nullptr ? *pp : nullptr);
    if ((ulFlags & SMF_OWNED) != 0) {
      WriteObject_t(mp, ctIndent + 1);
    } else {
      WriteReference(mp, true, true);
    }
  }
  Put("\n");
  Indent(ctIndent);
  Put("]");
}

}  // namespace

void serWriteText_t(CStream& strm, const CStaticStackArray<CResourceEntry>& aEntries) {
  CSerialCache sc;
  CCollector co(sc, COM_WRITE);
  // Numbers all objects first; the writer relies on these numbers and shares the same cache of
  // plans.
  serCollectForWrite_t(co, aEntries);
  CTextWriter tw(co, sc, strm.GetDescription());
  tw.WriteFile_t(aEntries);
  // Checked before the cast to SLONG below; exactly 2147483647 bytes still pass.
  if (tw.tw_bb.Size() > 0x7FFFFFFF)
    throw CFileException("The text would exceed 2 GiB.", strm.GetDescription().c_str());
  // The stream gets the text in one piece at the very end, so a failure while building it writes
  // nothing.
  strm.Write_t(tw.tw_bb.Data(), SLONG(tw.tw_bb.Size()));
}

}  // namespace DrovaneEngine
