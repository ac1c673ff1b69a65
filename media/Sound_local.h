// The sound layer's internal state and helpers, shared by its source files.
#pragma once

#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Stock.h"
#include "media/Sound.h"

namespace DrovaneEngine {

// The layer's per-process state besides the exported tables.
struct CSfxLayerState {
  Time* ls_ptmClock = nullptr;  // the current clock; not owned
  SfxEnvironment ls_aeEnvRequests[4] = {};
  FLOAT ls_afEnvIntensities[4] = {};
  INDEX ls_ctEnvRequests = 0;
  BOOL ls_bUnderwaterRequested = FALSE;  // this frame
  BOOL ls_bUnderwaterLastFrame = FALSE;
  FLOAT ls_fLastMasterVolume = -1.0f;  // -1 so that the first frame counts as a change
};
extern CSfxLayerState _sfx_ls;

// Clamps to lo..hi; NaN (a setting typed as "nan") gives lo.
template <class T>
T sfxClamp(T v, T lo, T hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

void sfxInstallNullSlots();
BOOL sfxIsValidBuffer(SLONG id);
BOOL sfxIsValidSource(SLONG iSource);
void sfxTrimBuffers();
void sfxTrimSources();
void sfxClampStreamSettings();
void sfxClampVolumeSettings();
SLONG sfxCreateStreamBuffer(SLONG slFrequency, SLONG ctChannels);
void sfxPrintInfo(BOOL bShort);

// The load of a sound file type: registers a new sound of class C, created from the stream's
// file, in a new resource file; any failure leaves neither behind.
template <class C>
CResourceFile* sndLoadSoundFile_t(CStream& strm) {
  const CString strFile = strm.GetDescription();
  CResourceFile* prf =
      static_cast<CResourceFile*>(mdNewObject<CResourceFile>(CResourceFile::md_pdtDataType, -1).mp_pObject);
  C* ps = static_cast<C*>(mdNewObject<C>(C::md_pdtDataType, -1).mp_pObject);
  if (prf == nullptr || ps == nullptr) {
    if (ps != nullptr) mdDeleteObject<C>(CMetaPointer(C::md_pdtDataType, ps), -1);
    if (prf != nullptr) mdDeleteObject<CResourceFile>(CMetaPointer(CResourceFile::md_pdtDataType, prf), -1);
    throw CFileException(strPrintF("Cannot load %1: out of memory.", strArg(strFile, "q")).c_str(),
                         strFile.c_str());
  }
  try {
    ps->Create_t(strFile.c_str());
  } catch (const CException& ex) {
    mdDeleteObject<C>(CMetaPointer(C::md_pdtDataType, ps), -1);
    mdDeleteObject<CResourceFile>(CMetaPointer(CResourceFile::md_pdtDataType, prf), -1);
    throw CFileException(ex.GetDescription(), strFile.c_str());
  }
  prf->RegisterResource(ps, -1);
  return prf;
}

}  // namespace DrovaneEngine
