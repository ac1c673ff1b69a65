// Reading Ogg Theora movies: the demuxer of Ogg pages with its Theora and Vorbis decoders,
// shared by the file type's header check and the movie feeder. Part of the movie module.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <vector>

#include "Core/Stream.h"
#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Limits of what a movie may ask for; a file beyond them is refused.
constexpr SLONG OGV_MAX_SIDE = 8192;
constexpr SLONG OGV_MIN_RATE = 1000;
constexpr SLONG OGV_MAX_RATE = 192000;
constexpr SLONG OGV_MAX_CHANNELS = 2;  // what the sound system plays
// Headers that are not complete within this many bytes are taken as missing.
constexpr SLONG OGV_MAX_HEADER_BYTES = 16 * 1024 * 1024;

// One movie file being read. Every failure throws a CSimpleException describing the damage.
class COgvDecoder {
 public:
  COgvDecoder();
  ~COgvDecoder();
  COgvDecoder(const COgvDecoder&) = delete;
  COgvDecoder& operator=(const COgvDecoder&) = delete;

  // Reads from the stream as decoding goes (the stream stays the caller's).
  void SetSource(CStream* pstrm);
  // Reads the whole stream into memory now and decodes from there.
  void LoadWholeSource_t(CStream& strm);
  // Reads until the Theora headers (and the Vorbis ones, when there is a Vorbis stream) are
  // complete, and checks what they describe.
  void ReadHeaders_t();

  // Decodes the next video packet; FALSE at the end of the video.
  BOOL DecodeFrame_t();
  // The frame last decoded, as 4:2:0 planes of the picture size (converted from 4:2:2 and
  // 4:4:4 by taking the chroma sample of each 2x2 block's top left pixel).
  void OutputFrame();
  // Appends up to ctMaxFrames decoded sample frames as interleaved 16-bit samples; FALSE once
  // the audio has ended and nothing was appended.
  BOOL DecodeAudio_t(std::vector<SWORD>& asw, SLONG ctMaxFrames);

  BOOL HasAudio() const { return od_bVorbis; }
  SLONG GetWidth() const { return SLONG(od_ti.pic_width); }
  SLONG GetHeight() const { return SLONG(od_ti.pic_height); }
  DOUBLE GetFrameRate() const { return DOUBLE(od_ti.fps_numerator) / DOUBLE(od_ti.fps_denominator); }
  SLONG GetAudioRate() const { return SLONG(od_vi.rate); }
  SLONG GetAudioChannels() const { return SLONG(od_vi.channels); }

  // The planes of OutputFrame.
  std::vector<UBYTE> od_aubY, od_aubU, od_aubV;

 private:
  // The next page into the streams; FALSE at the end of the file.
  BOOL ReadPage_t();
  SLONG ReadSource_t(char* pch, SLONG slBytes);

  CStream* od_pstrm = nullptr;     // reading as it goes; not owned
  std::vector<UBYTE> od_aubWhole;  // the whole file, when read at once
  size_t od_iWholePos = 0;
  SQUAD od_sqBytesRead = 0;

  ogg_sync_state od_oy;
  ogg_stream_state od_osTheora;
  ogg_stream_state od_osVorbis;
  BOOL od_bTheora = FALSE;  // a Theora stream was found (od_osTheora is live)
  BOOL od_bVorbis = FALSE;  // a Vorbis stream was found (od_osVorbis is live)
  th_info od_ti;
  th_comment od_tc;
  th_setup_info* od_ptsi = nullptr;
  th_dec_ctx* od_ptd = nullptr;
  vorbis_info od_vi;
  vorbis_comment od_vc;
  vorbis_dsp_state od_vd;
  vorbis_block od_vb;
  BOOL od_bVorbisDSP = FALSE;  // od_vd and od_vb are live
  BOOL od_bEOF = FALSE;
  BOOL od_bAudioEnded = FALSE;
};

}  // namespace DrovaneEngine
