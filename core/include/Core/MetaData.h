// The meta-data registry: data types of every kind, classes, members, enumerations, functions
// and named instances, grouped by module, and the generic operations over declared objects.
#pragma once

#include <atomic>
#include <type_traits>

#include "Core/Containers.h"
#include "Core/Object.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

class CDataType;
class CDataTypeFunctions;
class CDataInstance;
class CMetaModule;
class CModule;
class CStream;
class CSyncMutex;

// The declared-class boilerplate: the class's own description and the query for the dynamic
// one. In a class derived from CObject the query overrides CObject's virtual one; in a plain
// record it stays non-virtual, so the record keeps its layout.
#define MD_DECLARE_CLASS(C)                                           \
 public:                                                              \
  static inline ::DrovaneEngine::CDataType* md_pdtDataType = nullptr; \
  ::DrovaneEngine::CDataType* mdGetDataType() const { return md_pdtDataType; }

// Only the class's own description, for classes that answer mdGetDataType themselves (native
// adapters of scripted classes give the script type their objects carry).
#define MD_DECLARE_CLASS_TYPE(C) \
 public:                         \
  static inline ::DrovaneEngine::CDataType* md_pdtDataType = nullptr;

// The same for the root of a polymorphic hierarchy that does not derive from CObject: here the
// query is made virtual.
#define MD_DECLARE_ROOT_CLASS(C)                                      \
 public:                                                              \
  static inline ::DrovaneEngine::CDataType* md_pdtDataType = nullptr; \
  virtual ::DrovaneEngine::CDataType* mdGetDataType() const { return md_pdtDataType; }

// Container storage of a declared class counts under the class's data type.
template <class T>
struct mdStaticDataTypeTrait<T, std::void_t<decltype(T::md_pdtDataType)>> {
  static CDataType* Get() { return T::md_pdtDataType; }
};

// The static data type of a class whose header cannot hold md_pdtDataType itself (a class of
// another facility, declared to the registry from outside).
template <class C>
inline CDataType* md_pdtTypeOf = nullptr;

// The slot that holds a class's own description: its md_pdtDataType, else md_pdtTypeOf<C>.
template <class C>
CDataType*& mdStaticTypeSlot() {
  if constexpr (requires { C::md_pdtDataType; }) {
    return C::md_pdtDataType;
  } else {
    return md_pdtTypeOf<C>;
  }
}

// The data type of an object, or the class's own for a null pointer. Never calls a member
// through a null pointer.
template <class T>
CDataType* mdGetDataTypeOf(const T* p = nullptr) {
  if constexpr (requires { p->mdGetDataType(); }) {
    if (p != nullptr) {
      return p->mdGetDataType();
    }
  }
  return mdStaticTypeSlot<std::remove_cv_t<T>>();
}

// A holder of a data type, filled by `p >> sdt` (also for a null p).
class CSafeDataType {
 public:
  CDataType* sdt_pdtType = nullptr;
  CSafeDataType() = default;
  explicit CSafeDataType(CDataType* pdt) : sdt_pdtType(pdt) {}
  operator CDataType*() const { return sdt_pdtType; }
};
template <class T>
void operator>>(const T* p, CSafeDataType& sdt) {
  sdt.sdt_pdtType = mdGetDataTypeOf<T>(p);
}

// A typed address. Empty when the address is null.
class CMetaPointer {
 public:
  CDataType* mp_pdtType = nullptr;
  void* mp_pObject = nullptr;

  CMetaPointer() = default;
  CMetaPointer(CDataType* pdt, void* p) : mp_pdtType(pdt), mp_pObject(p) {}
  // The other order, for objects that are not themselves data types.
  template <class T>
  requires(!std::is_convertible_v<T*, const CDataType*>) CMetaPointer(T* p, CDataType* pdt)
      : mp_pdtType(pdt), mp_pObject((void*)p) {}

  bool IsNull() const { return mp_pObject == nullptr; }
  bool operator==(const CMetaPointer& mp) const {
    return mp_pdtType == mp.mp_pdtType && mp_pObject == mp.mp_pObject;
  }
  bool operator!=(const CMetaPointer& mp) const { return !(*this == mp); }
};

// Kind codes of data types.
enum DataTypeType : INDEX {
  DTT_SIMPLE = 0,
  DTT_VALUEFIELD = 1,
  DTT_POINTER = 2,
  DTT_REFERENCE = 3,
  DTT_ARRAY = 4,
  DTT_STRUCT = 5,
  DTT_CSTATICARRAY = 6,
  DTT_CSTATICSTACKARRAY = 7,
  DTT_CDYNAMICCONTAINER = 8,
  DTT_FUNCTION = 9,
  DTT_VOID = 10,
  DTT_SMARTPOINTER = 11,
  DTT_HANDLE = 12,
  DTT_TYPEDEF = 13,
  DTT_SCRIPTSTATE = 15,
  DTT_SCRIPTLATENT = 16,
  DTT_COUNT = 17,  // one past the last code; 14 is unused
};

// The longest chain of base classes, base states or typedef targets that any walk follows; a
// longer chain is a cycle of broken declarations.
constexpr INDEX MD_MAX_TYPE_CHAIN = 256;

// Data-type flags (writable at any time).
constexpr ULONG DTF_RAW = 0x1;            // may be copied and assigned by its bytes
constexpr ULONG DTF_SCRIPTDEFINED = 0x2;  // defined by a script module
constexpr ULONG DTF_ADAPTER = 0x10;       // native adapter class of a scripted class
constexpr ULONG DTF_SCRIPTED = 0x20;      // objects carry their script type in a member
constexpr ULONG DTF_ABSTRACT = 0x40;      // cannot be created
constexpr ULONG DTF_COMPILERSCRATCH = 0x100;
constexpr ULONG DTF_FINISHING = 0x200;      // the compiler started finishing the class
constexpr ULONG DTF_RPC = 0x400;            // function types: remote-callable
constexpr ULONG DTF_RELIABLE = 0x800;       // function types: sent reliably
constexpr ULONG DTF_SERVER = 0x1000;        // function types: server only
constexpr ULONG DTF_NATIVE = 0x2000;        // function types: native
constexpr ULONG DTF_MACROBUILTIN = 0x4000;  // function types: math and macro built-ins
constexpr ULONG DTF_MACROLATENT = 0x8000;   // function types: macro latent
constexpr ULONG DTF_CORE = 0x20000;         // declared under module "Core"
constexpr ULONG DTF_COMPACTED = 0x40000;    // function types: compacted by the compiler
constexpr ULONG DTF_CACHE = 0x80000;        // stored only; no behaviour is attached

// Member flags.
constexpr ULONG SMF_NEW = 0x1;
constexpr ULONG SMF_NONE = 0x2;
constexpr ULONG SMF_DELETE = 0x4;
constexpr ULONG SMF_BROWSE = 0x8;
constexpr ULONG SMF_RESIZE = 0x10;
constexpr ULONG SMF_REARRANGE = 0x20;
constexpr ULONG SMF_AUTOROUTED = 0x40;
constexpr ULONG SMF_SHOWOWNERNAME = 0x80;
constexpr ULONG SMF_EDIT = 0x100;  // editor data; copied only while md_bCopyEditData
constexpr ULONG SMF_AUTOEXPAND = 0x200;
constexpr ULONG SMF_DONTSAVE = 0x400;    // not written; keeps its constructed value on read
constexpr ULONG SMF_DONTCOPY = 0x800;    // not copied
constexpr ULONG SMF_TEMPORARY = 0x1000;  // neither copied nor written
constexpr ULONG SMF_OWNED = 0x2000;      // the holder owns the pointee(s)
constexpr ULONG SMF_NETUPDATE = 0x4000;
constexpr ULONG SMF_NOCLIPBOARD = 0x8000;
constexpr ULONG SMF_AUTOSHARE = 0x10000;

// Named-instance flags.
constexpr ULONG DIF_CONSOLE = 0x2;     // visible to the console and its completion
constexpr ULONG DIF_PERSISTENT = 0x4;  // written to the settings file
constexpr ULONG DIF_SCRIPTCODE = 0x8;  // script code (virtual function table entries)

// Glue bits: one function of CDataTypeFunctions per bit.
constexpr ULONG MD_NEW = 0x1;
constexpr ULONG MD_DELETE = 0x2;
constexpr ULONG MD_METAPOINTER = 0x8;
constexpr ULONG MD_PREWRITE = 0x20;
constexpr ULONG MD_POSTREAD = 0x80;
constexpr ULONG MD_POSTCOPY = 0x100;
constexpr ULONG MD_PRECHANGE = 0x200;
constexpr ULONG MD_POSTCHANGE = 0x400;
constexpr ULONG MD_COPY = 0x4000;
constexpr ULONG MD_READ = 0x8000;
constexpr ULONG MD_COLLECT = 0x40000;
constexpr ULONG MD_GETNAME = 0x80000;
constexpr ULONG MD_CONSTRUCT = 0x100000;
constexpr ULONG MD_DESTRUCT = 0x200000;
constexpr ULONG MD_CONCRETE_MASK =
    MD_NEW | MD_DELETE | MD_METAPOINTER | MD_CONSTRUCT | MD_DESTRUCT;  // 0x30000B
constexpr ULONG MD_ABSTRACT_MASK = MD_DELETE | MD_METAPOINTER;         // 0xA

// Modes of a CMetaFrame.
enum MetaFrameMode : INDEX { MFM_NONE = 0, MFM_READ = 1, MFM_WRITE = 2, MFM_COLLECT = 3 };

// The context of a read, write or collect of one object.
class CMetaFrame {
 public:
  CStream* mf_pstrm = nullptr;       // null while collecting
  INDEX mf_iMode = MFM_NONE;         // MetaFrameMode
  ULONG mf_ulFlags = 0;              // SMF_EDIT while collecting for the editor
  INDEX mf_iObject = -1;             // number of the object in its file or collection
  CMetaPointer mf_mpObject;          // the object being handled
  CDataType* mf_pdtLevel = nullptr;  // the class level being handled
  SLONG mf_slVersion = 0;            // the stored version of that level
  CString mf_strFileName;            // the file being read or written; "" when none
  SQUAD mf_sqStreamOffset = 0;       // where the object's data begins in the stream
  void* mf_pContext = nullptr;       // the serialiser's own state for this operation

  SLONG GetVersion() const { return mf_slVersion; }
  CStream* GetStream() const { return mf_pstrm; }
  INDEX GetMode() const { return mf_iMode; }
  ULONG GetFlags() const { return mf_ulFlags; }
  INDEX GetObjectIndex() const { return mf_iObject; }
  CDataType* GetLevel() const { return mf_pdtLevel; }
  const char* GetFileName() const { return mf_strFileName.c_str(); }
  SQUAD GetStreamOffset() const { return mf_sqStreamOffset; }
};

// A reference to a data type: by name (resolved on demand and cached until the registry
// changes), by description object, or empty.
class CTypeID {
 public:
  CTypeID() = default;
  CTypeID(const char* strName);  // null or "" gives the empty form; the name is pooled
  CTypeID(CDataType* pdt);       // null gives the empty form
  CTypeID(const CTypeID& ti);
  CTypeID& operator=(const CTypeID& ti);

  // The type, or null when the name is unknown (silently).
  CDataType* Resolve() const;
  BOOL IsEmpty() const { return ti_strName == nullptr && ti_pdtDescription == nullptr; }
  BOOL IsByName() const { return ti_strName != nullptr; }
  // The name as written, or the description's name; "" for the empty form.
  const char* GetName() const;
  CDataType* GetDescription() const { return ti_pdtDescription; }  // null unless by object

 private:
  const char* ti_strName = nullptr;        // pooled text; null unless by name
  CDataType* ti_pdtDescription = nullptr;  // null unless by object
  mutable std::atomic<CDataType*> ti_pdtCache{nullptr};
  mutable std::atomic<ULONG> ti_ulCacheGeneration{0};  // registry generation of the cache; 0 none
};

// Resolves or throws CSimpleException "Unknown data type %1." with the quoted name.
CDataType* mdMustResolve_t(const CTypeID& ti);

// A class hint, or a member hint: name and value texts (pooled).
class CDataType_Hint {
  MD_DECLARE_CLASS(CDataType_Hint)
 public:
  const char* dth_strName = "";
  const char* dth_strValue = "";
  CDataType_Hint() = default;
  CDataType_Hint(const char* strName, const char* strValue);
};

// The base of every type description. A simple type (kind 0) and void (kind 10) are plain
// CDataTypes.
class CDataType {
  MD_DECLARE_ROOT_CLASS(CDataType)
 public:
  CDataType();  // an empty simple type
  explicit CDataType(INDEX iKind, const char* strName = nullptr, SLONG slSize = 0, ULONG ulFlags = 0);
  virtual ~CDataType();  // a registered type unregisters itself
  CDataType(const CDataType&) = delete;
  CDataType& operator=(const CDataType&) = delete;

  IDENT GetName() const { return dt_idName; }
  const char* GetNameText() const;  // the name's text; "" when unnamed
  void SetName(const char* strName);
  void SetName(IDENT idName) { dt_idName = idName; }
  INDEX GetKind() const { return dt_iKind; }
  // Bytes of one value. A typedef without a size of its own takes its target's.
  SLONG GetSize() const;
  void SetSize(SLONG slSize) { dt_slSize = slSize; }
  ULONG GetFlags() const { return dt_ulFlags; }
  void SetFlags(ULONG ulFlags) { dt_ulFlags = ulFlags; }
  SLONG GetVersion() const { return dt_slVersion; }
  void SetVersion(SLONG slVersion) { dt_slVersion = slVersion; }
  IDENT GetDisplayName() const { return dt_idDisplayName; }
  void SetDisplayName(IDENT id) { dt_idDisplayName = id; }
  IDENT GetExtraIdentifier() const { return dt_idExtra; }
  void SetExtraIdentifier(IDENT id) { dt_idExtra = id; }
  void* GetClassSlot() const { return dt_pClassSlot; }
  void SetClassSlot(void* p) { dt_pClassSlot = p; }
  SLONG GetUsedIndex() const { return dt_slUsedIndex; }
  void SetUsedIndex(SLONG sl) { dt_slUsedIndex = sl; }
  // The CRC-32 of the structural description (mdGetTypeDescription mode 0), computed when asked
  // and kept until the registry changes; a value set with SetCRC is returned as it is.
  ULONG GetCRC() const;
  void SetCRC(ULONG ulCRC);
  CMetaModule* GetModule() const { return dt_pmdModule; }  // null while unregistered
  BOOL IsRegistered() const { return dt_bRegistered; }

  // Hints: name -> value texts. Adding an existing name replaces its value.
  void AddHint(const char* strName, const char* strValue);
  INDEX GetHintsCount() const { return dt_aHints.Count(); }
  const CDataType_Hint& GetHint(INDEX i) const { return dt_aHints[i]; }
  const char* FindHint(const char* strName) const;  // null when absent

  // Per-type statistics, updated by the typed memory protocol from any thread.
  std::atomic<SLONG> dt_ctObjects{0};      // live single objects of this type
  std::atomic<SLONG> dt_ctArrays{0};       // live arrays of this type
  std::atomic<SLONG> dt_slAge{0};          // allocation sequence number at the last change
  std::atomic<SLONG> dt_slApproxBytes{0};  // bytes of the live blocks of this type

 protected:
  IDENT dt_idName;
  INDEX dt_iKind = DTT_SIMPLE;
  SLONG dt_slSize = 0;
  ULONG dt_ulFlags = 0;
  SLONG dt_slVersion = 1;
  IDENT dt_idDisplayName;
  IDENT dt_idExtra;
  void* dt_pClassSlot = nullptr;  // the engine's; Core never reads or clears it
  SLONG dt_slUsedIndex = -1;      // scratch of the script binary writer
  mutable ULONG dt_ulCRC = 0;
  mutable ULONG dt_ulCRCGeneration = 0;  // registry generation of dt_ulCRC; 0 none
  BOOL dt_bCRCSet = FALSE;               // dt_ulCRC was set explicitly
  CStaticStackArray<CDataType_Hint> dt_aHints;

 private:
  friend class CMetaRegistry;
  friend CDataType* mdCreateDataType(INDEX iKind);
  CMetaModule* dt_pmdModule = nullptr;  // the registry module; null while unregistered
  BOOL dt_bRegistered = FALSE;
};

// One entry of an enumeration or flag set.
class CDataType_ValueFieldEntry {
  MD_DECLARE_CLASS(CDataType_ValueFieldEntry)
 public:
  SLONG vfe_slValue = 0;
  const char* vfe_strName = "";   // the value's name ("SST_MANUAL"); pooled
  const char* vfe_strLabel = "";  // display label; "" hides the entry from editors; pooled
  CDataType_ValueFieldEntry() = default;
  CDataType_ValueFieldEntry(SLONG slValue, const char* strName, const char* strLabel);
  SLONG GetValue() const { return vfe_slValue; }
  const char* GetName() const { return vfe_strName; }
  const char* GetLabel() const { return vfe_strLabel; }
};

// Kinds of value fields.
enum ValueFieldType : INDEX { VFT_ENUM = 0, VFT_FLAGS = 1 };

// Kind 1: an enumeration (value-field type 0) or a flag set (type 1).
class CDataType_ValueField : public CDataType {
  MD_DECLARE_CLASS(CDataType_ValueField)
 public:
  CDataType_ValueField();
  CDataType_ValueField(const char* strName, INDEX iFieldType, SLONG slSize = 4);

  INDEX GetFieldType() const { return dtvf_iFieldType; }
  void SetFieldType(INDEX iType) { dtvf_iFieldType = iType; }
  BOOL IsFlagSet() const { return dtvf_iFieldType == VFT_FLAGS; }
  INDEX GetEntriesCount() const { return dtvf_aEntries.Count(); }
  const CDataType_ValueFieldEntry& GetEntry(INDEX i) const { return dtvf_aEntries[i]; }
  CDataType_ValueFieldEntry& GetEntry(INDEX i) { return dtvf_aEntries[i]; }
  void AddEntry(SLONG slValue, const char* strName, const char* strLabel);
  void ClearEntries() { dtvf_aEntries.Clear(); }

  // The first entry of the value, or null.
  const CDataType_ValueFieldEntry* FindEntryByValue(SLONG slValue) const;
  // The value of a named entry (case-sensitive); FALSE when there is none.
  BOOL FindValueByName(const char* strName, SLONG& slValue) const;
  // The value as text: an entry name; for flag sets the names of the set bits joined by "|"
  // (0x30 -> "CMT_WARNING|CMT_ERROR"), with the remaining bits in hexadecimal; a number
  // where no entry matches.
  CString ValueToString(SLONG slValue) const;
  // The reverse of ValueToString: names joined by "|" or a number. FALSE on an unknown name.
  BOOL StringToValue(const char* str, SLONG& slValue) const;

 private:
  INDEX dtvf_iFieldType = VFT_ENUM;
  CStaticStackArray<CDataType_ValueFieldEntry> dtvf_aEntries;
};

// Kinds 2, 3, 11, 12, 13: a type that refers to one target type.
class CDataType_Targeted : public CDataType {
 public:
  explicit CDataType_Targeted(INDEX iKind) : CDataType(iKind) {}
  CDataType_Targeted(INDEX iKind, const char* strName, const CTypeID& tiTarget, SLONG slSize);
  const CTypeID& GetTargetID() const { return dtt_tiTarget; }
  CDataType* GetTarget() const { return dtt_tiTarget.Resolve(); }
  void SetTarget(const CTypeID& ti) { dtt_tiTarget = ti; }

 protected:
  CTypeID dtt_tiTarget;
};

class CDataType_Pointer : public CDataType_Targeted {  // kind 2, "T*"
  MD_DECLARE_CLASS(CDataType_Pointer)
 public:
  CDataType_Pointer();
  CDataType_Pointer(const char* strName, const CTypeID& tiTarget);
};
class CDataType_Reference : public CDataType_Targeted {  // kind 3, "T&"
  MD_DECLARE_CLASS(CDataType_Reference)
 public:
  CDataType_Reference();
  CDataType_Reference(const char* strName, const CTypeID& tiTarget);
};
class CDataType_SmartPointer : public CDataType_Targeted {  // kind 11, "Ptr<T>"
  MD_DECLARE_CLASS(CDataType_SmartPointer)
 public:
  CDataType_SmartPointer();
  CDataType_SmartPointer(const char* strName, const CTypeID& tiTarget);
};
class CDataType_Handle : public CDataType_Targeted {  // kind 12, "Handle<T>"
  MD_DECLARE_CLASS(CDataType_Handle)
 public:
  CDataType_Handle();
  CDataType_Handle(const char* strName, const CTypeID& tiTarget);
};
class CDataType_Typedef : public CDataType_Targeted {  // kind 13, registered under its name
  MD_DECLARE_CLASS(CDataType_Typedef)
 public:
  CDataType_Typedef();
  CDataType_Typedef(const char* strName, const CTypeID& tiTarget);
};

// Kinds 4, 6, 7, 8: a type of elements.
class CDataType_Container : public CDataType {
 public:
  explicit CDataType_Container(INDEX iKind) : CDataType(iKind) {}
  CDataType_Container(INDEX iKind, const char* strName, const CTypeID& tiElement, SLONG slSize);
  const CTypeID& GetElementID() const { return dtc_tiElement; }
  CDataType* GetElementType() const { return dtc_tiElement.Resolve(); }
  void SetElementType(const CTypeID& ti) { dtc_tiElement = ti; }

 protected:
  CTypeID dtc_tiElement;
};

class CDataType_CStaticArray : public CDataType_Container {  // kind 6
  MD_DECLARE_CLASS(CDataType_CStaticArray)
 public:
  CDataType_CStaticArray();
  CDataType_CStaticArray(const char* strName, const CTypeID& tiElement);
};
class CDataType_CStaticStackArray : public CDataType_Container {  // kind 7
  MD_DECLARE_CLASS(CDataType_CStaticStackArray)
 public:
  CDataType_CStaticStackArray();
  CDataType_CStaticStackArray(const char* strName, const CTypeID& tiElement);
};
class CDataType_CDynamicContainer : public CDataType_Container {  // kind 8; element: the pointee
  MD_DECLARE_CLASS(CDataType_CDynamicContainer)
 public:
  CDataType_CDynamicContainer();
  CDataType_CDynamicContainer(const char* strName, const CTypeID& tiElement);
};

// Kind 4: a fixed array "T[n]". The size is the total bytes.
class CDataType_Array : public CDataType_Container {
  MD_DECLARE_CLASS(CDataType_Array)
 public:
  CDataType_Array();
  // One dimension of ctElements; the total size is taken from the element type when it
  // resolves, else it must be set.
  CDataType_Array(const char* strName, const CTypeID& tiElement, INDEX ctElements, SLONG slTotalBytes = -1);
  INDEX GetDimensionsCount() const { return dta_aslDimensions.Count(); }
  SLONG GetDimension(INDEX i) const { return dta_aslDimensions[i]; }
  void SetDimensions(const SLONG* pslSizes, INDEX ctDimensions);
  INDEX GetElementsCount() const;  // the product of the dimensions

 private:
  CStaticStackArray<SLONG> dta_aslDimensions;
};

// Member of a class.
class CDataType_StructMember {
  MD_DECLARE_CLASS(CDataType_StructMember)
 public:
  CTypeID dtsm_tiType;
  const char* dtsm_strLabel = "";  // editor name; may be ""
  const char* dtsm_strName = "";   // code name
  const char* dtsm_strID = "";     // member id: decimal text or an older member name; may be ""
  const char* dtsm_strGroup = "";
  SLONG dtsm_slOffset = 0;   // bytes from the object's start
  ULONG dtsm_ulFlags = 0;    // SMF_*
  UBYTE dtsm_ubContext = 0;  // CTX_* of scripts
  const char* dtsm_strAlias = "";
  CStaticStackArray<CDataType_Hint> dtsm_aHints;

  CDataType_StructMember() = default;
  CDataType_StructMember(const CTypeID& tiType, const char* strLabel, const char* strName, const char* strID,
                         SLONG slOffset, ULONG ulFlags);

  CDataType* GetType() const { return dtsm_tiType.Resolve(); }
  const CTypeID& GetTypeID() const { return dtsm_tiType; }
  const char* GetName() const { return dtsm_strName; }
  const char* GetLabel() const { return dtsm_strLabel; }
  const char* GetID() const { return dtsm_strID; }
  SLONG GetOffset() const { return dtsm_slOffset; }
  ULONG GetFlags() const { return dtsm_ulFlags; }
  // The key under which the member is stored: its id, or "=" and the code name when the id is
  // empty, so that it can never collide with a numeric id.
  CString GetKey() const;
  const char* FindHint(const char* strName) const;  // null when absent
};

// A resource reference of a script class (read by the VM's resource-pointer operation).
class CDataType_StructComponent {
 public:
  CTypeID dtsc_tiType;
  CString dtsc_strName;
  CString dtsc_strFile;
  Ptr<CSmartObject> dtsc_pCached;  // kept by Core once obtained; null until then
};

// Kind 5: a class or structure.
class CDataType_Struct : public CDataType {
  MD_DECLARE_CLASS(CDataType_Struct)
 public:
  CDataType_Struct();
  CDataType_Struct(const char* strName, SLONG slVersion, CDataTypeFunctions* pFunctions,
                   const CTypeID& tiBase, ULONG ulFlags, SLONG slSize);

  const CTypeID& GetBaseID() const { return dts_tiBase; }
  CDataType* GetBase() const { return dts_tiBase.Resolve(); }
  // The base as a class: typedefs are followed; null when there is none or it is no class.
  CDataType_Struct* GetBaseStruct() const;
  void SetBase(const CTypeID& ti);

  // The glue table (not owned) and the mask of its bits that this class offers.
  CDataTypeFunctions* GetFunctions() const { return dts_pFunctions; }
  ULONG GetGlueMask() const { return dts_ulGlueMask; }
  // Sets the table; the mask becomes the table's own mask.
  void SetFunctions(CDataTypeFunctions* pFunctions);
  void SetGlueMask(ULONG ulMask) { dts_ulGlueMask = ulMask; }
  BOOL HasOwnGlue(ULONG ulBit) const;  // the bit is in the mask and the table has the function

  // Own members, in declaration order. Pointers stay valid until the next AddMember.
  INDEX GetMembersCount() const { return dts_aMembers.Count(); }
  CDataType_StructMember* GetMember(INDEX i) { return &dts_aMembers[i]; }
  const CDataType_StructMember* GetMember(INDEX i) const { return &dts_aMembers[i]; }
  CDataType_StructMember& AddMember(const CDataType_StructMember& dtsm);
  void ClearMembers();
  // Own members only (not the bases').
  CDataType_StructMember* FindMemberByKey(const char* strKey);
  CDataType_StructMember* FindMemberByName(const char* strName);
  // The offset of the member named strName in this class or, failing that, the nearest base
  // that has one; -1 when no class of the chain has it. The last answer is kept in the
  // description for the same name text, and asked anew after any registration or
  // unregistration or any change of a class's members or base.
  SLONG FindChainMemberOffset(const char* strName) const;

  const char* GetLabel() const { return dts_strLabel; }
  void SetLabel(const char* strLabel);

  // Script data (filled by the script compiler and the script binary reader).
  CDynamicContainer<CDataType> dts_cdtFunctions;             // function types of the class
  CDynamicContainer<CDataType> dts_cdtStates;                // script state types
  CDynamicContainer<CDataType> dts_cdtLatents;               // latent function types
  CDynamicContainer<CDataInstance> dts_cdiVirtualFunctions;  // "class function i" entries
  CDynamicContainer<CDataInstance> dts_cdiVirtualStates;
  CDynamicContainer<CDataInstance> dts_cdiVirtualLatents;
  CStaticStackArray<CDataType_StructComponent> dts_aComponents;

 private:
  CTypeID dts_tiBase;
  CDataTypeFunctions* dts_pFunctions = nullptr;
  ULONG dts_ulGlueMask = 0;
  const char* dts_strLabel = "";
  CStaticStackArray<CDataType_StructMember> dts_aMembers;
  // FindChainMemberOffset's last answer: the name text asked for, the class and own index of
  // the member found (null when none), and the registry generation and member-change count it
  // holds for (0: nothing kept). It lives and goes with the description itself, so a
  // description made at the address of a freed one starts with nothing kept.
  struct CChainLookup {
    const char* cl_strName = nullptr;
    const CDataType_Struct* cl_pdtsOwner = nullptr;
    INDEX cl_iMember = -1;
    ULONG cl_ulGeneration = 0;
    ULONG cl_ulChanges = 0;
  };
  mutable CChainLookup dts_clChain;
};

// Argument of a function type.
class CDataType_FunctionArgument {
  MD_DECLARE_CLASS(CDataType_FunctionArgument)
 public:
  CTypeID dtfa_tiType;
  const char* dtfa_strName = "";
  UBYTE dtfa_ubContext = 0;
  CDataType_FunctionArgument() = default;
  CDataType_FunctionArgument(const CTypeID& tiType, const char* strName, UBYTE ubContext = 0);
  CDataType* GetType() const { return dtfa_tiType.Resolve(); }
  const char* GetName() const { return dtfa_strName; }
};

// Kind 9: a function type; kind 16 (CDataType_ScriptLatent) shares its shape. The arguments are
// stored LAST FIRST: a declared f(a, b, c) keeps c, b, a. The function flags are data-type flags.
class CDataType_Function : public CDataType {
  MD_DECLARE_CLASS(CDataType_Function)
 public:
  CDataType_Function();
  CDataType_Function(const CTypeID& tiOwner, const char* strName, const CTypeID& tiResult, ULONG ulFlags);

  const CTypeID& GetOwnerID() const { return dtf_tiOwner; }
  CDataType* GetOwner() const { return dtf_tiOwner.Resolve(); }
  void SetOwner(const CTypeID& ti) { dtf_tiOwner = ti; }
  const CTypeID& GetResultID() const { return dtf_tiResult; }
  CDataType* GetResult() const { return dtf_tiResult.Resolve(); }
  void SetResult(const CTypeID& ti) { dtf_tiResult = ti; }

  // Arguments in stored order (last argument first).
  INDEX GetArgumentsCount() const { return dtf_aArguments.Count(); }
  CDataType_FunctionArgument& GetArgument(INDEX i) { return dtf_aArguments[i]; }
  const CDataType_FunctionArgument& GetArgument(INDEX i) const { return dtf_aArguments[i]; }
  // Appends in stored order; a declaration adds its last argument first.
  void AddArgument(const CDataType_FunctionArgument& dtfa);
  void ClearArguments() { dtf_aArguments.Clear(); }

 protected:
  CDataType_Function(INDEX iKind);
  CTypeID dtf_tiOwner;
  CTypeID dtf_tiResult;
  CStaticStackArray<CDataType_FunctionArgument> dtf_aArguments;
};

// Kind 16: a latent function of a script class.
class CDataType_ScriptLatent : public CDataType_Function {
  MD_DECLARE_CLASS(CDataType_ScriptLatent)
 public:
  CDataType_ScriptLatent();
  // The instances of its three parts, "Begin", "Run" and "Abort" (not owned); null for a
  // part the latent does not have.
  CDataInstance* dtsl_apdiParts[3] = {nullptr, nullptr, nullptr};
};

// A label inside a script state: its name and its code offset.
class CDataType_ScriptLabel {
  MD_DECLARE_CLASS(CDataType_ScriptLabel)
 public:
  const char* dtsl_strName = "";
  SLONG dtsl_slOffset = -1;
  SLONG dtsl_slStackDepth = 0;  // the state's frame size at the label
  CDataType_ScriptLabel() = default;
  CDataType_ScriptLabel(const char* strName, SLONG slOffset)
      : dtsl_strName(strName), dtsl_slOffset(slOffset) {}
};

// Kind 15: a state of a script class.
class CDataType_ScriptState : public CDataType {
  MD_DECLARE_CLASS(CDataType_ScriptState)
 public:
  CDataType_ScriptState();
  const CTypeID& GetOwnerID() const { return dtss_tiOwner; }
  CDataType* GetOwner() const { return dtss_tiOwner.Resolve(); }
  void SetOwner(const CTypeID& ti) { dtss_tiOwner = ti; }
  INDEX GetLabelsCount() const { return dtss_aLabels.Count(); }
  CDataType_ScriptLabel& GetLabel(INDEX i) { return dtss_aLabels[i]; }
  const CDataType_ScriptLabel& GetLabel(INDEX i) const { return dtss_aLabels[i]; }
  void AddLabel(const CDataType_ScriptLabel& dtsl);
  // The state it derives from; empty when it names none.
  const CTypeID& GetBaseID() const { return dtss_tiBase; }
  CDataType* GetBase() const { return dtss_tiBase.Resolve(); }
  void SetBase(const CTypeID& ti) { dtss_tiBase = ti; }
  // The glue table its objects use (not owned); null for none.
  CDataTypeFunctions* dtss_pFunctions = nullptr;
  CDynamicContainer<CDataType> dtss_cdtFunctions;             // function types of the state
  CDynamicContainer<CDataInstance> dtss_cdiVirtualFunctions;  // the state function table

 private:
  CTypeID dtss_tiOwner;
  CTypeID dtss_tiBase;
  CStaticStackArray<CDataType_ScriptLabel> dtss_aLabels;
};

// The glue table: a mask and one function per bit. Tables may be built at run time.
class CDataTypeFunctions {
  MD_DECLARE_CLASS(CDataTypeFunctions)
 public:
  typedef CMetaPointer (*NewFunction)(CDataType* pdt, INDEX ct);  // ct < 0: one object
  typedef void (*DeleteFunction)(CMetaPointer mp, INDEX ct);
  typedef CMetaPointer (*MetaPointerFunction)(void* pObject);
  typedef void (*HookFunction)(CMetaPointer mp);  // pre-write, post-read, post-copy
  typedef BOOL (*ChangeFunction)(CMetaPointer mpObject, CMetaPointer mpMember);  // FALSE vetoes
  typedef void (*CopyFunction)(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags);
  typedef void (*FrameFunction)(CMetaPointer mp, CMetaFrame& mf);  // read, collect; may throw
  typedef CString (*GetNameFunction)(CMetaPointer mp);
  typedef void (*InPlaceFunction)(CMetaPointer mp);  // construct, destruct

  ULONG dtf_ulMask = 0;                              // the bits whose functions are set
  NewFunction dtf_pfnNew = nullptr;                  // MD_NEW
  DeleteFunction dtf_pfnDelete = nullptr;            // MD_DELETE
  MetaPointerFunction dtf_pfnMetaPointer = nullptr;  // MD_METAPOINTER
  HookFunction dtf_pfnPreWrite = nullptr;            // MD_PREWRITE
  HookFunction dtf_pfnPostRead = nullptr;            // MD_POSTREAD
  HookFunction dtf_pfnPostCopy = nullptr;            // MD_POSTCOPY
  ChangeFunction dtf_pfnPreChange = nullptr;         // MD_PRECHANGE
  ChangeFunction dtf_pfnPostChange = nullptr;        // MD_POSTCHANGE
  CopyFunction dtf_pfnCopy = nullptr;                // MD_COPY
  FrameFunction dtf_pfnRead = nullptr;               // MD_READ
  FrameFunction dtf_pfnCollect = nullptr;            // MD_COLLECT
  GetNameFunction dtf_pfnGetName = nullptr;          // MD_GETNAME
  InPlaceFunction dtf_pfnConstruct = nullptr;        // MD_CONSTRUCT
  InPlaceFunction dtf_pfnDestruct = nullptr;         // MD_DESTRUCT

  CDataTypeFunctions() = default;
  BOOL Has(ULONG ulBit) const { return (dtf_ulMask & ulBit) == ulBit && ulBit != 0; }
  // Each setter sets the function and its bit; null clears both.
  void SetNew(NewFunction pfn) {
    dtf_pfnNew = pfn;
    SetBit(MD_NEW, pfn != nullptr);
  }
  void SetDelete(DeleteFunction pfn) {
    dtf_pfnDelete = pfn;
    SetBit(MD_DELETE, pfn != nullptr);
  }
  void SetMetaPointer(MetaPointerFunction pfn) {
    dtf_pfnMetaPointer = pfn;
    SetBit(MD_METAPOINTER, pfn != nullptr);
  }
  void SetPreWrite(HookFunction pfn) {
    dtf_pfnPreWrite = pfn;
    SetBit(MD_PREWRITE, pfn != nullptr);
  }
  void SetPostRead(HookFunction pfn) {
    dtf_pfnPostRead = pfn;
    SetBit(MD_POSTREAD, pfn != nullptr);
  }
  void SetPostCopy(HookFunction pfn) {
    dtf_pfnPostCopy = pfn;
    SetBit(MD_POSTCOPY, pfn != nullptr);
  }
  void SetPreChange(ChangeFunction pfn) {
    dtf_pfnPreChange = pfn;
    SetBit(MD_PRECHANGE, pfn != nullptr);
  }
  void SetPostChange(ChangeFunction pfn) {
    dtf_pfnPostChange = pfn;
    SetBit(MD_POSTCHANGE, pfn != nullptr);
  }
  void SetCopy(CopyFunction pfn) {
    dtf_pfnCopy = pfn;
    SetBit(MD_COPY, pfn != nullptr);
  }
  void SetRead(FrameFunction pfn) {
    dtf_pfnRead = pfn;
    SetBit(MD_READ, pfn != nullptr);
  }
  void SetCollect(FrameFunction pfn) {
    dtf_pfnCollect = pfn;
    SetBit(MD_COLLECT, pfn != nullptr);
  }
  void SetGetName(GetNameFunction pfn) {
    dtf_pfnGetName = pfn;
    SetBit(MD_GETNAME, pfn != nullptr);
  }
  void SetConstruct(InPlaceFunction pfn) {
    dtf_pfnConstruct = pfn;
    SetBit(MD_CONSTRUCT, pfn != nullptr);
  }
  void SetDestruct(InPlaceFunction pfn) {
    dtf_pfnDestruct = pfn;
    SetBit(MD_DESTRUCT, pfn != nullptr);
  }

 private:
  void SetBit(ULONG ulBit, bool bOn) { dtf_ulMask = bOn ? (dtf_ulMask | ulBit) : (dtf_ulMask & ~ulBit); }
};

// A named instance: a setting, a function or a service.
class CDataInstance {
  MD_DECLARE_CLASS(CDataInstance)
 public:
  IDENT di_idName;                  // "sim_fStepMax", "Vector3f::Length", "_svc_Text"
  IDENT di_idAlias;                 // editor name or short command-line name; may be invalid
  void* di_pAddress = nullptr;      // the variable, the function's adapter, the record
  SLONG di_slValue = -1;            // code offset of a script function; -1 otherwise
  CTypeID di_tiType;                // the variable's type or the function type
  CModule* di_pmodOwner = nullptr;  // script module owning a script function; may be null
  ULONG di_ulFlags = 0;             // DIF_*
  SLONG di_slUsedIndex = -1;        // scratch of the script binary writer

  CDataInstance() = default;
  CDataInstance(const char* strName, void* pAddress, const CTypeID& tiType, ULONG ulFlags,
                const char* strAlias = "");
  ~CDataInstance();  // a registered instance unregisters itself
  CDataInstance(const CDataInstance&) = delete;
  CDataInstance& operator=(const CDataInstance&) = delete;

  IDENT GetName() const { return di_idName; }
  const char* GetNameText() const;
  IDENT GetAlias() const { return di_idAlias; }
  void* GetAddress() const { return di_pAddress; }
  CDataType* GetType() const { return di_tiType.Resolve(); }
  ULONG GetFlags() const { return di_ulFlags; }
  CMetaModule* GetModule() const { return di_pmdModule; }  // null while unregistered
  BOOL IsRegistered() const { return di_bRegistered; }

 private:
  friend class CMetaRegistry;
  CMetaModule* di_pmdModule = nullptr;
  BOOL di_bRegistered = FALSE;
};

// A registry module: what was registered between one mdModuleDeclareBeg/End pair (and its
// reopenings), in registration order. The pseudo-module of registrations outside any pair has
// the invalid name.
class CMetaModule {
 public:
  IDENT GetName() const { return mm_idName; }
  const char* GetNameText() const;
  INDEX GetTypesCount() const { return mm_cdtTypes.Count(); }
  CDataType* GetType(INDEX i) const { return mm_cdtTypes.Pointer(i); }
  INDEX GetDataCount() const { return mm_cdiData.Count(); }
  CDataInstance* GetData(INDEX i) const { return mm_cdiData.Pointer(i); }

 private:
  friend class CMetaRegistry;
  IDENT mm_idName;
  CDynamicContainer<CDataType> mm_cdtTypes;
  CDynamicContainer<CDataInstance> mm_cdiData;
};

// Creates an empty description of a kind (0..16, not 14) through its own data type; null for
// a bad kind.
CDataType* mdCreateDataType(INDEX iKind);

// Modules. A second Beg of a known name reopens it; Beg inside an open pair is refused.
void mdModuleDeclareBeg(const char* strName);
void mdModuleDeclareEnd();  // reports "Unresolved data type %1 used by %2.\n" once per use
INDEX mdGetModulesCount();
CMetaModule* mdGetModule(INDEX iModule);
CMetaModule* mdFindModuleByName(const char* strName);

// Registration. Duplicates are refused with "Data type %1 is already registered.\n".
BOOL mdRegister(CDataType* pdt);
BOOL mdRegisterData(CDataInstance* pdi);
void mdUnregister(CDataType* pdt);
void mdUnregisterData(CDataInstance* pdi);

// Lookups (safe from any thread).
CDataType* mdFindByName(const char* strName);        // exact, then spelled names
CDataType* mdFindByNameNoCase(const char* strName);  // without regard to case
CDataInstance* mdFindDataByName(const char* strName);
CDataInstance* mdFindDataByEditorName(const char* strAlias);
// Stable until the next change of the registry; hold the meta mutex while walking them from
// another thread.
const CDynamicContainer<CDataType>& mdGetAllNamedTypes();
const CDynamicContainer<CDataInstance>& mdGetAllDataInstances();
ULONG mdGetRegistryGeneration();  // advances on every registration and unregistration

BOOL mdIsDerivedFrom(CDataType* pdt, CDataType* pdtBase);
CDataType* mdGetCommonDataType(CDataType* pdt1, CDataType* pdt2);
BOOL mdIsAbstract(CDataType* pdt);
CDynamicContainer<CDataType> mdFindDerivedClasses(CDataType* pdtBase);
CString mdGetHint(CDataType* pdt, const char* strName);
BOOL mdHasHint(CDataType* pdt, const char* strName);
// Follows typedefs to the underlying type; null stays null.
CDataType* mdFollowTypedefs(CDataType* pdt);

// The registry's recursive mutex.
CSyncMutex& mdGetMetaMutex();

// Predefined types, ready from the registry's first use.
extern CDataType* md_pdtSBYTE;
extern CDataType* md_pdtUBYTE;
extern CDataType* md_pdtSWORD;
extern CDataType* md_pdtUWORD;
extern CDataType* md_pdtSLONG;
extern CDataType* md_pdtULONG;
extern CDataType* md_pdtSQUAD;
extern CDataType* md_pdtFLOAT;
extern CDataType* md_pdtDOUBLE;
extern CDataType* md_pdtIDENT;
extern CDataType* md_pdtCString;
extern CDataType* md_pdtCWString;
extern CDataType* md_pdtINDEX;
extern CDataType* md_pdtBOOL;
extern CDataType* md_pdtVoid;
extern CDataType* md_pdtVoidPointer;  // size P
extern CDataType* md_pdtUnknown;      // placeholder for names a reader cannot find; size 0
// Makes sure the registry and its pre-registered types exist (corRun calls it).
void mdInitRegistry();

// Settings of the meta-data (declared under module "Core" by the engine).
extern BOOL md_bAllowRawLoading;       // 0, 1 or 2: selects reading speed only, never results
extern BOOL md_bReportReadStats;       // print objects, bytes and time after reading a file
extern BOOL md_bPrecaching;            // call PrecacheData() after loading a resource
extern BOOL md_bLoadMiscasedTypes;     // retry unknown type and member names without case
extern INDEX md_iReportUnusedObjects;  // at shut-down: 0 nothing, 1 live objects, 2 also stock

// Copy switches: callers set them around a copy and restore them, also on exceptions.
extern BOOL md_bCopyExternalHandles;  // FALSE: handles to objects outside the copy become 0
extern BOOL md_bCopyEditData;         // TRUE: SMF_EDIT members are copied
extern BOOL md_bShareExposedObjects;  // TRUE: owned exposed resources are shared, not copied
extern BOOL md_bInEditor;             // TRUE in the world editor

// Hook lookup: the table of the type, or of the nearest base whose table has the bit.
CDataTypeFunctions* mdFindFunctions(CDataType* pdt, ULONG ulBit);
// Hook calls on an object's dynamic type (nothing when no class of the chain has the hook).
void mdCallPreWrite(CMetaPointer mp);
void mdCallPostRead(CMetaPointer mp);
void mdCallPostCopy(CMetaPointer mp);
BOOL mdCallPreChange(CMetaPointer mp, CMetaPointer mpMember);   // TRUE without a hook
BOOL mdCallPostChange(CMetaPointer mp, CMetaPointer mpMember);  // TRUE without a hook
CString mdCallGetName(CMetaPointer mp);                         // "" without a hook

// Generic operations.
CMetaPointer mdNew(CDataType* pdt, INDEX ct = -1);    // null with a message on failure
CMetaPointer mdNew_t(CDataType* pdt, INDEX ct = -1);  // throws on failure
// Deletes through the glue of the dynamic type; ct >= 0 deletes an array made by mdNew.
void mdDelete(CMetaPointer mp, INDEX ct = -1);
// In place, ct elements (ct < 0: one). A class without construct glue is constructed by kinds.
void mdConstruct(CDataType* pdt, void* p, INDEX ct = -1);
void mdDestruct(CDataType* pdt, void* p, INDEX ct = -1);
// By kinds, never through the type's own glue: the nearest native ancestor with construct glue,
// then the rest zeroed and its members constructed by kind (script classes use it).
void mdConstructByKinds(CDataType* pdt, void* p, INDEX ct = -1);
void mdDestructByKinds(CDataType* pdt, void* p, INDEX ct = -1);
CMetaPointer mdGetFinalObject(CMetaPointer mp);
// Deep copy by declaration between two objects of the same final type.
void mdCopy(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags = 0);
CMetaPointer mdCopy(CMetaPointer mpSrc);  // creates the copy; null on failure
void mdCopyObjectDefault_t(CMetaPointer mpDst, CMetaPointer mpSrc, ULONG ulFlags);
// Copies a set of objects as one operation: references among them point to the copies.
void mdCopyMultiple(const CStaticStackArray<CMetaPointer>& ampSrc, CStaticStackArray<CMetaPointer>& ampDst);

// Generic access to containers described by kinds 4 (fixed array), 6 (CStaticArray),
// 7 (CStaticStackArray) and 8 (CDynamicContainer, whose elements are the T* slots).
INDEX mdContainerCount(CDataType* pdtContainer, const void* pContainer);
void* mdContainerElement(CDataType* pdtContainer, void* pContainer, INDEX i);  // null out of range
// Empties the container and gives it ct default-constructed elements (null slots for a
// dynamic container). FALSE for a fixed array of another count, a bad kind or a count that
// cannot be allocated.
BOOL mdContainerResize(CDataType* pdtContainer, void* pContainer, INDEX ct);

// Mode 1: the spelled name; mode 0: the structural description (source of the type CRC).
CString mdGetTypeDescription(CDataType* pdt, INDEX iMode, INDEX iFlags = 0);
CString mdGetRootTypeName(CDataType* pdt, INDEX iFlags = 0);
CString mdGetObjectDescription(CObject* pobj);

}  // namespace DrovaneEngine
