// The MP3 decoder library the engine opens as "$amp11lib.dll": its ten entries over libmpg123.
// An input and its decoder share one mpg123 handle; the decoder delivers interleaved signed
// 16-bit samples at the stream's own rate. Handles are small numbers into a table (0 is none),
// so they fit the engine's 32-bit handle words.
#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Core/Types.h"

using DrovaneEngine::DOUBLE;
using DrovaneEngine::SLONG;
using DrovaneEngine::ULONG;

namespace {

struct CStream {
  mpg123_handle* s_ph = nullptr;
  int s_ctRefs = 0;  // the input and the decoder that use it
  long s_lRate = 0;
  int s_ctChannels = 0;
  bool s_bFormatSet = false;
  bool s_bEnded = false;
};

struct CHandle {
  bool h_bUsed = false;
  bool h_bDecoder = false;
  size_t h_iStream = 0;
};

std::vector<CStream> _astStreams;
std::vector<CHandle> _ahHandles;  // handle n is element n - 1
bool _bInitialised = false;

ULONG NewHandle(size_t iStream, bool bDecoder) {
  size_t i = 0;
  while (i < _ahHandles.size() && _ahHandles[i].h_bUsed) i++;
  if (i == _ahHandles.size()) _ahHandles.emplace_back();
  _ahHandles[i] = {true, bDecoder, iStream};
  _astStreams[iStream].s_ctRefs++;
  return ULONG(i + 1);
}

CHandle* GetHandle(ULONG h) {
  if (h == 0 || h > _ahHandles.size() || !_ahHandles[h - 1].h_bUsed) return nullptr;
  return &_ahHandles[h - 1];
}

CStream* GetStream(ULONG h, bool bDecoder) {
  CHandle* ph = GetHandle(h);
  if (ph == nullptr || ph->h_bDecoder != bDecoder) return nullptr;
  return &_astStreams[ph->h_iStream];
}

// The stream's format read and fixed to signed 16-bit at its own rate and channels.
bool ReadFormat(CStream& st) {
  if (st.s_bFormatSet) return true;
  long lRate = 0;
  int ctChannels = 0, iEncoding = 0;
  if (mpg123_getformat(st.s_ph, &lRate, &ctChannels, &iEncoding) != MPG123_OK || lRate <= 0 ||
      (ctChannels != 1 && ctChannels != 2)) {
    return false;
  }
  mpg123_format_none(st.s_ph);
  if (mpg123_format(st.s_ph, lRate, ctChannels, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
  st.s_lRate = lRate;
  st.s_ctChannels = ctChannels;
  st.s_bFormatSet = true;
  return true;
}

}  // namespace

#define MP3_ENTRY extern "C" __attribute__((visibility("default")))

MP3_ENTRY ULONG alInitLibrary() {
  if (!_bInitialised) _bInitialised = mpg123_init() == MPG123_OK;
  return _bInitialised ? 1 : 0;
}

MP3_ENTRY ULONG alEndLibrary() { return 1; }  // the library stays for the life of the process

MP3_ENTRY ULONG alOpenInputFile(const char* strFile) {
  if (!_bInitialised || strFile == nullptr) return 0;
  int iError = 0;
  mpg123_handle* ph = mpg123_new(nullptr, &iError);
  if (ph == nullptr) return 0;
  // Quiet: damaged frames are skipped, not printed on the host's standard error.
  mpg123_param(ph, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  if (mpg123_open(ph, strFile) != MPG123_OK) {
    mpg123_delete(ph);
    return 0;
  }
  size_t i = 0;
  while (i < _astStreams.size() && _astStreams[i].s_ph != nullptr) i++;
  if (i == _astStreams.size()) _astStreams.emplace_back();
  _astStreams[i] = CStream();
  _astStreams[i].s_ph = ph;
  return NewHandle(i, false);
}

MP3_ENTRY ULONG alOpenSubFile(ULONG, SLONG, SLONG) { return 0; }  // not used by the engine

MP3_ENTRY SLONG alGetMPXHeader(ULONG hInput, SLONG* pslLayer, SLONG* pslVersion, SLONG* pslBitRate,
                               SLONG* pslFrequency, SLONG* pslStereo) {
  CStream* pst = GetStream(hInput, false);
  if (pst == nullptr || !ReadFormat(*pst)) return 0;
  mpg123_frameinfo fi;
  memset(&fi, 0, sizeof(fi));
  mpg123_info(pst->s_ph, &fi);
  if (pslLayer != nullptr) *pslLayer = fi.layer;
  if (pslVersion != nullptr) *pslVersion = SLONG(fi.version);
  if (pslBitRate != nullptr) *pslBitRate = fi.bitrate;
  if (pslFrequency != nullptr) *pslFrequency = SLONG(pst->s_lRate);
  if (pslStereo != nullptr) *pslStereo = pst->s_ctChannels == 2 ? 1 : 0;
  return 1;
}

MP3_ENTRY ULONG alOpenDecoder(ULONG hInput) {
  CHandle* ph = GetHandle(hInput);
  if (ph == nullptr || ph->h_bDecoder || !ReadFormat(_astStreams[ph->h_iStream])) return 0;
  return NewHandle(ph->h_iStream, true);
}

MP3_ENTRY void alClose(ULONG h) {
  CHandle* ph = GetHandle(h);
  if (ph == nullptr) return;
  CStream& st = _astStreams[ph->h_iStream];
  *ph = CHandle();
  if (--st.s_ctRefs > 0) return;
  mpg123_close(st.s_ph);
  mpg123_delete(st.s_ph);
  st = CStream();
}

MP3_ENTRY SLONG alRead(ULONG hDecoder, void* pBuffer, SLONG slBytes) {
  CStream* pst = GetStream(hDecoder, true);
  if (pst == nullptr || pBuffer == nullptr || slBytes <= 0) return 0;
  unsigned char* pub = static_cast<unsigned char*>(pBuffer);
  SLONG slDone = 0;
  // Damaged frames and format changes are passed over; the count is never negative.
  int ctErrors = 0;
  while (slDone < slBytes && !pst->s_bEnded) {
    size_t ctRead = 0;
    const int iResult = mpg123_read(pst->s_ph, pub + slDone, size_t(slBytes - slDone), &ctRead);
    slDone += SLONG(ctRead);
    if (iResult == MPG123_DONE) {
      pst->s_bEnded = true;
    } else if (iResult == MPG123_NEW_FORMAT) {
      continue;
    } else if (iResult != MPG123_OK) {
      if (ctRead == 0 && ++ctErrors > 16) pst->s_bEnded = true;  // a stream that only fails
    } else if (ctRead == 0 && ++ctErrors > 16) {
      pst->s_bEnded = true;
    }
  }
  return slDone;
}

MP3_ENTRY void alDecSeekAbs(ULONG hDecoder, DOUBLE dSeconds) {
  CStream* pst = GetStream(hDecoder, true);
  if (pst == nullptr) return;
  const off_t iSample = off_t(dSeconds * DOUBLE(pst->s_lRate));
  if (mpg123_seek(pst->s_ph, iSample < 0 ? 0 : iSample, SEEK_SET) >= 0) pst->s_bEnded = false;
}

MP3_ENTRY DOUBLE alDecGetLen(ULONG hDecoder) {
  CStream* pst = GetStream(hDecoder, true);
  if (pst == nullptr || pst->s_lRate <= 0) return 0.0;
  mpg123_scan(pst->s_ph);
  const off_t ctSamples = mpg123_length(pst->s_ph);
  return ctSamples > 0 ? DOUBLE(ctSamples) / DOUBLE(pst->s_lRate) : 0.0;
}
