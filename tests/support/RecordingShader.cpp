// The recording shader of the shading tests. Each live recording shader holds one of a few
// slots, whose own execute, shutdown and state functions record into the slot's recorder.
#include "tests/support/RecordingShader.h"

#include <array>
#include <new>
#include <utility>

#include "Core/Memory.h"

namespace DrovaneEngine {

namespace {

// Provides shaders whose execute, startup, shutdown and state functions write what they see into a
// recorder that a test can read and set. These are plain function pointers, so each slot number
// gets its own template instances, which find their recorder by that number. A new shader claims
// the first slot without an owner through Declare, and SlotOf later finds that slot by the
// shader's address. rshReleaseBlocks deletes the blocks and resets the slot, so it must run while
// the shader still exists.
constexpr INDEX CT_SLOTS = 8;

struct CSlotState {
  CShader* ss_psh = nullptr;
  CShaderRecorder ss_rec;
};
CSlotState _assSlots[CT_SLOTS];

template <INDEX iSlot>
INDEX Execute(CShaderArgs* psa) {
  CShaderRecorder& rec = _assSlots[iSlot].ss_rec;
  CRecordedRun rr;
  rr.rr_psa = psa;
  if (auto* pdsa = dynamic_cast<CDefaultShaderArgs*>(psa)) {
    rr.rr_bDefaultArgs = TRUE;
    rr.rr_colWire = pdsa->dsa_savcWire.value;
    rr.rr_colFill = pdsa->dsa_savcFill.value;
    rr.rr_colBackWire = pdsa->dsa_savcBackWire.value;
    rr.rr_colBackFill = pdsa->dsa_savcBackFill.value;
    rr.rr_bFullBright = pdsa->dsa_savbFullBright.value;
  }
  for (INDEX i = SHA_CHANNEL_MIN; i <= SHA_CHANNEL_MAX; i++) {
    if (!shaIsChannelSet(ShaChannel(i))) {
      continue;
    }
    // The braces give rc_idName, which is not filled below, a zero value.
    CRecordedChannel rc{};
    rc.rc_eChannel = ShaChannel(i);
    rc.rc_hBuffer = shaGetChannelBuffer(ShaChannel(i), rc.rc_iOffset, rc.rc_slSize, rc.rc_eUsage, rc.rc_slStride);
    rr.rr_arcChannels.push_back(rc);
  }
  rr.rr_pmtrOriginal = shaGetOriginalMaterial();
  // Stored before the callback runs, so sr_fnOnExecute already finds this run as the last element;
  // rr is moved from and must not be read afterwards.
  rec.sr_arrRuns.push_back(std::move(rr));
  if (rec.sr_fnOnExecute) {
    rec.sr_fnOnExecute(psa);
  }
  if (rec.sr_bRender) {
    shaRender();
  }
  return rec.sr_iResult;
}

template <INDEX iSlot>
void Shutdown() {
  _assSlots[iSlot].ss_rec.sr_ctShutdowns++;
}

template <INDEX iSlot>
void Startup(CShader* psh) {
  _assSlots[iSlot].ss_rec.sr_ctStartups++;
  psh->sh_pfnExecute = &Execute<iSlot>;
  psh->sh_pfnShutdown = &Shutdown<iSlot>;
}

template <INDEX iSlot>
void GetState(CShaderArgs* /*psa*/, CShaderState* pss) {
  CShaderRecorder& rec = _assSlots[iSlot].ss_rec;
  rec.sr_ctStateQueries++;
  *pss = rec.sr_ssState;
}

struct CSlotFunctions {
  ShaderExecuteFunction sf_pfnExecute;
  ShaderStartupFunction sf_pfnStartup;
  ShaderShutdownFunction sf_pfnShutdown;
  ShaderGetStateFunction sf_pfnGetState;
};
template <INDEX... ai>
constexpr auto MakeSlots(std::integer_sequence<INDEX, ai...>) {
  return std::array<CSlotFunctions, sizeof...(ai)>{
      CSlotFunctions{&Execute<ai>, &Startup<ai>, &Shutdown<ai>, &GetState<ai>}...};
}
// Element i holds the instances for slot i, so one index picks both the recorder and its
// functions.
const auto _asfSlots = MakeSlots(std::make_integer_sequence<INDEX, CT_SLOTS>());

// Carries the block maker into Declare, which gets only the shader pointer; it is set just around
// the constructor call in rshNewRecordingShader.
RecordingBlockMaker _pfnNextBlock = nullptr;

CShaderArgs* NewDefaultBlock() { return shaNewObject<CDefaultShaderArgs>(); }

void Declare(CShader* psh) {
  INDEX iSlot = 0;
  while (iSlot < CT_SLOTS && _assSlots[iSlot].ss_psh != nullptr) {
    iSlot++;
  }
  if (iSlot == CT_SLOTS) {
    return;  // too many live recording shaders: this one stays empty
  }
  _assSlots[iSlot].ss_psh = psh;
  _assSlots[iSlot].ss_rec = CShaderRecorder();
  RecordingBlockMaker pfn = _pfnNextBlock != nullptr ? _pfnNextBlock : &NewDefaultBlock;
  psh->sh_pfnStartup = _asfSlots[iSlot].sf_pfnStartup;
  psh->sh_pfnGetState = _asfSlots[iSlot].sf_pfnGetState;
  psh->sh_psaDefault = pfn();
  psh->sh_psaScratch = pfn();
}

INDEX SlotOf(const CShader* psh) {
  for (INDEX i = 0; i < CT_SLOTS; i++) {
    if (_assSlots[i].ss_psh == psh) {
      return i;
    }
  }
  return -1;
}

}  // namespace

CShader* rshNewRecordingShader(RecordingBlockMaker pfnNewBlock) {
  _pfnNextBlock = pfnNewBlock;
  void* pv = memNewRC_internal(static_cast<SLONG>(sizeof(CShader)), CShader::md_pdtDataType);
  CShader* psh = ::new (pv) CShader(&Declare);
  _pfnNextBlock = nullptr;
  return psh;
}

CShader* rshNewStartedShader(RecordingBlockMaker pfnNewBlock) {
  CShader* psh = rshNewRecordingShader(pfnNewBlock);
  const INDEX iSlot = SlotOf(psh);
  if (iSlot >= 0) {
    // Sets the pointers directly instead of running the startup function, so sr_ctStartups stays
    // 0.
    psh->sh_pfnExecute = _asfSlots[iSlot].sf_pfnExecute;
    psh->sh_pfnShutdown = _asfSlots[iSlot].sf_pfnShutdown;
  }
  return psh;
}

CShaderRecorder& rshGetRecorder(CShader* psh) {
  // Shared by shaders that got no slot; no execute function records into it.
  static CShaderRecorder _recNone;
  const INDEX iSlot = SlotOf(psh);
  return iSlot >= 0 ? _assSlots[iSlot].ss_rec : _recNone;
}

void rshReleaseBlocks(CShader* psh) {
  shaDeleteObject(psh->sh_psaDefault);
  // Both pointers may name one block, which must be deleted only once.
  if (psh->sh_psaScratch != psh->sh_psaDefault) {
    shaDeleteObject(psh->sh_psaScratch);
  }
  psh->sh_psaDefault = nullptr;
  psh->sh_psaScratch = nullptr;
  const INDEX iSlot = SlotOf(psh);
  if (iSlot >= 0) {
    _assSlots[iSlot] = CSlotState();
  }
}

}  // namespace DrovaneEngine
