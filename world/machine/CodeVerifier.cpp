// The verifier of code read from a compiled file (see CodeVerifier.h). Each module function is a
// region of the code from its start to the next function's start; each path through it is
// followed with an abstract frame: the stack depth above the base pointer and the kind of every
// frame byte from the lowest argument up to the depth.
#include "world/machine/CodeVerifier.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Format.h"
#include "Core/MetaData.h"
#include "startup/VMABI.h"
#include "world/machine/Opcodes.h"
#include "world/machine/ScriptModule.h"

namespace DrovaneEngine {

namespace {

// What a frame byte holds. Plain bytes may be read as any number; the others are read only as
// what they are, and only plain bytes and pointers may be written over by plain values.
enum Kind : UBYTE {
  K_PLAIN = 0,    // numbers, handles, identifiers, bytes nobody typed
  K_POINTER = 1,  // an address the code took or was given
  K_THIS = 2,     // 'this' of the frame (a pointer to an object of the function's class)
  K_STRING = 3,   // a constructed CString
  K_SMART = 4,    // a constructed smart pointer
  K_OBJECT = 5,   // an engine object made in the frame
  K_LINK = 6,     // the caller's base pointer and the return address
  K_INPUT = 7,    // below the arguments the function has: the caller's, never to be touched
  K_CLASS = 8,    // the class word of an object: written by OP_LPDT alone, read as a plain value
  K_ZERO = 9,     // zero bytes (a frame entered, a string undone): plain, a null string or pointer
};
// A byte's kind and its place in its 8-byte value (pointers, strings and smart pointers are
// read whole from their first byte only).
struct Byte {
  UBYTE kind = K_PLAIN;
  UBYTE index = 0;
  bool operator==(const Byte& b) const { return kind == b.kind && index == b.index; }
};

// The operand types of VM_OPCODE_LIST.
enum OperandType : UBYTE { OT_D, OT_F, OT_L, OT_LS, OT_W, OT_WS, OT_B, OT_BS, OT_S, OT_ID, OT_SP, OT_P, OT_H, OT_O, OT_N, OT_A };
struct OperandSpec {
  bool write = false;
  UBYTE type = OT_A;
};
SLONG WidthOf(UBYTE ot) {
  switch (ot) {
    case OT_D:
    case OT_S:
    case OT_SP:
    case OT_P:
      return 8;
    case OT_F:
    case OT_L:
    case OT_LS:
    case OT_ID:
    case OT_H:
      return 4;
    case OT_W:
    case OT_WS:
      return 2;
    case OT_B:
    case OT_BS:
      return 1;
    default:
      return 0;
  }
}
bool IsPlainType(UBYTE ot) { return ot <= OT_BS || ot == OT_ID || ot == OT_H; }

struct OpcodeSpec {
  INDEX ctOperands = -1;
  OperandSpec aos[VM_MAX_OPERANDS];
};
const OpcodeSpec& SpecOf(UWORD uwOpcode) {
  static std::vector<OpcodeSpec> _aspec = [] {
    std::vector<OpcodeSpec> aspec(VM_OPCODE_COUNT);
    for (INDEX i = 0; i < VM_OPCODE_COUNT; i++) {
      const char* str = vmGetOpcodeOperands(i);
      if (str == nullptr) continue;
      OpcodeSpec& spec = aspec[size_t(i)];
      spec.ctOperands = 0;
      std::string s(str);
      size_t iAt = 0;
      while (iAt < s.size() && spec.ctOperands < VM_MAX_OPERANDS) {
        size_t iEnd = s.find(' ', iAt);
        if (iEnd == std::string::npos) iEnd = s.size();
        const std::string w = s.substr(iAt, iEnd - iAt);
        iAt = iEnd + 1;
        if (w.size() < 3) continue;
        OperandSpec& os = spec.aos[spec.ctOperands++];
        os.write = w[0] == 'w';
        const std::string t = w.substr(2);
        static const char* const astr[] = {"D", "F", "L", "LS", "W", "WS", "B", "BS", "S", "ID", "SP", "P", "H", "O", "N", "A"};
        for (UBYTE k = 0; k < 16; k++) {
          if (t == astr[k]) os.type = k;
        }
      }
    }
    return aspec;
  }();
  return _aspec[uwOpcode < VM_OPCODE_COUNT ? uwOpcode : 0];
}

SLONG OperandBytes(INDEX iMode) {
  switch (iMode) {
    case VOM_STACK8:
      return 1;
    case VOM_CONSTANT:
    case VOM_POINTERLOCAL:
    case VOM_EXTERN:
      return 4;
    case VOM_STACK16:
    case VOM_STACKINDIRECT:
    case VOM_THISMEMBER:
    case VOM_POINTERLOCAL16:
    case VOM_STRING:
    case VOM_IDENT:
      return 2;
    default:
      return 0;
  }
}

CDataType* Resolved(CDataType* pdt) {
  for (INDEX i = 0; i < MD_MAX_TYPE_CHAIN && pdt != nullptr && pdt->GetKind() == DTT_TYPEDEF; i++) {
    pdt = static_cast<CDataType_Typedef*>(pdt)->GetTargetID().Resolve();
  }
  return pdt;
}
// The kind a value of the type has in a frame or an object.
UBYTE KindOfType(CDataType* pdt) {
  pdt = Resolved(pdt);
  if (pdt == nullptr) return K_OBJECT;
  if (pdt == md_pdtCString) return K_STRING;
  switch (pdt->GetKind()) {
    case DTT_SIMPLE:
    case DTT_VALUEFIELD:
    case DTT_HANDLE:
    case DTT_VOID:
      return K_PLAIN;
    case DTT_POINTER:
    case DTT_REFERENCE:
      return K_POINTER;
    case DTT_SMARTPOINTER:
      return K_SMART;
    case DTT_STRUCT:
    case DTT_ARRAY:
      // Values without pointers (vectors, colours) are plain bytes.
      return vmHoldsPointers(pdt) ? K_OBJECT : K_PLAIN;
    default:
      return K_OBJECT;
  }
}
SLONG SizeOfType(CDataType* pdt) {
  pdt = Resolved(pdt);
  if (pdt == nullptr || pdt->GetKind() == DTT_VOID) return 0;
  const UBYTE k = KindOfType(pdt);
  if (k == K_POINTER || k == K_STRING || k == K_SMART) return VM_POINTER_SIZE;
  if (pdt->GetKind() == DTT_HANDLE) return VM_HANDLE_SLOT;
  return pdt->GetSize();
}

// A member of 'this': its size and kind, the widest at one offset.
struct Member {
  SLONG size = 0;
  UBYTE kind = K_PLAIN;
  CDataType* pdt = nullptr;
};
void AddMember(std::map<SLONG, Member>& amem, SLONG slOffset, SLONG slSize, UBYTE kind, CDataType* pdt = nullptr) {
  Member& m = amem[slOffset];
  if (slSize > m.size) {
    m.size = slSize;
    m.kind = kind;
    m.pdt = Resolved(pdt);
  }
}
// The offset of a class's class word, the member the machine finds an object's class by.
constexpr SLONG CLASS_WORD_NONE = -1;
SLONG _slClassWord = CLASS_WORD_NONE;  // set by MembersOfClass
void AddMembersOf(std::map<SLONG, Member>& amem, const CDataType_Struct* pdts) {
  for (INDEX i = 0; i < pdts->GetMembersCount(); i++) {
    const CDataType_StructMember* pdtsm = pdts->GetMember(i);
    CDataType* pdtMember = pdtsm->GetTypeID().Resolve();
    if (strcmp(pdtsm->GetName(), "ena_ulDataType") == 0) {
      // The object's class (a description's address) and its current state.
      AddMember(amem, pdtsm->GetOffset(), VM_DATA_TYPE_MEMBER_SIZE, K_CLASS);
      _slClassWord = pdtsm->GetOffset();
      AddMember(amem, pdtsm->GetOffset() + VM_CURRENT_STATE_OFFSET, sizeof(SLONG), K_PLAIN);
      continue;
    }
    AddMember(amem, pdtsm->GetOffset(), pdtMember != nullptr ? pdtMember->GetSize() : 0, KindOfType(pdtMember),
              pdtMember);
  }
}
// Every member of a class and its bases (a scripted native class's adapter too).
std::map<SLONG, Member> MembersOfClass(CDataType* pdt) {
  std::map<SLONG, Member> amem;
  _slClassWord = CLASS_WORD_NONE;
  for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr; iDepth++) {
    pdt = Resolved(pdt);
    if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) break;
    const CDataType_Struct* pdts = static_cast<CDataType_Struct*>(pdt);
    AddMembersOf(amem, pdts);
    if ((pdts->GetFlags() & DTF_SCRIPTED) != 0) {
      const CDataType* pdtAdapter = mdFindByName((CString(pdts->GetNameText()) + "Adapter").c_str());
      if (pdtAdapter != nullptr && pdtAdapter->GetKind() == DTT_STRUCT) {
        AddMembersOf(amem, static_cast<const CDataType_Struct*>(pdtAdapter));
      }
    }
    pdt = pdts->GetBaseID().Resolve();
  }
  return amem;
}

// The frame a function expects: its result slot and arguments, from the lowest byte up to
// 'this' (exclusive).
struct Signature {
  bool known = false;
  std::vector<Byte> abyte;  // abyte[0] is the byte at 'this' - size
};
void PushValue(std::vector<Byte>& abyte, UBYTE kind, SLONG slSize) {
  // Filled from the top down: the result slot first, then argument 1, 2, ...
  std::vector<Byte> ab(size_t(slSize > 0 ? slSize : 0));
  for (size_t i = 0; i < ab.size(); i++) ab[i] = Byte{kind, UBYTE(kind == K_PLAIN ? 0 : i % VM_POINTER_SIZE)};
  abyte.insert(abyte.begin(), ab.begin(), ab.end());
}
Signature SignatureOf(CDataType* pdt) {
  Signature sig;
  pdt = Resolved(pdt);
  if (pdt == nullptr || (pdt->GetKind() != DTT_FUNCTION && pdt->GetKind() != DTT_SCRIPTLATENT)) return sig;
  const CDataType_Function* pdtf = static_cast<const CDataType_Function*>(pdt);
  if (SizeOfType(pdtf->GetResult()) > VM_STACK_SIZE) return sig;
  PushValue(sig.abyte, KindOfType(pdtf->GetResult()), SizeOfType(pdtf->GetResult()));
  // Arguments are stored last first; argument 1 lies directly below the result slot.
  SQUAD sqBytes = std::max<SLONG>(SizeOfType(pdtf->GetResult()), 0);
  for (INDEX i = pdtf->GetArgumentsCount() - 1; i >= 0; i--) {
    CDataType* pdtArg = pdtf->GetArgument(i).GetType();
    // Arguments that could not lie in the value stack are no signature.
    sqBytes += std::max<SLONG>(SizeOfType(pdtArg), 0);
    if (sqBytes > VM_STACK_SIZE) return sig;
    PushValue(sig.abyte, KindOfType(pdtArg), SizeOfType(pdtArg));
  }
  sig.known = true;
  return sig;
}

// The abstract frame at an instruction: the depth (SP - BP) and the kind of each byte from
// slLow (the lowest the function may reach) up to the depth.
struct Frame {
  SLONG depth = 0;
  std::vector<Byte> abyte;
  // The class the class word of 'this' names since the code set it; null before.
  CDataType* pdtThisClass = nullptr;
  // What the code did to the engine part of 'this': 0 nothing, 1 made it, 2 undid it.
  UBYTE ubEnginePart = 0;
  bool operator==(const Frame& f) const {
    return depth == f.depth && abyte == f.abyte && pdtThisClass == f.pdtThisClass && ubEnginePart == f.ubEnginePart;
  }
};

class CVerifier {
 public:
  CVerifier(const CScriptCode& code, CString& strError) : v_code(code), v_strError(strError) {}
  BOOL Run();

 private:
  struct Region {
    SLONG slBegin = 0, slEnd = 0;
    CDataInstance* pdi = nullptr;
    CDataType* pdtFunction = nullptr;  // the function's type (a state's for state code)
    CDataType* pdtClass = nullptr;     // the class 'this' is an object of; null for none
    bool bState = false;
  };
  BOOL VerifyRegion(const Region& rg);
  BOOL Fail(const char* strReason);
  // One instruction on a frame; FALSE when refused. Fills the successors.
  BOOL Step(const Region& rg, SLONG slAt, Frame& fr, std::vector<std::pair<SLONG, Frame>>& asucc);

  // Frame byte helpers.
  Byte* At(Frame& fr, SLONG slOffset) {
    const SLONG i = slOffset - v_slLow;
    return i >= 0 && i < SLONG(fr.abyte.size()) ? &fr.abyte[size_t(i)] : nullptr;
  }
  void Resize(Frame& fr, SLONG slDepth) {
    fr.depth = slDepth;
    fr.abyte.resize(size_t(slDepth - v_slLow));
  }
  BOOL Inside(Frame& fr, SLONG slOffset, SLONG ctBytes) {
    return SQUAD(slOffset) >= v_slLow && SQUAD(slOffset) + ctBytes <= fr.depth;
  }
  BOOL IsWhole(Frame& fr, SLONG slOffset, UBYTE kind) {
    for (SLONG i = 0; i < VM_POINTER_SIZE; i++) {
      Byte* pb = At(fr, slOffset + i);
      if (pb == nullptr || pb->kind != kind || pb->index != i) return FALSE;
    }
    return TRUE;
  }
  // A whole value of the kind, or eight zero bytes (a null string, smart pointer or pointer).
  BOOL IsWholeOrZero(Frame& fr, SLONG slOffset, UBYTE kind) {
    if (IsWhole(fr, slOffset, kind)) return TRUE;
    for (SLONG i = 0; i < VM_POINTER_SIZE; i++) {
      Byte* pb = At(fr, slOffset + i);
      if (pb == nullptr || pb->kind != K_ZERO) return FALSE;
    }
    return TRUE;
  }
  void SetKind(Frame& fr, SLONG slOffset, SLONG ctBytes, UBYTE kind) {
    for (SLONG i = 0; i < ctBytes; i++) {
      Byte* pb = At(fr, slOffset + i);
      if (pb != nullptr) *pb = Byte{kind, UBYTE(kind == K_PLAIN || kind == K_ZERO ? 0 : i % VM_POINTER_SIZE)};
    }
  }
  // Whether plain bytes may be written over the bytes.
  BOOL Overwritable(Frame& fr, SLONG slOffset, SLONG ctBytes) {
    for (SLONG i = 0; i < ctBytes; i++) {
      Byte* pb = At(fr, slOffset + i);
      if (pb == nullptr || (pb->kind != K_PLAIN && pb->kind != K_POINTER && pb->kind != K_ZERO)) return FALSE;
    }
    return TRUE;
  }
  BOOL HasOwned(Frame& fr, SLONG slOffset, SLONG ctBytes) {
    for (SLONG i = 0; i < ctBytes; i++) {
      Byte* pb = At(fr, slOffset + i);
      if (pb == nullptr || pb->kind == K_STRING || pb->kind == K_SMART || pb->kind == K_OBJECT ||
          pb->kind == K_LINK || pb->kind == K_INPUT || pb->kind == K_THIS) {
        return TRUE;
      }
    }
    return FALSE;
  }
  static bool EndsWith(const char* str, const char* strEnd) {
    const size_t ct = strlen(str), ctEnd = strlen(strEnd);
    return ct >= ctEnd && strcmp(str + ct - ctEnd, strEnd) == 0;
  }
  // The nearest base of a class that is not one of the module's own: its engine part.
  CDataType* EnginePartOf(CDataType* pdt) const {
    for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr; iDepth++) {
      bool bOwn = false;
      for (INDEX t = 0; t < v_code.scm_apdtTypes.Count() && !bOwn; t++) bOwn = Resolved(v_code.scm_apdtTypes[t]) == pdt;
      if (!bOwn || pdt->GetKind() != DTT_STRUCT) return pdt;
      pdt = Resolved(static_cast<CDataType_Struct*>(pdt)->GetBaseID().Resolve());
    }
    return pdt;
  }
  UBYTE MemberKind(SLONG slOffset) const {
    const auto it = v_amemThis.find(slOffset);
    return it != v_amemThis.end() ? it->second.kind : UBYTE(K_PLAIN);
  }
  BOOL Constant(ULONG ulOffset, SLONG ctBytes, SLONG& slValue) {
    if (SQUAD(ulOffset) + ctBytes > SQUAD(v_code.scm_aubConstants.Count())) return FALSE;
    slValue = 0;
    if (ctBytes > 0) memcpy(&slValue, v_code.scm_aubConstants.sa_Array + ulOffset, size_t(std::min<SLONG>(ctBytes, 4)));
    return TRUE;
  }

  const CScriptCode& v_code;
  CString& v_strError;
  std::vector<Region> v_arg;
  const Region* v_prg = nullptr;
  SLONG v_slAt = 0;
  SLONG v_slLow = 0;  // the lowest frame offset of the region's frames
  std::map<SLONG, Member> v_amemThis;
  SLONG v_slThisClassWord = CLASS_WORD_NONE;
  std::vector<SLONG> v_aslClassWords;  // of every class of the module
  std::vector<UBYTE> v_aubStart;  // per code byte: 1 an instruction starts, 2 inside one
};

BOOL CVerifier::Fail(const char* strReason) {
  const char* strFunction = v_prg != nullptr && v_prg->pdi != nullptr ? v_prg->pdi->GetNameText() : "?";
  v_strError = strPrintF("The code of %1 at %2 is refused: %3.", strFunction, v_slAt, strReason);
  return FALSE;
}

BOOL CVerifier::Run() {
  // The regions: every function and state in the instance table, by code offset.
  const SLONG ctCode = v_code.scm_aubCode.Count();
  std::vector<SLONG> aslStarts;
  for (INDEX i = 0; i < v_code.scm_apdiInstances.Count(); i++) {
    CDataInstance* pdi = v_code.scm_apdiInstances[i];
    if (pdi == nullptr) continue;
    CDataType* pdt = Resolved(pdi->GetType());
    if (pdt == nullptr) continue;
    const INDEX iKind = pdt->GetKind();
    if (iKind != DTT_FUNCTION && iKind != DTT_SCRIPTSTATE) continue;
    if (pdi->di_slValue < VM_INSTRUCTION_HEADER_SIZE || pdi->di_slValue >= ctCode) {
      v_strError = strPrintF("The code of %1 is refused: it starts outside the code.", pdi->GetNameText());
      return FALSE;
    }
    Region rg;
    rg.slBegin = pdi->di_slValue;
    rg.pdi = pdi;
    rg.pdtFunction = pdt;
    rg.bState = iKind == DTT_SCRIPTSTATE;
    CDataType* pdtOwner = rg.bState ? static_cast<CDataType_ScriptState*>(pdt)->GetOwner()
                                    : static_cast<CDataType_Function*>(pdt)->GetOwner();
    pdtOwner = Resolved(pdtOwner);
    if (pdtOwner != nullptr && pdtOwner->GetKind() == DTT_SCRIPTLATENT) {
      // A latent's part runs in the latent's frame: its arguments, its class's object.
      rg.pdtFunction = pdtOwner;
      pdtOwner = Resolved(static_cast<CDataType_ScriptLatent*>(pdtOwner)->GetOwner());
    }
    if (pdtOwner != nullptr && pdtOwner->GetKind() == DTT_SCRIPTSTATE) {
      pdtOwner = Resolved(static_cast<CDataType_ScriptState*>(pdtOwner)->GetOwner());
    }
    rg.pdtClass = pdtOwner != nullptr && pdtOwner->GetKind() == DTT_STRUCT ? pdtOwner : nullptr;
    v_arg.push_back(rg);
    aslStarts.push_back(rg.slBegin);
  }
  std::sort(aslStarts.begin(), aslStarts.end());
  aslStarts.erase(std::unique(aslStarts.begin(), aslStarts.end()), aslStarts.end());
  for (Region& rg : v_arg) {
    const auto it = std::upper_bound(aslStarts.begin(), aslStarts.end(), rg.slBegin);
    rg.slEnd = it == aslStarts.end() ? ctCode : *it;
  }
  for (INDEX i = 0; i < v_code.scm_apdtTypes.Count(); i++) {
    CDataType* pdt = Resolved(v_code.scm_apdtTypes[i]);
    if (pdt == nullptr || pdt->GetKind() != DTT_STRUCT) continue;
    MembersOfClass(pdt);
    if (_slClassWord != CLASS_WORD_NONE) v_aslClassWords.push_back(_slClassWord);
  }
  v_aubStart.assign(size_t(ctCode), 0);
  for (const Region& rg : v_arg) {
    if (!VerifyRegion(rg)) return FALSE;
  }
  return TRUE;
}

BOOL CVerifier::VerifyRegion(const Region& rg) {
  v_prg = &rg;
  v_slAt = rg.slBegin;
  v_amemThis = rg.pdtClass != nullptr ? MembersOfClass(rg.pdtClass) : std::map<SLONG, Member>();
  v_slThisClassWord = rg.pdtClass != nullptr ? _slClassWord : CLASS_WORD_NONE;
  // The entry frame: the arguments and result slot, 'this', the link.
  Signature sig = rg.bState ? Signature{true, {}} : SignatureOf(rg.pdtFunction);
  if (!sig.known) return Fail("its function has no signature");
  // Below what the function was given lie the caller's bytes; a few are kept typed as such so
  // that an access there is refused as one.
  const SLONG slArgs = SLONG(sig.abyte.size());
  v_slLow = VM_FRAME_THIS - slArgs - 16;
  std::vector<std::pair<SLONG, Frame>> aentry;
  {
    Frame fr;
    Resize(fr, 0);
    SetKind(fr, v_slLow, 16, K_INPUT);
    for (SLONG i = 0; i < slArgs; i++) *At(fr, VM_FRAME_THIS - slArgs + i) = sig.abyte[size_t(i)];
    SetKind(fr, VM_FRAME_THIS, VM_OBJECT_SLOT, rg.pdtClass != nullptr ? K_THIS : K_LINK);
    SetKind(fr, VM_FRAME_RETURN_ADDRESS, VM_FRAME_LINK_SIZE, K_LINK);
    aentry.emplace_back(rg.slBegin, fr);
  }
  // A state's labels are entered with the state's frame as the label gives it.
  if (rg.bState) {
    const CDataType_ScriptState* pdtss = static_cast<const CDataType_ScriptState*>(rg.pdtFunction);
    for (INDEX i = 0; i < pdtss->GetLabelsCount(); i++) {
      const CDataType_ScriptLabel& lbl = pdtss->GetLabel(i);
      if (lbl.dtsl_slOffset < rg.slBegin || lbl.dtsl_slOffset >= rg.slEnd || lbl.dtsl_slStackDepth < 0 ||
          lbl.dtsl_slStackDepth > VM_STACK_SIZE) {
        v_slAt = lbl.dtsl_slOffset;
        return Fail("a label of the state lies outside its code");
      }
      // The state manager enters a label with a zero-filled frame of the label's depth.
      Frame fr = aentry[0].second;
      Resize(fr, lbl.dtsl_slStackDepth);
      SetKind(fr, 0, lbl.dtsl_slStackDepth, K_ZERO);
      if (lbl.dtsl_slOffset == rg.slBegin) {
        aentry[0].second = fr;  // the state's code is entered as its first label says
      } else {
        aentry.emplace_back(lbl.dtsl_slOffset, fr);
      }
    }
  }
  std::map<SLONG, Frame> mapSeen;  // the frame at each instruction reached
  SQUAD sqKept = 0;               // the bytes of the frames kept there
  std::vector<std::pair<SLONG, Frame>> awork = aentry;
  INDEX ctSteps = 0;
  while (!awork.empty()) {
    std::pair<SLONG, Frame> w = std::move(awork.back());
    awork.pop_back();
    v_slAt = w.first;
    if (w.first < rg.slBegin || w.first >= rg.slEnd) return Fail("a jump leads outside the function");
    const auto it = mapSeen.find(w.first);
    if (it != mapSeen.end()) {
      if (it->second.depth != w.second.depth) return Fail("the stack depth differs between paths");
      if (it->second == w.second) continue;
      // Join: a byte typed differently on two paths is plain where both paths allow it, else refused.
      Frame& frSeen = it->second;
      bool bChanged = false;
      if (frSeen.pdtThisClass != w.second.pdtThisClass || frSeen.ubEnginePart != w.second.ubEnginePart) {
        return Fail("the class word of 'this' names another class on another path");
      }
      for (size_t i = 0; i < frSeen.abyte.size(); i++) {
        if (frSeen.abyte[i] == w.second.abyte[i]) continue;
        const UBYTE k1 = frSeen.abyte[i].kind, k2 = w.second.abyte[i].kind;
        const auto Plainish = [](UBYTE k) { return k == K_PLAIN || k == K_POINTER || k == K_ZERO; };
        if (Plainish(k1) && Plainish(k2)) {
          if (k1 != K_PLAIN) {
            frSeen.abyte[i] = Byte{K_PLAIN, 0};
            bChanged = true;
          }
          continue;
        }
        return Fail("a frame slot holds a string, object or pointer on one path and not on another");
      }
      if (!bChanged) continue;
      w.second = frSeen;
    } else {
      // A frame is kept for every instruction reached; code that would need more than the
      // machine could ever run through is refused.
      sqKept += SQUAD(w.second.abyte.size());
      if (sqKept > 64 * 1024 * 1024) return Fail("its frames are too large to verify");
      mapSeen[w.first] = w.second;
    }
    if (++ctSteps > 200000) return Fail("its paths are too many to verify");
    std::vector<std::pair<SLONG, Frame>> asucc;
    if (!Step(rg, w.first, w.second, asucc)) return FALSE;
    for (auto& s : asucc) awork.push_back(std::move(s));
  }
  return TRUE;
}

BOOL CVerifier::Step(const Region& rg, SLONG slAt, Frame& fr, std::vector<std::pair<SLONG, Frame>>& asucc) {
  const UBYTE* pubCode = v_code.scm_aubCode.sa_Array;
  if (slAt + VM_INSTRUCTION_HEADER_SIZE > rg.slEnd) return Fail("an instruction runs past the end of the function");
  UWORD uwOpcode, uwModes;
  memcpy(&uwOpcode, pubCode + slAt, 2);
  memcpy(&uwModes, pubCode + slAt + 2, 2);
  const OpcodeSpec& spec = SpecOf(uwOpcode);
  if (uwOpcode >= VM_OPCODE_COUNT || spec.ctOperands < 0) return Fail("the opcode does not exist");
  if (uwOpcode == OP_BREAK || uwOpcode == OP_CHECKPOINT) return Fail("debugger instructions are not stored");
  // Decode the operands: mode, stored value, and what is known of them.
  struct Operand {
    INDEX iMode = 0;
    SLONG slValue = 0;      // the stored offset or index, sign-extended where the mode says
    bool bConst = false;    // a constant of the pool whose value is known
    SLONG slConst = 0;
  } aop[VM_MAX_OPERANDS];
  // An access of the operand's type to the member of 'this' at the offset.
  const auto CheckMember = [&](INDEX i, const OperandSpec& os, SLONG slOffset) -> BOOL {
    const SLONG slWidth = WidthOf(os.type);
    const auto it = v_amemThis.find(slOffset);
    if (it == v_amemThis.end() || slWidth > it->second.size) {
      return Fail(strPrintF("operand %1 names no member of 'this' of that width", i).c_str());
    }
    const UBYTE kind = it->second.kind;
    const bool bAddress = os.type == OT_O || os.type == OT_A || os.type == OT_N;
    if ((os.type == OT_S) != (kind == K_STRING) && !bAddress) {
      return Fail(strPrintF("operand %1 takes a member of 'this' as another kind", i).c_str());
    }
    if (os.type == OT_SP && kind != K_SMART) return Fail(strPrintF("operand %1 takes a member of 'this' as another kind", i).c_str());
    if (os.type == OT_P && !os.write && kind != K_POINTER) {
      return Fail(strPrintF("operand %1 takes a member of 'this' as a pointer", i).c_str());
    }
    if (os.write && IsPlainType(os.type) && kind != K_PLAIN) {
      return Fail(strPrintF("operand %1 writes plain bytes over a member of 'this' that holds more", i).c_str());
    }
    if (os.write && os.type == OT_P && kind != K_POINTER && !(kind == K_CLASS && uwOpcode == OP_LPDT)) {
      return Fail(strPrintF("operand %1 writes a pointer over a member of 'this' that is none", i).c_str());
    }
    return TRUE;
  };
  SLONG slNext = slAt + VM_INSTRUCTION_HEADER_SIZE;
  if ((uwModes >> (4 * spec.ctOperands)) != 0 && spec.ctOperands < VM_MAX_OPERANDS) {
    return Fail("the mode word names an operand the opcode does not have");
  }
  for (INDEX i = 0; i < spec.ctOperands; i++) {
    Operand& op = aop[i];
    op.iMode = (uwModes >> (4 * i)) & 15;
    const OperandSpec& os = spec.aos[i];
    const SLONG ctBytes = OperandBytes(op.iMode);
    if (ctBytes == 0) return Fail(strPrintF("operand %1 has no address", i).c_str());
    if (slNext + ctBytes > rg.slEnd) return Fail("an instruction runs past the end of the function");
    switch (ctBytes) {
      case 1: {
        SBYTE sb;
        memcpy(&sb, pubCode + slNext, 1);
        op.slValue = sb;
        break;
      }
      case 2: {
        SWORD sw;
        memcpy(&sw, pubCode + slNext, 2);
        op.slValue = sw;
        break;
      }
      default:
        memcpy(&op.slValue, pubCode + slNext, 4);
        break;
    }
    slNext += ctBytes;
    const SLONG slWidth = WidthOf(os.type);
    switch (op.iMode) {
      case VOM_CONSTANT:
        if (os.write || os.type == OT_S || os.type == OT_SP ||
            (i == 0 && (uwOpcode == OP_MOVN || uwOpcode == OP_POP_N || uwOpcode == OP_STOSB ||
                        uwOpcode == OP_CONSTRUCT_EXTERN || uwOpcode == OP_DESTRUCT_EXTERN))) {
          return Fail(strPrintF("operand %1 cannot lie in the constant pool", i).c_str());
        }
        if (!Constant(ULONG(op.slValue), std::max<SLONG>(slWidth, 1), op.slConst)) {
          return Fail(strPrintF("operand %1 lies outside the constant pool", i).c_str());
        }
        if (slWidth == 1 || slWidth == 2 || slWidth == 4) {
          op.bConst = true;
          if (os.type == OT_WS) op.slConst = SWORD(op.slConst);
          if (os.type == OT_BS) op.slConst = SBYTE(op.slConst);
        }
        break;
      case VOM_STRING:
        if (op.slValue < 0 || op.slValue >= v_code.scm_astrStrings.Count()) {
          return Fail(strPrintF("operand %1 lies outside the string table", i).c_str());
        }
        if (os.type != OT_S && !(os.type == OT_A && !os.write)) {
          return Fail(strPrintF("operand %1 cannot be a string of the table", i).c_str());
        }
        if (os.write || (uwOpcode == OP_MOV_S && i == 0)) return Fail("a string of the table cannot be written");
        break;
      case VOM_IDENT:
        if (op.slValue < 0 || op.slValue >= v_code.scm_aidIdentifiers.Count()) {
          return Fail(strPrintF("operand %1 lies outside the identifier table", i).c_str());
        }
        if (os.type != OT_ID || os.write) return Fail(strPrintF("operand %1 cannot be an identifier of the table", i).c_str());
        break;
      case VOM_EXTERN:
        if (ULONG(op.slValue) >= ULONG(v_code.scm_amleInstanceLinks.Count())) {
          return Fail(strPrintF("operand %1 lies outside the instance link list", i).c_str());
        }
        if (os.type == OT_S || os.type == OT_SP || os.type == OT_P) {
          return Fail(strPrintF("operand %1 of this kind cannot be a linked instance", i).c_str());
        }
        break;
      case VOM_STACKINDIRECT:
        // The frame offset is found at run time: only plain values may be read through it.
        if (os.write || !IsPlainType(os.type) || uwOpcode == OP_MOVN || uwOpcode == OP_POP_N ||
            uwOpcode == OP_STOSB || uwOpcode == OP_CONSTRUCT_EXTERN || uwOpcode == OP_DESTRUCT_EXTERN) {
          return Fail(strPrintF("operand %1 cannot be reached through a frame offset the code holds", i).c_str());
        }
        if (!Inside(fr, op.slValue, 4)) return Fail(strPrintF("operand %1 lies outside the frame", i).c_str());
        break;
      case VOM_POINTERLOCAL:
      case VOM_POINTERLOCAL16:
        if (!Inside(fr, op.slValue, VM_POINTER_SIZE) ||
            !(IsWhole(fr, op.slValue, K_POINTER) || IsWhole(fr, op.slValue, K_THIS))) {
          return Fail(strPrintF("operand %1 takes a pointer from a frame slot that holds none", i).c_str());
        }
        if (IsWhole(fr, op.slValue, K_THIS)) {
          // The object itself, as the member at its start.
          if (os.type == OT_N && (uwOpcode == OP_MOVN ? i == 0 : uwOpcode == OP_POP_N)) {
            return Fail(strPrintF("operand %1 writes bytes over the start of 'this'", i).c_str());
          }
          if (os.type != OT_O && os.type != OT_A && os.type != OT_N && !CheckMember(i, os, 0)) return FALSE;
        } else if (!IsPlainType(os.type) && os.type != OT_O && os.type != OT_A && os.type != OT_P && os.type != OT_N) {
          return Fail(strPrintF("operand %1 takes a string through a pointer of unknown kind", i).c_str());
        }
        break;
      case VOM_THISMEMBER: {
        if (rg.pdtClass == nullptr || !IsWhole(fr, VM_FRAME_THIS, K_THIS)) {
          return Fail(strPrintF("operand %1 names a member of 'this' where there is no object", i).c_str());
        }
        if (!CheckMember(i, os, op.slValue)) return FALSE;
        break;
      }
      case VOM_STACK8:
      case VOM_STACK16: {
        const SLONG slAccess = os.type == OT_O || os.type == OT_A || os.type == OT_N ? 0 : slWidth;
        if (!Inside(fr, op.slValue, std::max<SLONG>(slAccess, 1))) {
          return Fail(strPrintF("operand %1 lies outside the frame", i).c_str());
        }
        const SLONG sl = op.slValue;
        Byte* pb = At(fr, sl);
        if (pb != nullptr && (pb->kind == K_LINK || pb->kind == K_INPUT) && os.type != OT_A) {
          return Fail(strPrintF("operand %1 reaches the frame link or the caller's bytes", i).c_str());
        }
        switch (os.type) {
          case OT_S:
            if (!IsWholeOrZero(fr, sl, K_STRING)) return Fail(strPrintF("operand %1 takes a frame slot as a string that holds none", i).c_str());
            break;
          case OT_SP:
            if (!IsWholeOrZero(fr, sl, K_SMART)) return Fail(strPrintF("operand %1 takes a frame slot as a smart pointer that holds none", i).c_str());
            break;
          case OT_P:
            if (os.write) {
              if (!Overwritable(fr, sl, 8)) return Fail(strPrintF("operand %1 writes a pointer over a frame slot that holds more", i).c_str());
            } else if (!IsWhole(fr, sl, K_POINTER) && !IsWhole(fr, sl, K_THIS)) {
              return Fail(strPrintF("operand %1 takes a frame slot as a pointer that holds none", i).c_str());
            }
            break;
          default:
            if (IsPlainType(os.type)) {
              if (os.write && !Overwritable(fr, sl, slWidth)) {
                return Fail(strPrintF("operand %1 writes plain bytes over a frame slot that holds more", i).c_str());
              }
              for (SLONG b = 0; b < slWidth; b++) {
                Byte* p = At(fr, sl + b);
                if (p->kind == K_LINK || p->kind == K_INPUT) return Fail(strPrintF("operand %1 reaches the frame link", i).c_str());
              }
            }
            break;
        }
        break;
      }
      default:
        return Fail(strPrintF("operand %1 has no address", i).c_str());
    }
  }
  for (SLONG b = slAt; b < slNext; b++) {
    const UBYTE ub = b == slAt ? 1 : 2;
    if (v_aubStart[size_t(b)] != 0 && v_aubStart[size_t(b)] != ub) return Fail("a jump leads into the middle of an instruction");
    v_aubStart[size_t(b)] = ub;
  }

  // The offset of the object's class word: the class of 'this' has it at one place, any other
  // object of the module's classes at one of theirs.
  {
    INDEX iObject = -1, iDt = -1;
    switch (uwOpcode) {
      case OP_CALL_VIRTUAL:
      case OP_CALL_LATENT:
      case OP_RET_LATENT:
      case OP_GOTOSTATE:
      case OP_GOTOSTATE_NOW:
      case OP_CHECKSTATE:
      case OP_SLEEP:
      case OP_YIELD:
        iObject = 0, iDt = 1;
        break;
      case OP_DELETE:
        iDt = 1;
        break;
      case OP_CALL_NATIVE:
        iObject = 1, iDt = 0;
        break;
      case OP_LRESPTR:
        iObject = 1, iDt = 2;
        break;
      default:
        break;
    }
    if (iDt >= 0) {
      if (!aop[iDt].bConst) return Fail("the offset of the object's class is not a constant");
      const SLONG sl = aop[iDt].slConst;
      const bool bThis = iObject >= 0 && (aop[iObject].iMode == VOM_POINTERLOCAL || aop[iObject].iMode == VOM_POINTERLOCAL16) &&
                         IsWhole(fr, aop[iObject].slValue, K_THIS);
      if (bThis ? sl != v_slThisClassWord
                : std::find(v_aslClassWords.begin(), v_aslClassWords.end(), sl) == v_aslClassWords.end()) {
        return Fail("the object's class is read where its class has none");
      }
    }
  }

  // What the instruction does to the frame.
  auto FrameOperand = [&](INDEX i) { return aop[i].iMode == VOM_STACK8 || aop[i].iMode == VOM_STACK16; };
  auto NeedConst = [&](INDEX i, const char* strWhat) -> BOOL {
    if (!aop[i].bConst) return Fail(strPrintF("%1 is not a constant", strWhat).c_str());
    return TRUE;
  };
  // Plain results written to frame slots.
  for (INDEX i = 0; i < spec.ctOperands; i++) {
    const OperandSpec& os = spec.aos[i];
    if (os.write && FrameOperand(i) && IsPlainType(os.type)) SetKind(fr, aop[i].slValue, WidthOf(os.type), K_PLAIN);
    if (os.write && FrameOperand(i) && os.type == OT_P) SetKind(fr, aop[i].slValue, 8, K_POINTER);
    // A string or smart pointer written into a null slot makes it hold one.
    if (FrameOperand(i) && (os.type == OT_S || os.type == OT_SP) && (os.write || (uwOpcode == OP_MOV_S && i == 0))) {
      SetKind(fr, aop[i].slValue, 8, os.type == OT_S ? K_STRING : K_SMART);
    }
  }
  const auto Push = [&](SLONG ctBytes, UBYTE kind) -> BOOL {
    if (SQUAD(fr.depth) + ctBytes > VM_STACK_SIZE) return Fail("the stack would overflow");
    const SLONG sl = fr.depth;
    Resize(fr, fr.depth + ctBytes);
    SetKind(fr, sl, ctBytes, kind);
    return TRUE;
  };
  const auto Pop = [&](SLONG ctBytes, BOOL bOwnedAllowed) -> BOOL {
    if (ctBytes < 0 || fr.depth - ctBytes < 0) return Fail("more is popped than was pushed");
    if (!bOwnedAllowed && HasOwned(fr, fr.depth - ctBytes, ctBytes)) return Fail("a string or object is popped as plain bytes");
    Resize(fr, fr.depth - ctBytes);
    return TRUE;
  };
  // Copies the kinds of 8 bytes from a frame operand to another (the machine's 8-byte move).
  const auto Copy8 = [&](INDEX iDst, INDEX iSrc, std::vector<Byte>* pabSrc) {
    if (!FrameOperand(iDst)) return;
    std::vector<Byte> ab(8);
    if (pabSrc != nullptr) {
      ab = *pabSrc;
    } else if (FrameOperand(iSrc)) {
      for (SLONG b = 0; b < 8; b++) ab[size_t(b)] = *At(fr, aop[iSrc].slValue + b);
    } else if (aop[iSrc].iMode == VOM_THISMEMBER && MemberKind(aop[iSrc].slValue) == K_POINTER) {
      for (SLONG b = 0; b < 8; b++) ab[size_t(b)] = Byte{K_POINTER, UBYTE(b)};
    }
    for (SLONG b = 0; b < 8; b++) {
      if (ab[size_t(b)].kind == K_THIS) ab[size_t(b)].kind = K_POINTER;
      *At(fr, aop[iDst].slValue + b) = ab[size_t(b)];
    }
  };
  SQUAD sqJump = -1;  // a jump target; the fallthrough unless bEnd
  bool bEnd = false;
  switch (uwOpcode) {
    case OP_MOV_D2D:
      if (FrameOperand(0)) Copy8(0, 1, nullptr);
      break;
    case OP_PUSH_D: {
      std::vector<Byte> ab(8);
      if (FrameOperand(0)) {
        for (SLONG b = 0; b < 8; b++) ab[size_t(b)] = *At(fr, aop[0].slValue + b);
      } else if (aop[0].iMode == VOM_THISMEMBER && MemberKind(aop[0].slValue) == K_POINTER) {
        for (SLONG b = 0; b < 8; b++) ab[size_t(b)] = Byte{K_POINTER, UBYTE(b)};
      }
      if (!Push(8, K_PLAIN)) return FALSE;
      for (SLONG b = 0; b < 8; b++) {
        if (ab[size_t(b)].kind == K_THIS) ab[size_t(b)].kind = K_POINTER;
        if (ab[size_t(b)].kind != K_POINTER) ab[size_t(b)] = Byte{K_PLAIN, 0};
        *At(fr, fr.depth - 8 + b) = ab[size_t(b)];
      }
      break;
    }
    case OP_PUSH_F:
    case OP_PUSH_L:
    case OP_PUSH_ID:
      if (!Push(4, K_PLAIN)) return FALSE;
      break;
    case OP_PUSH_W:
      if (!Push(2, K_PLAIN)) return FALSE;
      break;
    case OP_PUSH_B:
      if (!Push(1, K_PLAIN)) return FALSE;
      break;
    case OP_PUSH_S:
      if (!Push(VM_STRING_SLOT, K_STRING)) return FALSE;
      break;
    case OP_PUSH_SP:
      if (!Push(VM_SMART_POINTER_SLOT, K_SMART)) return FALSE;
      break;
    case OP_PUSH_N: {
      if (!NeedConst(1, "the byte count")) return FALSE;
      const SLONG ct = aop[1].slConst;
      if (ct < 0 || ct > VM_STACK_SIZE) return Fail("the byte count is out of range");
      // Bytes of the frame keep their kinds (a pointer pushed as an argument); strings and
      // objects are never copied as bytes.
      std::vector<Byte> ab(static_cast<size_t>(ct));
      if (FrameOperand(0)) {
        if (!Inside(fr, aop[0].slValue, ct) || HasOwned(fr, aop[0].slValue, ct)) {
          return Fail("the bytes pushed are not plain bytes of the frame");
        }
        for (SLONG b = 0; b < ct; b++) ab[size_t(b)] = *At(fr, aop[0].slValue + b);
      }
      if (!Push(ct, K_PLAIN)) return FALSE;
      for (SLONG b = 0; b < ct; b++) *At(fr, fr.depth - ct + b) = ab[size_t(b)];
      break;
    }
    case OP_POP_D: {
      if (fr.depth < 8) return Fail("more is popped than was pushed");
      std::vector<Byte> ab(fr.abyte.end() - 8, fr.abyte.end());
      if (!Pop(8, FALSE)) return FALSE;
      if (FrameOperand(0)) {
        if (!Inside(fr, aop[0].slValue, 8)) return Fail("operand 0 lies outside the frame");
        Copy8(0, 0, &ab);
      }
      break;
    }
    case OP_POP_F:
    case OP_POP_L:
    case OP_POP_ID:
      if (!Pop(4, FALSE)) return FALSE;
      break;
    case OP_POP_W:
      if (!Pop(2, FALSE)) return FALSE;
      break;
    case OP_POP_B:
      if (!Pop(1, FALSE)) return FALSE;
      break;
    case OP_POP_S:
      if (!IsWhole(fr, fr.depth - VM_STRING_SLOT, K_STRING)) return Fail("no string is on top of the stack");
      if (!Pop(VM_STRING_SLOT, TRUE)) return FALSE;
      if (FrameOperand(0) && !Inside(fr, aop[0].slValue, 8)) return Fail("operand 0 lies outside the frame");
      break;
    case OP_POP_N: {
      if (!NeedConst(1, "the byte count")) return FALSE;
      const SLONG ct = aop[1].slConst;
      if (ct < 0 || ct > fr.depth) return Fail("more is popped than was pushed");
      std::vector<Byte> ab(fr.abyte.end() - ct, fr.abyte.end());
      if (!Pop(ct, FALSE)) return FALSE;
      if (FrameOperand(0)) {
        if (!Inside(fr, aop[0].slValue, ct) || !Overwritable(fr, aop[0].slValue, ct)) {
          return Fail("the bytes popped land over a frame slot that holds more");
        }
        for (SLONG b = 0; b < ct; b++) *At(fr, aop[0].slValue + b) = ab[size_t(b)];
      } else if (aop[0].iMode == VOM_THISMEMBER) {
        return Fail("bytes popped over members of 'this'");
      }
      break;
    }
    case OP_MOVN: {
      if (!NeedConst(2, "the byte count")) return FALSE;
      const SLONG ct = aop[2].slConst;
      if (ct < 0 || ct > VM_STACK_SIZE) return Fail("the byte count is out of range");
      for (INDEX i = 0; i < 2; i++) {
        if (FrameOperand(i) && (!Inside(fr, aop[i].slValue, ct) || HasOwned(fr, aop[i].slValue, ct))) {
          return Fail("the bytes moved are not plain bytes of the frame");
        }
        if (aop[i].iMode == VOM_THISMEMBER || aop[i].iMode == VOM_EXTERN) return Fail("bytes moved over members");
      }
      if (FrameOperand(0)) {
        std::vector<Byte> ab(static_cast<size_t>(ct));
        if (FrameOperand(1)) {
          for (SLONG b = 0; b < ct; b++) ab[size_t(b)] = *At(fr, aop[1].slValue + b);
        }
        for (SLONG b = 0; b < ct; b++) *At(fr, aop[0].slValue + b) = ab[size_t(b)].kind == K_THIS ? Byte{K_POINTER, ab[size_t(b)].index} : ab[size_t(b)];
      }
      break;
    }
    case OP_STOSB: {
      if (!NeedConst(1, "the byte count") || !NeedConst(2, "the offset") || !NeedConst(3, "the byte")) return FALSE;
      const SLONG ct = aop[1].slConst, sl = aop[2].slConst;
      // An object's part is cleared, never filled: zero bytes are an empty string, a null
      // pointer, no handle.
      if (!FrameOperand(0) && UBYTE(aop[3].slConst) != 0) return Fail("an object is filled with a byte other than 0");
      if (ct < 0 || sl < 0 || SQUAD(ct) + sl > VM_STACK_SIZE) return Fail("the bytes filled are out of range");
      if (FrameOperand(0)) {
        if (!Inside(fr, aop[0].slValue + sl, ct) || HasOwned(fr, aop[0].slValue + sl, ct)) {
          return Fail("the bytes filled are not plain bytes of the frame");
        }
        SetKind(fr, aop[0].slValue + sl, ct, K_PLAIN);
      } else if ((aop[0].iMode == VOM_POINTERLOCAL || aop[0].iMode == VOM_POINTERLOCAL16) &&
                 IsWhole(fr, aop[0].slValue, K_THIS)) {
        // A constructor clears the script part of its object, behind the engine part.
        CDataType* pdtEngine = EnginePartOf(rg.pdtClass);
        const SLONG slEngine = pdtEngine != nullptr ? pdtEngine->GetSize() : 0;
        if (sl < slEngine || SQUAD(sl) + ct > SQUAD(rg.pdtClass->GetSize())) {
          return Fail("the bytes cleared are not the script part of 'this'");
        }
      } else {
        return Fail("bytes are cleared outside the frame and 'this'");
      }
      break;
    }
    case OP_CONSTRUCT_EXTERN:
    case OP_DESTRUCT_EXTERN: {
      if (!NeedConst(1, "the type") || !NeedConst(2, "the count")) return FALSE;
      const SLONG iLink = aop[1].slConst, ct = aop[2].slConst;
      if (iLink < 0 || iLink >= v_code.scm_amleTypeLinks.Count()) return Fail("the linked type does not exist");
      CDataType* pdt = v_code.scm_amleTypeLinks[iLink].GetType();
      if (ct < 0 || ct > VM_STACK_SIZE) return Fail("the count is out of range");
      if (pdt == nullptr) return Fail("the linked type is not resolved");
      if (FrameOperand(0)) {
        // Strings, and values without pointers, are what code makes in its frame.
        const SLONG slSize = pdt->GetSize();
        const UBYTE kind = KindOfType(pdt);
        if (kind != K_STRING && kind != K_PLAIN) return Fail("an engine object is made or undone in the frame");
        const SQUAD sqBytes = SQUAD(slSize) * ct;
        if (sqBytes > VM_STACK_SIZE || !Inside(fr, aop[0].slValue, SLONG(sqBytes))) {
          return Fail("the objects made or undone do not fit the frame");
        }
        if (uwOpcode == OP_CONSTRUCT_EXTERN) {
          if (!Overwritable(fr, aop[0].slValue, SLONG(sqBytes))) return Fail("an object is made over a frame slot that holds one");
          SetKind(fr, aop[0].slValue, SLONG(sqBytes), kind);
        } else {
          // A string undone leaves its slot null, so undoing it again does nothing.
          for (SLONG b = 0; b < SLONG(sqBytes); b++) {
            Byte* pb = At(fr, aop[0].slValue + b);
            const bool bNull = kind == K_STRING && pb->kind == K_ZERO;
            if (!bNull && (pb->kind != kind || (kind == K_STRING && pb->index != b % 8))) return Fail("an object is undone where none was made");
          }
          SetKind(fr, aop[0].slValue, SLONG(sqBytes), kind == K_STRING ? K_ZERO : K_PLAIN);
        }
      } else if (aop[0].iMode == VOM_THISMEMBER) {
        const Member m = v_amemThis.count(aop[0].slValue) != 0 ? v_amemThis.at(aop[0].slValue) : Member();
        const UBYTE kind = KindOfType(pdt);
        if ((kind == K_STRING) != (m.kind == K_STRING) || SQUAD(pdt->GetSize()) * ct > m.size ||
            (kind == K_OBJECT && (ct != 1 || m.pdt != Resolved(pdt)))) {
          return Fail("the objects made or undone are not the member of 'this' named");
        }
      } else if ((aop[0].iMode == VOM_POINTERLOCAL || aop[0].iMode == VOM_POINTERLOCAL16) &&
                 IsWhole(fr, aop[0].slValue, K_THIS)) {
        // 'this' itself: only its engine part, the nearest base that is not the module's (or
        // that base's adapter), made or undone once.
        CDataType* pdtEngine = EnginePartOf(rg.pdtClass);
        const CDataType* pdtAdapter =
            pdtEngine != nullptr ? mdFindByName((CString(pdtEngine->GetNameText()) + "Adapter").c_str()) : nullptr;
        if (ct != 1 || pdtEngine == nullptr || (Resolved(pdt) != pdtEngine && pdt != pdtAdapter)) {
          return Fail("what is made or undone over 'this' is not the engine part of its class");
        }
        if (fr.ubEnginePart != 0) return Fail("the engine part of 'this' is made or undone twice");
        // Only a constructor makes it, only a destructor undoes it.
        const char* strName = rg.pdi->GetNameText();
        const size_t ctName = strlen(strName);
        const char* strWanted = uwOpcode == OP_CONSTRUCT_EXTERN ? "::Constructor" : "::Destructor";
        if (ctName < strlen(strWanted) || strcmp(strName + ctName - strlen(strWanted), strWanted) != 0) {
          return Fail("the engine part of 'this' is made or undone outside its constructor and destructor");
        }
        fr.ubEnginePart = uwOpcode == OP_CONSTRUCT_EXTERN ? 1 : 2;
      } else {
        return Fail("objects are made or undone outside the frame, 'this' and its members");
      }
      break;
    }
    case OP_LPDT: {
      // A class description: the class word of 'this' names the class or one of its bases
      // (constructors and destructors set it); in the frame it is a plain value.
      if (!NeedConst(1, "the module type")) return FALSE;
      const SLONG iType = aop[1].slConst;
      if (iType < 0 || iType >= v_code.scm_apdtTypes.Count()) return Fail("the module type does not exist");
      CDataType* pdtType = Resolved(v_code.scm_apdtTypes[iType]);
      if (aop[0].iMode == VOM_THISMEMBER) {
        bool bChain = false;
        CDataType* pdt = rg.pdtClass;
        for (INDEX iDepth = 0; iDepth < MD_MAX_TYPE_CHAIN && pdt != nullptr && !bChain; iDepth++) {
          bChain = pdt == pdtType;
          pdt = pdt->GetKind() == DTT_STRUCT ? Resolved(static_cast<CDataType_Struct*>(pdt)->GetBaseID().Resolve())
                                             : nullptr;
        }
        if (aop[0].slValue != v_slThisClassWord || !bChain) {
          return Fail("the class word of 'this' is set to a type that is not its class");
        }
        fr.pdtThisClass = pdtType;
      } else if (!FrameOperand(0)) {
        return Fail("a class description is stored outside the frame and the class word of 'this'");
      } else {
        SetKind(fr, aop[0].slValue, 8, K_PLAIN);
      }
      break;
    }
    case OP_CALL_ENTER:
    case OP_CALL_ENTER_RPC: {
      if (!NeedConst(0, "the frame size")) return FALSE;
      const SLONG ct = aop[0].slConst;
      if (fr.depth != 0 || slAt != rg.slBegin) return Fail("a frame is entered inside the function");
      if (ct < 0 || ct > VM_STACK_SIZE) return Fail("the frame size is out of range");
      Resize(fr, ct);
      SetKind(fr, 0, ct, K_ZERO);  // locals are zero-filled on entry
      break;
    }
    case OP_STATE_ENTER: {
      if (!NeedConst(0, "the frame size")) return FALSE;
      const SLONG ct = aop[0].slConst;
      if (!rg.bState) return Fail("a state's frame is set outside state code");
      if (ct < 0 || ct > VM_STACK_SIZE) return Fail("the frame size is out of range");
      if (HasOwned(fr, 0, fr.depth)) return Fail("the state's frame drops a string or object");
      Resize(fr, ct);
      break;
    }
    case OP_CALL_EXIT: {
      if (aop[0].iMode != VOM_CONSTANT) return Fail("the bytes of arguments are not a constant");
      SLONG slCount = 0;
      Constant(ULONG(aop[0].slValue), 2, slCount);
      if (!Pop(SLONG(UWORD(slCount)), TRUE)) return FALSE;
      break;
    }
    case OP_CALL:
    case OP_CALL_EXTERN:
    case OP_CALL_VIRTUAL:
    case OP_CALL_SUPER:
    case OP_CALL_LATENT:
    case OP_CALL_NATIVE:
    case OP_CALL_NATIVE_SUPER:
    case OP_CALL_VIRTUAL_EXTERN: {
      // The functions the call may reach; the arguments and result slot on top of the stack
      // must be what each of them reads.
      std::vector<CDataType*> apdtCallees;
      const auto ClassEntry = [&](CDataType* pdtClass, SLONG iEntry, bool bLatent) -> CDataType* {
        pdtClass = Resolved(pdtClass);
        if (pdtClass == nullptr || pdtClass->GetKind() != DTT_STRUCT) return nullptr;
        const CDynamicContainer<CDataInstance>& cdi = bLatent ? static_cast<CDataType_Struct*>(pdtClass)->dts_cdiVirtualLatents
                                                              : static_cast<CDataType_Struct*>(pdtClass)->dts_cdiVirtualFunctions;
        if (iEntry < 0 || iEntry >= cdi.Count() || cdi.Pointer(iEntry) == nullptr) return nullptr;
        return Resolved(cdi.Pointer(iEntry)->GetType());
      };
      const auto LinkedInstance = [&](INDEX iOperand) -> CDataType* {
        const SLONG iLink = aop[iOperand].slConst;
        if (iLink < 0 || iLink >= v_code.scm_amleInstanceLinks.Count()) return nullptr;
        CDataInstance* pdi = v_code.scm_amleInstanceLinks[iLink].GetInstance();
        return pdi != nullptr ? Resolved(pdi->GetType()) : nullptr;
      };
      INDEX iObject = 0;
      switch (uwOpcode) {
        case OP_CALL: {
          if (!NeedConst(1, "the function")) return FALSE;
          const SLONG iFunction = aop[1].slConst;
          if (iFunction < 0 || iFunction >= v_code.scm_apdiInstances.Count() || v_code.scm_apdiInstances[iFunction] == nullptr) {
            return Fail("the module function called does not exist");
          }
          CDataType* pdt = Resolved(v_code.scm_apdiInstances[iFunction]->GetType());
          if (pdt == nullptr || pdt->GetKind() != DTT_FUNCTION) return Fail("the module instance called is no function");
          // A function of a class runs on an object of that class: 'this', of the class or a
          // class derived from it (the base's constructor and destructor, a super call).
          CDataType* pdtOwner = Resolved(static_cast<CDataType_Function*>(pdt)->GetOwner());
          if (pdtOwner != nullptr) {
            const bool bThis = (aop[0].iMode == VOM_POINTERLOCAL || aop[0].iMode == VOM_POINTERLOCAL16) &&
                               IsWhole(fr, aop[0].slValue, K_THIS);
            bool bChain = false;
            for (CDataType* p = rg.pdtClass; bThis && p != nullptr && !bChain && p->GetKind() == DTT_STRUCT;
                 p = Resolved(static_cast<CDataType_Struct*>(p)->GetBaseID().Resolve())) {
              bChain = p == pdtOwner;
            }
            if (!bChain) return Fail("a function of a class is called on an object that is not of its class");
          }
          apdtCallees.push_back(pdt);
          break;
        }
        case OP_CALL_EXTERN:
          if (!NeedConst(1, "the function")) return FALSE;
          if (LinkedInstance(1) != nullptr) apdtCallees.push_back(LinkedInstance(1));
          break;
        case OP_CALL_NATIVE:
        case OP_CALL_NATIVE_SUPER:
          iObject = 1;
          if (!NeedConst(3, "the function")) return FALSE;
          if (LinkedInstance(3) != nullptr) apdtCallees.push_back(LinkedInstance(3));
          break;
        case OP_CALL_VIRTUAL_EXTERN: {
          iObject = 1;
          if (!NeedConst(2, "the type") || !NeedConst(3, "the function")) return FALSE;
          const SLONG iLink = aop[2].slConst;
          if (iLink < 0 || iLink >= v_code.scm_amleTypeLinks.Count()) return Fail("the linked type does not exist");
          CDataType* pdt = ClassEntry(v_code.scm_amleTypeLinks[iLink].GetType(), aop[3].slConst, false);
          if (pdt != nullptr) apdtCallees.push_back(pdt);
          break;
        }
        case OP_CALL_SUPER: {
          if (!NeedConst(1, "the type") || !NeedConst(2, "the function")) return FALSE;
          const SLONG iType = aop[1].slConst;
          if (iType < 0 || iType >= v_code.scm_apdtTypes.Count()) return Fail("the module type does not exist");
          CDataType* pdt = ClassEntry(v_code.scm_apdtTypes[iType], aop[2].slConst, false);
          if (pdt == nullptr) return Fail("the class has no such function");
          apdtCallees.push_back(pdt);
          break;
        }
        default: {
          // A virtual function or latent: of the class 'this' has now, or, on another object,
          // of any class of the module.
          const bool bLatent = uwOpcode == OP_CALL_LATENT;
          if (!NeedConst(2, "the function")) return FALSE;
          const bool bThis = (aop[0].iMode == VOM_POINTERLOCAL || aop[0].iMode == VOM_POINTERLOCAL16) &&
                             IsWhole(fr, aop[0].slValue, K_THIS);
          if (bThis) {
            CDataType* pdt = ClassEntry(fr.pdtThisClass != nullptr ? fr.pdtThisClass : rg.pdtClass, aop[2].slConst, bLatent);
            if (pdt == nullptr) return Fail("the class of 'this' has no such function");
            apdtCallees.push_back(pdt);
          } else {
            for (INDEX t = 0; t < v_code.scm_apdtTypes.Count(); t++) {
              CDataType* pdt = ClassEntry(v_code.scm_apdtTypes[t], aop[2].slConst, bLatent);
              if (pdt != nullptr) apdtCallees.push_back(pdt);
            }
            if (apdtCallees.empty()) return Fail("no class of the module has such a function");
          }
          break;
        }
      }
      // The constructor or destructor of a base called on 'this' makes or undoes the engine
      // part with the base's part.
      if ((uwOpcode == OP_CALL || uwOpcode == OP_CALL_VIRTUAL) && apdtCallees.size() == 1 &&
          (aop[0].iMode == VOM_POINTERLOCAL || aop[0].iMode == VOM_POINTERLOCAL16) && IsWhole(fr, aop[0].slValue, K_THIS)) {
        const char* strCallee = apdtCallees[0]->GetNameText();
        if (strcmp(strCallee, "Constructor") == 0 && EndsWith(rg.pdi->GetNameText(), "::Constructor") && fr.ubEnginePart == 0) {
          fr.ubEnginePart = 1;
        } else if (strcmp(strCallee, "Destructor") == 0 && EndsWith(rg.pdi->GetNameText(), "::Destructor") && fr.ubEnginePart == 0) {
          fr.ubEnginePart = 2;
        }
      }
      (void)iObject;
      for (CDataType* pdtCallee : apdtCallees) {
        const Signature sigCallee = SignatureOf(pdtCallee);
        if (!sigCallee.known) return Fail("the function called has no signature");
        const SLONG ct = SLONG(sigCallee.abyte.size());
        if (ct > fr.depth) return Fail("the arguments of the call are missing");
        for (SLONG b = 0; b < ct; b++) {
          const Byte& bWant = sigCallee.abyte[size_t(b)];
          Byte bHave = *At(fr, fr.depth - ct + b);
          if (bHave.kind == K_THIS) bHave.kind = K_POINTER;
          const bool bFits = bWant.kind == K_PLAIN ? bHave.kind == K_PLAIN || bHave.kind == K_POINTER : bHave == bWant;
          if (!bFits) return Fail("the arguments of the call are not what the function takes");
        }
      }
      break;
    }
    case OP_BRA_EQ:
    case OP_BRA_NE:
    case OP_JUMP: {
      const INDEX iOffset = uwOpcode == OP_JUMP ? 0 : 1;
      if (!NeedConst(iOffset, "the jump's offset")) return FALSE;
      sqJump = SQUAD(slNext) + aop[iOffset].slConst;
      bEnd = uwOpcode == OP_JUMP;
      break;
    }
    case OP_RET:
      // A constructor of a class with an engine part returns with it made, a destructor with it
      // undone (by itself or by its base's constructor or destructor).
      if (rg.pdtClass != nullptr && EnginePartOf(rg.pdtClass) != nullptr && !rg.bState) {
        if (EndsWith(rg.pdi->GetNameText(), "::Constructor") && fr.ubEnginePart != 1) {
          return Fail("the constructor returns without the engine part of 'this' made");
        }
        if (EndsWith(rg.pdi->GetNameText(), "::Destructor") && fr.ubEnginePart != 2) {
          return Fail("the destructor returns without the engine part of 'this' undone");
        }
      }
      if (HasOwned(fr, 0, fr.depth)) {
        // The compiler undoes every string and object of the frame before it returns.
        return Fail("the function returns with a string or object left in its frame");
      }
      bEnd = true;
      break;
    case OP_RET_LATENT:
    case OP_END:
      bEnd = true;
      break;
    default:
      break;
  }
  if (uwOpcode == OP_BRA_EQ || uwOpcode == OP_BRA_NE || uwOpcode == OP_JUMP) {
    if (sqJump < rg.slBegin || sqJump >= rg.slEnd) return Fail("a jump leads outside the function");
    asucc.emplace_back(SLONG(sqJump), fr);
  }
  if (!bEnd) {
    if (slNext >= rg.slEnd) return Fail("the code runs past the end of the function");
    asucc.emplace_back(slNext, fr);
  }
  return TRUE;
}

}  // namespace

BOOL vm_bVerifyReadCode = TRUE;

BOOL vmVerifyReadCode(const CScriptCode& code, CString& strError) {
  if (!vm_bVerifyReadCode) return TRUE;
  CVerifier v(code, strError);
  return v.Run();
}

}  // namespace DrovaneEngine
