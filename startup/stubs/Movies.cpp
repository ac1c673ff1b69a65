// Do-nothing stand-ins for the start-up calls into movies, until that code exists.
#include "startup/EngineDeclarations.h"

// Each definition goes when the real one lands (a forgotten one then fails the link).
namespace DrovaneEngine {

void mdDeclareMovieChannelImp() {}
void mdDeclareMovieChannel() {}
void mdDeclareMovieFeeder() {}
void mdDeclareMovieSoundFeeder() {}
void mdDeclareMovieSound() {}
void mdDeclareMovieSyncList() {}
void mdDeclareBaseMovie() {}

}  // namespace DrovaneEngine
