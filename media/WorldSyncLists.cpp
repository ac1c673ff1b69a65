// The sound, movie and vibration sync lists of a world, made, stepped, suspended and deleted by
// the world through their hook records; the world steps movies first, then sounds, then
// vibrations.
#include "media/MovieSyncList.h"
#include "media/SoundSyncList.h"
#include "media/VibroSyncList.h"
#include "world/entities/WorldDomains.h"

namespace DrovaneEngine {

namespace {
void StepMovies(void* pv, const Time&) { static_cast<CMovieSyncList*>(pv)->UpdateList(); }
void SuspendMovies(void* pv) { static_cast<CMovieSyncList*>(pv)->SuspendList(); }
void StepSounds(void* pv, const Time& tmNow) { static_cast<CSoundSyncList*>(pv)->UpdateList(tmNow); }
void SuspendSounds(void* pv) { static_cast<CSoundSyncList*>(pv)->SuspendList(); }
void StepVibrations(void* pv, const Time& tmNow) { static_cast<CVibroSyncList*>(pv)->UpdateList(tmNow); }
void SuspendVibrations(void* pv) { static_cast<CVibroSyncList*>(pv)->SuspendList(); }

const CWorldDomainFill _wdfMovies(WDK_MOVIE, {&wldNewDomain<CMovieSyncList>, &wldDeleteDomain<CMovieSyncList>,
                                              nullptr, &StepMovies, &SuspendMovies});
const CWorldDomainFill _wdfSounds(WDK_SOUND, {&wldNewDomain<CSoundSyncList>, &wldDeleteDomain<CSoundSyncList>,
                                              nullptr, &StepSounds, &SuspendSounds});
const CWorldDomainFill _wdfVibrations(WDK_VIBRO, {&wldNewDomain<CVibroSyncList>, &wldDeleteDomain<CVibroSyncList>,
                                                  nullptr, &StepVibrations, &SuspendVibrations});
}  // namespace

}  // namespace DrovaneEngine
