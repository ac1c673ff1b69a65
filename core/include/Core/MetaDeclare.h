// Declaration helpers: the macros that describe classes, members, hooks, enumerations,
// settings, functions and services to the registry.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "Core/Ident.h"
#include "Core/MetaData.h"
#include "Core/MetaGlue.h"

namespace DrovaneEngine {

// Value-field kinds as the declarations name them.
constexpr INDEX MD_PLAIN = VFT_ENUM;
constexpr INDEX MD_FLAGSET = VFT_FLAGS;

// Creates a class description (with an empty table) under construction; the non-template half
// of CMetaClassDeclarer. The description and the table are never freed.
CDataType_Struct* mdBeginClassDeclaration(const char* strName, SLONG slVersion, const char* strBase,
                                          ULONG ulFlags, SLONG slSize);
// Adds a member; the type is a name (spelled names such as "CModule*" or "INDEX[5]" resolve
// on demand).
void mdAddMemberDeclaration(CDataType_Struct* pdts, const char* strType, const char* strLabel,
                            const char* strName, const char* strID, SLONG slOffset, ULONG ulFlags);
// Finishes: the glue mask from the table, *ppdtStatic set, mdRegister. When the registry
// refuses the class, *ppdtStatic keeps its previous value and FALSE is returned.
BOOL mdEndClassDeclaration(CDataType_Struct* pdts, CDataType** ppdtStatic);

// Builds the description of one class between MD_BEGIN_CLASS and MD_END_CLASS.
template <class C>
class CMetaClassDeclarer {
 public:
  CMetaClassDeclarer(const char* strName, SLONG slVersion, const char* strBase, ULONG ulFlags) {
    mcd_pdts = mdBeginClassDeclaration(strName, slVersion, strBase, ulFlags, static_cast<SLONG>(sizeof(C)));
    mdFillGlue<C>(*mcd_pdts->GetFunctions(), (ulFlags & DTF_ABSTRACT) != 0);
  }
  CMetaClassDeclarer(const CMetaClassDeclarer&) = delete;
  CMetaClassDeclarer& operator=(const CMetaClassDeclarer&) = delete;

  void AddMember(const char* strType, const char* strLabel, const char* strName, const char* strID,
                 SLONG slOffset, ULONG ulFlags) {
    mdAddMemberDeclaration(mcd_pdts, strType, strLabel, strName, strID, slOffset, ulFlags);
  }
  template <ULONG ulBit, auto pfn>
  void AddHook() {
    mdSetHook<C, ulBit, pfn>(*mcd_pdts->GetFunctions());
  }
  void SetDisplayName(const char* str) { mcd_pdts->SetDisplayName(strConvertStringToID(str)); }
  void SetExtraIdentifier(const char* str) { mcd_pdts->SetExtraIdentifier(strConvertStringToID(str)); }
  void AddHint(const char* strName, const char* strValue) { mcd_pdts->AddHint(strName, strValue); }
  CDataType_Struct* GetDescription() const { return mcd_pdts; }
  BOOL End() { return mdEndClassDeclaration(mcd_pdts, &mdStaticTypeSlot<C>()); }

 private:
  CDataType_Struct* mcd_pdts;
};

// One enumeration entry or one function argument as a declaration writes it.
struct CMetaArgumentDeclaration {
  const char* mad_strType;
  const char* mad_strName;
};

// Declares and registers an enumeration (MD_PLAIN) or flag set (MD_FLAGSET) of 4 bytes.
CDataType_ValueField* mdDeclareEnum(const char* strName, INDEX iFieldType,
                                    std::initializer_list<CDataType_ValueFieldEntry> aEntries);
// Declares and registers a setting: the address of its variable, its type by name.
CDataInstance* mdDeclareSetting(const char* strName, void* pVariable, const char* strType, ULONG ulFlags,
                                const char* strAlias);
// Declares a function type (arguments given first to last, stored last first) and registers its
// instance, whose address is the call adapter.
CDataInstance* mdDeclareFunction(const char* strName, const char* strResult,
                                 std::initializer_list<CMetaArgumentDeclaration> aArguments,
                                 ULONG ulFunctionFlags, ULONG ulInstanceFlags, const char* strAlias,
                                 void* pAdapter = nullptr);
// Registers a service record as an instance of type "CService" (flags 0), which enrols it.
CDataInstance* mdDeclareServiceInstance(const char* strName, void* pService);

}  // namespace DrovaneEngine

// offsetof on classes with virtual functions is only conditionally supported; g++ accepts it,
// and a test compares every declared offset with the real layout. The warning is silenced
// around the member statement only.
#define MD_OFFSETOF(C, m) static_cast<::DrovaneEngine::SLONG>(offsetof(C, m))

// MD_BEGIN_CLASS(CGraph, "CGraph", 3, "CObject", DTF_ABSTRACT);
//   MD_MEMBER(gr_fStretchY, "FLOAT", "Stretch Y", "7", 0);
//   MD_HOOK(MD_POSTREAD, &CGraph::mdPostRead);
// MD_END_CLASS();
#define MD_BEGIN_CLASS(C, strName, slVersion, strBase, ulFlags) \
  {                                                             \
    using _md_Class [[maybe_unused]] = C;                       \
    ::DrovaneEngine::CMetaClassDeclarer<C> _md_decl(strName, slVersion, strBase, ulFlags)
#define MD_MEMBER(m, strType, strLabel, strID, ulFlags)                                       \
  do {                                                                                        \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")   \
        _md_decl.AddMember(strType, strLabel, #m, strID, MD_OFFSETOF(_md_Class, m), ulFlags); \
    _Pragma("GCC diagnostic pop")                                                             \
  } while (0)
#define MD_HOOK(ulBit, pfn) _md_decl.AddHook<ulBit, pfn>()
#define MD_DISPLAY_NAME(str) _md_decl.SetDisplayName(str)
#define MD_EXTRA_IDENTIFIER(str) _md_decl.SetExtraIdentifier(str)
#define MD_CLASS_HINT(strName, strValue) _md_decl.AddHint(strName, strValue)
#define MD_END_CLASS() \
  _md_decl.End();      \
  }

// MD_ENUM("GraphCombineOperation", MD_PLAIN, { {0, "GCO_MIN", "Min"}, ... });
#define MD_ENUM(strName, iFieldType, ...) ::DrovaneEngine::mdDeclareEnum(strName, iFieldType, __VA_ARGS__)
// MD_SETTING(bmk_bOnScreenReport, "BOOL", 0x6, "");
#define MD_SETTING(var, strType, ulFlags, strAlias) \
  ::DrovaneEngine::mdDeclareSetting(#var, static_cast<void*>(&(var)), strType, ulFlags, strAlias)
// MD_FUNCTION(bmkStartBenchmarking, "void", { {"FLOAT", "tmStartIn"}, {"FLOAT", "tmDuration"} },
//             /*function flags*/ 0, /*instance flags*/ 0x2, /*alias*/ "", /*adapter*/ pAdapter);
#define MD_FUNCTION(fn, strResult, ...) ::DrovaneEngine::mdDeclareFunction(#fn, strResult, __VA_ARGS__)
// MD_SERVICE(_svc_Text);
#define MD_SERVICE(svc) ::DrovaneEngine::mdDeclareServiceInstance(#svc, static_cast<void*>(&(svc)))
