// CScriptModule::Read_t: reads a compiled ".scb" file, checking every count, index and size, and
// withdraws every type and instance it made when the file is refused or out of date.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/Ident.h"
#include "world/Checkpoints.h"
#include "world/ScriptModule.h"

namespace DrovaneEngine {

namespace {

// Goes from text to identifier and back, so the pointer returned is the identifier's text and not
// the buffer of str. Callers pass in temporaries straight from ReadString_t, which are gone at the
// end of the statement. An empty text skips the round trip and yields "".
const char* PoolText(const CString& str) {
  if (str.Length() == 0) {
    return "";
  }
  return strConvertIDToString(strConvertStringToID(str.c_str()));
}
// An empty text gives a default IDENT, matching PoolText, so that no identifier is asked for under
// an empty name.
IDENT PoolID(const CString& str) { return str.Length() == 0 ? IDENT() : strConvertStringToID(str.c_str()); }

// A text is stored as a 16-bit length followed by that many bytes. The length is compared with
// what is left in the stream before the buffer is filled, so a damaged length is refused instead
// of being read past the end. The stream moves on by 2 + length bytes, yet the CString is built
// from a C string and therefore ends at the first zero byte inside the text.
CString ReadString_t(CStream& strm) {
  UWORD uw = 0;
  strm.Read_t(uw);
  if (SLONG(uw) > strm.GetBytesLeft_t()) {
    strm.Throw_t("Text runs past the end of the compiled script module.");
  }
  std::string str(uw, '\0');
  if (uw > 0) {
    strm.Read_t(str.data(), SLONG(uw));
  }
  return CString(str.c_str());
}
SLONG ReadSL_t(CStream& strm) {
  SLONG sl = 0;
  strm.Read_t(sl);
  return sl;
}
ULONG ReadUL_t(CStream& strm) {
  ULONG ul = 0;
  strm.Read_t(ul);
  return ul;
}
// Reads a count and refuses it unless that many records could still fit in the stream. ctMinBytes
// is the smallest size of one stored record, so callers can reserve ct entries without a damaged
// count asking for a huge allocation. The product is formed in SQUAD because 32 bits would not
// hold it: 0x20000000 records of 8 bytes make 0x100000000, which would wrap to 0 and pass. When a
// record gains or loses a field, its minimum must change too.
INDEX ReadCount_t(CStream& strm, SLONG ctMinBytes) {
  const ULONG ul = ReadUL_t(strm);
  if (ul > 0x7FFFFFFFu || SQUAD(ul) * ctMinBytes > SQUAD(strm.GetBytesLeft_t())) {
    strm.Throw_t(strPrintF("Count %1 out of range in compiled script module.", ul).c_str());
  }
  return INDEX(ul);
}

}  // namespace

// Decides how ReadFileList_t treats the stored source list: compared with the module's own when
// compiling is allowed, adopted from the file when it is not.
extern BOOL scc_bAllowCompile;

// Working state of one Read_t call: what has to be undone on failure, and the index references
// that cannot be resolved yet. The queued fix-ups hold a reference to this object, so it must live
// until they have run.
struct CScriptModule::CReadState {
  // Filled the moment an object exists, before anything else about it is read, so that DiscardRead
  // also finds the half-read ones. Outside types and instances, found by name, never go in here,
  // because the read must not delete them.
  std::vector<CDataType*> apdtCreated;      // every type made by this read
  std::vector<CDataInstance*> apdiCreated;  // every instance made by this read
  std::vector<bool> abCreated;              // per used index: the type was made by this read
  // Stays false for a created type that the module's own list leaves out; Read_t hands those to
  // scm_apdtReadOwned at the end.
  std::vector<bool> abListed;               // per used index: the type is in scm_apdtTypes
  // A record may name a type or instance that comes later in the file, so the readers store the
  // raw index and queue the lookup. The fix-ups run in the order they were queued, which keeps
  // function lists and virtual tables in file order.
  std::vector<std::function<void()>> afnResolve;  // index fix-ups, run once the tables are full
  CStream* pstrm = nullptr;
  CScriptModule* psm = nullptr;

  [[noreturn]] void Fail_t(const CString& str) const { pstrm->Throw_t(str.c_str()); }

  // A stored type index: a used type, or an empty reference for -1 where allowed.
  CDataType* Type_t(SLONG sl, BOOL bMayBeEmpty) const {
    // Where an empty reference is not allowed, -1 falls through to the range test and is refused
    // like any other bad index. A slot that is still null is refused as well, so a lookup made
    // before the type table is full fails for a type whose record comes later.
    if (sl == -1 && bMayBeEmpty) {
      return nullptr;
    }
    if (sl < 0 || sl >= psm->scm_apdtUsedTypes.Count() || psm->scm_apdtUsedTypes[sl] == nullptr) {
      Fail_t(strPrintF("Type index %1 out of range in compiled script module.", sl));
    }
    return psm->scm_apdtUsedTypes[sl];
  }
  CTypeID TypeID_t(SLONG sl, BOOL bMayBeEmpty) const {
    CDataType* pdt = Type_t(sl, bMayBeEmpty);
    return pdt == nullptr ? CTypeID() : CTypeID(pdt);
  }
  CDataInstance* Instance_t(SLONG sl, BOOL bMayBeEmpty) const {
    if (sl == -1 && bMayBeEmpty) {
      return nullptr;
    }
    // The same rules as Type_t, applied to the instance table. That table is filled only after all
    // type records, so type readers must queue these lookups and not call them directly.
    if (sl < 0 || sl >= psm->scm_apdiUsedInstances.Count() || psm->scm_apdiUsedInstances[sl] == nullptr) {
      Fail_t(strPrintF("Instance index %1 out of range in compiled script module.", sl));
    }
    return psm->scm_apdiUsedInstances[sl];
  }
  // A stored instance index that names a function (a latent's part, an entry of a state's
  // function table), or null for -1.
  CDataInstance* Function_t(SLONG sl) const {
    // Looks at the instance's type, which is set when the instance record is read, so this too
    // works only from a fix-up. An index of -1 passes and gives null, which leaves an empty part
    // or table entry.
    CDataInstance* pdi = Instance_t(sl, TRUE);
    CDataType* pdt = pdi == nullptr ? nullptr : pdi->GetType();
    if (pdi != nullptr && (pdt == nullptr || pdt->GetKind() != DTT_FUNCTION)) {
      Fail_t(strPrintF("Instance %1 is no function.", pdi->GetNameText()));
    }
    return pdi;
  }
};

// The byte size a kind has natively; 0 where the type's own size holds.
static SLONG NativeSize(INDEX iKind) {
  switch (iKind) {
    // Sizes are those of the running build. A pointer type stored with size 4 is refused where
    // sizeof(void*) is 8.
    case DTT_POINTER: case DTT_REFERENCE: case DTT_SMARTPOINTER: return SLONG(sizeof(void*));
    case DTT_HANDLE: return 4;
    case DTT_CSTATICARRAY: return SLONG(sizeof(CStaticArray<UBYTE>));
    case DTT_CSTATICSTACKARRAY: return SLONG(sizeof(CStaticStackArray<UBYTE>));
    case DTT_CDYNAMICCONTAINER: return SLONG(sizeof(CDynamicContainer<CDataType>));
    default: return 0;
  }
}

// Objects of read types are made and copied by their layout, so the layout must be sound:
// values of natively laid-out kinds have their native size, an array holds exactly its
// elements, and every member lies inside its class.
static void CheckLayout_t(CStream& strm, CDataType* pdt) {
  // Runs after the fix-ups, since the element and member types looked at here are unknown before.
  // A native size of 0 means that the kind has no fixed size, and the first test is skipped.
  const SLONG slNative = NativeSize(pdt->GetKind());
  if (slNative > 0 && pdt->GetSize() != slNative) {
    strm.Throw_t(strPrintF("Type %1 has size %2 instead of %3.", pdt->GetNameText(), pdt->GetSize(), slNative).c_str());
  }
  if (pdt->GetKind() == DTT_ARRAY) {
    CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
    CDataType* pdtElement = pdta->GetElementID().GetDescription();
    // Multiplies the element size by each dimension: elements of 4 bytes in dimensions 3 and 5
    // give 4, 12, then 60, and the array must have size 60. The loop stops once the product passes
    // 0x7FFFFFFF, so the next multiplication cannot overflow SQUAD. As dimensions are at least 1,
    // a product cut short there is still larger than any SLONG size and fails the comparison.
    SQUAD sqBytes = pdtElement == nullptr ? 0 : pdtElement->GetSize();
    for (INDEX i = 0; i < pdta->GetDimensionsCount() && sqBytes <= 0x7FFFFFFF; i++) {
      sqBytes *= pdta->GetDimension(i);
    }
    if (pdtElement != nullptr && pdtElement->GetSize() > 0 && sqBytes != pdt->GetSize()) {
      strm.Throw_t(strPrintF("Array %1 does not hold its elements.", pdt->GetNameText()).c_str());
    }
  }
  if (pdt->GetKind() == DTT_STRUCT) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      CDataType* pdtMember = pdtsm->GetTypeID().GetDescription();
      // The end is computed in SQUAD so that a large offset plus a size cannot wrap to a small
      // number. In a class of 16 bytes, a 4-byte member at offset 12 ends at 16 and passes; at
      // offset 14 it ends at 18 and is refused.
      const SQUAD sqEnd = SQUAD(pdtsm->dtsm_slOffset) + (pdtMember == nullptr ? 0 : pdtMember->GetSize());
      if (sqEnd > pdt->GetSize()) {
        strm.Throw_t(strPrintF("Member %1 of %2 lies outside the class.", pdtsm->dtsm_strName, pdt->GetNameText()).c_str());
      }
    }
  }
}

static void DeleteReadType(CDataType* pdt) {
  // A read can fail before its type is registered, and only value fields and classes are
  // registered by the reader at all, so registration is tested first. It is withdrawn before the
  // deletion so that no lookup by name can reach a deleted type.
  if (pdt->IsRegistered()) {
    mdUnregister(pdt);
  }
  mdDelete(CMetaPointer(pdt->mdGetDataType(), static_cast<void*>(pdt)));
}

// Undoes a read that was refused or found out of date. The order matters: used indices are reset
// while every object still exists, then the module's lists let go of their pointers, and only then
// are the created objects deleted.
void CScriptModule::DiscardRead(CReadState& rs) {
  vmRemoveFileInfos(this);
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    if (scm_apdtUsedTypes[i] != nullptr) {
      // The table also holds outside types that live on after this read. If their used index were
      // left set, the next module naming them would be refused by ReadExternalTypes_t as listing
      // them twice.
      scm_apdtUsedTypes[i]->SetUsedIndex(-1);
    }
  }
  scm_apdtUsedTypes.Clear();
  for (INDEX i = 0; i < scm_apdiUsedInstances.Count(); i++) {
    if (scm_apdiUsedInstances[i] != nullptr) {
      // Outside instances need the same reset, as ReadInstances_t takes an index of 0 or more to
      // mean that the instance was already listed.
      scm_apdiUsedInstances[i]->di_slUsedIndex = -1;
    }
  }
  scm_apdiUsedInstances.Clear();
  // The module started empty: everything in its lists came from this read.
  scm_apdtTypes.Clear();
  scm_apdiInstances.Clear();
  scm_htTypes.SetAllocationParameters(100, 3, 2);
  scm_htInstances.SetAllocationParameters(100, 3, 2);
  scm_amleTypeLinks.Clear();
  scm_amleInstanceLinks.Clear();
  // Instances go before types because each one holds a reference to its type. The newest go first.
  // An instance whose name was already taken was created but never registered, hence the test.
  for (auto it = rs.apdiCreated.rbegin(); it != rs.apdiCreated.rend(); ++it) {
    if ((*it)->IsRegistered()) {
      mdUnregisterData(*it);
    }
    delete *it;
  }
  rs.apdiCreated.clear();
  for (auto it = rs.apdtCreated.rbegin(); it != rs.apdtCreated.rend(); ++it) {
    DeleteReadType(*it);
  }
  rs.apdtCreated.clear();
  scm_bCompiled = FALSE;
}

// Returns FALSE when the stored list differs from the module's and the scripts should be compiled
// again; a damaged list throws instead. Order counts as well as content, because each file is
// registered under its position and debug lines refer to files by that position.
BOOL CScriptModule::ReadFileList_t(CStream& strm) {
  strm.ExpectID_t("FNMS");
  const INDEX ct = ReadCount_t(strm, 2);
  if (ct != scm_astrSourceFiles.Count()) {
    if (scc_bAllowCompile) {
      conLogF("Compiling scripts because source file lists are of different size.\n");
      return FALSE;
    }
    scm_astrSourceFiles.Clear();
  } else if (!scc_bAllowCompile) {
    // Without compiling, the stored list replaces whatever the module had, even when both have the
    // same length, so it must start empty for the pushes below.
    scm_astrSourceFiles.Clear();
  }
  for (INDEX i = 0; i < ct; i++) {
    const CString str = ReadString_t(strm);
    vmAddFileInfo(str, this, i);
    if (scc_bAllowCompile) {
      // Indexing by i is in range here: with compiling allowed, a list of another length has
      // already returned FALSE.
      if (!(scm_astrSourceFiles[i] == str)) {
        conLogF("Compiling scripts because source file lists don't match.\n");
        // Files before the mismatch, and the mismatched one itself, have been registered by now
        // and are withdrawn again.
        vmRemoveFileInfos(this);
        return FALSE;
      }
    } else {
      scm_astrSourceFiles.Push() = str;
    }
  }
  return TRUE;
}

// Fills the slots of types that exist outside the module. A type that is unknown or has another
// CRC makes the file out of date and returns FALSE, whatever scc_bAllowCompile says; a bad or
// repeated index is damage and throws. The slots still null afterwards are those for which Read_t
// expects a type record.
BOOL CScriptModule::ReadExternalTypes_t(CStream& strm) {
  strm.ExpectID_t("EXDT");
  const INDEX ct = ReadCount_t(strm, 10);
  for (INDEX i = 0; i < ct; i++) {
    const CString strName = ReadString_t(strm);
    const ULONG ulIndex = ReadUL_t(strm);
    const ULONG ulCRC = ReadUL_t(strm);
    // The index is compared unsigned, so one test also catches a stored negative number. A slot
    // that is already filled means that two entries claim the same index.
    if (ulIndex >= ULONG(scm_apdtUsedTypes.Count()) || scm_apdtUsedTypes[INDEX(ulIndex)] != nullptr) {
      strm.Throw_t(strPrintF("Outside type index %1 out of range or repeated in compiled script module.", ulIndex).c_str());
    }
    CDataType* pdt = mdFindByName(strName.c_str());
    if (pdt == nullptr) {
      conLogF("Compiling scripts because type %1 is now unknown.\n", strName);
      return FALSE;
    }
    if (pdt->GetCRC() != ulCRC) {
      conLogF("Compiling scripts because the type %1 has changed (CRC different).\n", strName);
      return FALSE;
    }
    // The used index doubles as the mark that a type is already in the table: two names leading to
    // the same type would otherwise give it two slots but only one index.
    if (pdt->GetUsedIndex() >= 0) {
      strm.Throw_t(strPrintF("Outside type %1 listed twice in compiled script module.", strName).c_str());
    }
    pdt->SetUsedIndex(SLONG(ulIndex));
    scm_apdtUsedTypes[INDEX(ulIndex)] = pdt;
  }
  return TRUE;
}

// Reads one type record into slot slUsedIndex: first the header shared by all kinds, then the
// chunks of its own kind. References to other types and instances are only queued in
// rs.afnResolve, so until those have run the type has no target, base, owner or member types.
void CScriptModule::ReadSingleScriptType_t(CStream& strm, SLONG slUsedIndex, CReadState& rs) {
  strm.ExpectID_t("DTTY");
  const SLONG slStored = ReadSL_t(strm);
  if (slStored != slUsedIndex) {
    strm.Throw_t(strPrintF("Type record %1 found where record %2 belongs in compiled script module.", slStored,
                           slUsedIndex)
                     .c_str());
  }
  const CString strName = ReadString_t(strm);
  const SLONG slVersion = ReadSL_t(strm);
  const ULONG ulKind = ReadUL_t(strm);
  const ULONG ulFlags = ReadUL_t(strm);
  const SLONG slSize = ReadSL_t(strm);
  // Holding the kind below DTT_COUNT makes the cast to INDEX and the lookup in the chunk table
  // further down stay in range.
  if (ulKind == DTT_SIMPLE || ulKind == DTT_VOID || ulKind == 14 || ulKind >= ULONG(DTT_COUNT)) {
    strm.Throw_t(strPrintF("Type %1 has kind %2 that cannot be read.", strName, ulKind).c_str());
  }
  if (slSize < 0) {
    strm.Throw_t(strPrintF("Type %1 has a negative size.", strName).c_str());
  }
  CDataType* pdt = mdCreateDataType(INDEX(ulKind));
  if (pdt == nullptr) {
    strm.Throw_t(strPrintF("Type %1 cannot be created.", strName).c_str());
  }
  // From here on DiscardRead deletes the type, so the throws below need no clean-up of their own.
  rs.apdtCreated.push_back(pdt);
  rs.abCreated[size_t(slUsedIndex)] = true;
  pdt->SetName(strName.c_str());
  pdt->SetVersion(slVersion);
  pdt->SetUsedIndex(slUsedIndex);
  // A type that a compiled module defines is always a script type, whatever the file says.
  pdt->SetFlags(ulFlags | DTF_SCRIPTDEFINED);
  pdt->SetSize(slSize);
  scm_apdtUsedTypes[slUsedIndex] = pdt;
  const INDEX iKind = INDEX(ulKind);

  auto readIndex = [&]() { return ReadSL_t(strm); };
  if (iKind == DTT_VALUEFIELD) {
    CDataType_ValueField* pdtvf = static_cast<CDataType_ValueField*>(pdt);
    strm.ExpectID_t("VFLD");
    const ULONG ulField = ReadUL_t(strm);
    if (ulField > 1) {
      strm.Throw_t(strPrintF("Value field %1 of unknown kind.", strName).c_str());
    }
    pdtvf->SetFieldType(INDEX(ulField));
    strm.ExpectID_t("VFEN");
    const INDEX ct = ReadCount_t(strm, 8);
    for (INDEX i = 0; i < ct; i++) {
      const SLONG slValue = ReadSL_t(strm);
      const CString strEntry = ReadString_t(strm);
      const CString strLabel = ReadString_t(strm);
      pdtvf->AddEntry(slValue, PoolText(strEntry), PoolText(strLabel));
    }
  } else if (iKind == DTT_POINTER || iKind == DTT_REFERENCE || iKind == DTT_ARRAY || iKind == DTT_CSTATICARRAY ||
             iKind == DTT_CSTATICSTACKARRAY || iKind == DTT_CDYNAMICCONTAINER || iKind == DTT_SMARTPOINTER ||
             iKind == DTT_HANDLE || iKind == DTT_TYPEDEF) {
    // Indexed directly by kind, so the positions must follow the values of the DTT_ constants.
    // Kinds that do not enter this branch have nullptr; a kind added to the condition above needs
    // its chunk name here.
    static const char* const astrChunks[DTT_COUNT] = {nullptr, nullptr, "PNTR", "REFE", "ARRY", nullptr, "SARR",
                                                       "STAR", "DCTR", nullptr, nullptr, "SPTR", "HNDL", "TDEF"};
    strm.ExpectID_t(astrChunks[iKind]);
    const SLONG slInner = readIndex();
    const BOOL bContainer = iKind == DTT_ARRAY || iKind == DTT_CSTATICARRAY || iKind == DTT_CSTATICSTACKARRAY ||
                            iKind == DTT_CDYNAMICCONTAINER;
    // The values are captured by copy, as the locals are gone when the fix-up runs; only rs is
    // captured by reference. FALSE makes an empty target or element type an error.
    rs.afnResolve.push_back([pdt, slInner, bContainer, &rs]() {
      const CTypeID ti = rs.TypeID_t(slInner, FALSE);
      if (bContainer) {
        static_cast<CDataType_Container*>(pdt)->SetElementType(ti);
      } else {
        static_cast<CDataType_Targeted*>(pdt)->SetTarget(ti);
      }
    });
    if (iKind == DTT_ARRAY) {
      strm.ExpectID_t("ARDI");
      const INDEX ct = ReadCount_t(strm, 4);
      std::vector<SLONG> asl(size_t(ct), 0);
      for (INDEX i = 0; i < ct; i++) {
        asl[size_t(i)] = ReadSL_t(strm);
        // CheckLayout_t relies on every dimension being at least 1 when it cuts its product short.
        if (asl[size_t(i)] <= 0) {
          strm.Throw_t(strPrintF("Array %1 has a dimension of %2.", strName, asl[size_t(i)]).c_str());
        }
      }
      static_cast<CDataType_Array*>(pdt)->SetDimensions(asl.data(), ct);
    }
  } else if (iKind == DTT_STRUCT) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    strm.ExpectID_t("CLAS");
    const SLONG slBase = readIndex();
    pdts->SetExtraIdentifier(PoolID(ReadString_t(strm)));
    pdts->SetDisplayName(PoolID(ReadString_t(strm)));
    pdts->SetGlueMask(ReadUL_t(strm));
    // Only the base may be empty here: -1 stands for a class without one.
    rs.afnResolve.push_back([pdts, slBase, &rs]() { pdts->SetBase(rs.TypeID_t(slBase, TRUE)); });
    strm.ExpectID_t("CHNT");
    const INDEX ctHints = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ctHints; i++) {
      const CString strH = ReadString_t(strm);
      const CString strV = ReadString_t(strm);
      pdts->AddHint(PoolText(strH), PoolText(strV));
    }
    strm.ExpectID_t("MBRS");
    // The smallest member record has 30 bytes: 4 for the type, 2 for each of four empty texts, 4
    // for the offset, 4 for the flags, 1 and 1 for the two bytes, 4 for the hint chunk and 4 for
    // the hint count.
    const INDEX ctMembers = ReadCount_t(strm, 30);
    strm.ExpectID_t("MMBR");
    for (INDEX i = 0; i < ctMembers; i++) {
      CDataType_StructMember dtsm;
      const SLONG slType = readIndex();
      dtsm.dtsm_strLabel = PoolText(ReadString_t(strm));
      dtsm.dtsm_strName = PoolText(ReadString_t(strm));
      dtsm.dtsm_strID = PoolText(ReadString_t(strm));
      dtsm.dtsm_strGroup = PoolText(ReadString_t(strm));
      dtsm.dtsm_slOffset = ReadSL_t(strm);
      dtsm.dtsm_ulFlags = ReadUL_t(strm);
      // This byte is not kept, but it must be read so that the following fields are taken from the
      // right place.
      UBYTE ubChar = 0;
      strm.Read_t(ubChar);
      strm.Read_t(dtsm.dtsm_ubContext);
      strm.ExpectID_t("MHNT");
      const INDEX ctMH = ReadCount_t(strm, 4);
      for (INDEX j = 0; j < ctMH; j++) {
        // The two texts are read in separate statements because C++ leaves the evaluation order of
        // call arguments open; reading both inside the call could swap name and value.
        const CString strH = ReadString_t(strm);
        const CString strV = ReadString_t(strm);
        dtsm.dtsm_aHints.Push() = CDataType_Hint(PoolText(strH), PoolText(strV));
      }
      // Only the start can be tested now, since the member's size is not known until its type is
      // resolved. An offset equal to the class size passes here, and CheckLayout_t then refuses it
      // if the member takes up any bytes.
      if (dtsm.dtsm_slOffset < 0 || dtsm.dtsm_slOffset > slSize) {
        strm.Throw_t(strPrintF("Member %1 of %2 lies outside the class.", dtsm.dtsm_strName, strName).c_str());
      }
      pdts->AddMember(dtsm);
      // Finds the member again by its position and does not keep a pointer to it, since the member
      // list may move while more members are added.
      rs.afnResolve.push_back([pdts, i, slType, &rs]() { pdts->GetMember(i)->dtsm_tiType = rs.TypeID_t(slType, FALSE); });
    }
    CDynamicContainer<CDataType>* acdt[3] = {&pdts->dts_cdtFunctions, &pdts->dts_cdtStates, &pdts->dts_cdtLatents};
    const char* astrIDs[3] = {"FNCS", "STTS", "LTTS"};
    for (INDEX k = 0; k < 3; k++) {
      strm.ExpectID_t(astrIDs[k]);
      const INDEX ct = ReadCount_t(strm, 4);
      for (INDEX i = 0; i < ct; i++) {
        const SLONG sl = readIndex();
        // Copies the container's address out of the local array, which no longer exists when the
        // fix-up runs.
        CDynamicContainer<CDataType>* pcdt = acdt[k];
        rs.afnResolve.push_back([pcdt, sl, &rs]() { pcdt->Add(rs.Type_t(sl, FALSE)); });
      }
    }
    strm.ExpectID_t("CMPS");
    const INDEX ctComps = ReadCount_t(strm, 12);
    for (INDEX i = 0; i < ctComps; i++) {
      strm.ExpectID_t("COMP");
      const SLONG sl = readIndex();
      CDataType_StructComponent& dtsc = pdts->dts_aComponents.Push();
      dtsc.dtsc_strName = ReadString_t(strm);
      dtsc.dtsc_strFile = ReadString_t(strm);
      // Uses the position for the same reason as the members: the reference dtsc may not outlive
      // the next Push.
      rs.afnResolve.push_back([pdts, i, sl, &rs]() { pdts->dts_aComponents[i].dtsc_tiType = rs.TypeID_t(sl, FALSE); });
    }
    CDynamicContainer<CDataInstance>* acdi[3] = {&pdts->dts_cdiVirtualFunctions, &pdts->dts_cdiVirtualStates,
                                                 &pdts->dts_cdiVirtualLatents};
    const char* astrVIDs[3] = {"VFT_", "VST_", "VLT_"};
    for (INDEX k = 0; k < 3; k++) {
      strm.ExpectID_t(astrVIDs[k]);
      const INDEX ct = ReadCount_t(strm, 4);
      for (INDEX i = 0; i < ct; i++) {
        const SLONG sl = readIndex();
        CDynamicContainer<CDataInstance>* pcdi = acdi[k];
        // Entries of a class's virtual tables must name an instance; -1 is refused, unlike in a
        // state's table.
        rs.afnResolve.push_back([pcdi, sl, &rs]() { pcdi->Add(rs.Instance_t(sl, FALSE)); });
      }
    }
  } else if (iKind == DTT_FUNCTION || iKind == DTT_SCRIPTLATENT) {
    // Functions and latents share the argument list at the end of this branch and differ only in
    // what precedes it. That is why each side finishes by expecting its own argument chunk, FARG
    // or LARG.
    CDataType_Function* pdtf = static_cast<CDataType_Function*>(pdt);
    if (iKind == DTT_FUNCTION) {
      strm.ExpectID_t("FUNC");
      const SLONG slOwner = readIndex();
      strm.ExpectID_t("FRET");
      const SLONG slResult = readIndex();
      rs.afnResolve.push_back([pdtf, slOwner, slResult, &rs]() {
        // A function may stand without an owner, while its result type must be given. A latent,
        // below, must have an owner.
        pdtf->SetOwner(rs.TypeID_t(slOwner, TRUE));
        pdtf->SetResult(rs.TypeID_t(slResult, FALSE));
      });
      strm.ExpectID_t("FARG");
    } else {
      strm.ExpectID_t("LTNT");
      const SLONG slOwner = readIndex();
      SLONG aslInstances[3];
      for (SLONG& sl : aslInstances) {
        sl = readIndex();
      }
      CDataType_ScriptLatent* pdtsl = static_cast<CDataType_ScriptLatent*>(pdt);
      // Capturing the array by name copies all three indices into the fix-up. Each part may be
      // empty, but one that is given must be a function.
      rs.afnResolve.push_back([pdtsl, slOwner, aslInstances, &rs]() {
        pdtsl->SetOwner(rs.TypeID_t(slOwner, FALSE));
        for (INDEX iPart = 0; iPart < 3; iPart++) {
          pdtsl->dtsl_apdiParts[iPart] = rs.Function_t(aslInstances[iPart]);
        }
      });
      strm.ExpectID_t("LARG");
    }
    const INDEX ct = ReadCount_t(strm, 10);
    for (INDEX i = 0; i < ct; i++) {
      CDataType_FunctionArgument dtfa;
      dtfa.dtfa_strName = PoolText(ReadString_t(strm));
      const SLONG sl = readIndex();
      const ULONG ulArgFlags = ReadUL_t(strm);
      // The flags are stored in 32 bits and kept in one byte. A value such as 0x101 would silently
      // become 0x01, so it is refused.
      if (ulArgFlags > 0xFF) {
        strm.Throw_t(strPrintF("Argument %1 of %2 has flags out of range.", dtfa.dtfa_strName, strName).c_str());
      }
      dtfa.dtfa_ubContext = UBYTE(ulArgFlags);
      pdtf->AddArgument(dtfa);
      rs.afnResolve.push_back([pdtf, i, sl, &rs]() { pdtf->GetArgument(i).dtfa_tiType = rs.TypeID_t(sl, FALSE); });
    }
  } else if (iKind == DTT_SCRIPTSTATE) {
    CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
    strm.ExpectID_t("STTE");
    const SLONG slOwner = readIndex();
    const SLONG slBase = readIndex();
    rs.afnResolve.push_back([pdtss, slOwner, slBase, &rs]() {
      pdtss->SetOwner(rs.TypeID_t(slOwner, FALSE));
      CDataType* pdtBase = rs.Type_t(slBase, TRUE);
      // A base of another kind would break the chain of states, so it is refused here, where the
      // name of the state is at hand for the message.
      if (pdtBase != nullptr && pdtBase->GetKind() != DTT_SCRIPTSTATE) {
        rs.Fail_t(strPrintF("State %1 derives from %2 that is no state.", pdtss->GetNameText(), pdtBase->GetNameText()));
      }
      pdtss->SetBase(CTypeID(pdtBase));
    });
    strm.ExpectID_t("FNCS");
    const INDEX ctF = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ctF; i++) {
      const SLONG sl = readIndex();
      rs.afnResolve.push_back([pdtss, sl, &rs]() {
        CDataType* pdtFunction = rs.Type_t(sl, FALSE);
        if (pdtFunction->GetKind() != DTT_FUNCTION) {
          rs.Fail_t(strPrintF("State %1 lists %2 as a function.", pdtss->GetNameText(), pdtFunction->GetNameText()));
        }
        pdtss->dtss_cdtFunctions.Add(pdtFunction);
      });
    }
    strm.ExpectID_t("LABS");
    const INDEX ctL = ReadCount_t(strm, 10);
    for (INDEX i = 0; i < ctL; i++) {
      // Read in its own statement so that the name is certain to come off the stream before the
      // offset in the next line.
      const CString strLabel = ReadString_t(strm);
      CDataType_ScriptLabel dtsl(PoolText(strLabel), ReadSL_t(strm));
      dtsl.dtsl_slStackDepth = ReadSL_t(strm);
      if (dtsl.dtsl_slStackDepth < 0) {
        strm.Throw_t(strPrintF("Label %1 of %2 has a negative frame size.", dtsl.dtsl_strName, strName).c_str());
      }
      pdtss->AddLabel(dtsl);
    }
    strm.ExpectID_t("VFT_");
    const INDEX ctV = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ctV; i++) {
      const SLONG sl = readIndex();
      // A null from Function_t is added too, so the entries after a gap keep their positions in
      // the table.
      rs.afnResolve.push_back([pdtss, sl, &rs]() { pdtss->dtss_cdiVirtualFunctions.Add(rs.Function_t(sl)); });
    }
  }
  // Value fields and classes are registered as soon as they are read; a name that is taken
  // refuses the file rather than leaving two types of one name.
  if (iKind == DTT_VALUEFIELD || iKind == DTT_STRUCT) {
    // Checked after the whole record has been read, so other code never finds a type by name whose
    // own record is incomplete. Its references to other types are still unresolved at this point.
    if (mdFindByName(strName.c_str()) != nullptr || !mdRegister(pdt)) {
      strm.Throw_t(strPrintF("Data type %1 is already registered.", strName).c_str());
    }
  }
}

// Fills the instance table from records of two sorts: outside instances, which must still exist
// with the same type, and instances that the module defines, which are created and registered
// here. Returns FALSE if an outside instance has gone or changed type, and throws on damage. It
// needs the full type table, because it looks up types at once instead of queuing them.
BOOL CScriptModule::ReadInstances_t(CStream& strm, CReadState& rs) {
  strm.ExpectID_t("DINT");
  const INDEX ct = ReadCount_t(strm, 20);
  scm_apdiUsedInstances.Push(ct);
  for (INDEX i = 0; i < ct; i++) {
    scm_apdiUsedInstances[i] = nullptr;
  }
  for (INDEX i = 0; i < ct; i++) {
    strm.ExpectID_t("DIN_");
    const CString strName = ReadString_t(strm);
    const CString strAlias = ReadString_t(strm);
    const SLONG slValue = ReadSL_t(strm);
    const ULONG ulFlags = ReadUL_t(strm);
    // A stored value of -1 marks an outside instance, so an instance created below never has that
    // value.
    if (slValue == -1) {
      CDataInstance* pdi = mdFindDataByName(strName.c_str());
      if (pdi == nullptr) {
        conLogF("Compiling because %1 data instance no longer exists.\n", strArg(strName, "q"));
        return FALSE;
      }
      if (pdi->di_slUsedIndex >= 0) {
        strm.Throw_t(strPrintF("Instance %1 listed twice in compiled script module.", strName).c_str());
      }
      pdi->di_slUsedIndex = i;
      scm_apdiUsedInstances[i] = pdi;
      // The stored type comes either as an index into the type table or as a written description.
      // Both are turned into a description and compared as text with that of the instance's
      // present type.
      const CChunkID cid = strm.GetID_t();
      CString strStored;
      if (cid == "DTIX") {
        CDataType* pdt = rs.Type_t(ReadSL_t(strm), FALSE);
        strStored = mdGetTypeDescription(pdt, 0, 0);
      } else if (cid == "DTNM") {
        strStored = ReadString_t(strm);
      }
      CDataType* pdtNow = pdi->GetType();
      const CString strNow = pdtNow == nullptr ? CString("") : mdGetTypeDescription(pdtNow, 0, 0);
      if (!(strStored == strNow)) {
        conLogF("Compiling because type of %1 data instance has changed.\n", strArg(strName, "q"));
        return FALSE;
      }
    } else {
      CDataInstance* pdi = new CDataInstance;
      // Recorded before the name is tested, so that an instance refused a few lines below is still
      // deleted.
      rs.apdiCreated.push_back(pdi);
      pdi->di_idName = PoolID(strName);
      pdi->di_idAlias = PoolID(strAlias);
      pdi->di_slValue = slValue;
      pdi->di_ulFlags = ulFlags;
      pdi->di_pmodOwner = this;
      strm.ExpectID_t("DTIX");
      pdi->di_tiType = rs.TypeID_t(ReadSL_t(strm), FALSE);
      if (strName.Length() == 0 || mdFindDataByName(strName.c_str()) != nullptr || !mdRegisterData(pdi)) {
        strm.Throw_t(strPrintF("Data instance %1 is unnamed or already registered.", strName).c_str());
      }
      pdi->di_slUsedIndex = i;
      scm_apdiUsedInstances[i] = pdi;
      scm_apdiInstances.Push() = pdi;
    }
  }
  return TRUE;
}

// Has three outcomes: TRUE with the module filled, FALSE when the file is sound so far but out of
// date, and an exception when it is damaged. DiscardRead runs in the last two cases. The chunks
// must be read in this order, as later ones are checked against earlier ones: debug lines against
// the file list, records against the used types, module lists against what was created.
BOOL CScriptModule::Read_t(CStream& strm) {
  CReadState rs;
  rs.pstrm = &strm;
  rs.psm = this;
  try {
    strm.ExpectID_t("SCB_");
    strm.ExpectID_t("HASH");
    strm.Read_t(scm_aubExportHash, 16);
    scm_bUseScriptVersions = TRUE;
    if (mdFindDataByName(("_aubExportedMD5Hash_" + strFileName(scm_strPath.c_str()) + "_scm").c_str()) != nullptr) {
      scm_bUseScriptVersions = TRUE;
    }
    if (!ReadFileList_t(strm)) {
      DiscardRead(rs);
      return FALSE;
    }
    strm.ExpectID_t("DBGI");
    const INDEX ctLines = ReadCount_t(strm, 12);
    for (INDEX i = 0; i < ctLines; i++) {
      CSourceLineEntry& sle = scm_asleDebugLines.Push();
      sle.sle_slSourceFile = ReadSL_t(strm);
      sle.sle_slLine = ReadSL_t(strm);
      sle.sle_slAddress = ReadSL_t(strm);
      if (sle.sle_slSourceFile < -1 || sle.sle_slSourceFile >= scm_astrSourceFiles.Count()) {
        strm.Throw_t(strPrintF("Debug line names source file %1 that the module does not have.", sle.sle_slSourceFile).c_str());
      }
    }
    strm.ExpectID_t("USDT");
    const INDEX ctUsed = ReadCount_t(strm, 1);
    scm_apdtUsedTypes.Push(ctUsed);
    // Null marks a slot as not yet filled; both the test for repeated indices and the choice of
    // which type records to read depend on it.
    for (INDEX i = 0; i < ctUsed; i++) {
      scm_apdtUsedTypes[i] = nullptr;
    }
    rs.abCreated.assign(size_t(ctUsed), false);
    rs.abListed.assign(size_t(ctUsed), false);
    if (!ReadExternalTypes_t(strm)) {
      DiscardRead(rs);
      return FALSE;
    }
    // Type records are stored only for the slots the outside types left open, in rising order.
    // With five used types of which 0 and 3 are outside ones, the file holds records 1, 2 and 4,
    // and each record repeats its index as a check.
    for (INDEX i = 0; i < ctUsed; i++) {
      if (scm_apdtUsedTypes[i] == nullptr) {
        ReadSingleScriptType_t(strm, i, rs);
      }
    }
    if (!ReadInstances_t(strm, rs)) {
      DiscardRead(rs);
      return FALSE;
    }
    strm.ExpectID_t("CODE");
    const INDEX ctCode = ReadCount_t(strm, 1);
    scm_aubCode.PopAll();
    // The count has been held against the bytes left, so the code is read in one piece; an empty
    // block reads nothing.
    if (ctCode > 0) {
      strm.Read_t(scm_aubCode.Push(ctCode), ctCode);
    }
    strm.ExpectID_t("CNST");
    const INDEX ctConst = ReadCount_t(strm, 1);
    scm_aubConstants.PopAll();
    if (ctConst > 0) {
      strm.Read_t(scm_aubConstants.Push(ctConst), ctConst);
    }
    strm.ExpectID_t("CSTR");
    const INDEX ctStr = ReadCount_t(strm, 2);
    for (INDEX i = 0; i < ctStr; i++) {
      scm_astrStrings.Push() = ReadString_t(strm);
    }
    strm.ExpectID_t("CIDS");
    const INDEX ctIds = ReadCount_t(strm, 2);
    for (INDEX i = 0; i < ctIds; i++) {
      scm_aidIdentifiers.Push() = PoolID(ReadString_t(strm));
    }
    strm.ExpectID_t("DTTY");
    const INDEX ctTypes = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ctTypes; i++) {
      const SLONG sl = ReadSL_t(strm);
      CDataType* pdt = rs.Type_t(sl, FALSE);
      // The module deletes what it lists: only types this read made, each once.
      if (!rs.abCreated[size_t(sl)] || rs.abListed[size_t(sl)]) {
        strm.Throw_t(strPrintF("Module type index %1 names an outside or repeated type.", sl).c_str());
      }
      // Refuses a second mention, and later tells the listed types from those that go to
      // scm_apdtReadOwned.
      rs.abListed[size_t(sl)] = true;
      scm_apdtTypes.Push() = pdt;
    }
    strm.ExpectID_t("DTLT");
    const INDEX ctTL = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ctTL; i++) {
      CDataType* pdt = rs.Type_t(ReadSL_t(strm), TRUE);
      // An entry is pushed even for an empty reference, so the links keep the positions they have
      // in the file.
      CModuleLinkEntry& mle = scm_amleTypeLinks.Push();
      if (pdt != nullptr) {
        mle.mle_pTarget = pdt;
        mle.mle_strName = pdt->GetNameText();
      }
    }
    strm.ExpectID_t("DILT");
    const INDEX ctIL = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ctIL; i++) {
      CDataInstance* pdi = rs.Instance_t(ReadSL_t(strm), TRUE);
      CModuleLinkEntry& mle = scm_amleInstanceLinks.Push();
      if (pdi != nullptr) {
        mle.mle_pTarget = pdi;
        mle.mle_strName = pdi->GetNameText();
      }
    }
    strm.ExpectID_t("ENCL");
    const INDEX ctEC = ReadCount_t(strm, 8);
    for (INDEX i = 0; i < ctEC; i++) {
      CModuleEntityClass& mec = scm_amecEntityClasses.Push();
      mec.mec_slClassID = ReadSL_t(strm);
      mec.mec_strEntityType = ReadString_t(strm);
      mec.mec_strPropertiesType = ReadString_t(strm);
    }
    // The closing chunk is demanded before any reference is resolved, so a file cut short is
    // refused first.
    strm.ExpectID_t("END_");

    // All tables are full now, so forward references can be resolved. A bad index throws from
    // inside the try block and the whole read is withdrawn.
    for (std::function<void()>& fn : rs.afnResolve) {
      fn();
    }
    // Sound structure: no class or state derives from itself, no typedef names itself, and
    // script functions and state labels lie inside the code.
    for (CDataType* pdt : rs.apdtCreated) {
      CDataType* pdtWalk = pdt;
      // Follows bases and typedef targets until the chain ends or reaches another kind. Two types
      // that refer to each other would never reach null, so the steps are counted: with three used
      // types, steps 0 to 3 are allowed and step 4 throws.
      for (INDEX iStep = 0; pdtWalk != nullptr; iStep++) {
        if (iStep > ctUsed) {
          strm.Throw_t(strPrintF("Type %1 refers to itself.", pdt->GetNameText()).c_str());
        }
        if (pdtWalk->GetKind() == DTT_STRUCT) {
          pdtWalk = static_cast<CDataType_Struct*>(pdtWalk)->GetBaseID().GetDescription();
        } else if (pdtWalk->GetKind() == DTT_TYPEDEF) {
          pdtWalk = static_cast<CDataType_Typedef*>(pdtWalk)->GetTargetID().GetDescription();
        } else if (pdtWalk->GetKind() == DTT_SCRIPTSTATE) {
          pdtWalk = static_cast<CDataType_ScriptState*>(pdtWalk)->GetBaseID().GetDescription();
        } else {
          break;
        }
      }
    }
    for (CDataType* pdt : rs.apdtCreated) {
      CheckLayout_t(strm, pdt);
    }
    for (CDataType* pdt : rs.apdtCreated) {
      if (pdt->GetKind() != DTT_SCRIPTSTATE) {
        continue;
      }
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
        const SLONG slOffset = pdtss->GetLabel(i).dtsl_slOffset;
        // An offset of -1 is accepted for a label. Otherwise it must name a byte of the code: with
        // 100 bytes, 99 is the last one allowed.
        if (slOffset < -1 || slOffset >= scm_aubCode.Count()) {
          strm.Throw_t(strPrintF("Label %1 of %2 lies outside the code.", pdtss->GetLabel(i).dtsl_strName,
                                 pdt->GetNameText()).c_str());
        }
      }
    }
    for (CDataInstance* pdi : rs.apdiCreated) {
      CDataType* pdt = pdi->di_tiType.GetDescription();
      const BOOL bCode = pdt != nullptr && (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTSTATE ||
                                            pdt->GetKind() == DTT_SCRIPTLATENT);
      // For instances of these three kinds the value is a position in the code, and unlike a
      // label's offset it may not be negative. Values of other instances are not limited here.
      if (bCode && (pdi->di_slValue < 0 || pdi->di_slValue >= scm_aubCode.Count())) {
        strm.Throw_t(strPrintF("Script function %1 starts outside the code.", pdi->GetNameText()).c_str());
      }
    }
  } catch (...) {
    // Catches every kind of exception, undoes the read and passes the same exception on to the
    // caller.
    DiscardRead(rs);
    throw;
  }
  // Types made by the read but not listed as the module's own are still the module's.
  for (CDataType* pdt : rs.apdtCreated) {
    // Relies on the used index each type was given by its record; it must not be reset before this
    // loop.
    if (!rs.abListed[size_t(pdt->GetUsedIndex())]) {
      scm_apdtReadOwned.Push() = pdt;
    }
  }
  // Set only once every check has passed; DiscardRead sets it back to FALSE.
  scm_bCompiled = TRUE;
  FixTypeFunctions();
  // A state's objects are its class's objects: it uses the glue table of its owner class.
  for (CDataType* pdt : rs.apdtCreated) {
    if (pdt->GetKind() == DTT_SCRIPTSTATE) {
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      CDataType* pdtOwner = pdtss->GetOwner();
      // Comes after FixTypeFunctions so that the state takes the table its owner class has once
      // that call is done. A state whose owner is missing or is not a class gets none.
      pdtss->dtss_pFunctions =
          pdtOwner != nullptr && pdtOwner->GetKind() == DTT_STRUCT ? static_cast<CDataType_Struct*>(pdtOwner)->GetFunctions()
                                                                   : nullptr;
    }
  }
  CleanUpCollected();
  return TRUE;
}

}  // namespace DrovaneEngine
