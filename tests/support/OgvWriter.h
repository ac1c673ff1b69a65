// Test movies made with the Theora and Vorbis encoders: flat frames of a given luma each and a
// sine tone, in an Ogg file as an encoder program writes it. Part of the test-support library.
#pragma once

#include <string>
#include <vector>

namespace DrovaneEngine {

struct COgvSpec {
  int os_iWidth = 64;
  int os_iHeight = 48;
  int os_iFpsNum = 16;
  int os_iFpsDen = 1;
  std::vector<unsigned char> os_aubLuma;  // one flat luma per frame; the frame count
  int os_iPixelFormat = 0;                // 0 4:2:0, 2 4:2:2, 3 4:4:4 (libtheora's numbers)
  int os_iAudioRate = 44100;              // 0: no sound stream
  int os_iAudioChannels = 1;
  double os_dToneHz = 440.0;
  double os_dToneSeconds = 0.5;
  int os_iQuality = 48;       // Theora quality 0..63
  bool os_bTextured = false;  // frames of a moving pattern with noise instead
  // A spec of ctFrames frames whose lumas are distinct: 16 + 12 * i.
  static COgvSpec Frames(int ctFrames);
};

// The bytes of the movie file.
std::string ogvMakeMovie(const COgvSpec& os);

// The file's pages, each header and body together, in file order.
std::vector<std::string> ogvSplitPages(const std::string& strFile);
// Recomputes the checksum of one page (header and body together) after an edit.
void ogvSetChecksum(std::string& strPage);

}  // namespace DrovaneEngine
