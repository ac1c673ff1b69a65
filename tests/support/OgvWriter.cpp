// Test movies through libtheoraenc and libvorbisenc.
#include "tests/support/OgvWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace DrovaneEngine {

// Encodes small Ogg movies in memory from a spec, and cuts such files into pages that can be
// changed and given a valid checksum again. ogvMakeMovie runs a Theora and an optional Vorbis
// encoder side by side: frames and tone samples go into the encoders, their packets into one Ogg
// stream each, and finished pages are appended to a single string in the order they come out.
// ogvSplitPages returns each page as its own string, which ogvSetChecksum can then update in
// place.
COgvSpec COgvSpec::Frames(int ctFrames) {
  COgvSpec os;
  // Each frame is 12 brighter than the last: 16, 28, 40 and so on. Frame 19 has 244; frame 20
  // would be 256 and wraps to 0.
  for (int i = 0; i < ctFrames; i++) os.os_aubLuma.push_back(static_cast<unsigned char>(16 + 12 * i));
  return os;
}

namespace {

void WritePage(std::string& str, const ogg_page& og) {
  str.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
  str.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
}

}  // namespace

std::string ogvMakeMovie(const COgvSpec& os) {
  std::string str;
  const bool bAudio = os.os_iAudioRate > 0;
  ogg_stream_state osT, osV;
  // The two serial numbers must differ, since a reader uses them to tell the streams' pages apart.
  ogg_stream_init(&osT, 0x7E0);
  ogg_stream_init(&osV, 0xA0D);
  ogg_page og;
  ogg_packet op;

  th_info ti;
  th_info_init(&ti);
  // Theora codes whole 16 by 16 blocks, so the frame is rounded up while the picture keeps its
  // size: a width of 100 gives a frame width of 112.
  ti.frame_width = (os.os_iWidth + 15) & ~15;
  ti.frame_height = (os.os_iHeight + 15) & ~15;
  ti.pic_width = os.os_iWidth;
  ti.pic_height = os.os_iHeight;
  ti.pic_x = 0;
  ti.pic_y = 0;
  ti.fps_numerator = os.os_iFpsNum;
  ti.fps_denominator = os.os_iFpsDen;
  ti.aspect_numerator = 1;
  ti.aspect_denominator = 1;
  ti.colorspace = TH_CS_UNSPECIFIED;
  ti.pixel_fmt = th_pixel_fmt(os.os_iPixelFormat);
  ti.target_bitrate = 0;
  ti.quality = os.os_iQuality;
  ti.keyframe_granule_shift = 6;
  th_enc_ctx* pte = th_encode_alloc(&ti);
  th_comment tc;
  th_comment_init(&tc);

  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  if (bAudio) {
    vorbis_encode_init_vbr(&vi, os.os_iAudioChannels, os.os_iAudioRate, 0.4f);
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
  }

  // The first header of each stream alone on the stream's first page, then the others.
  th_encode_flushheader(pte, &tc, &op);
  ogg_stream_packetin(&osT, &op);
  while (ogg_stream_flush(&osT, &og) != 0) WritePage(str, og);
  ogg_packet opId, opComment, opCode;
  if (bAudio) {
    // Yields all three Vorbis headers at once; the other two wait until the video's first page and
    // this one are written.
    vorbis_analysis_headerout(&vd, &vc, &opId, &opComment, &opCode);
    ogg_stream_packetin(&osV, &opId);
    while (ogg_stream_flush(&osV, &og) != 0) WritePage(str, og);
  }
  while (th_encode_flushheader(pte, &tc, &op) > 0) ogg_stream_packetin(&osT, &op);
  while (ogg_stream_flush(&osT, &og) != 0) WritePage(str, og);
  if (bAudio) {
    // Flushing after these two makes the first sound packet start on a fresh page.
    ogg_stream_packetin(&osV, &opComment);
    ogg_stream_packetin(&osV, &opCode);
    while (ogg_stream_flush(&osV, &og) != 0) WritePage(str, og);
  }

  // Frames, with the sound up to the end of each frame's time between them.
  const int wf = int(ti.frame_width), hf = int(ti.frame_height);
  // Chroma is halved across except in 4:4:4, and halved down in 4:2:0 only.
  const int sx = os.os_iPixelFormat == TH_PF_444 ? 0 : 1;
  const int sy = os.os_iPixelFormat == TH_PF_420 ? 1 : 0;
  std::vector<unsigned char> aubY(size_t(wf * hf)), aubC(size_t((wf >> sx) * (hf >> sy)), 128);
  th_ycbcr_buffer ycbcr;
  ycbcr[0] = {wf, hf, wf, aubY.data()};
  ycbcr[1] = {wf >> sx, hf >> sy, wf >> sx, aubC.data()};
  // Both chroma planes share one buffer of 128, the neutral value, so the picture is grey.
  ycbcr[2] = ycbcr[1];
  const long ctSamples = bAudio ? long(std::lround(os.os_dToneSeconds * os.os_iAudioRate)) : 0;
  long iSample = 0;
  const int ctFrames = int(os.os_aubLuma.size());
  for (int iFrame = 0; iFrame < ctFrames; iFrame++) {
    memset(aubY.data(), os.os_aubLuma[size_t(iFrame)], aubY.size());
    if (os.os_bTextured) {
      // Seeded from the frame number, so the same spec gives the same picture. The ramp covers 32
      // to 159 and the noise adds 0 to 15, which keeps the luma within 32 to 174. This replaces
      // the flat value set above.
      unsigned int uiNoise = 36u + unsigned(iFrame);
      for (int y = 0; y < hf; y++) {
        for (int x = 0; x < wf; x++) {
          uiNoise = uiNoise * 1664525u + 1013904223u;
          aubY[size_t(y * wf + x)] =
              static_cast<unsigned char>(((x + 2 * y + 5 * iFrame) & 255) / 2 + 32 + (uiNoise >> 28));
        }
      }
    }
    th_encode_ycbcr_in(pte, ycbcr);
    while (th_encode_packetout(pte, iFrame + 1 == ctFrames, &op) > 0) ogg_stream_packetin(&osT, &op);
    if (bAudio) {
      // At 25 frames per second and 48000 Hz, frame 0 takes the sound up to sample 1920 and frame
      // 1 up to 3840. The last frame takes all that remains, even if the tone outlasts the
      // picture.
      long iUntil = long(double(iFrame + 1) * os.os_iFpsDen / os.os_iFpsNum * os.os_iAudioRate);
      if (iFrame + 1 == ctFrames || iUntil > ctSamples) iUntil = ctSamples;
      while (iSample < iUntil) {
        const long n = std::min(iUntil - iSample, 1024L);
        float** ppf = vorbis_analysis_buffer(&vd, int(n));
        for (long i = 0; i < n; i++) {
          // The phase comes from the absolute sample index, so the tone runs on smoothly across
          // chunks and frames.
          const float f =
              float(0.5 * std::sin(2.0 * M_PI * os.os_dToneHz * double(iSample + i) / os.os_iAudioRate));
          for (int c = 0; c < os.os_iAudioChannels; c++) ppf[c][i] = f;
        }
        vorbis_analysis_wrote(&vd, int(n));
        iSample += n;
      }
      // Zero samples mark the end of the sound, so the loop below can drain the encoder and get
      // the stream's last packet.
      if (iFrame + 1 == ctFrames) vorbis_analysis_wrote(&vd, 0);
      while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &op) != 0) ogg_stream_packetin(&osV, &op);
      }
    }
    while (ogg_stream_pageout(&osT, &og) != 0) WritePage(str, og);
    while (bAudio && ogg_stream_pageout(&osV, &og) != 0) WritePage(str, og);
  }
  while (ogg_stream_flush(&osT, &og) != 0) WritePage(str, og);
  while (bAudio && ogg_stream_flush(&osV, &og) != 0) WritePage(str, og);

  // The block and analysis state were set up only with sound. They go before vorbis_info_clear
  // because the analysis state refers to vi.
  if (bAudio) {
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
  }
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  th_comment_clear(&tc);
  th_encode_free(pte);
  th_info_clear(&ti);
  ogg_stream_clear(&osT);
  ogg_stream_clear(&osV);
  return str;
}

std::vector<std::string> ogvSplitPages(const std::string& strFile) {
  std::vector<std::string> astr;
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  char* pch = ogg_sync_buffer(&oy, long(strFile.size()));
  memcpy(pch, strFile.data(), strFile.size());
  ogg_sync_wrote(&oy, long(strFile.size()));
  ogg_page og;
  // Stops at the first result other than a whole page, so pages behind damaged or missing bytes
  // are not returned.
  while (ogg_sync_pageout(&oy, &og) == 1) {
    std::string str;
    WritePage(str, og);
    astr.push_back(str);
  }
  ogg_sync_clear(&oy);
  return astr;
}

void ogvSetChecksum(std::string& strPage) {
  if (strPage.size() < 27) return;
  ogg_page og;
  unsigned char* pub = reinterpret_cast<unsigned char*>(strPage.data());
  og.header = pub;
  // Byte 26 holds the number of segments, and the table after the fixed 27 bytes has one byte for
  // each: 3 segments make a header of 30 bytes. A page too short for its header is left unchanged.
  og.header_len = 27 + pub[26];
  if (size_t(og.header_len) > strPage.size()) return;
  og.body = pub + og.header_len;
  og.body_len = long(strPage.size()) - og.header_len;
  ogg_page_checksum_set(&og);
}

}  // namespace DrovaneEngine
