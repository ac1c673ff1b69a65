// Remote procedure calls: the entry decision and the argument stream (compose, extract,
// release, missing strings).
#include "world/machine/RemoteCalls.h"

#include <cstring>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Handles.h"
#include "Core/Ident.h"
#include "Core/Object.h"
#include "Core/Reset.h"
#include "Core/Resource.h"
#include "Core/Stock.h"
#include "startup/VMABI.h"
#include "world/machine/VirtualMachine.h"

namespace DrovaneEngine {

// Carries a remote call's arguments between peers. vmDecideRPC chooses whether a call is sent, run
// here or both; the sender then turns the argument area into a stream and the receiver rebuilds
// that area on the value stack. Writing, extracting, scanning for missing strings and destroying
// all walk the function type's argument list in the same order and classify each type with
// FieldOf, so a new kind of field has to be handled in all of them. An extracted area owns its
// strings and resource references until vmReleaseArgumentBuffer is given the offset that the
// extraction returned.
CRPCNetwork vm_rnNetwork;

namespace {

// Assigning a default-constructed value sets every function pointer back to null, so the network
// functions must be installed again after a reset.
void ResetRemoteCalls() { vm_rnNetwork = CRPCNetwork(); }
CResetHook _rhRemoteCalls(&ResetRemoteCalls);

// With no role function installed the answer is FALSE, so handles are then written and read
// without mapping.
BOOL IsRemotePeer() { return vm_rnNetwork.rn_pfnIsRemote != nullptr && vm_rnNetwork.rn_pfnIsRemote(); }

// Longest text of the packer's string form (a 16-bit length).
constexpr SLONG MAX_PACKED_STRING = 0xFFFF;

// The kinds of fields the stream holds.
enum ArgumentField : INDEX { AF_NONE, AF_HANDLE, AF_RESOURCE, AF_IDENT, AF_STRING, AF_RAW };

// Picks the stream form from the type's kind first, then its identity, then its flags. AF_NONE
// means the type cannot travel, and the compose, extract and scan functions throw on it.
ArgumentField FieldOf(const CDataType* pdt) {
  if (pdt == nullptr) return AF_NONE;
  switch (pdt->GetKind()) {
    case DTT_HANDLE:
      return AF_HANDLE;
    case DTT_SMARTPOINTER:
      return AF_RESOURCE;
    default:
      break;
  }
  // These two are compared before the byte-copy rules below, so that neither can be sent as raw
  // memory: both go by their text, an IDENT through the string table and a CString inline.
  if (pdt == md_pdtIDENT) return AF_IDENT;
  if (pdt == md_pdtCString) return AF_STRING;
  // Numbers and enumerations are their bytes; so is any type flagged as copyable by its bytes.
  if (pdt->GetKind() == DTT_SIMPLE && pdt != md_pdtCWString && pdt->GetSize() > 0) return AF_RAW;
  if (pdt->GetKind() == DTT_VALUEFIELD || (pdt->GetFlags() & DTF_RAW) != 0) return AF_RAW;
  return AF_NONE;
}

const char* TypeName(const CDataType* pdt) { return pdt != nullptr ? pdt->GetNameText() : "<unknown>"; }

// Typedefs are followed because FieldOf compares type pointers; an alias of IDENT would otherwise
// not equal md_pdtIDENT.
CDataType* ArgumentType(const CDataType_Function* pdtf, INDEX i) {
  return mdFollowTypedefs(pdtf->GetArgument(i).GetType());
}

// The result type of a function; null for none (void).
CDataType* ResultType(const CDataType_Function* pdtf) {
  CDataType* pdt = mdFollowTypedefs(pdtf->GetResult());
  return pdt == nullptr || pdt->GetKind() == DTT_VOID ? nullptr : pdt;
}

// Slots are packed one after another with no padding, so a value may sit at an address its type is
// not aligned for; memcpy copes with that where a cast and dereference might not.
template <class T>
T Load(const UBYTE* pub) {
  T value;
  memcpy(&value, pub, sizeof(T));
  return value;
}
template <class T>
void Store(UBYTE* pub, const T& value) {
  memcpy(pub, &value, sizeof(T));
}

// A reader of a received buffer that never reads past its end.
class CBufferReader {
 public:
  // A null buffer or a size of zero or less counts as empty, so the first read of a byte or more
  // throws instead of touching the pointer.
  CBufferReader(const UBYTE* pub, SLONG slSize)
      : br_pub(pub), br_slLeft(pub != nullptr && slSize > 0 ? slSize : 0) {}
  void Read_t(void* p, SLONG ct) {
    // The count is compared with what is left before anything moves, so a failed read copies
    // nothing and leaves the position unchanged.
    if (ct < 0 || ct > br_slLeft) {
      ThrowF_t("Corrupted data buffer - the arguments of a RPC call end early.\n");
    }
    memcpy(p, br_pub, size_t(ct));
    br_pub += ct;
    br_slLeft -= ct;
  }
  SLONG ReadSLONG_t() {
    SLONG sl;
    Read_t(&sl, 4);
    return sl;
  }
  CString ReadString_t() {
    UBYTE aub[2];
    if (br_slLeft < 2) {
      ThrowF_t("Corrupted data buffer - invalid string.\n");
    }
    Read_t(aub, 2);
    // Low byte first, as vmComposeArgumentStream_t writes it: bytes 05 01 give 5 + 256 = 261. The
    // result lies between 0 and 65535, so only the upper bound needs a test.
    const SLONG ct = SLONG(aub[0]) | (SLONG(aub[1]) << 8);
    if (ct > br_slLeft) {
      ThrowF_t("Corrupted data buffer - invalid string.\n");
    }
    CString str(reinterpret_cast<const char*>(br_pub), ct);
    br_pub += ct;
    br_slLeft -= ct;
    return str;
  }
  SLONG GetLeft() const { return br_slLeft; }

 private:
  const UBYTE* br_pub;
  SLONG br_slLeft;
};

// Destroys what the slots of arguments [0, ctMade) hold (and the result when bResult).
void DestroySlots(const CDataType_Function* pdtf, UBYTE* pubArea, INDEX ctMade, BOOL bResult) {
  UBYTE* pub = pubArea;
  for (INDEX i = 0; i < ctMade; i++) {
    CDataType* pdt = ArgumentType(pdtf, i);
    const ArgumentField af = FieldOf(pdt);
    if (af == AF_STRING) {
      vmDestroyStringSlot(pub);
    } else if (af == AF_RESOURCE) {
      CSmartObject* pso = Load<CSmartObject*>(pub);
      // The slot is cleared before the reference is dropped, so it no longer holds the pointer
      // while RemRef runs.
      Store<CSmartObject*>(pub, nullptr);
      if (pso != nullptr) pso->RemRef();
    }
    pub += pdt->GetSize();
  }
  if (bResult) {
    CDataType* pdtResult = ResultType(pdtf);
    // A function without a result gives a null type here, which FieldOf turns into AF_NONE, so
    // nothing is destroyed.
    const ArgumentField af = FieldOf(pdtResult);
    if (af == AF_STRING) {
      vmDestroyStringSlot(pub);
    } else if (af == AF_RESOURCE) {
      CSmartObject* pso = Load<CSmartObject*>(pub);
      Store<CSmartObject*>(pub, nullptr);
      if (pso != nullptr) pso->RemRef();
    }
  }
}

}  // namespace

// For example, a remote peer calling a DTF_RPC function without DTF_SERVER both sends it and runs
// it, while a host calling the same function only runs it. With DTF_SERVER added, the host sends
// and runs it, and the remote peer runs it only with bPermission.
CRPCDecision vmDecideRPC(ULONG ulFunctionFlags, BOOL bRemotePeer, BOOL bHost, BOOL bPermission) {
  const BOOL bRPC = (ulFunctionFlags & DTF_RPC) != 0;
  const BOOL bServer = (ulFunctionFlags & DTF_SERVER) != 0;
  CRPCDecision rd;
  if (bRemotePeer) {
    if (!bRPC) {
      // Not remote-callable: a server function never runs on its own here.
      rd.rd_bRunHere = !bServer;
    } else if (bServer) {
      // Invoked by the server: it runs only when the call came from the server.
      rd.rd_bRunHere = bPermission;
    } else {
      rd.rd_bSend = TRUE;
      rd.rd_bRunHere = TRUE;
    }
    return rd;
  }
  // Off a remote peer the body runs in every case; the flags and bHost decide only whether the
  // call is also sent.
  rd.rd_bSend = bRPC && bServer && bHost;
  rd.rd_bRunHere = TRUE;
  return rd;
}

// Sums the slot sizes without padding and leaves out the result. A type that does not resolve adds
// 0 here; composing or extracting it throws.
SLONG vmGetArgumentsSize(const CDataType_Function* pdtf) {
  SLONG sl = 0;
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
    CDataType* pdt = ArgumentType(pdtf, i);
    sl += pdt != nullptr ? pdt->GetSize() : 0;
  }
  return sl;
}

// Fields go out as they are reached, so a throw on a later argument leaves the earlier ones
// already written to strm.
void vmComposeArgumentStream_t(const CDataType_Function* pdtf, CStream& strm, const UBYTE* pubArguments) {
  const UBYTE* pub = pubArguments;
  const BOOL bRemote = IsRemotePeer();
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
    CDataType* pdt = ArgumentType(pdtf, i);
    switch (FieldOf(pdt)) {
      case AF_HANDLE: {
        HANDLE h = Load<HANDLE>(pub);
        // Only a remote peer translates, in both directions: here to the server's handle, and in
        // the extraction back to its own. Other peers write and read the handle as it is.
        if (bRemote && h != 0) {
          if (hvHandleToPointer(h) == nullptr) {
            h = 0;  // the entity is gone here: the server gets no entity
          } else {
            const HANDLE hServer = vm_rnNetwork.rn_pfnReverseMapEntityHandle != nullptr
                                       ? vm_rnNetwork.rn_pfnReverseMapEntityHandle(h)
                                       : 0;
            // Unlike an entity that is gone, a live one without a server handle stops the call.
            if (hServer == 0) {
              ThrowF_t("RPC send failed: handle could not be remapped (%1 - %2).\n", strArg(ULONG(h), "#08X"),
                       strArg(pdtf->GetNameText(), "q"));
            }
            h = hServer;
          }
        }
        strm.Write_t(ULONG(h));
        break;
      }
      case AF_RESOURCE: {
        CSmartObject* pso = Load<CSmartObject*>(pub);
        // A reloaded resource goes by its replacement's path.
        CSmartObject* psoReplacement = pso != nullptr ? pso->AcquireReplacement() : nullptr;
        CResource* pres = dynamic_cast<CResource*>(psoReplacement != nullptr ? psoReplacement : pso);
        const CString strPath = pres != nullptr ? resGetSubResourcePath(pres) : CString("");
        // Released only once the path has been taken, because pres may point at this very object.
        if (psoReplacement != nullptr) psoReplacement->RemRef();
        const SLONG slIndex = vm_rnNetwork.rn_pfnGetOutgoingStringIndex != nullptr
                                  ? vm_rnNetwork.rn_pfnGetOutgoingStringIndex(strPath)
                                  : -1;
        strm.Write_t(slIndex);
        break;
      }
      case AF_IDENT: {
        const char* strText = strConvertIDToString(Load<IDENT>(pub));
        const SLONG slIndex = vm_rnNetwork.rn_pfnGetOutgoingStringIndex != nullptr
                                  ? vm_rnNetwork.rn_pfnGetOutgoingStringIndex(strText)
                                  : -1;
        strm.Write_t(slIndex);
        break;
      }
      case AF_STRING: {
        // NOTE: the network packer's string form, written here until the packer exists.
        const char* str = vmGetStringSlot(pub);
        // A null string and an empty one are both written as length 0, so the receiver cannot tell
        // them apart.
        const SLONG ct = str != nullptr ? SLONG(strlen(str)) : 0;
        if (ct > MAX_PACKED_STRING) {
          ThrowF_t("RPC send failed: a string argument of %1 bytes is longer than 65535 bytes (%2).\n", ct,
                   strArg(pdtf->GetNameText(), "q"));
        }
        strm.Write_t(UBYTE(ct & 0xFF));
        strm.Write_t(UBYTE(ct >> 8));
        if (ct > 0) strm.Write_t(str, ct);
        break;
      }
      case AF_RAW:
        // The bytes are copied with no size or byte-order conversion, so both peers must agree on
        // the type's layout.
        strm.Write_t(pub, pdt->GetSize());
        break;
      case AF_NONE:
        ThrowF_t("Cannot pass argument of type %1 as  a part of a RPC call to %2.\n", TypeName(pdt),
                 strArg(pdtf->GetNameText(), "q"));
    }
    // pdt cannot be null at this point: a null type is AF_NONE, which has already thrown.
    pub += pdt->GetSize();
  }
}

// Works in two stages: everything that can be refused from the types and sizes alone is refused
// first, then the area is reserved and filled. Only the second stage needs undoing on failure.
SLONG vmExtractArgumentBuffer_t(const CDataType_Function* pdtf, SLONG slSize, const UBYTE* pubBuffer) {
  vmGetVirtualMachine();
  // Check every type before touching the stack.
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
    CDataType* pdt = ArgumentType(pdtf, i);
    if (FieldOf(pdt) == AF_NONE) {
      ThrowF_t("Cannot receive argument of type %1 as a part of a RPC call to %2.\n", TypeName(pdt),
               strArg(pdtf->GetNameText(), "q"));
    }
  }
  CDataType* pdtResult = ResultType(pdtf);
  const ArgumentField afResult = FieldOf(pdtResult);
  if (pdtResult != nullptr && afResult == AF_NONE) {
    ThrowF_t("Cannot receive return value of type %1 as a part of a RPC call to %2.\n", TypeName(pdtResult),
             strArg(pdtf->GetNameText(), "q"));
  }
  const SLONG slArguments = vmGetArgumentsSize(pdtf);
  const SLONG slResult = pdtResult != nullptr ? pdtResult->GetSize() : 0;
  const SLONG slStart = vm_slStackPointer;
  // Compares with the room left rather than adding to slStart, after a negative stack pointer has
  // been ruled out.
  if (slStart < 0 || slArguments + slResult > VM_STACK_SIZE - slStart) {
    ThrowF_t("RPC failed: the arguments of %1 do not fit on the stack.\n", strArg(pdtf->GetNameText(), "q"));
  }
  UBYTE* pubArea = vm_aubStackRAM.sa_Array + slStart;
  // Zeroed slots: strings and resource pointers hold none, so any of them can be destroyed.
  memset(pubArea, 0, size_t(slArguments + slResult));
  // The whole area is reserved before it is filled, so anything pushed meanwhile lands above it.
  // With slStart 100, 12 bytes of arguments and a 4-byte result, the result slot is at 112 and the
  // pointer becomes 116.
  vm_slStackPointer = slStart + slArguments + slResult;

  CBufferReader br(pubBuffer, slSize);
  const BOOL bRemote = IsRemotePeer();
  // Declared outside the try block because the handler needs to know which argument failed.
  INDEX iMade = 0;
  UBYTE* pub = pubArea;
  try {
    for (; iMade < pdtf->GetArgumentsCount(); iMade++) {
      CDataType* pdt = ArgumentType(pdtf, iMade);
      switch (FieldOf(pdt)) {
        case AF_HANDLE: {
          HANDLE h = HANDLE(br.ReadSLONG_t());
          if (bRemote && h != 0) {
            const HANDLE hClient =
                vm_rnNetwork.rn_pfnRemapEntityHandle != nullptr ? vm_rnNetwork.rn_pfnRemapEntityHandle(h) : 0;
            if (hClient == 0) {
              ThrowF_t("RPC execution failed: handle could not be remapped (%1).\n",
                       strArg(ULONG(h), "#08X"));
            }
            h = hClient;
          }
          Store<HANDLE>(pub, h);
          break;
        }
        case AF_RESOURCE: {
          const SLONG slIndex = br.ReadSLONG_t();
          CString strPath;
          if (vm_rnNetwork.rn_pfnGetIncomingString == nullptr ||
              !vm_rnNetwork.rn_pfnGetIncomingString(slIndex, strPath)) {
            ThrowF_t("RPC failed: could not obtain resource %1.\n", slIndex);
          }
          // When this test fails the slot keeps the null that the memset gave it, and DestroySlots
          // skips it.
          if (strPath != "") {
            CDataType* pdtTarget = static_cast<CDataType_Targeted*>(pdt)->GetTarget();
            CResource* pres = resObtainResource(pdtTarget, 0, 1, 1, strPath.c_str(), nullptr);
            if (pres == nullptr) {
              ThrowF_t("RPC failed: could not obtain resource %1.\n", strArg(strPath, "q"));
            }
            CSmartObject* pso = pres;
            // This reference belongs to the slot; DestroySlots gives it back with RemRef.
            pso->AddRef();
            Store<CSmartObject*>(pub, pso);
          }
          break;
        }
        case AF_IDENT: {
          const SLONG slIndex = br.ReadSLONG_t();
          CString strText;
          if (vm_rnNetwork.rn_pfnGetIncomingString == nullptr ||
              !vm_rnNetwork.rn_pfnGetIncomingString(slIndex, strText)) {
            ThrowF_t("RPC failed: the identifier of string index %1 has not arrived.\n", slIndex);
          }
          Store<IDENT>(pub, strConvertStringToID(strText.c_str()));
          break;
        }
        case AF_STRING:
          vmAssignStringSlot(pub, br.ReadString_t().c_str());
          break;
        case AF_RAW:
          br.Read_t(pub, pdt->GetSize());
          break;
        case AF_NONE:
          break;  // refused above
      }
      pub += pdt->GetSize();
    }
  } catch (const CException&) {
    // The + 1 includes the argument being filled when the error came: a throw at the third has
    // iMade 2 and covers slots 0 to 2. That slot is either still zero or complete, so both cases
    // can be destroyed. The result slot is still zero and needs no work.
    DestroySlots(pdtf, pubArea, iMade + 1, FALSE);
    vm_slStackPointer = slStart;
    throw;
  }
  if (br.GetLeft() != 0) {
    corLogGuardBreach();  // a longer buffer than the arguments take
  }
  return slStart;
}

// Needs the same function type and the offset that vmExtractArgumentBuffer_t returned. An offset
// outside the stack is reported and changes nothing. Setting the pointer to slOffset also drops
// whatever was pushed above the area.
void vmReleaseArgumentBuffer(const CDataType_Function* pdtf, SLONG slOffset) {
  if (slOffset < 0 || slOffset + vmGetArgumentsSize(pdtf) > VM_STACK_SIZE ||
      vm_aubStackRAM.sa_Array == nullptr) {
    corLogGuardBreach();
    return;
  }
  // TRUE includes the result, so a string or resource that the call left there must be taken out
  // before the release.
  DestroySlots(pdtf, vm_aubStackRAM.sa_Array + slOffset, pdtf->GetArgumentsCount(), TRUE);
  vm_slStackPointer = slOffset;
}

// Reads the buffer without touching the value stack or mapping handles. Fields that need no lookup
// still have to be read, since the stream has no offsets to the next one.
void vmCollectMissingStrings_t(const CDataType_Function* pdtf, SLONG slSize, const UBYTE* pubBuffer,
                               CStaticStackArray<SLONG>& aslMissing) {
  CBufferReader br(pubBuffer, slSize);
  for (INDEX i = 0; i < pdtf->GetArgumentsCount(); i++) {
    CDataType* pdt = ArgumentType(pdtf, i);
    switch (FieldOf(pdt)) {
      case AF_RESOURCE:
      case AF_IDENT: {
        const SLONG slIndex = br.ReadSLONG_t();
        CString strText;
        if (vm_rnNetwork.rn_pfnGetIncomingString == nullptr ||
            !vm_rnNetwork.rn_pfnGetIncomingString(slIndex, strText)) {
          // Pushed once per field, so an index used by two arguments appears twice. With no lookup
          // function installed, every resource and IDENT index counts as missing.
          aslMissing.Push() = slIndex;
        }
        break;
      }
      case AF_STRING:
        br.ReadString_t();
        break;
      case AF_HANDLE:
      case AF_RAW: {
        UBYTE aubSkip[256];
        SLONG ctLeft = pdt->GetSize();
        // Skips in pieces because a raw type may be larger than the scratch buffer: 600 bytes go
        // as 256, 256 and 88. Going through Read_t keeps the check for a short buffer.
        while (ctLeft > 0) {
          const SLONG ct = ctLeft < SLONG(sizeof(aubSkip)) ? ctLeft : SLONG(sizeof(aubSkip));
          br.Read_t(aubSkip, ct);
          ctLeft -= ct;
        }
        break;
      }
      case AF_NONE:
        ThrowF_t("Cannot receive argument of type %1 as a part of a RPC call to %2.\n", TypeName(pdt),
                 strArg(pdtf->GetNameText(), "q"));
    }
  }
}

}  // namespace DrovaneEngine
