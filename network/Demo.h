// Demo recording: the recorder writes what the current role receives (a client) or sends to its
// demo record (a server or a local game) into a demo file, stamped with the simulation time of
// the step the messages followed.
//
// The file: "DMST", "AVTR", ULONG client index of the recording side (16 on a host), "TIME",
// Time of the start; then blocks of "TIME", Time, "MSGS" and messages in their stream form (a
// type byte from 1 to 19, then the payload); at the end "DMEN". Integers are little-endian, a
// Time is a signed 64-bit count of 2^-32 s.
#pragma once

#include "Core/Stream.h"
#include "Core/String.h"
#include "Core/Time.h"
#include "network/NetworkMessage.h"

namespace DrovaneEngine {

// Where unnamed demos go, relative to the application root.
inline constexpr const char* DEM_FOLDER = "Content/DrovaneBrask2/Demos/";
// Client indexes a demo file may name: the servers' clients and the host's 16.
inline constexpr ULONG DEM_MAX_CLIENT_INDEX = 128;
// A recorder writes a block every simulation step: a block timed further than this after the one
// before it is damaged, which playback would otherwise step towards for hours.
inline constexpr DOUBLE DEM_MAX_BLOCK_GAP_SECONDS = 60.0;

void demStartDemoRecording(const CString& strDemoFilename);
void demStopDemoRecording();
BOOL demIsRecordingDemo();
// Stamps the blocks recorded from now on; the simulation calls it after every step.
void demSetRecordingTime(Time tmNow);
void demRecordMessage(const CNetworkMessage* pnm);
// The first free "Demo_NNNN.dem" in the demo folder; throws when the folder cannot be made or
// every name is taken.
CString demMakeDemoFileName_t();
// Which recorder feeds the demo: 0 none, 1 a client's received messages, 2 a host's demo record.
INDEX demGetRecorderKind();
void demSetRecorderKind(INDEX iKind);

// How many message blocks the recorder has written since the process started, and the stamp
// of the last one (the host's trace follows them).
INDEX demGetBlockCount();
Time demGetBlockTime();

// Tests watch what is recorded: every message handed to the recorder while a role records
// (also with no file open) reaches the observer.
void demSetRecordObserver(void (*pfnObserver)(const CNetworkMessage* pnm));

}  // namespace DrovaneEngine
