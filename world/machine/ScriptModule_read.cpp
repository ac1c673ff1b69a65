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
#include "Core/Memory.h"
#include "startup/VMABI.h"
#include "world/machine/Checkpoints.h"
#include "world/machine/CodeVerifier.h"
#include "world/machine/Opcodes.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

namespace {

// The text goes through the identifier conversion and back, so the pointer returned does not
// belong to str and a caller may pass a temporary such as the result of ReadString_t. Empty text
// gives a literal and makes no identifier.
const char* PoolText(const CString& str) {
  if (str.Length() == 0) {
    return "";
  }
  return strConvertIDToString(strConvertStringToID(str.c_str()));
}
// Empty text gives the default IDENT and skips the conversion, so a blank name in the file stays a
// blank identifier.
IDENT PoolID(const CString& str) { return str.Length() == 0 ? IDENT() : strConvertStringToID(str.c_str()); }

// A text is stored as a 16-bit length followed by that many bytes with no terminator. The length
// is checked against what is left in the stream before the buffer is made. The result is built
// from c_str(), so a zero byte inside the stored text ends it there.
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
// Reads a record count and refuses it unless that many records of at least ctMinBytes could still
// fit in the stream, so callers can size tables by it. The product is taken in the wider type:
// 0x40000000 records of 4 bytes make 0x100000000, which would wrap to 0 in 32 bits and pass. The
// first test keeps the result within a signed INDEX.
INDEX ReadCount_t(CStream& strm, SLONG ctMinBytes) {
  const ULONG ul = ReadUL_t(strm);
  if (ul > 0x7FFFFFFFu || SQUAD(ul) * ctMinBytes > SQUAD(strm.GetBytesLeft_t())) {
    strm.Throw_t(strPrintF("Count %1 out of range in compiled script module.", ul).c_str());
  }
  return INDEX(ul);
}

}  // namespace

// Chooses in ReadFileList_t between comparing the stored source file list with the module's own
// and taking the stored list as it is.
extern BOOL scc_bAllowCompile;

// Working state of one Read_t call. Records name each other by index and may name one that comes
// later, so each reader stores plain data at once and queues the references in afnResolve.
// DiscardRead uses the two created lists to undo a failed read, and Commit uses them to finish a
// good one.
struct CScriptModule::CReadState {
  std::vector<CDataType*> apdtCreated;            // every type made by this read
  std::vector<CDataInstance*> apdiCreated;        // every instance made by this read
  // Sized by ReadUsedTypesCount_t together with abListed, so both may be indexed only after that
  // call. ReadModuleTypes_t tests it so that no outside type gets into the module's own list.
  std::vector<bool> abCreated;                    // per used index: the type was made by this read
  std::vector<bool> abListed;                     // per used index: the type is in scm_apdtTypes
  // The queued functions capture this object's address, so it must stay in place until they have
  // run. They run in the order they were queued, which keeps lists filled by them in file order.
  std::vector<std::function<void()>> afnResolve;  // index fix-ups, run once the tables are full
  CStream* pstrm = nullptr;
  CScriptModule* psm = nullptr;

  [[noreturn]] void Fail_t(const CString& str) const { pstrm->Throw_t(str.c_str()); }

  // A stored type index: a used type, or an empty reference for -1 where allowed.
  CDataType* Type_t(SLONG sl, BOOL bMayBeEmpty) const {
    if (sl == -1 && bMayBeEmpty) {
      return nullptr;
    }
    // A slot is null until its type is found or read, so a reference to a later record would fail
    // here if it were looked up too early. That is why the type readers leave their lookups to
    // afnResolve.
    if (sl < 0 || sl >= psm->scm_apdtUsedTypes.Count() || psm->scm_apdtUsedTypes[sl] == nullptr) {
      Fail_t(strPrintF("Type index %1 out of range in compiled script module.", sl));
    }
    return psm->scm_apdtUsedTypes[sl];
  }
  CTypeID TypeID_t(SLONG sl, BOOL bMayBeEmpty) const {
    CDataType* pdt = Type_t(sl, bMayBeEmpty);
    return pdt == nullptr ? CTypeID() : CTypeID(pdt);
  }
  // Works like Type_t on the instance table, which is empty until ReadInstances_t has run; the
  // type records come before that, so their instance references have to be deferred.
  CDataInstance* Instance_t(SLONG sl, BOOL bMayBeEmpty) const {
    if (sl == -1 && bMayBeEmpty) {
      return nullptr;
    }
    if (sl < 0 || sl >= psm->scm_apdiUsedInstances.Count() || psm->scm_apdiUsedInstances[sl] == nullptr) {
      Fail_t(strPrintF("Instance index %1 out of range in compiled script module.", sl));
    }
    return psm->scm_apdiUsedInstances[sl];
  }
  // A stored instance index that names a function (a latent's part, an entry of a state's
  // function table), or null for -1.
  CDataInstance* Function_t(SLONG sl) const {
    // -1 is accepted here whoever calls, so callers must be ready to store a null pointer.
    CDataInstance* pdi = Instance_t(sl, TRUE);
    CDataType* pdt = pdi == nullptr ? nullptr : pdi->GetType();
    if (pdi != nullptr && (pdt == nullptr || pdt->GetKind() != DTT_FUNCTION)) {
      Fail_t(strPrintF("Instance %1 is no function.", pdi->GetNameText()));
    }
    return pdi;
  }

  // The record of one script type after its common head, one function per kind (the
  // targeted kinds share one); references to other records wait in afnResolve.
  void ReadValueField_t(CDataType_ValueField* pdtvf);
  void ReadTargeted_t(CDataType* pdt, INDEX iKind);
  void ReadClass_t(CDataType_Struct* pdts);
  void ReadMember_t(CDataType_Struct* pdts, INDEX iMember);
  void ReadFunction_t(CDataType_Function* pdtf);
  void ReadLatent_t(CDataType_ScriptLatent* pdtsl);
  void ReadArguments_t(CDataType_Function* pdtf);
  void ReadState_t(CDataType_ScriptState* pdtss);

  // The sections of the file around the types, in file order.
  void ReadDebugLines_t();
  INDEX ReadUsedTypesCount_t();
  void ReadCode_t();
  void ReadModuleTypes_t();
  void ReadLinks_t();
  void ReadEntityClasses_t();
  // After the references are resolved: what a sound file holds; throws otherwise.
  void CheckStructure_t(INDEX ctUsed);
  // Reads every section, resolves the references and checks the result; FALSE when the file is
  // out of date (the module must be compiled again).
  BOOL ReadSections_t();
  // Hands what a successful read made to the module.
  void Commit();
};

// The byte size a kind has natively; 0 where the type's own size holds.
static SLONG NativeSize(INDEX iKind) {
  // Pointer and container sizes are those of the running build, so CheckLayout_t refuses a file
  // whose sizes came from a build with another pointer width. The containers are measured with one
  // sample element type, which stands for all element types.
  switch (iKind) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
      return SLONG(sizeof(void*));
    case DTT_HANDLE:
      return 4;
    case DTT_CSTATICARRAY:
      return SLONG(sizeof(CStaticArray<UBYTE>));
    case DTT_CSTATICSTACKARRAY:
      return SLONG(sizeof(CStaticStackArray<UBYTE>));
    case DTT_CDYNAMICCONTAINER:
      return SLONG(sizeof(CDynamicContainer<CDataType>));
    default:
      return 0;
  }
}

// Tells whether a value of the type has a pointer somewhere inside it, looking through typedefs,
// array elements, bases and members. The depth limit ends the recursion for a type that contains
// itself, which the loop check in CheckStructure_t does not look for in members.
static BOOL HoldsPointers(const CDataType* pdt, INDEX iDepth) {
  if (pdt == nullptr || iDepth > 16) {
    return FALSE;
  }
  // CString is recognised by its description and not by its kind, so it counts as holding a
  // pointer whatever its description lists as members.
  if (pdt == md_pdtCString) {
    return TRUE;
  }
  switch (pdt->GetKind()) {
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_SMARTPOINTER:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
      return TRUE;
    // A typedef and an array add no indirection of their own: the answer is that of the target or
    // the element, one level deeper.
    case DTT_TYPEDEF:
      return HoldsPointers(static_cast<const CDataType_Typedef*>(pdt)->GetTargetID().GetDescription(), iDepth + 1);
    case DTT_ARRAY:
      return HoldsPointers(static_cast<const CDataType_Array*>(pdt)->GetElementID().GetDescription(), iDepth + 1);
    case DTT_STRUCT: {
      const CDataType_Struct* pdts = static_cast<const CDataType_Struct*>(pdt);
      if (HoldsPointers(pdts->GetBaseID().GetDescription(), iDepth + 1)) {
        return TRUE;
      }
      for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
        if (HoldsPointers(pdts->GetMember(i)->GetTypeID().GetDescription(), iDepth + 1)) {
          return TRUE;
        }
      }
      return FALSE;
    }
    // Handles end up here with the plain kinds: they are 4-byte values, not pointers.
    default:
      return FALSE;
  }
}

BOOL vmHoldsPointers(const CDataType* pdt) { return HoldsPointers(pdt, 0); }

// Objects of read types are made and copied by their layout, so the layout must be sound:
// values of natively laid-out kinds have their native size, an array holds exactly its
// elements, and every member lies inside its class.
static void CheckLayout_t(CStream& strm, CDataType* pdt) {
  // Needs the references already resolved, since element, base and member sizes come from the
  // types they point to. A native size of 0 means the kind has no fixed size and the stored one
  // stands.
  const SLONG slNative = NativeSize(pdt->GetKind());
  if (slNative > 0 && pdt->GetSize() != slNative) {
    strm.Throw_t(strPrintF("Type %1 has size %2 instead of %3.", pdt->GetNameText(), pdt->GetSize(), slNative)
                     .c_str());
  }
  if (pdt->GetKind() == DTT_ARRAY) {
    CDataType_Array* pdta = static_cast<CDataType_Array*>(pdt);
    CDataType* pdtElement = pdta->GetElementID().GetDescription();
    // The product is formed in 64 bits and the loop stops once it passes 0x7FFFFFFF, so it cannot
    // overflow. An element of 4 bytes with dimensions 3 and 5 gives 60, which must be the array's
    // size. A product that stopped the loop is larger than any SLONG and so never matches.
    SQUAD sqBytes = pdtElement == nullptr ? 0 : pdtElement->GetSize();
    for (INDEX i = 0; i < pdta->GetDimensionsCount() && sqBytes <= 0x7FFFFFFF; i++) {
      sqBytes *= pdta->GetDimension(i);
    }
    // An element type without a size gives nothing to compare with, so such an array is not tested
    // here.
    if (pdtElement != nullptr && pdtElement->GetSize() > 0 && sqBytes != pdt->GetSize()) {
      strm.Throw_t(strPrintF("Array %1 does not hold its elements.", pdt->GetNameText()).c_str());
    }
  }
  if (pdt->GetKind() == DTT_STRUCT) {
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    // The base's part of an object comes first and is the base's to make and unmake (a native
    // base's glue works on it): the class holds it whole, and its own members lie after it.
    CDataType* pdtBase = pdts->GetBaseID().GetDescription();
    // Without a base this is 0, and the class's own members may then start at offset 0.
    const SLONG slBase = pdtBase != nullptr ? pdtBase->GetSize() : 0;
    // A class derives from a class: engine code takes its objects as objects of the base.
    if (pdtBase != nullptr && pdtBase->GetKind() != DTT_STRUCT) {
      strm.Throw_t(strPrintF("Class %1 names %2, which is not a class, as its base.", pdt->GetNameText(),
                             pdtBase->GetNameText())
                       .c_str());
    }
    // Stored sizes are never negative, so this can only be true when there is a base; pdtBase is
    // therefore not null in the message.
    if (slBase > pdt->GetSize()) {
      strm.Throw_t(strPrintF("Class %1 is smaller than its base %2.", pdt->GetNameText(), pdtBase->GetNameText())
                       .c_str());
    }
    for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
      const CDataType_StructMember* pdtsm = pdts->GetMember(i);
      CDataType* pdtMember = pdtsm->GetTypeID().GetDescription();
      // Summed in 64 bits so that a large offset plus a large size cannot wrap. In a class of 24
      // bytes with a base of 8, a 4-byte member at 20 ends at 24 and fits, one at 21 ends at 25
      // and is refused, and one at 4 is refused because it lies in the base's part.
      const SQUAD sqEnd = SQUAD(pdtsm->dtsm_slOffset) + (pdtMember == nullptr ? 0 : pdtMember->GetSize());
      if (sqEnd > pdt->GetSize() || pdtsm->dtsm_slOffset < slBase) {
        strm.Throw_t(
            strPrintF("Member %1 of %2 lies outside the class.", pdtsm->dtsm_strName, pdt->GetNameText())
                .c_str());
      }
      // Only members with a pointer in them need the alignment; plain data may lie at any offset.
      if (pdtsm->dtsm_slOffset % VM_POINTER_ALIGNMENT != 0 && vmHoldsPointers(pdtMember)) {
        strm.Throw_t(strPrintF("Member %1 of %2 lies at the misaligned offset %3.", pdtsm->dtsm_strName,
                               pdt->GetNameText(), pdtsm->dtsm_slOffset)
                         .c_str());
      }
    }
  }
}

// Unregisters the type first, so the registry keeps no pointer to a deleted object. A read may
// stop before a type is registered, and only some kinds are registered while reading, hence the
// test. Deletion goes through the type's own description because the pointer here has only the
// common base type.
static void DeleteReadType(CDataType* pdt) {
  if (pdt->IsRegistered()) {
    mdUnregister(pdt);
  }
  mdDelete(CMetaPointer(pdt->mdGetDataType(), static_cast<void*>(pdt)));
}

// Puts the module and the shared type and instance registries back as they were before the read.
// The used indices are reset and the lists emptied while every object still exists; only then are
// the created instances and types deleted.
void CScriptModule::DiscardRead(CReadState& rs) {
  vmRemoveFileInfos(this);
  // The table also holds outside types, which live on after this call. An index left on one of
  // them would make the next read report it as listed twice.
  for (INDEX i = 0; i < scm_apdtUsedTypes.Count(); i++) {
    if (scm_apdtUsedTypes[i] != nullptr) {
      scm_apdtUsedTypes[i]->SetUsedIndex(-1);
    }
  }
  scm_apdtUsedTypes.Clear();
  for (INDEX i = 0; i < scm_apdiUsedInstances.Count(); i++) {
    if (scm_apdiUsedInstances[i] != nullptr) {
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
  // Instances go before types because each of them refers to its type. Outside instances are not
  // in apdiCreated, so they stay registered and only lose their used index.
  for (auto it = rs.apdiCreated.rbegin(); it != rs.apdiCreated.rend(); ++it) {
    if ((*it)->IsRegistered()) {
      mdUnregisterData(*it);
    }
    delete *it;
  }
  rs.apdiCreated.clear();
  // Deleted in the reverse order of creation, so types made later go before those made earlier.
  for (auto it = rs.apdtCreated.rbegin(); it != rs.apdtCreated.rend(); ++it) {
    DeleteReadType(*it);
  }
  rs.apdtCreated.clear();
  scm_bCompiled = FALSE;
}

// Returns FALSE when the module must be compiled again. When compiling is allowed, the stored list
// must equal the module's own in count, order and names. When it is not, nothing can be rebuilt,
// so the stored list replaces the module's.
BOOL CScriptModule::ReadFileList_t(CStream& strm) {
  strm.ExpectID_t("FNMS");
  // Two bytes is the smallest entry: the length word of an empty text.
  const INDEX ct = ReadCount_t(strm, 2);
  if (ct != scm_astrSourceFiles.Count()) {
    if (scc_bAllowCompile) {
      conLogF("Compiling scripts because source file lists are of different size.\n");
      return FALSE;
    }
    // Both branches that take over the stored list empty the old one first, so that the Push below
    // puts entry i at index i.
    scm_astrSourceFiles.Clear();
  } else if (!scc_bAllowCompile) {
    scm_astrSourceFiles.Clear();
  }
  for (INDEX i = 0; i < ct; i++) {
    const CString str = ReadString_t(strm);
    // File infos are added before the names are compared, so a mismatch on a later entry leaves
    // some behind; the exit below removes them again.
    vmAddFileInfo(str, this, i);
    if (scc_bAllowCompile) {
      if (!(scm_astrSourceFiles[i] == str)) {
        conLogF("Compiling scripts because source file lists don't match.\n");
        vmRemoveFileInfos(this);
        return FALSE;
      }
    } else {
      scm_astrSourceFiles.Push() = str;
    }
  }
  return TRUE;
}

// Finds each type the script uses but does not define and puts it in its slot of the used table.
// An engine that has changed gives FALSE, and the module is compiled again; a file that
// contradicts itself throws.
BOOL CScriptModule::ReadExternalTypes_t(CStream& strm) {
  strm.ExpectID_t("EXDT");
  // The smallest entry is 10 bytes: 2 for an empty name, 4 for the index and 4 for the CRC.
  const INDEX ct = ReadCount_t(strm, 10);
  for (INDEX i = 0; i < ct; i++) {
    const CString strName = ReadString_t(strm);
    const ULONG ulIndex = ReadUL_t(strm);
    const ULONG ulCRC = ReadUL_t(strm);
    if (ulIndex >= ULONG(scm_apdtUsedTypes.Count()) || scm_apdtUsedTypes[INDEX(ulIndex)] != nullptr) {
      strm.Throw_t(
          strPrintF("Outside type index %1 out of range or repeated in compiled script module.", ulIndex)
              .c_str());
    }
    CDataType* pdt = mdFindByName(strName.c_str());
    if (pdt == nullptr) {
      conLogF("Compiling scripts because type %1 is now unknown.\n", strName);
      return FALSE;
    }
    // The stored script code was compiled against the type as it was then; a different CRC means
    // the code no longer fits it, even though the name is still known.
    if (pdt->GetCRC() != ulCRC) {
      conLogF("Compiling scripts because the type %1 has changed (CRC different).\n", strName);
      return FALSE;
    }
    // Relies on every type having the index -1 before a read starts. A type has room for one used
    // index only, so it cannot stand in two slots.
    if (pdt->GetUsedIndex() >= 0) {
      strm.Throw_t(strPrintF("Outside type %1 listed twice in compiled script module.", strName).c_str());
    }
    pdt->SetUsedIndex(SLONG(ulIndex));
    // Index and slot are set together, because DiscardRead finds the types to reset through this
    // table.
    scm_apdtUsedTypes[INDEX(ulIndex)] = pdt;
  }
  return TRUE;
}

// Kinds that a compiled module stores a record of. Simple types and void are the engine's own and
// always outside types.
static bool IsStoredKind(ULONG ulKind) {
  // The test also guards the reader itself: a kind that passes has either its own case in
  // ReadSingleScriptType_t or a chunk name in ReadTargeted_t.
  switch (ulKind) {
    case DTT_VALUEFIELD:
    case DTT_POINTER:
    case DTT_REFERENCE:
    case DTT_ARRAY:
    case DTT_STRUCT:
    case DTT_CSTATICARRAY:
    case DTT_CSTATICSTACKARRAY:
    case DTT_CDYNAMICCONTAINER:
    case DTT_FUNCTION:
    case DTT_SMARTPOINTER:
    case DTT_HANDLE:
    case DTT_TYPEDEF:
    case DTT_SCRIPTSTATE:
    case DTT_SCRIPTLATENT:
      return true;
    default:
      return false;
  }
}

// Reads the head common to all kinds, creates the type, places it in its slot and hands the rest
// to the reader for its kind. It is called once for each slot that ReadExternalTypes_t left empty,
// in rising order.
void CScriptModule::ReadSingleScriptType_t(CStream& strm, SLONG slUsedIndex, CReadState& rs) {
  strm.ExpectID_t("DTTY");
  const SLONG slStored = ReadSL_t(strm);
  // Each record carries its own index as a check. With five used types of which 0 and 3 are
  // outside types, the records must be 1, 2 and 4 in that order.
  if (slStored != slUsedIndex) {
    strm.Throw_t(strPrintF("Type record %1 found where record %2 belongs in compiled script module.",
                           slStored, slUsedIndex)
                     .c_str());
  }
  const CString strName = ReadString_t(strm);
  const SLONG slVersion = ReadSL_t(strm);
  const ULONG ulKind = ReadUL_t(strm);
  const ULONG ulFlags = ReadUL_t(strm);
  const SLONG slSize = ReadSL_t(strm);
  // Must come before the type is created: from here on the kind picks the class to create, the
  // casts and the chunk name.
  if (!IsStoredKind(ulKind)) {
    strm.Throw_t(strPrintF("Type %1 has kind %2 that cannot be read.", strName, ulKind).c_str());
  }
  if (slSize < 0) {
    strm.Throw_t(strPrintF("Type %1 has a negative size.", strName).c_str());
  }
  CDataType* pdt = mdCreateDataType(INDEX(ulKind));
  if (pdt == nullptr) {
    strm.Throw_t(strPrintF("Type %1 cannot be created.", strName).c_str());
  }
  // Recorded right after creation, so that a throw anywhere later in the record still lets
  // DiscardRead delete the type.
  rs.apdtCreated.push_back(pdt);
  rs.abCreated[size_t(slUsedIndex)] = true;
  pdt->SetName(strName.c_str());
  pdt->SetVersion(slVersion);
  pdt->SetUsedIndex(slUsedIndex);
  // A type that a compiled module defines is always a script type, whatever the file says.
  pdt->SetFlags(ulFlags | DTF_SCRIPTDEFINED);
  // This size is used before the whole layout can be checked: ReadMember_t compares member offsets
  // with it.
  pdt->SetSize(slSize);
  scm_apdtUsedTypes[slUsedIndex] = pdt;

  const INDEX iKind = INDEX(ulKind);
  switch (iKind) {
    case DTT_VALUEFIELD:
      rs.ReadValueField_t(static_cast<CDataType_ValueField*>(pdt));
      break;
    case DTT_STRUCT:
      rs.ReadClass_t(static_cast<CDataType_Struct*>(pdt));
      break;
    case DTT_FUNCTION:
      rs.ReadFunction_t(static_cast<CDataType_Function*>(pdt));
      break;
    case DTT_SCRIPTLATENT:
      rs.ReadLatent_t(static_cast<CDataType_ScriptLatent*>(pdt));
      break;
    case DTT_SCRIPTSTATE:
      rs.ReadState_t(static_cast<CDataType_ScriptState*>(pdt));
      break;
    // Pointers, references, arrays, containers, handles and typedefs all store one inner type
    // index, so they share a reader.
    default:
      rs.ReadTargeted_t(pdt, iKind);
      break;
  }
  // Value fields and classes are registered as soon as they are read; a name that is taken
  // refuses the file rather than leaving two types of one name.
  if (iKind == DTT_VALUEFIELD || iKind == DTT_STRUCT) {
    if (mdFindByName(strName.c_str()) != nullptr || !mdRegister(pdt)) {
      strm.Throw_t(strPrintF("Data type %1 is already registered.", strName).c_str());
    }
  }
}

void CScriptModule::CReadState::ReadValueField_t(CDataType_ValueField* pdtvf) {
  CStream& strm = *pstrm;
  strm.ExpectID_t("VFLD");
  const ULONG ulField = ReadUL_t(strm);
  // Only 0 and 1 are valid field types.
  if (ulField > 1) {
    strm.Throw_t(strPrintF("Value field %1 of unknown kind.", pdtvf->GetNameText()).c_str());
  }
  pdtvf->SetFieldType(INDEX(ulField));
  strm.ExpectID_t("VFEN");
  // An entry takes at least 8 bytes: a 4-byte value and two empty texts of 2 bytes each.
  const INDEX ct = ReadCount_t(strm, 8);
  for (INDEX i = 0; i < ct; i++) {
    const SLONG slValue = ReadSL_t(strm);
    const CString strEntry = ReadString_t(strm);
    const CString strLabel = ReadString_t(strm);
    pdtvf->AddEntry(slValue, PoolText(strEntry), PoolText(strLabel));
  }
}

// Reads a type that is built on one other type, its target or element. Arrays also store their
// dimensions.
void CScriptModule::CReadState::ReadTargeted_t(CDataType* pdt, INDEX iKind) {
  CStream& strm = *pstrm;
  // Indexed by kind, so its order must follow the DTT_ constants. Kinds without a name here have
  // their own reader or no stored record, and the dispatch in ReadSingleScriptType_t does not send
  // them here.
  static const char* const astrChunks[DTT_COUNT] = {/* DTT_SIMPLE */ nullptr,
                                                    /* DTT_VALUEFIELD */ nullptr,
                                                    /* DTT_POINTER */ "PNTR",
                                                    /* DTT_REFERENCE */ "REFE",
                                                    /* DTT_ARRAY */ "ARRY",
                                                    /* DTT_STRUCT */ nullptr,
                                                    /* DTT_CSTATICARRAY */ "SARR",
                                                    /* DTT_CSTATICSTACKARRAY */ "STAR",
                                                    /* DTT_CDYNAMICCONTAINER */ "DCTR",
                                                    /* DTT_FUNCTION */ nullptr,
                                                    /* DTT_VOID */ nullptr,
                                                    /* DTT_SMARTPOINTER */ "SPTR",
                                                    /* DTT_HANDLE */ "HNDL",
                                                    /* DTT_TYPEDEF */ "TDEF"};
  strm.ExpectID_t(astrChunks[iKind]);
  const SLONG slInner = ReadSL_t(strm);
  // Decides which class the fix-up casts to. Containers have an element type and the other kinds a
  // target, set through different base classes, so a new kind must be put on the right side.
  const BOOL bContainer = iKind == DTT_ARRAY || iKind == DTT_CSTATICARRAY || iKind == DTT_CSTATICSTACKARRAY ||
                          iKind == DTT_CDYNAMICCONTAINER;
  // Captures plain values, since this call has returned long before the fix-up runs.
  afnResolve.push_back([pdt, slInner, bContainer, this]() {
    const CTypeID ti = TypeID_t(slInner, FALSE);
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
      // A dimension of zero or less would give a meaningless product when CheckLayout_t multiplies
      // the dimensions by the element size.
      if (asl[size_t(i)] <= 0) {
        strm.Throw_t(
            strPrintF("Array %1 has a dimension of %2.", pdt->GetNameText(), asl[size_t(i)]).c_str());
      }
    }
    static_cast<CDataType_Array*>(pdt)->SetDimensions(asl.data(), ct);
  }
}

// Reads the class's head, hints and members, then its lists of functions, states and latents, its
// components and its virtual tables. The class may name types and instances that are still unread,
// so all its lists of references are filled by fix-ups.
void CScriptModule::CReadState::ReadClass_t(CDataType_Struct* pdts) {
  CStream& strm = *pstrm;
  strm.ExpectID_t("CLAS");
  const SLONG slBase = ReadSL_t(strm);
  pdts->SetExtraIdentifier(PoolID(ReadString_t(strm)));
  pdts->SetDisplayName(PoolID(ReadString_t(strm)));
  // The hooks a script class has are the machine's (made, copied and deleted by its kinds and the
  // script glue): one that named others would have an engine class's new or delete run on the
  // machine's objects.
  const ULONG ulGlueMask = ReadUL_t(strm);
  if (ulGlueMask != MD_CONCRETE_MASK) {
    strm.Throw_t(strPrintF("Class %1 has the hooks 0x%2, not a script class's.", pdts->GetNameText(),
                           strArg(ulGlueMask, "X"))
                     .c_str());
  }
  pdts->SetGlueMask(ulGlueMask);
  // -1 is allowed and means a class without a base. That the base is a class is checked later, in
  // CheckLayout_t.
  afnResolve.push_back([pdts, slBase, this]() { pdts->SetBase(TypeID_t(slBase, TRUE)); });
  strm.ExpectID_t("CHNT");
  // A hint is two texts, so at least 4 bytes.
  const INDEX ctHints = ReadCount_t(strm, 4);
  for (INDEX i = 0; i < ctHints; i++) {
    const CString strH = ReadString_t(strm);
    const CString strV = ReadString_t(strm);
    pdts->AddHint(PoolText(strH), PoolText(strV));
  }
  strm.ExpectID_t("MBRS");
  // The smallest member is 30 bytes: type 4, four empty texts 8, offset 4, flags 4, two single
  // bytes, the hint chunk's ID 4 and its count 4. A change to the member record must change this
  // number too.
  const INDEX ctMembers = ReadCount_t(strm, 30);
  // The mark stands once before all members and not before each one.
  strm.ExpectID_t("MMBR");
  for (INDEX i = 0; i < ctMembers; i++) {
    ReadMember_t(pdts, i);
  }
  // The lists and the chunk names below are paired by position, so both arrays must keep the same
  // order, which is also the order in the file.
  CDynamicContainer<CDataType>* acdt[3] = {&pdts->dts_cdtFunctions, &pdts->dts_cdtStates,
                                           &pdts->dts_cdtLatents};
  const char* astrIDs[3] = {"FNCS", "STTS", "LTTS"};
  for (INDEX k = 0; k < 3; k++) {
    strm.ExpectID_t(astrIDs[k]);
    const INDEX ct = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ct; i++) {
      const SLONG sl = ReadSL_t(strm);
      CDynamicContainer<CDataType>* pcdt = acdt[k];
      afnResolve.push_back([pcdt, sl, this]() { pcdt->Add(Type_t(sl, FALSE)); });
    }
  }
  strm.ExpectID_t("CMPS");
  // A component takes at least 12 bytes: its chunk ID, its type index and two empty texts.
  const INDEX ctComps = ReadCount_t(strm, 12);
  for (INDEX i = 0; i < ctComps; i++) {
    strm.ExpectID_t("COMP");
    const SLONG sl = ReadSL_t(strm);
    CDataType_StructComponent& dtsc = pdts->dts_aComponents.Push();
    dtsc.dtsc_strName = ReadString_t(strm);
    dtsc.dtsc_strFile = ReadString_t(strm);
    // The fix-up keeps the position and not the reference dtsc, because a later Push may move the
    // elements of the array.
    afnResolve.push_back(
        [pdts, i, sl, this]() { pdts->dts_aComponents[i].dtsc_tiType = TypeID_t(sl, FALSE); });
  }
  CDynamicContainer<CDataInstance>* acdi[3] = {&pdts->dts_cdiVirtualFunctions, &pdts->dts_cdiVirtualStates,
                                               &pdts->dts_cdiVirtualLatents};
  const char* astrVIDs[3] = {"VFT_", "VST_", "VLT_"};
  for (INDEX k = 0; k < 3; k++) {
    strm.ExpectID_t(astrVIDs[k]);
    const INDEX ct = ReadCount_t(strm, 4);
    for (INDEX i = 0; i < ct; i++) {
      const SLONG sl = ReadSL_t(strm);
      CDynamicContainer<CDataInstance>* pcdi = acdi[k];
      // Empty entries are refused here, unlike in a state's function table, where -1 is stored as
      // null.
      afnResolve.push_back([pcdi, sl, this]() { pcdi->Add(Instance_t(sl, FALSE)); });
    }
  }
}

// Reads one member and appends it to the class. iMember must be the position it gets there, which
// holds because a new class has no members and ReadClass_t calls this in order.
void CScriptModule::CReadState::ReadMember_t(CDataType_Struct* pdts, INDEX iMember) {
  CStream& strm = *pstrm;
  CDataType_StructMember dtsm;
  const SLONG slType = ReadSL_t(strm);
  dtsm.dtsm_strLabel = PoolText(ReadString_t(strm));
  dtsm.dtsm_strName = PoolText(ReadString_t(strm));
  dtsm.dtsm_strID = PoolText(ReadString_t(strm));
  dtsm.dtsm_strGroup = PoolText(ReadString_t(strm));
  dtsm.dtsm_slOffset = ReadSL_t(strm);
  dtsm.dtsm_ulFlags = ReadUL_t(strm);
  UBYTE ubChar = 0;
  strm.Read_t(ubChar);
  strm.Read_t(dtsm.dtsm_ubContext);
  strm.ExpectID_t("MHNT");
  // As in the class itself, a hint takes at least 4 bytes.
  const INDEX ctHints = ReadCount_t(strm, 4);
  for (INDEX j = 0; j < ctHints; j++) {
    const CString strH = ReadString_t(strm);
    const CString strV = ReadString_t(strm);
    dtsm.dtsm_aHints.Push() = CDataType_Hint(PoolText(strH), PoolText(strV));
  }
  // A first check, as the member's type and size are not known yet. An offset equal to the class
  // size passes for now; CheckLayout_t later refuses it if the member has any size.
  if (dtsm.dtsm_slOffset < 0 || dtsm.dtsm_slOffset > pdts->GetSize()) {
    strm.Throw_t(
        strPrintF("Member %1 of %2 lies outside the class.", dtsm.dtsm_strName, pdts->GetNameText()).c_str());
  }
  pdts->AddMember(dtsm);
  // Looks the member up again by its number, as the local dtsm is only a copy and the class's
  // array may have moved since.
  afnResolve.push_back(
      [pdts, iMember, slType, this]() { pdts->GetMember(iMember)->dtsm_tiType = TypeID_t(slType, FALSE); });
}

void CScriptModule::CReadState::ReadFunction_t(CDataType_Function* pdtf) {
  CStream& strm = *pstrm;
  strm.ExpectID_t("FUNC");
  const SLONG slOwner = ReadSL_t(strm);
  strm.ExpectID_t("FRET");
  const SLONG slResult = ReadSL_t(strm);
  // The owner may be missing, for a function that belongs to no class, but the result type must be
  // given.
  afnResolve.push_back([pdtf, slOwner, slResult, this]() {
    pdtf->SetOwner(TypeID_t(slOwner, TRUE));
    pdtf->SetResult(TypeID_t(slResult, FALSE));
  });
  strm.ExpectID_t("FARG");
  ReadArguments_t(pdtf);
}

// A latent has a required owner and three parts, each an instance of a function or -1 for none.
// Whether the owner lists the latent and whether the parts belong to it is checked in
// CheckStructure_t.
void CScriptModule::CReadState::ReadLatent_t(CDataType_ScriptLatent* pdtsl) {
  CStream& strm = *pstrm;
  strm.ExpectID_t("LTNT");
  const SLONG slOwner = ReadSL_t(strm);
  SLONG aslInstances[3];
  for (SLONG& sl : aslInstances) {
    sl = ReadSL_t(strm);
  }
  // The array is captured by value, so each fix-up has its own copy of the three indices.
  afnResolve.push_back([pdtsl, slOwner, aslInstances, this]() {
    pdtsl->SetOwner(TypeID_t(slOwner, FALSE));
    for (INDEX iPart = 0; iPart < 3; iPart++) {
      pdtsl->dtsl_apdiParts[iPart] = Function_t(aslInstances[iPart]);
    }
  });
  strm.ExpectID_t("LARG");
  ReadArguments_t(pdtsl);
}

// Shared by functions and latents. It appends to the type's arguments, and the fix-up finds each
// one by its number, so the type must have no arguments before the call.
void CScriptModule::CReadState::ReadArguments_t(CDataType_Function* pdtf) {
  CStream& strm = *pstrm;
  // An argument takes at least 10 bytes: an empty name, a type index and the flags.
  const INDEX ct = ReadCount_t(strm, 10);
  for (INDEX i = 0; i < ct; i++) {
    CDataType_FunctionArgument dtfa;
    dtfa.dtfa_strName = PoolText(ReadString_t(strm));
    const SLONG sl = ReadSL_t(strm);
    const ULONG ulArgFlags = ReadUL_t(strm);
    // The file stores 32 bits but the argument keeps 8; a larger value would silently lose its
    // upper bits in the cast.
    if (ulArgFlags > 0xFF) {
      strm.Throw_t(
          strPrintF("Argument %1 of %2 has flags out of range.", dtfa.dtfa_strName, pdtf->GetNameText())
              .c_str());
    }
    dtfa.dtfa_ubContext = UBYTE(ulArgFlags);
    pdtf->AddArgument(dtfa);
    afnResolve.push_back([pdtf, i, sl, this]() { pdtf->GetArgument(i).dtfa_tiType = TypeID_t(sl, FALSE); });
  }
}

// Reads a state's owner, base state, functions, labels and virtual function table. The kinds of
// base and functions are tested in the fix-ups, the first point at which those types can be looked
// up.
void CScriptModule::CReadState::ReadState_t(CDataType_ScriptState* pdtss) {
  CStream& strm = *pstrm;
  strm.ExpectID_t("STTE");
  const SLONG slOwner = ReadSL_t(strm);
  const SLONG slBase = ReadSL_t(strm);
  afnResolve.push_back([pdtss, slOwner, slBase, this]() {
    pdtss->SetOwner(TypeID_t(slOwner, FALSE));
    CDataType* pdtBase = Type_t(slBase, TRUE);
    if (pdtBase != nullptr && pdtBase->GetKind() != DTT_SCRIPTSTATE) {
      Fail_t(strPrintF("State %1 derives from %2 that is no state.", pdtss->GetNameText(),
                       pdtBase->GetNameText()));
    }
    // With no base stored, pdtBase is null and the state gets an empty base.
    pdtss->SetBase(CTypeID(pdtBase));
  });
  strm.ExpectID_t("FNCS");
  const INDEX ctF = ReadCount_t(strm, 4);
  for (INDEX i = 0; i < ctF; i++) {
    const SLONG sl = ReadSL_t(strm);
    afnResolve.push_back([pdtss, sl, this]() {
      CDataType* pdtFunction = Type_t(sl, FALSE);
      if (pdtFunction->GetKind() != DTT_FUNCTION) {
        Fail_t(
            strPrintF("State %1 lists %2 as a function.", pdtss->GetNameText(), pdtFunction->GetNameText()));
      }
      pdtss->dtss_cdtFunctions.Add(pdtFunction);
    });
  }
  strm.ExpectID_t("LABS");
  // A label takes at least 10 bytes: an empty name, its offset and its stack depth.
  const INDEX ctL = ReadCount_t(strm, 10);
  for (INDEX i = 0; i < ctL; i++) {
    // The label's name is read in a statement of its own because C++ does not fix the order in
    // which call arguments are evaluated; two reads inside one call could come in the wrong order.
    // The offset is checked in CheckStructure_t, once the code has been read.
    const CString strLabel = ReadString_t(strm);
    CDataType_ScriptLabel dtsl(PoolText(strLabel), ReadSL_t(strm));
    dtsl.dtsl_slStackDepth = ReadSL_t(strm);
    if (dtsl.dtsl_slStackDepth < 0) {
      strm.Throw_t(
          strPrintF("Label %1 of %2 has a negative frame size.", dtsl.dtsl_strName, pdtss->GetNameText())
              .c_str());
    }
    pdtss->AddLabel(dtsl);
  }
  strm.ExpectID_t("VFT_");
  const INDEX ctV = ReadCount_t(strm, 4);
  for (INDEX i = 0; i < ctV; i++) {
    const SLONG sl = ReadSL_t(strm);
    // An entry of -1 is added as null and not skipped, so the entries after it keep their
    // positions in the table.
    afnResolve.push_back([pdtss, sl, this]() { pdtss->dtss_cdiVirtualFunctions.Add(Function_t(sl)); });
  }
}

// Fills the instance table. A stored value of -1 marks an outside instance that is looked up by
// name and must still have the type it had; any other value makes a new instance owned by this
// module. FALSE means that the engine has changed and the module must be compiled again.
BOOL CScriptModule::ReadInstances_t(CStream& strm, CReadState& rs) {
  strm.ExpectID_t("DINT");
  // The smallest record is 20 bytes: the record ID, two empty texts, the value, the flags and the
  // ID that opens the type.
  const INDEX ct = ReadCount_t(strm, 20);
  scm_apdiUsedInstances.Push(ct);
  // Null marks a slot as not yet filled; Instance_t and DiscardRead both test for it.
  for (INDEX i = 0; i < ct; i++) {
    scm_apdiUsedInstances[i] = nullptr;
  }
  for (INDEX i = 0; i < ct; i++) {
    strm.ExpectID_t("DIN_");
    const CString strName = ReadString_t(strm);
    const CString strAlias = ReadString_t(strm);
    const SLONG slValue = ReadSL_t(strm);
    const ULONG ulFlags = ReadUL_t(strm);
    if (slValue == -1) {
      CDataInstance* pdi = mdFindDataByName(strName.c_str());
      if (pdi == nullptr) {
        conLogF("Compiling because %1 data instance no longer exists.\n", strArg(strName, "q"));
        return FALSE;
      }
      if (pdi->di_slUsedIndex >= 0) {
        strm.Throw_t(strPrintF("Instance %1 listed twice in compiled script module.", strName).c_str());
      }
      // Set before the type is compared, as the exit with FALSE below then still finds the
      // instance in the table and resets its index.
      pdi->di_slUsedIndex = i;
      scm_apdiUsedInstances[i] = pdi;
      // The type is stored either as an index into the used types or as its description in text.
      // With any other ID strStored stays empty, which matches only an instance that has no type
      // now.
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
      // Types are compared by their description, which works for both stored forms.
      if (!(strStored == strNow)) {
        conLogF("Compiling because type of %1 data instance has changed.\n", strArg(strName, "q"));
        return FALSE;
      }
    } else {
      CDataInstance* pdi = new CDataInstance;
      // Recorded before anything is filled in, so that a throw below does not leak the instance.
      rs.apdiCreated.push_back(pdi);
      pdi->di_idName = PoolID(strName);
      pdi->di_idAlias = PoolID(strAlias);
      pdi->di_slValue = slValue;
      pdi->di_ulFlags = ulFlags;
      pdi->di_pmodOwner = this;
      strm.ExpectID_t("DTIX");
      pdi->di_tiType = rs.TypeID_t(ReadSL_t(strm), FALSE);
      // An instance is found by name, so a blank or taken name refuses the file. If this throws,
      // the instance may be unregistered, which is why DiscardRead asks before it unregisters.
      if (strName.Length() == 0 || mdFindDataByName(strName.c_str()) != nullptr || !mdRegisterData(pdi)) {
        strm.Throw_t(strPrintF("Data instance %1 is unnamed or already registered.", strName).c_str());
      }
      pdi->di_slUsedIndex = i;
      scm_apdiUsedInstances[i] = pdi;
      // Only instances made here go into the module's own list; outside ones appear in the used
      // table alone.
      scm_apdiInstances.Push() = pdi;
    }
  }
  return TRUE;
}

void CScriptModule::CReadState::ReadDebugLines_t() {
  CStream& strm = *pstrm;
  strm.ExpectID_t("DBGI");
  // Three 4-byte numbers make a line entry of 12 bytes.
  const INDEX ctLines = ReadCount_t(strm, 12);
  for (INDEX i = 0; i < ctLines; i++) {
    CSourceLineEntry& sle = psm->scm_asleDebugLines.Push();
    sle.sle_slSourceFile = ReadSL_t(strm);
    sle.sle_slLine = ReadSL_t(strm);
    sle.sle_slAddress = ReadSL_t(strm);
    // -1 is accepted as a line without a source file. Other values index the list that
    // ReadFileList_t has already settled, so that section has to be read first.
    if (sle.sle_slSourceFile < -1 || sle.sle_slSourceFile >= psm->scm_astrSourceFiles.Count()) {
      strm.Throw_t(
          strPrintF("Debug line names source file %1 that the module does not have.", sle.sle_slSourceFile)
              .c_str());
    }
  }
}

// Sizes the used table and the two flag lists alongside it. All slots start as null:
// ReadExternalTypes_t fills some of them, and ReadSections_t takes every slot still null as one
// whose record follows.
INDEX CScriptModule::CReadState::ReadUsedTypesCount_t() {
  CStream& strm = *pstrm;
  strm.ExpectID_t("USDT");
  const INDEX ctUsed = ReadCount_t(strm, 1);
  psm->scm_apdtUsedTypes.Push(ctUsed);
  for (INDEX i = 0; i < ctUsed; i++) {
    psm->scm_apdtUsedTypes[i] = nullptr;
  }
  abCreated.assign(size_t(ctUsed), false);
  abListed.assign(size_t(ctUsed), false);
  return ctUsed;
}

// Reads the code bytes, the constants, the strings and the identifiers. The old code and constants
// are emptied first, so the number of code bytes is exactly the stored count, which
// CheckStructure_t uses as the end of the code.
void CScriptModule::CReadState::ReadCode_t() {
  CStream& strm = *pstrm;
  strm.ExpectID_t("CODE");
  const INDEX ctCode = ReadCount_t(strm, 1);
  psm->scm_tsTranslation.Drop();
  psm->scm_aubCode.PopAll();
  // An empty block is skipped, so Push and Read_t are not called with a count of 0.
  if (ctCode > 0) {
    strm.Read_t(psm->scm_aubCode.Push(ctCode), ctCode);
  }
  strm.ExpectID_t("CNST");
  const INDEX ctConst = ReadCount_t(strm, 1);
  psm->scm_aubConstants.PopAll();
  if (ctConst > 0) {
    strm.Read_t(psm->scm_aubConstants.Push(ctConst), ctConst);
  }
  strm.ExpectID_t("CSTR");
  const INDEX ctStr = ReadCount_t(strm, 2);
  for (INDEX i = 0; i < ctStr; i++) {
    psm->scm_astrStrings.Push() = ReadString_t(strm);
  }
  strm.ExpectID_t("CIDS");
  const INDEX ctIds = ReadCount_t(strm, 2);
  for (INDEX i = 0; i < ctIds; i++) {
    psm->scm_aidIdentifiers.Push() = PoolID(ReadString_t(strm));
  }
}

void CScriptModule::CReadState::ReadModuleTypes_t() {
  CStream& strm = *pstrm;
  strm.ExpectID_t("DTTY");
  const INDEX ctTypes = ReadCount_t(strm, 4);
  for (INDEX i = 0; i < ctTypes; i++) {
    const SLONG sl = ReadSL_t(strm);
    // Looked up directly and not through a fix-up, since all type records have been read by now.
    CDataType* pdt = Type_t(sl, FALSE);
    // The module deletes what it lists: only types this read made, each once.
    if (!abCreated[size_t(sl)] || abListed[size_t(sl)]) {
      strm.Throw_t(strPrintF("Module type index %1 names an outside or repeated type.", sl).c_str());
    }
    // Commit reads this mark: types made by the read but not marked go into scm_apdtReadOwned.
    abListed[size_t(sl)] = true;
    psm->scm_apdtTypes.Push() = pdt;
  }
}

void CScriptModule::CReadState::ReadLinks_t() {
  CStream& strm = *pstrm;
  strm.ExpectID_t("DTLT");
  const INDEX ctTL = ReadCount_t(strm, 4);
  for (INDEX i = 0; i < ctTL; i++) {
    CDataType* pdt = Type_t(ReadSL_t(strm), TRUE);
    // An entry is added for an index of -1 too, and left blank, so that the position of each later
    // link stays the same as in the file.
    CModuleLinkEntry& mle = psm->scm_amleTypeLinks.Push();
    if (pdt != nullptr) {
      mle.mle_pTarget = pdt;
      mle.mle_strName = pdt->GetNameText();
    }
  }
  strm.ExpectID_t("DILT");
  const INDEX ctIL = ReadCount_t(strm, 4);
  for (INDEX i = 0; i < ctIL; i++) {
    CDataInstance* pdi = Instance_t(ReadSL_t(strm), TRUE);
    CModuleLinkEntry& mle = psm->scm_amleInstanceLinks.Push();
    if (pdi != nullptr) {
      mle.mle_pTarget = pdi;
      mle.mle_strName = pdi->GetNameText();
    }
  }
}

void CScriptModule::CReadState::ReadEntityClasses_t() {
  CStream& strm = *pstrm;
  strm.ExpectID_t("ENCL");
  // An entity class takes at least 8 bytes: its class ID and two empty texts.
  const INDEX ctEC = ReadCount_t(strm, 8);
  for (INDEX i = 0; i < ctEC; i++) {
    CModuleEntityClass& mec = psm->scm_amecEntityClasses.Push();
    mec.mec_slClassID = ReadSL_t(strm);
    mec.mec_strEntityType = ReadString_t(strm);
    mec.mec_strPropertiesType = ReadString_t(strm);
  }
}

// Sound structure: no class or state derives from itself, no typedef names itself, and script
// functions and state labels lie inside the code.
void CScriptModule::CReadState::CheckStructure_t(INDEX ctUsed) {
  CStream& strm = *pstrm;
  // Follows bases and typedef targets, which may alternate, as when a class's base is a typedef of
  // another class. More than ctUsed steps are taken as a loop: with three used types, a class that
  // is its own base is refused at step 4.
  for (CDataType* pdt : apdtCreated) {
    CDataType* pdtWalk = pdt;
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
        // Any other kind ends the chain, so a class that holds a pointer to its own type is not a
        // loop.
        break;
      }
    }
  }
  // Runs after the loop check because the layout check itself goes down through bases and
  // typedefs.
  for (CDataType* pdt : apdtCreated) {
    CheckLayout_t(strm, pdt);
  }
  const SLONG ctCode = psm->scm_aubCode.Count();
  for (CDataType* pdt : apdtCreated) {
    if (pdt->GetKind() != DTT_SCRIPTSTATE) {
      continue;
    }
    CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
    for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
      const SLONG slOffset = pdtss->GetLabel(i).dtsl_slOffset;
      // An offset of -1 is let through; any other must be the position of a byte in the code.
      if (slOffset < -1 || slOffset >= ctCode) {
        strm.Throw_t(strPrintF("Label %1 of %2 lies outside the code.", pdtss->GetLabel(i).dtsl_strName,
                               pdt->GetNameText())
                         .c_str());
      }
    }
  }
  for (CDataInstance* pdi : apdiCreated) {
    CDataType* pdt = pdi->di_tiType.GetDescription();
    const BOOL bCode =
        pdt != nullptr && (pdt->GetKind() == DTT_FUNCTION || pdt->GetKind() == DTT_SCRIPTSTATE ||
                           pdt->GetKind() == DTT_SCRIPTLATENT);
    // For these kinds the value is the address where the code starts, so it must be from 0 to
    // ctCode - 1, and a module without code can have none. Instances of other types may have any
    // value.
    if (bCode && (pdi->di_slValue < 0 || pdi->di_slValue >= ctCode)) {
      strm.Throw_t(strPrintF("Script function %1 starts outside the code.", pdi->GetNameText()).c_str());
    }
  }
  // A class's tables of virtual functions, states and latents name its own or its bases': the
  // machine calls them on the class's objects (its constructor and destructor among them).
  for (CDataType* pdt : apdtCreated) {
    if (pdt->GetKind() != DTT_STRUCT) {
      continue;
    }
    CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    const CDynamicContainer<CDataInstance>* acdi[3] = {&pdts->dts_cdiVirtualFunctions, &pdts->dts_cdiVirtualStates,
                                                       &pdts->dts_cdiVirtualLatents};
    // The kind expected in each of the three tables, in the same order as acdi.
    const INDEX aiKinds[3] = {DTT_FUNCTION, DTT_SCRIPTSTATE, DTT_SCRIPTLATENT};
    for (INDEX k = 0; k < 3; k++) {
      for (INDEX i = 0; i < acdi[k]->Count(); i++) {
        const CDataInstance* pdi = acdi[k]->Pointer(i);
        CDataType* pdtEntry = pdi != nullptr ? pdi->di_tiType.GetDescription() : nullptr;
        if (pdtEntry == nullptr) {
          continue;
        }
        CDataType* pdtOwner = nullptr;
        if (pdtEntry->GetKind() == DTT_FUNCTION || pdtEntry->GetKind() == DTT_SCRIPTLATENT) {
          pdtOwner = static_cast<CDataType_Function*>(pdtEntry)->GetOwner();
        } else if (pdtEntry->GetKind() == DTT_SCRIPTSTATE) {
          pdtOwner = static_cast<CDataType_ScriptState*>(pdtEntry)->GetOwner();
        }
        // The owner must be the class itself or one it derives from. If B derives from A, B may
        // list a function of A, but A may not list one of B.
        if (pdtEntry->GetKind() != aiKinds[k] || pdtOwner == nullptr || !mdIsDerivedFrom(pdt, pdtOwner)) {
          strm.Throw_t(strPrintF("Class %1 lists %2, which is not one of its own or its bases'.", pdt->GetNameText(),
                                 pdi->GetNameText())
                           .c_str());
        }
      }
    }
  }
  // A latent runs on objects of its owner: the owner lists it among its own.
  for (CDataType* pdt : apdtCreated) {
    CDataType* pdtOwner = nullptr;
    const CDynamicContainer<CDataType>* pcdt = nullptr;
    if (pdt->GetKind() == DTT_SCRIPTLATENT) {
      pdtOwner = static_cast<CDataType_ScriptLatent*>(pdt)->GetOwner();
      // If the owner is missing or is not a class, pcdt stays null, the search is skipped and the
      // latent is refused as not listed.
      if (pdtOwner != nullptr && pdtOwner->GetKind() == DTT_STRUCT) {
        pcdt = &static_cast<CDataType_Struct*>(pdtOwner)->dts_cdtLatents;
      }
    } else {
      continue;
    }
    BOOL bListed = FALSE;
    for (INDEX i = 0; pcdt != nullptr && i < pcdt->Count() && !bListed; i++) {
      bListed = pcdt->Pointer(i) == pdt;
    }
    if (!bListed) {
      strm.Throw_t(strPrintF("%1 is not listed by its owner.", pdt->GetNameText()).c_str());
    }
    // A latent's parts are its own functions: the state manager runs them in the latent's frame.
    if (pdt->GetKind() == DTT_SCRIPTLATENT) {
      // A missing part is fine. One that is there must be a function whose owner is the latent
      // itself, not the class that owns the latent.
      for (CDataInstance* pdiPart : static_cast<CDataType_ScriptLatent*>(pdt)->dtsl_apdiParts) {
        const CDataType* pdtPart = pdiPart != nullptr ? pdiPart->di_tiType.GetDescription() : nullptr;
        if (pdiPart != nullptr && (pdtPart == nullptr || pdtPart->GetKind() != DTT_FUNCTION ||
                                   static_cast<const CDataType_Function*>(pdtPart)->GetOwner() != pdt)) {
          strm.Throw_t(strPrintF("%1 names %2, which is not one of its parts.", pdt->GetNameText(),
                                 pdiPart->GetNameText())
                           .c_str());
        }
      }
    }
  }
}

// The order of the calls is that of the sections in the file, and each relies on those before it:
// the table size, then outside types, then records, then instances. The fix-ups come after all the
// tables are full, and the checks after the fix-ups.
BOOL CScriptModule::CReadState::ReadSections_t() {
  CStream& strm = *pstrm;
  CScriptModule& sm = *psm;
  strm.ExpectID_t("SCB_");
  strm.ExpectID_t("HASH");
  strm.Read_t(sm.scm_aubExportHash, 16);
  // The file must be what the writer left: a file of an older layout is compiled again, a
  // damaged one is refused before anything in it is believed.
  if (memcmp(sm.scm_aubExportHash + 8, VM_MODULE_LAYOUT_TAG, 8) != 0) {
    conLogF("Compiling because the compiled script module has an older layout.\n");
    return FALSE;
  }
  {
    // The rest of the stream is read once as a block for the checksum, then the position is set
    // back so that the sections are read from the same bytes.
    const SLONG slPos = strm.GetPos_t();
    const SLONG ctBody = strm.GetBytesLeft_t();
    std::vector<UBYTE> aubBody(size_t(ctBody > 0 ? ctBody : 0));
    if (ctBody > 0) {
      strm.Read_t(aubBody.data(), ctBody);
    }
    strm.SeekBeg_t(slPos);
    UBYTE aubHash[16];
    // All 16 bytes must match. The last eight were found equal to the layout tag above, so the
    // hash made here has to end with that tag too.
    vmMakeModuleHash(aubBody.data(), ctBody, aubHash);
    if (memcmp(aubHash, sm.scm_aubExportHash, 16) != 0) {
      strm.Throw_t("The compiled script module is damaged (its checksum differs).");
    }
  }
  sm.scm_bUseScriptVersions = TRUE;
  if (mdFindDataByName(("_aubExportedMD5Hash_" + strFileName(sm.scm_strPath.c_str()) + "_scm").c_str()) !=
      nullptr) {
    sm.scm_bUseScriptVersions = TRUE;
  }
  if (!sm.ReadFileList_t(strm)) {
    return FALSE;
  }
  ReadDebugLines_t();
  const INDEX ctUsed = ReadUsedTypesCount_t();
  if (!sm.ReadExternalTypes_t(strm)) {
    return FALSE;
  }
  // Slots that are still null are the script's own types; their records follow in the order of
  // these slots.
  for (INDEX i = 0; i < ctUsed; i++) {
    if (sm.scm_apdtUsedTypes[i] == nullptr) {
      sm.ReadSingleScriptType_t(strm, i, *this);
    }
  }
  if (!sm.ReadInstances_t(strm, *this)) {
    return FALSE;
  }
  ReadCode_t();
  ReadModuleTypes_t();
  ReadLinks_t();
  ReadEntityClasses_t();
  strm.ExpectID_t("END_");
  // Runs after the end mark, so a file with sections out of step is refused before any reference
  // is set. A fix-up may itself throw when an index or a kind is wrong.
  for (std::function<void()>& fn : afnResolve) {
    fn();
  }
  CheckStructure_t(ctUsed);
  // The code is checked whole before any of it can run.
  CString strError;
  if (!vmVerifyReadCode(sm, strError)) {
    strm.Throw_t(strError.c_str());
  }
  return TRUE;
}

namespace {

// Marks the member slSize bytes wide at slOffset as one 'this' operands may name.
void AddThisMember(std::vector<UBYTE>& aub, SLONG slOffset, SLONG slSize) {
  // The table is indexed by offset and each entry is the width of the widest member that starts
  // there, 0 meaning none. A 4-byte member at offset 12 grows a table of 10 entries to 13 and
  // stores 4 in the last. Offsets outside 0 to 0x7FFF get no entry.
  if (slOffset < 0 || slOffset > 0x7FFF) {
    return;
  }
  if (aub.size() <= size_t(slOffset)) {
    aub.resize(size_t(slOffset) + 1, 0);
  }
  // The width has to fit a byte and must not be 0, which would mean no member: a size of 300 is
  // kept as 255 and a size of 0 as 1.
  const UBYTE ubWidth = UBYTE(slSize <= 0 ? 1 : slSize > 255 ? 255 : slSize);
  // All the module's classes share one table, so where two have members at one offset the wider
  // one counts.
  if (aub[size_t(slOffset)] < ubWidth) {
    aub[size_t(slOffset)] = ubWidth;
  }
}

void AddThisMembersOf(std::vector<UBYTE>& aub, const CDataType_Struct* pdts) {
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    const CDataType* pdtMember = pdtsm->GetTypeID().GetDescription();
    // A member whose type is unknown passes size 0 and is still marked, with width 1.
    AddThisMember(aub, pdtsm->GetOffset(), pdtMember != nullptr ? pdtMember->GetSize() : 0);
    // The object's class is followed by its current state, which constructors set too.
    if (strcmp(pdtsm->GetName(), "ena_ulDataType") == 0) {
      AddThisMember(aub, pdtsm->GetOffset(), VM_DATA_TYPE_MEMBER_SIZE);
      AddThisMember(aub, pdtsm->GetOffset() + VM_CURRENT_STATE_OFFSET, sizeof(SLONG));
    }
  }
}

// Every member a class and its bases have (a scripted native class's adapter too).
void AddThisMembersOfClass(std::vector<UBYTE>& aub, CDataType* pdt) {
  // Goes from the class to its base until there is none. Each typedef on the way also uses up a
  // step, and the limit ends the walk whatever the chain looks like.
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr; iDepth++) {
    if (pdt->GetKind() == DTT_TYPEDEF) {
      pdt = static_cast<CDataType_Typedef*>(pdt)->GetTargetID().GetDescription();
      continue;
    }
    if (pdt->GetKind() != DTT_STRUCT) {
      return;
    }
    const CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    AddThisMembersOf(aub, pdts);
    if ((pdts->GetFlags() & DTF_SCRIPTED) != 0) {
      // The adapter is found by name alone: for a class Door it is the type DoorAdapter. If there
      // is no such class, nothing is added.
      const CDataType* pdtAdapter = mdFindByName((CString(pdts->GetNameText()) + "Adapter").c_str());
      if (pdtAdapter != nullptr && pdtAdapter->GetKind() == DTT_STRUCT) {
        AddThisMembersOf(aub, static_cast<const CDataType_Struct*>(pdtAdapter));
      }
    }
    pdt = pdts->GetBaseID().GetDescription();
  }
}

}  // namespace

// Called only after ReadSections_t has succeeded and outside the try block of Read_t, so nothing
// done here is rolled back by DiscardRead.
void CScriptModule::CReadState::Commit() {
  CScriptModule& sm = *psm;
  // Types made by the read but not listed as the module's own are still the module's.
  for (CDataType* pdt : apdtCreated) {
    // Every type in apdtCreated was given a used index from 0 up when it was read, so it can index
    // the flags directly.
    if (!abListed[size_t(pdt->GetUsedIndex())]) {
      sm.scm_apdtReadOwned.Push() = pdt;
    }
  }
  sm.scm_bCompiled = TRUE;
  // The code of a compiled file names 'this' members only where its classes have them.
  sm.scm_aubThisMembers.clear();
  // Both tables are rebuilt from nothing, so that entries from an earlier read do not stay valid
  // for this code.
  sm.scm_aslOwnParts.clear();
  for (CDataType* pdt : apdtCreated) {
    AddThisMembersOfClass(sm.scm_aubThisMembers, pdt);
    if (pdt->GetKind() == DTT_STRUCT) {
      const CDataType* pdtBase = static_cast<CDataType_Struct*>(pdt)->GetBaseID().Resolve();
      // Stores where the class's own part starts and ends: a class of 64 bytes with a base of 40
      // gives the pair 40 and 64, and one without a base starts at 0.
      sm.scm_aslOwnParts.emplace_back(pdtBase != nullptr ? pdtBase->GetSize() : 0, pdt->GetSize());
    }
  }
  // Switched on only once the member table has been filled from every type of the read.
  sm.scm_bCheckThisMembers = TRUE;
  // Comes before the loop that hands the owner classes' function tables to their states.
  sm.FixTypeFunctions();
  // A state's objects are its class's objects: it uses the glue table of its owner class.
  for (CDataType* pdt : apdtCreated) {
    if (pdt->GetKind() == DTT_SCRIPTSTATE) {
      CDataType_ScriptState* pdtss = static_cast<CDataType_ScriptState*>(pdt);
      CDataType* pdtOwner = pdtss->GetOwner();
      // A state whose owner is not a class gets no function table.
      pdtss->dtss_pFunctions = pdtOwner != nullptr && pdtOwner->GetKind() == DTT_STRUCT
                                   ? static_cast<CDataType_Struct*>(pdtOwner)->GetFunctions()
                                   : nullptr;
    }
  }
  sm.CleanUpCollected();
}

// Expects a module whose type and instance lists are empty, since DiscardRead clears them whole.
// TRUE means the module is loaded, and FALSE that it is out of date and must be compiled again. An
// exception means that the file was refused or memory ran out. In the last two cases all types and
// instances made here are gone.
BOOL CScriptModule::Read_t(CStream& strm) {
  CReadState rs;
  rs.pstrm = &strm;
  rs.psm = this;
  // A text whose allocation failed would be missing from the module, or would have sent the
  // read down a wrong path (an outside type unknown or changed, a damaged record): either way
  // the read fails as out of memory.
  const SQUAD ctFailedBefore = memGetFailedAllocationCount();
  BOOL bCurrent = FALSE;
  try {
    bCurrent = rs.ReadSections_t();
    // Tested for a FALSE result too: a failed allocation may be the reason why a name was not
    // found, and compiling again would then be the wrong answer.
    if (memGetFailedAllocationCount() != ctFailedBefore) {
      strm.Throw_t("Not enough memory to read the compiled script module.");
    }
  } catch (...) {
    // Everything is withdrawn before the exception leaves, while rs still knows what was made.
    DiscardRead(rs);
    // A failed allocation takes the place of the original error, which may only be a result of it.
    if (memGetFailedAllocationCount() != ctFailedBefore) {
      strm.Throw_t("Not enough memory to read the compiled script module.");
    }
    throw;
  }
  if (!bCurrent) {
    // An out-of-date file can be noticed after types and instances have been made, so this exit
    // needs the same withdrawal as an error.
    DiscardRead(rs);
    return FALSE;
  }
  rs.Commit();
  return TRUE;
}

}  // namespace DrovaneEngine
