// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header, which
// declares every unit of the list below. media/MediaDeclarationTable.cpp fills the units'
// entries of start-up's table from the same list; start-up calls them in the order of its
// central list (startup/DeclarationUnits.h). A new unit goes into this list and the central one.
#pragma once

#define MEDIA_DECLARATION_UNITS(X) \
  X(mdDeclareControlBlockTable)    \
  X(mdDeclareInputBindingsData)    \
  X(mdDeclareInputBindings)        \
  X(mdDeclareInput)                \
  X(mdDeclareMovieChannelImp)      \
  X(mdDeclareMovieChannel)         \
  X(mdDeclareMovieFeeder)          \
  X(mdDeclareMovieSoundFeeder)     \
  X(mdDeclareMovieSound)           \
  X(mdDeclareMovieSyncList)        \
  X(mdDeclareBaseMovie)            \
  X(mdDeclareMP3StreamingSound)    \
  X(mdDeclareSound)                \
  X(mdDeclareSfxAPI)               \
  X(mdDeclareSoundEnvironment)     \
  X(mdDeclareSoundChannel)         \
  X(mdDeclareSoundUploadTask)      \
  X(mdDeclareSoundSource)          \
  X(mdDeclareBaseSound)            \
  X(mdDeclareSoundSyncList)        \
  X(mdDeclareXboxVibroFX)          \
  X(mdDeclareVibroChannel)         \
  X(mdDeclareVibroFeeler)          \
  X(mdDeclareVibroSource)          \
  X(mdDeclareVibroSyncList)

namespace DrovaneEngine {

#define MEDIA_DECLARE_UNIT_PROTOTYPE(fn) void fn();
MEDIA_DECLARATION_UNITS(MEDIA_DECLARE_UNIT_PROTOTYPE)
#undef MEDIA_DECLARE_UNIT_PROTOTYPE

}  // namespace DrovaneEngine
