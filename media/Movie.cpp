// Movie channels and the per-world movie list: a channel owns its decoder, and the list
// advances every playing channel once per frame.
#include "media/Movie.h"

#include <chrono>

#include "Core/Console.h"
#include "Core/DynamicLoader.h"
#include "Core/Exception.h"
#include "Core/MetaDeclare.h"
#include "Core/Profile.h"
#include "Core/Reset.h"
#include "media/MediaDeclarationUnits.h"

namespace DrovaneEngine {

// ---- Hidden state ----

CMovieChannelImp::~CMovieChannelImp() { DeleteFeeder(); }

// The field is cleared before the delete, so nothing that looks at the channel meanwhile finds a
// dying feeder. A null feeder is accepted, which matters because the channel's destructor calls
// this and the hidden state's destructor then calls it again.
void CMovieChannelImp::DeleteFeeder() {
  CMovieFeeder* pmf = mci_pmfFeeder;
  mci_pmfFeeder = nullptr;
  if (pmf == nullptr) return;
  CDataType* pdt = pmf->mdGetDataType();
  if (pdt != nullptr) {
    mdDelete(CMetaPointer(pdt, pmf));
  } else {
    delete pmf;  // a decoder class that was not declared is a plain C++ object
  }
}

// ---- Channels ----

CMovieChannel::CMovieChannel() : mc_pmcImp(new CMovieChannelImp) {}

CMovieChannel::~CMovieChannel() {
  if (mc_pmcImp == nullptr) return;
  // Stopping comes first because the list holds a plain pointer to this channel and StopMovie
  // still needs the hidden state to find that list.
  if (!IsMovieStoped()) StopMovie();
  CMovieChannelImp* pmci = mc_pmcImp;
  // The feeder goes while the movie, texture and sound references are still held; only afterwards
  // is the texture cleared and are the references dropped.
  pmci->DeleteFeeder();
  CMovieTexture* ptx = pmci->mci_ptxTarget;
  if (ptx != nullptr) ptx->Clear();
  pmci->mci_pmsTarget = nullptr;
  pmci->mci_ptxTarget = nullptr;
  pmci->mci_pbmSource = nullptr;
  mc_pmcImp = nullptr;
  delete pmci;
}

void CMovieChannel::InitializeChannel(CMovieSyncList* pmsl, CBaseMovie* pbm, CMovieTexture* ptx,
                                      CMovieSound* pms, BOOL bStreaming) {
  // A null list is refused before anything changes, so the channel keeps its earlier setup.
  if (pmsl == nullptr) {
    corLogGuardBreach();
    return;
  }
  CMovieChannelImp& mci = *mc_pmcImp;
  mci.mci_hmslList = Handle<CMovieSyncList>(pmsl);
  mci.mci_pbmSource = pbm;
  mci.mci_ptxTarget = ptx;
  mci.mci_pmsTarget = pms;
  if (bStreaming) {
    mci.mci_ulFlags |= MCF_STREAMING;
  } else {
    mci.mci_ulFlags &= ~MCF_STREAMING;
  }
  // A channel initialised again decodes only its new movie.
  mci.DeleteFeeder();
  if (pbm != nullptr) {
    // The list, movie, targets and streaming flag are already stored, so the new feeder can ask
    // the channel for them both here and in Initialize. With a null movie the channel has no
    // feeder, and UpdateMovie returns FALSE.
    mci.mci_pmfFeeder = pbm->CreateFeeder(this);
    if (mci.mci_pmfFeeder != nullptr) mci.mci_pmfFeeder->Initialize(this);
  }
}

void CMovieChannel::PlayMovie(ULONG) {
  CMovieChannelImp& mci = *mc_pmcImp;
  if (mci.mci_ulFlags & MCF_PLAYING) return;
  CMovieSyncList* pmsl = mci.mci_hmslList;
  if (pmsl == nullptr) {
    corLogGuardBreach();
    return;
  }
  // The channel must be listed and flagged before its first step. That step runs at once instead
  // of waiting for the next list pass, and if the feeder reports the end right away, UpdateMovie
  // calls StopMovie, which needs both to take the channel out again.
  pmsl->AddMovieChannel(this);
  mci.mci_ulFlags |= MCF_PLAYING;
  UpdateMovie();
}

void CMovieChannel::StopMovie() {
  CMovieChannelImp& mci = *mc_pmcImp;
  // Only a playing channel is stopped, so a second call does nothing.
  if (!(mci.mci_ulFlags & MCF_PLAYING)) return;
  CMovieSyncList* pmsl = mci.mci_hmslList;
  if (pmsl == nullptr) {
    // The list went with its world: there is nothing to leave, and the channel may play again.
    corLogGuardBreach();
  } else {
    pmsl->RemoveMovieChannel(this);
  }
  mci.mci_ulFlags &= ~MCF_PLAYING;
}

// Pausing only sets a bit, and only on a playing channel. The channel stays in its list and its
// feeder is still stepped, so holding the picture is up to the feeder, which can ask
// IsMoviePaused.
void CMovieChannel::PauseMovie() {
  ULONG& ul = mc_pmcImp->mci_ulFlags;
  if ((ul & MCF_PLAYING) && !(ul & MCF_PAUSED)) ul |= MCF_PAUSED;
}

void CMovieChannel::ResumeMovie() {
  ULONG& ul = mc_pmcImp->mci_ulFlags;
  if ((ul & MCF_PLAYING) && (ul & MCF_PAUSED)) ul &= ~MCF_PAUSED;
}

BOOL CMovieChannel::IsMovieStoped() const { return !(mc_pmcImp->mci_ulFlags & MCF_PLAYING); }
BOOL CMovieChannel::IsMoviePaused() const { return (mc_pmcImp->mci_ulFlags & MCF_PAUSED) != 0; }
BOOL CMovieChannel::IsStreamingEnabled() const { return (mc_pmcImp->mci_ulFlags & MCF_STREAMING) != 0; }

BOOL CMovieChannel::UpdateMovie() {
  CMovieChannelImp& mci = *mc_pmcImp;
  if (mci.mci_pbmSource.Get() == nullptr) return FALSE;
  // The test accepts any flag, so a paused channel, with flags 1 | 2 = 3, still reaches its
  // feeder. When the feeder returns FALSE, the channel stops itself and leaves the list.
  if (mci.mci_pmfFeeder != nullptr && mci.mci_ulFlags != 0) {
    if (mci.mci_pmfFeeder->Update(this)) return TRUE;
    StopMovie();
    return FALSE;
  }
  return FALSE;
}

INDEX CMovieChannel::GetFrameIndex() const {
  CMovieFeeder* pmf = mc_pmcImp->mci_pmfFeeder;
  // Without a feeder the index is -1, which cannot be mistaken for a first frame 0; GetFrameSize
  // answers 0 by 0 in the same case.
  return pmf != nullptr ? pmf->GetFrameIndex() : -1;
}

Vector2l CMovieChannel::GetFrameSize() const {
  CMovieFeeder* pmf = mc_pmcImp->mci_pmfFeeder;
  return pmf != nullptr ? pmf->GetFrameSize() : Vector2l{0, 0};
}

CBaseMovie* CMovieChannel::GetSourceMovie() const { return mc_pmcImp->mci_pbmSource.Get(); }
CMovieTexture* CMovieChannel::GetTargetTexture() const { return mc_pmcImp->mci_ptxTarget.Get(); }
CMovieSound* CMovieChannel::GetTargetSound() const { return mc_pmcImp->mci_pmsTarget.Get(); }

// Runs through the MD_POSTREAD hook set in mdDeclareMovieChannel. Both pointers are checked, since
// a channel may be read back without a feeder.
void CMovieChannel::mdPostRead(CMetaPointer) {
  if (mc_pmcImp != nullptr && mc_pmcImp->mci_pmfFeeder != nullptr) mc_pmcImp->mci_pmfFeeder->Initialize(this);
}

// ---- The list ----

CMovieSyncList::~CMovieSyncList() { hvDismissPointer(this); }

// The list does not own its channels; a playing channel takes itself out through StopMovie, at the
// latest in its destructor.
void CMovieSyncList::AddMovieChannel(CMovieChannel* pmc) { msl_cmcMovies.Add(pmc); }

void CMovieSyncList::RemoveMovieChannel(CMovieChannel* pmc) {
  if (!msl_cmcMovies.IsMember(pmc)) {
    corLogGuardBreach();
    return;
  }
  // Keeping the order means the remaining channels are still stepped in the order they were added.
  msl_cmcMovies.RemoveKeepOrder(pmc);
}

void CMovieSyncList::UpdateList() {
  // The switch is read once, so start and stop of the profile stay paired even if it changes
  // during the pass.
  const BOOL bProfile = prf_bShowProfiler;
  if (bProfile) {
    _prfStartProfile("UpdateMovies");
    _prfIncCounter(FLOAT(msl_cmcMovies.Count()), nullptr, 0);
  }
  // The channels listed when the pass starts, each once, although ended ones leave the list
  // on the way. A channel that another one's step took out is not stepped any more.
  CStaticStackArray<CMovieChannel*> apmc;
  const INDEX ct = msl_cmcMovies.Count();
  if (ct > 0) {
    apmc.Push(ct);
    for (INDEX i = 0; i < ct; i++) apmc[i] = msl_cmcMovies[i];
  }
  for (INDEX i = 0; i < ct; i++) {
    // Membership is tested before the pointer is used, as an earlier step may have deleted that
    // channel. With A, B and C listed, B ending in its own step moves C down in the live list, but
    // the copy still reaches C; if A's step stops B, B is skipped.
    if (msl_cmcMovies.IsMember(apmc[i])) apmc[i]->UpdateMovie();
  }
  if (bProfile) _prfStopProfile();
}

// ---- The service ----

DOUBLE movSteadyClock() {
  return std::chrono::duration<DOUBLE>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
DOUBLE (*mov_pfnRealTime)() = &movSteadyClock;

namespace {

CDynamicLoader* _pdlDecoder = nullptr;  // open while the module runs
void (*_pfnStopDecoder)() = nullptr;

// A reset closes the decoder module and also puts the real clock back, in case mov_pfnRealTime was
// replaced.
CResetHook _rhMovies([] {
  movStopDecoderModule();
  mov_pfnRealTime = &movSteadyClock;
});

void StartMovieService() {
  rscRegisterBrowseInfo("CBaseMovie", "Movies", "*.ogv", "CBaseMovie", "Movie");
  // The result is ignored on purpose of the flow here: the service starts even without the module,
  // and movies are then merely unavailable.
  movStartDecoderModule();
}
void StopMovieService() {
  // Undoes the start in reverse order, the module before the browse information.
  movStopDecoderModule();
  rscUnregisterBrowseInfo("CBaseMovie", "Movies", "*.ogv", "CBaseMovie", "Movie");
}

}  // namespace

BOOL movStartDecoderModule() {
  // An open module is not started twice.
  if (_pdlDecoder != nullptr) return TRUE;
  CDynamicLoader* pdl = new CDynamicLoader;
  try {
    pdl->Open_t(MOV_DECODER_MODULE);
    // Both entries are looked up before the first is called, so a module that lacks its stop entry
    // is never started.
    auto pfnStart = reinterpret_cast<void (*)()>(pdl->GetSymbol_t("movStartupModule"));
    auto pfnStop = reinterpret_cast<void (*)()>(pdl->GetSymbol_t("movShutdownModule"));
    pfnStart();
    _pfnStopDecoder = pfnStop;
  } catch (const CException& ex) {
    // The globals are still null here, so a failure leaves no trace and a later call tries again
    // from the beginning.
    delete pdl;
    conLogF("Movies are unavailable: %1\n", ex.GetDescription());
    return FALSE;
  }
  _pdlDecoder = pdl;
  return TRUE;
}

void movStopDecoderModule() {
  if (_pdlDecoder == nullptr) return;
  // The stop entry is code inside the module, so it runs before the loader is deleted. Clearing
  // both globals makes a repeated stop harmless, as when the service and the reset hook both ask
  // for it.
  if (_pfnStopDecoder != nullptr) _pfnStopDecoder();
  _pfnStopDecoder = nullptr;
  delete _pdlDecoder;
  _pdlDecoder = nullptr;
}

BOOL movIsDecoderModuleRunning() { return _pdlDecoder != nullptr; }

CService _svc_Movie("Movie", "Application", 11, &StartMovieService, &StopMovieService, SST_AUTOMATIC, 100);

// ---- Declarations ----

void mdDeclareMovieChannelImp() {
  // Returning early for a registered type lets this be called more than once.
  if (CMovieChannelImp::md_pdtDataType != nullptr && CMovieChannelImp::md_pdtDataType->IsRegistered()) return;
  // The enumeration is declared ahead of the class because mci_ulFlags refers to it by name. It
  // has its own check, as it can exist without the class being registered.
  if (mdFindByName("MovieChannelFlags") == nullptr) {
    MD_ENUM("MovieChannelFlags", MD_FLAGSET,
            {{MCF_PLAYING, "MCF_PLAYING", "Playing"},
             {MCF_PAUSED, "MCF_PAUSED", "Paused"},
             {MCF_STREAMING, "MCF_STREAMING", "Streaming"}});
  }
  MD_BEGIN_CLASS(CMovieChannelImp, "CMovieChannelImp", 1, "", 0);
  MD_MEMBER(mci_ulFlags, "MovieChannelFlags", "", "1", 0);
  MD_MEMBER(mci_pbmSource, "Ptr<CBaseMovie>", "", "2", 0);
  MD_MEMBER(mci_ptxTarget, "Ptr<CMovieTexture>", "", "3", 0);
  MD_MEMBER(mci_pmsTarget, "Ptr<CMovieSound>", "", "4", 0);
  MD_MEMBER(mci_hmslList, "Handle<CMovieSyncList>", "", "5", 0);
  // Declared as owned to match DeleteFeeder; the movie, texture and sound above are shared
  // references.
  MD_MEMBER(mci_pmfFeeder, "CMovieFeeder*", "", "6", SMF_OWNED);
  MD_END_CLASS();
}

void mdDeclareMovieChannel() {
  if (CMovieChannel::md_pdtDataType != nullptr && CMovieChannel::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CMovieChannel, "CMovieChannel", 1, "", 0);
  MD_MEMBER(mc_pmcImp, "CMovieChannelImp*", "", "1", SMF_OWNED);
  MD_HOOK(MD_POSTREAD, &CMovieChannel::mdPostRead);
  MD_END_CLASS();
}

void mdDeclareMovieFeeder() {
  if (CMovieFeeder::md_pdtDataType != nullptr && CMovieFeeder::md_pdtDataType->IsRegistered()) return;
  // Abstract because the class has pure virtual methods; only a decoder's own class can be
  // created.
  MD_BEGIN_CLASS(CMovieFeeder, "CMovieFeeder", 1, "", DTF_ABSTRACT);
  MD_END_CLASS();
}

void mdDeclareMovieSyncList() {
  if (CMovieSyncList::md_pdtDataType != nullptr && CMovieSyncList::md_pdtDataType->IsRegistered()) return;
  // The channels are run-time links to channels that others own: nothing of them is stored.
  MD_BEGIN_CLASS(CMovieSyncList, "CMovieSyncList", 1, "", 0);
  MD_END_CLASS();
}

void mdDeclareBaseMovie() {
  if (CBaseMovie::md_pdtDataType != nullptr && CBaseMovie::md_pdtDataType->IsRegistered()) return;
  MD_BEGIN_CLASS(CBaseMovie, "CBaseMovie", 1, "CResource", DTF_ABSTRACT);
  MD_END_CLASS();
  // The service is declared along with the movie class but checked by its own name, so declaring
  // the class again does not add it twice.
  if (mdFindDataByName("_svc_Movie") == nullptr) MD_SERVICE(_svc_Movie);
}

}  // namespace DrovaneEngine
