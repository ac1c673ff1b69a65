// Wave and tone files made in tests: the bytes of RIFF files with any header a writer (or a
// damaged disk) may leave, tones of 16-bit samples, and the measurement of sound files with sox.
// Part of the test-support library.
#pragma once

#include <string>
#include <vector>

#include "Core/Types.h"

namespace DrovaneEngine {

struct CWaveSpec {
  UWORD ws_uwTag = 1;
  UWORD ws_uwChannels = 1;
  ULONG ws_ulFrequency = 44100;
  UWORD ws_uwBits = 16;
  ULONG ws_ulFormatSize = 16;    // the size field; up to 4 KiB past 16 are written as zeros
  std::string ws_strBeforeData;  // whole chunks between the format chunk and the data
  std::string ws_strData;        // the sample bytes
  SQUAD ws_sqDataSize = -1;      // the data size field; -1: the size of ws_strData
};

std::string wavLong(ULONG ul);
std::string wavWord(UWORD uw);
// A chunk with its id and size; an odd size is followed by a pad byte when bPad.
std::string wavChunk(const char* strID, const std::string& strBytes, bool bPad = true);
std::string wavMakeFile(const CWaveSpec& ws);
// Interleaved 16-bit samples of a sine on every channel.
std::vector<SWORD> wavTone(double dHz, double dSeconds, double dAmplitude, INDEX ctChannels = 1,
                           ULONG ulFrequency = 44100);
std::string wavSampleBytes(const std::vector<SWORD>& asw);
// A PCM wave file of the samples.
std::string wavPCMFile(const std::vector<SWORD>& asw, INDEX ctChannels, ULONG ulFrequency = 44100);
bool wavWriteFile(const std::string& strPath, const std::string& strBytes);
std::string wavReadFile(const std::string& strPath);

// What "sox FILE -n remix 1 [trim ...] stat" says of a file's first channel.
struct CSoxStat {
  bool ss_bOK = false;
  std::string ss_strOutput;  // sox's text, for failure messages
  double ss_dLength = 0, ss_dRMS = 0, ss_dFrequency = 0;
};
// Without sox, ss_bOK is false and the output says that sox is missing.
CSoxStat wavSoxStat(const std::string& strPath, const std::string& strTrim = "");
// The full path of a program on PATH, or "" (the caller fails the test clearly).
std::string wavFindProgram(const char* strName);

}  // namespace DrovaneEngine
