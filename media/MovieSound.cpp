// Movie sound: a ring of decoded bytes that the movie decoder fills, and the feeders that
// stream it into back-end sources, each at its own read offset.
#include <algorithm>
#include <cstring>

#include "Core/Console.h"
#include "Core/MetaDeclare.h"
#include "media/MediaDeclarationUnits.h"
#include "media/Movie.h"

namespace DrovaneEngine {

// The largest packet a stream source asks for (the packet-size setting's top, in KiB).
constexpr SLONG MOVIE_MAX_STREAM_PACKET = 32 * 1024;

CMovieSound::CMovieSound() { ms_cmsfFeeders.SetAllocationStep(16); }

CMovieSound::CMovieSound(const CMovieSound& ms)
    : CBaseSound(ms),
      ms_bInitialized(ms.ms_bInitialized),
      ms_iBufferStart(ms.ms_iBufferStart),
      ms_iBufferEnd(ms.ms_iBufferEnd),
      ms_slBufferFilled(ms.ms_slBufferFilled),
      ms_aubDataBuffer(ms.ms_aubDataBuffer),
      ms_aubTransBuffer(ms.ms_aubTransBuffer) {
  ms_cmsfFeeders.SetAllocationStep(16);
}

CMovieSound& CMovieSound::operator=(const CMovieSound& ms) {
  if (this == &ms) return *this;
  CBaseSound::operator=(ms);
  ms_bInitialized = ms.ms_bInitialized;
  ms_iBufferStart = ms.ms_iBufferStart;
  ms_iBufferEnd = ms.ms_iBufferEnd;
  ms_slBufferFilled = ms.ms_slBufferFilled;
  ms_aubDataBuffer = ms.ms_aubDataBuffer;
  ms_aubTransBuffer = ms.ms_aubTransBuffer;
  // This sound's own feeders stay; the other's belong to the other.
  return *this;
}

CMovieSound::~CMovieSound() {
  // The feeders are the channels' to delete; each holds a reference, so none of a channel is
  // left by now.
  ms_cmsfFeeders.Clear();
  ms_aubDataBuffer.Clear();
  ms_aubTransBuffer.Clear();
}

void CMovieSound::InitSound(SLONG slFrequency, SLONG ctChannels, SfxFormat eFormat, SLONG slDataBufferSize,
                            SLONG slTransBufferSize) {
  if (ms_bInitialized) return;
  bs_eFormat = eFormat;
  bs_iFrequency = slFrequency;
  bs_ctChannels = ctChannels;
  ms_bInitialized = TRUE;
  ms_iBufferStart = 0;
  ms_slBufferFilled = 0;
  if (slDataBufferSize > 0) ms_aubDataBuffer.New(slDataBufferSize);
  // Every packet a source can ask for fits, so a feeder never meets a packet it cannot build.
  if (slTransBufferSize > 0) ms_aubTransBuffer.New(std::max(slTransBufferSize, MOVIE_MAX_STREAM_PACKET));
}

SLONG CMovieSound::GetBufferFreeSpace() {
  const SLONG L = ms_aubDataBuffer.Count();
  const SLONG S = ms_iBufferStart, F = ms_slBufferFilled;
  BOOL bAny = FALSE;
  SLONG m = 0;
  for (INDEX i = 0; i < ms_cmsfFeeders.Count(); i++) {
    const SLONG r = ms_cmsfFeeders[i]->msf_slReadOffset;
    if (r < S || r > S + F) {
      conWarningF("Movie sound feeder is out of bounds. Skipping...\n");
      continue;
    }
    if (!bAny || r < m) m = r;
    bAny = TRUE;
  }
  return bAny ? L - (S + F - m) : L - F;
}

void CMovieSound::UploadBuffer(UBYTE* pubData, SLONG slSize) {
  const SLONG L = ms_aubDataBuffer.Count();
  if (pubData == nullptr) {
    corLogGuardBreach();
    return;
  }
  if (slSize < 0) {
    corLogGuardBreach();
    return;
  }
  if (slSize >= L) {
    corLogGuardBreach();
    return;
  }
  const SLONG S = ms_iBufferStart, F = ms_slBufferFilled;
  const SLONG w = SLONG((SQUAD(S) + F) % L);
  const SLONG slFirst = std::min(slSize, L - w);
  UBYTE* pubRing = ms_aubDataBuffer.sa_Array;
  memcpy(pubRing + w, pubData, size_t(slFirst));
  memcpy(pubRing, pubData + slFirst, size_t(slSize - slFirst));
  if (F + slSize > L) {
    ms_iBufferStart += F + slSize - L;
    ms_slBufferFilled = L;
  } else {
    ms_slBufferFilled += slSize;
  }
}

SLONG CMovieSound::CountAvailableData(SLONG slOffset) {
  const SLONG S = ms_iBufferStart, F = ms_slBufferFilled;
  if (slOffset < S) {
    corLogGuardBreach();
    return 0;
  }
  if (slOffset > S + F) {
    corLogGuardBreach();
    return 0;
  }
  return S + F - slOffset;
}

UBYTE* CMovieSound::GetAvailableData(SLONG slOffset, SLONG slSize) {
  const SLONG S = ms_iBufferStart, F = ms_slBufferFilled;
  if (slOffset < S) {
    corLogGuardBreach();
    return nullptr;
  }
  if (slOffset >= S + F) {
    corLogGuardBreach();
    return nullptr;
  }
  if (slSize > ms_aubTransBuffer.Count() || slSize < 0) {
    corLogGuardBreach();
    return nullptr;
  }
  const SLONG L = ms_aubDataBuffer.Count();
  const SLONG m = std::min(CountAvailableData(slOffset), slSize);
  const UBYTE* pubRing = ms_aubDataBuffer.sa_Array;
  UBYTE* pubTrans = ms_aubTransBuffer.sa_Array;
  const SLONG r = slOffset % L;
  const SLONG slFirst = std::min(m, L - r);
  memcpy(pubTrans, pubRing + r, size_t(slFirst));
  memcpy(pubTrans + slFirst, pubRing, size_t(m - slFirst));
  memset(pubTrans + m, 0, size_t(slSize - m));
  return pubTrans;
}

void CMovieSound::AddFeeder(CMovieSoundFeeder* pmsf) {
  if (pmsf == nullptr) {
    corLogGuardBreach();
    return;
  }
  ms_cmsfFeeders.Add(pmsf);
}

void CMovieSound::RemoveFeeder(CMovieSoundFeeder* pmsf) {
  if (pmsf == nullptr) {
    corLogGuardBreach();
    return;
  }
  ms_cmsfFeeders.RemoveKeepOrder(pmsf);
}

CSoundFeeder* CMovieSound::CreateFeeder() {
  CMovieSoundFeeder* pmsf = new CMovieSoundFeeder;
  pmsf->msf_pms = this;
  AddFeeder(pmsf);
  bs_tmLength = 100.0f;
  return pmsf;
}

// ---- Feeders ----

CMovieSoundFeeder::~CMovieSoundFeeder() {
  CMovieSound* pms = msf_pms.Get();
  if (pms != nullptr) pms->RemoveFeeder(this);
  msf_pms = nullptr;
}

SLONG CMovieSoundFeeder::Play(SLONG iSource, ULONG ulFlags) {
  CMovieSound* pms = msf_pms.Get();
  if (pms == nullptr) return -1;
  ULONG ulSfx = SSF_HOLD;
  if (ulFlags & SCF_VOICE) ulSfx |= SSF_VOICE;
  if ((ulFlags & SCF_3D) && pms->bs_ctChannels == 1) ulSfx |= SSF_3D;
  msf_iSoundSource = sfxPlayStream(pms->bs_iFrequency, pms->bs_ctChannels, ulSfx, iSource);
  msf_slPacketSize = msf_iSoundSource >= 0 ? sfxGetPacketSize(msf_iSoundSource) : 0;
  msf_slReadOffset = pms->GetBufferOffset();
  Feed();
  return msf_iSoundSource;
}

BOOL CMovieSoundFeeder::Feed() {
  CMovieSound* pms = msf_pms.Get();
  if (pms == nullptr) return FALSE;
  const SLONG P = msf_slPacketSize;
  // Without a source there is nothing to stream into (a packet size of 0 would never advance).
  if (msf_iSoundSource < 0 || P <= 0) return FALSE;
  if (msf_slReadOffset < pms->ms_iBufferStart) {
    conWarningF("Movie sound feeder is lagging behing movie source. Skipping %1 bytes\n",
                pms->ms_iBufferStart - msf_slReadOffset);
    msf_slReadOffset = pms->ms_iBufferStart;
  }
  for (;;) {
    pms = msf_pms.Get();
    const SLONG a = pms->CountAvailableData(msf_slReadOffset);
    if (a < P) {
      const INDEX iEnd = pms->ms_iBufferEnd;
      if (SQUAD(msf_slReadOffset) + P <= iEnd) return TRUE;  // more is coming
      if (msf_slReadOffset >= iEnd) return FALSE;            // the stream has ended
      // The last, short packet; until a byte of it is held there is nothing to hand over.
      if (a <= 0) return TRUE;
    }
    if (!sfxHasFreePacket(msf_iSoundSource)) return TRUE;
    UBYTE* pub = pms->GetAvailableData(msf_slReadOffset, P);
    if (pub == nullptr) return TRUE;
    sfxLoadSoundPacket(msf_iSoundSource, pub);
    msf_slReadOffset += std::min(a, P);
  }
}

// ---- Declarations ----

void mdDeclareMovieSound() {
  if (CMovieSound::md_pdtDataType != nullptr && CMovieSound::md_pdtDataType->IsRegistered()) return;
  mdDeclareBaseSound();  // its base comes later in the declaration order
  MD_BEGIN_CLASS(CMovieSound, "CMovieSound", 1, "CBaseSound", 0);
  MD_MEMBER(ms_iBufferStart, "INDEX", "", "1", SMF_TEMPORARY);
  MD_MEMBER(ms_iBufferEnd, "INDEX", "", "2", SMF_TEMPORARY);
  MD_MEMBER(ms_slBufferFilled, "SLONG", "", "3", SMF_TEMPORARY);
  MD_MEMBER(ms_aubDataBuffer, "CStaticArray<UBYTE>", "", "4", SMF_TEMPORARY);
  MD_MEMBER(ms_aubTransBuffer, "CStaticArray<UBYTE>", "", "5", SMF_TEMPORARY);
  // Feeders belong to the channels of this sound: a copy or a file never takes them along.
  MD_MEMBER(ms_cmsfFeeders, "CDynamicContainer<CMovieSoundFeeder>", "", "6", SMF_TEMPORARY);
  MD_END_CLASS();
}

void mdDeclareMovieSoundFeeder() {
  if (CMovieSoundFeeder::md_pdtDataType != nullptr && CMovieSoundFeeder::md_pdtDataType->IsRegistered())
    return;
  sndDeclareFeeders();  // its base comes later in the declaration order
  MD_BEGIN_CLASS(CMovieSoundFeeder, "CMovieSoundFeeder", 1, "CSoundFeeder", 0);
  MD_MEMBER(msf_pms, "Ptr<CMovieSound>", "", "1", 0);
  MD_MEMBER(msf_slReadOffset, "SLONG", "", "2", SMF_TEMPORARY);
  MD_MEMBER(msf_iSoundSource, "INDEX", "", "3", SMF_TEMPORARY);
  MD_MEMBER(msf_slPacketSize, "SLONG", "", "4", SMF_TEMPORARY);
  MD_END_CLASS();
}

}  // namespace DrovaneEngine
