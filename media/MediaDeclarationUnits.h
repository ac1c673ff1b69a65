// The declaration units that this folder defines, each registering the declarations of its
// source file under meta-data module "Engine". A declaring file includes this header; start-up
// calls the units in the order of its central list, through the table that
// engine/DeclarationTable.cpp fills with the prototypes below. A new unit goes here and in that
// list.
#pragma once

namespace DrovaneEngine {

void mdDeclareControlBlockTable();
void mdDeclareInputBindingsData();
void mdDeclareInputBindings();
void mdDeclareInput();
void mdDeclareMovieChannelImp();
void mdDeclareMovieChannel();
void mdDeclareMovieFeeder();
void mdDeclareMovieSoundFeeder();
void mdDeclareMovieSound();
void mdDeclareMovieSyncList();
void mdDeclareBaseMovie();
void mdDeclareMP3StreamingSound();
void mdDeclareSound();
void mdDeclareSfxAPI();
void mdDeclareSoundEnvironment();
void mdDeclareSoundChannel();
void mdDeclareSoundUploadTask();
void mdDeclareSoundSource();
void mdDeclareBaseSound();
void mdDeclareSoundSyncList();
void mdDeclareXboxVibroFX();
void mdDeclareVibroChannel();
void mdDeclareVibroFeeler();
void mdDeclareVibroSource();
void mdDeclareVibroSyncList();

}  // namespace DrovaneEngine
