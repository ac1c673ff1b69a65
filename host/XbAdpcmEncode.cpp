// xbadpcmencode SOURCE TARGET: writes the wave file SOURCE (16-bit PCM, mono or stereo) as the
// wave file TARGET of ADPCM-64 blocks (format tag 105, 4 bits). A source already in ADPCM-64
// is copied. Exit code 0 on success, 1 on a bad command line, 2 when the source cannot be
// read, 3 when the target cannot be written.
#include <cstdio>
#include <string>
#include <vector>

#include "Core/Exception.h"
#include "Core/Memory.h"
#include "media/SoundResource.h"

using namespace DrovaneEngine;

namespace {

void PutLong(std::string& str, ULONG ul) {
  for (int i = 0; i < 4; i++) str += char(ul >> (8 * i));
}
void PutWord(std::string& str, UWORD uw) {
  str += char(uw);
  str += char(uw >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "Usage: xbadpcmencode SOURCE TARGET\n");
    return 1;
  }
  SLONG slSize = 0, slFrequency = 0, ctChannels = 0;
  SfxFormat eFormat = SFX_NONE;
  UBYTE* pub = nullptr;
  try {
    pub = sndLoadWAV_t((std::string("$") + argv[1]).c_str(), slSize, slFrequency, ctChannels, eFormat);
  } catch (const CException& ex) {
    fprintf(stderr, "xbadpcmencode: %s: %s\n", argv[1], ex.GetDescription());
    return 2;
  }
  std::vector<UBYTE> aubCode;
  if (eFormat == SFX_ADPCM64) {
    aubCode.assign(pub, pub + slSize);
  } else {
    const SLONG ctFrames = slSize / (2 * ctChannels);
    std::vector<SWORD> asw(size_t(ctFrames) * size_t(ctChannels));
    for (size_t i = 0; i < asw.size(); i++) asw[i] = SWORD(UWORD(pub[i * 2] | pub[i * 2 + 1] << 8));
    aubCode.resize(size_t(sfxADPCM64EncodedSize(ctFrames, ctChannels)));
    if (!aubCode.empty()) sfxEncodeADPCM64(asw.data(), ctFrames, ctChannels, aubCode.data());
  }
  memFree(pub);
  std::string str = "WAVEfmt ";
  PutLong(str, 16);
  PutWord(str, 105);
  PutWord(str, UWORD(ctChannels));
  PutLong(str, ULONG(slFrequency));
  PutLong(str, ULONG(DOUBLE(slFrequency) * SFX_ADPCM64_BLOCK * ctChannels / SFX_ADPCM64_SAMPLES));
  PutWord(str, UWORD(SFX_ADPCM64_BLOCK * ctChannels));
  PutWord(str, 4);
  str += "data";
  PutLong(str, ULONG(aubCode.size()));
  str.append(aubCode.begin(), aubCode.end());
  std::string strFile = "RIFF";
  PutLong(strFile, ULONG(str.size()));
  strFile += str;
  FILE* pf = fopen(argv[2], "wb");
  if (pf == nullptr || fwrite(strFile.data(), 1, strFile.size(), pf) != strFile.size()) {
    if (pf != nullptr) fclose(pf);
    fprintf(stderr, "xbadpcmencode: cannot write %s\n", argv[2]);
    return 3;
  }
  if (fclose(pf) != 0) {
    fprintf(stderr, "xbadpcmencode: cannot write %s\n", argv[2]);
    return 3;
  }
  return 0;
}
