// Wave bytes, tones and sox measurements for tests.
#include "tests/support/WaveBytes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace DrovaneEngine {

// Builds wave files in memory, byte by byte, and measures sound files by running sox. wavLong and
// wavWord write numbers with the low byte first, whatever the host's byte order: 44100 is 0xAC44
// and becomes 44 AC 00 00. wavMakeFile puts a whole file together from a CWaveSpec, and wavPCMFile
// fills such a spec from samples that wavTone can supply. wavSoxStat works on a path, so bytes
// made here go through wavWriteFile first.
std::string wavLong(ULONG ul) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[size_t(i)] = char(ul >> (8 * i));
  return s;
}

std::string wavWord(UWORD uw) { return std::string{char(uw), char(uw >> 8)}; }

// The size field leaves out both the 8 header bytes and the pad: three bytes "abc" give a size of
// 3 and 12 bytes in all. strID must hold at least four characters, since exactly four are read.
std::string wavChunk(const char* strID, const std::string& strBytes, bool bPad) {
  std::string s = std::string(strID, 4) + wavLong(ULONG(strBytes.size())) + strBytes;
  if (bPad && (strBytes.size() & 1)) s += '\0';
  return s;
}

std::string wavMakeFile(const CWaveSpec& ws) {
  // The bytes of one block over all channels: 16-bit stereo gives 2 * 2 = 4.
  const UWORD uwAlign = UWORD(ws.ws_uwChannels * (ws.ws_uwBits == 4 ? 36 : ws.ws_uwBits / 8));
  std::string strFormat = wavWord(ws.ws_uwTag) + wavWord(ws.ws_uwChannels) + wavLong(ws.ws_ulFrequency) +
                          wavLong(ws.ws_ulFrequency * uwAlign) + wavWord(uwAlign) + wavWord(ws.ws_uwBits);
  // A format size that claims more than 4 KiB is a damaged one: the bytes are not there.
  if (ws.ws_ulFormatSize > 16 && ws.ws_ulFormatSize - 16 <= 4096)
    strFormat += std::string(ws.ws_ulFormatSize - 16, '\0');
  // A short format chunk is cut to the claimed size, so 14 drops the bits field and the next chunk
  // still starts where a reader expects it.
  if (ws.ws_ulFormatSize < 16) strFormat.resize(ws.ws_ulFormatSize);
  // The claimed size may differ from the bytes that follow, which is how a test makes a truncated
  // file. The RIFF size below counts the bytes really present.
  const ULONG ulData = ws.ws_sqDataSize >= 0 ? ULONG(ws.ws_sqDataSize) : ULONG(ws.ws_strData.size());
  std::string strBody = "WAVE" + std::string("fmt ") + wavLong(ws.ws_ulFormatSize) + strFormat +
                        ws.ws_strBeforeData + "data" + wavLong(ulData) + ws.ws_strData;
  return "RIFF" + wavLong(ULONG(strBody.size())) + strBody;
}

std::vector<SWORD> wavTone(double dHz, double dSeconds, double dAmplitude, INDEX ctChannels,
                           ULONG ulFrequency) {
  // Rounded to the nearest frame: 0.5 s at 44100 gives 22050.
  const size_t ctFrames = size_t(std::lround(dSeconds * ulFrequency));
  std::vector<SWORD> asw(ctFrames * size_t(ctChannels));
  for (size_t i = 0; i < ctFrames; i++) {
    const SWORD sw = SWORD(std::lround(dAmplitude * std::sin(2 * M_PI * dHz * double(i) / ulFrequency)));
    // In stereo, frame 3 fills elements 6 and 7.
    for (INDEX c = 0; c < ctChannels; c++) asw[i * size_t(ctChannels) + size_t(c)] = sw;
  }
  return asw;
}

std::string wavSampleBytes(const std::vector<SWORD>& asw) {
  std::string s;
  s.reserve(asw.size() * 2);
  for (SWORD sw : asw) s += wavWord(UWORD(sw));
  return s;
}

std::string wavPCMFile(const std::vector<SWORD>& asw, INDEX ctChannels, ULONG ulFrequency) {
  CWaveSpec ws;
  ws.ws_uwChannels = UWORD(ctChannels);
  ws.ws_ulFrequency = ulFrequency;
  ws.ws_strData = wavSampleBytes(asw);
  return wavMakeFile(ws);
}

bool wavWriteFile(const std::string& strPath, const std::string& strBytes) {
  std::ofstream f(strPath, std::ios::binary);
  f.write(strBytes.data(), std::streamsize(strBytes.size()));
  return bool(f);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string wavReadFile(const std::string& strPath) {
  std::ifstream f(strPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string wavFindProgram(const char* strName) {
  const char* strPath = getenv("PATH");
  std::stringstream ss(strPath != nullptr ? strPath : "/usr/bin:/bin");
  std::string strDir;
  while (std::getline(ss, strDir, ':')) {
    const std::string str = strDir + "/" + strName;
    if (access(str.c_str(), X_OK) == 0) return str;
  }
  return "";
}

namespace {

// Takes the number after the first colon behind the label. A missing label gives NaN rather than
// 0, so that wavSoxStat can tell it from a measured zero.
double Field(const std::string& strOut, const char* strLabel) {
  const size_t i = strOut.find(strLabel);
  if (i == std::string::npos) return std::nan("");
  const size_t iColon = strOut.find(':', i);
  return iColon == std::string::npos ? std::nan("") : atof(strOut.c_str() + iColon + 1);
}

}  // namespace

CSoxStat wavSoxStat(const std::string& strPath, const std::string& strTrim) {
  CSoxStat st;
  const std::string strSox = wavFindProgram("sox");
  if (strSox.empty()) {
    st.ss_strOutput = "sox is not installed (Debian package sox; tools/setup.sh installs it)";
    return st;
  }
  // sox's stat prints its figures to the error stream, so that is joined to the output popen
  // reads; -n means no sound file is written.
  const std::string strCmd = "'" + strSox + "' '" + strPath + "' -n remix 1 " +
                             (strTrim.empty() ? "" : "trim " + strTrim + " ") + "stat 2>&1";
  FILE* pf = popen(strCmd.c_str(), "r");
  if (pf == nullptr) return st;
  char ach[512];
  while (fgets(ach, sizeof(ach), pf) != nullptr) st.ss_strOutput += ach;
  const int iStatus = pclose(pf);
  st.ss_dLength = Field(st.ss_strOutput, "Length (seconds)");
  st.ss_dRMS = Field(st.ss_strOutput, "RMS     amplitude");
  st.ss_dFrequency = Field(st.ss_strOutput, "Rough   frequency");
  // The exit status alone is not enough: both figures must also have been found in the text as
  // finite numbers.
  st.ss_bOK = WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0 && std::isfinite(st.ss_dRMS) &&
              std::isfinite(st.ss_dFrequency);
  return st;
}

}  // namespace DrovaneEngine
