// The writer of the binary form ("DRVB"): entries, the type table built on first use, object
// records, levels and members, and the value encodings per kind.
#include "Core/Console.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Serialise_local.h"

namespace DrovaneEngine {

namespace {

// Real table indices start at 1, so zero is free to mean that no object follows.
constexpr UWORD TYPEREF_NULL = 0;
constexpr UWORD TYPEREF_BACKREFERENCE = 0xFFFE;  // an owned slot whose object was written before
constexpr UWORD TYPEREF_DEFINITION = 0xFFFF;
// The last index below the two markers: the 65533rd type gets 0xFFFD, and one more would read as a
// back reference.
constexpr size_t MAX_TYPE_INDEX = 0xFFFD;

// Writes front to back into bw_bb in one pass, using the numbers the collector gave out
// beforehand. The walk must meet owned objects in exactly the order of CCollector, because a first
// visit is recognised only by its number being the next one due. The collector and the cache are
// held by reference and must outlive the writer.
class CBinaryWriter {
 public:
  CBinaryWriter(CCollector& co, CSerialCache& sc, const CString& strFile)
      : bw_co(co), bw_sc(sc), bw_strFile(strFile) {}

  void WriteFile_t(const CStaticStackArray<CResourceEntry>& aEntries);
  CByteBuffer bw_bb;

 private:
  // The output is still only in memory when this throws, so the stream has received none of it.
  [[noreturn]] void Fail_t(const char* strReason) const {
    throw CFileException(strPrintF("Cannot write %1: %2.", bw_strFile, strReason).c_str(),
                         bw_strFile.c_str());
  }
  void WriteStr8_t(const char* str, size_t ct) {
    // The length is stored in one byte: 256 would wrap to 0, and the key's bytes would be taken
    // for the count that follows.
    if (ct > 0xFF) Fail_t(strPrintF("member id \"%1\" is longer than 255 bytes", str).c_str());
    bw_bb.Put(UBYTE(ct));
    bw_bb.Append(str, ct);
  }
  void WriteStr16_t(const char* str) {
    const size_t ct = strlen(str);
    if (ct > 0xFFFF) Fail_t("a type name is longer than 65535 bytes");
    bw_bb.Put(UWORD(ct));
    bw_bb.Append(str, ct);
  }
  void WriteStr32(const CString& str) {
    // Null and empty stay apart: null is a length of -1 with no bytes, empty a length of 0.
    if (str.IsNull()) {
      bw_bb.Put(SLONG(-1));
      return;
    }
    const SLONG sl = str.Length();
    bw_bb.Put(sl);
    bw_bb.Append(str.c_str(), size_t(sl));
  }
  // Returns a position rather than an address, since the buffer can move as it grows.
  size_t ReserveCount() {
    const size_t iPos = bw_bb.Size();
    bw_bb.Put(ULONG(0));
    return iPos;
  }
  // The count covers the bytes after its own four: reserved at 100 with the buffer now at 130, it
  // becomes 26. Reservations can nest because each caller keeps its own position. A range too big
  // for ULONG would wrap, but serWriteBinary_t refuses a file of that size.
  void PatchCount(size_t iPos) { bw_bb.PatchULONG(iPos, ULONG(bw_bb.Size() - iPos - 4)); }

  void WriteObject_t(CMetaPointer mpFinal);
  void WriteTypeRef_t(CDataType_Struct* pdts, const CTypePlan& tp);
  void WriteBody_t(const CTypePlan& tp, const void* pObject);
  void WriteValue_t(const CSerialType& st, const void* pSlot, ULONG ulFlags);
  // The kinds of WriteValue_t that take more than a line.
  void WriteSmartPointer(const void* pSlot);
  void WriteArray_t(const CSerialType& st, const void* pSlot, ULONG ulFlags);
  void WriteDynamicContainer_t(const CSerialType& st, const void* pSlot, ULONG ulFlags);
  void WriteReference(CMetaPointer mpTarget, bool bResources, bool bCountOutside);
  void WriteResource(const CString& strFile, INDEX iID, const CString& strName) {
    WriteStr32(strFile);
    bw_bb.Put(SLONG(iID));
    WriteStr32(strName);
  }
  // Without an installed identifier no object counts as a resource, and the out values keep what
  // the caller set.
  bool Identify(CMetaPointer mp, CString& strFile, INDEX& iID, CString& strName) const {
    MetaResourceIdentifier pfn = serGetIdentifier();
    return pfn != nullptr && pfn(mp, strFile, iID, strName);
  }

  CCollector& bw_co;
  CSerialCache& bw_sc;
  CString bw_strFile;
  std::unordered_map<const CDataType*, UWORD> bw_mapTypes;  // type table index (lookup only)
  // The number due at the next first visit, and so also the count of object bodies begun.
  INDEX bw_iNextObject = 0;
  INDEX bw_ctOutside = 0;
};

void CBinaryWriter::WriteFile_t(const CStaticStackArray<CResourceEntry>& aEntries) {
  bw_bb.Append("DRVB", 4);
  bw_bb.Put(ULONG(MD_BINARY_FORMAT_VERSION));
  bw_bb.Put(ULONG(0));
  bw_bb.Append("RFIL", 4);
  bw_bb.Put(ULONG(aEntries.Count()));
  for (INDEX i = 0; i < aEntries.Count(); i++) {
    const CResourceEntry& re = aEntries[i];
    bw_bb.Put(SLONG(re.re_iID));
    WriteStr32(re.re_strName);
    const size_t iCount = ReserveCount();
    // The final address is needed because the collector filed its numbers under it.
    WriteObject_t(serFinal(re.re_mpObject.mp_pdtType, re.re_mpObject.mp_pObject));
    PatchCount(iCount);
  }
  bw_bb.Append("END_", 4);
  // If a hook collects B as 1 and then A as 2, but the members hold A first, A becomes a back
  // reference while 1 is still due. B is then written, the count ends at 2 of 3, and the file is
  // refused. An object collected but never reached by the writer fails in the same way.
  if (bw_iNextObject != INDEX(bw_co.co_ampObjects.size())) {
    Fail_t("a collect hook visited objects in another order than they are written");
  }
  if (bw_ctOutside > 0)
    conWarningF("%1 references to objects outside the file were not saved.\n", bw_ctOutside);
}

void CBinaryWriter::WriteObject_t(CMetaPointer mpFinal) {
  CDataType_Struct* pdts = serAsStruct(mpFinal.mp_pdtType);
  if (mpFinal.mp_pObject == nullptr || pdts == nullptr) {
    bw_bb.Put(TYPEREF_NULL);
    return;
  }
  const INDEX iNumber = bw_co.FindNumber(mpFinal.mp_pObject);
  if (iNumber < 0) {
    // A collect hook left it out: it is not part of the file.
    bw_bb.Put(TYPEREF_NULL);
    bw_ctOutside++;
    return;
  }
  // Not the number due, so the body was begun earlier, possibly by an owner still being written.
  // The number is stored plus one, as in WriteReference: object 4 is stored as 5.
  if (iNumber != bw_iNextObject) {
    bw_bb.Put(TYPEREF_BACKREFERENCE);
    bw_bb.Put(ULONG(iNumber + 1));
    return;
  }
  // Advanced before the body, because the collector numbers an owner ahead of what it owns. A slot
  // inside the body that leads back here then becomes a back reference instead of endless
  // recursion.
  bw_iNextObject++;
  const CTypePlan& tp = *bw_sc.GetPlan(pdts);
  WriteTypeRef_t(pdts, tp);
  const size_t iCount = ReserveCount();
  WriteBody_t(tp, mpFinal.mp_pObject);
  PatchCount(iCount);
}

// The first use of a type writes its name and level names, and later uses write two bytes. The
// index itself is not stored with the definition: it follows from the order of definitions, the
// first being 1.
void CBinaryWriter::WriteTypeRef_t(CDataType_Struct* pdts, const CTypePlan& tp) {
  auto it = bw_mapTypes.find(pdts);
  if (it != bw_mapTypes.end()) {
    bw_bb.Put(it->second);
    return;
  }
  if (bw_mapTypes.size() >= MAX_TYPE_INDEX) Fail_t("more than 65533 data types");
  if (tp.tp_aplpLevels.size() > 0xFF)
    Fail_t(strPrintF("%1 has more than 255 classes", pdts->GetNameText()).c_str());
  const UWORD uwIndex = UWORD(bw_mapTypes.size() + 1);
  bw_mapTypes.emplace(pdts, uwIndex);
  bw_bb.Put(TYPEREF_DEFINITION);
  WriteStr16_t(pdts->GetNameText());
  bw_bb.Put(UBYTE(tp.tp_aplpLevels.size()));
  for (const CLevelPlan* plp : tp.tp_aplpLevels) WriteStr16_t(plp->lp_strName.c_str());
}

void CBinaryWriter::WriteBody_t(const CTypePlan& tp, const void* pObject) {
  // Checked again here because embedded values arrive without passing through WriteTypeRef_t.
  if (tp.tp_aplpLevels.size() > 0xFF)
    Fail_t(strPrintF("%1 has more than 255 classes", tp.tp_pdts->GetNameText()).c_str());
  const UBYTE* pub = static_cast<const UBYTE*>(pObject);
  bw_bb.Put(UBYTE(tp.tp_aplpLevels.size()));
  for (const CLevelPlan* plp : tp.tp_aplpLevels) {
    if (plp->lp_ampMembers.size() > 0xFFFF)
      Fail_t(strPrintF("%1 has too many members", plp->lp_strName.c_str()).c_str());
    bw_bb.Put(SLONG(plp->lp_pdts->GetVersion()));
    bw_bb.Put(UWORD(plp->lp_ampMembers.size()));
    for (const CMemberPlan& mp : plp->lp_ampMembers) {
      WriteStr8_t(mp.mp_strKey.data(), mp.mp_strKey.size());
      // Each value is framed by its own byte count. A four-byte number under the key "3" takes 1 +
      // 1 + 4 + 4 = 10 bytes, with a count of 4.
      const size_t iCount = ReserveCount();
      WriteValue_t(*mp.mp_pst, pub + mp.mp_slOffset, mp.mp_ulFlags);
      PatchCount(iCount);
    }
  }
}

void CBinaryWriter::WriteReference(CMetaPointer mpTarget, bool bResources, bool bCountOutside) {
  if (mpTarget.mp_pObject == nullptr) {
    bw_bb.Put(ULONG(0));
    return;
  }
  const INDEX iNumber = bw_co.FindNumber(mpTarget.mp_pObject);
  // Membership of this file is tested before resources, so an object that is both is stored by
  // number.
  if (iNumber >= 0) {
    bw_bb.Put(ULONG(iNumber + 1));
    return;
  }
  CString strFile, strName;
  INDEX iID = -1;
  if (bResources && Identify(mpTarget, strFile, iID, strName)) {
    bw_bb.Put(ULONG(0xFFFFFFFFu));
    WriteResource(strFile, iID, strName);
    return;
  }
  bw_bb.Put(ULONG(0));
  // The reference is stored as null, and only callers that ask for it add to the warning's total.
  if (bCountOutside) bw_ctOutside++;
}

void CBinaryWriter::WriteValue_t(const CSerialType& st, const void* pSlot, ULONG ulFlags) {
  switch (st.st_eKind) {
    case SRK_NUMBER:
    case SRK_RAW:
      bw_bb.Append(pSlot, size_t(st.st_slSize));
      break;
    case SRK_IDENT:
      WriteStr32(CString(strConvertIDToString(*static_cast<const IDENT*>(pSlot))));
      break;
    case SRK_CSTRING:
      WriteStr32(*static_cast<const CString*>(pSlot));
      break;
    case SRK_CWSTRING: {
      const CWString& wstr = *static_cast<const CWString*>(pSlot);
      if (wstr.IsNull()) {
        bw_bb.Put(SLONG(-1));
        break;
      }
      const SLONG ct = wstr.Length();
      bw_bb.Put(ct);
      bw_bb.Append(wstr.c_str(), size_t(ct) * 2);
      break;
    }
    case SRK_ENUM: {
      bw_bb.Put(serGetEnumSlot(st, pSlot));
      break;
    }
    case SRK_EMBEDDED:
      // An embedded value has no number and no type reference. Its class is the declared one, and
      // the enclosing member's count bounds it.
      WriteBody_t(*bw_sc.GetPlan(st.st_pdts), pSlot);
      break;
    case SRK_POINTER: {
      const CMetaPointer mp = serFinal(st.st_pdtTarget, *static_cast<void* const*>(pSlot));
      // Ownership decides the form: an owned object is written in place, any other target only by
      // number or resource name.
      if ((ulFlags & SMF_OWNED) != 0) {
        WriteObject_t(mp);
      } else {
        WriteReference(mp, true, true);
      }
      break;
    }
    case SRK_SMARTPTR:
      WriteSmartPointer(pSlot);
      break;
    case SRK_HANDLE:
      // Handles have no resource form, and a target outside the file becomes 0 without being
      // counted for the warning.
      WriteReference(serResolveHandle(st.st_pdtTarget, *static_cast<const HANDLE*>(pSlot)), false, false);
      break;
    case SRK_METAHANDLE: {
      const CMetaHandle& mh = *static_cast<const CMetaHandle*>(pSlot);
      // The handle's own type is stored, not the target's final type, and a null type gives an
      // empty name.
      WriteStr16_t(mh.mh_pdtType != nullptr ? mh.mh_pdtType->GetNameText() : "");
      WriteReference(serResolveHandle(mh.mh_pdtType, mh.mh_hHandle), false, false);
      break;
    }
    case SRK_METAPOINTER: {
      const CMetaPointer& mp = *static_cast<const CMetaPointer*>(pSlot);
      WriteStr16_t(mp.mp_pdtType != nullptr ? mp.mp_pdtType->GetNameText() : "");
      WriteReference(serFinal(mp.mp_pdtType, mp.mp_pObject), true, true);
      break;
    }
    case SRK_FIXEDARRAY:
    case SRK_STATICARRAY:
      WriteArray_t(st, pSlot, ulFlags);
      break;
    case SRK_DYNCONTAINER:
      WriteDynamicContainer_t(st, pSlot, ulFlags);
      break;
    case SRK_SKIP:
      break;
  }
}

// Form 0 (null or an object outside every file), 1 (an object of this file) or 2 (a resource of
// another file).
void CBinaryWriter::WriteSmartPointer(const void* pSlot) {
  CSmartObject* pso = static_cast<const Ptr<CSmartObject>*>(pSlot)->Get();
  if (pso == nullptr) {
    bw_bb.Put(UBYTE(0));
    return;
  }
  const CMetaPointer mp = serFinal(pso->mdGetDataType(), pso);
  const INDEX iNumber = bw_co.FindNumber(mp.mp_pObject);
  CString strFile, strName;
  INDEX iID = -1;
  if (iNumber >= 0) {
    bw_bb.Put(UBYTE(1));
    // The number is stored as it is, since the form byte already tells null apart: object 0 gives
    // form 1, then 0.
    bw_bb.Put(ULONG(iNumber));
  } else if (Identify(mp, strFile, iID, strName)) {
    bw_bb.Put(UBYTE(2));
    WriteResource(strFile, iID, strName);
  } else {
    bw_bb.Put(UBYTE(0));
    bw_ctOutside++;
  }
}

void CBinaryWriter::WriteArray_t(const CSerialType& st, const void* pSlot, ULONG ulFlags) {
  void* pContainer = const_cast<void*>(pSlot);
  const INDEX ct = mdContainerCount(st.st_pdt, pContainer);
  bw_bb.Append(st.st_eKind == SRK_FIXEDARRAY ? "ARRY" : "STAR", 4);
  bw_bb.Put(ULONG(ct));
  const CSerialType& stElement = *st.st_pstElement;
  // Element 0 may be asked for only when there is one. An empty array falls through to the loop,
  // which does nothing.
  if ((stElement.st_eKind == SRK_NUMBER || stElement.st_eKind == SRK_RAW) && ct > 0) {
    // Packed bytes: the storage is contiguous and little-endian already.
    bw_bb.Append(mdContainerElement(st.st_pdt, pContainer, 0), size_t(ct) * size_t(stElement.st_slSize));
    return;
  }
  for (INDEX i = 0; i < ct; i++)
    WriteValue_t(stElement, mdContainerElement(st.st_pdt, pContainer, i), ulFlags);
}

void CBinaryWriter::WriteDynamicContainer_t(const CSerialType& st, const void* pSlot, ULONG ulFlags) {
  void* pContainer = const_cast<void*>(pSlot);
  const INDEX ct = mdContainerCount(st.st_pdt, pContainer);
  bw_bb.Append("DCTR", 4);
  bw_bb.Put(ULONG(ct));
  for (INDEX i = 0; i < ct; i++) {
    void* const* pp = static_cast<void* const*>(mdContainerElement(st.st_pdt, pContainer, i));
    // Null elements are written too, so the stored count and the positions of the others hold.
    const CMetaPointer mp = serFinal(st.st_pdtTarget, pp != nullptr ? *pp : nullptr);
    if ((ulFlags & SMF_OWNED) != 0) {
      WriteObject_t(mp);
    } else {
      WriteReference(mp, true, true);
    }
  }
}

}  // namespace

void serWriteBinary_t(CStream& strm, const CStaticStackArray<CResourceEntry>& aEntries) {
  // One cache serves both the collector and the writer, so they follow the same plans.
  CSerialCache sc;
  CCollector co(sc, COM_WRITE);
  // All numbers must exist before the first byte is written, because a reference may name an
  // object whose body comes later.
  serCollectForWrite_t(co, aEntries);
  CBinaryWriter bw(co, sc, strm.GetDescription());
  bw.WriteFile_t(aEntries);
  // Write_t is given an SLONG, which a larger size would overflow. The test comes before the only
  // write to the stream.
  if (bw.bw_bb.Size() > 0x7FFFFFFF)
    throw CFileException("The file would exceed 2 GiB.", strm.GetDescription().c_str());
  strm.Write_t(bw.bw_bb.Data(), SLONG(bw.bw_bb.Size()));
}

}  // namespace DrovaneEngine
