// The movie decoder module: Ogg Theora movies ("*.ogv") with Vorbis sound. Its movie resource
// makes one feeder per channel; the feeder shows the frame due at the movie's time in the
// channel's texture and decodes the sound ahead into the channel's movie sound.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Core/Console.h"
#include "Core/Exception.h"
#include "Core/Format.h"
#include "Core/MetaDeclare.h"
#include "Core/ResourceFile.h"
#include "OgvDecoder.h"
#include "media/Movie.h"
#include "media/Sound.h"

namespace DrovaneEngine {

// An Ogg Theora movie: its file, and what its headers said when it was loaded.
class CTheoraMovie : public CBaseMovie {
  MD_DECLARE_CLASS(CTheoraMovie)
 public:
  CTheoraMovie() = default;
  CMovieFeeder* CreateFeeder(CMovieChannel* pmc) override;

  CString tm_strFileName;
  SLONG tm_slWidth = 0;
  SLONG tm_slHeight = 0;
};

class CTheoraMovieFeeder : public CMovieFeeder {
  MD_DECLARE_CLASS(CTheoraMovieFeeder)
 public:
  CTheoraMovieFeeder() = default;
  ~CTheoraMovieFeeder() override = default;
  void Initialize(CMovieChannel* pmc) override;
  BOOL Update(CMovieChannel* pmc) override;
  INDEX GetFrameIndex() override { return tmf_iFrame; }
  Vector2l GetFrameSize() override { return tmf_vSize; }

  CString tmf_strFileName;

 private:
  // Ends the movie with the reason; Update reports the end from now on.
  void Fail(const char* strReason);
  // Uploads decoded sound while the movie sound has room, up to a second ahead of the picture.
  void FeedAudio_t(CMovieSound* pms, DOUBLE tmMovie);
  void PauseSound(CMovieSound* pms);
  void ResumeSound();

  std::unique_ptr<CStream> tmf_pstrm;
  std::unique_ptr<COgvDecoder> tmf_pod;
  BOOL tmf_bFailed = FALSE;
  BOOL tmf_bStarted = FALSE;
  BOOL tmf_bPaused = FALSE;
  BOOL tmf_bVideoEnded = FALSE;
  BOOL tmf_bAudioDone = TRUE;  // no sound to feed, or all of it uploaded
  DOUBLE tmf_tmStart = 0;      // real time of the first update
  DOUBLE tmf_tmPaused = 0;     // real time spent paused
  DOUBLE tmf_tmPauseBegan = 0;
  INDEX tmf_iFrame = -1;
  Vector2l tmf_vSize{0, 0};
  std::vector<SWORD> tmf_aswPending;  // decoded samples not yet uploaded
  size_t tmf_iPending = 0;            // samples of it already uploaded
  INDEX tmf_iAudioOffset = 0;         // stream offset of the next byte uploaded
  INDEX tmf_iAudioStart = 0;          // stream offset of the movie's first byte
  std::vector<SLONG> tmf_aiPaused;    // sound sources this movie's pause paused
};

CMovieFeeder* CTheoraMovie::CreateFeeder(CMovieChannel*) {
  CTheoraMovieFeeder* pmf = static_cast<CTheoraMovieFeeder*>(
      mdNewObject<CTheoraMovieFeeder>(CTheoraMovieFeeder::md_pdtDataType, -1).mp_pObject);
  if (pmf != nullptr) pmf->tmf_strFileName = tm_strFileName;
  return pmf;
}

void CTheoraMovieFeeder::Fail(const char* strReason) {
  conErrorF("Movie %1 cannot play: %2\n", strArg(tmf_strFileName, "q"), strReason);
  tmf_bFailed = TRUE;
  tmf_pod.reset();
  tmf_pstrm.reset();
  tmf_aswPending.clear();
}

void CTheoraMovieFeeder::Initialize(CMovieChannel* pmc) {
  tmf_pod.reset();
  tmf_pstrm.reset();
  tmf_bFailed = tmf_bStarted = tmf_bPaused = tmf_bVideoEnded = FALSE;
  tmf_bAudioDone = TRUE;
  tmf_iFrame = -1;
  tmf_aswPending.clear();
  tmf_iPending = 0;
  try {
    tmf_pstrm = std::make_unique<CStream>();
    tmf_pstrm->OpenFile_t(tmf_strFileName.c_str(), "r");
    tmf_pod = std::make_unique<COgvDecoder>();
    if (pmc->IsStreamingEnabled()) {
      tmf_pod->SetSource(tmf_pstrm.get());
    } else {
      tmf_pod->LoadWholeSource_t(*tmf_pstrm);
      tmf_pstrm.reset();
    }
    tmf_pod->ReadHeaders_t();
  } catch (const CException& ex) {
    Fail(ex.GetDescription());
    return;
  }
  tmf_vSize = {tmf_pod->GetWidth(), tmf_pod->GetHeight()};
  CMovieTexture* ptx = pmc->GetTargetTexture();
  if (ptx != nullptr) ptx->Prepare(tmf_vSize.x, tmf_vSize.y);
  CMovieSound* pms = pmc->GetTargetSound();
  if (pms != nullptr && tmf_pod->HasAudio()) {
    const SLONG slRate = tmf_pod->GetAudioRate(), ctChannels = tmf_pod->GetAudioChannels();
    // Two seconds of sound ahead; every packet a stream source asks for fits the transfer.
    pms->InitSound(slRate, ctChannels, SFX_PCM, slRate * ctChannels * 2 * 2, 32 * 1024);
    if (pms->bs_iFrequency != slRate || pms->bs_ctChannels != ctChannels || pms->bs_eFormat != SFX_PCM) {
      conWarningF("Movie %1 plays without sound: its movie sound was made for another format.\n",
                  strArg(tmf_strFileName, "q"));
    } else {
      tmf_bAudioDone = FALSE;
      // A sound that played an earlier movie goes on after its bytes, with no end known yet.
      pms->ms_iBufferEnd = 2147483647;
      tmf_iAudioOffset = pms->ms_iBufferStart + pms->ms_slBufferFilled;
      tmf_iAudioStart = tmf_iAudioOffset;
    }
  }
}

void CTheoraMovieFeeder::PauseSound(CMovieSound* pms) {
  tmf_aiPaused.clear();
  if (pms == nullptr) return;
  for (INDEX i = 0; i < pms->ms_cmsfFeeders.Count(); i++) {
    const SLONG iSource = pms->ms_cmsfFeeders[i]->msf_iSoundSource;
    if (iSource >= 0 && sfxIsPlaying(iSource)) {
      sfxPauseSound(iSource);
      tmf_aiPaused.push_back(iSource);
    }
  }
}

void CTheoraMovieFeeder::ResumeSound() {
  for (SLONG iSource : tmf_aiPaused) {
    if (sfxIsPaused(iSource)) sfxResumeSound(iSource);
  }
  tmf_aiPaused.clear();
}

void CTheoraMovieFeeder::FeedAudio_t(CMovieSound* pms, DOUBLE tmMovie) {
  if (tmf_bAudioDone || pms == nullptr) return;
  const SLONG slFrame = pms->bs_ctChannels * 2;
  const SQUAD sqAhead = tmf_iAudioStart + SQUAD((tmMovie + 1.0) * pms->bs_iFrequency) * slFrame;
  // Blocks stay below the ring's size, which one upload may not reach.
  const SLONG slMaxBlock = (pms->GetRingSize() - 1) / slFrame * slFrame;
  for (;;) {
    const size_t ctLeft = tmf_aswPending.size() - tmf_iPending;
    if (ctLeft == 0) {
      tmf_aswPending.clear();
      tmf_iPending = 0;
      if (!tmf_pod->DecodeAudio_t(tmf_aswPending, 4096)) {
        pms->ms_iBufferEnd = tmf_iAudioOffset;  // the feeders stop here
        tmf_bAudioDone = TRUE;
        return;
      }
      continue;
    }
    SQUAD sq = std::min<SQUAD>(pms->GetBufferFreeSpace(), slMaxBlock);
    sq = std::min<SQUAD>(sq, SQUAD(ctLeft) * 2);
    sq = std::min<SQUAD>(sq, sqAhead - tmf_iAudioOffset);
    const SLONG sl = SLONG(std::max<SQUAD>(sq, 0)) / slFrame * slFrame;
    if (sl <= 0) return;
    // Stream offsets are 32-bit: sound past 2 GiB ends there.
    if (SQUAD(tmf_iAudioOffset) + sl >= SQUAD(0x7FFFFFFF)) {
      conWarningF("Movie %1: its sound is too long; the rest plays silent.\n", strArg(tmf_strFileName, "q"));
      pms->ms_iBufferEnd = tmf_iAudioOffset;
      tmf_bAudioDone = TRUE;
      return;
    }
    pms->UploadBuffer(reinterpret_cast<UBYTE*>(&tmf_aswPending[tmf_iPending]), sl);
    tmf_iPending += size_t(sl / 2);
    tmf_iAudioOffset += sl;
  }
}

BOOL CTheoraMovieFeeder::Update(CMovieChannel* pmc) {
  if (tmf_bFailed || tmf_pod == nullptr) return FALSE;
  const DOUBLE tmNow = mov_pfnRealTime();
  if (!tmf_bStarted) {
    tmf_bStarted = TRUE;
    tmf_tmStart = tmNow;
    tmf_tmPaused = 0;
  }
  // A paused movie holds its frame, and its sound: the sources that play it pause too.
  CMovieSound* pms = pmc->GetTargetSound();
  if (pmc->IsMoviePaused()) {
    if (!tmf_bPaused) {
      tmf_tmPauseBegan = tmNow;
      PauseSound(pms);
    }
    tmf_bPaused = TRUE;
    return TRUE;
  }
  if (tmf_bPaused) {
    tmf_tmPaused += tmNow - tmf_tmPauseBegan;
    tmf_bPaused = FALSE;
    ResumeSound();
  }
  const DOUBLE tmMovie = tmNow - tmf_tmStart - tmf_tmPaused;
  const DOUBLE fFrame = std::floor(tmMovie * tmf_pod->GetFrameRate() + 1e-6);
  const INDEX iDue = fFrame < 0 ? 0 : fFrame > 2e9 ? 2000000000 : INDEX(fFrame);
  try {
    BOOL bNewFrame = FALSE;
    while (!tmf_bVideoEnded && tmf_iFrame < iDue) {
      if (!tmf_pod->DecodeFrame_t()) {
        tmf_bVideoEnded = TRUE;
        break;
      }
      tmf_iFrame++;
      bNewFrame = TRUE;
    }
    if (bNewFrame) {
      CMovieTexture* ptx = pmc->GetTargetTexture();
      if (ptx != nullptr) {
        tmf_pod->OutputFrame();
        const HeaderYV12 hy = {tmf_pod->od_aubY.data(), tmf_pod->od_aubU.data(), tmf_pod->od_aubV.data(),
                               tmf_vSize.x, (tmf_vSize.x + 1) / 2};
        ptx->Update(&hy);
      }
    }
    FeedAudio_t(pms, tmMovie);
  } catch (const CException& ex) {
    Fail(ex.GetDescription());
    return FALSE;
  }
  // The end: the last frame was shown for its time and all of the sound is handed over.
  // Sound that no channel plays would wait for room forever.
  const BOOL bSoundDone = tmf_bAudioDone || pms == nullptr || pms->ms_cmsfFeeders.Count() == 0;
  if (tmf_bVideoEnded && iDue > tmf_iFrame && bSoundDone) return FALSE;
  return TRUE;
}

// ---- The file type ----

class COgvFileType : public CResourceFileType {
 public:
  CDataType* mdGetDataType() const override { return nullptr; }
  BOOL CanSave(CResourceFile*) override { return FALSE; }
  void Save_t(CResourceFile*) override {}
  BOOL TestFileName(const char* strFileName) override { return strMatches(strFileName, "*.ogv"); }
  // The first page of the file is an Ogg page that starts a Theora stream.
  BOOL TestStream(CStream& strm) override {
    UBYTE aub[27 + 255 + 7];
    const SLONG sl = strm.Peek_t(aub, SLONG(sizeof(aub)));
    if (sl < 28 || memcmp(aub, "OggS", 4) != 0 || (aub[5] & 2) == 0) return FALSE;
    const SLONG iData = 27 + aub[26];
    return sl >= iData + 7 && memcmp(aub + iData, "\x80theora", 7) == 0;
  }
  CResourceFile* Load_t(CStream& strm) override {
    const CString strFile = strm.GetDescription();
    CTheoraMovie* pm = nullptr;
    try {
      COgvDecoder od;
      od.SetSource(&strm);
      od.ReadHeaders_t();
      pm = static_cast<CTheoraMovie*>(mdNewObject<CTheoraMovie>(CTheoraMovie::md_pdtDataType, -1).mp_pObject);
      if (pm == nullptr) throw CSimpleException("Out of memory.");
      pm->tm_strFileName = strFile;
      pm->tm_slWidth = od.GetWidth();
      pm->tm_slHeight = od.GetHeight();
    } catch (const CException& ex) {
      if (pm != nullptr) mdDeleteObject<CTheoraMovie>(CMetaPointer(CTheoraMovie::md_pdtDataType, pm), -1);
      throw CFileException(
          strPrintF("Cannot load movie %1: %2", strArg(strFile, "q"), ex.GetDescription()).c_str(),
          strFile.c_str());
    }
    CResourceFile* prf =
        static_cast<CResourceFile*>(mdNewObject<CResourceFile>(CResourceFile::md_pdtDataType, -1).mp_pObject);
    if (prf == nullptr) {
      mdDeleteObject<CTheoraMovie>(CMetaPointer(CTheoraMovie::md_pdtDataType, pm), -1);
      throw CFileException(strPrintF("Cannot load movie %1: out of memory.", strArg(strFile, "q")).c_str(),
                           strFile.c_str());
    }
    prf->RegisterResource(pm, -1);
    return prf;
  }
};

namespace {

COgvFileType* _pftOgv = nullptr;

}  // namespace

}  // namespace DrovaneEngine

using namespace DrovaneEngine;

// Declares the movie classes (once per process) and registers the "*.ogv" file type.
extern "C" __attribute__((visibility("default"))) void movStartupModule() {
  if (CTheoraMovie::md_pdtDataType == nullptr || !CTheoraMovie::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CTheoraMovie, "CTheoraMovie", 1, "CBaseMovie", 0);
    MD_END_CLASS();
  }
  if (CTheoraMovieFeeder::md_pdtDataType == nullptr || !CTheoraMovieFeeder::md_pdtDataType->IsRegistered()) {
    MD_BEGIN_CLASS(CTheoraMovieFeeder, "CTheoraMovieFeeder", 1, "CMovieFeeder", 0);
    MD_END_CLASS();
  }
  if (_pftOgv == nullptr) {
    _pftOgv = new COgvFileType;
    _pftOgv->AddRef();  // kept for the life of the process
  }
  _pftOgv->Register();
}

extern "C" __attribute__((visibility("default"))) void movShutdownModule() {
  if (_pftOgv != nullptr) _pftOgv->Unregister();
}
