// CScriptCode: what the script machine runs code from (code bytes, constants, tables and link
// lists), and the link entries of those lists. A script module provides it.
#pragma once

#include <utility>
#include <vector>

#include "Core/Containers.h"
#include "Core/MetaData.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// One entry of a link list: the name the code refers to and what it resolved to, a
// CDataType* in a type link list, a CDataInstance* in an instance link list.
class CModuleLinkEntry {
 public:
  CString mle_strName;
  void* mle_pTarget = nullptr;  // not owned; null while unresolved

  CDataType* GetType() const { return static_cast<CDataType*>(mle_pTarget); }
  CDataInstance* GetInstance() const { return static_cast<CDataInstance*>(mle_pTarget); }
};

class CVMTranslation;

// The machine's pre-decoded form of a code, made when the code first runs. The code owns it; a
// copy of the code starts without one, and Drop lets it go after the code's bytes changed in
// place (a checkpoint, re-emission, a reload). Code that is running while its translation goes
// keeps it until the outermost run of the machine ends.
class CVMTranslationSlot {
 public:
  CVMTranslationSlot() = default;
  CVMTranslationSlot(const CVMTranslationSlot&) {}
  CVMTranslationSlot& operator=(const CVMTranslationSlot&) {
    Drop();
    return *this;
  }
  ~CVMTranslationSlot() { Drop(); }
  void Drop() {
    if (ts_ptr != nullptr) {
      Release();
    }
  }
  CVMTranslation* ts_ptr = nullptr;  // owned; null until the code runs

 private:
  void Release();  // defined with the machine
};

// The sections that bytecode refers to. The machine and the emitter work on the members
// directly; a module fills them from the compiler or from its compiled file. Types and
// instances are not owned here: the module that defines them owns them.
class CScriptCode {
 public:
  // Every code is listed while it lives, so that the definitions a module takes away can be
  // unlinked from all codes that linked them (cdcUnlinkTargets).
  CScriptCode();
  virtual ~CScriptCode();
  CScriptCode(const CScriptCode& code);
  CScriptCode& operator=(const CScriptCode&) = default;

  CStaticStackArray<UBYTE> scm_aubCode;                       // bytecode; address 0 holds OP_END
  CStaticStackArray<UBYTE> scm_aubConstants;                  // bytes that mode-4 operands address
  CStaticStackArray<CString> scm_astrStrings;                 // mode-9 operands
  CStaticStackArray<IDENT> scm_aidIdentifiers;                // mode-10 operands
  CStaticStackArray<CDataType*> scm_apdtTypes;                // "module type t"
  CStaticStackArray<CDataInstance*> scm_apdiInstances;        // "module function i"; value = code offset
  CStaticStackArray<CModuleLinkEntry> scm_amleTypeLinks;      // "linked type t"
  CStaticStackArray<CModuleLinkEntry> scm_amleInstanceLinks;  // mode-6 operands, "linked instance i"
  // Natives of script functions declared native are skipped while set (their native code is
  // missing or does not match).
  BOOL scm_bUseScriptVersions = TRUE;
  // The machine's translation of the code (see CVMTranslationSlot).
  CVMTranslationSlot scm_tsTranslation;
  // Code read from a compiled file reaches only the members of its classes through 'this':
  // while set, a 'this' member operand must start where a member of one of the module's classes
  // (or their bases) starts, and an access may be as wide as the widest such member there
  // (scm_aubThisMembers[offset], at most 255). Code compiled here takes its offsets from the
  // class descriptions themselves and is not checked.
  BOOL scm_bCheckThisMembers = FALSE;
  std::vector<UBYTE> scm_aubThisMembers;
  // While set, the own part of each of the module's classes: its base's size and its own size
  // (the bytes a constructor clears).
  std::vector<std::pair<SLONG, SLONG>> scm_aslOwnParts;

  // Called by the emitter for each linked instance a mode-6 operand names. Nothing here.
  virtual void MarkUsedInstance(CDataInstance* pdi);
  // The source file and line of a code address, for stack dumps; FALSE when unknown (here
  // always).
  virtual BOOL FindLine(SLONG slAddress, CString& strFileName, SLONG& slLine) const;
};

// Clears every link entry of every living code (but pcodeExcept) that resolves to one of the
// targets (types or instances about to go away), so that neither the machine nor a later
// compile into that code reaches them: the machine reports an unresolved link as a script error,
// the compiler does not see a name bound to one. Safe on any thread.
void cdcUnlinkTargets(const void* const* apTargets, INDEX ctTargets, const CScriptCode* pcodeExcept);

}  // namespace DrovaneEngine
