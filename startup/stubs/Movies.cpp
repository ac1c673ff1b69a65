// Do-nothing stand-ins for the start-up calls into movies, until that code exists.
#include "startup/stubs/Movies.h"

#include "Core/MetaDeclare.h"
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareMovieChannelImp() {}
void mdDeclareMovieChannel() {}
void mdDeclareMovieFeeder() {}
void mdDeclareMovieSoundFeeder() {}
void mdDeclareMovieSound() {}
void mdDeclareMovieSyncList() {
  if (CMovieSyncList::md_pdtDataType != nullptr && CMovieSyncList::md_pdtDataType->IsRegistered()) {
    return;  // a second start-up in the same process
  }
  MD_BEGIN_CLASS(CMovieSyncList, "CMovieSyncList", 1, "", 0);
  MD_END_CLASS();
}
void mdDeclareBaseMovie() {}

}  // namespace DrovaneEngine
